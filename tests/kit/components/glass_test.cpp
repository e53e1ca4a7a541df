// The backdrop grab and filter, on rendered pixels.

#include "components/glass.h"
#include "run_task.h"
#include "test_names.h"
#include "tokens/sheet.h"
#include "tokens/tokens.h"

#include <QPainter>
#include <QScreen>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

using namespace verrin;

namespace {

QWidget* solid(QWidget* parent, const QRect& geometry, const QColor& color)
{
    auto* w = new QWidget(parent);
    w->setAutoFillBackground(true);
    QPalette palette;
    palette.setColor(QPalette::Window, color);
    w->setPalette(palette);
    w->setGeometry(geometry);
    return w;
}

// A white window with a red block whose right edge runs down the middle at x = 100.
struct Scene {
    QWidget window;
    QWidget* block;
    Scene()
    {
        window.resize(200, 120);
        window.setAutoFillBackground(true);
        QPalette palette;
        palette.setColor(QPalette::Window, Qt::white);
        window.setPalette(palette);
        block = solid(&window, QRect(0, 0, 100, 120), QColor(255, 0, 0));
    }
};

TEST(Backdrop, GrabsOnlyWhatLiesUnderThePanel)
{
    Scene scene;
    auto* panel = new QWidget(&scene.window);
    panel->setGeometry(50, 20, 100, 80);
    solid(panel, QRect(0, 0, 20, 20), QColor(0, 255, 0));            // the panel's own child
    solid(&scene.window, QRect(140, 90, 60, 30), QColor(0, 0, 255));  // a sibling above the panel
    scene.window.show();

    const QImage under = grabBehind(panel, panel->rect());
    ASSERT_EQ(under.size(), QSize(100, 80));
    EXPECT_EQ(under.pixelColor(10, 10), QColor(255, 0, 0));   // the block, not the child
    EXPECT_EQ(under.pixelColor(70, 40), QColor(Qt::white));   // the window
    EXPECT_EQ(under.pixelColor(95, 75), QColor(Qt::white));   // not the sibling above
}

TEST(Backdrop, BlursAndSaturatesInsideItsShapeOnly)
{
    Scene scene;
    auto* glass = new VerrinBackdrop(16, true, nullptr, &scene.window);
    glass->setGeometry(60, 20, 80, 80);
    BackdropFilter filter;
    filter.sigma = 4;
    filter.matrix = saturateFilter(0);
    glass->setFilter(filter);
    scene.window.show();

    const QImage shot = scene.window.grab().toImage();
    // Across the block's edge the colours run into each other, in grey.
    const QColor left = shot.pixelColor(98, 60), right = shot.pixelColor(102, 60);
    EXPECT_EQ(left.red(), left.green());
    EXPECT_GT(right.red(), 0);
    EXPECT_LT(right.red(), 255);
    EXPECT_GT(left.red(), right.red() - 255);
    EXPECT_LT(left.red(), 255);
    // Outside the rounded corner nothing changed.
    EXPECT_EQ(shot.pixelColor(61, 21), QColor(255, 0, 0));
    EXPECT_EQ(shot.pixelColor(50, 60), QColor(255, 0, 0));

    glass->setEnabledFilter(false);
    const QImage plain = scene.window.grab().toImage();
    EXPECT_EQ(plain.pixelColor(98, 60), QColor(255, 0, 0));
    EXPECT_EQ(plain.pixelColor(102, 60), QColor(Qt::white));
}

TEST(Backdrop, ReadsItsFilterFromTheTokens)
{
    auto sheet = TokenSheet::parse(QStringLiteral(":root { --verrin-blur-sm: 12px; --verrin-glass-saturate: 1.8; }"));
    const auto tokens = Tokens::root(sheet, {});
    const BackdropFilter filter = VerrinBackdrop::filterOf(*tokens);
    EXPECT_EQ(filter.sigma, 12);
    ASSERT_TRUE(filter.matrix);
    EXPECT_EQ(*filter.matrix, saturateFilter(1.8));
}

TEST(GlassBackdrop, FilterFollowsTheStrength)
{
    EXPECT_FALSE(GlassBackdrop(10, 2, 8, 0).filter());
    const auto plain = GlassBackdrop(10, 1, 8, 1).filter();
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->sigma, 10);
    EXPECT_FALSE(plain->matrix);
    const auto half = GlassBackdrop(10, 3, 8, 0.5).filter();
    ASSERT_TRUE(half && half->matrix);
    EXPECT_EQ(*half->matrix, saturateFilter(2));
}

// A glass surface that shows only its kept backdrop, with a child of its own.
class KeptSurface : public QWidget {
public:
    explicit KeptSurface(QWidget* parent, KeptBackdrop::Source source = KeptBackdrop::Source::grab)
        : QWidget(parent), kept(new KeptBackdrop(this, BackdropFilter{4, std::nullopt}, source)),
          child(new QWidget(this))
    {
        child->setGeometry(4, 4, 10, 10);
    }

    KeptBackdrop* kept;
    QWidget* child;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        kept->paint(p, 8);
    }
};

// A white window: under the surface a red block (x < 150) holding a part of its own
// and, hidden, a green block; above the surface a blue block; far off, a grey one.
// Grabs of what lies behind are counted.
class KeptScene : public ::testing::Test {
public:
    explicit KeptScene(KeptBackdrop::Source source = KeptBackdrop::Source::grab)
    {
        before = KeptBackdrop::setGrab([this](QWidget* surface, const QRect& area) {
            ++grabs;
            return grabBehind(surface, area);
        });
        window.resize(300, 200);
        window.setAutoFillBackground(true);
        QPalette palette;
        palette.setColor(QPalette::Window, Qt::white);
        window.setPalette(palette);
        under = solid(&window, QRect(0, 0, 150, 200), Qt::red);
        deep = solid(under, QRect(110, 60, 40, 60), Qt::red);
        hidden = solid(&window, QRect(70, 50, 40, 70), Qt::green);
        hidden->hide();
        far = solid(&window, QRect(250, 150, 50, 50), Qt::gray);
        surface = new KeptSurface(&window, source);
        surface->setGeometry(60, 60, 120, 48);
        above = solid(&window, QRect(160, 90, 30, 30), Qt::blue);
    }
    ~KeptScene() override { KeptBackdrop::setGrab(before); }

    void show()
    {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        velan::test::drainEvents();
    }

    // What the window shows now, read without painting it again.
    QImage onScreen() const
    {
        velan::test::drainEvents();
        return window.screen()->grabWindow(window.winId()).toImage();
    }

    // Away from the edges of what lies behind, so the blur leaves its colour as it is.
    QPoint middle() const { return surface->geometry().center() - QPoint(30, 0); }

    static void recolour(QWidget* w, const QColor& color)
    {
        QPalette palette = w->palette();
        palette.setColor(QPalette::Window, color);
        w->setPalette(palette);
    }

    KeptBackdrop::Grab before;
    int grabs = 0;
    QWidget window;
    QWidget* under;
    QWidget* deep;
    QWidget* hidden;
    QWidget* far;
    KeptSurface* surface;
    QWidget* above;
};

TEST_F(KeptScene, BlursInsideItsShapeAndShowsWhatLiesBehindOutside)
{
    show();
    const QImage shot = onScreen();
    // Across the block's edge at x = 150 the colours run into each other.
    const QColor edge = shot.pixelColor(150, 84);
    EXPECT_GT(edge.red(), 0);
    EXPECT_GT(edge.green(), 0);
    EXPECT_LT(edge.green(), 255);
    // In the rounded corner what lies behind shows as it is; a child of the block is no part of it.
    EXPECT_EQ(shot.pixelColor(61, 61), QColor(Qt::red));
    EXPECT_EQ(shot.pixelColor(165, 95), QColor(Qt::blue));  // the block above still covers it
    EXPECT_EQ(grabs, 1);
}

struct KeptCase {
    std::string name;
    std::function<void(KeptScene&)> act;
    bool grabsAgain;
    // What the surface shows afterwards at `at` from its middle; none when it stays as it was.
    std::optional<QColor> shows;
    QPoint at;
};

void PrintTo(const KeptCase& c, std::ostream* out)
{
    *out << c.name;
}

class KeptBackdropChanges : public KeptScene, public ::testing::WithParamInterface<KeptCase> {};

TEST_P(KeptBackdropChanges, GrabsAgainOnlyWhenWhatLiesBehindChanges)
{
    const KeptCase& c = GetParam();
    show();
    ASSERT_EQ(onScreen().pixelColor(middle() + c.at), QColor(Qt::red));
    grabs = 0;
    c.act(*this);
    const QImage shot = onScreen();
    if (c.grabsAgain)
        EXPECT_GE(grabs, 1);
    else
        EXPECT_EQ(grabs, 0);
    EXPECT_EQ(shot.pixelColor(middle() + c.at), c.shows.value_or(QColor(Qt::red)));
    // Nothing is grabbed again once the change is taken in.
    grabs = 0;
    surface->update();
    surface->child->update();
    velan::test::drainEvents();
    EXPECT_EQ(grabs, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeptBackdropChanges,
    ::testing::Values(
        KeptCase{"its own repaint", [](KeptScene& s) { s.surface->repaint(); }, false, std::nullopt, {}},
        KeptCase{"its child repaints", [](KeptScene& s) { s.surface->child->repaint(); }, false, std::nullopt, {}},
        KeptCase{"a block above repaints", [](KeptScene& s) { KeptScene::recolour(s.above, Qt::yellow); }, false,
                 std::nullopt, {}},
        KeptCase{"a block far off repaints", [](KeptScene& s) { KeptScene::recolour(s.far, Qt::black); }, false,
                 std::nullopt, {}},
        KeptCase{"the block under it repaints", [](KeptScene& s) { KeptScene::recolour(s.under, Qt::cyan); }, true,
                 QColor(Qt::cyan), {}},
        KeptCase{"a part of the block under it repaints",
                 [](KeptScene& s) { KeptScene::recolour(s.deep, Qt::magenta); }, true, QColor(Qt::magenta), {40, 0}},
        KeptCase{"a block under it shows", [](KeptScene& s) { s.hidden->show(); }, true, QColor(Qt::green), {}},
        KeptCase{"it moves", [](KeptScene& s) { s.surface->move(170, 60); }, true, QColor(Qt::white), {}},
        KeptCase{"it resizes", [](KeptScene& s) { s.surface->resize(100, 40); }, true, std::nullopt, {}}),
    velan::test::NamedBy<&KeptCase::name>());

TEST_F(KeptScene, ChangesOfOneFrameGrabOnce)
{
    show();
    grabs = 0;
    recolour(under, Qt::cyan);
    recolour(deep, Qt::darkCyan);
    surface->move(62, 60);
    EXPECT_EQ(onScreen().pixelColor(middle()), QColor(Qt::cyan));
    EXPECT_EQ(grabs, 1);
}

// A see-through surface reads what the window painted under it back from the backing store:
// nothing behind it is rendered again, and it is blurred again only when what was painted changed.
class PaintedBackdropChanges : public KeptScene, public ::testing::WithParamInterface<KeptCase> {
public:
    PaintedBackdropChanges() : KeptScene(KeptBackdrop::Source::painted) {}
};

TEST_P(PaintedBackdropChanges, FollowsWhatIsPaintedUnderItWithoutRenderingItAgain)
{
    const KeptCase& c = GetParam();
    show();
    ASSERT_EQ(onScreen().pixelColor(middle() + c.at), QColor(Qt::red));
    EXPECT_FALSE(surface->testAttribute(Qt::WA_OpaquePaintEvent)) << "the window paints what lies under it";
    grabs = 0;
    const int refreshes = surface->kept->refreshes();
    c.act(*this);
    const QImage shot = onScreen();
    EXPECT_EQ(grabs, 0) << "nothing behind it is rendered a second time";
    EXPECT_EQ(surface->kept->refreshes() > refreshes, c.grabsAgain);
    EXPECT_EQ(shot.pixelColor(middle() + c.at), c.shows.value_or(QColor(Qt::red)));
    // Painted again over the same pixels, it keeps its blur.
    const int settled = surface->kept->refreshes();
    surface->update();
    surface->child->update();
    velan::test::drainEvents();
    EXPECT_EQ(surface->kept->refreshes(), settled);
    EXPECT_EQ(onScreen().pixelColor(middle() + c.at), c.shows.value_or(QColor(Qt::red)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PaintedBackdropChanges,
    ::testing::Values(
        KeptCase{"its own repaint", [](KeptScene& s) { s.surface->repaint(); }, false, std::nullopt, {}},
        KeptCase{"its child repaints", [](KeptScene& s) { s.surface->child->repaint(); }, false, std::nullopt, {}},
        KeptCase{"a block above repaints",
                 [](KeptScene& s) { KeptScene::recolour(s.above, Qt::yellow); },
                 false,
                 std::nullopt,
                 {}},
        KeptCase{"a block far off repaints",
                 [](KeptScene& s) { KeptScene::recolour(s.far, Qt::black); },
                 false,
                 std::nullopt,
                 {}},
        KeptCase{"the block under it repaints",
                 [](KeptScene& s) { KeptScene::recolour(s.under, Qt::cyan); },
                 true,
                 QColor(Qt::cyan),
                 {}},
        KeptCase{"a part of the block under it repaints",
                 [](KeptScene& s) { KeptScene::recolour(s.deep, Qt::magenta); },
                 true,
                 QColor(Qt::magenta),
                 {40, 0}},
        KeptCase{"a block under it shows", [](KeptScene& s) { s.hidden->show(); }, true, QColor(Qt::green), {}}),
    velan::test::NamedBy<&KeptCase::name>());

}  // namespace
