// The desktop root: the typography and colour overrides it installs, the theme
// attributes that follow the preferences, and the home page's choice between
// the pairing wizard and the desktop shell as a real pairing goes on.

#include "desk_fixture.h"
#include "shell/token_names.h"

#include "desktop/ui/desk_shell.h"
#include "desktop/ui/pair_wizard.h"
#include "settings/kit/settings_sections.h"
#include "tokens/view/typography.h"

using namespace velan;
using namespace velan::test;

namespace desk_test {

using Screen = DeskHomeChoice::Screen;

// The attributes expected when no theme preference is passed on: the platform alone. Leaving the
// theme out, and not writing "system" into it, is what lets the kit follow the platform's
// brightness.
verrin::Attributes desktopOnly()
{
    return {{QStringLiteral("platform"), QStringLiteral("desktop")}};
}

// Goes through every section instead of stopping at the first match, so a section registered twice
// counts as 2 and one whose source has left counts as 0.
int sectionsKeyed(const QString& key)
{
    int n = 0;
    for (const SettingsSection& s : SettingsSources::around({}))
        if (s.key == key) ++n;
    return n;
}

}  // namespace desk_test

using namespace desk_test;

TEST(DeskTypography, FeaturesAlwaysAndTheEmojiFontBehindTheTextFamiliesOnlyForASetWithOne)
{
    // The same two features are expected of every set checked here, since they belong to the text
    // and not to the emoji choice.
    const QList<verrin::FontFeature> features{{"cv11", 1}, {"ss01", 1}};
    const auto system = velanTypography(QStringLiteral("system"));
    EXPECT_EQ(system->features, features);
    EXPECT_TRUE(system->fallbacks.isEmpty());
    // An unknown set name is treated like "system": no fallback family, and still a usable
    // typography.
    EXPECT_TRUE(velanTypography(QStringLiteral("no such set"))->fallbacks.isEmpty());

    const auto noto = velanTypography(QStringLiteral("noto"));
    EXPECT_EQ(noto->features, features);
    // Fallbacks are looked up by the exact family name, so the variable and the plain names each
    // need their own entry. A name left out would give an empty list and fail here.
    for (const char* family : {"Inter Variable", "JetBrains Mono Variable", "Inter", "JetBrains Mono"})
        EXPECT_EQ(noto->fallbacks.value(family), QStringList{"Velan Emoji Noto"}) << family;
    // The theme root compares typographies by identity: every call is a new one.
    EXPECT_NE(velanTypography(QStringLiteral("noto")), noto);
}

TEST(DeskAttributes, ThemeOnlyWhenThePreferenceIsOtherThanSystem)
{
    struct Case {
        std::optional<QString> theme;
        verrin::Attributes expected;
    };
    const QList<Case> cases{
        {std::nullopt, desktopOnly()},
        {QStringLiteral("system"), desktopOnly()},
        {QStringLiteral("dark"), {{"platform", "desktop"}, {"theme", "dark"}}},
        {QStringLiteral("light"), {{"platform", "desktop"}, {"theme", "light"}}},
    };
    for (const Case& c : cases) {
        // A fresh state for each case keeps the theme of the one before from leaking in. The unset
        // case makes no setTheme call at all, which is different from setting "system".
        AppState state;
        if (c.theme) state.setTheme(*c.theme);
        EXPECT_EQ(deskAttributes(state), c.expected) << c.theme.value_or("(unset)").toStdString();
    }
}

TEST(DeskOverrides, ThumbInPaperSelectedSegmentInOnAccentAndNoThumbShadow)
{
    QWidget window;
    new verrin::VerrinTheme(&window, deskTestSheets()->base(), desktopOnly());
    auto* inside = new QWidget();
    auto* ink = new InkOverrides(inside, &window);
    const auto tokens = verrin::VerrinTheme::of(inside);
    // Looked up from the inner widget, as the kit's controls would, so this also checks that the
    // widget really sits within the scope.
    verrin::VerrinOverrides* found = verrin::VerrinOverrides::maybeOf(inside);
    ASSERT_EQ(found, ink->overrides());
    const auto& hooks = found->hooks();
    // The hooks are called below, so one that is not set has to end the test here.
    ASSERT_TRUE(hooks.switchThumb && hooks.selectedSegmentText && hooks.segmentThumbShadows);
    EXPECT_EQ(hooks.switchThumb(*tokens), tokens->color(velan::token::paper));
    EXPECT_EQ(hooks.selectedSegmentText(*tokens), tokens->color(velan::token::onAccent));
    const auto shadows = hooks.segmentThumbShadows(*tokens);
    ASSERT_TRUE(shadows.has_value()) << "an empty list, not the kit's own shadows";
    EXPECT_TRUE(shadows->isEmpty());
    // Fixed functions: a second overrides scope has the very same hooks, so nothing rebuilds.
    EXPECT_EQ(InkOverrides(nullptr).hooks(), hooks);
}

// An attempt at any stage other than "done" wins over an existing pairing. For example, a paired
// "phone-1" with the attempt at "code" gives the wizard and no phone id, while the same phone with
// no attempt gives the shell for "phone-1".
TEST(DeskHomeChoice, WizardWhileUnpairedOrAnAttemptIsUnderWayShellOtherwise)
{
    const QString id = QStringLiteral("phone-1");
    struct Case {
        std::optional<QString> paired;
        std::optional<QString> attempt;
        DeskHomeChoice expected;
    };
    // The last value of a choice asks for the finished attempt to be cleared. It is true only in
    // the "done" row, because the other stages are still needed by the wizard and without an
    // attempt there is nothing to clear.
    const QList<Case> cases{
        {std::nullopt, std::nullopt, {Screen::wizard, {}, false}},
        {std::nullopt, "showing", {Screen::wizard, {}, false}},
        {std::nullopt, "code", {Screen::wizard, {}, false}},
        {std::nullopt, "failed", {Screen::wizard, {}, false}},
        {id, std::nullopt, {Screen::shell, id, false}},
        {id, "showing", {Screen::wizard, {}, false}},
        {id, "code", {Screen::wizard, {}, false}},  // re-pairing
        {id, "failed", {Screen::wizard, {}, false}},
        {id, "done", {Screen::shell, id, true}},  // the shell at once, the attempt cleared after the frame
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DeskHome::choose(c.paired, c.attempt), c.expected)
            << c.paired.value_or("(none)").toStdString() << " / " << c.attempt.value_or("(none)").toStdString();
    }
    // A pairing that lasts this run only keeps the wizard, which says so, until the user goes on.
    EXPECT_EQ(DeskHome::choose(id, QStringLiteral("done"), true), (DeskHomeChoice{Screen::wizard, {}, false}));
}

class DesktopAppTest : public DeskFixture {};

TEST_F(DesktopAppTest, TheThemeRootFollowsEveryPreferenceChange)
{
    // The platform is dark; without a "theme" preference the kit follows it.
    verrin::MediaSource& platform = verrin::DesktopMedia::instance();
    // The media source is one object for the whole process, so its brightness is kept here and put
    // back at the end. Otherwise the tests that run afterwards would start out dark.
    const verrin::Brightness was = platform.brightness();
    platform.setBrightness(verrin::Brightness::dark);
    makeDesk({});
    QWidget* page = home();
    ASSERT_NE(page, nullptr);
    const auto first = verrin::VerrinTheme::of(page);
    // The preference is unset, so "dark" can only have come from the platform.
    EXPECT_EQ(first->attributes(), (verrin::Attributes{{"platform", "desktop"}, {"theme", "dark"}}));
    EXPECT_EQ(first->typography()->features.size(), 2);
    EXPECT_TRUE(first->typography()->fallbacks.isEmpty());

    state->setTheme(QStringLiteral("light"));
    // The theme is looked up again from the same page after each change. An object fetched earlier
    // keeps its old values, which is why the first one cannot be reused.
    const auto light = verrin::VerrinTheme::of(page);
    EXPECT_EQ(light->attributes(), (verrin::Attributes{{"platform", "desktop"}, {"theme", "light"}}));
    EXPECT_EQ(verrin::qcolorOf(light->color(velan::token::paper)).name(), QStringLiteral("#fdfdfd")) << "the light sheet";

    // Any preference gives the theme root a new typography, so new root tokens.
    state->set(QStringLiteral("read_reports"), QStringLiteral("off"));
    // The preference changed has nothing to do with the look, so the tokens are a new object while
    // the attributes stay equal.
    const auto later = verrin::VerrinTheme::of(page);
    EXPECT_NE(later, light);
    EXPECT_EQ(later->attributes(), light->attributes());
    state->setEmoji(QStringLiteral("twemoji"));
    EXPECT_EQ(verrin::VerrinTheme::of(page)->typography()->fallbacks.value("Inter Variable"),
              QStringList{"Velan Emoji Twemoji"});

    state->setTheme(QStringLiteral("system"));
    EXPECT_EQ(verrin::VerrinTheme::of(page)->attributes().value("theme"), "dark") << "the platform's again";
    platform.setBrightness(was);
    // The preferences were written through the remote calls into the desktop preference file.
    waitUntil([&] { return runTask(store->prefs()).value("theme") == QLatin1String("system"); });
}

TEST_F(DesktopAppTest, TheAccentFollowsTheGlobalBubbleColourOnEveryBuild)
{
    makeDesk({});
    QWidget* page = home();
    ASSERT_NE(page, nullptr);
    // A fixed theme makes the colours below independent of the platform's brightness.
    state->setTheme(QStringLiteral("light"));
    // Both helpers fetch the theme anew on every call, so each expectation sees the latest build.
    auto accent = [&] { return verrin::qcolorOf(verrin::VerrinTheme::of(page)->color(velan::token::accent)).name(); };
    auto ink = [&] { return verrin::qcolorOf(verrin::VerrinTheme::of(page)->color(velan::token::ink)).name(); };
    EXPECT_EQ(accent(), ink()) << "white is too faint on the light paper: the base accent stays";

    state->setBubble(QStringLiteral("blue"));
    EXPECT_EQ(accent(), "#0a84ff");
    EXPECT_EQ(verrin::qcolorOf(verrin::VerrinTheme::of(page)->color(velan::token::onAccent)).name(), "#ffffff");
    state->set(QStringLiteral("bubble_5"), QStringLiteral("red"));
    EXPECT_EQ(accent(), "#0a84ff") << "a conversation's own colour leaves the app's accent";
    // The other theme brings other base colours, and the bubble's blue has to be laid over them
    // again.
    state->setTheme(QStringLiteral("dark"));
    EXPECT_EQ(accent(), "#0a84ff");
    // Back to the base accent, this time on the dark sheet, where the ink is another colour than
    // in the first check.
    state->setBubble(QStringLiteral("ink"));
    EXPECT_EQ(accent(), ink());
}

TEST_F(DesktopAppTest, APairingShowsTheWizardUntilDoneThenTheShellAtOnceAndClearsTheAttemptAfterTheFrame)
{
    makeDesk({phonePeer()});
    EXPECT_NE(qobject_cast<PairWizard*>(shown()), nullptr) << "no phone paired";
    auto a = comparing();
    // A guarded pointer becomes null when the widget is destroyed, so the check further down
    // proves that the wizard was deleted and not just hidden.
    QPointer<QWidget> wizard = shown();
    EXPECT_NE(qobject_cast<PairWizard*>(wizard), nullptr);

    confirmBoth(a);
    ASSERT_TRUE(link->paired());
    // No frame is run between the confirmation and this look, so a shell that came one frame late
    // would be missed here.
    auto* shell = qobject_cast<DeskShell*>(shown());
    ASSERT_NE(shell, nullptr) << "the frame in which the pairing completes shows the shell";
    EXPECT_TRUE(wizard.isNull());
    EXPECT_EQ(link->attempt(), a) << "the attempt is cleared only after the frame";
    frames(1);
    EXPECT_EQ(link->attempt(), nullptr);
    EXPECT_EQ(shown(), shell) << "clearing the attempt keeps the same shell";
}

TEST_F(DesktopAppTest, RePairingShowsTheWizardAndANewPhoneGetsAFreshShellWithItsSectionsOnce)
{
    // The pairing has to be in the store before the desk is made, so that the desk opens on the
    // shell.
    storePairing(QStringLiteral("local"));
    makeDesk({phonePeer()});
    QPointer<DeskShell> before = qobject_cast<DeskShell*>(shown());
    ASSERT_FALSE(before.isNull());
    EXPECT_EQ(sectionsKeyed("phone"), 1);
    // Copied now, because the new pairing replaces the one this id is read from.
    const QString oldId = link->paired()->id;

    // A new attempt while paired: the wizard, through showing and comparing alike.
    phone.forgetPairing();
    auto a = comparing();
    EXPECT_NE(qobject_cast<PairWizard*>(shown()), nullptr);
    EXPECT_TRUE(before.isNull()) << "the old shell and its screen state are gone";
    EXPECT_EQ(sectionsKeyed("phone"), 0) << "its sections left with it";

    confirmBoth(a);
    frames(1);
    // A different id is what makes this a new phone. With the same id a shell could rightly be
    // kept.
    ASSERT_NE(link->paired()->id, oldId);
    auto* after = qobject_cast<DeskShell*>(shown());
    ASSERT_NE(after, nullptr);
    // A count of 1 rules out both mistakes: sections that did not come back with the new shell,
    // and sections of the old one still registered beside them.
    for (const char* key : {"phone", "kept", "mac-updates", "mac-about"}) EXPECT_EQ(sectionsKeyed(key), 1) << key;
}
