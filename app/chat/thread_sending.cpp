// Sending from the thread, sending a failed message again, and edits.

#include "chat/thread_state.h"

#include "core/friends/friends.h"
#include "core/reactions.h"
#include "core/sms.h"
#include "shell/art/icons.h"
#include "velan/clock.h"

#include <QClipboard>
#include <QGuiApplication>

namespace velan {

// Empties the composer before the message goes and puts its content back if sending fails. Without
// an open thread, something to send or someone to send to, or while another send runs, it does
// nothing.
QCoro::Task<> ThreadScreenState::send()
{
    const QString text = m_text.trimmed();
    if (!m_open || m_sending || (text.isEmpty() && m_attachments.isEmpty())) co_return;
    const QStringList to = addresses();
    if (to.isEmpty()) co_return;

    const Guard guard = this->guard();
    const qint64 thread = m_opening.thread;
    // Set before the first await, so a second tap meanwhile returns at the check above.
    setSending(true);
    const QStringList pictures = m_attachments;
    m_attachments.clear();
    Q_EMIT attachmentsChanged();
    replaceText(QString());
    // replaceText has just started the draft timer; it is stopped because the empty draft is
    // written right here.
    m_draftTimer->stop();
    spawnLogged(Sms::instance().setDraft(thread, QString()), "clear the draft");

    std::exception_ptr failure;
    try {
        if (!isVelan()) {
            bool overFriends = false;
            // The friend route takes only plain text to a single person, from the phone itself.
            // When it answers false the message goes the normal way; when it throws, the send
            // counts as failed and nothing else is tried.
            if (onPhone() && pictures.isEmpty() && to.size() == 1 && !text.isEmpty()) {
                auto task = friends().sendText(to.first(), text);
                overFriends = co_await std::move(task);
            }
            if (!overFriends) {
                auto task = Sms::instance().send(to, text, pictures);
                co_await std::move(task);
            }
        } else {
            auto task = sendWords(text);
            co_await std::move(task);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The screen may have been closed or moved to another thread during the await, so nothing of
    // the state is touched until the guard has been asked.
    if (!guard.alive()) co_return;
    if (failure) {
        restoreText(text);
        // The pictures go back in front of any picked meanwhile, at most five in all.
        QStringList back = pictures + m_attachments;
        // With three pictures coming back and four picked meanwhile, the three and the first two
        // of the four stay.
        m_attachments = back.mid(0, kMaxAttachments);
        Q_EMIT attachmentsChanged();
        say(QStringLiteral("Couldn't send: ") + said(failure));
    }
    setSending(false);
    reload();
}

// Sends text alone, for a new message, a retry or a correction, and reports failure by throwing,
// which the callers turn into a toast. The text is taken by value because a coroutine may outlive
// its caller's string.
QCoro::Task<> ThreadScreenState::sendWords(QString text)
{
    if (!isVelan()) {
        auto task = Sms::instance().send(addresses(), text);
        co_await std::move(task);
        co_return;
    }
    if (const std::optional<QString> reason = closed()) throw NotSent(*reason);
    const QString id = velanGroupId().value_or(QString());
    auto task = groups().sendText(id, text);
    const bool went = co_await std::move(task);
    if (!went) throw NotSent(QStringLiteral("no connection. A group of friends needs the internet"));
}

// `body` carries new words from saveEdit; without it the message's own text goes again. Pictures
// are resent under the message's id, everything else as a new message followed by deleting the old
// one.
QCoro::Task<> ThreadScreenState::retry(Message message, std::optional<QString> body)
{
    if (!m_open) co_return;
    const Guard guard = this->guard();
    const bool picture = message.kind() == QLatin1String("mms") && !isVelan();
    const QString words = body.value_or(message.body());

    std::exception_ptr failure;
    bool sent = false;
    try {
        if (picture) {
            auto task = Sms::instance().resendMms(message.id(), body);
            co_await std::move(task);
        } else {
            // The new copy goes first; the failed one is deleted only once it went.
            auto task = sendWords(words);
            co_await std::move(task);
            // Tells the two failures apart: past this point the words have gone, so an error
            // concerns only the deletion and must not read as "Couldn't send".
            sent = true;
            auto deleted = Sms::instance().deleteMessage(message);
            co_await std::move(deleted);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!guard.alive()) co_return;
    if (failure && sent) {
        say(QStringLiteral("Couldn't delete: ") + said(failure));
    } else if (failure) {
        // The composer stays as the user has it: the failed message is still in the thread to try again.
        say(QStringLiteral("Couldn't send: ") + said(failure));
    }
    reload();
}

QCoro::Task<> ThreadScreenState::retryDownload(Message message)
{
    if (!m_open) co_return;
    const Guard guard = this->guard();
    std::exception_ptr failure;
    try {
        auto task = Sms::instance().retryDownload(message);
        co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!guard.alive()) co_return;
    if (failure) say(QStringLiteral("Couldn't try again: ") + errorText(failure));
    reload();
}

QString ThreadScreenState::said(const std::exception_ptr& failure)
{
    // A failure of the phone's own channel already reads as its message, else its code.
    return errorText(failure);
}

// A failed or waiting message may be edited; a failed one is then sent anew by saveEdit instead of
// being changed in place.
bool ThreadScreenState::canEdit(const Message& message)
{
    const QString& state = message.state();
    return message.outgoing() && !message.body().isEmpty() && state != QLatin1String("sending") &&
           state != QLatin1String("pending_download") && state != QLatin1String("downloading");
}

void ThreadScreenState::startEdit(const Message& message)
{
    // Going from one edit straight to another keeps the user's own draft; saving m_text again
    // would store the first message's words in its place.
    if (!m_editing) m_beforeEdit = m_text;
    // Comes before replaceText: while m_editing is set, textTouched does not start the draft
    // timer, so the message's words are not saved as a draft.
    setEditing(message);
    replaceText(message.body());
    Q_EMIT focusWanted();
}

void ThreadScreenState::cancelEdit()
{
    if (!m_editing) return;
    const QString before = m_beforeEdit;
    m_beforeEdit.clear();
    // Cleared before replaceText, the reverse of startEdit's reason: the restored draft is the
    // user's again and should be saved.
    setEditing(std::nullopt);
    replaceText(before);
}

QCoro::Task<> ThreadScreenState::saveEdit()
{
    if (!m_open || !m_editing) co_return;
    // A copy, since cancelEdit empties m_editing while the message is still needed.
    const Message message = *m_editing;
    const QString text = m_text.trimmed();
    if (text.isEmpty() || text == message.body().trimmed()) {
        cancelEdit();
        co_return;
    }
    if (message.state() == QLatin1String("failed")) {
        cancelEdit();
        auto task = retry(message, text);
        co_await std::move(task);
        co_return;
    }
    askCorrection(message, text);
}

void ThreadScreenState::askCorrection(const Message& message, const QString& text)
{
    Q_EMIT blurWanted();
    const Guard guard = this->guard();
    // Each choice keeps its own copies, as it may be tapped long after this returns; the guard is
    // asked at the tap. Until then the edit stays open, and applyEdit is what ends it.
    auto choose = [guard, message, text](bool correction) {
        return [guard, message, text, correction] {
            if (guard.alive()) guard.state->spawnLogged(guard.state->applyEdit(message, text, correction), "edit");
        };
    };
    const QList<Choice> choices{
        Choice{QStringLiteral("Send correction"), &icons::send, choose(true)},
        Choice{QStringLiteral("Change on this phone only"), &icons::pencil, choose(false)},
    };
    Q_EMIT choicesWanted(QStringLiteral("Texts can't be changed on the other person's phone. Send them the change?"),
                         choices);
}

QCoro::Task<> ThreadScreenState::applyEdit(Message message, QString text, bool correction)
{
    if (!m_open) co_return;
    const Guard guard = this->guard();
    cancelEdit();
    std::exception_ptr failure;
    // Set between the two steps, so an error after it is told as a failed correction and not as a
    // failed edit.
    bool changed = false;
    try {
        auto task = Sms::instance().editMessage(message, text);
        co_await std::move(task);
        changed = true;
        if (correction) {
            auto sent = sendWords(correctionText(text));
            co_await std::move(sent);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!guard.alive()) co_return;
    if (failure) {
        // Once the phone's copy changed, the failure is the correction's alone.
        const QString prefix = changed ? QStringLiteral("Changed here, but couldn't send the correction: ")
                                       : QStringLiteral("Couldn't edit: ");
        say(prefix + errorText(failure));
    }
    reload();
}

void ThreadScreenState::showOriginal(const Message& message)
{
    const QString original = message.original().value_or(QString());
    // A plain pointer check is enough here: the copy needs nothing from the screen, and only the
    // toast needs it to exist still.
    const QPointer<ThreadScreenState> self(this);
    const QList<Choice> choices{
        Choice{QStringLiteral("Copy original"), &icons::copy,
               [self, original] {
                   if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(original);
                   if (self) self->say(QStringLiteral("Copied"), false);
               }},
    };
    Q_EMIT choicesWanted(QStringLiteral("First sent as:\n") + original, choices);
}

}  // namespace velan
