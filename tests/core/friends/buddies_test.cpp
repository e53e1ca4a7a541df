// Username contacts: asking, answering and ending, the order of the list, and this program.

#include "core/friends/buddies.h"
#include "core/phone_errors.h"
#include "fake_calls.h"
#include "fake_clock.h"
#include "run_task.h"

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace velan;
using velan::test::runTask;
using velan::test::UsingFakeCalls;

namespace {

// Plays the directory, the storage and the network for Buddies and writes the calls into one log.
// Tests compare the whole log, so they check the order of the steps as well as their presence. The
// public fields set what it answers.
class BuddiesFakePort : public BuddiesPort {
public:
    explicit BuddiesFakePort(std::function<std::optional<Buddy>(const QString&)> listed) : m_listed(std::move(listed)) {}

    Broadcast<FromBuddy>& received() override { return m_received; }
    Broadcast<FromBuddy>& hellos() override { return m_hellos; }
    // nullopt here means that the user has not chosen a username.
    std::optional<QString> username() override { return mine; }
    QString displayName() override { return QStringLiteral("Ann Lee"); }
    QString bio() override { return QStringLiteral("hi"); }
    QCoro::Task<std::optional<WhoIs>> whois(QString username) override
    {
        // The name is logged and looked up just as it arrives, so trimming, removing the "@" and
        // lower case must have happened in Buddies.
        log.append("whois " + username);
        const auto it = directory.constFind(username);
        if (it == directory.constEnd()) co_return std::nullopt;
        // The key is made from the id, so bob's is "key-id-bob" and a mixed-up record would show.
        co_return WhoIs{*it, "key-" + *it};
    }
    QCoro::Task<WhoIs> me() override
    {
        log.append("me");
        co_return WhoIs{"id-ann", "bXkga2V5"};
    }
    QCoro::Task<> keep(QString json) override
    {
        log.append("keep");
        kept = json;
        co_return;
    }
    QCoro::Task<bool> send(QString id, Envelope envelope, bool sealed) override
    {
        // A hello carries its word under "buddy", the other kind sent here under "s". The log
        // shows either in the same place.
        const QString what = envelope.kind() == kinds::hello ? envelope.body().value("buddy").toString()
                                                             : envelope.body().value("s").toString();
        // Whether the buddy was still listed when it was told.
        const bool listed = m_listed(id).has_value();
        // A first request reads "send id-bob hello ask open listed". "open" marks an envelope that
        // is not sealed.
        log.append(QStringLiteral("send %1 %2 %3%4%5")
                       .arg(id, envelope.kind(), what, sealed ? "" : " open", listed ? " listed" : ""));
        envelopes.append(envelope);
        co_return routes;
    }

    std::optional<QString> mine = QStringLiteral("ann");
    // ann has the same id as me() returns, so looking up one's own name finds oneself.
    QMap<QString, QString> directory{{"bob", "id-bob"}, {"carol", "id-carol"}, {"ann", "id-ann"}};
    QStringList log;
    QList<Envelope> envelopes;
    // The list as last kept. It stays empty until the first keep, so an empty string proves that
    // nothing was stored.
    QString kept;
    bool routes = true;

private:
    std::function<std::optional<Buddy>(const QString&)> m_listed;
    Broadcast<FromBuddy> m_received;
    Broadcast<FromBuddy> m_hellos;
};

class BuddiesTest : public ::testing::Test {
protected:
    BuddiesTest()
    {
        // The function reads `buddies` when a send happens, not now. It is still null at this
        // point, because it is built from this very port.
        auto owned = std::make_unique<BuddiesFakePort>([this](const QString& id) { return buddies->byId(id); });
        // Taken before the move. Buddies owns the port from then on, so the pointer is good as
        // long as `buddies` lives.
        port = owned.get();
        buddies = std::make_unique<Buddies>(std::move(owned));
    }
    // Flattens a list to entries such as "bob:yes", so one comparison covers names, states and
    // order.
    QStringList usernames(const QList<Buddy>& list) const
    {
        QStringList out;
        for (const Buddy& b : list) out.append(b.username() + ":" + b.state());
        return out;
    }
    BuddiesFakePort* port = nullptr;
    std::unique_ptr<Buddies> buddies;
};

// Gives the message of a refusal. A task that succeeds gives "no failure", which then differs
// readably from the expected text, and errors of other types pass through.
QString failureBuddiesText(QCoro::Task<Buddy> task)
{
    try {
        runTask(std::move(task));
    } catch (const MeError& e) {
        return e.message();
    }
    return QStringLiteral("no failure");
}


TEST(BuddyRecord, ShownJsonAndCopies)
{
    const Buddy b("bob", "id-bob", "key", "", "", "asked", 1'700'000'000'000);
    EXPECT_EQ(b.shown(), "@bob");
    // The arguments are name, bio and state. One left out or nullopt keeps the old value, as the
    // empty name shows further down.
    EXPECT_EQ(b.copyWith(QStringLiteral("Bob Ray")).shown(), "Bob Ray");
    const Buddy yes = b.copyWith(std::nullopt, QStringLiteral("bio"), QStringLiteral("yes"));
    EXPECT_EQ(yes.state(), "yes");
    EXPECT_EQ(yes.bio(), "bio");
    EXPECT_EQ(yes.name(), "");
    EXPECT_EQ(yes.added(), b.added());
    // The fields stand in a set order that is not alphabetical, so the JSON type has to keep the
    // order of insertion.
    EXPECT_EQ(yes.toJson().dump(),
              R"({"u":"bob","i":"id-bob","k":"key","n":"","b":"bio","s":"yes","a":1700000000000})");
    // "n" is left out on purpose: a missing name reads as an empty one, so both dumps are equal.
    const Buddy back = Buddy::from({{"u", "bob"}, {"i", "id-bob"}, {"k", "key"}, {"b", "bio"}, {"s", "yes"},
                                    {"a", qint64(1'700'000'000'000)}});
    EXPECT_EQ(back.toJson().dump(), yes.toJson().dump());
}

TEST_F(BuddiesTest, AskingSomeoneByTheirUsername)
{
    // Set before the add, because the record takes its time of adding from this clock.
    test::FakeClock clock(1'700'000'000'000);
    QSignalSpy told(buddies.get(), &Buddies::changed);
    const Buddy bob = runTask(buddies->add("  @Bob "));
    // The list is kept before the request goes out, so bob is already listed when he is told.
    EXPECT_EQ(port->log, (QStringList{"whois bob", "me", "keep", "send id-bob hello ask open listed"}));
    EXPECT_EQ(bob.username(), "bob");
    EXPECT_EQ(bob.id(), "id-bob");
    EXPECT_EQ(bob.key(), "key-id-bob");
    EXPECT_EQ(bob.state(), "asked");
    EXPECT_EQ(bob.added(), 1'700'000'000'000);
    EXPECT_EQ(told.count(), 1);
    EXPECT_EQ(port->envelopes[0].body(),
              (QVariantMap{{"buddy", "ask"}, {"k", "bXkga2V5"}, {"u", "ann"}, {"n", "Ann Lee"}, {"b", "hi"}}));
    EXPECT_TRUE(port->envelopes[0].ack());
    // Name and bio are empty, since the lookup yields just an id and a key.
    EXPECT_EQ(port->kept, R"([{"u":"bob","i":"id-bob","k":"key-id-bob","n":"","b":"","s":"asked","a":1700000000000}])");
    EXPECT_EQ(usernames(buddies->asked()), QStringList{"bob:asked"});

    // A send that no route takes changes nothing.
    port->routes = false;
    runTask(buddies->add("carol"));
    // carol is listed as asked although send returned false, and add raised no error.
    EXPECT_EQ(usernames(buddies->asked()), (QStringList{"bob:asked", "carol:asked"}));
}

TEST_F(BuddiesTest, TheTextsOfEachRefusal)
{
    port->mine = std::nullopt;
    EXPECT_EQ(failureBuddiesText(buddies->add("bob")), "Choose your own username first.");
    // The check for an own username comes before the lookup, so not even "whois" is logged.
    EXPECT_TRUE(port->log.isEmpty());
    port->mine = "ann";
    // The message shows the name in the form that was looked up, not as it was typed.
    EXPECT_EQ(failureBuddiesText(buddies->add("@Nobody")), "Nobody has the username @nobody.");
    EXPECT_EQ(failureBuddiesText(buddies->add("ANN")), "That's you.");
    // These refusals come after the lookup, yet nothing was listed or stored.
    EXPECT_TRUE(buddies->all().isEmpty());
    EXPECT_TRUE(port->kept.isEmpty());
}

TEST_F(BuddiesTest, AddingABuddyAgainSendsNothing)
{
    runTask(buddies->add("bob"));
    runTask(buddies->accept(*buddies->byId("id-bob")));
    port->log.clear();
    // Returns the record already in the list, so its state is "yes" and not a fresh "asked".
    const Buddy again = runTask(buddies->add("Bob"));
    EXPECT_EQ(again.state(), "yes");
    // The lookup and the own identity are still asked for. After that there is neither a keep nor
    // a send, so the other side is not asked twice.
    EXPECT_EQ(port->log, (QStringList{"whois bob", "me"}));
    EXPECT_EQ(buddies->all().size(), 1);
}

TEST_F(BuddiesTest, AcceptingDecliningAndEndingInTheirOrder)
{
    runTask(buddies->add("bob"));
    runTask(buddies->add("carol"));
    // Leaves just the answers in the log.
    port->log.clear();

    const Buddy yes = runTask(buddies->accept(*buddies->byId("id-bob")));
    EXPECT_EQ(yes.state(), "yes");
    // Stored first, then told. There is no "open", so unlike the first request this envelope is
    // sealed.
    EXPECT_EQ(port->log, (QStringList{"keep", "send id-bob buddy yes listed"}));
    EXPECT_EQ(port->envelopes.last().body(), (QVariantMap{{"s", "yes"}, {"u", "ann"}, {"n", "Ann Lee"}, {"b", "hi"}}));
    // A replaced buddy moves to the end.
    EXPECT_EQ(usernames(buddies->all()), (QStringList{"carol:asked", "bob:yes"}));
    EXPECT_EQ(usernames(buddies->friends()), QStringList{"bob:yes"});

    port->log.clear();
    runTask(buddies->decline(*buddies->byId("id-carol")));  // dropped first, told after
    runTask(buddies->remove(*buddies->byId("id-bob")));     // told first, dropped after
    // "listed" is missing for carol, who was dropped before the send, and present for bob, who was
    // dropped after it.
    EXPECT_EQ(port->log, (QStringList{"keep", "send id-carol buddy no", "send id-bob buddy end listed", "keep"}));
    EXPECT_TRUE(buddies->all().isEmpty());
    // The last removal stores an empty list, which differs from the empty string of a list that
    // was not kept at all.
    EXPECT_EQ(port->kept, "[]");
}

TEST_F(BuddiesTest, TheProfileGoesToEveryBuddyOneAfterTheOther)
{
    port->directory.insert("dave", "id-dave");
    runTask(buddies->add("bob"));
    runTask(buddies->add("carol"));
    runTask(buddies->add("dave"));
    // carol is accepted before bob, so the list's order differs from the order of adding, and dave
    // stays unanswered.
    runTask(buddies->accept(*buddies->byId("id-carol")));
    runTask(buddies->accept(*buddies->byId("id-bob")));
    EXPECT_EQ(usernames(buddies->all()), (QStringList{"dave:asked", "carol:yes", "bob:yes"}));
    port->log.clear();
    port->envelopes.clear();

    runTask(buddies->shareProfile());
    // dave has not said yes and gets nothing. The others are told in the order of the list.
    EXPECT_EQ(port->log, (QStringList{"send id-carol buddy me listed", "send id-bob buddy me listed"}));
    EXPECT_EQ(port->envelopes[0].body(), (QVariantMap{{"s", "me"}, {"u", "ann"}, {"n", "Ann Lee"}, {"b", "hi"}}));
    // A separate envelope for each buddy, not one sent twice.
    EXPECT_NE(port->envelopes[0].id(), port->envelopes[1].id());
}

TEST(BuddiesOnThisProgram, NoUsernameSoNothingIsAskedKeptOrSent)
{
    UsingFakeCalls calls;
    Buddies buddies(Buddies::appPort());
    // Written out instead of using failureBuddiesText, which would report a success as text; here
    // that ends the test at once.
    try {
        runTask(buddies.add("@Bob"));
        FAIL() << "added without a username";
    } catch (const MeError& e) {
        EXPECT_EQ(e.message(), "Choose your own username first.");
    }
    // The refusal comes before any call to the phone, as with the fake port.
    EXPECT_TRUE(calls->calls().isEmpty());
    EXPECT_TRUE(buddies.friends().isEmpty());
    EXPECT_TRUE(buddies.requests().isEmpty());
    EXPECT_TRUE(buddies.asked().isEmpty());
    EXPECT_EQ(buddies.byId("id-bob"), std::nullopt);

    // The port: nothing kept from here, no routes, and the phone keeps its identity to itself.
    auto port = Buddies::appPort();
    runTask(port->keep("[]"));
    // Without routes the send answers false and raises nothing.
    EXPECT_FALSE(runTask(port->send("id-bob", Envelope(kinds::buddy, {{"s", "end"}}))));
    EXPECT_TRUE(calls->calls().isEmpty());
    // The phone's refusal comes through me() unchanged. The same call is then given an answer, and
    // its "id" and "key" become the fields of WhoIs.
    calls->on("netIdentity").fail(PhoneError("That is done on the phone."));
    EXPECT_THROW(runTask(port->me()), PhoneError);
    calls->on("netIdentity").answer(QVariantMap{{"id", "id-ann"}, {"key", "bXkga2V5"}});
    const WhoIs mine = runTask(port->me());
    EXPECT_EQ(mine.id, "id-ann");
    EXPECT_EQ(mine.key, "bXkga2V5");
    EXPECT_EQ(port->username(), std::nullopt);
    EXPECT_EQ(port->displayName(), "");
}

}  // namespace
