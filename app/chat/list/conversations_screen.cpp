#include "chat/list/conversations_screen.h"

#include "chat/chat_log.h"
#include "chat/list/list_view.h"
#include "components/input.h"
#include "core/summaries.h"
#include "plugins/list_plugins.h"
#include "settings/kit/settings_pick.h"
#include "settings/kit/settings_styles.h"
#include "shell/art/app_icon.h"
#include "shell/art/icons.h"
#include "shell/token_names.h"
#include "shell/ui/common/logo.h"
#include "shell/ui/common/scope.h"
#include "shell/ui/common/spinner.h"
#include "shell/ui/common/text.h"
#include "shell/ui/common/toast.h"
#include "shell/ui/shell/app_shell.h"
#include "shell/ui/shell/shell_screens.h"
#include "shell/ui/shell/shell_state.h"
#include "tokens/tokens.h"
#include "velan/future.h"
#include "velan/log_line.h"

#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace velan {

namespace {

// The 3-unit slot of the progress bar: an accent line while a load is slow.
class ListBar : public QWidget {
public:
    explicit ListBar(QWidget* parent) : QWidget(parent)
    {
        setFixedHeight(3);
        onLook(this, [this](const verrin::Tokens& tokens) {
            m_color = verrin::qcolorOf(tokens.color(token::accent));
            update();
        });
    }
    void setShown(bool shown)
    {
        if (shown == m_shown) return;
        m_shown = shown;
        setAccessibleName(shown ? QStringLiteral("Loading your conversations") : QString());
        update();
    }
    bool shown() const { return m_shown; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!m_shown) return;
        QPainter(this).fillRect(rect(), m_color);
    }

private:
    bool m_shown = false;
    QColor m_color;
};

QWidget* listLoadingBody(QWidget* parent)
{
    auto* body = new QWidget(parent);
    auto* column = new QVBoxLayout(body);
    column->addStretch(1);
    column->addWidget(new VelanSpinner(28, QStringLiteral("Loading your conversations…"), body), 0, Qt::AlignHCenter);
    column->addStretch(2);
    return body;
}

QCoro::Task<> listJoinVoice(QPointer<ConversationsScreen> screen, QPointer<VoiceRows> voice, QString room)
{
    if (!voice) co_return;
    std::exception_ptr failure;
    try {
        auto join = voice->join(room);
        co_await std::move(join);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!screen) co_return;
    if (failure) {
        logLine(lcChat(), QtWarningMsg, QStringLiteral("A voice channel could not be joined"));
        toast(screen, QStringLiteral("Couldn't join: ") + errorText(failure), verrin::VerrinToastTone::danger);
        co_return;
    }
    if (AppShellState* shell = AppShell::maybeOf(screen)) shell->go(QStringLiteral("voice"));
}

}  // namespace

ConversationsScreen::ConversationsScreen(ListOpening opening, QWidget* parent)
    : VelanPage({opening.archived ? QStringLiteral("Archived") : QStringLiteral("Messages"), nullptr, new QWidget(),
                 opening.archived},
                parent)
{
    setObjectName(opening.archived ? QStringLiteral("archive") : QStringLiteral("conversations"));
    AppShellState* shell = parent ? AppShell::maybeOf(parent) : nullptr;
    m_state = new ConversationListState(opening, {shell, ShellScreens::current().voiceRows, nullptr}, this);

    QWidget* body = options().body;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    verrin::VerrinSearchFieldOptions search;
    search.placeholder = opening.archived ? QStringLiteral("Search archived") : QStringLiteral("Search messages");
    search.onChanged = [this](const QString& text) { m_state->setQuery(text); };
    m_search = new verrin::VerrinSearchField(search, body);
    auto* searchRow = new QWidget(body);
    auto* searchLine = new QVBoxLayout(searchRow);
    searchLine->addWidget(m_search);
    column->addWidget(searchRow);
    column->addWidget(new HeaderEnd(body));
    m_bar = new ListBar(body);
    column->addWidget(m_bar);

    auto* stackHost = new QWidget(body);
    m_stack = new QStackedLayout(stackHost);
    m_loading = listLoadingBody(stackHost);
    m_emptyHolder = new QWidget(stackHost);
    new QVBoxLayout(m_emptyHolder);
    m_list = new ConversationListView(stackHost);
    m_stack->addWidget(m_loading);
    m_stack->addWidget(m_emptyHolder);
    m_stack->addWidget(m_list);
    column->addWidget(stackHost, 1);
    onLook(this, [searchLine](const verrin::Tokens& tokens) {
        const int side = int(std::lround(tokens.space(4)));
        searchLine->setContentsMargins(side, int(std::lround(tokens.space(1))), side, int(std::lround(tokens.space(2))));
    });

    connect(m_list, &ConversationListView::conversationTapped, this, [this](const Conversation& c) { open(c); });
    connect(m_list, &ConversationListView::voiceTapped, this, [this](const QString& room) { openVoice(room); });
    connect(m_list, &ConversationListView::hiddenTapped, this,
            [this] { m_state->setTab(ListPlugins::hiddenTab()); });
    connect(m_state, &ConversationListState::listChanged, this, &ConversationsScreen::rebuild);
    connect(m_state, &ConversationListState::changed, this, &ConversationsScreen::rebuild);
    connect(m_state, &ConversationListState::toastWanted, this, [this](const QString& text, bool danger) {
        toast(this, text, danger ? verrin::VerrinToastTone::danger : verrin::VerrinToastTone::neutral);
    });
    if (shell) connect(shell, &AppShellState::changed, this, &ConversationsScreen::rebuild);
    m_state->start();
    rebuild();
}

ConversationsScreen::~ConversationsScreen()
{
    m_state->close();
}

QString ConversationsScreen::bodyShown() const
{
    QWidget* current = m_stack->currentWidget();
    if (current == m_loading) return QStringLiteral("loading");
    if (current == m_list) return QStringLiteral("rows");
    return m_emptyKey.startsWith(u'!') ? QStringLiteral("failed") : QStringLiteral("empty");
}

void ConversationsScreen::showEmpty(const QString& key, const QString& title, const QString& text, bool failure)
{
    m_stack->setCurrentWidget(m_emptyHolder);
    if (key == m_emptyKey && m_empty) return;
    m_emptyKey = key;
    delete m_empty;
    QWidget* icon;
    if (failure) {
        auto* alert = new AppIcon(icons::circleAlert, 28, 2, false);
        IconTheme::set(alert, QColor(0xdd, 0x3a, 0x30));
        icon = alert;
    } else {
        icon = new VelanLogo();
    }
    auto* words = new ClampedText(text, 8);
    std::optional<SettingsEmptyAction> action;
    if (failure) action = SettingsEmptyAction{QStringLiteral("Try again"), [this] { spawn(m_state->load()); }};
    m_empty = new SettingsEmpty(icon, title, words, action, m_emptyHolder);
    auto* holder = static_cast<QVBoxLayout*>(m_emptyHolder->layout());
    holder->addWidget(m_empty);
    holder->addStretch(1);
    onLook(m_emptyHolder, [holder](const verrin::Tokens& tokens) {
        const int side = int(std::lround(tokens.space(4)));
        holder->setContentsMargins(side, int(std::lround(tokens.space(10))), side, 0);
    });
}

void ConversationsScreen::rebuild()
{
    const ListOpening& opening = m_state->opening();
    static_cast<ListBar*>(m_bar)->setShown(m_state->spinner() && m_state->conversations().has_value());
    if (!m_state->conversations()) {
        m_stack->setCurrentWidget(m_loading);
        return;
    }
    const QList<Conversation>& all = *m_state->conversations();
    AppShellState* shell = m_state->shell();
    const std::optional<QString>& tab = m_state->tab();
    const bool voiceTab = !opening.archived && tab == QStringLiteral("*voice");
    const bool selecting = !m_state->selected().isEmpty();
    const bool searching = !m_state->query().isEmpty();
    ListPlugins& plugins = m_state->plugins();
    const ListPlugins* pickPlugins = opening.archived ? nullptr : &plugins;
    if (!opening.archived) plugins.sort(m_state->conversations());

    QList<ListItem> items;
    int rows = 0;
    if (voiceTab) {
        if (VoiceRows* voice = m_state->voice()) {
            for (const VoiceRowFacts& facts : sortedVoices(voice->rows())) {
                ListItem item;
                item.kind = ListItem::Kind::voice;
                item.key = QStringLiteral("voice-") + facts.room;
                item.voice = facts;
                items.append(item);
                ++rows;
            }
        }
    } else {
        const std::optional<qint64> open = shell ? shell->paneThread() : std::nullopt;
        const bool wide = shell && shell->wide();
        const qint64 tags = plugins.tags().version();
        if (tags != m_looksAt) {
            m_looks.clear();
            m_looksAt = tags;
        }
        m_searchCache.keepOnly(all);
        const QList<Conversation> shown =
            shownConversations({all, opening.archived, tab, m_state->query(), pickPlugins}, m_searchCache);
        items.reserve(shown.size() + 3);
        for (Conversation c : shown) {
            if (open && c.id() == *open && c.unread()) c = c.copyWith(std::nullopt, std::nullopt, false);
            ListItem item;
            item.kind = ListItem::Kind::conversation;
            item.key = QStringLiteral("swipe-") + QString::number(c.id());
            item.state.selecting = selecting;
            item.state.selected = selecting ? m_state->selected().contains(c.id()) : (wide && open && *open == c.id());
            if (tab) {
                auto found = m_looks.constFind(c.id());
                if (found == m_looks.constEnd()) found = m_looks.insert(c.id(), plugins.look(this, c));
                item.look = *found;
            }
            if (!item.look && !opening.archived) {
                Summaries::instance().want(c);
                item.summary = Summaries::instance().of(c);
            }
            item.conversation = c;
            items.append(item);
            ++rows;
        }
    }
    const int hidden = !opening.archived && !searching && !selecting && !tab ? plugins.hiddenCount() : 0;
    if (hidden > 0) {
        ListItem line;
        line.kind = ListItem::Kind::hiddenLine;
        line.key = QStringLiteral("hidden");
        line.count = hidden;
        items.append(line);
    }
    const int archiveCount = m_state->archiveRowCount();
    if (!shell && !opening.archived && archiveCount >= 1 && !searching && !selecting && !tab) {
        ListItem line;
        line.kind = ListItem::Kind::archiveRow;
        line.key = QStringLiteral("archive");
        line.count = archiveCount;
        items.append(line);
    }
    const bool older = m_state->more() && !opening.archived;
    if (older) {
        ListItem line;
        line.kind = ListItem::Kind::older;
        line.key = QStringLiteral("older");
        items.append(line);
    }
    ListItem spacer;
    spacer.kind = ListItem::Kind::spacer;
    spacer.key = QStringLiteral("end");
    spacer.space = shell ? 96 : 16;
    items.append(spacer);

    if (m_state->error() && rows == 0) {
        showEmpty(QStringLiteral("!") + *m_state->error(), QStringLiteral("Couldn't read your messages"),
                  QStringLiteral("Android didn't hand them over: ") + *m_state->error() +
                      QStringLiteral("\nNothing has been deleted. They are still in Android's store."),
                  true);
        return;
    }
    if (rows == 0) {
        const QString quoted = QStringLiteral("\"") + m_state->query() + QStringLiteral("\".");
        if (voiceTab)
            showEmpty(QStringLiteral("voice"), QStringLiteral("No voice channels yet"),
                      QStringLiteral("Every group of friends has one. Start your own with the new button, then share "
                                     "it with friends or by a link."),
                      false);
        else if (searching && older)
            showEmpty(QStringLiteral("older:") + m_state->query(), QStringLiteral("Nothing found yet"),
                      QStringLiteral("Older conversations are still being read. Nothing so far matches ") + quoted, false);
        else if (searching)
            showEmpty(QStringLiteral("found:") + m_state->query(), QStringLiteral("Nothing found"),
                      QStringLiteral("No name, number or message matches ") + quoted, false);
        else if (opening.archived)
            showEmpty(QStringLiteral("archived"), QStringLiteral("Nothing archived"),
                      QStringLiteral("Conversations you archive wait here."), false);
        else if (shell)
            showEmpty(QStringLiteral("shell"), QStringLiteral("No conversations yet"),
                      QStringLiteral("Start one with New chat, the first button below."), false);
        else
            showEmpty(QStringLiteral("alone"), QStringLiteral("No conversations yet"),
                      QStringLiteral("Start one with the new message button at the top."), false);
        return;
    }
    m_list->setItems(items);
    m_stack->setCurrentWidget(m_list);
}

void ConversationsScreen::open(const Conversation& conversation)
{
    if (AppShellState* shell = m_state->shell()) {
        shell->openThread(conversation.id(), conversation.people());
        return;
    }
    logLine(lcChat(), QtInfoMsg, QStringLiteral("A conversation was opened outside the shell"));
}

void ConversationsScreen::openVoice(const QString& room)
{
    spawn(listJoinVoice(this, m_state->voice(), room));
}

void ConversationsScreen::registerScreen()
{
    ShellScreens::current().conversations = [](QWidget* parent, bool archived, bool selectAll) -> QWidget* {
        return new ConversationsScreen({archived, selectAll}, parent);
    };
}

}  // namespace velan
