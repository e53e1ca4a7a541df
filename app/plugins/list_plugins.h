#pragma once
// The plugins in the conversation list. The list screen owns one ListPlugins: it
// hands it every loaded page (`take`), binds it to the preferences on every build
// outside the archived view (`bind`), sorts the whole list (`sort`) and then asks
// it for tabs, filter kinds, hidden counts, slot contributions and row looks. Every
// answer after `sort` comes from that sort, which is kept while the list, the tags
// and the plugin preferences stay the same, so asking on every build costs nothing.
// Answers are values: rows are drawn from them, no widget is made per row.
//
//     ListPlugins plugins([this] { return load(); });
//     connect(&plugins, &ListPlugins::changed, this, &Screen::refresh);
//     plugins.take(page.items());                       // each page as it arrives
//     plugins.bind(state);                              // each build, not when archived
//     plugins.sort(conversations);                      // before any other question
//     const QList<Conversation> shown = plugins.pick(conversations, tab, searching);
//     if (const auto content = plugins.tabs(tab, {ListPlugins::voiceTab(live)})) tabs->setContent(*content);

#include "core/app_state.h"
#include "core/model.h"
#include "plugins/plugin_registry.h"
#include "plugins/tag_store.h"
#include "shell/ui/common/choice_sheet.h"
#include "velan/future.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class QWidget;

namespace velan {

class IconTap;

// How the last sort placed the list's conversations in the plugins' sections.
struct Sorted {
    QHash<qint64, PluginSection> sectionOf;  // every conversation that is in a section
    QList<PluginSection> sections;           // those with a member, in registry order
    QHash<QString, int> counts;              // members per section id
    QHash<QString, int> unreadCounts;        // unread members, only where there are some
    int unfiled = 0;                         // conversations not archived and in no section

    // The id is a section with members; false for none.
    bool has(const std::optional<QString>& sectionId) const;

    // Nothing sorted, shared.
    static const std::shared_ptr<const Sorted>& empty();
};

// A tab the list adds after the plugins' tabs.
struct ExtraTab {
    int count = 0;
    const LucideIcon* icon = nullptr;
    QString id;
    QString label;
    bool operator==(const ExtraTab&) const = default;
};

// What the tab control shows: Messages, the plugins' tabs, then the list's own.
struct SectionTabsContent {
    QList<ExtraTab> extraTabs;
    QList<PluginSection> sections;     // sections that are not kinds, in the order shown
    QHash<QString, int> unreadCounts;  // by section id
    std::optional<QString> selected;   // none: Messages
    bool operator==(const SectionTabsContent&) const = default;
};

// A row drawn as its section's plugin says, with the host its actions act through.
struct ListRowLook {
    RowLook look;
    std::shared_ptr<PluginHost> host;
};

class ListPlugins : public QObject {
    Q_OBJECT
public:
    // The list's full reload; it never fails to its caller.
    using Reload = std::function<QCoro::Task<>()>;
    using ShowsKind = std::function<bool(const PluginSection& section)>;
    using ShowsOthers = std::function<bool()>;

    // The tab of everything the Filter hides.
    static const QString& hiddenTab();
    // The group of the conversations in no section.
    static const QString& otherGroup();
    // The list's tab of live voice channels.
    static ExtraTab voiceTab(int live);

    // Installs the registry's error reporter (a developer-log line to the phone) when it has none.
    explicit ListPlugins(Reload reload, PluginRegistry& registry = PluginRegistry::instance(),
                         QObject* parent = nullptr);
    ~ListPlugins() override;

    // A page of conversations to classify; nothing when no plugin is registered.
    void take(const QList<Conversation>& conversations);
    // Binds to the preferences when any plugin is registered. The two tests say
    // whether Messages shows a kind and the conversations in no section; none reads
    // them from `state` ("filter_<id>" and "filter_other").
    void bind(AppState& state, ShowsKind showsKind = {}, ShowsOthers showsOthers = {});
    bool isBound() const { return m_store.has_value(); }
    const std::optional<AppStore>& store() const { return m_store; }

    // Sorts the list (none: the archived view) into sections; archived conversations
    // are skipped. The same list (a copy sharing its data), tags and plugin preferences
    // give back the same sort. Unbound, or with none, the empty sort.
    std::shared_ptr<const Sorted> sort(const std::optional<QList<Conversation>>& conversations);
    // The last sort.
    const Sorted& sorted() const { return *m_sorted; }
    // Goes up each time a sort places the conversations anew: a filing, other tags or
    // plugin settings, another list.
    qint64 filingVersion() const { return m_filingVersion; }

    // What the tab control shows; none when there is no plugin tab and no extra tab.
    std::optional<SectionTabsContent> tabs(const std::optional<QString>& selected,
                                           const QList<ExtraTab>& extraTabs = {}) const;
    // "Messages" for none and for an id no sorted section has, "Hidden" for the hidden tab.
    QString tabName(const std::optional<QString>& id) const;
    // The sections shown through the Filter, those hidden by default first; empty unbound.
    QList<PluginSection> kinds() const;
    // "filter_<id>": shown unless stored otherwise or hidden by default.
    static bool kindShown(const AppState& state, const PluginSection& section);
    // "filter_other": shown unless stored otherwise.
    static bool othersShownFor(const AppState& state);
    // The conversations a tab shows (none: Messages), in the list's order.
    QList<Conversation> pick(const QList<Conversation>& conversations, const std::optional<QString>& tab,
                             bool searching) const;
    // How many conversations the Filter keeps out of Messages.
    int hiddenCount() const;
    // The conversations not archived, by section, then the rest as "Personal & other".
    QList<ListGroup> groups(const QList<Conversation>& conversations) const;

    // After a full reload, with every thread the phone still has (archived ones too):
    // forgets the tags and the filing of the others. Nothing unbound (the archived
    // view never binds, and its list is not every thread).
    void keepOnly(const QSet<qint64>& existing);

    // Elements above the list, for the tab shown and no groups; nothing unbound.
    QList<QWidget*> above(QWidget* context, const ListPlace& place) const;
    // Icon buttons for the list's header, made under `context`; nothing unbound.
    QList<IconTap*> header(QWidget* context, const ListPlace& place) const;
    // The plugins' entries of a conversation's menu; nothing unbound.
    QList<Choice> menu(QWidget* context, const Conversation& conversation) const;
    // Where the last sorted list holds a thread: its group ("*other" for none) and the
    // date of its newest message; none when it is not there or archived.
    std::optional<ListedThread> listed(qint64 thread) const;
    // The look of a conversation's row when its section's plugin draws it; else none.
    std::optional<ListRowLook> look(QWidget* context, const Conversation& conversation) const;

    // Stops classifying for good; pending muting steps skip their reloads.
    void dispose();
    bool isDisposed() const { return m_disposed; }

    const TagStore& tags() const { return *m_tags; }
    const PluginRegistry& registry() const { return m_registry; }

    // Whether this is the phone build (the calls object is the phone's own channel):
    // only there do plugins mute conversations. Tests replace the test.
    void setPhoneTest(std::function<bool()> onPhone);
    // Completes once every muting step asked for so far has run.
    Future<void> muting() const { return m_chain; }

Q_SIGNALS:
    // Tags changed after a load or a bind had returned: the list rebuilds.
    void changed();

private:
    friend class ListPluginHost;
    struct Muted {
        qint64 thread = 0;
        QString plugin;
        QString section;  // empty: in none when it was muted
        bool operator==(const Muted&) const = default;
    };

    std::shared_ptr<PluginHost> hostFor(const VelanPlugin& plugin, QWidget* context) const;
    ConversationPlace placeOf(const Conversation& conversation) const;
    bool showsKind(const PluginSection& section) const;
    bool showsOthers() const;
    static QCoro::Task<> reloadList(QPointer<ListPlugins> list);

    // Automatic muting, on the phone build only.
    bool onPhone() const;
    void arrived(const MessageFacts& facts, const TagSet& tags);
    void settle(const QHash<qint64, PluginSection>& sectionOf, const QSet<qint64>& known);
    void enqueue(std::function<QCoro::Task<>()> step);
    static QList<Muted> readMuted(const AppStore& store);
    static void writeMuted(const AppStore& store, const QList<Muted>& entries);
    static QCoro::Task<> apply(QPointer<ListPlugins> list, const PluginRegistry* registry, MessageFacts facts,
                               TagSet tags, QList<BoundIncoming> actions, AppStore store);
    static QCoro::Task<> unmute(QPointer<ListPlugins> list, QList<Muted> stale, AppStore store);

    Reload m_reload;
    PluginRegistry& m_registry;
    TagStore* m_tags;
    std::optional<AppStore> m_store;
    bool m_disposed = false;
    ShowsKind m_showsKind;
    ShowsOthers m_showsOthers;
    std::function<bool()> m_onPhone;
    Future<void> m_chain;

    // The sort cache: the list sorted last (kept, so its data cannot be reused by
    // another list), the tag and preference versions it was sorted at, and its result.
    std::optional<QList<Conversation>> m_sortedList;
    std::optional<AppStore> m_sortedStore;
    qint64 m_sortedTags = -1;
    qint64 m_sortedPrefs = -1;
    std::shared_ptr<const Sorted> m_sorted;
    qint64 m_filingVersion = 0;
    // Where each thread was placed, at its tag store stamp: a sort asks the plugins only
    // about threads whose facts or tags changed since. Valid for one store and preference version.
    struct Placed {
        qint64 stamp = -1;
        std::optional<PluginSection> section;
    };
    QHash<qint64, Placed> m_placed;
    std::optional<AppStore> m_placedStore;
    qint64 m_placedPrefs = -1;
};

}  // namespace velan
