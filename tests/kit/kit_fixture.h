#pragma once
// A themed window for widget tests of the kit: the kit's own token sheet, media
// facts the test sets, and a clock that moves only when the test steps it.
// The clock is declared first so it outlives every animation.

#include "fake_clock.h"
#include "run_task.h"
#include "motion/motion.h"
#include "tokens/view/theme.h"

#include <QFile>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

namespace verrin::test {

inline QString kitSheetText()
{
    QFile file(QStringLiteral(":/packages/verrin/assets/css/tokens.css"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QString::fromUtf8(file.readAll());
}

inline std::shared_ptr<const TokenSheet> kitSheet()
{
    static const std::shared_ptr<const TokenSheet> sheet = TokenSheet::parse(kitSheetText());
    return sheet;
}

class KitFixture : public ::testing::Test {
protected:
    KitFixture()
        : window(std::make_unique<QWidget>()),
          theme(new VerrinTheme(window.get(), kitSheet(), {{"platform", "desktop"}}, nullptr, &media))
    {
        window->resize(400, 240);
    }

    void show()
    {
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        velan::test::drainEvents();
    }

    // Moves time on by whole animation frames.
    void frames(int count)
    {
        for (int i = 0; i < count; ++i) clock.advance(kFrameMs);
    }
    void settle(int ms = 2000) { frames(int(ms / kFrameMs) + 1); }
    void reducedMotion(bool on) { media.setDisableAnimations(on); }
    // The kit's sheet with a later sheet over it.
    void addSheet(const QString& text) { theme->setSheet(TokenSheet::parseAll({kitSheetText(), text})); }

    // What the window shows, in device pixels.
    QImage shot()
    {
        velan::test::drainEvents();
        return window->grab().toImage();
    }

    velan::test::FakeClock clock;
    MediaSource media;
    std::unique_ptr<QWidget> window;
    VerrinTheme* theme;
};

}  // namespace verrin::test
