/*
 * Builds the table of the app's own settings sections, in order, with the plugins' sections set
 * between the messages and privacy groups. Each row goes through ownSection(), which looks up its
 * key in SettingsPanes and lets a registered summary, pane or page replace what the table gives.
 * Summaries are functions of the SettingsModel, so their text is worked out from the model passed
 * at the call and not when the table is built. installOwnSections() hands the builder to
 * SettingsSources.
 */
#include "settings/own_sections.h"

#include "core/app_state.h"
#include "core/emoji_sets.h"
#include "core/sms.h"
#include "plugins/plugin_registry.h"
#include "plugins/plugin_settings.h"
#include "settings/kit/settings_panes.h"
#include "settings/kit/settings_pick.h"
#include "shell/art/app_icon.h"
#include "shell/art/icons.h"
#include "shell/ui/shell/shell_log.h"
#include "shell/ui/shell/shell_screens.h"
#include "tokens/view/exact_lines.h"

namespace velan {

namespace {

// The page of a section whose body another part of the app has not given yet.
SettingsPane ownNotBuiltPane()
{
    // Keeps a section without a registered pane usable: it opens on this notice and not on
    // nothing.
    return {PaneItem::views(QStringLiteral("not built"), [](QWidget*) {
        return QList<QWidget*>{new SettingsCallout(new AppIcon(icons::info, 18, 2, true),
                                                   new verrin::TextView(QStringLiteral("This page is not built yet."), {}))};
    })};
}

// The lookups happen here, once for each section built, so something registered later shows only
// in a table built after that. The key is what ties a row to its registrations, and changing it on
// one side alone silently brings back the fallbacks.
SettingsSection ownSection(SettingsWhere where, const char* key, const char* title, const LucideIcon& icon,
                           const char* hue, const char* group, SettingsPanes::Summary summary)
{
    SettingsSection section;
    section.where = where;
    section.key = QString::fromLatin1(key);
    section.title = QString::fromUtf8(title);
    // Only the address is kept, so the icon must outlive the section; a temporary must not be
    // passed.
    section.icon = &icon;
    section.hue = QString::fromLatin1(hue);
    section.group = QString::fromLatin1(group);
    // What another part registered wins over the table's own.
    const SettingsPanes::Summary registered = SettingsPanes::summary(section.key);
    // With nothing registered and {} in the table, the summary stays an empty function.
    section.summary = registered ? registered : std::move(summary);
    const SettingsPanes::Pane pane = SettingsPanes::pane(section.key);
    section.pane = pane ? pane : SettingsPanes::Pane([](QWidget*, SettingsModel&) { return ownNotBuiltPane(); });
    // Left empty when no page is registered, which ownSections() later tests before giving the
    // archive its page.
    if (const SettingsPanes::Page page = SettingsPanes::page(section.key)) section.page = page;
    return section;
}

QString ownOnOff(bool on) { return on ? QStringLiteral("on") : QStringLiteral("off"); }

// Counts the people whose state is "on" and treats everyone else in the list as waiting, whatever
// their state. Five entries with three on give "On with 3 people · 2 waiting"; with none on, only
// the waiting part is shown.
QString ownEncryptionSummary(const SettingsModel& model)
{
    // Past this point the list has at least one entry, so one of the two counts is above zero and
    // the text cannot come out empty.
    if (model.e2eList.isEmpty()) return QStringLiteral("Off");
    qint64 on = 0;
    for (const E2eState& state : model.e2eList) {
        if (state.state() == QLatin1String("on")) ++on;
    }
    const qint64 waiting = model.e2eList.size() - on;
    QStringList parts;
    if (on > 0) parts << QStringLiteral("On with ") + countedText(on, QStringLiteral("person"), QStringLiteral("people"));
    if (waiting > 0) parts << QString::number(waiting) + QStringLiteral(" waiting");
    return parts.join(QStringLiteral(" · "));
}

// One computer is shown by name, several by their number. One with a via() is enough to add
// "connected", so three paired with one of them connected read "3 computers · connected", without
// saying which.
QString ownComputersSummary(const SettingsModel& model)
{
    QString out;
    if (model.computers.isEmpty()) return QStringLiteral("None paired");
    out = model.computers.size() == 1 ? model.computers.first().name()
                                      : QString::number(model.computers.size()) + QStringLiteral(" computers");
    for (const Computer& computer : model.computers) {
        if (computer.via()) return out + QStringLiteral(" · connected");
    }
    return out;
}

}  // namespace

// Only exactly 1 takes the singular, so zero reads "0 people". The caller gives both forms, as no
// plural is derived here.
QString countedText(qint64 count, const QString& one, const QString& many)
{
    return QString::number(count) + QLatin1Char(' ') + (count == 1 ? one : many);
}

// This is wording only and grants or limits nothing, so a change in what a paired computer may do
// has to be written here as well.
QString computerCanDoText()
{
    return QStringLiteral("Read your conversations and pictures, send texts through this phone, mark as read, pin, "
                          "mute and archive, delete conversations, block numbers and change encryption. The "
                          "conversations it has shown are kept on the computer, sealed with the pairing's key, until "
                          "they are cleared there or the phone is unpaired.");
}

// A theme other than "light" or "dark" counts as the system's, and the text size is mentioned only
// when it is not the default. Theme "dark", label "Round" and size "large" give "Dark · Round
// bubbles · large text".
QString appearanceSummary(const AppState& state, const QString& bubbleLabel)
{
    const QString theme = state.theme();
    QStringList parts;
    parts << (theme == QLatin1String("light")  ? QStringLiteral("Light")
              : theme == QLatin1String("dark") ? QStringLiteral("Dark")
                                               : QStringLiteral("System theme"));
    parts << bubbleLabel + QStringLiteral(" bubbles");
    if (state.textSize() != QLatin1String("default")) parts << state.textSize() + QStringLiteral(" text");
    return parts.join(QStringLiteral(" · "));
}

// Stereo is named but mono is not: 510, true and 1080 give "510 kb/s stereo · 1080p", and with
// false the word is simply absent.
QString voiceSummary(int kbps, bool stereo, int video)
{
    return QString::number(kbps) + QStringLiteral(" kb/s") + (stereo ? QStringLiteral(" stereo") : QString()) +
           QStringLiteral(" · ") + QString::number(video) + QLatin1Char('p');
}

// The order of the entries here is the order of the returned list. The lambdas capture nothing and
// read only the model they are given, so they stay valid after this call and after the registry is
// gone.
QList<SettingsSection> ownSections(const PluginRegistry& registry)
{
    using W = SettingsWhere;
    using M = const SettingsModel&;
    QList<SettingsSection> out{
        ownSection(W::everywhere, "me", "Me", icons::userRound, "blue", "me", {}),
        ownSection(W::everywhere, "friends-joining", "Friends joining", icons::userPlus, "green", "me", {}),
        // The bubble's label is the chat's to give; until it registers, the stored id is shown.
        ownSection(W::everywhere, "appearance", "Appearance", icons::sunMoon, "indigo", "look",
                   [](M m) { return appearanceSummary(m.state(), m.state().bubble()); }),
        ownSection(W::everywhere, "background", "Chat background", icons::image, "purple", "look", {}),
        ownSection(W::everywhere, "emoji", "Emoji", icons::smile, "amber", "look",
                   [](M m) { return emojiSet(m.state().emoji()).label; }),
        ownSection(W::everywhere, "effects", "Effects", icons::sparkles, "magenta", "look",
                   [](M m) { return m.state().effects() ? QStringLiteral("On · 20 effects") : QStringLiteral("Off"); }),
        ownSection(W::everywhere, "messages", "Messages", icons::messageSquare, "blue", "messages",
                   [](M m) {
                       return m.state().enterSends() ? QStringLiteral("Enter sends")
                                                     : QStringLiteral("Enter starts a new line");
                   }),
        ownSection(W::phone, "receipts", "Receipts", icons::checkCheck, "cyan", "messages",
                   [](M m) {
                       // Reads, for example, "Delivery on · read off".
                       return QStringLiteral("Delivery ") + ownOnOff(m.state().flag(QStringLiteral("delivery_reports"))) +
                              QStringLiteral(" · read ") + ownOnOff(m.state().flag(QStringLiteral("read_reports")));
                   }),
        ownSection(W::phone, "notifications", "Notifications", icons::bell, "coral", "messages",
                   [](M m) {
                       // Without a status nothing is known about the permission, so the line stays
                       // empty and claims neither state.
                       if (!m.status) return QString();
                       // Tested before the preview setting, which means nothing to the user while
                       // Android holds notifications back.
                       if (!m.status->notifications()) return QStringLiteral("Off in Android");
                       return m.state().flag(QStringLiteral("notif_preview")) ? QStringLiteral("Allowed · previews shown")
                                                                             : QStringLiteral("Allowed · previews hidden");
                   }),
        ownSection(W::everywhere, "voice", "Voice and video", icons::headphones, "mint", "messages",
                   [](M) { return voiceSummary(510, true, 1080); }),
    };
    // Added between the two halves of the table, because appending at the end would put the
    // plugins after "About".
    out += pluginsSettings(registry);
    out += QList<SettingsSection>{
        ownSection(W::everywhere, "encryption", "Encryption", icons::lock, "green", "privacy", ownEncryptionSummary),
        ownSection(W::everywhere, "blocked", "Blocked numbers", icons::ban, "red", "privacy",
                   [](M m) {
                       return m.blocked.isEmpty()
                                  ? QStringLiteral("None")
                                  : countedText(m.blocked.size(), QStringLiteral("number"), QStringLiteral("numbers"));
                   }),
        ownSection(W::everywhere, "archived", "Archived", icons::archive, "slate", "privacy",
                   [](M m) {
                       return m.archivedCount == 0 ? QStringLiteral("Nothing archived")
                                                   : countedText(m.archivedCount, QStringLiteral("conversation"),
                                                                 QStringLiteral("conversations"));
                   }),
        ownSection(W::phone, "number", "Your number", icons::phone, "orange", "phone",
                   [](M m) {
                       // A missing number and an empty one are both shown as not known.
                       return m.ownNumber && !m.ownNumber->isEmpty() ? *m.ownNumber : QStringLiteral("Not known");
                   }),
        ownSection(W::phone, "android", "Android", icons::smartphone, "lime", "phone",
                   [](M m) {
                       if (!m.status) return QString();
                       return m.status->isDefault() ? QStringLiteral("Default SMS app")
                                                    : QStringLiteral("Not the default SMS app");
                   }),
        ownSection(W::phone, "keyboard", "Velan Keyboard", icons::keyboard, "yellow", "phone",
                   [](M m) {
                       // The setting is tested first: with codes switched off, it makes no
                       // difference whether the keyboard is installed.
                       if (!m.state().flag(QStringLiteral("kbd_codes"))) return QStringLiteral("Sign-in codes not offered");
                       return m.keyboardHere ? QStringLiteral("Offers it sign-in codes")
                                             : QStringLiteral("Not on this phone");
                   }),
        ownSection(W::phone, "computers", "Computers", icons::laptop, "blue", "phone", ownComputersSummary),
        ownSection(W::phone, "network", "Network", icons::network, "blue", "phone", {}),
        ownSection(W::phone, "updates", "Updates", icons::download, "mint", "app", {}),
        ownSection(W::phone, "developer", "Developer", icons::terminal, "graphite", "app",
                   [](M m) {
                       return m.logLines.isEmpty()
                                  ? QStringLiteral("Nothing in the log")
                                  : countedText(m.logLines.size(), QStringLiteral("line"), QStringLiteral("lines")) +
                                        QStringLiteral(" in the log");
                   }),
        ownSection(W::phone, "about", "About", icons::info, "graphite", "app",
                   [](M m) {
                       // An empty version falls back to the one written here, so the line never
                       // ends after the app's name.
                       const QString version = m.update.current();
                       return QStringLiteral("Velan Zududaviv ") + (version.isEmpty() ? QStringLiteral("0.7.25") : version);
                   }),
    };
    // Runs over the finished list by reference, so the page is set on the section that is returned
    // and not on a copy.
    for (SettingsSection& section : out) {
        // The archived list is the conversation list's own page.
        if (section.key == QLatin1String("archived") && !section.page) {
            section.page = [](QWidget* context, SettingsModel&) -> QWidget* {
                // Looked up when the page is opened, so a conversation list registered after the
                // table was built is still found.
                const auto& build = ShellScreens::current().conversations;
                if (build) return build(context, true, false);
                // As the shell's own archive does.
                qCWarning(lcShell) << "no conversation list is registered; the archive's page stays empty";
                // The caller gets a real, empty widget owned by the context, and not a null
                // pointer.
                return new QWidget(context);
            };
        }
    }
    return out;
}

QList<SettingsSection> ownSections() { return ownSections(PluginRegistry::instance()); }

void installOwnSections()
{
    // Passes a function and not a finished list, so the sections are built from what is registered
    // at the time of the call. The lambda also picks the overload without arguments, which the
    // bare name would leave ambiguous.
    SettingsSources::setOwn([]() { return ownSections(); });
}

}  // namespace velan
