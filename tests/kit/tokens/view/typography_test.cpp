// Tabular figures: a sans style that asks for "tnum" gets digits of one width.

#include "tokens/view/typography.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <gtest/gtest.h>

using namespace verrin;

namespace {

TextStyle sansAt(int weight, bool tabular)
{
    TextStyle style;
    style.fontFamily = QStringLiteral("Inter");
    style.fontFamilyFallback = QStringList{QStringLiteral("sans-serif")};
    style.fontSize = 15;
    style.fontWeight = weight;
    // As the theme gives sans text its features, and the value rows add theirs.
    QList<FontFeature> features{{QStringLiteral("cv11"), 1}, {QStringLiteral("ss01"), 1}};
    // Appended after the theme's features, so the plain and the tabular style differ in this one
    // entry and a difference in width can come from nothing else.
    if (tabular) features.append({QStringLiteral("tnum"), 1});
    style.fontFeatures = features;
    return style;
}

qreal widthOf(const TextStyle& style, const QString& text)
{
    return QFontMetricsF(fontOf(style)).horizontalAdvance(text);
}

class TabularFigures : public testing::TestWithParam<int> {};

TEST_P(TabularFigures, OnesAndZerosTakeOneWidthOnlyWhenAsked)
{
    const TextStyle plain = sansAt(GetParam(), false);
    const TextStyle tabular = sansAt(GetParam(), true);
    // Without Inter installed the font system would put another face in its place, and the width
    // checks below would then measure that face's digits.
    EXPECT_EQ(QFontInfo(fontOf(plain)).family(), QStringLiteral("Inter"));
    // Shows that the face's own figures are proportional: four ones are over a pixel narrower than
    // four zeros, so the equality on the next line has to come from tnum.
    EXPECT_GT(widthOf(plain, QStringLiteral("0000")) - widthOf(plain, QStringLiteral("1111")), 1.0);
    EXPECT_DOUBLE_EQ(widthOf(tabular, QStringLiteral("1111")), widthOf(tabular, QStringLiteral("0000")));
    // The letters stay the face's own.
    EXPECT_DOUBLE_EQ(widthOf(tabular, QStringLiteral("Settings")), widthOf(plain, QStringLiteral("Settings")));
}

INSTANTIATE_TEST_SUITE_P(Weights, TabularFigures, testing::Values(400, 500, 600, 700));

TEST(TabularFiguresOff, AFeatureTurnedOffOrAnotherFamilyKeepsTheFaceFigures)
{
    TextStyle off = sansAt(400, false);
    // The feature is listed with the value 0, so finding its tag in the list is not enough to mean
    // one-width figures; the value counts too.
    off.fontFeatures->append({QStringLiteral("tnum"), 0});
    EXPECT_GT(widthOf(off, QStringLiteral("0000")) - widthOf(off, QStringLiteral("1111")), 1.0);
    TextStyle mono = sansAt(400, true);
    mono.fontFamily = QStringLiteral("JetBrains Mono");
    EXPECT_EQ(QFontInfo(fontOf(mono)).family(), QStringLiteral("JetBrains Mono"));
}

}  // namespace
