#pragma once
// Everything the thread screen knows about one conversation, apart from its
// widgets: the newest page of messages read from the phone and its folded view
// (reactions and corrections moved onto their messages), the people, the
// end-to-end state and the conversation's name, the composer's text, pictures
// and draft, the send and edit in progress, and the rows of the message list.
//
// The page binds to it: it reads the getters, listens to the changed signals,
// forwards what the user does (typing, scrolling, sending, retrying, editing)
// and shows what the state asks for (toasts, choice sheets, the composer's focus).
//
//     auto* state = new ThreadScreenState({thread, people, std::nullopt}, {}, page);
//     connect(state, &ThreadScreenState::rowsChanged, list, [=] { list->setRows(state->rows()); });
//     connect(state, &ThreadScreenState::toastWanted, page, [=](const QString& t, bool danger) { ... });
//     state->start();
//     ... state->close();  // when the page goes; the destructor closes too
//
// Every read is a request that may fail or come late. Reads are not queued:
// each applies its page when it arrives, so the last to finish wins. Answers
// that arrive after the screen closed, or after it moved to another
// conversation, change nothing.

#include "chat/effects.h"
#include "chat/thread_rows.h"
#include "core/friends/groups.h"
#include "core/model.h"
#include "core/reactions.h"
#include "shell/ui/common/choice_sheet.h"

#include "velan/broadcast.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace velan {

class AppState;
class ConversationPlugins;
class EffectPlayer;
class Friends;
class PluginRegistry;
class Timer;

// What a thread screen is opened with.
struct ThreadOpening {
    qint64 thread = -1;
    QList<Person> people;           // as whoever opened the screen knows them; may be empty
    std::optional<QString> draft;   // the composer's text at start; none: the saved draft
};

// The services the thread reaches besides `Sms`; each one left unset is the app's own.
struct ThreadServices {
    Groups* groups = nullptr;
    Friends* friends = nullptr;
    AppState* prefs = nullptr;         // none: every preference at its default
    PluginRegistry* registry = nullptr;
    std::function<bool()> onPhone;     // unset: whether `Sms` runs on the phone's own channel
};

// A text that cannot go from this thread; its text follows "Couldn't send: ".
class NotSent : public Error {
public:
    explicit NotSent(const QString& text) : Error(text) {}
};

class ThreadScreenState : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kFirstWindow = 120;   // newest messages read at first
    static constexpr qint64 kWindowStep = 300;    // added by each older read
    static constexpr double kOlderDistance = 900; // logical pixels from the top that start an older read
    static constexpr qint64 kDraftDelayMs = 500;  // a draft is saved this long after the last change
    static constexpr qint64 kReactionWindowMs = 45'000;  // reactions this fresh play their effect
    static constexpr int kMaxAttachments = 5;

    explicit ThreadScreenState(ThreadOpening opening, ThreadServices services = {}, QObject* parent = nullptr);
    ~ThreadScreenState() override;

    // ---- Life

    // Reports the thread open, reads it and starts following its changes.
    void start();
    // Saves the draft, reports no thread open and stops everything; later answers change nothing.
    void close();
    // Closes this conversation and starts another with a fresh state.
    void open(ThreadOpening opening);
    // The application came back to the front (followed by the state itself while a
    // GUI application runs): reports the thread open again and reads it.
    void resume();
    bool isOpen() const { return m_open; }

    // ---- What the screen knows

    qint64 thread() const { return m_opening.thread; }
    // The last page read, newest first; none until the first read succeeds.
    const std::optional<QList<Message>>& messages() const { return m_messages; }
    const Folded& folded() const { return m_folded; }
    const QSet<QString>& corrected() const { return m_corrected; }
    const QList<Person>& people() const { return m_people; }
    const QHash<QString, Person>& senders() const { return m_senders; }
    const E2eState& e2e() const { return m_e2e; }
    const std::optional<QString>& name() const { return m_name; }
    const std::optional<QString>& groupId() const { return m_groupId; }
    const std::optional<MmsStatus>& mms() const { return m_mms; }
    qint64 limit() const { return m_limit; }
    bool more() const { return m_more; }
    bool readingOlder() const { return m_readingOlder; }
    const std::optional<QString>& newestKey() const { return m_newestKey; }
    const std::optional<QString>& playedKey() const { return m_playedKey; }
    const QSet<QString>& revealed() const { return m_revealed; }
    bool foldsReactions() const { return m_foldReactions; }
    // The preferences the thread reads; none: every preference at its default.
    AppState* prefs() const { return m_services.prefs; }
    // Whether `Sms` runs on the phone's own channel (the phone build).
    bool phoneBuild() const { return onPhone(); }
    Groups& groupsService() const { return groups(); }

    // The friend-network group of the thread, or none.
    std::optional<Group> velan() const;
    // The thread is a friend-network group (known here, or named by the conversation record).
    bool isVelan() const;
    // A group: more than one person, or a friend-network group.
    bool group() const;
    // Why the composer is closed, or none.
    std::optional<QString> closed() const;
    // Whether two addresses name the same person.
    static bool same(const QString& a, const QString& b);

    // ---- The message list

    // The rows of the list, made again after every change that shows.
    const QList<ThreadRow>& rows();
    ThreadRowFacts rowFacts() const;
    // The paging rule, on every vertical scroll and after the rows are laid out:
    // `distanceToTop` is how far the list's top end is from the view.
    void scrolled(double distanceToTop);
    // Uncovers an invisible-ink message.
    void reveal(const QString& key);
    // The plugins of this thread, made on first use; made anew when the state moves to another thread.
    ConversationPlugins& plugins();
    // Where effects play; none (the default) plays nothing.
    void setEffectPlayer(EffectPlayer* player) { m_player = player; }

    // ---- Reading

    // Reads the page again and folds it; fails with the phone's failure and then changes nothing.
    QCoro::Task<> load(bool markRead = false);
    // Widens the window by 300 and reads again; one at a time, only while more may exist.
    QCoro::Task<> readOlder();
    QCoro::Task<> loadMms();
    QCoro::Task<> loadE2e();
    QCoro::Task<> loadName();

    // ---- The composer

    const QString& text() const { return m_text; }
    // The user changed the text; the draft is saved 500 ms after the last change.
    void setText(const QString& text);
    // The cursor or selection moved: a change like any other for the draft.
    void selectionMoved();
    const QStringList& attachments() const { return m_attachments; }
    // Adds picked pictures in order while fewer than 5 are held.
    void addAttachments(const QStringList& paths);
    void removeAttachment(const QString& path);
    bool sending() const { return m_sending; }
    // The recording limit in seconds while a voice message is recorded.
    const std::optional<qint64>& recording() const { return m_recording; }
    void setRecording(std::optional<qint64> limit);
    // The composer's own sends (a sticker, a voice message) hold the send buttons too.
    void setBusy(bool busy) { setSending(busy); }
    QStringList recipients() const { return addresses(); }
    // Reads the page again; a failure is logged.
    void refreshPage() { reload(); }

    // ---- Sending, retry and edits

    // Sends the composer's text and pictures.
    QCoro::Task<> send();
    // Sends one text to the thread; fails with the reason.
    QCoro::Task<> sendWords(QString text);
    // Sends a failed message again, with a new text when given.
    QCoro::Task<> retry(Message message, std::optional<QString> body = std::nullopt);
    // Asks the phone to fetch a picture message again.
    QCoro::Task<> retryDownload(Message message);
    // The words of a failure in the send and retry toasts.
    static QString said(const std::exception_ptr& failure);
    static bool canEdit(const Message& message);
    const std::optional<Message>& editing() const { return m_editing; }
    void startEdit(const Message& message);
    // Ends the edit: nothing changed ends it, a failed message goes again, else
    // the user is asked whether to send a correction.
    QCoro::Task<> saveEdit();
    void cancelEdit();
    QCoro::Task<> applyEdit(Message message, QString text, bool correction);
    void showOriginal(const Message& message);

    // ---- The message menu and reactions

    // Neither on its way, failed nor downloading, and no notice: reactions and effects are offered.
    static bool settled(const Message& message);
    // The emojis of my own folded reactions on a message.
    QSet<QString> myReactions(const Message& message) const;
    // The message's menu: copy, edit, original, send again, play effect, the plugins', delete.
    QList<Choice> menuEntries(const Message& message, QWidget* context = nullptr);
    // Sends my reaction, or takes it back when I already gave that emoji.
    QCoro::Task<> react(Message message, QString emoji);
    QCoro::Task<> reactWith(Message message, ScreenEffect effect);
    // Takes the message off the screen at once, then asks the phone; it comes back when the phone refuses.
    QCoro::Task<> deleteMessage(Message message);
    // Who gave a reaction: "You", a sender's name or the address itself.
    QString who(const QString& sender) const;
    // The rows of the "Reactions" sheet, newest first.
    QList<Choice> reactionRows(const QList<Reaction>& reactions) const;

    // ---- Encryption and friends of a one-to-one thread

    QCoro::Task<> e2eStart();
    QCoro::Task<> e2eAccept();
    QCoro::Task<> e2eStop();
    QCoro::Task<> addFriend();
    QCoro::Task<> answerFriend(bool yes);
    // Reads the encryption state and the page again.
    void e2eChanged();
    // The phone build offers the friend bar; this program never does.
    bool offersFriend() const;
    // The words of a failure: the action's own prefix, then the failure's text.
    static QString failureText(const QString& prefix, const std::exception_ptr& failure);

Q_SIGNALS:
    // The page, its folded view, `more` or the window changed.
    void pageChanged();
    void peopleChanged();
    // The end-to-end state, the conversation's name or group, the picture-message
    // facts or the groups changed.
    void detailsChanged();
    void readingOlderChanged(bool reading);
    // The rows must be read again.
    void rowsChanged();

    void textChanged(const QString& text);
    // The state put this text into the composer: the cursor goes to its end.
    void textReplaced(const QString& text);
    void attachmentsChanged();
    void sendingChanged(bool sending);
    void recordingChanged();
    void editingChanged();

    // Requests of the page.
    void toastWanted(const QString& text, bool danger);
    void choicesWanted(const std::optional<QString>& title, const QList<Choice>& choices);
    void focusWanted();
    void blurWanted();

private:
    // Whether a continuation still belongs to the conversation it was started for.
    struct Guard {
        QPointer<ThreadScreenState> state;
        quint64 epoch = 0;
        bool alive() const { return state && state->m_open && state->m_epoch == epoch; }
    };
    Guard guard() { return Guard{this, m_epoch}; }

    void reset(ThreadOpening opening);
    void apply(const QList<Message>& page, qint64 limit, bool markRead);
    void playReactions();
    void playFor(const Message& message);
    bool effectsOn() const;
    void prefsChanged();

    // Fire and forget: failures are logged.
    void reload(bool markRead = false);
    void spawnLogged(QCoro::Task<> task, const char* what);

    void replaceText(const QString& text);
    void textTouched();
    // Gives back text that did not go without losing what was typed since.
    void restoreText(const QString& text);
    void setSending(bool sending);
    void setReadingOlder(bool reading);
    void setEditing(std::optional<Message> message);
    // The sheet that asks whether the other side gets a correction.
    void askCorrection(const Message& message, const QString& text);
    void touchRows();
    void say(const QString& text, bool danger = true);
    QStringList addresses() const;
    std::optional<QString> velanGroupId() const;

    QCoro::Task<> askPeople();
    QCoro::Task<> askDraft();

    Groups& groups() const;
    Friends& friends() const;
    bool onPhone() const;

    ThreadOpening m_opening;
    ThreadServices m_services;
    bool m_open = false;
    quint64 m_epoch = 0;
    Qt::ApplicationState m_appState = Qt::ApplicationActive;

    std::optional<QList<Message>> m_messages;
    QList<Person> m_people;
    QHash<QString, Person> m_senders;
    Folded m_folded;
    QSet<QString> m_corrected;
    E2eState m_e2e = E2eState::from({});
    std::optional<QString> m_name;
    std::optional<QString> m_groupId;
    std::optional<MmsStatus> m_mms;
    bool m_foldReactions = true;
    bool m_effects = true;
    qint64 m_limit = kFirstWindow;
    bool m_more = false;
    bool m_readingOlder = false;
    double m_distanceToTop = kOlderDistance;  // as the list last told it
    std::optional<QString> m_newestKey;
    std::optional<QString> m_playedKey;
    QSet<QString> m_revealed;
    QSet<QString> m_reactionsSeen;

    QString m_text;
    QStringList m_attachments;
    bool m_sending = false;
    std::optional<qint64> m_recording;
    std::optional<Message> m_editing;
    QString m_beforeEdit;

    Subscription m_changes;
    QList<QMetaObject::Connection> m_listeners;
    Timer* m_draftTimer = nullptr;
    std::unique_ptr<ConversationPlugins> m_plugins;
    EffectPlayer* m_player = nullptr;

    QList<ThreadRow> m_rows;
    bool m_rowsStale = true;
};

}  // namespace velan
