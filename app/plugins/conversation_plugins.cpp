/*
 * Puts what plugins offer into an open conversation: widgets under a message and above the
 * composer, entries in a message's menu, and icons in the header. Each of these methods describes
 * its spot as a place, tagged by the registry except for the composer's, and asks the registry
 * what belongs in that slot. An action that is run gets a new ThreadPluginHost with the facts and
 * tags from when its entry was built. PluginThread hangs on the page as a child object, so that
 * widgets inside can find it and pass text to the page.
 */
#include "plugins/conversation_plugins.h"

#include "core/app_state.h"
#include "plugins/plugin_hosts.h"
#include "shell/ui/common/icon_tap.h"
#include "shell/ui/common/scope.h"
#include "tokens/names.h"

#include <QPointer>
#include <QWidget>

namespace velan {

namespace {

// The host of one action run in a thread: it may file only its own thread, and
// it neither deletes nor reloads anything.
class ThreadPluginHost final : public PluginHost {
public:
    ThreadPluginHost(const PluginRegistry& registry, const VelanPlugin& plugin, QWidget* context, AppStore store,
                     MessageFacts facts, TagSet tags)
        : m_registry(registry), m_plugin(plugin), m_context(context), m_store(store), m_facts(std::move(facts)),
          m_tags(std::move(tags))
    {
    }

    // Asked of the registry on each call, so an action sees the settings as they are when it runs.
    PluginPrefs prefs() const override { return m_registry.prefsOf(m_plugin, m_store); }
    void say(const QString& text) override { pluginSay(m_context, text); }
    void copy(const QString& text, const QString& said) override { pluginCopy(m_context, text, said); }
    QCoro::Task<> markRead(qint64 thread) override { return SmsEffects().markRead(thread); }
    void move(qint64 thread, std::optional<QString> sectionId) override
    {
        // The facts and tags handed on below describe this thread only, so a request for another
        // one is ignored, as is one that arrives after the widget is gone.
        if (thread != m_facts.thread || !m_context) return;
        m_registry.move(m_facts, m_tags, sectionId, m_store);
    }
    void present(Builder builder) override { presentPluginSheet(m_context, std::move(builder)); }
    // These finish at once with nothing done, and listed answers none, so an action that calls
    // them still runs to its end here.
    QCoro::Task<> deleteThread(qint64) override { co_return; }
    QCoro::Task<> reload() override { co_return; }
    std::optional<ListedThread> listed(qint64) const override { return std::nullopt; }

private:
    // The registry and the plugin are held by reference and must outlive each host, including one
    // kept by an action that is still waiting.
    const PluginRegistry& m_registry;
    const VelanPlugin& m_plugin;
    // Becomes null when the widget is destroyed, which can happen while an action waits.
    QPointer<QWidget> m_context;
    AppStore m_store;
    MessageFacts m_facts;
    TagSet m_tags;
};

AppStore threadStoreOf(QWidget* context)
{
    return AppStore(AppState::of(context));
}

}  // namespace

// people is a function that each method calls afresh, so a change in who takes part shows the next
// time something is built. If it is empty, the thread counts as having no people.
ConversationPlugins::ConversationPlugins(qint64 thread, People people, PluginRegistry& registry)
    : m_thread(thread), m_people(std::move(people)), m_registry(registry)
{
}

QList<QWidget*> ConversationPlugins::under(QWidget* context, const Message& message) const
{
    const AppStore store = threadStoreOf(context);
    MessagePlace place;
    place.facts = MessageFacts::message(message, m_people ? m_people() : QList<Person>(), m_thread);
    // Tags are worked out from the facts, so the facts must be filled in first; the widgets then
    // get both through place.
    place.tags = m_registry.classify(place.facts, store);
    return m_registry.widgets(slot::messageUnder, context, place, store);
}

QList<Choice> ConversationPlugins::message(QWidget* context, const Message& message) const
{
    const AppStore store = threadStoreOf(context);
    MessagePlace place;
    place.facts = MessageFacts::message(message, m_people ? m_people() : QList<Person>(), m_thread);
    place.tags = m_registry.classify(place.facts, store);
    QList<Choice> out;
    // The entry may be chosen after this object is gone, so the lambda holds the registry's
    // address and copies of the rest, and not this. The registry itself must still exist then.
    const PluginRegistry* registry = &m_registry;
    QPointer<QWidget> guard(context);
    for (const BoundAction& bound : m_registry.actions(slot::messageMenu, place, store)) {
        Choice choice;
        choice.label = bound.action.label;
        choice.icon = bound.action.icon;
        choice.danger = false;
        choice.action = [registry, guard, store, bound, place] {
            // Each run gets its own host. It is shared, so a coroutine that suspends keeps it
            // alive until it ends.
            runPluginAction(bound, std::make_shared<ThreadPluginHost>(*registry, *bound.plugin, guard, store,
                                                                      place.facts, place.tags));
        };
        out.append(std::move(choice));
    }
    return out;
}

// The facts of the thread as a whole. Only the text, date and direction come from the newest
// message, and without one they keep their defaults; the senders are all the people of the thread,
// not just who wrote last.
MessageFacts ConversationPlugins::threadFacts(const std::optional<Message>& newest) const
{
    const QList<Person> people = m_people ? m_people() : QList<Person>();
    MessageFacts facts;
    if (newest) {
        const MessageFacts own = MessageFacts::message(*newest, people, m_thread);
        facts.text = own.text;
        facts.date = own.date;
        facts.outgoing = own.outgoing;
    }
    facts.thread = m_thread;
    for (const Person& person : people) facts.senders.append(person.address());
    facts.contact = anyoneNamed(people);
    facts.group = people.size() > 1;
    return facts;
}

QList<IconTap*> ConversationPlugins::header(QWidget* context, const std::optional<Message>& newest) const
{
    const AppStore store = threadStoreOf(context);
    ConversationPlace place;
    place.facts = threadFacts(newest);
    place.tags = m_registry.classify(place.facts, store);
    // The section depends on the tags, so it is looked up after classify. If no section takes the
    // thread, sectionId stays empty, which plugins can tell apart from a named section.
    if (const std::optional<PluginSection> section = m_registry.sectionOf(place.facts, place.tags, store))
        place.sectionId = section->id();
    QList<IconTap*> out;
    const PluginRegistry* registry = &m_registry;
    QPointer<QWidget> guard(context);
    for (const BoundAction& bound : m_registry.actions(slot::threadHeader, place, store)) {
        IconTap::Options options;
        options.icon = bound.action.icon;
        options.label = bound.action.label;
        options.iconSize = verrin::token::iconXl;
        options.onTap = [registry, guard, store, bound, place] {
            runPluginAction(bound, std::make_shared<ThreadPluginHost>(*registry, *bound.plugin, guard, store,
                                                                      place.facts, place.tags));
        };
        out.append(new IconTap(std::move(options), context));
    }
    return out;
}

// Nothing is classified here: plugins get the draft, the last text from each side and the people,
// and must draw their own conclusions from those.
QList<QWidget*> ConversationPlugins::aboveComposer(QWidget* context, const std::optional<QString>& lastIncoming,
                                                   const std::optional<QString>& lastMine, const QString& draft,
                                                   const QString& name) const
{
    const AppStore store = threadStoreOf(context);
    const QList<Person> people = m_people ? m_people() : QList<Person>();
    ComposerPlace place;
    place.thread = m_thread;
    for (const Person& person : people) place.addresses.append(person.address());
    place.draft = draft;
    place.lastIncoming = lastIncoming;
    place.lastMine = lastMine;
    place.name = name;
    place.contact = anyoneNamed(people);
    place.group = people.size() > 1;
    return m_registry.widgets(slot::composerAbove, context, place, store);
}

// The page is the QObject parent, so it deletes this object along with itself.
PluginThread::PluginThread(QWidget* page, WriteIn writeIn) : QObject(page), m_writeIn(std::move(writeIn)) {}

void PluginThread::writeIn(const QString& text) const
{
    // Without a callback the text is dropped silently.
    if (m_writeIn) m_writeIn(text);
}

// Walks up from the widget itself and returns the nearest PluginThread, or null when none is found
// or the widget is null.
PluginThread* PluginThread::of(const QWidget* widget)
{
    for (const QWidget* at = widget; at; at = widgetAbove(at)) {
        // Only direct children are looked at. A search through all descendants could, from a
        // shared ancestor, return the object of a neighbouring page.
        if (auto* found = at->findChild<PluginThread*>(QString(), Qt::FindDirectChildrenOnly)) return found;
    }
    return nullptr;
}

}  // namespace velan
