// Pills and progress bars: clamping, the loop's life, reading direction,
// reduced motion, what readers are told, and what the pixels show.

#include "components/pill_progress.h"
#include "kit_fixture.h"
#include "tokens/names.h"
#include "tokens/view/typography.h"

#include <QAccessibleValueInterface>
#include <QHBoxLayout>
#include <QVBoxLayout>

using namespace verrin;
using verrin::test::KitFixture;

namespace {

// Drives a progress bar and a few pills through their setters and checks what comes out: fill
// geometry, opacity, the accessibility node and rendered pixels. The fixture puts one labelled
// bar, with no value yet, in a column layout, so a test starts with the bar in its looping state.
// Time moves when a test steps the clock through frames or settle, which is why a running
// transition can be read halfway. The pill tests take the plain kit fixture and build their own
// widgets.
class ProgressTest : public KitFixture {
protected:
    ProgressTest()
    {
        auto* layout = new QVBoxLayout(window.get());
        bar = new VerrinProgressBar(window.get());
        bar->setLabel("Downloading the update");
        layout->addWidget(bar);
        layout->addStretch();
    }

    QAccessibleInterface* node() { return QAccessible::queryAccessibleInterface(bar); }

    VerrinProgressBar* bar;
};

struct ValueCase {
    double value;
    double max;
    double fraction;
    const char* reported;
    const char* maximum;
};

TEST_F(ProgressTest, ValuesAreClampedToTheScaleAndReportedAsShortNumbers)
{
    // Values are pulled into the range from 0 to the maximum, so 300 of 200 reads 200 and fills 1.
    // A maximum of 0 or below falls back to 100: 42 of 0 fills 0.42, and 7 of -3 fills 0.07.
    const ValueCase cases[] = {
        {-5, 100, 0, "0", "100"},     {150, 100, 1, "100", "100"}, {33.5, 100, 0.335, "33.5", "100"},
        {50, 100, 0.5, "50", "100"},  {50, 200, 0.25, "50", "200"}, {300, 200, 1, "200", "200"},
        {42, 0, 0.42, "42", "100"},   {7, -3, 0.07, "7", "100"},
    };
    show();
    for (const auto& c : cases) {
        // A new bar for each row makes its value the first one it gets, which shows at once.
        // Reusing a visible bar would animate from the previous row, and fillFraction would still
        // be near the old number.
        VerrinProgressBar fresh(window.get());
        fresh.setMax(c.max);
        fresh.setValue(c.value);
        fresh.show();
        EXPECT_DOUBLE_EQ(fresh.fillFraction(), c.fraction) << c.value << " of " << c.max;
        QAccessibleInterface* n = QAccessible::queryAccessibleInterface(&fresh);
        EXPECT_EQ(n->text(QAccessible::Value), c.reported);
        ASSERT_TRUE(n->valueInterface());
        EXPECT_EQ(VerrinProgressBar::numberText(n->valueInterface()->maximumValue().toDouble()), c.maximum);
        EXPECT_EQ(n->valueInterface()->minimumValue().toDouble(), 0);
    }
    EXPECT_EQ(VerrinProgressBar::numberText(0.1), "0.1");
    EXPECT_EQ(VerrinProgressBar::numberText(1.0 / 3), "0.3333333333333333");
}

TEST_F(ProgressTest, FromLoopingToAValueAndBack)
{
    show();
    EXPECT_TRUE(bar->isLooping());
    EXPECT_TRUE(bar->isLoopRunning());
    frames(20);
    EXPECT_GT(bar->loopProgress(), 0);

    // The loop stops and the fill shows the value at once.
    bar->setValue(40);
    EXPECT_FALSE(bar->isLoopRunning());
    EXPECT_EQ(bar->loopProgress(), 0);
    EXPECT_DOUBLE_EQ(bar->fillFraction(), 0.4);

    // Later changes animate over the normal duration.
    bar->setValue(80);
    frames(2);
    EXPECT_GT(bar->fillFraction(), 0.4);
    EXPECT_LT(bar->fillFraction(), 0.8);
    settle(600);
    EXPECT_DOUBLE_EQ(bar->fillFraction(), 0.8);
    EXPECT_DOUBLE_EQ(bar->fillRect().width(), bar->trackRect().width() * 0.8);

    // Indeterminate wins over a value, and the loop starts from its beginning.
    bar->setIndeterminate(true);
    EXPECT_TRUE(bar->isLoopRunning());
    EXPECT_EQ(bar->loopProgress(), 0);
    frames(1);
    // One 16 ms frame of the 1400 ms loop is about 0.0114. The tight tolerance shows that the
    // restart kept none of the earlier progress.
    EXPECT_NEAR(bar->loopProgress(), 16.0 / 1400, 1e-9);
    // The loop rests while nobody can see it.
    window->hide();
    EXPECT_FALSE(bar->isLoopRunning());
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(ProgressTest, TheLoopingSegmentSweepsAcrossInReadingDirection)
{
    show();
    const QRectF track = bar->trackRect();
    EXPECT_DOUBLE_EQ(bar->fillRect().width(), track.width() * 0.4);
    EXPECT_DOUBLE_EQ(bar->fillRect().right(), track.left());  // one width before the start
    std::vector<double> lefts;
    // Forty frames are 640 ms, less than one 1400 ms loop. A longer run would include the jump
    // back to the start and break the sorted order.
    for (int i = 0; i < 40; ++i) {
        frames(1);
        lefts.push_back(bar->fillRect().left());
    }
    EXPECT_TRUE(std::is_sorted(lefts.begin(), lefts.end()));
    EXPECT_GT(lefts.back(), lefts.front());

    bar->setLayoutDirection(Qt::RightToLeft);
    bar->setValue(25);
    EXPECT_DOUBLE_EQ(bar->fillRect().right(), track.right());
    EXPECT_DOUBLE_EQ(bar->fillRect().width(), track.width() * 0.25);
    // Dropping the value brings the loop back. The value of 25 had reset its progress to 0, so
    // these forty frames again fit inside one pass.
    bar->setValue(std::nullopt);
    std::vector<double> rights;
    for (int i = 0; i < 40; ++i) {
        frames(1);
        rights.push_back(bar->fillRect().right());
    }
    EXPECT_TRUE(std::is_sorted(rights.rbegin(), rights.rend()));
    EXPECT_LT(rights.back(), rights.front());
}

TEST_F(ProgressTest, ReducedMotionPulsesInPlace)
{
    reducedMotion(true);
    show();
    double lowest = 1, highest = 0;
    // 1400 / 16 is 87 in whole numbers, and two more make 89 frames or 1424 ms. That covers a full
    // pulse, so both its faintest and its strongest point are sampled to within the 0.01 allowed
    // below.
    for (int i = 0; i < 1400 / 16 + 2; ++i) {
        frames(1);
        EXPECT_EQ(bar->fillRect(), bar->trackRect());
        lowest = std::min(lowest, bar->fillOpacity());
        highest = std::max(highest, bar->fillOpacity());
    }
    EXPECT_NEAR(lowest, 0.3, 0.01);
    EXPECT_NEAR(highest, 0.7, 0.01);
}

TEST_F(ProgressTest, ReadersMeetAProgressBarOrABusyOne)
{
    QAccessibleInterface* n = node();
    ASSERT_TRUE(n);
    EXPECT_EQ(n->role(), QAccessible::ProgressBar);
    EXPECT_EQ(n->text(QAccessible::Name), "Downloading the update");
    EXPECT_TRUE(n->state().busy);
    // While the bar loops there is no number to give, so the value interface is absent altogether.
    // Callers have to check for null before reading it.
    EXPECT_EQ(n->valueInterface(), nullptr);
    EXPECT_TRUE(n->text(QAccessible::Value).isEmpty());

    bar->setValue(42);
    EXPECT_FALSE(n->state().busy);
    ASSERT_TRUE(n->valueInterface());
    EXPECT_EQ(n->valueInterface()->currentValue().toDouble(), 42);
    EXPECT_EQ(n->text(QAccessible::Value), "42");
}

TEST_F(ProgressTest, HalfAFillIsToneOnTheStartHalfAndTrackOnTheOther)
{
    bar->setTone(VerrinProgressBarTone::success);
    bar->setValue(50);
    show();
    const QImage image = shot();
    const QRect track = bar->geometry();
    const int y = track.center().y();
    const auto tokens = VerrinTheme::of(bar);
    const QColor tone = qcolorOf(tokens->color(verrin::token::successSolid));
    // Samples on either side of the middle: on a track 400 wide they fall at 100 and 300, with the
    // fill ending at 200. The tone is compared with a tolerance because 8-bit channels move in
    // steps of about 0.004.
    const QColor quarter = image.pixelColor(track.left() + track.width() / 4, y);
    const QColor threeQuarters = image.pixelColor(track.left() + track.width() * 3 / 4, y);
    EXPECT_NEAR(quarter.redF(), tone.redF(), 0.01);
    EXPECT_NEAR(quarter.greenF(), tone.greenF(), 0.01);
    EXPECT_NE(threeQuarters.rgb(), tone.rgb());
    EXPECT_EQ(bar->height(), 10);
}

TEST_F(KitFixture, APillShortensLongContentInsteadOfGrowingOrWrapping)
{
    auto* row = new QWidget(window.get());
    row->setGeometry(0, 0, 90, 40);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* pill = new VerrinPill("A very long network name that will not fit", row);
    layout->addWidget(pill);
    show();
    EXPECT_EQ(pill->height(), 22);
    EXPECT_LE(pill->width(), 90);
    EXPECT_TRUE(pill->shownText().endsWith(QChar(0x2026)));
    EXPECT_FALSE(pill->shownText().contains('\n'));

    auto* small = new VerrinPill("New", window.get());
    small->adjustSize();
    EXPECT_EQ(small->shownText(), "New");
    EXPECT_EQ(small->height(), 22);

    QAccessibleInterface* n = QAccessible::queryAccessibleInterface(small);
    EXPECT_EQ(n->role(), QAccessible::StaticText);
    EXPECT_EQ(n->text(QAccessible::Name), "New");
}

TEST_F(KitFixture, PillColoursFollowTheirVariant)
{
    const auto tokens = VerrinTheme::of(window.get());
    VerrinPill pill("New", window.get());
    auto colors = pill.colors();
    EXPECT_EQ(colors.fill, tokens->color(verrin::token::hover));
    EXPECT_EQ(colors.border.alpha, 0);
    EXPECT_EQ(colors.text, tokens->color(verrin::token::textMuted));
    pill.setVariant(VerrinPillVariant::solid);
    colors = pill.colors();
    EXPECT_EQ(colors.fill, tokens->color(verrin::token::gray9));
    EXPECT_EQ(colors.text, tokens->color(verrin::token::accentContrast));
    pill.setVariant(VerrinPillVariant::outline);
    colors = pill.colors();
    // An outline pill has no fill colour at all, unlike the default variant's border, which is a
    // colour with alpha 0.
    EXPECT_EQ(colors.fill, std::nullopt);
    EXPECT_EQ(colors.border, tokens->color(verrin::token::borderStrong));
}

}  // namespace
