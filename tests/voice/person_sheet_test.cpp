// The person sheet: the user's own switches, another member's "Mute for me",
// volume, friend request and copy, and a member who leaves while it is open.

#include "screens_fixture.h"

#include "components/switch.h"
#include "settings/kit/settings_rows.h"
#include "voice/ui/call_dock.h"
#include "voice/ui/person_sheet.h"

#include <QApplication>
#include <QClipboard>

using namespace velan;
using namespace velan::test;

namespace person_sheet_test {

// Runs each test with voice started, a kept "Kitchen" channel and a shown window. The helpers open
// a sheet through showPerson, as a page would, and find its rows by their visible titles.
class PersonSheetTest : public ScreensFixture {
protected:
    // The base set-up and startVoice come before the channel is made. The window must be exposed
    // before a test sends clicks or reads widths, since the volume clicks are computed from the
    // slider's laid-out width.
    void SetUp() override
    {
        ScreensFixture::SetUp();
        startVoice();
        kitchen.emplace(keptChannel(QStringLiteral("Kitchen")));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // Returns the sheet found on top once things have settled, or null if there is none. Close an
    // earlier sheet first, so that the result can't be mistaken for it.
    PersonSheet* open(const QString& id, const QString& name)
    {
        showPerson(page, *voice, voice->session(), id, name);
        settle();
        return top<PersonSheet>();
    }

    // Lists the rows in display order. A row that is not a SettingRow has no title to read, so it
    // appears as "(volume)"; a test can then compare both the set of rows and their order.
    static QStringList titles(const PersonSheet* sheet)
    {
        QStringList out;
        for (QWidget* w : sheet->rows()) {
            if (auto* row = qobject_cast<SettingRow*>(w)) out << row->options().title;
            else out << QStringLiteral("(volume)");
        }
        return out;
    }

    // Matches the whole title exactly and gives null when no row has it. Look a row up again after
    // a change that can alter its title, instead of keeping the old pointer.
    static SettingRow* rowTitled(const PersonSheet* sheet, const QString& title)
    {
        for (QWidget* w : sheet->rows()) {
            auto* row = qobject_cast<SettingRow*>(w);
            if (row && row->options().title == title) return row;
        }
        return nullptr;
    }

    // Optional because the channel can only be made in SetUp, after voice has started.
    std::optional<VoiceChannel> kitchen;
};

TEST_F(PersonSheetTest, TheUsersOwnSheetHoldsMuteAndDeafen)
{
    runTask(voice->join(*kitchen));
    PersonSheet* sheet = open(QStringLiteral("me"), QStringLiteral("You"));
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->subtitle(), QStringLiteral("You"));
    EXPECT_EQ(titles(sheet), (QStringList{QStringLiteral("Mute"), QStringLiteral("Deafen")}));
    auto* deafen = qobject_cast<verrin::VerrinSwitch*>(rowTitled(sheet, QStringLiteral("Deafen"))->options().trailing);
    ASSERT_TRUE(deafen);
    // This checks the way from switch to session; the mute step below checks the way back, from
    // session to switch.
    deafen->activate();
    drainEvents();
    EXPECT_TRUE(voice->session()->deafened());
    // A change from elsewhere shows on the switch.
    voice->session()->setMuted(true);
    drainEvents();
    auto* mute = qobject_cast<verrin::VerrinSwitch*>(rowTitled(sheet, QStringLiteral("Mute"))->options().trailing);
    EXPECT_TRUE(mute->value());

    // A press beside the card closes it.
    QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(5, 5));
    settle();
    EXPECT_EQ(top<PersonSheet>(), nullptr);
}

TEST_F(PersonSheetTest, AnotherMembersControlsAndLeaving)
{
    CallMember ben(hub, *kitchen, QStringLiteral("Ben"), QStringLiteral("ben"));
    ben.join();
    joinWith(*kitchen, {&ben});
    // The directory entry is what lets the friend request below find Ben. Without it the request
    // would end like the one for @gus in the next test.
    buddiesPort->directory.insert(QStringLiteral("ben"), ben.id());

    PersonSheet* sheet = open(ben.id(), QStringLiteral("Ben"));
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->subtitle(), QStringLiteral("@ben"));
    EXPECT_EQ(titles(sheet), (QStringList{QStringLiteral("Mute for me"), QStringLiteral("(volume)"),
                                          QStringLiteral("Add @ben as a friend"), QStringLiteral("Copy name")}));

    // Mute for me.
    auto* silence = qobject_cast<verrin::VerrinSwitch*>(rowTitled(sheet, "Mute for me")->options().trailing);
    EXPECT_EQ(silence->label(), QStringLiteral("Mute Ben for me"));
    silence->activate();
    drainEvents();
    EXPECT_TRUE(voice->silenced(ben.id()));
    // The choice must reach the media as well as the voice state, under the same member id.
    EXPECT_TRUE(stage()->peerMuted.value(ben.id()));

    // The volume: 1.02 snaps to 100%.
    auto* slider = sheet->findChild<VolumeSlider*>();
    ASSERT_TRUE(slider);
    EXPECT_EQ(slider->label(), QStringLiteral("Volume for Ben"));
    // The slider runs from 0 to 2 across its width, so a click at a quarter gives 0.25 * 2 = 0.5.
    // The tolerance covers the cut to whole pixels.
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(int(slider->width() * 0.25), 16));
    drainEvents();
    EXPECT_NEAR(voice->volumeOf(ben.id()), 0.5, 0.02);
    EXPECT_NEAR(slider->value(), 0.5, 0.02);
    // A click at 0.51 of the width stands for 0.51 * 2 = 1.02. The comparison is exact this time,
    // because a value that near to 1 has to land on it.
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(int(std::round(slider->width() * 0.51)), 16));
    drainEvents();
    EXPECT_DOUBLE_EQ(voice->volumeOf(ben.id()), 1.0);
    EXPECT_TRUE(sheet->findChildren<ClampedText*>().size() > 0);

    // Copy name: the username.
    rowTitled(sheet, "Copy name")->pressable()->activate();
    drainEvents();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("@ben"));
    EXPECT_EQ(toastText(), QStringLiteral("Copied"));

    // Asking Ben to be a friend: the row turns into the disabled "Friend request sent".
    rowTitled(sheet, "Add @ben as a friend")->pressable()->activate();
    // The request finishes later, so the toast marks its end. The list's change signal is then
    // sent by hand to make the sheet update its rows.
    waitUntil([&] { return toastText() == QStringLiteral("Asked @ben"); }, 5000, "asked");
    Q_EMIT buddies->changed();
    drainEvents();
    // The row is searched for by its new title, which also proves that the text has changed.
    SettingRow* sent = rowTitled(sheet, "Friend request sent");
    ASSERT_TRUE(sent);
    EXPECT_TRUE(sent->isOff());

    // Ben leaves: the controls go and the sheet says so.
    runTask(ben.session->leave());
    // The list holds only the other members: with Ben as the sole one it becomes empty although
    // the user is still in the call.
    waitUntil([&] { return voice->session()->members().isEmpty(); }, 10000, "Ben gone");
    drainEvents();
    EXPECT_EQ(sheet->subtitle(), QStringLiteral("Left the call"));
    EXPECT_TRUE(sheet->rows().isEmpty());
}

TEST_F(PersonSheetTest, AFriendsSheetHasNoFriendRowAndAFailedRequestSaysWhy)
{
    CallMember ben(hub, *kitchen, QStringLiteral("Ben"), QStringLiteral("ben"));
    CallMember guest(hub, *kitchen, QStringLiteral("Gus"), QStringLiteral("gus"));
    ben.join();
    guest.join();
    joinWith(*kitchen, {&ben, &guest});
    // The friendship is in place before the sheet opens, so its first set of rows already lacks
    // the friend request.
    befriend(QStringLiteral("ben"), QStringLiteral("id-ben"));

    PersonSheet* sheet = open(ben.id(), QStringLiteral("Ben"));
    EXPECT_EQ(titles(sheet), (QStringList{QStringLiteral("Mute for me"), QStringLiteral("(volume)"),
                                          QStringLiteral("Copy name")}));
    // Ben's sheet is closed so that the next open finds the one for Gus on top.
    QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(5, 5));
    settle();

    // Nobody has the username Gus claims: the failure's text, in the danger tone.
    PersonSheet* other = open(guest.id(), QStringLiteral("Gus"));
    rowTitled(other, "Add @gus as a friend")->pressable()->activate();
    // "(none)" is the text read while no toast is showing, so this waits for whichever toast comes
    // first and the next line checks its wording.
    waitUntil([&] { return toastText() != QStringLiteral("(none)"); }, 5000, "a toast");
    EXPECT_EQ(toastText(), QStringLiteral("Nobody has the username @gus."));
    EXPECT_EQ(toastTone(), verrin::VerrinToastTone::danger);
    // A failed request leaves the sheet open.
    ASSERT_TRUE(top<PersonSheet>());
}

}  // namespace person_sheet_test
