/*
 * Carries out what the user does to one conversation, a tab or the whole selection, and builds the
 * menus that offer it. A menu choice or a confirmed question spawns a coroutine, which asks the
 * phone through Sms::instance(), brings the shared ConversationListState in line and tells the
 * outcome in a toast. Some actions change the rows before the phone answers, and the load() that
 * follows brings back the real state. The object can be destroyed while a coroutine waits, so a
 * coroutine that uses members after a wait first tests a QPointer to itself.
 */
#include "chat/list/list_actions.h"

#include "chat/chat_log.h"
#include "chat/list/list_shown.h"
#include "core/app_state.h"
#include "core/sms.h"
#include "plugins/list_plugins.h"
#include "shell/art/app_icon.h"
#include "shell/art/icons.h"
#include "shell/ui/common/toast.h"
#include "velan/future.h"
#include "velan/log_line.h"

#include <QGraphicsOpacityEffect>
#include <QSet>
#include <stdexcept>

namespace velan {

namespace {

// Makes the settings key for a plugin's group: the id "x" gives "filter_x". filterRows writes with
// this key but reads through ListPlugins::kindShown, so both must agree on it. "filter_other" has
// the same form, so a group with the id "other" would share the setting of the conversations no
// group claims.
QString listActionsFilterKey(const PluginSection& section)
{
    return QStringLiteral("filter_") + section.id();
}

}  // namespace

// The context widget is also the QObject parent, so these actions are destroyed with it, even
// while a request to the phone is still waiting.
ListActions::ListActions(ConversationListState* state, QWidget* context, Open open)
    : QObject(context), m_state(state), m_context(context), m_open(std::move(open))
{}

// Only 1 takes the singular: 0 gives "0 conversations", 1 gives "1 conversation".
QString ListActions::count(int n)
{
    return QString::number(n) + (n == 1 ? QStringLiteral(" conversation") : QStringLiteral(" conversations"));
}

// The common gate: the actions test it before they start, and many test it again after a wait,
// since the list may have been closed meanwhile. The order matters, as isOpen() is reached only
// with a state present.
bool ListActions::shown() const
{
    return m_context && m_state && m_state->isOpen();
}

void ListActions::say(const QString& text, verrin::VerrinToastTone tone,
                      std::optional<verrin::VerrinToastAction> action)
{
    if (!m_context) return;
    try {
        toast(m_context, text, tone, std::move(action));
    } catch (const std::logic_error&) {
        // A missing place for the toast is logged and not passed on, so the coroutine that called
        // say() still finishes. The signal below is sent in that case too.
        logLine(lcChat(), QtWarningMsg, QStringLiteral("A list toast had no place to show"));
    }
    emit toasted(text, tone == verrin::VerrinToastTone::danger);
}

// Reports a failed action. `what` is a bare verb phrase that follows "Couldn't", such as "pin" or
// "mark as read". `reload` is for callers that do not load the list themselves; the others pass
// false so it isn't read twice.
void ListActions::failed(const QString& what, const std::exception_ptr& failure, bool reload)
{
    logLine(lcChat(), QtWarningMsg, QStringLiteral("Couldn't %1 a conversation").arg(what));
    // The log line above is written even when the list is closed; the toast and the reload are
    // left out then.
    if (!shown()) return;
    // Both texts go into one arg() call, so a "%1" inside the error text stays as it is and isn't
    // taken for a place to fill.
    say(QStringLiteral("Couldn't %1: %2").arg(what, errorText(failure)), verrin::VerrinToastTone::danger);
    if (reload) spawn(m_state->load());
}

// Finds the settings by walking up from the context widget to the nearest AppScope. The result is
// null when no parent is one, and filterRows then gives no rows.
AppState* ListActions::preferences() const
{
    for (QWidget* w = m_context; w; w = w->parentWidget())
        if (auto* scope = qobject_cast<AppScope*>(w)) return scope->state();
    return nullptr;
}

// The tab's conversations as they stand at this moment; empty before the first load. The archived
// view passes no plugins, so their filing plays no part there.
QList<Conversation> ListActions::of(const std::optional<QString>& tab)
{
    if (!m_state || !m_state->conversations()) return {};
    const bool archived = m_state->opening().archived;
    return tabConversations(*m_state->conversations(), tab, archived ? nullptr : &m_state->plugins());
}

// --- One conversation ---

QString ListActions::menuTitle(const Conversation& conversation) const
{
    // The name can be absent or present but empty; both fall back to a title made from the people.
    const std::optional<QString>& name = conversation.name();
    return name && !name->isEmpty() ? *name : Conversation::peopleTitle(conversation.people());
}

// Blocking works on one address, so a group or a conversation with several people doesn't qualify.
// The phone must also offer the command.
bool ListActions::canBlock(const Conversation& conversation)
{
    return conversation.people().size() == 1 && !conversation.group() && Sms::can(QStringLiteral("setBlocked"));
}

// Builds the row's menu from the copy of the conversation it is given. Labels and actions come
// from that same copy: a row shown as pinned offers "Unpin" and sends unpin, even if the list
// changes while the menu is open. The callbacks can outlive this object, so each one built here
// tests `self` first.
QList<Choice> ListActions::menuChoices(const Conversation& c)
{
    QList<Choice> out;
    if (!m_state) return out;
    QPointer<ListActions> self(this);
    const bool archivedView = m_state->opening().archived;
    const std::optional<QString>& tab = m_state->tab();
    // Within a plugin's tab a row's look can bring a tap of its own. This entry then gives a way
    // to open the conversation itself.
    if (tab && !archivedView && m_context) {
        const std::optional<ListRowLook> look = m_state->plugins().look(m_context, c);
        if (look && look->look.tap && m_open)
            out.append({QStringLiteral("Open conversation"), &icons::messageSquare, [self, c] {
                            if (self && self->m_open) self->m_open(c);
                        }});
    }
    out.append({QStringLiteral("Select"), &icons::circleCheck, [self, c] {
                    if (self && self->m_state) self->m_state->toggle(c.id());
                }});
    if (c.unread())
        out.append({QStringLiteral("Mark as read"), &icons::checkCheck, [self, c] {
                        if (self) spawn(self->markRead(c));
                    }});
    if (!archivedView && m_context) out.append(m_state->plugins().menu(m_context, c));
    // Offered always: a phone that refuses one answers with a failure, which is toasted.
    out.append({c.pinned() ? QStringLiteral("Unpin") : QStringLiteral("Pin to top"),
                c.pinned() ? &icons::pinOff : &icons::pin, [self, c] {
                    if (self) spawn(self->pin(c));
                }});
    out.append({c.muted() ? QStringLiteral("Unmute") : QStringLiteral("Mute notifications"),
                c.muted() ? &icons::bell : &icons::bellOff, [self, c] {
                    if (self) spawn(self->mute(c));
                }});
    out.append({c.archived() ? QStringLiteral("Unarchive") : QStringLiteral("Archive"),
                c.archived() ? &icons::archiveRestore : &icons::archive, [self, c] {
                    if (self) spawn(self->archive(c));
                }});
    if (canBlock(c)) {
        // Unblocking runs at once, while blocking goes through confirmBlock first.
        if (c.blocked())
            out.append({QStringLiteral("Unblock"), &icons::ban, [self, c] {
                            if (self) spawn(self->setBlocked(c, false));
                        }});
        else
            out.append({QStringLiteral("Block number"), &icons::ban,
                        [self, c] {
                            if (self) self->confirmBlock(c);
                        },
                        true});
    }
    if (Sms::can(QStringLiteral("deleteThreads")))
        out.append({QStringLiteral("Delete conversation"), &icons::trash,
                    [self, c] {
                        if (self) self->confirmDelete(c);
                    },
                    true});
    return out;
}

// Shows the menu of one row, unless a selection is under way.
void ListActions::menu(const Conversation& conversation)
{
    if (!shown()) return;
    if (!m_state->selected().isEmpty()) {
        // While selecting, the menu gesture toggles the row like a tap.
        m_state->toggle(conversation.id());
        return;
    }
    showMenu(m_context, menuChoices(conversation), menuTitle(conversation));
}

// Flips the pin in the list first, then asks the phone. For an unpinned row, `pinned` is false, so
// both the early change and the request carry true. The conversation is taken by value because a
// reference could dangle once the coroutine is suspended.
QCoro::Task<> ListActions::pin(Conversation c)
{
    if (!shown()) co_return;
    QPointer<ListActions> self(this);
    const bool pinned = c.pinned();
    m_state->patch({c.id()}, [pinned](const Conversation& it) { return it.copyWith(std::nullopt, !pinned); });
    std::exception_ptr failure;
    try {
        auto asking = Sms::instance().threadFlag(QStringLiteral("pinned"), c.id(), !pinned);
        co_await std::move(asking);
    } catch (...) {
        failure = std::current_exception();
    }
    // `self` must be tested before m_state, since reading a member of a destroyed object is
    // undefined.
    if (!self || !m_state) co_return;
    // No reload is asked for here, because the load below runs after success and failure alike.
    if (failure) failed(pinned ? QStringLiteral("unpin") : QStringLiteral("pin"), failure, false);
    // Also undoes the early move after a failure.
    spawn(m_state->load());
}

// Moves the row between the lists early, like pin, but offers an undo. From Messages, `archived`
// is false: the phone gets true, the toast says "Archived", and Undo calls undoArchive with false.
QCoro::Task<> ListActions::archive(Conversation c)
{
    if (!shown()) co_return;
    QPointer<ListActions> self(this);
    const bool archived = c.archived();
    m_state->patch({c.id()}, [archived](const Conversation& it) { return it.copyWith(!archived); });
    std::exception_ptr failure;
    try {
        auto asking = Sms::instance().archive(c.id(), !archived);
        co_await std::move(asking);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !m_state) co_return;
    if (failure) {
        failed(archived ? QStringLiteral("unarchive") : QStringLiteral("archive"), failure, true);
        co_return;
    }
    // The load isn't awaited, so the toast with its Undo shows without waiting for the list to be
    // read.
    spawn(m_state->load());
    if (!shown()) co_return;
    say(archived ? QStringLiteral("Moved back to Messages") : QStringLiteral("Archived"),
        verrin::VerrinToastTone::neutral, verrin::VerrinToastAction{QStringLiteral("Undo"), [self, c, archived] {
                                                                        if (self) spawn(self->undoArchive(c, archived));
                                                                    }});
}

// Here `archived` is the state to return to, not the one to leave. That is why the words in the
// failure text are the other way round from archive().
QCoro::Task<> ListActions::undoArchive(Conversation c, bool archived)
{
    if (!m_state || !m_state->isOpen()) co_return;
    QPointer<ListActions> self(this);
    m_state->patch({c.id()}, [archived](const Conversation& it) { return it.copyWith(archived); });
    try {
        auto asking = Sms::instance().archive(c.id(), archived);
        co_await std::move(asking);
    } catch (...) {
        if (self)
            failed(archived ? QStringLiteral("archive") : QStringLiteral("unarchive"), std::current_exception(), true);
        co_return;
    }
    if (self && m_state) spawn(m_state->load());
}

// Makes no early change: the row stays unread until the load after the phone's answer.
QCoro::Task<> ListActions::markRead(Conversation c)
{
    if (!shown()) co_return;
    QPointer<ListActions> self(this);
    try {
        auto asking = Sms::instance().markRead(c.id());
        co_await std::move(asking);
    } catch (...) {
        if (self) failed(QStringLiteral("mark as read"), std::current_exception(), true);
        co_return;
    }
    if (self && m_state) spawn(m_state->load());
}

QCoro::Task<> ListActions::mute(Conversation c)
{
    if (!shown()) co_return;
    QPointer<ListActions> self(this);
    const bool muted = c.muted();
    try {
        auto asking = Sms::instance().threadFlag(QStringLiteral("muted"), c.id(), !muted);
        co_await std::move(asking);
    } catch (...) {
        if (self) failed(muted ? QStringLiteral("unmute") : QStringLiteral("mute"), std::current_exception(), true);
        co_return;
    }
    if (!self || !m_state) co_return;
    auto reading = m_state->load();
    // The list is read before the toast, so the row already has its new state when the text
    // appears. This is a second wait, so `self` and shown() are tested again.
    co_await std::move(reading);
    if (!self || !shown()) co_return;
    say(muted ? QStringLiteral("Notifications on") : QStringLiteral("Muted. Messages still arrive, quietly."));
}

void ListActions::confirmDelete(const Conversation& c)
{
    if (!shown()) return;
    // menuChoices leaves the entry out when the phone lacks this command; the test here answers a
    // call that doesn't come through that menu.
    if (!Sms::can(QStringLiteral("deleteThreads"))) {
        say(QStringLiteral("Update Velan Zududaviv on your phone to delete from here."));
        return;
    }
    QPointer<ListActions> self(this);
    showChoices(m_context,
                {Choice{QStringLiteral("Delete"), &icons::trash,
                        [self, c] {
                            if (self) spawn(self->deleteNow(c));
                        },
                        true}},
                QStringLiteral("Delete every message with ") + c.title() + QStringLiteral("? This can't be undone."));
}

QCoro::Task<> ListActions::deleteNow(Conversation c)
{
    if (!shown()) co_return;
    QPointer<ListActions> self(this);
    std::exception_ptr failure;
    try {
        auto asking = Sms::instance().deleteThread(c.id());
        co_await std::move(asking);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !m_state) co_return;
    if (failure) {
        failed(QStringLiteral("delete"), failure, false);
    } else if (shown()) {
        // The row goes only after the phone has confirmed, unlike the early change in pin and
        // archive, because a deletion can't be undone. After a failure it stays, and the load
        // below runs either way.
        m_state->drop({c.id()});
        say(QStringLiteral("Conversation deleted"));
    }
    spawn(m_state->load());
}

void ListActions::confirmBlock(const Conversation& c)
{
    if (!shown()) return;
    QPointer<ListActions> self(this);
    showChoices(m_context,
                {Choice{QStringLiteral("Block"), &icons::ban,
                        [self, c] {
                            if (self) spawn(self->setBlocked(c, true));
                        },
                        true}},
                QStringLiteral("Block ") + menuTitle(c)
                    + QStringLiteral("? Android will stop their texts and calls before they reach you."));
}

QCoro::Task<> ListActions::setBlocked(Conversation c, bool on)
{
    // An empty list of people has no first(), so it must be turned away before the address is
    // read.
    if (!shown() || c.people().isEmpty()) co_return;
    QPointer<ListActions> self(this);
    try {
        auto blocking = Sms::instance().setBlocked(c.people().first().address(), on);
        co_await std::move(blocking);
        // The archive request is sent only after the block succeeded. Unblocking sends no second
        // request, so the conversation stays archived if it was.
        if (on) {
            // A blocked conversation is archived too.
            auto archiving = Sms::instance().archive(c.id(), true);
            co_await std::move(archiving);
        }
    } catch (...) {
        // The list is not read again: after a failed archive the number stays blocked where it was.
        if (self) failed(QStringLiteral("change the block"), std::current_exception(), false);
        co_return;
    }
    if (!self || !m_state) co_return;
    auto reading = m_state->load();
    co_await std::move(reading);
    if (!self || !shown()) co_return;
    say(on ? QStringLiteral("Blocked and archived") : QStringLiteral("Unblocked"));
}

// --- Tabs and the Filter ---

QString ListActions::tabMenuTitle(const std::optional<QString>& tab)
{
    int unread = 0;
    for (const Conversation& c : of(tab)) unread += c.unread() ? 1 : 0;
    const QString name = m_state ? m_state->plugins().tabName(tab) : QStringLiteral("Messages");
    return name + QStringLiteral(" · ")
           + (unread == 0 ? QStringLiteral("nothing unread") : QString::number(unread) + QStringLiteral(" unread"));
}

QList<Choice> ListActions::tabMenuChoices(const std::optional<QString>& tab)
{
    QPointer<ListActions> self(this);
    QList<Choice> out;
    // The tab is captured by value, and markAllRead gathers its rows anew when chosen, so messages
    // that came while the menu was open are included.
    out.append({QStringLiteral("Mark all as read"), &icons::checkCheck, [self, tab] {
                    if (self) spawn(self->markAllRead(tab));
                }});
    const QList<Conversation> rows = of(tab);
    if (!rows.isEmpty())
        out.append({QStringLiteral("Select all"), &icons::listChecks, [self, tab, rows] {
                        if (!self || !self->m_state) return;
                        QList<qint64> ids;
                        for (const Conversation& c : rows) ids.append(c.id());
                        self->m_state->setTab(tab);
                        self->m_state->setSelected(ids);
                    }});
    return out;
}

void ListActions::tabMenu(const std::optional<QString>& tab)
{
    // The voice tab has no menu. A tab without a value is unequal to any string, so it passes this
    // test and gets its menu.
    if (!shown() || tab == QStringLiteral("*voice")) return;
    showMenu(m_context, tabMenuChoices(tab), tabMenuTitle(tab));
}

QCoro::Task<> ListActions::markAllRead(std::optional<QString> tab)
{
    if (!shown()) co_return;
    QPointer<ListActions> self(this);
    QList<qint64> unread;
    // The ids must be gathered before the patch below, which clears the unread flags this loop
    // looks for.
    for (const Conversation& c : of(tab))
        if (c.unread()) unread.append(c.id());
    if (unread.isEmpty()) {
        say(QStringLiteral("Nothing is unread in ") + m_state->plugins().tabName(tab));
        co_return;
    }
    m_state->patch(QSet<qint64>(unread.cbegin(), unread.cend()),
                   [](const Conversation& it) { return it.copyWith(std::nullopt, std::nullopt, false); });
    const int n = int(unread.size());
    // Short runs show no progress line; it appears from kProgressFrom conversations on.
    const bool progress = n >= kProgressFrom;
    int failures = 0;
    int done = 0;
    if (progress) m_state->setProgress(std::pair{0, n});
    // The requests go out one after another, and a failing one doesn't stop the rest. The run ends
    // early only when this object or the state is gone.
    for (const qint64 id : unread) {
        try {
            auto asking = Sms::instance().markRead(id);
            co_await std::move(asking);
        } catch (...) {
            ++failures;
            logLine(lcChat(), QtWarningMsg, QStringLiteral("A conversation could not be marked as read"));
        }
        if (!self || !m_state) co_return;
        // Failed requests count as done too, so the progress still reaches n.
        ++done;
        if (progress) m_state->setProgress(std::pair{done, n});
    }
    if (progress) m_state->setProgress(std::nullopt);
    spawn(m_state->load());
    if (!shown()) co_return;
    if (failures == 0)
        say(count(n) + QStringLiteral(" marked as read"));
    else
        say(QStringLiteral("%1 marked as read; %2 could not be").arg(n - failures).arg(failures),
            verrin::VerrinToastTone::danger);
}

// Builds the Filter menu: "All", a separator, the conversations in no group, then a row for each
// plugin group. Each callback writes the opposite of what was read here, so the rows must be built
// again after a change for the next choice to flip it back.
QList<verrin::VerrinMenuEntry> ListActions::filterRows(const QList<PluginSection>& kinds)
{
    QList<verrin::VerrinMenuEntry> rows;
    AppState* store = preferences();
    if (!m_state || !store) return rows;
    const Sorted& sorted = m_state->plugins().sorted();
    const bool others = ListPlugins::othersShownFor(*store);
    bool all = others;
    // "All" is ticked only when the unfiled conversations and every group are shown. If a single
    // one is hidden, choosing it writes "on" to all the keys; when nothing is hidden it writes
    // "off" to all.
    for (const PluginSection& kind : kinds) all = all && ListPlugins::kindShown(*store, kind);
    // The callbacks run after this method has returned, when the settings object may be gone.
    QPointer<AppState> prefs(store);
    // Gives a factory, not a widget: each call makes a new icon without a parent, which the caller
    // must take over. Only the pointer to the drawing is kept, so the drawing has to outlive the
    // menu. A group without an icon gets the puzzle piece.
    auto icon = [](const LucideIcon* drawn, bool dim) {
        return [drawn, dim]() -> QWidget* {
            auto* face = new AppIcon(drawn ? *drawn : icons::puzzle, 16, 2, false);
            if (dim) {
                // A hidden group is drawn at half strength.
                auto* half = new QGraphicsOpacityEffect(face);
                half->setOpacity(0.5);
                face->setGraphicsEffect(half);
            }
            return face;
        };
    };
    auto check = [](bool on) {
        return [on]() -> QWidget* {
            if (on) return new AppIcon(icons::check, 16, 2, false);
            // An empty place keeps the rows' texts in line.
            auto* place = new QWidget();
            place->setFixedSize(16, 16);
            return place;
        };
    };
    auto state = [](bool on) { return on ? QStringLiteral("shown") : QStringLiteral("hidden"); };

    verrin::VerrinMenuItem everything;
    everything.label = QStringLiteral("All");
    everything.icon = icon(&icons::listFilter, false);
    everything.trailing = check(all);
    // The menu stays open after a choice, so several groups can be switched in one go.
    everything.closeOnSelect = false;
    everything.semanticLabel = all ? QStringLiteral("All, shown") : QStringLiteral("All");
    everything.onSelect = [prefs, kinds, all] {
        if (!prefs) return;
        const QString value = all ? QStringLiteral("off") : QStringLiteral("on");
        for (const PluginSection& kind : kinds) prefs->set(listActionsFilterKey(kind), value);
        prefs->set(QStringLiteral("filter_other"), value);
    };
    rows.append(everything);
    rows.append(verrin::VerrinMenuSeparator{});

    verrin::VerrinMenuItem other;
    other.label = QStringLiteral("Personal & other");
    other.icon = icon(&icons::messageCircle, !others);
    if (sorted.unfiled > 0) other.count = QString::number(sorted.unfiled);
    other.labelOpacity = others ? 1 : 0.5;
    other.trailing = check(others);
    other.closeOnSelect = false;
    other.semanticLabel = QStringLiteral("Personal & other, ") + state(others);
    other.onSelect = [prefs, others] {
        if (prefs) prefs->setFlag(QStringLiteral("filter_other"), !others);
    };
    rows.append(other);

    for (const PluginSection& kind : kinds) {
        const bool on = ListPlugins::kindShown(*store, kind);
        verrin::VerrinMenuItem row;
        row.label = kind.section->title;
        row.icon = icon(kind.section->icon, !on);
        // A group absent from the counts gives 0, and then no number is drawn.
        const int members = sorted.counts.value(kind.id());
        if (members > 0) row.count = QString::number(members);
        row.labelOpacity = on ? 1 : 0.5;
        row.trailing = check(on);
        row.closeOnSelect = false;
        row.semanticLabel = kind.section->title + QStringLiteral(", ") + state(on);
        const QString key = listActionsFilterKey(kind);
        row.onSelect = [prefs, key, on] {
            if (prefs) prefs->setFlag(key, !on);
        };
        rows.append(row);
    }
    return rows;
}

// --- The selection ---

void ListActions::selectShown(const QList<Conversation>& shownRows)
{
    if (!m_state) return;
    QList<qint64> ids = m_state->selected();
    for (const Conversation& c : shownRows)
        if (!ids.contains(c.id())) ids.append(c.id());
    if (ids != m_state->selected()) m_state->setSelected(ids);
}

// Archives or unarchives one id after another and goes on past failures. `ids` must not be empty:
// when nothing was moved, failed() is given lastFailure, which only a failing id sets. Being a
// copy, the list survives the clearing of the selection below.
QCoro::Task<> ListActions::archiveEach(QList<qint64> ids, bool archived, bool undoing)
{
    QPointer<ListActions> self(this);
    QList<qint64> moved;
    std::exception_ptr lastFailure;
    for (const qint64 id : ids) {
        try {
            auto asking = Sms::instance().archive(id, archived);
            co_await std::move(asking);
            moved.append(id);
        } catch (...) {
            lastFailure = std::current_exception();
            logLine(lcChat(), QtWarningMsg, QStringLiteral("A conversation of a bulk archive could not be moved"));
        }
        // Tested within the loop as well, so the remaining ids aren't sent once the list's object
        // is gone.
        if (!self || !m_state) co_return;
    }
    // An undo leaves the selection alone, since the user may have begun a new one by then.
    if (!undoing && shown()) m_state->setSelected({});
    auto reading = m_state->load();
    co_await std::move(reading);
    if (!self || !shown()) co_return;
    const QString what = archived ? QStringLiteral(" archived") : QStringLiteral(" moved back to Messages");
    const int failures = int(ids.size() - moved.size());
    if (moved.isEmpty()) {
        failed(archived ? QStringLiteral("archive") : QStringLiteral("unarchive"), lastFailure, false);
        co_return;
    }
    std::optional<verrin::VerrinToastAction> undo;
    if (!undoing && !moved.isEmpty())
        undo = verrin::VerrinToastAction{QStringLiteral("Undo"), [self, moved, archived] {
                                             if (self) spawn(self->archiveEach(moved, !archived, true));
                                         }};
    if (failures == 0)
        say(count(int(moved.size())) + what, verrin::VerrinToastTone::neutral, undo);
    else
        say(QStringLiteral("%1%2; %3 could not be").arg(moved.size()).arg(what).arg(failures),
            verrin::VerrinToastTone::danger, undo);
}

QCoro::Task<> ListActions::archiveSelected()
{
    if (!shown() || m_state->selected().isEmpty()) co_return;
    // The direction comes from the view: the archived list moves its selection back to Messages,
    // the other one archives it.
    auto run = archiveEach(m_state->selected(), !m_state->opening().archived, false);
    co_await std::move(run);
}

void ListActions::confirmDeleteSelected()
{
    if (!shown() || m_state->selected().isEmpty()) return;
    // The ids are fixed when the question is asked, so the number in its text is the number
    // deleted, even if the selection changes before the answer.
    const QList<qint64> ids = m_state->selected();
    const int n = int(ids.size());
    QPointer<ListActions> self(this);
    showChoices(m_context,
                {Choice{QStringLiteral("Delete ") + count(n), &icons::trash,
                        [self, ids] {
                            if (self) spawn(self->deleteSelected(ids));
                        },
                        true}},
                QStringLiteral("Delete ") + count(n) + QStringLiteral("? Every message in ")
                    + (n == 1 ? QStringLiteral("it") : QStringLiteral("them"))
                    + QStringLiteral(" is deleted from this phone, for every app. This can't be undone."));
}

// Sends all ids in one request, unlike archiveEach, so there is one outcome for the whole set and
// no partial count to report.
QCoro::Task<> ListActions::deleteSelected(QList<qint64> ids)
{
    if (!shown() || ids.isEmpty()) co_return;
    QPointer<ListActions> self(this);
    try {
        auto asking = Sms::instance().deleteThreads(ids);
        co_await std::move(asking);
    } catch (...) {
        // The selection and the rows stay as they were.
        if (self) failed(QStringLiteral("delete"), std::current_exception(), false);
        co_return;
    }
    if (!self || !shown()) co_return;
    // The selection is cleared before the rows are dropped, so it never names conversations that
    // have left the list.
    m_state->setSelected({});
    m_state->drop(QSet<qint64>(ids.cbegin(), ids.cend()));
    auto reading = m_state->load();
    co_await std::move(reading);
    if (!self || !shown()) co_return;
    say(count(int(ids.size())) + QStringLiteral(" deleted"));
}

}  // namespace velan
