#pragma once
// The design tokens of one theme scope: the one way components and screens read
// design values. A scope selects the sheet rules meant for it, resolves var()
// and env() with inheritance from its parent, and caches what it evaluates.
//
// Names come from the generated headers (`verrin::token::space2`); a missing or
// malformed token raises CssFormatException.

#include "tokens/colors.h"
#include "tokens/sheet.h"
#include "tokens/text_style.h"
#include "tokens/token_name.h"
#include "tokens/values.h"

#include <QHash>
#include <QSet>
#include <chrono>
#include <memory>
#include <optional>

namespace verrin {

using Env = QHash<QString, QString>;

struct TextOptions {
    std::optional<double> height;  // a multiple of the size; none: the face's normal line
    bool inherit = false;
    bool mono = false;
    double tracking = 0;
};

class Tokens : public std::enable_shared_from_this<Tokens> {
    struct Private;

public:
    // The root scope; `faces` measures fonts for default line heights.
    static std::shared_ptr<Tokens> root(std::shared_ptr<const TokenSheet> sheet, const Attributes& attributes,
                                        const CssContext& context = {}, const Env& env = {},
                                        bool disableAnimations = false,
                                        std::shared_ptr<const VerrinTypography> typography = nullptr,
                                        FaceMeasure faces = {});
    // A nested scope that adds attributes and classes.
    std::shared_ptr<Tokens> child(const Attributes& attributes, const Classes& classes = {}) const;

    ~Tokens();
    Tokens(const Tokens&) = delete;
    Tokens& operator=(const Tokens&) = delete;

    const std::shared_ptr<const TokenSheet>& sheet() const;
    const std::shared_ptr<const Tokens>& parent() const { return m_parent; }
    const Attributes& attributes() const { return m_attributes; }
    const Classes& classes() const { return m_classes; }
    const Env& env() const;
    bool disableAnimations() const;
    const CssContext& cssContext() const;
    const std::shared_ptr<const VerrinTypography>& typography() const;

    double len(const TokenName& name, std::optional<double> em = std::nullopt) const;
    double number(const TokenName& name) const { return len(name); }
    double space(int step) const;
    double radius(const QString& name) const;
    double fontSize(const QString& name) const;
    int weight(const QString& name) const;  // 100 to 900
    Color color(const TokenName& name) const;
    Curve curve(const TokenName& name) const;
    std::chrono::microseconds duration(const TokenName& name) const;
    QStringList families(const TokenName& name) const;
    QList<CssShadow> cssShadows(const TokenName& name) const;
    QList<BoxShadow> shadow(const TokenName& name) const;

    // Any CSS expression; references to missing tokens become empty text.
    double lenOf(const QString& expression) const;
    Color colorOf(const QString& expression, const std::optional<Color>& current = std::nullopt) const;
    QList<BoxShadow> shadowOf(const QString& shadows) const;

    // A type step: "verrin-font-size-", "verrin-leading-" and "verrin-tracking-" + step.
    TextStyle text(const QString& step, const std::optional<Color>& color = std::nullopt,
                   const QString& weight = QStringLiteral("regular")) const;
    TextStyle textAt(const std::optional<Color>& color, const QString& weight, double size,
                     const TextOptions& options = {}) const;

    bool isDark() const;
    // The resolved text, or none when the token is missing or invalid. A value that
    // references deeper or grows longer than the engine's bounds raises CssFormatException.
    std::optional<QString> raw(const TokenName& name) const;
    // The text with every var() and env() replaced; missing ones become empty. Raises
    // like `raw` past the bounds.
    QString resolve(const QString& text) const;

private:
    friend struct TokensProbe;  // lets tests see the cache sizes
    struct Resolved;
    Tokens(std::shared_ptr<const Private> shared, std::shared_ptr<const Tokens> parent);
    void select(const QSet<QString>* attributeNames, const Classes* classes);
    // `nesting` counts the var() references and fallbacks on the way; past the engine's bound it fails.
    Resolved lookup(const QString& name, QSet<QString>& resolving, int nesting) const;
    Resolved substitute(const QString& text, QSet<QString>& resolving, bool strict, int nesting) const;
    QString require(const QString& name) const;

    std::shared_ptr<const Private> d;  // what every scope of a theme shares
    std::shared_ptr<const Tokens> m_parent;
    Attributes m_attributes;
    Classes m_classes;
    Declarations m_own;

    mutable QHash<QString, std::optional<QString>> m_raw;
    mutable QHash<QString, double> m_len;
    mutable QHash<QString, Color> m_color;
    mutable QHash<QString, Curve> m_curve;
    mutable QHash<QString, std::chrono::microseconds> m_duration;
    mutable QHash<QString, QStringList> m_families;
    mutable QHash<QString, QList<CssShadow>> m_cssShadows;
    mutable QHash<QString, QList<BoxShadow>> m_shadow;
    mutable QHash<QString, double> m_lenOf;
    mutable QHash<QString, Color> m_colorOf;
};

// Expression caches are emptied before they would hold more than this.
inline constexpr int kExpressionCacheLimit = 2048;

}  // namespace verrin
