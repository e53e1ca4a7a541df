/*
 * Stands in for the phone beneath the friends and groups services, so the screens built on them
 * can run without a network or real storage. The fixture keeps the phone's friend states in a list
 * that the friends port reads afresh on each request, and setFriends fills that list before it has
 * the service read. The groups port records what it is asked to draft, can hold the answer until a
 * test releases it, and turns the saved JSON into a group. Screens are pushed with place onto a
 * navigator inside the toast provider, so toastText can read what they announce.
 */
#pragma once
// The friends and groups services over test ports, and a themed window whose
// root navigator holds one screen, with a toast provider around it.

#include "components/toast.h"
#include "core/friends/friends.h"
#include "core/friends/groups.h"
#include "core/net/net_json.h"
#include "fake_calls.h"
#include "shell/ui/navigator.h"

#include "../shell/ui/shell_fixture.h"

#include <QLabel>
#include <QVBoxLayout>

namespace velan::test {

// The phone's end-to-end states as the friends service reads them; nothing is sent.
class PeopleFriendsPort : public FriendsPort {
public:
    // `sets`, when given, notes each friend state stored as "address=state".
    explicit PeopleFriendsPort(QList<QVariantMap>* states, QStringList* sets = nullptr) : m_states(states), m_sets(sets)
    {}

    Broadcast<Received>& received() override { return m_received; }
    Broadcast<QString>& acked() override { return m_acked; }
    bool internet() override { return true; }
    QCoro::Task<bool> probe() override { co_return true; }
    QCoro::Task<Delivery> send(NetPeer, Envelope envelope, bool, bool, std::optional<QStringList>) override
    {
        // No peer is contacted: the answer is made at once from the envelope's own id and a fixed
        // text, although internet() and probe() both say yes.
        co_return Delivery{envelope.id(), {}, {}, false, {QStringLiteral("not in tests")}};
    }
    std::optional<NetPeer> peer(const QString&) override { return std::nullopt; }
    QCoro::Task<QList<E2eState>> states() override
    {
        QList<E2eState> out;
        for (const QVariantMap& map : *m_states) out.append(E2eState::from(map));
        co_return out;
    }
    QCoro::Task<> setFriend(QString address, QString state) override
    {
        // The state is only noted, not written into m_states, so a later states() still gives what
        // the test put there.
        if (m_sets) m_sets->append(address + u'=' + state);
        co_return;
    }
    QCoro::Task<> offerKeys(QString) override { co_return; }
    QCoro::Task<qint64> storeOut(QString, QString) override { co_return 0; }
    QCoro::Task<> rowState(qint64, QString) override { co_return; }
    QCoro::Task<> dropRow(qint64) override { co_return; }

private:
    // Both lists are borrowed and must outlive the port. This one is read without a null check,
    // while m_sets may be null.
    QList<QVariantMap>* m_states;
    QStringList* m_sets;
    Broadcast<Received> m_received;
    Broadcast<QString> m_acked;
};

// Drafts and keeps groups as the phone would, each draft held while `holding`.
class PeopleGroupsPort : public GroupsPort {
public:
    using Json = nlohmann::ordered_json;

    Broadcast<Received>& received() override { return m_received; }
    QCoro::Task<Json> draft(QString id, QString name, QStringList addresses) override
    {
        // Recorded before the wait, so a test can see the request while its answer is still held.
        drafts.append({name, addresses});
        if (holding) {
            const Future<void> wait = release.future();
            co_await wait;
        }
        Json members = Json::array();
        // The phone itself comes first, with an empty address, and save() knows it by the id "me".
        // The address "+1555" would give a member with the id "id+1555".
        members.push_back(Json{{"i", "me"}, {"k", "kme"}, {"a", ""}});
        for (const QString& a : addresses)
            members.push_back(Json{{"i", ("id" + a).toStdString()}, {"k", "k"}, {"a", a.toStdString()}});
        co_return Json{{"id", id.toStdString()}, {"name", name.toStdString()}, {"v", 1}, {"members", members},
                       {"admins", Json::array({"me"})}};
    }
    QCoro::Task<Json> member(QString address) override { co_return Json{{"a", address.toStdString()}}; }
    QCoro::Task<Group> save(Json state) override
    {
        // Taken by reference, so the mark lands in `state` itself. A member without "i" is passed
        // over.
        for (Json& m : state["members"]) {
            if (m.value("i", std::string()) == "me") m["me"] = true;
        }
        state["thread"] = 77;
        co_return Group::from(net::fromJson(state).toMap());
    }
    QCoro::Task<> note(QString, QString) override { co_return; }
    QCoro::Task<qint64> storeOut(QString, QString) override { co_return 0; }
    QCoro::Task<> rowState(qint64, QString) override { co_return; }
    bool internet() override { return true; }
    QCoro::Task<> wake(NetPeer) override { co_return; }
    std::optional<NetPeer> peer(const QString&) override { return std::nullopt; }
    QCoro::Task<Delivery> send(NetPeer, Envelope envelope) override
    {
        co_return Delivery{envelope.id(), {}, {}, false, {}};
    }

    QList<std::pair<QString, QStringList>> drafts;
    bool holding = false;
    Completer<void> release;

private:
    Broadcast<Received> m_received;
};

// A friend's state as the phone lists it.
inline QVariantMap friendState(const QString& address, std::optional<QString> name = std::nullopt)
{
    QVariantMap map{{"address", address}, {"state", "on"}, {"friend", "yes"}};
    if (name) map.insert("person", QVariantMap{{"address", address}, {"name", *name}});
    return map;
}

class PeopleFixture : public ShellFixture {
protected:
    // The member order matters: `states` and `friendSets` are declared before `friends`, so they
    // exist when the port takes their addresses and are destroyed after the service. `groupsPort`
    // is likewise set before `groups` takes ownership of it.
    PeopleFixture()
        : friends(std::make_unique<PeopleFriendsPort>(&states, &friendSets)),
          groupsPort(new PeopleGroupsPort()),
          groups(std::unique_ptr<GroupsPort>(groupsPort))
    {
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        provider = new verrin::VerrinToastProvider(nullptr, window.get());
        layout->addWidget(provider);
        root = new Navigator();
        provider->setChild(root);
    }

    // Sets the phone's states and lets the friends service read them.
    void setFriends(QList<QVariantMap> list)
    {
        // The list has to be in place before the refresh, because the port reads it at that
        // moment.
        states = std::move(list);
        runTask(friends.refresh());
        drainEvents();
    }

    // Opens the screen `build` makes as the navigator's first page, over a base page.
    template <typename Screen>
    Screen* place(std::function<Screen*(QWidget*)> build)
    {
        // The second builder fills this through a reference, so it has to run before place()
        // returns. It stays null otherwise.
        Screen* made = nullptr;
        root->push(new Route([](QWidget* host) { return new QWidget(host); }));
        root->push(new Route([&made, build](QWidget* host) {
            made = build(host);
            return made;
        }));
        show();
        settle(400);
        return made;
    }

    QString toastText() const
    {
        // No card and a message that is not a label both read as an empty text.
        auto* card = provider->currentCard();
        auto* label = card ? qobject_cast<QLabel*>(card->message()) : nullptr;
        return label ? label->text() : QString();
    }

    UsingFakeCalls calls;
    QList<QVariantMap> states;
    QStringList friendSets;  // the friend states the service stored, as "address=state"
    Friends friends;
    // Owned by `groups`; kept here so tests can reach `drafts`, `holding` and `release`.
    PeopleGroupsPort* groupsPort;
    Groups groups;
    verrin::VerrinToastProvider* provider;
    Navigator* root;
};

}  // namespace velan::test
