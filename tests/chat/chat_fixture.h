#pragma once
// Art folders and a themed window for the chat screens' tests.

#include "../shell/ui/shell_fixture.h"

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



// A window of 400 × 300 themed with the app's sheets, with the shell tests'
// clock and media.
class ChatFixture : public ShellFixture {
protected:
    ChatFixture() { window->resize(400, 300); }

    // Moves time on by whole animation frames.
    void ms(qint64 span) { frames(int(span / verrin::kFrameMs)); }
};

}  // namespace velan::test
