/*
 * Shows one conversation as a page: heading and buttons on top, the spinner or the message list
 * over the chat background, and a composer or a closing notice at the bottom. `ThreadScreenState`
 * holds the conversation; its signals run the `refresh` methods, which read it again and update
 * their part of the page, while the list sends its requests back by message key. Buttons and
 * plugin rows are rebuilt only when a signature string made from their inputs changes. The
 * constructor connects everything before it starts the state, then runs the refreshes once itself.
 * `callGroup` and `joinVoice` are coroutines, and the page may be gone when they resume.
 */
#include "chat/view/thread_screen.h"

#include "chat/chat_background.h"
#include "chat/chat_log.h"
#include "chat/chat_routes.h"
#include "chat/effect_layer.h"
#include "chat/thread_voice.h"
#include "chat/view/background_views.h"
#include "chat/view/composer.h"
#include "chat/view/message_popover.h"
#include "chat/view/message_view.h"
#include "chat/view/reaction_chip.h"
#include "components/pressable.h"
#include "core/app_state.h"
#include "core/sms.h"
#include "plugins/conversation_plugins.h"
#include "settings/kit/settings_styles.h"
#include "shell/art/app_icon.h"
#include "shell/art/icons.h"
#include "shell/token_names.h"
#include "shell/ui/common/avatar.h"
#include "shell/ui/common/choice_sheet.h"
#include "shell/ui/common/icon_tap.h"
#include "shell/ui/common/navigation.h"
#include "shell/ui/common/scope.h"
#include "shell/ui/common/spinner.h"
#include "shell/ui/common/text.h"
#include "shell/ui/common/toast.h"
#include "shell/ui/navigator.h"
#include "shell/ui/shell/app_shell.h"
#include "shell/ui/shell/shell_screens.h"
#include "shell/ui/shell/shell_state.h"
#include "tokens/names.h"
#include "tokens/tokens.h"
#include "tokens/view/heading.h"
#include "tokens/view/typography.h"
#include "velan/clock.h"
#include "velan/future.h"
#include "velan/log_line.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QPointer>
#include <QShowEvent>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace velan {

// The header's row: the people, the title and the second line.
class ThreadHeading : public verrin::VerrinPressable {
public:
    ThreadHeading(std::function<void()> press, QWidget* parent) : VerrinPressable(parent)
    {
        setObjectName(QStringLiteral("thread-heading"));
        // One button that says the title and the second line once: its avatar, title and
        // second line are what it shows, not more for a reader to hear.
        setMergesChildren(true);
        verrin::ringOnKeyboardFocus(this, verrin::FocusRingStyle{8, 2, 2, std::nullopt});
        setOnPress(std::move(press));
        setHaptic(verrin::HapticKind::light);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        m_avatar = new Avatar({}, 2.1 * 16, this);
        row->addWidget(m_avatar, 0, Qt::AlignVCenter);
        auto* column = new QVBoxLayout();
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        m_title = new ClampedText(QString(), 1, this);
        verrin::setHeading(m_title);
        column->addWidget(m_title);
        m_second = new QWidget(this);
        auto* second = new QHBoxLayout(m_second);
        second->setContentsMargins(0, 0, 0, 0);
        second->setSpacing(4);
        m_lock = new AppIcon(icons::lock, 11, 2, false, m_second);
        second->addWidget(m_lock, 0, Qt::AlignVCenter);
        m_subtitle = new ClampedText(QString(), 1, m_second);
        second->addWidget(m_subtitle, 1);
        column->addWidget(m_second);
        row->addLayout(column, 1);
        onLook(this, [this](const verrin::Tokens& t) {
            PageTextOptions bold;
            bold.weight = QStringLiteral("semibold");
            m_title->setStyle(pageText(t, t.fontSize(QStringLiteral("md")), bold));
            PageTextOptions muted;
            muted.color = t.color(token::ink3);
            m_subtitle->setStyle(pageText(t, t.fontSize(QStringLiteral("xs")), muted));
            m_lock->setColor(verrin::qcolorOf(t.color(token::ink3)));
        });
    }

    void present(const QList<Person>& people, const QString& title, const std::optional<QString>& subtitle, bool lock)
    {
        // Addresses and names are joined with control characters so that the avatar is set again
        // only when a person or a name changes. The separators keep "ab" with "c" apart from "a"
        // with "bc". No people gives an empty string, which matches the avatar as it was built.
        QString faces;
        for (const Person& p : people) faces += p.address() + u'\x1f' + p.name().value_or(QString()) + u'\x1e';
        if (faces != m_faces) {
            m_faces = faces;
            m_avatar->setPeople(people);
        }
        m_title->setText(title);
        setLabel(subtitle && !subtitle->isEmpty() ? title + QStringLiteral(", ") + *subtitle : title);
        // Only a missing subtitle hides the second line; an empty one keeps the row but adds no
        // comma to the label. The lock sits in the same row, so it disappears along with it.
        m_second->setHidden(!subtitle);
        m_subtitle->setText(subtitle.value_or(QString()));
        m_lock->setHidden(!lock);
    }
    QString title() const { return m_title->text(); }
    std::optional<QString> subtitle() const
    {
        // `isHidden` tells whether the row itself was hidden, so the answer is right even while
        // the page is not on screen, where `isVisible` would be false.
        if (m_second->isHidden()) return std::nullopt;
        return m_subtitle->text();
    }
    bool lock() const { return !m_second->isHidden() && !m_lock->isHidden(); }

private:
    QString m_faces;  // who the avatar shows
    Avatar* m_avatar;
    ClampedText* m_title;
    QWidget* m_second;
    AppIcon* m_lock;
    ClampedText* m_subtitle;
};

namespace {

QWidget* threadLoadingBody(QWidget* parent)
{
    auto* body = new QWidget(parent);
    auto* column = new QVBoxLayout(body);
    column->addStretch(1);
    column->addWidget(new VelanSpinner(28, QStringLiteral("Loading messages…"), SpinnerLabel::shown, body), 0,
                      Qt::AlignHCenter);
    column->addStretch(1);
    return body;
}

// The plugins' rows under a message, asked of the thread's plugins while the thread stands.
MessageView::UnderRows threadUnderRows(QPointer<ThreadScreenState> state)
{
    // The list keeps this function, so it holds the state weakly: once the state is gone, messages
    // simply get no plugin rows.
    return [state](QWidget* context, const Message& message) {
        return state ? state->plugins().under(context, message) : QList<QWidget*>();
    };
}

AppState* threadPrefsAbove(QWidget* widget)
{
    if (!widget) return nullptr;
    // A failed lookup is an accepted case, not an error: the thread then runs without preferences,
    // and each user of `prefs()` in this page has to cope with null.
    try {
        return &AppState::of(widget);
    } catch (const std::exception&) {
        logLine(lcChat(), QtInfoMsg, QStringLiteral("A thread opened without preferences"));
        return nullptr;
    }
}

ThreadServices threadServicesFor(ThreadServices services, QWidget* parent)
{
    // Preferences passed in by the caller win; the widget tree is searched only when there are
    // none.
    if (!services.prefs) services.prefs = threadPrefsAbove(parent);
    return services;
}

}  // namespace

ThreadScreen::ThreadScreen(ThreadOpening opening, ThreadServices services, QWidget* parent)
    : VelanPage({QString(), new ThreadHeading([this] { openSettings(); }, nullptr), new QWidget(), true}, parent)
{
    // The cast holds because the initializer above puts a `ThreadHeading` in this slot. Passing
    // another widget there would break every use of `m_heading`.
    m_heading = static_cast<ThreadHeading*>(options().heading);
    setObjectName(QStringLiteral("thread"));
    // Made before the widgets and connections below, since their callbacks read `m_state` without
    // checking it.
    m_state = new ThreadScreenState(std::move(opening), threadServicesFor(std::move(services), parent), this);
    new PluginThread(this, [this](const QString& text) { writeIn(text); });

    m_body = options().body;
    // The background, then the spinner or the list in the same place above it.
    auto* layers = new QGridLayout(m_body);
    layers->setContentsMargins(0, 0, 0, 0);
    m_background = new ChatBackgroundLayer(m_body);
    layers->addWidget(m_background, 0, 0);
    auto* stackHost = new QWidget(m_body);
    layers->addWidget(stackHost, 0, 0);
    m_stack = new QStackedLayout(stackHost);
    m_loading = threadLoadingBody(stackHost);
    m_list = new MessageView(stackHost);
    m_stack->addWidget(m_loading);
    m_stack->addWidget(m_list);
    // The layer is not put in the grid. It is created after the other children of the body and so
    // stands above them; `refreshBody` raises it again whenever the body is refreshed.
    m_layer = new EffectLayer(m_body);
    m_state->setEffectPlayer(this);

    m_bottom = new QWidget();
    m_bottomColumn = new QVBoxLayout(m_bottom);
    m_bottomColumn->setContentsMargins(0, 0, 0, 0);
    m_bottomColumn->setSpacing(0);
    m_closed = new ClampedText(QString(), 3, m_bottom);
    m_closed->setAlignment(Qt::AlignHCenter);
    m_closed->setContentsMargins(16, 12, 16, 16);
    onLook(m_closed, [this](const verrin::Tokens& t) {
        PageTextOptions muted;
        muted.color = t.color(token::ink3);
        m_closed->setStyle(pageText(t, t.fontSize(QStringLiteral("sm")), muted));
    });
    m_bottomColumn->addWidget(m_closed);
    m_pluginHolder = new QWidget(m_bottom);
    auto* plugins = new QVBoxLayout(m_pluginHolder);
    plugins->setContentsMargins(12, 4, 12, 0);
    m_pluginHolder->hide();
    m_bottomColumn->addWidget(m_pluginHolder);
    setBottom(m_bottom);

    ThreadScreenState* state = m_state;
    // Recorded as the rows are first given their plugins, so that `followPlugins` asks them again
    // only after the plugin generation or the day has really changed.
    m_pluginsAt = pluginsAt();
    m_list->setUnderRows(threadUnderRows(state));
    followMidnight();
    connect(state, &ThreadScreenState::rowsChanged, m_list, [this] {
        m_list->setRows(m_state->rows());
        m_layer->refreshBackdrop();  // an effect that runs shows the rows that came
    });
    connect(m_list, &MessageView::scrolled, state, &ThreadScreenState::scrolled);
    connect(m_list, &MessageView::revealWanted, state, &ThreadScreenState::reveal);
    // The list names messages by key, and the message is looked up when the request arrives. If it
    // has left the visible ones by then, the request does nothing.
    connect(m_list, &MessageView::retryWanted, this, [this](const QString& key) {
        if (const auto m = messageOf(key)) spawn(m_state->retry(*m));
    });
    connect(m_list, &MessageView::retryDownloadWanted, this, [this](const QString& key) {
        if (const auto m = messageOf(key)) spawn(m_state->retryDownload(*m));
    });
    connect(m_list, &MessageView::originalWanted, this, [this](const QString& key) {
        if (const auto m = messageOf(key)) m_state->showOriginal(*m);
    });
    connect(m_list, &MessageView::menuWanted, this, [this](const QString& key, const QRect& global) {
        const std::optional<Message> m = messageOf(key);
        // A line row's menu is a sheet; a bubble's stands beside it, whatever notice it carries.
        if (m && ThreadRows::isLine(*m)) {
            openMessageMenu(key, std::nullopt);
            return;
        }
        // The rectangle is passed on in this page's coordinates; `openMessageMenu` maps it from
        // there to the navigator's.
        openMessageMenu(key, QRect(mapFromGlobal(global.topLeft()), global.size()));
    });
    connect(m_list, &MessageView::reactionsTapped, this, [this](const QString& key) {
        const QList<Reaction> reactions = m_state->folded().reactions.value(key);
        if (reactions.isEmpty()) return;
        showChoices(this, m_state->reactionRows(reactions), QStringLiteral("Reactions"));
    });
    connect(m_list, &MessageView::toastWanted, this, [this](const QString& text, bool danger) {
        toast(this, text, danger ? verrin::VerrinToastTone::danger : verrin::VerrinToastTone::neutral);
    });
    connect(state, &ThreadScreenState::toastWanted, this, [this](const QString& text, bool danger) {
        toast(this, text, danger ? verrin::VerrinToastTone::danger : verrin::VerrinToastTone::neutral);
    });
    connect(state, &ThreadScreenState::choicesWanted, this,
            [this](const std::optional<QString>& title, const QList<Choice>& choices) {
                showChoices(this, choices, title);
            });
    // The newest message decides the plugins' header buttons and feeds the rows above the
    // composer, so both are refreshed together with the body.
    connect(state, &ThreadScreenState::pageChanged, this, [this] {
        refreshBody();
        refreshButtons();
        refreshPluginRows();
        m_layer->refreshBackdrop();
    });
    // People and details affect the title, the call and voice buttons and whether the thread is
    // closed, so either signal refreshes all three parts. Both signals need the same signature for
    // this list to compile.
    for (auto signal : {&ThreadScreenState::peopleChanged, &ThreadScreenState::detailsChanged}) {
        connect(state, signal, this, [this] {
            refreshHeader();
            refreshButtons();
            refreshBottom();
        });
    }
    connect(state, &ThreadScreenState::textChanged, this, &ThreadScreen::refreshPluginRows);
    connect(state, &ThreadScreenState::editingChanged, this, &ThreadScreen::refreshPluginRows);
    connect(&ThreadVoice::current(), &ThreadVoice::changed, this, &ThreadScreen::refreshButtons);
    if (AppState* prefs = m_state->prefs()) {
        // Runs for any preference change; `refreshButtons` and `followPlugins` compare first, so a
        // change that does not concern them rebuilds nothing.
        connect(prefs, &AppState::changed, this, [this] {
            restyleNow(this);
            refreshButtons();
            followPlugins();
        });
    }
    // The user's bubble colour needs the tokens, so it is worked out here and kept in `m_mine`,
    // from where `refreshLook` hands it to the list. The background and the list must exist by
    // now, because `refreshLook` uses both.
    onLook(this, [this](const verrin::Tokens& t) {
        if (AppState* prefs = m_state->prefs()) m_mine = myBubble(t, *prefs, m_state->thread());
        refreshLook();
    });

    // Started only after the connections are made, so that no signal it sends is missed. The
    // refreshes after it show whatever the state holds at this point, even if no signal came.
    m_state->start();
    refreshHeader();
    refreshButtons();
    refreshBody();
    refreshBottom();
}

ThreadScreen::~ThreadScreen()
{
    // The state lets go of the page as its effect player before it closes, so nothing that closing
    // sets off can play into a page being destroyed.
    m_state->setEffectPlayer(nullptr);
    m_state->close();
}

Composer* ThreadScreen::composer() const
{
    // The composer of a closed thread is kept but hidden, and counts as none here.
    return m_composer && !m_composer->isHidden() ? m_composer : nullptr;
}

bool ThreadScreen::showsSpinner() const
{
    return m_stack->currentWidget() == m_loading;
}

std::optional<QString> ThreadScreen::closedText() const
{
    if (m_closed->isHidden()) return std::nullopt;
    return m_closed->text();
}

QString ThreadScreen::title() const
{
    return m_heading->title();
}

std::optional<QString> ThreadScreen::subtitle() const
{
    return m_heading->subtitle();
}

bool ThreadScreen::showsLock() const
{
    return m_heading->lock();
}

IconTap* ThreadScreen::headerButton(const QString& label) const
{
    // The whole label must match, and the voice button's label contains its count: with two people
    // present it is "Voice channel, 2 in it", not "Voice channel".
    for (IconTap* tap : m_buttons)
        if (tap->options().label == label) return tap;
    return nullptr;
}

// A Velan group's own title comes first. With no people known, the state's name is used, or an
// empty title. Other groups use their name if it is not empty, else a title made from the people.
// For a single person the state's name is ignored in favour of the person's label.
QString ThreadScreen::titleOf(const ThreadScreenState& state)
{
    if (const std::optional<Group> g = state.velan()) return g->title();
    const QList<Person>& people = state.people();
    if (people.isEmpty()) return state.name().value_or(QString());
    if (state.group()) {
        if (state.name() && !state.name()->isEmpty()) return *state.name();
        return Conversation::peopleTitle(people);
    }
    return people.first().label();
}

// Groups show a count, and a Velan group not yet known shows just "Group". With one person, active
// encryption takes precedence over the address, and the address appears only for someone who has a
// name. No value hides the second line altogether.
std::optional<QString> ThreadScreen::subtitleOf(const ThreadScreenState& state)
{
    if (state.isVelan()) {
        const std::optional<Group> g = state.velan();
        if (!g) return QStringLiteral("Group");
        const qint64 n = g->members().size();
        return QString::number(n) + (n == 1 ? QStringLiteral(" member") : QStringLiteral(" members"));
    }
    const QList<Person>& people = state.people();
    if (state.group()) return QString::number(people.size()) + QStringLiteral(" people");
    const E2eState& e2e = state.e2e();
    if (e2e.state() == QLatin1String("on")) {
        if (e2e.isFriend())
            return e2e.verified() ? QStringLiteral("Friend · verified") : QStringLiteral("Friend · encrypted");
        return e2e.verified() ? QStringLiteral("Encrypted · verified") : QStringLiteral("Encrypted");
    }
    if (!people.isEmpty() && people.first().name() && !people.first().name()->isEmpty())
        return people.first().address();
    return std::nullopt;
}

void ThreadScreen::refreshHeader()
{
    const std::optional<QString> second = subtitleOf(*m_state);
    // The header's button names the thread for readers; the page around it says it no more.
    m_heading->present(m_state->people(), titleOf(*m_state), second,
                       m_state->e2e().state() == QLatin1String("on") && !m_state->group());
}

void ThreadScreen::refreshButtons()
{
    // Only a change in which buttons show makes them again.
    std::optional<Message> newest;
    // Messages run from newest to oldest, so the first is the newest. The optional is empty until
    // they have been read.
    if (m_state->messages() && !m_state->messages()->isEmpty()) newest = m_state->messages()->first();
    const std::optional<Group> group = m_state->velan();
    const bool live = group && !group->gone();
    const int present = live ? ThreadVoice::current().present(*group) : 0;
    const bool call = m_state->phoneBuild() && !m_state->group() && !m_state->people().isEmpty();

    // Everything the buttons depend on has to be in here, or they go stale. When a third person
    // joins a voice channel, "voice:2" becomes "voice:3" and the button is made again with its new
    // label.
    QStringList signature{newest ? newest->key() : QString(),
                          QString::number(m_state->prefs() ? m_state->prefs()->pluginGeneration() : 0)};
    if (call) signature << QStringLiteral("call");
    if (live) signature << QStringLiteral("voice:%1").arg(present);
    if (signature == m_buttonSignature && !m_buttons.isEmpty()) return;
    m_buttonSignature = signature;

    // Deleted later rather than at once, since a refresh can be set off while one of these buttons
    // is still handling its own press.
    for (IconTap* old : std::as_const(m_buttons)) old->deleteLater();
    // The plugins' buttons come first; the page's own are appended after them, with the settings
    // button last.
    m_buttons = m_state->plugins().header(this, newest);
    auto iconButton = [this](const LucideIcon* icon, const QString& label, std::function<void()> tap) {
        IconTap::Options o;
        o.icon = icon;
        o.label = label;
        o.onTap = std::move(tap);
        o.iconSize = verrin::token::iconMd;
        return new IconTap(o);
    };
    if (call) {
        const QString address = m_state->people().first().address();
        m_buttons.append(iconButton(&icons::phone, QStringLiteral("Call"), [address] {
            // The address is passed as a parameter, so the coroutine's frame holds a copy. A
            // capture would live in the lambda object, which is gone once this statement ends,
            // while the dialling may still be waiting.
            spawn([](QString a) -> QCoro::Task<> {
                try {
                    auto task = Sms::instance().dial(a);
                    co_await std::move(task);
                } catch (...) {
                    logLine(lcChat(), QtWarningMsg, QStringLiteral("The phone did not dial"));
                }
            }(address));
        }));
    }
    if (live) {
        const Group g = *group;
        const QString label = present > 0 ? QStringLiteral("Voice channel, %1 in it").arg(present)
                                          : QStringLiteral("Voice channel");
        m_buttons.append(iconButton(&icons::headphones, label, [this, g] { spawn(joinVoice(g)); }));
        m_buttons.append(
            iconButton(&icons::phoneCall, QStringLiteral("Call the group"), [this] { spawn(callGroup()); }));
    }
    m_buttons.append(iconButton(&icons::settings, QStringLiteral("Conversation settings"), [this] { openSettings(); }));
    QList<QWidget*> actions;
    for (IconTap* tap : std::as_const(m_buttons)) actions.append(tap);
    setActions(actions);
    // New buttons join the end of the window's Tab order: they are put back after the title, as they read.
    QWidget* before = m_heading;
    for (IconTap* tap : std::as_const(m_buttons)) {
        QWidget::setTabOrder(before, tap);
        before = tap;
    }
}

void ThreadScreen::refreshBody()
{
    // A thread that was read and turned out empty has a value too, so it shows the list and not an
    // endless spinner.
    const bool read = m_state->messages().has_value();
    m_stack->setCurrentWidget(read ? static_cast<QWidget*>(m_list) : m_loading);
    m_layer->raise();
}

void ThreadScreen::refreshBottom()
{
    const std::optional<QString> reason = m_state->closed();
    m_closed->setHidden(!reason);
    m_closed->setText(reason.value_or(QString()));
    // The composer is only hidden, so it comes back as it was if the thread opens again. One that
    // is closed from the start gets no composer until it opens.
    if (reason) {
        if (m_composer) m_composer->hide();
        m_pluginHolder->hide();
        return;
    }
    if (!m_composer) {
        m_composer = new Composer(*m_state, m_bottom);
        m_bottomColumn->addWidget(m_composer);
    }
    m_composer->show();
    // Its margin is room for rows: it shows only while a plugin gives one.
    m_pluginHolder->setHidden(m_pluginRows.isEmpty());
    // This returns early when its signature is unchanged. The holder's visibility is therefore set
    // above as well, or rows hidden while the thread was closed would stay hidden.
    refreshPluginRows();
}

// A key for what the plugins' rows depend on besides the message: generation 3 gives "3|" followed
// by today's date.
QString ThreadScreen::pluginsAt() const
{
    const AppState* prefs = m_state->prefs();
    return QString::number(prefs ? prefs->pluginGeneration() : 0) + u'|'
           + Clock::current().now().date().toString(Qt::ISODate);
}

void ThreadScreen::followPlugins()
{
    const QString now = pluginsAt();
    if (now == m_pluginsAt) return;
    m_pluginsAt = now;
    // A plugin switched off or set otherwise, or another day for their day words: every row is asked again.
    m_list->setUnderRows(threadUnderRows(m_state));
    refreshPluginRows();
}

void ThreadScreen::followMidnight()
{
    const QDateTime now = Clock::current().now();
    // The timer aims one millisecond past midnight, so the date has changed when it fires: at one
    // second to midnight it waits 1001 ms. The `max` keeps the target in the future, so that
    // arming it again cannot fire in a tight loop. Each run arms the next day's timer.
    const QDateTime midnight(now.date().addDays(1), QTime(0, 0));
    // On the wall clock: a computer that slept across midnight has the new day's words as it wakes.
    Timer::atWall(std::max(now.toMSecsSinceEpoch() + 1, midnight.toMSecsSinceEpoch() + 1), this, [this]() {
        followPlugins();
        followMidnight();
    });
}

void ThreadScreen::refreshPluginRows()
{
    if (m_state->closed()) return;
    std::optional<QString> lastIncoming, lastMine;
    if (m_state->messages() && !m_state->editing()) {
        // The search stops at the first message that is not a line row, so at most one of the two
        // texts is set, and which one tells the plugins who spoke last.
        for (const Message& m : m_state->folded().visible) {
            if (ThreadRows::isLine(m)) continue;
            (m.outgoing() ? lastMine : lastIncoming) = m.body();
            break;
        }
    }
    const QString title = titleOf(*m_state);
    const bool none = !m_state->messages() || m_state->editing();
    // `\x02` separates the fields and `\x01` stands for a missing text, which keeps "no message"
    // apart from a message with an empty body. The empty signature for no rows cannot equal a real
    // one, since a real one contains separators.
    const QString signature = none ? QString()
                                   : lastIncoming.value_or(QStringLiteral("\x01")) + u'\x02'
                                         + lastMine.value_or(QStringLiteral("\x01")) + u'\x02' + m_state->text()
                                         + u'\x02' + title + u'\x02' + m_pluginsAt;
    if (signature == m_pluginSignature) return;
    m_pluginSignature = signature;
    for (QWidget* row : std::as_const(m_pluginRows)) {
        // Hidden at once because `deleteLater` leaves the widget alive until the event loop runs,
        // and the old rows would show beside the new ones until then.
        row->hide();
        row->deleteLater();
    }
    m_pluginRows.clear();
    if (!none) m_pluginRows = m_state->plugins().aboveComposer(this, lastIncoming, lastMine, m_state->text(), title);
    for (QWidget* row : std::as_const(m_pluginRows)) m_pluginHolder->layout()->addWidget(row);
    m_pluginHolder->setHidden(m_pluginRows.isEmpty());
}

void ThreadScreen::refreshLook()
{
    AppState* prefs = m_state->prefs();
    // Starts from the inputs the list already has, so without preferences nothing differs and the
    // list is left alone.
    ThreadLookInputs inputs = m_list->lookInputs();
    if (prefs) {
        const ChatBackground background = ChatBackground::of(*prefs, m_state->thread());
        if (!(background == m_background->background())) m_background->setBackground(background);
        inputs.hasBackground = !background.isNone();
        inputs.busy = background.busy();
        inputs.bigEmoji = prefs->bigEmoji();
        inputs.textScale = prefs->textScale();
        inputs.mine = m_mine;
    }
    // Each look that is made takes a new generation, which makes every row's layout stale, so
    // equal inputs are not passed on.
    if (!(inputs == m_list->lookInputs())) m_list->setLookInputs(inputs);
}

std::optional<Message> ThreadScreen::messageOf(const QString& key) const
{
    // Only messages the state counts as visible are found. Callers have to expect no value, as a
    // message may go between the press and this call.
    for (const Message& m : m_state->folded().visible)
        if (m.key() == key) return m;
    return std::nullopt;
}

void ThreadScreen::openMessageMenu(const QString& key, std::optional<QRect> at)
{
    const std::optional<Message> found = messageOf(key);
    if (!found) return;
    // A copy, because the menu's callbacks use the message after this method has returned. They
    // hold the state weakly for the same reason.
    const Message message = *found;
    const bool settled = ThreadScreenState::settled(message);
    const QList<Choice> entries = m_state->menuEntries(message, this);
    const QSet<QString> mine = m_state->myReactions(message);
    QPointer<ThreadScreenState> state(m_state);
    if (at) {
        Navigator* navigator = Navigator::maybeOf(this);
        if (!navigator) return;
        PopoverContent content;
        // The anchor goes from page to global to navigator coordinates; only the corner is mapped
        // and the size is kept.
        content.anchor = QRectF(QRect(navigator->mapFromGlobal(mapToGlobal(at->topLeft())), at->size()));
        content.entries = entries;
        // Without preferences, effects count as switched on. Effects and quick reactions are
        // offered only for a settled message, in the popover as in the sheet.
        const bool effects = !m_state->prefs() || m_state->prefs()->effects();
        if (settled && effects) content.effects = screenEffects();
        content.mine = mine;
        content.onEffect = [state, message](ScreenEffect effect) {
            if (state) spawn(state->reactWith(message, effect));
        };
        content.onReact = [state, message](const QString& emoji) {
            if (state) spawn(state->react(message, emoji));
        };
        content.outgoing = message.outgoing();
        if (settled) content.quick = quickReactions();
        showMessagePopover(this, std::move(content));
        return;
    }
    std::optional<QString> title;
    const QString body = message.body();
    // A body of 80 characters stays whole; one of 100 is cut to its first 80 plus an ellipsis.
    if (!body.isEmpty()) title = body.size() > 80 ? body.left(80) + QStringLiteral("…") : body;
    QWidget* header = nullptr;
    if (settled) {
        // The quick reactions as a row above the sheet's entries.
        auto* row = new ReactionRow(mine);
        QPointer<QWidget> holder(row);
        connect(row, &ReactionRow::chosen, row, [state, message, holder](const QString& emoji) {
            // The sheet is closed first and the reaction sent after. The two checks are separate,
            // so the reaction still goes out when there is no navigator to pop.
            if (holder)
                if (Navigator* n = Navigator::maybeOf(holder)) n->pop();
            if (state) spawn(state->react(message, emoji));
        });
        header = row;
    }
    showMenu(this, entries, title, header);
}

void ThreadScreen::writeIn(const QString& text)
{
    Q_EMIT m_state->textReplaced(text);
    m_state->setText(text);
    Q_EMIT m_state->focusWanted();
}

void ThreadScreen::openSettings()
{
    openChatSettings(this, m_state->thread());
}

QCoro::Task<> ThreadScreen::callGroup()
{
    // The group is copied before the first wait, so its name and the joining below do not depend
    // on what the state holds afterwards.
    const std::optional<Group> group = m_state->velan();
    if (!group) co_return;
    QPointer<ThreadScreen> self(this);
    // Stays 0 if ringing throws, so a failure and a ring that reached nobody show the same
    // message. Either way the user goes on to join the channel.
    int rung = 0;
    try {
        auto task = ThreadVoice::current().ring(*group);
        rung = co_await std::move(task);
    } catch (...) {
        logLine(lcChat(), QtWarningMsg, QStringLiteral("The group could not be rung"));
    }
    // The page may have been closed while the ringing was awaited; from here on it is reached only
    // through `self`.
    if (!self) co_return;
    Q_EMIT self->m_state->toastWanted(
        rung > 0 ? QStringLiteral("Calling ") + group->name()
                 : QStringLiteral("Nobody could be rung right now. You're in the channel for them."),
        false);
    auto joining = self->joinVoice(*group);
    co_await std::move(joining);
}

// The group is taken by value so that the coroutine's frame owns it; a reference could dangle
// after the first wait.
QCoro::Task<> ThreadScreen::joinVoice(Group group)
{
    QPointer<ThreadScreen> self(this);
    std::exception_ptr failure;
    bool told = false;
    try {
        auto task = ThreadVoice::current().join(group);
        co_await std::move(task);
    } catch (const ThreadJoinTold&) {
        told = true;  // the voice calls showed it
    } catch (...) {
        // Kept rather than reported here, so that the page is checked first: the toast goes
        // through its state.
        failure = std::current_exception();
    }
    if (!self || told) co_return;
    if (failure) {
        Q_EMIT self->m_state->toastWanted(QStringLiteral("Couldn't join: ") + errorText(failure), true);
        co_return;
    }
    // Inside the app shell the voice section is opened. Without a shell the registered voice page
    // is pushed over this one, and if none is registered, nothing opens.
    if (AppShellState* shell = AppShell::maybeOf(self)) {
        shell->go(QStringLiteral("voice"));
        co_return;
    }
    const auto& build = ShellScreens::current().voice;
    if (build) push(self, [build](QWidget* host) { return build(host); });
}

void ThreadScreen::hideEvent(QHideEvent* event)
{
    VelanPage::hideEvent(event);
    // Spontaneous events come from the window system, as when the window is minimised. They do not
    // count as being covered, so coming back from one reads nothing again.
    if (!event->spontaneous()) m_covered = true;
}

void ThreadScreen::showEvent(QShowEvent* event)
{
    VelanPage::showEvent(event);
    // Back from a page pushed over it: what that page changed is read again.
    if (m_covered && !event->spontaneous()) m_state->e2eChanged();
    m_covered = false;
}

bool ThreadScreen::onScreen() const
{
    return m_layer && isVisible();
}

void ThreadScreen::play(ScreenEffect effect, const QString& text)
{
    m_layer->play(effect, text);
}

void ThreadScreen::registerScreen()
{
    // The services are left empty, so the constructor looks for the preferences above `parent`,
    // which should therefore already be in the widget tree.
    ShellScreens::current().thread = [](QWidget* parent, qint64 thread, const QList<Person>& people,
                                        const std::optional<QString>& draft) -> QWidget* {
        return new ThreadScreen(ThreadOpening{thread, people, draft}, {}, parent);
    };
}

}  // namespace velan
