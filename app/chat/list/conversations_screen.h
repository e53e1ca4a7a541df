#pragma once
// The conversation list's page: the header, the search field, the progress
// bar, and the body in each of its states (first load, failure, empty, rows),
// drawn from `ConversationListState`. Built once; each change of the state
// updates the painted list in place or replaces only the empty page's text.

#include "chat/list/list_shown.h"
#include "chat/list/list_state.h"
#include "plugins/list_plugins.h"
#include "shell/ui/common/page.h"

#include <QHash>
#include <QPointer>

class QStackedLayout;

namespace verrin {
class VerrinSearchField;
}

namespace velan {

class ClampedText;
class ConversationListView;
struct ListItem;
class FilterButton;
class IconTap;
class ListActions;
class MarkAllRead;
class SectionTabs;
class Timer;
class VelanSpinner;

class ConversationsScreen : public VelanPage {
    Q_OBJECT
public:
    // `registry`: none for the app's plugins.
    ConversationsScreen(ListOpening opening, QWidget* parent = nullptr, PluginRegistry* registry = nullptr);
    ~ConversationsScreen() override;

    ConversationListState* state() const { return m_state; }
    ConversationListView* list() const { return m_list; }
    verrin::VerrinSearchField* search() const { return m_search; }
    // Which body shows: "loading", "failed", "empty" or "rows".
    QString bodyShown() const;
    QWidget* emptyPage() const { return m_empty; }
    ListActions* actions() const { return m_actions; }

    // The header: the title (or the selection's count), the stop button and the actions.
    ClampedText* heading() const { return m_titleText; }
    IconTap* stopSelecting() const { return m_stop; }
    MarkAllRead* markAllRead() const { return m_markAll; }
    IconTap* selectAllButton() const { return m_selectAll; }
    IconTap* archiveButton() const { return m_archiveSelected; }
    IconTap* deleteButton() const { return m_deleteSelected; }
    // The tabs row and the filtered-view line; hidden while they have nothing to show.
    QWidget* tabsRow() const { return m_tabsRow; }
    SectionTabs* tabs() const { return m_tabs; }
    FilterButton* filter() const { return m_filter; }
    QWidget* filterLine() const { return m_filterLine; }
    ClampedText* filterText() const { return m_filterText; }
    // The plugins' header buttons and their views above the list; hidden while empty.
    QWidget* pluginButtons() const { return m_pluginButtons; }
    QWidget* pluginViews() const { return m_pluginViews; }
    // Rebuilds with the Messages tab.
    void showAll();
    // What a back request does: refused while selecting, which clears the selection instead.
    bool tryLeave();
    // The conversations the list shows now (search and tab applied).
    const QList<Conversation>& shownRows() const { return m_shown; }
    // The progress line of a long run, or null while hidden.
    ClampedText* progressLine() const;

    // Registers the page as the shell's conversation list.
    static void registerScreen();

private:
    void buildHeader(QWidget* body, class QVBoxLayout* column);
    void syncHeader(bool selecting);
    void syncTabs(bool selecting);
    // The mark-all button's count; `picked` are the tab's rows when the rows were picked without a search.
    void syncUnread(const QList<Conversation>* picked);
    void syncPlugins(bool selecting);
    AppState* preferences();
    // Asks for an update at the end of the frame; `rebuild` updates at once.
    void gather();
    void rebuild();
    void rebuildNow();
    void place();
    void showEmpty(const QString& key, const QString& title, const QString& text, bool failure);
    void open(const Conversation& conversation);
    void openVoice(const QString& room);

    ConversationListState* m_state;
    Timer* m_gathered = nullptr;
    // A gathered update of a long list (pages, tags, summaries coming in) hands its rows to the view
    // in a turn of its own: picking thousands of rows and placing them in one turn held the window
    // for twice as long. What the user did is placed at once.
    static constexpr qsizetype kPlacedApart = 2500;
    bool m_gatheredTurn = false;
    bool m_wasLoading = false;  // as the last rebuild saw the list
    bool m_placingPosted = false;
    std::optional<QList<ListItem>> m_placed;
    // The room of the last long update's rows, while more updates come; let go once they stop.
    static constexpr int kRoomKeptMs = 1000;
    QList<ListItem> m_room;
    Timer* m_roomKept = nullptr;
    std::optional<qint64> m_rebuiltAt;  // on the clock's monotonic time
    qint64 m_rebuildMs = 0;             // what the last update took, picked and placed
    bool m_rebuilding = false;
    ListSearch m_searchCache;
    verrin::VerrinSearchField* m_search;
    QWidget* m_bar;
    QStackedLayout* m_stack;
    QWidget* m_loading;
    QWidget* m_emptyHolder;
    QWidget* m_empty = nullptr;
    QString m_emptyKey;
    ConversationListView* m_list;
    ListActions* m_actions;
    ClampedText* m_titleText = nullptr;
    IconTap* m_stop = nullptr;
    MarkAllRead* m_markAll = nullptr;
    IconTap* m_compose = nullptr;
    IconTap* m_settings = nullptr;
    IconTap* m_selectAll = nullptr;
    IconTap* m_archiveSelected = nullptr;
    IconTap* m_deleteSelected = nullptr;
    QWidget* m_tabsRow = nullptr;
    SectionTabs* m_tabs = nullptr;
    FilterButton* m_filter = nullptr;
    QWidget* m_filterGap = nullptr;
    QWidget* m_filterLine = nullptr;
    ClampedText* m_filterText = nullptr;
    ClampedText* m_progress = nullptr;
    QWidget* m_pluginButtons = nullptr;
    QWidget* m_pluginViews = nullptr;
    // What the plugins' buttons and views were made for; they are made again only when it changes.
    struct PluginsMadeFor {
        bool bound = false;
        std::optional<QString> tab;
        qint64 prefs = -1;
        qint64 tags = -1;
        std::optional<QList<Conversation>> list;  // the header's groups come from it
    };
    std::optional<PluginsMadeFor> m_buttonsFor;
    std::optional<PluginsMadeFor> m_viewsFor;
    QPointer<AppState> m_prefs;
    QList<Conversation> m_shown;
    // Plugin looks by conversation, kept while the tags, the filing and the plugins' settings stay the same.
    struct PluginLooksKey {
        qint64 tags = -1;
        qint64 filing = -1;
        qint64 prefs = -1;
        bool operator==(const PluginLooksKey&) const = default;
    };
    QHash<qint64, std::shared_ptr<const ListRowLook>> m_looks;  // none: the plain row
    PluginLooksKey m_looksAt;
};

}  // namespace velan
