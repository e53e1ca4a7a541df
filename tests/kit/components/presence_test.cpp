// The presence transition of a layer's panel: the exit plays before the panel
// leaves, a reopening reverses from where it is, the entry grows from the edge
// facing the anchor, reduced motion only fades, and panels outside any layer
// stand at rest.

#include "layer_fixture.h"

using namespace verrin;
using verrin::test::flushLayer;

namespace {

class PresenceTest : public test::LayerFixture {};

TEST_F(PresenceTest, ClosingPlaysTheExitThenLeavesTheOverlay)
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

TEST_F(PresenceTest, ReopeningDuringTheExitReversesFromWhereThePanelIs)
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

TEST_F(PresenceTest, EntryGrowsFromTheEdgeFacingTheAnchor)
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

TEST_F(PresenceTest, ReducedMotionFadesInWithoutScaleOrOffset)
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

TEST_F(PresenceTest, APanelOutsideAnyLayerReadsOpacityOne)
{
    VerrinPresence* presence = VerrinAnchoredLayer::opacityOf(other);
    EXPECT_EQ(presence->opacity(), 1);
    EXPECT_FALSE(presence->isRunning());
}

}  // namespace
