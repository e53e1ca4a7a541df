// The program's main road, in-process and offscreen: start-up as the host runs
// it, the pairing wizard driven by its buttons, the tests' phone reading the
// offer from the QR view and comparing the six digits, then the desktop shell
// over the new link.

#include "desktop/desktop_main.h"

#include "core/sms.h"
#include "desktop/desk.h"
#include "desktop/desk_store.h"
#include "desktop/link/phone_link.h"
#include "desktop/ui/desk_shell.h"
#include "desktop/ui/pair_wizard.h"
#include "fake_clock.h"
#include "fake_host.h"
#include "paired_start.h"
#include "run_task.h"
#include "settings/pairing_controls.h"
#include "shell/ui/common/text.h"
#include "shell/ui/shell/app_shell.h"
#include "test_phone.h"
#include "tokens/view/exact_lines.h"

#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace velan;
using namespace velan::test;

namespace first_pairing_test {

// Every text the window shows now.
QStringList textsShown(QWidget* root)
{
    // Texts are gathered by widget class, not by place on the screen, so callers may look for a
    // text but not rely on the order. isVisibleTo(root) leaves out what is hidden below the root,
    // whether or not the root itself is on a real screen.
    QStringList texts;
    for (ClampedText* text : root->findChildren<ClampedText*>())
        if (text->isVisibleTo(root)) texts << text->text();
    for (verrin::TextView* text : root->findChildren<verrin::TextView*>())
        if (text->isVisibleTo(root)) texts << text->text();
    for (QLabel* label : root->findChildren<QLabel*>())
        if (label->isVisibleTo(root)) texts << label->text();
    return texts;
}

// The label must match exactly. A stage without such a button gives nullptr, so the test asserts
// the result before it clicks.
PairButton* buttonNamed(PairWizard* wizard, const QString& label)
{
    for (PairButton* button : wizard->buttons())
        if (button->text() == label) return button;
    return nullptr;
}

class FirstPairingTest : public DesktopEndToEnd {
protected:
    void SetUp() override
    {
        phone.setName(QStringLiteral("Ada’s phone"));
        DesktopEndToEnd::SetUp();
    }

    // Looked up afresh at each call, because the content changes from the wizard to the shell
    // during the test.
    DeskHome* home() const
    {
        auto* app = root->findChild<DesktopApp*>();
        return app ? app->home() : nullptr;
    }
};

}  // namespace first_pairing_test

using namespace first_pairing_test;

TEST_F(FirstPairingTest, StartsWithTheWizardPairsThroughItsButtonsAndShowsTheShellOverTheLocalNetwork)
{
    // No relay: nothing leaves loopback.
    runTask(DeskStore(tmp.path()).savePrefs({{"relay", ""}}));
    DesktopStart how;
    how.environment = QProcessEnvironment();
    for (const auto& [name, value] : QList<QPair<QString, QString>>{
             {"VELAN_DESK_DIR", tmp.path()},
             {"VELAN_DESK_PEERS", QStringLiteral("127.0.0.1:%1").arg(phone.port())},
             {"VELAN_DESK_BONJOUR", "off"},
             {"VELAN_DESK_UPDATES", "off"}})
        how.environment.insert(name, value);
    Desktop* desktop = runTask(startDesktop(root.get(), std::move(how)));
    ASSERT_NE(desktop, nullptr);
    PhoneLink& link = *desktop->link;

    auto* wizard = qobject_cast<PairWizard*>(home()->content());
    ASSERT_NE(wizard, nullptr) << "no phone is paired yet";
    // The saved preference reaches the wizard some time after the start, so the test waits for it
    // before it presses anything.
    waitUntil([&] { return wizard->relayText().isEmpty(); }, 10000, "the saved empty relay");
    EXPECT_EQ(wizard->stage(), PairWizard::Stage::choosing);
    // What Qt draws by itself (the relay field's own menu, a tooltip) is in the program's face.
    EXPECT_EQ(QApplication::font().family(), QStringLiteral("Inter"));

    PairButton* show = buttonNamed(wizard, QStringLiteral("Show the pairing code"));
    ASSERT_NE(show, nullptr);
    QTest::mouseClick(show, Qt::LeftButton);
    waitUntil([&] { return wizard->stage() == PairWizard::Stage::showing; }, 10000, "the showing stage");
    ASSERT_NE(wizard->qrView(), nullptr);
    EXPECT_EQ(link.attempt()->offer.m, QStringLiteral("local"));

    // The phone scans the QR code.
    ASSERT_TRUE(phone.readOffer(wizard->qrView()->text()));
    EXPECT_EQ(phone.offerName(), QStringLiteral("Test computer"));
    waitUntil([&] { return wizard->stage() == PairWizard::Stage::comparing; }, 10000, "the six digits");
    // Two frames let the comparing stage be laid out before its texts are read.
    frames(2);
    // The phone's digits are read from the phone and compared with the link's own: the check a
    // user makes by eye before pressing the button.
    const QString code = phone.code();
    EXPECT_EQ(link.attempt()->code, code);
    EXPECT_TRUE(textsShown(root.get()).contains(QStringLiteral("Does Ada’s phone show the same six digits?")));

    PairButton* match = buttonNamed(wizard, QStringLiteral("They match"));
    ASSERT_NE(match, nullptr);
    QTest::mouseClick(match, Qt::LeftButton);
    // attempt() can be null, as it is at the end of pairing, so it is tested before the member is
    // read at each poll.
    waitUntil([&] { return link.attempt() && link.attempt()->deskConfirmed; }, 10000, "this side's confirmation");
    EXPECT_FALSE(link.paired()) << "nothing is kept until the phone confirms too";

    // The second half of the agreement. After it the home's content becomes the shell, so the
    // wizard and button pointers taken above are not used again.
    phone.sendEvent(QStringLiteral("confirmed"));
    waitUntil([&] { return qobject_cast<DeskShell*>(home()->content()) != nullptr; }, 10000, "the shell");
    ASSERT_TRUE(link.paired());
    EXPECT_EQ(link.paired()->name, QStringLiteral("Ada’s phone"));
    // A new store on the same folder reads what was written there, not what the running link holds
    // in memory.
    EXPECT_EQ(runTask(DeskStore(tmp.path()).load())->id, link.paired()->id) << "the pairing is kept";
    frames(1);
    EXPECT_EQ(link.attempt(), nullptr) << "the finished attempt is cleared after the shell's first frame";

    // Over the local network: the conversation list has no status line, and the phone page says so.
    waitUntil([&] { return link.via() == QStringLiteral("local"); }, 10000, "the session");
    auto* shell = qobject_cast<DeskShell*>(home()->content());
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(shell->status(), nullptr);
    shell->shell()->state()->settings(QStringLiteral("phone"));
    // At most 100 rounds of 4 frames, 400 in all. Running out does not fail here: the loop just
    // ends, and the checks below fail with the whole text of the window in their message.
    for (int i = 0; i < 100 && !textsShown(root.get()).join('\n').contains("Connected over the local network"); ++i)
        frames(4);
    const QString shown = textsShown(root.get()).join('\n');
    EXPECT_TRUE(shown.contains(QStringLiteral("Connected over the local network"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Ada’s phone"))) << shown.toStdString();
    EXPECT_TRUE(link.online());
}
