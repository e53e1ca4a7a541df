// Making a channel (named or not, shared with chosen friends, joined at once)
// and sharing one with a friend: the toasts count the friends picked, and say
// when the friend network could take it to none of them.

#include "screens_fixture.h"

#include "components/switch.h"
#include "settings/kit/settings_rows.h"
#include "shell/ui/common/page.h"
#include "shell/ui/common/text.h"
#include "test_names.h"
#include "voice/ui/channel_screens.h"
#include "voice/ui/voice_screen.h"

#include <QApplication>
#include <QLineEdit>

using namespace velan;
using namespace velan::test;

namespace channel_screens_test {

// Checks making a voice channel and sharing one with friends, from the wording of the toast up to
// the whole screens. The wording is tested first as a plain function of two counts. The screen
// tests then open a page, fill in its field or press its rows, and judge the result by the toast,
// the session, the route stack and the messages recorded in world->sent. Whether a friend can be
// reached depends on world->known and world->via, so these are set, or left alone, before a row is
// pressed.
struct SharedCase {
    std::string name;
    int asked;
    int reached;
    QString text;
};

class SharedToast : public ::testing::TestWithParam<SharedCase> {};

TEST_P(SharedToast, CountsThePickedAndSaysWhenNoneWasReached)
{
    EXPECT_EQ(sharedText(QStringLiteral("Hangout"), GetParam().asked, GetParam().reached), GetParam().text);
}

// The number in the text is the number asked, so two asked and one reached still reads "shared
// with 2". The number reached matters only when it is 0 and somebody was asked; with nobody asked,
// the text just says the channel was made.
INSTANTIATE_TEST_SUITE_P(Counts, SharedToast,
                         ::testing::Values(SharedCase{"NobodyPicked", 0, 0, "Hangout made"},
                                           SharedCase{"AllReached", 2, 2, "Hangout shared with 2"},
                                           SharedCase{"SomeReached", 2, 1, "Hangout shared with 2"},
                                           SharedCase{
                                               "NoneReached", 2, 0,
                                               "Hangout shared with 2, but it couldn't be sent from this computer"}),
                         NamedBy<&SharedCase::name>());

class ChannelScreensTest : public ScreensFixture {
protected:
    // Gives null if the page on top is of another kind. The page is given time to settle before it
    // is looked up.
    NewChannelScreen* openNew()
    {
        openNewChannel(page, *voice);
        settle();
        return top<NewChannelScreen>();
    }
};

TEST_F(ChannelScreensTest, WithoutFriendsABlankNameMakesVoiceAndJoinsIt)
{
    startVoice();
    keptChannel(QStringLiteral("Kitchen"));  // the hub connection stands
    NewChannelScreen* screen = openNew();
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->page()->titleText()->text(), QStringLiteral("Voice call"));
    EXPECT_TRUE(screen->friendRows().isEmpty());
    EXPECT_EQ(screen->shareHint(),
              QStringLiteral("Add friends by username (Settings › Me › Friends) to share channels with them."));
    // Three blanks instead of an empty field, so the test also covers a name that is empty only
    // after trimming.
    QTest::keyClicks(screen->nameField()->findChild<QLineEdit*>(), QStringLiteral("   "));
    screen->startRow()->pressable()->activate();
    waitUntil([&] { return top<VoiceScreen>() != nullptr; }, 10000, "the voice page in its place");
    EXPECT_EQ(toastText(), QStringLiteral("Voice made"));
    ASSERT_TRUE(voice->session());
    EXPECT_EQ(voice->session()->channel().name(), QStringLiteral("Voice"));
    // Two routes are the page the test started from and the voice page. Had the voice page been
    // pushed on top, there would be three.
    EXPECT_EQ(root->routes().size(), 2) << "the new-channel page gave its place to the voice page";
}

TEST_F(ChannelScreensTest, ChosenFriendsAreSharedWithAndTheToastCountsThem)
{
    startVoice();
    keptChannel(QStringLiteral("Kitchen"));
    const Buddy bea = befriend(QStringLiteral("bea"), QStringLiteral("id-bea"));
    const Buddy max = befriend(QStringLiteral("max"), QStringLiteral("id-max"));
    const Buddy sam = befriend(QStringLiteral("sam"), QStringLiteral("id-sam"));
    // All three friends can be reached, so the count of 1 in the toast comes from the choice alone
    // and not from failed sending.
    world->known = {bea.id(), max.id(), sam.id()};
    world->via = QStringLiteral("hub");
    NewChannelScreen* screen = openNew();
    ASSERT_EQ(screen->friendRows().size(), 3);
    EXPECT_EQ(screen->shareHint(), QStringLiteral("They can see who's in it and hop in any time."));
    EXPECT_EQ(screen->friendRows()[0]->options().title, QStringLiteral("@bea"));
    auto toggleOf = [&](int i) { return qobject_cast<verrin::VerrinSwitch*>(screen->friendRows()[i]->options().trailing); };
    // Bea is switched on, Max is never touched, and Sam is switched on and off again. Both a
    // friend never chosen and one withdrawn must stay out of the set.
    toggleOf(0)->activate();
    toggleOf(2)->activate();
    toggleOf(2)->activate();  // switched off again
    drainEvents();
    EXPECT_EQ(screen->chosen(), QSet<QString>{bea.id()});
    QTest::keyClicks(screen->nameField()->findChild<QLineEdit*>(), QStringLiteral("Hangout"));
    screen->startRow()->pressable()->activate();
    waitUntil([&] { return top<VoiceScreen>() != nullptr; }, 10000, "the voice page");
    EXPECT_EQ(toastText(), QStringLiteral("Hangout shared with 1"));
    // One chosen friend means one message, and it carries the channel's name under the key "n".
    ASSERT_EQ(world->sent.size(), 1);
    EXPECT_EQ(world->sent[0].to, bea.id());
    EXPECT_EQ(world->sent[0].body.value("n"), QStringLiteral("Hangout"));
}

TEST_F(ChannelScreensTest, SharingOneAtATimeSaysWhenItCouldNotBeSent)
{
    startVoice();
    const VoiceChannel kitchen = keptChannel(QStringLiteral("Kitchen"));
    openShareChannel(page, *voice, kitchen);
    settle();
    auto* none = top<ShareChannelScreen>();
    ASSERT_TRUE(none);
    // With no friends there is still one row, a disabled one that says so. The number of rows
    // therefore cannot tell an empty list from a single friend; the title and the off state can.
    ASSERT_EQ(none->rows().size(), 1);
    EXPECT_EQ(none->rows()[0]->options().title, QStringLiteral("No friends added by username yet"));
    EXPECT_TRUE(none->rows()[0]->isOff());
    // The page is closed and opened anew after the friend is added, so its list is built with Bea
    // in it.
    root->pop();
    settle();

    const Buddy bea = befriend(QStringLiteral("bea"), QStringLiteral("id-bea"));
    openShareChannel(page, *voice, kitchen);
    settle();
    auto* screen = top<ShareChannelScreen>();
    EXPECT_EQ(screen->page()->titleText()->text(), QStringLiteral("Share Kitchen"));
    ASSERT_EQ(screen->rows().size(), 1);
    EXPECT_EQ(screen->rows()[0]->options().value, QStringLiteral("Share"));
    // No route to Bea, as on this program: the toast says it was not sent.
    screen->rows()[0]->pressable()->activate();
    waitUntil([&] { return toastText() != QStringLiteral("(none)"); }, 5000, "a toast");
    EXPECT_EQ(toastText(), QStringLiteral("Shared with @bea, but it couldn't be sent from this computer"));
    // Only the route to Bea changes here. The same row on the same page is pressed again, so a
    // share that could not be sent must leave the row usable.
    world->known = {bea.id()};
    world->via = QStringLiteral("hub");
    screen->rows()[0]->pressable()->activate();
    // The first toast leaves in time; the second follows it.
    waitUntil(
        [&] {
            // Toasts here run on the fixture's clock, so each poll moves it on by half a second.
            // Without that the first toast would stay up and the second would never be seen.
            clock.advance(500);
            return toastText() == QStringLiteral("Shared with @bea");
        },
        10000, "shared");
}

}  // namespace channel_screens_test
