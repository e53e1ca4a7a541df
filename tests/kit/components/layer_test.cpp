// Anchored layers: outside presses that close a layer and still reach what lies
// under them, presses left to the anchor and to the stack, back requests in back
// order, the presence transition, the root theme, and layers that go away while
// open without leaving anything behind.

#include "components/layer.h"
#include "kit_fixture.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>

using namespace verrin;
using verrin::test::KitFixture;

namespace {

class FixedPanel : public QWidget {
public:
    FixedPanel(QSize size, QWidget* parent) : QWidget(parent), m_size(size)
    {
        button = new QPushButton(QStringLiteral("Inside"), this);
        button->setGeometry(10, 10, 60, 24);
    }
    QSize sizeHint() const override { return m_size; }
    QPushButton* button;

private:
    QSize m_size;
};

// Takes Escape itself, as an editor with something to cancel would.
class EscapeTaker : public QWidget {
public:
    using QWidget::QWidget;
    int taken = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape) {
            ++taken;
            event->accept();
            return;
        }
        QWidget::keyPressEvent(event);
    }
};

// Queued work, and the deletions it leaves for the event loop.
void flushLayer()
{
    velan::test::drainEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

struct Probe {
    int dismissed = 0;
    int backs = 0;
};

class LayerTest : public KitFixture {
protected:
    LayerTest()
    {
        trigger = new QPushButton(QStringLiteral("Trigger"), window.get());
        trigger->setGeometry(20, 20, 80, 24);
        second = new QPushButton(QStringLiteral("Second"), window.get());
        second->setGeometry(200, 20, 80, 24);
        other = new QPushButton(QStringLiteral("Other"), window.get());
        other->setGeometry(300, 200, 80, 24);
        QObject::connect(other, &QPushButton::clicked, [this]() { ++otherClicks; });
        a = makeLayer(trigger, probeA);
        b = makeLayer(second, probeB);
    }

    VerrinAnchoredLayer* makeLayer(QWidget* child, Probe& probe)
    {
        auto* layer = new VerrinAnchoredLayer(child);
        layer->setPlacement(Placement::bottomStart);
        layer->setBuilder([](QWidget* box) -> QWidget* { return new FixedPanel({120, 60}, box); });
        layer->setOnDismiss([layer, &probe]() {
            ++probe.dismissed;
            layer->setOpen(false);
        });
        layer->setOnBack([layer, &probe]() {
            ++probe.backs;
            layer->setOpen(false);
        });
        return layer;
    }

    void open(VerrinAnchoredLayer* layer)
    {
        layer->setOpen(true);
        velan::test::drainEvents();
    }

    QPushButton* trigger;
    QPushButton* second;
    QPushButton* other;
    int otherClicks = 0;
    Probe probeA, probeB;
    VerrinAnchoredLayer* a;
    VerrinAnchoredLayer* b;
};

TEST_F(LayerTest, OpensBesideItsChildAboveTheWindow)
{
    show();
    open(a);
    settle();
    ASSERT_TRUE(a->panelBox());
    EXPECT_EQ(a->panelBox()->parentWidget(), window.get());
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
    for (const Case c : {Case{true, 0}, Case{false, 1}}) {
        SCOPED_TRACE(c.shared ? "one stack" : "two stacks");
        auto stack = std::make_shared<VerrinLayerStack>();
        a->setStack(stack);
        b->setStack(c.shared ? stack : std::make_shared<VerrinLayerStack>());
        probeA = {};
        show();
        open(a);
        open(b);
        QTest::mouseClick(static_cast<FixedPanel*>(b->panel())->button, Qt::LeftButton);
        EXPECT_EQ(probeA.dismissed, c.dismissed);
        a->setOpen(false);
        b->setOpen(false);
        settle();
    }
}

TEST_F(LayerTest, TwoLayersCloseInBackOrder)
{
    show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    open(a);
    open(b);
    EXPECT_EQ(VerrinAnchoredLayer::backOrder(), (QList<VerrinAnchoredLayer*>{a, b}));
    // The later panel lies above the earlier one.
    const auto children = window->children();
    EXPECT_LT(children.indexOf(a->panelBox()), children.indexOf(b->panelBox()));
    EXPECT_EQ(VerrinOverlay::of(window.get())->panels(), (QList<QWidget*>{a->panelBox(), b->panelBox()}));
    EXPECT_FALSE(a->hearsBack());
    EXPECT_TRUE(b->hearsBack());

    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_EQ(probeB.backs, 1);
    EXPECT_EQ(probeA.backs, 0);
    EXPECT_TRUE(a->hearsBack());

    QTest::keyClick(window.get(), Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(probeA.backs, 1);
    EXPECT_FALSE(a->isOpen());
    EXPECT_TRUE(VerrinAnchoredLayer::backOrder().isEmpty());
    EXPECT_FALSE(VerrinBack::request());
}

TEST_F(LayerTest, TheMouseBackButtonIsABackRequest)
{
    show();
    open(a);
    QTest::mouseClick(other, Qt::BackButton);
    EXPECT_EQ(probeA.backs, 1);
    EXPECT_EQ(probeA.dismissed, 0);
    EXPECT_FALSE(a->isOpen());
}

TEST_F(LayerTest, EscapeTakenBelowIsNoBackRequest)
{
    auto* editor = new EscapeTaker(window.get());
    editor->setGeometry(20, 200, 100, 20);
    editor->setFocusPolicy(Qt::StrongFocus);
    show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    editor->setFocus();
    open(a);
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_EQ(editor->taken, 1);
    EXPECT_EQ(probeA.backs, 0);
    EXPECT_TRUE(a->isOpen());
}

TEST_F(LayerTest, BackHandlersComeAfterTheLayers)
{
    QObject owner;
    int handled = 0;
    VerrinBack::addHandler(&owner, [&]() {
        ++handled;
        return true;
    });
    show();
    open(a);
    EXPECT_TRUE(VerrinBack::request());
    EXPECT_EQ(probeA.backs, 1);
    EXPECT_EQ(handled, 0);
    EXPECT_TRUE(VerrinBack::request());
    EXPECT_EQ(handled, 1);
}

TEST_F(LayerTest, ClosingPlaysTheExitThenLeavesTheOverlay)
{
    show();
    open(a);
    settle();
    const QPointer<QWidget> box = a->panelBox();
    a->setOpen(false);
    EXPECT_TRUE(a->isShown());
    EXPECT_TRUE(VerrinAnchoredLayer::backOrder().isEmpty());
    frames(2);
    EXPECT_LT(a->presence()->pose().scale, 1);
    EXPECT_LT(a->presence()->opacity(), 1);
    // Still listening during the exit: an outside press is reported again, and the owner ignores it.
    QTest::mouseClick(other, Qt::LeftButton);
    EXPECT_EQ(probeA.dismissed, 1);
    settle();
    flushLayer();
    EXPECT_FALSE(a->isShown());
    EXPECT_FALSE(a->isListening());
    EXPECT_FALSE(a->position());
    EXPECT_FALSE(box);
}

TEST_F(LayerTest, ReopeningDuringTheExitReversesFromWhereThePanelIs)
{
    show();
    open(a);
    settle();
    QWidget* box = a->panelBox();
    a->setOpen(false);
    frames(3);
    const PresencePose midway = a->presence()->pose();
    ASSERT_LT(midway.scale, 1);
    a->setOpen(true);
    EXPECT_EQ(a->panelBox(), box);
    EXPECT_EQ(a->presence()->pose(), midway);
    frames(1);
    EXPECT_GT(a->presence()->pose().opacity, midway.opacity);
    settle();
    EXPECT_EQ(a->presence()->pose(), PresencePose::resting());
}

TEST_F(LayerTest, EntryGrowsFromTheEdgeFacingTheAnchor)
{
    show();
    open(a);
    EXPECT_EQ(a->presence()->alignment(), Qt::AlignTop | Qt::AlignHCenter);
    a->setOpen(false);
    settle();
    velan::test::drainEvents();
    a->setOpen(true);
    // Before the first frame the panel stands at the entry start.
    EXPECT_EQ(a->presence()->pose(), PresencePose::entryStart());
}

TEST_F(LayerTest, ReducedMotionFadesInWithoutScaleOrOffset)
{
    // A transition that still takes time under reduced motion, so its frames can be seen.
    addSheet(QStringLiteral("@media (prefers-reduced-motion: reduce) { :root { --verrin-duration-fast: 160ms; } }"));
    reducedMotion(true);
    show();
    a->setOpen(true);
    frames(2);
    const PresencePose entering = a->presence()->pose();
    EXPECT_EQ(entering.scale, 1);
    EXPECT_EQ(entering.offsetY, 0);
    EXPECT_GT(entering.opacity, 0);
    EXPECT_LT(entering.opacity, 1);
    settle();
    a->setOpen(false);
    frames(2);
    EXPECT_LT(a->presence()->pose().scale, 1);
}

TEST_F(LayerTest, APanelOutsideAnyLayerReadsOpacityOne)
{
    VerrinPresence* presence = VerrinAnchoredLayer::opacityOf(other);
    EXPECT_EQ(presence->opacity(), 1);
    EXPECT_FALSE(presence->isRunning());
}

TEST_F(LayerTest, ThePanelTakesTheWindowsThemeNotTheScopeOfItsView)
{
    addSheet(QStringLiteral("[data-tint='red'] { --verrin-text: #ff0000; }"));
    auto* scoped = new QWidget(window.get());
    new VerrinScope(scoped, {{"tint", "red"}});
    auto* button = new QPushButton(QStringLiteral("Scoped"), scoped);
    Probe probe;
    VerrinAnchoredLayer* layer = makeLayer(button, probe);
    show();
    open(layer);
    EXPECT_EQ(VerrinTheme::of(button)->color("verrin-text"), (Color{1, 0, 0, 1}));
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
    QPointer<QWidget> box = a->panelBox();
    QPointer<VerrinAnchoredLayer> layer = a;
    switch (GetParam()) {
    case Gone::layer: delete a; break;
    case Gone::child: delete trigger; break;
    case Gone::window: window.reset(); break;
    case Gone::childFromDismiss:
        a->setOnDismiss([this]() { delete trigger; });
        QTest::mouseClick(other, Qt::LeftButton);
        break;
    case Gone::childDuringExit:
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
    EXPECT_FALSE(box);
}

INSTANTIATE_TEST_SUITE_P(Ways, LayerGoneTest,
                         ::testing::Values(Gone::layer, Gone::child, Gone::window, Gone::childFromDismiss,
                                           Gone::childDuringExit));

TEST(PanelTextStyle, TakesTheSansFamiliesOverTheBase)
{
    struct Case {
        const char* families;
        QString family;
        QStringList fallbacks;
    };
    const TextStyle base{true, std::nullopt, 0, 400, 0, std::nullopt, true, std::nullopt, {}, QStringLiteral("Base"),
                         QStringList{QStringLiteral("Base Fallback")}};
    for (const Case& c : {Case{"'One'", "One", {"Base Fallback"}},
                          Case{"'One', Two, Three", "One", {"Two", "Three", "Base Fallback"}}}) {
        const auto sheet = TokenSheet::parse(QStringLiteral(":root { --verrin-font-sans: %1; --verrin-text: #112233; }")
                                                 .arg(QLatin1String(c.families)));
        const auto tokens = Tokens::root(sheet, {});
        const TextStyle style = verrinPanelTextStyle(*tokens, base);
        EXPECT_EQ(style.fontFamily, c.family);
        EXPECT_EQ(style.fontFamilyFallback, c.fallbacks);
        EXPECT_EQ(style.color, tokens->color("verrin-text"));
    }
}

TEST(GlassFilter, BlursByTheLargeBlurThenSaturates)
{
    const auto tokens = Tokens::root(
        TokenSheet::parse(QStringLiteral(":root { --verrin-blur-lg: 20px; --verrin-glass-saturate: 1.5; }")), {});
    const BackdropFilter filter = verrinGlassFilter(*tokens);
    EXPECT_EQ(filter.sigma, 20);
    EXPECT_EQ(filter.matrix, saturateFilter(1.5));
}

}  // namespace
