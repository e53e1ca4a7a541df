/*
 * Looks for a word about signing in, then for a run of digits, and gives the digits only when both
 * are there. The two need not be neighbours, and the first fitting run wins: "Your code is
 * 123-456" gives 123456.
 */
#include "plugins/sign_in_code.h"

#include "plugins/text_patterns.h"

namespace velan {

std::optional<QString> signInCode(const QString& text)
{
    if (text.size() > kSignInCodeMaxText) return std::nullopt;
    static const QRegularExpression& codeWord = ecmaPattern(
        QStringLiteral("(?<![A-Za-z0-9_])(?:(?:code|passcode|password|pin|otp|one[- ]time|2fa|login|log in|sign in|"
                       "security)(?![A-Za-z0-9_])|verif)"),
        Letters::anyCase);
    // "1234.50" and "2024-05" are turned away, while "1234." ending a sentence fits.
    static const QRegularExpression& codeDigits = ecmaPattern(
        QStringLiteral("(?<![\\w.,/-])(\\d{3}[- ]\\d{3}|\\d{4,8})(?![\\w/-]|[.,]\\d)"), Letters::exact);

    const PatternSubject subject(text);
    if (!subject.found(codeWord)) return std::nullopt;
    const QRegularExpressionMatch digits = subject.match(codeDigits);
    if (!digits.hasMatch()) return std::nullopt;
    QString code;
    // What `\D` matches goes: only ASCII digits stay.
    for (QChar c : digits.capturedView()) {
        if (c >= u'0' && c <= u'9') code += c;
    }
    return code;
}

}  // namespace velan
