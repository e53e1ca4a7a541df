/*
 * Files loaded conversations into plugin sections and answers the list's questions from the
 * result. Pages go to the tag store through take, bind supplies the preferences, and sort combines
 * both into one shared Sorted value. The tabs, their names, the rows, the groups and the hidden
 * count are then read from that value, so they agree with each other until the next sort. Filter
 * switches are read at each question instead and need no new sort. A fresh sort also hands its
 * placements to the muting steps, which come back here to reload the list.
 */
#include "plugins/list_plugins.h"

#include "core/sms.h"
#include "plugins/plugins_log.h"
#include "shell/art/icons.h"

#include <algorithm>

namespace velan {

namespace {

const QString& listMessagesName()
{
    static const QString name = QStringLiteral("Messages");
    return name;
}

void listReloadFailed(std::exception_ptr error)
{
    qCWarning(lcPlugins).noquote() << "the list could not be reloaded:" << errorText(error);
}

// The muting chain starts from a future that is already complete, so the first step has nothing to
// wait for and muting() is complete while no step was asked for.
Future<void> listCompleted()
{
    Completer<void> done;
    done.complete();
    return done.future();
}

}  // namespace

bool Sorted::has(const std::optional<QString>& sectionId) const
{
    if (!sectionId) return false;
    return std::any_of(sections.cbegin(), sections.cend(),
                       [&](const PluginSection& section) { return section.id() == *sectionId; });
}

// One instance for the whole program, so sort can tell by comparing pointers whether the empty
// result is already in place.
const std::shared_ptr<const Sorted>& Sorted::empty()
{
    static const std::shared_ptr<const Sorted> none = std::make_shared<const Sorted>();
    return none;
}

const QString& ListPlugins::hiddenTab()
{
    static const QString id = QStringLiteral("*hidden");
    return id;
}

const QString& ListPlugins::otherGroup()
{
    static const QString id = QStringLiteral("*other");
    return id;
}

ExtraTab ListPlugins::voiceTab(int live)
{
    return ExtraTab{live, &icons::headphones, QStringLiteral("*voice"), QStringLiteral("Voice")};
}

ListPlugins::ListPlugins(Reload reload, PluginRegistry& registry, QObject* parent)
    : QObject(parent), m_reload(std::move(reload)), m_registry(registry), m_chain(listCompleted()),
      m_sorted(Sorted::empty())
{
    m_tags = new TagStore(
        registry, [this](const MessageFacts& facts, const TagSet& tags) { arrived(facts, tags); }, this);
    connect(m_tags, &TagStore::changed, this, &ListPlugins::changed);
    // On this computer the link refuses the developer log; the registry has logged the failure already.
    registry.setOnError([](const VelanPlugin& plugin, std::exception_ptr error) {
        // The handler captures nothing of this list, so it stays valid if the registry calls it
        // after the list is gone.
        Sms::instance().devLog(PluginRegistry::failureLine(plugin, error));
    });
}

ListPlugins::~ListPlugins() = default;

void ListPlugins::take(const QList<Conversation>& conversations)
{
    if (m_registry.isEmpty()) return;
    m_tags->take(conversations);
}

void ListPlugins::bind(AppState& state, ShowsKind showsKind, ShowsOthers showsOthers)
{
    // Without plugins m_store stays unset, so sort gives the empty sort and pick passes Messages
    // through unchanged.
    if (m_registry.isEmpty()) return;
    AppState* bound = &state;
    // The default tests keep the address of the state, not a copy: the state must live until the
    // next bind or as long as this list. They read the flag at each call.
    m_showsKind = showsKind ? std::move(showsKind)
                            : ShowsKind([bound](const PluginSection& section) { return kindShown(*bound, section); });
    m_showsOthers = showsOthers ? std::move(showsOthers) : ShowsOthers([bound] { return othersShownFor(*bound); });
    m_store = AppStore(state);
    m_tags->bind(*m_store);
}

bool ListPlugins::showsKind(const PluginSection& section) const
{
    return m_showsKind ? m_showsKind(section) : !section.section->hiddenByDefault;
}

bool ListPlugins::showsOthers() const
{
    return m_showsOthers ? m_showsOthers() : true;
}

std::shared_ptr<const Sorted> ListPlugins::sort(const std::optional<QList<Conversation>>& conversations)
{
    // Dropping the cache key makes the next real list sort anew, even if it is the one sorted
    // before. The version goes up only when a filled sort is replaced, so repeated calls for the
    // archived view leave it alone.
    if (!m_store || !conversations) {
        m_sortedList.reset();
        m_sortedStore.reset();
        if (m_sorted != Sorted::empty()) ++m_filingVersion;
        m_sorted = Sorted::empty();
        return m_sorted;
    }
    const AppStore& store = *m_store;
    const qint64 tagVersion = m_tags->version();
    const qint64 prefVersion = store.pluginVersion();
    // The copy kept here shares its data with the caller's list. Editing the caller's list
    // detaches it from that copy, so a change in place counts as another list.
    if (m_sortedList && m_sortedList->isSharedWith(*conversations) && m_sortedList->size() == conversations->size()
        && m_sortedStore == m_store && m_sortedTags == tagVersion && m_sortedPrefs == prefVersion) {
        return m_sorted;
    }
    m_sortedList = conversations;
    m_sortedStore = m_store;
    m_sortedTags = tagVersion;
    m_sortedPrefs = prefVersion;
    ++m_filingVersion;

    const QList<PluginSection> among = m_registry.sections(store);
    // With every section off, a stored mute record still forces the full pass: settle must run to
    // un-mute what a plugin muted before it was turned off.
    if (among.isEmpty() && !store.read(QStringLiteral("plugins_muted"))) {
        m_sorted = Sorted::empty();
        return m_sorted;
    }
    // Tag changes are caught per thread by the stamp, but a preference change can move any thread,
    // so it empties all placements.
    if (m_placedStore != m_store || m_placedPrefs != prefVersion) {
        m_placed.clear();
        m_placedStore = m_store;
        m_placedPrefs = prefVersion;
    }
    auto sorted = std::make_shared<Sorted>();
    QSet<qint64> known;
    known.reserve(conversations->size());
    for (const Conversation& conversation : *conversations) {
        if (conversation.archived()) continue;
        const qint64 thread = conversation.id();
        // Not classified yet: in no section until it is.
        const qint64 stamp = m_tags->stampOf(thread);
        // Such a thread also stays out of known; otherwise settle would take its missing section
        // for a move and un-mute it.
        if (stamp < 0) {
            ++sorted->unfiled;
            continue;
        }
        known.insert(thread);
        Placed& placed = m_placed[thread];
        // A new entry has stamp -1 and so is always asked about. One placed at stamp 4 is reused
        // while the stamp is 4 and asked about again at 5; "in no section" is remembered the same
        // way.
        if (placed.stamp != stamp) {
            placed.stamp = stamp;
            // The facts are dereferenced unchecked: a stamp of zero or more is taken to mean that
            // the tag store holds them.
            placed.section = m_registry.sectionOf(*m_tags->facts(thread), m_tags->of(thread), store, &among);
        }
        const std::optional<PluginSection>& section = placed.section;
        if (!section) {
            ++sorted->unfiled;
            continue;
        }
        sorted->sectionOf.insert(thread, *section);
        ++sorted->counts[section->id()];
        if (conversation.unread()) ++sorted->unreadCounts[section->id()];
    }
    // Archived threads are in neither argument, so settle leaves their mute records as they are.
    settle(sorted->sectionOf, known);
    for (const PluginSection& section : among) {
        if (sorted->counts.contains(section.id())) sorted->sections.append(section);
    }
    m_sorted = std::move(sorted);
    return m_sorted;
}

std::optional<SectionTabsContent> ListPlugins::tabs(const std::optional<QString>& selected,
                                                    const QList<ExtraTab>& extraTabs) const
{
    SectionTabsContent content;
    for (const PluginSection& section : m_sorted->sections) {
        if (!section.section->isKind) content.sections.append(section);
    }
    if (content.sections.isEmpty() && extraTabs.isEmpty()) return std::nullopt;
    content.extraTabs = extraTabs;
    content.unreadCounts = m_sorted->unreadCounts;
    // Passed on unchecked: the selected id may belong to a section that lost its last member and
    // has no tab now. tabName answers "Messages" for it.
    content.selected = selected;
    return content;
}

QString ListPlugins::tabName(const std::optional<QString>& id) const
{
    if (!id) return listMessagesName();
    if (*id == hiddenTab()) return QStringLiteral("Hidden");
    for (const PluginSection& section : m_sorted->sections) {
        if (section.id() == *id) return section.section->title;
    }
    return listMessagesName();
}

QList<PluginSection> ListPlugins::kinds() const
{
    if (!m_store) return {};
    QList<PluginSection> hiddenFirst;
    QList<PluginSection> shown;
    // Asks the registry, not the last sort, so a kind without members can still be switched in the
    // Filter.
    for (const PluginSection& section : m_registry.sections(*m_store)) {
        if (!section.section->isKind) continue;
        (section.section->hiddenByDefault ? hiddenFirst : shown).append(section);
    }
    return hiddenFirst + shown;
}

bool ListPlugins::kindShown(const AppState& state, const PluginSection& section)
{
    return state.flag(QStringLiteral("filter_") + section.id(), !section.section->hiddenByDefault);
}

bool ListPlugins::othersShownFor(const AppState& state)
{
    return state.flag(QStringLiteral("filter_other"), true);
}

QList<Conversation> ListPlugins::pick(const QList<Conversation>& conversations, const std::optional<QString>& tab,
                                      bool searching) const
{
    const Sorted& sorted = *m_sorted;
    // With nothing filed and no kinds, Messages shows everything, whatever showsOthers says.
    if (sorted.sectionOf.isEmpty() && kinds().isEmpty()) return tab ? QList<Conversation>() : conversations;
    // A search from Messages covers hidden and filed conversations too; a search in a tab stays
    // within that tab.
    if (!tab && searching) return conversations;
    QList<Conversation> out;
    // Messages holds most of a long list: it is not grown step by step.
    if (!tab) out.reserve(conversations.size());
    const bool others = showsOthers();
    // Whether each kind shows is read once, not once a row.
    QHash<const ListSection*, bool> kindShown;
    for (const PluginSection& section : sorted.sections) {
        if (section.section->isKind) kindShown.insert(section.section, showsKind(section));
    }
    const auto shows = [&](const PluginSection& section) {
        const auto known = kindShown.constFind(section.section);
        return known != kindShown.constEnd() ? *known : showsKind(section);
    };
    for (const Conversation& conversation : conversations) {
        const auto found = sorted.sectionOf.constFind(conversation.id());
        const PluginSection* section = found == sorted.sectionOf.constEnd() ? nullptr : &*found;
        bool shown = false;
        if (tab && *tab == hiddenTab()) {
            // The reverse of the Messages test for kinds and unfiled conversations. A section that
            // is not a kind never counts as hidden, even when it leaves Messages.
            shown = section ? section->section->isKind && !shows(*section) : !others;
        } else if (!tab) {
            if (!section) {
                shown = others;
            } else if (section->section->isKind) {
                shown = shows(*section);
            } else {
                // Unless its section leaves Messages, a conversation is shown both here and in its
                // own tab.
                shown = !section->section->leavesMessages;
            }
        } else {
            shown = section && section->id() == *tab;
        }
        if (shown) out.append(conversation);
    }
    return out;
}

// If a hidden kind has 3 members, a shown kind 2, and 4 conversations are unfiled with the others
// switched off, the result is 3 + 4 = 7.
int ListPlugins::hiddenCount() const
{
    int hidden = 0;
    for (const PluginSection& section : m_sorted->sections) {
        if (section.section->isKind && !showsKind(section)) hidden += m_sorted->counts.value(section.id());
    }
    if (!showsOthers()) hidden += m_sorted->unfiled;
    return hidden;
}

QList<ListGroup> ListPlugins::groups(const QList<Conversation>& conversations) const
{
    QHash<QString, QList<qint64>> members;
    QList<qint64> others;
    for (const Conversation& conversation : conversations) {
        if (conversation.archived()) continue;
        const auto found = m_sorted->sectionOf.constFind(conversation.id());
        // A conversation that came after the last sort has no placement yet and lands here too.
        if (found == m_sorted->sectionOf.constEnd()) {
            others.append(conversation.id());
        } else {
            members[found->id()].append(conversation.id());
        }
    }
    QList<ListGroup> out;
    for (const PluginSection& section : m_sorted->sections) {
        const auto threads = members.constFind(section.id());
        // The last sort may have members that the given list lacks, for example when it is only
        // part of the whole; such a section gets no group.
        if (threads == members.constEnd()) continue;
        out.append(ListGroup{section.id(), section.section->title, section.section->icon, *threads});
    }
    if (!others.isEmpty())
        out.append(ListGroup{otherGroup(), QStringLiteral("Personal & other"), &icons::messageCircle, others});
    return out;
}

void ListPlugins::keepOnly(const QSet<qint64>& existing)
{
    if (!m_store) return;
    m_tags->keepOnly(existing);
    // Placements of deleted threads would otherwise pile up until the next preference change.
    m_placed.removeIf([&](const auto& entry) { return !existing.contains(entry.key()); });
    m_registry.keepFilingOf(existing, *m_store);
}

void ListPlugins::dispose()
{
    // A muting step that starts after this returns at once. One already waiting for the phone
    // still finishes its records and skips only the reload.
    m_disposed = true;
    m_tags->dispose();
}

// Static, with a guarded pointer, because the list may be destroyed while a muting step waits. A
// failed reload is logged here and does not count as a failed step.
QCoro::Task<> ListPlugins::reloadList(QPointer<ListPlugins> list)
{
    if (!list || list->m_disposed || !list->m_reload) co_return;
    const Reload reload = list->m_reload;  // lives through the wait, whatever becomes of the list
    try {
        auto task = reload();
        co_await std::move(task);
    } catch (...) {
        listReloadFailed(std::current_exception());
    }
}

}  // namespace velan
