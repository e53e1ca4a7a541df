/*
 * Lets patterns written for ECMAScript run on Qt's PCRE2 engine with the meaning they had.
 * ecmaPattern() is the way in: it looks the source up in a table and, if it is new, has
 * pcreFormOf() swap slow parts for equivalent ones and PatternTranslator rewrite the rest, then
 * compiles and keeps the result. PatternSubject is the other half, preparing a text so that
 * positions and single characters count in UTF-16 units. Source that cannot be translated or
 * compiled ends in a PatternError.
 */
#include "plugins/text_patterns.h"

#include <QHash>
#include <QMutex>
#include <QStringBuilder>
#include <memory>
#include <utility>

namespace velan {

namespace {

// ECMAScript white space and line terminators, as the body of a class.
const QString& patternSpaceBody()
{
    // Must list the same characters as isEcmaSpace(), or trimming and the patterns would disagree
    // about what a space is.
    static const QString body = QStringLiteral("\\t\\n\\x{0b}\\f\\r \\x{a0}\\x{1680}\\x{2000}-\\x{200a}"
                                               "\\x{2028}\\x{2029}\\x{202f}\\x{205f}\\x{3000}\\x{feff}");
    return body;
}

// With case ignored, PCRE2 folds the Kelvin sign to k and the long s to s. ECMAScript without its
// Unicode flag does not, so the translator has to keep these two apart from the ASCII letters.
const char16_t kPatternKelvin = 0x212A;
const char16_t kPatternLongS = 0x017F;

// Stored patterns that backtrack badly on long runs of digits, and an equivalent
// form: `\d{2,}[\d,]*` tries the same ends of the match in the same order as
// `\d\d[\d,]*`, but splits a run of n digits between its two loops in n² ways
// before it gives up.
const std::pair<QStringView, QStringView> kPatternEquivalentForms[] = {
    {u"\\d{2,}[\\d,]*", u"\\d\\d[\\d,]*"},
};

// Reads the source once from left to right, appending to m_out as it goes. Helpers start with m_at
// just past the character that selected them and leave it past what they consumed. An object
// serves for one run(), and the source must outlive it because only a reference is held.
class PatternTranslator {
public:
    PatternTranslator(const QString& source, Letters letters) : m_in(source), m_anyCase(letters == Letters::anyCase) {}

    QString run()
    {
        while (m_at < m_in.size()) atom();
        if (m_depth != 0) fail(QStringLiteral("an unclosed group"));
        return m_out;
    }

private:
    [[noreturn]] void fail(const QString& what) const
    {
        throw PatternError(QStringLiteral("The pattern %1 has %2 at %3").arg(m_in, what).arg(m_at));
    }

    // Past the end it gives a null character, which equals none of the syntax characters it is
    // compared with, so callers can look ahead without a bounds check.
    QChar peek(qsizetype ahead = 0) const
    {
        return m_at + ahead < m_in.size() ? m_in.at(m_at + ahead) : QChar();
    }

    static bool isHex(QChar c)
    {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    }

    // Reads the four digits of `\u` after the `u`.
    char16_t readUnicodeEscape()
    {
        if (m_at + 4 > m_in.size()) fail(QStringLiteral("a short \\u escape"));
        for (int i = 0; i < 4; ++i) {
            // Checked digit by digit because the conversion below is not asked whether it
            // succeeded and would turn bad digits into 0.
            if (!isHex(m_in.at(m_at + i))) fail(QStringLiteral("a bad \\u escape"));
        }
        const char16_t code = char16_t(m_in.mid(m_at, 4).toUInt(nullptr, 16));
        m_at += 4;
        return code;
    }

    // Reads the two digits of `\x` after the `x`.
    char16_t readHexEscape()
    {
        if (m_at + 2 > m_in.size() || !isHex(m_in.at(m_at)) || !isHex(m_in.at(m_at + 1)))
            fail(QStringLiteral("a bad \\x escape"));
        const char16_t code = char16_t(m_in.mid(m_at, 2).toUInt(nullptr, 16));
        m_at += 2;
        return code;
    }

    static QString hexOf(char16_t code) { return QStringLiteral("\\x{%1}").arg(uint(code), 0, 16); }

    static bool isLetterFolding(char16_t c) { return c == u'k' || c == u'K' || c == u's' || c == u'S'; }

    // Writes one character so that PCRE2 takes it as itself. When case is ignored, k and s become
    // small groups with case folding switched off: "task" turns into ta(?-i:[sS])(?-i:[kK]). Each
    // is a single unit, so a quantifier that follows still applies to the one letter.
    void literal(char16_t c)
    {
        if (m_anyCase && (c == u'k' || c == u'K')) {
            m_out += QStringLiteral("(?-i:[kK])");
        } else if (m_anyCase && (c == u's' || c == u'S')) {
            m_out += QStringLiteral("(?-i:[sS])");
        } else if (c < 0x80 && !QChar(c).isLetterOrNumber() && c != u' ' && c != u'_') {
            m_out += u'\\';
            m_out += QChar(c);
        } else if (c < 0x20 || c >= 0x7f) {
            m_out += hexOf(c);
        } else {
            m_out += QChar(c);
        }
    }

    void atom()
    {
        const QChar c = m_in.at(m_at++);
        switch (c.unicode()) {
        case u'\\':
            escape();
            return;
        case u'[':
            charClass();
            return;
        case u'.':
            // Spelled out because ECMAScript's dot stops at four line terminators, while PCRE2's
            // own dot depends on its newline setting.
            m_out += QStringLiteral("[^\\n\\r\\x{2028}\\x{2029}]");
            return;
        case u'$':
            // PCRE2's $ would also match before a final line break; ECMAScript's, without the
            // multiline flag, matches only at the very end.
            m_out += QStringLiteral("\\z");
            return;
        case u'^':
        case u'|':
        case u'*':
        case u'+':
        case u'?':
            m_out += c;
            return;
        case u'{':
            quantifier();
            return;
        case u'(':
            group();
            return;
        case u')':
            // Together with the check at the end of run(), this keeps groups balanced, so the
            // fault is reported with its position in the original source.
            if (m_depth == 0) fail(QStringLiteral("an unopened group"));
            --m_depth;
            m_out += c;
            return;
        case u']':
        case u'}':
            literal(c.unicode());
            return;
        default:
            literal(c.unicode());
        }
    }

    // A plain "(" is copied as a capturing group, so group numbers stay the same. After "(?" only
    // the five forms below are accepted; a named group, for one, is refused.
    void group()
    {
        ++m_depth;
        m_out += u'(';
        if (peek() != u'?') return;
        const QString kinds[] = {QStringLiteral("?:"), QStringLiteral("?="), QStringLiteral("?!"),
                                 QStringLiteral("?<="), QStringLiteral("?<!")};
        for (const QString& kind : kinds) {
            if (QStringView(m_in).mid(m_at).startsWith(kind)) {
                m_out += kind;
                m_at += kind.size();
                return;
            }
        }
        fail(QStringLiteral("an unknown group"));
    }

    void quantifier()
    {
        const qsizetype close = m_in.indexOf(u'}', m_at);
        if (close < 0) fail(QStringLiteral("an unclosed quantifier"));
        const QString body = m_in.mid(m_at, close - m_at);
        for (QChar d : body) {
            // isDigit() also accepts digits of other scripts, hence the second test for ASCII.
            if (!(d.isDigit() && d.unicode() < 0x80) && d != u',') fail(QStringLiteral("a bad quantifier"));
        }
        m_out += u'{' + body + u'}';
        m_at = close + 1;
    }

    void escape()
    {
        if (m_at >= m_in.size()) fail(QStringLiteral("a trailing backslash"));
        const QChar c = m_in.at(m_at++);
        switch (c.unicode()) {
        case u's':
            // Written out as a class because PCRE2's \s, without Unicode properties, would miss
            // spaces such as U+2003 and U+FEFF.
            m_out += u'[' + patternSpaceBody() + u']';
            return;
        case u'S':
            m_out += QStringLiteral("[^") + patternSpaceBody() + u']';
            return;
        // These can be copied because the patterns are compiled without Unicode properties, so
        // digits and word characters stay ASCII, as in ECMAScript.
        case u'd':
        case u'D':
        case u'w':
        case u'W':
        case u'b':
        case u'B':
        case u'n':
        case u'r':
        case u't':
        case u'f':
            m_out += u'\\';
            m_out += c;
            return;
        case u'v':
            // In PCRE2 \v stands for any vertical white space, in ECMAScript for the vertical tab
            // alone.
            m_out += QStringLiteral("\\x{0b}");
            return;
        case u'u':
            literal(readUnicodeEscape());
            return;
        case u'x':
            literal(readHexEscape());
            return;
        default:
            // Letters and digits are refused rather than guessed at, which rules out back
            // references such as \1. Escaped punctuation stands for itself.
            if (c.isLetterOrNumber()) fail(QStringLiteral("an unknown escape"));
            literal(c.unicode());
        }
    }

    // One member of a class: a character, or none for a class escape (copied to `body`).
    std::optional<char16_t> classMember(QString& body)
    {
        const QChar c = m_in.at(m_at++);
        if (c != u'\\') return c.unicode();
        if (m_at >= m_in.size()) fail(QStringLiteral("a trailing backslash"));
        const QChar e = m_in.at(m_at++);
        switch (e.unicode()) {
        case u'd':
        case u'D':
        case u'w':
        case u'W':
            body += u'\\';
            body += e;
            return std::nullopt;
        case u's':
            body += patternSpaceBody();
            return std::nullopt;
        case u'n':
            return u'\n';
        case u'r':
            return u'\r';
        case u't':
            return u'\t';
        case u'f':
            return u'\f';
        case u'v':
            return u'\v';
        // Inside a class \b is a backspace, not a word border.
        case u'b':
            return u'\b';
        case u'u':
            return readUnicodeEscape();
        case u'x':
            return readHexEscape();
        default:
            if (e.isLetterOrNumber()) fail(QStringLiteral("an unknown escape in a class"));
            return e.unicode();
        }
    }

    // Escaping everything but letters and digits keeps a member such as ], ^ or - from acting as
    // syntax in the rebuilt class.
    static QString classChar(char16_t c)
    {
        if (c < 0x20 || c >= 0x7f) return hexOf(c);
        if (!QChar(c).isLetterOrNumber()) return u'\\' + QString(QChar(c));
        return QString(QChar(c));
    }

    // Rebuilds the class member by member while noting whether it covers k or s in either case.
    // With case ignored, [a-z] covers both and becomes (?:(?!(?-i:[\x{212a}\x{17f}]))[a-z]), which
    // refuses the Kelvin sign and the long s before the class is tried.
    void charClass()
    {
        const bool negated = peek() == u'^';
        if (negated) ++m_at;
        QString body;
        bool foldsK = false;
        bool foldsS = false;
        auto covers = [](char16_t from, char16_t to, char16_t x) { return from <= x && x <= to; };
        while (true) {
            if (m_at >= m_in.size()) fail(QStringLiteral("an unclosed class"));
            if (peek() == u']') {
                ++m_at;
                break;
            }
            const std::optional<char16_t> from = classMember(body);
            if (!from) {
                // After a class escape a hyphen stands for itself.
                if (peek() == u'-') {
                    ++m_at;
                    body += QStringLiteral("\\-");
                }
                continue;
            }
            char16_t to = *from;
            // A hyphen makes a range only between two members. In [- ] it comes first and in [a-]
            // last, so there it is an ordinary character.
            if (peek() == u'-' && peek(1) != u']' && m_at + 1 < m_in.size()) {
                ++m_at;
                const std::optional<char16_t> end = classMember(body);
                if (!end) fail(QStringLiteral("a range ending in a class escape"));
                if (*end < *from) fail(QStringLiteral("a reversed range"));
                to = *end;
                body += classChar(*from) + u'-' + classChar(to);
            } else {
                body += classChar(*from);
            }
            // Ranges are tested as well as single members: a-z runs from 0x61 to 0x7a and so
            // contains k at 0x6b and s at 0x73.
            foldsK = foldsK || covers(*from, to, u'k') || covers(*from, to, u'K');
            foldsS = foldsS || covers(*from, to, u's') || covers(*from, to, u'S');
        }
        QString odd;
        if (m_anyCase && foldsK) odd += hexOf(kPatternKelvin);
        if (m_anyCase && foldsS) odd += hexOf(kPatternLongS);
        if (odd.isEmpty()) {
            m_out += (negated ? QStringLiteral("[^") : QStringLiteral("[")) + body + u']';
        } else if (negated) {
            // ECMAScript's [^k] takes the Kelvin sign; PCRE2's folded one does not. The odd
            // characters are matched exactly: ignoring case, they would stand for k and s.
            m_out += QStringLiteral("(?:(?-i:[") + odd + QStringLiteral("])|[^") + body + QStringLiteral("])");
        } else {
            // One group, so that a quantifier after the class repeats the test too.
            m_out += QStringLiteral("(?:(?!(?-i:[") + odd + QStringLiteral("]))[") + body + QStringLiteral("])");
        }
    }

    const QString& m_in;
    bool m_anyCase;
    qsizetype m_at = 0;
    int m_depth = 0;
    QString m_out;
};

// Works on the ECMAScript source as plain text, before translation, so both sides of the table
// must be written in that syntax.
QString patternEquivalentForm(const QString& source)
{
    QString form = source;
    for (const auto& [stored, equivalent] : kPatternEquivalentForms) form.replace(stored.toString(), equivalent.toString());
    return form;
}

}  // namespace

// QChar::isSpace() is no substitute: it takes U+0085 and leaves out U+FEFF.
bool isEcmaSpace(QChar c)
{
    switch (c.unicode()) {
    case 0x09: case 0x0a: case 0x0b: case 0x0c: case 0x0d: case 0x20: case 0xa0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202f: case 0x205f: case 0x3000: case 0xfeff:
        return true;
    default:
        return c.unicode() >= 0x2000 && c.unicode() <= 0x200a;
    }
}

// Text made up only of white space gives an empty string, since the second loop stops where the
// first one ended.
QString ecmaTrimmed(const QString& text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && isEcmaSpace(text.at(from))) ++from;
    while (to > from && isEcmaSpace(text.at(to - 1))) --to;
    return text.mid(from, to - from);
}

// Translates without compiling. The swapped form is a temporary that lives until run() has
// returned, which is as long as the translator needs its reference.
QString pcreFormOf(const QString& ecmaSource, Letters letters)
{
    return PatternTranslator(patternEquivalentForm(ecmaSource), letters).run();
}

const QRegularExpression& ecmaPattern(const QString& ecmaSource, Letters letters)
{
    // Held by pointer, so a reference handed out stays valid while the table grows. The list's
    // classifiers run on a worker while the UI thread classifies a thread's messages: one lock.
    static QHash<QString, std::shared_ptr<const QRegularExpression>> compiled[2];
    static QMutex guard;
    const QMutexLocker locked(&guard);
    // Two tables, because one source compiles to different patterns depending on whether case
    // matters.
    auto& table = compiled[letters == Letters::anyCase ? 1 : 0];
    if (const auto found = table.constFind(ecmaSource); found != table.constEnd()) return **found;
    QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption;
    if (letters == Letters::anyCase) options |= QRegularExpression::CaseInsensitiveOption;
    auto pattern = std::make_shared<const QRegularExpression>(pcreFormOf(ecmaSource, letters), options);
    // Thrown before the insertion, so a pattern that fails is never kept and asking for it again
    // fails again.
    if (!pattern->isValid()) {
        throw PatternError(QStringLiteral("The pattern %1 does not compile: %2").arg(ecmaSource, pattern->errorString()));
    }
    // Does the engine's extra preparation now instead of during an early match.
    pattern->optimize();
    return **table.insert(ecmaSource, std::move(pattern));
}

// Qt matches by code point, while ECMAScript without its Unicode flag sees a surrogate pair as two
// characters. Replacing each half by one U+FFFD gives that count and leaves positions alone: in an
// emoji followed by " ok", "ok" starts at 3 in both strings.
PatternSubject::PatternSubject(const QString& text) : m_original(text), m_subject(text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isSurrogate()) m_subject[i] = QChar::ReplacementCharacter;
    }
}

bool PatternSubject::found(const QRegularExpression& pattern) const
{
    return match(pattern).hasMatch();
}

QRegularExpressionMatch PatternSubject::match(const QRegularExpression& pattern, qsizetype from, bool anchored) const
{
    // Skipping the check requires valid UTF-16; the constructor ensures it by leaving no
    // surrogates in m_subject.
    QRegularExpression::MatchOptions options = QRegularExpression::DontCheckSubjectStringMatchOption;
    if (anchored) options |= QRegularExpression::AnchorAtOffsetMatchOption;
    return pattern.match(m_subject, from, QRegularExpression::NormalMatch, options);
}

// Reads from the original text, so emoji come back whole instead of as replacement characters. The
// match must come from this same subject. A group that took no part has start -1 and gives a null
// string.
QString PatternSubject::captured(const QRegularExpressionMatch& match, int group) const
{
    const qsizetype start = match.capturedStart(group);
    if (start < 0) return {};
    return m_original.mid(start, match.capturedLength(group));
}

}  // namespace velan
