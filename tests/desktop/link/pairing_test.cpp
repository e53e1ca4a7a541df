// Pairing end to end against the tests' phone: the offer, the pairing hello,
// the same six-digit code on both sides, confirmation, the kept pair key; and
// the ways an attempt fails or is abandoned.

#include "link/link_fixture.h"
#include "test_names.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace velan;
using namespace velan::test;

namespace {

class PairingTest : public LinkFixture {
protected:
    // Begins an attempt that the phone reads at once and answers over TCP; waits for the code.
    std::shared_ptr<const PairingAttempt> comparing(const QString& relayText = {})
    {
        auto a = link->beginPairing(QStringLiteral("both"), relayText);
        EXPECT_TRUE(phone.readOffer(a->offer.text()));
        waitUntil([&] { return a->state == PairingAttempt::stateCode; });
        return a;
    }
};


TEST_F(PairingTest, PairsOverTheLocalNetworkAndReconnectsAfterARestart)
{
    phone.setName(QStringLiteral("Ada’s phone"));
    makeLink({phonePeer()});
    auto a = link->beginPairing(QStringLiteral("both"), QStringLiteral(" ") + relay.base() + QStringLiteral(" "));
    EXPECT_EQ(a->state, PairingAttempt::stateShowing);
    EXPECT_EQ(a->offer.m, QStringLiteral("both"));
    EXPECT_EQ(a->offer.r, relay.base());
    EXPECT_EQ(a->offer.n, kDeskName);
    EXPECT_EQ(a->offer.k, a->keys.publicKey);
    ASSERT_TRUE(phone.readOffer(a->offer.link()));
    EXPECT_EQ(phone.offerName(), kDeskName);

    waitUntil([&] { return a->state == PairingAttempt::stateCode; });
    ASSERT_TRUE(a->code.has_value());
    EXPECT_EQ(a->code->size(), 6);
    EXPECT_EQ(*a->code, phone.code());
    EXPECT_EQ(a->phoneName, QStringLiteral("Ada’s phone"));
    EXPECT_EQ(phone.hellos().last().value(QStringLiteral("pair")), QVariant(true));
    EXPECT_EQ(phone.hellos().last().value(QStringLiteral("id")), DeskCrypto::pairingId(phone.offerSecret()));
    // The relay waits on the pairing channel, as a temporary desk.
    const QString pairingChannel = DeskCrypto::pairingChannel(phone.offerSecret());
    waitUntil([&] { return !relay.textsFromDesk(pairingChannel).isEmpty(); });
    EXPECT_TRUE(relay.textsFromDesk(pairingChannel)[0].endsWith(QStringLiteral(",\"temp\":true}")));

    // While the code is shown nothing is asked of the phone, though a session is open.
    EXPECT_EQ(linkDownText(link->request(QStringLiteral("ping"))), kUnreachable);
    EXPECT_FALSE(link->online());

    // The phone confirms first: nothing is kept until this side confirms too.
    phone.sendEvent(QStringLiteral("confirmed"));
    waitUntil([&] { return a->phoneConfirmed; });
    drainEvents();
    EXPECT_EQ(a->state, PairingAttempt::stateCode);
    EXPECT_FALSE(host.key().has_value());
    EXPECT_FALSE(QFile::exists(tmp.path() + QStringLiteral("/pairing.json")));

    link->confirmPairing();
    link->confirmPairing();
    waitUntil([&] { return a->state == PairingAttempt::stateDone; });
    EXPECT_EQ(phoneEvents(QStringLiteral("confirmed")), 1);
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(host.key(), QString::fromLatin1(phone.pairKey().toBase64()));
    const PairedPhone stored = *runTask(store->load());
    EXPECT_EQ(stored.id, DeskCrypto::id(phone.pairKey()));
    EXPECT_EQ(stored.key, phone.pairKey());
    EXPECT_EQ(stored.name, QStringLiteral("Ada’s phone"));
    EXPECT_EQ(stored.mode, QStringLiteral("both"));
    EXPECT_EQ(stored.relay, relay.base());
    EXPECT_EQ(stored.host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(stored.port, int(phone.port()));
    EXPECT_EQ(stored.since.toMSecsSinceEpoch(), clock.nowMs());

    // Over TCP with the mode "both" the session stays and is the paired phone's now.
    waitUntil([&] { return readies == 1; });
    EXPECT_TRUE(via("local"));
    EXPECT_FALSE(link->online());  // until the screens have shown the result
    link->pairingShown();
    EXPECT_FALSE(link->attempt());
    EXPECT_TRUE(link->online());
    EXPECT_EQ(runTask(link->request(QStringLiteral("ping"))), QVariant(true));
    // The pairing channel gives way to the paired one.
    clock.advance(PhoneLink::lookEveryMs);
    waitUntil([&] { return link->relay() && link->relay()->url().endsWith(DeskCrypto::relayChannel(phone.pairKey())); });

    // A new run on the same folder reconnects with the stored key.
    link.reset();
    waitUntil([&] { return !phone.isConnected(); });
    readies = 0;
    makeLink({});
    waitUntil([&] { return readies == 1 && via("local"); });
    EXPECT_EQ(phone.hellos().last().value(QStringLiteral("id")), DeskCrypto::id(phone.pairKey()));
    EXPECT_FALSE(phone.hellos().last().contains(QStringLiteral("pair")));
}

TEST_F(PairingTest, PairsThroughTheRelayAndMeetsThePhoneAgainAsPaired)
{
    phone.stopListening();
    makeLink({});
    auto a = link->beginPairing(QStringLiteral("both"), relay.base() + QStringLiteral("/"));
    ASSERT_TRUE(phone.readOffer(a->offer.text()));
    phone.joinPairingRelay();
    waitUntil([&] { return a->state == PairingAttempt::stateCode; });
    EXPECT_TRUE(via("relay"));
    EXPECT_EQ(*a->code, phone.code());

    // The phone picks the mode while the users compare.
    phone.sendEvent(QStringLiteral("mode"), QVariantMap{{QStringLiteral("mode"), QStringLiteral("relay")}});
    waitUntil([&] { return a->mode == QStringLiteral("relay"); });

    link->confirmPairing();
    phone.sendEvent(QStringLiteral("confirmed"));
    waitUntil([&] { return a->state == PairingAttempt::stateDone; });
    EXPECT_EQ(readies, 0);
    EXPECT_FALSE(link->session());  // the pairing session is done with
    const PairedPhone stored = *runTask(store->load());
    EXPECT_EQ(stored.mode, QStringLiteral("relay"));
    EXPECT_EQ(stored.relay, relay.base() + QStringLiteral("/"));
    EXPECT_FALSE(stored.host.has_value());

    // 250 ms later it closes, and the phone is met on the paired channel with a session keyed by the pair key.
    link->pairingShown();
    phone.joinRelay(relay.base());
    clock.advance(250);
    waitUntil([&] { return readies == 1 && via("relay"); });
    EXPECT_EQ(link->relay()->url(), relay.base() + QLatin1Char('/') + DeskCrypto::relayChannel(phone.pairKey()));
    EXPECT_FALSE(link->relay()->isTemp());
    EXPECT_EQ(phone.hellos().last().value(QStringLiteral("id")), stored.id);
    EXPECT_EQ(runTask(link->request(QStringLiteral("ping"))), QVariant(true));
}

TEST_F(PairingTest, ABlankRelayOffersTheLocalNetworkOnly)
{
    makeLink({});
    auto a = link->beginPairing(QStringLiteral("relay"), QStringLiteral("   "));
    EXPECT_EQ(a->offer.m, QStringLiteral("local"));
    EXPECT_TRUE(a->offer.r.isEmpty());
    clock.advance(PhoneLink::lookEveryMs);
    drainEvents();
    EXPECT_FALSE(link->relay());
    EXPECT_TRUE(relay.heard().isEmpty());

    // Abandoned while showing: nothing reaches the phone.
    runTask(link->cancelPairing());
    EXPECT_FALSE(link->attempt());
    EXPECT_TRUE(phone.events().isEmpty());
}

TEST_F(PairingTest, CancellingWhileComparingTellsThePhoneFirst)
{
    makeLink({phonePeer()});
    comparing();
    runTask(link->cancelPairing());
    EXPECT_FALSE(link->attempt());
    waitUntil([&] { return !phone.isConnected(); });
    EXPECT_EQ(phoneEvents(QStringLiteral("cancel")), 1);
    EXPECT_FALSE(link->paired().has_value());
    EXPECT_FALSE(host.key().has_value());
}

TEST_F(PairingTest, ThePhoneCancels)
{
    makeLink({phonePeer()});
    auto a = comparing();
    phone.sendEvent(QStringLiteral("cancel"));
    waitUntil([&] { return a->state == PairingAttempt::stateFailed; });
    EXPECT_EQ(a->error, QStringLiteral("Pairing was cancelled on the phone."));
    waitUntil([&] { return !phone.isConnected(); });
    EXPECT_EQ(linkDownText(link->request(QStringLiteral("ping"))), kUnreachable);
    link->pairingShown();
    EXPECT_FALSE(link->attempt());
}

TEST_F(PairingTest, TheCodeRunsOutTenMinutesAfterItWasShown)
{
    makeLink({phonePeer()});
    auto a = comparing();
    // The session ends while comparing: back to showing, and the phone is gone.
    phone.stopListening();
    phone.dropAll();
    waitUntil([&] { return a->state == PairingAttempt::stateShowing; });
    EXPECT_FALSE(a->code.has_value());
    EXPECT_FALSE(a->phoneConfirmed);

    clock.advance(PhoneLink::pairingLifeMs - PhoneLink::lookEveryMs);
    EXPECT_EQ(a->state, PairingAttempt::stateShowing);
    clock.advance(2 * PhoneLink::lookEveryMs);
    EXPECT_EQ(a->state, PairingAttempt::stateFailed);
    EXPECT_EQ(a->error, QStringLiteral("The code ran out. Show a new one."));
    EXPECT_FALSE(link->paired().has_value());
}

// What keeps a pairing from being stored.
struct NotStored {
    const char* name;
    void (*refuse)(FakeHost& host, const QString& folder);
    const char* why;  // how the reason begins
};

class PairingNotStored : public PairingTest, public ::testing::WithParamInterface<NotStored> {};

// A pairing that cannot be stored still holds for this run and says why; the next start finds
// no pairing, neither this one nor the one it replaced.
TEST_P(PairingNotStored, HoldsForThisRunOnly)
{
    storePairing(QStringLiteral("local"));
    makeLink({phonePeer()});
    waitUntil([&] { return readies == 1; });

    auto a = link->beginPairing(QStringLiteral("both"), {});
    ASSERT_TRUE(phone.readOffer(a->offer.text()));
    waitUntil([&] { return a->state == PairingAttempt::stateCode; });
    GetParam().refuse(host, tmp.path());
    host.hold(QStringLiteral("keyWrite"));
    phone.sendEvent(QStringLiteral("confirmed"));
    waitUntil([&] { return a->phoneConfirmed; });
    link->confirmPairing();
    EXPECT_TRUE(a->saving()) << "the keyring is being asked";
    EXPECT_EQ(a->state, PairingAttempt::stateCode);
    host.release(QStringLiteral("keyWrite"));

    waitUntil([&] { return a->state == PairingAttempt::stateDone; });
    EXPECT_FALSE(a->saving());
    ASSERT_TRUE(link->paired().has_value());
    EXPECT_EQ(link->paired()->key, phone.pairKey());
    ASSERT_TRUE(link->notKept().has_value());
    const std::string why = link->notKept()->toStdString();
    EXPECT_TRUE(link->notKept()->startsWith(QString::fromUtf8(GetParam().why))) << why;
    EXPECT_TRUE(link->notKept()->endsWith(
        QStringLiteral("lasts only until Velan Zududaviv closes: the next start asks to pair again.")))
        << why;
    EXPECT_EQ(resets, 1);
    waitUntil([&] { return readies == 2; });  // the phone is in use for this run

    // The next start is unpaired.
    waitUntil([&] { return !QFileInfo(tmp.path() + QStringLiteral("/pairing.json")).isFile(); });
    EXPECT_FALSE(runTask(store->load()).has_value());

    // Once it can be stored (here with a change of mode), the pairing lasts.
    host.refuseKeyWrites(false);
    QDir(tmp.path()).rmdir(QStringLiteral("pairing.json"));
    runTask(link->setMode(QStringLiteral("local")));
    EXPECT_FALSE(link->notKept().has_value());
    EXPECT_EQ(runTask(store->load())->key, phone.pairKey());
}

INSTANTIATE_TEST_SUITE_P(
    Pairing, PairingNotStored,
    ::testing::Values(
        NotStored{"keyring refuses", [](FakeHost& host, const QString&) { host.refuseKeyWrites(true); },
                  "This computer’s keyring didn’t keep the pairing key (no keyring is running, or its prompt was "
                  "cancelled), "},
        NotStored{"file cannot be written",
                  [](FakeHost&, const QString& folder) {
                      QFile::remove(folder + QStringLiteral("/pairing.json"));
                      QDir(folder).mkpath(QStringLiteral("pairing.json"));
                  },
                  "The pairing couldn’t be saved on this computer ("}),
    NamedBy<&NotStored::name>());

TEST_F(PairingTest, ANewPairingReplacesTheOldOne)
{
    storePairing(QStringLiteral("local"));
    makeLink({phonePeer()});
    waitUntil([&] { return readies == 1; });
    const QByteArray oldKey = key;

    auto a = link->beginPairing(QStringLiteral("both"), {});
    ASSERT_TRUE(phone.readOffer(a->offer.text()));
    waitUntil([&] { return a->state == PairingAttempt::stateCode; });
    EXPECT_EQ(linkDownText(link->request(QStringLiteral("ping"))), kUnreachable);
    link->confirmPairing();
    phone.sendEvent(QStringLiteral("confirmed"));
    waitUntil([&] { return a->state == PairingAttempt::stateDone; });
    EXPECT_EQ(resets, 1);
    EXPECT_NE(link->paired()->key, oldKey);
    EXPECT_EQ(runTask(store->load())->key, phone.pairKey());
}

}  // namespace
