// The thread page: its header and buttons for a person, a group of texts and a
// group of friends, the conversation actions, the menu of a message with its
// reactions, and the effects it plays.

#include "thread_screen_fixture.h"

#include "chat/effect_assets.h"
#include "chat/effect_layer.h"
#include "chat/view/background_views.h"
#include "chat/view/message_view.h"
#include "chat/view/reaction_chip.h"
#include "core/reactions.h"
#include "plugins/conversation_plugins.h"
#include "plugins/plugin_prefs.h"
#include "plugins/plugin_registry.h"
#include "shell/art/icons.h"
#include "shell/ui/common/text.h"
#include "test_names.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>

namespace velan::test {
namespace {

using TM = ThreadMessages;

// The cases below fill the fields by position, so their order matters. An empty `subtitle` means
// the header has no second line; an empty `closed` means the thread can be written in and the page
// has a composer.
struct HeaderCase {
    const char* name;
    QList<Person> people;
    QVariantMap e2e;
    int group = 0;  // 0: none, 1: a group of friends, 2: one that is gone
    bool phone = false;
    QString title;
    std::optional<QString> subtitle;
    bool lock = false;
    QStringList buttons;
    std::optional<QString> closed;
};

class ThreadHeaderTest : public ThreadScreenFixture, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(ThreadHeaderTest, ShowsTitleSecondLineAndButtons)
{
    const HeaderCase& c = GetParam();
    // The phone's answers and the group are set up before the page opens, since openScreen()
    // settles the page and the header is checked right after.
    phone = c.phone;
    calls->on("e2e").answer(c.e2e);
    // Thread 7 is the one openScreen() opens by default. Case 1 passes false here and case 2 true,
    // which makes the group one that is gone.
    if (c.group) makeGroup(7, c.group == 2);
    openScreen(c.people);
    EXPECT_EQ(screen->title(), c.title);
    EXPECT_EQ(screen->subtitle(), c.subtitle);
    EXPECT_EQ(screen->showsLock(), c.lock);
    EXPECT_EQ(buttonLabels(), c.buttons);
    EXPECT_EQ(screen->closedText(), c.closed);
    EXPECT_EQ(screen->composer() == nullptr, c.closed.has_value());
}

// The spaces and brackets matter: the header shows the number as it is written here, and two cases
// expect that very text.
const Person kAnn(QStringLiteral("+1 (555) 010-1"), QStringLiteral("Ann Lee"));
const Person kBob(QStringLiteral("+15550102"), QStringLiteral("Bob Park"));
const Person kNumber(QStringLiteral("+15550103"));

// What decides the second line can be read by comparing cases. A name leaves the number for it, a
// bare number leaves nothing, and encryption with one person replaces the number and adds the
// lock. Two people show a count instead, with no lock even though the state is `on`. A group of
// friends has the two voice buttons and a closed text; once it is gone, the voice buttons go too
// and the closed text changes.
INSTANTIATE_TEST_SUITE_P(Cases, ThreadHeaderTest,
                         ::testing::Values(HeaderCase{"PersonWithName",
                                                      {kAnn},
                                                      {{"state", "none"}},
                                                      0,
                                                      false,
                                                      "Ann Lee",
                                                      QStringLiteral("+1 (555) 010-1"),
                                                      false,
                                                      {"Conversation settings"},
                                                      std::nullopt},
                                           HeaderCase{"NumberOnly",
                                                      {kNumber},
                                                      {{"state", "none"}},
                                                      0,
                                                      false,
                                                      "+15550103",
                                                      std::nullopt,
                                                      false,
                                                      {"Conversation settings"},
                                                      std::nullopt},
                                           HeaderCase{"FriendVerified",
                                                      {kAnn},
                                                      {{"state", "on"}, {"friend", "yes"}, {"verified", true}},
                                                      0,
                                                      false,
                                                      "Ann Lee",
                                                      QStringLiteral("Friend · verified"),
                                                      true,
                                                      {"Conversation settings"},
                                                      std::nullopt},
                                           HeaderCase{"EncryptedNotFriend",
                                                      {kAnn},
                                                      {{"state", "on"}},
                                                      0,
                                                      false,
                                                      "Ann Lee",
                                                      QStringLiteral("Encrypted"),
                                                      true,
                                                      {"Conversation settings"},
                                                      std::nullopt},
                                           HeaderCase{"PersonOnThePhone",
                                                      {kAnn},
                                                      {{"state", "none"}},
                                                      0,
                                                      true,
                                                      "Ann Lee",
                                                      QStringLiteral("+1 (555) 010-1"),
                                                      false,
                                                      {"Call", "Conversation settings"},
                                                      std::nullopt},
                                           HeaderCase{"GroupOfTexts",
                                                      {kAnn, kBob},
                                                      {{"state", "on"}},
                                                      0,
                                                      false,
                                                      "Ann, Bob",
                                                      QStringLiteral("2 people"),
                                                      false,
                                                      {"Conversation settings"},
                                                      std::nullopt},
                                           HeaderCase{"GroupOfFriends",
                                                      {kAnn},
                                                      {{"state", "none"}},
                                                      1,
                                                      false,
                                                      "Trip",
                                                      QStringLiteral("2 members"),
                                                      false,
                                                      {"Voice channel", "Call the group", "Conversation settings"},
                                                      QStringLiteral("Write in this group from your phone for now.")},
                                           HeaderCase{"GoneGroup",
                                                      {kAnn},
                                                      {{"state", "none"}},
                                                      2,
                                                      false,
                                                      "Trip",
                                                      QStringLiteral("2 members"),
                                                      false,
                                                      {"Conversation settings"},
                                                      QStringLiteral("You are no longer in this group.")},
                                           HeaderCase{"NoPeopleYet",
                                                      {},
                                                      {{"state", "none"}},
                                                      0,
                                                      false,
                                                      "",
                                                      std::nullopt,
                                                      false,
                                                      {"Conversation settings"},
                                                      std::nullopt}),
                         NamedBy<&HeaderCase::name>());

class ThreadScreenTest : public ThreadScreenFixture {};

TEST_F(ThreadScreenTest, ShowsTheSpinnerUntilTheFirstReadThenTheMessages)
{
    // Holding the read lets openScreen() settle with no messages answered, which is the state in
    // which the spinner shows.
    calls->on("messages").hold();
    openScreen();
    EXPECT_TRUE(screen->showsSpinner());
    for (const auto& call : calls->waiting())
        if (call->method == "messages") call->answer(TM::page(3));
    settle();
    EXPECT_FALSE(screen->showsSpinner());
    EXPECT_EQ(screen->list()->rowCount(), screen->state()->rows().size());
    EXPECT_GT(screen->list()->rowCount(), 0);
}

TEST_F(ThreadScreenTest, PagesThatFoldToLessThanTheViewStillReachTheFirstMessage)
{
    // Ten texts, each followed by 39 reactions: a window of 120 folds to three bubbles.
    QVariantList thread;
    const qint64 start = TM::at(0, 9, 0);
    for (qint64 text = 0; text < 10; ++text) {
        // Each text takes a block of 40 ids: text 0 is id 1 with reactions 2 to 40, text 9 is id
        // 361 with reactions 362 to 400. The newest 120 messages are ids 281 to 400, which hold
        // texts 7, 8 and 9 and so fold to three bubbles.
        const qint64 id = text * 40 + 1;
        const QVariantMap said = TM::incoming(id, start + id * 1000, {{"body", QStringLiteral("text number %1").arg(text)}});
        thread.prepend(said);
        for (qint64 r = 1; r < 40; ++r)
            thread.prepend(TM::mine(id + r, start + (id + r) * 1000,
                                    {{"body", reactionText(QStringLiteral("❤️"), TM::message(said), false)}}));
    }
    // mid() stops at the end of the list, so a limit of 420 gets the 400 messages there are. That
    // is fewer than were asked for, and more() is expected to be false below.
    calls->on("messages").answerWith([thread](const FakeCalls::Call& c) { return thread.mid(0, c.arg("limit").toLongLong()); });
    openScreen();
    // The window coming to the front for the first time in this process reads the same window again:
    // what counts is that each read after the first asks further back.
    QList<qint64> limits;
    for (const auto& call : calls->callsTo("messages")) {
        const qint64 limit = call->arg("limit").toLongLong();
        // Repeats of the same limit in a row count once: reads of 120, 120 and 420 give {120,
        // 420}.
        if (limits.isEmpty() || limits.last() != limit) limits.append(limit);
    }
    EXPECT_EQ(limits, (QList<qint64>{120, 420}));
    EXPECT_FALSE(screen->state()->more());
    // Id 1 is the oldest text, so a row for it shows that the second read reached the start of the
    // thread.
    EXPECT_FALSE(screen->list()->rowRect(QStringLiteral("sms:1")).isEmpty());
}

TEST_F(ThreadScreenTest, TheThreadsBackgroundLiesUnderTheListAndFollowsThePreference)
{
    openScreen();
    EXPECT_TRUE(screen->backgroundLayer()->background().isNone());
    // The key is for thread 7, the one opened above. The page is already open, so this checks that
    // it follows a change and not just that it reads the preference at the start.
    prefs.set(ChatBackground::threadKey(7), QStringLiteral("color:#336699"));
    drainEvents();
    EXPECT_EQ(screen->backgroundLayer()->background().raw(), "color:#336699");
    EXPECT_EQ(screen->backgroundLayer()->geometry(), screen->body()->rect());
    EXPECT_TRUE(screen->list()->lookInputs().hasBackground);
}

TEST_F(ThreadScreenTest, TheVoiceButtonCountsWhoIsInTheChannel)
{
    makeGroup(7, false);
    voice.inChannel = 3;
    openScreen();
    EXPECT_NE(screen->headerButton(QStringLiteral("Voice channel, 3 in it")), nullptr);
    // The count is changed first and the signal sent after, because present() gives the value of
    // the moment and the header's label is made again on changed(). At zero the label drops the
    // count.
    voice.inChannel = 0;
    Q_EMIT voice.changed();
    drainEvents();
    EXPECT_NE(screen->headerButton(QStringLiteral("Voice channel")), nullptr);
}

TEST_F(ThreadScreenTest, CallingTheGroupFromTheComputerSaysNobodyWasRungAndJoins)
{
    makeGroup(7, false);
    openScreen();
    screen->headerButton(QStringLiteral("Call the group"))->activate();
    settle();
    ASSERT_EQ(voice.rung.size(), 1);
    // The same group id stands in both lists: the join goes ahead even though ring() returned 0.
    EXPECT_EQ(voice.joined, voice.rung);
    EXPECT_EQ(toasts, QStringList{"Nobody could be rung right now. You're in the channel for them."});

    toasts.clear();
    // Two people are rung now, and join() throws a plain Error. The toasts come in that order: the
    // call is announced first, and the refused join adds a line of its own with the error's text.
    voice.reached = 2;
    voice.refusal = QStringLiteral("the channel is full");
    screen->headerButton(QStringLiteral("Call the group"))->activate();
    settle();
    EXPECT_EQ(toasts, (QStringList{"Calling Trip", "Couldn't join: the channel is full"}));

    // A refusal the voice calls showed already is not shown twice.
    toasts.clear();
    // With `told` set, join() throws ThreadJoinTold instead of Error. The page takes that type as
    // already shown, so the toast about the ring is the one that remains.
    voice.told = true;
    voice.refusal = QStringLiteral("The microphone could not be opened: no device");
    screen->headerButton(QStringLiteral("Call the group"))->activate();
    settle();
    EXPECT_EQ(toasts, QStringList{"Calling Trip"});
    // Three calls made three joins, as the scripted controller notes a join before it refuses it.
    EXPECT_EQ(voice.joined.size(), 3);
}

TEST_F(ThreadScreenTest, WritingInReplacesTheTextAndFocusesTheField)
{
    openScreen();
    PluginThread::of(screen->list())->writeIn(QStringLiteral("See you at 6"));
    drainEvents();
    EXPECT_EQ(composer()->field()->toPlainText(), "See you at 6");
    EXPECT_EQ(screen->state()->text(), "See you at 6");
    // The text has 12 characters, so position 12 is its end, where typing goes on.
    EXPECT_EQ(composer()->field()->textCursor().position(), 12);
    EXPECT_TRUE(composer()->field()->hasFocus());
}

// A plugin that puts a line under every message, naming its text.
class ScreenUnderPlugin : public NamedPlugin {
public:
    ScreenUnderPlugin() : NamedPlugin("under", "Under", "For the tests", icons::puzzle) {}
    SlotFills fills() const override
    {
        // The label gets the context widget as its parent, which owns it from then on. Its text
        // comes from the message's facts, so the test can tell which message the row belongs to.
        return {slot::messageUnder.fill([](QWidget* context, const MessagePlace& place, const PluginPrefs&) {
            return QList<QWidget*>{new QLabel(QStringLiteral("under ") + place.facts.text, context)};
        })};
    }
};

TEST_F(ThreadScreenTest, ThePluginsRowsStandUnderTheirMessages)
{
    // The plugin is registered before the page opens, so the page's first rows can already have
    // their lines.
    PluginRegistry plugins({std::make_shared<ScreenUnderPlugin>()});
    registry = &plugins;
    calls->on("messages").answer(QVariantList{TM::incoming(1, TM::at(0, 9, 0), {{"body", "hello"}})});
    openScreen();
    QWidget* under = screen->list()->underOf(QStringLiteral("sms:1"));
    ASSERT_NE(under, nullptr);
    const QList<QLabel*> lines = under->findChildren<QLabel*>();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0]->text(), "under hello");
    EXPECT_TRUE(lines[0]->isVisible());
}

// A plugin that puts a line under every message and one above the composer, each
// saying its setting "loud" and the day it was made on (as a day word would).
class ScreenDayPlugin : public NamedPlugin {
public:
    // The id `days` is the stem of the preference names used below: `plugin_days` is the switch
    // and `plugin_days_loud` the setting.
    ScreenDayPlugin() : NamedPlugin("days", "Days", "For the tests", icons::puzzle) {}
    static QString line(const QString& where, const PluginPrefs& prefs)
    {
        // Both forms bring their own spaces, so the line reads `under` or `under LOUD`, then the
        // date. The date is taken when the line is made and the label does not follow the clock by
        // itself, which is how a stale row can be recognised.
        return where + (prefs.flag(QStringLiteral("loud"), false) ? QStringLiteral(" LOUD ") : QStringLiteral(" "))
               + Clock::current().now().date().toString(Qt::ISODate);
    }
    SlotFills fills() const override
    {
        return {slot::messageUnder.fill([](QWidget* context, const MessagePlace&, const PluginPrefs& prefs) {
                    return QList<QWidget*>{new QLabel(line(QStringLiteral("under"), prefs), context)};
                }),
                slot::composerAbove.fill([](QWidget* context, const ComposerPlace&, const PluginPrefs& prefs) {
                    return QList<QWidget*>{new QLabel(line(QStringLiteral("above"), prefs), context)};
                })};
    }
};

class ThreadPluginRowsTest : public ThreadScreenFixture {
protected:
    // Lists what the page shows in a fixed order, the line under message 1 and then the rows above
    // the composer. A missing widget adds nothing, so a plugin that is switched off gives an empty
    // list.
    QStringList shownLines()
    {
        QStringList out;
        if (QWidget* under = screen->list()->underOf(QStringLiteral("sms:1")))
            for (auto* label : under->findChildren<QLabel*>()) out << label->text();
        for (QWidget* row : screen->aboveComposer())
            if (auto* label = qobject_cast<QLabel*>(row)) out << label->text();
        return out;
    }
    // Reads the clock the plugin reads, so a comparison made after the clock has moved is with the
    // new day.
    QString today() const { return Clock::current().now().date().toString(Qt::ISODate); }
};

TEST_F(ThreadPluginRowsTest, TheRowsFollowThePluginsSwitchAndSettings)
{
    PluginRegistry plugins({std::make_shared<ScreenDayPlugin>()});
    registry = &plugins;
    calls->on("messages").answer(QVariantList{TM::incoming(1, TM::at(0, 9, 0), {{"body", "hello"}})});
    openScreen();
    EXPECT_EQ(shownLines(), (QStringList{"under " + today(), "above " + today()}));

    // Turns `loud` on while the page is open. The labels in both places have to be made again, as
    // their text is fixed when they are made.
    prefs.set(QStringLiteral("plugin_days_loud"), QStringLiteral("on"));
    settle();
    EXPECT_EQ(shownLines(), (QStringList{"under LOUD " + today(), "above LOUD " + today()}));

    prefs.set(QStringLiteral("plugin_days"), QStringLiteral("off"));
    settle();
    EXPECT_EQ(shownLines(), QStringList()) << "switched off, it puts nothing anywhere";
}

TEST_F(ThreadPluginRowsTest, TheRowsAreMadeAgainAtMidnight)
{
    // A minute before midnight.
    const QDateTime now = Clock::current().now();
    // Midnight of the next day less 60'000 ms is 23:59:00. openScreen() then uses up at least 600
    // ms of that minute as it settles.
    clock.setWall(QDateTime(now.date().addDays(1), QTime(0, 0)).toMSecsSinceEpoch() - 60'000);
    PluginRegistry plugins({std::make_shared<ScreenDayPlugin>()});
    registry = &plugins;
    calls->on("messages").answer(QVariantList{TM::incoming(1, TM::at(0, 9, 0), {{"body", "hello"}})});
    openScreen();
    const QString before = today();
    // 61 seconds after 23:59:00 lies past midnight, and the time passes through advance(), so a
    // timer set for midnight comes due on the way.
    clock.advance(61'000);
    settle();
    // Asserted, not just expected: had the day not changed, the comparison below would pass with
    // the old rows.
    ASSERT_NE(today(), before);
    EXPECT_EQ(shownLines(), (QStringList{"under " + today(), "above " + today()}));
}

// Asleep across midnight: the wall clock jumps as the computer wakes, while the monotonic clock stood still.
TEST_F(ThreadPluginRowsTest, AComputerThatSleptAcrossMidnightHasTheNewDaysRowsAsItWakes)
{
    const QDateTime now = Clock::current().now();
    clock.setWall(QDateTime(now.date().addDays(1), QTime(0, 0)).toMSecsSinceEpoch() - 60'000);
    PluginRegistry plugins({std::make_shared<ScreenDayPlugin>()});
    registry = &plugins;
    calls->on("messages").answer(QVariantList{TM::incoming(1, TM::at(0, 9, 0), {{"body", "hello"}})});
    openScreen();
    const QString before = today();
    // Eight hours on the wall clock, from about 23:59 to about 07:59 of the next day. The settle()
    // after it advances the clock by far less than the minute that was left, so a timer waiting
    // out that minute would not have fired; the rows have to follow the jump itself.
    clock.setWall(clock.nowMs() + 8 * 3'600'000);
    settle();
    ASSERT_NE(today(), before);
    EXPECT_EQ(shownLines(), (QStringList{"under " + today(), "above " + today()}));
}

// A plugin above the composer that says which incoming text it answers.
class ScreenAnswerPlugin : public NamedPlugin {
public:
    ScreenAnswerPlugin() : NamedPlugin("answer", "Answer", "For the tests", icons::puzzle) {}
    SlotFills fills() const override
    {
        return {slot::composerAbove.fill([](QWidget* context, const ComposerPlace& place, const PluginPrefs&) {
            return QList<QWidget*>{new QLabel(
                QStringLiteral("answering ") + place.lastIncoming.value_or(QStringLiteral("nothing")), context)};
        })};
    }
};

// Only notice lines are passed over: a message shown as a bubble answers, whatever notice it carries.
TEST_F(ThreadPluginRowsTest, TheRowsAboveTheComposerAnswerTheNewestMessageThatIsNoNoticeLine)
{
    PluginRegistry plugins({std::make_shared<ScreenAnswerPlugin>()});
    registry = &plugins;
    // Newest first: message 3 is a notice line and is passed over, message 2 carries a notice but
    // is shown as a bubble and is the answer, and message 1 would be named only if both were
    // skipped.
    calls->on("messages")
        .answer(QVariantList{
            TM::incoming(3, TM::at(0, 9, 2), {{"body", "Key sent"}, {"notice", "key"}}),
            TM::incoming(2, TM::at(0, 9, 1), {{"body", "Couldn't read this message"}, {"notice", "undecryptable"}}),
            TM::incoming(1, TM::at(0, 9, 0), {{"body", "hello"}})});
    openScreen();
    EXPECT_EQ(shownLines(), QStringList{"answering Couldn't read this message"});
}

// ---- Conversation actions

struct ActionCase {
    const char* name;
    const char* operation;
    QCoro::Task<> (ThreadScreenState::*action)();
    bool fails;
    QString toast;
};

class ThreadActionTest : public ThreadScreenFixture, public ::testing::WithParamInterface<ActionCase> {};

TEST_P(ThreadActionTest, ToastsAndReadsTheEncryptionStateAgain)
{
    const ActionCase& c = GetParam();
    if (c.fails) {
        calls->on(c.operation).fail(PhoneError(QStringLiteral("no key store")));
    } else {
        calls->on(c.operation).answer(QVariantMap{{"state", "offered"}});
    }
    openScreen();
    // Opening the page reads the encryption state too, so the count is taken here and compared at
    // the end. The check is for more reads, not for an exact number.
    const int e2eReads = calls->count("e2e");
    // Calls the action through the member pointer on the page's state. When the phone fails, the
    // error is expected to end as a toast, so the task finishes either way.
    runTask((screen->state()->*c.action)());
    settle();
    ASSERT_EQ(calls->count(c.operation), 1);
    EXPECT_EQ(calls->last(c.operation)->arg("address"), ann().address());
    EXPECT_EQ(toasts, QStringList{c.toast});
    EXPECT_GT(calls->count("e2e"), e2eReads);
}

// Start and Accept send the same operation, `e2eOffer`, and get the same answer here; they differ
// in what the user is told.
INSTANTIATE_TEST_SUITE_P(Cases, ThreadActionTest,
                         ::testing::Values(ActionCase{"Start", "e2eOffer", &ThreadScreenState::e2eStart, false,
                                                      "Key sent. Encryption starts when Ann accepts."},
                                           ActionCase{"StartFails", "e2eOffer", &ThreadScreenState::e2eStart, true,
                                                      "Couldn't send the key: no key store"},
                                           ActionCase{"Accept", "e2eOffer", &ThreadScreenState::e2eAccept, false,
                                                      "Encryption is on with Ann"},
                                           ActionCase{"Stop", "e2eOff", &ThreadScreenState::e2eStop, false,
                                                      "Encryption is off with Ann. Texts go as ordinary texts again."},
                                           ActionCase{"StopFails", "e2eOff", &ThreadScreenState::e2eStop, true,
                                                      "Couldn't turn it off: no key store"}),
                         NamedBy<&ActionCase::name>());

TEST_F(ThreadScreenTest, AnUnreachablePhoneKeepsTheActionsOwnWords)
{
    // A link that is down, where the failing cases above have a phone that refuses. Its text has
    // to follow the action's own opening words and not replace them.
    calls->on("e2eOffer").fail(LinkDown(LinkDown::unreachable()));
    openScreen();
    runTask(screen->state()->e2eStart());
    EXPECT_EQ(toasts, QStringList{"Couldn't send the key: Your phone isn't reachable"});
}

// ---- The message menu, reactions and effects

class ThreadMenuTest : public ThreadScreenFixture {
protected:
    // Ann's text 2 and my text 3, both settled, and my failed text 4.
    void openWithMessages(QVariantList extra = {})
    {
        QVariantList page{TM::mine(4, t + 3, {{"body", "later"}, {"state", "failed"}}),
                          TM::mine(3, t + 2, {{"body", "mine"}}), TM::incoming(2, t + 1, {{"body", "Hello there"}})};
        // The extra messages go in front, where the newest belong, so callers give them ids and
        // times above those of message 4. Calling this again in one test replaces the phone's
        // answer and opens another page over the first.
        page = extra + page;
        calls->on("messages").answer(page);
        openScreen();
    }
    MessagePopover* openPopover(const QString& key)
    {
        const QRectF at = screen->list()->rowRect(key);
        EXPECT_FALSE(at.isEmpty()) << key.toStdString();
        // The row's rect is in the viewport's coordinates; mapping the viewport's origin to the
        // page moves it to where the bubble stands on the page. The result is null when something
        // other than a popover opened.
        screen->openMessageMenu(key, at.toRect().translated(screen->list()->viewport()->mapTo(screen, QPoint())));
        settle();
        return shown<MessagePopover>();
    }
    const qint64 t = TM::at(0, 9, 0);
};

TEST_F(ThreadMenuTest, ASettledMessageOffersReactionsEntriesAndEffects)
{
    openWithMessages();
    MessagePopover* popover = openPopover(QStringLiteral("sms:2"));
    ASSERT_NE(popover, nullptr);
    QStringList reactions;
    // Built from quickReactions(), so a change to that set does not break the test; what is fixed
    // is the form of the labels and their order.
    for (const QString& emoji : quickReactions()) reactions.append("React " + emoji);
    EXPECT_EQ(popover->reactionLabels(), reactions);
    EXPECT_EQ(popover->rowLabels(),
              (QStringList{"Copy text", "Effects: react with one over the whole screen", "Delete message"}));
    // The popover stays open and changes its rows to the effects page, which is why the same
    // pointer is used after the press.
    ASSERT_TRUE(popover->press(QStringLiteral("Effects: react with one over the whole screen")));
    EXPECT_TRUE(popover->effectsPage());
    // One row stands before the effects, so N effects give N + 1 rows, and Confetti is found at
    // index 1.
    EXPECT_EQ(popover->rowLabels().size(), 1 + screenEffects().size());
    EXPECT_EQ(popover->rowLabels().at(1), "React with Confetti, over the whole screen");
}

TEST_F(ThreadMenuTest, AFailedMessageOffersItsEntriesWithoutReactionsOrEffects)
{
    openWithMessages();
    MessagePopover* popover = openPopover(QStringLiteral("sms:4"));
    ASSERT_NE(popover, nullptr);
    EXPECT_TRUE(popover->reactionLabels().isEmpty());
    EXPECT_EQ(popover->rowLabels(), (QStringList{"Copy text", "Edit and send again", "Send again", "Delete message"}));
}

TEST_F(ThreadMenuTest, AQuickReactionIsSentAndTakenBack)
{
    openWithMessages();
    // Made again with the id, time and body that openWithMessages() gives message 2, since the
    // reaction text is built from the message it answers.
    const Message hello = TM::message(TM::incoming(2, t + 1, {{"body", "Hello there"}}));
    MessagePopover* popover = openPopover(QStringLiteral("sms:2"));
    ASSERT_TRUE(popover->press(QStringLiteral("React 👍")));
    settle();
    ASSERT_EQ(calls->count("send"), 1);
    // The last argument is false for adding a reaction and true for taking it back. Both go out as
    // a `send` call whose body says which of the two it is.
    EXPECT_EQ(calls->last("send")->arg("body").toString(), reactionText(QStringLiteral("👍"), hello, false));
    EXPECT_EQ(shown<MessagePopover>(), nullptr);

    // The phone now holds my reaction: the same emoji takes it back.
    QVariantList page{TM::mine(5, t + 4, {{"body", reactionText(QStringLiteral("👍"), hello, false)}})};
    // Opens a new page over the old one to read the longer thread, where message 5 folds into a
    // reaction on message 2. `popover` has to be fetched again, as the first one is closed.
    openWithMessages(page);
    popover = openPopover(QStringLiteral("sms:2"));
    ASSERT_TRUE(popover->reactionLabels().contains(QStringLiteral("Remove 👍")));
    ASSERT_TRUE(popover->press(QStringLiteral("Remove 👍")));
    settle();
    EXPECT_EQ(calls->last("send")->arg("body").toString(), reactionText(QStringLiteral("👍"), hello, true));
}

TEST_F(ThreadMenuTest, AFailedReactionSaysSo)
{
    openWithMessages();
    calls->on("send").fail(PhoneError(QStringLiteral("no service")));
    openPopover(QStringLiteral("sms:2"))->press(QStringLiteral("React 🔥"));
    settle();
    EXPECT_EQ(toasts, QStringList{"Couldn't send the reaction: no service"});
}

TEST_F(ThreadMenuTest, DeletingTakesTheMessageAwayAndBringsItBackWhenThePhoneRefuses)
{
    openWithMessages();
    // next() applies to a single call, and holding it leaves the phone's answer open, so the check
    // below sees that the row goes before the phone has agreed.
    calls->next("deleteMessage").hold();
    openPopover(QStringLiteral("sms:2"))->press(QStringLiteral("Delete message"));
    settle();
    EXPECT_TRUE(screen->list()->rowRect(QStringLiteral("sms:2")).isEmpty());
    calls->last("deleteMessage")->fail(PhoneError(QStringLiteral("locked")));
    settle();
    EXPECT_FALSE(screen->list()->rowRect(QStringLiteral("sms:2")).isEmpty());
    EXPECT_EQ(toasts, QStringList{"Couldn't delete: locked"});
}

TEST_F(ThreadMenuTest, SendAgainIsOfferedOnlyWhereThePhoneCanRetry)
{
    // For a text the deciding capability is `deleteMessage`, for a picture message `resendMms`.
    // The phones that lack the deciding one have another instead, so a menu that asks for the
    // wrong capability fails the test.
    struct Case {
        const char* name;
        QSet<QString> can;
        const char* kind;
        bool offered;
    };
    const Case cases[] = {
        {"a text the phone can delete", {"deleteMessage", "editMessage"}, "sms", true},
        {"a text the phone cannot delete", {"editMessage"}, "sms", false},
        {"a picture message the phone can resend", {"resendMms"}, "mms", true},
        {"a picture message the phone cannot resend", {"deleteMessage"}, "mms", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls->setCapabilities(c.can);
        const QVariantMap failed = TM::mine(10, t + 5, {{"body", "later"}, {"state", "failed"}, {"kind", c.kind}});
        openWithMessages({failed});
        MessagePopover* popover = openPopover(TM::message(failed).key());
        ASSERT_NE(popover, nullptr);
        EXPECT_EQ(popover->rowLabels().contains(QStringLiteral("Send again")), c.offered);
        // Copying closes the popover, so the next round does not start with it on top.
        popover->press(QStringLiteral("Copy text"));
        settle();
    }
}

TEST_F(ThreadMenuTest, ATextTooLongToShowWholeIsCopiedWhole)
{
    // Each word carries the length so far: `word 0 word 7 word 14 ` and on until the text has at
    // least 300'000 characters. The pieces differ, so a cut or a repeat shows in the comparison.
    QString body;
    while (body.size() < 300'000) body += QStringLiteral("word %1 ").arg(body.size());
    const QVariantMap long_ = TM::incoming(7, t + 7, {{"body", body}});
    openWithMessages({long_});
    const QString key = TM::message(long_).key();
    const auto* bubble = dynamic_cast<const BubbleElement*>(screen->list()->element(key));
    ASSERT_NE(bubble, nullptr);
    // Makes sure the case is the one meant: the bubble holds less than the body, so copying has to
    // get the whole text from somewhere other than what the bubble shows.
    EXPECT_LT(bubble->spoken().size(), body.size());
    MessagePopover* popover = openPopover(key);
    ASSERT_NE(popover, nullptr);
    // Cleared so that a text left by an earlier copy cannot be taken for the result.
    QGuiApplication::clipboard()->clear();
    ASSERT_TRUE(popover->press(QStringLiteral("Copy text")));
    settle();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), body);
}

TEST_F(ThreadMenuTest, ABubbleWithANoticeOpensThePopoverAndALineOpensTheSheet)
{
    openWithMessages({TM::incoming(9, t + 9, {{"body", "Key sent"}, {"notice", "key"}}),
                      TM::incoming(8, t + 8, {{"body", "Couldn't read this message"}, {"notice", "undecryptable"}})});
    screen->list()->openMenuOf(QStringLiteral("sms:8"));
    settle();
    MessagePopover* popover = shown<MessagePopover>();
    ASSERT_NE(popover, nullptr);
    EXPECT_TRUE(popover->reactionLabels().isEmpty());  // not settled: no quick reactions
    // Closes the popover, so that what shown() finds next comes from the second message.
    popover->press(QStringLiteral("Copy text"));
    settle();

    screen->list()->openMenuOf(QStringLiteral("sms:9"));
    settle();
    EXPECT_EQ(shown<MessagePopover>(), nullptr);
    EXPECT_NE(shown<ChoiceSheet>(), nullptr);
}

TEST_F(ThreadMenuTest, AnUnreachablePhoneKeepsEachActionsOwnWords)
{
    struct Case {
        const char* pressed;
        const char* operation;
        const char* toast;
    };
    const Case cases[] = {
        {"React 🔥", "send", "Couldn't send the reaction: Your phone isn't reachable"},
        {"Delete message", "deleteMessage", "Couldn't delete: Your phone isn't reachable"},
    };
    openWithMessages();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pressed);
        toasts.clear();
        // Fails a single call, so the failure set for one round does not carry over to the other.
        // Message 2 is there for both: a failed reaction leaves it in place, and the delete comes
        // last.
        calls->next(c.operation).fail(LinkDown(LinkDown::unreachable()));
        ASSERT_TRUE(openPopover(QStringLiteral("sms:2"))->press(QString::fromUtf8(c.pressed)));
        settle();
        EXPECT_EQ(toasts, QStringList{QString::fromUtf8(c.toast)});
    }
}

TEST_F(ThreadMenuTest, ANoticeLinesMenuIsASheetTitledWithItsBody)
{
    // 81 characters, one more than the title keeps: it shows the first 80 and an ellipsis.
    const QString body(81, u'n');
    openWithMessages();
    calls->on("messages").answer(QVariantList{TM::incoming(9, t + 9, {{"body", body}, {"notice", "Ann left"}})});
    // Marks thread 7 as changed, which makes the open page read its messages again and get the
    // answer set just above. That answer has to be in place first.
    Sms::instance().changes().add(7);
    settle();
    // No rect is given, as a notice line has no bubble for a popover to stand beside; the page
    // answers with a sheet.
    screen->openMessageMenu(QStringLiteral("sms:9"), std::nullopt);
    settle();
    auto* sheet = shown<ChoiceSheet>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->title()->text(), body.left(80) + QStringLiteral("…"));
    QStringList rows;
    for (auto* row : sheet->rows()) rows.append(row->label());
    EXPECT_EQ(rows, (QStringList{"Copy text", "Delete message"}));
}

TEST_F(ThreadMenuTest, ANewMessageWithAnEffectPlaysItOnThePage)
{
    openWithMessages();
    EXPECT_EQ(screen->effectLayer()->effect(), std::nullopt);
    // The words in brackets at the end of the body name the effect. Message 6 was not on the page
    // when it opened, which makes it new.
    calls->on("messages").answer(QVariantList{TM::mine(6, t + 6, {{"body", "Congrats (sent with Fireworks)"}})});
    Sms::instance().changes().add(7);
    frames(3);
    EXPECT_EQ(screen->effectLayer()->effect(), ScreenEffect::fireworks);
}

TEST_F(ThreadMenuTest, TheMessageThatSetsOffAnEffectIsOnThePageFromTheEffectsFirstFrame)
{
    // Nothing around the list changes when the message comes: no suggested replies to make room for.
    PluginPrefs(AppStore(prefs), QStringLiteral("replies")).setFlag(QStringLiteral("suggest"), false);
    openWithMessages();
    // The effect's art is ready before the message comes, as once the effect has played: the layer
    // then starts at once, on the page as it stands when the effect is asked for.
    EffectAssets& art = EffectAssets::instance();
    // Both loads are waited for, the manifest and then the sprites of the effect under test. Were
    // they still loading, the effect would start later than the read that brings the message.
    await(art.manifest());
    await(art.sprites(ScreenEffect::fireworks));
    // One read brings the message; any read after it waits, so the first frame is the read's own.
    calls->on("messages").hold();
    // hold() is the standing answer and next() a single one that comes before it. So the read set
    // off by the change gets these messages, and a later read stays open.
    calls->next("messages").answer(QVariantList{TM::incoming(6, t + 6, {{"body", "Congrats (sent with Fireworks)"}}),
                                                TM::mine(3, t + 2, {{"body", "mine"}}),
                                                TM::incoming(2, t + 1, {{"body", "Hello there"}})});
    Sms::instance().changes().add(7);
    // Events run but the clock does not move, so the effect is caught at its very start; the check
    // on progress below makes sure of it.
    drainEvents();
    EffectLayer* layer = screen->effectLayer();
    ASSERT_EQ(layer->effect(), ScreenEffect::fireworks);
    ASSERT_LT(layer->progress(), 0.05);
    // Where the list draws the new bubble's text, the frame the layer paints shows it too.
    QWidget* port = screen->list()->viewport();
    const QRect row = screen->list()->rowRect(QStringLiteral("sms:6")).toAlignedRect();
    ASSERT_FALSE(row.isEmpty());
    const QImage list = port->grab(row).toImage();
    // Goes from the viewport to global coordinates and on to the layer, so both images cover the
    // same area and a pixel at (x, y) in one is the same place in the other.
    const QImage frame =
        layer->grab(QRect(layer->mapFromGlobal(port->mapToGlobal(row.topLeft())), row.size())).toImage();
    ASSERT_EQ(list.size(), frame.size());
    int ink = 0, shown = 0;
    for (int y = 0; y < list.height(); ++y)
        for (int x = 0; x < list.width(); ++x) {
            const QColor drawn = list.pixelColor(x, y);
            // Keeps the dark, nearly opaque pixels, which are the text: alpha from 200 and
            // lightness up to 90 of 255. What the list leaves transparent or light is passed over.
            if (drawn.alpha() < 200 || drawn.lightness() > 90) continue;
            ++ink;
            const QColor painted = frame.pixelColor(x, y);
            // The bound is looser here, under 120 instead of up to 90, so a text pixel that the
            // layer paints slightly lighter still counts.
            if (painted.alpha() > 200 && painted.lightness() < 120) ++shown;
        }
    // Without enough text pixels the share below would say nothing, so an empty or blank row fails
    // here.
    ASSERT_GT(ink, 20);
    // More than four fifths of the text has to show: with 200 text pixels the bound is 160, so at
    // least 161 are needed.
    EXPECT_GT(shown, ink * 8 / 10);
}

TEST_F(ThreadMenuTest, AFreshReactionWithAnEffectPlaysIt)
{
    openWithMessages();
    const Message hello = TM::message(TM::incoming(2, t + 1, {{"body", "Hello there"}}));
    const QString emoji = effectReaction(ScreenEffect::confetti);
    // The reaction is dated with the clock's present time, unlike the messages placed around `t`,
    // since the effect is expected for a fresh reaction.
    const qint64 now = Clock::current().nowMs();
    calls->on("messages")
        .answer(QVariantList{TM::incoming(7, now, {{"body", reactionText(emoji, hello, false)}}),
                             TM::incoming(2, t + 1, {{"body", "Hello there"}})});
    Sms::instance().changes().add(7);
    frames(3);
    EXPECT_EQ(screen->effectLayer()->effect(), ScreenEffect::confetti);
}

TEST_F(ThreadMenuTest, WhoReactedListsTheNewestFirst)
{
    const Message hello = TM::message(TM::incoming(2, t + 1, {{"body", "Hello there"}}));
    // My reaction is at t + 8 and Ann's at t + 7, so mine is the newer and comes first in the
    // sheet. Both are built on message 2, the one whose reactions are tapped below.
    openWithMessages({TM::mine(8, t + 8, {{"body", reactionText(QStringLiteral("🔥"), hello, false)}}),
                      TM::incoming(7, t + 7, {{"body", reactionText(QStringLiteral("❤️"), hello, false)}})});
    // Sends the list's own signal in place of a click on the reactions; the page answers it with
    // the sheet.
    Q_EMIT screen->list()->reactionsTapped(QStringLiteral("sms:2"));
    settle();
    auto* sheet = shown<ChoiceSheet>();
    ASSERT_NE(sheet, nullptr);
    QStringList rows;
    for (auto* row : sheet->rows()) rows.append(row->label());
    EXPECT_EQ(rows, (QStringList{"🔥   You", "❤️   Ann"}));
}

}  // namespace
}  // namespace velan::test
