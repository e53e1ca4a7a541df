// The kit's overlay scroll bar: no classic bar, no room taken, a thumb that
// follows the scroll and can be dragged, and nothing while nothing scrolls.

#include "components/overlay_scroll.h"
#include "kit_fixture.h"

#include <QScrollArea>
#include <QScrollBar>

using namespace verrin;
using verrin::test::KitFixture;

namespace {

// The window filled by a frameless scroll area whose content is five times its height.
class OverlayScrollTest : public KitFixture {
protected:
    void SetUp() override
    {
        area = new QScrollArea(window.get());
        area->setFrameShape(QFrame::NoFrame);
        area->setWidgetResizable(true);
        area->setGeometry(window->rect());
        content = new QWidget();
        content->setMinimumHeight(1200);
        area->setWidget(content);
        bar = VerrinOverlayScrollBar::install(area);
        show();
    }

    QScrollArea* area = nullptr;
    QWidget* content = nullptr;
    VerrinOverlayScrollBar* bar = nullptr;
};

TEST_F(OverlayScrollTest, LiesOverTheContentWithoutTheClassicBar)
{
    EXPECT_EQ(VerrinOverlayScrollBar::install(area), bar) << "installed once";
    EXPECT_FALSE(area->verticalScrollBar()->isVisible());
    EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
    EXPECT_EQ(area->viewport()->width(), area->width()) << "the bar takes no room";
    ASSERT_TRUE(bar->isVisible());
    EXPECT_LE(bar->width(), 12);
    EXPECT_EQ(bar->geometry().right(), area->viewport()->geometry().right());
    EXPECT_EQ(bar->height(), area->viewport()->height());
    // The thumb is drawn: a grab over it shows something darker than the page.
    const QImage image = window->grab().toImage();
    const QPoint inThumb = bar->mapTo(window.get(), bar->thumb().center().toPoint()) * image.devicePixelRatio();
    EXPECT_LT(image.pixelColor(inThumb).lightness(), 230);
}

TEST_F(OverlayScrollTest, TheThumbFollowsTheScrollAndADragScrolls)
{
    const QRectF top = bar->thumb();
    ASSERT_FALSE(top.isEmpty());
    EXPECT_NEAR(top.height() / (bar->height() - 4), double(area->viewport()->height()) / 1200, 0.02);
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    EXPECT_NEAR(bar->thumb().bottom(), bar->height() - 2, 1);

    // Dragged back up by half its travel: the content scrolls half way.
    const QRectF end = bar->thumb();
    const QPoint grab = end.center().toPoint();
    const int travel = int((bar->height() - 4 - end.height()) / 2);
    QTest::mousePress(bar, Qt::LeftButton, {}, grab);
    QMouseEvent move(QEvent::MouseMove, QPointF(grab - QPoint(0, travel)), bar->mapToGlobal(QPointF(grab - QPoint(0, travel))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(bar, &move);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, grab - QPoint(0, travel));
    const QScrollBar* native = area->verticalScrollBar();
    EXPECT_NEAR(native->value(), native->maximum() / 2, native->maximum() / 20);
}

TEST_F(OverlayScrollTest, NothingShowsWhileNothingScrolls)
{
    content->setMinimumHeight(10);
    velan::test::drainEvents();
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(bar->thumb().isEmpty());
    content->setMinimumHeight(1200);
    velan::test::drainEvents();
    EXPECT_TRUE(bar->isVisible());
}

}  // namespace
