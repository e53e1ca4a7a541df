#pragma once
// What the conversation list knows, apart from its widgets: the conversations
// read from the phone page by page, the search text and tab, the selection,
// the progress bar and the last failure, the archived count and the voice
// channels. The page binds to it and repaints on its signals.
//
//     auto* state = new ConversationListState({archived, selectAll}, {shell, voiceRows}, page);
//     connect(state, &ConversationListState::listChanged, view, [=] { view->setRows(...); });
//     state->start();   // reads the list and follows the phone's changes
//
// Loads never overlap in effect: each page is applied only while its load is the
// newest, and answers that come after `close()` change nothing.

#include "core/model.h"
#include "velan/broadcast.h"
#include "velan/clock.h"
#include "velan/error.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace velan {

class AppShellState;
class AppState;
class ListPlugins;
class PluginRegistry;
class VoiceRows;

struct ListOpening {
    bool archived = false;   // the archived conversations instead of the main list
    bool selectAll = false;  // archived only: select them all once the first load has ended
};

// What the list reaches besides `Sms`; each one left unset is absent.
struct ListServices {
    AppShellState* shell = nullptr;
    VoiceRows* voice = nullptr;
    PluginRegistry* registry = nullptr;  // none: the app's registry
};

// The phone answered the list's pages in a way that would never end.
class ListPagingError : public Error {
public:
    explicit ListPagingError(const QString& text) : Error(text) {}
};

class ConversationListState : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kFirstPage = 40;
    static constexpr qint64 kPage = 250;
    static constexpr qsizetype kPagesAhead = 4;  // pages in flight at most while reading
    static constexpr qint64 kChangePauseMs = 250;
    static constexpr qint64 kSpinnerDelayMs = 350;

    explicit ConversationListState(ListOpening opening, ListServices services = {}, QObject* parent = nullptr);
    ~ConversationListState() override;

    // Starts reading and following the phone's changes.
    void start();
    // Stops everything; later answers change nothing.
    void close();
    bool isOpen() const { return m_open; }

    const ListOpening& opening() const { return m_opening; }
    AppShellState* shell() const;
    VoiceRows* voice() const;

    // The loaded list, newest first; none until the first page arrives.
    const std::optional<QList<Conversation>>& conversations() const { return m_conversations; }
    const std::optional<QString>& error() const { return m_error; }
    bool spinner() const { return m_spinner; }
    bool more() const { return m_more; }
    bool loading() const { return m_loading; }
    int archivedCount() const { return m_archivedCount; }
    int generation() const { return m_generation; }
    // The archive row's count: the phone's while pages are coming, then those loaded.
    int archiveRowCount() const;

    const QString& query() const { return m_query; }
    void setQuery(const QString& query);
    const std::optional<QString>& tab() const { return m_tab; }
    void setTab(const std::optional<QString>& tab);
    const QList<qint64>& selected() const { return m_selected; }
    void setSelected(QList<qint64> ids);
    // Removes the id from the selection when it is there, else adds it at the end.
    void toggle(qint64 id);

    // Shows an action at once, before the phone answers: the conversations with
    // these ids are replaced by `change` applied to them (an absent list counts as empty).
    void patch(const QSet<qint64>& ids, const std::function<Conversation(const Conversation&)>& change);
    // Drops these conversations from the loaded list.
    void drop(const QSet<qint64>& ids);
    // Progress of a long run over the list (marking a tab read): done of total; none when idle.
    const std::optional<std::pair<int, int>>& progress() const { return m_progress; }
    void setProgress(std::optional<std::pair<int, int>> progress);

    // The list's plugin host, made on first use.
    ListPlugins& plugins();

    // Reads the whole list again; never fails to its caller.
    QCoro::Task<> load();
    // Merges the newest conversations after a change (a full load when none are loaded).
    QCoro::Task<> newest();
    // The shell's reload counter: a new load, not awaited.
    void back();
    // Shows a row action's failure as "Couldn't <what>: " + its text, then reloads.
    void actionFailed(const QString& what, const std::exception_ptr& failure);

Q_SIGNALS:
    // The conversations or what their rows show changed (a page, a change event, the
    // plugins' tags, summaries, voice channels): these come in bursts, and the page gathers
    // them into one update a frame.
    void listChanged();
    // What the page shows at once: the first page, a load's end, an action, the bar, the
    // failure, the counts, the query, the tab, the selection.
    void changed();
    void toastWanted(const QString& text, bool danger);

private:
    bool current(int generation) const { return m_open && m_generation == generation; }
    void quiet();
    void changeArrived();
    QCoro::Task<> firstLoad();
    // `newest`, a turn later.
    QCoro::Task<> newestAfterTurn();
    QCoro::Task<> readMain(int generation);
    QCoro::Task<> readArchived(int generation);
    QCoro::Task<> readArchivedCount(int generation);
    void trimSelection(const QSet<qint64>& keep);
    // Takes a whole list, and the dates a page merges in by.
    void hold(QList<Conversation> conversations);

    ListOpening m_opening;
    QPointer<AppShellState> m_shell;
    QPointer<VoiceRows> m_voice;
    PluginRegistry* m_registry;
    std::unique_ptr<ListPlugins> m_plugins;

    std::optional<QList<Conversation>> m_conversations;
    QHash<qint64, qint64> m_dates;  // of the loaded conversations, by id
    std::optional<QString> m_error;
    QString m_query;
    std::optional<QString> m_tab;
    QList<qint64> m_selected;
    std::optional<std::pair<int, int>> m_progress;
    bool m_selectAllDone = false;
    bool m_open = false;
    bool m_spinner = false;
    bool m_more = false;
    bool m_loading = false;
    bool m_wantNewest = false;
    bool m_whole = false;  // a load of the main list has read its last page
    int m_generation = 0;
    int m_archivedCount = 0;
    Subscription m_changes;
    Timer m_changeTimer;
    Timer m_spinnerTimer;
    QList<QMetaObject::Connection> m_links;
};

}  // namespace velan
