// The panes only the phone build lists: receipts, notifications, the phone's
// number, Android, the phone app's updates, the keyboard and the developer log.
// On this program none of them is listed.

#include "components/input.h"
#include "components/pill_progress.h"
#include "settings/kit/settings_panes.h"
#include "settings/own_sections.h"
#include "settings/about_licences.h"
#include "settings/phone_panes.h"
#include "test_names.h"

#include "phone_fixture.h"

#include "components/field_core.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>

using namespace velan;
using velan::test::drainEvents;
using velan::test::paneCard;
using velan::test::paneLines;
using velan::test::paneRow;
using velan::test::waitUntil;

namespace {

// The order counts: the listed keys are compared with this as a list, so the sections must also
// appear in this sequence.
const QStringList kPhoneKeys{"receipts",  "notifications", "number",  "android",   "keyboard",
                             "computers", "network",       "updates", "developer", "about"};

// Keeps the order in which the sections are listed and drops keys not named above, so unrelated
// sections don't disturb the comparison, while a wrong order or a key listed twice makes it fail.
QStringList phoneKeysListed()
{
    QStringList out;
    for (const SettingsSection& section : SettingsSources::around(ownSections()))
        if (kPhoneKeys.contains(section.key)) out << section.key;
    return out;
}

class PhonePanesTest : public test::PhoneScreensFixture {
protected:
    // Runs after the base fixture is complete, so the phone build is already in place when the
    // panes are registered, before each test body.
    PhonePanesTest() { registerPhonePanes(); }

    // Replaces the model's whole status and returns the same model. No changed() is sent, so a
    // pane has to be built after this call to show the new status.
    static SettingsModel& fetched(SettingsModel& model, const QVariantMap& status)
    {
        model.status = SmsStatus::from(status);
        return model;
    }
};

TEST_F(PhonePanesTest, OnlyThePhoneBuildListsThem)
{
    {
        // The fake channel is meant for this check alone, so its object ends with the braces,
        // before the phone's own channel is asked for.
        test::UsingFakeCalls desktop;
        EXPECT_EQ(phoneKeysListed(), QStringList()) << "this program lists none of them";
    }
    // Installed explicitly, so the second half does not depend on which channel the scope above
    // leaves behind.
    Sms::setCalls(Sms::phoneChannel());
    EXPECT_EQ(phoneKeysListed(), kPhoneKeys);
    SettingsModel plain{prefs};
    // Calls the pane through its section, to show that the key leads to the receipts pane. The
    // loop itself would pass if "receipts" were missing, but the comparison of keys above rules
    // that out.
    for (const SettingsSection& section : SettingsSources::around(ownSections())) {
        if (section.key == QLatin1String("receipts")) {
            EXPECT_TRUE(paneRow(section.pane(nullptr, plain), "Delivery reports")) << "the registered pane";
        }
    }
}

TEST_F(PhonePanesTest, ReceiptsExplainTheTicksAndSwitchTheReports)
{
    // Only this flag is stored. The other is left absent, so the test can tell the default, which
    // is on, from a stored false.
    prefs.setFlag("read_reports", false);
    const SettingsPane pane = receiptsPane(model);
    EXPECT_EQ(paneLines(pane),
              (QStringList{"Ask for", "  Delivery reports | On every message you send.",
                           "  Read receipts | On picture and group messages.", "The ticks", "  A clock | Sending.",
                           "  One tick | Sent.", "  Two ticks | Delivered. In colour: read.",
                           "  A lock | It went encrypted (Settings › Encryption)."}));
    EXPECT_TRUE(paneCard(pane, "Ask for")->caption.startsWith("Delivered is your carrier saying"));
    EXPECT_EQ(paneRow(pane, "Delivery reports")->on, true) << "on when absent";
    EXPECT_EQ(paneRow(pane, "Read receipts")->on, false);
    // The callback is run straight from the pane's data, with no widget. The pane is a snapshot,
    // so the result is looked for in the preferences and not in its `on`.
    paneRow(pane, "Delivery reports")->onToggle(false);
    EXPECT_FALSE(prefs.flag("delivery_reports"));
}

// One permission state and what the row makes of it. There are three states because a missing
// answer must not be shown as a refusal.
struct NotificationsCase {
    const char* name;
    std::optional<bool> allowed;  // none: no status yet
    const char* value;
    bool asks;
};

// Adds the parameter through WithParamInterface, because the fixture already derives from the
// GoogleTest base class and TestWithParam would bring in a second one.
class NotificationsRowTest : public PhonePanesTest, public ::testing::WithParamInterface<NotificationsCase> {};

TEST_P(NotificationsRowTest, SaysWhetherAndroidLetsItNotify)
{
    const NotificationsCase& c = GetParam();
    // Without a value the model keeps its untouched status, which is the state before the phone
    // has answered.
    if (c.allowed) fetched(model, {{"notifications", *c.allowed}});
    phone.answers["requestPermissions"] = QVariantMap{{"notifications", true}};
    const SettingsPane pane = notificationsPane(nullptr, model);
    const PaneItem* row = paneRow(pane, "Notifications");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->value, QString::fromUtf8(c.value));
    EXPECT_EQ(bool(row->onTap), c.asks);
    EXPECT_EQ(row->text, c.asks ? "Android isn't letting this app notify you. Tap to allow it." : "");
    if (!c.asks) return;
    row->onTap();
    // The tap starts work that finishes later. The status is read again after the permission
    // request, so once that read is seen, the request can be counted.
    waitUntil([&] { return !phone.callsTo("status").isEmpty(); }, 10000, "the settings are read again");
    EXPECT_EQ(phone.callsTo("requestPermissions").size(), 1);
}

// Each case's name goes into the name of its test, so the names have to stay distinct within the
// suite.
INSTANTIATE_TEST_SUITE_P(Cases, NotificationsRowTest,
                         ::testing::Values(NotificationsCase{"before the status", std::nullopt, "", false},
                                           NotificationsCase{"allowed", true, "Allowed", false},
                                           NotificationsCase{"refused", false, "Off", true}),
                         test::NamedBy<&NotificationsCase::name>());

TEST_F(PhonePanesTest, NotificationsOpenAndroidsPageAndSetWhatTheyShow)
{
    const SettingsPane pane = notificationsPane(nullptr, model);
    // Skips the two lines ahead of the sound row, among them the Notifications row that the cases
    // above already check.
    EXPECT_EQ(paneLines(pane).mid(2),
              (QStringList{"  Sound and vibration | Android's own page for this app: the sound, vibration, the lock "
                           "screen and Do Not Disturb.",
                           "What a notification shows",
                           "  Message previews | The message's words. Off, a notification says \"New message\" and "
                           "who it is from.",
                           "  Copy code button | A text with a sign-in code gets a button that copies it."}));
    paneRow(pane, "Sound and vibration")->onTap();
    // Opening the page goes through a call to the phone and needs a wait. The flag below is stored
    // at once and can be read straight after the toggle.
    waitUntil([&] { return !phone.callsTo("notificationSettings").isEmpty(); });
    paneRow(pane, "Copy code button")->onToggle(false);
    EXPECT_FALSE(prefs.flag("notif_code"));
}

TEST_F(PhonePanesTest, TheNumberPaneAsksForTheNumberAndStoresWhatIsTyped)
{
    // The model has no number here, so the card asks for one. The next test checks the wording
    // once a number is known.
    EXPECT_EQ(paneCard(numberPane(model), "This phone")->text,
              "Android didn't say this phone's number. Type it here so group picture messages don't list you as one "
              "of the people.");
    render([this](QWidget*) { return numberPane(model); });
    auto* field = window->findChild<OwnNumberField*>();
    ASSERT_TRUE(field);
    auto* editor = field->input()->findChild<QLineEdit*>();
    ASSERT_TRUE(editor);
    // The outer blanks are there to be removed: the phone must be given "+1 555 000 1111", trimmed
    // at both ends but with its inner spaces kept.
    editor->setText("  +1 555 000 1111 ");

    field->save(false);  // leaving the field
    waitUntil([&] { return phone.callsTo("setOwnNumber").size() == 1; });
    EXPECT_EQ(phone.callsTo("setOwnNumber")[0].arguments.toMap()["number"], "+1 555 000 1111");
    // Gives a toast the chance to appear. Without this, finding none would prove little.
    drainEvents();
    EXPECT_EQ(toastText(), "") << "stored silently";

    // Submitting, unlike leaving the field, is announced with a toast. It also stores again
    // although the text has not changed, which makes the second call.
    field->input()->inputOptions().onSubmitted(editor->text());
    waitUntil([&] { return toastText() == "Saved"; });
    EXPECT_EQ(phone.callsTo("setOwnNumber").size(), 2);
}

TEST_F(PhonePanesTest, ANumberFromThePhoneFillsOnlyAnEmptyField)
{
    render([this](QWidget*) { return numberPane(model); });
    auto* field = window->findChild<OwnNumberField*>();
    ASSERT_TRUE(field);
    model.ownNumber = "+15550001234";
    Q_EMIT model.changed();
    // The view is handed a freshly built pane here, and the field has to survive that. A new
    // widget in its place would lose whatever was being typed.
    rebuild();
    EXPECT_EQ(field->text(), "+15550001234");
    EXPECT_EQ(window->findChild<OwnNumberField*>(), field) << "the same field";
    EXPECT_EQ(paneCard(numberPane(model), "This phone")->text,
              "Used to leave you out of a group message's list of people.");

    // The field is no longer empty, so the different number that arrives next must leave it alone.
    // Only the signal is sent this time, with no rebuild.
    field->input()->findChild<QLineEdit*>()->setText("+1 typed");
    model.ownNumber = "+15559999999";
    Q_EMIT model.changed();
    EXPECT_EQ(field->text(), "+1 typed");
}

TEST_F(PhonePanesTest, AFailedStoreOfTheNumberSaysNothingAndKeepsTheText)
{
    phone.failing["setOwnNumber"] = "no";
    render([this](QWidget*) { return numberPane(model); });
    auto* field = window->findChild<OwnNumberField*>();
    field->input()->findChild<QLineEdit*>()->setText("+1 555");
    // Uses true, because saving with false is silent even when it succeeds, as the test of typing
    // a number shows. The missing toast can then be put down to the failure.
    field->save(true);
    waitUntil([&] { return !phone.callsTo("setOwnNumber").isEmpty(); });
    // The call is recorded before its failure has necessarily been handled, so the events are
    // drained before the test looks for a toast or a refresh.
    drainEvents();
    EXPECT_EQ(toastText(), "");
    EXPECT_EQ(field->text(), "+1 555");
    EXPECT_TRUE(phone.callsTo("status").isEmpty()) << "no refresh";
}

// ---- Android

struct ThousandsCase {
    qint64 n;
    const char* text;
};

TEST(ThousandsTest, GroupsDigitsByThree)
{
    // Covers the edges of the grouping: 999 takes no comma, 1000 is the first that does, and
    // -12345 keeps its sign ahead of the groups as -12,345.
    for (const ThousandsCase& c : {ThousandsCase{0, "0"}, ThousandsCase{999, "999"}, ThousandsCase{1000, "1,000"},
                                   ThousandsCase{1234567, "1,234,567"}, ThousandsCase{-12345, "-12,345"}})
        EXPECT_EQ(thousands(c.n), QString::fromLatin1(c.text)) << c.n;
}

TEST_F(PhonePanesTest, BeforeAnyFetchAndroidShowsThreeSections)
{
    // A null context is enough, because the pane is only read as data and no tap is followed.
    const SettingsPane pane = androidPane(nullptr, model);
    EXPECT_EQ(paneLines(pane),
              (QStringList{"Picture messages", "  Nothing seen to stop them | Mobile data is not reported.",
                           "  Copy a report | The lines above as text. No messages, names or numbers are in it.",
                           "Android's store of texts",
                           "  Held on this phone | Android hasn't said. It says once this is the default SMS app.",
                           "What Android has allowed",
                           "  Default SMS app | Only the default app may send texts and is handed the ones that "
                           "arrive.",
                           "  Contacts | Names and photos in place of numbers.",
                           "  Phone number | So Android can say this phone's number, for group messages."}));
    // Without a status the pane cannot tell granted from refused, so it offers nothing to tap. An
    // unknown permission is not treated as one that is off.
    for (const char* title : {"Default SMS app", "Contacts", "Phone number"})
        EXPECT_FALSE(paneRow(pane, title)->onTap) << title << " has no tap before the status";
}

struct PicturesCase {
    const char* name;
    QVariantMap mms;
    const char* title;
    const char* subtitle;
};

class AndroidPicturesTest : public PhonePanesTest, public ::testing::WithParamInterface<PicturesCase> {};

TEST_P(AndroidPicturesTest, TheStateRowSaysWhatStopsThem)
{
    const PicturesCase& c = GetParam();
    // A key left out of the map stays unknown and does not become false. That is how mobile data
    // "not reported" differs from mobile data "off".
    model.mmsStatus = MmsStatus::from(c.mms);
    const SettingsPane pane = androidPane(nullptr, model);
    // Found by its place in the card, since its title is one of the things that change from case
    // to case.
    const PaneItem& state = paneCard(pane, "Picture messages")->rows.first();
    EXPECT_EQ(state.title, QString::fromUtf8(c.title));
    EXPECT_EQ(state.text, QString::fromUtf8(c.subtitle));
}

// 307200 bytes divided by 1024 gives the 300 KB shown, while 1000 bytes comes out as 0 KB because
// the remainder is dropped. The cases without a SIM and with a refusing carrier also have mobile
// data off, which shows that either reason is named ahead of it.
INSTANTIATE_TEST_SUITE_P(
    Cases, AndroidPicturesTest,
    ::testing::Values(PicturesCase{"300 KB",
                                   {{"dataOn", true}, {"carrier", "Tello"}, {"maxBytes", 307200}},
                                   "Nothing seen to stop them",
                                   "Mobile data is on with Tello, which carries up to 300 KB a message."},
                      PicturesCase{"under one KB",
                                   {{"maxBytes", 1000}},
                                   "Nothing seen to stop them",
                                   "Mobile data is not reported, which carries up to 0 KB a message."},
                      PicturesCase{"no SIM",
                                   {{"sim", false}, {"dataOn", false}},
                                   "They can't go just now",
                                   "There is no SIM for texts."},
                      PicturesCase{"carrier refuses",
                                   {{"allowed", false}, {"dataOn", false}},
                                   "They can't go just now",
                                   "The carrier has picture messaging switched off for this SIM."},
                      PicturesCase{"data off",
                                   {{"dataOn", false}},
                                   "They can't go just now",
                                   "Mobile data is off. Picture messages need it, even on Wi-Fi."}),
    test::NamedBy<&PicturesCase::name>());

TEST_F(PhonePanesTest, ComingFromTheOldAppGoesOnceGoogleMessagesIsBridged)
{
    // The counts are picked for their wording: 0 chats adds no sentence, 1 picture message needs
    // the singular, 1234567 needs two commas, and 4 recent texts are few enough to bring up the
    // hint about RCS.
    model.arriving = Arriving::from({{"oldLabel", "Samsung Messages"},
                                     {"oldInstalled", true},
                                     {"oldHasRcs", true},
                                     {"samsungChats", 0},
                                     {"texts", 1234567},
                                     {"pictures", 1},
                                     {"recentTexts", 4}});
    // A pane is a snapshot of the model, so it is built anew after each change below.
    SettingsPane pane = androidPane(nullptr, model);
    ASSERT_TRUE(paneCard(pane, "Coming from Samsung Messages"));
    EXPECT_TRUE(paneRow(pane, "Your old chats")->text.endsWith("and all of them show here."))
        << "a count of 0 adds no sentence";
    EXPECT_EQ(paneRow(pane, "Held on this phone")->text, "1,234,567 texts, 1 picture message · 4 in the last 30 days");
    EXPECT_EQ(paneCard(pane, "Android's store of texts")->text,
              "Few of your recent messages are texts, so most of your chats were probably RCS. Those are in Samsung "
              "Messages.");

    // The label is missing this time, so the card's title falls back to "your old texting app".
    // The count of 2500 now adds its sentence.
    model.arriving = Arriving::from({{"oldInstalled", true}, {"oldHasRcs", true}, {"samsungChats", 2500}});
    pane = androidPane(nullptr, model);
    EXPECT_TRUE(paneCard(pane, "Coming from your old texting app"));
    EXPECT_TRUE(
        paneRow(pane, "Your old chats")->text.endsWith(" Samsung Messages is keeping 2,500 RCS chat messages."));

    // The arriving data is left as it was, so it is the new status alone that makes the card about
    // the old app go.
    fetched(model, {{"bridge", true}, {"sms", true}});
    pane = androidPane(nullptr, model);
    EXPECT_FALSE(paneCard(pane, "Coming from your old texting app"));
    ASSERT_TRUE(paneCard(pane, "Beside Google Messages"));
    EXPECT_EQ(paneCard(pane, "Beside Google Messages")->rows.first().title, "Reading Google Messages' notifications");
}

TEST_F(PhonePanesTest, AndroidOffersOnlyTheFixesThatApply)
{
    // The permissions are given different answers on purpose: contacts is granted and must offer
    // no tap, while the phone number is refused and must offer one. The last key, without a
    // bridge, brings up the row about notification access.
    fetched(model, {{"isDefault", false}, {"contacts", true}, {"phone", false}, {"gmInstalled", true}});
    phone.answers["requestDefault"] = true;
    const SettingsPane pane = androidPane(nullptr, model);
    EXPECT_EQ(paneCard(pane, "Beside Google Messages")->rows.first().title, "Notification access is off");
    EXPECT_EQ(paneRow(pane, "Default SMS app")->value, "No");
    EXPECT_EQ(paneRow(pane, "Contacts")->value, "Allowed");
    EXPECT_FALSE(paneRow(pane, "Contacts")->onTap);
    EXPECT_EQ(paneRow(pane, "Phone number")->value, "Off");
    ASSERT_TRUE(paneRow(pane, "Phone number")->onTap);
    paneRow(pane, "Default SMS app")->onTap();
    // The status is read again after the request, so seeing that read means the request has been
    // made and can be counted.
    waitUntil([&] { return !phone.callsTo("status").isEmpty(); });
    EXPECT_EQ(phone.callsTo("requestDefault").size(), 1);
}

TEST_F(PhonePanesTest, WaitingPictureMessagesAreAskedForAgain)
{
    model.mmsStatus = MmsStatus::from({{"waiting", 3}});
    // The row's title comes from the model's waiting count, but the toast follows the number
    // answered here. An answer of 3 is announced as such, and 0 means that nothing new was
    // started.
    phone.answers["mmsRetry"] = 3;
    render([this](QWidget* context) { return androidPane(context, model); });
    tap(row("3 waiting to be fetched"));
    waitUntil([&] { return toastText() == "Asking for 3 again"; });
    phone.answers["mmsRetry"] = 0;
    tap(row("3 waiting to be fetched"));
    // This text differs from the one waited for before, so the earlier toast cannot satisfy the
    // wait.
    waitUntil([&] { return toastText() == "Already being fetched"; });
    // Copying needs no answer from the phone, so the clipboard and the toast are checked without a
    // wait.
    tap(row("Copy a report"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), model.mmsStatus.report());
    EXPECT_EQ(toastText(), "Report copied");
}

// ---- updates

struct UpdateCase {
    const char* name;
    QVariantMap state;
    const char* summary;
    const char* line;
};

// Needs no window or phone, because both texts are worked out from the update state alone.
class UpdateTextsTest : public ::testing::TestWithParam<UpdateCase> {};

TEST_P(UpdateTextsTest, SummaryAndLineFollowThePhase)
{
    const UpdateCase& c = GetParam();
    const UpdateState state = UpdateState::from(c.state);
    // The summary is the short form that the section shows, and the line is the fuller sentence
    // used as the card's caption. Both are checked on the same state so that they cannot drift
    // apart.
    EXPECT_EQ(updateSummary(state), QString::fromUtf8(c.summary));
    EXPECT_EQ(updateLine(state), QString::fromUtf8(c.line));
}

const QVariantMap kTwo{{"available", "2.0"}};

// Takes the map by value, so adding the phase leaves a shared map such as kTwo unchanged. A phase
// already in the map is replaced.
QVariantMap updateIn(const char* phase, QVariantMap more = {})
{
    more.insert("phase", phase);
    return more;
}

// An empty state counts as idle with automatic updates on. A source loses its scheme when that is
// https but is shown in full for http. Progress of 0.425 becomes 43%, so it is rounded and not cut
// off, and without progress no percentage is added. Failures are told apart by words inside the
// error text, and the capitals in "Server ANSWERED 404" do not prevent the match. Where no source
// is given, the default update host is named.
INSTANTIATE_TEST_SUITE_P(
    Phases, UpdateTextsTest,
    ::testing::Values(
        UpdateCase{"idle", {}, "Automatic", "Looks for a new version whenever the app is in front."},
        UpdateCase{"idle without auto",
                   {{"auto", false}},
                   "Automatic updates off",
                   "Looks for a new version whenever the app is in front."},
        UpdateCase{"checking", updateIn("checking", {{"source", "https://up.example.org/feed"}}), "Checking…",
                   "Checking up.example.org/feed…"},
        UpdateCase{"checking elsewhere", updateIn("checking", {{"source", "http://up.example.org"}}), "Checking…",
                   "Checking http://up.example.org…"},
        UpdateCase{"up to date", updateIn("upToDate"), "Up to date", "Up to date."},
        UpdateCase{"available", updateIn("available", kTwo), "2.0 is available", "2.0 is available."},
        UpdateCase{"downloading", updateIn("downloading", {{"available", "2.0"}, {"progress", 0.425}}),
                   "Downloading 2.0", "Downloading 2.0 · 43%"},
        UpdateCase{"downloading without progress", updateIn("downloading", kTwo), "Downloading 2.0", "Downloading 2.0"},
        UpdateCase{"ready", updateIn("ready", kTwo), "2.0 is available", "2.0 is downloaded and ready."},
        UpdateCase{"ready needing permission", updateIn("ready", {{"available", "2.0"}, {"error", "needsPermission"}}),
                   "2.0 is available",
                   "2.0 is downloaded. Allow Velan Zududaviv to install its own updates, then tap Update now."},
        UpdateCase{"installing", updateIn("installing", kTwo), "Installing 2.0", "Installing 2.0…"},
        UpdateCase{"offline", updateIn("failed", {{"error", "offline"}}), "Offline",
                   "This phone is offline. It will look again the next time the app is in front."},
        UpdateCase{"ssl", updateIn("failed", {{"error", "javax.net.ssl.SSLHandshakeException: x"}}),
                   "updates.zududaviv.net isn't serving updates yet",
                   "updates.zududaviv.net isn't serving updates yet."},
        UpdateCase{"404", updateIn("failed", {{"error", "Server ANSWERED 404"}, {"source", "https://a.example"}}),
                   "a.example isn't serving updates yet", "a.example isn't serving updates yet."},
        UpdateCase{"test build", updateIn("failed", {{"error", "apk not signed by this app"}}), "Couldn't update",
                   "This copy is a test build, signed differently from the release. Install the release from "
                   "updates.zududaviv.net once, and it updates itself from then on."},
        UpdateCase{"other failure", updateIn("failed", {{"error", "disk full"}}), "Couldn't update",
                   "Couldn't update: disk full"},
        UpdateCase{"failure without words", updateIn("failed"), "Couldn't update",
                   "Couldn't update: something went wrong"},
        UpdateCase{"disabled", updateIn("disabled"), "Off in debug builds", "Updates are off in debug builds."}),
    test::NamedBy<&UpdateCase::name>());

TEST(UpdateNotServingTest, OfflineIsNotCountedAsNotServing)
{
    // No phase is set, so the error text alone decides. Certificate trouble, a name that does not
    // resolve and a failed connection count as the server not serving. A phone that is offline, a
    // full disk and an empty error do not.
    for (const char* error : {"notServing", "CertPathValidatorException", "Trust anchor for certification path",
                              "Unable to resolve host \"x\"", "failed to connect to x"})
        EXPECT_TRUE(updateNotServing(UpdateState::from({{"error", error}}))) << error;
    for (const char* error : {"offline", "disk full", ""})
        EXPECT_FALSE(updateNotServing(UpdateState::from({{"error", error}}))) << error;
}

struct UpdateRowsCase {
    const char* name;
    QVariantMap state;
    QStringList rows;
};

class UpdateRowsTest : public PhonePanesTest, public ::testing::WithParamInterface<UpdateRowsCase> {};

TEST_P(UpdateRowsTest, OfferWhatThePhaseAllows)
{
    const UpdateRowsCase& c = GetParam();
    model.update = UpdateState::from(c.state);
    const SettingsPane pane = updatesPane(model);
    const PaneItem* card = paneCard(pane, "Updates");
    ASSERT_TRUE(card);
    QStringList rows;
    // The progress row is built from views, so it is noted by a marker instead of its title. This
    // keeps its position in the comparison.
    for (const PaneItem& row : card->rows) rows << (row.kind == PaneItem::Kind::views ? "(progress)" : row.title);
    EXPECT_EQ(rows, c.rows);
    // The wording itself is settled by the cases for updateLine(), so this checks only that the
    // card uses it.
    EXPECT_EQ(card->caption, updateLine(model.update));
}

// The automatic switch stays in every phase listed, even the disabled one. A failure with a known
// version offers the update again, and one without offers a new check. A missing "canInstall"
// counts as permission given: it takes an explicit false to add the row for allowing installs.
INSTANTIATE_TEST_SUITE_P(
    Phases, UpdateRowsTest,
    ::testing::Values(
        UpdateRowsCase{"idle", {{"phase", "idle"}}, {"Automatic updates", "Check for updates"}},
        UpdateRowsCase{"checking", {{"phase", "checking"}}, {"Automatic updates"}},
        UpdateRowsCase{"downloading", updateIn("downloading", kTwo), {"Automatic updates", "(progress)"}},
        UpdateRowsCase{"ready", updateIn("ready", kTwo), {"Automatic updates", "Update now"}},
        UpdateRowsCase{"ready without permission",
                       updateIn("ready", {{"available", "2.0"}, {"canInstall", false}}),
                       {"Automatic updates", "Allow installing updates", "Update now"}},
        UpdateRowsCase{"failed with a version", updateIn("failed", kTwo), {"Automatic updates", "Update now"}},
        UpdateRowsCase{"failed without one", updateIn("failed"), {"Automatic updates", "Check for updates"}},
        UpdateRowsCase{"disabled", updateIn("disabled"), {"Automatic updates"}}),
    test::NamedBy<&UpdateRowsCase::name>());

TEST_F(PhonePanesTest, TheAutomaticSwitchAsksThePhoneAndShowsWhatItReports)
{
    // Held in a local because paneRow() returns a pointer into it, which is valid only while this
    // pane exists.
    const SettingsPane pane = updatesPane(model);
    const PaneItem* automatic = paneRow(pane, "Automatic updates");
    EXPECT_EQ(automatic->text, "New versions from updates.zududaviv.net, downloaded and installed by the app. It is "
                               "the only connection the app makes.");
    EXPECT_EQ(automatic->on, true);
    automatic->onToggle(false);
    // The state is asked for again once the switch has been answered, so after this wait the
    // arguments of the earlier call can be read.
    waitUntil([&] { return !phone.callsTo("update").isEmpty(); }, 10000, "refreshed once answered");
    EXPECT_EQ(phone.callsTo("setAutoUpdate")[0].arguments.toMap()["on"], false);
    EXPECT_EQ(paneRow(updatesPane(model), "Update now"), nullptr);
    EXPECT_EQ(paneRow(updatesPane(model), "Automatic updates")->on, true) << "until the phone reports otherwise";
    // The summary registered for the section reads the same model, so it too keeps the old value
    // until the phone reports a new one.
    EXPECT_EQ(SettingsPanes::summary("updates")(model), "Automatic");
}

TEST_F(PhonePanesTest, TheDownloadBarFollowsTheModel)
{
    // Progress arrives as a fraction while the bar counts in hundredths, so 0.25 must read as
    // 25.0.
    model.update = UpdateState::from(updateIn("downloading", {{"available", "2.0"}, {"progress", 0.25}}));
    render([this](QWidget*) { return updatesPane(model); });
    auto* bar = window->findChild<verrin::VerrinProgressBar*>();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->value(), 25.0);
    EXPECT_EQ(bar->label(), "Downloading the update");
    model.update = UpdateState::from(updateIn("downloading", {{"available", "2.0"}, {"progress", 0.5}}));
    Q_EMIT model.changed();
    // The bar must be the same widget after the rebuild, moved on to 50.0 and not replaced by a
    // new one.
    rebuild();
    EXPECT_EQ(window->findChild<verrin::VerrinProgressBar*>(), bar);
    EXPECT_EQ(bar->value(), 50.0);
}

// ---- keyboard and developer

TEST_F(PhonePanesTest, AboutNamesTheVersionTheUpdateServerAndEndsWithTheLicences)
{
    // Flattens the cards into row titles, with " = value" added where a row has one. The longer
    // row texts are left out and checked separately.
    const auto rowsOf = [](const SettingsPane& pane) {
        QStringList out;
        for (const PaneItem& card : pane)
            for (const PaneItem& row : card.rows) out << row.title + (row.value.isEmpty() ? QString() : " = " + row.value);
        return out;
    };
    // Before the phone reports its version, the same fallback as the section's summary.
    SettingsPane pane = aboutPane(model);
    // Asserted, not just expected, because the lines below index both cards and must not run if
    // one is missing.
    ASSERT_EQ(pane.size(), 2);
    EXPECT_EQ(pane[0].title, "Velan Zududaviv");
    EXPECT_EQ(rowsOf({pane[0]}),
              (QStringList{"Version = 0.7.25", "Texts and picture messages", "Nothing leaves the phone"}));
    EXPECT_EQ(paneRow(pane, "Nothing leaves the phone")->text,
              "No account and no server of ours. The app connects to updates.zududaviv.net for its own updates and "
              "to nothing else.");
    EXPECT_EQ(pane[1].title, aboutLicences().title);
    // The pane was called directly above. This makes sure it can also be found by its key.
    EXPECT_TRUE(SettingsPanes::pane("about"));

    // A version reported by the phone takes the place of the fallback, so 0.7.25 gives way to
    // 1.2.3.
    model.update = UpdateState::from(updateIn("idle", {{"current", "1.2.3"}}));
    EXPECT_EQ(rowsOf(aboutPane(model)).first(), "Version = 1.2.3");
}

TEST_F(PhonePanesTest, TheKeyboardPaneSaysWhetherTheKeyboardIsThere)
{
    SettingsPane pane = keyboardPane(model);
    EXPECT_EQ(paneCard(pane, "Sign-in codes")->text,
              "Velan Keyboard isn't on this phone (zududaviv.net/keyboard). Nothing is offered to any other app.");
    EXPECT_EQ(paneRow(pane, "Offer sign-in codes to Velan Keyboard")->on, true) << "still on while absent";
    // This row only informs, so it must not look like something that can be tapped.
    EXPECT_FALSE(paneRow(pane, "Android keeps codes from keyboards")->onTap);
    // Presence changes the card's text, not the stored choice: the switch was already on without
    // the keyboard, and turning it off here is kept as a preference.
    model.keyboardHere = true;
    pane = keyboardPane(model);
    EXPECT_EQ(paneCard(pane, "Sign-in codes")->text,
              "Velan Keyboard is on this phone. Its own switch is in its Settings › Row tools.");
    paneRow(pane, "Offer sign-in codes to Velan Keyboard")->onToggle(false);
    EXPECT_FALSE(prefs.flag("kbd_codes"));
}

// The oldest line comes first and counting starts at 1, so the number on the last line equals
// `count`.
QStringList logOf(int count)
{
    QStringList lines;
    for (int i = 1; i <= count; ++i) lines << QStringLiteral("line %1").arg(i);
    return lines;
}

TEST_F(PhonePanesTest, TheLogShowsItsNewest120LinesNewestFirst)
{
    model.logLines = logOf(300);
    render([this](QWidget* context) { return developerPane(context, model); });
    // Comes after render(), because `page` is null until the route has built it. The title counts
    // all 300 lines held by the model, not the 120 that are shown.
    EXPECT_EQ(paneCard(developerPane(page, model), "Log · 300 lines, newest first")->caption,
              "Errors, and each picture message: what it was made into, how large, and what the carrier answered. The "
              "last 300 lines are kept.");
    auto* log = window->findChild<DevLogView*>();
    ASSERT_TRUE(log);
    const QStringList shown = log->shownLines();
    // Asserted because first() and last() need a list that is not empty. With 300 lines, the
    // newest 120 run from 300 down to 300 - 120 + 1 = 181.
    ASSERT_EQ(shown.size(), 120);
    EXPECT_EQ(shown.first(), "line 300");
    EXPECT_EQ(shown.last(), "line 181");

    model.logLines = logOf(1);
    Q_EMIT model.changed();
    // There was no rebuild, so the view has to follow the model's signal by itself.
    EXPECT_EQ(log->shownLines(), QStringList{"line 1"});
    EXPECT_TRUE(paneCard(developerPane(page, model), "Log · 1 line, newest first"));
}

TEST_F(PhonePanesTest, AnEmptyLogSaysSoAndCannotBeCleared)
{
    render([this](QWidget* context) { return developerPane(context, model); });
    // Built a second time to be read as data. The log view and the row checked below belong to the
    // one on screen.
    const SettingsPane pane = developerPane(page, model);
    EXPECT_TRUE(paneCard(pane, "Log"));
    EXPECT_FALSE(paneRow(pane, "Clear the log")->onTap);
    EXPECT_EQ(window->findChild<DevLogView*>()->shownLines(),
              QStringList{"Nothing has gone wrong that the app knows of."});
    // Having no tap is not the same as being switched off, so the row keeps its usual look.
    EXPECT_FALSE(row("Clear the log")->isOff()) << "not dimmed";
}

TEST_F(PhonePanesTest, TheReportIsCopiedSharedAndTheLogCleared)
{
    model.logLines = logOf(2);
    // Held apart from the log lines and deliberately unlike them, so the test shows that this text
    // is what gets copied and shared.
    model.logReport = "the report";
    render([this](QWidget* context) { return developerPane(context, model); });
    tap(row("Copy the report"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "the report");
    EXPECT_EQ(toastText(), "Report copied");
    tap(row("Share the report"));
    // Sharing is a call to the phone and has to be waited for, whereas the copy above was complete
    // once the tap returned.
    waitUntil([&] { return !phone.callsTo("shareText").isEmpty(); });
    EXPECT_EQ(phone.callsTo("shareText")[0].arguments.toMap()["text"], "the report");
    tap(row("Clear the log"));
    // The toast comes at the end of the clearing, after the log has been read again, so waiting
    // for it lets both calls be checked.
    waitUntil([&] { return toastText() == "Log cleared"; });
    EXPECT_EQ(phone.callsTo("devLogClear").size(), 1);
    EXPECT_FALSE(phone.callsTo("devLogRead").isEmpty()) << "after the refresh";
}

}  // namespace
