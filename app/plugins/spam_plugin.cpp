/*
 * Tags texts from strangers that judgeSpam() finds to be spam, gathers them in a section of their
 * own and mutes what arrives there. The section takes conversations by the tag, and menu actions
 * move them in or out by hand. The mute and the note above the list go by the section instead, so
 * a conversation moved by hand is treated like a tagged one. Section and tag share the id "spam",
 * which must stay the same throughout.
 */
#include "plugins/spam_plugin.h"

#include "plugins/kinds_plugin.h"
#include "plugins/plugin_rows.h"
#include "plugins/spam_rules.h"
#include "shell/art/icons.h"

namespace velan {

SpamPlugin::SpamPlugin()
    : NamedPlugin(QStringLiteral("spam"), QStringLiteral("Spam filter"),
                  QStringLiteral("Texts that look like spam, from numbers not in your contacts, go to a Spam section."),
                  icons::triangleAlert)
{
}

QList<PluginSetting> SpamPlugin::settings() const
{
    QList<PluginSetting> rows{
        PluginSetting{QStringLiteral("mute"), QStringLiteral("Mute conversations in Spam"),
                      QStringLiteral("Later texts in a conversation that is in Spam arrive without a notification. "
                                     "\"Not spam\" turns them back on."),
                      true, &icons::bell},
        PluginSetting{std::nullopt, QStringLiteral("What counts as spam"),
                      QStringLiteral("A text from a number that is not in your contacts that shows two of the signs "
                                     "below. One with a sign-in code in it needs three."),
                      false, &icons::info},
    };
    // Read from spamRules(), so a rule added there gets its row here without a change.
    for (const SpamRule& rule : spamRules()) rows.append(PluginSetting{std::nullopt, rule.title, rule.explanation, false, nullptr});
    // The texts are looked at on this computer, not on the phone.
    rows.append(PluginSetting{std::nullopt, QStringLiteral("On this computer only"),
                              QStringLiteral("Texts are looked at here and sent nowhere. Nothing is deleted or blocked: a "
                                             "conversation in Spam opens as any other, and \"Not spam\" puts it back "
                                             "for good."),
                              false, &icons::lock});
    return rows;
}

PluginSettingsPage SpamPlugin::settingsPage() const
{
    PluginSettingsPage page;
    page.hue = QStringLiteral("red");
    page.summary = [](const PluginPrefs& prefs) {
        return prefs.flag(QStringLiteral("mute")) ? QStringLiteral("Spam is muted") : QStringLiteral("Spam still notifies");
    };
    page.blurb = QStringLiteral("What looks like spam, from numbers that are not in your contacts, in a tab of its own.");
    return page;
}

// Serves both the link on a row and the conversation menu, so the two undo in the same way.
PluginAction SpamPlugin::notSpam(qint64 thread)
{
    return PluginAction{QStringLiteral("Not spam"), &icons::check, moveToMessages(thread), false};
}

QList<ListSection> SpamPlugin::sections() const
{
    ListSection spam;
    spam.isKind = true;
    spam.hiddenByDefault = true;
    spam.id = QStringLiteral("spam");
    spam.title = QStringLiteral("Spam");
    spam.icon = &icons::triangleAlert;
    // Unlike the "Needs a reply" section, this one takes its conversations out of Messages.
    spam.leavesMessages = true;
    spam.takes = [](const MessageFacts&, const TagSet& tags, const PluginPrefs&) { return tags.has(QStringLiteral("spam")); };
    spam.look = [](const MessageFacts& facts, const TagSet& tags, const PluginPrefs&) {
        // The reason shown is the tag's detail, which classifiers() filled from the verdict. A tag
        // without detail leaves just the words before it.
        RowLook look;
        // Moved here by hand when it has no spam tag.
        look.note = tags.has(QStringLiteral("spam"))
            ? QStringLiteral("Looks like spam: ") + tags.detail(QStringLiteral("spam")).value_or(QString())
            : QStringLiteral("Moved here by you");
        look.link = notSpam(facts.thread);
        return std::optional<RowLook>(look);
    };
    return {spam};
}

QList<Classifier> SpamPlugin::classifiers() const
{
    return {[](const MessageFacts& facts) {
        // Contacts and one's own texts are ruled out before any judging. An unknown direction
        // counts as incoming.
        if (facts.contact || facts.outgoing.value_or(false)) return QList<Tag>();
        const SpamVerdict verdict = judgeSpam(facts);
        if (!verdict.holds()) return QList<Tag>();
        // The verdict's reason travels with the tag, so the row can show it without judging again.
        return QList<Tag>{Tag{QStringLiteral("spam"), verdict.why()}};
    }};
}

SlotFills SpamPlugin::fills() const
{
    auto above = slot::listAbove.fill([](QWidget* context, const ListPlace& place, const PluginPrefs&) {
        if (place.sectionId != QStringLiteral("spam")) return QList<QWidget*>();
        return QList<QWidget*>{new PluginNote(QStringLiteral("Texts that look like spam, from numbers not in your "
                                                             "contacts. Nothing here is deleted or blocked."),
                                              context)};
    });
    auto menu = slot::conversationMenu.fill([](const ConversationPlace& place, const PluginPrefs&) {
        const qint64 thread = place.facts.thread;
        // Tested before the contact check, so a conversation in Spam can be brought back even if
        // its number has since been saved.
        if (place.sectionId == QStringLiteral("spam")) return QList<PluginAction>{notSpam(thread)};
        // A contact's conversation gets no "Move to Spam".
        if (place.facts.contact) return QList<PluginAction>();
        PluginAction move;
        move.label = QStringLiteral("Move to Spam");
        move.icon = &icons::triangleAlert;
        // `thread` lives in the closure, not in the coroutine. The body never awaits, so it is
        // read before the call returns; an await placed ahead of that use would call for a copy in
        // the body first.
        move.run = [thread](std::shared_ptr<PluginHost> host) -> QCoro::Task<> {
            host->move(thread, QStringLiteral("spam"));
            host->say(QStringLiteral("Moved to Spam"));
            // Makes the lambda a coroutine; without it the body would have to return a task of its
            // own.
            co_return;
        };
        return QList<PluginAction>{move};
    });
    return {above, menu};
}

QList<Incoming> SpamPlugin::incoming() const
{
    return {[](const MessageFacts&, const TagSet&, const std::optional<QString>& sectionId, const PluginPrefs& prefs) {
        // A conversation without a section compares unequal here, so its texts are not muted. The
        // tag is not consulted: what counts is that the conversation is in Spam and "mute" is on.
        if (sectionId == QStringLiteral("spam") && prefs.flag(QStringLiteral("mute")))
            return QList<IncomingAction>{IncomingAction::muteNotification()};
        return QList<IncomingAction>();
    }};
}

}  // namespace velan
