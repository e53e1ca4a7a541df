// What the plugins put in the conversation list (above it, in its header, in a
// row's menu, a row's look) and the host their actions act through there.

#include "plugins/list_plugins.h"

#include "plugins/plugin_hosts.h"
#include "shell/token_names.h"
#include "shell/ui/common/icon_tap.h"
#include "tokens/names.h"

#include <QPointer>
#include <QWidget>

namespace velan {

// The host of one action run in the list, for the plugin that offered it. It
// outlives neither its effects nor the list: once the list is gone it files and
// reloads nothing, and once its screen is gone it says and shows nothing.
class ListPluginHost final : public PluginHost {
public:
    // The registry and the plugin are plain references, so both must outlive the host. The list
    // and the screen sit in QPointers, which turn null when the object is deleted, and every use
    // has to allow for that. The cast drops the const of the list's own const methods, which make
    // the hosts.
    ListPluginHost(const ListPlugins& list, const VelanPlugin& plugin, QWidget* context, AppStore store)
        : m_list(const_cast<ListPlugins*>(&list)), m_registry(list.m_registry), m_plugin(plugin), m_context(context),
          m_store(store)
    {
    }

    PluginPrefs prefs() const override { return m_registry.prefsOf(m_plugin, m_store); }
    void say(const QString& text) override { pluginSay(m_context, text); }
    void copy(const QString& text, const QString& said) override { pluginCopy(m_context, text, said); }

    QCoro::Task<> markRead(qint64 thread) override
    {
        // The guarded pointer is copied into the coroutine's frame before the first suspension.
        // The list can be destroyed while the messages are being marked, and then this copy is
        // null when the reload gets it. The reload comes after the marking so that the list is
        // read again with the new state.
        const QPointer<ListPlugins> list = m_list;
        auto marking = SmsEffects().markRead(thread);
        co_await std::move(marking);
        auto reloading = ListPlugins::reloadList(list);
        co_await std::move(reloading);
    }

    void move(qint64 thread, std::optional<QString> sectionId) override
    {
        // Without the list there are no tags to read, so the move is dropped rather than filed on
        // half the facts.
        if (!m_list) return;
        const TagStore& tags = m_list->tags();
        const std::optional<MessageFacts> facts = tags.facts(thread);
        if (!facts) return;  // not a conversation the list knows
        // The registry needs the facts and tags too, because it compares the wanted section with
        // the one the plugins would choose by themselves.
        m_registry.move(*facts, tags.of(thread), sectionId, m_store);
    }

    void present(Builder builder) override { presentPluginSheet(m_context, std::move(builder)); }
    // The caller reloads.
    QCoro::Task<> deleteThread(qint64 thread) override { return SmsEffects().deleteThread(thread); }
    QCoro::Task<> reload() override { return ListPlugins::reloadList(m_list); }
    std::optional<ListedThread> listed(qint64 thread) const override
    {
        // Asked afresh at each call, so an action that waited for something sees where the
        // conversation is now, not where it was when the action began.
        return m_list ? m_list->listed(thread) : std::nullopt;
    }

private:
    QPointer<ListPlugins> m_list;
    const PluginRegistry& m_registry;
    const VelanPlugin& m_plugin;
    QPointer<QWidget> m_context;
    AppStore m_store;
};

// The host is shared so that a running action can keep it alive past the tap that made it. The
// store is dereferenced here without a check, so callers test m_store first.
std::shared_ptr<PluginHost> ListPlugins::hostFor(const VelanPlugin& plugin, QWidget* context) const
{
    return std::make_shared<ListPluginHost>(*this, plugin, context, *m_store);
}

std::optional<ListedThread> ListPlugins::listed(qint64 thread) const
{
    // Before a sorted list exists, a conversation counts as not listed.
    if (!m_sortedList) return std::nullopt;
    for (const Conversation& conversation : *m_sortedList) {
        // An archived conversation is passed over even when its id matches, so archiving reads as
        // having left the list.
        if (conversation.id() != thread || conversation.archived()) continue;
        const auto found = m_sorted->sectionOf.constFind(thread);
        // A listed conversation without a section reports the group for none. An empty result
        // therefore keeps one meaning, not in the list, which callers can tell apart from not in a
        // section.
        return ListedThread{found == m_sorted->sectionOf.constEnd() ? otherGroup() : found->id(), conversation.date()};
    }
    return std::nullopt;
}

ConversationPlace ListPlugins::placeOf(const Conversation& conversation) const
{
    ConversationPlace place;
    place.facts = MessageFacts::conversation(conversation);
    place.tags = m_tags->of(conversation.id());
    // The section id stays unset when no section holds the conversation.
    if (const auto found = m_sorted->sectionOf.constFind(conversation.id()); found != m_sorted->sectionOf.constEnd())
        place.sectionId = found->id();
    return place;
}

QList<QWidget*> ListPlugins::above(QWidget* context, const ListPlace& place) const
{
    // The slots all give an empty result until there is a store, since the switches of the plugins
    // are read from it.
    if (!m_store) return {};
    return m_registry.widgets(slot::listAbove, context, place, *m_store);
}

QList<IconTap*> ListPlugins::header(QWidget* context, const ListPlace& place) const
{
    if (!m_store) return {};
    QList<IconTap*> out;
    // The tap runs long after this call has returned, so it captures guarded pointers and its own
    // copy of the bound action, not the bare this or the loop variable.
    const QPointer<ListPlugins> self(const_cast<ListPlugins*>(this));
    const QPointer<QWidget> guard(context);
    for (const BoundAction& bound : m_registry.actions(slot::listHeader, place, *m_store)) {
        IconTap::Options options;
        options.icon = bound.action.icon;
        options.label = bound.action.label;
        // A quiet action stands back: smaller and fainter.
        options.iconSize = bound.action.quiet ? verrin::token::iconControl : verrin::token::iconXl;
        options.onTap = [self, guard, bound] {
            // Tested at the tap and not only when the button is made: the list may be gone by
            // then, and hostFor dereferences the store.
            if (!self || !self->m_store) return;
            runPluginAction(bound, self->hostFor(*bound.plugin, guard));
        };
        auto* button = new IconTap(std::move(options), context);
        if (bound.action.quiet) button->setColorToken(token::ink4);
        button->setToolTip(bound.action.label);
        out.append(button);
    }
    return out;
}

QList<Choice> ListPlugins::menu(QWidget* context, const Conversation& conversation) const
{
    if (!m_store) return {};
    QList<Choice> out;
    const QPointer<ListPlugins> self(const_cast<ListPlugins*>(this));
    const QPointer<QWidget> guard(context);
    // The entries depend on the conversation, so its facts, tags and section go to the registry as
    // the place.
    for (const BoundAction& bound : m_registry.actions(slot::conversationMenu, placeOf(conversation), *m_store)) {
        Choice choice;
        choice.label = bound.action.label;
        choice.icon = bound.action.icon;
        // A plugin's action has no field for danger, so its entry is shown as an ordinary one
        // whatever it does.
        choice.danger = false;
        choice.action = [self, guard, bound] {
            if (!self || !self->m_store) return;
            runPluginAction(bound, self->hostFor(*bound.plugin, guard));
        };
        out.append(std::move(choice));
    }
    return out;
}

std::optional<ListRowLook> ListPlugins::look(QWidget* context, const Conversation& conversation) const
{
    if (!m_store) return std::nullopt;
    // Only the section that holds the conversation can change its row. Without one, or without a
    // look from that section, the result is none.
    const auto found = m_sorted->sectionOf.constFind(conversation.id());
    if (found == m_sorted->sectionOf.constEnd()) return std::nullopt;
    std::optional<RowLook> look = m_registry.look(*found, MessageFacts::conversation(conversation),
                                                  m_tags->of(conversation.id()), *m_store);
    if (!look) return std::nullopt;
    // The host is made for the section's own plugin, so whatever the row's look offers acts with
    // that plugin's preferences.
    return ListRowLook{std::move(*look), hostFor(*found->plugin, context)};
}

}  // namespace velan
