// A paragraph cut to a number of lines at a width: its lines, and the advance of each, by which
// the painted rows place what follows a line (a title's marks).

#include "shell/ui/common/text.h"
#include "test_names.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <functional>
#include <gtest/gtest.h>
#include <tuple>

using namespace velan;

namespace {

struct ClampCase {
    std::string name;
    QString text;
    int maxLines;
    double width;
    int lines;
    bool cut;
};

class ClampedLinesAdvances : public ::testing::TestWithParam<ClampCase> {};

TEST_P(ClampedLinesAdvances, AreWhatEachShownLineMeasures)
{
    const ClampCase& c = GetParam();
    QFont font;
    font.setPixelSize(14);
    QList<double> advances;
    const QStringList lines = clampedLines(c.text, font, c.maxLines, c.width, &advances);
    ASSERT_EQ(lines.size(), c.lines);
    ASSERT_EQ(advances.size(), lines.size());
    const QFontMetricsF metrics(font);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // The spaces where a line wraps take no room on it.
        QString shown = lines[i];
        while (i + 1 < lines.size() && shown.endsWith(QLatin1Char(' '))) shown.chop(1);
        EXPECT_DOUBLE_EQ(advances[i], metrics.horizontalAdvance(shown)) << lines[i].toStdString();
        EXPECT_LE(advances[i], c.width) << lines[i].toStdString();
    }
    EXPECT_EQ(lines.last().endsWith(QChar(0x2026)), c.cut) << lines.last().toStdString();
    EXPECT_EQ(clampedLines(c.text, font, c.maxLines, c.width), lines);
}

// Each line drawn from the paragraph's glyphs shows what the line's text drawn on its own shows.
TEST_P(ClampedLinesAdvances, ShapedOnceDrawAsEachLineOnItsOwn)
{
    const ClampCase& c = GetParam();
    QFont font;
    font.setPixelSize(14);
    const ShapedParagraph paragraph = shapedParagraph(c.text, font, c.maxLines, c.width);
    ASSERT_EQ(paragraph.lines, clampedLines(c.text, font, c.maxLines, c.width));
    ASSERT_EQ(paragraph.shaped.size(), paragraph.lines.size());
    for (double ratio : {1.0, 2.0}) {
        for (qsizetype i = 0; i < paragraph.lines.size(); ++i) {
            QImage shaped(QSize(440, 40) * ratio, QImage::Format_ARGB32_Premultiplied);
            shaped.setDevicePixelRatio(ratio);
            shaped.fill(Qt::white);
            QImage alone = shaped;
            {
                QPainter painter(&shaped);
                painter.setPen(Qt::black);
                paragraph.shaped[i].paint(painter, QPointF(10.5, 6));
            }
            {
                QPainter painter(&alone);
                painter.setFont(font);
                painter.setPen(Qt::black);
                QStaticText text(paragraph.lines[i]);
                text.setTextFormat(Qt::PlainText);
                text.prepare(QTransform(), font);
                painter.drawStaticText(QPointF(10.5, 6), text);
            }
            EXPECT_TRUE(shaped == alone) << paragraph.lines[i].toStdString() << " at " << ratio;
        }
    }
}

// What was shaped before never stands in for another font, width or count of lines: shaped
// after a paragraph that differs in one of them, each is what cutting it afresh gives.
struct ShapedAfterCase {
    std::string name;
    std::function<void(QFont&, int&, double&)> change;
};

class ShapedParagraphAfter : public ::testing::TestWithParam<ShapedAfterCase> {};

TEST_P(ShapedParagraphAfter, IsWhatCuttingItAfreshGives)
{
    const QString text = QStringLiteral("See you at the station around six \U0001F44B\U0001F3FD, bring the tickets");
    QFont font;
    font.setPixelSize(14);
    int lines = 2;
    double width = 150;
    QFont otherFont = font;
    int otherLines = lines;
    double otherWidth = width;
    GetParam().change(otherFont, otherLines, otherWidth);
    for (int round = 0; round < 2; ++round) {
        for (const auto& [f, l, w] : {std::tuple{font, lines, width}, std::tuple{otherFont, otherLines, otherWidth}}) {
            const ShapedParagraph paragraph = shapedParagraph(text, f, l, w);
            QList<double> advances;
            EXPECT_EQ(paragraph.lines, clampedLines(text, f, l, w, &advances)) << "round " << round;
            ASSERT_EQ(paragraph.shaped.size(), advances.size());
            for (qsizetype i = 0; i < advances.size(); ++i)
                EXPECT_DOUBLE_EQ(paragraph.shaped[i].advance, advances[i]) << "round " << round << " line " << i;
            const ShapedLine line = shapedLine(text, f);
            EXPECT_DOUBLE_EQ(line.advance, QFontMetricsF(f).horizontalAdvance(text)) << "round " << round;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ShapedParagraphAfter,
    ::testing::Values(ShapedAfterCase{"Narrower", [](QFont&, int&, double& width) { width = 90; }},
                      ShapedAfterCase{"OneLine", [](QFont&, int& lines, double&) { lines = 1; }},
                      ShapedAfterCase{"Bold", [](QFont& font, int&, double&) { font.setBold(true); }},
                      ShapedAfterCase{"Larger", [](QFont& font, int&, double&) { font.setPixelSize(20); }},
                      ShapedAfterCase{"Italic", [](QFont& font, int&, double&) { font.setItalic(true); }}),
    test::NamedBy<&ShapedAfterCase::name>());

const QString kLong = QStringLiteral("See you at the station around six, bring the tickets and the umbrella");

INSTANTIATE_TEST_SUITE_P(
    Texts, ClampedLinesAdvances,
    ::testing::Values(
        ClampCase{"FitsOnOneLine", QStringLiteral("Ann Baker"), 1, 400, 1, false},
        ClampCase{"CutOnOneLine", kLong, 1, 120, 1, true}, ClampCase{"WrapsOnTwoLines", kLong, 2, 300, 2, false},
        ClampCase{"CutAfterTwoLines", kLong, 2, 150, 2, true},
        ClampCase{"ALineFeedBreaks", QStringLiteral("one\ntwo"), 2, 400, 2, false},
        ClampCase{"ColourEmojiFit", QStringLiteral("Wave \U0001F44B\U0001F3FD\U0001F600"), 1, 400, 1, false},
        ClampCase{"ColourEmojiCut", QStringLiteral("Wave back \U0001F44B\U0001F3FD\U0001F600 at the station"), 1, 90, 1,
                  true},
        ClampCase{"RightToLeft", QStringLiteral("שלום עולם ומה שלומך היום"), 1, 60, 1, true}),
    test::NamedBy<&ClampCase::name>());

}  // namespace

namespace {

// A text made without a style, to be given its own a moment later, asks for no room; styled, it
// asks for the room of a text made with that style.
TEST(ClampedText, WithoutAStyleAsksNoRoomUntilStyled)
{
    verrin::TextStyle style;
    style.fontSize = 15;
    style.height = 1.4;
    ClampedText text(QStringLiteral("Two words"), 2);
    EXPECT_FALSE(text.hasStyle());
    EXPECT_EQ(text.sizeHint(), QSize(0, 0));
    EXPECT_EQ(text.minimumSizeHint(), QSize(0, 0));
    EXPECT_EQ(text.heightForWidth(200), 0);

    text.setStyle(style);
    EXPECT_TRUE(text.hasStyle());
    ClampedText fresh(QStringLiteral("Two words"), 2);
    fresh.setStyle(style);
    EXPECT_EQ(text.sizeHint(), fresh.sizeHint());
    EXPECT_EQ(text.heightForWidth(200), 21);
}

}  // namespace
