#pragma once
// Media for the voice tests: peers that make and take SDP texts naming their
// member, keep every candidate, and can be told to wait or to fail.

#include "voice/rtc_media.h"

#include "velan/future.h"

#include <QList>
#include <QStringList>
#include <memory>

namespace velan::test {

class FakePeer : public VoicePeer {
public:
    FakePeer(QString owner, QString to, std::function<void(const IceCandidate&)> onIce);

    // An offer with two media lines (audio and video) and an Opus line without parameters.
    static QString offerFor(const QString& from, const QString& to);

    QCoro::Task<QString> makeOffer() override;
    QCoro::Task<QString> takeOffer(QString sdp) override;
    QCoro::Task<> takeAnswer(QString sdp) override;
    QCoro::Task<> addCandidate(IceCandidate candidate) override;
    QCoro::Task<> close() override;

    // A local candidate of this connection, as the engine would report it.
    void gather(const IceCandidate& candidate) { m_onIce(candidate); }

    QString owner;  // the member whose media made it
    QString to;
    QStringList offersMade;
    QStringList offersTaken;
    QStringList answersTaken;
    QList<IceCandidate> candidates;
    bool closed = false;

private:
    std::function<void(const IceCandidate&)> m_onIce;
};

class FakeMedia : public RtcMedia {
public:
    explicit FakeMedia(QString owner = {}) : owner(std::move(owner)) {}

    QCoro::Task<> start() override;
    QCoro::Task<> stop() override;
    std::shared_ptr<VoicePeer> peer(const QString& id, std::function<void(const IceCandidate&)> onIce) override;

    void setMuted(bool on) override { muted = on; }
    void setDeafened(bool on) override { deafened = on; }
    void setPeerMuted(const QString& id, bool on) override { peerMuted[id] = on; }
    void setPeerVolume(const QString& id, double v) override { peerVolume[id] = v; }
    QCoro::Task<> setInput(QString deviceId) override;
    QCoro::Task<> setOutput(QString deviceId) override;
    QCoro::Task<> setVideo(bool on) override;
    QCoro::Task<> applyLive(VoiceSettings settings) override;
    QMap<QString, double> levels() const override { return {}; }

    // The peers made for `id`, oldest first.
    QList<std::shared_ptr<FakePeer>> peersOf(const QString& id) const;
    std::shared_ptr<FakePeer> lastPeer(const QString& id) const;

    QString owner;
    // The microphone is open: started and not stopped since.
    bool microphone = false;
    int starts = 0;
    int stops = 0;
    bool muted = false;
    bool deafened = false;
    QMap<QString, bool> peerMuted;
    QMap<QString, double> peerVolume;
    QStringList inputs;
    QStringList outputs;
    QList<VoiceSettings> applied;
    // When set, start waits for it; when `startFails`, start fails with that text.
    std::optional<Completer<void>> holdStart;
    std::optional<QString> startFails;
    // When set, turning the camera on or choosing a microphone fails with that text.
    std::optional<QString> videoFails;
    std::optional<QString> inputFails;
    QList<std::shared_ptr<FakePeer>> peers;
};

}  // namespace velan::test
