// Anchored positioning: the placement table (flip, shift, clamp, rounding, arrow
// offsets) and a panel that follows its anchor around the window.

#include "components/anchored.h"
#include "kit_fixture.h"

#include <QApplication>
#include <QPushButton>

using namespace verrin;
using verrin::test::KitFixture;

namespace {

struct PlacementCase {
    const char* name;
    QSizeF panel;
    Placement placement;
    QRectF anchor;  // left, top, width, height
    AnchoredPosition expected;
};

constexpr double kW = 400, kH = 300;

class AnchoredPositionTable : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(AnchoredPositionTable, PlacesThePanel)
{
    const PlacementCase& c = GetParam();
    const AnchoredPosition got = computeAnchoredPosition(c.panel, c.placement, c.anchor, QSizeF(kW, kH));
    EXPECT_EQ(got, c.expected) << c.name << ": " << got.toString().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnchoredPositionTable,
    ::testing::Values(
        // Room below: stays, starts at the anchor's left edge.
        PlacementCase{"below", {100, 50}, Placement::bottomStart, {50, 20, 80, 20},
                      {50, 48, PhysicalSide::bottom, Placement::bottomStart, 40}},
        // Near the bottom with room above: flips to the top, keeping the alignment.
        PlacementCase{"flip up", {100, 50}, Placement::bottomStart, {50, 250, 100, 20},
                      {50, 192, PhysicalSide::top, Placement::topStart, 50}},
        // No room below and none above: stays below and runs past the edge.
        PlacementCase{"no room", {100, 250}, Placement::bottom, {150, 40, 100, 20},
                      {150, 68, PhysicalSide::bottom, Placement::bottom, 50}},
        // Exactly the margin above: fits, stays on top.
        PlacementCase{"top fits exactly", {100, 50}, Placement::top, {150, 66, 100, 20},
                      {150, 8, PhysicalSide::top, Placement::top, 50}},
        // Overflowing below with exactly the margin above: no flip.
        PlacementCase{"no flip at the margin", {100, 50}, Placement::bottom, {150, 66, 100, 184},
                      {150, 258, PhysicalSide::bottom, Placement::bottom, 50}},
        // Top without room and room below: flips down.
        PlacementCase{"flip down", {100, 50}, Placement::topEnd, {150, 20, 100, 20},
                      {150, 48, PhysicalSide::bottom, Placement::bottomEnd, 50}},
        // Left without room, room on the right: flips right.
        PlacementCase{"flip right", {100, 50}, Placement::leftStart, {20, 100, 40, 20},
                      {68, 100, PhysicalSide::right, Placement::rightStart, 10}},
        // Right without room, room on the left: flips left.
        PlacementCase{"flip left", {100, 50}, Placement::right, {340, 100, 40, 20},
                      {232, 85, PhysicalSide::left, Placement::left, 25}},
        // An anchor at the right edge: clamped to the margin.
        PlacementCase{"clamp right", {100, 50}, Placement::bottomStart, {360, 20, 40, 20},
                      {292, 48, PhysicalSide::bottom, Placement::bottomStart, 88}},
        // Wider than the room between the margins: starts at the margin.
        PlacementCase{"too wide", {390, 50}, Placement::bottomEnd, {300, 20, 40, 20},
                      {8, 48, PhysicalSide::bottom, Placement::bottomEnd, 312}},
        // Taller than its anchor at the very top: clamped to the margin; the arrow keeps the anchor's centre.
        PlacementCase{"right at the top", {100, 80}, Placement::right, {10, 0, 40, 20},
                      {58, 8, PhysicalSide::right, Placement::right, 2}},
        // Whole pixels: 10.5 goes up, 10.49 goes down, -0.5 goes to 0.
        PlacementCase{"round half up", {10, 20}, Placement::bottom, {10, 100, 11, 20},
                      {11, 128, PhysicalSide::bottom, Placement::bottom, 5}},
        PlacementCase{"round down", {100, 20}, Placement::bottomStart, {20, -20, 40, 22.49},
                      {20, 10, PhysicalSide::bottom, Placement::bottomStart, 20}},
        PlacementCase{"round minus a half", {100, 20}, Placement::bottomStart, {20, -20, 40, 11.5},
                      {20, 0, PhysicalSide::bottom, Placement::bottomStart, 20}}),
    [](const ::testing::TestParamInfo<PlacementCase>& info) {
        QString name = QString::fromLatin1(info.param.name);
        name.replace(QLatin1Char(' '), QLatin1Char('_'));
        return name.toStdString();
    });

TEST(AnchoredPosition, ArrowOffsetIsUnroundedUntilProjected)
{
    // The anchor's centre at 100.25 and the panel at 60: 40.25, rounded when projected.
    const QRectF anchor(60, 20, 80.5, 20);
    const AnchoredPosition p = computeAnchoredPosition({200, 50}, Placement::bottomStart, anchor, {kW, kH});
    EXPECT_DOUBLE_EQ(p.arrowOffset, 40.25);
    EXPECT_EQ(projectArrowOffset(anchor, p), 40);
    // After a clamp the offset can pass the panel's edge; it is reported as it is.
    const QRectF atEdge(380, 20, 20, 20);
    const AnchoredPosition clamped = computeAnchoredPosition({100, 50}, Placement::bottomEnd, atEdge, {kW, kH});
    EXPECT_EQ(clamped.x, 292);
    EXPECT_EQ(projectArrowOffset(atEdge, clamped), 98);
}

TEST(AnchoredPosition, NamesAndTextForms)
{
    EXPECT_EQ(cssName(Placement::bottomEnd), "bottom-end");
    EXPECT_EQ(cssName(Placement::left), "left");
    EXPECT_EQ(toString(Placement::bottomEnd), "Placement.bottomEnd");
    EXPECT_EQ(toString(PhysicalSide::top), "PhysicalSide.top");
    EXPECT_EQ(toString(AnchorSide::right), "AnchorSide.right");
    EXPECT_EQ(toString(AnchorAlignment::center), "AnchorAlignment.center");
    EXPECT_EQ(placementOf(PhysicalSide::top, alignmentOf(Placement::bottomEnd)), Placement::topEnd);
    const AnchoredPosition p{120, 48, PhysicalSide::bottom, Placement::bottomStart, 12.5};
    EXPECT_EQ(p.toString(), "AnchoredPosition(bottom-start at 120.0, 48.0, arrow 12.5)");
    EXPECT_EQ(p.withArrowOffset(-3).toString(), "AnchoredPosition(bottom-start at 120.0, 48.0, arrow -3.0)");
    EXPECT_EQ(qHash(p), qHash(AnchoredPosition(p)));
    EXPECT_NE(p, p.withArrowOffset(0));
}

// A panel of a fixed size, as a built panel would be.
class AnchoredPanel : public QWidget {
public:
    AnchoredPanel(QSize size, QWidget* parent) : QWidget(parent), m_size(size) {}
    QSize sizeHint() const override { return m_size; }

private:
    QSize m_size;
};

class AnchoredTest : public KitFixture {
protected:
    AnchoredTest()
    {
        anchor = new QPushButton("Anchor", window.get());
        anchor->setGeometry(40, 30, 80, 24);
        panel = new AnchoredPanel({120, 60}, window.get());
        anchored = new VerrinAnchored(panel, WidgetAnchor::of(anchor), Placement::bottomStart);
        anchored->setOnPosition([this](const AnchoredPosition& p) { reports.append(p); });
    }

    QPushButton* anchor;
    AnchoredPanel* panel;
    VerrinAnchored* anchored;
    QList<AnchoredPosition> reports;
};

TEST_F(AnchoredTest, PlacesThePanelAndReportsOnce)
{
    show();
    anchored->layoutNow();
    velan::test::drainEvents();
    EXPECT_EQ(panel->geometry(), QRect(40, 62, 120, 60));
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0].placement, Placement::bottomStart);
    EXPECT_EQ(reports[0].arrowOffset, 40);
}

TEST_F(AnchoredTest, FollowsTheAnchorAndReportsOnlyChanges)
{
    show();
    anchored->layoutNow();
    velan::test::drainEvents();
    reports.clear();

    // Sideways: the panel follows; placement and arrow are the same, so nothing is reported.
    anchor->move(100, 30);
    velan::test::drainEvents();
    EXPECT_EQ(panel->pos(), QPoint(100, 62));
    EXPECT_TRUE(reports.isEmpty());

    // Down to the bottom: the panel flips above and that is reported.
    anchor->move(100, 200);
    velan::test::drainEvents();
    EXPECT_EQ(panel->pos(), QPoint(100, 200 - 8 - 60));
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0].side, PhysicalSide::top);

    // The window shrinks: the panel is clamped inside it again.
    window->resize(150, 240);
    velan::test::drainEvents();
    EXPECT_EQ(panel->x(), 150 - 120 - 8);
}

TEST_F(AnchoredTest, StaysWhereItWasWhenTheAnchorCannotBeMeasured)
{
    show();
    anchored->layoutNow();
    velan::test::drainEvents();
    const QPoint before = panel->pos();
    anchor->hide();
    velan::test::drainEvents();
    EXPECT_FALSE(WidgetAnchor(anchor).rect());
    EXPECT_EQ(panel->pos(), before);
    // The anchor's widget is gone altogether.
    delete anchor;
    anchored->placeNow();
    EXPECT_EQ(panel->pos(), before);
}

TEST_F(AnchoredTest, ANewPlacementReportsAgain)
{
    show();
    anchored->layoutNow();
    velan::test::drainEvents();
    reports.clear();
    anchored->setPlacement(Placement::bottomEnd);
    anchored->setPlacement(Placement::bottomStart);
    velan::test::drainEvents();
    // The same result as before, told again after the refresh.
    ASSERT_FALSE(reports.isEmpty());
    EXPECT_EQ(reports.last().placement, Placement::bottomStart);
}

TEST_F(AnchoredTest, ConstraintsBoundThePanelsSize)
{
    show();
    anchored->setPanelConstraints({150, 200, 0, 40});
    EXPECT_EQ(panel->size(), QSize(150, 40));
    anchored->setPanelConstraints({0, 100, 0, 1000});
    EXPECT_EQ(panel->size(), QSize(100, 60));
}

TEST(WidgetAnchor, MeasuresHoldsAndFocusesOnlyItsOwnWidget)
{
    QWidget window;
    window.resize(200, 100);
    auto* box = new QWidget(&window);
    box->setGeometry(20, 10, 100, 40);
    auto* inner = new QPushButton("Inner", box);
    inner->setGeometry(5, 5, 60, 20);
    auto* other = new QPushButton("Other", &window);
    other->setGeometry(130, 10, 60, 20);

    const WidgetAnchor anchor(box);
    // Not laid out yet: no rectangle and nothing held, but focus still searches.
    EXPECT_FALSE(anchor.rect());
    EXPECT_FALSE(anchor.holds(hitPathOf(inner)));

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(*anchor.rect(), QRectF(20, 10, 100, 40));
    EXPECT_TRUE(anchor.holds(hitPathOf(inner)));
    EXPECT_TRUE(anchor.holds(hitPathOf(box)));
    EXPECT_FALSE(anchor.holds(hitPathOf(other)));
    EXPECT_TRUE(anchor.equals(WidgetAnchor(box)));
    EXPECT_FALSE(anchor.equals(WidgetAnchor(other)));

    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    other->setFocus();
    EXPECT_TRUE(anchor.focus());
    EXPECT_EQ(QApplication::focusWidget(), inner);
    inner->setFocusPolicy(Qt::NoFocus);
    EXPECT_FALSE(anchor.focus());
}

}  // namespace
