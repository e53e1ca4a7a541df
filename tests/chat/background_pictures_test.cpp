/*
 * Checks which files BackgroundPictures accepts as chat backgrounds: a regular file lying directly
 * in the set folder and no larger than maxFileBytes. Tests ask the process-wide instance through
 * read() for the bytes and through picture() for an image of the wanted size, and a refusal shows
 * as nullopt from one and a null image from the other. The fixture points the instance at a
 * temporary folder and puts the previous one back afterwards, so tests do not affect each other.
 */
#include "chat/background_pictures.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace velan;

namespace {

QByteArray pngBytes()
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(QColor("#0a84ff"));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    return buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG") ? bytes : QByteArray();
}

class BackgroundPicturesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        folder = tmp.filePath("data/backgrounds");
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QDir().mkpath(tmp.filePath("elsewhere")));
        previous = pictures().folder();
        pictures().setFolder(folder);
    }
    void TearDown() override { pictures().setFolder(previous); }

    static BackgroundPictures& pictures() { return BackgroundPictures::instance(); }

    QString write(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    QTemporaryDir tmp;
    QString folder;
    QString previous;
};

TEST_F(BackgroundPicturesTest, AFileInTheOwnFolderIsReadAndDecodedToCoverTheArea)
{
    const QString path = write(folder + "/all.png", pngBytes());
    // To cover 20 by 20, a 40 by 30 picture shrinks by 2/3 to about 27 by 20 and loses its sides,
    // so no edge of the area stays empty.
    const QImage picture = pictures().picture(path, {20, 20});
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), QSize(20, 20));
    EXPECT_EQ(QColor(picture.pixel(10, 10)).name(), "#0a84ff");
    // The same file named in a roundabout way is still in the folder.
    EXPECT_TRUE(pictures().read(folder + "/../backgrounds/./all.png"));
}

TEST_F(BackgroundPicturesTest, PathsOutsideTheFolderAndAnythingButARegularFileDrawNothing)
{
    const QByteArray png = pngBytes();
    const QString outside = write(tmp.filePath("elsewhere/x.png"), png);
    ASSERT_TRUE(QDir().mkpath(folder + "/sub"));
    write(folder + "/sub/x.png", png);
    // The link itself lies in the folder and leads to a good PNG, so only its being a link can
    // refuse it.
    ASSERT_TRUE(QFile::link(outside, folder + "/link.png"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + "/pipe.png").constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkpath(folder + "/dir.png"));
    write(folder + "/big.png", QByteArray(BackgroundPictures::maxFileBytes + 1, 'x'));

    const QString refused[] = {
        outside,
        folder + "/../elsewhere/x.png",
        "data/backgrounds/all.png",  // not absolute
        folder + "/sub/x.png",       // only directly in the folder
        folder + "/link.png",        // a symbolic link, even to a picture
        folder + "/pipe.png",        // would block a plain open
        folder + "/dir.png",
        folder + "/big.png",
        folder + "/missing.png",
        folder,
        "",
    };
    for (const QString& path : refused) {
        EXPECT_EQ(pictures().read(path), std::nullopt) << path.toStdString();
        EXPECT_TRUE(pictures().picture(path, {20, 20}).isNull()) << path.toStdString();
    }
}

TEST_F(BackgroundPicturesTest, WithoutAFolderNothingIsRead)
{
    const QString own = write(folder + "/all.png", pngBytes());
    EXPECT_FALSE(pictures().allows("relative.png"));
    // With an empty folder setting even a regular picture file is refused: an unset folder allows
    // nothing.
    pictures().setFolder({});
    EXPECT_EQ(pictures().read(own), std::nullopt);
    EXPECT_TRUE(pictures().picture(own, {10, 10}).isNull());
}

TEST_F(BackgroundPicturesTest, AFileAtTheSizeLimitIsReadButWhatDoesNotDecodeDrawsNothing)
{
    const QString atLimit = write(folder + "/limit.png", QByteArray(BackgroundPictures::maxFileBytes, 'x'));
    const auto bytes = pictures().read(atLimit);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->size(), BackgroundPictures::maxFileBytes);
    // read() judges only place, type and size; a run of x at exactly the limit passes it and fails
    // in picture(), which also decodes.
    EXPECT_TRUE(pictures().picture(atLimit, {10, 10}).isNull());
    EXPECT_TRUE(pictures().picture(write(folder + "/empty.png", {}), {10, 10}).isNull());
}

}  // namespace
