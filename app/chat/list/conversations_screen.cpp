/*
 * Shows the conversation list, main or archived, as a page of header, search field, tabs and one
 * stacked body of spinner, empty text or rows. ConversationListState holds what was read and what
 * the user chose, ListActions carries out the actions, and the widgets here mirror the state. A
 * change reaches rebuild() directly or, when it belongs to a burst, through gather() and its
 * timer. rebuildNow() then brings header, tabs and plugin widgets up to date, picks the rows and
 * hands them to the list view, or leaves a long gathered list to place() in the next turn of the
 * event loop. The flags m_rebuilding, m_gatheredTurn and m_placingPosted keep these paths from
 * running into each other.
 */
#include "chat/list/conversations_screen.h"

#include "chat/chat_log.h"
#include "chat/list/list_actions.h"
#include "chat/list/list_view.h"
#include "components/input.h"
#include "components/pill_progress.h"
#include "components/screen_focus.h"
#include "core/summaries.h"
#include "core/app_state.h"
#include "core/sms.h"
#include "motion/motion.h"
#include "plugins/list_controls.h"
#include "plugins/list_plugins.h"
#include "settings/kit/settings_pick.h"
#include "settings/kit/settings_styles.h"
#include "shell/art/app_icon.h"
#include "shell/art/icons.h"
#include "shell/token_names.h"
#include "shell/ui/common/icon_tap.h"
#include "shell/ui/common/logo.h"
#include "shell/ui/common/scope.h"
#include "shell/ui/common/spinner.h"
#include "shell/ui/common/text.h"
#include "shell/ui/common/toast.h"
#include "shell/ui/shell/app_shell.h"
#include "shell/ui/shell/shell_screens.h"
#include "shell/ui/navigator.h"
#include "shell/ui/shell/shell_state.h"
#include "shell/ui/shell/status_slot.h"
#include "shell/ui/update_banner/update_banner.h"
#include "components/back.h"
#include "tokens/tokens.h"
#include "tokens/view/heading.h"
#include "tokens/view/theme.h"
#include "tokens/view/typography.h"
#include "velan/clock.h"
#include "velan/future.h"
#include "velan/log_line.h"
#include "velan/loop_turns.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace velan {

namespace {

// The 3-unit slot of the progress bar: the kit's looping bar while a load is slow.
class ListBar : public QWidget {
public:
    explicit ListBar(QWidget* parent) : QWidget(parent), m_bar(new verrin::VerrinProgressBar(this))
    {
        // The slot keeps its height whether or not the bar shows, because setShown() hides only
        // the inner bar: the rows below do not jump when a load begins or ends.
        setFixedHeight(3);
        m_bar->setIndeterminate(true);
        m_bar->setTone(verrin::VerrinProgressBarTone::accent);
        m_bar->setSize(verrin::VerrinProgressBarSize::md);
        m_bar->setLabel(QStringLiteral("Loading your conversations"));
        m_bar->hide();
    }
    void setShown(bool shown)
    {
        // Every rebuild calls this once, so an unchanged value stops here and leaves the bar's
        // animation alone.
        if (shown == m_shown) return;
        m_shown = shown;
        // The bar says what loads, as a busy progress bar.
        m_bar->setVisible(shown);
    }
    // Gives back what was last asked for. The bar's own visibility would also depend on whether
    // the page is on screen.
    bool shown() const { return m_shown; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        // No layout manages the bar, so it has to be given the slot's width by hand at each
        // resize.
        m_bar->setGeometry(rect());
    }

private:
    bool m_shown = false;
    verrin::VerrinProgressBar* m_bar;
};

// "Show all": a pressable word in the ink, lighter while pressed.
class ListShowAll : public verrin::VerrinPressable {
public:
    explicit ListShowAll(QWidget* parent) : verrin::VerrinPressable(parent)
    {
        // Set before the look is registered, since the look's callback measures label() to size
        // the widget.
        setLabel(QStringLiteral("Show all"));
        setHaptic(verrin::HapticKind::light);
        onLook(this, [this](const verrin::Tokens& tokens) {
            m_font = verrin::fontOf(tokens.textAt(tokens.color(token::ink), QStringLiteral("semibold"),
                                                  tokens.fontSize(QStringLiteral("sm"))));
            m_ink = verrin::qcolorOf(tokens.color(token::ink));
            m_pressed = verrin::qcolorOf(tokens.color(token::ink3));
            const QFontMetricsF metrics(m_font);
            // The width is rounded up and two units are added so the last letter is not cut: an
            // advance of 51.3 becomes 52 and then 54. A change of font or text size has to come
            // through here, as the size is fixed.
            setFixedSize(int(std::ceil(metrics.horizontalAdvance(label()))) + 2, int(std::ceil(metrics.height())));
            update();
        });
    }

protected:
    void paintFace(QPainter& painter, const QRectF& rect, const verrin::PressState& state) override
    {
        painter.setFont(m_font);
        painter.setPen(state.pressed ? m_pressed : m_ink);
        painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, label());
    }

private:
    QFont m_font;
    QColor m_ink, m_pressed;
};

// Makes one icon button for the header at the header's icon size, owned by `parent`. Without a
// colour the option stays empty and IconTap decides; the delete button is the one that passes its
// own.
IconTap* listHeaderTap(const LucideIcon& icon, const QString& label, std::function<void()> onTap, QWidget* parent,
                       std::optional<QColor> color = std::nullopt)
{
    IconTap::Options options;
    options.color = color;
    options.icon = &icon;
    options.label = label;
    options.onTap = std::move(onTap);
    options.iconSize = verrin::token::iconLg;
    return new IconTap(options, parent);
}

// A conversation row's key, "swipe-<id>", made in one piece: a long list makes thousands at each update.
QString listRowKey(qint64 id)
{
    // The longest key is 6 characters of prefix, a minus sign and 19 digits, 26 in all, so 32 is
    // enough. The first digit or sign overwrites the literal's terminating zero, which does no
    // harm because the length is passed to QString explicitly.
    char16_t text[32] = u"swipe-";
    qsizetype at = 6;
    char16_t digits[24];
    int count = 0;
    // The sign is dropped in unsigned arithmetic because the smallest qint64 has no positive
    // counterpart, and negating it as a signed number would overflow. For -5 this gives 5.
    quint64 rest = id < 0 ? 0 - quint64(id) : quint64(id);
    // Digits come out last one first, so 42 is stored as 2, 4 and then copied backwards into
    // "swipe-42". The test stands at the end so that id 0 still writes one digit.
    do {
        digits[count++] = char16_t(u'0' + rest % 10);
        rest /= 10;
    } while (rest > 0);
    if (id < 0) text[at++] = u'-';
    while (count > 0) text[at++] = digits[--count];
    return QString(reinterpret_cast<const QChar*>(text), at);
}

QWidget* listLoadingBody(QWidget* parent)
{
    auto* body = new QWidget(parent);
    auto* column = new QVBoxLayout(body);
    // The stretches of 1 above and 2 below put the spinner a third of the way down the free
    // height: with 300 units free, 100 lie above it and 200 below.
    column->addStretch(1);
    column->addWidget(new VelanSpinner(28, QStringLiteral("Loading your conversations…"), SpinnerLabel::shown, body), 0,
                      Qt::AlignHCenter);
    column->addStretch(2);
    return body;
}

// Joins a voice room and then turns the shell to its voice page, or tells the user why it failed.
// The wait can outlast both the page and the voice source, so both are held by QPointer, and the
// room's name is taken by value to live in the coroutine.
QCoro::Task<> listJoinVoice(QPointer<ConversationsScreen> screen, QPointer<VoiceRows> voice, QString room)
{
    if (!voice) co_return;
    std::exception_ptr failure;
    try {
        auto join = voice->join(room);
        co_await std::move(join);
    } catch (...) {
        // The failure is only kept here and dealt with below, so that one check of the screen
        // covers both outcomes: the toast needs a living page as much as the change of page does.
        failure = std::current_exception();
    }
    if (!screen) co_return;
    if (failure) {
        logLine(lcChat(), QtWarningMsg, QStringLiteral("A voice channel could not be joined"));
        toast(screen, QStringLiteral("Couldn't join: ") + errorText(failure), verrin::VerrinToastTone::danger);
        co_return;
    }
    // Outside a shell there is no voice page to go to, and the joined room simply stays joined.
    if (AppShellState* shell = AppShell::maybeOf(screen)) shell->go(QStringLiteral("voice"));
}

// Outside a shell: pushes a page over the list, waits until it is closed, then reads the list again.
QCoro::Task<> listPushThenLoad(QPointer<ConversationsScreen> screen, Route* route)
{
    Navigator* pane = screen ? Navigator::of(screen) : nullptr;
    if (!pane) {
        // This function owns the route until a navigator takes it, so with nowhere to push it the
        // route is deleted here or it would leak.
        delete route;
        co_return;
    }
    auto closing = pane->push(route);
    co_await std::move(closing);
    // The page may have been destroyed, or its state closed, while the other page was open;
    // reading the list again would then work on something that is gone.
    if (!screen || !screen->state()->isOpen()) co_return;
    auto reading = screen->state()->load();
    co_await std::move(reading);
}

}  // namespace

ConversationsScreen::ConversationsScreen(ListOpening opening, QWidget* parent, PluginRegistry* registry)
    : VelanPage({opening.archived ? QStringLiteral("Archived") : QStringLiteral("Messages"), new QWidget(), new QWidget(),
                 opening.archived},
                parent)
{
    setObjectName(opening.archived ? QStringLiteral("archive") : QStringLiteral("conversations"));
    // The update banner, above the main list's header.
    if (!opening.archived) setBanner(new UpdateCard());
    // Found once, from the parent, and handed to the state. Without a shell the page stands alone:
    // it gets its own compose and settings buttons, pushes threads over itself and lists the
    // archive as a row.
    AppShellState* shell = parent ? AppShell::maybeOf(parent) : nullptr;
    // The state comes first because ListActions, buildHeader() and the signal connections below
    // all use it. It is a child of the page and is closed in the destructor.
    m_state = new ConversationListState(opening, {shell, ShellScreens::current().voiceRows, registry}, this);
    m_actions = new ListActions(m_state, this, [this](const Conversation& c) { open(c); });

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
    // The shell's one status line (the link's state while the phone is away) shows under the field of the list on top.
    searchLine->addWidget(new ShellStatusSlot(shell, searchRow));
    column->addWidget(searchRow);
    // Adds the tabs row, the filter line and the progress line to the same column, so the place of
    // this call sets their place on the page: below the search field, above the loading bar and
    // the plugins' views.
    buildHeader(body, column);
    column->addWidget(new HeaderEnd(body));
    m_bar = new ListBar(body);
    column->addWidget(m_bar);
    m_pluginViews = new QWidget(body);
    auto* views = new QVBoxLayout(m_pluginViews);
    views->setContentsMargins(0, 0, 0, 0);
    views->setSpacing(0);
    m_pluginViews->hide();
    column->addWidget(m_pluginViews);

    auto* stackHost = new QWidget(body);
    m_stack = new QStackedLayout(stackHost);
    m_loading = listLoadingBody(stackHost);
    m_emptyHolder = new QWidget(stackHost);
    new QVBoxLayout(m_emptyHolder);
    m_list = new ConversationListView(stackHost);
    verrin::downMovesInto(m_search, m_list);
    m_stack->addWidget(m_loading);
    m_stack->addWidget(m_emptyHolder);
    m_stack->addWidget(m_list);
    // The stack alone has a stretch factor, so it takes the height left over by the fixed parts
    // above and gives it back when a line such as the filter's appears.
    column->addWidget(stackHost, 1);
    onLook(this, [searchLine](const verrin::Tokens& tokens) {
        const int side = int(std::lround(tokens.space(4)));
        searchLine->setContentsMargins(side, int(std::lround(tokens.space(1))), side, int(std::lround(tokens.space(2))));
    });

    // While anything is selected a tap adds or removes that conversation instead of opening it.
    // Removing the last one empties the selection, and the next tap opens again.
    connect(m_list, &ConversationListView::conversationTapped, this, [this](const Conversation& c) {
        if (!m_state->selected().isEmpty()) m_state->toggle(c.id());
        else open(c);
    });
    connect(m_list, &ConversationListView::menuWanted, m_actions, &ListActions::menu);
    connect(m_list, &ConversationListView::swiped, this, [this](const Conversation& c, SwipeStage stage) {
        switch (stage) {
        case SwipeStage::pin: spawn(m_actions->pin(c)); break;
        case SwipeStage::archive: spawn(m_actions->archive(c)); break;
        // Deleting asks first, so it is a plain call that starts a question, while pinning and
        // archiving are coroutines that begin their work at once.
        case SwipeStage::delete_: m_actions->confirmDelete(c); break;
        case SwipeStage::none: break;
        }
    });
    connect(m_list, &ConversationListView::refreshWanted, this, [this] { spawn(m_state->load()); });
    // Leaving the page while selecting only clears the selection.
    new BackGuard(this, [this] { return m_state->selected().isEmpty(); },
                  [this](bool didPop) {
                      if (!didPop) m_state->setSelected({});
                  });
    // Gives true only when this page used the back press to clear a selection. The visibility test
    // has to come first: tryLeave() clears as a side effect, and a hidden page would otherwise
    // lose its selection to a press meant for another.
    verrin::VerrinBack::addHandler(this, [this] { return isVisible() && !tryLeave(); });
    connect(m_list, &ConversationListView::voiceTapped, this, [this](const QString& room) { openVoice(room); });
    connect(m_list, &ConversationListView::archiveTapped, this, [this] {
        // The slot is filled by registerScreen(). While it is empty there is nothing to build the
        // archive with, and the tap does nothing.
        if (!ShellScreens::current().conversations) return;
        spawn(listPushThenLoad(
            this, new Route([](QWidget* host) { return ShellScreens::current().conversations(host, true, false); })));
    });
    connect(m_list, &ConversationListView::hiddenTapped, this,
            [this] { m_state->setTab(ListPlugins::hiddenTab()); });
    // Pages, tags and summaries come in bursts: they are gathered into one update a frame. What
    // the user did shows at once, and takes in whatever was gathered.
    m_gathered = new Timer(this);
    m_gathered->setSingleShot(true);
    connect(m_gathered, &Timer::timeout, this, [this] {
        // Set only around this call: rebuildNow() reads it to decide whether to reuse the kept
        // room and whether a long list may wait a turn before it is placed.
        m_gatheredTurn = true;
        rebuild();
        m_gatheredTurn = false;
    });
    m_roomKept = new Timer(this);
    m_roomKept->setSingleShot(true);
    // Each place() starts this wait anew, so the memory is kept through a burst of pages and given
    // back once no further long update has been placed for kRoomKeptMs.
    connect(m_roomKept, &Timer::timeout, this, [this] { m_room = {}; });
    connect(m_state, &ConversationListState::listChanged, this, &ConversationsScreen::gather);
    connect(m_state, &ConversationListState::changed, this, [this] {
        // The end of a load is no one's action: a long list's rows are placed as a gathered update's.
        m_gatheredTurn = m_wasLoading && !m_state->loading();
        rebuild();
        m_gatheredTurn = false;
    });
    connect(m_state, &ConversationListState::toastWanted, this, [this](const QString& text, bool danger) {
        toast(this, text, danger ? verrin::VerrinToastTone::danger : verrin::VerrinToastTone::neutral);
    });
    // The shell knows which thread is open and whether the layout is wide, and both decide which
    // row is drawn as selected and which is drawn as read.
    if (shell) connect(shell, &AppShellState::changed, this, &ConversationsScreen::rebuild);
    m_state->start();
    // Draws the first state even if start() reported no change; until conversations exist this
    // puts the spinner up.
    rebuild();
}

// Makes every header widget once, for both the plain and the selecting header. syncHeader(),
// syncTabs() and syncPlugins() later only show, hide and fill them, so a button needed in either
// mode has to be made here.
void ConversationsScreen::buildHeader(QWidget* body, QVBoxLayout* column)
{
    const ListOpening& opening = m_state->opening();
    // The title, or while selecting the stop button and the count.
    QWidget* heading = options().heading;
    auto* headingRow = new QHBoxLayout(heading);
    headingRow->setContentsMargins(0, 0, 0, 0);
    m_stop = listHeaderTap(icons::x, QStringLiteral("Stop selecting"), [this] { m_state->setSelected({}); }, heading);
    m_titleText = new ClampedText(options().title, 1, heading);
    verrin::setHeading(m_titleText);
    headingRow->addWidget(m_stop);
    headingRow->addWidget(m_titleText, 1, Qt::AlignVCenter);

    auto* actions = new QWidget();
    auto* actionRow = new QHBoxLayout(actions);
    actionRow->setContentsMargins(0, 0, 0, 0);
    actionRow->setSpacing(0);
    m_pluginButtons = new QWidget(actions);
    auto* pluginRow = new QHBoxLayout(m_pluginButtons);
    pluginRow->setContentsMargins(0, 0, 0, 0);
    pluginRow->setSpacing(0);
    m_pluginButtons->hide();
    actionRow->addWidget(m_pluginButtons);
    m_markAll = new MarkAllRead(actions);
    m_markAll->setOnPress([this] { spawn(m_actions->markAllRead(m_state->tab())); });
    // m_shown is read when the button is pressed, so it selects what the last rebuild picked,
    // narrowed by the tab and the search at that time.
    m_selectAll = listHeaderTap(icons::checkCheck, QStringLiteral("Select all"),
                                [this] { m_actions->selectShown(m_shown); }, actions);
    m_archiveSelected =
        listHeaderTap(opening.archived ? icons::archiveRestore : icons::archive,
                      opening.archived ? QStringLiteral("Unarchive") : QStringLiteral("Archive"),
                      [this] { spawn(m_actions->archiveSelected()); }, actions);
    m_deleteSelected = listHeaderTap(icons::trash, QStringLiteral("Delete"),
                                     [this] { m_actions->confirmDeleteSelected(); }, actions,
                                     QColor(0xdd, 0x3a, 0x30));
    actionRow->addWidget(m_selectAll);
    actionRow->addWidget(m_archiveSelected);
    actionRow->addWidget(m_deleteSelected);
    actionRow->addSpacing(4);
    actionRow->addWidget(m_markAll);
    // Inside a shell m_compose and m_settings are not made, which is why syncHeader() tests both
    // pointers before using them.
    if (!m_state->shell()) {
        // Inside the shell these two live in its navigation.
        m_compose = listHeaderTap(
            icons::messageSquarePlus, QStringLiteral("New message"),
            [this] {
                // The function is copied before it is tested, and the route captures that copy, so
                // the page is built with the very function found to be set here.
                const auto build = ShellScreens::current().compose;
                if (!build) {
                    logLine(lcChat(), QtWarningMsg,
                            QStringLiteral("No screen is registered for a new message, so nothing opens"));
                    return;
                }
                spawn(listPushThenLoad(this,
                                       new Route([build](QWidget* host) { return build(host, {}, std::nullopt); })));
            },
            actions);
        actionRow->addWidget(m_compose);
        m_settings = listHeaderTap(
            icons::settings, QStringLiteral("Settings"),
            [this] {
                if (!ShellScreens::current().settings) return;
                spawn(listPushThenLoad(
                    this, new Route([](QWidget* host) { return ShellScreens::current().settings(host); })));
            },
            actions);
        actionRow->addWidget(m_settings);
    }
    setActions({actions});
    verrin::tabFirst(this, header());

    // The tabs row with the Filter, and the line of a filtered view.
    m_tabsRow = new QWidget(body);
    auto* tabsLine = new QHBoxLayout(m_tabsRow);
    m_tabs = new SectionTabs(m_tabsRow);
    m_tabs->setOnSelect([this](const std::optional<QString>& id) { m_state->setTab(id); });
    m_tabs->setOnMenu([this](const std::optional<QString>& id) { m_actions->tabMenu(id); });
    m_filterGap = new QWidget(m_tabsRow);
    m_filter = new FilterButton(m_tabsRow);
    m_filter->setItems([this](QWidget*) { return m_actions->filterRows(m_state->plugins().kinds()); });
    tabsLine->addWidget(m_tabs, 1);
    tabsLine->addWidget(m_filterGap);
    tabsLine->addWidget(m_filter);
    column->addWidget(m_tabsRow);

    m_filterLine = new QWidget(body);
    auto* filterRow = new QHBoxLayout(m_filterLine);
    m_filterText = new ClampedText(QString(), 1, m_filterLine);
    auto* showAll = new ListShowAll(m_filterLine);
    showAll->setOnPress([this] { this->showAll(); });
    filterRow->addWidget(m_filterText, 1);
    filterRow->addWidget(showAll);
    column->addWidget(m_filterLine);

    m_progress = new ClampedText(QString(), 1, body);
    column->addWidget(m_progress);

    onLook(this, [this, tabsLine, filterRow, headingRow](const verrin::Tokens& tokens) {
        const int side = int(std::lround(tokens.space(4)));
        tabsLine->setContentsMargins(side, 0, side, int(std::lround(tokens.space(2))));
        filterRow->setContentsMargins(side, 0, side, int(std::lround(tokens.space(2))));
        filterRow->setSpacing(int(std::lround(tokens.space(2))));
        headingRow->setSpacing(int(std::lround(tokens.space(1))));
        // The row is as high as the mark-all button plus the bottom margin set above: a button of
        // 39.2 with a space of 8 gives 40 + 8 = 48. Fixing it keeps the row the same height with
        // tabs, with the Filter alone or with both.
        m_tabsRow->setFixedHeight(int(std::ceil(MarkAllRead::size(tokens))) + int(std::lround(tokens.space(2))));
        m_filterGap->setFixedWidth(int(std::lround(tokens.space(2))));
        PageTextOptions small;
        small.color = tokens.color(token::ink2);
        small.weight = QStringLiteral("medium");
        m_filterText->setStyle(pageText(tokens, tokens.fontSize(QStringLiteral("sm")), small));
        m_progress->setStyle(pageText(tokens, tokens.fontSize(QStringLiteral("sm")), small));
        m_progress->setContentsMargins(side, 0, side, int(std::lround(tokens.space(2))));
        // The title's font and the heading's margin also come from the tokens but depend on the
        // selection, so syncHeader() sets them and has to run again at each new look.
        syncHeader(!m_state->selected().isEmpty());
    });
    syncHeader(false);
}

// Walks up from this page to the nearest AppScope and remembers its state, so the signal is
// connected once. A search that finds none is not remembered: the page may be given its place in
// the window later, and the next rebuild looks again. Callers have to handle null.
AppState* ConversationsScreen::preferences()
{
    if (!m_prefs) {
        for (QWidget* w = this; w; w = w->parentWidget()) {
            if (auto* scope = qobject_cast<AppScope*>(w)) {
                m_prefs = scope->state();
                // Every preference can change what the list shows (the Filter, the plugins).
                connect(m_prefs, &AppState::changed, this, [this] {
                    rebuild();
                    // Comes after the rebuild so that an open Filter menu is refilled from plugins
                    // already bound and sorted to the new settings.
                    if (m_filter->isOpen()) m_filter->refresh();
                });
                break;
            }
        }
    }
    return m_prefs;
}

// Turns the header between its plain and its selecting form. It only reads the state, so it can
// run at any rebuild or new look; without a theme the widgets are still shown and hidden, but the
// title keeps its style.
void ConversationsScreen::syncHeader(bool selecting)
{
    const ListOpening& opening = m_state->opening();
    m_stop->setVisible(selecting);
    m_titleText->setText(selecting ? QString::number(m_state->selected().size()) + QStringLiteral(" selected")
                                   : options().title);
    if (const auto tokens = verrin::VerrinTheme::maybeOf(this)) {
        PageTextOptions text;
        text.color = tokens->color(token::ink);
        // The main list's title is large and bold; the archive's title and the count of selected
        // conversations are both small and semibold.
        const bool small = selecting || opening.archived;
        text.weight = selecting ? QStringLiteral("semibold") : (small ? QStringLiteral("semibold") : QStringLiteral("bold"));
        m_titleText->setStyle(pageText(*tokens, tokens->fontSize(small ? QStringLiteral("lg") : QStringLiteral("2xl")), text));
        // Applies only to the archive while selecting, the one case where the back button gives
        // way to the stop button and the heading needs its own distance from the edge.
        const int lead = selecting && opening.archived ? int(std::lround(tokens->space(3))) : 0;
        options().heading->setContentsMargins(lead, 0, 0, 0);
    }
    m_selectAll->setVisible(selecting);
    m_archiveSelected->setVisible(selecting);
    // Unlike archiving, deleting depends on what the platform's message store allows, so the
    // button stays away where whole threads cannot be deleted.
    m_deleteSelected->setVisible(selecting && Sms::can(QStringLiteral("deleteThreads")));
    m_markAll->setVisible(!selecting && !opening.archived);
    // The archived list's way back gives its place to the stop button while selecting.
    setBack(opening.archived && !selecting);
    if (m_compose) m_compose->setVisible(!selecting && !opening.archived);
    if (m_settings) m_settings->setVisible(!selecting && !opening.archived);
}

// Fills the tabs, the Filter and the two lines below them. The archive and a selection leave both
// `content` and `kinds` empty, which takes the whole row away and, through `row`, the filter line
// with it.
void ConversationsScreen::syncTabs(bool selecting)
{
    const ListOpening& opening = m_state->opening();
    ListPlugins& plugins = m_state->plugins();
    const std::optional<QString>& tab = m_state->tab();
    std::optional<SectionTabsContent> content;
    QList<PluginSection> kinds;
    if (!opening.archived && !selecting) {
        // Counts rooms, not people: a room counts once if someone is in it or the user is
        // connected. Rooms with 3 present, with none but connected, and with none at all give 2.
        int live = 0;
        if (VoiceRows* voice = m_state->voice())
            for (const VoiceRowFacts& facts : voice->rows()) live += facts.present > 0 || facts.connected ? 1 : 0;
        content = plugins.tabs(tab, {ListPlugins::voiceTab(live)});
        kinds = plugins.kinds();
    }
    const bool row = content.has_value() || !kinds.isEmpty();
    m_tabsRow->setVisible(row);
    if (row) {
        m_tabs->setVisible(content.has_value());
        if (content) m_tabs->setContent(*content);
        // The gap separates the tabs from the Filter, so it is shown only when both are there;
        // otherwise the lone one would sit off its edge.
        m_filterGap->setVisible(!kinds.isEmpty() && content.has_value());
        m_filter->setVisible(!kinds.isEmpty());
        m_filter->setHiddenCount(plugins.hiddenCount());
    }
    // A view counts as filtered when the tab is Hidden or one of the kinds the Filter offers. An
    // ordinary tab leaves the line hidden, as the tabs already show where the user is.
    bool filtered = false;
    if (tab && row) {
        filtered = *tab == ListPlugins::hiddenTab();
        for (const PluginSection& kind : std::as_const(kinds)) filtered = filtered || kind.id() == *tab;
    }
    m_filter->setActive(filtered);
    m_filterLine->setVisible(filtered);
    if (filtered)
        m_filterText->setText(*tab == ListPlugins::hiddenTab() ? QStringLiteral("Hidden by the filter")
                                                               : QStringLiteral("Only ") + plugins.tabName(tab));
    const auto& progress = m_state->progress();
    m_progress->setVisible(progress.has_value());
    if (progress)
        m_progress->setText(QStringLiteral("Marking as read: %1 of %2").arg(progress->first).arg(progress->second));
}

// Counts the unread conversations for the mark-all button. That button acts on the whole tab, so a
// search must not lower its number: with 5 unread in the tab and 1 matching the search, it still
// shows 5. The archive, the voice tab and a list not yet read give 0.
void ConversationsScreen::syncUnread(const QList<Conversation>* picked)
{
    const std::optional<QString>& tab = m_state->tab();
    int unread = 0;
    if (!m_state->opening().archived && tab != QStringLiteral("*voice") && m_state->conversations()) {
        // The tab's conversations, as the rows just picked them when no search narrowed them.
        const QList<Conversation> own = picked ? QList<Conversation>()
                                               : tabConversations(*m_state->conversations(), tab, &m_state->plugins());
        for (const Conversation& c : picked ? *picked : own) unread += c.unread() ? 1 : 0;
    }
    m_markAll->setUnreadCount(unread);
}

// Remakes the plugins' widgets only when something they were made for has changed, since rebuilds
// are frequent and new widgets would lose whatever state they hold. The views depend on the tab
// and the settings, the header buttons also on the tags and the list, so each set has its own
// record.
void ConversationsScreen::syncPlugins(bool selecting)
{
    const ListOpening& opening = m_state->opening();
    ListPlugins& plugins = m_state->plugins();
    const bool shown = !opening.archived && !selecting && plugins.isBound();
    PluginsMadeFor now;
    now.bound = shown;
    now.tab = m_state->tab();
    if (shown) now.prefs = plugins.store()->pluginVersion();
    auto replace = [](QWidget* holder, const QList<QWidget*>& made) {
        QLayout* layout = holder->layout();
        while (QLayoutItem* item = layout->takeAt(0)) {
            if (QWidget* old = item->widget()) {
                // Taking an item out of the layout does not hide its widget, and deleteLater()
                // leaves it alive until the loop runs, so it is hidden at once. It is not deleted
                // directly because the rebuild may have started from one of these widgets' own
                // handlers.
                old->hide();
                old->deleteLater();
            }
            delete item;
        }
        for (QWidget* w : made) layout->addWidget(w);
        holder->setVisible(!made.isEmpty());
    };

    // The views above the list: for the tab, without groups.
    const bool viewsSame = m_viewsFor && m_viewsFor->bound == now.bound && m_viewsFor->tab == now.tab
                           && m_viewsFor->prefs == now.prefs;
    if (!viewsSame) {
        m_viewsFor = now;
        replace(m_pluginViews, shown ? plugins.above(m_pluginViews, ListPlace{now.tab, {}}) : QList<QWidget*>());
    }

    // The header buttons act on the groups of the whole list, so they follow it too.
    if (shown) {
        now.tags = plugins.tags().version();
        // Only now, after the views' record was made: a new page or tag must not cause the views
        // to be remade.
        now.list = m_state->conversations();
    }
    // Lists are compared by their shared data, not conversation by conversation. The record holds
    // its own reference, so that data cannot be changed in place or freed and its address reused:
    // a list still sharing it has the same contents. A list read anew counts as changed even if it
    // is equal.
    const bool buttonsSame = m_buttonsFor && m_buttonsFor->bound == now.bound && m_buttonsFor->tab == now.tab
                             && m_buttonsFor->prefs == now.prefs && m_buttonsFor->tags == now.tags
                             && m_buttonsFor->list.has_value() == now.list.has_value()
                             && (!now.list
                                 || (m_buttonsFor->list->isSharedWith(*now.list)
                                     && m_buttonsFor->list->size() == now.list->size()));
    if (!buttonsSame) {
        QList<QWidget*> made;
        if (shown) {
            const QList<Conversation> all = now.list.value_or(QList<Conversation>());
            for (IconTap* button : plugins.header(m_pluginButtons, ListPlace{now.tab, plugins.groups(all)}))
                made.append(button);
        }
        // Moved last, because `now.tab` and `now.list` are still read while the buttons are made.
        m_buttonsFor = std::move(now);
        replace(m_pluginButtons, made);
        verrin::tabFirst(this, header());
    }
}

ClampedText* ConversationsScreen::progressLine() const
{
    // Asks whether the line would show within this page, so the answer holds even while the page
    // itself is not on screen.
    return m_progress->isVisibleTo(this) ? m_progress : nullptr;
}

void ConversationsScreen::showAll()
{
    m_state->setTab(std::nullopt);
}

// True when the page may be left. With a selection it clears that instead and answers false, so
// the first attempt ends selecting and the second leaves.
bool ConversationsScreen::tryLeave()
{
    if (m_state->selected().isEmpty()) return true;
    m_state->setSelected({});
    return false;
}

ConversationsScreen::~ConversationsScreen()
{
    // The state is a child, destroyed only after this body by the base class. Closing it first
    // lets work still waiting see, through isOpen(), that no reading should follow.
    m_state->close();
}

QString ConversationsScreen::bodyShown() const
{
    QWidget* current = m_stack->currentWidget();
    if (current == m_loading) return QStringLiteral("loading");
    if (current == m_list) return QStringLiteral("rows");
    // Failures are told apart by the "!" that rebuildNow() puts before their key, so the other
    // keys must not begin with it.
    return m_emptyKey.startsWith(u'!') ? QStringLiteral("failed") : QStringLiteral("empty");
}

void ConversationsScreen::showEmpty(const QString& key, const QString& title, const QString& text, bool failure)
{
    m_stack->setCurrentWidget(m_emptyHolder);
    // The key stands for all that is shown. The same key keeps the present widget, so rebuilds do
    // not remake it; that is why search keys contain the query and failure keys the error, both of
    // which appear in the text.
    if (key == m_emptyKey && m_empty) return;
    m_emptyKey = key;
    delete m_empty;
    QWidget* icon;
    if (failure) {
        auto* alert = new AppIcon(icons::circleAlert, 28, 2, false);
        IconTheme::set(alert, QColor(0xdd, 0x3a, 0x30));
        icon = alert;
    } else if (key == QLatin1String("voice")) {
        auto* headphones = new AppIcon(icons::headphones, 28, 2, false);
        onLook(headphones, [headphones](const verrin::Tokens& tokens) {
            headphones->setColor(verrin::qcolorOf(tokens.color(token::ink3)));
        });
        icon = headphones;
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

// Asks for an update soon without doing it now; further calls are absorbed while one is waiting. A
// change reported during a rebuild starts nothing either, or the rebuild's own calls could keep
// asking for the next one.
void ConversationsScreen::gather()
{
    if (m_rebuilding || m_gathered->isActive()) return;
    const qint64 now = Clock::current().elapsedMs();
    // An update that took longer than a frame waits as long again: the pages, tags and input that
    // come meanwhile get their turns, and a long list is not picked again for every page.
    const qint64 wait = std::max<qint64>(verrin::kFrameMs, m_rebuildMs);
    // If the last update ended at 1000 and took 40, longer than a frame, a call at 1010 waits 1000
    // + 40 - 1010 = 30, and one at 1100 would give -60 and so waits 0. Before the first rebuild it
    // is also 0. Even then the timer fires from the loop, so calls in the same turn still become
    // one update.
    m_gathered->start(m_rebuiltAt ? std::max<qint64>(0, *m_rebuiltAt + wait - now) : 0);
}

// Runs rebuildNow() with the guard and the timing around it, so that function can return early
// anywhere without leaving m_rebuilding set. Setting the tab or binding plugins inside it may
// report changes, and the guard turns those nested calls away.
void ConversationsScreen::rebuild()
{
    if (m_rebuilding) return;
    // This rebuild takes in all that was gathered, so the waiting one would only repeat it.
    m_gathered->stop();
    m_rebuilding = true;
    const qint64 began = Clock::current().elapsedMs();
    rebuildNow();
    m_rebuilding = false;
    m_rebuiltAt = Clock::current().elapsedMs();
    m_rebuildMs = *m_rebuiltAt - began;
}

// Second half of a long gathered update: gives the picked rows to the list view in a turn of their
// own. It finds nothing to do when a later rebuild has meanwhile dropped them and shown something
// else.
void ConversationsScreen::place()
{
    if (!m_placed) return;
    const qint64 began = Clock::current().elapsedMs();
    m_list->setItems(*m_placed);
    m_stack->setCurrentWidget(m_list);
    m_rebuiltAt = Clock::current().elapsedMs();
    // Added to the time of picking, so gather() waits for the cost of the whole update: 12 for
    // picking and 20 for placing make 32.
    m_rebuildMs += *m_rebuiltAt - began;
    // The next page's update fills the same room: a list that grows by a page at each update
    // would otherwise be given fresh pages of memory, and write each of them in for the first time.
    m_room = *std::exchange(m_placed, std::nullopt);
    // clear() removes the items but keeps the capacity, which is what the next gathered rebuild
    // takes over.
    m_room.clear();
    m_roomKept->start(kRoomKeptMs);
}

void ConversationsScreen::rebuildNow()
{
    // Whatever waited to be placed is older than what this rebuild picks.
    m_placed.reset();
    // Kept for the handler of `changed`, which compares it with the state's present value to
    // recognise the end of a load.
    m_wasLoading = m_state->loading();
    const ListOpening& opening = m_state->opening();
    // The thin bar is for loading over rows already read. On the first load there are none, and
    // the spinner fills the body instead.
    static_cast<ListBar*>(m_bar)->setShown(m_state->spinner() && m_state->conversations().has_value());
    // Means nothing has been read yet, which differs from an empty list: that one goes on and ends
    // in one of the empty texts.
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
    if (!opening.archived) {
        if (AppState* prefs = preferences()) plugins.bind(*prefs);
        // Sorting comes before the check of the tab and before syncTabs(), as both rely on what it
        // filed: which tabs have members and how many are hidden.
        plugins.sort(m_state->conversations());
        // A tab whose last member left, or Hidden with nothing hidden, falls back to Messages.
        const bool keep = !tab || plugins.sorted().has(tab) ||
                          (*tab == ListPlugins::hiddenTab() && plugins.hiddenCount() >= 1) ||
                          *tab == QStringLiteral("*voice");
        // A change reported by this call finds m_rebuilding set and starts no second rebuild.
        // `voiceTab` was worked out earlier and stays right, because the voice tab is always kept.
        if (!keep) m_state->setTab(std::nullopt);  // `tab` follows
    }
    syncHeader(selecting);
    syncTabs(selecting);
    syncPlugins(selecting);

    // Only a gathered update takes the kept room, and exchange leaves m_room empty so it is not
    // used twice. An update the user caused begins with a fresh list.
    QList<ListItem> items = m_gatheredTurn ? std::exchange(m_room, {}) : QList<ListItem>();
    // Counts conversations and voice channels only. The list of items cannot tell whether there is
    // anything to show, since the end spacer is always added to it.
    int rows = 0;
    if (voiceTab) {
        syncUnread(nullptr);
        if (VoiceRows* voice = m_state->voice()) {
            for (const VoiceRowFacts& facts : sortedVoices(voice->rows())) {
                ListItem item;
                item.kind = ListItem::Kind::voice;
                item.key = QStringLiteral("voice-") + facts.room;
                item.voice = std::make_shared<const VoiceRowFacts>(facts);
                items.append(std::move(item));
                ++rows;
            }
        }
    } else {
        const std::optional<qint64> open = shell ? shell->paneThread() : std::nullopt;
        const bool wide = shell && shell->wide();
        // A look follows the tags, where the last sort filed the row, and the plugins' settings.
        const PluginLooksKey looksKey{plugins.tags().version(), plugins.filingVersion(),
                                      plugins.store() ? plugins.store()->pluginVersion() : -1};
        // Looks are kept per conversation id across rebuilds, so they all have to go once any of
        // the three versions moves; otherwise a row would keep colours or words from old tags or
        // settings.
        if (looksKey != m_looksAt) {
            m_looks.clear();
            m_looksAt = looksKey;
        }
        m_searchCache.keepOnly(all);
        // Kept in a member because "Select all" uses it later to select exactly the rows on show.
        m_shown = shownConversations({all, opening.archived, tab, m_state->query(), pickPlugins}, m_searchCache);
        syncUnread(searching ? nullptr : &m_shown);
        // The 4 is for the hidden line, the archive row, the older row and the spacer. For 1000
        // rows this reserves 1004, or 1254 in a gathered update, so that the next page often fits
        // without a new block. Room that is already large enough is left as it is.
        if (items.capacity() < m_shown.size() + 4)
            items.reserve(m_shown.size() + 4 + (m_gatheredTurn ? m_shown.size() / 4 : 0));
        // A selection of the whole list is looked up by hash, not read through once a row.
        const QSet<qint64> picked = selecting ? QSet<qint64>(m_state->selected().cbegin(), m_state->selected().cend())
                                              : QSet<qint64>();
        for (const Conversation& shown : std::as_const(m_shown)) {
            const qint64 id = shown.id();
            ListItem item;
            item.kind = ListItem::Kind::conversation;
            item.key = listRowKey(id);
            item.state.selecting = selecting;
            // One flag with two uses: while selecting it marks the chosen rows, otherwise it marks
            // the thread open beside a wide list. In a narrow layout no row is marked.
            item.state.selected = selecting ? picked.contains(id) : (wide && open && *open == id);
            // The open thread is read: its row says so before the phone does.
            item.conversation = open && id == *open && shown.unread()
                                    ? shown.copyWith(std::nullopt, std::nullopt, false)
                                    : shown;
            // Refers into `item`, so it must not be used once the item has been moved into the
            // list below.
            const Conversation& c = *item.conversation;
            if (tab) {
                auto found = m_looks.constFind(id);
                if (found == m_looks.constEnd()) {
                    std::optional<ListRowLook> look = plugins.look(this, c);
                    // A null result is stored as well, so a conversation for which the plugins
                    // have no look is not asked about again at each rebuild.
                    found = m_looks.insert(id, look ? std::make_shared<const ListRowLook>(std::move(*look)) : nullptr);
                }
                item.look = *found;
            }
            // A look of the plugins takes the place of the summary, so none is asked for in that
            // case. want() requests it and of() takes what exists now; one that comes later is
            // picked up by a later rebuild.
            if (!item.look && !opening.archived) {
                Summaries::instance().want(c);
                item.summary = Summaries::instance().of(c);
            }
            items.append(std::move(item));
            ++rows;
        }
    }
    // Shown only at the end of the plain main list. In a tab, a search or a selection the line
    // would be misleading, as its count is for the whole list.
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
    // Besides adding the row, this decides how an empty search is worded: nothing found yet while
    // more is to be read, nothing found once all is.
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
    // In the shell: room for its navigation pill, whatever its size.
    spacer.space = !shell ? 16 : verrin::VerrinTheme::maybeOf(this) ? AppShell::pillRoom(this) : 0;
    items.append(spacer);

    // An error takes over the body only when there is no row to show. Rows read before a failed
    // reload stay up, since old messages are of more use than the notice.
    if (m_state->error() && rows == 0) {
        showEmpty(QStringLiteral("!") + *m_state->error(), QStringLiteral("Couldn't read your messages"),
                  QStringLiteral("Android didn't hand them over: ") + *m_state->error() +
                      QStringLiteral("\nNothing has been deleted. They are still in Android's store."),
                  true);
        return;
    }
    // The order of the cases matters: each is reached only when those before it do not hold. The
    // search that may still find something comes before the final one, and the archive before the
    // shell, so an archive opened in the shell does not invite the user to start a chat.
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
    // Picking and placing a long list are split over two turns; until the second one the stack
    // keeps showing what it did. Short lists and updates the user caused go in at once.
    if (m_gatheredTurn && items.size() > kPlacedApart) {
        m_placed = std::move(items);
        // The next turn of the loop, whatever the clock says: placing is not timed. A turn of its own,
        // after the loop's timers and input, not a call posted behind the picking that would run in
        // the same pass with nothing between.
        if (!std::exchange(m_placingPosted, true)) {
            QPointer<ConversationsScreen> self(this);
            nextTurn().onReady([self] {
                if (!self) return;
                self->m_placingPosted = false;
                self->place();
            });
        }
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
    if (!ShellScreens::current().thread) return;
    // Copied out for the route, whose builder may run after the caller's conversation is gone.
    const qint64 id = conversation.id();
    const QList<Person> people = conversation.people();
    spawn(listPushThenLoad(this, new Route([id, people](QWidget* host) {
                               return ShellScreens::current().thread(host, id, people, std::nullopt);
                           })));
}

void ConversationsScreen::openVoice(const QString& room)
{
    // There may be no voice source; listJoinVoice() then returns before doing anything.
    spawn(listJoinVoice(this, m_state->voice(), room));
}

// Puts this page into the table of screens the rest of the program builds from, where the archive
// row also looks for it. It has to run before the archive is opened from the list, or that tap
// finds an empty slot.
void ConversationsScreen::registerScreen()
{
    ShellScreens::current().conversations = [](QWidget* parent, bool archived, bool selectAll) -> QWidget* {
        return new ConversationsScreen({archived, selectAll}, parent);
    };
}

}  // namespace velan
