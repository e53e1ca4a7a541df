// The spam verdict: which of the ten signs a text shows, the threshold it must reach,
// and the explanation, on the filter's own examples and edge cases.

#include "plugins/plugin_facts.h"
#include "plugins/spam_rules.h"

#include <gtest/gtest.h>

using namespace velan;

namespace {

// Keeps the order of `matched`, so the tables check the order of the rules as well as which ones
// matched.
QStringList matchedIds(const SpamVerdict& verdict)
{
    QStringList ids;
    for (const SpamRule* rule : verdict.matched) ids.append(rule->id);
    return ids;
}

TEST(SpamRules, TenRulesEachWithOnePattern)
{
    const QStringList ids{"link", "email", "prize", "pressure", "money", "delivery", "job", "abroad", "hidden", "lonely"};
    // Stops the test on a wrong count, since the loop and the checks after it index the list
    // directly.
    ASSERT_EQ(spamRules().size(), 10);
    for (int i = 0; i < 10; ++i) {
        const SpamRule& rule = spamRules()[i];
        EXPECT_EQ(rule.id, ids[i]);
        // Comparing the two flags for inequality demands exactly one pattern: a rule with both, or
        // with neither, fails.
        EXPECT_NE(rule.textPattern.has_value(), rule.senderPattern.has_value()) << rule.id.toStdString();
    }
    EXPECT_EQ(spamRules()[6].noun, QStringLiteral("a job offer"));
    EXPECT_EQ(spamRules()[7].explanation, QStringLiteral("The number is outside North America."));
}

struct RulesCase {
    const char* name;
    QString text;
    QStringList senders;
    QStringList rules;
};

class SpamRulesTable : public testing::TestWithParam<RulesCase> {};

// Expected ids must be listed in the order of `spamRules()`, not in the order the signs appear in
// the text.
TEST_P(SpamRulesTable, MatchesTheRules)
{
    EXPECT_EQ(matchedIds(judgeSpam(GetParam().senders, GetParam().text)), GetParam().rules)
        << GetParam().text.toStdString();
}

// A North American number that matches no sender rule, so in the cases that use it the signs come
// from the text alone.
const QStringList kLocal{QStringLiteral("+15551234567")};

// Most refusals sit beside a close match. "urgent: call back" is pressure but "urgent care" is
// not, and "winner" counts while "winners" does not. +447700900123 is abroad, yet the same digits
// without the plus are not. A Cyrillic letter inside a Latin word is hidden text, whereas a whole
// Greek word next to an English one is not. One text may show several signs: "Earn $500 a day from
// home" is both money and job.
INSTANTIATE_TEST_SUITE_P(
    Texts, SpamRulesTable,
    testing::Values(
        RulesCase{"LinkAndPrize", QStringLiteral("You have won a prize! Visit claimnow.com"), kLocal, {"link", "prize"}},
        RulesCase{"AddressWithScheme", QStringLiteral("see https://x.y/z"), kLocal, {"link"}},
        RulesCase{"EmailInTextIsNoLink", QStringLiteral("Write to bob@example.com"), kLocal, {}},
        RulesCase{"HostAfterAPointIsNoLink", QStringLiteral("file.report.doc"), kLocal, {}},
        RulesCase{"CountryEndingRefused", QStringLiteral("see shop.co.uk"), kLocal, {}},
        RulesCase{"EmailSender", QStringLiteral("hello"), {QStringLiteral("deals@shop.example")}, {"email"}},
        RulesCase{"UrgentCareIsNoPressure", QStringLiteral("The urgent care opens at 9"), kLocal, {}},
        RulesCase{"Urgent", QStringLiteral("urgent: call back"), kLocal, {"pressure"}},
        RulesCase{"UrgentInCapitals", QStringLiteral("URGENT call back"), kLocal, {"pressure"}},
        RulesCase{"Winner", QStringLiteral("You are a winner"), kLocal, {"prize"}},
        RulesCase{"WinnersIsNoPrize", QStringLiteral("Meet the winners"), kLocal, {}},
        RulesCase{"TypographicApostrophe", QStringLiteral("You\u2019ve won"), kLocal, {"prize"}},
        RulesCase{"EarningsADay", QStringLiteral("Earn $500 a day from home"), kLocal, {"money", "job"}},
        RulesCase{"Investing", QStringLiteral("Start investing with us"), kLocal, {"money"}},
        RulesCase{"RefundWaiting", QStringLiteral("Your refund of $320 is pending"), kLocal, {"money"}},
        RulesCase{"DeliveryHeld", QStringLiteral("Your package is on hold"), kLocal, {"delivery"}},
        RulesCase{"CouldNotDeliver", QStringLiteral("We couldn\u2019t deliver it"), kLocal, {"delivery"}},
        RulesCase{"JobAndMoney", QStringLiteral("Part-time job, earn 300-500 usd daily"), kLocal, {"money", "job"}},
        RulesCase{"Abroad", QStringLiteral("hi"), {QStringLiteral("+447700900123")}, {"abroad"}},
        RulesCase{"NorthAmerica", QStringLiteral("hi"), {QStringLiteral("+17700900123")}, {}},
        RulesCase{"NoPlusNeverAbroad", QStringLiteral("hi"), {QStringLiteral("447700900123")}, {}},
        RulesCase{"ZeroWidthSpace", QStringLiteral("pay\u200bpal"), kLocal, {"hidden"}},
        RulesCase{"CyrillicBesideLatin", QStringLiteral("p\u0430ypal"), kLocal, {"hidden"}},
        RulesCase{"GreekWord", QStringLiteral("\u03b1\u03b2\u03b3 only"), kLocal, {}},
        RulesCase{"Lonely", QStringLiteral("Lonely tonight?"), kLocal, {"lonely"}},
        RulesCase{"Plain", QStringLiteral("See you at six"), kLocal, {}}),
    [](const testing::TestParamInfo<RulesCase>& info) { return std::string(info.param.name); });

// The threshold starts at 2 and rises by one for a sign-in code in the text and by one for a short
// code among the senders. With both it is 2 + 1 + 1 = 4.
struct ThresholdCase {
    const char* name;
    QString text;
    QStringList senders;
    int threshold;
    bool holds;
};

class SpamThresholdTable : public testing::TestWithParam<ThresholdCase> {};

TEST_P(SpamThresholdTable, RaisesTheThreshold)
{
    const SpamVerdict verdict = judgeSpam(GetParam().senders, GetParam().text);
    EXPECT_EQ(verdict.threshold, GetParam().threshold);
    EXPECT_EQ(verdict.holds(), GetParam().holds);
}

const QString kTwoSigns = QStringLiteral("You have won a prize! Visit claimnow.com");
// Built from the constant above it, so the definitions must keep this order: constants in one
// source file are initialised from top to bottom.
const QString kTwoSignsAndCode = kTwoSigns + QStringLiteral(" Your code is 482913");
// Adds pressure and loneliness to the link and the prize, four signs in all.
const QString kFourSignsAndCode = kTwoSignsAndCode + QStringLiteral(" Act now, lonely?");

// Reaching the threshold is enough: four signs against 4 hold the text, two against 3 do not.
// Hyphens and blanks in a short code are ignored, so "12-345" and " 1234 " both count, six digits
// still do and seven do not. One short code among several senders raises the threshold for the
// whole text.
INSTANTIATE_TEST_SUITE_P(
    Senders, SpamThresholdTable,
    testing::Values(ThresholdCase{"TwoSigns", kTwoSigns, kLocal, 2, true},
                    ThresholdCase{"WithACode", kTwoSignsAndCode, kLocal, 3, false},
                    ThresholdCase{"CodeFromAShortCode", kTwoSignsAndCode, {QStringLiteral("12345")}, 4, false},
                    ThresholdCase{"FourSignsFromAShortCode", kFourSignsAndCode, {QStringLiteral("12345")}, 4, true},
                    ThresholdCase{"ShortCodeWithHyphen", kTwoSigns, {QStringLiteral("12-345")}, 3, false},
                    ThresholdCase{"ShortCodeWithBlanks", kTwoSigns, {QStringLiteral(" 1234 ")}, 3, false},
                    ThresholdCase{"SevenDigitsIsNoShortCode", kTwoSigns, {QStringLiteral("1234567")}, 2, true},
                    ThresholdCase{"AnyShortCodeAmongSenders", kTwoSigns, {kLocal.front(), QStringLiteral("654321")}, 3,
                                  false}),
    [](const testing::TestParamInfo<ThresholdCase>& info) { return std::string(info.param.name); });

// `why` joins the nouns of the matched rules with commas. A default verdict has matched nothing
// and gives an empty string.
TEST(SpamVerdict, WhyNamesTheMatchedRulesInOrder)
{
    MessageFacts facts;
    facts.senders = kLocal;
    facts.text = kTwoSigns;
    EXPECT_EQ(judgeSpam(facts).why(), QStringLiteral("a link, prize wording"));
    EXPECT_EQ(SpamVerdict{}.why(), QString());
    // Whether a sender is a contact is the callers' test.
    facts.contact = true;
    EXPECT_TRUE(judgeSpam(facts).holds());
}

}  // namespace
