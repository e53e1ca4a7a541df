/*
 * Ties the voice controller to the app's own services. Calls are forwarded to the shared Net,
 * Groups, Buddies, Me and Sms objects, and the class keeps no data of its own, so each answer
 * reflects their present state. Changes travel the other way, as signals relayed from Net and
 * Groups.
 */
#include "voice/voice_world.h"

#include "core/me/me.h"
#include "core/net/net.h"
#include "core/sms.h"

#include "velan/future.h"

namespace velan {
namespace {

class AppVoiceWorld : public VoiceWorld {
public:
    AppVoiceWorld()
    {
        // Signal is joined to signal, and Qt drops both connections when this object is destroyed.
        connect(&Net::instance(), &Net::changed, this, &VoiceWorld::networkChanged);
        connect(&Groups::instance(), &Groups::changed, this, &VoiceWorld::groupsChanged);
    }

    bool onPhone() const override { return Sms::onPhone(); }
    QList<Group> groups() const override { return Groups::instance().all(); }
    std::optional<Buddy> buddy(const QString& id) const override { return Buddies::instance().byId(id); }
    std::optional<NetPeer> peer(const QString& id) const override { return Net::instance().byId(id); }
    QCoro::Task<Delivery> send(NetPeer peer, Envelope envelope, bool urgent) override
    {
        auto sending = Net::instance().send(std::move(peer), std::move(envelope), false, std::nullopt, urgent);
        co_return co_await std::move(sending);
    }
    QString displayName() const override { return Me::instance().displayName(); }
    std::optional<QString> username() const override { return Me::instance().username(); }
    HubCarrier* networkHub() const override { return Net::instance().hub(); }
    // Returns at once; the request runs detached and its outcome is not reported to the caller.
    void wantHub(bool on) override { spawn(Net::instance().want(QStringLiteral("voice"), on)); }
    void onReceived(std::function<void(const Received&)> hook) override { Net::instance().addHook(std::move(hook)); }
};

}  // namespace

// The caller owns the returned object.
std::unique_ptr<VoiceWorld> appWorld()
{
    return std::make_unique<AppVoiceWorld>();
}

}  // namespace velan
