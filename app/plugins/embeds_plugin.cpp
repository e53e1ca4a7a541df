/*
 * Puts preview cards under messages and describes the plugin's settings. For a message,
 * embedsUnder() first rules out spam, then picks the links and makes one card for each, passing on
 * the "others" setting. The cards do the rest; no link is judged by its service here.
 */
#include "plugins/embeds_plugin.h"

#include "core/message_link.h"
#include "plugins/embed_card.h"
#include "plugins/plugin_registry.h"
#include "shell/art/icons.h"

namespace velan {

namespace {

const QString kEmbedsOthers = QStringLiteral("others");
const QString kEmbedsSpam = QStringLiteral("spam");

QList<QWidget*> embedsUnder(QWidget* context, const MessagePlace& place, const PluginPrefs& prefs)
{
    // Checked before any card exists, so a message in spam gets no widget that could ask for its
    // link.
    if (EmbedsPlugin::inSpam(place, prefs)) return {};
    const bool others = prefs.flag(kEmbedsOthers);
    QList<QWidget*> cards;
    // Each card is given the context widget as its parent. The setting is read once, so the cards
    // of one message agree.
    for (const QString& link : EmbedsPlugin::linksOf(place.facts.text)) cards.append(new EmbedCard(link, others, context));
    return cards;
}

}  // namespace

EmbedsPlugin::EmbedsPlugin()
    : NamedPlugin(QStringLiteral("embeds"), QStringLiteral("Link previews"),
                  QStringLiteral("A link to YouTube, Spotify and the like, or any web page, is shown as a card "
                                 "with its picture and title."),
                  icons::link)
{
}

QList<PluginSetting> EmbedsPlugin::settings() const
{
    PluginSetting others;
    others.key = kEmbedsOthers;
    others.title = QStringLiteral("Previews for every site");
    others.text = QStringLiteral("Off, only links to YouTube, Spotify, SoundCloud, Vimeo, TikTok, X, Reddit and the "
                                 "like get a card.");
    others.defaultOn = true;
    others.icon = &icons::link;

    // What happens here: this computer fetches the page itself, so the site sees
    // this computer's address as well as the link.
    PluginSetting how;
    how.title = QStringLiteral("How a preview is made");
    how.text = QStringLiteral("As a message with a link is shown, this computer fetches the page from the site, "
                              "which sees the link and this computer's address. What it answers is kept while the "
                              "app is open.");
    how.icon = &icons::lock;
    return {others, how};
}

PluginSettingsPage EmbedsPlugin::settingsPage() const
{
    PluginSettingsPage page;
    page.hue = QStringLiteral("red");
    // Reads the setting whenever it is called, so the line follows a change without the page being
    // built anew.
    page.summary = [](const PluginPrefs& prefs) {
        return prefs.flag(kEmbedsOthers) ? QStringLiteral("Every link") : QStringLiteral("Known services only");
    };
    page.blurb = QStringLiteral("Links in messages shown as cards, with their picture and title.");
    return page;
}

SlotFills EmbedsPlugin::fills() const
{
    return {slot::messageUnder.fill(embedsUnder)};
}

QStringList EmbedsPlugin::linksOf(const QString& text)
{
    QStringList links;
    for (const MessageLink& link : MessageLink::find(text)) {
        // Repeats are skipped before counting, so they use up no place: links a, a, b, c give
        // cards for a and b.
        if (links.contains(link.url())) continue;
        links.append(link.url());
        if (links.size() == kMostCards) break;
    }
    return links;
}

bool EmbedsPlugin::inSpam(const MessagePlace& place, const PluginPrefs& prefs)
{
    // The user's filing outweighs the tag in both directions. A thread filed under "" (Messages)
    // has a value here, so it is not spam even when tagged; only a thread with no filing falls
    // back to the tag.
    const std::optional<QString> filed = PluginRegistry::instance().filing(prefs.store()).of(place.facts.thread);
    if (filed) return *filed == kEmbedsSpam;
    return place.tags.has(kEmbedsSpam);
}

}  // namespace velan
