/*
 * Keeps the state behind voice calls: the channels, who is in them, the call in progress, and each
 * person's volume and silence. Starting loads the saved preferences, then follow() picks a hub
 * carrier and puts a route on it, and look() asks who is in each channel; the answers land in
 * m_present and go out as changed(). Joining and leaving set and clear m_session and m_media
 * together. Coroutines that use members after a co_await first test a QPointer to this object,
 * which may have been destroyed meanwhile.
 */
#include "voice/voice.h"

#include "core/app_state.h"
#include "core/plain.h"
#include "shell/ui/shell/shell_screens.h"
#include "voice/voice_identity.h"
#include "voice/voice_json.h"
#include "voice/voice_kept.h"
#include "voice/voice_log.h"

#include <algorithm>

namespace velan {

namespace {

using Json = nlohmann::ordered_json;

// The names under which load() reads and store() writes. With a changed name, what was saved under
// the old one would no longer be found.
const QString voiceChannelsKey = QStringLiteral("voice_channels");
const QString voiceSeenKey = QStringLiteral("voice_seen");
const QString voiceGoneKey = QStringLiteral("voice_gone");
const QString voicePeopleKey = QStringLiteral("voice_people");

// Thrown inside the loading guard: what was read before stays.
class VoiceUnreadable : public Error {
public:
    using Error::Error;
};

// The fallback is itself JSON text, "[]" or "{}", so a preference that was never stored goes
// through the same parser and comes out empty.
QByteArray voiceStored(const AppState& state, const QString& key, const char* fallback)
{
    return state.choice(key, QString::fromLatin1(fallback)).toUtf8();
}

// The value that was read, or the loading stops here.
template <typename T>
T voiceRead(std::optional<T> read, const QString& key)
{
    if (!read) throw VoiceUnreadable(key);
    return std::move(*read);
}

}  // namespace

const QString Voice::keyAccount = QStringLiteral("voice-key");

Voice::Voice(std::unique_ptr<VoiceWorld> world, QObject* parent) : QObject(parent), m_world(std::move(world))
{
    connect(&m_syncTimer, &Timer::timeout, this, [this]() { spawn(syncNow()); });
}

// Members are destroyed before the QObject base drops its connections, so the session is
// disconnected by hand; otherwise a signal from it in between would reach a half-destroyed object.
Voice::~Voice()
{
    for (Subscription& s : m_subs) s.cancel();
    if (m_session) disconnect(m_session.get(), nullptr, this, nullptr);
}

Voice& Voice::instance()
{
    static Voice* voice = new Voice(appWorld());  // lives for the process
    return *voice;
}

void startVoice(AppState* state, VoiceStart how)
{
    Voice& voice = Voice::instance();
    ShellScreens::current().voiceController = &voice;
    spawn(voice.start(state, std::move(how)));
}

// Runs its body once; later calls return at m_started, and their state and options are ignored.
// load() must come before follow(), which off the phone makes a hub connection only if channels()
// has something in it.
QCoro::Task<> Voice::start(AppState* state, VoiceStart how)
{
    if (m_started) co_return;
    m_started = true;
    m_state = state;
    m_how = std::move(how);
    load();
    connect(m_world.get(), &VoiceWorld::networkChanged, this, &Voice::follow);
    if (!m_world->onPhone()) {
        spawn(syncNow());
        m_syncTimer.stop();
        m_syncTimer.start(syncEveryMs);
    }
    connect(m_world.get(), &VoiceWorld::groupsChanged, this, &Voice::look);
    QPointer<Voice> self(this);
    m_world->onReceived([self](const Received& r) {
        if (self) self->received(r);
    });
    follow();
}

// Reads in a fixed order: channels, last-seen times, forgotten seeds, people. The first unreadable
// one ends the loading, so a bad "voice_seen" leaves the channels loaded but the forgotten seeds,
// volumes and silences at their defaults.
void Voice::load()
{
    if (!m_state) return;
    const AppState& state = *m_state;
    try {
        m_kept += voiceRead(voice_kept::channels(voiceStored(state, voiceChannelsKey, "[]")), voiceChannelsKey);
        const QHash<QString, qint64> seen =
            voiceRead(voice_kept::seen(voiceStored(state, voiceSeenKey, "{}")), voiceSeenKey);
        m_seen.insert(seen);
        for (const QString& seed : voiceRead(voice_kept::gone(voiceStored(state, voiceGoneKey, "[]")), voiceGoneKey)) {
            // Removing before appending keeps a repeated seed once, at its latest place, so that
            // trimming from the front drops the oldest.
            m_gone.removeAll(seed);
            m_gone.append(seed);
        }
        while (m_gone.size() > maxGone) m_gone.removeFirst();
        const voice_kept::People people =
            voiceRead(voice_kept::people(voiceStored(state, voicePeopleKey, "{}")), voicePeopleKey);
        m_volumes.insert(people.volumes);
        m_silenced.unite(people.silenced);
    } catch (const VoiceUnreadable& e) {
        voiceWarning(QStringLiteral("A stored voice preference could not be read; the rest keep their defaults: ") + e.text());
    }
}

// ---- channels and rooms

QList<VoiceChannel> Voice::channels() const
{
    QList<VoiceChannel> all;
    for (const Group& g : m_world->groups()) {
        if (!g.gone()) all.append(VoiceChannel::ofGroup(g.id(), g.name()));
    }
    all += m_fromPhone;
    all += m_kept;
    QList<VoiceChannel> out;
    QSet<QString> seeds;
    for (const VoiceChannel& c : std::as_const(all)) {
        // The first entry with a seed wins, so the order above is a ranking: groups, then the
        // phone's channels, then the kept ones. A seed in both m_fromPhone and m_kept is listed
        // once, with the phone's name for it.
        if (seeds.contains(c.seed())) continue;
        seeds.insert(c.seed());
        out.append(c);
    }
    return out;
}

QStringList Voice::inChannel(const VoiceChannel& channel) const
{
    // A room that no look has answered for yet gives an empty list, just as an empty room does.
    return m_present.value(channel.room());
}

// Members reported by the hub are enough. Failing that, the own call counts for its room, except
// while it is reconnecting or after it was left.
bool Voice::live(const VoiceChannel& channel) const
{
    if (!inChannel(channel).isEmpty()) return true;
    return m_session && m_session->channel().room() == channel.room() &&
           m_session->stage() != VoiceSession::Stage::reconnecting && m_session->stage() != VoiceSession::Stage::left;
}

std::optional<QDateTime> Voice::lastActive(const VoiceChannel& channel) const
{
    if (live(channel)) return Clock::current().now();
    const auto it = m_seen.constFind(channel.room());
    if (it == m_seen.constEnd()) return std::nullopt;
    return plain::localTime(*it);
}

std::optional<QString> Voice::me() const
{
    if (!m_route) return std::nullopt;
    return m_route->me();
}

// Safe to call repeatedly: with the carrier unchanged it keeps the route. Off the phone and
// without a hub it starts makeHub() and returns; makeHub() calls it again when the hub exists.
void Voice::follow()
{
    HubCarrier* carrier = nullptr;
    if (m_world->onPhone()) {
        carrier = m_world->networkHub();
    } else {
        // No hub connection while there is nothing to look at.
        if (!m_hub) {
            if (!m_makingHub && !channels().isEmpty()) spawn(makeHub());
            return;
        }
        carrier = m_hub;
        spawn(m_hub->start());
    }
    if (!carrier) return;
    if (m_route && m_route->carrier() == carrier) return;
    // Cancelled before the new route is made, so that late answers from the old carrier no longer
    // change m_present.
    for (Subscription& s : m_subs) s.cancel();
    m_subs.clear();
    // An older route stays with this object for a call still on it.
    m_route = new HubVoiceRoute(carrier, this);
    m_subs.append(m_route->looks().listen([this](const LookResult& r) {
        // Each answer replaces the room's whole member list; an empty one clears it but leaves the
        // last-seen time as it was.
        m_present.insert(r.room, r.members);
        if (!r.members.isEmpty()) saw(r.room);
        Q_EMIT changed();
    }));
    look();
}

void Voice::look()
{
    const QList<VoiceChannel> all = channels();
    // This and follow() call each other without looping: follow() gets back here only after it has
    // made a route, and off the phone that needs m_hub, which makes this test fail.
    if (!m_world->onPhone() && !m_hub && !all.isEmpty()) {
        follow();
        return;
    }
    if (!m_route) return;
    if (m_world->onPhone()) m_world->wantHub(!all.isEmpty());
    if (HubCarrier* carrier = m_route->carrier()) {
        for (const VoiceChannel& c : all) carrier->look(c.room(), c.token());
    }
    Q_EMIT changed();
}

QCoro::Task<> Voice::makeHub()
{
    QPointer<Voice> self(this);
    // Set before the first suspension, so calls of follow() that come while the keys are being
    // found don't start a second hub.
    m_makingHub = true;
    auto finding = voiceIdentity(m_how.keychain, m_state);
    const NetKeys keys = co_await std::move(finding);
    if (!self) co_return;
    m_makingHub = false;
    if (!m_hub) m_hub = new HubCarrier(KeysSigner(keys), m_how.hubUrl, this);
    follow();
}

// ---- calls

QCoro::Task<> Voice::join(VoiceChannel channel)
{
    // Both checks throw before anything is changed, so a call already running survives a join that
    // can't start.
    if (!m_route) throw VoiceStateError(QStringLiteral("The relay server isn't connected."));
    if (!m_how.makeMedia) throw VoiceStateError(QStringLiteral("This copy of the app can't make calls."));
    if (m_session && m_session->channel().room() == channel.room()) co_return;
    QPointer<Voice> self(this);
    // Each join takes a new number. If a join of room A takes 1 and waits in leave() while a join
    // of room B takes 2, A wakes up to find 1 != 2 and returns without making a session.
    const quint64 ticket = ++m_joins;
    auto leaving = leave();
    co_await std::move(leaving);
    // A later join took over while the last call was ending.
    if (!self || ticket != m_joins) co_return;

    if (m_ringing && m_ringing->channel.room() == channel.room()) m_ringing.reset();
    const VoiceSettings s = settings();
    std::shared_ptr<RtcMedia> media = m_how.makeMedia(s, m_how.iceServers);
    if (!media) throw VoiceStateError(QStringLiteral("This copy of the app can't make calls."));
    // Put on the fresh media before the session exists, so the choices made in earlier calls hold
    // from the start. The clamp matters for values from load(), which inserts them as read,
    // whereas setVolume() has already limited its own.
    for (auto it = m_volumes.cbegin(); it != m_volumes.cend(); ++it) media->setPeerVolume(it.key(), std::clamp(it.value(), 0.0, 2.0));
    for (const QString& id : std::as_const(m_silenced)) media->setPeerMuted(id, true);

    // With no name of any kind the call is named with the empty text, never "@" alone.
    const std::optional<QString> ownUser = m_world->username();
    QString name;
    if (m_phoneName) name = *m_phoneName;
    else if (!m_world->displayName().isEmpty()) name = m_world->displayName();
    else if (ownUser && !ownUser->isEmpty()) name = QStringLiteral("@") + *ownUser;
    // Name and username come from the same source: with a phone name set, the phone's username is
    // used even if it is empty, rather than mixing in the local one.
    const std::optional<QString> username = m_phoneName ? m_phoneUser : ownUser;
    // Music mode overrides both stored choices: it takes the highest bitrate and stereo whatever
    // kbps and stereo say.
    const int kbps = s.music ? VoiceSettings::maxKbps : s.kbps;
    const bool stereo = s.music || s.stereo;

    auto session = std::make_shared<VoiceSession>(channel, kbps, media, name, m_route, stereo, username);
    // Set before the join is awaited, so that leave() or a later join can find and end a call that
    // is still connecting.
    m_session = session;
    m_media = media;
    saw(channel.room());
    connect(session.get(), &VoiceSession::changed, this, &Voice::changed);
    // The raw pointer serves only for the comparison in callEnded(). Capturing the shared pointer
    // in a connection of the session itself would keep the session alive.
    connect(session.get(), &VoiceSession::ended, this, [this, raw = session.get()](const QString& why) { callEnded(raw, why); });
    Q_EMIT changed();

    // The exception is carried out of the handler because C++ forbids co_await inside a catch
    // block, and the cleanup below has to await leave().
    std::exception_ptr failure;
    try {
        auto joining = session->join();
        co_await std::move(joining);
    } catch (...) {
        failure = std::current_exception();
    }
    // Ended by a later join: that one is the call now.
    if (!self || m_session != session) co_return;
    // Reaching this with a failure means the failed session is still the current one. It is taken
    // down first, then the user is told through notice() and the caller through JoinFailed.
    if (!failure) co_return;
    auto ending = leave();
    co_await std::move(ending);
    const QString text = errorText(failure);
    voiceWarning(QStringLiteral("A join failed: ") + text);
    if (self) Q_EMIT notice(QStringLiteral("Couldn't join: ") + text);
    throw JoinFailed(text);
}

// Without a call this just emits changed().
QCoro::Task<> Voice::leave()
{
    QPointer<Voice> self(this);
    // The members are emptied before the wait, so code running meanwhile sees no call and a second
    // leave() finds nothing to end. The local pointer keeps the session alive until its own
    // leave() is done.
    std::shared_ptr<VoiceSession> session = std::move(m_session);
    m_session.reset();
    m_media.reset();
    if (session) {
        // Disconnected first, so an ended signal sent while leaving doesn't come back into
        // callEnded().
        disconnect(session.get(), nullptr, this, nullptr);
        auto leaving = session->leave();
        co_await std::move(leaving);
    }
    if (self) Q_EMIT changed();
}

void Voice::callEnded(VoiceSession* session, const QString& why)
{
    // A session that has already been replaced or left must not end the current call.
    if (m_session.get() != session) return;
    spawn(leave());
    Q_EMIT notice(QStringLiteral("The call ended: ") + why);
}

QCoro::Task<VoiceChannel> Voice::make(QString name)
{
    // Surrounding spaces are dropped, and a name with nothing else, such as "  ", becomes "Voice".
    QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) trimmed = QStringLiteral("Voice");
    const VoiceChannel channel = VoiceChannel::make(trimmed);
    m_kept.append(channel);
    keep();
    if (!m_world->onPhone()) {
        pushToPhone({{QStringLiteral("op"), QStringLiteral("add")},
                     {QStringLiteral("s"), channel.seed()},
                     {QStringLiteral("n"), channel.name()}});
    }
    co_return channel;
}

QCoro::Task<> Voice::forget(VoiceChannel channel)
{
    QPointer<Voice> self(this);
    if (m_session && m_session->channel().room() == channel.room()) {
        auto leaving = leave();
        co_await std::move(leaving);
        if (!self) co_return;
    }
    const QString seed = channel.seed();
    // The seed is recorded as forgotten, then removed from both lists; left in either one,
    // channels() would go on listing it.
    markGone(seed);
    m_kept.erase(std::remove_if(m_kept.begin(), m_kept.end(), [&](const VoiceChannel& c) { return c.seed() == seed; }),
                 m_kept.end());
    m_fromPhone.erase(std::remove_if(m_fromPhone.begin(), m_fromPhone.end(),
                                     [&](const VoiceChannel& c) { return c.seed() == seed; }),
                      m_fromPhone.end());
    if (!m_world->onPhone()) pushToPhone({{QStringLiteral("op"), QStringLiteral("forget")}, {QStringLiteral("s"), seed}});
    if (m_route) m_route->unlook(channel.room());
    m_present.remove(channel.room());
    // Comes last because keep() also runs look(), which would ask about this room again if the
    // channel were still listed.
    keep();
}

// Clears the ring on this side only; nothing is sent from here.
void Voice::dismissRing()
{
    m_ringing.reset();
    Q_EMIT changed();
}

// ---- settings and people

VoiceSettings Voice::settings() const
{
    return VoiceSettings::of(m_state);
}

QCoro::Task<QList<MediaDevice>> Voice::devices(QString kind)
{
    // Having no lister and failing to list both give an empty list; a failure is logged but
    // doesn't reach the caller.
    if (!m_how.devices) co_return QList<MediaDevice>();
    try {
        auto listing = m_how.devices(std::move(kind));
        co_return co_await std::move(listing);
    } catch (...) {
        voiceWarning(QStringLiteral("The devices could not be listed: ") + errorText(std::current_exception()));
    }
    co_return QList<MediaDevice>();
}

QCoro::Task<> Voice::settingsChanged()
{
    // The local copy keeps the media alive through the wait, even if leave() resets m_media in the
    // meantime.
    if (std::shared_ptr<RtcMedia> media = m_media) {
        auto applying = media->applyLive(settings());
        co_await std::move(applying);
    }
}

QCoro::Task<> Voice::useInput(QString deviceId)
{
    return useDevice(QStringLiteral("voice_input"), std::move(deviceId), true);
}

QCoro::Task<> Voice::useOutput(QString deviceId)
{
    return useDevice(QStringLiteral("voice_output"), std::move(deviceId), false);
}

QCoro::Task<> Voice::useDevice(QString key, QString deviceId, bool input)
{
    QPointer<Voice> self(this);
    // Saved before the switch, so the choice stays for later calls when there is no call now or
    // the switch fails.
    if (m_state) m_state->set(key, deviceId);
    if (std::shared_ptr<RtcMedia> media = m_media) {
        auto switching = input ? media->setInput(deviceId) : media->setOutput(deviceId);
        co_await std::move(switching);
    }
    if (self) Q_EMIT changed();
}

double Voice::volumeOf(const QString& id) const
{
    return m_volumes.value(id, 1.0);
}

bool Voice::silenced(const QString& id) const
{
    return m_silenced.contains(id);
}

// The range is 0 to 2, with 1 for someone never adjusted, so 2.5 is stored as 2. Outside a call
// the value is just kept, and join() applies it to the next one.
void Voice::setVolume(const QString& id, double volume)
{
    const double v = std::clamp(volume, 0.0, 2.0);
    m_volumes.insert(id, v);
    if (m_media) m_media->setPeerVolume(id, v);
    keepPeople();
}

void Voice::setSilenced(const QString& id, bool on)
{
    if (on) m_silenced.insert(id);
    else m_silenced.remove(id);
    if (m_media) m_media->setPeerMuted(id, on);
    keepPeople();
}

// ---- what is kept

void Voice::store(const QString& key, const QByteArray& json)
{
    if (m_state) m_state->set(key, QString::fromUtf8(json));
}

void Voice::keep()
{
    keepChannels();
    look();
}

// Writes m_kept alone, as groups and the phone's channels have their own sources. It doesn't look
// again; keep() adds that.
void Voice::keepChannels()
{
    Json list = Json::array();
    for (const VoiceChannel& c : std::as_const(m_kept)) list.push_back(c.toJson());
    store(voiceChannelsKey, voice_json::write(list));
}

void Voice::keepPeople()
{
    Json volumes = Json::object();
    QStringList ids = m_volumes.keys();
    // Hash order can differ between runs and this JSON type keeps insertion order, so sorting
    // gives the same text for the same content.
    ids.sort();
    for (const QString& id : std::as_const(ids)) volumes[id.toStdString()] = m_volumes.value(id);
    QStringList muted = m_silenced.values();
    muted.sort();
    Json list = Json::array();
    for (const QString& id : std::as_const(muted)) list.push_back(id.toStdString());
    Json people = Json::object();
    people["v"] = volumes;
    people["m"] = list;
    store(voicePeopleKey, voice_json::write(people));
    Q_EMIT changed();
}

// Stamps the room with the current time and rewrites the whole map. Called on joining and for each
// look answer that has members.
void Voice::saw(const QString& room)
{
    m_seen.insert(room, Clock::current().nowMs());
    QStringList rooms = m_seen.keys();
    rooms.sort();
    Json seen = Json::object();
    for (const QString& r : std::as_const(rooms)) seen[r.toStdString()] = m_seen.value(r);
    store(voiceSeenKey, voice_json::write(seen));
}

void Voice::markGone(const QString& seed)
{
    // Marking a seed again moves it to the end: with A, B, C stored, marking A gives B, C, A, and
    // B is then the first to be dropped at the limit.
    m_gone.removeAll(seed);
    m_gone.append(seed);
    while (m_gone.size() > maxGone) m_gone.removeFirst();
    keepGone();
}

void Voice::unmarkGone(const QString& seed)
{
    // Writes only if the seed was really there, which spares the store a needless change.
    if (m_gone.removeAll(seed) > 0) keepGone();
}

void Voice::keepGone()
{
    Json list = Json::array();
    // Not sorted, unlike the people and the last-seen times: the order is the age, and trimming
    // relies on it after the next load.
    for (const QString& s : std::as_const(m_gone)) list.push_back(s.toStdString());
    store(voiceGoneKey, voice_json::write(list));
}

}  // namespace velan
