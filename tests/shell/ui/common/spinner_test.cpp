// The loading spinner: it turns unless animations are off, and says what it waits for.

#include "shell/ui/common/spinner.h"
#include "ui/shell_fixture.h"

#include <QHBoxLayout>

using namespace velan;

namespace {

class SpinnerTest : public test::ShellFixture {
protected:
    SpinnerTest() { row = new QHBoxLayout(window.get()); }

    QHBoxLayout* row;
};

TEST_F(SpinnerTest, TheSpinnerTurnsUnlessAnimationsAreOff)
{
    auto* spinner = new VelanSpinner(22);
    row->addWidget(spinner);
    show();
    EXPECT_TRUE(spinner->isTurning());
    EXPECT_EQ(spinner->liveText(), QStringLiteral("Loading"));
    frames(10);
    EXPECT_GT(spinner->turn(), 0);
    reducedMotion(true);
    EXPECT_FALSE(spinner->isTurning());
    const double still = spinner->turn();
    frames(10);
    EXPECT_EQ(spinner->turn(), still);
    reducedMotion(false);
    EXPECT_TRUE(spinner->isTurning());

    auto* labelled = new VelanSpinner(16, QStringLiteral("Finding your phone"));
    row->addWidget(labelled);
    EXPECT_EQ(labelled->liveText(), QStringLiteral("Finding your phone"));
}

}  // namespace
