/*
 * Builds the members of a call from the bottom up: a carrier accepted by the hub, then either a
 * route, media and session, or just a listener that collects room packets. Raw members seal their
 * own messages, so a test can also send one that the others cannot open.
 */
#include "voice_fixture.h"

#include "core/net/net_crypto.h"
#include "voice/voice_json.h"

namespace velan::test {

std::unique_ptr<HubCarrier> carrierOn(TestHub& hub, NetKeys keys)
{
    auto carrier = std::make_unique<HubCarrier>(KeysSigner(std::move(keys)), hub.url());
    runTask(carrier->start());
    HubCarrier* c = carrier.get();
    waitUntil([c] { return c->isAccepted(); }, 10000, "carrier accepted");
    return carrier;
}

// Members are initialised in the order the struct declares them, and each needs the earlier ones:
// the route the carrier, the session both media and route.
CallMember::CallMember(TestHub& hub, const VoiceChannel& channel, const QString& name, std::optional<QString> username)
    : carrier(carrierOn(hub)),
      route(std::make_unique<HubVoiceRoute>(carrier.get())),
      media(std::make_shared<FakeMedia>(carrier->signer().id())),
      session(std::make_shared<VoiceSession>(channel, 64, media, name, route.get(), false, std::move(username)))
{
}

CallMember::~CallMember()
{
    // Taken down from the top, as the session was given a bare pointer to the route and the route
    // one to the carrier.
    session.reset();
    route.reset();
    carrier.reset();
}

void CallMember::join()
{
    runTask(session->join());
}

RawMember::RawMember(TestHub& hub, const VoiceChannel& channel) : channel(channel), carrier(carrierOn(hub))
{
    // The handler holds `this`, so the object must stay where it was built.
    listening = carrier->roomPackets().listen([this](const RoomPacket& p) { packets.append(p); });
}

void RawMember::join()
{
    runTask(carrier->join(channel.room(), channel.token()));
}

void RawMember::say(const nlohmann::ordered_json& message)
{
    carrier->sendRoom(channel.room(), sealedFor(channel, message));
}

void RawMember::sayWrongly(const nlohmann::ordered_json& message)
{
    carrier->sendRoom(channel.room(), NetCrypto::seal(NetCrypto::randomBytes(32), voice_json::write(message)));
}

QList<QVariantMap> RawMember::heardFrom(const QString& from) const
{
    QList<QVariantMap> out;
    for (const RoomPacket& p : packets) {
        if (p.from != from) continue;
        const auto opened = NetCrypto::open(channel.key(), p.bytes);
        // Packets that do not open or parse are skipped silently, so an empty result can also mean
        // that something unreadable came.
        if (!opened) continue;
        const auto value = voice_json::read(*opened, 1 << 20);
        if (value) out.append(value->toMap());
    }
    return out;
}

QByteArray roomFrame(const QString& room, const QString& from, const QByteArray& bytes)
{
    return QByteArray(1, char(0x02)) + NetCrypto::idBytes(room) + NetCrypto::idBytes(from) + bytes;
}

QByteArray sealedFor(const VoiceChannel& channel, const nlohmann::ordered_json& message)
{
    return NetCrypto::seal(channel.key(), voice_json::write(message));
}

}  // namespace velan::test
