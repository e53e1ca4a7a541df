#pragma once
// Username contacts: people found by their username in the account directory
// rather than by number, reached over the hub only.
//
// A request is a "hello" envelope carrying the asker's key and profile;
// answers, ends and profile updates are "buddy" envelopes. The list is kept
// on the phone as one JSON text. On this program there is no username of our
// own, so `add` stops at its first check, and nothing is kept or sent.

#include "core/me/me.h"
#include "core/net/switchboard.h"

#include <QObject>
#include <memory>

#include <nlohmann/json_fwd.hpp>

namespace velan {

namespace test {
class BuddiesTestPeer;
}  // namespace test

class Buddy {
public:
    Buddy(QString username, QString id, QString key, QString name, QString bio, QString state, qint64 added);
    static Buddy from(const QVariantMap& map);

    const QString& username() const { return m_username; }
    const QString& id() const { return m_id; }  // the buddy's network id
    const QString& key() const { return m_key; }
    const QString& name() const { return m_name; }
    const QString& bio() const { return m_bio; }
    // "asked" (I asked), "invited" (they asked me) or "yes".
    const QString& state() const { return m_state; }
    qint64 added() const { return m_added; }

    // The name, else "@" and the username.
    QString shown() const;
    Buddy copyWith(std::optional<QString> name = std::nullopt, std::optional<QString> bio = std::nullopt,
                   std::optional<QString> state = std::nullopt) const;
    // {"u", "i", "k", "n", "b", "s", "a"}.
    nlohmann::ordered_json toJson() const;

private:
    QString m_username;
    QString m_id;
    QString m_key;
    QString m_name;
    QString m_bio;
    QString m_state;
    qint64 m_added = 0;
};

// An envelope that came in, with its sender's network id.
struct FromBuddy {
    Envelope envelope;
    QString from;
};

// What Buddies needs of the identity, the phone and the friend network.
class BuddiesPort {
public:
    virtual ~BuddiesPort() = default;
    virtual Broadcast<FromBuddy>& received() = 0;
    virtual Broadcast<FromBuddy>& hellos() = 0;
    virtual std::optional<QString> username() = 0;
    virtual QString displayName() = 0;
    virtual QString bio() = 0;
    virtual QCoro::Task<std::optional<WhoIs>> whois(QString username) = 0;
    // This account's network id and public key (base64).
    virtual QCoro::Task<WhoIs> me() = 0;
    virtual QCoro::Task<> keep(QString json) = 0;
    // Only over the hub; true when a route took it.
    virtual QCoro::Task<bool> send(QString id, Envelope envelope, bool sealed = true) = 0;
};

class Buddies : public QObject {
    Q_OBJECT
public:
    explicit Buddies(std::unique_ptr<BuddiesPort> port, QObject* parent = nullptr);
    ~Buddies() override;
    static Buddies& instance();
    static std::unique_ptr<BuddiesPort> appPort();

    const QList<Buddy>& all() const { return m_buddies; }
    QList<Buddy> friends() const;
    QList<Buddy> requests() const;
    QList<Buddy> asked() const;
    std::optional<Buddy> byId(const QString& id) const;

    // Fails with MeError when there is no one to ask.
    QCoro::Task<Buddy> add(QString username);
    QCoro::Task<Buddy> accept(Buddy buddy);
    QCoro::Task<> decline(Buddy buddy);
    QCoro::Task<> remove(Buddy buddy);
    QCoro::Task<> shareProfile();

Q_SIGNALS:
    void changed();

private:
    QVariantMap profile() const;
    friend class test::BuddiesTestPeer;
    void put(const Buddy& buddy);
    QCoro::Task<> save();
    QList<Buddy> inState(const QString& state) const;

    std::unique_ptr<BuddiesPort> m_port;
    QList<Buddy> m_buddies;  // in the order added; a replaced buddy moves to the end
};

}  // namespace velan
