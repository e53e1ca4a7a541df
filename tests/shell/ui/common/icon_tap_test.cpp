// The round icon button: dimmed and deaf without an action, shrinking while pressed.

#include "shell/art/icons.h"
#include "shell/token_names.h"
#include "shell/ui/common/icon_tap.h"
#include "tokens/view/typography.h"
#include "ui/shell_fixture.h"

#include <QHBoxLayout>

using namespace velan;

namespace {

// Puts IconTap buttons into a row layout on the fixture's window, shows the window, and reads
// opacity, fill and scale back from the widget while QTest supplies the mouse events. The
// constructor installs the layout first, so a test has only to add its buttons and call show().
// The face's scale moves on through frames(), so the tests read it only after running some.
class IconTapTest : public test::ShellFixture {
protected:
    IconTapTest() { row = new QHBoxLayout(window.get()); }

    QHBoxLayout* row;
};

TEST_F(IconTapTest, AnIconTapWithoutActionIsDimmedAndDeaf)
{
    auto* plain = new IconTap({&icons::search, QStringLiteral("Search"), {}, verrin::token::iconXl, std::nullopt, false, std::nullopt});
    auto* filled = new IconTap({&icons::send, QStringLiteral("Send"), {}, verrin::token::iconXl, std::nullopt, true, std::nullopt});
    row->addWidget(plain);
    row->addWidget(filled);
    show();
    EXPECT_EQ(plain->glyphOpacity(), 0.4);
    EXPECT_EQ(filled->glyphOpacity(), 1.0);
    EXPECT_EQ(filled->fill({}), verrin::qcolorOf(tokens()->color(velan::token::ink4)));
    EXPECT_FALSE(plain->isPressEnabled());
    EXPECT_EQ(plain->focusPolicy(), Qt::NoFocus);
    QTest::mousePress(plain, Qt::LeftButton);
    EXPECT_FALSE(plain->pressState().pressed);
    QTest::mouseRelease(plain, Qt::LeftButton);
}

TEST_F(IconTapTest, AnIconTapShrinksWhilePressed)
{
    int taps = 0;
    auto* tap = new IconTap({&icons::plus, QStringLiteral("Add"), [&] { ++taps; }, verrin::token::iconXl, std::nullopt, false, std::nullopt});
    row->addWidget(tap);
    show();
    EXPECT_EQ(tap->width(), int(tokens()->lenOf(QStringLiteral("2.75rem"))));
    EXPECT_EQ(tap->fill({}).alpha(), 0);
    QTest::mousePress(tap, Qt::LeftButton);
    // The fill answers to the press state at once: it is read here before any frame has run,
    // unlike the scale below.
    EXPECT_EQ(tap->fill(tap->pressState()), verrin::qcolorOf(tokens()->color(velan::token::paper3)));
    frames(3);
    // Three frames need only show that the shrinking has begun; eleven in all must bring it to
    // rest at 0.92.
    EXPECT_LT(tap->faceScale(), 1);
    frames(8);
    EXPECT_DOUBLE_EQ(tap->faceScale(), 0.92);
    QTest::mouseRelease(tap, Qt::LeftButton);
    // The tap is counted at the release, before the frames that let the face grow back.
    EXPECT_EQ(taps, 1);
    frames(8);
    EXPECT_DOUBLE_EQ(tap->faceScale(), 1);
}

}  // namespace
