// The desktop's sync of the channel list with the phone (operation "voice").

#include "core/app_state.h"
#include "core/plain.h"
#include "core/sms.h"
#include "voice/voice.h"
#include "voice/voice_log.h"

namespace velan {

namespace voice_sync {
// The phone's list, or why there is none.
struct SyncAnswer {
    // Set when the phone answered, with the problem then empty; otherwise the problem holds the
    // reason.
    std::optional<QVariantMap> reply;
    QString problem;
};
}  // namespace voice_sync

using voice_sync::SyncAnswer;

namespace {

bool syncHasSeed(const QList<VoiceChannel>& channels, const QString& seed)
{
    return std::any_of(channels.begin(), channels.end(), [&](const VoiceChannel& c) { return c.seed() == seed; });
}

// Joins seeds and names in list order so that two lists can be compared as one string. Order
// counts: the same two channels swapped read as a change.
QString syncKey(const QList<VoiceChannel>& channels)
{
    QString out;
    for (const VoiceChannel& c : channels) out += c.seed() + c.name();
    return out;
}

// Runs detached, so a failure has no caller to reach and is turned into an answer with a problem
// instead. It races the timer in syncPass() for the same completer.
QCoro::Task<> syncAsk(Completer<SyncAnswer> answered)
{
    try {
        const QVariantMap request{{QStringLiteral("op"), QStringLiteral("list")}};
        auto asking = Sms::instance().voiceSync(request);
        const QVariantMap reply = co_await std::move(asking);
        answered.complete(SyncAnswer{reply, QString()});
    } catch (...) {
        answered.complete(SyncAnswer{std::nullopt, errorText(std::current_exception())});
    }
}

// The request is taken by value because the coroutine can outlive the caller's map. A failure is
// just logged; applySync() sends the request again on a later pass if the phone's list still calls
// for it.
QCoro::Task<> syncTell(QVariantMap request)
{
    try {
        auto telling = Sms::instance().voiceSync(request);
        co_await std::move(telling);
    } catch (...) {
        voiceInfo(QStringLiteral("The phone was not told of a voice channel: ") + errorText(std::current_exception()));
    }
}

}  // namespace

void Voice::pushToPhone(QVariantMap request)
{
    spawn(syncTell(std::move(request)));
}

QCoro::Task<> Voice::syncNow()
{
    if (m_world->onPhone()) co_return;
    // Callers that arrive while a pass is running join it; a new one starts when there is none or
    // the last has finished.
    if (!m_syncing.isValid() || m_syncing.isReady()) m_syncing = ::velan::share(syncPass());
    // A copy of the future, so the wait does not depend on the member, which a later call may
    // replace.
    const Future<void> pass = m_syncing;
    co_await pass;
}

QCoro::Task<> Voice::syncPass()
{
    // With no phone paired there is nobody to ask, and the link would only refuse: the pass ends as
    // that refusal would, silently.
    if (m_how.phonePaired && !m_how.phonePaired()) co_return;
    // The object may be destroyed during the wait below, so the members are touched again only
    // after this pointer has been checked.
    QPointer<Voice> self(this);
    const quint64 pass = ++m_syncPasses;
    Completer<SyncAnswer> answered;
    spawn(syncAsk(answered));
    // An answer later than this belongs to a pass that is over; the next one asks anew.
    Clock* clock = &Clock::current();
    // The callback captures the completer and not this, so it can still fire after the object is
    // gone.
    const Clock::TimerId timer = clock->schedule(syncWaitMs, [answered]() mutable {
        answered.complete(SyncAnswer{std::nullopt, QStringLiteral("the phone took too long to answer")});
    });
    const Future<SyncAnswer> waiting = answered.future();
    const SyncAnswer answer = co_await waiting;
    // Done before the check on self, so the timer is cancelled even when the object has gone. The
    // clock itself may have ended during the wait, hence the test.
    if (Clock::isAlive(clock)) clock->cancel(timer);
    if (!self) co_return;
    // Logs a problem when it differs from the last one: three timeouts in a row give one line. A
    // good answer clears the text, so the next failure is logged again.
    if (answer.problem != m_syncProblem) {
        m_syncProblem = answer.problem;
        if (!answer.problem.isEmpty()) voiceInfo(QStringLiteral("The phone did not list its voice channels: ") + answer.problem);
    }
    // A reply is also dropped when the pass count has moved on during the wait.
    if (!answer.reply || pass != m_syncPasses) co_return;
    applySync(*answer.reply);
}

// Removals come first and are saved even if a later part of the reply is malformed. The phone's
// list, name and username are replaced only after the checks on form have passed, so a bad reply
// leaves the previous ones standing.
void Voice::applySync(const QVariantMap& reply)
{
    // Gone on the phone: gone here too, the call in such a channel included.
    bool keptChanged = false;
    const QVariant goneValue = reply.value(QStringLiteral("gone"));
    if (!plain::isNothing(goneValue) && !plain::isList(goneValue)) {
        voiceWarning(QStringLiteral("The phone's forgotten voice channels came in an unknown form"));
        return;
    }
    QStringList gone;
    for (const QVariant& v : goneValue.toList()) {
        // Entries that are not valid seeds and repeats are skipped without rejecting the rest.
        if (plain::isText(v) && VoiceChannel::isSeed(v.toString()) && !gone.contains(v.toString())) gone.append(v.toString());
    }
    for (const QString& seed : std::as_const(gone)) {
        if (!m_gone.contains(seed)) markGone(seed);
        if (syncHasSeed(m_kept, seed)) {
            m_kept.erase(std::remove_if(m_kept.begin(), m_kept.end(), [&](const VoiceChannel& c) { return c.seed() == seed; }),
                         m_kept.end());
            keptChanged = true;
        }
        if (m_session && m_session->channel().seed() == seed) spawn(leave());
    }
    if (keptChanged) keepChannels();

    const QVariant listed = reply.value(QStringLiteral("channels"));
    if (!plain::isNothing(listed) && !plain::isList(listed)) {
        voiceWarning(QStringLiteral("The phone's voice channels came in an unknown form"));
        return;
    }
    QList<VoiceChannel> phone;
    for (const QVariant& item : listed.toList()) {
        if (!plain::isMap(item)) continue;
        const QVariantMap entry = item.toMap();
        const QVariant s = entry.value(QStringLiteral("s"));
        const QVariant n = entry.value(QStringLiteral("n"));
        // An entry without a valid seed and a text name is skipped alone, whereas a group of the
        // wrong type below ends the whole merge.
        if (!plain::isText(s) || !VoiceChannel::isSeed(s.toString()) || !plain::isText(n)) continue;
        const QVariant g = entry.value(QStringLiteral("g"));
        if (!plain::isNothing(g) && !plain::isText(g)) {
            voiceWarning(QStringLiteral("A voice channel of the phone names its group in an unknown form"));
            return;
        }
        // Forgotten here but still listed there: the phone is told to forget it, and leaving it
        // out of the list keeps it from coming back.
        if (m_gone.contains(s.toString())) {
            pushToPhone({{QStringLiteral("op"), QStringLiteral("forget")}, {QStringLiteral("s"), s.toString()}});
            continue;
        }
        const QVariant m = entry.value(QStringLiteral("m"));
        phone.append(VoiceChannel(s.toString(), n.toString(), plain::isText(g) ? std::optional<QString>(g.toString()) : std::nullopt,
                                  plain::isNumber(m) && m.toDouble() == 1.0));
    }
    const QVariant nameValue = reply.value(QStringLiteral("name"));
    const std::optional<QString> name = plain::isText(nameValue) ? std::optional<QString>(nameValue.toString()) : std::nullopt;
    const QVariant user = reply.value(QStringLiteral("u"));
    if (!plain::isNothing(user) && !plain::isText(user)) {
        voiceWarning(QStringLiteral("The phone's username came in an unknown form"));
        return;
    }

    // Must be worked out before the assignments below, which overwrite the old values it compares
    // with.
    const bool changed = keptChanged || syncKey(phone) != syncKey(m_fromPhone) || name != m_phoneName;
    m_fromPhone = phone;
    m_phoneName = name;
    m_phoneUser = plain::isText(user) && !user.toString().isEmpty() ? std::optional<QString>(user.toString()) : std::nullopt;

    // Kept here but not there: offered again on every pass until the phone lists it.
    for (const VoiceChannel& c : std::as_const(m_kept)) {
        // The second test matters because a forgotten channel was left out of the phone's list
        // above; without it, one still kept here would be added right after the request to forget
        // it.
        if (syncHasSeed(phone, c.seed()) || m_gone.contains(c.seed())) continue;
        pushToPhone({{QStringLiteral("op"), QStringLiteral("add")}, {QStringLiteral("s"), c.seed()}, {QStringLiteral("n"), c.name()}});
    }
    if (changed) look();
}

}  // namespace velan
