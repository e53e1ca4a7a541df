#pragma once
// Token sheets: CSS-like texts of custom properties («--name: value») under
// selectors that test the attributes and classes of a theme scope.
//
// Parsing keeps values as text; they are evaluated only when a token is read.
// Parsing never fails: whatever the parser cannot use is dropped.

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

namespace verrin {

// Scope attributes carry no "data-" prefix: [data-theme='dark'] tests "theme".
using Attributes = QHash<QString, QString>;
using Classes = QSet<QString>;
// Custom-property name (with its "--") to value text.
using Declarations = QHash<QString, QString>;

// Splits at `separator` outside parentheses and brackets; every piece is trimmed.
// With the separator ' ' any whitespace splits and empty pieces are dropped;
// with any other separator empty pieces stay (",a,," gives four pieces).
QStringList splitTop(QStringView text, QChar separator);

struct TokenCondition {
    QString name;                  // attribute name without "data-", or class name
    std::optional<QString> value;  // none: the attribute only has to be present
    bool negated = false;          // written inside :not(...)
    bool isClass = false;

    bool holds(const Attributes& attributes, const Classes& classes) const;
    bool operator==(const TokenCondition&) const = default;
};

struct TokenRule {
    std::vector<TokenCondition> conditions;  // every condition of the selector, in text order
    // The non-negated conditions of the selector's last compound; none on rules
    // that the settings kit appends.
    std::optional<std::vector<TokenCondition>> subject;
    std::shared_ptr<const Declarations> declarations;  // shared by every rule of one block
    int specificity = 0;
    int order = 0;
    bool reducedMotion = false;

    bool matches(const Attributes& attributes, const Classes& classes) const;
    // Some non-negated condition names an attribute the new scope sets or a class it adds.
    bool asksFor(const QSet<QString>& attributeNames, const Classes& classes) const;
    // Every subject condition names one of them; true without a subject.
    bool aboutScope(const QSet<QString>& attributeNames, const Classes& classes) const;
};

// Every rule of the sheets parsed together, ascending by specificity, then order.
// Compared by identity: a newly parsed sheet always counts as a change.
struct TokenSheet {
    std::vector<TokenRule> rules;

    // The texts in cascade order.
    static std::shared_ptr<TokenSheet> parseAll(const QStringList& texts);
    static std::shared_ptr<TokenSheet> parse(const QString& text);

    // Puts the rules back in the order they are applied in.
    void sort();
};

}  // namespace verrin
