/*
 * Turns the controller's channels into rows for the conversation list. Construction and each
 * change signal run refresh(), which works out the facts of every channel and keeps and announces
 * them only if the visible part differs. rows() returns that kept list without asking the
 * controller, while join() looks its channel up anew by room.
 */
#include "voice/ui/voice_list_rows.h"

#include "voice/voice.h"
#include "voice/voice_log.h"

namespace velan {

namespace {

// A live row's "last active" is the moment it was read; the row shows "Live" instead, so it is no change.
QList<VoiceRowFacts> voiceListRowsShown(QList<VoiceRowFacts> rows)
{
    // Works on a copy, so the kept rows still hold their real times.
    for (VoiceRowFacts& f : rows) {
        if (f.present > 0) {
            f.last.reset();
            f.lastMs = 0;
        }
    }
    return rows;
}

QString voiceListRowsNames(const Voice& voice, const QStringList& ids)
{
    QStringList names;
    names.reserve(ids.size());
    for (const QString& id : ids) names.append(voice.nameOf(id));
    return names.join(QStringLiteral(", "));
}

}  // namespace

VoiceListRows::VoiceListRows(Voice& voice, QObject* parent) : VoiceRows(parent), m_voice(&voice)
{
    connect(&voice, &Voice::changed, this, &VoiceListRows::refresh);
    refresh();
}

QList<VoiceRowFacts> VoiceListRows::rows() const
{
    return m_rows;
}

VoiceRowFacts VoiceListRows::factsOf(const Voice& voice, const VoiceChannel& channel)
{
    VoiceRowFacts f;
    f.room = channel.room();
    f.name = channel.name();
    f.group = channel.group().has_value();
    const VoiceSession* session = voice.session();
    f.connected = session && session->channel().room() == channel.room();
    QStringList others;
    if (f.connected) {
        for (const VoiceMember& m : session->members()) others.append(m.id());
        // The members listed don't include the user, hence the one added: alone in the call gives
        // present 1 and "just you", two others give 3.
        f.present = int(others.size()) + 1;
        f.subtitle = others.isEmpty() ? QStringLiteral("You're in · just you")
                                      : QStringLiteral("You're in · ") + voiceListRowsNames(voice, others);
    } else {
        const QStringList present = voice.inChannel(channel);
        f.present = int(present.size());
        f.subtitle = present.isEmpty() ? QStringLiteral("Nobody here · hop in any time") : voiceListRowsNames(voice, present);
    }
    f.last = voice.lastActive(channel);
    f.lastMs = f.last ? f.last->toMSecsSinceEpoch() : 0;
    return f;
}

void VoiceListRows::refresh()
{
    if (!m_voice) return;
    QList<VoiceRowFacts> now;
    for (const VoiceChannel& c : m_voice->channels()) now.append(factsOf(*m_voice, c));
    // A difference only in a live row's time ends here, so m_rows may hold an older time for it
    // until something visible changes.
    if (voiceListRowsShown(now) == voiceListRowsShown(m_rows)) return;
    m_rows = std::move(now);
    Q_EMIT changed();
}

QCoro::Task<> VoiceListRows::join(QString room)
{
    QPointer<Voice> voice = m_voice;
    if (!voice) throw VoiceStateError(QStringLiteral("Voice isn't running."));
    std::optional<VoiceChannel> channel;
    for (const VoiceChannel& c : voice->channels()) {
        if (c.room() == room) channel = c;
    }
    if (!channel) throw VoiceStateError(QStringLiteral("That channel is gone."));
    // Only JoinFailed is absorbed; other errors of the join reach the caller, like the two thrown
    // above.
    try {
        auto joining = voice->join(*channel);
        co_await std::move(joining);
    } catch (const JoinFailed&) {
        voiceInfo(QStringLiteral("A join from the conversation list failed once under way"));
    }
}

}  // namespace velan
