/*
 * Sorts texts into kinds and gives each kind a section of the list. The classifier tags a message
 * with the id of its kind, the section with that id takes what carries the tag, and the same "Not
 * ..." action is offered on the row and in the conversation's menu to move the thread back. The
 * table from textKinds() drives the settings rows, the sections and the menu, so their order is
 * the table's.
 */
#include "plugins/kinds_plugin.h"

#include "plugins/text_kinds.h"
#include "shell/art/icons.h"

namespace velan {

KindsPlugin::KindsPlugin()
    : NamedPlugin(QStringLiteral("kinds"), QStringLiteral("Kinds of text"),
                  QStringLiteral("Texts from numbers not in your contacts are sorted by what they are about, for "
                                 "the filter beside the tabs."),
                  icons::listFilter)
{
}

QList<PluginSetting> KindsPlugin::settings() const
{
    QList<PluginSetting> rows;
    // These rows only inform: they carry no key, unlike a setting that is stored under one.
    for (const TextKind& kind : textKinds()) {
        QString text = kind.description;
        if (kind.hiddenByDefault) text += QStringLiteral(" Hidden from Messages until you show it.");
        rows.append(PluginSetting{std::nullopt, kind.title, text, false, kind.icon});
    }
    // The texts are looked at on this computer, not on the phone.
    rows.append(PluginSetting{std::nullopt, QStringLiteral("On this computer only"),
                              QStringLiteral("Texts are looked at here and sent nowhere. Nothing is deleted or blocked, "
                                             "and your contacts are never sorted. \"Not \u2026\" on a conversation puts "
                                             "it back in Messages for good."),
                              false, &icons::lock});
    return rows;
}

PluginSettingsPage KindsPlugin::settingsPage() const
{
    PluginSettingsPage page;
    page.hue = QStringLiteral("slate");
    // A fixed text, not counted from textKinds(), so adding or removing a kind there does not
    // change it.
    page.summary = [](const PluginPrefs&) { return QStringLiteral("9 kinds"); };
    page.blurb = QStringLiteral("Texts from numbers that are not in your contacts, sorted by what they are about. The "
                                "filter beside the tabs shows or hides each kind.");
    return page;
}

PluginAction::Run moveToMessages(qint64 thread)
{
    // Keeps only the thread id; the host is handed over when the action is run. Nothing is
    // awaited, but the co_return is needed to make the lambda a coroutine that returns a task.
    return [thread](std::shared_ptr<PluginHost> host) -> QCoro::Task<> {
        host->move(thread, std::nullopt);
        host->say(QStringLiteral("Moved to Messages"));
        co_return;
    };
}

// Used by both the row's link and the menu, so the two share wording and effect. The noun follows
// "Not " directly and must read well after it.
PluginAction KindsPlugin::notAction(const TextKind& kind, qint64 thread)
{
    return PluginAction{QStringLiteral("Not ") + kind.noun, &icons::check, moveToMessages(thread), false};
}

QList<ListSection> KindsPlugin::sections() const
{
    QList<ListSection> out;
    for (const TextKind& kind : textKinds()) {
        ListSection section;
        section.isKind = true;
        section.hiddenByDefault = kind.hiddenByDefault;
        section.id = kind.id;
        section.title = kind.title;
        section.icon = kind.icon;
        section.leavesMessages = true;
        const QString id = kind.id;
        // Takes a copy of the id, so this check does not depend on the table entry later on.
        section.takes = [id](const MessageFacts&, const TagSet& tags, const PluginPrefs&) {
            return tags.detail(QStringLiteral("kind")) == id;
        };
        // Holds a reference to the entry in textKinds(), which must therefore outlive the section.
        // The note tells the two ways into a section apart: a thread tagged with this kind shows
        // the kind's title, while one tagged otherwise can only be here through filing.
        section.look = [&kind](const MessageFacts& facts, const TagSet& tags, const PluginPrefs&) {
            RowLook look;
            // Filed here by hand when the tag names another kind or none.
            look.note = tags.detail(QStringLiteral("kind")) == kind.id ? kind.title : QStringLiteral("Moved here by you");
            look.link = notAction(kind, facts.thread);
            return std::optional<RowLook>(look);
        };
        out.append(section);
    }
    return out;
}

QList<Classifier> KindsPlugin::classifiers() const
{
    // Gives at most one tag, with the kind's id as its detail. The name "kind" must match the one
    // that sections() looks up, or no section would take the message.
    return {[](const MessageFacts& facts) {
        const TextKind* kind = textKindOf(facts);
        return kind ? QList<Tag>{Tag{QStringLiteral("kind"), kind->id}} : QList<Tag>();
    }};
}

SlotFills KindsPlugin::fills() const
{
    return {slot::conversationMenu.fill([](const ConversationPlace& place, const PluginPrefs&) {
        QList<PluginAction> actions;
        for (const TextKind& kind : textKinds()) {
            // Compares the section the conversation is in, not its tag, so a thread moved there by
            // hand gets the action too. Outside the kinds' sections nothing matches and the menu
            // gains no entry.
            if (place.sectionId == kind.id) actions.append(notAction(kind, place.facts.thread));
        }
        return actions;
    })};
}

}  // namespace velan
