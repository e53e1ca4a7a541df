/*
 * Fills the shell's registry with factories that build the voice widgets when they are called, and
 * supplies the body of the voice section in the settings. The factories share one weak pointer to
 * the controller and test it on each call, so they can stay registered after the controller is
 * gone.
 */
#include "voice/ui/voice_screens.h"

#include "settings/kit/settings_panes.h"
#include "shell/art/icons.h"
#include "shell/ui/shell/shell_screens.h"
#include "voice/ui/call_banner.h"
#include "voice/ui/channel_screens.h"
#include "voice/ui/voice_list_rows.h"
#include "voice/ui/voice_pane.h"
#include "voice/ui/voice_screen.h"
#include "voice/voice.h"

#include <QPointer>
#include <QVBoxLayout>

namespace velan {

namespace {

QWidget* voiceScreensPlain(QWidget* parent)
{
    return new QWidget(parent);
}

}  // namespace

void registerVoiceScreens(Voice& voice)
{
    QPointer<Voice> v(&voice);
    ShellScreens& screens = ShellScreens::current();
    screens.voiceController = &voice;
    // One server per controller, however often the screens are registered.
    if (!screens.voiceRows || screens.voiceRows->parent() != &voice) screens.voiceRows = new VoiceListRows(voice, &voice);
    // Once the controller is gone, the two page factories still return an empty widget, while the
    // banner and the ring card return null.
    screens.voice = [v](QWidget* parent) -> QWidget* {
        return v ? static_cast<QWidget*>(new VoiceScreen(*v, parent)) : voiceScreensPlain(parent);
    };
    screens.newChannel = [v](QWidget* parent) -> QWidget* {
        return v ? static_cast<QWidget*>(new NewChannelScreen(*v, parent)) : voiceScreensPlain(parent);
    };
    screens.callBanner = [v](QWidget* parent, std::function<void()> onOpen) -> QWidget* {
        return v ? static_cast<QWidget*>(new CallBanner(*v, std::move(onOpen), parent)) : nullptr;
    };
    screens.ringCard = [v](QWidget* parent) -> QWidget* {
        return v ? static_cast<QWidget*>(new RingCard(*v, parent)) : nullptr;
    };
    // The pane follows the preferences itself, so it is built once.
    SettingsPanes::setPane(QStringLiteral("voice"), [v](QWidget*, SettingsModel& model) {
        // The inner builder may run after this lambda has returned, so it holds the model weakly
        // too and gives an empty list once either object is gone.
        const QPointer<SettingsModel> held(&model);
        return SettingsPane{PaneItem::views(QStringLiteral("voice"), [v, held](QWidget*) -> QList<QWidget*> {
            if (!v || !held) return {};
            return {new VoicePane(*v, held->state())};
        })};
    });
}

}  // namespace velan
