// The voice channels the conversation list shows, served from the controller:
// the facts of each row, changes sent only when a row shows something new,
// joins and their failures, and the rows on the list page.

#include "screens_fixture.h"

#include "chat/list/conversations_screen.h"
#include "chat/list/list_state.h"
#include "chat/list/list_view.h"
#include "motion/motion.h"
#include "shell/ui/shell/shell_screens.h"
#include "test_names.h"
#include "voice/ui/voice_list_rows.h"
#include "voice/ui/voice_screens.h"

#include <QSignalSpy>

using namespace velan;
using namespace velan::test;

namespace voice_list_rows_test {

class VoiceListRowsTest : public ScreensFixture {
protected:
    void TearDown() override
    {
        ShellScreens::current() = {};
        ScreensFixture::TearDown();
    }

    Buddy known(const CallMember& member, const QString& name) const
    {
        return Buddy(name.toLower(), member.id(), {}, name, {}, QStringLiteral("yes"), 0);
    }

    // Looks at every room again and waits until `channel` shows `present` people.
    void lookUntil(VoiceListRows& rows, const QString& room, int present)
    {
        Q_EMIT world->groupsChanged();
        waitUntil(
            [&] {
                for (const VoiceRowFacts& f : rows.rows())
                    if (f.room == room) return f.present == present;
                return false;
            },
            10000, "the look at the room");
        drainEvents();
    }

    static VoiceRowFacts facts(const VoiceChannel& c, bool connected, int present, const QString& subtitle,
                               std::optional<QDateTime> last)
    {
        VoiceRowFacts f;
        f.room = c.room();
        f.name = c.name();
        f.group = c.group().has_value();
        f.connected = connected;
        f.present = present;
        f.subtitle = subtitle;
        f.last = last;
        f.lastMs = last ? last->toMSecsSinceEpoch() : 0;
        return f;
    }
};

TEST_F(VoiceListRowsTest, FactsFollowTheChannelsFromNoneToPeopleToTheCall)
{
    startVoice();
    VoiceListRows rows(*voice);
    EXPECT_TRUE(rows.rows().isEmpty());

    const VoiceChannel kitchen = keptChannel(QStringLiteral("Kitchen"));
    ASSERT_EQ(rows.rows().size(), 1);
    EXPECT_EQ(rows.rows()[0], facts(kitchen, false, 0, QStringLiteral("Nobody here · hop in any time"), std::nullopt))
        << "never seen active: no time";

    // Two friends are in it; the user is not.
    CallMember ben(hub, kitchen, QStringLiteral("Ben"));
    CallMember cleo(hub, kitchen, QStringLiteral("Cleo"));
    ben.join();
    cleo.join();
    world->buddies = {known(ben, QStringLiteral("Ben")), known(cleo, QStringLiteral("Cleo"))};
    lookUntil(rows, kitchen.room(), 2);
    const QDateTime seen = Clock::current().now();
    VoiceRowFacts row = rows.rows()[0];
    EXPECT_TRUE(row.subtitle == QStringLiteral("Ben, Cleo") || row.subtitle == QStringLiteral("Cleo, Ben")) << row.subtitle.toStdString();
    row.subtitle.clear();
    EXPECT_EQ(row, facts(kitchen, false, 2, {}, seen)) << "live: last active is now";

    // In the call with them, the user counts and the others are named.
    joinWith(kitchen, {&ben, &cleo});
    row = rows.rows()[0];
    EXPECT_TRUE(row.connected);
    EXPECT_EQ(row.present, 3);
    EXPECT_TRUE(row.subtitle == QStringLiteral("You're in · Ben, Cleo") ||
                row.subtitle == QStringLiteral("You're in · Cleo, Ben"))
        << row.subtitle.toStdString();

    // Both leave: the user alone, and the call still counts as someone.
    runTask(ben.session->leave());
    runTask(cleo.session->leave());
    waitUntil([&] { return rows.rows()[0].present == 1; }, 10000, "the others gone");
    row = rows.rows()[0];
    EXPECT_TRUE(row.connected);
    EXPECT_EQ(row.subtitle, QStringLiteral("You're in · just you"));

    // A group's channel stands beside it, with the group's badge.
    world->groupList = {Group::from({{"id", "g1"}, {"name", "Climbers"}})};
    Q_EMIT world->groupsChanged();
    drainEvents();
    const VoiceChannel climbers = VoiceChannel::ofGroup(QStringLiteral("g1"), QStringLiteral("Climbers"));
    ASSERT_EQ(rows.rows().size(), 2);
    EXPECT_EQ(rows.rows()[0], facts(climbers, false, 0, QStringLiteral("Nobody here · hop in any time"), std::nullopt));
    EXPECT_TRUE(rows.rows()[0].group);
}

TEST_F(VoiceListRowsTest, OnlyAChangeTheRowShowsIsSent)
{
    startVoice();
    const VoiceChannel kitchen = keptChannel(QStringLiteral("Kitchen"));
    VoiceListRows rows(*voice);
    CallMember ben(hub, kitchen, QStringLiteral("Ben"));
    ben.join();
    world->buddies = {known(ben, QStringLiteral("Ben"))};
    joinWith(kitchen, {&ben});
    QSignalSpy changes(&rows, &VoiceRows::changed);
    const QList<VoiceRowFacts> before = rows.rows();

    // Level ticks, a volume, the clock moving on and the controller announcing all of it.
    StageMedia* m = stage();
    ASSERT_TRUE(m);
    for (int tick = 0; tick < 5; ++tick) {
        clock.advance(150);
        m->setLevels({{QStringLiteral("me"), 0.1 * tick}, {ben.id(), 0.3}});
        drainEvents();
    }
    voice->setVolume(ben.id(), 1.5);
    Q_EMIT voice->changed();
    drainEvents();
    EXPECT_EQ(changes.size(), 0);
    EXPECT_EQ(rows.rows(), before) << "a live row's time is kept while nothing else changes";

    // Ben leaves: that is shown.
    runTask(ben.session->leave());
    waitUntil([&] { return !changes.isEmpty(); }, 10000, "the row changing");
    EXPECT_EQ(rows.rows()[0].subtitle, QStringLiteral("You're in · just you"));
}

struct ListJoinCase {
    const char* name;
    enum class Room { gone, full, open } room;
    std::optional<QString> failure;  // what the list is given to show after "Couldn't join: "
    bool connected;
};

class VoiceListRowsJoin : public VoiceListRowsTest, public ::testing::WithParamInterface<ListJoinCase> {};

TEST_P(VoiceListRowsJoin, JoinsThroughTheController)
{
    const ListJoinCase& c = GetParam();
    startVoice();
    const VoiceChannel kitchen = keptChannel(QStringLiteral("Kitchen"));
    VoiceListRows rows(*voice);
    QSignalSpy notices(voice.get(), &Voice::notice);
    QString room = kitchen.room();
    if (c.room == ListJoinCase::Room::gone) room = VoiceChannel::make(QStringLiteral("Elsewhere")).room();
    if (c.room == ListJoinCase::Room::full) hub.fullRooms.insert(kitchen.room());

    std::optional<QString> failure;
    try {
        runTask(rows.join(room));
    } catch (const Error& e) {
        failure = e.text();
    }
    drainEvents();
    EXPECT_EQ(failure, c.failure);
    EXPECT_EQ(rows.rows()[0].connected, c.connected);
    if (c.room == ListJoinCase::Room::full) {
        // Failed once under way: the controller told the user, so the list adds nothing.
        ASSERT_EQ(notices.size(), 1);
        EXPECT_EQ(notices[0][0].toString(), QStringLiteral("Couldn't join: that room is full"));
    } else {
        EXPECT_TRUE(notices.isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, VoiceListRowsJoin,
                         ::testing::Values(ListJoinCase{"Open", ListJoinCase::Room::open, std::nullopt, true},
                                           ListJoinCase{"ChannelGone", ListJoinCase::Room::gone,
                                                        QStringLiteral("That channel is gone."), false},
                                           ListJoinCase{"RoomFull", ListJoinCase::Room::full, std::nullopt, false}),
                         NamedBy<&ListJoinCase::name>());

TEST_F(VoiceListRowsTest, TheListPageShowsTheChannelsOnceServedAndJoinsOne)
{
    calls->on("conversationsPage").answer(QVariantMap{{"items", QVariantList()}});
    calls->on("archivedCount").answer(qint64(0));
    startVoice();
    const VoiceChannel kitchen = keptChannel(QStringLiteral("Kitchen"));
    registerVoiceScreens(*voice);
    ASSERT_TRUE(ShellScreens::current().voiceRows);

    auto* screen = new ConversationsScreen({});
    place(screen);
    waitUntil([&] { return !screen->state()->loading(); }, 5000, "the list read");
    screen->state()->setTab(QStringLiteral("*voice"));
    drainEvents();
    ASSERT_EQ(screen->bodyShown(), QStringLiteral("rows"));
    EXPECT_EQ(screen->list()->item(0).key, QStringLiteral("voice-") + kitchen.room());
    EXPECT_EQ(screen->list()->shownTexts(0),
              (QStringList{QStringLiteral("Kitchen"), QStringLiteral("Nobody here · hop in any time")}));

    // Pressing the row joins its channel; the row then shows the user in it.
    QTest::mouseClick(screen->list()->viewport(), Qt::LeftButton, {},
                      screen->list()->itemRect(0).center().toPoint());
    waitUntil([&] { return voice->session() && voice->session()->joined(); }, 10000, "the join");
    drainEvents();
    clock.advance(verrin::kFrameMs);  // the channels' change shows with the next frame
    drainEvents();
    EXPECT_EQ(screen->list()->shownTexts(0),
              (QStringList{QStringLiteral("Kitchen"), QStringLiteral("Live"), QStringLiteral("You're in · just you")}));
}

}  // namespace voice_list_rows_test
