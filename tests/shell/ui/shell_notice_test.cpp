// What the voice controller must tell the user wherever they are shows as a
// danger toast over the shell.

#include "components/toast.h"
#include "core/app_state.h"
#include "fake_calls.h"
#include "shell/ui/navigator.h"
#include "shell/ui/shell/app_shell.h"
#include "shell/ui/shell/shell_screens.h"
#include "ui/shell_fixture.h"
#include "ui/voice_stand_in.h"

#include <QLabel>
#include <QVBoxLayout>

using namespace velan;

namespace shell_notice_test {

class ShellNoticeTest : public test::ShellFixture {
protected:
    ShellNoticeTest()
    {
        // The screens object is shared by the whole process, so it is cleared first and given the
        // voice pointer before any shell can be built. The destructor clears it again, or the next
        // test would find a pointer to a dead object.
        ShellScreens::current() = {};
        ShellScreens::current().voiceController = &voice;
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        provider = new verrin::VerrinToastProvider();
        layout->addWidget(new AppScope(&prefs, provider));
        auto* root = new Navigator();
        provider->setChild(root);
        root->push(new Route([](QWidget* host) { return new AppShell({}, host); }));
        window->resize(1000, 640);
        show();
        settle(400);
    }
    ~ShellNoticeTest() override
    {
        // Members of this class die before the base's window, so the widgets must go now, while
        // prefs and voice still exist.
        window.reset();
        ShellScreens::current() = {};
    }

    test::UsingFakeCalls calls;
    AppState prefs;
    test::VoiceStandIn voice;
    verrin::VerrinToastProvider* provider = nullptr;
};

TEST_F(ShellNoticeTest, TheVoiceControllersNoticesShowAsDangerToasts)
{
    Q_EMIT voice.notice(QStringLiteral("The call ended: that room is full"));
    test::drainEvents();
    verrin::VerrinToast* card = provider->currentCard();
    ASSERT_TRUE(card);
    auto* label = qobject_cast<QLabel*>(card->message());
    // A message that is not a plain label stops the test here, before the pointer is used.
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), QStringLiteral("The call ended: that room is full"));
    EXPECT_EQ(card->tone(), verrin::VerrinToastTone::danger);
}

}  // namespace shell_notice_test
