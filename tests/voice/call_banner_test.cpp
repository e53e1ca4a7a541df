// The call banner: its clock, who talks, mute and leave; the ring card and its join.

#include "screens_fixture.h"

#include "components/glass.h"
#include "core/net/net_crypto.h"
#include "shell/ui/common/icon_tap.h"
#include "test_names.h"
#include "voice/ui/call_banner.h"
#include "voice/ui/call_dock.h"

#include <QPainter>
#include <QScreen>

using namespace velan;
using namespace velan::test;

namespace call_banner_test {

// One row of the clock table: the name labels the case in test listings, and the text is what
// voice_look::clock() must give for that many seconds.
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

// The rows sit around the two places where the format changes. 3599 is 59 minutes and 59 seconds
// and still shows no hours; 3725 is 3600 + 120 + 5, and behind an hour the minutes are padded to
// two digits.
INSTANTIATE_TEST_SUITE_P(Durations, CallClock,
                         ::testing::Values(ClockCase{"Zero", 0, "0:00"}, ClockCase{"AMinuteAndFive", 65, "1:05"},
                                           ClockCase{"JustUnderAnHour", 3599, "59:59"},
                                           ClockCase{"AnHourTwoMinutesFive", 3725, "1:02:05"}),
                         NamedBy<&ClockCase::name>());

class CallBannerTest : public ScreensFixture {};

// Follows one banner through a whole call, from no call to leaving, with the test's clock and
// hand-set levels in place of passing time and sound.
TEST_F(CallBannerTest, NothingWithoutACallThenTheClockAndWhoTalks)
{
    startVoice();
    const VoiceChannel kitchen = keptChannel(QStringLiteral("Kitchen"));
    int opened = 0;
    auto* banner = new CallBanner(*voice, [&opened]() { ++opened; });
    place(banner);
    // Without a call the banner stays in the layout but asks for no room.
    EXPECT_EQ(banner->sizeHint(), QSize(0, 0));
    EXPECT_EQ(banner->statusText(), QString());

    runTask(voice->join(kitchen));
    // The end of join() alone is not enough here: the clock text needs the call's start time, so
    // the test waits for that too.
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
    // members() leaves out the user, so two members make "3 here" below. Names beginning with
    // "Some" are waited out, because the later checks need the real ones.
    waitUntil([&] { return voice->session()->members().size() == 2 && !voice->nameOf(cleo.id()).startsWith("Some") &&
                           !voice->nameOf(ben.id()).startsWith("Some"); },
              10000, "both in");
    drainEvents();
    EXPECT_TRUE(banner->statusText().endsWith(QStringLiteral(" · 3 here"))) << banner->statusText().toStdString();
    voice->session()->setMuted(true);
    // The user has the highest level of the three but is muted, so only the other two may be named
    // as talking.
    stage()->setLevels({{QStringLiteral("me"), 0.9}, {ben.id(), 0.2}, {cleo.id(), 0.3}});
    drainEvents();
    // Which of the two comes first is not fixed by the test, so the expected order is read from
    // the session.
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
    // Still one: pressing the leave button did not also count as a press on the banner.
    EXPECT_EQ(opened, 1);
}

// Compares the number of pending timers with and without a banner, once before any call and once
// after a call has ended.
TEST_F(CallBannerTest, ItsClockRunsOnlyDuringACall)
{
    startVoice();
    const VoiceChannel kitchen = keptChannel(QStringLiteral("Kitchen"));
    // The timers a banner keeps on the clock: those its removal cancels.
    const auto timersOf = [this](CallBanner* banner) {
        settle();
        // A difference is taken because others may keep timers on the same clock. The banner is
        // deleted in the process, so each one can be measured only once.
        const int with = clock.pendingTimers();
        delete banner;
        drainEvents();
        return with - clock.pendingTimers();
    };
    auto* before = new CallBanner(*voice, [] {});
    place(before);
    EXPECT_EQ(timersOf(before), 0);

    auto* banner = new CallBanner(*voice, [] {});
    place(banner);
    runTask(voice->join(kitchen));
    waitUntil([&] { return voice->session() && voice->session()->since().has_value(); }, 10000, "joined");
    drainEvents();
    clock.advance(2'000);
    drainEvents();
    // Shows that the clock did run during the call, so the zero below means it stopped and not
    // that it never started.
    EXPECT_EQ(banner->statusText(), QStringLiteral("0:02 · just you"));

    banner->leaveButton()->activate();
    waitUntil([&] { return voice->session() == nullptr; }, 10000, "left");
    EXPECT_EQ(timersOf(banner), 0);
}

// One-pixel stripes of black and white: sharp under clear glass, an even grey
// under a blur.
class BarStripes : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // Even columns are white and odd ones black, so at a pixel ratio of 1 neighbouring pixels
        // differ by the full 255.
        for (int x = 0; x < width(); ++x) p.fillRect(x, 0, 1, height(), x % 2 ? Qt::black : Qt::white);
    }
};

// The largest step between neighbouring pixels along a line just inside a bar's top edge.
int barSharpestStep(const QImage& shot, const QRect& bar)
{
    // Returns a grey difference from 0 to 255: near 255 over bare stripes, near 0 where they are
    // blurred. A stretch as long as the bar is high is left out at both ends, so the bar's own
    // edges do not count; a bar no wider than twice its height gives 0.
    const int y = bar.top() + 5;
    int most = 0;
    for (int x = bar.left() + bar.height(); x < bar.right() - bar.height(); ++x)
        most = std::max(most, std::abs(qGray(shot.pixel(x, y)) - qGray(shot.pixel(x + 1, y))));
    return most;
}

// Counts the paint events of one widget.
class BarPaints : public QObject {
public:
    // The widget owns the counter, so the two go together and nobody has to delete it.
    explicit BarPaints(QWidget* widget) : QObject(widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) ++count;
        // False lets the event go on to the widget, which still paints as usual.
        return false;
    }
};

// Puts a counter in front of the function that grabs what lies behind a glass surface, so tests
// can tell a fresh grab from a reused backdrop. The real grab still runs. The hook is shared by
// all kept backdrops, so the destructor must put the earlier function back: the counter writes to
// this object.
class BarBackdropTest : public CallBannerTest {
protected:
    BarBackdropTest()
    {
        before = verrin::KeptBackdrop::setGrab([this](QWidget* surface, const QRect& area) {
            ++grabs;
            return verrin::grabBehind(surface, area);
        });
    }
    ~BarBackdropTest() override { verrin::KeptBackdrop::setGrab(before); }

    // What the window shows, in device pixels, read without painting it again.
    QImage onScreen() const
    {
        // Lets pending repaints happen first, so the picture shows the current state.
        drainEvents();
        return window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    }
    QRect onScreen(QWidget* w) const
    {
        // Goes from widget to device pixels, the unit of the picture. At a ratio of 2, a bar at
        // (20, 20) sized 420 by 48 becomes (40, 40) and 840 by 96.
        const qreal ratio = window->devicePixelRatioF();
        const QRect r(w->mapTo(window.get(), QPoint(0, 0)), w->size());
        return QRect((r.topLeft() * ratio), (r.size() * ratio));
    }

    // Returns with the call running. A CallDock takes the session when it is made, so this has to
    // come before it.
    void joinKitchen()
    {
        startVoice();
        runTask(voice->join(keptChannel(QStringLiteral("Kitchen"))));
        waitUntil([&] { return voice->session() && voice->session()->since().has_value(); }, 10000, "joined");
    }

    verrin::KeptBackdrop::Grab before;
    int grabs = 0;
};

TEST_F(BarBackdropTest, TheBannerAndTheDockBlurWhatLiesBehindThem)
{
    joinKitchen();
    auto* stripes = new BarStripes();
    stripes->setMinimumHeight(400);
    place(stripes);
    auto* banner = new CallBanner(*voice, [] {});
    auto* dock = new CallDock(*voice, voice->session());
    // As children of the stripes the bars lie on top of them, which gives the glass something
    // sharp to blur.
    banner->setParent(stripes);
    dock->setParent(stripes);
    banner->setGeometry(20, 20, 420, std::max(48, banner->sizeHint().height()));
    dock->setGeometry(QRect(QPoint(20, 200), dock->sizeHint()));
    banner->show();
    dock->show();
    settle();
    const QImage shot = onScreen();
    // The stripes beside the bars are as sharp as they come.
    const QRect open = onScreen(stripes);
    // The band from 150 to 170 lies between the banner at 20 and the dock at 200. It proves that
    // the picture itself is sharp, without which the low values under the bars would mean nothing.
    EXPECT_GT(barSharpestStep(shot, QRect(open.left(), open.top() + 150, open.width(), 20)), 200);
    EXPECT_LT(barSharpestStep(shot, onScreen(banner)), 8);
    EXPECT_LT(barSharpestStep(shot, onScreen(dock)), 8);
}

// Checks both sides of keeping a backdrop: a change behind the banner must reach the glass with
// one new grab, and the banner's own repaints must cause none.
TEST_F(BarBackdropTest, TheBannerShowsAChangeBehindItAndTicksWithoutGrabbing)
{
    joinKitchen();
    auto* ground = new QWidget();
    ground->setMinimumHeight(200);
    place(ground);
    // Made before the banner under the same parent, so it stays below it.
    auto* behind = new QWidget(ground);
    behind->setAutoFillBackground(true);
    behind->setGeometry(0, 0, 500, 200);
    behind->show();
    const auto paintBehind = [behind](const QColor& colour) {
        QPalette palette = behind->palette();
        palette.setColor(QPalette::Window, colour);
        behind->setPalette(palette);
    };
    paintBehind(Qt::red);
    auto* banner = new CallBanner(*voice, [] {});
    banner->setParent(ground);
    banner->setGeometry(20, 20, 420, std::max(48, banner->sizeHint().height()));
    banner->show();
    settle();
    // Between the status line and the buttons only the glass shows.
    const QRect bar = onScreen(banner);
    // Three fifths along the bar, at half its height.
    const QPoint glass(bar.left() + bar.width() * 3 / 5, bar.center().y());
    const QColor overRed = onScreen().pixelColor(glass);

    // Grabs made while the window was being set up do not count.
    grabs = 0;
    paintBehind(Qt::blue);
    const QColor overBlue = onScreen().pixelColor(glass);
    EXPECT_EQ(grabs, 1);
    // The glass lets the ground through only in part, so the test asks for a shift of more than 15
    // in red and in blue, not for the pure colours.
    EXPECT_GT(overRed.red() - overBlue.red(), 15);
    EXPECT_GT(overBlue.blue() - overRed.blue(), 15);

    // Levels and the clock repaint the banner over the kept backdrop.
    grabs = 0;
    auto* paints = new BarPaints(banner);
    stage()->setLevels({{QStringLiteral("me"), 0.5}});
    drainEvents();
    ASSERT_TRUE(banner->statusText().endsWith(QStringLiteral("Ann talking"))) << banner->statusText().toStdString();
    clock.advance(CallBanner::tickMs);
    drainEvents();
    // One paint for the levels and one for the tick. Without this check, a banner that never
    // repainted would also pass with no grabs.
    EXPECT_GE(paints->count, 2);
    EXPECT_EQ(grabs, 0);
    // The same colour as before shows that the repaints still drew the blue backdrop.
    EXPECT_EQ(onScreen().pixelColor(glass), overBlue);
}

// Four people talk at once, the user among them: the text must name them all while the avatars
// stop at three.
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
    // The order of the other three is not fixed by the test, so only their presence is checked;
    // the user's place at the front is checked next.
    for (const char* name : {"Ann", "Ada", "Bo", "Cy"}) EXPECT_TRUE(status.contains(QLatin1String(name))) << name;
    EXPECT_TRUE(status.startsWith(QStringLiteral("0:00 · Ann, ")));
    EXPECT_EQ(banner->shownAvatars().size(), 3);
}

// Gives the ring card tests a group and a ring from one of its members, sent as a received
// message.
class RingCardTest : public ScreensFixture {
protected:
    // A group the user is in with Mia, who rings it.
    void ringFromMia()
    {
        // A new id on each call, kept so that a test can let the same caller ring again.
        mia = NetKeys::generate().id();
        world->groupList = {Group::from(
            {{"id", "g1"},
             {"name", "Climbers"},
             {"members", QVariantList{QVariantMap{{"id", NetKeys::generate().id()}, {"me", true}},
                                      QVariantMap{{"id", mia}, {"name", "Mia"}}}}})};
        // The list was set directly on the field, so the change is announced by hand, and before
        // the ring that refers to group "g1".
        Q_EMIT world->groupsChanged();
        world->receive(mia, {{"t", "ring"}, {"g", "g1"}, {"n", "Mia"}});
        drainEvents();
    }
    QString mia;
};

// Putting a ring off must hide only that ring and not silence the group for later ones.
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

    // The same caller and group with another name, so the text checked below can only come from
    // this second ring.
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
    // The call goes through the hub, so the test waits for a route and an accepted connection
    // before it presses join.
    waitUntil([&] { return voice->route() && voice->hub()->isAccepted(); }, 10000, "hub route");
    // The wait above takes real time, and the card must still be there to be pressed.
    ASSERT_TRUE(card->showing());
    card->join()->activate();
    waitUntil([&] { return voice->session() != nullptr; }, 10000, "the call");
    drainEvents();
    // Equal seeds show that the call runs on the channel derived from the group that rang and not
    // on some other one.
    EXPECT_EQ(voice->session()->channel().seed(), VoiceChannel::ofGroup("g1", "Climbers").seed());
    EXPECT_FALSE(card->showing());
    EXPECT_EQ(card->sizeHint(), QSize(0, 0));
}

}  // namespace call_banner_test
