#include "desktop/ui/desk_settings_parts.h"

#include "chat/chat_background.h"
#include "chat/effect_layer.h"
#include "core/app_state.h"
#include "settings/kit/settings_panes.h"
#include "settings/own_sections.h"
#include "settings/settings_screen.h"
#include "voice/voice_settings.h"

namespace velan {

void startDeskSettingsParts()
{
    startSettingsScreens();
    SettingsPanes::setSummary(QStringLiteral("appearance"), [](const SettingsModel& model) {
        return appearanceSummary(model.state(), bubbleColor(model.state().bubble()).label);
    });
    SettingsPanes::setSummary(QStringLiteral("background"), [](const SettingsModel& model) {
        return ChatBackground::everyChat(model.state()).label();
    });
    SettingsPanes::setSummary(QStringLiteral("voice"), [](const SettingsModel& model) {
        const VoiceSettings settings = VoiceSettings::of(&model.state());
        return voiceSummary(settings.kbps, settings.stereo, settings.video);
    });
    EffectsHost::setLayer({[](QWidget* page) -> QWidget* { return new EffectLayer(page); },
                           [](QWidget* layer, int effect, const QString& text) {
                               if (auto* effects = qobject_cast<EffectLayer*>(layer))
                                   effects->play(ScreenEffect(effect), text);
                           }});
}

}  // namespace velan
