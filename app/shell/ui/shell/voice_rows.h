#pragma once
// What the conversation list shows of the voice channels and how it joins one.
// The voice area serves it (`ShellScreens::current().voiceRows`); without a
// server the list shows no channels. Rows are facts the list paints; it asks
// for them again each time `changed()` is sent.

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

namespace velan {

struct VoiceRowFacts {
    QString room;                    // the row's key is "voice-" + room
    QString name;
    bool group = false;              // a group's channel ("users" badge) rather than "headphones"
    bool connected = false;          // the running call is in this channel
    int present = 0;                 // people in it, the user counted when connected; 0: not live
    QString subtitle;                // who is in it, or "Nobody here · hop in any time"
    std::optional<QDateTime> last;   // last active; none when never seen active
    qint64 lastMs = 0;               // the same in ms since the epoch, 0 when never
    bool operator==(const VoiceRowFacts&) const = default;
};

class VoiceRows : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The channels, in any order (the list sorts them by `lastMs`).
    virtual QList<VoiceRowFacts> rows() const = 0;
    // Joins a channel; fails with the failure the user is shown after "Couldn't join: ".
    virtual QCoro::Task<> join(QString room) = 0;

Q_SIGNALS:
    void changed();
};

}  // namespace velan
