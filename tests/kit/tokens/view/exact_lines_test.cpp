// Line boxes measured from real faces, and paragraphs set on exact lines.

#include "tokens/view/exact_lines.h"
#include "tokens/view/line_heights.h"
#include "tokens/view/typography.h"

#include <QFontMetricsF>
#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <gtest/gtest.h>

using namespace verrin;

namespace {

TextStyle inter(double size, std::optional<double> height = std::nullopt)
{
    TextStyle style;
    style.fontFamily = QStringLiteral("Inter");
    style.fontSize = size;
    style.fontWeight = 400;
    style.height = height;
    style.color = Color{0, 0, 0, 1};
    return style;
}

const QString threeLines = QStringLiteral("one\u2028two\u2028three");

TEST(LineHeights, FaceKeyNamesFamilyFallbacksAndWeight)
{
    TextStyle style = inter(15);
    EXPECT_EQ(faceKey(style), QStringLiteral("Inter|null|400"));
    style.fontFamilyFallback = QStringList{QStringLiteral("A"), QStringLiteral("B")};
    style.fontWeight = 700;
    EXPECT_EQ(faceKey(style), QStringLiteral("Inter|A,B|700"));
    style.fontFamily.reset();
    EXPECT_EQ(faceKey(style), QStringLiteral("null|A,B|700"));
}

TEST(LineHeights, MeasuresEachFaceOnceUntilTheFontsChange)
{
    FaceMetricsCache::clear();
    const int before = FaceMetricsCache::measurements();
    const FaceMetrics face = measureFace(inter(15));
    QFont big = fontOf(inter(1000));
    const QFontMetricsF fm(big);
    EXPECT_NEAR(face.ascent, fm.ascent() / 1000, 1e-3);
    EXPECT_NEAR(face.descent, fm.descent() / 1000, 1e-3);
    // Size, height and letter spacing take no part in the face.
    TextStyle other = inter(22, 1.7);
    other.letterSpacing = 3;
    measureFace(other);
    EXPECT_EQ(FaceMetricsCache::measurements(), before + 1);
    emit qGuiApp->fontDatabaseChanged();
    EXPECT_EQ(FaceMetricsCache::size(), 0);
    measureFace(inter(15));
    EXPECT_EQ(FaceMetricsCache::measurements(), before + 2);
}

TEST(LineHeights, LineBoxLandsOnDevicePixels)
{
    const TextStyle style = inter(15);
    const FaceMetrics face = measureFace(style);
    // At ratio 1 (and for ratios of 0 or below) ascent and descent are rounded on their own.
    const double a1 = std::round(face.ascent * 15), d1 = std::round(face.descent * 15);
    for (double ratio : {1.0, 0.0, -2.0}) {
        const LineBox box = normalLineBox(style, ratio);
        EXPECT_EQ(box.ascent, a1) << ratio;
        EXPECT_EQ(box.height, a1 + d1) << ratio;
    }
    for (double ratio : {1.5, 2.0, 3.0}) {
        const LineBox box = normalLineBox(style, ratio);
        EXPECT_DOUBLE_EQ(box.height * ratio, std::round(box.height * ratio)) << ratio;
        EXPECT_DOUBLE_EQ(box.ascent * ratio, std::round(box.ascent * ratio)) << ratio;
        // The descent never loses to rounding; what it gains comes from the ascent.
        EXPECT_GE((box.height - box.ascent) * ratio, face.descent * 15 * ratio - 0.0001) << ratio;
        EXPECT_DOUBLE_EQ(normalLineHeight(style, ratio), box.height);
    }
}

TEST(ExactLines, EnginePitchFromTheParagraphHeight)
{
    struct Case {
        double height, lineHeight, pitch;
    };
    const Case cases[] = {
        {63, 20, 21}, {60, 20, 20}, {57, 20, 19}, {62.5, 20, 20}, {21, 20.4, 20 + 1}, {37, 18.5, 18.5 + 0.5},
        {0, 20, 20},  {5, 0.4, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExactLines::enginePitch(c.height, c.lineHeight), c.pitch) << c.height << " / " << c.lineHeight;
}

TEST(ExactLines, ThreeEngineLinesOf21TakeExactly60)
{
    auto* view = new TextView(threeLines, inter(15, 21.0 / 15));
    ExactLines lines(20, std::nullopt, view);
    EXPECT_EQ(view->linePitch(), 21);
    EXPECT_EQ(lines.heightForWidth(400), 60);
    lines.resize(400, 60);
    EXPECT_EQ(lines.lines(), 3);
    EXPECT_EQ(lines.pitch(), 21);
    // The second and third lines are drawn 1 and 2 pixels higher than the engine put them.
    EXPECT_EQ(view->paintedLineTops(), (QList<double>{0, 20, 40}));
    // A point above the first line or below the last goes to that line.
    EXPECT_EQ(view->lineAt(-5), 0);
    EXPECT_EQ(view->lineAt(25), 1);
    EXPECT_EQ(view->lineAt(500), 2);
}

TEST(ExactLines, LeavesWhatIsNotWholeLinesAsLaidOut)
{
    // A style asking for lines far from the target pitch.
    auto* view = new TextView(threeLines, inter(15, 2));
    ExactLines lines(20, 14, view);
    lines.resize(400, lines.heightForWidth(400));
    EXPECT_EQ(lines.lines(), 0);
    EXPECT_EQ(lines.height(), 90);
    EXPECT_EQ(view->paintedLineTops(), (QList<double>{0, 30, 60}));
    // Any other view is placed as it is.
    auto* plain = new QWidget;
    plain->setMinimumHeight(45);
    ExactLines around(20, std::nullopt, plain);
    EXPECT_EQ(around.heightForWidth(100), plain->sizeHint().height());
}

TEST(ExactLines, OfWrapsOnlyStylesWithAHeight)
{
    TextView plain(QStringLiteral("x"), inter(15));
    EXPECT_EQ(ExactLines::of(&plain, 2), &plain);
    TextView zero(QStringLiteral("x"), inter(15, 0));
    EXPECT_EQ(ExactLines::of(&zero, 2), &zero);
    TextView sizeless(QStringLiteral("x"), inter(0, 1.2));
    EXPECT_EQ(ExactLines::of(&sizeless, 2), &sizeless);

    auto* one = new TextView(QStringLiteral("x"), inter(15, 1.25));
    std::unique_ptr<QWidget> atOne(ExactLines::of(one, 1));
    auto* wrapped = qobject_cast<ExactLines*>(atOne.get());
    ASSERT_NE(wrapped, nullptr);
    EXPECT_EQ(wrapped->lineHeight(), normalLineHeight(inter(15), 1));
    EXPECT_FALSE(wrapped->baseline());
    auto* two = new TextView(QStringLiteral("x"), inter(15, 1.25));
    std::unique_ptr<QWidget> atTwo(ExactLines::of(two, 2));
    EXPECT_EQ(static_cast<ExactLines*>(atTwo.get())->baseline(), normalLineBox(inter(15), 2).ascent);
}

// What a view keeps of its layout follows its text, its style and the fonts: the same answers as
// a view made afresh.
TEST(TextView, KeptMeasuresFollowTheTextTheStyleAndTheFonts)
{
    const auto sameAsFresh = [](const TextView& view, const char* what) {
        const TextView fresh(view.text(), view.style());
        for (int width : {60, 200, 1000}) {
            EXPECT_EQ(view.heightForWidth(width), fresh.heightForWidth(width)) << what << " at " << width;
            EXPECT_EQ(view.lineCountFor(width), fresh.lineCountFor(width)) << what << " at " << width;
        }
        EXPECT_EQ(view.sizeHint(), fresh.sizeHint()) << what;
        EXPECT_EQ(view.linePitch(), fresh.linePitch()) << what;
    };
    TextStyle style = inter(15, 1.4);
    style.fontFamily.reset();  // the application's face
    TextView view(QStringLiteral("iiii iiii"), style);
    sameAsFresh(view, "at first");
    const int before = view.heightForWidth(60);

    view.setText(QStringLiteral("iiii iiii iiii iiii iiii iiii iiii iiii"));
    sameAsFresh(view, "a longer text");
    EXPECT_GT(view.heightForWidth(60), before);

    style.fontSize = 30;
    view.setStyle(style);
    sameAsFresh(view, "a larger size");

    // The fonts change under it (the application's face, then the fonts it knows).
    const QFont saved = QGuiApplication::font();
    QFont mono = saved;
    mono.setFamilies({QStringLiteral("JetBrains Mono")});
    const QSize proportional = view.sizeHint();
    QApplication::setFont(mono);
    emit qGuiApp->fontDatabaseChanged();
    sameAsFresh(view, "a monospaced application font");
    EXPECT_GT(view.sizeHint().width(), proportional.width());
    QApplication::setFont(saved);
    emit qGuiApp->fontDatabaseChanged();
    sameAsFresh(view, "the font back");
}

// A view made without a style, to be given its own a moment later, asks for no room (alone or
// wrapped on exact lines); once styled it measures as a view made with that style, and painted
// unstyled it still shows its text.
TEST(TextView, WithoutAStyleAsksNoRoomUntilStyled)
{
    const TextStyle style = inter(15, 21.0 / 15);
    auto* view = new TextView(threeLines, {});
    EXPECT_FALSE(view->hasStyle());
    ExactLines lines(20, std::nullopt, view);
    EXPECT_EQ(view->sizeHint(), QSize(0, 0));
    EXPECT_EQ(view->minimumSizeHint(), QSize(0, 0));
    EXPECT_EQ(view->heightForWidth(400), 0);
    EXPECT_EQ(lines.heightForWidth(400), 0);
    EXPECT_EQ(lines.sizeHint(), QSize(0, 0));

    view->setStyle(style);
    EXPECT_TRUE(view->hasStyle());
    const TextView fresh(threeLines, style);
    EXPECT_EQ(view->sizeHint(), fresh.sizeHint());
    EXPECT_EQ(view->heightForWidth(400), fresh.heightForWidth(400));
    EXPECT_EQ(lines.heightForWidth(400), 60);

    TextView unstyled(QStringLiteral("xx"), {});
    unstyled.resize(100, 40);
    QImage image(unstyled.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    unstyled.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    int inked = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) inked += qAlpha(image.pixel(x, y)) > 128;
    EXPECT_GT(inked, 0);
}

// The lowest row with ink between two rows of an image.
int lastInkRow(const QImage& image, int from, int to)
{
    int last = -1;
    for (int y = from; y < to; ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 128) {
                last = y;
                break;
            }
    return last;
}

TEST(ExactLines, TwoLinesSitOnExactBaselinesAtRatioTwo)
{
    const double ratio = 2;
    TextStyle style = inter(15);
    const LineBox box = normalLineBox(style, ratio);
    style.height = box.height / 15;  // as the token scope sets it
    auto* view = new TextView(QStringLiteral("xx\u2028xx"), style);
    std::unique_ptr<QWidget> widget(ExactLines::of(view, ratio));
    auto* lines = qobject_cast<ExactLines*>(widget.get());
    ASSERT_NE(lines, nullptr);
    lines->resize(200, lines->heightForWidth(200));
    EXPECT_EQ(lines->lines(), 2);
    EXPECT_EQ(lines->height(), int(std::ceil(2 * box.height)));
    // Painted baselines: the line box's ascent, then one line box further.
    const QList<double> tops = view->paintedLineTops();
    ASSERT_EQ(tops.size(), 2);
    EXPECT_DOUBLE_EQ(tops[0] + view->firstBaseline(), box.ascent);
    EXPECT_DOUBLE_EQ(tops[1] + view->firstBaseline(), box.ascent + box.height);

    QImage image((lines->size() * ratio), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    lines->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const int split = int(box.height * ratio);
    const int first = lastInkRow(image, 0, split), second = lastInkRow(image, split, image.height());
    ASSERT_GE(first, 0);
    EXPECT_EQ(second - first, int(box.height * ratio));
    EXPECT_NEAR(first + 1, box.ascent * ratio, 1);
}

}  // namespace
