// The voice page: the list of channels without a call, and the call of three
// with levels, marks and a video; the grid's columns for the width.

#include "screens_fixture.h"

#include "settings/kit/settings_rows.h"
#include "shell/ui/common/icon_tap.h"
#include "shell/ui/common/page.h"
#include "shell/ui/common/text.h"
#include "shell/ui/ripple_avatar/ripple_avatar.h"
#include "test_names.h"
#include "voice/ui/call_dock.h"
#include "voice/ui/voice_screen.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>

using namespace velan;
using namespace velan::test;

namespace voice_screen_test {

class VoiceScreenTest : public ScreensFixture {
protected:
    VoiceScreen* showScreen()
    {
        auto* screen = new VoiceScreen(*voice);
        place(screen);
        return screen;
    }

    // Gives the labels in the order the page holds its actions. Actions that are not an IconTap
    // are passed over, so the lists compared below speak only of icon buttons.
    static QStringList actionLabels(const VoiceScreen* screen)
    {
        QStringList out;
        for (QWidget* action : screen->page()->options().actions) {
            if (auto* tap = qobject_cast<IconTap*>(action)) out << tap->options().label;
        }
        return out;
    }
};

TEST_F(VoiceScreenTest, WithoutChannelsOnlyTheCalloutAndTheNewChannelAction)
{
    startVoice();
    VoiceScreen* screen = showScreen();
    EXPECT_EQ(screen->page()->titleText()->text(), QStringLiteral("Voice"));
    EXPECT_EQ(actionLabels(screen), QStringList{QStringLiteral("New channel")});
    // Fatal, because the next lines dereference the callout.
    ASSERT_TRUE(screen->callout());
    EXPECT_TRUE(screen->callout()->isVisible());
    EXPECT_TRUE(screen->callout()->accessibleName().startsWith(QStringLiteral("Every group of friends")));
    EXPECT_TRUE(screen->rows().isEmpty());
    EXPECT_FALSE(shot().isNull());
}

TEST_F(VoiceScreenTest, ChannelsShowWhoIsInThemAndTheirOptions)
{
    startVoice();
    // Channels are kept before the screen is built, and the rows follow that order: Kitchen is row
    // 0 and Garden row 1.
    const VoiceChannel kitchen = keptChannel(QStringLiteral("Kitchen"));
    const VoiceChannel garden = keptChannel(QStringLiteral("Garden"));
    VoiceScreen* screen = showScreen();
    ASSERT_EQ(screen->rows().size(), 2);
    // The pointer is held on to so that a later check can tell an updated row from a new one with
    // the same text.
    ChannelRow* first = screen->rows()[0];
    EXPECT_EQ(first->channel().name(), QStringLiteral("Kitchen"));
    EXPECT_EQ(first->subtitle(), QStringLiteral("Nobody here"));
    EXPECT_EQ(first->value(), QStringLiteral("Join"));
    EXPECT_TRUE(first->options()) << "an own channel has its options";
    EXPECT_EQ(screen->callout(), nullptr);

    // Two people come into the kitchen: the row that stands there says so.
    CallMember ben(hub, kitchen, QStringLiteral("Ben"));
    CallMember cleo(hub, kitchen, QStringLiteral("Cleo"));
    ben.join();
    cleo.join();
    // The buddies carry the ids of the two call members, so they can be set only once those
    // members exist. Assigning the list announces nothing, which is why the signal is emitted by
    // hand.
    world->buddies = {Buddy(QStringLiteral("ben"), ben.id(), {}, QStringLiteral("Ben"), {}, QStringLiteral("yes"), 0),
                      Buddy(QStringLiteral("cleo"), cleo.id(), {}, QStringLiteral("Cleo"), {}, QStringLiteral("yes"), 0)};
    // Any change of the groups looks at every room again.
    Q_EMIT world->groupsChanged();
    // The look at the room goes through the hub and takes its time, so the row is read only after
    // both members are counted.
    waitUntil([&] { return voice->inChannel(kitchen).size() == 2; }, 10000, "the look at the room");
    drainEvents();
    ASSERT_EQ(screen->rows()[0], first) << "the row stays; only what it shows changes";
    // The order of the two names is not fixed, so they are compared as a set. "Ben, Cleo" and
    // "Cleo, Ben" both pass.
    const QStringList names = first->subtitle().split(QStringLiteral(", "));
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()), (QSet<QString>{QStringLiteral("Ben"), QStringLiteral("Cleo")}));
    EXPECT_EQ(first->value(), QStringLiteral("Join · 2"));

    // The options: copying the link marks it secret for clipboard managers.
    qobject_cast<IconTap*>(first->options())->activate();
    settle();
    EXPECT_EQ(choiceTexts(), (QStringList{QStringLiteral("Copy invite link"), QStringLiteral("Share with friends"),
                                          QStringLiteral("Remove channel")}));
    choose(QStringLiteral("Copy invite link"));
    const QMimeData* copied = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->text(), kitchen.link());
    EXPECT_EQ(copied->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));
    EXPECT_EQ(toastText(), QStringLiteral("Invite link copied. Anyone with it can join Kitchen from a browser."));

    // Removing the garden drops its row; the kitchen's row stays.
    qobject_cast<IconTap*>(screen->rows()[1]->options())->activate();
    settle();
    choose(QStringLiteral("Remove channel"));
    waitUntil([&] { return screen->rows().size() == 1; }, 5000, "the garden gone");
    // Compared by seed and not by name, since two channels could bear the same name.
    EXPECT_EQ(screen->rows()[0]->channel().seed(), kitchen.seed());
    Q_UNUSED(garden);
}

TEST_F(VoiceScreenTest, ACallOfThreeShowsEveryoneTheirLevelsMarksAndVideo)
{
    startVoice();
    const VoiceChannel kitchen = keptChannel(QStringLiteral("Kitchen"));
    VoiceScreen* screen = showScreen();
    // Watches the list's page through the call. A QPointer is needed because that page may be
    // deleted when the call's page takes its place.
    const QPointer<VelanPage> listPage = screen->page();
    CallMember ben(hub, kitchen, QStringLiteral("Ben"));
    CallMember cleo(hub, kitchen, QStringLiteral("Cleo"));
    // Both friends are in the room before the user joins, so the call starts with three people.
    ben.join();
    cleo.join();
    joinWith(kitchen, {&ben, &cleo});

    // The screen object is the same as before; panel() is set during a call and is null again
    // after leaving.
    ASSERT_TRUE(screen->panel()) << "the list turned into the call";
    EXPECT_EQ(screen->page()->titleText()->text(), QStringLiteral("Kitchen"));
    EXPECT_EQ(actionLabels(screen), QStringList{QStringLiteral("Copy invite link")});
    ASSERT_TRUE(screen->dock());
    // A copy of the line pointers, compared again after the levels change to show that no line was
    // made anew.
    const QList<PersonLine*> lines = screen->panel()->lines();
    ASSERT_EQ(lines.size(), 3);
    // The user's own line comes first. The other two stand in no fixed order, so their names are
    // compared as a set.
    EXPECT_EQ(lines[0]->name(), QStringLiteral("You"));
    EXPECT_EQ(lines[0]->avatar()->letter(), QStringLiteral("A")) << "the user's avatar takes the call's own name";
    QStringList others{lines[1]->name(), lines[2]->name()};
    EXPECT_EQ(QSet<QString>(others.begin(), others.end()), (QSet<QString>{QStringLiteral("Ben"), QStringLiteral("Cleo")}));
    EXPECT_FALSE(screen->panel()->grid()->isVisible()) << "no video yet";

    // Levels reach the avatars, nothing else is rebuilt.
    StageMedia* m = stage();
    ASSERT_TRUE(m);
    // The user's own level goes under "me", the others' under their ids. Cleo is left out on
    // purpose, and her level must stay at 0.
    m->setLevels({{QStringLiteral("me"), 0.3}, {ben.id(), 0.5}});
    drainEvents();
    EXPECT_DOUBLE_EQ(screen->panel()->line(QStringLiteral("me"))->avatar()->level(), 0.3);
    EXPECT_DOUBLE_EQ(screen->panel()->line(ben.id())->avatar()->level(), 0.5);
    EXPECT_DOUBLE_EQ(screen->panel()->line(cleo.id())->avatar()->level(), 0.0);
    EXPECT_EQ(screen->panel()->lines(), lines);

    // Cleo mutes: a red mark on her line.
    cleo.session->setMuted(true);
    // The mute travels over the hub to this side, so it has to be waited for.
    waitUntil([&] { return screen->panel()->line(cleo.id())->hasMuteMark(); }, 10000, "Cleo's mute mark");
    EXPECT_TRUE(screen->panel()->line(cleo.id())->avatar()->muted());

    // Ben turns video on: no tile until his stream has come; then the tile and the mark.
    runTask(ben.session->setVideo(true));
    waitUntil([&] { return voice->session()->member(ben.id())->video(); }, 10000, "Ben's video flag");
    drainEvents();
    // Ben's flag has arrived here, yet his line bears no mark: the flag alone is not enough, his
    // stream must be there too.
    EXPECT_FALSE(screen->panel()->line(ben.id())->hasVideoMark());
    EXPECT_TRUE(screen->panel()->grid()->tiles().isEmpty());
    m->addVideo(ben.id());
    drainEvents();
    EXPECT_TRUE(screen->panel()->line(ben.id())->hasVideoMark());
    ASSERT_EQ(screen->panel()->grid()->tiles().size(), 1);
    VideoTile* tile = screen->panel()->grid()->tiles()[0];
    EXPECT_EQ(tile->name(), QStringLiteral("Ben"));
    EXPECT_TRUE(tile->view()->ready());
    // Gives the new tile another turn of the event loop before its size and picture are measured.
    drainEvents();
    // One video: a single tile as wide as the panel, 4:3, showing Ben's picture.
    EXPECT_EQ(tile->width(), screen->panel()->grid()->width());
    // The 1.5 leaves room for rounding to whole pixels: a width of 401 asks for 300.75, and both
    // 300 and 301 pass.
    EXPECT_NEAR(tile->height(), tile->width() * 0.75, 1.5);
    const QImage image = shot();
    // The shot is of the whole window, so the tile's middle is first taken into window
    // coordinates.
    const QPoint middle = tile->mapTo(window.get(), tile->rect().center());
    // Widget coordinates are logical and the image has device pixels. At a ratio of 2 the point
    // (200, 150) is the pixel (400, 300).
    EXPECT_EQ(image.pixelColor(middle * image.devicePixelRatio()), QColor(Qt::blue));

    // Leaving from the dock turns the page back into the list.
    screen->dock()->leave()->activate();
    waitUntil([&] { return voice->session() == nullptr; }, 10000, "left");
    drainEvents();
    EXPECT_EQ(screen->panel(), nullptr);
    EXPECT_EQ(screen->rows().size(), 1);
    // Either outcome is right for the old list page, deleted or hidden. What must not happen is
    // that it still shows beside the new list.
    EXPECT_TRUE(listPage.isNull() || listPage->isHidden()) << "the call's page was a page of its own";
}

TEST_F(VoiceScreenTest, TheKeysMoveBetweenChannelsOpenTheirOptionsAndJoin)
{
    startVoice();
    keptChannel(QStringLiteral("Kitchen"));
    const VoiceChannel garden = keptChannel(QStringLiteral("Garden"));
    keptChannel(QStringLiteral("Attic"));
    VoiceScreen* screen = showScreen();
    // Keys are sent to the widget that has the focus, and Qt gives focus only within the active
    // window.
    window->activateWindow();
    ASSERT_EQ(screen->rows().size(), 3);
    // Looks the row up afresh on each call, so no pointer to a row is kept between key presses.
    auto press = [&](int i) { return screen->rows()[i]->row()->pressable(); };
    EXPECT_EQ(press(0)->label(), QStringLiteral("Kitchen, voice channel, nobody in it"));
    EXPECT_EQ(press(0)->accessibleDescription(), QStringLiteral("Nobody here"));

    // The focus reason says that the keyboard brought the focus here, as Tab would.
    press(0)->setFocus(Qt::TabFocusReason);
    // Sends the key to whatever has the focus at that moment, so each press goes on from where the
    // last one ended.
    auto key = [&](int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(k), mods);
        drainEvents();
    };
    // The index of the focused row, or -1 when the focus is elsewhere, which then fails the
    // comparison.
    auto current = [&]() -> int {
        for (int i = 0; i < screen->rows().size(); ++i)
            if (press(i)->hasFocus()) return i;
        return -1;
    };
    key(Qt::Key_Down);
    EXPECT_EQ(current(), 1);
    EXPECT_TRUE(press(1)->pressState().focused) << "the focus ring shows on the row the keys reached";
    key(Qt::Key_End);
    EXPECT_EQ(current(), 2);
    key(Qt::Key_Down);
    EXPECT_EQ(current(), 2) << "the last row stays current";
    key(Qt::Key_Home);
    EXPECT_EQ(current(), 0);
    // With three rows in view a page down from row 0 ends on row 2, and the page up below returns
    // to row 0.
    key(Qt::Key_PageDown);
    EXPECT_EQ(current(), 2) << "every row stands within one page";
    key(Qt::Key_PageUp);
    EXPECT_EQ(current(), 0);
    key(Qt::Key_Down);
    key(Qt::Key_Up);
    EXPECT_EQ(current(), 0);

    // Shift+F10 and the Menu key open the channel's options, Escape closes them.
    key(Qt::Key_F10, Qt::ShiftModifier);
    settle();
    EXPECT_EQ(choiceTexts(), (QStringList{QStringLiteral("Copy invite link"), QStringLiteral("Share with friends"),
                                          QStringLiteral("Remove channel")}));
    key(Qt::Key_Escape);
    settle();
    EXPECT_TRUE(choiceTexts().isEmpty());
    // Focus is put back on the row by hand, so the Menu key does not depend on where the focus
    // went when the sheet closed.
    press(0)->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Menu);
    settle();
    EXPECT_FALSE(choiceTexts().isEmpty());
    key(Qt::Key_Escape);
    settle();

    // Enter joins the row the keys are on, as a click does.
    press(0)->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Down);
    // One step down from Kitchen is Garden, row 1. The room check below would fail if Enter joined
    // the first row instead.
    key(Qt::Key_Return);
    waitUntil([&] { return voice->session() != nullptr; }, 10000, "the call");
    EXPECT_EQ(voice->session()->channel().room(), garden.room());
}

// One row of the table: so many videos in a panel so wide must give this number of columns. The
// name becomes part of the test's name, where GoogleTest takes only letters, digits and
// underscores and wants no name twice.
struct GridCase {
    std::string name;
    int videos;
    double width;
    int columns;
};

class VideoGridColumns : public ::testing::TestWithParam<GridCase> {};

TEST_P(VideoGridColumns, FollowTheWidth)
{
    // columns() is static and needs no widget, so the rule is checked with plain numbers.
    EXPECT_EQ(VideoGrid::columns(GetParam().videos, GetParam().width), GetParam().columns);
}

// Leaving gaps aside, the columns come out 200 wide for two videos at 400, 240 for three at 720
// and 300 for six at 1200. A lone video keeps one column even at 1200.
INSTANTIATE_TEST_SUITE_P(Widths, VideoGridColumns,
                         ::testing::Values(GridCase{"OneVideoIsOneColumn", 1, 1200, 1},
                                           GridCase{"TwoInANarrowPanelAreRaisedToTwo", 2, 400, 2},
                                           GridCase{"ThreeAt720AreThree", 3, 720, 3},
                                           GridCase{"SixAt1200AreFour", 6, 1200, 4}),
                         NamedBy<&GridCase::name>());

}  // namespace voice_screen_test
