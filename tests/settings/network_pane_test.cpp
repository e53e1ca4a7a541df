// The phone build's friend-network pane: its groups as the network stands,
// the ages of what happened lately, a test to a peer and the relay address.

#include "core/net/net_texts.h"
#include "settings/network_pane.h"
#include "shell/art/icons.h"
#include "shell/ui/common/choice_sheet.h"
#include "shell/ui/common/text.h"
#include "test_names.h"

#include "phone_fixture.h"

#include "components/field_core.h"

#include <QLineEdit>

using namespace velan;
using velan::test::drainEvents;
using velan::test::paneCard;
using velan::test::paneLines;
using velan::test::paneRow;
using velan::test::waitUntil;

namespace {

// Checks the friend-network pane at three levels: the wording of an age, the pane as plain data,
// and the pane rendered with a test to a peer or a relay address typed in. In-memory preferences
// and an in-memory phone feed a real Net, and setUpWith() gives it a switchboard and reads the
// peers. networkPane() returns a snapshot, so tests build it again after a change in the network
// or the clock. HubFieldTest reuses the same fixture to follow an address from the field to the
// stored preference.
struct NetworkAgeCase {
    const char* name;
    // Age in seconds, subtracted from the fake clock's present to get the moment passed in.
    qint64 seconds;
    const char* text;
};

class NetworkAgeTest : public ::testing::TestWithParam<NetworkAgeCase> {
protected:
    // networkAge() is given a moment but no present, so the two have to agree on this clock for
    // the ages to be exact.
    test::FakeClock clock;
};

TEST_P(NetworkAgeTest, SaysHowLongAgo)
{
    const NetworkAgeCase& c = GetParam();
    // The clock counts milliseconds: an age of 60 becomes a moment 60,000 ms back, which must read
    // "1 min ago".
    EXPECT_EQ(networkAge(QDateTime::fromMSecsSinceEpoch(clock.nowMs() - c.seconds * 1000)), QString::fromUtf8(c.text));
}

// The pairs sit on either side of a change of unit, and parts of a unit are dropped: 3599 s is
// 59.98 minutes and reads 59, one second more reads "1 h ago". A day stays in hours, 86400 / 3600
// = 24.
INSTANTIATE_TEST_SUITE_P(Ages, NetworkAgeTest,
                         ::testing::Values(NetworkAgeCase{"59 s", 59, "just now"},
                                           NetworkAgeCase{"60 s", 60, "1 min ago"},
                                           NetworkAgeCase{"3599 s", 3599, "59 min ago"},
                                           NetworkAgeCase{"3600 s", 3600, "1 h ago"},
                                           NetworkAgeCase{"a day", 86400, "24 h ago"}),
                         test::NamedBy<&NetworkAgeCase::name>());

// Preferences kept in a hash, so a test can seed a value or read what was stored without a
// settings file.
class NetworkTestPrefs : public NetPrefs {
public:
    QString choice(const QString& key, const QString& fallback) const override { return values.value(key, fallback); }
    bool flag(const QString& key, bool fallback) const override
    {
        // A key that is present decides alone: "on" is true and other text is false, even when the
        // fallback is true. The fallback counts just for a missing key.
        return values.contains(key) ? values.value(key) == QLatin1String("on") : fallback;
    }
    void set(const QString& key, const QString& value) override { values.insert(key, value); }

    QHash<QString, QString> values;
};

// Both coroutines return at once without awaiting, so a refresh is not held up by the phone. An
// address with no entry in names gives a null name.
class NetworkTestPhone : public NetPhone {
public:
    QCoro::Task<QList<PeerRow>> netPeers() override { co_return rows; }
    QCoro::Task<QString> contactName(QString address) override { co_return names.value(address); }

    QList<PeerRow> rows;
    QHash<QString, QString> names;
};

class NetworkPaneTest : public test::PhoneScreensFixture {
protected:
    // Attaches the fakes but sets up no routes, so a test that skips setUpWith() sees the pane as
    // it is before the network exists.
    NetworkPaneTest()
    {
        net.attachStore(&netPrefs);
        net.attachPhone(&netPhone);
    }

    // The routes set up with no carrier, and the phone's peers read.
    void setUpWith(QList<NetPhone::PeerRow> peers)
    {
        // The rows have to be in place before refresh() runs below, since that is what reads them
        // from the phone.
        netPhone.rows = std::move(peers);
        // The fixture owns the switchboard and Net gets a plain pointer to it. The lookup goes
        // back through net at each call, so peers read later are found too.
        board = std::make_unique<Switchboard>(
            kOwnId, [this](const QString& id) { return net.byId(id); }, QStringList{"hub", "sms"});
        net.setUp(board.get(), nullptr, kOwnId);
        test::runTask(net.refresh());
        drainEvents();
    }

    // Keeps the pane's order, so comparisons check the sequence of cards as well; a card without a
    // title gives an empty entry.
    static QStringList cardTitles(const SettingsPane& pane)
    {
        QStringList out;
        for (const PaneItem& item : pane) out << item.title;
        return out;
    }

    // Null when there is no route or when the top page is something else, so it doubles as a check
    // that the sheet is open.
    ChoiceSheet* sheet() const
    {
        Route* top = root->current();
        return top ? qobject_cast<ChoiceSheet*>(top->page()) : nullptr;
    }

    // The pane shows the first 16 of these 32 digits in two groups, "01234567 89abcdef", and the
    // test looks the row up by that.
    const QString kOwnId = QStringLiteral("0123456789abcdef0123456789abcdef");
    NetworkTestPrefs netPrefs;
    NetworkTestPhone netPhone;
    // Declared after the two fakes it holds pointers to, so it is destroyed before them.
    Net net;
    std::unique_ptr<Switchboard> board;
};

TEST_F(NetworkPaneTest, WithoutRoutesItShowsTheSwitchAndTheInvitation)
{
    const SettingsPane pane = networkPane(nullptr, net);
    EXPECT_EQ(cardTitles(pane), (QStringList{"", "Invite"}));
    EXPECT_EQ(paneRow(pane, "Reach other phones with the app directly")->on, true);
    EXPECT_EQ(networkSummary(net), "Nobody to reach yet");
    paneRow(pane, "Reach other phones with the app directly")->onToggle(false);
    // The toggle's effect is waited for, because the switch may not have changed by the time the
    // handler returns.
    waitUntil([&] { return !net.on(); });
    EXPECT_EQ(networkSummary(net), "Off");
    // The network is still switched off here, so the summary must prefer the failed set-up over
    // "Off".
    net.setUpFailed("no keys");
    EXPECT_EQ(networkSummary(net), "Not set up");
    EXPECT_EQ(paneRow(networkPane(nullptr, net), "The routes could not be set up")->text, "no keys");
}

TEST_F(NetworkPaneTest, PeopleAreListedWithTheirRoutesAndATestSaysWhatHappened)
{
    // The second peer has no address, so its row is titled with the first eight digits of its id.
    setUpWith({{"+15550001", "aaaaaaaa11112222aaaaaaaa11112222", QByteArray("k1")},
               {"", "bbbbbbbb33334444bbbbbbbb33334444", QByteArray("k2")}});
    netPhone.names.insert("+15550001", "Ann");
    render([this](QWidget* context) { return networkPane(context, net); });
    // A data copy built beside the rendered page: titles and texts are read from this one, while
    // taps go to the widgets.
    SettingsPane pane = networkPane(page, net);
    EXPECT_EQ(cardTitles(pane), (QStringList{"", "Routes", "Invite", "People you can reach", "This phone"}));
    ASSERT_TRUE(paneRow(pane, "bbbbbbbb"));
    EXPECT_EQ(paneRow(pane, "bbbbbbbb")->text, "By no route now");
    EXPECT_EQ(paneRow(pane, "01234567 89abcdef")->icon, &icons::keyRound);

    tap(row("bbbbbbbb"));
    settle(400);
    ASSERT_TRUE(sheet());
    EXPECT_EQ(sheet()->title()->text(), "Test the way to them");
    ASSERT_EQ(sheet()->rows().size(), 1) << "no hub or SMS carrier to choose";
    QTest::mouseClick(sheet()->rows()[0], Qt::LeftButton);
    settle(400);
    // With no carrier the test message cannot leave. The prefix is all that is matched, as the
    // reason after it is not the subject here.
    waitUntil([&] { return toastText().startsWith("Couldn't send it: "); });

    // The earlier snapshot was taken before the attempt and has no "Lately" card, so the pane is
    // built again.
    pane = networkPane(page, net);
    ASSERT_TRUE(paneCard(pane, "Lately"));
    EXPECT_EQ(paneCard(pane, "Lately")->rows.first().text, "just now");
    // 60,000 ms is exactly the point where "just now" turns into minutes.
    clock.advance(60'000);
    EXPECT_EQ(paneCard(networkPane(page, net), "Lately")->rows.first().text, "1 min ago");
}

struct HubCase {
    const char* name;
    const char* stored;  // the preference before
    const char* typed;
    const char* toast;  // empty: none
    const char* after;  // the preference after
};

// Derives from NetworkPaneTest to get the attached Net and preferences; setUpWith() is not needed
// to store an address.
class HubFieldTest : public NetworkPaneTest, public ::testing::WithParamInterface<HubCase> {};

TEST_P(HubFieldTest, StoresOnlyARelayAddress)
{
    const HubCase& c = GetParam();
    // Looks at the first character, so a case with nothing stored leaves the key missing instead
    // of writing a blank value.
    if (*c.stored) netPrefs.values.insert("net_hub", c.stored);
    render([this](QWidget*) {
        return SettingsPane{PaneItem::views("hub", [this](QWidget*) { return QList<QWidget*>{new HubField(net)}; })};
    });
    auto* field = window->findChild<HubField*>();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text()->text(), QString::fromUtf8(c.stored)) << "empty while the built-in one is used";
    field->text()->setText(QString::fromUtf8(c.typed));
    // Saves directly, without a key press or a loss of focus, so the case tests what is stored and
    // not what triggers it.
    field->save();
    drainEvents();
    EXPECT_EQ(toastText(), QString::fromUtf8(c.toast));
    EXPECT_EQ(netPrefs.values.value("net_hub"), QString::fromUtf8(c.after));
}

// The first case shows surrounding spaces being trimmed, the third that a refused address leaves
// the preference alone. Emptying the field drops the stored address, and typing the built-in one
// when none is stored changes nothing, so no toast appears.
INSTANTIATE_TEST_SUITE_P(Addresses, HubFieldTest,
                         ::testing::Values(HubCase{"secure", "", " wss://relay.example.org/hub ",
                                                   "Using wss://relay.example.org/hub", "wss://relay.example.org/hub"},
                                           HubCase{"plain websocket", "", "ws://10.0.0.2/hub",
                                                   "Using ws://10.0.0.2/hub", "ws://10.0.0.2/hub"},
                                           HubCase{"not a relay", "", "https://relay.example.org",
                                                   "A relay server's address starts with wss://", ""},
                                           HubCase{"emptied", "wss://mine.example/hub", "", "Using ours", ""},
                                           HubCase{"the built-in one", "", net::builtInHubUrl, "", ""}),
                         test::NamedBy<&HubCase::name>());

}  // namespace
