// Encryption with one person: the state lines, the choice sheet of each state with
// the phone operation its rows send and what they toast, the safety number's
// grouping, and failures that are shown while the opener's callback still runs.

#include "components/toast.h"
#include "fake_calls.h"
#include "settings/kit/encryption_choices.h"
#include "shell/ui/common/choice_sheet.h"
#include "shell/ui/common/text.h"
#include "shell/ui/navigator.h"
#include "test_names.h"

#include "../../shell/ui/shell_fixture.h"

#include <QLabel>
#include <QVBoxLayout>

using namespace velan;
using velan::test::drainEvents;

namespace {

// Goes through E2eState::from() with a map instead of setting fields, so the tests cover that
// reading too. The "safety" key is put in only when a number is given, which keeps a missing
// number distinct from an empty one.
E2eState encryptionState(const QString& state, bool verified = false, bool changed = false,
                         std::optional<QString> safety = std::nullopt)
{
    QVariantMap map{{"address", "+15551230000"}, {"state", state}, {"verified", verified}, {"changed", changed}};
    if (safety) map.insert("safety", *safety);
    return E2eState::from(map);
}

// verified and changed are passed on for every state, even one whose line does not depend on them.
// name becomes the test's suffix through NamedBy.
struct StateLineCase {
    QString name;
    QString state;
    bool verified;
    bool changed;
    QString line;
};

class StateLineTest : public ::testing::TestWithParam<StateLineCase> {};

TEST_P(StateLineTest, SaysWhereEncryptionStands)
{
    const StateLineCase& c = GetParam();
    EXPECT_EQ(stateLine(encryptionState(c.state, c.verified, c.changed)), c.line);
}

// verified splits "on" into two lines and changed splits "pending" into two. The last case sets
// both flags with a state the code does not know and still expects "Off", so an unknown state
// reads like "none" whatever its flags say.
INSTANTIATE_TEST_SUITE_P(
    States, StateLineTest,
    ::testing::Values(StateLineCase{"OnVerified", "on", true, false, "On · verified"},
                      StateLineCase{"OnNotVerified", "on", false, false, "On · not verified yet"},
                      StateLineCase{"PendingChanged", "pending", false, true, "Sent a NEW key: review it"},
                      StateLineCase{"PendingFirst", "pending", false, false, "Wants to encrypt: waiting for your yes"},
                      StateLineCase{"Offered", "offered", false, false, "Your key was sent: waiting for them"},
                      StateLineCase{"None", "none", false, false, "Off"},
                      StateLineCase{"Unknown", "declined", true, true, "Off"}),
    velan::test::NamedBy<&StateLineCase::name>());

TEST(SafetyNumber, GroupsMakeAtMostTwoLines)
{
    // Groups are joined three to a line with two spaces between them, and the spacing of the input
    // does not matter. Four groups give a line of three and a line of one, and an empty text gives
    // no lines at all, not one empty line.
    const QList<std::pair<QString, QStringList>> cases{
        {"12345 67890 11111", {"12345  67890  11111"}},
        {"12345 67890 11111 22222 33333 44444", {"12345  67890  11111", "22222  33333  44444"}},
        {"12345  67890   11111 22222", {"12345  67890  11111", "22222"}},
        {" 12345 ", {"12345"}},
        {"", {}},
    };
    for (const auto& [text, lines] : cases) EXPECT_EQ(safetyLines(text), lines) << text.toStdString();
    // The groups come from the same loose splitting, without being joined into lines.
    EXPECT_EQ(safetyGroups("12345  67890"), (QStringList{"12345", "67890"}));
}

// The toast provider wraps the navigator, so a toast does not belong to the sheet that caused it
// and can be read after that sheet has closed. The first route's page is the opener, and sheets
// are shown on top of it.
class EncryptionSheetTest : public test::ShellFixture {
protected:
    EncryptionSheetTest()
    {
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        provider = new verrin::VerrinToastProvider(nullptr, window.get());
        layout->addWidget(provider);
        root = new Navigator();
        provider->setChild(root);
        // context is filled in by this builder, so it stays null until the route builds its page.
        // The tests call show() before they use it.
        root->push(new Route([this](QWidget* host) {
            context = new QWidget(host);
            return context;
        }));
    }

    // Only the top route is looked at. Null means that it shows something other than a choice
    // sheet, such as the opener's own page.
    ChoiceSheet* sheet() const
    {
        Route* top = root->current();
        return top ? qobject_cast<ChoiceSheet*>(top->page()) : nullptr;
    }

    // Gives an empty list when no sheet is on top, so a comparison fails cleanly instead of
    // crashing.
    QStringList rowLabels() const
    {
        QStringList labels;
        if (ChoiceSheet* shown = sheet())
            for (auto* row : shown->rows()) labels << row->label();
        return labels;
    }

    // Settles before the click so that a sheet just asked for is in place, and after it so that
    // the next sheet or the toast has arrived. A failed ASSERT here leaves only pick(), and the
    // calling test runs on.
    void pick(int row)
    {
        settle(300);
        ASSERT_TRUE(sheet());
        ASSERT_LT(row, sheet()->rows().size());
        QTest::mouseClick(sheet()->rows()[row], Qt::LeftButton);
        settle(300);
    }

    // An empty string means either that no toast is up or that its message is not a QLabel.
    QString toastText() const
    {
        auto* card = provider->currentCard();
        auto* label = card ? qobject_cast<QLabel*>(card->message()) : nullptr;
        return label ? label->text() : QString();
    }
    // Reads the last entry, while toastText() reads the current card. They describe the same toast
    // as long as a test raises just one.
    std::optional<verrin::VerrinToastTone> toastTone() const
    {
        if (provider->entries().isEmpty()) return std::nullopt;
        return provider->entries().last().tone;
    }

    // Stands in for the phone. Tests script a method with on() and then read what was sent with
    // count() and last(). A method with no script still succeeds, as e2eOff does in
    // TurningOffSendsItAndToasts.
    test::UsingFakeCalls calls;
    verrin::VerrinToastProvider* provider;
    Navigator* root;
    // The opener that the sheets are shown for. One test deletes it while a call is still waiting
    // for its answer.
    QWidget* context = nullptr;
    int changes = 0;
    // Captures the fixture and not the opener, so it can still be called after context has been
    // deleted.
    std::function<void()> onChanged = [this]() { ++changes; };
};

// The rows are listed in sheet order, and the indices given to pick() in later tests count along
// the same order.
struct SheetCase {
    QString name;
    E2eState state;
    QString title;
    QStringList rows;
};

// The base fixture is not parameterised, so the parameter comes in through WithParamInterface
// instead of TestWithParam.
class EncryptionSheetPerState : public EncryptionSheetTest, public ::testing::WithParamInterface<SheetCase> {};

TEST_P(EncryptionSheetPerState, ShowsItsTitleAndRows)
{
    show();
    showEncryptionChoices(context, Person("+15551230000", QStringLiteral("Ada")), GetParam().state, onChanged);
    settle(300);
    ASSERT_TRUE(sheet());
    EXPECT_EQ(sheet()->title()->text(), GetParam().title);
    EXPECT_EQ(rowLabels(), GetParam().rows);
}

// verified changes the title and the first row of "on", and changed does the same for "pending".
// Where there is a second row it is the way out (turn off, decline or cancel), and the tests that
// pick row 1 depend on that.
INSTANTIATE_TEST_SUITE_P(
    States, EncryptionSheetPerState,
    ::testing::Values(
        SheetCase{"OnVerified", encryptionState("on", true),
                  "Texts with Ada are encrypted and verified. Only your two phones can read them.",
                  {"Safety number (verified)", "Turn off encryption"}},
        SheetCase{"OnNotVerified", encryptionState("on"),
                  "Texts with Ada are encrypted. Only your two phones can read them.",
                  {"Verify safety number", "Turn off encryption"}},
        SheetCase{"PendingChanged", encryptionState("pending", false, true),
                  "Ada sent a NEW encryption key. That happens when they reinstall the app or change phones, and it "
                  "is also what someone reading in the middle would do. Ask them before accepting.",
                  {"Accept the new key", "Decline"}},
        SheetCase{"PendingFirst", encryptionState("pending"),
                  "Ada sent their encryption key. Accepting sends yours back, and from then on your texts with them "
                  "are encrypted.",
                  {"Accept and turn on", "Decline"}},
        SheetCase{"Offered", encryptionState("offered"),
                  "Your key was sent. Encryption starts when Ada accepts in Velan Zududaviv.",
                  {"Send the key again", "Cancel"}},
        SheetCase{"Off", encryptionState("none"),
                  "Encrypt your texts with Ada so only your two phones can read them. They need Velan Zududaviv too. "
                  "This sends them one text with your key.",
                  {"Send my key"}}),
    velan::test::NamedBy<&SheetCase::name>());

TEST_F(EncryptionSheetTest, WithoutANameTheAddressIsTheLabel)
{
    show();
    // This Person has no name, so the wording falls back to the address.
    showEncryptionChoices(context, Person("+15551230000"), encryptionState("offered"), onChanged);
    settle(300);
    ASSERT_TRUE(sheet());
    EXPECT_EQ(sheet()->title()->text(),
              QStringLiteral("Your key was sent. Encryption starts when +15551230000 accepts in Velan Zududaviv."));
}

struct OfferCase {
    QString name;
    E2eState state;
    QString toast;
};

class EncryptionOffer : public EncryptionSheetTest, public ::testing::WithParamInterface<OfferCase> {};

TEST_P(EncryptionOffer, SendsTheKeyAndSaysWhatHappens)
{
    // The answer is "offered" in every case, even where the toast expected is "Encryption is on
    // with Ada". The wording therefore follows the state the sheet was opened with, not the one in
    // the answer.
    calls->on("e2eOffer").answer(QVariantMap{{"address", "+15551230000"}, {"state", "offered"}});
    show();
    showEncryptionChoices(context, Person("+15551230000", QStringLiteral("Ada")), GetParam().state, onChanged);
    pick(0);
    // Stops the test here if nothing was sent, because the next line dereferences last().
    ASSERT_EQ(calls->count("e2eOffer"), 1);
    EXPECT_EQ(calls->last("e2eOffer")->arg("address"), QVariant("+15551230000"));
    EXPECT_EQ(toastText(), GetParam().toast);
    EXPECT_EQ(toastTone(), verrin::VerrinToastTone::neutral);
    EXPECT_EQ(changes, 1);
}

// All four states send the same e2eOffer from their first row. Only the toast tells accepting a
// key that came in from sending one's own.
INSTANTIATE_TEST_SUITE_P(
    States, EncryptionOffer,
    ::testing::Values(OfferCase{"AcceptingAPendingKey", encryptionState("pending"), "Encryption is on with Ada"},
                      OfferCase{"AcceptingANewKey", encryptionState("pending", false, true), "Encryption is on with Ada"},
                      OfferCase{"SendingAgain", encryptionState("offered"), "Key sent. Encryption starts when Ada accepts."},
                      OfferCase{"SendingFirst", encryptionState("none"), "Key sent. Encryption starts when Ada accepts."}),
    velan::test::NamedBy<&OfferCase::name>());

TEST_F(EncryptionSheetTest, TurningOffSendsItAndToasts)
{
    show();
    showEncryptionChoices(context, Person("+15551230000", QStringLiteral("Ada")), encryptionState("on"), onChanged);
    // Row 1 of the "on" sheet is "Turn off encryption".
    pick(1);
    ASSERT_EQ(calls->count("e2eOff"), 1);
    EXPECT_EQ(calls->last("e2eOff")->arg("address"), QVariant("+15551230000"));
    EXPECT_EQ(toastText(), QStringLiteral("Encryption is off with Ada"));
    EXPECT_EQ(changes, 1);
}

// method is both the call made to fail and the one counted afterwards, so it has to be the call
// that the last pick sends.
struct FailureCase {
    QString name;
    QString method;
    E2eState state;
    QList<int> picks;  // the rows chosen, sheet after sheet
    QString toast;
};

class EncryptionFailure : public EncryptionSheetTest, public ::testing::WithParamInterface<FailureCase> {};

// The phone's refusal shows in the danger tone, and the opener still hears of it.
TEST_P(EncryptionFailure, IsToastedInTheDangerToneAndTheCallbackStillRuns)
{
    const FailureCase& c = GetParam();
    // The error's text ends up after the colon in the expected toast.
    calls->on(c.method).fail(velan::Error(QStringLiteral("the phone is away")));
    show();
    showEncryptionChoices(context, Person("+15551230000", QStringLiteral("Ada")), c.state, onChanged);
    // Most cases need one pick. Verify needs two: the first opens the safety number sheet and the
    // second presses its only row.
    for (int row : c.picks) pick(row);
    EXPECT_EQ(calls->count(c.method), 1);
    EXPECT_EQ(toastText(), c.toast);
    EXPECT_EQ(toastTone(), verrin::VerrinToastTone::danger);
    EXPECT_EQ(changes, 1);
}

// Declining sends e2eOff just as turning off does, which is why both share the toast "Couldn't
// turn it off".
INSTANTIATE_TEST_SUITE_P(
    Operations, EncryptionFailure,
    ::testing::Values(
        FailureCase{"Offer", "e2eOffer", encryptionState("none"), {0}, "Couldn't send the key: the phone is away"},
        FailureCase{"TurnOff", "e2eOff", encryptionState("on"), {1}, "Couldn't turn it off: the phone is away"},
        FailureCase{"Decline", "e2eOff", encryptionState("pending"), {1}, "Couldn't turn it off: the phone is away"},
        FailureCase{"Verify", "e2eVerify", encryptionState("on"), {0, 0},
                    "Couldn't mark the safety number: the phone is away"}),
    velan::test::NamedBy<&FailureCase::name>());

TEST_F(EncryptionSheetTest, TheSafetyNumberSheetMarksItVerifiedWithoutAToast)
{
    show();
    showEncryptionChoices(context, Person("+15551230000", QStringLiteral("Ada")),
                          encryptionState("on", false, false, QStringLiteral("11111 22222 33333 44444 55555 66666")),
                          onChanged);
    // Opens the second sheet from "Verify safety number". The sheet on top is now the safety
    // number's, so the pick(0) further down presses a different row.
    pick(0);
    ASSERT_TRUE(sheet());
    EXPECT_EQ(sheet()->title()->text(), QStringLiteral("Safety number with Ada"));
    EXPECT_EQ(rowLabels(), QStringList{"They match: mark as verified"});
    auto* number = sheet()->findChild<SafetyNumber*>();
    ASSERT_TRUE(number);
    EXPECT_EQ(number->lines(), (QStringList{"11111  22222  33333", "44444  55555  66666"}));
    // The spoken name separates the groups with commas, where the visible lines use two spaces.
    EXPECT_EQ(number->box()->accessibleName(),
              QStringLiteral("Safety number: 11111, 22222, 33333, 44444, 55555, 66666"));
    EXPECT_TRUE(number->box()->isVisible());
    pick(0);
    ASSERT_EQ(calls->count("e2eVerify"), 1);
    EXPECT_EQ(calls->last("e2eVerify")->arg("verified"), QVariant(true));
    // Success is silent here, unlike offering a key or turning encryption off. The Verify case
    // above shows that a failure does raise a toast.
    EXPECT_TRUE(provider->entries().isEmpty());
    EXPECT_EQ(changes, 1);
}

TEST_F(EncryptionSheetTest, AVerifiedNumberCanBeUnmarked)
{
    show();
    // Opens the sheet directly, without the choice sheet before it. The state has no number, so
    // there are no lines and the accessible name ends after its colon. Being verified turns the
    // row into the one that sends verified = false.
    showSafetyNumber(context, Person("+15551230000"), encryptionState("on", true), onChanged);
    settle(300);
    EXPECT_EQ(rowLabels(), QStringList{"Mark as not verified"});
    auto* number = sheet()->findChild<SafetyNumber*>();
    ASSERT_TRUE(number);
    EXPECT_TRUE(number->lines().isEmpty());
    EXPECT_EQ(number->box()->accessibleName(), QStringLiteral("Safety number: "));
    pick(0);
    EXPECT_EQ(calls->last("e2eVerify")->arg("verified"), QVariant(false));
}

TEST_F(EncryptionSheetTest, NoToastOnceTheOpenerIsGone)
{
    // Holding the answer leaves a gap between the request and its reply, in which the opener can
    // be deleted.
    calls->on("e2eOff").hold();
    show();
    showEncryptionChoices(context, Person("+15551230000", QStringLiteral("Ada")), encryptionState("on"), onChanged);
    pick(1);
    ASSERT_EQ(calls->count("e2eOff"), 1);
    // The reply arrives after this, so the code that handles it must not touch the opener. The
    // toast is dropped, yet onChanged still runs once, since the change on the phone happened all
    // the same.
    delete context;
    calls->last("e2eOff")->answer();
    settle(300);
    EXPECT_TRUE(provider->entries().isEmpty());
    EXPECT_EQ(changes, 1);
}

}  // namespace
