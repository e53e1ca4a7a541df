/*
 * Sets up a phone link under test with a store in a temporary folder, a phone and a relay
 * listening on loopback, and counters for what the link reports. SetUp opens the store and starts
 * both servers but makes no link, so a test can first put a pairing into the store and then call
 * makeLink, which hands the link that same store. What the link says afterwards is gathered in
 * readies, resets and events. The helper linkDownText turns the end of a task into text that a
 * test can compare.
 */
#pragma once
// A phone link in a folder of its own, with the tests' host, phone and relay on loopback.

#include "desktop/desk_store.h"
#include "desktop/link/phone_link.h"
#include "desktop/mac_platform.h"
#include "fake_clock.h"
#include "fake_host.h"
#include "run_task.h"
#include "test_phone.h"
#include "test_relay.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace velan::test {

inline const QString kDeskName = QStringLiteral("Ada’s computer");
inline const QString kUnreachable = QStringLiteral("Your phone isn't reachable");

// The text of a LinkDown the task ends with, or a note of what else happened.
template <typename T>
QString linkDownText(QCoro::Task<T> task)
{
    try {
        runTask(std::move(task));
    } catch (const LinkDown& e) {
        return e.text();
    } catch (const std::exception& e) {
        return QStringLiteral("another failure: ") + QString::fromUtf8(e.what());
    }
    return QStringLiteral("no failure");
}

class LinkFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        relay.listen();
        phone.listen();
        store = std::make_unique<DeskStore>(tmp.path());
    }

    void TearDown() override
    {
        // The link was given raw pointers to the store and the finder, so it goes while both still
        // exist; the events it left queued then run before the servers are destroyed.
        link.reset();
        drainEvents();
    }

    Peer phonePeer() const { return Peer{QStringLiteral("127.0.0.1"), int(phone.port())}; }

    // A pairing as an earlier run stored it; the phone knows it too.
    PairedPhone storePairing(const QString& mode, const QString& relayBase = {}, std::optional<Peer> last = {})
    {
        // A new key for each call, with the id derived from it, so the store and the phone agree
        // on the same pairing.
        key = DeskCrypto::randomBytes(32);
        phone.pairWith(key);
        PairedPhone p;
        p.id = DeskCrypto::id(key);
        p.name = QStringLiteral("Old name");
        p.key = key;
        p.mode = mode;
        p.relay = relayBase;
        p.since = QDateTime::fromMSecsSinceEpoch(1'600'000'000'000);
        if (last) {
            p.host = last->host;
            p.port = last->port;
        }
        EXPECT_TRUE(runTask(store->save(p)));
        return p;
    }

    void makeLink(QList<Peer> peers, bool withFinder = false)
    {
        // Without a finder the link is handed a null pointer and knows just the peers given here.
        if (withFinder) finder = std::make_unique<BonjourFinder>();
        link = std::make_unique<PhoneLink>(finder.get(), std::move(peers), kDeskName, store.get());
        // The listeners are attached before start, so nothing reported while starting is missed.
        QObject::connect(link.get(), &PhoneLink::pairingReset, [this]() { ++resets; });
        readySub = link->ready().listen([this](const Nothing&) { ++readies; });
        eventsSub = link->events().listen([this](const LinkEvent& e) { events << e; });
        runTask(link->start());
    }

    bool via(const char* route) const { return link->via() == QString::fromLatin1(route); }

    int phoneEvents(const QString& name) const
    {
        int n = 0;
        for (const PhoneEvent& e : phone.events())
            if (e.name == name) ++n;
        return n;
    }

    FakeClock clock;
    FakeHost host;
    QTemporaryDir tmp;
    TestRelay relay;
    TestPhone phone;
    std::unique_ptr<DeskStore> store;
    std::unique_ptr<BonjourFinder> finder;
    std::unique_ptr<PhoneLink> link;
    QByteArray key;
    int readies = 0;
    int resets = 0;
    QList<LinkEvent> events;
    Subscription readySub;
    Subscription eventsSub;
};

}  // namespace velan::test
