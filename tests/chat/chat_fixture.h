#pragma once
// A window themed with the app's token sheets, media facts the test sets and
// a clock that moves only when the test steps it (declared first, so it
// outlives every animation).

#include "chat/accent_sheets.h"
#include "fake_clock.h"
#include "motion/motion.h"
#include "run_task.h"
#include "shell/kit/settings_styles.h"
#include "tokens/view/theme.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

namespace velan::test {

// A folder of art as the app ships it: "assets/effects/..." below a root.
class EffectArt {
public:
    EffectArt() { EXPECT_TRUE(QDir().mkpath(dir.filePath("assets/effects"))); }

    QString root() const { return dir.path(); }

    // A WebP file of one colour; strips are six times as wide.
    void write(const QString& name, QColor color, QSize size = {20, 20})
    {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(color);
        QImageWriter writer(dir.filePath("assets/effects/" + name), "webp");
        writer.setQuality(100);
        ASSERT_TRUE(writer.write(image)) << writer.errorString().toStdString();
    }
    void writeBytes(const QString& name, const QByteArray& bytes)
    {
        QFile file(dir.filePath("assets/effects/" + name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

private:
    QTemporaryDir dir;
};



class ChatFixture : public ::testing::Test {
protected:
    ChatFixture()
        : window(std::make_unique<QWidget>()),
          theme(new verrin::VerrinTheme(window.get(), sheet(), {{"platform", "desktop"}, {"theme", "light"}},
                                        nullptr, &media))
    {
        window->resize(400, 300);
    }

    static std::shared_ptr<const verrin::TokenSheet> sheet()
    {
        static const std::shared_ptr<const verrin::TokenSheet> sheet = [] {
            auto sheets = AccentSheets::load();
            installSettingsStyles(sheets->base());
            return std::shared_ptr<const verrin::TokenSheet>(sheets->base());
        }();
        return sheet;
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
    void ms(qint64 span) { frames(int(span / verrin::kFrameMs)); }

    // What the window shows.
    QImage shot()
    {
        drainEvents();
        return window->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    }

    FakeClock clock;
    verrin::MediaSource media;
    std::unique_ptr<QWidget> window;
    verrin::VerrinTheme* theme;
};

}  // namespace velan::test
