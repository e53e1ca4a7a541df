/*
 * Stands in for what the controller asks of the rest of the program. A test sets public fields
 * that the overrides read at each call, and what the controller does is recorded in other fields
 * for checking. Messages go out through send, which only records them, and come in through
 * receive, which passes them to the handler the controller registered.
 */
#pragma once
// What the voice controller is started over in tests: a world of groups,
// buddies and peers the test sets, a keychain in memory and preferences in
// memory.

#include "core/app_state.h"
#include "voice/voice.h"
#include "voice/voice_world.h"

#include <QHash>
#include <QSet>

namespace velan::test {

class FakeWorld : public VoiceWorld {
public:
    bool onPhone() const override { return phone; }
    QList<Group> groups() const override { return groupList; }
    std::optional<Buddy> buddy(const QString& id) const override
    {
        for (const Buddy& b : buddies) {
            if (b.id() == id) return b;
        }
        return std::nullopt;
    }
    std::optional<NetPeer> peer(const QString& id) const override
    {
        if (!known.contains(id)) return std::nullopt;
        // Every known peer gets the same key, so peers differ by id alone.
        return NetPeer{id, QByteArray(32, 'k'), std::nullopt, std::nullopt};
    }
    QCoro::Task<Delivery> send(NetPeer peer, Envelope envelope, bool urgent) override
    {
        // Recorded even when `via` is unset. The delivery then names no route and carries a note
        // instead, so a test has to set `via` for a send to look delivered.
        sent.append({peer.id, envelope.body(), urgent});
        Delivery d;
        d.id = envelope.id();
        d.via = via;
        if (!via) d.notes = QStringList{QStringLiteral("the routes are not set up")};
        co_return d;
    }
    QString displayName() const override { return display; }
    std::optional<QString> username() const override { return user; }
    HubCarrier* networkHub() const override { return netHub; }
    void wantHub(bool on) override { wants.append(on); }
    void onReceived(std::function<void(const Received&)> fn) override { hook = std::move(fn); }

    void receive(const QString& from, const QVariantMap& body)
    {
        // Runs the handler at once, inside this call. One must be registered already, since
        // calling an empty std::function throws.
        hook(Received{NetPeer{from, std::nullopt, std::nullopt, std::nullopt}, Envelope(kinds::voice, body), QStringLiteral("hub"), true});
    }

    struct Sent {
        QString to;
        QVariantMap body;
        bool urgent;
    };
    bool phone = false;
    HubCarrier* netHub = nullptr;
    QList<bool> wants;
    QList<Group> groupList;
    QList<Buddy> buddies;
    QSet<QString> known;
    std::optional<QString> via;
    QString display;
    std::optional<QString> user;
    QList<Sent> sent;
    std::function<void(const Received&)> hook;
};

class FakeKeychain : public VoiceKeychain {
public:
    QCoro::Task<std::optional<QString>> read(QString account) override
    {
        if (!items.contains(account)) co_return std::nullopt;
        co_return items.value(account);
    }
    QCoro::Task<bool> write(QString account, QString value) override
    {
        // Counted before the refusal, so failed attempts are included.
        ++writes;
        if (refuse) co_return false;
        items.insert(account, value);
        co_return true;
    }
    QHash<QString, QString> items;
    bool refuse = false;
    int writes = 0;
};

class MemoryPrefs : public PrefsBackend {
public:
    // Hands out a copy. What was stored stays in `values`, so another AppState over the same
    // object can load it.
    QCoro::Task<QMap<QString, QString>> load() override { co_return QMap<QString, QString>(values); }
    void store(const QString& key, const QString& value) override { values.insert(key, value); }
    QMap<QString, QString> values;
};

}  // namespace velan::test
