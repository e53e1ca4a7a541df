/*
 * Fills the tables of the shared settings screens with what the desktop takes from the chat, voice
 * and summary code. startDeskSettingsParts runs the shared registrations, then hands over
 * functions keyed by a section's id: summaries that return a line of text, and pages and panes
 * that return widgets or descriptions of them. These functions read the SettingsModel they are
 * given at each call, so their results follow the current state. Views that can outlast a call
 * hold the model through a QPointer, or tie their connections to their own widget.
 */
#include "desktop/ui/desk_settings_parts.h"

#include "chat/chat_background.h"
#include "chat/effect_layer.h"
#include "chat/effects.h"
#include "chat/settings/background_picker.h"
#include "chat/view/background_views.h"
#include "core/app_state.h"
#include "core/sms.h"
#include "core/summaries.h"
#include "settings/blocked_pane.h"
#include "settings/encryption_pane.h"
#include "settings/look_panes.h"
#include "settings/messages_pane.h"
#include "settings/kit/settings_panes.h"
#include "settings/me_pane.h"
#include "settings/own_sections.h"
#include "settings/phone_panes.h"
#include "settings/settings_screen.h"
#include "voice/voice_settings.h"

namespace velan {

namespace {

// What the encryption pane shows: another person, state or key builds it again.
QString deskEncryptionShape(const SettingsModel& model)
{
    // The computer's own key comes first; a missing key and an empty one give the same shape.
    QStringList parts{model.e2eMine.value_or(QString())};
    // Unit separators (0x1f) stand between a person's fields and record separators (0x1e) between
    // people, so neighbouring values can't run together. A key and two people make three parts
    // with two 0x1e between them; with nobody listed the shape is the key alone.
    for (const E2eState& person : model.e2eList)
        parts << QStringList{person.address(), person.state(), QString::number(person.verified()),
                             QString::number(person.changed()), QString::number(person.declined()),
                             person.friendState(), person.person() ? person.person()->label() : QString()}
                     .join(QChar(0x1f));
    return parts.join(QChar(0x1e));
}

// Every screen effect with its label and what sets it off, in the effects' order.
const QList<EffectEntry>& deskEffectEntries()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid and later calls make no new list.
    static const QList<EffectEntry> entries = [] {
        QList<EffectEntry> out;
        for (const ScreenEffect effect : screenEffects())
            out << EffectEntry{int(effect), effectLabel(effect), effectTriggers(effect)};
        return out;
    }();
    return entries;
}

// The chat's swatches and sample conversation for the appearance pane.
AppearanceViews deskAppearanceViews(AppState* state)
{
    // The preview function keeps the bare state pointer, so the state must outlive these views.
    AppearanceViews views;
    // Made under the page, so they read its theme from the start; the row takes them in.
    views.swatches = [](QWidget* context, const QString& selected, std::function<void(const QString&)> pick) -> QWidget* {
        auto* swatches = new BubbleSwatches(context);
        swatches->setSame(false);
        // Selected before the signal is connected, so setting the starting colour can't be
        // reported to `pick` as a choice.
        swatches->setSelected(selected);
        QObject::connect(swatches, &BubbleSwatches::picked, swatches, [pick](const QString& id) { pick(id); });
        return swatches;
    };
    views.select = [](QWidget* swatches, const QString& selected) {
        // The swatches come back as a plain QWidget; null or another kind of widget is left alone.
        if (auto* bubbles = qobject_cast<BubbleSwatches*>(swatches)) bubbles->setSelected(selected);
    };
    views.preview = [state](QWidget* context) -> QWidget* {
        auto* preview = new BackgroundPreview(context);
        preview->setBackground(ChatBackground::everyChat(*state));
        // With the preview as the connection's context, a change of state after the preview is
        // gone no longer calls the lambda.
        QObject::connect(state, &AppState::changed, preview,
                         [state, preview]() { preview->setBackground(ChatBackground::everyChat(*state)); });
        return preview;
    };
    return views;
}

// The model's refresh while some page still holds it; nothing to wait for once it is gone.
Future<void> deskEncryptionRefresh(const QPointer<SettingsModel>& model)
{
    if (model) return model->refresh();
    // Hands back a future that is already complete, so whoever waits on the refresh carries on
    // instead of hanging.
    Completer<void> done;
    done.complete();
    return done.future();
}

}  // namespace

void startDeskSettingsParts()
{
    startSettingsScreens();
    registerMePanes();
    // Listed only on the phone build; registered here so that its table finds them.
    registerPhonePanes();
    SettingsPanes::setSummary(QStringLiteral("appearance"), [](const SettingsModel& model) {
        return appearanceSummary(model.state(), bubbleColor(model.state().bubble()).label);
    });
    SettingsPanes::setSummary(QStringLiteral("background"), [](const SettingsModel& model) {
        return ChatBackground::everyChat(model.state()).label();
    });
    SettingsPanes::setPage(QStringLiteral("background"), [](QWidget* context, SettingsModel& model) -> QWidget* {
        BackgroundPickerOptions every;
        // The picker is given the address of the model's own state, not a copy, so that state has
        // to live as long as the picker uses it.
        every.prefs = &model.state();
        return new BackgroundPicker(every, context);
    });
    SettingsPanes::setSummary(QStringLiteral("voice"), [](const SettingsModel& model) {
        const VoiceSettings settings = VoiceSettings::of(&model.state());
        return voiceSummary(settings.kbps, settings.stereo, settings.video);
    });
    SettingsPanes::setPane(QStringLiteral("encryption"), [](QWidget*, SettingsModel& model) {
        // The pane's sheets answer after the phone does, by when every page may have given the model back.
        const QPointer<SettingsModel> held(&model);
        // These facts serve encryptionFound in this call only. The builder below gathers its own
        // through `held`, because it can run later, when the lists have changed.
        const EncryptionFacts facts{model.e2eList, model.e2eMine, &model.state(), Sms::onPhone()};
        return SettingsPane{PaneItem::views(
            deskEncryptionShape(model),
            [held](QWidget* context) {
                // The model is gone, so there is nothing to read and the page comes out empty.
                if (!held) return QList<QWidget*>();
                return encryptionPane(context, {held->e2eList, held->e2eMine, &held->state(), Sms::onPhone()},
                                      [held] { return deskEncryptionRefresh(held); });
            },
            encryptionFound(facts))};
    });
    SettingsPanes::setPane(QStringLiteral("appearance"), [](QWidget*, SettingsModel& model) {
        return appearancePane(model, deskAppearanceViews(&model.state()), Sms::onPhone());
    });
    SettingsPanes::setPane(QStringLiteral("emoji"), [](QWidget*, SettingsModel& model) { return emojiPane(model); });
    SettingsPanes::setPane(QStringLiteral("effects"), [](QWidget* context, SettingsModel& model) {
        return effectsPane(context, model, deskEffectEntries());
    });
    SettingsPanes::setPane(QStringLiteral("messages"), [](QWidget*, SettingsModel& model) {
        return messagesPane(model, Summaries::instance().modelState(), Sms::onPhone());
    });
    SettingsPanes::setPane(QStringLiteral("blocked"), [](QWidget* context, SettingsModel& model) {
        return blockedPane(context, model, Sms::onPhone());
    });
    // The host knows layers only as QWidget and effects only as int. The first function makes the
    // layer on a page, the second turns both back into their real types; a widget that is no
    // EffectLayer plays nothing.
    EffectsHost::setLayer({[](QWidget* page) -> QWidget* { return new EffectLayer(page); },
                           [](QWidget* layer, int effect, const QString& text) {
                               if (auto* effects = qobject_cast<EffectLayer*>(layer))
                                   effects->play(ScreenEffect(effect), text);
                           }});
}

}  // namespace velan
