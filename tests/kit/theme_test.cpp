// Theme scopes on widgets: what the root tokens are built from, which widgets a
// change reaches, and how overlay panels find the window's theme.

#include "kit_fixture.h"
#include "tokens/view/line_heights.h"
#include "tokens/view/typography.h"

#include <QDBusVariant>
#include <QVBoxLayout>

using namespace verrin;
using verrin::test::KitFixture;
using verrin::test::kitSheet;

namespace {

// A widget that reads its tokens while painting, as components do, and counts.
class Reader : public QWidget {
public:
    // The minimum size keeps the widget from collapsing in the layout; without an area it would
    // get no paint events.
    explicit Reader(QWidget* parent) : QWidget(parent) { setMinimumSize(40, 20); }
    int paints = 0;
    int changes = 0;
    std::shared_ptr<const Tokens> seen;

protected:
    void paintEvent(QPaintEvent*) override
    {
        ++paints;
        // This lookup makes the widget a dependant of the scope it finds. Bystander leaves it out
        // and is not repainted on a change.
        seen = VerrinTheme::of(this);
    }
    bool event(QEvent* event) override
    {
        if (event->type() == tokensChangedEvent()) ++changes;
        // Has to go on to QWidget, which dispatches paintEvent from here; otherwise no paint would
        // be counted.
        return QWidget::event(event);
    }
};

// Counts paints without reading tokens.
class Bystander : public QWidget {
public:
    explicit Bystander(QWidget* parent) : QWidget(parent) { setMinimumSize(40, 20); }
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

// Builds one window with a hue=blue scope around `inScope`, while `atRoot` and `bystander` sit
// directly in the window. Whose counters move then tells a change of the scope from a change of
// the root.
class ThemeScopes : public KitFixture {
protected:
    ThemeScopes()
    {
        auto* layout = new QVBoxLayout(window.get());
        hued = new QWidget(window.get());
        scope = new VerrinScope(hued, {{"hue", "blue"}});
        auto* huedLayout = new QVBoxLayout(hued);
        inScope = new Reader(hued);
        huedLayout->addWidget(inScope);
        atRoot = new Reader(window.get());
        bystander = new Bystander(window.get());
        layout->addWidget(hued);
        layout->addWidget(atRoot);
        layout->addWidget(bystander);
    }

    struct Counts {
        int inScope, atRoot, bystander;
        bool operator==(const Counts&) const = default;
    };
    Counts counts()
    {
        // Pending updates are turned into paints first; a count taken right after a change would
        // otherwise miss them.
        velan::test::drainEvents();
        return {inScope->paints, atRoot->paints, bystander->paints};
    }

    QWidget* hued;
    VerrinScope* scope;
    Reader* inScope;
    Reader* atRoot;
    Bystander* bystander;
};

TEST_F(ThemeScopes, RootAttributesTakeTheThemeFromBrightnessUnlessGiven)
{
    media.setBrightness(Brightness::dark);
    auto tokens = VerrinTheme::of(window.get());
    EXPECT_EQ(tokens->attributes().value("platform"), "desktop");
    EXPECT_EQ(tokens->attributes().value("theme"), "dark");
    EXPECT_TRUE(tokens->isDark());

    // The media is still dark here, so a light result shows that a given theme wins over
    // brightness.
    theme->setAttributes({{"platform", "desktop"}, {"theme", "light"}});
    tokens = VerrinTheme::of(window.get());
    EXPECT_EQ(tokens->attributes().value("theme"), "light");
    EXPECT_FALSE(tokens->isDark());
}

TEST_F(ThemeScopes, MediaFactsReachTheRootTokens)
{
    show();
    media.setSafeArea(QMarginsF(0, 27.5, 0, 0));
    media.setDisableAnimations(true);
    window->resize(600, 300);
    auto tokens = VerrinTheme::of(window.get());
    EXPECT_EQ(tokens->env().value("safe-area-inset-top"), "28px");
    EXPECT_EQ(tokens->env().value("safe-area-inset-left"), "0px");
    EXPECT_TRUE(tokens->disableAnimations());
    EXPECT_EQ(tokens->cssContext().viewportWidth, 600);
    EXPECT_DOUBLE_EQ(tokens->lenOf("50vw"), 300);
    EXPECT_DOUBLE_EQ(tokens->lenOf("10vh"), 30);

    // The viewport is part of the context: a new size is new tokens.
    window->resize(800, 300);
    auto resized = VerrinTheme::of(window.get());
    EXPECT_NE(resized, tokens);
    EXPECT_DOUBLE_EQ(resized->lenOf("50vw"), 400);
}

TEST_F(ThemeScopes, TextWithoutAHeightTakesTheMeasuredLineBox)
{
    show();
    const TextStyle style = VerrinTheme::of(window.get())->textAt(std::nullopt, "regular", 14);
    ASSERT_TRUE(style.height);
    // `height` is a factor of the font size, so times 14 it compares with a line height in pixels.
    EXPECT_DOUBLE_EQ(*style.height * 14, normalLineHeight(style, window->devicePixelRatioF()));
}

TEST(ThemeInsets, WholeLogicalPixelsRoundedUp)
{
    // A tiny excess counts as rounding noise: plain rounding up would give 29 here, while 27.5
    // does go up to 28. Negative insets end at 0.
    EXPECT_EQ(VerrinTheme::insetText(28.0000005), "28px");
    EXPECT_EQ(VerrinTheme::insetText(27.5), "28px");
    EXPECT_EQ(VerrinTheme::insetText(28), "28px");
    EXPECT_EQ(VerrinTheme::insetText(0), "0px");
    EXPECT_EQ(VerrinTheme::insetText(-3), "0px");
}

TEST_F(ThemeScopes, AChangeRepaintsExactlyItsDependants)
{
    show();
    const Counts before = counts();
    // Each reader must have painted at least once, as its dependence begins with the lookup in
    // paintEvent.
    ASSERT_GT(before.inScope, 0);
    ASSERT_GT(before.atRoot, 0);
    EXPECT_EQ(inScope->seen->attributes().value("hue"), "blue");
    EXPECT_EQ(atRoot->seen->attributes().value("hue"), QString());

    // The scope's own attributes: only what reads that scope.
    scope->setAttributes({{"hue", "green"}});
    Counts after = counts();
    EXPECT_EQ(after.inScope, before.inScope + 1);
    EXPECT_EQ(after.atRoot, before.atRoot);
    EXPECT_EQ(after.bystander, before.bystander);
    EXPECT_EQ(inScope->changes, 1);
    EXPECT_EQ(atRoot->changes, 0);
    EXPECT_EQ(inScope->seen->attributes().value("hue"), "green");

    // The root: every reader, through the nested scope too, but not the bystander.
    media.setBrightness(Brightness::dark);
    const Counts dark = counts();
    // The scope's tokens are built on the root's, so a root change reaches `inScope` although the
    // scope's own attributes stayed the same.
    EXPECT_EQ(dark.inScope, after.inScope + 1);
    EXPECT_EQ(dark.atRoot, after.atRoot + 1);
    EXPECT_EQ(dark.bystander, after.bystander);
    EXPECT_TRUE(inScope->seen->isDark());
    EXPECT_EQ(inScope->seen->parent(), atRoot->seen);
}

TEST_F(ThemeScopes, EqualInputsKeepTheSameTokensAndRepaintNothing)
{
    show();
    const auto root = VerrinTheme::of(window.get());
    const auto child = VerrinTheme::of(inScope);
    const Counts before = counts();

    // Each call from here on hands in what is already in effect. The lookups below compare object
    // identity, so tokens rebuilt with equal content would fail even if nothing was repainted.
    theme->setAttributes({{"platform", "desktop"}});
    theme->setSheet(kitSheet());
    theme->setTypography(nullptr);
    media.setBrightness(Brightness::light);
    media.setSafeArea(QMarginsF());
    media.setDisableAnimations(false);
    window->resize(window->size());
    scope->setAttributes({{"hue", "blue"}});
    scope->setClasses({});

    EXPECT_EQ(VerrinTheme::of(window.get()), root);
    EXPECT_EQ(VerrinTheme::of(inScope), child);
    EXPECT_EQ(counts(), before);
    EXPECT_EQ(inScope->changes + atRoot->changes, 0);
}

TEST_F(ThemeScopes, ScopesCompareTheirPairsWithoutOrder)
{
    scope->setAttributes({{"hue", "blue"}, {"tone", "x"}});
    scope->setClasses({"setk__card", "settingsScreen__group"});
    const auto tokens = VerrinTheme::of(inScope);
    Attributes reordered;
    // The same pairs as above, inserted the other way round: order must not count in the
    // comparison that decides on new tokens.
    reordered.insert("tone", "x");
    reordered.insert("hue", "blue");
    scope->setAttributes(reordered);
    scope->setClasses({"settingsScreen__group", "setk__card"});
    EXPECT_EQ(VerrinTheme::of(inScope), tokens);
}

TEST_F(ThemeScopes, ANewTypographyObjectBuildsNewTokens)
{
    const auto typography = std::make_shared<const VerrinTypography>();
    theme->setTypography(typography);
    const auto tokens = VerrinTheme::of(window.get());
    theme->setTypography(typography);
    EXPECT_EQ(VerrinTheme::of(window.get()), tokens);
    // A copy with equal contents still counts as new: typography is compared by object, whereas
    // attributes are compared by content.
    theme->setTypography(std::make_shared<const VerrinTypography>(*typography));
    EXPECT_NE(VerrinTheme::of(window.get()), tokens);
}

TEST(ThemeLookup, WithoutAThemeOfFailsAndMaybeOfIsNone)
{
    QWidget alone;
    QWidget child(&alone);
    EXPECT_THROW(VerrinTheme::of(&child), std::logic_error);
    EXPECT_EQ(VerrinTheme::maybeOf(&child), nullptr);
    EXPECT_EQ(VerrinOverrides::maybeOf(&child), nullptr);
}

TEST_F(KitFixture, AnOverlayPanelFindsTheThemeThroughItsOpenerAndTakesTheRoot)
{
    // Gives --hue one value at the root and another in the scope, so each lookup shows where it
    // ended.
    theme->setSheet(TokenSheet::parse(":root { --hue: red; } [data-hue='blue'] { --hue: blue; }"));
    auto* hued = new QWidget(window.get());
    new VerrinScope(hued, {{"hue", "blue"}});
    auto* anchor = new QWidget(hued);
    ASSERT_EQ(VerrinTheme::of(anchor)->raw(verrin::TokenName("hue")), "blue");

    // A panel in its own window: it finds scopes through what opened it.
    QWidget panel;
    auto* content = new QWidget(&panel);
    // The panel has no Qt parent, so this link is what leads from it to the scopes: the lookup
    // goes on from the panel to `anchor` and meets hue=blue. The panel is a local and is destroyed
    // before the fixture's window.
    setOpener(&panel, anchor);
    EXPECT_EQ(VerrinTheme::of(content)->raw(verrin::TokenName("hue")), "blue");

    // Turns the panel back to the root tokens although its opener lies in the blue scope. They are
    // the window's own object, not an equal copy.
    new VerrinRootScope(&panel);
    EXPECT_EQ(VerrinTheme::of(content)->raw(verrin::TokenName("hue")), "red");
    EXPECT_EQ(VerrinTheme::of(content), VerrinTheme::of(window.get()));

    // It follows the root when the root changes.
    media.setBrightness(Brightness::dark);
    EXPECT_TRUE(VerrinTheme::of(content)->isDark());
}

std::optional<Color> paperThumb(const Tokens&)
{
    return Color{1, 0, 0, 1};
}
std::optional<Color> inkThumb(const Tokens&)
{
    return Color{0, 0, 1, 1};
}

TEST_F(ThemeScopes, OverridesTellTheirDependantsOnlyWhenAHookDiffers)
{
    auto* overrides = new VerrinOverrides(window.get(), {paperThumb, nullptr, nullptr});
    show();
    // This lookup also makes `atRoot` a dependant of the overrides, which the later counts rely
    // on.
    ASSERT_EQ(VerrinOverrides::maybeOf(atRoot), overrides);
    const Counts before = counts();

    overrides->setHooks({paperThumb, nullptr, nullptr});
    EXPECT_EQ(counts(), before);
    EXPECT_EQ(atRoot->changes, 0);

    overrides->setHooks({inkThumb, nullptr, nullptr});
    // Checked before the event queue is drained, so the event has to arrive during setHooks; the
    // repaint is counted after draining.
    EXPECT_EQ(atRoot->changes, 1);
    EXPECT_EQ(counts().atRoot, before.atRoot + 1);
    EXPECT_EQ(counts().inScope, before.inScope);  // never asked for the overrides
}

TEST(DesktopMediaPortal, ReadsTheColourSchemeAndTheAnimationSwitch)
{
    auto wrapped = [](const QVariant& value) {
        return QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(value))));
    };
    EXPECT_EQ(DesktopMedia::brightnessFromPortal(wrapped(1u)), Brightness::dark);
    EXPECT_EQ(DesktopMedia::brightnessFromPortal(wrapped(2u)), Brightness::light);
    // 0 states no preference and a string is the wrong type; both give no answer instead of a
    // default.
    EXPECT_EQ(DesktopMedia::brightnessFromPortal(wrapped(0u)), std::nullopt);
    EXPECT_EQ(DesktopMedia::brightnessFromPortal(QVariant("dark")), std::nullopt);

    // The result says whether animations are off, so the setting is inverted: enable-animations
    // false gives true.
    EXPECT_EQ(DesktopMedia::animationsOffFromPortal("org.gnome.desktop.interface", "enable-animations",
                                                    wrapped(false)),
              true);
    EXPECT_EQ(DesktopMedia::animationsOffFromPortal("org.gnome.desktop.interface", "enable-animations",
                                                    wrapped(true)),
              false);
    // This setting is a factor on durations: 0 counts as off, 0.5 does not. The value comes bare
    // here, so the reader must accept it without the variant wrapping too.
    EXPECT_EQ(DesktopMedia::animationsOffFromPortal("org.kde.kdeglobals.KDE", "AnimationDurationFactor", 0.0), true);
    EXPECT_EQ(DesktopMedia::animationsOffFromPortal("org.kde.kdeglobals.KDE", "AnimationDurationFactor", 0.5), false);
    // The key alone is not enough; its namespace must match as well.
    EXPECT_EQ(DesktopMedia::animationsOffFromPortal("org.example", "enable-animations", false), std::nullopt);
}

TEST(Typography, TextStylesBecomeFonts)
{
    TextStyle style;
    style.fontFamily = "Inter";
    style.fontFamilyFallback = QStringList{"Noto Color Emoji"};
    style.fontSize = 14;
    style.fontWeight = 600;
    style.letterSpacing = -0.5;
    const QFont font = fontOf(style);
    EXPECT_EQ(font.families(), QStringList({"Inter", "Noto Color Emoji"}));
    EXPECT_EQ(font.pixelSize(), 14);
    EXPECT_EQ(font.weight(), QFont::DemiBold);
    // Absolute spacing is a length added between letters; the percentage type would read -0.5 as a
    // share of the normal spacing.
    EXPECT_EQ(font.letterSpacingType(), QFont::AbsoluteSpacing);
    EXPECT_DOUBLE_EQ(font.letterSpacing(), -0.5);
}

}  // namespace
