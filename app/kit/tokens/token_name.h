#pragma once
// The name of a design token. Code takes names from the headers generated from
// the sheets (`verrin::token::textMuted`, `velan::token::ink3`), so a misspelt
// token fails to build; a name put together at run time (a size step, a tone)
// is spelt out with the explicit constructor.

#include <QString>

namespace verrin {

// What a token holds, as the generated lists tell it.
enum class TokenKind { length, number, tracking, families, duration, curve, shadows, colour };

class TokenName {
public:
    explicit TokenName(QString text) : m_text(std::move(text)) {}
    explicit TokenName(const char* latin1) : m_text(QString::fromLatin1(latin1)) {}

    // Without the leading "--".
    const QString& text() const { return m_text; }
    // "var(--name)", for expressions.
    QString var() const { return QStringLiteral("var(--") + m_text + QLatin1Char(')'); }

    bool operator==(const TokenName&) const = default;

private:
    QString m_text;
};

}  // namespace verrin
