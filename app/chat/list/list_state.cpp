#include "chat/list/list_state.h"

#include "chat/chat_log.h"
#include "core/conversation_pages.h"
#include "core/sms.h"
#include "core/summaries.h"
#include "plugins/list_plugins.h"
#include "plugins/plugin_registry.h"
#include "shell/ui/shell/app_shell.h"
#include "shell/ui/shell/shell_state.h"
#include "shell/ui/shell/voice_rows.h"
#include "velan/future.h"
#include "velan/log_line.h"
#include "velan/loop_turns.h"
#include "velan/pages_ahead.h"

namespace velan {

ConversationListState::ConversationListState(ListOpening opening, ListServices services, QObject* parent)
    : QObject(parent),
      m_opening(opening),
      m_shell(services.shell),
      m_voice(services.voice),
      m_registry(services.registry ? services.registry : &PluginRegistry::instance())
{
    m_changeTimer.setSingleShot(true);
    m_spinnerTimer.setSingleShot(true);
    connect(&m_changeTimer, &Timer::timeout, this, [this] {
        if (m_open) spawn(newest());
    });
}

ConversationListState::~ConversationListState()
{
    close();
}

AppShellState* ConversationListState::shell() const
{
    return m_shell;
}

VoiceRows* ConversationListState::voice() const
{
    return m_voice;
}

void ConversationListState::start()
{
    if (m_open) return;
    m_open = true;
    if (m_shell) m_links.append(connect(&m_shell->reloads(), &ObservableCount::changed, this, [this] { back(); }));
    // Summaries and voice channels come in bursts: like pages, they are gathered by the page.
    m_links.append(connect(&Summaries::instance(), &Summaries::changed, this, &ConversationListState::listChanged));
    if (m_voice) m_links.append(connect(m_voice, &VoiceRows::changed, this, &ConversationListState::listChanged));
    QPointer<ConversationListState> self(this);
    m_changes = Sms::instance().changes().listen([self](const qint64&) {
        if (self) self->changeArrived();
    });
    m_loading = true;  // the first load is under way from here, though it reads a turn later
    spawn(firstLoad());
}

QCoro::Task<> ConversationListState::firstLoad()
{
    QPointer<ConversationListState> self(this);
    // The screen that starts the list is built in a turn of its own; the list read (a kept one
    // comes at once) is taken in the next, still ahead of the first frame asked meanwhile.
    const Future<void> turn = nextTurn();
    co_await turn;
    if (!self || !m_open || m_generation != 0) co_return;
    auto loading = load();
    co_await std::move(loading);
}

void ConversationListState::close()
{
    if (!m_open) return;
    m_open = false;
    for (const auto& link : std::as_const(m_links)) disconnect(link);
    m_links.clear();
    m_changes.cancel();
    m_changeTimer.stop();
    m_spinnerTimer.stop();
    if (m_plugins) m_plugins->dispose();
}

void ConversationListState::changeArrived()
{
    if (!m_open) return;
    m_changeTimer.stop();
    m_changeTimer.start(kChangePauseMs);
}

ListPlugins& ConversationListState::plugins()
{
    if (!m_plugins) {
        QPointer<ConversationListState> self(this);
        m_plugins = std::make_unique<ListPlugins>(
            [self]() -> QCoro::Task<> {
                if (self) co_await self->load();
            },
            *m_registry);
        connect(m_plugins.get(), &ListPlugins::changed, this, [this] {
            if (m_open) emit listChanged();
        });
    }
    return *m_plugins;
}

int ConversationListState::archiveRowCount() const
{
    if (m_opening.archived) return 0;
    if (m_more) return m_archivedCount;
    int count = 0;
    if (m_conversations)
        for (const Conversation& c : *m_conversations) count += c.archived() ? 1 : 0;
    return count;
}

void ConversationListState::setQuery(const QString& query)
{
    if (query == m_query) return;
    m_query = query;
    emit changed();
}

void ConversationListState::setTab(const std::optional<QString>& tab)
{
    if (tab == m_tab) return;
    m_tab = tab;
    emit changed();
}

void ConversationListState::setSelected(QList<qint64> ids)
{
    m_selected = std::move(ids);
    emit changed();
}

void ConversationListState::toggle(qint64 id)
{
    if (!m_selected.removeOne(id)) m_selected.append(id);
    emit changed();
}

void ConversationListState::patch(const QSet<qint64>& ids, const std::function<Conversation(const Conversation&)>& change)
{
    QList<Conversation> next = m_conversations.value_or(QList<Conversation>());
    for (Conversation& c : next)
        if (ids.contains(c.id())) c = change(c);
    m_conversations = std::move(next);
    emit listChanged();
    emit changed();  // an action shows at once
}

void ConversationListState::drop(const QSet<qint64>& ids)
{
    if (!m_conversations) return;
    QList<Conversation> next = *m_conversations;
    next.removeIf([&](const Conversation& c) { return ids.contains(c.id()); });
    m_conversations = std::move(next);
    for (const qint64 id : ids) m_dates.remove(id);
    emit listChanged();
    emit changed();
}

void ConversationListState::setProgress(std::optional<std::pair<int, int>> progress)
{
    if (progress == m_progress) return;
    m_progress = progress;
    emit changed();
}

void ConversationListState::hold(QList<Conversation> conversations)
{
    m_dates = conversationDates(conversations);
    m_conversations = std::move(conversations);
}

void ConversationListState::trimSelection(const QSet<qint64>& keep)
{
    m_selected.removeIf([&](qint64 id) { return !keep.contains(id); });
}

void ConversationListState::quiet()
{
    m_spinnerTimer.stop();
    if (m_open && m_spinner) {
        m_spinner = false;
        emit changed();
    }
}

void ConversationListState::back()
{
    if (m_open) spawn(load());
}

void ConversationListState::actionFailed(const QString& what, const std::exception_ptr& failure)
{
    const QString text = errorText(failure);
    logLine(lcChat(), QtWarningMsg, QStringLiteral("Couldn't %1 a conversation").arg(what));
    if (!m_open) return;
    emit toastWanted(QStringLiteral("Couldn't %1: %2").arg(what, text), true);
    spawn(load());
}

QCoro::Task<> ConversationListState::load()
{
    if (!m_open) co_return;
    QPointer<ConversationListState> self(this);
    const int generation = ++m_generation;
    m_loading = true;
    m_spinnerTimer.stop();
    disconnect(&m_spinnerTimer, &Timer::timeout, this, nullptr);
    connect(&m_spinnerTimer, &Timer::timeout, this, [this, generation] {
        if (!current(generation) || m_spinner) return;
        m_spinner = true;
        emit changed();
    });
    m_spinnerTimer.start(kSpinnerDelayMs);

    std::exception_ptr failure;
    try {
        if (m_opening.archived) {
            auto read = readArchived(generation);
            co_await std::move(read);
        } else {
            auto read = readMain(generation);
            co_await std::move(read);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !current(generation)) co_return;
    if (failure) {
        logLine(lcChat(), QtWarningMsg, QStringLiteral("The conversation list could not be read"));
        if (!m_conversations) hold({});
        m_error = errorText(failure);
        m_more = false;
        emit listChanged();
    }
    quiet();
    m_loading = false;
    emit changed();
    if (m_wantNewest && m_open) {
        m_wantNewest = false;
        spawn(newestAfterTurn());
    }
}

QCoro::Task<> ConversationListState::newestAfterTurn()
{
    QPointer<ConversationListState> self(this);
    // The load's end has just built the rows of what may be thousands of conversations: the newest
    // are read, and this computer answers with every one it holds, in a turn of their own.
    const Future<void> turn = nextTurn();
    co_await turn;
    if (!self || !m_open) co_return;
    auto reading = newest();
    co_await std::move(reading);
}

QCoro::Task<> ConversationListState::readArchivedCount(int generation)
{
    QPointer<ConversationListState> self(this);
    try {
        auto ask = Sms::instance().archivedCount();
        const qint64 count = co_await std::move(ask);
        if (!self || !self->current(generation)) co_return;
        m_archivedCount = int(count);
        if (m_shell) m_shell->archiveBadge().setValue(m_archivedCount);
        emit changed();
    } catch (...) {
        logLine(lcChat(), QtInfoMsg, QStringLiteral("The archived count could not be read"));
    }
}

QCoro::Task<> ConversationListState::readMain(int generation)
{
    QPointer<ConversationListState> self(this);
    spawn(readArchivedCount(generation));
    QSet<qint64> seen;
    // Until the list holds anything but this load's pages, a page of conversations not seen
    // yet is added at the end, without merging it into the whole list again.
    const bool fresh = !m_conversations || m_conversations->isEmpty();
    // The next page is asked before this one is applied, so that the phone works while the list
    // takes the page in, and further ones as far as the list held when the load began reaches.
    PagesAhead<ConversationPage> ahead(kPagesAhead, kPage, m_conversations ? m_conversations->size() : 0,
                                       [](qint64 at) {
                                           const bool top = at == 0;
                                           return share(Sms::instance().conversationsPage(top ? kFirstPage : kPage,
                                                                                          at, top, false));
                                       });
    qint64 offset = 0;
    for (;;) {
        const bool first = offset == 0;
        const qint64 limit = first ? kFirstPage : kPage;
        const Future<ConversationPage> asked = ahead.take(offset);
        ConversationPage page = co_await asked;
        if (!self || !current(generation)) co_return;
        // A list kept on this computer comes whole in the first answer: its first screenful shows
        // at once, and the rest is taken in a later turn, so that neither holds the window long.
        const bool headFirst = first && fresh && page.items().size() > limit;
        if (headFirst) {
            QList<Conversation> head = page.items().mid(0, limit);
            plugins().take(head);
            hold(std::move(head));
            m_error.reset();
            m_more = true;
            emit listChanged();
            quiet();
            emit changed();
            const Future<void> turn = nextTurn();
            co_await turn;
            if (!self || !current(generation)) co_return;
            hold({});
        }
        int added = 0;
        for (const Conversation& c : page.items()) {
            if (seen.contains(c.id())) continue;
            seen.insert(c.id());
            ++added;
        }
        const std::optional<qint64> next = page.next();
        const bool last = !next.has_value();
        // A phone that does not move on would keep the list reading for ever.
        std::optional<QString> fault;
        if (!last && *next <= offset)
            fault = QStringLiteral("The phone sent the conversations from %1 again.").arg(*next);
        else if (!last && page.items().isEmpty())
            fault = QStringLiteral("The phone sent an empty page before the end of the list.");
        else if (!last && added == 0)
            fault = QStringLiteral("The phone sent a page of conversations already read.");
        if (!last && !fault) ahead.after(offset, limit, *next);

        plugins().take(page.items());
        if (!m_conversations) hold({});
        // Each page merges in at the cost of itself and of the records it moves, not of the whole list.
        mergeConversationPage(*m_conversations, m_dates, page.items(),
                              last ? std::optional<QSet<qint64>>(seen) : std::nullopt);
        m_error.reset();
        m_more = !last;
        if (last) {
            m_whole = true;
            trimSelection(seen);
        }
        if (last && (headFirst || !first)) {
            // Its rows show with the load's end a turn later, rather than in this turn or twice: taking in
            // the last page and building the rows of a list of thousands are each a turn of their own.
            const Future<void> turn = nextTurn();
            co_await turn;
            if (!self || !current(generation)) co_return;
        } else {
            emit listChanged();
        }
        // Every thread the phone still has, archived ones too; what the plugins drop shows with the
        // load's end, in the same update.
        if (last) plugins().keepOnly(seen);
        if (first && !headFirst) {
            quiet();
            emit changed();  // the first page shows at once
        }
        if (last) co_return;
        if (fault) throw ListPagingError(*fault);
        offset = *next;
    }
}

QCoro::Task<> ConversationListState::readArchived(int generation)
{
    QPointer<ConversationListState> self(this);
    auto ask = Sms::instance().conversationsPage(0, 0, false, true);
    const ConversationPage page = co_await std::move(ask);
    if (!self || !current(generation)) co_return;
    hold(page.items());
    m_error.reset();
    QSet<qint64> ids;
    for (const Conversation& c : page.items()) ids.insert(c.id());
    trimSelection(ids);
    if (m_opening.selectAll && !m_selectAllDone) {
        m_selectAllDone = true;
        for (const Conversation& c : page.items())
            if (!m_selected.contains(c.id())) m_selected.append(c.id());
    }
    if (m_shell) m_shell->archiveBadge().setValue(int(page.items().size()));
    emit listChanged();
    emit changed();
}

QCoro::Task<> ConversationListState::newest()
{
    if (!m_open) co_return;
    // Until one load has read every page (the first can fail while the phone is away), the
    // newest 40 alone would leave the older conversations out for good.
    if (m_opening.archived || !m_conversations || (!m_whole && !m_loading)) {
        auto all = load();
        co_await std::move(all);
        co_return;
    }
    if (m_loading) {
        m_wantNewest = true;
        co_return;
    }
    QPointer<ConversationListState> self(this);
    const int generation = m_generation;
    try {
        auto ask = Sms::instance().conversationsPage(kFirstPage, 0, true, false);
        const ConversationPage page = co_await std::move(ask);
        if (!self || !current(generation)) co_return;
        // This computer answers with every conversation it holds: reading them took this turn, and
        // taking them in takes the next, so that neither holds the window long.
        const Future<void> turn = nextTurn();
        co_await turn;
        if (!self || !current(generation)) co_return;
        plugins().take(page.items());
        if (!m_conversations) hold({});
        mergeConversationPage(*m_conversations, m_dates, page.items());
        m_error.reset();
        emit listChanged();
    } catch (...) {
        logLine(lcChat(), QtInfoMsg, QStringLiteral("The newest conversations could not be read"));
    }
}

}  // namespace velan
