/*
 * Finds sign-in codes in texts, tags them, and builds the list section, menus and settings that
 * act on the tag. The classifier stores the code itself as the detail of a "code" tag, and the row
 * look and both menus read it from there instead of searching the text for it again. The switches
 * "read" and "company" are looked up by id in the prefs. The section id "codes" ties the section
 * to the menu entries that move a conversation in or out.
 */
#include "plugins/codes_plugin.h"

#include "plugins/company_table.h"
#include "plugins/sign_in_code.h"
#include "plugins/spam_rules.h"
#include "shell/art/icons.h"

namespace velan {

CodesPlugin::CodesPlugin()
    : NamedPlugin(QStringLiteral("codes"), QStringLiteral("Codes"),
                  QStringLiteral("Sign-in codes get a section of their own, newest first. Tap one to copy it."),
                  icons::keyRound)
{
}

QList<PluginSetting> CodesPlugin::settings() const
{
    // The ids "read" and "company" are the keys passed to flag() in the summary, copyAction and
    // codeLook, so renaming one here alone would cut its switch off from what it controls. The
    // third entry has no id and carries only an explanation.
    return {
        PluginSetting{QStringLiteral("read"), QStringLiteral("Mark as read when copied"),
                      QStringLiteral("Copying a code from the list also marks its conversation as read."), true,
                      &icons::checkCheck},
        PluginSetting{QStringLiteral("company"), QStringLiteral("Show who a code is from"),
                      QStringLiteral("A code is named by the company its text is from (Coinbase, Discover) where the "
                                     "text says, in place of its number."),
                      true, &icons::store},
        PluginSetting{std::nullopt, QStringLiteral("What counts as a code"),
                      QStringLiteral("Four to eight digits in a text that speaks of a code, a PIN, a password or "
                                     "signing in, from a number that is not in your contacts. The same texts get a "
                                     "Copy button on their notification."),
                      false, &icons::info},
    };
}

PluginSettingsPage CodesPlugin::settingsPage() const
{
    PluginSettingsPage page;
    page.hue = QStringLiteral("amber");
    // With both switches on this gives "Read when copied · Named by company"; with both off the
    // joined list is empty and so is the summary.
    page.summary = [](const PluginPrefs& prefs) {
        QStringList parts;
        if (prefs.flag(QStringLiteral("read"))) parts.append(QStringLiteral("Read when copied"));
        if (prefs.flag(QStringLiteral("company"))) parts.append(QStringLiteral("Named by company"));
        return parts.join(QStringLiteral(" \u00b7 "));
    };
    page.blurb = QStringLiteral("Sign-in codes in a tab of their own, a tap to copy one.");
    return page;
}

PluginAction CodesPlugin::copyAction(const QString& code, qint64 thread)
{
    PluginAction action;
    action.label = QStringLiteral("Copy ") + code;
    action.icon = &icons::copy;
    // The code and the thread are captured by value, since the action may run long after the row
    // or menu that offered it was built. The flag is asked of the host at that moment, so a later
    // change of the setting still counts.
    action.run = [code, thread](std::shared_ptr<PluginHost> host) -> QCoro::Task<> {
        host->copy(code, QStringLiteral("Copied ") + code);
        if (host->prefs().flag(QStringLiteral("read"))) {
            // The captures live in the lambda object and not in the coroutine's frame, while host
            // is a parameter and does live there. Nothing after the co_await reads code or thread,
            // and added lines should keep to that.
            auto marking = host->markRead(thread);
            co_await std::move(marking);
        }
    };
    return action;
}

std::optional<RowLook> CodesPlugin::codeLook(const MessageFacts& facts, const TagSet& tags, const PluginPrefs& prefs)
{
    const std::optional<QString> code = tags.detail(QStringLiteral("code"));
    if (!code) return std::nullopt;
    const bool named = prefs.flag(QStringLiteral("company"));
    // Null either because the switch is off or because the text mentions no company of the table;
    // the branches below tell the two apart by named.
    const Company* company = named ? companyIn(facts.text) : nullptr;

    RowLook look;
    if (company) {
        look.title = company->name;
        look.face = RowFace{company->name, company->colour, company->domain, brandGlyph(company->domain)};
    } else if (named) {
        // The wording yields a name but no colour or domain, so the row gets no face here. The
        // name may be missing too, which leaves the title unset and skips the note below.
        look.title = senderNameIn(facts.text);
    }
    // A name read from the text is only the text's word: beside any sender but a short
    // code the row keeps the number it came from, so a stranger cannot pass as a bank.
    if (look.title && !facts.senders.isEmpty() && !std::all_of(facts.senders.cbegin(), facts.senders.cend(), isShortCode))
        look.note = QStringLiteral("From ") + facts.senders.join(QStringLiteral(", "));
    look.headline = *code;
    look.button = copyAction(*code, facts.thread);
    // Tapping the row does the same as pressing its button.
    look.tap = look.button;
    return look;
}

QList<ListSection> CodesPlugin::sections() const
{
    ListSection codes;
    codes.id = QStringLiteral("codes");
    codes.title = QStringLiteral("Codes");
    codes.icon = &icons::keyRound;
    codes.leavesMessages = true;  // a tab: its conversations show under it, not in Messages
    // A code from a saved contact or in a group stays where it is.
    codes.takes = [](const MessageFacts& facts, const TagSet& tags, const PluginPrefs&) {
        return tags.has(QStringLiteral("code")) && !facts.contact && !facts.group;
    };
    codes.look = &CodesPlugin::codeLook;
    return {codes};
}

QList<Classifier> CodesPlugin::classifiers() const
{
    return {[](const MessageFacts& facts) {
        // A text without a code gets no tag at all, and then codeLook returns none and neither
        // menu offers a copy.
        const std::optional<QString> code = signInCode(facts.text);
        return code ? QList<Tag>{Tag{QStringLiteral("code"), code}} : QList<Tag>();
    }};
}

SlotFills CodesPlugin::fills() const
{
    auto listMenu = slot::conversationMenu.fill([](const ConversationPlace& place, const PluginPrefs&) {
        QList<PluginAction> actions;
        const std::optional<QString> code = place.tags.detail(QStringLiteral("code"));
        const qint64 thread = place.facts.thread;
        if (code) actions.append(copyAction(*code, thread));
        // A conversation in Codes is offered the way out even if it has no code now. The way in
        // needs both a code and a conversation that is in no section, so one held by another
        // section gets neither entry.
        if (place.sectionId == QStringLiteral("codes")) {
            PluginAction keep;
            keep.label = QStringLiteral("Keep in Messages");
            keep.icon = &icons::messageSquare;
            keep.run = [thread](std::shared_ptr<PluginHost> host) -> QCoro::Task<> {
                host->move(thread, std::nullopt);
                // The call above is a plain one; co_return is what makes the lambda a coroutine,
                // as its Task return type needs.
                co_return;
            };
            actions.append(keep);
        } else if (code && !place.sectionId) {
            PluginAction move;
            move.label = QStringLiteral("Move to Codes");
            move.icon = &icons::keyRound;
            move.run = [thread](std::shared_ptr<PluginHost> host) -> QCoro::Task<> {
                host->move(thread, QStringLiteral("codes"));
                co_return;
            };
            actions.append(move);
        }
        return actions;
    });
    auto messageMenu = slot::messageMenu.fill([](const MessagePlace& place, const PluginPrefs&) {
        const std::optional<QString> code = place.tags.detail(QStringLiteral("code"));
        // A message whose direction is unknown counts as received, so only one known to be
        // outgoing is left without the entry.
        if (!code || place.facts.outgoing.value_or(false)) return QList<PluginAction>();
        PluginAction copy;
        copy.label = QStringLiteral("Copy ") + *code;
        copy.icon = &icons::copy;
        // Unlike copyAction, this copy never consults "read" and leaves the conversation's read
        // state alone.
        copy.run = [code = *code](std::shared_ptr<PluginHost> host) -> QCoro::Task<> {
            host->copy(code, QStringLiteral("Copied ") + code);
            co_return;
        };
        return QList<PluginAction>{copy};
    });
    return {listMenu, messageMenu};
}

}  // namespace velan
