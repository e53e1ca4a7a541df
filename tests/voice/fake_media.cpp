/*
 * Stands in for the media engine in voice tests: calls leave their trace in public lists, counters
 * and flags that a test reads afterwards, and no sound or picture is handled. FakeMedia hands out
 * FakePeer objects and keeps a shared pointer to each, so a test can still inspect a peer after
 * its user has dropped it. Waits and failures are set up beforehand in optional fields, which are
 * read when the call runs.
 */
#include "fake_media.h"

#include "velan/error.h"

namespace velan::test {

FakePeer::FakePeer(QString owner, QString to, std::function<void(const IceCandidate&)> onIce)
    : owner(std::move(owner)), to(std::move(to)), m_onIce(std::move(onIce))
{
}

QString FakePeer::offerFor(const QString& from, const QString& to)
{
    // Both names go into one arg call, so a "%2" inside the first name is not replaced by the
    // second.
    return QStringLiteral("v=0\r\no=%1 to %2\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=rtpmap:111 opus/48000/2\r\n"
                          "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=rtpmap:96 VP8/90000\r\n")
        .arg(from, to);
}

QCoro::Task<QString> FakePeer::makeOffer()
{
    const QString sdp = offerFor(owner, to);
    offersMade.append(sdp);
    co_return sdp;
}

QCoro::Task<QString> FakePeer::takeOffer(QString sdp)
{
    offersTaken.append(sdp);
    co_return QStringLiteral("v=0\r\no=answer from %1 to %2\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=rtpmap:111 opus/48000/2\r\n")
        .arg(owner, to);
}

QCoro::Task<> FakePeer::takeAnswer(QString sdp)
{
    answersTaken.append(sdp);
    co_return;
}

QCoro::Task<> FakePeer::addCandidate(IceCandidate candidate)
{
    candidates.append(candidate);
    co_return;
}

QCoro::Task<> FakePeer::close()
{
    closed = true;
    co_return;
}

QCoro::Task<> FakeMedia::start()
{
    ++starts;
    // The start is already counted here, so a test can see a held start. startFails is read after
    // the wait and can still be set during it; a failed start leaves microphone unchanged.
    if (holdStart) {
        const Future<void> held = holdStart->future();
        co_await held;
    }
    if (startFails) throw Error(*startFails);
    microphone = true;
}

QCoro::Task<> FakeMedia::stop()
{
    ++stops;
    microphone = false;
    co_return;
}

std::shared_ptr<VoicePeer> FakeMedia::peer(const QString& id, std::function<void(const IceCandidate&)> onIce)
{
    auto p = std::make_shared<FakePeer>(owner, id, std::move(onIce));
    peers.append(p);
    return p;
}

QCoro::Task<> FakeMedia::setInput(QString deviceId)
{
    // A refused device is not recorded.
    if (inputFails) throw Error(*inputFails);
    inputs.append(deviceId);
    co_return;
}

QCoro::Task<> FakeMedia::setOutput(QString deviceId)
{
    outputs.append(deviceId);
    co_return;
}

QCoro::Task<> FakeMedia::setVideo(bool on)
{
    // Turning the camera off succeeds even with videoFails set.
    if (on && videoFails) throw Error(*videoFails);
    co_return;
}

QCoro::Task<> FakeMedia::applyLive(VoiceSettings settings)
{
    applied.append(settings);
    co_return;
}

QList<std::shared_ptr<FakePeer>> FakeMedia::peersOf(const QString& id) const
{
    QList<std::shared_ptr<FakePeer>> out;
    for (const auto& p : peers) {
        if (p->to == id) out.append(p);
    }
    return out;
}

std::shared_ptr<FakePeer> FakeMedia::lastPeer(const QString& id) const
{
    const auto all = peersOf(id);
    return all.isEmpty() ? nullptr : all.last();
}

}  // namespace velan::test
