// Anchored layers: outside presses that close a layer and still reach what lies
// under them, presses left to the anchor and to the stack, the root theme, and
// layers that go away while open without leaving anything behind.

#include "layer_fixture.h"
#include "tokens/names.h"

using namespace verrin;
using verrin::test::FixedPanel;
using verrin::test::Probe;
using verrin::test::flushLayer;

namespace {

class LayerTest : public test::LayerFixture {};

TEST_F(LayerTest, OpensBesideItsChildAboveTheWindow)
{
    show();
    open(a);
    settle();
    ASSERT_TRUE(a->panelBox());
    EXPECT_EQ(a->panelBox()->parentWidget(), window.get());
    // The trigger covers x 20 to 100 and y 20 to 44. The panel keeps its left edge at 20 and
    // starts 8 pixels below it, at 52, with the 120 by 60 size hint. Its button therefore covers x
    // 30 to 90 and y 62 to 86 in the window, which is where the point (40, 70) falls.
    EXPECT_EQ(a->panelBox()->geometry(), QRect(20, 52, 120, 60));
    ASSERT_TRUE(a->position());
    EXPECT_EQ(a->position()->placement, Placement::bottomStart);
    EXPECT_TRUE(a->isListening());
    EXPECT_TRUE(a->hearsBack());
    EXPECT_EQ(a->presence()->pose(), PresencePose::resting());
    // The panel is drawn over the window's own children.
    EXPECT_EQ(window->childAt(40, 70), static_cast<FixedPanel*>(a->panel())->button);
}

TEST_F(LayerTest, APressOutsideClosesTheLayerAndStillReachesTheViewUnderIt)
{
    show();
    open(a);
    // One click has to do both things: count as a dismiss and arrive at the button. A layer that
    // swallowed the press would leave otherClicks at 0.
    QTest::mouseClick(other, Qt::LeftButton);
    EXPECT_EQ(probeA.dismissed, 1);
    EXPECT_FALSE(a->isOpen());
    EXPECT_EQ(otherClicks, 1);
}

TEST_F(LayerTest, PressesOnTheAnchorAndInsideThePanelAreNotOutside)
{
    show();
    open(a);
    QTest::mouseClick(trigger, Qt::LeftButton);
    auto* panel = static_cast<FixedPanel*>(a->panel());
    QTest::mouseClick(panel->button, Qt::LeftButton);
    // The inner button ends at x 70 and y 34, so (100, 50) hits the bare panel, still within its
    // 120 by 60.
    QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(100, 50));  // a gap of the panel
    EXPECT_EQ(probeA.dismissed, 0);
    EXPECT_TRUE(a->isOpen());
}

TEST_F(LayerTest, PanelsOfOneStackAreInsideForEachOther)
{
    struct Case {
        bool shared;
        int dismissed;
    };
    // With one stack, a press in b's panel counts as inside for a, so a stays open. With two
    // stacks the same press is outside for a and dismisses it once.
    for (const Case c : {Case{true, 0}, Case{false, 1}}) {
        SCOPED_TRACE(c.shared ? "one stack" : "two stacks");
        auto stack = std::make_shared<VerrinLayerStack>();
        a->setStack(stack);
        b->setStack(c.shared ? stack : std::make_shared<VerrinLayerStack>());
        // Both cases run on the same fixture, so the count starts again from zero.
        probeA = {};
        show();
        open(a);
        open(b);
        QTest::mouseClick(static_cast<FixedPanel*>(b->panel())->button, Qt::LeftButton);
        EXPECT_EQ(probeA.dismissed, c.dismissed);
        // Both layers are closed and settled here so that the next case changes stacks and opens
        // from a closed state.
        a->setOpen(false);
        b->setOpen(false);
        settle();
    }
}

TEST_F(LayerTest, ThePanelTakesTheWindowsThemeNotTheScopeOfItsView)
{
    addSheet(QStringLiteral("[data-tint='red'] { --verrin-text: #ff0000; }"));
    // The scope covers this widget and the button in it, while the panel's box hangs from the
    // window and so lies outside the scope.
    auto* scoped = new QWidget(window.get());
    new VerrinScope(scoped, {{"tint", "red"}});
    auto* button = new QPushButton(QStringLiteral("Scoped"), scoped);
    Probe probe;
    VerrinAnchoredLayer* layer = makeLayer(button, probe);
    show();
    open(layer);
    EXPECT_EQ(VerrinTheme::of(button)->color(verrin::token::text), (Color{1, 0, 0, 1}));
    // Compares the theme itself rather than one colour, so any scope between the window and the
    // panel would show up.
    EXPECT_EQ(VerrinTheme::of(layer->panel()), VerrinTheme::of(window.get()));
}

// Each way a layer can go while its panel is open or on its way out.
enum class Gone { layer, child, window, childFromDismiss, childDuringExit };

class LayerGoneTest : public LayerTest, public ::testing::WithParamInterface<Gone> {};

TEST_P(LayerGoneTest, LeavesNothingBehind)
{
    show();
    open(a);
    open(b);
    // Guarded pointers turn null when their object is destroyed; a and the raw box pointer would
    // dangle after the switch.
    QPointer<QWidget> box = a->panelBox();
    QPointer<VerrinAnchoredLayer> layer = a;
    switch (GetParam()) {
    case Gone::layer: delete a; break;
    case Gone::child: delete trigger; break;
    case Gone::window: window.reset(); break;
    case Gone::childFromDismiss:
        // The click on the third button makes the layer report a dismiss, and the callback
        // destroys the layer while that report is still running. The layer must touch nothing of
        // its own once the callback returns.
        a->setOnDismiss([this]() { delete trigger; });
        QTest::mouseClick(other, Qt::LeftButton);
        break;
    case Gone::childDuringExit:
        // Three frames put the panel part way through its exit, so the layer is destroyed with an
        // animation still running.
        a->setOpen(false);
        frames(3);
        delete trigger;
        break;
    }
    EXPECT_FALSE(layer);
    EXPECT_FALSE(VerrinAnchoredLayer::backOrder().contains(layer.data()));
    // Presses, back requests, frames and queued work after it find nothing of it.
    if (window) QTest::mouseClick(other, Qt::LeftButton);
    VerrinBack::request();
    settle();
    flushLayer();
    // Checked only after the flush, because the box may be left to a deferred deletion.
    EXPECT_FALSE(box);
}

INSTANTIATE_TEST_SUITE_P(Ways, LayerGoneTest,
                         ::testing::Values(Gone::layer, Gone::child, Gone::window, Gone::childFromDismiss,
                                           Gone::childDuringExit),
    [](const ::testing::TestParamInfo<Gone>& info) -> std::string {
        switch (info.param) {
        case Gone::layer: return "Layer";
        case Gone::child: return "Child";
        case Gone::window: return "Window";
        case Gone::childFromDismiss: return "ChildFromDismiss";
        case Gone::childDuringExit: return "ChildDuringExit";
        }
        // Reached by none of the listed values; it gives the function a result on every path.
        return "Unknown";
    });

TEST(PanelTextStyle, TakesTheSansFamiliesOverTheBase)
{
    struct Case {
        const char* families;
        QString family;
        QStringList fallbacks;
    };
    const TextStyle base{true, std::nullopt, 0, 400, 0, std::nullopt, true, std::nullopt, {}, QStringLiteral("Base"),
                         QStringList{QStringLiteral("Base Fallback")}};
    // The first family of the list becomes the main one, and the rest go ahead of the base's
    // fallbacks. With One, Two and Three the fallbacks are Two, Three and Base Fallback; the
    // base's own main family drops out.
    for (const Case& c : {Case{"'One'", "One", {"Base Fallback"}},
                          Case{"'One', Two, Three", "One", {"Two", "Three", "Base Fallback"}}}) {
        const auto sheet = TokenSheet::parse(QStringLiteral(":root { --verrin-font-sans: %1; --verrin-text: #112233; }")
                                                 .arg(QLatin1String(c.families)));
        const auto tokens = Tokens::root(sheet, {});
        const TextStyle style = verrinPanelTextStyle(*tokens, base);
        EXPECT_EQ(style.fontFamily, c.family);
        EXPECT_EQ(style.fontFamilyFallback, c.fallbacks);
        EXPECT_EQ(style.color, tokens->color(verrin::token::text));
    }
}

TEST(GlassFilter, BlursByTheLargeBlurThenSaturates)
{
    const auto tokens = Tokens::root(
        TokenSheet::parse(QStringLiteral(":root { --verrin-blur-lg: 20px; --verrin-glass-saturate: 1.5; }")), {});
    const BackdropFilter filter = verrinGlassFilter(*tokens);
    // The blur length is used as the sigma unchanged, 20px giving 20.
    EXPECT_EQ(filter.sigma, 20);
    EXPECT_EQ(filter.matrix, saturateFilter(1.5));
}

}  // namespace
