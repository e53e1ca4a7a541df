/*
 * Mutes texts whose conversation sits in one of four sections, and describes the switches for
 * quiet hours. The settings rows, the summary line and the incoming hook meet only in the
 * preference keys, so a key renamed in one of them must be renamed in the others. The hook acts on
 * "kinds" alone; "hours" and "everyone" are offered and summed up here but not read by it.
 */
#include "plugins/quiet_plugin.h"

#include "shell/art/icons.h"

#include <QStringList>

namespace velan {

QuietPlugin::QuietPlugin()
    : NamedPlugin(QStringLiteral("quiet"), QStringLiteral("Quiet hours"),
                  QStringLiteral("Texts from strangers are silent at night, and spam, political texts, debt "
                                 "collectors and sales never make a sound."),
                  icons::bell)
{}

QList<PluginSetting> QuietPlugin::settings() const
{
    // The row without a key has no preference behind it and only informs.
    return {
        PluginSetting{QStringLiteral("kinds"),
                      QStringLiteral("Silence spam, political texts, debt collectors and sales"),
                      QStringLiteral("Their conversations are muted as they come. \"Not spam\" and the like turn them "
                                     "back on."),
                      true, &icons::bell},
        PluginSetting{QStringLiteral("hours"), QStringLiteral("Quiet from 10 PM to 7 AM"),
                      QStringLiteral("A text from someone who is not in your contacts arrives without a sound."), false,
                      &icons::clock},
        PluginSetting{QStringLiteral("everyone"), QStringLiteral("Everyone, in those hours"),
                      QStringLiteral("Contacts too, unless they write \"urgent\", \"emergency\", \"call me\" or the "
                                     "like."),
                      false, &icons::users},
        PluginSetting{std::nullopt, QStringLiteral("On this phone only"),
                      QStringLiteral("Decided on the phone as each text arrives. A quiet text is still shown, on the "
                                     "Quiet hours notification channel."),
                      false, &icons::lock},
    };
}

QString QuietPlugin::summary(const PluginPrefs& prefs)
{
    QStringList parts;
    // "everyone" counts only inside "hours": with "hours" and "kinds" off and "everyone" on, the
    // line still reads "Off". The false passed here goes with the false in settings() for both
    // switches.
    if (prefs.flag(QStringLiteral("hours"), false)) {
        parts.append(prefs.flag(QStringLiteral("everyone"), false) ? QStringLiteral("Quiet 10 PM\u20137 AM")
                                                                   : QStringLiteral("Strangers quiet at night"));
    }
    if (prefs.flag(QStringLiteral("kinds"))) parts.append(QStringLiteral("Spam and sales silent"));
    return parts.isEmpty() ? QStringLiteral("Off") : parts.join(QStringLiteral(" \u00b7 "));
}

PluginSettingsPage QuietPlugin::settingsPage() const
{
    PluginSettingsPage page;
    page.hue = QStringLiteral("indigo");
    page.summary = &QuietPlugin::summary;
    page.blurb = QStringLiteral("When texts may make a sound.");
    return page;
}

QList<Incoming> QuietPlugin::incoming() const
{
    return {[](const MessageFacts&, const TagSet&, const std::optional<QString>& sectionId, const PluginPrefs& prefs) {
        // Section ids, not tags, so what counts is where the conversation sits. "sales" with
        // "kinds" on gives one mute action; "reply", or no section at all, gives an empty list.
        static const QStringList silenced{"spam", "political", "debt", "sales"};
        if (!sectionId || !silenced.contains(*sectionId) || !prefs.flag(QStringLiteral("kinds")))
            return QList<IncomingAction>();
        return QList<IncomingAction>{IncomingAction::muteNotification()};
    }};
}

}  // namespace velan
