// The generated icon table and the icon view, checked on rendered pixels.

#include "shell/art/app_icon.h"
#include "shell/art/icons.h"
#include "shell/art/svg_path.h"
#include "tokens/names.h"

#include <QAccessible>
#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <QSet>
#include <gtest/gtest.h>

using namespace velan;

namespace {

// The table holds C strings, which would compare by address; as a QStringList they compare by
// content.
QStringList texts(std::span<const char* const> list)
{
    QStringList out;
    for (const char* t : list) out.append(QString::fromLatin1(t));
    return out;
}

// The area a fill covers, so an outline left open at one edge still counts as a body
// while a line or a dot does not.
double fillArea(const QPainterPath& path)
{
    double area = 0;
    for (const QPolygonF& polygon : path.toFillPolygons()) {
        // The shoelace sum gives twice the signed area: a square of side 2 adds up to 8 or -8, so
        // its area is 4. The index wraps to join the last point to the first, and the absolute
        // value makes the winding direction irrelevant.
        double twice = 0;
        for (qsizetype i = 0; i < polygon.size(); ++i) {
            const QPointF a = polygon[i], b = polygon[(i + 1) % polygon.size()];
            twice += a.x() * b.y() - b.x() * a.y();
        }
        area += std::abs(twice) / 2;
    }
    return area;
}

TEST(IconTable, HoldsEveryNameOnce)
{
    // There are two more records than names, because a drawing may appear again with a different
    // wash. The settings pair below shows it: same name and same paths, but shape 0 is filled in
    // one and shape 1 in the other.
    EXPECT_EQ(icons::all.size(), 122u);
    QSet<QString> names;
    for (const LucideIcon* icon : icons::all) names.insert(QString::fromLatin1(icon->name));
    EXPECT_EQ(names.size(), 120);
    EXPECT_STREQ(icons::settings.name, "settings");
    EXPECT_STREQ(icons::settingsCenter.name, "settings");
    EXPECT_EQ(texts(icons::settings.paths), texts(icons::settingsCenter.paths));
    EXPECT_EQ(std::vector<int>(icons::settings.filled.begin(), icons::settings.filled.end()), std::vector<int>{0});
    EXPECT_EQ(std::vector<int>(icons::settingsCenter.filled.begin(), icons::settingsCenter.filled.end()),
              std::vector<int>{1});
    EXPECT_TRUE(icons::shieldCheck.filled.empty());
    EXPECT_EQ(icons::shieldCheckFilled.filled.size(), 1u);
}

TEST(IconTable, EveryPathParsesAndEveryWashIsABody)
{
    // In every Lucide release whose trash has five shapes, the smile's first shape is an
    // eye stroke; its wash therefore covers nothing. Any other thin wash is a fault.
    const QSet<QString> knownThin = {QStringLiteral("smile[0]")};
    // Collected and compared as a whole set, so a new thin wash fails the test, and so does a
    // known one that has gone.
    QSet<QString> thin;
    for (const LucideIcon* icon : icons::all) {
        ASSERT_FALSE(icon->paths.empty()) << icon->name;
        for (const char* text : icon->paths) EXPECT_NO_THROW(parseSvgPath(QString::fromLatin1(text))) << icon->name;
        int previous = -1;
        for (int index : icon->filled) {
            // The sign is checked before the cast to size_t, which would turn a negative index
            // into a huge one. Both checks are ASSERTs because the index is used to read paths
            // further down.
            ASSERT_GE(index, 0) << icon->name;
            ASSERT_LT(size_t(index), icon->paths.size()) << icon->name;
            // Strictly rising indices also rule out the same shape being washed twice.
            EXPECT_GT(index, previous) << icon->name;
            previous = index;
            const double area = fillArea(parseSvgPath(QString::fromLatin1(icon->paths[size_t(index)])));
            // The area is in the path's own units, so a body of 1 by 1 is listed as thin and one
            // of 2 by 2 is not. Entries read like "smile[0]".
            if (area < 2) thin.insert(QStringLiteral("%1[%2]").arg(QLatin1String(icon->name)).arg(index));
        }
    }
    EXPECT_EQ(thin, knownThin);
}

TEST(IconTable, OurOwnDrawings)
{
    EXPECT_EQ(texts(icons::userGroup.paths),
              QStringList({"M17 21v-1a2 2 0 00-2-2H9a2 2 0 00-2 2v1", "M19 10h1a2 2 0 012 2v1",
                           "M5 10H4a2 2 0 00-2 2v1", "M9 11A3 3 0 1 0 15 11A3 3 0 1 0 9 11Z",
                           "M16 4A2 2 0 1 0 20 4A2 2 0 1 0 16 4Z", "M4 4A2 2 0 1 0 8 4A2 2 0 1 0 4 4Z"}));
    // Shape 3 is the middle head: its arcs run from x 9 to 15 and back at y 11, a circle of radius
    // 3 around (12, 11). The two smaller heads stay unwashed.
    EXPECT_EQ(std::vector<int>(icons::userGroup.filled.begin(), icons::userGroup.filled.end()), std::vector<int>{3});
    EXPECT_EQ(icons::velan.paths.size(), 3u);
    EXPECT_EQ(std::vector<int>(icons::velan.filled.begin(), icons::velan.filled.end()), std::vector<int>{1});
    // Circles of Lucide drawings are written as two half arcs, as ours are.
    EXPECT_EQ(QString::fromLatin1(icons::info.paths[0]), QStringLiteral("M2 12A10 10 0 1 0 22 12A10 10 0 1 0 2 12Z"));
    EXPECT_EQ(QString::fromLatin1(icons::userRound.paths[0]).right(1), QStringLiteral("Z"));
}

// The image has size times ratio pixels but is painted in the widget's own units, so a ratio of 2
// gives twice the detail. Passing only DrawChildren leaves out the window background; alpha then
// comes from the icon alone.
QImage render(QWidget& widget, double ratio = 1)
{
    QImage image((widget.size() * ratio), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Sum of coverage down one column between two rows, in pixels.
double columnCoverage(const QImage& image, int x, int top, int bottom)
{
    // Columns and rows are device pixels and bottom is excluded. A half covered pixel adds about
    // 0.5, so antialiased edges still sum to the true line width.
    double sum = 0;
    for (int y = top; y < bottom; ++y) sum += qAlpha(image.pixel(x, y)) / 255.0;
    return sum;
}

TEST(AppIcon, StrokeScalesWithTheBox)
{
    // "plus" draws M5 12h14 and M12 5v14; at 18 px the grid is scaled by 0.75.
    AppIcon icon(icons::plus, 18, 2, false);
    icon.setColor(QColor(Qt::black));
    const QImage one = render(icon);
    // Column 5 meets only the horizontal bar, as the vertical one lies around x = 12 * 0.75 = 9.
    // The bar is 2 * 0.75 = 1.5 pixels thick. At ratio 2 the same place is column 10 and the
    // thickness 3.
    EXPECT_NEAR(columnCoverage(one, 5, 0, 18), 1.5, 0.05);
    const QImage two = render(icon, 2);
    EXPECT_NEAR(columnCoverage(two, 10, 0, 36), 3.0, 0.05);
}

// Icon sizes are the kit's tokens: an icon sized by one takes the base sheet's length.
TEST(AppIcon, SizedByATokenTakesTheBaseSheetsLength)
{
    const std::pair<verrin::TokenName, int> cases[] = {
        {verrin::token::iconXs, 12},      {verrin::token::iconSm, 14},  {verrin::token::iconMd, 16},
        {verrin::token::iconControl, 17}, {verrin::token::iconLg, 18},  {verrin::token::iconRow, 19},
        {verrin::token::iconXl, 20},      {verrin::token::icon2xl, 22}, {verrin::token::iconMark, 40},
    };
    for (const auto& [name, side] : cases) {
        AppIcon icon(icons::plus, name, 2, false);
        // The size is kept as a fraction while the hint is in whole pixels, so both are compared.
        EXPECT_DOUBLE_EQ(icon.iconSize(), side) << name.text().toStdString();
        EXPECT_EQ(icon.sizeHint(), QSize(side, side)) << name.text().toStdString();
    }
}

TEST(AppIcon, WashesAtAThirdOfTheColour)
{
    // Inside the circle of "info", away from its lines.
    const QPoint inside(7, 12);
    AppIcon icon(icons::info, 24, 2, true);
    icon.setColor(QColor(0, 0, 255));
    // 0.33 * 255 is about 84. With the half transparent colour below it is 0.33 * 128, about 42:
    // the wash multiplies the colour's own alpha and does not replace it.
    EXPECT_NEAR(qAlpha(render(icon).pixel(inside)), 0.33 * 255, 1.5);
    icon.setColor(QColor(0, 0, 255, 128));
    EXPECT_NEAR(qAlpha(render(icon).pixel(inside)), 0.33 * 128, 1.5);
    icon.setFill(false);
    EXPECT_EQ(qAlpha(render(icon).pixel(inside)), 0);
    // The record lists a wash, but with fill off none is drawn.
    EXPECT_TRUE(icon.painter().wash().isEmpty());
}

// The order checked here is the icon's own colour, then an IconTheme set on a widget around it,
// then the window text of the palette. Each step adds a stronger source and the end takes them
// away again.
TEST(AppIcon, TakesItsColourFromAroundIt)
{
    QWidget outer;
    auto* inner = new QWidget(&outer);
    auto* icon = new AppIcon(icons::plus, 24, 2, false, inner);
    EXPECT_EQ(icon->painter().color(), QColor(0, 0, 0));

    QPalette palette;
    palette.setColor(QPalette::WindowText, QColor(10, 20, 30));
    outer.setPalette(palette);
    EXPECT_EQ(icon->painter().color(), QColor(10, 20, 30));

    IconTheme::set(inner, QColor(200, 0, 0));
    EXPECT_EQ(icon->painter().color(), QColor(200, 0, 0));
    const QImage image = render(*icon);
    // At (12, 12) the two bars of the plus cross, so the pixel is fully covered and shows the
    // colour unmixed.
    EXPECT_EQ(image.pixelColor(12, 12).red(), 200);

    icon->setColor(QColor(0, 200, 0));
    EXPECT_EQ(icon->painter().color(), QColor(0, 200, 0));
    // Removing the theme changes nothing yet, because the icon's own colour still wins. Once that
    // is cleared too, the colour falls through to the palette.
    IconTheme::set(inner, std::nullopt);
    EXPECT_EQ(icon->painter().color(), QColor(0, 200, 0));
    icon->setColor(std::nullopt);
    EXPECT_EQ(icon->painter().color(), QColor(10, 20, 30));
}

TEST(AppIcon, RepaintsOnlyForAChange)
{
    const QStringList paths = texts(icons::plus.paths);
    // The arguments are the paths, the washed paths, the colour and the stroke width. Each case
    // below differs from this base in one of them at most; "equal texts" builds a fresh list, so a
    // comparison by identity would fail it.
    const DrawnIconPainter base(paths, {}, Qt::black, 2);
    struct Case {
        const char* what;
        DrawnIconPainter next;
        bool repaint;
    };
    const Case cases[] = {
        {"same list", DrawnIconPainter(paths, {}, Qt::black, 2), false},
        {"equal texts", DrawnIconPainter(texts(icons::plus.paths), {}, Qt::black, 2), false},
        {"colour", DrawnIconPainter(paths, {}, Qt::red, 2), true},
        {"stroke", DrawnIconPainter(paths, {}, Qt::black, 2.2), true},
        {"paths", DrawnIconPainter(texts(icons::x.paths), {}, Qt::black, 2), true},
        {"wash", DrawnIconPainter(paths, {paths[0]}, Qt::black, 2), true},
    };
    for (const Case& c : cases) EXPECT_EQ(c.next.shouldRepaint(base), c.repaint) << c.what;
}

TEST(AppIcon, TwoIconsShareTheParsedPaths)
{
    // The cache is shared by the whole process, and paths left by other tests would spoil the
    // counts.
    SvgPathCache::instance().clear();
    AppIcon a(icons::userRound, 24, 2, true);
    AppIcon b(icons::userRound, 32, 2, true);
    render(a);
    const int parsed = SvgPathCache::instance().size();
    EXPECT_EQ(parsed, int(icons::userRound.paths.size()));
    // The second icon is larger, yet adds no entry: entries belong to the path text, and scaling
    // happens outside the cache.
    render(b);
    EXPECT_EQ(SvgPathCache::instance().size(), parsed);
}

TEST(AppIcon, LabelMakesItAnImage)
{
    AppIcon icon(icons::bell, 24, 2, true);
    // Shown first, so that the invisible state below can only come from the missing label and not
    // from a hidden widget.
    icon.show();
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(&icon);
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->state().invisible);
    // The node fetched before the label was set is used again afterwards, so it has to read the
    // icon's present state on each query.
    icon.setLabel(QStringLiteral("Notifications"));
    EXPECT_EQ(node->role(), QAccessible::Graphic);
    EXPECT_FALSE(node->state().invisible);
    EXPECT_EQ(node->text(QAccessible::Name), QStringLiteral("Notifications"));
}

}  // namespace
