// The nine kinds of texts: the table, the strong and weak matches and the order in
// which kinds take a text, with the spam verdict stepping in.

#include "plugins/plugin_facts.h"
#include "plugins/text_kinds.h"
#include "plugins/text_patterns.h"

#include <gtest/gtest.h>

using namespace velan;

namespace {

// Throws on an unknown id, so a misspelt one ends the test with an error instead of checking the
// wrong kind.
const TextKind& kindNamed(const char* id)
{
    for (const TextKind& kind : textKinds()) {
        if (kind.id == QLatin1String(id)) return kind;
    }
    throw std::logic_error("no such kind");
}

TEST(TextKinds, TheTable)
{
    // The three lists run side by side, one place for each kind. The order is part of what is
    // tested, since textKindOf() gives a text to the first kind that takes it.
    const QStringList ids{"debt", "political", "sales", "scams", "reminders", "food", "deliveries", "appointments", "notices"};
    const QList<int> strong{11, 15, 57, 12, 9, 8, 10, 12, 44};
    const QList<int> weak{7, 12, 10, 0, 7, 10, 7, 8, 6};
    ASSERT_EQ(textKinds().size(), 9);
    for (int i = 0; i < 9; ++i) {
        const TextKind& kind = textKinds()[i];
        EXPECT_EQ(kind.id, ids[i]);
        EXPECT_EQ(kind.strong.size(), strong[i]) << kind.id.toStdString();
        EXPECT_EQ(kind.weak.size(), weak[i]) << kind.id.toStdString();
        // The first four, debt to scams, are the ones hidden by default.
        EXPECT_EQ(kind.hiddenByDefault, i < 4);
        // Political, sales and scams take a text even when it is judged spam; debt and the five
        // from reminders on leave it alone.
        EXPECT_EQ(kind.notWhenSpam, i == 0 || i >= 4);
        // Every fragment compiles in the kinds' wrapper.
        for (const QString& fragment : kind.strong + kind.weak) {
            // The wrapper allows no letter or digit right before or after a fragment. A fragment
            // that cannot be translated throws here, which names it, and not first when some text
            // is matched.
            EXPECT_NO_THROW(ecmaPattern(QStringLiteral("(?<![a-z0-9])(?:") + fragment + QStringLiteral(")(?![a-z0-9])"),
                                        Letters::anyCase))
                << fragment.toStdString();
        }
    }
    // Two fragments are compared letter by letter because the table below leans on their details:
    // this one ends in a blank, the next has accents and a limit of six words.
    EXPECT_EQ(kindNamed("sales").strong.at(53), QStringLiteral("(?:events|specials),? (?:and|&) "));
    EXPECT_EQ(kindNamed("scams").strong.at(10),
              QStringLiteral("(?:your )?(?:resume|r\u00e9sum\u00e9) (?:for|was|has been) (?:\\S+ ){0,6}?reviewed"));
}

// One row: whether the kind with this id matches the text by itself, with no regard to the other
// kinds or to spam.
struct MatchCase {
    const char* name;
    const char* kind;
    QString text;
    bool matches;
};

class TextKindMatches : public testing::TestWithParam<MatchCase> {};

TEST_P(TextKindMatches, AnswersWhetherTheKindMatches)
{
    EXPECT_EQ(kindNamed(GetParam().kind).matches(GetParam().text), GetParam().matches) << GetParam().text.toStdString();
}

// A kind needs one strong match or two different weak ones, so "past due" twice is still one. For
// the fragment ending in a blank, the next character decides: a dash passes, the m of "more" does
// not. Between "has been" and "reviewed" stand three words, within the six allowed; in the refused
// row there are seven. The Kelvin sign and the long s are not taken for k and s, though letter
// case is ignored.
INSTANTIATE_TEST_SUITE_P(
    Texts, TextKindMatches,
    testing::Values(
        MatchCase{"OneWeakWordIsNotEnough", "debt", QStringLiteral("Your payment is past due"), false},
        MatchCase{"TwoWeakWords", "reminders", QStringLiteral("Your payment is past due"), true},
        MatchCase{"AWeakWordTwiceCountsOnce", "debt", QStringLiteral("past due, past due!"), false},
        MatchCase{"TwoDifferentWeakWords", "debt", QStringLiteral("Delinquent account: call your creditor"), true},
        MatchCase{"LetterCaseDoesNotMatter", "political", QStringLiteral("PAID FOR BY the Committee"), true},
        MatchCase{"LettersTouchTheFragment", "political", QStringLiteral("microchip instructions"), false},
        MatchCase{"FragmentWithAWindow", "sales", QStringLiteral("Get a free no-obligation quote today"), true},
        MatchCase{"FragmentEndingInABlank", "sales", QStringLiteral("Weekly specials and \u2014 more"), true},
        MatchCase{"LetterAfterTheEndingBlank", "sales", QStringLiteral("Weekly specials and more"), false},
        MatchCase{"AccentedFragment", "scams", QStringLiteral("Your R\u00c9SUM\u00c9 was carefully reviewed"), true},
        MatchCase{"LazyWordsBeforeTheEnd", "scams", QStringLiteral("your resume has been quickly and carefully reviewed"), true},
        MatchCase{"TooManyWordsBetween", "scams", QStringLiteral("resume was one two three four five six seven reviewed"), false},
        MatchCase{"FoodAlternatives", "food", QStringLiteral("Your Dasher is on the way"), true},
        MatchCase{"Deliveries", "deliveries", QStringLiteral("Your package is out for delivery"), true},
        MatchCase{"Appointments", "appointments", QStringLiteral("Reply C to confirm"), true},
        MatchCase{"Notices", "notices", QStringLiteral("Msg & data rates may apply"), true},
        MatchCase{"ThankYou", "notices", QStringLiteral("Thank you for ordering"), true},
        MatchCase{"KelvinSignIsNoK", "notices", QString::fromUtf16(u"Than\u212A you for ordering"), false},
        MatchCase{"LongSIsNoS", "food", QString::fromUtf16(u"Your food i\u017F here"), false}),
    [](const testing::TestParamInfo<MatchCase>& info) { return std::string(info.param.name); });

// One row: the facts of a text and the kind that takes it. Outgoing has three states, and unset is
// judged like an incoming text.
struct KindCase {
    const char* name;
    QString text;
    const char* kind;  // null: no kind
    bool contact = false;
    std::optional<bool> outgoing;
};

class TextKindOfTable : public testing::TestWithParam<KindCase> {};

TEST_P(TextKindOfTable, TakesTheFirstKind)
{
    MessageFacts facts;
    // An ordinary number with no saved name, the same in all rows, so the text, contact and
    // outgoing make the difference.
    facts.senders = {QStringLiteral("+15551234567")};
    facts.text = GetParam().text;
    facts.contact = GetParam().contact;
    facts.outgoing = GetParam().outgoing;
    const TextKind* kind = textKindOf(facts);
    if (!GetParam().kind) {
        // The message is built only when the check fails, and then kind is not null, so reading
        // its id there is no null access.
        EXPECT_EQ(kind, nullptr) << kind->id.toStdString();
    } else {
        // Has to be an assert: it leaves the test on null, before the next line reads the id.
        ASSERT_NE(kind, nullptr);
        EXPECT_EQ(kind->id, QLatin1String(GetParam().kind));
    }
}

// The two debt rows show the order at work. A text that fits debt and sales goes to debt, which
// comes first; with a link and "act now" it is judged spam, debt steps aside and sales takes it.
// The bill with a link and "immediately" is spam as well, but reminders steps aside too and no
// other kind is left, so the answer is null.
INSTANTIATE_TEST_SUITE_P(
    Facts, TextKindOfTable,
    testing::Values(
        KindCase{"PaymentPastDue", QStringLiteral("Your payment is past due"), "reminders", false, std::nullopt},
        KindCase{"SavedContact", QStringLiteral("Your payment is past due"), nullptr, true, std::nullopt},
        KindCase{"Outgoing", QStringLiteral("Your payment is past due"), nullptr, false, true},
        KindCase{"Incoming", QStringLiteral("Your payment is past due"), "reminders", false, false},
        KindCase{"OnlyWhiteSpace", QStringLiteral(" \n\u00a0\t"), nullptr, false, std::nullopt},
        KindCase{"DebtBeforeSales", QStringLiteral("We are trying to collect a debt. Free estimate today."), "debt", false, std::nullopt},
        KindCase{"DebtJudgedSpamGoesToSales",
                 QStringLiteral("We are trying to collect a debt. Free estimate at roofs.com, act now."), "sales", false, std::nullopt},
        KindCase{"SpamLeavesRemindersToTheSpamFilter",
                 QStringLiteral("Your bill is ready. Pay at billpay.com immediately."), nullptr, false, std::nullopt},
        KindCase{"RemindersWhenNotSpam", QStringLiteral("Your bill is ready."), "reminders", false, std::nullopt},
        KindCase{"NoKind", QStringLiteral("See you at six"), nullptr, false, std::nullopt}),
    [](const testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

}  // namespace
