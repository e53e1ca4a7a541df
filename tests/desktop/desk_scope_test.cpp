// The desktop scope's lookup, and the relay probe against a loopback web server:
// the probe address, the banner wherever it falls in the first 8 KiB, other
// answers, addresses that are not a relay's and a server that stays silent.

#include "desktop/desk_scope.h"

#include "desktop/desk_store.h"
#include "desktop/link/phone_link.h"

#include "fake_clock.h"
#include "run_task.h"
#include "test_http.h"

#include <QTcpServer>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace velan;
using namespace velan::test;

namespace {

TEST(DeskScopeLookup, FindsTheNearestScopeAboveAndFailsWithoutOne)
{
    QTemporaryDir dir;
    DeskStore store(dir.path());
    PhoneLink link(nullptr, {}, QStringLiteral("Desk"), &store);
    // The tree is outer, then column, which holds inner (around innerLeaf) and outerLeaf.
    // innerLeaf therefore has two scopes above it and must get the closer one, while outerLeaf
    // sits beside inner and must not find it.
    auto* innerLeaf = new QWidget();
    auto* outerLeaf = new QWidget();
    auto* column = new QWidget();
    auto* layout = new QVBoxLayout(column);
    auto* inner = new DeskScope(&link, nullptr, &store, nullptr,
                                {Peer{QStringLiteral("10.0.0.2"), 5858}}, innerLeaf);
    layout->addWidget(inner);
    layout->addWidget(outerLeaf);
    DeskScope outer(nullptr, nullptr, nullptr, nullptr, {}, column);

    EXPECT_EQ(&DeskScope::of(innerLeaf), inner);
    EXPECT_EQ(&DeskScope::of(innerLeaf).link(), &link);
    EXPECT_EQ(&DeskScope::of(innerLeaf).store(), &store);
    EXPECT_EQ(DeskScope::of(innerLeaf).peers(), (QList<Peer>{Peer{QStringLiteral("10.0.0.2"), 5858}}));
    EXPECT_EQ(&DeskScope::of(outerLeaf), &outer);
    // The search starts at the widget itself, so a scope is its own nearest scope.
    EXPECT_EQ(&DeskScope::of(&outer), &outer);

    QWidget stray;
    EXPECT_EQ(DeskScope::maybeOf(&stray), nullptr);
    // With no scope above, maybeOf answers null where of throws, so a caller that may stand
    // outside a scope has to use maybeOf.
    EXPECT_THROW(DeskScope::of(&stray), std::logic_error);

    // A new child finds the same scope; the old one goes.
    QPointer<QWidget> old = innerLeaf;
    auto* next = new QWidget();
    inner->setChild(next);
    EXPECT_EQ(inner->child(), next);
    EXPECT_EQ(&DeskScope::of(next), inner);
    // No event loop runs in this test, so deletions queued with deleteLater are delivered by hand
    // before the old child is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());
}

class RelayProbe : public ::testing::Test {
protected:
    // The address has the ws scheme, yet the server behind the port speaks plain HTTP: the probe
    // asks for a page and opens no socket session.
    QString relayAt(const QString& pathAndQuery) const
    {
        return QStringLiteral("ws://127.0.0.1:%1%2").arg(http.port()).arg(pathAndQuery);
    }

    bool probe(const QString& address) { return runTask(relayAnswers(address)); }

    FakeClock clock;
    TestHttp http;
};

TEST_F(RelayProbe, AsksThePagesAddressWithASlashAfterThePath)
{
    struct Case {
        QString path;     // as the address gives it
        QByteArray sent;  // the request target
    };
    const QList<Case> cases{
        {"/relay", "/relay/"},
        {"/relay/", "/relay/"},
        {"", "/"},
        {"/relay?region=eu", "/relay/?region=eu"},
    };
    for (const Case& c : cases) {
        // Pages are registered by path alone, so the query is cut off first: "/relay/?region=eu"
        // is served as "/relay/", while the target checked below keeps its query.
        const QString page = QString::fromUtf8(c.sent.left(c.sent.indexOf('?') < 0 ? c.sent.size() : c.sent.indexOf('?')));
        http.serve(page, 200, "<html><title>" + kRelayBanner + "</title></html>");
        const qsizetype before = http.targets().size();
        // The blanks on both sides must not spoil the address.
        EXPECT_TRUE(probe(QStringLiteral("  ") + relayAt(c.path) + QStringLiteral(" "))) << c.path.toStdString();
        // Exactly one request per probe: the slash is added before asking, not after a failed
        // first try.
        ASSERT_EQ(http.targets().size(), before + 1);
        EXPECT_EQ(http.targets().last(), c.sent);
    }
}

TEST_F(RelayProbe, CountsTheBannerAnywhereInTheFirstEightKilobytes)
{
    const QByteArray head = "<html><body>";
    // head and filler together end 4 bytes short of the limit. The next piece opens with the 5
    // bytes of "more ", so its banner starts just past the limit and must not count.
    const QByteArray filler((kRelayProbeMostBytes - head.size() - 4), 'x');
    struct Case {
        const char* name;
        int status;
        QList<QByteArray> pieces;  // sent one after another
        bool answers;
    };
    const QList<Case> cases{
        {"banner split across two pieces", 200, {head + kRelayBanner.left(7), kRelayBanner.mid(7) + "</body>"}, true},
        {"banner in a later piece", 200, {head + QByteArray(3000, ' '), QByteArray(3000, ' ') + kRelayBanner}, true},
        {"no banner", 200, {"<html>nginx welcomes you</html>"}, false},
        {"banner beyond 8 KiB", 200, {head + filler, "more " + kRelayBanner}, false},
        {"not 200", 404, {kRelayBanner}, false},
        {"a server error", 502, {kRelayBanner}, false},
    };
    for (const Case& c : cases) {
        std::shared_ptr<TestHttp::Exchange> held;
        // The head announces the length of all the pieces but only the first is sent, so the
        // client knows that more is to come. The exchange is kept in held for the loop below to
        // write the rest.
        http.route(QStringLiteral("/relay/"), [&](std::shared_ptr<TestHttp::Exchange> ex) {
            qint64 length = 0;
            for (const QByteArray& piece : c.pieces) length += piece.size();
            ex->head(c.status, length);
            ex->write(c.pieces.first());
            held = ex;
        });
        Future<bool> answer = share(relayAnswers(relayAt(QStringLiteral("/relay"))));
        waitUntil([&] { return held != nullptr; });
        // The rest arrives after the first piece has been read on its own.
        for (qsizetype i = 1; i < c.pieces.size(); ++i) {
            drainEvents();
            // The probe may hang up before the last piece, since a status or the bytes so far can
            // settle the answer.
            if (held->open()) held->write(c.pieces[i]);
        }
        EXPECT_EQ(await(answer), c.answers) << c.name;
        if (held->open()) held->finish();
    }
}

TEST_F(RelayProbe, RefusesWhatIsNotARelayAddressWithoutAsking)
{
    // A page that would pass is being served, so a false below comes from the address itself, and
    // the empty target list shows that no request was made.
    http.serve(QStringLiteral("/relay/"), 200, kRelayBanner);
    const QStringList addresses{
        QStringLiteral("https://127.0.0.1:%1/relay").arg(http.port()),
        QStringLiteral("http://127.0.0.1:%1/relay").arg(http.port()),
        QStringLiteral("127.0.0.1:%1").arg(http.port()),
        QStringLiteral("ws:///relay"),
        QStringLiteral("not an address"),
        QString(),
    };
    for (const QString& address : addresses) EXPECT_FALSE(probe(address)) << address.toStdString();
    EXPECT_TRUE(http.targets().isEmpty());
}

TEST_F(RelayProbe, GivesUpOnASilentServerAndOnNoServer)
{
    std::shared_ptr<TestHttp::Exchange> held;
    http.route(QStringLiteral("/relay/"), [&](std::shared_ptr<TestHttp::Exchange> ex) { held = ex; });
    Future<bool> answer = share(relayAnswers(relayAt(QStringLiteral("/relay"))));
    // The client learns its request went out from the network thread, which can come after the
    // server has read it: the answer's limit runs from then.
    waitUntil([&] { return held != nullptr && clock.nextDueMs() == clock.elapsedMs() + kRelayProbeAnswerMs; });
    // One millisecond short of the limit the answer must still be open; the next millisecond ends
    // it.
    clock.advance(kRelayProbeAnswerMs - 1);
    drainEvents();
    EXPECT_FALSE(answer.isReady());
    clock.advance(1);
    EXPECT_FALSE(await(answer));
    // The connection is dropped with the answer.
    waitUntil([&] { return !held->open(); });

    // A head that comes, then a body that stalls.
    held.reset();
    http.route(QStringLiteral("/relay/"), [&](std::shared_ptr<TestHttp::Exchange> ex) {
        // 4000 bytes are promised and 6 are sent, so the body never completes and the limit for
        // the body has to end the probe.
        ex->head(200, 4000);
        ex->write("<html>");
        held = ex;
    });
    answer = share(relayAnswers(relayAt(QStringLiteral("/relay"))));
    waitUntil([&] { return held != nullptr; });
    // Lets the client take in what has arrived before the clock moves, as the body's limit is the
    // one meant to run out here.
    drainEvents();
    clock.advance(kRelayProbeBodyMs);
    EXPECT_FALSE(await(answer));

    // Nobody listens at the port.
    QTcpServer closed;
    // Listening and closing again yields a port number that was free a moment ago, so the
    // connection finds no listener.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    EXPECT_FALSE(probe(QStringLiteral("ws://127.0.0.1:%1/relay").arg(port)));
}

}  // namespace
