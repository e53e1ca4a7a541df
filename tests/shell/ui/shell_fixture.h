#pragma once
// A window themed with the app's real token sheets (and the settings rules), media
// facts the test sets and a clock that moves only when the test steps it. The
// clock is declared first so it outlives every animation.

#include "chat/accent_sheets.h"
#include "fake_clock.h"
#include "motion/motion.h"
#include "run_task.h"
#include "settings/kit/settings_styles.h"
#include "tokens/view/theme.h"

#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

namespace velan::test {

inline std::shared_ptr<const verrin::TokenSheet> appSheet()
{
    static const std::shared_ptr<const verrin::TokenSheet> sheet = [] {
        auto sheets = AccentSheets::load();
        installSettingsStyles(sheets->base());
        return std::shared_ptr<const verrin::TokenSheet>(sheets->base());
    }();
    return sheet;
}

class ShellFixture : public ::testing::Test {
protected:
    ShellFixture()
        : window(std::make_unique<QWidget>()),
          theme(new verrin::VerrinTheme(window.get(), appSheet(), {{"platform", "desktop"}, {"theme", "light"}},
                                        nullptr, &media))
    {
        window->resize(480, 640);
    }

    void show()
    {
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        drainEvents();
    }

    // Moves time on by whole animation frames.
    void frames(int count)
    {
        for (int i = 0; i < count; ++i) clock.advance(verrin::kFrameMs);
        drainEvents();
    }
    void settle(int ms = 2000) { frames(int(ms / verrin::kFrameMs) + 1); }
    void reducedMotion(bool on) { media.setDisableAnimations(on); }
    std::shared_ptr<const verrin::Tokens> tokens() { return verrin::VerrinTheme::of(window.get()); }

    // What the window shows, in device pixels.
    QImage shot()
    {
        drainEvents();
        return window->grab().toImage();
    }

    FakeClock clock;
    verrin::MediaSource media;
    std::unique_ptr<QWidget> window;
    verrin::VerrinTheme* theme;
};

}  // namespace velan::test
