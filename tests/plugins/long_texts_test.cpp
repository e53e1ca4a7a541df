// Texts of 100,000 characters built to make backtracking patterns retry without end:
// every classifier still answers each of them within moments.

#include "plugins/actions_plugin.h"
#include "plugins/company_table.h"
#include "plugins/replies_plugin.h"
#include "plugins/sign_in_code.h"
#include "plugins/spam_rules.h"
#include "plugins/strangers_plugin.h"
#include "plugins/text_kinds.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace velan;

namespace {

// Length in UTF-16 units that the built texts aim for. repeated() stays at or just under it, and
// the cases that put a fixed opening in front go a few units over.
constexpr qsizetype kLongText = 100'000;

// Adds whole units while one more still leaves room for the tail, so the result ends less than one
// unit short of kLongText. With "a " and the tail "x", the last unit brings the text to 99,998 and
// the tail to 99,999. An empty unit would keep the loop running without end.
QString repeated(const QString& unit, const QString& tail = {})
{
    QString text;
    text.reserve(kLongText);
    while (text.size() + unit.size() + tail.size() <= kLongText) text += unit;
    return text + tail;
}

// The words of every pattern the classifiers hold, strung together at random.
QString patternWords()
{
    // The pieces between punctuation become the words. At least one is needed, since the loop
    // below indexes the list with a random number below its size.
    QStringList words;
    for (const TextKind& kind : textKinds()) {
        for (const QString& fragment : kind.strong + kind.weak)
            words += fragment.split(QRegularExpression(QStringLiteral("[^A-Za-z0-9$%']+")), Qt::SkipEmptyParts);
    }
    // The fixed seed gives the same text in each run, so a slow result can be repeated.
    QRandomGenerator random(7);
    QString text;
    while (text.size() < kLongText) text += words[random.bounded(int(words.size()))] + u' ';
    // The loop may overshoot by part of a word, and the cut brings the text to exactly kLongText.
    return text.left(kLongText);
}

// The name becomes the last part of the test's name, so it must be unique and made of characters
// googletest accepts there.
struct LongCase {
    const char* name;
    QString text;
};

class LongTexts : public testing::TestWithParam<LongCase> {};

// One time limit covers all the calls together. Most answers are thrown away because the time they
// take is what is tested.
TEST_P(LongTexts, EveryClassifierAnswersQuickly)
{
    const QString& text = GetParam().text;
    // Guards against a case that is accidentally short and would pass without testing anything.
    // Losing less than one unit stays within 20: "a new fresh " with "websit" comes to 99,990.
    ASSERT_GE(text.size(), kLongText - 20);
    QElapsedTimer timer;
    timer.start();
    // The one answer checked: no text here holds a sign-in code, not even the one made of "code 1"
    // or of digits alone.
    EXPECT_EQ(signInCode(text), std::nullopt);
    judgeSpam({QStringLiteral("12345")}, text);
    for (const TextKind& kind : textKinds()) kind.matches(text);
    companyIn(text);
    senderNameIn(text);
    // A fixed instant, so that reading days and hours from the texts does not depend on when the
    // test runs.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
    actionsIn(text, now);
    repliesFor(text);
    promiseIn(text, now);
    strangerGuess(QStringLiteral("+15551234567"), text);
    // Linear work takes tens of milliseconds (a few hundred in the sanitizers' build on a busy
    // machine); a retrying pattern takes tens of seconds.
    EXPECT_LT(timer.elapsed(), 10000);
}

// Many cases repeat the start of something a pattern looks for, then end so that it fails late:
// "websit" stops one letter before "website". The emoji unit is three UTF-16 units long, a
// surrogate pair and an "a", so surrogates fill two thirds of that text.
INSTANTIATE_TEST_SUITE_P(
    Texts, LongTexts,
    testing::Values(
        LongCase{"LetterAndBlank", repeated(QStringLiteral("a "), QStringLiteral("x"))},
        LongCase{"CapitalAndBlank", repeated(QStringLiteral("A "), QStringLiteral("x"))},
        LongCase{"Digits", repeated(QStringLiteral("1"))},
        LongCase{"DigitsAndBlanks", repeated(QStringLiteral("1 "))},
        LongCase{"EarnAndDigits", QStringLiteral("earn ") + repeated(QStringLiteral("1"))},
        LongCase{"DollarsAndCommas", repeated(QStringLiteral("$1,"))},
        LongCase{"UpTo", repeated(QStringLiteral("up to 1"))},
        LongCase{"SignatureDashes", repeated(QStringLiteral("A-"), QStringLiteral(" x"))},
        LongCase{"SignatureWords", repeated(QStringLiteral("- Aa-A "), QStringLiteral("x"))},
        LongCase{"Hyphens", repeated(QStringLiteral("-"))},
        LongCase{"HyphenatedLabels", repeated(QStringLiteral("a-"), QStringLiteral("."))},
        LongCase{"WebPrefixes", repeated(QStringLiteral("www."))},
        LongCase{"HostLabels", repeated(QStringLiteral("a."), QStringLiteral("1"))},
        LongCase{"AtHosts", repeated(QStringLiteral("@a."))},
        LongCase{"Blanks", repeated(QStringLiteral(" "), QStringLiteral("x"))},
        LongCase{"LineFeeds", repeated(QStringLiteral("\n"))},
        LongCase{"Packages", repeated(QStringLiteral("package "))},
        LongCase{"Technicians", repeated(QStringLiteral("tech "))},
        LongCase{"Refunds", repeated(QStringLiteral("refund of "))},
        LongCase{"RefundOfOneWord", QStringLiteral("refund of ") + repeated(QStringLiteral("x"))},
        LongCase{"Resumes", repeated(QStringLiteral("resume for "))},
        LongCase{"Yours", repeated(QStringLiteral("Your A "))},
        LongCase{"WebsiteChain", repeated(QStringLiteral("a new fresh "), QStringLiteral("websit"))},
        LongCase{"Frees", repeated(QStringLiteral("free "))},
        LongCase{"CodeWords", repeated(QStringLiteral("code 1"))},
        LongCase{"BrokenPhoneNumbers", repeated(QStringLiteral("123-"))},
        LongCase{"HouseNumbersAndWords", repeated(QStringLiteral("1 a "))},
        LongCase{"StreetsWithoutCities", repeated(QStringLiteral("1 A St, "))},
        LongCase{"StreetThenCapitalWords", QStringLiteral("12 Oak St, ") + repeated(QStringLiteral("Aa"))},
        LongCase{"LongStreetWords", repeated(QStringLiteral("1 ") + QString(997, u'a') + u' ')},
        LongCase{"PhoneNumberStarts", repeated(QStringLiteral("(555) 555 "))},
        LongCase{"AtHours", repeated(QStringLiteral("at 1"))},
        LongCase{"MonthWords", repeated(QStringLiteral("nov "))},
        LongCase{"PromiseWords", repeated(QStringLiteral("i'll "))},
        LongCase{"Surrogates", repeated(QString::fromUtf16(u"\U0001F600a"))},
        LongCase{"PatternWords", patternWords()}),
    [](const testing::TestParamInfo<LongCase>& info) { return std::string(info.param.name); });

}  // namespace
