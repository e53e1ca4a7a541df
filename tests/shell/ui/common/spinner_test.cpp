// The loading spinner: it turns unless animations are off, and says what it waits for.

#include "shell/ui/common/spinner.h"
#include "shell/ui/common/text.h"
#include "ui/shell_fixture.h"

#include <QAccessible>
#include <QHBoxLayout>

using namespace velan;

namespace {

// Checks when VelanSpinner moves and what it tells assistive tools. Each test adds spinners to a
// row on the fixture's window, then changes visibility or the reduced motion setting and compares
// isTurning(), the angle from turn() and the timers waiting on the fixture's clock. Time passes
// through frames(), so an angle that should change is read after some frames, and one that should
// not is compared across them.
class SpinnerTest : public test::ShellFixture {
protected:
    SpinnerTest() { row = new QHBoxLayout(window.get()); }

    QHBoxLayout* row;
};

TEST_F(SpinnerTest, TheSpinnerTurnsUnlessAnimationsAreOff)
{
    auto* spinner = new VelanSpinner(22, QStringLiteral("Connecting to your phone"), SpinnerLabel::spoken);
    row->addWidget(spinner);
    show();
    EXPECT_TRUE(spinner->isTurning());
    frames(10);
    EXPECT_GT(spinner->turn(), 0);
    reducedMotion(true);
    EXPECT_FALSE(spinner->isTurning());
    // Read after motion went off, so the comparison holds at whatever angle the spinner came to
    // rest.
    const double still = spinner->turn();
    frames(10);
    EXPECT_EQ(spinner->turn(), still);
    reducedMotion(false);
    EXPECT_TRUE(spinner->isTurning());
}

TEST_F(SpinnerTest, AReaderMeetsOneBusyIndicatorNamedByWhatItWaitsFor)
{
    auto* spinner = new VelanSpinner(22, QStringLiteral("Connecting to your phone"), SpinnerLabel::spoken);
    auto* labelled = new VelanSpinner(16, QStringLiteral("Finding your phone"), SpinnerLabel::shown);
    row->addWidget(spinner);
    row->addWidget(labelled);
    show();
    EXPECT_EQ(spinner->findChild<ClampedText*>(), nullptr) << "said only to assistive tools";
    ASSERT_NE(labelled->findChild<ClampedText*>(), nullptr);
    EXPECT_EQ(labelled->findChild<ClampedText*>()->text(), QStringLiteral("Finding your phone")) << "shown under it";
    // Both kinds of label must look the same to a reader: one busy node with the name on the
    // spinner itself, whether or not the text is also drawn.
    for (const auto& [widget, name] : {std::pair<VelanSpinner*, const char*>{spinner, "Connecting to your phone"},
                                       std::pair<VelanSpinner*, const char*>{labelled, "Finding your phone"}}) {
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(widget);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->role(), QAccessible::Animation);
        EXPECT_TRUE(node->state().busy);
        EXPECT_EQ(node->text(QAccessible::Name), QString::fromUtf8(name));
        EXPECT_EQ(node->childCount(), 0) << "the arc and the label are not read again on their own";
    }
}

TEST_F(SpinnerTest, AHiddenSpinnerAsksForNoFrames)
{
    auto* holder = new QWidget();
    auto* column = new QHBoxLayout(holder);
    auto* spinner = new VelanSpinner(22, QStringLiteral("Loading messages…"), SpinnerLabel::shown);
    column->addWidget(spinner);
    row->addWidget(holder);
    // Hidden explicitly before the window is shown: Qt does not show such a child along with its
    // parent, so the spinner starts out invisible.
    holder->hide();
    show();
    EXPECT_FALSE(spinner->isTurning()) << "made inside a hidden page";
    // A spinner that merely skipped drawing would still leave a timer here; zero means that it
    // asked for none.
    EXPECT_EQ(clock.pendingTimers(), 0) << "nothing moves, so no frame is due";

    holder->show();
    // No events are drained in between, so turning has to start from the show itself and not from
    // a later pass.
    EXPECT_TRUE(spinner->isTurning());
    frames(5);
    EXPECT_GT(spinner->turn(), 0);
    holder->hide();
    EXPECT_FALSE(spinner->isTurning()) << "its page was hidden";
    EXPECT_EQ(clock.pendingTimers(), 0);
    window->hide();
    // The holder now counts as shown but its window does not, so the spinner is still not visible.
    // Showing the window below is enough to start it again, with no call on the spinner.
    holder->show();
    EXPECT_FALSE(spinner->isTurning()) << "its window is hidden";
    window->show();
    EXPECT_TRUE(spinner->isTurning());
}

}  // namespace
