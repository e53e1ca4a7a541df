/*
 * Drives a message view with voice and video bubbles against faked phone calls and checks what it
 * draws, asks for and reports. Two plain tests cover the sizing and shrunk-line functions; the
 * others build message maps, turn them into rows and show them in a real widget. Playback state
 * enters only as records passed to hear(), while presses leave as recorded calls whose answers,
 * failures or held replies each test chooses beforehand. Results are read from pixels, hit tests,
 * toasts, call counts and accessibility nodes. Answers have to be set before the rows are shown,
 * because showing a bubble already asks for its length or preview.
 */
#include "chat/view/message_view.h"
#include "chat/view/video_message.h"
#include "chat/view/voice_message.h"
#include "core/phone_errors.h"

#include "message_view_fixture.h"
#include "fake_calls.h"
#include "test_images.h"
#include "test_names.h"

#include <QAccessible>
#include <QSignalSpy>

using namespace velan;
using namespace velan::test;

namespace {

// ---- Sizes and lines of the video tile

TEST(VideoTile, SizeFollowsTheFramesShapeWithinItsBounds)
{
    struct Case {
        const char* name;
        QSize picture;
        double w, h;
    };
    // With a rem of 16 the widest tile is 22 * 16 = 352, below the 600 offered. 1280x720 gives 352
    // * 9 / 16 = 198. 1600x400 would give 88, so the floor of 6 rem makes it 96. Portraits take
    // 0.62 of the width, 218.24; 100x1000 would then be 2182.4 tall and is cut to 1.3 * 352 =
    // 457.6.
    const Case cases[] = {
        {"landscape", {1280, 720}, 352, 198},
        {"portrait", {720, 1280}, 0.62 * 352, 0.62 * 352 / 0.5625},
        {"veryWideRaisedToSixRem", {1600, 400}, 352, 96},
        {"noPictureIsSixteenByNine", {}, 352, 198},
        {"veryTallHeldAtOnePointThree", {100, 1000}, 0.62 * 352, 1.3 * 352},
    };
    for (const Case& c : cases) {
        const QSizeF size = videoTileSize(c.picture, 600, 16);
        EXPECT_NEAR(size.width(), c.w, 1e-9) << c.name;
        EXPECT_NEAR(size.height(), c.h, 1e-9) << c.name;
    }
    // A narrow bubble bounds it too.
    EXPECT_NEAR(videoTileSize({1280, 720}, 200, 16).width(), 200, 1e-9);
}

TEST(VideoTile, ShrunkLineOnlyForSmallIncomingVideos)
{
    struct Case {
        qint64 w, h;
        bool incoming;
        bool shrunk;
    };
    // The same 320x568 video gets the line when incoming and not when outgoing. 480x854 is large
    // enough to go without it, and a width of 0 counts as unknown, not as small.
    const Case cases[] = {
        {320, 568, true, true}, {320, 568, false, false}, {480, 854, true, false}, {0, 568, true, false}};
    for (const Case& c : cases) {
        const VideoPreview preview = VideoPreview::from(QVariantMap{{"videoWidth", c.w}, {"videoHeight", c.h}});
        EXPECT_EQ(videoShrunkBySender(preview, c.incoming), c.shrunk) << c.w << "x" << c.h << " " << c.incoming;
    }
}

// ---- Voice and video bubbles in the thread

QVariantMap mediaMessage(qint64 id, const QString& type, const QString& name = {})
{
    // Part ids derive from the message id, so message 2 has part 21 and message 3 has part 31; the
    // tests use these numbers directly. The date also grows with the id, by one second each, so a
    // higher id is a newer message.
    QVariantMap part{{"id", id * 10 + 1}, {"type", type}};
    if (!name.isEmpty()) part.insert("name", name);
    return {{"id", id},
            {"kind", "mms"},
            {"address", "+15550101"},
            {"body", ""},
            {"date", qint64(1'700'000'000'000) + id * 1000},
            {"outgoing", false},
            {"parts", QVariantList{part}}};
}

// Wraps one message as a bubble that is both first and last, so it stands alone and no neighbour
// affects its shape. The key comes from the parsed message, which must therefore be set first;
// message 2 gets "mms:2".
ThreadRow mediaRow(const QVariantMap& map)
{
    ThreadRow row;
    row.kind = ThreadRow::Kind::bubble;
    row.message = Message::from(map);
    row.key = row.message->key();
    row.first = true;
    row.last = true;
    return row;
}

// Compares channel by channel and ignores alpha. The slack absorbs rounding and smoothing in the
// rendered image, so colours meant to be told apart must differ by more than 8 in at least one
// channel.
bool mediaNear(const QColor& a, const QColor& b, int slack = 8)
{
    return std::abs(a.red() - b.red()) <= slack && std::abs(a.green() - b.green()) <= slack
           && std::abs(a.blue() - b.blue()) <= slack;
}

std::string mediaHex(const QColor& c)
{
    return c.name().toStdString();
}

// Computes the opaque colour seen when `top` is painted at opacity `share` over `under`. Black at
// 0.14 over a red of 192 leaves 192 * 0.86, about 165.
QColor mediaOver(const QColor& top, double share, const QColor& under)
{
    return QColor::fromRgbF(float(top.redF() * share + under.redF() * (1 - share)),
                            float(top.greenF() * share + under.greenF() * (1 - share)),
                            float(top.blueF() * share + under.blueF() * (1 - share)));
}

class MediaBubblesTest : public MessageViewFixture {
protected:
    MediaBubblesTest()
    {
        // Every voice bubble that asks for its length hears one minute, hence the "1:00" in the
        // tests below. A duration reported by the player can replace it.
        calls->on("voiceLength").answer(60'000);
        window->resize(600, 500);
        // The window is the Qt parent and so owns the view; the tests must not delete it.
        view = new MessageView(window.get());
        view->setGeometry(window->rect());
        QObject::connect(view, &MessageView::toastWanted, [this](const QString& text, bool danger) {
            toasts.append({text, danger});
        });
    }


    // partRect() is relative to its bubble, so the row's corner is added to get view coordinates,
    // which click(), hitAt() and the screenshots use. The key must belong to a row now shown,
    // since the bubble is used unchecked.
    QRectF partIn(const QString& key, qint64 part)
    {
        return bubble(key)->partRect(part).translated(view->rowRect(key).topLeft());
    }
    // Stands in for the host reporting player progress; times are in milliseconds. Events are
    // drained so that the view has taken in the record before the caller looks at it.
    void hear(qint64 part, qint64 position, qint64 duration, bool playing)
    {
        Sms::instance().playback().add(VoicePlayback::from(
            QVariantMap{{"part", part}, {"position", position}, {"duration", duration}, {"playing", playing}}));
        drainEvents();
    }
    // The track of a voice bubble at `box`, as the bubble lays it out.
    QRectF trackOf(const QRectF& box)
    {
        // These values must match the ones the bubble uses for its own layout. If the two drift
        // apart, the pixel samples miss the track and the tests fail for the wrong reason.
        const ThreadLook l = look();
        VoiceBubbleLook v;
        v.pad = l.space2;
        v.button = l.voiceButton;
        v.track = l.voiceTrack;
        v.gap = l.space2;
        v.font = l.smMedium.font;
        return VoiceBubbleLayout::at(box.topLeft(), box.width(), v).track;
    }

    UsingFakeCalls calls;
    QList<std::pair<QString, bool>> toasts;
};

TEST_F(MediaBubblesTest, VoiceBubbleShowsItsLengthThenFollowsThePlayersProgress)
{
    // Two bubbles are shown so that playback can move from one to the other; each asks for its own
    // length once.
    showRows({mediaRow(mediaMessage(2, "audio/ogg")), mediaRow(mediaMessage(1, "audio/mp4"))});
    EXPECT_EQ(calls->count("voiceLength"), 2);
    EXPECT_EQ(view->voices()->shown(21).time(), "1:00");
    const QRectF box = partIn("mms:2", 21);
    ASSERT_FALSE(box.isEmpty());
    EXPECT_EQ(box.width(), std::min(look().voiceWidth, look().maxContent));
    const QRectF track = trackOf(box);
    const QColor ink = look().ink;
    const QColor faint = mediaOver(ink, 0.28, look().theirsFill);
    // Takes a new screenshot on every call, so a sample reflects the latest hear(). The shares
    // 0.25 and 0.75 stay clear of the knob, which sits at 0.5 when 30 of 60 seconds have played.
    auto at = [&](double share) {
        return viewShot().pixelColor(QPointF(track.left() + share * track.width(), track.center().y()).toPoint());
    };
    EXPECT_TRUE(mediaNear(at(0.25), faint)) << mediaHex(at(0.25));

    // Half-way: the left half is played, the right half is not.
    hear(21, 30'000, 60'000, true);
    EXPECT_TRUE(mediaNear(at(0.25), ink)) << mediaHex(at(0.25));
    EXPECT_TRUE(mediaNear(at(0.75), faint)) << mediaHex(at(0.75));
    EXPECT_EQ(view->voices()->shown(21).time(), "0:30");

    // Paused at 0:07: the time and the knob stay.
    hear(21, 7'000, 60'000, false);
    EXPECT_EQ(view->voices()->shown(21).time(), "0:07");
    // A paused message stays active because its position is above zero; that is what separates a
    // pause from the end of playback, reported as position 0 and not playing.
    EXPECT_TRUE(view->voices()->shown(21).active());

    // Another voice message starts: this one goes back to its length without a knob.
    hear(11, 1'000, 30'000, true);
    EXPECT_FALSE(view->voices()->shown(21).active());
    EXPECT_EQ(view->voices()->shown(21).time(), "1:00");
    EXPECT_EQ(view->voices()->shown(11).time(), "0:01");
    EXPECT_TRUE(mediaNear(at(0.25), faint)) << mediaHex(at(0.25));

    // The end of playback shows the length again; the player's length wins over the asked one.
    hear(11, 0, 30'000, false);
    // The player reported 30 seconds while the phone call had answered 60, so "0:30" here is the
    // full length and not a position.
    EXPECT_EQ(view->voices()->shown(11).time(), "0:30");
}

TEST_F(MediaBubblesTest, PlayButtonPlaysOrPausesAndSaysWhenItCannot)
{
    showRows({mediaRow(mediaMessage(2, "audio/ogg"))});
    const QRectF box = partIn("mms:2", 21);
    // The button sits at the left end with equal space around it, so its centre lies half the
    // bubble's height in from the left edge.
    const QPointF button(box.left() + box.height() / 2, box.center().y());
    EXPECT_EQ(view->hitAt(button).kind, ThreadHit::voice);
    EXPECT_EQ(view->hitAt(button).part, 21);
    click(button);
    ASSERT_EQ(calls->count("voicePlay"), 1);
    EXPECT_EQ(calls->last("voicePlay")->arg("part"), QVariant(qint64(21)));
    // The press changes nothing by itself: the host's record does.
    EXPECT_FALSE(view->voices()->shown(21).playing);
    hear(21, 500, 60'000, true);
    // The same spot now sends voicePause, because the record from hear() says part 21 is playing.
    // The count of voicePlay must stay at 1.
    click(button);
    EXPECT_EQ(calls->count("voicePause"), 1);
    EXPECT_EQ(calls->count("voicePlay"), 1);

    hear(21, 900, 60'000, false);
    calls->on("voicePlay").fail(PhoneError("The player could not start"));
    click(button);
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts[0].first, "Couldn't play it: The player could not start");
    EXPECT_TRUE(toasts[0].second);
    // The failed start leaves the paused position alone: 900 ms rounds down to "0:00", whereas a
    // reset would show the length, "1:00".
    EXPECT_EQ(view->voices()->shown(21).time(), "0:00");
}

TEST_F(MediaBubblesTest, VideoTileShowsTheFrameWithItsLengthAndFacts)
{
    // The two sizes differ on purpose: the 640x360 picture shapes the tile, while the 320x568
    // video size is what brings up the shrunk line.
    calls->on("videoPreview")
        .answer(QVariantMap{{"picture", png({640, 360}, QColor(0xC0, 0x20, 0x20))},
                            {"millis", 65'000},
                            {"width", 640},
                            {"height", 360},
                            {"videoWidth", 320},
                            {"videoHeight", 568},
                            {"bytes", 2'500'000}});
    showRows({mediaRow(mediaMessage(3, "video/mp4", "clip.mp4"))});
    EXPECT_EQ(calls->count("videoPreview"), 1);
    const VideoShown shown = view->videos()->shown(Attachment(31, "video/mp4"));
    ASSERT_TRUE(shown.preview);
    const QRectF box = partIn("mms:3", 31);
    const double m = std::min(look().maxContent, 22 * look().rem);
    const QSizeF tile = videoTileSize({640, 360}, m, look().rem);
    // The tile and, under it, the facts line and the shrunk line (which may wrap).
    EXPECT_NEAR(box.width(), tile.width(), 1);
    EXPECT_GE(box.height(), tile.height() + look().space1 + 2 * look().sm.pitch - 1);
    const QImage image = viewShot();
    const QColor frame = mediaOver(Qt::black, 0.14, QColor(0xC0, 0x20, 0x20));
    // This point, a fifth across and three tenths down, avoids the play disc in the middle, so it
    // shows only the frame under its 14% dark veil.
    const QPoint corner(int(box.left() + 0.2 * tile.width()), int(box.top() + 0.3 * tile.height()));
    EXPECT_TRUE(mediaNear(image.pixelColor(corner), frame)) << mediaHex(image.pixelColor(corner));
    // The play disc in the middle is dark.
    const QColor disc = image.pixelColor(
        QPointF(box.left() + tile.width() / 2 - 0.35 * 3 * look().rem, box.top() + tile.height() / 2).toPoint());
    EXPECT_LT(disc.lightness(), frame.lightness());
    // The same video sent by me: the facts line alone.
    QVariantMap mine = mediaMessage(4, "video/mp4", "clip.mp4");
    mine["outgoing"] = true;
    view->setRows({mediaRow(mine)});
    drainEvents();
    // Exactly one line of text is expected here, although the video size is still 320x568, because
    // the shrunk line is for incoming videos only.
    EXPECT_NEAR(partIn("mms:4", 41).height(), tile.height() + look().space1 + look().sm.pitch, 1);
    // The same bubble shown again asks nothing more.
    view->setRows({});
    showRows({mediaRow(mediaMessage(3, "video/mp4", "clip.mp4"))});
    // The two requests are one for part 31 and one for part 41; showing part 31 again uses the
    // preview already held.
    EXPECT_EQ(calls->count("videoPreview"), 2);
}

TEST_F(MediaBubblesTest, VideoWithoutPreviewIsAPlainTileWithNoFacts)
{
    calls->on("videoPreview").fail(LinkDown("gone"));
    showRows({mediaRow(mediaMessage(3, "video/mp4", "clip.mp4"))});
    const QRectF box = partIn("mms:3", 31);
    const double m = std::min(look().maxContent, 22 * look().rem);
    EXPECT_NEAR(box.width(), m, 1);
    // Without a picture the tile falls back to 16:9, with the same floor of 6 rem. At m = 352 and
    // a rem of 16 that is max(96, 198) = 198, and no facts line is added.
    EXPECT_NEAR(box.height(), std::max(6 * look().rem, m * 9 / 16), 1);
    const QImage image = viewShot();
    const QPoint inside(int(box.right() - 6), int(box.bottom() - 6));
    EXPECT_TRUE(mediaNear(image.pixelColor(inside), look().theirsFill)) << mediaHex(image.pixelColor(inside));

    // The phone is back: shown again within the minute the bubble asks nothing, after it again.
    calls->on("videoPreview")
        .answer(QVariantMap{{"picture", png({640, 360}, QColor(0xC0, 0x20, 0x20))},
                            {"millis", 65'000},
                            {"width", 640},
                            {"height", 360}});
    auto showAgain = [&] {
        // Emptying the list first removes the bubble, so the next showRows() really shows it anew
        // and gives it a chance to ask.
        view->setRows({});
        showRows({mediaRow(mediaMessage(3, "video/mp4", "clip.mp4"))});
    };
    showAgain();
    EXPECT_EQ(calls->count("videoPreview"), 1);
    // The earlier failure is remembered for kRetryMs. Only once that wait is over does showing the
    // bubble send a second request.
    ms(VideoMessages::kRetryMs);
    showAgain();
    EXPECT_EQ(calls->count("videoPreview"), 2);
    const VideoShown shown = view->videos()->shown(Attachment(31, "video/mp4"));
    ASSERT_TRUE(shown.preview);
    EXPECT_TRUE(shown.preview->picture());
}

TEST_F(MediaBubblesTest, PressingTheTileTwiceOpensOneVideoAndAFailureSaysWhy)
{
    calls->on("videoPreview").answer(QVariant());
    // Holding the reply keeps the first press pending, so the second click lands while the video
    // is still opening and must be swallowed.
    calls->next("videoPlay").hold();
    showRows({mediaRow(mediaMessage(3, "video/mp4"))});
    const QRectF box = partIn("mms:3", 31);
    EXPECT_EQ(view->hitAt(box.center()).kind, ThreadHit::video);
    click(box.center());
    click(box.center());
    EXPECT_EQ(calls->count("videoPlay"), 1);
    EXPECT_EQ(calls->last("videoPlay")->arg("part"), QVariant(qint64(31)));
    EXPECT_TRUE(view->videos()->opening(31));
    const QString away = "Your phone isn't reachable, and the video is on it. Try again when it is back.";
    calls->last("videoPlay")->fail(PhoneError(away));
    drainEvents();
    EXPECT_FALSE(view->videos()->opening(31));
    ASSERT_EQ(toasts.size(), 1);
    // The toast is the error's own text, without the "Couldn't play it: " that goes before a voice
    // failure.
    EXPECT_EQ(toasts[0].first, away);
    EXPECT_TRUE(toasts[0].second);
    // Once it ended, a press plays again.
    calls->on("videoPlay").answer();
    click(box.center());
    EXPECT_EQ(calls->count("videoPlay"), 2);
    EXPECT_FALSE(view->videos()->opening(31));
}


// Assistive tools reach a voice message's button and track and a video's tile, where they are drawn.
TEST_F(MediaBubblesTest, VoiceAndVideoControlsAreReachableAndPressable)
{
    calls->on("videoPreview").answer(QVariant());
    calls->on("videoPlay").answer();
    showRows({mediaRow(mediaMessage(3, "video/mp4")), mediaRow(mediaMessage(2, "audio/ogg"))});
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view);
    ASSERT_EQ(list->childCount(), 2);
    // The children run in the opposite order to the rows passed in: message 2, the older one,
    // comes first although message 3 leads the list.
    QAccessibleInterface* voice = list->child(0);
    QAccessibleInterface* video = list->child(1);
    EXPECT_EQ(voice->text(QAccessible::Name), "Voice message");
    ASSERT_EQ(voice->childCount(), 2);
    QAccessibleInterface* play = voice->child(0);
    QAccessibleInterface* track = voice->child(1);
    // Accessibility rectangles are in screen coordinates; this maps them into the viewport so they
    // can be compared with hitAt() and partIn().
    auto local = [&](QAccessibleInterface* node) {
        return QRectF(view->viewport()->mapFromGlobal(node->rect().topLeft()), QSizeF(node->rect().size()));
    };

    EXPECT_EQ(play->role(), QAccessible::Button);
    EXPECT_EQ(play->text(QAccessible::Name), "Play voice message");
    EXPECT_EQ(view->hitAt(local(play).center()).kind, ThreadHit::voice);
    play->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    drainEvents();
    EXPECT_EQ(calls->count("voicePlay"), 1);
    hear(21, 30'000, 60'000, true);
    // The node fetched before playback began is asked again, so its name must follow the current
    // state and not be fixed at creation.
    EXPECT_EQ(play->text(QAccessible::Name), "Pause voice message");

    EXPECT_EQ(track->role(), QAccessible::ProgressBar);
    EXPECT_TRUE(local(track).contains(trackOf(partIn("mms:2", 21)).center()));
    EXPECT_EQ(track->text(QAccessible::Value), "0:30");
    QAccessibleValueInterface* value = track->valueInterface();
    ASSERT_TRUE(value);
    // Assistive tools get seconds, not milliseconds: 30'000 of 60'000 reads as 30 of 60.
    EXPECT_DOUBLE_EQ(value->currentValue().toDouble(), 30.0);
    EXPECT_DOUBLE_EQ(value->maximumValue().toDouble(), 60.0);
    // The track only reports progress; it offers no action, so playback is controlled through the
    // button alone.
    EXPECT_TRUE(track->actionInterface()->actionNames().isEmpty());

    ASSERT_EQ(video->childCount(), 1);
    QAccessibleInterface* tile = video->child(0);
    EXPECT_EQ(tile->text(QAccessible::Name), "Play video");
    EXPECT_EQ(view->hitAt(local(tile).center()).kind, ThreadHit::video);
    tile->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    drainEvents();
    EXPECT_EQ(calls->count("videoPlay"), 1);
}

}  // namespace
