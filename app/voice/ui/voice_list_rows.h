#pragma once
// The voice channels as the conversation list shows them, served from the
// voice controller. The facts are kept and `changed()` is sent only when one
// of them changed: the controller announces far more than the list shows
// (each member's mute, every volume), and a live channel's "last active"
// moves with the clock without anything to repaint.

#include "shell/ui/shell/voice_rows.h"

#include <QPointer>

namespace velan {

class Voice;
class VoiceChannel;

class VoiceListRows : public VoiceRows {
    Q_OBJECT
public:
    explicit VoiceListRows(Voice& voice, QObject* parent = nullptr);

    QList<VoiceRowFacts> rows() const override;
    // Fails with VoiceStateError when the channel is gone or no call can start. A join that
    // failed once under way ends quietly: the controller has told the user already.
    QCoro::Task<> join(QString room) override;

    // What the row of `channel` shows now.
    static VoiceRowFacts factsOf(const Voice& voice, const VoiceChannel& channel);

private:
    void refresh();

    QPointer<Voice> m_voice;
    QList<VoiceRowFacts> m_rows;
};

}  // namespace velan
