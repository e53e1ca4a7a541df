// The thread's state against a phone whose answers the tests complete, fail
// or reorder: paging windows, overlapping reads, the change stream and read
// marks, drafts, closing, friend-network group threads and effects.

#include "thread_fixture.h"

#include "core/sms.h"

#include <QGuiApplication>

using namespace velan;
using namespace velan::test;

namespace {

using TM = ThreadMessages;

// Checks which reads a ThreadScreenState makes, which answers it takes over and what it reports. A
// standing answer set with on() serves repeated calls, and next() holds, fails or replaces a
// single one, which lets a test choose the order in which reads finish. Changes are put into the
// shared Sms stream by hand and take effect in drainEvents, and delays pass when the fake clock is
// advanced, so that no test waits for real time. The results are read from the pages and rows of
// the state and from the recorded calls.
class ThreadStateTest : public ThreadFixture {
protected:
    // A phone that holds `total` messages and answers each read with its window.
    void phoneHolds(qint64 total)
    {
        // The total is captured by value because the answer is worked out at each later read,
        // after this method has returned.
        calls->on("messages").answerWith([total](const FakeCalls::Call& c) {
            // A phone with 130 messages answers a limit of 120 with 120 and a limit of 420 with
            // 130. A page shorter than its limit is how the state learns that there is nothing
            // older.
            return TM::page(std::min(total, c.arg("limit").toLongLong()));
        });
    }
};

// Each step asks for 300 more, 120 + 300 = 420 and 420 + 300 = 720, and reads the whole window
// again from the newest message, not just the older part.
TEST_F(ThreadStateTest, OlderMessagesArePagedInWindowsOf120Then420Then720)
{
    phoneHolds(1000);
    auto state = open();
    EXPECT_EQ(limits(), (QList<qint64>{120}));
    ASSERT_TRUE(state->messages());
    EXPECT_EQ(state->messages()->size(), 120);
    EXPECT_TRUE(state->more());
    // Rows run from the newest to the oldest, so the row that stands for older messages is the
    // last one.
    EXPECT_EQ(state->rows().last().kind, ThreadRow::Kind::older);

    state->scrolled(900);  // not near enough to the top
    drainEvents();
    EXPECT_EQ(limits(), (QList<qint64>{120}));

    // Held so that the first older read is still out when the second scroll arrives.
    calls->next("messages").hold();
    state->scrolled(899);
    state->scrolled(10);  // one older read at a time
    EXPECT_TRUE(state->readingOlder());
    // A call is recorded when it is made, so 420 is listed before its answer. A third entry would
    // mean that the second scroll had read too.
    EXPECT_EQ(limits(), (QList<qint64>{120, 420}));
    calls->last("messages")->answer(TM::page(420));
    drainEvents();
    EXPECT_FALSE(state->readingOlder());
    EXPECT_EQ(state->messages()->size(), 420);

    state->scrolled(0);
    drainEvents();
    EXPECT_EQ(limits(), (QList<qint64>{120, 420, 720}));
    EXPECT_EQ(state->limit(), 720);
}

TEST_F(ThreadStateTest, AShortPageEndsPaging)
{
    phoneHolds(130);
    auto state = open();
    EXPECT_TRUE(state->more());  // exactly the limit came back
    state->scrolled(0);
    drainEvents();
    EXPECT_EQ(state->messages()->size(), 130);
    // 130 messages came for a limit of 420, so the end is reached.
    EXPECT_FALSE(state->more());
    EXPECT_NE(state->rows().last().kind, ThreadRow::Kind::older);

    state->scrolled(0);
    drainEvents();
    // The last scroll added no read: once `more` is false, scrolling to the top asks the phone for
    // nothing.
    EXPECT_EQ(limits(), (QList<qint64>{120, 420}));
}

TEST_F(ThreadStateTest, AFailedOlderReadKeepsThePageAndLetsScrollingTryAgain)
{
    phoneHolds(1000);
    auto state = open();
    // Stands in for the phone's usual answer once; the read after it gets its window again.
    calls->next("messages").fail(LinkDown("Your phone isn't reachable"));
    state->scrolled(0);
    drainEvents();
    // The flag has to fall after a failure too, or it would block each later scroll.
    EXPECT_FALSE(state->readingOlder());
    EXPECT_EQ(state->messages()->size(), 120);
    EXPECT_TRUE(state->more());
    // A failed older read is silent, unlike a failed send.
    EXPECT_TRUE(toasts.isEmpty());

    state->scrolled(0);  // the window never shrinks
    drainEvents();
    // The failed read had already raised the limit to 420 and does not put it back, so the next
    // scroll goes on to 720. One success then covers both steps.
    EXPECT_EQ(limits(), (QList<qint64>{120, 420, 720}));
    EXPECT_EQ(state->messages()->size(), 720);
}

TEST_F(ThreadStateTest, OfTwoOverlappingReadsTheLastToFinishWins)
{
    for (const bool olderFinishesLast : {true, false}) {
        SCOPED_TRACE(olderFinishesLast ? "the change read finishes first" : "the older read finishes first");
        phoneHolds(1000);
        auto state = open();
        // The two holds are used up in order: this one by the older read, the next by the read
        // that the change starts.
        calls->next("messages").hold();
        calls->next("messages").hold();
        state->scrolled(0);                    // reads 420
        Sms::instance().changes().add(7);      // reads 420 again while the first is out
        drainEvents();
        // Listed in the order the calls were made, so held[0] is the older read and held[1] the
        // change's.
        const auto held = calls->waiting();
        ASSERT_EQ(held.size(), 2);
        QSignalSpy pages(state.get(), &ThreadScreenState::pageChanged);
        if (olderFinishesLast) {
            held[1]->answer(TM::page(3));
            drainEvents();
            held[0]->answer(TM::page(420));
        } else {
            held[0]->answer(TM::page(420));
            drainEvents();
            held[1]->answer(TM::page(3));
        }
        drainEvents();
        // Both answers are taken over as they arrive; neither is dropped for having been asked
        // earlier.
        EXPECT_EQ(pages.count(), 2);
        EXPECT_EQ(state->messages()->size(), olderFinishesLast ? 420 : 3);
        // Both reads asked for 420. A page of 420 fills the limit, so there may be more, while a
        // page of 3 does not. The flag follows the page that came last.
        EXPECT_EQ(state->more(), olderFinishesLast);
        // Cleared in either order, also when the older read is the first of the two to finish.
        EXPECT_FALSE(state->readingOlder());
        calls->forgetCalls();
    }
}

TEST_F(ThreadStateTest, AnswersForAClosedOrMovedThreadChangeNothing)
{
    auto state = open();
    const int firstReads = calls->count("messages");

    calls->next("messages").hold();
    Sms::instance().changes().add(7);
    drainEvents();
    auto late = calls->last("messages");
    // The same state moves to another thread while a read for thread 7 is out, with no close() in
    // between.
    state->open(ThreadOpening{9, {bob()}, QString()});
    drainEvents();
    EXPECT_EQ(state->thread(), 9);
    EXPECT_EQ(calls->callsTo("messages").last()->arg("thread").toLongLong(), 9);
    // Five messages of thread 7. Taken over, they would show up under Bob's thread.
    late->answer(TM::page(5));
    drainEvents();
    EXPECT_EQ(state->messages()->size(), 0);  // thread 9's own (empty) page

    calls->next("messages").hold();
    Sms::instance().changes().add(9);
    drainEvents();
    late = calls->last("messages");
    state->close();
    // Set up after close(), so that a signal from the closing itself is not counted.
    QSignalSpy rows(state.get(), &ThreadScreenState::rowsChanged);
    late->answer(TM::page(5));
    // A change of everything would make an open thread read again. A closed one has to ignore it,
    // as the total below confirms.
    Sms::instance().changes().add(-1);
    drainEvents();
    EXPECT_EQ(state->messages()->size(), 0);
    EXPECT_EQ(rows.count(), 0);
    EXPECT_EQ(calls->count("messages"), firstReads + 3);  // 7 changed, 9 opened, 9 changed
}

TEST_F(ThreadStateTest, OneAddressIsOnePersonWhicheverWayItIsWritten)
{
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    // Longer numbers are compared by their last ten digits: 445550102030 and 15550102030 both end
    // in 5550102030. Short ones keep all their digits, so 5550101 and 15550101 differ. An empty
    // address equals only another empty one, tried from both sides.
    const Case cases[] = {
        {"+1 (555) 010-2030", "5550102030", true},      // last 10 digits agree
        {"+44 555 010 2030", "+1-555-010-2030", true},  // a country prefix does not count
        {"555-0101", "5550101", true},
        {"555-0101", "15550101", false},  // 10 digits or fewer must all match
        {"5550102030", "5550102031", false},
        {"ann@example.com", "ann@example.com", true},
        {"Ann@example.com", "ann@example.com", false},  // without digits: exact text, case counts
        {"", "", true},
        {"", "5550101", false},
        {"5550101", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ThreadScreenState::same(c.a, c.b), c.same) << c.a << " / " << c.b;
    }
}

TEST_F(ThreadStateTest, TheChangeStreamReadsForItsOwnThreadOrEverything)
{
    // The page holds an incoming message so that a read also marks the thread, which lets the loop
    // below count both effects.
    calls->on("messages").answer(QVariantList{TM::incoming(1, TM::at(0, 9, 0))});
    auto state = open();
    ASSERT_EQ(calls->count("messages"), 1);
    ASSERT_EQ(calls->count("markRead"), 1);

    struct Case {
        qint64 id;
        bool reads;
    };
    // The open thread is 7, so 8 is somebody else's. Any of the negative ids tried counts as
    // everything, not just -1.
    for (const Case c : {Case{8, false}, Case{7, true}, Case{-1, true}, Case{-5, true}}) {
        calls->forgetCalls();
        Sms::instance().changes().add(c.id);
        drainEvents();
        EXPECT_EQ(calls->count("messages"), c.reads ? 1 : 0) << c.id;
        EXPECT_EQ(calls->count("markRead"), c.reads ? 1 : 0) << c.id;
    }
}

TEST_F(ThreadStateTest, TheThreadIsMarkedReadOnlyWhenItsPageHoldsAnIncomingMessage)
{
    struct Case {
        const char* name;
        QVariantList page;
        bool marks;
    };
    const Case cases[] = {
        {"empty", {}, false},
        {"only mine", {TM::mine(2, TM::at(0, 9, 1)), TM::mine(1, TM::at(0, 9, 0))}, false},
        {"one of theirs", {TM::mine(2, TM::at(0, 9, 1)), TM::incoming(1, TM::at(0, 9, 0))}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls->on("messages").answer(c.page);
        auto state = open();
        EXPECT_EQ(calls->count("markRead"), c.marks ? 1 : 0);
        // A read after an action never marks.
        runTask(state->load());
        // Still the count from the opening: the extra load() read the page, with the incoming
        // message in it, and added no mark.
        EXPECT_EQ(calls->count("markRead"), c.marks ? 1 : 0);
        state->close();
        // Lets the calls made by closing arrive before the record is cleared, so that they do not
        // spill into the next case.
        drainEvents();
        calls->forgetCalls();
    }
}

TEST_F(ThreadStateTest, AnEmptyThreadSaysHello)
{
    auto state = open();
    ASSERT_TRUE(state->messages());
    EXPECT_TRUE(state->messages()->isEmpty());
    // An empty key and not a missing one. It says that a page was read and held nothing; before
    // the first read the key is nullopt.
    EXPECT_EQ(state->newestKey(), QString());
    EXPECT_FALSE(state->more());
    // The greeting is a row of its own, so a read but empty thread has one row and an unread one
    // has none.
    ASSERT_EQ(state->rows().size(), 1);
    EXPECT_EQ(state->rows()[0].text, "Say hello.");
    EXPECT_TRUE(player.played.isEmpty());
}

TEST_F(ThreadStateTest, BeforeTheFirstReadThereAreNoRows)
{
    calls->next("messages").fail(LinkDown("Your phone isn't reachable"));
    auto state = open();
    EXPECT_FALSE(state->messages());
    // No greeting here: a thread that could not be read is not known to be empty.
    EXPECT_TRUE(state->rows().isEmpty());
    EXPECT_EQ(state->newestKey(), std::nullopt);
}

TEST_F(ThreadStateTest, DraftsAreSavedHalfASecondAfterTheLastChange)
{
    auto state = open();
    calls->forgetCalls();
    state->setText("h");
    clock.advance(300);
    state->setText("he");
    clock.advance(400);
    // Moving the selection counts as a change and restarts the wait. "he" was typed at 300 ms and
    // would have been saved at 800; the move at 700 puts it off to 1200, which the 499 and the 1
    // below reach exactly.
    state->selectionMoved();
    clock.advance(499);
    // Gives a save that came too early the chance to be recorded before the count is checked.
    drainEvents();
    EXPECT_EQ(calls->count("setDraft"), 0);
    clock.advance(1);
    drainEvents();
    ASSERT_EQ(calls->count("setDraft"), 1);
    EXPECT_EQ(calls->last("setDraft")->arg("text").toString(), "he");
    EXPECT_EQ(calls->last("setDraft")->arg("thread").toLongLong(), 7);

    // While an edit holds the composer nothing is saved, not even a change made just before it.
    calls->forgetCalls();
    // This change is still waiting for its half second when the edit begins. Its timer must not
    // fire during the edit, when the composer holds the text of a sent message.
    state->setText("hello");
    state->startEdit(TM::message(TM::mine(3, TM::at(0, 9, 0), {{"body", "sent text"}})));
    state->setText("sent text, changed");
    clock.advance(2000);
    drainEvents();
    EXPECT_EQ(calls->count("setDraft"), 0);
    state->cancelEdit();  // the earlier text comes back, and is a change like any other
    EXPECT_EQ(state->text(), "hello");
    clock.advance(500);
    drainEvents();
    ASSERT_EQ(calls->count("setDraft"), 1);
    EXPECT_EQ(calls->last("setDraft")->arg("text").toString(), "hello");
}

TEST_F(ThreadStateTest, TheSavedDraftFillsOnlyAnEmptyComposerOfAThreadOpenedWithoutOne)
{
    calls->on("draft").answer("saved words");
    {
        // nullopt means that the opener gave no draft, which is what makes the state ask for the
        // saved one. An empty string would count as a draft given.
        auto state = open({ann()}, std::nullopt);
        EXPECT_EQ(state->text(), "saved words");
    }
    // The state above ended with its block and saved its draft on the way out, so the record is
    // cleared before counting again.
    calls->forgetCalls();
    {
        auto state = open({ann()}, QStringLiteral("from the opener"));
        EXPECT_EQ(calls->count("draft"), 0);
        EXPECT_EQ(state->text(), "from the opener");
    }
    calls->next("draft").hold();
    auto state = open({ann()}, std::nullopt);
    state->setText("typed first");
    // The answer comes after the user has typed. It must not overwrite the newer words.
    calls->last("draft")->answer("saved words");
    drainEvents();
    EXPECT_EQ(state->text(), "typed first");
}

TEST_F(ThreadStateTest, ClosingReportsNoThreadStopsVoiceAndSavesTheDraftUnlessEditing)
{
    struct Case {
        const char* name;
        bool recording;
        bool editing;
        // Compared as an exact list, so the order counts: the thread is reported as left first and
        // the draft is saved last.
        QStringList after;
    };
    const Case cases[] = {
        {"plain", false, false, {"setOpenThread", "stopVoice", "setDraft"}},
        {"recording", true, false, {"setOpenThread", "voiceCancel", "stopVoice", "setDraft"}},
        {"editing", false, true, {"setOpenThread", "stopVoice"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto state = open();
        state->setText("half a thought");
        if (c.recording) state->setRecording(60);
        if (c.editing) state->startEdit(TM::message(TM::mine(3, TM::at(0, 9, 0))));
        calls->forgetCalls();
        state->close();
        drainEvents();
        QStringList methods = calls->methods();
        // The fake records this call as voiceStop while the expected lists write stopVoice. The
        // voiceCancel entry does not contain that word and stays as it is.
        methods.replaceInStrings("voiceStop", "stopVoice");
        EXPECT_EQ(methods, c.after);
        // -1 reports that no thread is open.
        EXPECT_EQ(calls->last("setOpenThread")->arg("thread").toLongLong(), -1);
        // During an edit the composer holds the text of a sent message, which must not be saved as
        // the thread's draft.
        if (!c.editing) {
            EXPECT_EQ(calls->last("setDraft")->arg("text").toString(), "half a thought");
        }

        // Nothing runs for a closed thread.
        calls->forgetCalls();
        Sms::instance().changes().add(-1);
        // Past the half second of the draft timer, so a timer left running by close() would show
        // up as a setDraft.
        clock.advance(1000);
        drainEvents();
        EXPECT_TRUE(calls->methods().isEmpty()) << calls->methods().join(',').toStdString();
    }
    // An empty composer is saved as empty.
    auto state = open();
    calls->forgetCalls();
    // The state is destroyed without a call to close(), and its draft has to be saved all the
    // same. The empty text goes out too, so that it can replace an older draft.
    state.reset();
    drainEvents();
    ASSERT_EQ(calls->count("setDraft"), 1);
    EXPECT_EQ(calls->last("setDraft")->arg("text").toString(), "");
}

TEST_F(ThreadStateTest, StartingReportsTheThreadAndReadsEverything)
{
    // The thread is opened without people below, so Ann can come only from this answer.
    calls->on("people").answer(QVariantList{QVariantMap{{"address", "+15550101"}, {"name", "Ann"}}});
    calls->on("conversation").answer(QVariantMap{{"id", 7}, {"date", 0}, {"name", "Trip"}});
    calls->on("mmsStatus").answer(QVariantMap{{"sim", false}});
    calls->on("e2e").answer(QVariantMap{{"address", "+15550101"}, {"state", "on"}});
    auto state = open({}, std::nullopt);
    EXPECT_EQ(calls->callsTo("setOpenThread").first()->arg("thread").toLongLong(), 7);
    ASSERT_EQ(state->people().size(), 1);
    EXPECT_EQ(state->people()[0].label(), "Ann");
    EXPECT_EQ(state->e2e().state(), "on");
    EXPECT_EQ(state->name(), "Trip");
    ASSERT_TRUE(state->mms());
    EXPECT_FALSE(state->mms()->sim());
    EXPECT_EQ(calls->count("draft"), 1);
    EXPECT_EQ(friendsPort->probes, 0);  // the friend route is looked for on the phone only

    // Coming back to the front reports the thread again and reads it; going to the back reads nothing.
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    drainEvents();
    calls->forgetCalls();
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    // Two reports of being active in a row count as one return: the counts below are 1 and not 2.
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    drainEvents();
    EXPECT_EQ(calls->count("setOpenThread"), 1);
    EXPECT_EQ(calls->count("messages"), 1);
    EXPECT_EQ(calls->count("mmsStatus"), 1);
    EXPECT_EQ(calls->count("e2e"), 1);

    // Both conditions are needed for a probe: being on the phone, and no friend route being up.
    // The opening above met neither of the checks for it on this device and left the count at 0.
    phone = true;
    friendsPort->up = false;  // the route is looked for only while nothing is up
    runTask(state->loadE2e());
    drainEvents();
    EXPECT_EQ(friendsPort->probes, 1);
}

TEST_F(ThreadStateTest, GroupSendersComeFromThePeopleOrTheirAddress)
{
    // The second address has the same digits as Ann's, written in another way, and the first
    // belongs to nobody in the thread. The third message is the user's own.
    calls->on("messages").answer(QVariantList{
        TM::incoming(3, TM::at(0, 9, 3), {{"address", "+15550199"}}),
        TM::incoming(2, TM::at(0, 9, 2), {{"address", "1-555-0101"}}),
        TM::mine(1, TM::at(0, 9, 1), {{"address", "+15550102"}}),
    });
    auto state = open({ann(), bob()});
    ASSERT_TRUE(state->group());
    EXPECT_EQ(state->senders().size(), 2);
    // Senders are filed under the address as the message spells it, so a row can look its sender
    // up without comparing digits.
    EXPECT_EQ(state->senders().value("1-555-0101").label(), "Ann");
    // A sender who is not among the people is kept with the bare address as the label.
    EXPECT_EQ(state->senders().value("+15550199").label(), "+15550199");
    EXPECT_FALSE(state->senders().contains("+15550102"));  // mine are never senders

    // A one-to-one thread keeps no senders.
    auto single = open({ann()}, QString(), 8);
    // The standing answer gives this thread the same incoming messages, so it is the single
    // person, not a lack of messages, that leaves the senders empty.
    EXPECT_TRUE(single->senders().isEmpty());
}

TEST_F(ThreadStateTest, FriendGroupThreadsAreClosedHereAndOpenOnThePhoneUnlessGone)
{
    struct Case {
        const char* name;
        bool groupRecord;  // the conversation names a group id
        // Three cases in one: no group is kept here, one is kept and still joined (false), or one
        // is kept that was left (true).
        std::optional<bool> kept;  // a group kept here: gone or not
        bool phone;
        std::optional<QString> closed;
    };
    const Case cases[] = {
        {"a text thread", false, std::nullopt, false, std::nullopt},
        {"group by its record", true, std::nullopt, false, "Write in this group from your phone for now."},
        {"group kept here", false, false, false, "Write in this group from your phone for now."},
        {"group kept here, on the phone", false, false, true, std::nullopt},
        {"left group", false, true, false, "You are no longer in this group."},
        {"left group, on the phone", false, true, true, "You are no longer in this group."},
    };
    qint64 thread = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++thread;
        phone = c.phone;
        if (c.groupRecord) {
            // Prepared before the thread is opened, for its one conversation read, so the group id
            // does not reach the next case.
            calls->next("conversation").answer(QVariantMap{{"id", thread}, {"date", 0}, {"group", "g1"}});
        }
        if (c.kept) makeGroup(thread, *c.kept);
        auto state = open({ann()}, QString(), thread);
        // Having left closes the thread on the phone as well. Being on the phone lifts only the
        // other reason.
        EXPECT_EQ(state->closed(), c.closed);
        // Either sign makes it a group, though the thread was opened with Ann alone: the number of
        // people does not decide it here.
        EXPECT_EQ(state->group(), c.groupRecord || c.kept.has_value());
    }
}

TEST_F(ThreadStateTest, TurningReactionFoldingOverReadsAgainOnlyOnceAPageWasRead)
{
    const qint64 t = TM::at(0, 9, 0);
    const QVariantList page{
        TM::incoming(2, t + 1000, {{"body", "Loved “lunch?”"}}),
        TM::mine(1, t, {{"body", "lunch?"}}),
    };
    // Keeps the first read out while the preference changes, which is the moment when there is no
    // page to read again.
    calls->next("messages").hold();
    auto state = open();
    prefs.setFlag("fold_reactions", false);
    drainEvents();
    EXPECT_EQ(calls->count("messages"), 1);  // nothing was read yet
    calls->last("messages")->answer(page);
    drainEvents();
    // The page was asked for with folding on and arrives with it off. The setting at arrival
    // counts, so the reaction stays a message of its own.
    EXPECT_EQ(state->folded().visible.size(), 2);
    EXPECT_TRUE(state->folded().reactions.isEmpty());

    calls->on("messages").answer(page);
    prefs.setFlag("fold_reactions", true);
    drainEvents();
    EXPECT_EQ(calls->count("messages"), 2);
    EXPECT_EQ(state->folded().visible.size(), 1);
    // The reaction is filed under the key of the message it quotes, kind and id together, and
    // leaves the visible list.
    EXPECT_EQ(state->folded().reactions.value("sms:1").size(), 1);

    prefs.set("theme", "dark");  // another preference reads nothing
    drainEvents();
    EXPECT_EQ(calls->count("messages"), 2);
}

TEST_F(ThreadStateTest, ANewNewestMessagePlaysItsEffectButNeverOnTheFirstRead)
{
    const qint64 t = TM::at(0, 9, 0);
    calls->on("messages").answer(QVariantList{TM::incoming(1, t, {{"body", "Happy birthday!"}})});
    auto state = open();
    // The first page has a text that sets off an effect, yet opening a thread does not replay it.
    EXPECT_TRUE(player.played.isEmpty());
    EXPECT_EQ(state->playedKey(), std::nullopt);

    struct Step {
        const char* name;
        QVariantMap newest;
        bool plays;
    };
    // The steps build on one another, so their order matters. The second brings the same newest
    // message as the first, which is not new any more; the third is new but failed.
    const Step steps[] = {
        {"a new one with an effect", TM::incoming(2, t + 1, {{"body", "Congrats (sent with Fireworks)"}}), true},
        {"the same newest again", TM::incoming(2, t + 1, {{"body", "Congrats (sent with Fireworks)"}}), false},
        {"a failed one", TM::mine(3, t + 2, {{"body", "Happy birthday!"}, {"state", "failed"}}), false},
        {"mine", TM::mine(4, t + 3, {{"body", "pew pew (sent with Lasers)"}}), true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        player.played.clear();
        calls->on("messages").answer(QVariantList{s.newest});
        Sms::instance().changes().add(7);
        drainEvents();
        EXPECT_EQ(player.played.size(), s.plays ? 1 : 0);
    }
    EXPECT_EQ(state->playedKey(), "sms:4");
    ASSERT_FALSE(player.played.isEmpty());
    EXPECT_EQ(player.played[0].first, ScreenEffect::lasers);
    // The effect is shown with the message's words alone, without the "(sent with Lasers)" that
    // chose it.
    EXPECT_EQ(player.played[0].second, "pew pew");
    EXPECT_TRUE(state->rows()[0].animate);

    // With effects off nothing plays and no bubble animates.
    prefs.setFlag("effects", false);
    player.played.clear();
    // The same words that played in the first step, under a new id, so the switched-off preference
    // is the one thing that keeps them quiet.
    calls->on("messages").answer(QVariantList{TM::incoming(5, t + 4, {{"body", "Congrats (sent with Fireworks)"}})});
    Sms::instance().changes().add(7);
    drainEvents();
    EXPECT_TRUE(player.played.isEmpty());
    // The key stays at the last message that did play; the one passed over is not recorded as
    // played.
    EXPECT_EQ(state->playedKey(), "sms:4");
    EXPECT_FALSE(state->rows()[0].animate);
}

TEST_F(ThreadStateTest, AFreshReactionPlaysOnceAndAStaleOneNever)
{
    const qint64 now = clock.nowMs();
    const QVariantMap target = TM::mine(1, now - 600'000, {{"body", "we won"}});
    // Of the two reactions, 30 and 60 seconds old, the newer one plays. Unlike a message's effect
    // it plays on the first read too.
    calls->on("messages").answer(QVariantList{
        TM::incoming(3, now - 30'000, {{"body", "Reacted 💖 to “we won”"}}),
        TM::incoming(2, now - 60'000, {{"body", "Reacted ❄️ to “we won”"}}),
        target,
    });
    auto state = open();
    ASSERT_EQ(player.played.size(), 1);
    EXPECT_EQ(player.played[0].first, ScreenEffect::hearts);
    // The text shown is that of the message reacted to, not the wording of the reaction.
    EXPECT_EQ(player.played[0].second, "we won");

    player.played.clear();
    Sms::instance().changes().add(7);
    drainEvents();
    EXPECT_TRUE(player.played.isEmpty());  // each reaction is looked at once

    // Off screen the layer plays nothing, but the reaction counts as seen.
    player.shown = false;
    // Another sender's reaction, one second old, so it is a new one and fresh enough to play if
    // the layer were shown.
    calls->on("messages").answer(QVariantList{
        TM::incoming(4, now - 1000, {{"body", "Reacted 💖 to “we won”"}, {"address", "+15550177"}}), target});
    Sms::instance().changes().add(7);
    drainEvents();
    player.shown = true;
    // The fake clock has not moved, so the reaction is still just as fresh. It stays quiet because
    // it was looked at while the layer was hidden, not because of its age.
    Sms::instance().changes().add(7);
    drainEvents();
    EXPECT_TRUE(player.played.isEmpty());
}

}  // namespace
