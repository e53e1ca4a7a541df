// The cleaner: the brush in the list's header, and its sheet ticking groups,
// confirming, deleting their conversations one by one (each looked up again just
// before), stopping, and saying what it did.

#include "fake_calls.h"
#include "plugin_screen.h"
#include "plugins/cleaner_plugin.h"
#include "plugins/cleaner_sheet.h"
#include "plugins/plugin_hosts.h"
#include "recording_host.h"

#include <gtest/gtest.h>
#include <utility>

using namespace velan;
using namespace velan::test;

namespace {

// The one time given to listed conversations at the start. A test makes a conversation look
// changed by moving its time away from this.
const QDateTime kSeen = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);

ListGroup cleanerGroup(const QString& id, const QString& title, QList<qint64> threads)
{
    return ListGroup{id, title, &icons::puzzle, std::move(threads)};
}

// The second argument is a count, not an end: cleanerRange(1, 25) is 1 to 25, and a count of 0
// gives an empty list.
QList<qint64> cleanerRange(qint64 from, qint64 count)
{
    QList<qint64> out;
    for (qint64 i = 0; i < count; ++i) out.append(from + i);
    return out;
}

// Plays the phone and the list for a sheet: deletions are recorded in asked and can be refused or
// held, reloads are counted, and look-ups are answered from listing. Tests set refused and hold
// before the run starts, and may alter listing while a deletion is held.
class CleanerTest : public PluginScreen {
protected:
    CleanerTest() { show(); }

    // Opens the sheet over the window as the list's host presents it.
    CleanerSheet* open(const QList<ListGroup>& groups)
    {
        // Lists each thread under its group first, so the sheet's look-up before deleting finds it
        // unchanged. A thread in two groups ends up under the later one, because insert replaces
        // the earlier entry.
        for (const ListGroup& group : groups) {
            for (qint64 thread : group.threads) listing.insert(thread, ListedThread{group.id, kSeen});
        }
        // The groups are captured by value, so the builder does not depend on the caller's list;
        // the callbacks reach the fixture through this.
        presentPluginSheet(context, [this, groups](QWidget* parent) {
            return new CleanerSheet(
                groups, [this](qint64 thread) { return remove(thread); },
                [this]() -> QCoro::Task<> {
                    ++reloads;
                    co_return;
                },
                [this](qint64 thread) {
                    const auto found = listing.constFind(thread);
                    // No value means the thread is no longer listed, which the sheet treats as a
                    // reason to leave it alone.
                    return found == listing.constEnd() ? std::nullopt : std::optional<ListedThread>(*found);
                },
                parent);
        });
        settle(300);
        // Null if the page on top is not a CleanerSheet.
        return qobject_cast<CleanerSheet*>(root->current()->page());
    }

    QCoro::Task<> remove(qint64 thread)
    {
        // Recorded before anything can fail, so asked also holds the refused threads.
        asked.append(thread);
        // Inside a coroutine the exception is kept in the task and reaches the sheet when it
        // awaits the deletion.
        if (refused.contains(thread)) throw Error(QStringLiteral("The phone refused"));
        if (hold) {
            Completer<void> done;
            // The copy put in pending completes the future taken from done below, so both share
            // one state. The coroutine then sleeps until finishHeld() completes that copy.
            pending.append(done);
            auto waiting = done.future();
            co_await waiting;
        }
    }

    // Lets the held deletion finish and the run go on to the next.
    void finishHeld()
    {
        // Keeps takeFirst() off an empty list. A failed ASSERT leaves only this helper, and the
        // calling test goes on.
        ASSERT_FALSE(pending.isEmpty());
        pending.takeFirst().complete();
        // The run resumes through the event loop; after this the next deletion has been asked for
        // and the sheet's texts are up to date.
        drainEvents();
    }

    // Marks disabled buttons with "(off)", so one comparison covers the order, the text and
    // whether each can be pressed.
    static QStringList labelsOf(const QList<CleanerButton*>& buttons)
    {
        QStringList out;
        for (CleanerButton* button : buttons) out << button->text() + (button->isPressEnabled() ? "" : " (off)");
        return out;
    }

    // Every thread the sheet tried to delete, in order.
    QList<qint64> asked;
    QSet<qint64> refused;
    bool hold = false;
    // Deletions waiting for finishHeld(), oldest first; filled only while hold is set.
    QList<Completer<void>> pending;
    int reloads = 0;
    // The list as it stands now, which the sheet consults again just before each deletion.
    QHash<qint64, ListedThread> listing;
};

TEST_F(CleanerTest, TheBrushIsOfferedInMessagesWhenThePhoneCanDelete)
{
    UsingFakeCalls calls;
    const CleanerPlugin plugin;
    const PluginPrefs prefs(store, plugin.id());
    // Collects what the plugin puts in the list header at a given place. builderOf gives null for
    // fills of other slots, and those are passed over.
    auto brush = [&](const ListPlace& place) {
        QList<PluginAction> out;
        for (const auto& fill : plugin.fills()) {
            if (const auto* build = slot::listHeader.builderOf(*fill)) out += (*build)(place, prefs);
        }
        return out;
    };
    const QList<ListGroup> groups{cleanerGroup("spam", "Spam", {1, 2})};
    // Has to come before setCapabilities, because the same place offers the brush once deletion is
    // available.
    EXPECT_TRUE(brush(ListPlace{std::nullopt, groups}).isEmpty()) << "the phone has not offered deleteThreads";
    calls->setCapabilities({"deleteThreads"});
    EXPECT_TRUE(brush(ListPlace{QStringLiteral("codes"), groups}).isEmpty()) << "on a plugin tab";
    EXPECT_TRUE(brush(ListPlace{std::nullopt, {}}).isEmpty()) << "an empty list";
    const QList<PluginAction> offered = brush(ListPlace{std::nullopt, groups});
    ASSERT_EQ(offered.size(), 1);
    EXPECT_EQ(offered[0].label, QStringLiteral("Clean up"));
    EXPECT_EQ(offered[0].icon, &icons::brushCleaning);
    EXPECT_TRUE(offered[0].quiet);

    // The sheet deletes through the host's own deleteThread and reload.
    auto host = std::make_shared<RecordingHost>(plugin.id());
    // The host must list both threads under the chosen group, or the sheet would take them for
    // changed and delete neither.
    host->listing = {{1, ListedThread{"spam", kSeen}}, {2, ListedThread{"spam", kSeen}}};
    runTask(offered[0].run(host));
    // Taken from the host, which the builder holds: kept there, each would keep the other.
    const PluginHost::Builder build = std::exchange(host->lastBuilder, {});
    ASSERT_TRUE(build);
    auto* sheet = qobject_cast<CleanerSheet*>(build(context));
    ASSERT_TRUE(sheet);
    sheet->toggle(QStringLiteral("spam"));
    // The first press goes from choosing to confirming and the second starts the run. buttons() is
    // read afresh each time because every step has its own set; Delete is at index 1 in both.
    sheet->buttons()[1]->activate();
    sheet->buttons()[1]->activate();
    waitUntil([&] { return sheet->step() == CleanerStep::done; });
    EXPECT_EQ(host->deleted, (QList<qint64>{1, 2}));
    EXPECT_EQ(host->reloads, 1);
}

TEST_F(CleanerTest, TickingGroupsCountsTheirConversationsOnce)
{
    // Thread 3 is in two groups, so the sizes add up to 3 + 1 + 2 = 6 while only five
    // conversations are there to delete.
    CleanerSheet* sheet = open({cleanerGroup("spam", "Spam", {1, 2, 3}), cleanerGroup("codes", "Codes", {4}),
                                cleanerGroup("*other", "Personal & other", {3, 5})});
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->titleText(), QStringLiteral("Clean up"));
    EXPECT_EQ(sheet->bodyText(),
              QStringLiteral("Tick the kinds of conversation to delete. They go from this phone for every app."));
    EXPECT_EQ(labelsOf(sheet->buttons()), QStringList({"Cancel", "Delete (off)"}));
    ASSERT_EQ(sheet->rows().size(), 3);
    EXPECT_EQ(sheet->rows()[0]->label(), QStringLiteral("Spam, 3 conversations, not ticked"));

    sheet->rows()[1]->activate();
    EXPECT_EQ(sheet->rows()[1]->label(), QStringLiteral("Codes, 1 conversation, ticked"));
    EXPECT_EQ(labelsOf(sheet->buttons()), QStringList({"Cancel", "Delete 1 conversation"}));
    sheet->buttons()[1]->activate();
    EXPECT_EQ(sheet->titleText(), QStringLiteral("Delete 1 conversation?"));
    EXPECT_EQ(sheet->bodyText(), QStringLiteral("Every message in it is deleted from this phone, for every app: Codes. "
                                                "This can't be undone."));
    EXPECT_EQ(labelsOf(sheet->buttons()), QStringList({"Back", "Delete"}));

    sheet->buttons()[0]->activate();
    EXPECT_EQ(sheet->step(), CleanerStep::choose) << "back, with the ticks kept";
    // The last group is ticked before the first, to show that the result follows the order of the
    // groups and not of the ticks.
    sheet->rows()[2]->activate();
    sheet->rows()[0]->activate();
    EXPECT_EQ(sheet->chosen(), (QList<qint64>{1, 2, 3, 4, 5})) << "in the groups' order, each once";
    sheet->buttons()[1]->activate();
    EXPECT_EQ(sheet->bodyText(),
              QStringLiteral("Every message in them is deleted from this phone, for every app: Spam, "
                             "Codes, Personal & other. This can't be undone."));
    EXPECT_TRUE(asked.isEmpty()) << "nothing is deleted before the run";

    // The card stands at the bottom centre, at most 30rem wide.
    const QRect card = sheet->card()->geometry();
    EXPECT_LE(card.width(), tokens()->lenOf(QStringLiteral("30rem")));
    // The tolerances here and below absorb whole-pixel rounding; QRect::bottom() also lies one
    // pixel above top + height.
    EXPECT_NEAR(card.center().x(), sheet->width() / 2, 1);
    EXPECT_NEAR(card.bottom(), sheet->height() - tokens()->space(3), 2);

    // The first press is Back, which returns to choosing; only the second is Cancel.
    sheet->buttons()[0]->activate();
    sheet->buttons()[0]->activate();
    settle(300);
    EXPECT_EQ(root->routes().size(), 1) << "Cancel closes the sheet";
}

TEST_F(CleanerTest, DeletesOneAtATime)
{
    hold = true;
    CleanerSheet* sheet = open({cleanerGroup("spam", "Spam", {1, 2}), cleanerGroup("codes", "Codes", {3})});
    sheet->toggle("spam");
    sheet->toggle("codes");
    sheet->buttons()[1]->activate();
    sheet->buttons()[1]->activate();
    drainEvents();
    // The title counts the conversation in hand, so it is one ahead of the tally of finished ones.
    EXPECT_EQ(sheet->titleText(), QStringLiteral("Deleting 1 of 3"));
    EXPECT_EQ(sheet->currentText(), QStringLiteral("Spam"));
    EXPECT_EQ(asked, QList<qint64>{1}) << "one deletion in flight";
    EXPECT_EQ(labelsOf(sheet->buttons()), QStringList({"Stop"}));
    root->maybePop();
    settle(300);
    // Two routes are the list and the sheet above it; the pop was turned down.
    EXPECT_EQ(root->routes().size(), 2) << "no way back while deleting";

    finishHeld();
    EXPECT_EQ(asked, (QList<qint64>{1, 2}));
    EXPECT_EQ(sheet->tallyText(), QStringLiteral("1 deleted"));
    EXPECT_DOUBLE_EQ(sheet->progress(), 1.0 / 3);
    // The drawn bar follows progress() with a delay, so it needs time to reach a third before the
    // picture is taken.
    settle(200);
    // A third of the bar is drawn in the danger red, the rest is the track.
    const QImage image = shot();
    const QRect bar(sheet->bar()->mapTo(window.get(), QPoint(0, 0)), sheet->bar()->size());
    const qreal scale = image.devicePixelRatio();
    auto colourAt = [&](double fraction) {
        // The picture is in device pixels while widget positions are in logical ones, hence the
        // scale.
        return image.pixelColor(int((bar.left() + fraction * bar.width()) * scale), int(bar.center().y() * scale));
    };
    // At a third done, 0.2 of the width lies inside the filled part and 0.5 outside it.
    EXPECT_EQ(colourAt(0.2), QColor(0xdd, 0x3a, 0x30));
    EXPECT_NE(colourAt(0.5), QColor(0xdd, 0x3a, 0x30));
    finishHeld();
    EXPECT_EQ(sheet->titleText(), QStringLiteral("Deleting 3 of 3"));
    EXPECT_EQ(sheet->currentText(), QStringLiteral("Codes"));
    settle(200);
    EXPECT_NEAR(sheet->shownProgress(), 2.0 / 3, 1e-9) << "the bar has caught up";
    finishHeld();
    waitUntil([&] { return sheet->step() == CleanerStep::done; });
    EXPECT_EQ(sheet->titleText(), QStringLiteral("Done"));
    EXPECT_EQ(sheet->bodyText(), QStringLiteral("3 conversations deleted."));
    // Three tries never reach the tenth, so only the reload at the end happens.
    EXPECT_EQ(reloads, 1);
    sheet->buttons()[0]->activate();
    settle(300);
    EXPECT_EQ(root->routes().size(), 1);
}

TEST_F(CleanerTest, TheListReloadsEveryTenTriesAndOnceAtTheEnd)
{
    // Two refusals in the middle of the range: the run must go on past them, and they count as
    // failures, leaving 25 - 2 = 23 deleted.
    refused = {4, 17};
    CleanerSheet* sheet = open({cleanerGroup("*other", "Personal & other", cleanerRange(1, 25))});
    sheet->toggle("*other");
    sheet->buttons()[1]->activate();
    sheet->buttons()[1]->activate();
    waitUntil([&] { return sheet->step() == CleanerStep::done; });
    EXPECT_EQ(asked, cleanerRange(1, 25));
    EXPECT_EQ(reloads, 3) << "after the 10th and the 20th, failures counted, and at the end";
    EXPECT_EQ(sheet->bodyText(), QStringLiteral("23 conversations deleted, 2 couldn't be."));
    EXPECT_EQ(sheet->titleText(), QStringLiteral("Done"));
}

TEST_F(CleanerTest, StopEndsTheRunAfterTheConversationInHand)
{
    hold = true;
    CleanerSheet* sheet = open({cleanerGroup("spam", "Spam", cleanerRange(1, 10))});
    sheet->toggle("spam");
    sheet->buttons()[1]->activate();
    sheet->buttons()[1]->activate();
    drainEvents();
    // Three deletions finish and the fourth is then in hand.
    for (int i = 0; i < 3; ++i) finishHeld();
    EXPECT_EQ(sheet->titleText(), QStringLiteral("Deleting 4 of 10"));
    sheet->buttons()[0]->activate();
    EXPECT_EQ(labelsOf(sheet->buttons()), QStringList({"Stopping\u2026 (off)"}));
    // Stop does not cut off the deletion already asked for: the fourth completes and counts as
    // deleted, and the fifth is never asked for.
    finishHeld();
    waitUntil([&] { return sheet->step() == CleanerStep::done; });
    EXPECT_EQ(asked, cleanerRange(1, 4));
    EXPECT_EQ(sheet->titleText(), QStringLiteral("Stopped"));
    EXPECT_EQ(sheet->bodyText(), QStringLiteral("4 conversations deleted, 6 left as they were."));
}

// Stop is pressed while the second of two is in hand. Nothing is left over when it completes, so
// the sheet reports a full run instead of a stopped one.
TEST_F(CleanerTest, StopOnTheLastConversationIsDone)
{
    hold = true;
    CleanerSheet* sheet = open({cleanerGroup("spam", "Spam", {1, 2})});
    sheet->toggle("spam");
    sheet->buttons()[1]->activate();
    sheet->buttons()[1]->activate();
    drainEvents();
    finishHeld();
    sheet->buttons()[0]->activate();
    finishHeld();
    waitUntil([&] { return sheet->step() == CleanerStep::done; });
    EXPECT_EQ(sheet->titleText(), QStringLiteral("Done"));
    EXPECT_EQ(sheet->bodyText(), QStringLiteral("2 conversations deleted."));
}

TEST_F(CleanerTest, AConversationThatChangedIsLeftAlone)
{
    hold = true;
    // The sheet is handed ids without times, so noticing a newer text in thread 3 depends on a
    // look-up made before the list changes below. The second group stays unticked and its thread
    // is never touched.
    CleanerSheet* sheet = open(
        {cleanerGroup("spam", "Spam", {1, 2, 3, 4, 5}), cleanerGroup("*other", "Personal & other", {6})});
    sheet->toggle("spam");
    sheet->buttons()[1]->activate();
    sheet->buttons()[1]->activate();
    drainEvents();
    // While the first is being deleted the others change.
    listing[2] = ListedThread{"*other", kSeen};            // "Not spam"
    // The group is unchanged and only the time differs, which is enough to spare the conversation.
    listing[3] = ListedThread{"spam", kSeen.addSecs(60)};  // a new text came in
    listing.remove(4);                                     // deleted on the phone, or archived
    // One finished deletion carries the run past 2, 3 and 4, which need no waiting, up to the held
    // deletion of 5.
    finishHeld();
    EXPECT_EQ(sheet->tallyText(), QStringLiteral("1 deleted \u00b7 3 left as they were"));
    // Skipped conversations advance the count too, so the title jumps from 1 to 5.
    EXPECT_EQ(sheet->titleText(), QStringLiteral("Deleting 5 of 5"));
    finishHeld();
    waitUntil([&] { return sheet->step() == CleanerStep::done; });
    EXPECT_EQ(asked, (QList<qint64>{1, 5}));
    // Conversations spared because they changed do not make the run a stopped one; the body text
    // alone mentions them.
    EXPECT_EQ(sheet->titleText(), QStringLiteral("Done"));
    EXPECT_EQ(sheet->bodyText(), QStringLiteral("2 conversations deleted, 3 left as they were."));
}

}  // namespace
