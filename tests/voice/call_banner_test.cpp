// The call banner: its clock, who talks, mute and leave; the ring card and its join.

#include "screens_fixture.h"

#include "core/net/net_crypto.h"
#include "shell/ui/common/icon_tap.h"
#include "test_names.h"
#include "voice/ui/call_banner.h"

using namespace velan;
using namespace velan::test;

namespace call_banner_test {

struct ClockCase {
    std::string name;
    qint64 seconds;
    QString text;
};

class CallClock : public ::testing::TestWithParam<ClockCase> {};

TEST_P(CallClock, ReadsMinutesThenHours)
{
    EXPECT_EQ(voice_look::clock(GetParam().seconds), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Durations, CallClock,
                         ::testing::Values(ClockCase{"Zero", 0, "0:00"}, ClockCase{"AMinuteAndFive", 65, "1:05"},
                                           ClockCase{"JustUnderAnHour", 3599, "59:59"},
                                           ClockCase{"AnHourTwoMinutesFive", 3725, "1:02:05"}),
                         NamedBy<&ClockCase::name>());

class CallBannerTest : public ScreensFixture {};

TEST_F(CallBannerTest, NothingWithoutACallThenTheClockAndWhoTalks)
{
    startVoice();
    const VoiceChannel kitchen = keptChannel(QStringLiteral("Kitchen"));
    int opened = 0;
    auto* banner = new CallBanner(*voice, [&opened]() { ++opened; });
    place(banner);
    EXPECT_EQ(banner->sizeHint(), QSize(0, 0));
    EXPECT_EQ(banner->statusText(), QString());

    runTask(voice->join(kitchen));
    waitUntil([&] { return voice->session()->since().has_value(); }, 10000, "joined");
    drainEvents();
    EXPECT_GT(banner->sizeHint().height(), 0);
    EXPECT_EQ(banner->channelText(), QStringLiteral("Kitchen"));
    EXPECT_EQ(banner->statusText(), QStringLiteral("0:00 · just you"));
    EXPECT_EQ(banner->accessibleName(), QStringLiteral("In Kitchen, 1 connected. Open the call."));

    // The clock moves once a second.
    clock.advance(65'000);
    drainEvents();
    EXPECT_EQ(banner->statusText(), QStringLiteral("1:05 · just you"));

    // Three connected, nobody talking; then two talk while the muted user speaks loudly.
    CallMember ben(hub, kitchen, QStringLiteral("Ben"));
    CallMember cleo(hub, kitchen, QStringLiteral("Cleo"));
    ben.join();
    cleo.join();
    waitUntil([&] { return voice->session()->members().size() == 2 && !voice->nameOf(cleo.id()).startsWith("Some") &&
                           !voice->nameOf(ben.id()).startsWith("Some"); },
              10000, "both in");
    drainEvents();
    EXPECT_TRUE(banner->statusText().endsWith(QStringLiteral(" · 3 here"))) << banner->statusText().toStdString();
    voice->session()->setMuted(true);
    stage()->setLevels({{QStringLiteral("me"), 0.9}, {ben.id(), 0.2}, {cleo.id(), 0.3}});
    drainEvents();
    const QString first = voice->session()->members()[0].id() == ben.id() ? "Ben" : "Cleo";
    const QString second = first == "Ben" ? "Cleo" : "Ben";
    EXPECT_TRUE(banner->statusText().endsWith(" · " + first + ", " + second + " talking"))
        << banner->statusText().toStdString();
    EXPECT_EQ(banner->shownAvatars().size(), 2);
    EXPECT_EQ(banner->muteButton()->label(), QStringLiteral("Unmute"));
    EXPECT_EQ(banner->accessibleName(), QStringLiteral("In Kitchen, 3 connected, muted. Open the call."));

    // Unmuted, the user talks too and comes first; a silent level below the mark does not count.
    banner->muteButton()->activate();
    stage()->setLevels({{QStringLiteral("me"), 0.9}, {ben.id(), 0.04}, {cleo.id(), 0.3}});
    drainEvents();
    EXPECT_FALSE(voice->session()->muted());
    EXPECT_TRUE(banner->statusText().endsWith(QStringLiteral(" · Ann, Cleo talking"))) << banner->statusText().toStdString();

    // Pressing the banner opens the call; its leave button ends it and the banner goes.
    QTest::mouseClick(banner, Qt::LeftButton, {}, QPoint(40, banner->height() / 2));
    EXPECT_EQ(opened, 1);
    banner->leaveButton()->activate();
    waitUntil([&] { return voice->session() == nullptr; }, 10000, "left");
    drainEvents();
    EXPECT_EQ(banner->sizeHint(), QSize(0, 0));
    EXPECT_EQ(opened, 1);
}

TEST_F(CallBannerTest, FourTalkingShowAllNamesAndThreeAvatars)
{
    startVoice();
    const VoiceChannel kitchen = keptChannel(QStringLiteral("Kitchen"));
    auto* banner = new CallBanner(*voice, {});
    place(banner);
    CallMember a(hub, kitchen, QStringLiteral("Ada"));
    CallMember b(hub, kitchen, QStringLiteral("Bo"));
    CallMember c(hub, kitchen, QStringLiteral("Cy"));
    a.join();
    b.join();
    c.join();
    joinWith(kitchen, {&a, &b, &c});
    stage()->setLevels({{QStringLiteral("me"), 0.5}, {a.id(), 0.5}, {b.id(), 0.5}, {c.id(), 0.5}});
    drainEvents();
    const QString status = banner->statusText();
    for (const char* name : {"Ann", "Ada", "Bo", "Cy"}) EXPECT_TRUE(status.contains(QLatin1String(name))) << name;
    EXPECT_TRUE(status.startsWith(QStringLiteral("0:00 · Ann, ")));
    EXPECT_EQ(banner->shownAvatars().size(), 3);
}

class RingCardTest : public ScreensFixture {
protected:
    // A group the user is in with Mia, who rings it.
    void ringFromMia()
    {
        mia = NetKeys::generate().id();
        world->groupList = {Group::from(
            {{"id", "g1"},
             {"name", "Climbers"},
             {"members", QVariantList{QVariantMap{{"id", NetKeys::generate().id()}, {"me", true}},
                                      QVariantMap{{"id", mia}, {"name", "Mia"}}}}})};
        Q_EMIT world->groupsChanged();
        world->receive(mia, {{"t", "ring"}, {"g", "g1"}, {"n", "Mia"}});
        drainEvents();
    }
    QString mia;
};

TEST_F(RingCardTest, NotNowHidesTheCardAndALaterRingShowsItAgain)
{
    startVoice();
    auto* card = new RingCard(*voice);
    place(card);
    EXPECT_EQ(card->sizeHint(), QSize(0, 0));
    ringFromMia();
    ASSERT_TRUE(card->showing());
    EXPECT_GT(card->sizeHint().height(), 0);
    EXPECT_EQ(card->channelText(), QStringLiteral("Climbers"));
    EXPECT_EQ(card->callerText(), QStringLiteral("Mia is calling the group"));
    EXPECT_FALSE(shot().isNull());

    card->notNow()->activate();
    drainEvents();
    EXPECT_FALSE(card->showing());
    EXPECT_EQ(card->sizeHint(), QSize(0, 0));

    world->receive(mia, {{"t", "ring"}, {"g", "g1"}, {"n", "Mia again"}});
    drainEvents();
    EXPECT_EQ(card->callerText(), QStringLiteral("Mia again is calling the group"));
}

TEST_F(RingCardTest, JoinStartsTheGroupsCallAndTheCardGoes)
{
    startVoice();
    auto* card = new RingCard(*voice);
    place(card);
    ringFromMia();
    waitUntil([&] { return voice->route() && voice->hub()->isAccepted(); }, 10000, "hub route");
    ASSERT_TRUE(card->showing());
    card->join()->activate();
    waitUntil([&] { return voice->session() != nullptr; }, 10000, "the call");
    drainEvents();
    EXPECT_EQ(voice->session()->channel().seed(), VoiceChannel::ofGroup("g1", "Climbers").seed());
    EXPECT_FALSE(card->showing());
    EXPECT_EQ(card->sizeHint(), QSize(0, 0));
}

}  // namespace call_banner_test
