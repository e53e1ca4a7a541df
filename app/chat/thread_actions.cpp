// The message menu, reactions and deleting a message; the encryption and
// friend actions of a one-to-one thread.

#include "chat/effect_player.h"
#include "chat/thread_state.h"

#include "chat/chat_log.h"

#include "core/app_state.h"
#include "core/friends/friends.h"
#include "core/reactions.h"
#include "core/sms.h"
#include "plugins/conversation_plugins.h"
#include "shell/art/icons.h"
#include "velan/log_line.h"

#include <QClipboard>
#include <QGuiApplication>

namespace velan {

// Tells whether a message has come to rest: it is not a notice and its state is not one of the
// five listed. A state missing from the list, an empty one included, counts as settled.
bool ThreadScreenState::settled(const Message& message)
{
    static const QStringList unsettled{QStringLiteral("sending"), QStringLiteral("waiting"), QStringLiteral("failed"),
                                       QStringLiteral("pending_download"), QStringLiteral("downloading")};
    return !unsettled.contains(message.state()) && !message.notice();
}

// Looks up the folded reactions by message key and keeps those with an empty sender, which is how
// the user's own are marked. A message without reactions gives an empty set.
QSet<QString> ThreadScreenState::myReactions(const Message& message) const
{
    QSet<QString> mine;
    for (const Reaction& r : m_folded.reactions.value(message.key()))
        if (r.sender.isEmpty()) mine.insert(r.emoji);
    return mine;
}

// Builds the menu top to bottom, adding an entry only when the message and the current abilities
// allow it. The actions run later, so each holds its own copy of the message or text and a
// QPointer that turns null if the thread state is destroyed while the menu is open.
QList<Choice> ThreadScreenState::menuEntries(const Message& message, QWidget* context)
{
    const QPointer<ThreadScreenState> self(this);
    QList<Choice> entries;
    const QString body = message.body();
    if (!body.isEmpty()) {
        entries.append({QStringLiteral("Copy text"), &icons::copy, [self, body] {
                            if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(body);
                            if (self) self->say(QStringLiteral("Copied"), false);
                        }});
    }
    if (canEdit(message) && Sms::can(QStringLiteral("editMessage"))) {
        // A failed message can get both this entry, worded "Edit and send again", and the plain
        // "Send again" below, because the two conditions are tested separately.
        const bool failed = message.state() == QLatin1String("failed");
        entries.append(
            {failed ? QStringLiteral("Edit and send again") : QStringLiteral("Edit"), &icons::pencil, [self, message] {
                 if (self) self->startEdit(message);
             }});
    }
    if (message.edited() && message.original()) {
        entries.append({QStringLiteral("Show original"), &icons::clock, [self, message] {
                            if (self) self->showOriginal(message);
                        }});
    }
    if (message.state() == QLatin1String("failed") && ThreadAbilities::current().canRetry(message)) {
        entries.append({QStringLiteral("Send again"), &icons::rotateCcw, [self, message] {
                            if (self) self->spawnLogged(self->retry(message), "send again");
                        }});
    }
    if (const std::optional<ScreenEffect> effect = effectFor(body)) {
        const ScreenEffect e = *effect;
        entries.append({QStringLiteral("Play effect"), &icons::sparkles, [self, e, body] {
                            // Played on request whatever the "effects" preference says.
                            if (self && self->m_player) self->m_player->play(e, sentWith(body).body);
                        }});
    }
    if (!message.notice()) entries.append(plugins().message(context, message));
    if (Sms::can(QStringLiteral("deleteMessage"))) {
        entries.append({QStringLiteral("Delete message"), &icons::trash,
                        [self, message] {
                            if (self) self->spawnLogged(self->deleteMessage(message), "delete a message");
                        },
                        true});
    }
    return entries;
}

// Toggles a reaction: if the user's own set already holds the emoji, the text sent takes it back,
// otherwise it adds it. The reaction travels as words through sendWords, and the page is reloaded
// whether or not that succeeded.
QCoro::Task<> ThreadScreenState::react(Message message, QString emoji)
{
    if (!m_open) co_return;
    // Taken before the await and checked after it, so nothing touches the members once the guard
    // says this opening is over.
    const Guard guard = this->guard();
    const bool takeBack = myReactions(message).contains(emoji);
    std::exception_ptr failure;
    try {
        auto task = sendWords(reactionText(emoji, message, takeBack));
        co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!guard.alive()) co_return;
    if (failure) say(failureText(QStringLiteral("Couldn't send the reaction: "), failure));
    reload();
}

QCoro::Task<> ThreadScreenState::reactWith(Message message, ScreenEffect effect)
{
    auto task = react(std::move(message), effectReaction(effect));
    co_await std::move(task);
}

static void threadActionsDrop(QList<Message>& messages, const QString& key)
{
    messages.removeIf([&key](const Message& m) { return m.key() == key; });
}

// Removes the message from the page first and asks Sms afterwards, so the row goes without
// waiting. If the call throws, both lists are put back as they were; either way a reload follows.
QCoro::Task<> ThreadScreenState::deleteMessage(Message message)
{
    if (!m_open || !m_messages) co_return;
    const Guard guard = this->guard();
    // Both lists are copied before the drops, since the full list and the folded view must be
    // restored together. QList shares its data until one side is changed, so the copies cost
    // little.
    const QList<Message> before = *m_messages;
    const Folded foldedBefore = m_folded;
    threadActionsDrop(*m_messages, message.key());
    threadActionsDrop(m_folded.visible, message.key());
    Q_EMIT pageChanged();
    touchRows();

    std::exception_ptr failure;
    try {
        auto task = Sms::instance().deleteMessage(message);
        co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!guard.alive()) co_return;
    if (failure) {
        m_messages = before;
        m_folded = foldedBefore;
        Q_EMIT pageChanged();
        touchRows();
        say(failureText(QStringLiteral("Couldn't delete: "), failure));
    }
    reload();
}

// Picks a name in falling order: "You" for an empty sender, the label from m_senders, the label of
// a person whose address matches by same(), and last the raw sender.
QString ThreadScreenState::who(const QString& sender) const
{
    if (sender.isEmpty()) return QStringLiteral("You");
    if (m_senders.contains(sender)) return m_senders.value(sender).label();
    for (const Person& p : m_people)
        if (same(p.address(), sender)) return p.label();
    return sender;
}

QList<Choice> ThreadScreenState::reactionRows(const QList<Reaction>& reactions) const
{
    QList<Choice> rows;
    // Walks backwards, so the last reaction in the list gets the top row. The rows are there to be
    // read, hence the empty action.
    for (auto it = reactions.crbegin(); it != reactions.crend(); ++it)
        rows.append({it->emoji + QStringLiteral("   ") + who(it->sender), &icons::userRound, [] {}});
    return rows;
}

// ---- Encryption and friends

QString ThreadScreenState::failureText(const QString& prefix, const std::exception_ptr& failure)
{
    // The action's own words stay in front; a phone out of reach says so in the text after them.
    return prefix + errorText(failure);
}

namespace thread_actions {

// Runs one action on the thread's first person: its toast on success, its toast
// on failure (none when `failed` is empty), then the encryption state and page again.
QCoro::Task<> actOnPerson(QPointer<ThreadScreenState> state, std::function<QCoro::Task<>(QString)> operation,
                          QString done, QString failed)
{
    // The people check guards first() below and makes each action a no-op on a thread without
    // people. `operation` is taken by value so that it lives in this coroutine's frame: a lambda
    // coroutine reads its captures from the closure object, which must outlast the await.
    if (!state || !state->isOpen() || state->people().isEmpty()) co_return;
    const qint64 thread = state->thread();
    const QString address = state->people().first().address();
    std::exception_ptr failure;
    try {
        auto task = operation(address);
        co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    // While the operation ran, the state may have been destroyed, closed or moved to another
    // thread; its toast would then appear in the wrong conversation, so the result is dropped.
    if (!state || !state->isOpen() || state->thread() != thread) co_return;
    if (!failure && !done.isEmpty()) Q_EMIT state->toastWanted(done, false);
    // An empty `failed` means the user is not told, and the log line is the only trace.
    if (failure && failed.isEmpty()) logLine(lcChat(), QtWarningMsg, QStringLiteral("A friend answer failed"));
    if (failure && !failed.isEmpty()) Q_EMIT state->toastWanted(ThreadScreenState::failureText(failed, failure), true);
    state->e2eChanged();
}

}  // namespace thread_actions

QCoro::Task<> ThreadScreenState::e2eStart()
{
    // The label is only for the toast. With no people it stays empty and is never shown, as
    // actOnPerson returns before running anything.
    const QString label = m_people.isEmpty() ? QString() : m_people.first().label();
    auto task = thread_actions::actOnPerson(
        this,
        [](QString a) -> QCoro::Task<> {
            auto t = Sms::instance().e2eOffer(a);
            co_await std::move(t);
        },
        QStringLiteral("Key sent. Encryption starts when ") + label + QStringLiteral(" accepts."),
        QStringLiteral("Couldn't send the key: "));
    co_await std::move(task);
}

QCoro::Task<> ThreadScreenState::e2eAccept()
{
    const QString label = m_people.isEmpty() ? QString() : m_people.first().label();
    auto task = thread_actions::actOnPerson(
        this,
        [](QString a) -> QCoro::Task<> {
            // Accepting makes the same e2eOffer call as e2eStart; only the success toast differs.
            auto t = Sms::instance().e2eOffer(a);
            co_await std::move(t);
        },
        QStringLiteral("Encryption is on with ") + label, QStringLiteral("Couldn't send the key: "));
    co_await std::move(task);
}

QCoro::Task<> ThreadScreenState::e2eStop()
{
    const QString label = m_people.isEmpty() ? QString() : m_people.first().label();
    auto task = thread_actions::actOnPerson(
        this,
        [](QString a) -> QCoro::Task<> {
            auto t = Sms::instance().e2eOff(a);
            co_await std::move(t);
        },
        QStringLiteral("Encryption is off with ") + label + QStringLiteral(". Texts go as ordinary texts again."),
        QStringLiteral("Couldn't turn it off: "));
    co_await std::move(task);
}

QCoro::Task<> ThreadScreenState::addFriend()
{
    const QString label = m_people.isEmpty() ? QString() : m_people.first().label();
    Friends* f = &friends();
    auto task = thread_actions::actOnPerson(
        this,
        [f](QString a) -> QCoro::Task<> {
            auto t = f->add(a);
            co_await std::move(t);
        },
        QStringLiteral("Friend request sent to ") + label, QStringLiteral("Couldn't ask: "));
    co_await std::move(task);
}

QCoro::Task<> ThreadScreenState::answerFriend(bool yes)
{
    const QString label = m_people.isEmpty() ? QString() : m_people.first().label();
    // The lambda captures the Friends object rather than this state, so the request doesn't depend
    // on the thread screen staying alive.
    Friends* f = &friends();
    auto task = thread_actions::actOnPerson(
        this,
        [f, yes](QString a) -> QCoro::Task<> {
            auto t = yes ? f->accept(a) : f->decline(a);
            // Accepting shows a toast on success, declining shows none. The failure text is empty
            // for both answers, so a failed one is only logged.
            co_await std::move(t);
        },
        yes ? QStringLiteral("You and ") + label + QStringLiteral(" are friends") : QString(), QString());
    co_await std::move(task);
}

// Starts reading the encryption state without waiting for it, then reloads the page. It does
// nothing once the thread is closed, so late callers are harmless.
void ThreadScreenState::e2eChanged()
{
    if (!m_open) return;
    spawnLogged(loadE2e(), "read the encryption state");
    reload();
}

bool ThreadScreenState::offersFriend() const
{
    if (!onPhone() || group() || m_people.isEmpty()) return false;
    // The banner shows unless this thread's own preference turns it off: thread 42 reads the flag
    // "friend_banner_42". Without a preference store it counts as on.
    const bool banner = !m_services.prefs
                        || m_services.prefs->flag(QStringLiteral("friend_banner_") + QString::number(m_opening.thread));
    // The encryption state has the last word, so the answer can change after each loadE2e.
    return friends().offers(m_e2e) && banner;
}

}  // namespace velan
