/*
 * Decides which pages stand on the side and pane navigators and records them, so the shell can lay
 * itself out from that record. Requests for a pane page end in show, which records the new route
 * with its thread, item and section and replaces what stood above the pane's base. When a recorded
 * page leaves, popped clears its part of the record, and changed tells the shell. show and
 * settings wait for a frame if the shell is not ready. Marking the archive read runs apart from
 * this, as a coroutine that may outlive the state.
 */
#include "shell/ui/shell/shell_state.h"

#include "core/app_state.h"
#include "core/sms.h"
#include "settings/kit/settings_sections.h"
#include "shell/art/app_icon.h"
#include "shell/art/icons.h"
#include "shell/ui/common/choice_sheet.h"
#include "shell/ui/common/navigation.h"
#include "shell/ui/common/page.h"
#include "shell/ui/common/scope.h"
#include "shell/ui/common/toast.h"
#include "shell/ui/shell/app_shell.h"
#include "shell/ui/shell/shell_log.h"
#include "shell/ui/shell/shell_screens.h"
#include "tokens/names.h"

#include <QSet>
#include <QVBoxLayout>
#include <algorithm>

namespace velan {

namespace {

// The part of the entrance over which a wide pane page fades in.
constexpr double kFadeSpan = 0.55;

RoutePose paneArrival(bool wide, double value, bool leaving, const QWidget* page)
{
    // Beside the list the page fades in place: a value of 0.275 gives half opacity, and 0.55 or
    // more gives full. Over the list it slides instead.
    if (wide) return {QPointF(), std::clamp(value / kFadeSpan, 0.0, 1.0)};
    return slideFromRight(value, leaving, page);
}

bool isShellBaseRoute(const Route* route)
{
    // This is the stop for popUntil and pushAndRemoveUntil: the first page of a navigator stays,
    // and what lies above it goes.
    return route->isFirst();
}

// FNV-1a over the text's UTF-16 units: stable from run to run, unlike the seeded qHash.
QString draftHash(const QString& text)
{
    // The unsigned product wraps at 64 bits, which the hash relies on. The XOR comes before the
    // multiplication; the other order would be a different hash.
    quint64 hash = 14695981039346656037ull;
    for (const QChar c : text) {
        hash ^= c.unicode();
        hash *= 1099511628211ull;
    }
    return QString::number(hash, 16);
}

QString shellCount(int n, const char* one, const char* many)
{
    // Only exactly 1 takes the singular, so 0 gives "0 conversations".
    return QString::number(n) + QLatin1Char(' ') + QLatin1String(n == 1 ? one : many);
}

// Every page in the pane stands under a `PaneRoot` telling whether it is beside the list.
class ShellPanePage : public QWidget {
public:
    ShellPanePage(bool beside, const PaneView& view, QWidget* parent) : QWidget(parent)
    {
        setObjectName(view.key);
        // Placed before the content is built, so a screen can already ask for its layout in its
        // constructor. relayout updates it when the layout changes later.
        PaneRoot::place(this, beside);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        // Without a builder, or when it returns null, the page stays empty but still works as a
        // route.
        if (view.build) {
            if (QWidget* content = view.build(this)) column->addWidget(content);
        }
    }
};

}  // namespace

// Observables

void ObservableCount::setValue(int value)
{
    // An equal value is silent, so listeners do not refresh for a badge that has not moved.
    if (value == m_value) return;
    m_value = value;
    Q_EMIT changed(value);
}

void ObservableText::setValue(const std::optional<QString>& value)
{
    if (value == m_value) return;
    m_value = value;
    Q_EMIT changed();
}

// AppShellState

AppShellState::AppShellState(AppShell* shell) : QObject(nullptr), m_shell(shell) {}

AppShellState::~AppShellState() = default;

bool AppShellState::ready() const
{
    // m_built is set near the end of the shell's constructor and cleared first in its destructor,
    // so this is false during both. The navigators are checked as well, since they can go before
    // the state does.
    return m_shell && m_shell->m_built && m_side && m_pane;
}

QString AppShellState::currentItem() const
{
    // The pane's item wins over the side lists, and settings wins over the archive because its
    // list lies on top. A thread sets no item, so with a thread open over the archive the answer
    // is still "archive".
    if (m_showing) return *m_showing;
    if (m_settingsRoute) return QStringLiteral("settings");
    if (m_archiveRoute) return QStringLiteral("archive");
    return QStringLiteral("messages");
}

QString AppShellState::threadKey(qint64 thread, const std::optional<QString>& draft)
{
    // Thread 7 without a draft gives "thread-7-"; a draft adds its hash in hex, so the same thread
    // with another draft gets another key.
    return QStringLiteral("thread-%1-%2").arg(thread).arg(draft ? draftHash(*draft) : QString());
}

Route* AppShellState::paneRouteFor(PaneView view)
{
    RouteOptions options;
    options.enterMs = kArrivalMs;
    options.exitMs = kLeavingMs;
    options.name = view.key;
    QPointer<AppShellState> self = this;
    // The layout is read at each call and not fixed when the route is made, so a resize in
    // mid-arrival turns the slide into a fade.
    options.transition = [self](double value, bool leaving, const QWidget* page) {
        return paneArrival(self && self->m_wide, value, leaving, page);
    };
    // The view moves into the builder, which is why its key was copied into the options first.
    return new Route(
        [self, view = std::move(view)](QWidget* host) {
            return new ShellPanePage(self && self->m_wide, view, host);
        },
        std::move(options));
}

Route* AppShellState::settingsListRoute()
{
    RouteOptions options;
    options.enterMs = kArrivalMs;
    options.exitMs = kLeavingMs;
    options.name = QStringLiteral("settings");
    QPointer<AppShellState> self = this;
    options.transition = [self](double value, bool leaving, const QWidget* page) {
        return paneArrival(self && self->m_wide, value, leaving, page);
    };
    return new Route(
        [](QWidget* host) {
            const auto& build = ShellScreens::current().settings;
            if (!build) qCWarning(lcShell) << "no settings list is registered; its page stays empty";
            QWidget* page = build ? build(host) : new QWidget(host);
            // A screen's own object name is kept; only an unnamed page becomes "settings".
            page->setObjectName(page->objectName().isEmpty() ? QStringLiteral("settings") : page->objectName());
            return page;
        },
        std::move(options));
}

Route* AppShellState::archivedListRoute(bool selectAll)
{
    RouteOptions options;
    options.enterMs = kArchiveInMs;
    options.exitMs = kArchiveOutMs;
    options.name = QStringLiteral("archive");
    // Unlike the pane pages and the settings list, this page fades in both layouts, so the
    // transition needs neither the flag nor the page.
    options.transition = [](double value, bool, const QWidget*) {
        return RoutePose{QPointF(), std::clamp(value, 0.0, 1.0)};
    };
    return new Route(
        [selectAll](QWidget* host) {
            const auto& build = ShellScreens::current().conversations;
            if (!build) qCWarning(lcShell) << "no conversation list is registered; the archive's page stays empty";
            return build ? build(host, true, selectAll) : new QWidget(host);
        },
        std::move(options));
}

void AppShellState::go(const QString& key, bool selectAll)
{
    // "new" opens a menu, while "contacts", "voice" and "settings" open their screens and return.
    // Whatever key remains is treated as a side list, so an unknown one acts like "messages".
    if (key == QLatin1String("new")) {
        if (!m_shell) return;
        // The menu's callbacks run later, when the state may be gone, so they hold a guarded
        // pointer.
        QPointer<AppShellState> self = this;
        QList<Choice> choices{
            Choice{QStringLiteral("New chat"), &icons::messageSquarePlus,
                   [self]() {
                       if (self) self->compose();
                   },
                   false},
            Choice{QStringLiteral("New group"), &icons::users,
                   [self]() {
                       if (!self) return;
                       self->show({QStringLiteral("new-group"), ShellScreens::current().newGroup},
                                  {std::nullopt, QStringLiteral("new"), std::nullopt});
                   },
                   false},
            Choice{QStringLiteral("Voice call"), &icons::headphones,
                   [self]() {
                       if (!self) return;
                       self->show({QStringLiteral("new-voice"), ShellScreens::current().newChannel},
                                  {std::nullopt, QStringLiteral("new"), std::nullopt});
                   },
                   false}};
        showMenu(m_shell, std::move(choices), QStringLiteral("Start something new"));
        return;
    }
    if (key == QLatin1String("contacts")) {
        contacts();
        return;
    }
    if (key == QLatin1String("voice")) {
        show({QStringLiteral("voice"), ShellScreens::current().voice},
             {std::nullopt, QStringLiteral("voice"), std::nullopt});
        return;
    }
    if (key == QLatin1String("settings")) {
        settings();
        return;
    }
    // "messages", "archive": a thread open in the pane stays open.
    if (m_showing) close();
    if (!m_side) return;
    const bool archive = key == QLatin1String("archive");
    // An archive already on top needs nothing. With settings above it the lists must still be
    // popped, and selectAll needs a new page because that flag is given to the builder.
    if (archive && m_archiveRoute && !m_settingsRoute && !selectAll) return;
    home();
    if (!archive) return;
    Route* route = archivedListRoute(selectAll);
    // Recorded before the push, so whatever the navigator reports during it already finds the
    // archive open. home() has to come first, as popping an older archive clears this same field.
    m_archiveRoute = route;
    m_side->push(route);
    Q_EMIT changed();
}

void AppShellState::settings(std::optional<QString> section, std::optional<QString> seek)
{
    if (!ready()) {
        QPointer<AppShellState> self = this;
        // There is one retry: if the shell is still not ready after the frame, the request is
        // dropped.
        afterFrame(this, [self, section, seek]() {
            if (self && self->ready()) self->settings(section, seek);
        });
        return;
    }
    if (!m_settingsRoute) {
        Route* route = settingsListRoute();
        m_settingsRoute = route;
        m_side->push(route);
        Q_EMIT changed();
    }
    // In the wide layout the pane would stay empty beside the list, so the first section whose
    // `visible` is unset is opened. A section that is already shown is left alone.
    if (!section && m_wide && !m_sectionShown.value()) {
        for (const SettingsSection& candidate : settingsSections()) {
            if (!candidate.visible) {
                section = candidate.key;
                break;
            }
        }
    }
    if (section) {
        // Both parts go into the key: a section called account without a seek gives
        // "settings-account-".
        const QString key = QStringLiteral("settings-") + *section + QLatin1Char('-') + seek.value_or(QString());
        const QString shown = *section;
        const auto& build = ShellScreens::current().settingsSection;
        // A missing builder becomes an empty PaneBuild. Wrapping it in a lambda anyway would pass
        // the check in show and open a page that fails when built. The lambda holds its own copy
        // of the builder.
        show({key, build ? PaneBuild([build, shown, seek](QWidget* parent) { return build(parent, shown, seek); })
                         : PaneBuild()},
             {section, QStringLiteral("settings"), std::nullopt});
        return;
    }
    // Reached when the list alone was asked for. A narrow section page would cover that list, so
    // it is closed; in the wide layout both stay in view.
    if (!m_wide && m_showing == QLatin1String("settings")) close();
}

void AppShellState::show(PaneView view, ShowOptions options)
{
    if (!view.build) {
        // Every screen is registered as the program starts: one missing is the developer's to see, not the user's.
        qCWarning(lcShell) << "no screen is registered for" << view.key << "so nothing opens";
        return;
    }
    if (!ready()) {
        QPointer<AppShellState> self = this;
        afterFrame(this, [self, view, options]() {
            if (self && self->ready()) self->show(view, options);
        });
        return;
    }
    Route* route = paneRouteFor(std::move(view));
    // Read before the field is overwritten on the next line, since it is needed at the end to tell
    // a replacement from a first opening.
    const bool replacing = m_paneRoute;
    // The new route is recorded before the old one is removed. popped compares against this field,
    // so it ignores the old route and does not wipe the values set here.
    m_paneRoute = route;
    m_paneThread = options.thread;
    m_showing = options.showing;
    m_sectionShown.setValue(options.section);
    // A page from outside settings takes the settings list away, and home() also takes an archive
    // lying under it. m_showing already holds the new item, so popped does not take this for
    // settings closing and leaves the pane alone.
    if (m_showing != QLatin1String("settings") && m_settingsRoute) home();
    // A replaced route may still change status while it leaves; comparing it with the recorded one
    // drops those reports.
    QPointer<Route> watched = route;
    connect(route, &Route::statusChanged, this, [this, watched]() {
        // The narrow layout hides the side column once the page covers it.
        if (watched && m_paneRoute == watched) Q_EMIT changed();
    });
    // Everything between the new page and the base is removed, so the pane does not build up a
    // history of earlier pages.
    m_pane->pushAndRemoveUntil(route, isShellBaseRoute);
    Q_EMIT changed();
    // Raised when a page gives way to another, and in popped when it closes, but not when a page
    // opens over an empty pane.
    if (replacing) m_paneTurns.raise();
}

void AppShellState::openThread(qint64 thread, QList<Person> people, std::optional<QString> draft)
{
    // Opening the thread that is already on top keeps its screen and whatever state it holds. A
    // draft always makes a new screen, since the text is handed over only when the screen is
    // built.
    if (!draft && m_paneRoute && m_paneThread == thread && m_paneRoute->isCurrent()) return;
    const auto& build = ShellScreens::current().thread;
    // The item is left empty for a thread. That is why go() does not close it for "messages" or
    // "archive", and why the pill keeps marking the side list.
    show({threadKey(thread, draft),
          build ? PaneBuild([build, thread, people = std::move(people), draft](QWidget* parent) {
              return build(parent, thread, people, draft);
          })
                : PaneBuild()},
         {std::nullopt, std::nullopt, thread});
}

void AppShellState::compose(std::optional<QString> body)
{
    // A fresh key each time: a second new message replaces the first with a new screen.
    const QString key = QStringLiteral("compose-%1").arg(++m_composed);
    const auto& build = ShellScreens::current().compose;
    show({key, build ? PaneBuild([build, body](QWidget* parent) { return build(parent, {}, body); }) : PaneBuild()},
         {std::nullopt, QStringLiteral("new"), std::nullopt});
}

void AppShellState::contacts()
{
    show({QStringLiteral("contacts"), ShellScreens::current().contacts},
         {std::nullopt, QStringLiteral("contacts"), std::nullopt});
}

void AppShellState::home()
{
    // The record is not cleared here but in popped, as each route leaves. close() does the same
    // for the pane.
    if (m_side) m_side->popUntil(isShellBaseRoute);
}

void AppShellState::close()
{
    if (m_pane) m_pane->popUntil(isShellBaseRoute);
}

void AppShellState::settingsGone()
{
    // Only a page that belongs to settings is closed; a thread or another screen stays open.
    if (m_showing == QLatin1String("settings")) close();
}

void AppShellState::popped(Navigator* navigator, Route* route)
{
    if (!route) return;
    if (navigator == m_side) {
        if (route == m_archiveRoute) {
            // Cleared before the signal, so a listener that asks for the current item no longer
            // gets "archive".
            m_archiveRoute = nullptr;
            Q_EMIT changed();
        }
        if (route == m_settingsRoute) {
            m_settingsRoute = nullptr;
            Q_EMIT changed();
            // A section cannot stay without its list. The list's field is already null here, so
            // the shell lays out correctly while close() brings popped in again for the pane.
            if (m_showing == QLatin1String("settings")) close();
        }
        return;
    }
    if (navigator == m_pane && route == m_paneRoute) {
        // These three go together before changed, so the shell never lays out from a thread or an
        // item whose page has left. The section has its own signal and follows.
        m_paneRoute = nullptr;
        m_paneThread.reset();
        m_showing.reset();
        Q_EMIT changed();
        m_sectionShown.setValue(std::nullopt);
        m_paneTurns.raise();
    }
}

void AppShellState::navigated()
{
    const bool pane = m_pane && m_pane->canPop();
    const bool side = m_side && m_side->canPop();
    // The shell's back guard reads the two cached flags, so they are refreshed at each navigation,
    // but changed is sent only when one of them flips.
    if (pane == m_paneCanPop && side == m_sideCanPop) return;
    m_paneCanPop = pane;
    m_sideCanPop = side;
    Q_EMIT changed();
}

void AppShellState::back()
{
    // In the wide layout a settings section and its list read as one place. Popping only the pane
    // would leave the list beside an empty pane, so going to "messages" closes both.
    if (m_wide && m_settingsRoute && m_showing == QLatin1String("settings") && m_paneRoute
        && m_paneRoute->isCurrent()) {
        go(QStringLiteral("messages"));
        return;
    }
    // The pane comes first because its page lies over the side column or is the more recent detail
    // beside it. If neither can pop, the check below does nothing.
    Navigator* navigator = m_paneCanPop ? m_pane.data() : m_side.data();
    if (navigator && navigator->canPop()) navigator->maybePop();
}

QList<verrin::VerrinMenuEntry> AppShellState::settingsMenu(QWidget* context)
{
    // A pointer, because the lookup throws when there are no preferences and a reference could not
    // be declared outside the try block.
    AppState* prefs = nullptr;
    try {
        prefs = &AppState::of(context ? context : m_shell.data());
    } catch (const std::logic_error& error) {
        qCDebug(lcShell) << "no preferences to judge the settings sections by:" << error.what();
        return {};  // no preferences to judge the sections by: no menu
    }
    SettingsModel model(*prefs);
    // The hash has no order of its own, so this list keeps the groups in the order in which their
    // first shown section appears.
    QStringList order;
    QHash<QString, QList<SettingsSection>> groups;
    for (const SettingsSection& section : settingsSections()) {
        if (!section.shownWith(model)) continue;
        if (!groups.contains(section.group)) order.append(section.group);
        groups[section.group].append(section);
    }
    // The model served only to decide which sections are shown; the rows below use the sections
    // alone.
    model.dispose();

    QList<verrin::VerrinMenuEntry> rows;
    QPointer<AppShellState> self = this;
    for (const QString& group : std::as_const(order)) {
        const QList<SettingsSection>& sections = groups[group];
        // With sections a and b in one group and c in another, the rows are a label, a, b, a
        // separator and c: a group of one gets no label.
        if (!rows.isEmpty()) rows.append(verrin::VerrinMenuSeparator{});
        if (sections.size() >= 2) rows.append(verrin::VerrinMenuLabel{settingsGroupLabel(group)});
        for (const SettingsSection& section : sections) {
            verrin::VerrinMenuItem item;
            item.label = section.title;
            const QString key = section.key;
            // The key is copied and the state guarded, because the menu can be used after this
            // function's locals are gone.
            item.onSelect = [self, key]() {
                if (self) self->settings(key);
            };
            if (const LucideIcon* icon = section.icon) {
                item.icon = [icon]() { return static_cast<QWidget*>(new AppIcon(*icon, verrin::token::iconMd, 2, true)); };
            }
            rows.append(item);
        }
    }
    return rows;
}

QList<verrin::VerrinMenuEntry> AppShellState::archiveMenu()
{
    const int n = m_archiveBadge.value();
    QList<verrin::VerrinMenuEntry> rows;
    rows.append(verrin::VerrinMenuLabel{n == 0 ? QStringLiteral("Archive · nothing archived")
                                               : QStringLiteral("Archive · ") + shellCount(n, "conversation", "conversations")});
    QPointer<AppShellState> self = this;
    verrin::VerrinMenuItem read;
    read.label = QStringLiteral("Mark all as read");
    read.icon = []() { return static_cast<QWidget*>(new AppIcon(icons::checkCheck, verrin::token::iconMd, 2, true)); };
    read.onSelect = [self]() {
        if (self) self->markArchiveRead();
    };
    rows.append(read);
    // Selecting needs something to select. Marking as read is offered at 0 too, since it answers
    // with a toast of its own when nothing is unread.
    if (n > 0) {
        verrin::VerrinMenuItem all;
        all.label = QStringLiteral("Select all");
        all.icon = []() { return static_cast<QWidget*>(new AppIcon(icons::listChecks, verrin::token::iconMd, 2, true)); };
        all.onSelect = [self]() {
            if (self) self->go(QStringLiteral("archive"), true);
        };
        rows.append(all);
    }
    return rows;
}

void AppShellState::toast(const QString& text, bool danger)
{
    if (!m_shell) return;
    try {
        // Qualified because the member function of the same name hides the free one.
        velan::toast(m_shell, text, danger ? verrin::VerrinToastTone::danger : verrin::VerrinToastTone::neutral);
    } catch (const std::logic_error& error) {
        // No toast provider above the shell: nowhere to say it.
        qCWarning(lcShell) << "a toast had nowhere to show:" << error.what();
    }
}

namespace {

QCoro::Task<> readArchive(QPointer<AppShellState> state)
{
    // Every page of the archived list, so nothing unread stays behind the first page.
    QList<qint64> unread;
    // The list can shift between two page reads and show a conversation twice; the set keeps it
    // from being marked and counted twice.
    QSet<qint64> seen;
    try {
        qint64 offset = 0;
        // The cap ends the walk even if the pages keep moving on without reaching a last one.
        for (int page = 0; page < AppShellState::kArchivePagesAtMost; ++page) {
            auto task = Sms::instance().conversationsPage(0, offset, false, true);
            const ConversationPage read = co_await std::move(task);
            for (const Conversation& conversation : read.items()) {
                if (conversation.unread() && !seen.contains(conversation.id())) {
                    seen.insert(conversation.id());
                    unread.append(conversation.id());
                }
            }
            // A page that does not move on ends the walk as surely as the last one.
            if (!read.next() || *read.next() <= offset || read.items().isEmpty()) break;
            // From offset 0 a next of 50 leads on to 50; if that page again answered 50, the check
            // above would have ended the walk.
            offset = *read.next();
        }
    } catch (...) {
        // A failed page ends everything here. Marking starts only after the whole walk, so no
        // thread has been touched yet.
        const QString text = errorText(std::current_exception());
        if (state) state->toast(QStringLiteral("Couldn't read the archive: ") + text, true);
        co_return;
    }
    // The state may have gone during the waits above; then nothing is marked.
    if (!state) co_return;
    if (unread.isEmpty()) {
        state->toast(QStringLiteral("Nothing is unread in the archive"), false);
        co_return;
    }
    int done = 0;
    int failed = 0;
    // The threads are marked one after another, and a failure is counted without stopping the
    // rest.
    for (const qint64 thread : std::as_const(unread)) {
        auto task = Sms::instance().markRead(thread);
        try {
            co_await std::move(task);
            ++done;
        } catch (...) {
            ++failed;
        }
    }
    // By now the marking is done whether or not the state survived; only the refresh and the toast
    // are dropped.
    if (!state) co_return;
    // Raised even after failures, because some threads may have been marked.
    state->paneTurns().raise();
    state->reloads().raise();
    if (failed == 0) {
        state->toast(shellCount(done, "conversation", "conversations") + QStringLiteral(" marked as read"), false);
    } else {
        // Three done and one failed gives "3 marked as read; 1 could not be", shown in the danger
        // tone.
        state->toast(QStringLiteral("%1 marked as read; %2 could not be").arg(done).arg(failed), true);
    }
}

}  // namespace

Future<void> AppShellState::markArchiveRead()
{
    // The plain pointer becomes a guarded one in the coroutine's parameter, so the task can
    // outlast this object.
    return share(readArchive(this));
}

}  // namespace velan
