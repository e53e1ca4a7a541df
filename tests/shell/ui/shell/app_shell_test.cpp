// The app shell: the width table of its two layouts, where things open and
// close as the pill and the screens navigate (with the stand-in screens), the
// back guard, the two menus of the pill and marking the archive read.

#include "components/layer.h"
#include "components/toast.h"
#include "core/app_state.h"
#include "core/phone_errors.h"
#include "fake_calls.h"
#include "settings/kit/settings_sections.h"
#include "shell/art/icons.h"
#include "shell/ui/common/choice_sheet.h"
#include "shell/ui/common/page.h"
#include "shell/ui/common/text.h"
#include "shell/ui/nav_bar/nav_pill.h"
#include "shell/ui/shell/app_shell.h"
#include "shell/ui/shell/shell_screens.h"
#include "shell/ui/update_banner/update_banner.h"
#include "ui/shell_fixture.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

using namespace velan;
using velan::test::drainEvents;

namespace {

// The sections the tests' settings list holds, registered before the app's own.
QList<SettingsSection> testSections()
{
    auto section = [](QString key, QString title, QString group) {
        SettingsSection s;
        s.where = SettingsWhere::everywhere;
        s.key = std::move(key);
        s.title = std::move(title);
        s.group = std::move(group);
        s.icon = &icons::settings;
        return s;
    };
    SettingsSection hidden = section(QStringLiteral("hidden"), QStringLiteral("Hidden"), QStringLiteral("computer"));
    hidden.visible = [](const SettingsModel&) { return false; };
    SettingsSection onPhone = section(QStringLiteral("phone-only"), QStringLiteral("Phone only"), QStringLiteral("phone"));
    onPhone.where = SettingsWhere::phone;
    SettingsSection updates = section(QStringLiteral("mac-updates"), QStringLiteral("Updates"), QStringLiteral("app"));
    updates.visible = [](const SettingsModel&) { return true; };
    return {hidden,
            onPhone,
            section(QStringLiteral("phone"), QStringLiteral("Your phone"), QStringLiteral("computer")),
            section(QStringLiteral("appearance"), QStringLiteral("Appearance"), QStringLiteral("look")),
            section(QStringLiteral("background"), QStringLiteral("Background"), QStringLiteral("look")),
            section(QStringLiteral("kept"), QStringLiteral("Kept on this computer"), QStringLiteral("app")),
            updates};
}

QVariantMap archivedRow(qint64 id, bool unread)
{
    return {{"id", id}, {"date", qint64(1'700'000'000'000)}, {"unread", unread}, {"archived", true}};
}

class AppShellTest : public test::ShellFixture {
protected:
    AppShellTest()
    {
        ShellScreens::current() = ShellScreens::standIns();
        SettingsSources::add(source(), true);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        provider = new verrin::VerrinToastProvider();
        layout->addWidget(new AppScope(&prefs, provider));
        root = new Navigator();
        provider->setChild(root);
    }

    // The shell on the root navigator's first page, as the desktop places it.
    void build(AppShell::Options options)
    {
        root->push(new Route([this, options](QWidget* host) {
            shell = new AppShell(options, host);
            return shell;
        }));
    }

    ~AppShellTest() override
    {
        window.reset();
        SettingsSources::remove(source());
        ShellScreens::current() = ShellScreens::standIns();
    }

    SettingsSource source() { return {this, QStringLiteral("first"), [] { return testSections(); }}; }

    void sized(int width, int height = 640)
    {
        if (!shell) {
            AppShell::Options options;
            options.observers = {&watch};
            build(options);
        }
        window->resize(width, height);
        show();
        settle(400);
    }

    AppShellState& state() { return *shell->state(); }

    static QStringList names(Navigator* navigator)
    {
        QStringList out;
        for (Route* route : navigator->routes()) out << route->options().name;
        return out;
    }
    QStringList side() { return names(state().sideNavigator()); }
    QStringList pane() { return names(state().paneNavigator()); }
    // The (stand-in) screen on a route: the page itself, or inside a pane page.
    static QWidget* screenOf(Route* route)
    {
        if (!route || !route->page()) return nullptr;
        if (auto* page = qobject_cast<VelanPage*>(route->page())) return page;
        return route->page()->findChild<VelanPage*>();
    }

    // The toast on show now: its text and tone.
    std::optional<std::pair<QString, verrin::VerrinToastTone>> toastShown()
    {
        drainEvents();
        verrin::VerrinToast* card = provider->currentCard();
        if (!card) return std::nullopt;
        auto* label = qobject_cast<QLabel*>(card->message());
        return std::make_pair(label ? label->text() : QString(), card->tone());
    }

    test::UsingFakeCalls calls;
    AppState prefs;
    UpdateWatch watch;
    verrin::VerrinToastProvider* provider;
    Navigator* root;
    AppShell* shell = nullptr;
};

struct WidthCase {
    int width;
    bool wide;
    int side;
};

TEST_F(AppShellTest, TheWidthTable)
{
    const WidthCase cases[] = {{639, false, 639}, {640, true, 320}, {800, true, 320}, {900, true, 360}, {1200, true, 380}};
    for (const WidthCase& c : cases) {
        SCOPED_TRACE(c.width);
        sized(c.width);
        ASSERT_EQ(shell->width(), c.width);
        EXPECT_EQ(state().wide(), c.wide);
        EXPECT_EQ(AppShell::wideOf(screenOf(state().sideNavigator()->routes().first())), c.wide);
        EXPECT_EQ(shell->side()->geometry(), QRect(0, 0, c.side, 640));
        EXPECT_EQ(shell->rule()->isVisible(), c.wide);
        if (c.wide) {
            EXPECT_EQ(shell->rule()->geometry(), QRect(c.side, 0, 1, 640));
            EXPECT_EQ(shell->paneArea()->geometry(), QRect(c.side + 1, 0, c.width - c.side - 1, 640))
                << "the pane starts one unit right of the side column";
        } else {
            EXPECT_EQ(shell->paneArea()->geometry(), QRect(0, 0, c.width, 640));
        }
    }
    EXPECT_DOUBLE_EQ(AppShell::sideWidth(800), 320);
    EXPECT_DOUBLE_EQ(AppShell::sideWidth(900), 360);
    EXPECT_DOUBLE_EQ(AppShell::sideWidth(1200), 380);
}

TEST_F(AppShellTest, AnEmptyPaneIsTheMarkWhenWideAndNothingWhenNarrow)
{
    sized(1000);
    auto* empty = shell->paneBase()->findChild<QWidget*>(QStringLiteral("shell-empty"));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isVisible());
    QStringList texts;
    for (auto* text : empty->findChildren<ClampedText*>()) texts << text->text();
    EXPECT_EQ(texts, (QStringList{"Choose a conversation", "Or start a new chat from the bar under the list."}));
    EXPECT_FALSE(shell->paneArea()->testAttribute(Qt::WA_TransparentForMouseEvents));

    sized(500);
    EXPECT_FALSE(shell->paneBase()->findChild<QWidget*>(QStringLiteral("shell-empty")));
    EXPECT_TRUE(shell->paneArea()->testAttribute(Qt::WA_TransparentForMouseEvents))
        << "presses reach the list under an empty narrow pane";
    const QPoint middle(250, 320);
    EXPECT_TRUE(shell->side()->isAncestorOf(shell->childAt(middle))) << "the list takes what lands on it";
}

TEST_F(AppShellTest, AShellGivenItsOwnEmptyPaneShowsIt)
{
    AppShell::Options options;
    options.empty = [](QWidget* parent) {
        auto* view = new QLabel(QStringLiteral("Paired with Pixel"), parent);
        view->setObjectName(QStringLiteral("desk-empty"));
        return view;
    };
    build(options);
    sized(1000);
    auto* label = shell->paneBase()->findChild<QLabel*>(QStringLiteral("desk-empty"));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), QStringLiteral("Paired with Pixel"));
}

// One scenario of the navigation table: the steps, then what each column holds.
struct NavScenario {
    const char* name;
    bool wide;
    std::function<void(AppShellState&)> steps;
    QStringList side;
    QStringList pane;
    std::optional<QString> showing;
    QString pill;
    std::optional<QString> section;
};

TEST_F(AppShellTest, TheNavigationTable)
{
    const QList<Person> ann{Person(QStringLiteral("+15550100"), QStringLiteral("Ann"))};
    const NavScenario scenarios[] = {
        {"a thread stays open on go(messages)", true,
         [&](AppShellState& s) {
             s.openThread(7, ann);
             s.go(QStringLiteral("archive"));
             s.go(QStringLiteral("messages"));
         },
         {"conversations"}, {"pane-base", "thread-7-"}, std::nullopt, "messages", std::nullopt},
        {"contacts close on go(messages)", true,
         [](AppShellState& s) {
             s.contacts();
             s.go(QStringLiteral("messages"));
         },
         {"conversations"}, {"pane-base"}, std::nullopt, "messages", std::nullopt},
        {"go(archive) twice keeps one list", true,
         [](AppShellState& s) {
             s.go(QStringLiteral("archive"));
             s.go(QStringLiteral("archive"));
         },
         {"conversations", "archive"}, {"pane-base"}, std::nullopt, "archive", std::nullopt},
        {"settings in the wide layout open the first always-visible section", true,
         [](AppShellState& s) { s.settings(); },
         {"conversations", "settings"}, {"pane-base", "settings-phone-"}, "settings", "settings", "phone"},
        {"a second settings() keeps the shown section and the one list", true,
         [](AppShellState& s) {
             s.settings(QStringLiteral("kept"));
             s.settings();
         },
         {"conversations", "settings"}, {"pane-base", "settings-kept-"}, "settings", "settings", "kept"},
        {"a section sought gets its own key", true,
         [](AppShellState& s) { s.settings(QStringLiteral("appearance"), QStringLiteral("Text size")); },
         {"conversations", "settings"}, {"pane-base", "settings-appearance-Text size"}, "settings", "settings",
         "appearance"},
        {"opening a thread pops the settings list", true,
         [&](AppShellState& s) {
             s.settings();
             s.openThread(3, ann);
         },
         {"conversations"}, {"pane-base", "thread-3-"}, std::nullopt, "messages", std::nullopt},
        {"go(messages) from a settings section closes both", true,
         [](AppShellState& s) {
             s.settings();
             s.go(QStringLiteral("messages"));
         },
         {"conversations"}, {"pane-base"}, std::nullopt, "messages", std::nullopt},
        {"two composes leave the second", true,
         [](AppShellState& s) {
             s.compose();
             s.compose(QStringLiteral("Hello"));
         },
         {"conversations"}, {"pane-base", "compose-2"}, "new", "new", std::nullopt},
        {"voice opens in the pane", true, [](AppShellState& s) { s.go(QStringLiteral("voice")); },
         {"conversations"}, {"pane-base", "voice"}, "voice", "voice", std::nullopt},
        {"settings in the narrow layout only push the list", false, [](AppShellState& s) { s.settings(); },
         {"conversations", "settings"}, {"pane-base"}, std::nullopt, "settings", std::nullopt},
        {"closing the narrow settings list closes its section", false,
         [](AppShellState& s) {
             s.settings(QStringLiteral("kept"));
             s.home();
         },
         {"conversations"}, {"pane-base"}, std::nullopt, "messages", std::nullopt},
        {"a section that left the list closes", true,
         [](AppShellState& s) {
             s.settings(QStringLiteral("kept"));
             s.settingsGone();
         },
         {"conversations", "settings"}, {"pane-base"}, std::nullopt, "settings", std::nullopt},
    };
    for (const NavScenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        sized(scenario.wide ? 1000 : 500);
        scenario.steps(state());
        settle(600);
        EXPECT_EQ(side(), scenario.side);
        EXPECT_EQ(pane(), scenario.pane);
        EXPECT_EQ(state().showing(), scenario.showing);
        EXPECT_EQ(state().currentItem(), scenario.pill);
        EXPECT_EQ(shell->pill()->current(), scenario.pill);
        EXPECT_EQ(state().sectionShown().value(), scenario.section);
        // Back to the start for the next one.
        state().close();
        state().home();
        settle(600);
        ASSERT_EQ(side(), QStringList{"conversations"});
        ASSERT_EQ(pane(), QStringList{"pane-base"});
    }
}

TEST_F(AppShellTest, TwoComposesAreTwoScreensAndEachReplacementTurnsThePane)
{
    sized(1000);
    state().compose();
    settle(600);
    Route* first = state().paneRoute();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->options().name, QStringLiteral("compose-1"));
    EXPECT_EQ(state().paneTurns().value(), 0);

    state().compose(QStringLiteral("Hello"));
    settle(600);
    Route* second = state().paneRoute();
    EXPECT_EQ(second->options().name, QStringLiteral("compose-2"));
    EXPECT_EQ(screenOf(second)->property("body").toString(), QStringLiteral("Hello"));
    EXPECT_EQ(state().paneTurns().value(), 1) << "a pane page replaced another";

    state().close();
    settle(600);
    EXPECT_EQ(state().paneTurns().value(), 2) << "a pane page closed";
    EXPECT_FALSE(state().paneRoute());
}

TEST_F(AppShellTest, OpeningTheCurrentThreadAgainKeepsItUnlessADraftComes)
{
    sized(1000);
    const QList<Person> ann{Person(QStringLiteral("+15550100"), QStringLiteral("Ann"))};
    state().openThread(3, ann);
    settle(600);
    Route* open = state().paneRoute();
    EXPECT_EQ(AppShell::threadOf(screenOf(open)), std::optional<qint64>(3));

    state().openThread(3, ann);
    settle(600);
    EXPECT_EQ(state().paneRoute(), open) << "the same thread without a draft changes nothing";

    state().openThread(3, ann, QStringLiteral("See you at 6"));
    settle(600);
    Route* drafted = state().paneRoute();
    ASSERT_NE(drafted, open);
    EXPECT_TRUE(drafted->options().name.startsWith(QStringLiteral("thread-3-")));
    EXPECT_GT(drafted->options().name.size(), QStringLiteral("thread-3-").size());
    EXPECT_EQ(screenOf(drafted)->property("draft").toString(), QStringLiteral("See you at 6"));
    EXPECT_NE(AppShellState::threadKey(3, QStringLiteral("a")), AppShellState::threadKey(3, QStringLiteral("b")));
    EXPECT_NE(AppShellState::threadKey(3, QString()), AppShellState::threadKey(3, std::nullopt))
        << "an empty draft is still a draft";

    state().contacts();
    settle(600);
    EXPECT_EQ(AppShell::threadOf(screenOf(state().paneRoute())), std::nullopt);
}

TEST_F(AppShellTest, SelectAllReplacesTheArchivedList)
{
    sized(1000);
    state().go(QStringLiteral("archive"));
    settle(400);
    Route* plain = state().archiveRoute();
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->page()->property("selectAll").toBool());

    state().go(QStringLiteral("archive"), true);
    settle(400);
    Route* all = state().archiveRoute();
    ASSERT_TRUE(all);
    EXPECT_NE(all, plain);
    EXPECT_TRUE(all->page()->property("selectAll").toBool());
    EXPECT_EQ(side(), (QStringList{"conversations", "archive"}));
}

TEST_F(AppShellTest, NarrowPanePagesSlideOverTheListAndHideIt)
{
    sized(500);
    state().contacts();
    frames(4);
    Route* route = state().paneRoute();
    ASSERT_TRUE(route);
    EXPECT_GT(route->page()->x(), 0) << "sliding in from the right";
    EXPECT_FALSE(shell->sideHidden()) << "the list shows while the page comes in";
    EXPECT_FALSE(PaneRoot::beside(screenOf(route)));
    ASSERT_TRUE(screenOf(route));
    EXPECT_TRUE(static_cast<VelanPage*>(screenOf(route))->backArrow()) << "a narrow pane page has its back arrow";
    settle(400);
    EXPECT_EQ(route->page()->x(), 0);
    EXPECT_TRUE(shell->sideHidden());
    EXPECT_FALSE(shell->side()->isVisible());
    EXPECT_TRUE(HeaderCover::of(screenOf(state().sideNavigator()->routes().first())));

    state().close();
    frames(2);
    EXPECT_TRUE(shell->side()->isVisible()) << "visible again while the page slides out";
    settle(400);
    EXPECT_FALSE(HeaderCover::of(screenOf(state().sideNavigator()->routes().first())));
}

TEST_F(AppShellTest, WidePanePagesFadeInBesideTheList)
{
    sized(1000);
    state().contacts();
    Route* route = state().paneRoute();
    ASSERT_TRUE(route);
    frames(5);  // 80 of 260 ms: 0.31 of the way, opacity 0.31 / 0.55
    EXPECT_EQ(route->page()->x(), 0);
    EXPECT_NEAR(route->pose().opacity, (80.0 / 260.0) / 0.55, 0.05);
    settle(400);
    EXPECT_DOUBLE_EQ(route->pose().opacity, 1.0);
    EXPECT_TRUE(PaneRoot::beside(screenOf(route)));
    EXPECT_FALSE(static_cast<VelanPage*>(screenOf(route))->backArrow()) << "no back arrow beside the list";
    EXPECT_FALSE(shell->sideHidden());
}

TEST_F(AppShellTest, TheBackGuardStepsBackInTheRightColumn)
{
    sized(1000);
    state().settings();
    settle(600);
    ASSERT_EQ(pane(), (QStringList{"pane-base", "settings-phone-"}));
    EXPECT_TRUE(verrin::VerrinBack::request());
    settle(600);
    EXPECT_EQ(side(), QStringList{"conversations"}) << "wide: back from a settings section goes home";
    EXPECT_EQ(pane(), QStringList{"pane-base"});

    state().go(QStringLiteral("archive"));
    state().contacts();
    settle(600);
    EXPECT_TRUE(verrin::VerrinBack::request());
    settle(600);
    EXPECT_EQ(pane(), QStringList{"pane-base"}) << "the pane first";
    EXPECT_EQ(side(), (QStringList{"conversations", "archive"}));
    EXPECT_TRUE(verrin::VerrinBack::request());
    settle(600);
    EXPECT_EQ(side(), QStringList{"conversations"}) << "then the side column";
    EXPECT_FALSE(verrin::VerrinBack::request()) << "nothing left to go back from";
}

TEST_F(AppShellTest, TheCallBannerStepsAsideForTheVoiceScreenAndNarrowPages)
{
    std::function<void()> tap;
    ShellScreens::current().callBanner = [&tap](QWidget* parent, std::function<void()> onTap) {
        auto* banner = new QWidget(parent);
        banner->setFixedHeight(40);
        tap = std::move(onTap);
        return banner;
    };
    sized(1000);
    QWidget* banner = shell->callBanner();
    ASSERT_TRUE(banner);
    EXPECT_TRUE(banner->isVisible());
    // Above the pill, which stands at 0.8 of its size.
    EXPECT_LT(banner->geometry().bottom(), shell->pillHolder()->geometry().top());

    state().contacts();
    settle(600);
    EXPECT_TRUE(banner->isVisible()) << "wide: beside an open pane page";
    tap();
    settle(600);
    EXPECT_EQ(state().showing(), QStringLiteral("voice")) << "tapping the banner opens the voice screen";
    EXPECT_FALSE(banner->isVisible());

    sized(500);
    state().contacts();
    settle(600);
    EXPECT_FALSE(banner->isVisible()) << "narrow: hidden under a pane page";
    state().close();
    settle(600);
    EXPECT_TRUE(banner->isVisible());
}

TEST_F(AppShellTest, ThePillStandsSmallAtTheBottomAndFollowsTheBadge)
{
    sized(1000);
    const QRect side = shell->side()->geometry();
    const QRect pill = shell->pillHolder()->geometry();
    EXPECT_EQ(pill.width(), qRound(side.width() * 0.8));
    EXPECT_NEAR(pill.center().x(), side.center().x(), 1);
    EXPECT_EQ(pill.bottom(), side.bottom());
    EXPECT_EQ(shell->pill()->scale(), 0.8);
    const double ring = tokens()->len(QStringLiteral("app-ring"));
    EXPECT_EQ(shell->pill()->ring(QStringLiteral("messages"))->button()->width(), qRound(ring * 0.8));
    EXPECT_EQ(shell->pill()->ring(QStringLiteral("archive"))->badge(), nullptr);

    state().archiveBadge().setValue(4);
    drainEvents();
    QWidget* badge = shell->pill()->ring(QStringLiteral("archive"))->badge();
    ASSERT_TRUE(badge);

    QTest::mouseClick(shell->pill()->ring(QStringLiteral("contacts"))->button(), Qt::LeftButton);
    settle(600);
    EXPECT_EQ(state().showing(), QStringLiteral("contacts"));
    EXPECT_EQ(shell->pill()->current(), QStringLiteral("contacts"));
}

TEST_F(AppShellTest, TheNarrowSettingsListFadesThePillOut)
{
    sized(500);
    EXPECT_EQ(AppShell::pillRoom(shell->side()), NavPill::clearance(*tokens()));
    EXPECT_FALSE(AppShell::railOf(shell->side()));
    state().settings();
    frames(3);
    EXPECT_TRUE(shell->pillHolder()->testAttribute(Qt::WA_TransparentForMouseEvents));
    settle(400);
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(shell->pillHolder()->graphicsEffect());
    ASSERT_TRUE(fade);
    EXPECT_DOUBLE_EQ(fade->opacity(), 0.0);
    state().home();
    settle(400);
    EXPECT_FALSE(shell->pillHolder()->graphicsEffect());
    EXPECT_FALSE(shell->pillHolder()->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST_F(AppShellTest, TheListShowsTheStatusLineItIsGiven)
{
    auto* waiting = new QLabel(QStringLiteral("Waiting for your phone"));
    AppShell::Options options;
    options.status = waiting;
    build(options);
    sized(1000);
    QWidget* list = screenOf(state().sideNavigator()->routes().first());
    EXPECT_EQ(AppShell::statusOf(list), waiting);
    EXPECT_TRUE(list->isAncestorOf(waiting));
    EXPECT_TRUE(waiting->isVisible());

    auto* connected = new QLabel(QStringLiteral("Connected"));
    shell->setStatus(connected);
    drainEvents();
    EXPECT_TRUE(list->isAncestorOf(connected));
    EXPECT_FALSE(list->isAncestorOf(waiting));
    delete waiting;
    shell->setStatus(nullptr);
    EXPECT_EQ(AppShell::statusOf(list), nullptr);
    EXPECT_FALSE(list->isAncestorOf(connected));
    delete connected;
}

TEST_F(AppShellTest, NewFromThePillOffersThreeChoices)
{
    sized(1000);
    state().go(QStringLiteral("new"));
    settle(400);
    Route* sheet = root->current();
    ASSERT_EQ(sheet->options().name, QStringLiteral("choices"));
    auto* choices = qobject_cast<ChoiceSheet*>(sheet->page());
    ASSERT_TRUE(choices);
    EXPECT_EQ(choices->title()->text(), QStringLiteral("Start something new"));
    QStringList labels;
    for (verrin::VerrinPressable* row : choices->rows()) labels << row->label();
    EXPECT_EQ(labels, (QStringList{"New chat", "New group", "Voice call"}));

    QTest::mouseClick(choices->rows()[1], Qt::LeftButton);
    settle(600);
    EXPECT_EQ(pane(), (QStringList{"pane-base", "new-group"}));
    EXPECT_EQ(state().showing(), QStringLiteral("new"));
}

TEST_F(AppShellTest, TheSettingsMenuGroupsTheVisibleSections)
{
    sized(1000);
    const QList<verrin::VerrinMenuEntry> rows = state().settingsMenu(shell);
    QStringList shown;
    for (const auto& row : rows) {
        if (auto* item = std::get_if<verrin::VerrinMenuItem>(&row)) shown << QStringLiteral("item ") + item->label;
        if (auto* label = std::get_if<verrin::VerrinMenuLabel>(&row)) shown << QStringLiteral("label ") + label->text;
        if (std::holds_alternative<verrin::VerrinMenuSeparator>(row)) shown << QStringLiteral("-");
    }
    EXPECT_EQ(shown, (QStringList{"item Your phone", "-", "label Look", "item Appearance", "item Background", "-",
                                  "label This computer", "item Kept on this computer", "item Updates"}))
        << "hidden and phone-only sections left out; no heading over a group of one";

    std::get<verrin::VerrinMenuItem>(rows[3]).onSelect();
    settle(600);
    EXPECT_EQ(state().sectionShown().value(), QStringLiteral("appearance"));
}

TEST_F(AppShellTest, TheArchiveMenuCountsTheArchive)
{
    sized(1000);
    auto heading = [this] { return std::get<verrin::VerrinMenuLabel>(state().archiveMenu().first()).text; };
    auto labels = [this] {
        QStringList out;
        for (const auto& row : state().archiveMenu()) {
            if (auto* item = std::get_if<verrin::VerrinMenuItem>(&row)) out << item->label;
        }
        return out;
    };
    EXPECT_EQ(heading(), QStringLiteral("Archive · nothing archived"));
    EXPECT_EQ(labels(), QStringList{"Mark all as read"});
    state().archiveBadge().setValue(1);
    EXPECT_EQ(heading(), QStringLiteral("Archive · 1 conversation"));
    EXPECT_EQ(labels(), (QStringList{"Mark all as read", "Select all"}));
    state().archiveBadge().setValue(12);
    EXPECT_EQ(heading(), QStringLiteral("Archive · 12 conversations"));

    // The ring opens the same rows on a secondary click.
    NavRing* ring = shell->pill()->ring(QStringLiteral("archive"));
    QTest::mouseClick(ring->button(), Qt::RightButton);
    drainEvents();
    EXPECT_TRUE(ring->menuOpen());
    ASSERT_EQ(ring->rows().size(), 3);

    std::get<verrin::VerrinMenuItem>(state().archiveMenu()[2]).onSelect();
    settle(400);
    ASSERT_TRUE(state().archiveRoute());
    EXPECT_TRUE(state().archiveRoute()->page()->property("selectAll").toBool());
}

struct ArchiveReadCase {
    const char* name;
    QList<QVariantMap> pages;  // by offset 0, 10, 20 ...
    QSet<qint64> failing;
    bool readFails;
    QList<qint64> marked;
    QString toast;
    verrin::VerrinToastTone tone;
    int turns;
};

TEST_F(AppShellTest, MarkingTheArchiveReadToastsTheOutcome)
{
    using Tone = verrin::VerrinToastTone;
    const ArchiveReadCase cases[] = {
        {"one unread",
         {{{"items", QVariantList{archivedRow(1, true), archivedRow(2, false)}}}},
         {}, false, {1}, "1 conversation marked as read", Tone::neutral, 1},
        {"three unread, one fails",
         {{{"items", QVariantList{archivedRow(1, true), archivedRow(2, true), archivedRow(3, true)}}}},
         {2}, false, {1, 2, 3}, "2 marked as read; 1 could not be", Tone::danger, 1},
        {"unread on a later page too",
         {{{"items", QVariantList{archivedRow(1, true), archivedRow(2, false)}}, {"next", qint64(10)}},
          {{"items", QVariantList{archivedRow(5, true)}}}},
         {}, false, {1, 5}, "2 conversations marked as read", Tone::neutral, 1},
        {"nothing unread",
         {{{"items", QVariantList{archivedRow(1, false)}}}},
         {}, false, {}, "Nothing is unread in the archive", Tone::neutral, 0},
        {"the read fails", {}, {}, true, {}, "Couldn't read the archive: Your phone isn't reachable", Tone::danger, 0},
    };
    sized(1000);
    for (const ArchiveReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        calls->forgetCalls();
        const int turnsBefore = state().paneTurns().value();
        if (c.readFails) {
            calls->on(QStringLiteral("conversationsPage")).fail(LinkDown(LinkDown::unreachable()));
        } else {
            const QList<QVariantMap> pages = c.pages;
            calls->on(QStringLiteral("conversationsPage")).answerWith([pages](const test::FakeCalls::Call& call) {
                EXPECT_TRUE(call.arg(QStringLiteral("archived")).toBool());
                const int index = int(call.arg(QStringLiteral("offset")).toLongLong() / 10);
                return QVariant(index < pages.size() ? pages[index] : QVariantMap());
            });
        }
        const QSet<qint64> failing = c.failing;
        calls->on(QStringLiteral("markRead")).answerWith([failing](const test::FakeCalls::Call& call) -> QVariant {
            if (failing.contains(call.arg(QStringLiteral("thread")).toLongLong())) throw PhoneError(QString());
            return {};
        });
        test::await(state().markArchiveRead());

        QList<qint64> marked;
        for (const auto& call : calls->callsTo(QStringLiteral("markRead")))
            marked << call->arg(QStringLiteral("thread")).toLongLong();
        EXPECT_EQ(marked, c.marked);
        const auto shown = toastShown();
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->first, c.toast);
        EXPECT_EQ(shown->second, c.tone);
        EXPECT_EQ(state().paneTurns().value() - turnsBefore, c.turns);
    }
}

TEST_F(AppShellTest, MarkingReadAfterTheShellWentSaysNothing)
{
    sized(1000);
    calls->on(QStringLiteral("conversationsPage")).hold();
    Future<void> done = state().markArchiveRead();
    drainEvents();
    delete shell;
    shell = nullptr;
    calls->last(QStringLiteral("conversationsPage"))
        ->answer(QVariantMap{{"items", QVariantList{archivedRow(1, true)}}});
    test::await(done);
    EXPECT_EQ(calls->count(QStringLiteral("markRead")), 0);
    EXPECT_FALSE(toastShown());
}

TEST_F(AppShellTest, TheManualUpdateCardLeadsToTheUpdatesPage)
{
    sized(1000);
    auto* card = shell->findChild<UpdateCard*>();
    ASSERT_TRUE(card);
    Sms::instance().updates().add(UpdateState::from(
        {{"phase", "available"}, {"available", "1.3"}, {"canInstall", false}, {"error", "The copy is read-only."}}));
    settle(400);
    ASSERT_TRUE(card->isShown());
    ASSERT_TRUE(card->action());
    EXPECT_EQ(card->action()->label(), QStringLiteral("How to update"));
    QTest::mouseClick(card->action(), Qt::LeftButton);
    settle(600);
    EXPECT_EQ(state().showing(), QStringLiteral("settings"));
    EXPECT_EQ(state().sectionShown().value(), QStringLiteral("mac-updates"));
    EXPECT_EQ(calls->count(QStringLiteral("updateCheck")), 0) << "no check the updater would ignore";
}

TEST_F(AppShellTest, ThePaneObserversHearEveryPageThatComesUp)
{
    sized(1000);
    const int before = calls->count(QStringLiteral("updatePage"));
    state().contacts();
    drainEvents();
    EXPECT_EQ(calls->count(QStringLiteral("updatePage")), before + 1);
    state().compose();  // replaces: a push, the removal is not counted
    drainEvents();
    EXPECT_EQ(calls->count(QStringLiteral("updatePage")), before + 2);
    state().close();  // uncovers the pane's base
    drainEvents();
    EXPECT_EQ(calls->count(QStringLiteral("updatePage")), before + 3);
}

}  // namespace

TEST_F(AppShellTest, ASettingsPageFollowsWhatItWatchesButNotWhileSomethingInItHasTheKeyboard)
{
    AppState watched;
    int built = 0;
    SettingsSource live{&watched, QStringLiteral("live"), [&watched, &built] {
                            SettingsSection s;
                            s.key = QStringLiteral("live");
                            s.title = QStringLiteral("Live");
                            s.group = QStringLiteral("app");
                            s.pane = [&watched, &built](QWidget*, SettingsModel&) {
                                ++built;
                                auto* field = new QLineEdit();
                                field->setObjectName(QStringLiteral("field"));
                                auto* line = new QLabel(QStringLiteral("theme ") + watched.theme());
                                line->setObjectName(QStringLiteral("line"));
                                return QList<QWidget*>{field, line};
                            };
                            return QList<SettingsSection>{s};
                        }};
    SettingsSources::add(live, false, {&watched});
    sized(1000);
    state().settings(QStringLiteral("live"));
    settle(600);
    auto line = [this] {
        QLabel* shown = nullptr;
        for (QLabel* l : shell->findChildren<QLabel*>(QStringLiteral("line")))
            if (l->isVisibleTo(shell)) shown = l;
        return shown ? shown->text() : QString();
    };
    EXPECT_EQ(line(), QStringLiteral("theme system"));

    watched.setTheme(QStringLiteral("dark"));
    settle(100);
    EXPECT_EQ(line(), QStringLiteral("theme dark"));

    QLineEdit* field = nullptr;
    for (QLineEdit* f : shell->findChildren<QLineEdit*>(QStringLiteral("field")))
        if (f->isVisibleTo(shell)) field = f;
    ASSERT_TRUE(field);
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("192.168"));
    const int before = built;
    watched.setTheme(QStringLiteral("light"));
    settle(100);
    EXPECT_EQ(built, before) << "typing is never thrown away";
    EXPECT_EQ(field->text(), QStringLiteral("192.168"));

    field->clearFocus();
    settle(100);
    EXPECT_EQ(line(), QStringLiteral("theme light")) << "rebuilt once the keyboard went elsewhere";
    SettingsSources::remove(live);
}
