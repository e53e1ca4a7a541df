/*
 * Holds what one thread's screen knows and does: the page of messages, the people, the composer
 * with its draft, and the effects. start() and the change listeners lead to load(), which reads a
 * page; apply() folds it and marks the rows stale, and rows() builds them when next asked. Reading
 * runs in coroutines that take a guard before waiting and ask it afterwards, because the thread
 * may be closed or replaced meanwhile. The same object serves one thread after another: open()
 * closes the old one, resets the fields and starts again.
 */
#include "chat/thread_state.h"

#include "chat/chat_log.h"
#include "chat/effect_player.h"
#include "chat/effects.h"
#include "core/app_state.h"
#include "core/friends/friends.h"
#include "core/sms.h"
#include "plugins/conversation_plugins.h"
#include "plugins/plugin_registry.h"

#include "velan/clock.h"

#include <QGuiApplication>

namespace velan {
namespace {

// Ends a failure here with a log line, since nobody awaits a spawned task. The coroutine owns the
// task it is given, but `what` is a bare pointer and has to outlive the wait, as a string literal
// does.
QCoro::Task<> threadLogged(QCoro::Task<> task, const char* what)
{
    try {
        co_await std::move(task);
    } catch (...) {
        qCWarning(lcChat) << "thread:" << what << "failed:" << errorText(std::current_exception());
    }
}

}  // namespace

ThreadScreenState::ThreadScreenState(ThreadOpening opening, ThreadServices services, QObject* parent)
    : QObject(parent), m_services(std::move(services)), m_draftTimer(new Timer(this))
{
    // One save per start of the timer; textTouched starts it again with the next change.
    m_draftTimer->setSingleShot(true);
    connect(m_draftTimer, &Timer::timeout, this, [this] {
        // No draft while an edit holds the composer: its text is the message's.
        if (!m_open || m_editing) return;
        spawnLogged(Sms::instance().setDraft(m_opening.thread, m_text), "save the draft");
    });
    reset(std::move(opening));
}

ThreadScreenState::~ThreadScreenState()
{
    // Does nothing if the thread was already closed, so closing first and destroying later reports
    // and saves only once.
    close();
}

// ---- Life

void ThreadScreenState::reset(ThreadOpening opening)
{
    // Writes the fields without emitting anything; open() sends the signals. The open flag, the
    // epoch and the listeners belong to start() and close() and are left alone.
    m_opening = std::move(opening);
    // Unset means not read yet, which differs from a read page that is empty: rows() returns no
    // rows for the first and the hello row for the second.
    m_messages.reset();
    m_people = m_opening.people;
    m_senders.clear();
    m_folded = Folded{};
    m_corrected.clear();
    m_e2e = E2eState::from({});
    m_name.reset();
    m_groupId.reset();
    m_mms.reset();
    m_foldReactions = !m_services.prefs || m_services.prefs->foldReactions();
    m_effects = effectsOn();
    m_limit = kFirstWindow;
    m_more = false;
    m_readingOlder = false;
    // scrolled() asks for a distance below this value, so the start counts as away from the top
    // until the list reports where it is.
    m_distanceToTop = kOlderDistance;
    // With no key here apply() knows the first read and plays nothing for it.
    m_newestKey.reset();
    m_playedKey.reset();
    m_revealed.clear();
    m_reactionsSeen.clear();
    m_text = m_opening.draft.value_or(QString());
    m_attachments.clear();
    m_sending = false;
    m_recording.reset();
    m_editing.reset();
    m_beforeEdit.clear();
    m_plugins.reset();
    m_rows.clear();
    m_rowsStale = true;
}

// Opens the thread set by reset(); a second call does nothing. The flag and the epoch change
// first, because the loaders spawned below take their guards as they begin.
void ThreadScreenState::start()
{
    if (m_open) return;
    m_open = true;
    ++m_epoch;
    const qint64 thread = m_opening.thread;
    Sms& sms = Sms::instance();

    spawnLogged(sms.setOpenThread(thread), "report the open thread");
    reload(true);
    spawnLogged(loadMms(), "read the picture-message facts");
    if (m_people.isEmpty()) spawnLogged(askPeople(), "read the people");

    const Guard guard = this->guard();
    m_changes = sms.changes().listen([guard, thread](const qint64& id) {
        if (!guard.alive()) return;
        // A negative id belongs to no single thread, so it reloads whichever one is open.
        if (id == thread || id < 0) guard.state->reload(true);
    });
    // The connections are kept so that close() can drop them. This object lives on when another
    // thread is opened, and leftovers would make each signal run its handler twice.
    m_listeners.append(connect(&friends(), &Friends::changed, this, [this] {
        if (m_open) spawnLogged(loadE2e(), "read the encryption state");
    }));
    m_listeners.append(connect(&groups(), &Groups::changed, this, [this] {
        if (!m_open) return;
        Q_EMIT detailsChanged();
        touchRows();
    }));
    if (m_services.prefs) {
        m_listeners.append(connect(m_services.prefs, &AppState::changed, this, &ThreadScreenState::prefsChanged));
    }
    if (qGuiApp) {
        // Only coming back to the front counts, not every change of the application's state.
        m_appState = qGuiApp->applicationState();
        m_listeners.append(connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
                                   [this](Qt::ApplicationState now) {
                                       const bool back = now == Qt::ApplicationActive && m_appState != now;
                                       m_appState = now;
                                       if (back) resume();
                                   }));
    }
    // A draft given with the opening, even an empty one, is taken as known and not asked for.
    if (!m_opening.draft) spawnLogged(askDraft(), "read the draft");
}

void ThreadScreenState::close()
{
    if (!m_open) return;
    // Done before the rest, so that methods which check m_open already see the thread as closed.
    m_open = false;
    ++m_epoch;
    const qint64 thread = m_opening.thread;
    Sms& sms = Sms::instance();

    spawnLogged(sms.setOpenThread(std::nullopt), "report no open thread");
    for (const auto& c : std::as_const(m_listeners)) disconnect(c);
    m_listeners.clear();
    m_changes.cancel();
    m_draftTimer->stop();
    if (m_recording) spawnLogged(sms.cancelVoice(), "drop the recording");
    spawnLogged(sms.stopVoice(), "stop voice playback");
    // Written at once, because stopping the timer has dropped any save still waiting. During an
    // edit m_text is the message's text and not a draft.
    if (!m_editing) spawnLogged(sms.setDraft(thread, m_text), "save the draft");
}

void ThreadScreenState::open(ThreadOpening opening)
{
    // Must come before reset(): it still needs the old thread's id and text to save the draft
    // under the right thread.
    close();
    reset(std::move(opening));
    // reset() changed the fields silently, so the signals go out whether or not a value differs.
    // start() comes after them, so listeners see the clean state before the new thread begins
    // reading.
    Q_EMIT pageChanged();
    Q_EMIT peopleChanged();
    Q_EMIT detailsChanged();
    Q_EMIT readingOlderChanged(false);
    Q_EMIT textChanged(m_text);
    Q_EMIT textReplaced(m_text);
    Q_EMIT attachmentsChanged();
    Q_EMIT sendingChanged(false);
    Q_EMIT recordingChanged();
    Q_EMIT editingChanged();
    Q_EMIT rowsChanged();
    start();
}

// Catches up after time in the background: reports the thread as open again, reads it anew and
// marks it read.
void ThreadScreenState::resume()
{
    if (!m_open) return;
    spawnLogged(Sms::instance().setOpenThread(m_opening.thread), "report the open thread");
    reload(true);
    spawnLogged(loadMms(), "read the picture-message facts");
}

void ThreadScreenState::prefsChanged()
{
    if (!m_open || !m_services.prefs) return;
    const bool effects = m_services.prefs->effects();
    if (effects != m_effects) {
        m_effects = effects;
        touchRows();
    }
    const bool fold = m_services.prefs->foldReactions();
    if (fold != m_foldReactions) {
        m_foldReactions = fold;
        // Folding happens in apply(), so the page has to be read again. Before the first page
        // there is nothing to redo: apply() will use the new value.
        if (m_messages) reload();
    }
}

// ---- What the screen knows

std::optional<Group> ThreadScreenState::velan() const
{
    return groups().ofThread(m_opening.thread);
}

// Either source is enough: the group id read with the conversation, or the group list itself.
// Whichever arrives first makes the thread a group.
bool ThreadScreenState::isVelan() const
{
    return m_groupId || velan();
}

bool ThreadScreenState::group() const
{
    return m_people.size() > 1 || isVelan();
}

// Why nothing can be written in this group, or nothing when it can. Having left is checked first,
// since writing from the phone would not help then.
std::optional<QString> ThreadScreenState::closed() const
{
    if (!isVelan()) return std::nullopt;
    const std::optional<Group> g = velan();
    if (g && g->gone()) return QStringLiteral("You are no longer in this group.");
    if (!onPhone()) return QStringLiteral("Write in this group from your phone for now.");
    return std::nullopt;
}

std::optional<QString> ThreadScreenState::velanGroupId() const
{
    // When both sources know the group, the list's id wins; the one read with the conversation
    // fills in until then.
    if (const std::optional<Group> g = velan()) return g->id();
    return m_groupId;
}

bool ThreadScreenState::same(const QString& a, const QString& b)
{
    return samePerson(a, b);
}

QStringList ThreadScreenState::addresses() const
{
    QStringList out;
    out.reserve(m_people.size());
    for (const Person& p : m_people) out.append(p.address());
    return out;
}

Groups& ThreadScreenState::groups() const
{
    // A service handed in at construction takes the place of the shared instance; the two
    // accessors below work the same way.
    return m_services.groups ? *m_services.groups : Groups::instance();
}

Friends& ThreadScreenState::friends() const
{
    return m_services.friends ? *m_services.friends : Friends::instance();
}

bool ThreadScreenState::onPhone() const
{
    return m_services.onPhone ? m_services.onPhone() : Sms::onPhone();
}

bool ThreadScreenState::effectsOn() const
{
    return !m_services.prefs || m_services.prefs->effects();
}

// ---- The message list

ThreadRowFacts ThreadScreenState::rowFacts() const
{
    // Qt's lists, hashes and sets share their data until one is changed, so filling the facts
    // copies little.
    ThreadRowFacts facts;
    facts.messages = m_folded.visible;
    facts.reactions = m_folded.reactions;
    facts.people = m_people;
    facts.senders = m_senders;
    facts.group = group();
    facts.corrected = m_corrected;
    if (m_editing) facts.editingKey = m_editing->key();
    facts.playedKey = m_playedKey;
    facts.revealed = m_revealed;
    facts.more = m_more;
    facts.effects = m_effects;
    facts.can = ThreadAbilities::current();
    return facts;
}

// Built only when asked for, so several touchRows() in a row cost one build. The reference shows
// the new content after the next rebuild; copy the list to keep the old rows.
const QList<ThreadRow>& ThreadScreenState::rows()
{
    if (m_rowsStale) {
        // Before the first read the page shows its spinner, not an empty thread.
        m_rows = m_messages ? ThreadRows::build(rowFacts()) : QList<ThreadRow>();
        m_rowsStale = false;
    }
    return m_rows;
}

void ThreadScreenState::touchRows()
{
    m_rowsStale = true;
    Q_EMIT rowsChanged();
}

void ThreadScreenState::scrolled(double distanceToTop)
{
    // Stored even when nothing is read now, because readOlder() looks at it again after its page
    // has arrived.
    m_distanceToTop = distanceToTop;
    if (!m_open || !m_more || m_readingOlder) return;
    if (distanceToTop < kOlderDistance) spawnLogged(readOlder(), "read older messages");
}

void ThreadScreenState::reveal(const QString& key)
{
    if (m_revealed.contains(key)) return;
    m_revealed.insert(key);
    touchRows();
}

// Made on first use and dropped by reset(), since it is bound to one thread id; do not keep the
// reference across open(). The people are fetched through the callback at each call, as they may
// be read later than this.
ConversationPlugins& ThreadScreenState::plugins()
{
    if (!m_plugins) {
        PluginRegistry& registry = m_services.registry ? *m_services.registry : PluginRegistry::instance();
        m_plugins = std::make_unique<ConversationPlugins>(
            m_opening.thread, [self = QPointer<ThreadScreenState>(this)] { return self ? self->m_people : QList<Person>(); },
            registry);
    }
    return *m_plugins;
}

// ---- Reading

void ThreadScreenState::reload(bool markRead)
{
    spawnLogged(load(markRead), "read the thread");
}

void ThreadScreenState::spawnLogged(QCoro::Task<> task, const char* what)
{
    spawn(threadLogged(std::move(task), what));
}

QCoro::Task<> ThreadScreenState::load(bool markRead)
{
    const Guard guard = this->guard();
    if (!guard.alive()) co_return;
    spawnLogged(loadE2e(), "read the encryption state");
    // Copied before the wait because readOlder() may raise m_limit meanwhile. If 50 were asked for
    // and 50 came, more may exist; compared with a limit grown to 100, the same page would look
    // like the end.
    const qint64 limit = m_limit;
    auto task = Sms::instance().messages(m_opening.thread, limit);
    const QList<Message> page = co_await std::move(task);
    if (!guard.alive()) co_return;
    apply(page, limit, markRead);
}

// Folds corrections first and reactions second, then works out what is new. The raw page is kept
// beside the folded one: the senders, the end of history and the read mark are taken from it, as
// folding removes messages.
void ThreadScreenState::apply(const QList<Message>& page, qint64 limit, bool markRead)
{
    EditFold edits = foldCorrections(page);
    m_messages = page;
    // A full page only suggests more. A thread with exactly `limit` messages says so once, and the
    // next, larger read comes back short and ends it.
    m_more = page.size() >= limit;
    if (m_foldReactions) {
        m_folded = foldReactions(edits.visible);
    } else {
        m_folded = Folded{std::move(edits.visible), {}, {}};
    }
    m_corrected = std::move(edits.matched);

    if (group()) {
        for (const Message& m : page) {
            if (m.outgoing() || m.address().isEmpty() || m_senders.contains(m.address())) continue;
            const auto known = std::find_if(m_people.cbegin(), m_people.cend(),
                                            [&](const Person& p) { return same(p.address(), m.address()); });
            // Stored under the address as the message spells it, because the rows look senders up
            // by exactly that string, while same() does the matching. An unknown sender stands in
            // as a person with just the address.
            m_senders.insert(m.address(), known != m_people.cend() ? *known : Person(m.address()));
        }
    }
    Q_EMIT pageChanged();

    const std::optional<Message> newest =
        m_folded.visible.isEmpty() ? std::nullopt : std::optional<Message>(m_folded.visible.first());
    // The first read never plays: what was there before the screen opened is not new.
    const bool fresh =
        newest && m_newestKey && newest->key() != *m_newestKey && newest->state() != QLatin1String("failed");
    // An empty thread stores an empty key, not none, so the first message to arrive in it differs
    // from that key and counts as fresh.
    m_newestKey = newest ? newest->key() : QString();
    if (fresh && effectsOn()) m_playedKey = newest->key();  // its bubble plays its entrance
    // Where the top is is known again once the list has laid the new rows out.
    m_distanceToTop = kOlderDistance;
    // The rows come first, so that the message an effect plays for is on the page it plays over.
    touchRows();
    playReactions();
    if (fresh) playFor(*newest);

    // Asked for only when the page holds a message from somebody else; a page of my own has
    // nothing to mark.
    if (markRead && std::any_of(page.cbegin(), page.cend(), [](const Message& m) { return !m.outgoing(); })) {
        spawnLogged(Sms::instance().markRead(m_opening.thread), "mark the thread read");
    }
}

// Widens the window and reads all of it again from the newest message, rather than fetching a
// separate older piece.
QCoro::Task<> ThreadScreenState::readOlder()
{
    if (!m_open || m_readingOlder || !m_more) co_return;
    const Guard guard = this->guard();
    // Set before the wait, so that scrolling on does not start a second read beside this one.
    setReadingOlder(true);
    m_limit += kWindowStep;
    std::exception_ptr failure;
    try {
        auto task = load();
        co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    // Cleared after a failure too, or no older page could be asked for again. It also has to come
    // before scrolled() below, which returns while the flag is set.
    if (guard.alive()) setReadingOlder(false);
    // Goes to the log through spawnLogged, and skips the follow-up read, so a failing phone is not
    // asked over and over.
    if (failure) std::rethrow_exception(failure);
    // A page that folded to little leaves the top in reach without a scroll: the next one is asked for.
    if (guard.alive()) scrolled(m_distanceToTop);
}

void ThreadScreenState::setReadingOlder(bool reading)
{
    if (m_readingOlder == reading) return;
    m_readingOlder = reading;
    Q_EMIT readingOlderChanged(reading);
}

QCoro::Task<> ThreadScreenState::loadMms()
{
    const Guard guard = this->guard();
    if (!guard.alive()) co_return;
    auto task = Sms::instance().mmsStatus();
    const MmsStatus status = co_await std::move(task);
    if (!guard.alive()) co_return;
    m_mms = status;
    Q_EMIT detailsChanged();
}

QCoro::Task<> ThreadScreenState::loadE2e()
{
    const Guard guard = this->guard();
    if (!guard.alive()) co_return;
    // Spawned apart and before the return below, so groups get their name and id as well.
    spawnLogged(loadName(), "read the conversation");
    // Encryption is asked for one person only. When the people are not known yet, askPeople()
    // calls this again once they are.
    if (group() || m_people.isEmpty()) co_return;
    auto task = Sms::instance().e2e(m_people.first().address());
    const E2eState state = co_await std::move(task);
    if (!guard.alive()) co_return;
    m_e2e = state;
    Q_EMIT detailsChanged();
    if (onPhone() && (state.on() || state.offerable())) spawnLogged(friends().look(), "look for the friend route");
}

QCoro::Task<> ThreadScreenState::loadName()
{
    const Guard guard = this->guard();
    if (!guard.alive()) co_return;
    auto task = Sms::instance().conversation(m_opening.thread);
    const std::optional<Conversation> conversation = co_await std::move(task);
    if (!guard.alive()) co_return;
    const std::optional<QString> name = conversation ? conversation->name() : std::nullopt;
    const std::optional<QString> groupId = conversation ? conversation->group() : std::nullopt;
    // This runs with every load, so unchanged facts stop here instead of rebuilding the rows each
    // time. The rows depend on the group id through group().
    if (name == m_name && groupId == m_groupId) co_return;
    m_name = name;
    m_groupId = groupId;
    Q_EMIT detailsChanged();
    touchRows();
}

QCoro::Task<> ThreadScreenState::askPeople()
{
    const Guard guard = this->guard();
    auto task = Sms::instance().people(m_opening.thread);
    const QList<Person> people = co_await std::move(task);
    if (!guard.alive()) co_return;
    m_people = people;
    Q_EMIT peopleChanged();
    touchRows();
    spawnLogged(loadE2e(), "read the encryption state");
}

QCoro::Task<> ThreadScreenState::askDraft()
{
    const Guard guard = this->guard();
    auto task = Sms::instance().draft(m_opening.thread);
    const std::optional<QString> draft = co_await std::move(task);
    if (!guard.alive()) co_return;
    // Never over what the user typed meanwhile; the phone already holds this text.
    if (!draft || draft->isEmpty() || !m_text.isEmpty()) co_return;
    // Set directly and not through replaceText, which would start the timer and write the same
    // draft back.
    m_text = *draft;
    Q_EMIT textChanged(m_text);
    Q_EMIT textReplaced(m_text);
}

// ---- Effects

void ThreadScreenState::playReactions()
{
    // Goes through the reactions on the page and plays at most one effect: each match overwrites
    // the one before, so the last in order wins.
    const qint64 now = Clock::current().nowMs();
    std::optional<std::pair<ScreenEffect, QString>> chosen;
    for (const QString& key : std::as_const(m_folded.order)) {
        const QList<Reaction> list = m_folded.reactions.value(key);
        for (const Reaction& r : list) {
            const QString id = key + QLatin1Char('|') + r.sender + QLatin1Char('|') + r.emoji;
            if (m_reactionsSeen.contains(id)) continue;
            // Noted before the tests below, so a reaction that is too old or has no effect is not
            // looked at again, and one met while effects are off does not play when they are
            // turned on.
            m_reactionsSeen.insert(id);
            const std::optional<ScreenEffect> effect = effectForReaction(r.emoji);
            // The absolute value also admits a reaction stamped slightly ahead of this device's
            // clock.
            if (!effect || qAbs(r.at.toMSecsSinceEpoch() - now) > kReactionWindowMs) continue;
            const auto target = std::find_if(m_folded.visible.cbegin(), m_folded.visible.cend(),
                                             [&](const Message& m) { return m.key() == key; });
            chosen = {*effect, target != m_folded.visible.cend() ? sentWith(target->body()).body : QString()};
        }
    }
    if (chosen && m_open && effectsOn() && m_player && m_player->onScreen()) m_player->play(chosen->first, chosen->second);
}

void ThreadScreenState::playFor(const Message& message)
{
    if (!effectsOn()) return;
    const std::optional<ScreenEffect> effect = effectFor(message.body());
    if (effect && m_player && m_player->onScreen()) m_player->play(*effect, sentWith(message.body()).body);
}

// ---- The composer

void ThreadScreenState::setText(const QString& text)
{
    // An equal text is dropped, so a view that hands back what it was just given causes no signal
    // and no draft save.
    if (text == m_text) return;
    m_text = text;
    Q_EMIT textChanged(m_text);
    textTouched();
}

void ThreadScreenState::selectionMoved()
{
    textTouched();
}

// For text set by the state itself: after a send, for an edit or for a restored draft. The extra
// textReplaced signal sets it apart from setText, and it goes out even when the text is equal.
void ThreadScreenState::replaceText(const QString& text)
{
    m_text = text;
    Q_EMIT textChanged(m_text);
    Q_EMIT textReplaced(m_text);
    textTouched();
}

void ThreadScreenState::textTouched()
{
    if (!m_open || m_editing) return;
    // The timeout reads m_text as it is then, so what is saved is the latest text and not the one
    // that started the timer.
    m_draftTimer->start(kDraftDelayMs);
}

// Puts unsent words back without losing newer ones: "hi" returning to a composer that holds "yo"
// gives "hi", a line break and "yo". A composer that already contains the words is left as it is.
void ThreadScreenState::restoreText(const QString& text)
{
    if (text.isEmpty()) return;
    // During an edit the composer holds the message: the text waits with the earlier one.
    QString& into = m_editing ? m_beforeEdit : m_text;
    QString merged;
    if (into.trimmed().isEmpty()) {
        merged = text;
    } else if (into.contains(text)) {
        return;
    } else {
        merged = text + QLatin1Char('\n') + into;
    }
    if (m_editing) {
        // Only the waiting draft changes; replaceText would overwrite the edit on the screen.
        // cancelEdit brings the merged text out later.
        m_beforeEdit = merged;
    } else {
        replaceText(merged);
    }
}

void ThreadScreenState::addAttachments(const QStringList& paths)
{
    bool added = false;
    for (const QString& path : paths) {
        // Paths beyond the limit are left out: with one place free and three paths given, only the
        // first gets in. The same path may be added twice.
        if (m_attachments.size() >= kMaxAttachments) break;
        m_attachments.append(path);
        added = true;
    }
    if (added) Q_EMIT attachmentsChanged();
}

void ThreadScreenState::removeAttachment(const QString& path)
{
    // Takes out one entry, so a picture added twice stays once.
    if (m_attachments.removeOne(path)) Q_EMIT attachmentsChanged();
}

void ThreadScreenState::setSending(bool sending)
{
    if (m_sending == sending) return;
    m_sending = sending;
    Q_EMIT sendingChanged(sending);
}

void ThreadScreenState::setRecording(std::optional<qint64> limit)
{
    // No value means nothing is being recorded; close() relies on this to decide whether a
    // recording must be cancelled.
    if (m_recording == limit) return;
    m_recording = limit;
    Q_EMIT recordingChanged();
}

void ThreadScreenState::setEditing(std::optional<Message> message)
{
    m_editing = std::move(message);
    Q_EMIT editingChanged();
    // The rows mark the message under edit, so they are stale whenever it changes.
    touchRows();
}

void ThreadScreenState::say(const QString& text, bool danger)
{
    Q_EMIT toastWanted(text, danger);
}

}  // namespace velan
