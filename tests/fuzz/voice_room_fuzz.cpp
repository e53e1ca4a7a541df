// Signalling in a voice channel's room, as another member sends it: each line
// of the input is one JSON message ("me", "offer", "answer", "ice"), sealed with
// the channel's key and handed to a call in the room as the hub carrier hands
// on what the hub delivers (the carrier's reading of the hub's frames has a
// harness of its own). The call joined the room through the tests' hub once for
// the run, with fake media as in the voice tests; before each input the other
// member leaves and comes back, so each input meets it afresh. "@me" in a line
// stands for the call's own member id. The call takes each message or drops it.

#include "core/net/hub_carrier.h"
#include "core/net/net_crypto.h"
#include "fake_media.h"
#include "fuzz_support.h"
#include "test_hub.h"
#include "voice/hub_voice_route.h"
#include "voice/voice_channel.h"
#include "voice/voice_session.h"

#include <cstdlib>
#include <functional>
#include <memory>

namespace {

// Turns of the event loop, each waiting a little for the sockets, until `done`.
bool voiceRoomTurns(int turns, const std::function<bool()>& done)
{
    for (int i = 0; i < turns; ++i) {
        if (done()) return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return done();
}

std::unique_ptr<velan::HubCarrier> voiceRoomCarrier(velan::test::TestHub& hub)
{
    auto carrier = std::make_unique<velan::HubCarrier>(velan::KeysSigner(velan::NetKeys::generate()), hub.url());
    velan::spawn(carrier->start());
    if (!voiceRoomTurns(5000, [&] { return carrier->isAccepted(); })) std::abort();
    return carrier;
}

// The hub, the member that speaks and the call that hears it, once for the run.
struct VoiceRoom {
    VoiceRoom()
    {
        if (!hub.listen()) std::abort();
        speaker = voiceRoomCarrier(hub);
        listener = voiceRoomCarrier(hub);
        route = std::make_unique<velan::HubVoiceRoute>(listener.get());
        bool joined = false;
        velan::share(speaker->join(channel.room(), channel.token())).onReady([&] { joined = true; });
        if (!voiceRoomTurns(5000, [&] { return joined; })) std::abort();
        session = std::make_unique<velan::VoiceSession>(channel, 64, media, QStringLiteral("Ada"), route.get(), false,
                                                        std::nullopt);
        const velan::Future<void> joining = velan::share(session->join());
        if (!voiceRoomTurns(5000, [&] { return joining.isReady(); }) || joining.hasFailed()) std::abort();
    }

    velan::test::TestHub hub;
    const velan::VoiceChannel channel = velan::VoiceChannel::make(QStringLiteral("Room"));
    std::unique_ptr<velan::HubCarrier> speaker;
    std::unique_ptr<velan::HubCarrier> listener;
    std::unique_ptr<velan::HubVoiceRoute> route;
    std::shared_ptr<velan::test::FakeMedia> media = std::make_shared<velan::test::FakeMedia>();
    std::unique_ptr<velan::VoiceSession> session;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    velan::fuzz::needApplication();
    static VoiceRoom* room = new VoiceRoom();  // lives for the run
    const QString own = room->listener->signer().id();
    const QString other = room->speaker->signer().id();
    const QString name = room->channel.room();

    room->listener->roomEvents().add(velan::RoomEvent{name, std::nullopt, other});
    room->listener->roomEvents().add(velan::RoomEvent{name, other, std::nullopt});
    velan::fuzz::turnLoop(2);
    if (!room->session->member(other) || !room->session->joined()) std::abort();

    for (QByteArray line : velan::fuzz::linesOf(data, size)) {
        line.replace("@me", own.toUtf8());
        const QByteArray sealed = velan::NetCrypto::seal(room->channel.key(), line);
        // The hub sends no message longer than this: its kind, the room, the sender and the bytes.
        if (1 + 16 + 16 + sealed.size() > velan::HubCarrier::maxMessage) continue;
        room->listener->roomPackets().add(velan::RoomPacket{sealed, other, name});
    }
    velan::fuzz::turnLoop(4);
    return 0;
}
