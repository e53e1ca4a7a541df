// Groups of friends: the group record and its saved state, every change an admin
// makes with its note and the state told to the members, texts, and this program's refusals.

#include "core/friends/groups.h"
#include "core/net/net_json.h"
#include "core/phone_errors.h"
#include "core/plain.h"
#include "fake_calls.h"
#include "run_task.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace velan;
using velan::test::runTask;
using velan::test::UsingFakeCalls;
using Json = nlohmann::ordered_json;

namespace {

// Turns a JSON state into the variant map that Group::from reads. A value that is not an object
// comes out as an empty map. A QVariantMap sorts its keys, so maps made here compare by content,
// while tests of key order compare dump() text instead.
QVariantMap plainOf(const Json& json)
{
    return net::fromJson(json).toMap();
}

std::string text(const QString& s)
{
    return s.toStdString();
}

// The phone and the network as the groups see them.
class GroupsFakePort : public GroupsPort {
public:
    Broadcast<Received>& received() override { return m_received; }

    // Plays the phone's part in making a group: "me" comes first, then one member per address,
    // with the admins taken from draftAdmins. No member carries the "me" flag yet; save() adds it,
    // and amAdmin() depends on it.
    QCoro::Task<Json> draft(QString id, QString name, QStringList addresses) override
    {
        log.append("groupDraft " + name + " " + addresses.join(','));
        lastDraftId = id;
        Json members = Json::array();
        members.push_back(Json{{"i", "me"}, {"k", "kme"}, {"a", ""}});
        for (const QString& a : addresses) members.push_back(memberFor(a));
        co_return Json{{"id", text(id)}, {"name", text(name)}, {"v", 1}, {"members", members}, {"admins", draftAdmins}};
    }
    QCoro::Task<Json> member(QString address) override
    {
        log.append("groupMember " + address);
        co_return memberFor(address);
    }
    QCoro::Task<Group> save(Json state) override
    {
        log.append("groupSave");
        saved.push_back(state);
        // The phone keeps it, knows which member is this phone and names its contacts.
        Json kept = state;
        // Works on the copy, so the state pushed to saved stays as the groups sent it.
        for (Json& m : kept["members"]) {
            const QString id = QString::fromStdString(m.value("i", std::string()));
            if (id == "me") m["me"] = true;
            const QString address = QString::fromStdString(m.value("a", std::string()));
            // Only addresses in contacts get a name. Carol has none, so titles and notes fall back
            // to her address.
            if (contacts.contains(address)) m["name"] = text(contacts.value(address));
        }
        // The same thread number goes to every saved group, so ofThread(77) picks out one group
        // only while a single one has been made.
        kept["thread"] = 77;
        co_return Group::from(plainOf(kept));
    }
    QCoro::Task<> note(QString id, QString text) override
    {
        log.append("groupNote " + text);
        // The call is logged before it throws, so a failed note still shows in the log.
        if (noteFails) throw PhoneError("no notes");
        co_return;
    }
    QCoro::Task<qint64> storeOut(QString id, QString text) override
    {
        log.append("groupTextOut " + text);
        // Row numbers start at 1 and go on counting through forget(), so the texts of one test are
        // rows 1, 2, 3 and so on.
        co_return ++rows;
    }
    QCoro::Task<> rowState(qint64 row, QString state) override
    {
        log.append(QStringLiteral("groupTextState %1 %2").arg(row).arg(state));
        co_return;
    }
    bool internet() override { return up; }
    QCoro::Task<> wake(NetPeer peer) override
    {
        woken.append(peer.id);
        co_return;
    }
    std::optional<NetPeer> peer(const QString& id) override
    {
        // A member can be in a group and still have no peer to send to, as Carol does. The groups
        // must skip such members.
        if (!peers.contains(id)) return std::nullopt;
        return NetPeer{id, QByteArray(32, 'k'), {}, {}};
    }
    QCoro::Task<Delivery> send(NetPeer peer, Envelope envelope) override
    {
        // Recorded before the failure is thrown, so toldTo() lists the peers that were tried,
        // including those whose send failed.
        sent.append({peer.id, envelope});
        if (failing.contains(peer.id)) throw CarrierError("broken");
        // Without an entry in deliveries a send counts as passed on by the hub. The id is set
        // afterwards so that a prepared delivery also answers for the envelope actually sent.
        Delivery d = deliveries.value(peer.id, Delivery{{}, QStringLiteral("hub"), Handed::passed, true, {}});
        d.id = envelope.id();
        co_return d;
    }

    Json memberFor(const QString& address) const
    {
        // The id is the last word of the address in lower case: "Ann" gives "ann" and "+1 555
        // 0109" gives "0109". With no space, lastIndexOf gives -1 and the whole address is taken.
        const QString id = address.mid(address.lastIndexOf(' ') + 1).toLower();
        return Json{{"i", text(id)}, {"k", text("k" + id)}, {"a", text(address)}};
    }
    // The peers told, in order, and what they were told.
    QStringList toldTo(const QString& what) const
    {
        QStringList out;
        for (const auto& [id, e] : sent) {
            if (e.body().value("do").toString() == what) out.append(id);
        }
        return out;
    }
    // Clears only what was recorded. Peers, failures, deliveries, saved states and the row counter
    // stay, so a test's setup carries on past this call.
    void forget()
    {
        log.clear();
        sent.clear();
        woken.clear();
    }

    QStringList log;
    QString lastDraftId;
    std::vector<Json> saved;
    QList<std::pair<QString, Envelope>> sent;
    // Carol is left out on purpose of the default peers: "ann" and "bob" are told of a change to
    // the trip group, she is not.
    QSet<QString> peers{"ann", "bob", "dave"};
    QSet<QString> failing;
    QMap<QString, Delivery> deliveries;
    QMap<QString, QString> contacts{{"Ann", "Ann"}, {"Bob", "Bob"}, {"Dave", "Dave"}};
    QStringList woken;
    Json draftAdmins = Json::array({"me"});
    bool up = true;
    bool noteFails = false;
    qint64 rows = 0;

private:
    Broadcast<Received> m_received;
};

// Runs a task that should fail and gives the error's text, or "no failure" when it finishes, so a
// missing refusal shows up as a plain text mismatch. Exceptions that are not an Error pass through
// and fail the test.
template <typename T>
QString failureGroupsText(QCoro::Task<T> task)
{
    try {
        runTask(std::move(task));
    } catch (const Error& e) {
        return e.text();
    }
    return QStringLiteral("no failure");
}

class GroupsTest : public ::testing::Test {
protected:
    GroupsTest()
    {
        auto owned = std::make_unique<GroupsFakePort>();
        // Groups takes ownership of the port; this plain pointer only lets the tests look into it
        // and is good for as long as groups lives.
        port = owned.get();
        groups = std::make_unique<Groups>(std::move(owned));
    }
    // A group of me, Ann, Bob and Carol (Carol has no known peer); I am its admin.
    Group trip()
    {
        const Group g = runTask(groups->create(" Trip ", {"Ann", "Bob", "Carol"}));
        // Drops the calls made by creating the group, so a test sees only what its own steps
        // cause.
        port->forget();
        return g;
    }
    GroupsFakePort* port;
    std::unique_ptr<Groups> groups;
};


TEST(GroupRecord, DefaultsAndBothSpellingsOfAMember)
{
    const Group bare = Group::from({{"id", "g1"}});
    EXPECT_EQ(bare.name(), "");
    EXPECT_EQ(bare.v(), 1);
    EXPECT_EQ(bare.thread(), -1);
    EXPECT_FALSE(bare.gone());
    EXPECT_TRUE(bare.members().isEmpty());
    EXPECT_FALSE(bare.amAdmin());
    EXPECT_EQ(bare.title(), "Unknown");

    // Mixes the long member keys (id, key, address) with the short ones (i, k, a), and gives v and
    // gone values of the wrong kind: 4.9 is cut to 4, and the string "yes" does not count as gone.
    const Group g = Group::from(
        {{"id", "g2"},
         {"v", 4.9},
         {"thread", 12},
         {"gone", "yes"},
         {"members",
          QVariantList{QVariantMap{{"id", "me"}, {"key", "K1"}, {"address", ""}, {"admin", true}, {"me", true}},
                       QVariantMap{{"i", "ann"}, {"k", "K2"}, {"a", "+15550101"}, {"name", "Ann Lee"}},
                       QVariantMap{{"i", "bob"}, {"a", "+15550102"}, {"photo", "content://bob"}}}},
         {"admins", QVariantList{"bob"}}});
    EXPECT_EQ(g.v(), 4);
    EXPECT_EQ(g.thread(), 12);
    EXPECT_FALSE(g.gone());
    ASSERT_EQ(g.members().size(), 3);
    EXPECT_EQ(g.members()[1].key(), "K2");
    EXPECT_EQ(g.members()[1].address(), "+15550101");
    EXPECT_EQ(g.members()[2].key(), "");
    EXPECT_EQ(g.members()[2].photo(), "content://bob");
    // An admin may be marked in either place: "me" by the flag on the member, "bob" by the group's
    // admins list. Both end up in one list.
    EXPECT_EQ(g.admins(), (QStringList{"me", "bob"}));
    EXPECT_TRUE(g.amAdmin());
    EXPECT_EQ(g.mine()->id(), "me");
    EXPECT_EQ(g.others().size(), 2);
    EXPECT_EQ(g.member("bob")->address(), "+15550102");
    EXPECT_EQ(g.member("zed"), std::nullopt);
    // With no group name the title is built from the others: the first word of "Ann Lee", then
    // Bob's address because he has no name. This phone's own member is left out.
    EXPECT_EQ(g.title(), "Ann, +15550102");

    // A group or a member without an id, or a version that is not a number, is an error and not a
    // default.
    EXPECT_THROW(Group::from({{"name", "no id"}}), TypeError);
    EXPECT_THROW(Group::from({{"id", "g"}, {"members", QVariantList{QVariantMap{{"k", "no id"}}}}}), TypeError);
    EXPECT_THROW(Group::from({{"id", "g"}, {"v", "two"}}), TypeError);
}

TEST(GroupRecord, TheStateRoundTripsWithItsAdmins)
{
    const Group g = Group::from(
        {{"id", "g1"},
         {"name", "Trip"},
         {"v", 3},
         {"members", QVariantList{QVariantMap{{"id", "me"}, {"key", "K1"}, {"address", ""}, {"admin", true}},
                                  QVariantMap{{"id", "ann"}, {"key", "K2"}, {"address", "+1"}, {"admin", true}},
                                  QVariantMap{{"id", "bob"}, {"key", "K3"}, {"address", "+2"}}}}});
    const Json state = g.state();
    // The text is compared whole, so key order matters here. Members go out with the short keys,
    // and their admin flags become the admins list.
    EXPECT_EQ(state.dump(),
              R"({"id":"g1","name":"Trip","v":3,"members":[{"i":"me","k":"K1","a":""},{"i":"ann","k":"K2","a":"+1"},)"
              R"({"i":"bob","k":"K3","a":"+2"}],"admins":["me","ann"]})");

    const Group back = Group::from(plainOf(state));
    EXPECT_EQ(back.state().dump(), state.dump());
    EXPECT_TRUE(back.member("ann")->admin());
    EXPECT_FALSE(back.member("bob")->admin());
    EXPECT_EQ(back.member("bob")->key(), "K3");

    // A change replaces the fields it sets and leaves the rest from the group. The values are
    // taken as they are: the member list here holds one entry with only an id, and it comes out
    // unchanged.
    Group::Change change;
    change.name = "Beach";
    change.v = 9;
    change.admins = QStringList{"bob"};
    change.gone = true;
    change.members = Json::array({Json{{"i", "bob"}}});
    EXPECT_EQ(g.state(change).dump(), R"({"id":"g1","name":"Beach","v":9,"members":[{"i":"bob"}],"admins":["bob"],"gone":true})");
    // A false gone removes the key altogether instead of writing false.
    change.gone = false;
    EXPECT_FALSE(g.state(change).contains("gone"));
    // Without a change the group's own gone mark is kept in the state.
    const Group gone = Group::from({{"id", "g"}, {"gone", true}});
    EXPECT_EQ(gone.state().dump(), R"({"id":"g","name":"","v":1,"members":[],"admins":[],"gone":true})");
}

TEST(GroupRecord, WhoANoteNames)
{
    const Group g = Group::from({{"id", "g"},
                                 {"members", QVariantList{QVariantMap{{"i", "me"}, {"me", true}, {"name", "Me"}},
                                                          QVariantMap{{"i", "a"}, {"name", ""}, {"a", "+1"}},
                                                          QVariantMap{{"i", "b"}, {"a", "+2"}},
                                                          QVariantMap{{"i", "c"}}}}});
    QStringList names;
    for (const GroupMember& m : g.members()) names.append(Groups::who(m));
    // This phone's member is "You" even though it has a name. A name that is present but empty is
    // still used, so the second entry is blank; only a missing name falls back to the address, and
    // then to "Someone".
    EXPECT_EQ(names, (QStringList{"You", "", "+2", "Someone"}));
}

TEST_F(GroupsTest, CreatingAGroup)
{
    EXPECT_EQ(failureGroupsText(groups->create("x", {})), "A group needs someone in it");
    QStringList fifty;
    for (int i = 0; i < 50; ++i) fifty.append(QStringLiteral("P%1").arg(i));
    // The limit of 50 counts this phone too: 50 addresses would make 51 members. Further down, 49
    // addresses make exactly 50 and are accepted.
    EXPECT_EQ(failureGroupsText(groups->create("x", fifty)), "A group can have 50 people");
    // Both refusals come before the port is asked for anything.
    EXPECT_TRUE(port->log.isEmpty());

    QSignalSpy told(groups.get(), &Groups::changed);
    const Group g = runTask(groups->create(" Trip ", {"Ann", "Bob", "Carol"}));
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(g.id()).hasMatch());
    // The id is made by the groups and handed to the phone with the draft, not chosen by the
    // phone.
    EXPECT_EQ(g.id(), port->lastDraftId);
    EXPECT_EQ(port->log, (QStringList{"groupDraft Trip Ann,Bob,Carol", "groupSave", "groupNote You made the group \"Trip\""}));
    EXPECT_EQ(g.thread(), 77);
    EXPECT_TRUE(g.amAdmin());
    EXPECT_EQ(groups->all().size(), 1);
    EXPECT_EQ(groups->ofThread(77)->id(), g.id());
    EXPECT_EQ(groups->ofThread(78), std::nullopt);
    // Creating gives one changed signal, although it drafts, saves, notes and sends.
    EXPECT_EQ(told.count(), 1);

    // Told to every other member with a known peer; the state goes without its id.
    EXPECT_EQ(port->toldTo("state"), (QStringList{"ann", "bob"}));
    const Envelope& e = port->sent[0].second;
    EXPECT_EQ(e.kind(), "group");
    EXPECT_TRUE(e.ack());
    EXPECT_EQ(e.id().size(), 16);
    EXPECT_EQ(e.body().value("g").toString(), g.id());
    // The id travels once, as "g" in the body, so it has to be taken out of the state before
    // comparing it with "s".
    Json withoutId = g.state();
    withoutId.erase("id");
    EXPECT_EQ(e.body().value("s").toMap(), plainOf(withoutId));

    port->forget();
    runTask(groups->create("   ", {"Dave"}));
    // A name of spaces trims to nothing, and the note then leaves out the quoted name.
    EXPECT_EQ(port->log.last(), "groupNote You made the group");

    QStringList fortyNine = fifty.mid(0, 49);
    const Group big = runTask(groups->create("Big", fortyNine));
    EXPECT_EQ(big.members().size(), 50);
}

TEST_F(GroupsTest, AddingSomeone)
{
    const Group g = trip();
    runTask(groups->add(g.id(), "Bob"));  // already a member
    // Bob is known to be a member only once the phone has turned the address into a member id.
    // That lookup is therefore logged, but nothing is saved, noted or sent.
    EXPECT_EQ(port->log, QStringList{"groupMember Bob"});
    EXPECT_TRUE(port->sent.isEmpty());

    port->forget();
    runTask(groups->add(g.id(), "Dave"));
    EXPECT_EQ(port->log, (QStringList{"groupMember Dave", "groupSave", "groupNote You added Dave"}));
    const Group now = groups->all().first();
    EXPECT_EQ(now.v(), g.v() + 1);
    EXPECT_EQ(now.members().size(), 5);
    EXPECT_EQ(now.admins(), QStringList{"me"});
    // The newcomer is told along with the others, since the list of receivers comes from the state
    // after the change. Dave does not become an admin by being added.
    EXPECT_EQ(port->toldTo("state"), (QStringList{"ann", "bob", "dave"}));

    // Without a name from the phone, the member's address.
    port->forget();
    runTask(groups->add(g.id(), "+1 555 0109"));
    EXPECT_EQ(port->log.last(), "groupNote You added +1 555 0109");
}

TEST_F(GroupsTest, RemovingSomeoneTellsThemToo)
{
    const Group g = trip();
    // Bob is made an admin first, so that removing him must also take him off the admins list.
    runTask(groups->setAdmin(g.id(), "bob", true));
    port->forget();
    // An unknown id and this phone's own id are both ignored without an error; leaving is done
    // through leave().
    runTask(groups->remove(g.id(), "zed"));
    runTask(groups->remove(g.id(), "me"));
    EXPECT_TRUE(port->log.isEmpty());

    runTask(groups->remove(g.id(), "bob"));
    EXPECT_EQ(port->log, (QStringList{"groupSave", "groupNote You removed Bob"}));
    const Group now = groups->all().first();
    EXPECT_EQ(now.member("bob"), std::nullopt);
    EXPECT_EQ(now.admins(), QStringList{"me"});
    // The receivers still include the member just removed, who would otherwise not hear of it.
    EXPECT_EQ(port->toldTo("state"), (QStringList{"ann", "bob"}));
    // Bob learns it from a state without himself.
    const QVariantList members = port->sent[1].second.body().value("s").toMap().value("members").toList();
    // Me, Ann and Carol remain. Entry 1 of sent is Bob's envelope, because peers are told in
    // member order and Ann comes first.
    EXPECT_EQ(members.size(), 3);
    for (const QVariant& m : members) EXPECT_NE(m.toMap().value("i").toString(), "bob");
}

TEST_F(GroupsTest, AdminsAndNames)
{
    const Group g = trip();
    // These three change nothing: my own admin mark cannot be altered here, Ann is not an admin to
    // begin with, and "zed" is not a member.
    runTask(groups->setAdmin(g.id(), "me", false));
    runTask(groups->setAdmin(g.id(), "ann", false));  // not an admin already
    runTask(groups->setAdmin(g.id(), "zed", true));
    EXPECT_TRUE(port->log.isEmpty());

    runTask(groups->setAdmin(g.id(), "ann", true));
    // Repeating a change is a no-op, so the three calls give two saves and raise the version by 2.
    runTask(groups->setAdmin(g.id(), "ann", true));
    runTask(groups->setAdmin(g.id(), "ann", false));
    EXPECT_EQ(port->log, (QStringList{"groupSave", "groupNote You made Ann an admin", "groupSave",
                                      "groupNote Ann is no longer an admin"}));
    EXPECT_EQ(groups->all().first().v(), g.v() + 2);

    port->forget();
    // The name is trimmed before it is compared, so this equals the present "Trip" and no new
    // version is made.
    runTask(groups->rename(g.id(), "  Trip  "));
    EXPECT_TRUE(port->log.isEmpty());
    runTask(groups->rename(g.id(), " Beach "));
    runTask(groups->rename(g.id(), "   "));
    EXPECT_EQ(port->log, (QStringList{"groupSave", "groupNote You named the group \"Beach\"", "groupSave",
                                      "groupNote You removed the group's name"}));
    const Group now = groups->all().first();
    EXPECT_EQ(now.name(), "");
    EXPECT_EQ(now.title(), "Ann, Bob, Carol");
    // Two admin changes and two renames, each adding 1. The four states told since forget() are
    // the two renames, each sent to Ann and Bob.
    EXPECT_EQ(now.v(), g.v() + 4);
    EXPECT_EQ(port->toldTo("state").size(), 4);
}

TEST_F(GroupsTest, LeavingKeepsTheGroupMarkedGone)
{
    const Group g = trip();
    // A peer that cannot be reached must not keep this phone in the group: the failed send to Bob
    // is passed over and the leaving is still saved and noted.
    port->failing.insert("bob");
    runTask(groups->leave(g.id()));
    EXPECT_EQ(port->toldTo("leave"), (QStringList{"ann", "bob"}));
    EXPECT_EQ(port->log, (QStringList{"groupSave", "groupNote You left the group"}));
    const Group now = groups->all().first();
    EXPECT_TRUE(now.gone());
    // Leaving does not raise the version, unlike a change by an admin. The others get a "leave"
    // message and not a new state.
    EXPECT_EQ(now.v(), g.v());
    EXPECT_FALSE(now.amAdmin());

    port->forget();
    // A group marked gone is still listed, but changes to it are refused with the same words as
    // for an unknown id.
    for (const QString& text : {failureGroupsText(groups->leave(g.id())), failureGroupsText(groups->add(g.id(), "Dave")),
                                failureGroupsText(groups->remove(g.id(), "ann")), failureGroupsText(groups->rename(g.id(), "x")),
                                failureGroupsText(groups->setAdmin(g.id(), "ann", true))})
        EXPECT_EQ(text, "Not in that group");
    // Texts answer false where the changes throw. The groups have not been set loaded at this
    // point either.
    EXPECT_FALSE(runTask(groups->sendText(g.id(), "hi")));
    EXPECT_TRUE(port->log.isEmpty());
}

TEST_F(GroupsTest, TheChecksComeBeforeAnythingIsSentOrStored)
{
    EXPECT_EQ(failureGroupsText(groups->add("nope", "Dave")), "Not in that group");
    EXPECT_EQ(failureGroupsText(groups->leave("nope")), "Not in that group");

    // Makes Ann the only admin, so this phone is a plain member of the group it creates.
    port->draftAdmins = Json::array({"ann"});
    const Group theirs = trip();
    EXPECT_FALSE(theirs.amAdmin());
    for (const QString& text :
         {failureGroupsText(groups->add(theirs.id(), "Dave")), failureGroupsText(groups->remove(theirs.id(), "bob")),
          failureGroupsText(groups->setAdmin(theirs.id(), "bob", true)), failureGroupsText(groups->rename(theirs.id(), "x"))})
        EXPECT_EQ(text, "Only an admin of the group can change it");
    // The admin check comes before the member lookup, so not even groupMember is called.
    EXPECT_TRUE(port->log.isEmpty());

    port->draftAdmins = Json::array({"me"});
    QStringList many;
    for (int i = 0; i < 49; ++i) many.append(QStringLiteral("P%1").arg(i));
    const Group full = runTask(groups->create("Full", many));
    port->forget();
    // With 49 addresses and me the group is at its limit. The refusal comes before the address is
    // looked up.
    EXPECT_EQ(failureGroupsText(groups->add(full.id(), "Dave")), "A group can have 50 people");
    EXPECT_TRUE(port->log.isEmpty());
}

TEST_F(GroupsTest, AFailedNoteLeavesTheKeptState)
{
    const Group g = trip();
    port->noteFails = true;
    EXPECT_EQ(failureGroupsText(groups->rename(g.id(), "Beach")), "no notes");
    // The order is save, note, then tell. When the note fails the new name is already kept, the
    // error reaches the caller, and no member has been told.
    EXPECT_EQ(groups->all().first().name(), "Beach");
    EXPECT_TRUE(port->sent.isEmpty());
}

TEST_F(GroupsTest, TextsToTheGroup)
{
    const Group g = trip();
    // A text is taken only when the groups are loaded, the internet is up and the group is known.
    // If one of these is missing the answer is false and no row is stored.
    EXPECT_FALSE(runTask(groups->sendText(g.id(), "hi")));  // not loaded
    groups->setLoaded(true);
    port->up = false;
    EXPECT_FALSE(runTask(groups->sendText(g.id(), "hi")));
    port->up = true;
    EXPECT_FALSE(runTask(groups->sendText("nope", "hi")));
    EXPECT_TRUE(port->log.isEmpty());

    // Held with a false fourth field: the hub has the text but Ann still needs waking. That counts
    // as reached, so the row becomes "sent".
    port->deliveries.insert("ann", Delivery{{}, QStringLiteral("hub"), Handed::held, false, {}});
    EXPECT_TRUE(runTask(groups->sendText(g.id(), "hi")));
    EXPECT_EQ(port->log, (QStringList{"groupTextOut hi", "groupTextState 1 sent"}));
    EXPECT_EQ(port->toldTo("text"), (QStringList{"ann", "bob"}));
    EXPECT_EQ(port->sent[0].second.body(), (QVariantMap{{"g", g.id()}, {"do", "text"}, {"t", "hi"}}));
    EXPECT_EQ(port->woken, QStringList{"ann"});

    // Nobody reached: failed.
    port->forget();
    port->peers.clear();
    // True means the text was taken and stored, not that it arrived. The outcome is in the row's
    // state, here "failed" for row 2.
    EXPECT_TRUE(runTask(groups->sendText(g.id(), "anyone?")));
    EXPECT_EQ(port->log.last(), "groupTextState 2 failed");
    port->peers = {"ann", "bob"};
    port->failing = {"ann"};
    // A delivery with no route and only a note is not a success. Ann's send throws and Bob's gives
    // this, so nobody is reached.
    port->deliveries.insert("bob", Delivery{{}, {}, {}, false, {"the routes are not set up"}});
    EXPECT_TRUE(runTask(groups->sendText(g.id(), "anyone?")));
    EXPECT_EQ(port->log.last(), "groupTextState 3 failed");

    // Nobody else in it: sent.
    const Group alone = runTask(groups->create("Alone", {"Dave"}));
    // Leaves me as the only member. With no one to reach there is nothing to fail, so the row is
    // "sent"; it is number 4 because the counter was not reset.
    runTask(groups->remove(alone.id(), "dave"));
    port->forget();
    EXPECT_TRUE(runTask(groups->sendText(alone.id(), "me")));
    EXPECT_EQ(port->log.last(), "groupTextState 4 sent");
}

TEST_F(GroupsTest, HeldStatesWakeTheirPeers)
{
    // Both states are held, and only the fourth field differs: false leads to a wake, true does
    // not.
    port->deliveries.insert("bob", Delivery{{}, QStringLiteral("hub"), Handed::held, false, {}});
    port->deliveries.insert("ann", Delivery{{}, QStringLiteral("hub"), Handed::held, true, {}});
    trip();
    runTask(groups->rename(groups->all().first().id(), "Beach"));
    // trip() clears the wakes from creating the group, so this one comes from the rename alone.
    EXPECT_EQ(port->woken, QStringList{"bob"});
}

TEST(GroupsOnThisProgram, ThePhoneRefusesAndNothingIsLoaded)
{
    UsingFakeCalls calls;
    // Every phone call the groups could make here is set to fail, so a call that slips through
    // shows up as this refusal or in the count of calls.
    for (const char* refused : {"groupDraft", "groupMember", "groupNote", "groupSave", "groupTextOut", "groupTextState"})
        calls->on(refused).fail(PhoneError("That is done on the phone."));
    Groups groups(Groups::appPort());

    EXPECT_EQ(failureGroupsText(groups.create(" Trip ", {"+15550101", "+15550102"})), "That is done on the phone.");
    // Creating stops at the first refused call: no save or note follows the draft. The name was
    // already trimmed before it was handed over.
    ASSERT_EQ(calls->methods(), QStringList{"groupDraft"});
    const auto draft = calls->last("groupDraft");
    EXPECT_EQ(draft->arg("name").toString(), "Trip");
    EXPECT_EQ(draft->arg("addresses").toList(), (QVariantList{"+15550101", "+15550102"}));
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(draft->arg("id").toString()).hasMatch());

    // No group was kept after the failed create, so these end at the lookup of the group, before
    // the phone is asked.
    for (const QString& text : {failureGroupsText(groups.add("g", "+1")), failureGroupsText(groups.remove("g", "a")),
                                failureGroupsText(groups.setAdmin("g", "a", true)), failureGroupsText(groups.rename("g", "x")),
                                failureGroupsText(groups.leave("g"))})
        EXPECT_EQ(text, "Not in that group");
    groups.setLoaded(true);
    EXPECT_FALSE(runTask(groups.sendText("g", "hi")));
    EXPECT_TRUE(groups.all().isEmpty());
    EXPECT_EQ(groups.ofThread(1), std::nullopt);
    EXPECT_EQ(calls->count("groupDraft"), 1);
    // The draft is still the only call after all the attempts above.
    EXPECT_EQ(calls->calls().size(), 1);
}

TEST(GroupsOnThisProgram, ThePortSavesTheStateAsJsonTextInItsOrder)
{
    UsingFakeCalls calls;
    // Stands in for the phone: it reads the state back from its JSON text and adds a thread
    // number, as a saved group has one. The text itself is checked below, because the key order is
    // lost once it becomes a map.
    calls->on("groupSave").answerWith([](const test::FakeCalls::Call& call) -> QVariant {
        QVariantMap kept = net::fromJson(Json::parse(call.arg("state").toString().toStdString())).toMap();
        kept.insert("thread", 5);
        return kept;
    });
    calls->on("groupDraft").answer(R"({"id":"g1","name":"Trip","v":1,"members":[{"i":"me","me":true,"admin":true}]})");
    // A list where a member object is expected; the port must turn it into a TypeError.
    calls->on("groupMember").answer("[1, 2]");
    auto port = Groups::appPort();

    const Json drafted = runTask(port->draft("g1", "Trip", {"+1"}));
    EXPECT_EQ(drafted.dump(), R"({"id":"g1","name":"Trip","v":1,"members":[{"i":"me","me":true,"admin":true}]})");
    const Group kept = runTask(port->save(Group::from(plainOf(drafted)).state()));
    // The draft's "me" and "admin" flags do not go into the saved state: admin becomes the admins
    // list, "me" is dropped, and the missing key and address are written as empty strings.
    EXPECT_EQ(calls->last("groupSave")->arg("state").toString(),
              R"({"id":"g1","name":"Trip","v":1,"members":[{"i":"me","k":"","a":""}],"admins":["me"]})");
    EXPECT_EQ(kept.thread(), 5);
    EXPECT_EQ(kept.admins(), QStringList{"me"});
    EXPECT_THROW(runTask(port->member("+1")), TypeError);

    // No switchboard: every envelope answers that the routes are not set up.
    const Envelope e(kinds::group, {{"g", "g1"}, {"do", "leave"}});
    // The send does not throw here. It gives a delivery whose note tells why nothing went out, so
    // the caller has to look at the delivery and not only catch errors.
    const Delivery d = runTask(port->send(NetPeer{"abc", {}, {}, {}}, e));
    EXPECT_EQ(d.notes, QStringList{"the routes are not set up"});
    EXPECT_EQ(port->peer("abc"), std::nullopt);
    EXPECT_FALSE(port->internet());
}

}  // namespace
