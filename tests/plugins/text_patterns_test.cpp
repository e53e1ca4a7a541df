// ECMAScript patterns on PCRE2: each construct the plugins use behaves as ECMAScript
// without the Unicode flag says, on the characters where the two engines differ.

#include "plugins/text_patterns.h"

#include <gtest/gtest.h>

using namespace velan;

namespace {

// One row: whether the pattern is found anywhere in the text. Rows that mean the whole text say so
// with ^ and $.
struct DialectCase {
    const char* name;
    QString pattern;
    Letters letters;
    QString text;
    bool found;
};

class PatternDialect : public testing::TestWithParam<DialectCase> {};

TEST_P(PatternDialect, MatchesAsECMAScript)
{
    const DialectCase& c = GetParam();
    // A failure prints the pattern and the PCRE2 form made from it, since a wrong answer usually
    // comes from that translation.
    EXPECT_EQ(PatternSubject(c.text).found(ecmaPattern(c.pattern, c.letters)), c.found)
        << c.pattern.toStdString() << " -> " << pcreFormOf(c.pattern, c.letters).toStdString();
}

// Short names for the table. They are constants of this file's unnamed namespace and do not reach
// other files.
const Letters exact = Letters::exact;
const Letters anyCase = Letters::anyCase;

// Most rows sit where PCRE2 by itself would answer otherwise. Its $ also matches before a last
// newline, and with Unicode case folding k matches the Kelvin sign and s the long s. The text
// counts in UTF-16 units, so an emoji needs two dots, and half a pair must not stop the search. In
// the last two rows the digits are split: "12,345" gives 12 to the first part and ",345" to the
// second, while "1,345" has one digit before the comma and fails.
INSTANTIATE_TEST_SUITE_P(
    Constructs, PatternDialect,
    testing::Values(
        DialectCase{"DollarIsTheVeryEnd", QStringLiteral("a$"), exact, QStringLiteral("a\n"), false},
        DialectCase{"DollarAtTheEnd", QStringLiteral("a$"), exact, QStringLiteral("ba"), true},
        DialectCase{"CaretIsTheStart", QStringLiteral("^b"), exact, QStringLiteral("a\nb"), false},
        DialectCase{"DotRefusesCarriageReturn", QStringLiteral("a.b"), exact, QStringLiteral("a\rb"), false},
        DialectCase{"DotRefusesLineSeparator", QStringLiteral("a.b"), exact, QStringLiteral("a\u2028b"), false},
        DialectCase{"DotTakesTab", QStringLiteral("a.b"), exact, QStringLiteral("a\tb"), true},
        DialectCase{"SpaceTakesNoBreakSpace", QStringLiteral("a\\sb"), exact, QStringLiteral("a\u00a0b"), true},
        DialectCase{"SpaceTakesByteOrderMark", QStringLiteral("a\\sb"), exact, QStringLiteral("a\ufeffb"), true},
        DialectCase{"SpaceTakesIdeographicSpace", QStringLiteral("a\\sb"), exact, QStringLiteral("a\u3000b"), true},
        DialectCase{"SpaceRefusesNextLine", QStringLiteral("a\\sb"), exact, QStringLiteral("a\u0085b"), false},
        DialectCase{"NonSpaceRefusesNoBreakSpace", QStringLiteral("a\\Sb"), exact, QStringLiteral("a\u00a0b"), false},
        DialectCase{"NegatedSpaceClass", QStringLiteral("a[^\\s]b"), exact, QStringLiteral("a\u2009b"), false},
        DialectCase{"SpaceInAClass", QStringLiteral("a[\\s-]b"), exact, QStringLiteral("a\u202fb"), true},
        DialectCase{"HyphenAfterAClassEscape", QStringLiteral("^[\\d-x]$"), exact, QStringLiteral("-"), true},
        DialectCase{"DigitIsAscii", QStringLiteral("\\d"), exact, QStringLiteral("\u0663"), false},
        DialectCase{"WordIsAscii", QStringLiteral("\\w"), exact, QStringLiteral("\u00e9"), false},
        DialectCase{"BoundaryIsAscii", QStringLiteral("\\bb"), exact, QStringLiteral("\u00e9b"), true},
        DialectCase{"UnicodeEscape", QStringLiteral("\\u00e9"), exact, QStringLiteral("caf\u00e9"), true},
        DialectCase{"HexEscape", QStringLiteral("we\\x27re"), exact, QStringLiteral("we're"), true},
        DialectCase{"HexEscapeInAClass", QStringLiteral("^[\\x27\\x2d]+$"), exact, QStringLiteral("'-'"), true},
        DialectCase{"UnicodeEscapeIgnoringCase", QStringLiteral("\\u00e9"), anyCase, QStringLiteral("CAF\u00c9"), true},
        DialectCase{"LetterIgnoringCase", QStringLiteral("work"), anyCase, QStringLiteral("WORK"), true},
        DialectCase{"KelvinSignIsNoK", QStringLiteral("work"), anyCase, QString::fromUtf16(u"wor\u212A"), false},
        DialectCase{"LongSIsNoS", QStringLiteral("is"), anyCase, QString::fromUtf16(u"i\u017F"), false},
        DialectCase{"KelvinSignIsNoKInAClass", QStringLiteral("^[a-z]$"), anyCase, QString::fromUtf16(u"\u212A"), false},
        DialectCase{"LongSIsNoSInARepeatedClass", QStringLiteral("^[a-z]+$"), anyCase, QString::fromUtf16(u"ab\u017Fc"), false},
        DialectCase{"ClassIgnoringCase", QStringLiteral("^[a-z]$"), anyCase, QStringLiteral("K"), true},
        DialectCase{"NegatedClassTakesKelvinSign", QStringLiteral("^[^k]$"), anyCase, QString::fromUtf16(u"\u212A"), true},
        DialectCase{"NegatedClassRefusesK", QStringLiteral("^[^k]$"), anyCase, QStringLiteral("K"), false},
        DialectCase{"KelvinSignExactly", QStringLiteral("\\u212a"), exact, QString::fromUtf16(u"\u212A"), true},
        DialectCase{"LookBehind", QStringLiteral("(?<![a-z0-9])pin"), anyCase, QStringLiteral("spin"), false},
        DialectCase{"PairIsTwoCharacters", QStringLiteral("^a..b$"), exact, QString::fromUtf16(u"a\U0001F600b"), true},
        DialectCase{"PairIsNotOneCharacter", QStringLiteral("^a.b$"), exact, QString::fromUtf16(u"a\U0001F600b"), false},
        DialectCase{"LoneSurrogateDoesNotStopTheSearch", QStringLiteral("code"), exact,
                    QStringLiteral("a") + QChar(0xd800) + QStringLiteral(" code"), true},
        DialectCase{"SignsAreLiteral", QStringLiteral("E\\*TRADE \\& \\/"), exact, QStringLiteral("E*TRADE & /"), true},
        DialectCase{"SplitRunOfDigits", QStringLiteral("^earn \\d{2,}[\\d,]*x$"), exact, QStringLiteral("earn 12,345x"), true},
        DialectCase{"SplitRunNeedsTwoDigits", QStringLiteral("^earn \\d{2,}[\\d,]*x$"), exact, QStringLiteral("earn 1,345x"), false}),
    [](const testing::TestParamInfo<DialectCase>& info) { return std::string(info.param.name); });

TEST(PatternDialect, RefusesWhatItDoesNotKnow)
{
    // Broken groups and classes, short or wrong escapes and a range that runs backwards must
    // throw. Some of the others are legal in ECMAScript without the Unicode flag, where \p{L} is
    // plain text; they are refused as well, so that a pattern never quietly means something else.
    for (const char* pattern : {"\\p{L}", "(?<name>x)", "(a", "a)", "[a", "\\u12", "\\x2", "\\xg1", "x{1,a}", "[z-a]"}) {
        EXPECT_THROW(ecmaPattern(QString::fromLatin1(pattern), Letters::exact), PatternError) << pattern;
    }
}

TEST(PatternDialect, CompilesOncePerSourceAndLetterMode)
{
    // Comparing addresses shows that the second call returns the same compiled object. The letter
    // mode is part of the key: the same source in the other mode must be another object, or one
    // caller would get the other's case rule.
    const QRegularExpression& once = ecmaPattern(QStringLiteral("once"), Letters::exact);
    EXPECT_EQ(&once, &ecmaPattern(QStringLiteral("once"), Letters::exact));
    EXPECT_NE(&once, &ecmaPattern(QStringLiteral("once"), Letters::anyCase));
}

TEST(PatternSubject, CapturesComeFromTheOriginalText)
{
    // The emoji is two UTF-16 units, so the text has six. The subject that is searched must have
    // the same length, because positions found in it are used on the original.
    const QString text = QString::fromUtf16(u"[\U0001F600] x");
    const PatternSubject subject(text);
    EXPECT_EQ(subject.subject().size(), text.size());
    // The two dots take one half of the pair each, so the group spans units 1 and 2.
    const QRegularExpressionMatch match = subject.match(ecmaPattern(QStringLiteral("\\[(..)\\]"), Letters::exact));
    ASSERT_TRUE(match.hasMatch());
    // Read through the subject and not from the match, whose own text is the searched form and may
    // differ from what was given.
    EXPECT_EQ(subject.captured(match, 1), QString::fromUtf16(u"\U0001F600"));
    // Trimming follows the same idea of white space as \s, so the byte order mark goes too, which
    // QString::trimmed() would leave.
    EXPECT_EQ(ecmaTrimmed(QStringLiteral("\ufeff a \u3000")), QStringLiteral("a"));
}

}  // namespace
