#pragma once
// What the voice controller needs of the rest of App: the friend network, the
// groups, the buddies and the user's identity. `appWorld` gives the app's own
// services; tests hand in their own.

#include "core/friends/buddies.h"
#include "core/friends/groups.h"
#include "core/net/switchboard.h"

#include <QObject>
#include <functional>
#include <memory>

namespace velan {

class HubCarrier;

class VoiceWorld : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The installed calls object is the phone's own channel (the phone build).
    virtual bool onPhone() const = 0;
    virtual QList<Group> groups() const = 0;
    virtual std::optional<Buddy> buddy(const QString& id) const = 0;
    virtual std::optional<NetPeer> peer(const QString& id) const = 0;
    // Never fails: what happened is in the delivery.
    virtual QCoro::Task<Delivery> send(NetPeer peer, Envelope envelope, bool urgent) = 0;
    virtual QString displayName() const = 0;
    virtual std::optional<QString> username() const = 0;
    // Phone build: the friend network's own hub carrier, and telling it whether voice wants it.
    virtual HubCarrier* networkHub() const = 0;
    virtual void wantHub(bool on) = 0;
    // Every envelope the friend network accepts.
    virtual void onReceived(std::function<void(const Received&)> hook) = 0;

Q_SIGNALS:
    void networkChanged();
    void groupsChanged();
};

std::unique_ptr<VoiceWorld> appWorld();

}  // namespace velan
