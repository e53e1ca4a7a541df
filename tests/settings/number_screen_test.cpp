// Verifying the number: the starting number, what is sent and refused, the two
// steps, and reading the texted code from a changed conversation: only a
// stranger's one-to-one text that names the product, new enough, each code once,
// never over a code being typed.

#include "settings/account_screens.h"

#include "components/field_core.h"
#include "components/input.h"
#include "core/sms.h"

#include "me_fixture.h"

#include <QLineEdit>

using namespace velan;
using velan::test::drainEvents;
using velan::test::runTask;

namespace {

// Walks the number screen through its two requests, "text" to have a code sent and "code" to check
// it, and feeds it incoming texts to read the code from. The fixture answers by the request's
// "dir" out of answers or failures and logs each request in asked. Tests send first and then call
// arrive(), because a text counts once a number has been sent for. The clock stands at this
// moment, so a text's age is exactly the offset a case gives it.
constexpr qint64 kNow = 1'765'000'000'000;

// An incoming text of thread 7, unless said otherwise.
QVariantMap codeText(const QString& body, qint64 ms = kNow, bool outgoing = false)
{
    // The id is the same for all texts, so two messages with different codes differ in their body
    // and not in their id. The sender matches the one person in the default thread.
    return {{"id", qint64(1)}, {"kind", "sms"}, {"address", "+15550001111"}, {"body", body}, {"date", ms},
            {"outgoing", outgoing}};
}

class NumberScreenTest : public test::MeFixture {
protected:
    NumberScreenTest()
    {
        // Puts the screen's present on the same moment that codeText() uses by default, so a plain
        // text counts as new.
        clock.setWall(kNow);
        answers["text"] = {{"dir", "text"}, {"handle", "+15550100199"}};
        answers["code"] = {{"dir", "linked"}, {"p", "phone"}, {"handle", "+15550100199"}};
        // The stranger who texts the code, unless a test says otherwise.
        calls->on("conversation").answerWith([this](const test::FakeCalls::Call&) -> QVariant { return thread; });
        // Both handlers read the members when called, so a test may change thread or texts after
        // the screen is open.
        calls->on("messages").answerWith([this](const test::FakeCalls::Call&) -> QVariant { return texts; });
    }

    NumberScreen* open(std::optional<QString> number = std::nullopt, bool phone = false)
    {
        follow();
        const MeFacts f = facts(phone);
        return place<NumberScreen>([f, number](QWidget* host) { return new NumberScreen(f, number, host); });
    }

    // Sends for the number in the field and answers it.
    void sendNow(NumberScreen* screen)
    {
        // Runs the request to its end, then drains what it queued, so the step shown afterwards is
        // the final one.
        runTask(screen->send());
        drainEvents();
    }

    // A text arriving in the thread the fake calls answer for.
    void arrive(NumberScreen* screen, QList<QVariantMap> messages)
    {
        // Replaces the earlier messages instead of adding to them, then announces thread 7, the id
        // the default thread carries.
        texts.clear();
        for (const QVariantMap& m : messages) texts << m;
        runTask(screen->arrived(7));
        drainEvents();
    }

    int codesTried() const
    {
        // asked holds the "text" requests too, so the count has to filter by "dir" to tell tries
        // of a code from sends.
        int n = 0;
        for (const QVariantMap& a : asked) n += a.value("dir") == "code" ? 1 : 0;
        return n;
    }

    // One person with an address and no name, which is what makes the sender a stranger.
    QVariantMap thread{{"id", qint64(7)}, {"date", kNow}, {"people", QVariantList{QVariantMap{{"address", "+15550001111"}}}}};
    QVariantList texts;
};

TEST_F(NumberScreenTest, TheStartingNumberFillsTheFieldOnlyWhenItFits)
{
    struct Case {
        QString start;
        QString field;
    };
    // Ten digits are completed with +1 and formatted. Five are too few, so the field stays blank
    // and takes the focus for typing.
    for (const Case& c : QList<Case>{{"555 010 0199", "+1 (555) 010-0199"}, {"55501", ""}}) {
        NumberScreen screen(facts(), c.start);
        EXPECT_EQ(screen.numberField()->text(), c.field) << c.start.toStdString();
        EXPECT_EQ(screen.numberInput()->inputOptions().autofocus, c.field.isEmpty());
    }
}

TEST_F(NumberScreenTest, OnlyAWholeNumberIsSent)
{
    struct Case {
        QString typed;
        std::optional<QString> sent;
    };
    // The second number has the right length, eleven digits, but its area code starts with 0,
    // which North American numbers do not allow.
    const QList<Case> cases{
        {"555 010 0199", "+15550100199"},
        {"+1 055 010 0199", std::nullopt},
        {"12345", std::nullopt},
        {"call me", std::nullopt},
    };
    NumberScreen* screen = open();
    for (const Case& c : cases) {
        // One screen serves all the cases, so the log is cleared to count just the request of this
        // one.
        asked.clear();
        screen->numberField()->setText(c.typed);
        sendNow(screen);
        if (c.sent) {
            ASSERT_EQ(asked.size(), 1);
            EXPECT_EQ(asked.first().value("handle"), *c.sent);
            EXPECT_EQ(screen->sentTo(), "+15550100199");
        } else {
            EXPECT_TRUE(asked.isEmpty()) << c.typed.toStdString();
            EXPECT_EQ(screen->error(), "That doesn't look like a whole phone number. Write it with its country code, "
                                       "like +1 555 010 0199.");
        }
    }
}

TEST_F(NumberScreenTest, TheCodeStepChecksTheDigitsAndClosesOnSuccess)
{
    NumberScreen* screen = open("5550100199");
    EXPECT_FALSE(screen->codeSection()->isVisible());
    sendNow(screen);
    EXPECT_TRUE(screen->codeSection()->isVisible());
    EXPECT_FALSE(screen->sendRow()->isVisible());

    // Three digits are too short to be a code: the screen reports it without spending a request.
    screen->codeField()->setText("123");
    runTask(screen->check());
    EXPECT_EQ(screen->error(), "Type the code from the text.");
    EXPECT_EQ(codesTried(), 0);

    // Spaces are dropped before sending, so this goes out as "123456".
    screen->codeField()->setText("12 34 56");
    // Taken before the check, since success closes the page. The guarded pointer turns null if the
    // route is deleted, and either gone or inactive counts as closed.
    QPointer<Route> route(Route::of(screen));
    runTask(screen->check());
    settle(600);
    EXPECT_EQ(asked.last().value("code"), "123456");
    EXPECT_EQ(toastText(), "+1 (555) 010-0199 is verified");
    EXPECT_FALSE(route && route->isActive());
    EXPECT_EQ(me.number(), "+15550100199");
}

TEST_F(NumberScreenTest, AFailedRequestIsTheCaptionOfItsStep)
{
    failures.emplace("text", PhoneError("Update Velan Zududaviv on your phone to verify your number from here."));
    NumberScreen* screen = open("5550100199");
    sendNow(screen);
    // The number is not taken as sent to after a failure, so the screen stays on its first step
    // with the send row ready for another try.
    EXPECT_EQ(screen->sentTo(), std::nullopt);
    EXPECT_EQ(screen->error(), "Update Velan Zududaviv on your phone to verify your number from here.");
    EXPECT_FALSE(screen->busy());
    EXPECT_FALSE(screen->sendRow()->isOff());
}

TEST_F(NumberScreenTest, ChangingTheNumberGoesBackAndLaterTextsWait)
{
    NumberScreen* screen = open("5550100199");
    sendNow(screen);
    ASSERT_TRUE(screen->sentTo());
    screen->numberField()->setText("+1 555 010 0198");
    // A real key press stands for the user's edit. QLineEdit emits textEdited for typing but not
    // for text set by code.
    QTest::keyClick(screen->numberInput()->findChild<QLineEdit*>(), Qt::Key_8);
    drainEvents();
    EXPECT_EQ(screen->sentTo(), std::nullopt);
    EXPECT_FALSE(screen->codeSection()->isVisible());
    EXPECT_TRUE(screen->sendRow()->isVisible());
    // With the number changed no code is awaited, so a text that would otherwise be read is left
    // alone.
    arrive(screen, {codeText("Your Velan code is 482913")});
    EXPECT_EQ(codesTried(), 0);
}

struct TextCase {
    const char* name;
    QVariantMap conversation;
    QVariantMap message;
    // Whether the text must lead to exactly one try of its code; otherwise there must be none.
    bool checked;
};

class NumberTextTest : public NumberScreenTest, public ::testing::WithParamInterface<TextCase> {};

const QVariantList kStranger{QVariantMap{{"address", "+15550001111"}}};

TEST_P(NumberTextTest, ReadsOnlyAStrangersNewTextThatNamesTheProduct)
{
    const TextCase& c = GetParam();
    NumberScreen* screen = open("5550100199");
    sendNow(screen);
    // Swapped in after the send and before the text is announced, which works because the handler
    // reads thread at each call.
    thread = c.conversation;
    arrive(screen, {c.message});
    EXPECT_EQ(codesTried(), c.checked ? 1 : 0);
    if (c.checked) {
        EXPECT_EQ(asked.last().value("code"), "482913");
    }
}

// Each refused case departs from the first in one point. The two dates close in on the age limit:
// 119 seconds before the send is accepted and 121 is not. The group has two nameless people, so
// being strangers is not enough.
INSTANTIATE_TEST_SUITE_P(
    Texts, NumberTextTest,
    ::testing::Values(
        TextCase{"a_strangers_text", {{"id", qint64(7)}, {"date", kNow}, {"people", kStranger}}, codeText("Velan code: 482913"),
                 true},
        TextCase{"two_minutes_early_on_the_computer", {{"id", qint64(7)}, {"date", kNow}, {"people", kStranger}},
                 codeText("Velan code: 482913", kNow - 119'000), true},
        TextCase{"older_than_the_window", {{"id", qint64(7)}, {"date", kNow}, {"people", kStranger}},
                 codeText("Velan code: 482913", kNow - 121'000), false},
        TextCase{"outgoing", {{"id", qint64(7)}, {"date", kNow}, {"people", kStranger}},
                 codeText("Velan code: 482913", kNow, true), false},
        TextCase{"without_the_product_word", {{"id", qint64(7)}, {"date", kNow}, {"people", kStranger}},
                 codeText("Your code: 482913"), false},
        TextCase{"a_saved_contact",
                 {{"id", qint64(7)}, {"date", kNow}, {"people", QVariantList{QVariantMap{{"address", "+15550001111"}, {"name", "Ann"}}}}},
                 codeText("Velan code: 482913"), false},
        TextCase{"a_group",
                 {{"id", qint64(7)}, {"date", kNow},
                  {"people", QVariantList{QVariantMap{{"address", "+15550001111"}}, QVariantMap{{"address", "+15550002222"}}}}},
                 codeText("Velan code: 482913"), false}),
    velan::test::NamedBy<&TextCase::name>());

TEST_F(NumberScreenTest, EachCodeIsTriedOnce)
{
    // A refused code keeps the screen open, which the later texts need.
    failures.emplace("code", PhoneError("That code is wrong."));
    NumberScreen* screen = open("5550100199");
    sendNow(screen);
    arrive(screen, {codeText("Velan code: 482913")});
    EXPECT_EQ(codesTried(), 1);
    EXPECT_EQ(screen->error(), "That code is wrong.");
    // The same text announced again, or a changed conversation still ending with it.
    screen->codeField()->clear();
    // The field was emptied first, so a code in it cannot be what stops this try; the screen has
    // to remember the code itself.
    arrive(screen, {codeText("Velan code: 482913")});
    EXPECT_EQ(codesTried(), 1);
    // Carries the same message id as before but another code, and is tried: what is remembered is
    // the code, not the message.
    arrive(screen, {codeText("Velan code: 551177")});
    EXPECT_EQ(codesTried(), 2);
}

TEST_F(NumberScreenTest, ACodeReadBeforeTheRelayAnswersIsCheckedOnceItDoes)
{
    NumberScreen* screen = open("5550100199");
    // Must be set before send(), so that this request is the one left without an answer.
    calls->next("me").hold();
    // The task is kept and not yet waited for, since waiting here would block on the held reply.
    auto sending = screen->send();
    drainEvents();
    ASSERT_TRUE(screen->busy());
    arrive(screen, {codeText("Velan code: 482913")});
    // The code waits while the send is pending, because the number is not confirmed as sent to
    // yet.
    EXPECT_EQ(codesTried(), 0);
    calls->last("me")->answer(QVariantMap{{"dir", "text"}, {"handle", "+15550100199"}});
    // Finishes the send after its reply. The code that came in early is then tried without a new
    // text arriving.
    runTask(std::move(sending));
    settle(600);
    EXPECT_EQ(codesTried(), 1);
    EXPECT_EQ(asked.last().value("code"), "482913");
}

TEST_F(NumberScreenTest, ACodeBeingTypedIsNotReplaced)
{
    NumberScreen* screen = open("5550100199");
    sendNow(screen);
    // Two digits are enough to count as typing; the incoming code must neither overwrite them nor
    // be checked behind them.
    screen->codeField()->setText("55");
    arrive(screen, {codeText("Velan code: 482913")});
    EXPECT_EQ(codesTried(), 0);
    EXPECT_EQ(screen->codeField()->text(), "55");
}

TEST_F(NumberScreenTest, WithoutTextingOnTheRelayTheSendRowSaysWhy)
{
    struct Case {
        QVariantMap state;
        QString subtitle;
    };
    // Neither state offers texting. When the relay is ready the reason is a missing set-up,
    // otherwise it is the connection, so the user is pointed to the right cause.
    const QList<Case> cases{
        {{{"ready", true}}, "Verifying a number by text isn't set up on the relay server yet."},
        {{{"ready", false}}, "This needs the relay server, which isn't connected right now (Settings › Network)."},
    };
    for (const Case& c : cases) {
        // Put in before the screen opens, so it is built with this state; the page is popped at
        // the end to give the next case a fresh one.
        answers["state"] = c.state;
        NumberScreen* screen = open("5550100199", true);
        EXPECT_TRUE(screen->sendRow()->isOff());
        EXPECT_EQ(subtitle(screen->sendRow()), c.subtitle);
        root->pop();
        settle(400);
    }
}

}  // namespace
