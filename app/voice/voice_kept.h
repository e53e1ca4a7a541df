#pragma once
// The voice area's stored preferences, read back at start from their JSON
// (read within `maxBytes` and the voice area's nesting limit). Each reader
// keeps what is whole and leaves out the rest; a value of another kind than
// its key keeps reads as nothing, and the caller keeps its defaults.

#include "voice/voice_channel.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace velan::voice_kept {

// Stored preferences larger than this are not read.
inline constexpr qsizetype maxBytes = 4 * 1024 * 1024;

// "voice_channels": a list of channels.
std::optional<QList<VoiceChannel>> channels(const QByteArray& json);
// "voice_seen": when each channel was last looked at, in ms since the epoch.
std::optional<QHash<QString, qint64>> seen(const QByteArray& json);
// "voice_gone": the seeds of channels left, oldest first, each once (where it was last).
std::optional<QStringList> gone(const QByteArray& json);

struct People {
    QHash<QString, double> volumes;  // under "v"
    QSet<QString> silenced;          // under "m"
};
// "voice_people": each person's volume and who is silenced.
std::optional<People> people(const QByteArray& json);

}  // namespace velan::voice_kept
