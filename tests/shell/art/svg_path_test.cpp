// The path data parser against hand-built paths, its error messages, and the path cache.

#include "shell/art/svg_path.h"

#include <QLineF>
#include <functional>
#include <gtest/gtest.h>

using namespace velan;

namespace {

// Used for failure messages. QPainterPath stores a cubic as three elements, so one curve prints as
// a "C" followed by two "d" entries.
std::string describe(const QPainterPath& path)
{
    std::string out;
    for (int i = 0; i < path.elementCount(); ++i) {
        const auto e = path.elementAt(i);
        const char* kind = e.isMoveTo() ? "M" : e.isLineTo() ? "L" : e.isCurveTo() ? "C" : "d";
        out += kind + std::to_string(e.x) + "," + std::to_string(e.y) + " ";
    }
    return out;
}

void expectSamePath(const QPainterPath& got, const QPainterPath& want, const QString& text)
{
    // Unequal counts end the helper here, before the loop could read past the shorter path. Only
    // the helper returns, so the caller goes on with its next text.
    ASSERT_EQ(got.elementCount(), want.elementCount())
        << text.toStdString() << "\n got  " << describe(got) << "\n want " << describe(want);
    for (int i = 0; i < got.elementCount(); ++i) {
        const auto a = got.elementAt(i), b = want.elementAt(i);
        EXPECT_EQ(a.type, b.type) << text.toStdString() << " element " << i;
        EXPECT_NEAR(a.x, b.x, 1e-9) << text.toStdString() << " element " << i;
        EXPECT_NEAR(a.y, b.y, 1e-9) << text.toStdString() << " element " << i;
    }
    // The rule is checked against the constant, so a parser that left Qt's default odd-even rule
    // would fail even with the right elements.
    EXPECT_EQ(got.fillRule(), Qt::WindingFill);
}

struct Case {
    const char* text;
    std::function<void(QPainterPath&)> draw;
};

TEST(SvgPath, CommandsMakeTheExpectedPaths)
{
    const Case cases[] = {
        // the repeated pair after m is a relative line
        {"m0 0 10 10", [](QPainterPath& p) { p.moveTo(0, 0); p.lineTo(10, 10); }},
        {"M1 2 3 4", [](QPainterPath& p) { p.moveTo(1, 2); p.lineTo(3, 4); }},
        {"M12 8h.01", [](QPainterPath& p) { p.moveTo(12, 8); p.lineTo(12.01, 8); }},
        {"M1 1H5V7h-2v-3L0 0l1 1", [](QPainterPath& p) {
             // H and V change one coordinate and keep the other: H5 leads to (5, 1), V7 to (5, 7),
             // h-2 to (3, 7) and v-3 to (3, 4).
             p.moveTo(1, 1); p.lineTo(5, 1); p.lineTo(5, 7); p.lineTo(3, 7); p.lineTo(3, 4);
             p.lineTo(0, 0); p.lineTo(1, 1);
         }},
        // relative controls are taken from the point where the command began
        {"M10 10c1 1 2 2 3 3s4 4 5 5", [](QPainterPath& p) {
             p.moveTo(10, 10); p.cubicTo(11, 11, 12, 12, 13, 13);
             // The first control is the last one, (12, 12), mirrored in the current point (13,
             // 13). The rest of s is added to (13, 13), which gives (17, 17) and (18, 18).
             p.cubicTo(14, 14, 17, 17, 18, 18);
         }},
        // S without a cubic before it starts its curve at the current point
        {"M0 0L2 0S4 4 6 0", [](QPainterPath& p) {
             p.moveTo(0, 0); p.lineTo(2, 0); p.cubicTo(2, 0, 4, 4, 6, 0);
         }},
        {"M0 0Q5 10 10 0T20 0", [](QPainterPath& p) {
             // T mirrors the control (5, 10) in (10, 0), which gives (15, -10).
             p.moveTo(0, 0); p.quadTo(5, 10, 10, 0); p.quadTo(15, -10, 20, 0);
         }},
        // a line between breaks the reflection
        {"M0 0Q5 10 10 0L12 0T20 0", [](QPainterPath& p) {
             p.moveTo(0, 0); p.quadTo(5, 10, 10, 0); p.lineTo(12, 0); p.quadTo(12, 0, 20, 0);
         }},
        {"M2 2l3 0z m1 1 h1", [](QPainterPath& p) {
             // Closing moves the current point back to the start (2, 2), so m1 1 lands on (3, 3)
             // and not on (6, 3).
             p.moveTo(2, 2); p.lineTo(5, 2); p.closeSubpath(); p.moveTo(3, 3); p.lineTo(4, 3);
         }},
        // a zero radius makes the arc a line
        {"M5 5 a0 3 0 0 1 5 5", [](QPainterPath& p) { p.moveTo(5, 5); p.lineTo(10, 10); }},
        {"M1e2 0", [](QPainterPath& p) { p.moveTo(100, 0); }},
        {"M1.5.5-.5+2E-1", [](QPainterPath& p) { p.moveTo(1.5, 0.5); p.lineTo(-0.5, 0.2); }},
        {"\t M5.,6\n\r", [](QPainterPath& p) { p.moveTo(5, 6); }},
        {"", [](QPainterPath&) {}},
    };
    for (const Case& c : cases) {
        QPainterPath want;
        want.setFillRule(Qt::WindingFill);
        c.draw(want);
        expectSamePath(parseSvgPath(QString::fromUtf8(c.text)), want, QString::fromUtf8(c.text));
    }
}

// Takes 401 samples, both ends included, and returns the largest distance from the circle, inside
// or outside. It suits circular arcs only.
double maxDistanceFrom(const QPainterPath& path, QPointF centre, double radius)
{
    double worst = 0;
    for (int i = 0; i <= 400; ++i) {
        const QPointF p = path.pointAtPercent(i / 400.0);
        worst = std::max(worst, std::abs(QLineF(centre, p).length() - radius));
    }
    return worst;
}

TEST(SvgPath, ArcsBecomeCurvesOnTheEllipse)
{
    const QPainterPath circle = parseSvgPath("M2 12A10 10 0 1 0 22 12A10 10 0 1 0 2 12Z");
    EXPECT_LT(maxDistanceFrom(circle, {12, 12}, 10), 0.01);
    const QRectF box = circle.boundingRect();
    EXPECT_NEAR(box.left(), 2, 0.01);
    EXPECT_NEAR(box.top(), 2, 0.01);
    EXPECT_NEAR(box.width(), 20, 0.01);
    EXPECT_NEAR(box.height(), 20, 0.01);

    // Flags need no separator; sweep 1 runs clockwise on screen, so from (0, 0) to
    // (10, 0) with radius 5 the small half goes through (5, -5).
    const QPainterPath upper = parseSvgPath("M0 0a5 5 0 0110 0");
    // Halfway along a half circle is its top or bottom by symmetry. In "0110" the two flags take
    // one digit each and leave 10 as the x of the end.
    EXPECT_NEAR(upper.pointAtPercent(0.5).y(), -5, 0.01);
    EXPECT_NEAR(parseSvgPath("M0 0a5 5 0 0 0 10 0").pointAtPercent(0.5).y(), 5, 0.01);
    // Radii too small to reach the end grow until they do.
    const QPainterPath grown = parseSvgPath("M0 0A1 1 0 0 1 10 0");
    // The ends are 10 apart, so the radius grows from 1 to 5 and the centre falls midway, at (5,
    // 0).
    EXPECT_LT(maxDistanceFrom(grown, {5, 0}, 5), 0.01);
    // Large arc: three quarters of a circle around (0, 10).
    const QPainterPath large = parseSvgPath("M0 0A10 10 0 1 1 -10 10");
    EXPECT_LT(maxDistanceFrom(large, {0, 10}, 10), 0.01);
    EXPECT_NEAR(large.boundingRect().right(), 10, 0.01);
    // A rotated ellipse: x radius 10 along the diagonal.
    const QPainterPath turned = parseSvgPath("M0 0A10 5 45 1 1 0 0.001");
    const double reach = 10 / std::sqrt(2.0);
    // The end is almost the start, so the large arc is nearly the whole ellipse. Half its width is
    // the root of (10 cos 45)² + (5 sin 45)² = 50 + 12.5, about 7.9, which makes the box about
    // 15.8 wide.
    EXPECT_NEAR(turned.boundingRect().width(), 2 * std::sqrt(reach * reach + 12.5), 0.05);
    // An arc that ends where it starts draws nothing.
    EXPECT_EQ(parseSvgPath("M3 3A5 5 0 0 1 3 3").elementCount(), 1);
}

TEST(SvgPath, BadDataNamesThePlace)
{
    // Positions count from 0 and may equal the text's length when the data ends too soon, as 7
    // does for "M1 2 L3". For a point out of range it is the place after the last number read: in
    // "M1e308 0l1e308 0" the sum 2e308 is beyond a double, and the text ends at 16.
    const std::pair<const char*, const char*> cases[] = {
        {"M1e 0", "no number at 3 in \"M1e 0\""},
        {"10 10", "no command in \"10 10\""},
        {"M0 0 B1 1", "unknown command B in \"M0 0 B1 1\""},
        {"M1 2 L3", "no number at 7 in \"M1 2 L3\""},
        {"M1,", "no number at 3 in \"M1,\""},
        {"M1 2 L3 #", "no number at 8 in \"M1 2 L3 #\""},
        {"M- 1", "bad number \"-\" at 1 in \"M- 1\""},
        {"M. 1", "bad number \".\" at 1 in \"M. 1\""},
        {"M0 0A1 1 0 0", "no flag at 12 in \"M0 0A1 1 0 0\""},
        {"M0 0z 5 5", "no command at 6 in \"M0 0z 5 5\""},
        // Flags are "0" or "1", nothing else.
        {"M0 0A5 5 0 2 1 10 0", "bad flag \"2\" at 11 in \"M0 0A5 5 0 2 1 10 0\""},
        {"M0 0A5 5 0 0x 10 0", "bad flag \"x\" at 12 in \"M0 0A5 5 0 0x 10 0\""},
        // Finite numbers whose geometry is not: an arc too large to compute, a point made relative.
        {"M-1e308 0A1 1 0 0 1 1e308 0", "an arc out of range at 27 in \"M-1e308 0A1 1 0 0 1 1e308 0\""},
        {"M0 0A1e308 1e308 0 0 1 1e308 1e308", "an arc out of range at 34 in \"M0 0A1e308 1e308 0 0 1 1e308 1e308\""},
        {"M1e308 0l1e308 0", "a point out of range at 16 in \"M1e308 0l1e308 0\""},
        {"M0 0c0 0 0 0 1e308 0s1e308 0 1 1", "a point out of range at 28 in \"M0 0c0 0 0 0 1e308 0s1e308 0 1 1\""},
    };
    for (const auto& [text, message] : cases) {
        try {
            parseSvgPath(QString::fromUtf8(text));
            // Reached only if nothing was thrown. The message has to be compared too, so checking
            // the exception type alone would not do.
            ADD_FAILURE() << text << " parsed";
        } catch (const SvgFormatError& e) {
            EXPECT_EQ(e.message().toStdString(), message) << text;
        }
    }
    // Data longer than any drawing is refused before it is read.
    const QString huge = QStringLiteral("M0 0") + QString(kMostPathLength, QLatin1Char(' '));
    try {
        parseSvgPath(huge);
        ADD_FAILURE();
    } catch (const SvgFormatError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("path data of %1 characters is longer than %2").arg(huge.size()).arg(kMostPathLength));
    }
    // Positions count UTF-16 code units.
    try {
        // A no-break space does not count as blank here. If it were skipped, the parser would
        // reach M and complain of a missing number instead.
        parseSvgPath(QString::fromUtf8("\u00a0M"));
        ADD_FAILURE();
    } catch (const SvgFormatError& e) {
        EXPECT_EQ(e.message(), QString::fromUtf8("no command in \"\u00a0M\""));
    }
    try {
        // The emoji is two UTF-16 units long and starts at 3, after "M", "1" and the space. Only
        // the start of the message is compared.
        parseSvgPath(QString::fromUtf8("M1 \U0001F600"));
        ADD_FAILURE();
    } catch (const SvgFormatError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("no number at 3 in"))) << e.message().toStdString();
    }
}

// The cache outlives each test, so it is emptied on both sides: before, to make the exact counts
// hold, and after, to leave nothing to others. text(i) gives a different key for each i, and a
// path of a single move.
class SvgPathCacheTest : public ::testing::Test {
protected:
    void SetUp() override { SvgPathCache::instance().clear(); }
    void TearDown() override { SvgPathCache::instance().clear(); }
    static QString text(int i) { return QStringLiteral("M%1 0").arg(i); }
};

TEST_F(SvgPathCacheTest, OneParseServesEveryCaller)
{
    const SharedPath a = svgPath("M0 0L5 5");
    // Joined at run time, so the text sits in different storage; equal pointers show that entries
    // are found by content.
    const SharedPath b = svgPath(QStringLiteral("M0 0") + QStringLiteral("L5 5"));
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(SvgPathCache::instance().size(), 1);
}

TEST_F(SvgPathCacheTest, AFullCacheDropsItsOldestQuarter)
{
    auto& cache = SvgPathCache::instance();
    for (int i = 0; i < 4096; ++i) svgPath(text(i));
    ASSERT_EQ(cache.size(), 4096);
    // A hit does not make an entry younger.
    svgPath(text(0));
    // The cache is full at 4096, so this new text first drops a quarter, 1024 entries, and is then
    // added: 4096 - 1024 + 1 = 3073. Numbers 0 to 1023 go, and 1024 becomes the oldest.
    svgPath(text(4096));
    EXPECT_EQ(cache.size(), 3073);
    EXPECT_FALSE(cache.contains(text(0)));
    EXPECT_FALSE(cache.contains(text(1023)));
    EXPECT_TRUE(cache.contains(text(1024)));
    EXPECT_TRUE(cache.contains(text(4096)));
}

TEST_F(SvgPathCacheTest, AFailedParseInsertsNothing)
{
    auto& cache = SvgPathCache::instance();
    for (int i = 0; i < 4096; ++i) svgPath(text(i));
    // Dropping a quarter comes before parsing, so a bad text costs the full cache 1024 entries and
    // adds none: 3072 remain.
    EXPECT_THROW(svgPath("M0 0 B1 1"), SvgFormatError);
    // The room was made before the parse failed.
    EXPECT_EQ(cache.size(), 3072);
    EXPECT_FALSE(cache.contains("M0 0 B1 1"));
}

TEST_F(SvgPathCacheTest, PathsOutliveTheirEviction)
{
    const SharedPath first = svgPath(text(0));
    // The last round inserts entry 4097 and so pushes out the oldest quarter, text(0) among it.
    for (int i = 1; i <= 4096; ++i) svgPath(text(i));
    ASSERT_FALSE(SvgPathCache::instance().contains(text(0)));
    EXPECT_EQ(first->elementCount(), 1);
    // The first path is still held, so its address cannot be reused, and a different pointer
    // proves a new parse.
    EXPECT_NE(svgPath(text(0)).get(), first.get());
}

}  // namespace
