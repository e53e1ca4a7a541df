// App's side of the host channels: what each wrapper gives when the host
// answers, answers nothing, has no handler or fails; the voice calls back; and
// the finder's peers from the host's DNS-SD events.

#include "desktop/mac_platform.h"

#include "core/host_messenger.h"
#include "fake_host.h"
#include "run_task.h"
#include "velan/event_channel.h"

#include <QSysInfo>
#include <gtest/gtest.h>

using namespace velan;
using velan::test::FakeHost;
using velan::test::runTask;
using velan::test::waitUntil;

namespace {

// Checks the MacPlatform wrappers and BonjourFinder against a FakeHost, which each test that needs
// a host makes before anything else. A test scripts the host to answer, fail or have no handler,
// runs the wrapper to its end with runTask, and compares the result and sometimes the arguments
// the host last received. The voice and finder tests go the other way: the host sends, and the
// test waits for the effect. Two tests also take the messenger away altogether, to show that the
// code copes with no host.
const QString kNoPlayer = QStringLiteral("this copy of the app has no player");

// Entries are kept by key, so their order in the braces does not matter when two maps are
// compared, and a repeated key keeps its last value.
QVariantMap map(std::initializer_list<std::pair<QString, QVariant>> entries)
{
    QVariantMap m;
    for (const auto& [k, v] : entries) m.insert(k, v);
    return m;
}

// One string checks the order, the number and the duplicates of the peers at once; no peers give
// an empty string.
QString bonjourPeersText(const QList<Peer>& peers)
{
    QStringList out;
    for (const Peer& p : peers) out << p.text();
    return out.join(QLatin1Char(' '));
}

}  // namespace

TEST(MacPlatform, ComputerNameFromTheHostElseTheHostName)
{
    FakeHost host;
    // Only the space around the name is trimmed; the space inside it and the curly apostrophe
    // stay.
    host.setName(QStringLiteral("  Ada’s desk \n"));
    EXPECT_EQ(runTask(MacPlatform::computerName()), QStringLiteral("Ada’s desk"));

    const QString fallback = MacPlatform::readableHostName(QSysInfo::machineHostName());
    // Three spaces trim to nothing and so count as no name, and the number 4 is not turned into
    // the text "4".
    for (const QVariant& answer : {QVariant(QStringLiteral("   ")), QVariant(), QVariant(qint64(4))}) {
        host.setName(answer);
        EXPECT_EQ(runTask(MacPlatform::computerName()), fallback);
    }
    host.unserve(QStringLiteral("name"));
    EXPECT_EQ(runTask(MacPlatform::computerName()), fallback);
    host.fail(QStringLiteral("name"), QStringLiteral("boom"));
    EXPECT_EQ(runTask(MacPlatform::computerName()), fallback);

    // A final ".local", with or without a closing dot, is cut and hyphens become spaces. The match
    // is case-sensitive and holds only at the end, so "box.LOCAL" and "box.local.lan" stay whole.
    const std::pair<const char*, const char*> names[] = {
        {"adas-work-box.local", "adas work box"},
        {"box.local.", "box"},
        {"box.LOCAL", "box.LOCAL"},
        {"box.local.lan", "box.local.lan"},
        {"plain", "plain"},
    };
    for (const auto& [in, out] : names)
        EXPECT_EQ(MacPlatform::readableHostName(QString::fromLatin1(in)), QString::fromLatin1(out)) << in;
}

// A failure shows only in the result: keyRead gives an empty optional, just as for an item that
// does not exist, and keyWrite gives false. keyDelete reports nothing, so its bare calls below
// pass by not throwing.
TEST(MacPlatform, KeychainWrappersNeverFail)
{
    FakeHost host;
    EXPECT_FALSE(runTask(MacPlatform::keyRead()).has_value());
    EXPECT_TRUE(runTask(MacPlatform::keyWrite(QStringLiteral("a2V5"))));
    EXPECT_EQ(runTask(MacPlatform::keyRead()), QStringLiteral("a2V5"));
    // A call that names no account goes to "pairing-key".
    EXPECT_EQ(host.last(QStringLiteral("keyWrite"))->arguments,
              QVariant(map({{"account", QStringLiteral("pairing-key")}, {"value", QStringLiteral("a2V5")}})));

    // Another account's item stands apart.
    EXPECT_TRUE(runTask(MacPlatform::keyWrite(QStringLiteral("voice"), QStringLiteral("voice-key"))));
    EXPECT_EQ(host.key(QStringLiteral("voice-key")), QStringLiteral("voice"));
    EXPECT_EQ(runTask(MacPlatform::keyRead(QStringLiteral("voice-key"))), QStringLiteral("voice"));
    EXPECT_EQ(runTask(MacPlatform::keyRead()), QStringLiteral("a2V5"));

    // A refused write must leave the stored item as it was, so the read below still finds the
    // earlier value.
    host.refuseKeyWrites(true);
    EXPECT_FALSE(runTask(MacPlatform::keyWrite(QStringLiteral("b3RoZXI="))));
    EXPECT_EQ(runTask(MacPlatform::keyRead()), QStringLiteral("a2V5"));
    host.refuseKeyWrites(false);

    runTask(MacPlatform::keyDelete());
    EXPECT_FALSE(runTask(MacPlatform::keyRead()).has_value());
    EXPECT_EQ(host.last(QStringLiteral("keyDelete"))->arguments, QVariant(map({{"account", QStringLiteral("pairing-key")}})));

    for (const char* method : {"keyRead", "keyWrite", "keyDelete"}) host.unserve(QString::fromLatin1(method));
    EXPECT_FALSE(runTask(MacPlatform::keyRead()).has_value());
    EXPECT_FALSE(runTask(MacPlatform::keyWrite(QStringLiteral("x"))));
    runTask(MacPlatform::keyDelete());

    // A handler that fails is a different path from a missing one, yet the callers get the same
    // results.
    for (const char* method : {"keyRead", "keyWrite", "keyDelete"})
        host.fail(QString::fromLatin1(method), QStringLiteral("denied"));
    EXPECT_FALSE(runTask(MacPlatform::keyRead()).has_value());
    EXPECT_FALSE(runTask(MacPlatform::keyWrite(QStringLiteral("x"))));
    runTask(MacPlatform::keyDelete());

    // QVariant would convert the text "true" to a true boolean, so this shows that the wrapper
    // checks the type and does not convert.
    host.answer(QStringLiteral("keyWrite"), QStringLiteral("true"));  // not a boolean
    EXPECT_FALSE(runTask(MacPlatform::keyWrite(QStringLiteral("x"))));
    // In the same way a number is not read as the key "5".
    host.answer(QStringLiteral("keyRead"), qint64(5));
    EXPECT_FALSE(runTask(MacPlatform::keyRead()).has_value());
}

// A missing handler becomes an ordinary result that can be shown to the user, while an error
// raised by the host comes out as ChannelError, which callers of these three wrappers have to
// handle.
TEST(MacPlatform, RecorderAndPlayersTellAMissingHostApart)
{
    FakeHost host;
    for (const char* method : {"voiceStart", "voicePlay", "videoPlay"}) host.unserve(QString::fromLatin1(method));
    // The recorder reports its absence in the same map shape as a host's refusal, so one path in
    // the caller can deal with both.
    EXPECT_EQ(runTask(MacPlatform::voiceStart(1000)),
              map({{"ok", false}, {"error", QStringLiteral("This copy of the app has no recorder")}}));
    EXPECT_EQ(runTask(MacPlatform::voicePlay(3, "ogg")), kNoPlayer);
    EXPECT_EQ(runTask(MacPlatform::videoPlay(4, "mp4", QStringLiteral("mp4"))), kNoPlayer);

    // Other failures reach the caller.
    for (const char* method : {"voiceStart", "voicePlay", "videoPlay"})
        host.fail(QString::fromLatin1(method), QStringLiteral("broken"), QStringLiteral("it broke"));
    EXPECT_THROW(runTask(MacPlatform::voiceStart(1000)), ChannelError);
    EXPECT_THROW(runTask(MacPlatform::voicePlay(3, "ogg")), ChannelError);
    EXPECT_THROW(runTask(MacPlatform::videoPlay(4, "mp4", QStringLiteral("mp4"))), ChannelError);

    // Answers as the host gives them; nothing from "voiceStart" is a plain refusal.
    host.answer(QStringLiteral("voiceStart"), QVariant());
    // An empty answer is turned into a map with "ok" false, so the caller still finds that key.
    EXPECT_EQ(runTask(MacPlatform::voiceStart(1000)), map({{"ok", false}}));
    host.answer(QStringLiteral("voiceStart"), map({{"ok", false}, {"denied", true}}));
    EXPECT_EQ(runTask(MacPlatform::voiceStart(1000)), map({{"ok", false}, {"denied", true}}));
    EXPECT_EQ(host.last(QStringLiteral("voiceStart"))->arguments, QVariant(map({{"bytes", qint64(1000)}})));
    host.answer(QStringLiteral("voicePlay"), QVariant());
    // An empty optional means that the host gave no complaint; a text, as with kNoPlayer, is the
    // reason for not playing.
    EXPECT_FALSE(runTask(MacPlatform::voicePlay(3, "ogg")).has_value());
    EXPECT_EQ(host.last(QStringLiteral("voicePlay"))->arguments,
              QVariant(map({{"part", qint64(3)}, {"bytes", QByteArray("ogg")}})));
    host.answer(QStringLiteral("videoPlay"), QStringLiteral("no video"));
    // The extension differs from the earlier calls to show that it is passed through to the host.
    // The title "Video" in the arguments below is added by the wrapper, not by the caller.
    EXPECT_EQ(runTask(MacPlatform::videoPlay(4, "mp4", QStringLiteral("mov"))), QStringLiteral("no video"));
    EXPECT_EQ(host.last(QStringLiteral("videoPlay"))->arguments,
              QVariant(map({{"id", qint64(4)},
                            {"bytes", QByteArray("mp4")},
                            {"ext", QStringLiteral("mov")},
                            {"title", QStringLiteral("Video")}})));
}

TEST(MacPlatform, QuietWrappersGiveTheirDefaults)
{
    FakeHost host;
    struct Case {
        const char* what;
        QVariant answer;
        qint64 length;
    };
    // 1234.9 gives 1234, not 1235, since the fraction is dropped without rounding. The text "12"
    // gives 0 even though QVariant could convert it to 12.
    const Case lengths[] = {
        {"a whole number", qint64(1500), 1500},
        {"a fraction is cut", 1234.9, 1234},
        {"text", QStringLiteral("12"), 0},
        {"nothing", QVariant(), 0},
    };
    for (const Case& c : lengths) {
        host.answer(QStringLiteral("voiceLength"), c.answer);
        EXPECT_EQ(runTask(MacPlatform::voiceLength("x")), c.length) << c.what;
    }

    // Here a number in the list does become text, 5 giving "5", unlike the computer name and the
    // key, where a number is refused.
    host.answer(QStringLiteral("pickPictures"), QVariantList{QStringLiteral("/a.png"), qint64(5)});
    EXPECT_EQ(runTask(MacPlatform::pickPictures()), (QStringList{QStringLiteral("/a.png"), QStringLiteral("5")}));
    // The caller names no limit, so the 5 sent as "most" is the wrapper's default.
    EXPECT_EQ(host.last(QStringLiteral("pickPictures"))->arguments, QVariant(map({{"most", qint64(5)}})));

    host.answer(QStringLiteral("voiceStop"), QByteArray("opus"));
    EXPECT_EQ(runTask(MacPlatform::voiceStop()), QByteArray("opus"));
    host.answer(QStringLiteral("videoPreview"), map({{"ok", true}}));
    EXPECT_EQ(runTask(MacPlatform::videoPreview(1, "v", QStringLiteral("mp4"))), map({{"ok", true}}));
    host.answer(QStringLiteral("voiceLevel"), map({{"level", 0.5}}));
    EXPECT_EQ(runTask(MacPlatform::voiceLevel()), map({{"level", 0.5}}));

    // Without any handler, and then without any host at all.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "no handler" : "no host");
        host.unserveAll(true);
        if (round == 1) setHostMessenger(nullptr);
        EXPECT_EQ(runTask(MacPlatform::voiceLength("x")), 0);
        EXPECT_TRUE(runTask(MacPlatform::pickPictures()).isEmpty());
        EXPECT_FALSE(runTask(MacPlatform::voiceStop()).has_value());
        EXPECT_FALSE(runTask(MacPlatform::videoPreview(1, "v", QStringLiteral("mp4"))).has_value());
        EXPECT_TRUE(runTask(MacPlatform::voiceLevel()).isEmpty());
        EXPECT_FALSE(runTask(MacPlatform::keyRead()).has_value());
        EXPECT_EQ(runTask(MacPlatform::voicePlay(1, "x")), kNoPlayer);
        // These four give no value to compare; they pass if they finish without throwing.
        runTask(MacPlatform::emoji());
        runTask(MacPlatform::voiceCancel());
        runTask(MacPlatform::voiceHalt());
        runTask(MacPlatform::voicePause());
    }
}

TEST(MacPlatform, TheHostsVoiceCallsReachTheListener)
{
    FakeHost host;
    QList<QVariantMap> heard;
    MacPlatform::listenToVoice([&](const QVariantMap& m) { heard << m; });
    const QVariantMap progress = map({{"part", qint64(3)}, {"position", qint64(120)}, {"duration", qint64(900)}, {"playing", true}});

    host.sendVoice(progress);
    host.sendVoice(QVariantList{qint64(1)});                        // not a map: ignored
    host.sendVoice(progress, QStringLiteral("somethingElse"));      // another name: ignored
    // Waiting for three answers, not for the one call heard, makes sure the two ignored calls have
    // been dealt with before the count is checked.
    waitUntil([&] { return host.voiceAnswers().size() == 3; });
    ASSERT_EQ(heard.size(), 1);
    EXPECT_EQ(heard[0].value(QStringLiteral("position")), qint64(120));
    for (const QVariant& answer : host.voiceAnswers()) EXPECT_FALSE(answer.isValid());  // every call is answered nothing

    // Installing again replaces the listener.
    int second = 0;
    // There is one listener at a time: after this the first count must stay at 1 while the second
    // goes from 0 to 1.
    MacPlatform::listenToVoice([&](const QVariantMap&) { ++second; });
    host.sendVoice(progress);
    waitUntil([&] { return host.voiceAnswers().size() == 4; });
    EXPECT_EQ(heard.size(), 1);
    EXPECT_EQ(second, 1);
}

// Services are taken in the order given, and within each one the IPv4 addresses come before the
// others. IPv6 addresses are put in brackets so that the port can be told from the address.
TEST(BonjourFinder, PeersFromOneEventByTheTable)
{
    using S = QStringList;
    struct Case {
        const char* what;
        QVariant event;
        const char* peers;
    };
    const Case cases[] = {
        {"IPv4 first, link-local left out",
         QVariantList{FakeHost::service(QStringLiteral("p"), 5050,
                                        S{QStringLiteral("fe80::1%en0"), QStringLiteral("192.168.1.7"),
                                          QStringLiteral("fd00::7")})},
         "192.168.1.7:5050 [fd00::7]:5050"},
        {"link-local in any letter case and across fe80::/10",
         QVariantList{FakeHost::service(QStringLiteral("p"), 5050,
                                        S{QStringLiteral("FE80::1"), QStringLiteral("febf::2"),
                                          QStringLiteral("fec0::3"), QStringLiteral("Fe9a::4%eth0")})},
         "[fec0::3]:5050"},
        {"services keep their order; duplicates stay",
         QVariantList{FakeHost::service(QStringLiteral("b"), 7000, S{QStringLiteral("::2"), QStringLiteral("10.0.0.2")}),
                      FakeHost::service(QStringLiteral("a"), 6000, S{QStringLiteral("10.0.0.1")}),
                      FakeHost::service(QStringLiteral("a2"), 7000, S{QStringLiteral("10.0.0.2")})},
         "10.0.0.2:7000 [::2]:7000 10.0.0.1:6000 10.0.0.2:7000"},
        {"port 0, a missing port and one too large give nothing",
         QVariantList{FakeHost::service(QStringLiteral("p"), 0, S{QStringLiteral("10.0.0.1")}),
                      map({{"addresses", QVariantList{QStringLiteral("10.0.0.2")}}}),
                      FakeHost::service(QStringLiteral("p"), 70000, S{QStringLiteral("10.0.0.3")})},
         ""},
        {"a fractional port is cut; a host name and a number as addresses",
         QVariantList{map({{"port", 5050.7}, {"addresses", QVariantList{QStringLiteral("phone.local"), qint64(7)}}})},
         "phone.local:5050 7:5050"},
        {"missing addresses, elements that are no map", QVariantList{map({{"port", qint64(1)}}), qint64(4)}, ""},
        {"no list at all", QVariant(), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(bonjourPeersText(BonjourFinder::peersOf(c.event)), QString::fromLatin1(c.peers)) << c.what;
}

TEST(BonjourFinder, ListensOnceAndRebuildsItsPeersOnEveryEvent)
{
    FakeHost host;
    BonjourFinder finder;
    int changes = 0;
    // Set before start(), so that the change from the first list is counted too.
    finder.onChange = [&]() { ++changes; };
    EXPECT_TRUE(finder.peers().isEmpty());

    finder.start();
    // The browse request and the first list arrive on separate channels, so the wait covers both.
    // An empty list still counts as a change.
    waitUntil([&] { return host.count(QStringLiteral("browse")) == 1 && changes == 1; });  // the current list on listening
    EXPECT_EQ(host.listens(), 1);
    EXPECT_TRUE(finder.peers().isEmpty());

    host.publish(QVariantList{FakeHost::service(QStringLiteral("p"), 5050, {QStringLiteral("10.0.0.9")})});
    waitUntil([&] { return changes == 2; });
    EXPECT_EQ(bonjourPeersText(finder.peers()), QStringLiteral("10.0.0.9:5050"));

    // A second start asks to browse again but does not listen twice.
    finder.start();
    waitUntil([&] { return host.count(QStringLiteral("browse")) == 2; });
    // Each event replaces the whole list of peers, so an empty one removes 10.0.0.9. A second
    // listener would have heard this event as well and brought the count to 4.
    host.publish(QVariantList{});
    waitUntil([&] { return changes == 3; });
    // The wait ends as soon as the count reaches 3, so pending events are drained to let an
    // unwanted fourth change show itself.
    velan::test::drainEvents();
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(host.listens(), 1);
    EXPECT_TRUE(finder.peers().isEmpty());

    // Stream errors and failed browses change nothing.
    host.publishError(QStringLiteral("gone"));
    host.fail(QStringLiteral("browse"), QStringLiteral("no"));
    finder.start();
    // This wait only shows that the request reached the host; the drain after it lets the failed
    // reply and the stream error get back to the finder before the count is checked.
    waitUntil([&] { return host.count(QStringLiteral("browse")) == 3; });
    velan::test::drainEvents();
    EXPECT_EQ(changes, 3);
}

TEST(BonjourFinder, WithoutAHostItStaysEmpty)
{
    FakeHost host;
    host.unserveAll(true);
    // The finder listens on an event channel of its own, apart from its browse call, so that
    // channel's stream handler is removed as well.
    EventChannel(BonjourFinder::channelName, host.messenger().hostSide()).setStreamHandler(nullptr);
    BonjourFinder finder;
    int changes = 0;
    finder.onChange = [&]() { ++changes; };
    finder.start();
    // Nothing is expected to happen, so there is no condition to wait for; draining gives a wrong
    // change the chance to appear.
    velan::test::drainEvents();
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(finder.peers().isEmpty());

    setHostMessenger(nullptr);
    // A new finder is started with no messenger at all, which shows that start() copes without one
    // from the beginning and not just after losing its handlers.
    BonjourFinder alone;
    alone.start();
    velan::test::drainEvents();
    EXPECT_TRUE(alone.peers().isEmpty());
}
