// The phone link against the tests' phone and relay: finding the phone,
// falling back to the relay and coming back, refusals, back-off, the ping,
// events, modes and unpairing from either side.

#include "link/link_fixture.h"

#include <QFile>
#include <QLoggingCategory>
#include <QTcpServer>

using namespace velan;
using namespace velan::test;

namespace {

// Each test stores a pairing and scripts the phone or relay before makeLink, because the link
// starts trying at once. Time then moves only by clock.advance, while waitUntil lets the sockets
// catch up. The count in readies rises with each session that becomes ready, so waiting for the
// next number tells a new session from the old one.
class PhoneLinkTest : public LinkFixture {};

// Joining the addresses in list order lets one string comparison catch a wrong order, a repeat and
// a missing entry together.
QString peersText(const QList<Peer>& peers)
{
    QStringList out;
    for (const Peer& p : peers) out << p.text();
    return out.join(QLatin1Char(' '));
}


TEST(Peer, ParsesAddressesByTheTable)
{
    struct Case {
        const char* text;
        const char* host;  // nullptr: no address
        int port;
    };
    // Blanks around the whole text are dropped, but a port must be plain digits from 1 to 65535:
    // "+80" and "8 0" are refused, not read leniently. 65535 and 70000 lie on either side of the
    // upper limit, 1 and 0 on either side of the lower.
    const Case cases[] = {
        {"[fe80::1]:9000", "fe80::1", 9000},
        {" 192.168.1.4:5050 ", "192.168.1.4", 5050},
        {"phone.local:1", "phone.local", 1},
        {"[::1]:65535", "::1", 65535},
        {"fe80::1:9000", nullptr, 0},  // an IPv6 host needs its brackets
        {"host:0", nullptr, 0},
        {"host:70000", nullptr, 0},
        {"host:+80", nullptr, 0},
        {"host:8 0", nullptr, 0},
        {"host:", nullptr, 0},
        {":80", nullptr, 0},
        {"[]:80", nullptr, 0},
        {"host", nullptr, 0},
        {"", nullptr, 0},
    };
    // Host names are no longer than DNS allows.
    EXPECT_TRUE(Peer::parse(QString(253, 'h') + ":80"));
    // One letter more than the line above, so the two together fix 253 as the longest host that
    // parses.
    EXPECT_FALSE(Peer::parse(QString(254, 'h') + ":80"));
    for (const Case& c : cases) {
        const auto peer = Peer::parse(QString::fromLatin1(c.text));
        // Stops the test on a mismatch, so past this line a parsed peer also has an expected host
        // to compare with.
        ASSERT_EQ(peer.has_value(), c.host != nullptr) << c.text;
        if (!peer) continue;
        EXPECT_EQ(peer->host, QString::fromLatin1(c.host)) << c.text;
        EXPECT_EQ(peer->port, c.port) << c.text;
        // Text and parse must undo each other. For "[fe80::1]:9000" the host is held without
        // brackets, so text() has to put them back or the second parse would refuse it.
        EXPECT_EQ(Peer::parse(peer->text()), peer) << c.text;
    }
    EXPECT_EQ((Peer{QStringLiteral("fd00::2"), 80}).text(), QStringLiteral("[fd00::2]:80"));
    // Link-local IPv6 is fe80::/10, so the first group runs from fe80 to febf and fec0 is the
    // first one outside. Letter case and a zone such as %eth0 make no difference, and the IPv4
    // link-local range does not count.
    EXPECT_TRUE(Peer::isLinkLocal(QStringLiteral("FE80::1")));
    EXPECT_TRUE(Peer::isLinkLocal(QStringLiteral("febf::1%eth0")));
    EXPECT_FALSE(Peer::isLinkLocal(QStringLiteral("fec0::1")));
    EXPECT_FALSE(Peer::isLinkLocal(QStringLiteral("169.254.1.1")));
}

TEST_F(PhoneLinkTest, CandidatesComeInOrderAndOnce)
{
    const Peer a{QStringLiteral("127.0.0.2"), 1};
    const Peer b{QStringLiteral("127.0.0.3"), 2};
    const Peer last{QStringLiteral("127.0.0.4"), 3};
    const Peer found{QStringLiteral("127.0.0.5"), 4};
    storePairing(QStringLiteral("local"), {}, last);
    // Two of the three services repeat addresses the link already has: b from its given list and
    // last from the stored pairing. They are published with found before last, so the expected
    // order cannot simply come from the finder.
    host.publish(QVariantList{FakeHost::service(QStringLiteral("p"), 2, {b.host}),
                              FakeHost::service(QStringLiteral("q"), 4, {found.host}),
                              FakeHost::service(QStringLiteral("r"), 3, {last.host})});
    makeLink({a, b}, true);
    // The finder itself reports all three, repeats included; dropping them is the work of
    // candidates(). The given peers come first, then the stored address, then what is left of the
    // found ones.
    waitUntil([&] { return finder->peers().size() == 3; });
    EXPECT_EQ(peersText(link->candidates()), QStringLiteral("127.0.0.2:1 127.0.0.3:2 127.0.0.4:3 127.0.0.5:4"));
}

TEST_F(PhoneLinkTest, NothingIsTriedAndNothingAskedWhileUnpaired)
{
    makeLink({phonePeer()});
    EXPECT_EQ(linkDownText(link->request(QStringLiteral("threads"))), kUnreachable);
    // There is no event to wait for when nothing should happen, so two look intervals pass and the
    // queue is drained to give an unwanted try the chance to show.
    clock.advance(PhoneLink::lookEveryMs * 2);
    drainEvents();
    EXPECT_EQ(phone.linesOpened(), 0);
    EXPECT_FALSE(link->via().has_value());
    EXPECT_FALSE(link->online());
}

TEST_F(PhoneLinkTest, ReconnectsWithTheStoredKeyAfterARestart)
{
    storePairing(QStringLiteral("local"));
    phone.setName(QStringLiteral("Ada’s phone"));
    phone.answer(QStringLiteral("threads"), PhoneAnswer::result(QVariantList{qint64(7)}));
    makeLink({phonePeer()});
    waitUntil([&] { return readies == 1; });
    EXPECT_TRUE(via("local"));
    EXPECT_TRUE(link->online());
    EXPECT_EQ(runTask(link->request(QStringLiteral("threads"))), QVariant(QVariantList{qint64(7)}));
    EXPECT_EQ(link->paired()->name, QStringLiteral("Ada’s phone"));

    // The name and the address that worked are kept.
    waitUntil([&] { return runTask(store->load())->host.has_value(); });
    // The wait above ends only once a host is stored, so the load here is known to hold a pairing.
    const PairedPhone kept = *runTask(store->load());
    EXPECT_EQ(kept.name, QStringLiteral("Ada’s phone"));
    EXPECT_EQ(kept.host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(kept.port, int(phone.port()));

    // A new run on the same folder finds the phone at that address with the key from the keychain.
    link.reset();
    // The phone must have seen the first line end before the second run starts, or isConnected and
    // the line count could still speak of the old session.
    waitUntil([&] { return !phone.isConnected(); });
    readies = 0;
    // A fresh store makes the second run read from the folder instead of from anything the first
    // store object holds.
    store = std::make_unique<DeskStore>(tmp.path());
    // With no peers given and no finder asked for, the stored host and port are the only way to
    // the phone.
    makeLink({});
    waitUntil([&] { return readies == 1; });
    EXPECT_EQ(link->paired()->key, key);
    EXPECT_EQ(runTask(link->request(QStringLiteral("threads"))), QVariant(QVariantList{qint64(7)}));
    // One line for each run: neither needed a second try.
    EXPECT_EQ(phone.linesOpened(), 2);
}

TEST_F(PhoneLinkTest, FallsBackToTheRelayAndReturnsToTheLocalNetwork)
{
    storePairing(QStringLiteral("both"), relay.base(), phonePeer());
    phone.joinRelay(relay.base());
    waitUntil([&] { return phone.onRelay(); });
    makeLink({}, true);
    waitUntil([&] { return readies == 1 && via("local"); });
    // The relay socket is held meanwhile, ready for the phone.
    waitUntil([&] { return link->relay() && link->relay()->isAuthed() && link->relay()->isPeerHere(); });

    // The phone leaves the local network.
    phone.stopListening();
    // Listening stops before the line is dropped; the other way round, the link could reconnect
    // over TCP and never need the relay.
    phone.drop();
    waitUntil([&] { return !link->via(); });
    // After a session ends, 200 ms on the test clock is enough to bring the next try; a full look
    // interval is not needed.
    clock.advance(200);
    waitUntil([&] { return readies == 2 && via("relay"); });
    EXPECT_TRUE(link->online());
    // A relay session has no TCP address of the phone to report.
    EXPECT_FALSE(link->sessionPeer().has_value());
    phone.answer(QStringLiteral("ping"), PhoneAnswer::result(true));
    EXPECT_EQ(runTask(link->request(QStringLiteral("ping"))), QVariant(true));

    // It comes back at a new port, which DNS-SD reports; the move waits for its 15 s.
    clock.advance(PhoneLink::lookEveryMs);  // a try while the phone is still away
    drainEvents();
    const quint16 port = phone.listen();
    host.publish(QVariantList{FakeHost::service(QStringLiteral("phone"), port, {QStringLiteral("127.0.0.1")})});
    waitUntil([&] { return finder->peers().size() == 1; });
    drainEvents();
    // Finding the new address does not by itself move a live relay session.
    EXPECT_TRUE(via("relay"));
    // The number of looks before the move is left open, up to six, so the test does not depend on
    // how the look interval and the waiting time line up.
    for (int i = 0; i < 6 && !via("local"); ++i) {
        clock.advance(PhoneLink::lookEveryMs);
        // Any session being opened must settle before the clock jumps again, since a jump in the
        // middle of its hello could use up the time the hello is given.
        waitUntil([&] { return !link->session() || link->session()->isReady(); }, 10000, "a settled session");
        drainEvents();
    }
    // The third ready session: local, relay, then local again.
    waitUntil([&] { return readies == 3 && via("local"); });
    EXPECT_EQ(link->sessionPeer(), (Peer{QStringLiteral("127.0.0.1"), int(port)}));
    EXPECT_GE(phoneEvents(QStringLiteral("bye")), 1);  // the relay session was told before it was closed
    // The new port replaces the stored one, so a later start tries the address that worked last.
    waitUntil([&] { return runTask(store->load())->port == int(port); });
}

TEST_F(PhoneLinkTest, AForgottenPairingIsNoticedOnTheRelay)
{
    storePairing(QStringLiteral("relay"), relay.base());
    phone.refuse(QStringLiteral("unknown"));
    phone.joinRelay(relay.base());
    int changes = 0;
    makeLink({});
    QObject::connect(link.get(), &PhoneLink::changed, [&]() { ++changes; });
    waitUntil([&] { return link->phoneForgot(); });
    // Only a lower bound, as changed is a general signal and may be sent for other reasons too.
    EXPECT_GE(changes, 1);
    // The pairing is still stored here, yet requests fail at once as unreachable instead of
    // waiting for a session.
    EXPECT_EQ(linkDownText(link->request(QStringLiteral("threads"))), kUnreachable);
    EXPECT_EQ(phone.linesOpened(), 1);  // no TCP in the mode "relay"

    // The phone lets it in again: the next session clears the note.
    phone.refuse({});
    // A forgotten pairing does not stop the tries: the next look goes to the relay again, which is
    // how the phone can let this side back in.
    clock.advance(PhoneLink::lookEveryMs);
    waitUntil([&] { return readies == 1 && via("relay"); });
    EXPECT_FALSE(link->phoneForgot());
}

TEST_F(PhoneLinkTest, ARefusalOverTcpIsOnlyAFailedTry)
{
    storePairing(QStringLiteral("local"));
    // The same refusal that sets phoneForgot on the relay; over TCP it must leave that note unset.
    phone.refuse(QStringLiteral("unknown"));
    makeLink({phonePeer()});
    waitUntil([&] { return !phone.hellos().isEmpty(); });
    drainEvents();
    EXPECT_FALSE(link->phoneForgot());
    EXPECT_FALSE(link->via().has_value());
    clock.advance(PhoneLink::lookEveryMs);
    waitUntil([&] { return phone.hellos().size() >= 2; });  // it keeps trying
    // In the mode "local" failed tries never lead to the relay.
    EXPECT_EQ(relay.connections(DeskCrypto::relayChannel(key)), 0);
}

// What the link logs while its category is on, as a person reading the log would see it.
struct LinkLogLine {
    QString category;
    QString text;
};
// A Qt message handler is a plain function and cannot capture anything, so the lines are kept in a
// static that both it and the test can reach.
QList<LinkLogLine>& linkLogLines()
{
    static QList<LinkLogLine> lines;
    return lines;
}
void keepLinkLogLine(QtMsgType, const QMessageLogContext& context, const QString& text)
{
    // The category is copied into a QString because the context's pointer is only good for the
    // duration of the call.
    linkLogLines().append({QString::fromUtf8(context.category), text});
}

TEST_F(PhoneLinkTest, FailedAttemptsAreLoggedInTheLinkCategoryWithoutTheKey)
{
    // A port nothing listens on: the connection is refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    // Read before close(), since a server that is not listening reports port 0.
    const int closedPort = closed.serverPort();
    closed.close();

    // The category and the handler must be in place before makeLink, or the first tries could fail
    // unrecorded.
    QLoggingCategory::setFilterRules(QStringLiteral("velan.link.debug=true"));
    linkLogLines().clear();
    const QtMessageHandler before = qInstallMessageHandler(keepLinkLogLine);
    storePairing(QStringLiteral("local"));
    phone.refuse(QStringLiteral("unknown"));
    makeLink({Peer{QStringLiteral("127.0.0.1"), closedPort}, phonePeer()});
    // Both tries fail: the closed port, then the phone that no longer knows the key.
    const auto failedTries = [] {
        int n = 0;
        for (const LinkLogLine& l : linkLogLines())
            if (l.category == QLatin1String("velan.link") &&
                l.text.startsWith(QStringLiteral("connecting on the local network failed: ")))
                ++n;
        return n;
    };
    waitUntil([&] { return failedTries() >= 2; });
    qInstallMessageHandler(before);
    QLoggingCategory::setFilterRules(QStringLiteral("velan.*.debug=false\nverrin.*.debug=false"));
    EXPECT_FALSE(link->online());
    // The key is looked for as hex, as standard base64 and as URL-safe base64 without padding. The
    // search ignores case, so upper-case hex is caught too, and it covers the lines of every
    // category.
    const QStringList keyForms{QString::fromLatin1(key.toHex()), QString::fromLatin1(key.toBase64()),
                               QString::fromLatin1(key.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))};
    for (const LinkLogLine& l : linkLogLines()) {
        for (const QString& form : keyForms)
            EXPECT_FALSE(l.text.contains(form, Qt::CaseInsensitive)) << l.text.toStdString();
    }
}

TEST_F(PhoneLinkTest, TheRelayBacksOffWhileItsSocketsEnd)
{
    storePairing(QStringLiteral("relay"), relay.base());
    const QString channel = DeskCrypto::relayChannel(key);
    relay.refuseAuth(QStringLiteral("no"));
    makeLink({});
    for (int fails = 1; fails <= 5; ++fails) {
        SCOPED_TRACE(fails);
        waitUntil([&] { return link->relayFails() == fails; });
        EXPECT_EQ(relay.connections(channel), fails);
        // The wait doubles with each failure and the shift stops at 4: the first failure gives
        // 2000 ms, the third 2000 << 2 = 8000, the fifth 2000 << 4 = 32000.
        const qint64 wait = qint64(2000) << std::min(fails - 1, 4);
        // One millisecond short of the wait a look must open nothing; the last millisecond then
        // allows exactly one more socket. Calling look() directly avoids waiting for the link's
        // own look timer.
        clock.advance(wait - 1);
        runTask(link->look());
        EXPECT_EQ(relay.connections(channel), fails);
        clock.advance(1);
        runTask(link->look());
        waitUntil([&] { return relay.connections(channel) == fails + 1; });
    }
    // 2, 4, 8, 16, 32 and then 32 s again; a socket that is let in resets the count. The sixth socket is
    // refused before the relay lets sockets in again: turned over while it still waits for its answer,
    // it would be let in and the count would never reach six.
    waitUntil([&] { return link->relayFails() == 6; });
    relay.refuseAuth({});
    // Six failures would give 64000 ms without the cap, so a socket after 32000 shows that the
    // wait has stopped growing.
    clock.advance(32000);
    runTask(link->look());
    waitUntil([&] { return link->relay() && link->relay()->isAuthed(); });
    EXPECT_EQ(link->relayFails(), 0);
}

TEST_F(PhoneLinkTest, APingWithoutAnswerClosesTheSessionAndItReconnects)
{
    storePairing(QStringLiteral("local"));
    makeLink({phonePeer()});
    waitUntil([&] { return readies == 1; });
    // Silenced only once the session is ready, so that the ping sent by the timer is the one that
    // goes unanswered.
    phone.answer(QStringLiteral("ping"), PhoneAnswer::silence());

    clock.advance(PhoneLink::pingEveryMs);
    waitUntil([&] { return !phone.requests().isEmpty(); });
    EXPECT_EQ(phone.requests().last().name, QStringLiteral("ping"));
    EXPECT_FALSE(phone.requests().last().hasArgs);
    EXPECT_TRUE(via("local"));

    // An unanswered ping is given the same time limit as a hello; until it has passed, the session
    // counts as live.
    clock.advance(PhoneLink::helloTimeoutMs);
    waitUntil([&] { return !link->via(); });
    // Set before the reconnect so that the new session's pings are answered.
    phone.answer(QStringLiteral("ping"), PhoneAnswer::result(true));
    clock.advance(200);
    waitUntil([&] { return readies == 2; });
    EXPECT_EQ(phone.linesOpened(), 2);
}

TEST_F(PhoneLinkTest, EventsGoOutExceptThoseTheLinkTakes)
{
    storePairing(QStringLiteral("both"), relay.base());
    makeLink({phonePeer()});
    waitUntil([&] { return readies == 1; });

    phone.sendEvent(QStringLiteral("changed"), QVariantMap{{QStringLiteral("thread"), qint64(12)}});
    phone.sendEvent(QStringLiteral("mode"), QVariantMap{{QStringLiteral("mode"), QStringLiteral("everything")}});
    phone.sendEvent(QStringLiteral("mode"), QVariantMap{{QStringLiteral("mode"), QStringLiteral("local")}});
    // Sent last on purpose: events arrive in order, so once this one is out both mode events have
    // been dealt with, and a count of two shows that neither was passed on.
    phone.sendEvent(QStringLiteral("changed"), std::nullopt);
    waitUntil([&] { return events.size() == 2; });
    EXPECT_EQ(events[0].name, QStringLiteral("changed"));
    EXPECT_EQ(events[0].args, (QVariantMap{{QStringLiteral("thread"), qint64(12)}}));
    EXPECT_TRUE(events[1].args.isEmpty());

    // The unknown mode "everything" was ignored, while "local" was taken from the phone and
    // stored.
    EXPECT_EQ(link->paired()->mode, QStringLiteral("local"));
    waitUntil([&] { return runTask(store->load())->mode == QStringLiteral("local"); });
    // The relay is no longer wanted.
    clock.advance(PhoneLink::lookEveryMs);
    EXPECT_FALSE(link->relay());
}

TEST_F(PhoneLinkTest, ModeChangesGoToThePhone)
{
    storePairing(QStringLiteral("both"), relay.base());
    phone.stopListening();
    phone.joinRelay(relay.base());
    makeLink({});
    waitUntil([&] { return readies == 1 && via("relay"); });

    // Local only: told on the relay session, which then closes.
    runTask(link->setMode(QStringLiteral("local")));
    waitUntil([&] { return phoneEvents(QStringLiteral("mode")) == 1; });
    EXPECT_EQ(phone.events().last().args, (QVariantMap{{QStringLiteral("mode"), QStringLiteral("local")}}));
    waitUntil([&] { return !link->via(); });
    EXPECT_EQ(runTask(store->load())->mode, QStringLiteral("local"));

    // Changed while nothing is live: sent on the next session.
    runTask(link->setMode(QStringLiteral("both")));
    // Nothing is live, so the count stays at the one event sent earlier; the change is held until
    // a session is ready.
    EXPECT_EQ(phoneEvents(QStringLiteral("mode")), 1);
    clock.advance(PhoneLink::lookEveryMs);
    waitUntil([&] { return readies == 2; });
    waitUntil([&] { return phoneEvents(QStringLiteral("mode")) == 2; });
    EXPECT_EQ(phone.events().last().args, (QVariantMap{{QStringLiteral("mode"), QStringLiteral("both")}}));

    // No relay address: "relay" and "both" are refused, as are unknown modes.
    storePairing(QStringLiteral("local"));
    // The link is rebuilt so that it loads the pairing just stored, which has no relay address.
    link.reset();
    makeLink({});
    for (const char* mode : {"relay", "both", "sideways"}) {
        runTask(link->setMode(QString::fromLatin1(mode)));
        EXPECT_EQ(link->paired()->mode, QStringLiteral("local")) << mode;
    }
}

TEST_F(PhoneLinkTest, UnpairingTellsThePhoneAndTheRelayThenCloses)
{
    storePairing(QStringLiteral("relay"), relay.base());
    const QString channel = DeskCrypto::relayChannel(key);
    phone.joinRelay(relay.base());
    makeLink({});
    waitUntil([&] { return readies == 1 && via("relay"); });

    // Started without waiting for its end, because unpair() holds for 150 ms that pass only when
    // this test moves the clock. That also allows a look at the state in between.
    auto unpairing = share(link->unpair());
    waitUntil([&] { return phoneEvents(QStringLiteral("unpaired")) == 1 && relay.deleted(channel); });
    // Key, file and pairing are gone before the delay is over, so nothing can be asked of the
    // phone while the goodbyes are still going out.
    EXPECT_EQ(resets, 1);
    EXPECT_FALSE(link->paired().has_value());
    EXPECT_FALSE(host.key().has_value());
    EXPECT_FALSE(QFile::exists(tmp.path() + QStringLiteral("/pairing.json")));
    EXPECT_EQ(linkDownText(link->request(QStringLiteral("threads"))), kUnreachable);
    EXPECT_TRUE(relay.deskHere(channel));  // the goodbyes get their 150 ms

    clock.advance(150);
    velan::test::await(unpairing);
    waitUntil([&] { return !relay.deskHere(channel); });
    EXPECT_FALSE(link->via().has_value());
    EXPECT_FALSE(runTask(store->load()).has_value());
}

TEST_F(PhoneLinkTest, ThePhoneCanUnpairToo)
{
    storePairing(QStringLiteral("local"));
    // The address kept in the preferences is separate from the pairing and must survive the
    // unpairing.
    runTask(store->savePrefs({{QStringLiteral("peer"), phonePeer().text()}}));
    makeLink({phonePeer()});
    waitUntil([&] { return readies == 1; });

    phone.sendEvent(QStringLiteral("unpaired"));
    waitUntil([&] { return !link->paired() && !link->via() && !phone.isConnected(); });
    EXPECT_EQ(resets, 1);
    // Waited for on its own, as the key may leave the keyring later than the link drops its
    // pairing.
    waitUntil([&] { return !host.key().has_value(); });
    EXPECT_FALSE(runTask(store->load()).has_value());
    EXPECT_EQ(runTask(store->prefs()).value(QStringLiteral("peer")), phonePeer().text());
    clock.advance(PhoneLink::lookEveryMs);
    drainEvents();
    EXPECT_EQ(phone.linesOpened(), 1);  // not paired: nothing more is tried
}

}  // namespace
