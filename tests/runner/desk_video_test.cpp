// Videos: previews of generated clips, player windows and their files.

#include "app_view.h"
#include "desk_channels.h"
#include "desk_video.h"
#include "held_pool.h"
#include "host_media.h"
#include "main_window.h"
#include "media_samples.h"
#include "private_runtime.h"
#include "run_task.h"

#include "velan/app_entry.h"
#include "velan/method_channel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QRegularExpression>
#include <QScreen>
#include <QThreadPool>
#include <QVideoWidget>
#include <gtest/gtest.h>

using velan::host::DeskChannels;
using velan::host::DeskVideo;
using velan::host::MainWindow;
using namespace velan;

namespace {

// Preview tests mostly call DeskVideo directly; the others go through the channel as App does. The
// players belong to the shared DeskVideo and outlive a test, so TearDown closes them while the
// runtime directory with their files still exists.
class Videos : public ::testing::Test {
protected:
    void TearDown() override { DeskVideo::shared().closeAll(); }
    QDir folder() const { return QDir(runtime.path() + "/velan-messaging-video/" + QString::number(getpid())); }
    // A folder that was never made counts as having no files, since a preview may be refused
    // before it is needed.
    bool noFilesLeft() const { return !folder().exists() || folder().isEmpty(); }
    QVariant call(const QString& method, const QVariant& args = {})
    {
        return test::runTask(system.invoke(method, args), 20000);
    }

    test::PrivateRuntime runtime;
    Messenger messenger;
    DeskChannels desk{messenger.hostSide()};
    MethodChannel system{channel_names::kSystem, messenger.appSide()};
};

// Four endings are kept, in lower case. Anything else becomes mp4, the empty one and "../x"
// included, so the text given as an ending cannot lead the file's path elsewhere.
TEST(VideoFiles, EndingsAndNames)
{
    const struct {
        const char* ext;
        const char* ending;
    } cases[] = {{"MOV", "mov"}, {"mov", "mov"}, {"M4v", "m4v"}, {"3gp", "3gp"}, {"3G2", "3g2"},
                 {"mp4", "mp4"}, {"webm", "mp4"}, {"", "mp4"},   {"../x", "mp4"}};
    for (const auto& c : cases) EXPECT_EQ(DeskVideo::ending(c.ext), c.ending) << c.ext;
    // The id comes first and a fresh UUID follows, so the same video opened twice gets two files.
    EXPECT_TRUE(QRegularExpression("^12-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.mov$")
                    .match(DeskVideo::fileName(12, "MOV"))
                    .hasMatch());
}

// The frames are stored as 1280 × 720 and marked as turned. The preview gives the upright size,
// 720 × 1280, and scales its picture until the longer side is 720: 720 × 720 / 1280 = 405 wide.
TEST_F(Videos, APreviewOfASidewaysVideoIsUprightAndWithin720)
{
    const QByteArray clip = test::videoSample(QSize(1280, 720), 10, true);
    ASSERT_FALSE(clip.isEmpty());
    const QVariantMap p = DeskVideo::preview(clip, 5, "mp4");
    EXPECT_EQ(p["videoWidth"], qint64(720));
    EXPECT_EQ(p["videoHeight"], qint64(1280));
    EXPECT_NEAR(p["millis"].toDouble(), 1000, 150);
    ASSERT_EQ(p["picture"].typeId(), QMetaType::QByteArray);
    const QImage picture = QImage::fromData(p["picture"].toByteArray(), "JPEG");
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), QSize(405, 720));
    EXPECT_EQ(p["width"], qint64(405));
    EXPECT_EQ(p["height"], qint64(720));
    // The bars run left to right from grey to blue; turned upright they run top to bottom.
    const QColor top = picture.pixelColor(202, 20), bottom = picture.pixelColor(202, 700);
    // The limits are broad because JPEG does not keep colours exactly. The samples lie 20 pixels
    // from either end of the middle column, well inside the first and last bar.
    EXPECT_GT(top.red(), 150) << "grey on top";
    EXPECT_GT(top.green(), 150);
    EXPECT_GT(bottom.blue(), 150) << "blue below";
    EXPECT_LT(bottom.red(), 100);
    EXPECT_TRUE(noFilesLeft());
}

// Both sides are already within 720, so the picture is not enlarged.
TEST_F(Videos, ASmallVideoKeepsItsSize)
{
    const QVariantMap p = DeskVideo::preview(test::videoSample(QSize(320, 240), 5), 1, "mov");
    EXPECT_EQ(p["width"], qint64(320));
    EXPECT_EQ(p["height"], qint64(240));
    EXPECT_EQ(p["videoWidth"], qint64(320));
}

TEST_F(Videos, WhatIsNoVideoGivesTheEmptyPreviewAndLeavesNoFile)
{
    // An empty preview still has its six keys, with an invalid picture and zeros, so the caller
    // can read it like any other.
    const QVariantMap empty{{"picture", QVariant()}, {"millis", qint64(0)},      {"width", qint64(0)},
                            {"height", qint64(0)},   {"videoWidth", qint64(0)}, {"videoHeight", qint64(0)}};
    EXPECT_EQ(DeskVideo::preview("certainly not a video", 3, "mp4"), empty);
    EXPECT_TRUE(noFilesLeft());

    // A sound has a length but no picture.
    const QVariantMap sound = DeskVideo::preview(test::voiceSample(600), 3, "m4v");
    // The length and the picture are found separately: a missing picture does not take the length
    // with it.
    EXPECT_FALSE(sound["picture"].isValid());
    EXPECT_NEAR(sound["millis"].toDouble(), 600, 80);
    EXPECT_EQ(sound["videoWidth"], qint64(0));
}

TEST_F(Videos, PreviewsThroughTheChannelAnswerLater)
{
    // Through the channel, a call without usable bytes answers an invalid value. The map of zeros
    // comes only from bytes that were looked at and found to hold no video.
    EXPECT_FALSE(call("videoPreview").isValid());
    EXPECT_FALSE(call("videoPreview", QVariantMap{{"bytes", QString("text")}}).isValid());
    const QVariantMap p =
        call("videoPreview", QVariantMap{{"bytes", test::videoSample(QSize(320, 240), 5)}, {"id", qint64(9)}}).toMap();
    EXPECT_EQ(p["videoWidth"], qint64(320));
    EXPECT_EQ(p["picture"].typeId(), QMetaType::QByteArray);
}

// A video is checked by the size it declares before a frame is decoded, with the limits of pictures from outside:
// a small file may declare a frame of gigabytes.
TEST_F(Videos, AVideoDeclaringAFramePastThePictureLimitsHasNoPicture)
{
    // 16384 × 16384 is about 268 million pixels, more than five times the 50 million that the
    // second half of this test just passes.
    const QByteArray clip = test::videoDeclaring(QSize(16384, 16384));
    ASSERT_FALSE(clip.isEmpty());
    ASSERT_LT(clip.size(), 64 * 1024);
    const QVariantMap p = DeskVideo::preview(clip, 4, "mov");
    // The declared size is still reported: only the picture is withheld, so its own width is 0
    // while videoWidth is not.
    EXPECT_EQ(p["videoWidth"], qint64(16384)) << "the file was not read as declared";
    EXPECT_FALSE(p["picture"].isValid());
    EXPECT_EQ(p["width"], qint64(0));
    EXPECT_TRUE(noFilesLeft());

    // A real frame just past the limits (7072 × 7072 is 50.01 million pixels) is refused as well.
    const QByteArray past = test::videoSample(QSize(7072, 7072), 1);
    ASSERT_FALSE(past.isEmpty());
    const QVariantMap refused = DeskVideo::preview(past, 5, "mov");
    EXPECT_EQ(refused["videoWidth"], qint64(7072));
    EXPECT_FALSE(refused["picture"].isValid());
}

// The process's resident memory, and its peak since `resetPeak`, in KiB (Linux's own account of them).
qint64 residentKib(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field)) + 1).trimmed().split(' ').value(0).toLongLong();
    return -1;
}
bool resetPeak()
{
    // Writing 5 to this file sets the peak back to the memory in use now. Without that, the peak
    // would still hold whatever earlier tests needed. The byte is flushed when the file closes on
    // return, before the caller goes on.
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

// What a video declares is read from its parsed stream: no frame of that size is made first. A small file declaring
// 16384 × 16384 would otherwise have a decoder fill 400 MB for a frame that is then refused.
TEST_F(Videos, AHugeDeclaredFrameIsReadWithoutBeingMade)
{
    const QByteArray clip = test::videoDeclaring(QSize(16384, 16384));
    ASSERT_FALSE(clip.isEmpty());
    ASSERT_TRUE(resetPeak());
    // Measured after the clip was made, so its own memory is part of the starting value and not of
    // the growth.
    const qint64 before = residentKib("VmRSS:");
    ASSERT_GT(before, 0);
    const QVariantMap p = DeskVideo::preview(clip, 6, "mov");
    EXPECT_EQ(p["videoWidth"], qint64(16384));
    EXPECT_EQ(p["videoHeight"], qint64(16384));
    EXPECT_FALSE(p["picture"].isValid());
    // A frame of 16384 × 16384 at 1.5 bytes a pixel takes 384 MiB, far above the 100 MiB allowed
    // here, while ordinary reading stays well below. The peak is compared because such a frame
    // would be freed again before the preview returns.
    EXPECT_LT(residentKib("VmHWM:") - before, 100 * 1024) << "a frame of the declared size was made";
}

// The preview's worker is the program's own: Qt's global pool, which the window's painting waits on, may be full.
TEST_F(Videos, APreviewDoesNotWaitForQtsGlobalPool)
{
    // Made before the pool is held, so that only the preview itself has to do without the pool.
    const QByteArray clip = test::videoSample(QSize(320, 240), 5);
    // The pool is held for up to 30 s, longer than the 20 s that call() waits. A preview that
    // needed the pool would therefore fail and not just be slow.
    test::HeldPool held(test::HeldPool::qtsGlobalPool(), 30'000);
    const QVariantMap p = call("videoPreview", QVariantMap{{"bytes", clip}, {"id", qint64(10)}}).toMap();
    // The hold was still on when the answer came, so the preview cannot have used a thread that
    // the pool had freed.
    EXPECT_FALSE(held.wentByItself());
    EXPECT_EQ(p["picture"].typeId(), QMetaType::QByteArray);
}

// The scaled rows fit a share of 0.7: 1440 × 0.7 = 1008, and 1008 / 1920 = 0.525 gives 567 high.
// Without a screen, 896 × 504 is 0.7 of 1280 × 720. A video that fits is not enlarged, except to
// reach the least width of 360, and then in proportion: 200 to 360 is 1.8 times, so 2000 becomes
// 3600.
TEST(VideoWindow, SizeFollowsTheVideoAndTheScreen)
{
    const QSizeF screen(1440, 875);
    const struct {
        QSizeF natural;
        std::optional<QSizeF> visible;
        QSize expected;
    } cases[] = {
        {{1920, 1080}, screen, {1008, 567}},  // scaled by 0.525
        {{100, 100}, screen, {360, 360}},     // never narrower than 360
        {{200, 2000}, screen, {360, 3600}},   // even when that is taller than the screen
        {{640, 360}, std::nullopt, {640, 360}},
        {{1920, 1080}, std::nullopt, {896, 504}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DeskVideo::windowSize(c.natural, c.visible), c.expected) << c.natural.width() << "x" << c.natural.height();
}

// Both calls use the same id on purpose: a second play opens a second window with its own file and
// does not bring the first one back. A call without a title gets "Video".
TEST_F(Videos, EachPlayerHasItsWindowAndItsOwnFile)
{
    const QByteArray clip = test::videoSample(QSize(320, 240), 5);
    EXPECT_FALSE(call("videoPlay", QVariantMap{{"bytes", clip}, {"id", qint64(4)}}).isValid());
    EXPECT_FALSE(call("videoPlay", QVariantMap{{"bytes", clip}, {"id", qint64(4)}, {"title", "From Ada"}}).isValid());
    const QList<QWidget*> open = DeskVideo::shared().players();
    ASSERT_EQ(open.size(), 2);
    EXPECT_EQ(open[0]->windowTitle(), "Video");
    EXPECT_EQ(open[1]->windowTitle(), "From Ada");
    EXPECT_TRUE(open[0]->isVisible());
    const QScreen* screen = QGuiApplication::primaryScreen();
    EXPECT_EQ(open[0]->size(), DeskVideo::windowSize(QSizeF(320, 240), QSizeF(screen->availableGeometry().size())));
    // The files are looked up by window, so both paths are taken before one of the windows is
    // closed.
    const QString first = DeskVideo::shared().fileOf(open[0]), second = DeskVideo::shared().fileOf(open[1]);
    EXPECT_TRUE(QFileInfo::exists(first));
    EXPECT_TRUE(QFileInfo::exists(second));
    EXPECT_NE(first, second);

    open[0]->close();
    // No events are processed after close(), so the file has to be removed during the call itself.
    EXPECT_FALSE(QFileInfo::exists(first));
    EXPECT_TRUE(QFileInfo::exists(second)) << "closing one removes only its own file";
    EXPECT_EQ(DeskVideo::shared().players().size(), 1);
}

TEST_F(Videos, ResizingAPlayerKeepsThePictureInItsProportions)
{
    const struct {
        QByteArray clip;
        QSizeF upright;
    } clips[] = {{test::videoSample(QSize(320, 240), 5), {320, 240}},
                 {test::videoSample(QSize(1280, 720), 5, true), {720, 1280}}};
    // A wide, a tall and a square window, so that the height limits the picture in some cases and
    // the width in others.
    const QSize windowSizes[] = {{1000, 400}, {400, 1000}, {500, 500}};
    for (const auto& c : clips) {
        ASSERT_FALSE(DeskVideo::shared().play(c.clip, 2, "mp4", "Clip").isValid());
        // The windows of earlier rounds stay open until TearDown; the newest one is last.
        QWidget* window = DeskVideo::shared().players().constLast();
        const QWidget* area = window->findChild<QWidget*>("videoArea");
        ASSERT_TRUE(area);
        const auto* video = area->findChild<QVideoWidget*>();
        ASSERT_TRUE(video);
        const double ratio = c.upright.width() / c.upright.height();
        for (const QSize size : windowSizes) {
            window->resize(size);
            // Lets the resize reach the layout. Before that the video widget may still have its
            // old geometry.
            QCoreApplication::processEvents();
            const QString where = QStringLiteral("%1x%2 in %3x%4")
                                      .arg(c.upright.width())
                                      .arg(c.upright.height())
                                      .arg(size.width())
                                      .arg(size.height());
            const QRect picture = video->geometry();
            ASSERT_FALSE(picture.isEmpty()) << where.toStdString();
            // Its own proportions, to the pixel, at the largest size that fits, centred on black.
            EXPECT_NEAR(picture.width(), picture.height() * ratio, 1.0) << where.toStdString();
            EXPECT_TRUE(area->rect().contains(picture)) << where.toStdString();
            // One side has to fill the area, or the picture could be made larger. In an area of
            // 1000 × 400, a 320 × 240 video would be 533 × 400: the height is filled and the width
            // is left over on both sides. A pixel is allowed for rounding.
            EXPECT_TRUE(picture.width() >= area->width() - 1 || picture.height() >= area->height() - 1)
                << where.toStdString();
            EXPECT_LE((area->rect().center() - picture.center()).manhattanLength(), 1) << where.toStdString();
        }
    }
}

// A clip without a picture has no size to follow, so the window is made as for a video of 640 ×
// 360.
TEST_F(Videos, ASoundOnlyClipPlaysInAVideoSizedWindow)
{
    EXPECT_FALSE(call("videoPlay", QVariantMap{{"bytes", test::voiceSample(600)}, {"ext", "m4v"}}).isValid());
    ASSERT_EQ(DeskVideo::shared().players().size(), 1);
    const QScreen* screen = QGuiApplication::primaryScreen();
    EXPECT_EQ(DeskVideo::shared().players()[0]->size(),
              DeskVideo::windowSize(QSizeF(640, 360), QSizeF(screen->availableGeometry().size())));
}

TEST_F(Videos, WhatCannotBePlayedIsRefusedAndRemoved)
{
    EXPECT_EQ(call("videoPlay"), "no video");
    EXPECT_EQ(call("videoPlay", QVariantMap{{"bytes", QByteArray("not a video")}}),
              "this computer can’t play this kind of video");
    EXPECT_TRUE(DeskVideo::shared().players().isEmpty());
    EXPECT_TRUE(noFilesLeft());

    QTemporaryDir elsewhere;
    // rmdir removes only empty folders, and the inner one has to go first. Both must be gone
    // before the link can take the name, so this part depends on the refused video above having
    // left no file.
    QDir(runtime.path()).rmdir("velan-messaging-video/" + QString::number(getpid()));
    QDir(runtime.path()).rmdir("velan-messaging-video");
    ASSERT_TRUE(QFile::link(elsewhere.path(), runtime.path() + "/velan-messaging-video"));
    EXPECT_EQ(call("videoPlay", QVariantMap{{"bytes", QByteArray("x")}}), "the video could not be made ready to play");
}

// A main window needs an entry function. This one builds nothing, so the test sees only the window
// and its players.
int quietEntry(velan::BinaryMessenger*, QWidget*) { return 0; }

TEST_F(Videos, ClosingTheMainWindowClosesThePlayersFirst)
{
    MainWindow window(&quietEntry);
    window.show();
    // Players exist only once the sound and video services are open.
    ASSERT_TRUE(velan::host::hostMedia());
    ASSERT_FALSE(DeskVideo::shared().play(test::videoSample(QSize(320, 240), 5), 1, "mp4", "Clip").isValid());
    // Read before the window closes, since afterwards there is no player left to ask.
    const QString file = DeskVideo::shared().fileOf(DeskVideo::shared().players()[0]);
    window.close();
    // Checked straight after close(), with no events in between: the players and their files must
    // be gone by the time the call returns.
    EXPECT_TRUE(DeskVideo::shared().players().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(file));
}

}  // namespace
