// Start-up: what the environment selects, the order of the steps and what each
// has done by the time the next begins, and what the root view is handed.

#include "desktop/desktop_main.h"
#include "shell/token_names.h"

#include "chat/accent_sheets.h"
#include "chat/background_pictures.h"
#include "chat/effect_layer.h"
#include "chat/effects.h"
#include "chat/settings/background_picker.h"
#include "core/app_state.h"
#include "core/sms.h"
#include "desktop/desk.h"
#include "desktop/desk_store.h"
#include "desktop/link/desk_crypto.h"
#include "desktop/link/link_calls.h"
#include "desktop/link/phone_link.h"
#include "desktop/mac_platform.h"
#include "desktop/mac_updates.h"
#include "desktop/store/data_lock.h"
#include "fake_clock.h"
#include "fake_host.h"
#include "run_task.h"
#include "settings/kit/settings_panes.h"
#include "settings/kit/settings_pick.h"
#include "settings/kit/settings_rows.h"
#include "settings/own_sections.h"
#include "settings/settings_screen.h"
#include "shell/ui/shell/shell_screens.h"
#include "test_files.h"
#include "tokens/view/theme.h"
#include "velan/data_folder.h"
#include "voice/voice.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <algorithm>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace velan;
using namespace velan::test;

namespace desktop_main_test {

// Starts from an empty environment, so variables set on the computer running the tests have no
// influence. When a name occurs twice the later value wins.
QProcessEnvironment environmentOf(const QList<QPair<QString, QString>>& values)
{
    QProcessEnvironment environment;
    for (const auto& [name, value] : values) environment.insert(name, value);
    return environment;
}

// Runs the whole start-up against a fake host and clock and notes, at each step, how far the
// program has come. Everything start-up builds goes when the root widget goes, so a Desktop
// pointer from start() must not be used after root.reset().
class DesktopStartTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The root goes first, while the host, the clock and the folder it uses still exist.
        // Events it leaves behind are then run before those are destroyed.
        root.reset();
        drainEvents();
    }

    // Start-up to its end with `values` over a data folder of the test's own and no updater.
    Desktop* start(QList<QPair<QString, QString>> values)
    {
        // Put first, so a test that names the folder variable itself would override it.
        values.prepend({"VELAN_DESK_DIR", tmp.path()});
        DesktopStart how;
        how.environment = environmentOf(values);
        // The callback sees a Desktop that is still being filled, so each part is checked before
        // it is read. The early steps therefore have no entry in the theme and pairing records.
        how.onStep = [this](const QString& step, const Desktop& desktop) {
            steps << step;
            // Compares the objects themselves: true only once the calls that the whole program
            // uses are the ones this start made.
            installedAt[step] = desktop.calls && Sms::calls() == std::static_pointer_cast<SmsCalls>(desktop.calls);
            if (desktop.state) themeAt[step] = desktop.state->theme();
            if (desktop.link) pairedAt[step] = desktop.link->paired().has_value();
        };
        return runTask(startDesktop(root.get(), std::move(how)));
    }

    FakeClock clock;
    FakeHost host;
    QTemporaryDir tmp;
    // Held by a pointer so that a test can end the program in the middle and start it again on the
    // same folder.
    std::unique_ptr<QWidget> root = std::make_unique<QWidget>();
    QStringList steps;
    QHash<QString, bool> installedAt;
    QHash<QString, QString> themeAt;
    QHash<QString, bool> pairedAt;
};

}  // namespace desktop_main_test

using namespace desktop_main_test;

TEST(DesktopEnvironment, TheDataFolderIsTheVariableAsItIsOrTheDefaultWhenEmpty)
{
    // An unset variable and an empty one mean the same. An empty value taken literally would not
    // name a folder.
    EXPECT_EQ(deskDataDir({}), DeskStore::defaultDir());
    EXPECT_EQ(deskDataDir(environmentOf({{"VELAN_DESK_DIR", ""}})), DeskStore::defaultDir());
    EXPECT_EQ(deskDataDir(environmentOf({{"VELAN_DESK_DIR", " /tmp/a b "}})), " /tmp/a b ") << "not trimmed";
}

TEST(DesktopEnvironment, StaticPeersKeepThePiecesThatParseInOrderWithDuplicates)
{
    struct Case {
        QString text;
        QList<Peer> peers;
    };
    // In the second case the empty piece, the one without a port and port 70000, above the highest
    // port 65535, are dropped, which leaves one peer. In the third the spaces and the brackets go
    // but the repeated address stays. An IPv6 address without brackets is refused, since its last
    // colon could belong to the address or to the port.
    const QList<Case> cases{
        {"", {}},
        {"phone.lan:1,,phone.lan,phone.lan:70000", {{"phone.lan", 1}}},
        {" 10.0.0.2:47811 ,[fe80::1]:5,10.0.0.2:47811", {{"10.0.0.2", 47811}, {"fe80::1", 5}, {"10.0.0.2", 47811}}},
        {"::1:5", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(deskPeers(c.text), c.peers) << c.text.toStdString();
}

TEST(DesktopEnvironment, OnlyExactlyOffLeavesTheFinderOut)
{
    EXPECT_TRUE(deskWantsFinder({}));
    // The value is compared as it stands, with no trimming and no change of case, so each of these
    // near misses leaves the finder on.
    for (const char* value : {"", "Off", "OFF", " off", "off ", "no"})
        EXPECT_TRUE(deskWantsFinder(environmentOf({{"VELAN_DESK_BONJOUR", value}}))) << value;
    EXPECT_FALSE(deskWantsFinder(environmentOf({{"VELAN_DESK_BONJOUR", "off"}})));
}

TEST(DesktopEnvironment, TheVoiceHubIsASecureAddressOrOneOnThisComputerElseTheBuiltInOne)
{
    const QString builtIn = QStringLiteral("wss://hub.zududaviv.net/hub");
    EXPECT_EQ(deskHubUrl({}), builtIn);
    const QList<QPair<QString, QString>> cases{
        {"wss://hub.example.org/hub", "wss://hub.example.org/hub"},
        {" ws://127.0.0.1:4000/hub ", "ws://127.0.0.1:4000/hub"},
        {"ws://[::1]:4000/hub", "ws://[::1]:4000/hub"},
        {"ws://hub.example.org/hub", builtIn},
        {"ws://10.0.0.2:4000/hub", builtIn},
        {"http://127.0.0.1:4000/hub", builtIn},
        {"wss://", builtIn},
        {"not an address", builtIn},
    };
    for (const auto& [value, hub] : cases)
        EXPECT_EQ(deskHubUrl(environmentOf({{"VELAN_DESK_HUB", value}})), hub) << value.toStdString();
}

TEST_F(DesktopStartTest, EveryStepInOrderEachAfterWhatItNeeds)
{
    // Saved before the start, so that each value can be followed: the peer into the link, the
    // theme into the state and the bubble into the first accent.
    runTask(DeskStore(tmp.path()).savePrefs({{"peer", "127.0.0.1:1"}, {"theme", "dark"}, {"bubble", "yellow"}}));
    PairedPhone paired;
    paired.key = DeskCrypto::randomBytes(32);
    // The id is derived from the key, so the two have to be made together.
    paired.id = DeskCrypto::id(paired.key);
    paired.since = QDateTime::fromMSecsSinceEpoch(clock.nowMs());
    ASSERT_TRUE(runTask(DeskStore(tmp.path()).save(paired)));
    // Only the first of the four peer pieces can be used. The two switches are read differently:
    // "Off " does not turn the finder off, while " off " with its spaces does turn the updater
    // off.
    Desktop* desktop = start({{"VELAN_DESK_PEERS", "127.0.0.1:1,,hostonly,h:70000"},
                              {"VELAN_DESK_BONJOUR", "Off "},
                              {"VELAN_DESK_UPDATES", " off "}});
    ASSERT_NE(desktop, nullptr);
    // The full list is compared, so a step added, dropped or moved has to be changed here as well.
    // The checks below give the reasons for the order.
    EXPECT_EQ(steps, (QStringList{"binding", "environment", "data folder", "lock", "store", "peers", "prefs", "name", "finder",
                                  "candidates", "link", "calls", "voice listener", "sms calls", "app state",
                                  "sheets and preferences", "settings styles", "link start", "kept list", "voice", "updates",
                                  "root"}));

    // The remote calls are installed once, after their init and before the preferences are loaded through them.
    EXPECT_FALSE(installedAt["calls"]);
    EXPECT_FALSE(installedAt["voice listener"]);
    EXPECT_TRUE(installedAt["sms calls"]);
    // The state first exists with its default theme, and only the next step fills it. The saved
    // "dark" showing up there proves that the preferences came from this folder.
    EXPECT_EQ(themeAt["app state"], "system") << "made empty";
    EXPECT_EQ(themeAt["sheets and preferences"], "dark") << "loaded through the installed calls";
    // This preference was not among those saved above, so it can only have been added during
    // start-up.
    EXPECT_EQ(desktop->calls->prefs().value("enter_sends"), "on") << "the init adds it";
    // The pairing is read when the link starts, so the root's first frame shows the right screen.
    EXPECT_FALSE(pairedAt["link"]);
    // The link is built unpaired and learns of the phone only when it starts, which has to be over
    // before the root view asks which screen to show.
    EXPECT_TRUE(pairedAt["link start"]);
    // The voice service is the shell's voice controller from then on.
    EXPECT_EQ(ShellScreens::current().voiceController, &Voice::instance());

    EXPECT_EQ(desktop->dataDir, tmp.path());
    EXPECT_EQ(BackgroundPictures::instance().folder(), QDir(tmp.path()).filePath("backgrounds"));
    EXPECT_EQ(desktop->computerName, "Test computer");
    EXPECT_NE(desktop->finder, nullptr) << "only exactly \"off\" leaves it out";
    EXPECT_EQ(desktop->link->finder(), desktop->finder.get());
    const Peer one{"127.0.0.1", 1};
    // The desktop's own list leaves out the saved peer. Only the link gets both, and as the two
    // have the same address here, it holds that address twice.
    EXPECT_EQ(desktop->peers, QList<Peer>{one});
    EXPECT_EQ(desktop->link->staticPeers(), (QList<Peer>{one, one})) << "the saved peer comes last, not merged";
    EXPECT_EQ(desktop->updates, nullptr);

    // The root view fills the area it was given and gets the environment's peers only.
    auto* app = root->findChild<DesktopApp*>();
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(desktop->app, app);
    EXPECT_EQ(app->parts().peers, QList<Peer>{one});
    EXPECT_EQ(app->parts().updates, nullptr);
    EXPECT_EQ(app->parts().calls, desktop->calls.get());
    EXPECT_EQ(app->parts().state, desktop->state.get());
    EXPECT_EQ(verrin::VerrinTheme::of(app->home())->attributes().value("theme"), "dark");
    // The yellow bubble already colours the first build, so the window does not open in the base
    // accent and change afterwards.
    EXPECT_EQ(verrin::VerrinTheme::of(app->home())->raw(velan::token::accent), "#f2c200") << "the first build's accent";
    EXPECT_EQ(app->home()->shown()->screen, DeskHomeChoice::Screen::shell);
    // The shell is opened for the id derived above, which ties the stored pairing to the first
    // screen.
    EXPECT_EQ(app->home()->shown()->phone, paired.id);
    waitUntil([&] { return host.listens() == 1; }, 10000, "the finder started by the link");
}

TEST_F(DesktopStartTest, WithTheUpdaterOnItIsAttachedAndHandedToTheRootAndWithoutTheFinderTheLinkHasNone)
{
    Desktop* desktop = start({{"VELAN_DESK_BONJOUR", "off"}});
    ASSERT_NE(desktop->updates, nullptr);
    EXPECT_EQ(desktop->updates->feed(), MacUpdates::defaultFeed);
    EXPECT_EQ(desktop->app->parts().updates, desktop->updates.get());
    EXPECT_EQ(desktop->finder, nullptr);
    EXPECT_EQ(desktop->link->finder(), nullptr);
    // With the finder left out, nothing may ask the host to listen, not even the link's own start.
    EXPECT_EQ(host.listens(), 0);

    // From now on the updater's changes reach the shared update stream.
    int heard = 0;
    Subscription sub = Sms::instance().updates().listen([&](const UpdateState&) { ++heard; });
    // The signal is raised by hand, so the path from the updater to the shared stream is tested
    // without looking for a real update.
    Q_EMIT desktop->updates->changed();
    waitUntil([&] { return heard == 1; });
}

TEST_F(DesktopStartTest, TheHostsVoiceCallsReachThePlaybackStreamAndOtherArgumentsAreIgnored)
{
    start({{"VELAN_DESK_BONJOUR", "off"}, {"VELAN_DESK_UPDATES", "off"}});
    QList<qint64> parts;
    Subscription sub = Sms::instance().playback().listen([&](const VoicePlayback& p) { parts << p.part(); });
    // Three calls, two results: the full map arrives as part 7, the plain text is dropped, and the
    // empty map still counts as a playback, with -1 for the part it does not name.
    host.sendVoice(QVariantMap{{"part", 7}, {"position", 1200}, {"duration", 5000}, {"playing", true}});
    host.sendVoice(QStringLiteral("not a map"));
    host.sendVoice(QVariantMap{});
    // The host gets an answer to each call, the ignored one included, so three answers mean that
    // all of them have been handled.
    waitUntil([&] { return host.voiceAnswers().size() == 3; });
    // Lets late deliveries arrive before the list is compared, so that an unwanted third entry
    // would be noticed.
    drainEvents();
    EXPECT_EQ(parts, (QList<qint64>{7, -1}));
}

TEST_F(DesktopStartTest, WhenTheRootAreaGoesTheCallsItInstalledGoWithIt)
{
    Desktop* desktop = start({{"VELAN_DESK_BONJOUR", "off"}, {"VELAN_DESK_UPDATES", "off"}});
    // A weak pointer, because a shared one held by the test would itself keep the calls alive.
    std::weak_ptr<LinkCalls> calls = desktop->calls;
    root.reset();
    EXPECT_TRUE(calls.expired());
    // The program-wide calls must not go on pointing at the remote ones once those are destroyed.
    EXPECT_TRUE(Sms::onPhone());
}

TEST_F(DesktopStartTest, ASecondStartOnTheSameFolderSaysSoAndBringsTheFirstForward)
{
    Desktop* first = start({{"VELAN_DESK_BONJOUR", "off"}, {"VELAN_DESK_UPDATES", "off"}});
    ASSERT_NE(first->lock, nullptr);
    int asked = 0;
    QObject::connect(first->lock.get(), &DataFolderLock::forwardAsked, [&] { ++asked; });
    // Start-up leaves the window hidden. This is the starting point for the visibility check after
    // the second starts.
    EXPECT_FALSE(root->isVisible());

    // However the folder is spelled, the second start stops before anything touches it.
    for (const QString& spelling : {tmp.path(), tmp.path() + QStringLiteral("/./")}) {
        // Kept apart from the fixture's own list, which belongs to the first start.
        QStringList secondSteps;
        DesktopStart how;
        how.environment = environmentOf({{"VELAN_DESK_DIR", spelling}, {"VELAN_DESK_BONJOUR", "off"}});
        how.onStep = [&](const QString& step, const Desktop&) { secondSteps << step; };
        QWidget second;
        try {
            // The refusal arrives as an exception out of the task, so the line after this one is
            // reached only if the lock did not hold.
            runTask(startDesktop(&second, std::move(how)));
            ADD_FAILURE() << "the second start went on";
        } catch (const AlreadyRunning& e) {
            EXPECT_EQ(e.text(), "Velan Zududaviv is already running.");
        }
        // The "lock" step is not reported, because taking the lock is what fails. The store, which
        // comes after it, is never opened by the second start.
        EXPECT_EQ(secondSteps, (QStringList{"binding", "environment", "data folder"}));
    }
    // One request for each spelling, which shows that both led to the same lock.
    waitUntil([&] { return asked == 2; }, 10000, "the first start asked to come forward");
    EXPECT_TRUE(root->isVisible());

    // Once the first goes, the folder is free again.
    const QString stale = QDir(tmp.path()).filePath(DataFolderLock::lockFile);
    root.reset();
    // The lock file stays behind after the program has gone. The start below succeeds all the
    // same, so it is the lock held on the file that counts and not whether the file exists.
    EXPECT_TRUE(QFileInfo::exists(stale));
    root = std::make_unique<QWidget>();
    steps.clear();
    Desktop* again = start({{"VELAN_DESK_BONJOUR", "off"}, {"VELAN_DESK_UPDATES", "off"}});
    EXPECT_NE(again->lock, nullptr);
}

// The host takes the folder before it builds the window and hands its lock over: the start keeps that one,
// and holds the folder against any other start as before.
TEST_F(DesktopStartTest, TheStartKeepsTheLockTheHostTookBeforeTheWindow)
{
    // Gives a descriptor of 0 or more when the folder was free, and -1 when someone holds it
    // already.
    const int taken = data_folder::lock(tmp.path());
    ASSERT_GE(taken, 0);
    // Handed over under another spelling than the start will use, so the two paths have to be
    // recognised as one folder.
    data_folder::handOver(tmp.path() + QStringLiteral("/./"), taken);
    Desktop* first = start({{"VELAN_DESK_BONJOUR", "off"}, {"VELAN_DESK_UPDATES", "off"}});
    ASSERT_NE(first->lock, nullptr);
    // Nothing is left to take, because the start has claimed the handed lock. The next check shows
    // that it holds on to it and did not release it.
    EXPECT_EQ(data_folder::takeHanded(tmp.path()), -1);
    EXPECT_EQ(data_folder::lock(tmp.path()), -1);
    root.reset();
    // The lock went with the root, so it can be taken anew. This descriptor now belongs to the
    // test, which has to close it.
    const int free = data_folder::lock(tmp.path());
    EXPECT_GE(free, 0);
    if (free >= 0) ::close(free);
}

TEST_F(DesktopStartTest, AnExistingDataFolderOthersCouldReadIsClosedToThem)
{
    // A temporary folder is created for its owner alone, so it has to be opened up first.
    // Otherwise the check below would pass without start-up doing anything.
    ASSERT_EQ(::chmod(QFile::encodeName(tmp.path()).constData(), 0755), 0);
    start({{"VELAN_DESK_BONJOUR", "off"}, {"VELAN_DESK_UPDATES", "off"}});
    EXPECT_EQ(modeOf(tmp.path()), 0700);
}

TEST(DesktopStartFailure, APlainViewSaysWhyInPlaceOfWhatWasThere)
{
    QWidget root;
    auto* layout = new QVBoxLayout(&root);
    QPointer<QLabel> before = new QLabel(QStringLiteral("before"));
    layout->addWidget(before);
    showStartFailure(&root, QStringLiteral("The style sheet assets/css/ink.css could not be read"));
    // The old content may be deleted only once events run, so they are run before the pointer is
    // looked at.
    drainEvents();
    EXPECT_TRUE(before.isNull());
    auto* label = root.findChild<QLabel*>("start-failure");
    ASSERT_NE(label, nullptr);
    // Only the beginning and the end of the text are fixed: what happened, and the reason exactly
    // as it was passed in.
    EXPECT_TRUE(label->text().startsWith("Velan Zududaviv could not start."));
    EXPECT_TRUE(label->text().endsWith("The style sheet assets/css/ink.css could not be read"));
    // A reason can be long, for instance with a file path in it, and has to break into lines
    // instead of running out of the window.
    EXPECT_TRUE(label->wordWrap());
}

TEST_F(DesktopStartTest, TheEncryptionAndVoiceSectionsHaveTheirBodiesAndEncryptionIsBuiltAgainForAnotherState)
{
    Desktop* desktop = start({{"VELAN_DESK_BONJOUR", "off"}, {"VELAN_DESK_UPDATES", "off"}});
    EXPECT_TRUE(SettingsPanes::pane(QStringLiteral("voice")));
    const SettingsPanes::Pane encryption = SettingsPanes::pane(QStringLiteral("encryption"));
    // The pane is a function that is called below, so a section without one has to stop the test
    // here.
    ASSERT_TRUE(encryption);

    // Each take is matched by a give at the end of the test, after the last use of the model.
    SettingsModel* model = SettingsModel::take(*desktop->state);
    // The conversation's state is put straight into the model, so no phone has to answer for the
    // row to appear.
    model->e2eList = {E2eState::from({{"address", "+15550100"}, {"state", "on"}})};
    const SettingsPane pane = encryption(nullptr, *model);
    ASSERT_EQ(pane.size(), 1);
    QWidget context;
    const QList<QWidget*> views = pane.first().make(&context);
    // The views need a parent both to be found by the search below and to be destroyed together
    // with the context.
    for (QWidget* view : views) view->setParent(&context);
    const QList<SettingRow*> rows = context.findChildren<SettingRow*>();
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](SettingRow* row) {
        return row->options().title == QStringLiteral("Your phone holds the key");
    })) << "the row that says where the key is";

    // Another state for the person is another structure; the same state is not.
    const QString shape = pane.first().signature();
    // The signature stands for the structure of the group. It has to stay equal for equal data, or
    // the section would be built again without need, and to differ once "on" becomes "off".
    EXPECT_EQ(encryption(nullptr, *model).first().signature(), shape);
    model->e2eList = {E2eState::from({{"address", "+15550100"}, {"state", "off"}})};
    EXPECT_NE(encryption(nullptr, *model).first().signature(), shape);
    model->give();
}

TEST_F(DesktopStartTest, TheChatBackgroundSectionIsTheBackgroundPageOfEveryChat)
{
    Desktop* desktop = start({{"VELAN_DESK_BONJOUR", "off"}, {"VELAN_DESK_UPDATES", "off"}});
    // This section is registered as a whole page that makes its own widget, unlike the panes
    // above, which return groups of rows.
    const SettingsPanes::Page page = SettingsPanes::page(QStringLiteral("background"));
    ASSERT_TRUE(page);
    SettingsModel* model = SettingsModel::take(*desktop->state);
    QWidget context;
    auto* picker = qobject_cast<BackgroundPicker*>(page(&context, *model));
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->title(), QStringLiteral("Chat background"));
    EXPECT_FALSE(picker->sameRow());
    // Activates the choice as a user would, so the check covers the way from the picker to the
    // stored preference for every chat.
    picker->nonePick()->activate();
    EXPECT_EQ(desktop->state->choice(QStringLiteral("chat_bg"), QString()), QStringLiteral("none"));
    model->give();
}

TEST_F(DesktopStartTest, TheLookMessagesAndBlockedSectionsHaveTheirBodiesWithThisProgramsDefaults)
{
    Desktop* desktop = start({{"VELAN_DESK_BONJOUR", "off"}, {"VELAN_DESK_UPDATES", "off"}});
    for (const char* key : {"appearance", "emoji", "effects", "messages", "blocked"})
        EXPECT_TRUE(SettingsPanes::pane(QString::fromLatin1(key))) << key;
    SettingsModel* model = SettingsModel::take(*desktop->state);

    // The link's start-up turned Enter on; the summary maker here never finds its model.
    const SettingsPane messages = SettingsPanes::pane(QStringLiteral("messages"))(nullptr, *model);
    // The groups are read by index below, so their number has to be right first.
    ASSERT_EQ(messages.size(), 3);
    EXPECT_EQ(messages[0].rows[0].on, std::optional<bool>(true));
    EXPECT_EQ(messages[1].caption, QStringLiteral("Looking for Android's on-phone model."));
    EXPECT_TRUE(messages[1].rows[0].note.isEmpty());

    // Every effect with its label and what sets it off, in the effects' order.
    const SettingsPane effects = SettingsPanes::pane(QStringLiteral("effects"))(nullptr, *model);
    ASSERT_EQ(effects.size(), 2);
    // The loop reads both lists with the same index, so they need the same length.
    ASSERT_EQ(effects[1].rows.size(), screenEffects().size());
    for (qsizetype i = 0; i < effects[1].rows.size(); ++i) {
        EXPECT_EQ(effects[1].rows[i].title, effectLabel(screenEffects()[i]));
        EXPECT_EQ(effects[1].rows[i].text, effectTriggers(screenEffects()[i]));
        EXPECT_EQ(effects[1].rows[i].icon, nullptr);
    }
    // The loop compares the rows with the very functions that may have filled them. One title
    // written out here also ties the order to a fixed text.
    EXPECT_EQ(effects[1].rows[10].title, QStringLiteral("Thank you"));
    model->give();
}

TEST_F(DesktopStartTest, AnEffectRowPlaysOnThePagesLayerWithEffectsOff)
{
    Desktop* desktop = start({{"VELAN_DESK_BONJOUR", "off"}, {"VELAN_DESK_UPDATES", "off"}});
    // Turned off on purpose: the preference must not silence a row that the user presses to see
    // its effect.
    desktop->state->setEffects(false);
    SettingsModel* model = SettingsModel::take(*desktop->state);
    SettingsSection effects;
    for (const SettingsSection& section : ownSections())
        if (section.key == QLatin1String("effects")) effects = section;
    auto* page = new SectionPage(effects, model, std::nullopt, root.get());
    // The page and its root get a real size and are shown, so that the effect has an area to play
    // in.
    page->resize(480, 640);
    root->resize(480, 640);
    root->show();
    page->show();
    drainEvents();
    SettingRow* confetti = nullptr;
    for (SettingRow* row : page->findChildren<SettingRow*>())
        if (row->options().title == QStringLiteral("Confetti")) confetti = row;
    ASSERT_TRUE(confetti);
    // Goes through the row's own pressable part, so the row's wiring to the effect is tested along
    // with the effect.
    confetti->pressable()->activate();
    drainEvents();
    // The layer is looked for only after the press and the events it caused have run, and it has
    // to be the page's own.
    auto* layer = qobject_cast<EffectLayer*>(page->effects()->layer());
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->effect(), std::optional<ScreenEffect>(ScreenEffect::confetti));
    // The page was given the model, so it is deleted before the model is handed back.
    delete page;
    model->give();
}
