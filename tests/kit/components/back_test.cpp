// Back requests: layers close in back order, the mouse's back button and Escape
// that nothing took are requests, and handlers come after the layers.

#include "layer_fixture.h"

using namespace verrin;
using verrin::test::EscapeTaker;

namespace {

// Opens one or two layers in a shown window, sends them back requests by key, mouse button or
// direct call, and reads the probes' counters to see who took each one. Keys go only to a window
// that was activated first. VerrinBack::request() returns true when a layer or handler took the
// request and false once none is left.
class BackTest : public test::LayerFixture {};

TEST_F(BackTest, TwoLayersCloseInBackOrder)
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
    // Only the last opened layer listens; when b closes, a takes over.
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

TEST_F(BackTest, TheMouseBackButtonIsABackRequest)
{
    show();
    open(a);
    QTest::mouseClick(other, Qt::BackButton);
    EXPECT_EQ(probeA.backs, 1);
    // The click lands on another widget, yet it counts as a back and not as a dismissal.
    EXPECT_EQ(probeA.dismissed, 0);
    EXPECT_FALSE(a->isOpen());
}

TEST_F(BackTest, EscapeTakenBelowIsNoBackRequest)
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

TEST_F(BackTest, BackHandlersComeAfterTheLayers)
{
    QObject owner;
    int handled = 0;
    // The lambda holds `handled` by reference, so it must not run after the test returns.
    VerrinBack::addHandler(&owner, [&]() {
        ++handled;
        return true;
    });
    show();
    open(a);
    EXPECT_TRUE(VerrinBack::request());
    EXPECT_EQ(probeA.backs, 1);
    EXPECT_EQ(handled, 0);
    // The first request closed the layer, so this one reaches the handler.
    EXPECT_TRUE(VerrinBack::request());
    EXPECT_EQ(handled, 1);
}

}  // namespace
