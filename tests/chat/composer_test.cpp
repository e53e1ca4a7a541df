// The composer: sending, the Return key, pictures, stickers, voice messages,
// edits, the banners, the count of texts and its own menu.

#include "thread_screen_fixture.h"

#include "chat/view/message_view.h"
#include "chat/view/voice_message.h"
#include "core/stickers.h"
#include "held_pool.h"
#include "test_names.h"
#include "velan/outside_pictures.h"

#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QContextMenuEvent>
#include <QTemporaryDir>

namespace velan::test {
namespace {

using TM = ThreadMessages;

// Opens a real thread screen on a faked phone and works its composer through labels, keys and
// events. What the phone advertises and answers, and the preferences, are set before openScreen()
// where the screen needs them from the start; a test changes them later when the change itself is
// what it looks at.
class ComposerTest : public ThreadScreenFixture {
protected:
    // The starting point is a phone that can do everything, so a control missing in a test is
    // missing for another reason. The ability tests set their own list before the screen opens.
    ComposerTest() { calls->advertiseAll(); }
    // Collects the bodies in the order they were sent, repeats included. Comparing the result with
    // a list of one therefore also proves that the text went out once.
    QStringList sentBodies() const
    {
        QStringList out;
        for (const auto& c : calls->callsTo("send")) out.append(c->arg("body").toString());
        return out;
    }
};

TEST_F(ComposerTest, AScreenReaderNamesTheFieldByWhatItAsksFor)
{
    calls->on("pickImages").answer(QVariantList{"content://a"});
    // The phone answers without any bytes. The picture still counts as attached, because the count
    // follows what was picked and not what could be drawn.
    calls->on("photo").answer(QVariant());
    openScreen();
    QAccessibleInterface* field = QAccessible::queryAccessibleInterface(composer()->field());
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->role(), QAccessible::EditableText);
    EXPECT_EQ(field->text(QAccessible::Name), "Text message");
    press(QStringLiteral("Add an attachment"));
    ASSERT_GT(composer()->pictureCount(), 0);
    // The same accessible object is asked again after the pick, so its name has to be worked out
    // at the time of asking rather than kept from the opening.
    EXPECT_EQ(field->text(QAccessible::Name), "Picture message");
}

TEST_F(ComposerTest, TypingSwapsTheVoiceAndStickerButtonsForSend)
{
    openScreen();
    EXPECT_NE(composer()->button("Record a voice message"), nullptr);
    EXPECT_NE(composer()->button("Stickers"), nullptr);
    // button() gives null for a control that is not shown, so a comparison with null is the test
    // for its absence.
    EXPECT_EQ(composer()->button("Send"), nullptr);
    EXPECT_EQ(composer()->placeholder(), "Text message");
    type(QStringLiteral("h"));
    EXPECT_EQ(composer()->button("Record a voice message"), nullptr);
    EXPECT_EQ(composer()->button("Stickers"), nullptr);
    ASSERT_NE(composer()->button("Send"), nullptr);
    EXPECT_TRUE(composer()->button("Send")->isPressEnabled());
}

// A tap anywhere on the field's box, beside the field too, gives the field the keyboard; a drag does not.
TEST_F(ComposerTest, ATapOnTheFieldsBoxBesideTheFieldFocusesIt)
{
    openScreen();
    ComposerField* field = composer()->field();
    QWidget* box = field->parentWidget();
    ASSERT_NE(box, nullptr);
    // A point of the box that no control inside it covers.
    std::optional<QPoint> beside;
    // Walks along the middle height of the box until childAt finds no child, which is a spot where
    // the press reaches the box itself. If the children filled the whole width, nothing would be
    // found and the test would stop at the check below.
    for (int x = 1; x < box->width() && !beside; ++x)
        if (!box->childAt(x, box->height() / 2)) beside = QPoint(x, box->height() / 2);
    ASSERT_TRUE(beside) << "the box leaves room around its field";
    // The focus is moved to the list first, or the field might hold it already and the final check
    // would prove nothing.
    screen->list()->setFocus();
    drainEvents();
    ASSERT_FALSE(field->hasFocus());

    QTest::mousePress(box, Qt::LeftButton, {}, *beside);
    // The move is built by hand so that it states the left button as held down. It ends 30 pixels
    // below the press, and the release follows at the same point.
    QMouseEvent move(QEvent::MouseMove, QPointF(*beside + QPoint(0, 30)),
                     box->mapToGlobal(QPointF(*beside + QPoint(0, 30))), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(box, &move);
    QTest::mouseRelease(box, Qt::LeftButton, {}, *beside + QPoint(0, 30));
    drainEvents();
    EXPECT_FALSE(field->hasFocus()) << "a drag leaves the keyboard where it was";

    QTest::mouseClick(box, Qt::LeftButton, {}, *beside);
    drainEvents();
    EXPECT_TRUE(field->hasFocus());
}

// Each control of the input row shows only while the phone advertises what it needs.
struct AbilityCase {
    const char* name;
    const char* missing;  // the capability the phone leaves out; empty: it advertises all
    QStringList shown;
    QStringList absent;
};

// The parameter comes in through WithParamInterface because ComposerTest is already a GoogleTest
// fixture. TestWithParam would bring in a second Test base.
class ComposerAbilityTest : public ComposerTest, public ::testing::WithParamInterface<AbilityCase> {};

TEST_P(ComposerAbilityTest, ControlsFollowWhatThePhoneCanDo)
{
    const AbilityCase& c = GetParam();
    // An empty string has the terminating zero as its first character, so this is false for the
    // case that leaves nothing out.
    if (*c.missing)
        calls->advertiseAllBut(QString::fromLatin1(c.missing));
    else
        calls->advertiseAll();
    openScreen();
    for (const QString& label : c.shown) EXPECT_NE(composer()->button(label), nullptr) << label.toStdString();
    for (const QString& label : c.absent) EXPECT_EQ(composer()->button(label), nullptr) << label.toStdString();
}

// Leaving out a capability removes its own button and keeps the others. NoVoice shows one thing
// more: with no voice button to offer, Send is there even though the field is empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, ComposerAbilityTest,
    ::testing::Values(
        AbilityCase{"EveryCapability", "", {"Add an attachment", "Emoji", "Stickers", "Record a voice message"}, {}},
        AbilityCase{
            "NoPictures", "sendPictures", {"Emoji", "Stickers", "Record a voice message"}, {"Add an attachment"}},
        AbilityCase{
            "NoVoice", "sendVoice", {"Add an attachment", "Emoji", "Stickers", "Send"}, {"Record a voice message"}},
        AbilityCase{
            "NoStickers", "sendSticker", {"Add an attachment", "Emoji", "Record a voice message"}, {"Stickers"}}),
    NamedBy<&AbilityCase::name>());

TEST_F(ComposerTest, SendGoesToThePhoneOnceAndEmptiesTheField)
{
    openScreen();
    type(QStringLiteral("  See you soon "));
    press(QStringLiteral("Send"));
    // The spaces at both ends are dropped on the way out, and the body appears a single time.
    EXPECT_EQ(sentBodies(), QStringList{"See you soon"});
    EXPECT_EQ(calls->last("send")->arg("addresses").toList(), QVariantList{ann().address()});
    EXPECT_TRUE(composer()->field()->toPlainText().isEmpty());
}

// A case names the text typed before Return, the bodies that must have been sent and what must be
// left in the field. An empty sent list means that nothing may go to the phone.
struct EnterCase {
    const char* name;
    bool enterSends;
    QString typed;
    QStringList sent;
    QString left;
};

class ComposerEnterTest : public ComposerTest, public ::testing::WithParamInterface<EnterCase> {};

TEST_P(ComposerEnterTest, ReturnFollowsThePreference)
{
    const EnterCase& c = GetParam();
    prefs.setFlag(QStringLiteral("enter_sends"), c.enterSends);
    openScreen();
    type(c.typed);
    QTest::keyClick(composer()->field(), Qt::Key_Return);
    settle();
    EXPECT_EQ(sentBodies(), c.sent);
    EXPECT_EQ(composer()->field()->toPlainText(), c.left);
    // The focus has to stay in the field whether Return sent the text or only added a line, so
    // that writing can go on.
    EXPECT_TRUE(composer()->field()->hasFocus());
}

// With the preference on, Return over two spaces sends nothing and adds no line either: the spaces
// stay exactly as they were.
INSTANTIATE_TEST_SUITE_P(Cases, ComposerEnterTest,
                         ::testing::Values(EnterCase{"OffAddsALine", false, "one", {}, "one\n"},
                                           EnterCase{"OnSends", true, "one", {"one"}, ""},
                                           EnterCase{"OnWithNothingSendsNothing", true, "  ", {}, "  "}),
                         NamedBy<&EnterCase::name>());

TEST_F(ComposerTest, PicturesArePickedUpToFiveAndGoWithTheText)
{
    calls->on("pickImages").answer(QVariantList{"content://a", "content://b", "content://c"});
    calls->on("photo").answer(QVariant());
    openScreen();
    press(QStringLiteral("Add an attachment"));
    EXPECT_EQ(composer()->pictureCount(), 3);
    EXPECT_EQ(composer()->placeholder(), "Picture message");
    EXPECT_NE(composer()->button("Send"), nullptr);

    calls->on("pickImages").answer(QVariantList{"content://d", "content://e", "content://f", "content://g"});
    press(QStringLiteral("Add an attachment"));
    // Three pictures are there and four more are picked. Only d and e fit under the limit of five;
    // f and g are dropped, and the order of picking is kept.
    EXPECT_EQ(screen->state()->attachments(),
              (QStringList{"content://a", "content://b", "content://c", "content://d", "content://e"}));
    // At the limit the button is still shown, since button() finds it, but it can't be pressed.
    EXPECT_FALSE(composer()->button("Add an attachment")->isPressEnabled());

    // Removes the first picture found and stops at once. The list of buttons was taken before the
    // removal, so its other pointers may be out of date afterwards.
    for (IconTap* tap : composer()->findChildren<IconTap*>())
        if (tap->options().label == "Remove picture") {
            tap->activate();
            break;
        }
    settle();
    EXPECT_EQ(composer()->pictureCount(), 4);
    // No text has been typed in this test, so pictures alone are enough for Send.
    press(QStringLiteral("Send"));
    ASSERT_EQ(calls->count("send"), 1);
    EXPECT_EQ(calls->last("send")->arg("attachments").toList().size(), 4);
}

TEST_F(ComposerTest, APicturePickedOnThisComputerIsReadThroughThePhotoOperation)
{
    // A file the composer must not read itself: its bytes come from the photo operation.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("picked.png"));
    // The file on disk is red while the phone operation answers with a blue picture. Blue on the
    // screen therefore proves which of the two was read.
    QImage red(8, 8, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(path));
    QImage blue(8, 8, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    blue.save(&buffer, "PNG");
    calls->on("pickImages").answer(QVariantList{path});
    calls->on("photo").answer(png);
    openScreen();
    press(QStringLiteral("Add an attachment"));
    ASSERT_EQ(calls->count("photo"), 1);
    EXPECT_EQ(calls->last("photo")->arg("uri").toString(), path);
    // The preview carries the picked path as its accessible name, and that is how it is found
    // among the composer's children.
    QWidget* picture = nullptr;
    for (QWidget* w : composer()->findChildren<QWidget*>())
        if (w->accessibleName() == path) picture = w;
    ASSERT_NE(picture, nullptr);
    // Takes a fresh grab of the preview at each call and reads its middle pixel, so it can be
    // polled until the picture has arrived.
    const auto middle = [picture] {
        const QImage shown = picture->grab().toImage();
        return shown.pixelColor(shown.width() / 2, shown.height() / 2);
    };
    // The paper shows until the picture is read (on a worker), then the picture.
    waitUntil([&] { return middle().blue() > 200 && middle().red() < 60; }, 10000, "the picture");
}

// Encodes the image in memory, in the format named, so the cases need no picture files.
QByteArray composerEncoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A plain blue picture, whose middle can be told from the paper by its low red and green.
QImage composerBlue(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::blue);
    return image;
}

// A picked file is read as a picture from outside is: on a worker, in the formats the program sends, its
// declared size checked first. What the reader refuses leaves the paper; nothing is decoded on the window's
// thread meanwhile.
struct PickedCase {
    const char* name;
    QByteArray bytes;
    bool shown;
};

class ComposerPickedTest : public ComposerTest, public ::testing::WithParamInterface<PickedCase> {};

TEST_P(ComposerPickedTest, IsReadByTheBoundedReaderOnAWorker)
{
    const PickedCase& c = GetParam();
    calls->on("pickImages").answer(QVariantList{QStringLiteral("content://picked")});
    calls->on("photo").answer(c.bytes);
    openScreen();
    QWidget* picture = nullptr;
    const auto blue = [&] {
        const QImage shown = picture->grab().toImage();
        const QColor middle = shown.pixelColor(shown.width() / 2, shown.height() / 2);
        // White has full blue as well, so the limits on red and green are what tell the picture
        // from light paper. Exact values are not asked for, because JPEG and scaling may shift
        // them a little.
        return middle.blue() > 200 && middle.red() < 60 && middle.green() < 60;
    };
    {
        // While the readers' workers are all taken, nothing is decoded: not on the window's thread either.
        HeldPool held(outsidePictureWorkers(), 30'000);
        // The pick happens while held occupies the workers. The preview has to exist straight
        // away, with no picture in it yet.
        press(QStringLiteral("Add an attachment"));
        for (QWidget* w : composer()->findChildren<QWidget*>())
            if (w->accessibleName() == QStringLiteral("content://picked")) picture = w;
        ASSERT_NE(picture, nullptr);
        drainEvents();
        EXPECT_FALSE(blue());
        // Looking for blue proves something only if the workers were really kept busy up to this
        // point, so that is checked too.
        EXPECT_FALSE(held.wentByItself());
    }
    // The block above has ended and held is destroyed with it, so the workers are free to read the
    // picture now.
    if (c.shown) {
        waitUntil(blue, 10000, "the picture");
    } else {
        // A refusal gives nothing to wait for on the screen. The pool is left to finish and the
        // waiting events are run, so that a result, had there been one, would have been shown
        // before the check.
        outsidePictureWorkers().waitForDone(10000);
        drainEvents();
        EXPECT_FALSE(blue());
    }
}

// PastTheSideLimit is refused for its length and not for its area: 20,001 by 200 is 4,000,200
// pixels, fewer than the 6,000,000 of LargePng, which is shown. The SVG and the BMP are only 64 by
// 64, so their format is what turns them away.
INSTANTIATE_TEST_SUITE_P(
    Cases, ComposerPickedTest,
    ::testing::Values(PickedCase{"LargePng", composerEncoded(composerBlue(QSize(3000, 2000)), "png"), true},
                      PickedCase{"Jpeg", composerEncoded(composerBlue(QSize(640, 480)), "jpeg"), true},
                      PickedCase{
                          "Svg",
                          "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\"><rect width=\"64\" "
                          "height=\"64\" fill=\"#00f\"/></svg>",
                          false},
                      PickedCase{"PastTheSideLimit", composerEncoded(composerBlue(QSize(20'001, 200)), "png"), false},
                      PickedCase{"Bmp", composerEncoded(composerBlue(QSize(64, 64)), "bmp"), false}),
    NamedBy<&PickedCase::name>());

TEST_F(ComposerTest, AStickerPickedFromTheSheetGoesAsAPicture)
{
    openScreen();
    const QList<StickerPack> packs = stickerPacks().peek();
    ASSERT_FALSE(packs.isEmpty()) << "the app carries its stickers";
    press(QStringLiteral("Stickers"));
    auto* sheet = shown<StickerSheet>();
    ASSERT_NE(sheet, nullptr);
    ASSERT_NE(sheet->cell(1), nullptr);
    // cell() returns a more general type, so the cast is needed to press it. The two checks before
    // it make sure that there is a sheet and a second cell.
    static_cast<verrin::VerrinPressable*>(sheet->cell(1))->activate();
    settle();
    ASSERT_EQ(calls->count("sendSticker"), 1);
    const auto sent = calls->last("sendSticker");
    // Cell 1 must match picture 1 of the first pack, which also shows that the sheet opens on that
    // pack.
    EXPECT_EQ(sent->arg("name").toString(), stickerName(packs.first().pictures.at(1)));
    // The bytes of the picture travel along with its name. RIFF opens the container that WebP
    // files use.
    EXPECT_TRUE(sent->arg("picture").toByteArray().startsWith("RIFF"));
    EXPECT_EQ(sent->arg("addresses").toList(), QVariantList{ann().address()});
    EXPECT_FALSE(screen->state()->sending());
}

TEST_F(ComposerTest, AFailedStickerSaysSoAndReadsAgain)
{
    calls->on("sendSticker").fail(PhoneError(QStringLiteral("too big")));
    openScreen();
    // Opening the screen reads the messages too, so the count is taken after it and the check
    // below looks only for a further read.
    const int reads = calls->count("messages");
    press(QStringLiteral("Stickers"));
    static_cast<verrin::VerrinPressable*>(shown<StickerSheet>()->cell(0))->activate();
    settle();
    EXPECT_EQ(toasts, QStringList{"Couldn't send the sticker: too big"});
    EXPECT_GT(calls->count("messages"), reads);
    // After the failure the row is back as it was, and the sticker can be tried again.
    EXPECT_NE(composer()->button("Stickers"), nullptr);
}

TEST_F(ComposerTest, AVoiceMessageIsRecordedThenSent)
{
    calls->on("voiceStart").answer(QVariantMap{{"ok", true}, {"seconds", 60}});
    calls->on("voiceSend").answer(QVariantMap{{"thread", 7}});
    openScreen();
    press(QStringLiteral("Record a voice message"));
    ASSERT_NE(composer()->recorder(), nullptr);
    // The recorder takes the place of the input row while it runs. Its own button has another
    // label, "Send voice message", so it is looked up inside the recorder below.
    EXPECT_EQ(composer()->button("Send"), nullptr);
    IconTap* send = nullptr;
    for (IconTap* tap : composer()->recorder()->findChildren<IconTap*>())
        if (tap->options().label == "Send voice message") send = tap;
    ASSERT_NE(send, nullptr);
    const int reads = calls->count("messages");
    send->activate();
    settle();
    ASSERT_EQ(calls->count("voiceSend"), 1);
    EXPECT_EQ(calls->last("voiceSend")->arg("addresses").toList(), QVariantList{ann().address()});
    EXPECT_EQ(composer()->recorder(), nullptr);
    EXPECT_NE(composer()->button("Record a voice message"), nullptr);
    EXPECT_GT(calls->count("messages"), reads) << "the thread reads again after a voice message";
}

// A recording can be given up by its discard button or by the screen going away. Each way has to
// tell the phone exactly once, so the count goes from 1 to 2 and no further.
TEST_F(ComposerTest, ThrowingTheRecordingAwayOrLeavingTheThreadCancelsItOnce)
{
    calls->on("voiceStart").answer(QVariantMap{{"ok", true}, {"seconds", 60}});
    openScreen();
    press(QStringLiteral("Record a voice message"));
    ASSERT_NE(composer()->recorder(), nullptr);
    static_cast<VoiceRecorder*>(composer()->recorder())->discardButton()->activate();
    settle();
    EXPECT_EQ(calls->count("voiceCancel"), 1);
    EXPECT_EQ(composer()->recorder(), nullptr);
    EXPECT_NE(composer()->button("Record a voice message"), nullptr);

    press(QStringLiteral("Record a voice message"));
    ASSERT_NE(composer()->recorder(), nullptr);
    // QPointer turns null when its object is destroyed, so it can be asked about the screen after
    // the pop without touching freed memory.
    QPointer<ThreadScreen> leaving(screen);
    root->pop();
    settle();
    // Objects handed to deleteLater wait for a DeferredDelete event. Sending these now destroys
    // the screen inside the test, so that whatever its destruction cancels is already counted
    // below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    drainEvents();
    ASSERT_TRUE(leaving.isNull());
    EXPECT_EQ(calls->count("voiceCancel"), 2);
}

TEST_F(ComposerTest, ARefusedMicrophoneLeavesTheInputRow)
{
    // Here the call itself succeeds and its answer says no, which brings the hint about the
    // microphone. A call that fails, as further down, gets the message about the phone instead.
    calls->on("voiceStart").answer(QVariantMap{{"ok", false}});
    openScreen();
    press(QStringLiteral("Record a voice message"));
    EXPECT_EQ(composer()->recorder(), nullptr);
    EXPECT_EQ(
        toasts,
        QStringList{"Allow the microphone for Velan Zududaviv in your computer's sound settings to record a voice "
                    "message."});

    // Without this the second comparison would still see the first message.
    toasts.clear();
    calls->on("voiceStart").fail(LinkDown(LinkDown::unreachable()));
    press(QStringLiteral("Record a voice message"));
    EXPECT_EQ(toasts, QStringList{"Your phone isn't reachable"});
}

TEST_F(ComposerTest, AnEditOfAFailedTextSendsItAgain)
{
    const qint64 t = TM::at(0, 9, 0);
    const QVariantMap failed = TM::mine(4, t, {{"body", "helo"}, {"state", "failed"}});
    calls->on("messages").answer(QVariantList{failed});
    openScreen();
    screen->state()->startEdit(TM::message(failed));
    drainEvents();
    EXPECT_EQ(composer()->field()->toPlainText(), "helo");
    EXPECT_NE(composer()->button("Save edit"), nullptr);
    EXPECT_NE(composer()->button("Stop editing"), nullptr);
    EXPECT_EQ(composer()->button("Record a voice message"), nullptr);
    // Selecting the old text first makes the typed word replace "helo" instead of being added to
    // it.
    composer()->field()->selectAll();
    type(QStringLiteral("hello"));
    press(QStringLiteral("Save edit"));
    EXPECT_EQ(sentBodies(), QStringList{"hello"});
    // The corrected text goes out as a new message and the failed one is deleted, so the
    // conversation does not keep both.
    EXPECT_EQ(calls->count("deleteMessage"), 1);
    EXPECT_FALSE(screen->state()->editing());
}

TEST_F(ComposerTest, StoppingAnEditGivesBackWhatWasTyped)
{
    const QVariantMap mine = TM::mine(3, TM::at(0, 9, 0), {{"body", "typo"}});
    calls->on("messages").answer(QVariantList{mine});
    openScreen();
    // Typed before the edit begins. The edit then puts the message's body into the field, so the
    // draft has to be kept aside until the edit is stopped.
    type(QStringLiteral("draft"));
    screen->state()->startEdit(TM::message(mine));
    drainEvents();
    press(QStringLiteral("Stop editing"));
    EXPECT_EQ(composer()->field()->toPlainText(), "draft");
    EXPECT_EQ(composer()->button("Save edit"), nullptr);
}

TEST_F(ComposerTest, AnEncryptionOfferBannerTurnsItOnOrGoesAway)
{
    calls->on("e2e").answer(QVariantMap{{"state", "none"}, {"hasVelan", true}});
    calls->on("e2eOffer").answer(QVariantMap{{"state", "offered"}});
    openScreen();
    const QString offer = QStringLiteral("Ann has Velan Zududaviv too. Encrypt this conversation for better security?");
    EXPECT_EQ(composer()->bannerTexts(), QStringList{offer});
    // The banner listens to the preference: setting it takes the offer away while the screen stays
    // open, with nothing pressed.
    prefs.set(QStringLiteral("e2e_banner_7"), QStringLiteral("off"));
    drainEvents();
    EXPECT_TRUE(composer()->bannerTexts().isEmpty());
}

TEST_F(ComposerTest, PlainTextsAfterEncryptionWarn)
{
    // Encryption is still on, so the field goes on asking for an encrypted message. The banner
    // comes from the plain count alone and repeats it as "last 2 texts".
    calls->on("e2e").answer(QVariantMap{{"state", "on"}, {"plain", 2}});
    openScreen();
    EXPECT_EQ(composer()->bannerTexts(),
              QStringList{"Ann's last 2 texts came without encryption. They may have turned it off or changed phones, "
                          "and then can't read what you send."});
    EXPECT_EQ(composer()->placeholder(), "Encrypted message");
}

TEST_F(ComposerTest, AGroupOfTextsIsAPictureMessageWithTheCarriersNote)
{
    calls->on("mmsStatus").answer(QVariantMap{{"sim", true}, {"dataOn", false}});
    // Two people are enough to make it a picture message, with nothing attached. The note then
    // follows from the phone's status, which has a SIM but no mobile data.
    openScreen({ann(), bob()});
    EXPECT_EQ(composer()->placeholder(), "Picture message");
    EXPECT_EQ(composer()->noteTexts(), QStringList{"Mobile data is off. Picture messages need it, even on Wi-Fi."});
}

TEST_F(ComposerTest, TheCountLineShowsForLongTexts)
{
    openScreen();
    // One letter more than fits into a single text of 160, which is where the line starts to show.
    type(QString(161, u'a'));
    EXPECT_EQ(composer()->countLine(), QStringLiteral("161 · 2 texts"));
}

// The length and the number of texts are those of what goes out, so for an encrypted text the
// length is larger than what was typed. A line of nullopt means that no count is shown.
struct CountCase {
    const char* name;
    QString text;
    bool encrypted;
    qint64 length;
    qint64 texts;
    std::optional<QString> line;
};

class ComposerCountTest : public ::testing::TestWithParam<CountCase> {};

TEST_P(ComposerCountTest, CountsAsThePhoneWill)
{
    const CountCase& c = GetParam();
    const ComposerCount count = composerCount(c.text, c.encrypted);
    EXPECT_EQ(count.length, c.length);
    EXPECT_EQ(count.texts, c.texts);
    EXPECT_EQ(composerCountLine(c.text, c.encrypted), c.line);
}

// 160 plain letters fill one text and 161 need two. A single é lowers the limit for the whole text
// to 70, so 70 + 1 = 71 makes two. Encrypted, 50 letters grow to 113 and still fit into one; 100
// grow to 180, past 160, and the line then names the encryption instead of the length.
INSTANTIATE_TEST_SUITE_P(Cases, ComposerCountTest,
                         ::testing::Values(CountCase{"Plain160", QString(160, u'a'), false, 160, 1, std::nullopt},
                                           CountCase{"Plain161", QString(161, u'a'), false, 161, 2,
                                                     QStringLiteral("161 · 2 texts")},
                                           CountCase{"Wide71", QString(70, u'a') + QStringLiteral("é"), false, 71, 2,
                                                     QStringLiteral("71 · 2 texts")},
                                           CountCase{"Encrypted50", QString(50, u'a'), true, 113, 1, std::nullopt},
                                           CountCase{"Encrypted100", QStringLiteral("  ") + QString(100, u'a'), true,
                                                     180, 2, QStringLiteral("2 texts once encrypted")}),
                         NamedBy<&CountCase::name>());

struct MenuCase {
    const char* name;
    int anchor;
    int width;
    int left;
};

class ComposerMenuTest : public ::testing::TestWithParam<MenuCase> {};

TEST_P(ComposerMenuTest, StaysInsideTheWindow)
{
    EXPECT_EQ(composerMenuLeft(GetParam().anchor, GetParam().width), GetParam().left);
}

// The menu is centred on the anchor and kept 8 from the edges. Its width works out as 240: 300 -
// 120 = 180 in the middle, and 500 - 240 - 8 = 252 near the right. Near the left, 40 - 120 is
// negative, so 8 is used. In a window of 200 the right limit would be -48, and the left margin
// wins.
INSTANTIATE_TEST_SUITE_P(Cases, ComposerMenuTest,
                         ::testing::Values(MenuCase{"Middle", 300, 800, 180}, MenuCase{"NearTheRight", 490, 500, 252},
                                           MenuCase{"NearTheLeft", 40, 500, 8},
                                           MenuCase{"NarrowerThanTheMenu", 100, 200, 8}),
                         NamedBy<&MenuCase::name>());

TEST_F(ComposerTest, TheFieldsMenuIsOnePillOfItsItems)
{
    openScreen();
    type(QStringLiteral("word"));
    // Copy and Cut act on a selection, so the word is selected before the menu is asked for.
    composer()->field()->selectAll();
    // The event is sent straight to the viewport, with its position given both locally and on the
    // screen, as a right click would give it.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10),
                            composer()->field()->viewport()->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(composer()->field()->viewport(), &event);
    drainEvents();
    QWidget* pill = composer()->field()->menuPill();
    ASSERT_NE(pill, nullptr);
    QStringList items;
    // Gathers the labels from the children of the one pill widget, so an item placed in a separate
    // window would be missing here.
    for (auto* item : pill->findChildren<verrin::VerrinPressable*>()) items.append(item->label());
    EXPECT_TRUE(items.contains(QStringLiteral("Copy"))) << items.join(',').toStdString();
    EXPECT_TRUE(items.contains(QStringLiteral("Cut")));
    // Closed here so that the menu is not left open when the fixture takes the window down.
    pill->close();
}

}  // namespace
}  // namespace velan::test
