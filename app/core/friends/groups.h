#pragma once
// The app's own group chats: groups of friends that talk over the friend
// network instead of group SMS.
//
// The phone keeps each group (its state and a thread, so the group shows in
// the conversation list). Every change by an admin raises the version, is
// saved, leaves a note in the thread and is told to the other members as a
// "group" envelope carrying the state. On this program the phone refuses the
// group operations from here and nothing loads the groups, so the list stays
// empty.

#include "core/net/switchboard.h"
#include "velan/error.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

#include <nlohmann/json.hpp>

namespace velan {

// A check of a group operation failed; nothing was sent or stored.
class GroupStateError : public Error {
public:
    using Error::Error;
};

class GroupMember {
public:
    // Reads both the saved form {"i", "k", "a"} and the long one {"id", "key", "address", ...}.
    static GroupMember from(const QVariantMap& map);

    const QString& id() const { return m_id; }  // the member's network id
    const QString& key() const { return m_key; }
    const QString& address() const { return m_address; }
    const std::optional<QString>& name() const { return m_name; }
    const std::optional<QString>& photo() const { return m_photo; }
    bool admin() const { return m_admin; }
    bool me() const { return m_me; }

    // {"i", "k", "a"}: the member as a group state carries it.
    nlohmann::ordered_json saved() const;

private:
    friend class Group;
    GroupMember() = default;
    QString m_id;
    QString m_key;
    QString m_address;
    std::optional<QString> m_name;
    std::optional<QString> m_photo;
    bool m_admin = false;
    bool m_me = false;
};

class Group {
public:
    // What a new state changes; whatever is unset comes from the group.
    struct Change {
        std::optional<nlohmann::ordered_json> members;  // an array of member maps
        std::optional<QStringList> admins;
        std::optional<bool> gone;
        std::optional<QString> name;
        std::optional<qint64> v;
    };

    // Members are also made admins by the ids under "admins".
    static Group from(const QVariantMap& map);

    const QString& id() const { return m_id; }
    const QString& name() const { return m_name; }
    qint64 v() const { return m_v; }
    qint64 thread() const { return m_thread; }
    bool gone() const { return m_gone; }
    const QList<GroupMember>& members() const { return m_members; }

    QList<GroupMember> others() const;
    std::optional<GroupMember> mine() const;
    bool amAdmin() const;
    std::optional<GroupMember> member(const QString& id) const;
    QString title() const;
    // The members as a state carries them, each {"i", "k", "a"}.
    nlohmann::ordered_json memberMaps() const;
    QStringList admins() const;

    // The map that is saved and sent: "id", "name", "v", "members", "admins" and, when set, "gone".
    nlohmann::ordered_json state(const Change& change = {}) const;

private:
    Group() = default;
    QString m_id;
    QString m_name;
    qint64 m_v = 1;
    qint64 m_thread = -1;
    bool m_gone = false;
    QList<GroupMember> m_members;
};

// What Groups needs of the phone, the friend network and Friends.
class GroupsPort {
public:
    virtual ~GroupsPort() = default;
    virtual Broadcast<Received>& received() = 0;
    // The new group's state as the phone drafts it.
    virtual QCoro::Task<nlohmann::ordered_json> draft(QString id, QString name, QStringList addresses) = 0;
    // A member map for a contact, as the phone makes it.
    virtual QCoro::Task<nlohmann::ordered_json> member(QString address) = 0;
    // Saves the state (as JSON text) and answers the group the phone kept.
    virtual QCoro::Task<Group> save(nlohmann::ordered_json state) = 0;
    virtual QCoro::Task<> note(QString id, QString text) = 0;
    virtual QCoro::Task<qint64> storeOut(QString id, QString text) = 0;
    virtual QCoro::Task<> rowState(qint64 row, QString state) = 0;
    virtual bool internet() = 0;
    virtual QCoro::Task<> wake(NetPeer peer) = 0;
    virtual std::optional<NetPeer> peer(const QString& id) = 0;
    // Sealed, not metered, acknowledgement wanted.
    virtual QCoro::Task<Delivery> send(NetPeer peer, Envelope envelope) = 0;
};

class Groups : public QObject {
    Q_OBJECT
public:
    static constexpr int maxPeople = 50;

    explicit Groups(std::unique_ptr<GroupsPort> port, QObject* parent = nullptr);
    ~Groups() override;
    static Groups& instance();
    static std::unique_ptr<GroupsPort> appPort();

    // The phone build sets this once the groups are loaded.
    void setLoaded(bool loaded) { m_loaded = loaded; }

    QList<Group> all() const;
    std::optional<Group> ofThread(qint64 thread) const;

    QCoro::Task<Group> create(QString name, QStringList addresses);
    QCoro::Task<> add(QString id, QString address);
    QCoro::Task<> remove(QString id, QString member);
    QCoro::Task<> setAdmin(QString id, QString member, bool admin);
    QCoro::Task<> rename(QString id, QString name);
    QCoro::Task<> leave(QString id);
    QCoro::Task<bool> sendText(QString id, QString text);

    // How a note names a member: "You", the name, the address or "Someone".
    static QString who(const GroupMember& member);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<Group> keep(nlohmann::ordered_json state);
    Group mineOrFail(const QString& id) const;
    Group asAdmin(const QString& id) const;
    QCoro::Task<> tell(Group group, QStringList ids);
    // An admin's change: kept with the next version, noted in the conversation
    // (the note made from the kept group), then told to the others and `alsoTell`.
    QCoro::Task<> publish(Group group, Group::Change change, std::function<QString(const Group&)> note,
                          QStringList alsoTell = {});

    std::unique_ptr<GroupsPort> m_port;
    QList<Group> m_groups;  // in the order first kept
    bool m_loaded = false;
};

}  // namespace velan
