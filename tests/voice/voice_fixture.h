#pragma once
// Members of a call over the tests' hub: each with its own carrier, route,
// fake media and session on one channel, and raw members that speak the
// room protocol by hand.

#include "fake_media.h"
#include "run_task.h"
#include "test_hub.h"

#include "core/net/hub_carrier.h"
#include "voice/hub_voice_route.h"
#include "voice/voice_channel.h"
#include "voice/voice_session.h"

#include <QJsonObject>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace velan::test {

// A carrier that is up on the hub.
std::unique_ptr<HubCarrier> carrierOn(TestHub& hub, NetKeys keys = NetKeys::generate());

struct CallMember {
    CallMember(TestHub& hub, const VoiceChannel& channel, const QString& name,
               std::optional<QString> username = std::nullopt);
    ~CallMember();

    QString id() const { return carrier->signer().id(); }
    void join();
    // The peer this member's media made last for `other`.
    std::shared_ptr<FakePeer> peerFor(const CallMember& other) const { return media->lastPeer(other.id()); }

    std::unique_ptr<HubCarrier> carrier;
    std::unique_ptr<HubVoiceRoute> route;
    std::shared_ptr<FakeMedia> media;
    std::shared_ptr<VoiceSession> session;
};

// A member in the room without a session: what it hears, opened with the channel key.
struct RawMember {
    RawMember(TestHub& hub, const VoiceChannel& channel);

    QString id() const { return carrier->signer().id(); }
    void join();
    void say(const nlohmann::ordered_json& message);
    // Sealed with another key: it does not open.
    void sayWrongly(const nlohmann::ordered_json& message);
    // The messages heard from `from` so far, in order.
    QList<QVariantMap> heardFrom(const QString& from) const;

    VoiceChannel channel;
    std::unique_ptr<HubCarrier> carrier;
    QList<RoomPacket> packets;
    Subscription listening;
};

// A room frame as the hub would deliver it, from any id it names.
QByteArray roomFrame(const QString& room, const QString& from, const QByteArray& bytes);
QByteArray sealedFor(const VoiceChannel& channel, const nlohmann::ordered_json& message);

}  // namespace velan::test
