/*
 * Follows contact photos from the fetch to the pixels: first the AvatarPhotos cache alone, then
 * the avatar of a message bubble, then that of a conversation row. Asking for a photo returns at
 * once, with a null image if it is not there yet, and starts the fetch; changed is emitted when
 * the outcome is known, and a later call gives the picture. The tests therefore ask, wait and ask
 * again, and count the fetches to see what was kept. Until a photo comes, or if it never does, the
 * initials stay.
 */
#include "chat/avatar_photos.h"
#include "chat/list/conversation_row.h"
#include "chat/view/message_pictures.h"
#include "chat/view/message_view.h"
#include "core/phone_errors.h"

#include "chat_fixture.h"
#include "fake_calls.h"
#include "held_pool.h"
#include "list_fixture.h"
#include "run_task.h"
#include "test_images.h"
#include "test_names.h"

#include <QPainter>
#include <QSignalSpy>
#include <QThreadPool>

using namespace velan;
using namespace velan::test;

namespace {

const QColor kPhotoRed(0xE0, 0x10, 0x20);

// Compares the three colour channels and ignores alpha. With the slack of 10, a red of 0xE0, or
// 224, matches anything from 214 to 234.
bool photoNear(const QColor& a, const QColor& b, int slack = 10)
{
    return std::abs(a.red() - b.red()) <= slack && std::abs(a.green() - b.green()) <= slack
           && std::abs(a.blue() - b.blue()) <= slack;
}

// Photos the tests hand over by uri: bytes, none, or a failure.
class PhotoPhone {
public:
    QHash<QString, QByteArray> bytes;
    QSet<QString> failing;
    // Every fetch is noted before its outcome is chosen, so failed ones count too.
    QStringList asked;

    // The function returned keeps a pointer to this object, so a PhotoPhone has to outlive the
    // AvatarPhotos that uses it; the tests declare it first.
    AvatarPhotos::Fetch fetch()
    {
        return [this](const QString& uri) {
            asked.append(uri);
            Completer<std::optional<QByteArray>> done;
            if (failing.contains(uri)) {
                done.fail(std::make_exception_ptr(LinkDown(QStringLiteral("gone"))));
            } else if (bytes.contains(uri)) {
                done.complete(std::optional<QByteArray>(bytes.value(uri)));
            } else {
                // An empty optional means the phone answered and has no photo, which is not the
                // same as the failure above.
                done.complete(std::optional<QByteArray>());
            }
            // The future is already settled when it is handed over, so waiting in these tests is
            // for the cache's own work, not for the phone.
            return done.future();
        };
    }
};

// ---- The cache

struct MissingCase {
    const char* name;
    bool fails;
    QByteArray bytes;  // empty: the phone gives none
};

class AvatarPhotosMissing : public ChatFixture, public ::testing::WithParamInterface<MissingCase> {};

// A photo that cannot be had is asked for once and gives no picture, so the initials stay.
TEST_P(AvatarPhotosMissing, GivesNothingAndIsNotAskedAgain)
{
    const MissingCase& c = GetParam();
    PhotoPhone phone;
    const QString uri = QStringLiteral("content://contacts/1");
    if (c.fails) phone.failing.insert(uri);
    if (!c.bytes.isEmpty()) phone.bytes.insert(uri, c.bytes);
    AvatarPhotos photos(phone.fetch());
    QSignalSpy changed(&photos, &AvatarPhotos::changed);
    // The first call starts the fetch. changed comes even when there is no picture, which gives
    // the test something to wait for before it asks again.
    EXPECT_TRUE(photos.photo(uri, 56).isNull());
    waitUntil([&] { return changed.count() == 1; });
    EXPECT_TRUE(photos.photo(uri, 56).isNull());
    // A second fetch could be started late, so pending events run before the count is read.
    drainEvents();
    EXPECT_EQ(phone.asked.size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, AvatarPhotosMissing,
                         ::testing::Values(MissingCase{"fetchFails", true, {}},
                                           MissingCase{"phoneGivesNone", false, {}},
                                           MissingCase{"notAPicture", false, QByteArray("not a picture at all")}),
                         NamedBy<&MissingCase::name>());

// A fetch that failed (the phone away) is asked again once a minute has passed, not before.
TEST_F(ChatFixture, AvatarPhotoThatFailedIsAskedAgainAfterAWhile)
{
    PhotoPhone phone;
    const QString uri = QStringLiteral("content://contacts/away");
    phone.failing.insert(uri);
    AvatarPhotos photos(phone.fetch());
    QSignalSpy changed(&photos, &AvatarPhotos::changed);
    photos.photo(uri, 56);
    waitUntil([&] { return changed.count() == 1; });
    // One millisecond short of the wait: the call below must still give nothing and fetch nothing.
    // The advance by 1 further down completes it, and the next call fetches again.
    clock.advance(AvatarPhotos::kRetryMs - 1);
    EXPECT_TRUE(photos.photo(uri, 56).isNull());
    EXPECT_EQ(phone.asked.size(), 1);
    // The phone is back before the wait is over, so the count of 1 above was due to the time
    // alone.
    phone.failing.clear();
    phone.bytes.insert(uri, png(QSize(20, 20), kPhotoRed));
    clock.advance(1);
    photos.photo(uri, 56);
    EXPECT_EQ(phone.asked.size(), 2);
    waitUntil([&] { return !photos.photo(uri, 56).isNull(); });
}

TEST_F(ChatFixture, AvatarPhotosAreCutToACircleAtTheAskedSide)
{
    PhotoPhone phone;
    const QString uri = QStringLiteral("content://contacts/2");
    // The source is wider than high, while the result must be a square of the side asked for.
    phone.bytes.insert(uri, png(QSize(300, 200), kPhotoRed));
    AvatarPhotos photos(phone.fetch());
    // Asked twice while on its way: one fetch.
    photos.photo(uri, 64);
    photos.photo(uri, 64);
    waitUntil([&] { return !photos.photo(uri, 64).isNull(); });
    const QImage image = photos.photo(uri, 64);
    EXPECT_EQ(image.size(), QSize(64, 64));
    EXPECT_TRUE(photoNear(image.pixelColor(32, 32), kPhotoRed));
    // Pixel (1, 1) is about 43 pixels from the centre, beyond the radius of 32.
    EXPECT_EQ(image.pixelColor(1, 1).alpha(), 0);  // outside the circle
    EXPECT_EQ(phone.asked.size(), 1);
}

// Large photos decode on the program's own workers: with Qt's global pool full (the window's painting waits on
// that pool) a list of them still comes in.
TEST_F(ChatFixture, AvatarPhotosDoNotNeedQtsGlobalPool)
{
    PhotoPhone phone;
    QStringList uris;
    for (int i = 0; i < 6; ++i) {
        uris.append(QStringLiteral("content://contacts/large/%1").arg(i));
        phone.bytes.insert(uris.last(), png(QSize(3000, 2000), kPhotoRed));
    }
    AvatarPhotos photos(phone.fetch());
    // The hold of 30,000 is longer than the 25,000 allowed for the photos, so they cannot come in
    // late just because the pool was released. wentByItself confirms afterwards that the hold did
    // not run out.
    HeldPool held(HeldPool::qtsGlobalPool(), 30'000);
    // All six are asked for before any waiting, so they are on their way together.
    for (const QString& uri : uris) photos.photo(uri, 96);
    waitUntil(
        [&] {
            return std::all_of(uris.begin(), uris.end(),
                               [&](const QString& uri) { return !photos.photo(uri, 96).isNull(); });
        },
        25'000, "the photos");
    EXPECT_FALSE(held.wentByItself());
    EXPECT_TRUE(photoNear(photos.photo(uris.first(), 96).pixelColor(48, 48), kPhotoRed));
}

// The cache keeps at most its bound: the least recently used photo is dropped and
// asked for again when it is wanted again; the newer ones are not.
TEST_F(ChatFixture, AvatarPhotosKeepNoMoreThanTheirBound)
{
    PhotoPhone phone;
    // With a bound of 3 and five photos fetched in turn, 0 and then 1 are dropped, leaving 2, 3
    // and 4. Asking for 4 costs no fetch, and asking for 0 makes the sixth.
    AvatarPhotos photos(phone.fetch(), 3);
    QStringList uris;
    for (int i = 0; i < 5; ++i) {
        uris.append(QStringLiteral("content://contacts/%1").arg(i));
        phone.bytes.insert(uris.back(), png(QSize(8, 8), kPhotoRed));
        photos.photo(uris.back(), 40);
        waitUntil([&] { return !photos.photo(uris.back(), 40).isNull(); });
        EXPECT_LE(photos.kept(), 3);
    }
    EXPECT_EQ(phone.asked.size(), 5);
    photos.photo(uris.back(), 40);
    EXPECT_EQ(phone.asked.size(), 5);
    photos.photo(uris.front(), 40);
    EXPECT_EQ(phone.asked.size(), 6);
    EXPECT_LE(photos.kept(), 3);
}

// ---- A bubble's avatar

class BubblePhotoTest : public ChatFixture {
protected:
    BubblePhotoTest()
    {
        pictures = std::make_unique<MessagePictures>([](qint64) { return Future<std::optional<QByteArray>>(); });
        photos = std::make_unique<AvatarPhotos>(phone.fetch());
        view = new MessageView(window.get(), pictures.get(), photos.get());
        view->setGeometry(window->rect());
    }

    // Theirs in a group, last of its run: it shows the sender's avatar.
    ThreadRow groupBubble(const std::optional<QString>& photo)
    {
        ThreadRow row;
        row.kind = ThreadRow::Kind::bubble;
        row.message = Message::from(QVariantMap{{"id", 1},
                                                {"kind", "sms"},
                                                {"address", "+15550101"},
                                                {"body", "hello there"},
                                                {"date", qint64(1'700'000'000'000)},
                                                {"outgoing", false}});
        // The key comes from the kind and the id, here "sms:1", the name by which avatarCentre
        // finds the row.
        row.key = row.message->key();
        row.first = row.last = true;
        row.group = true;
        row.showAvatar = true;
        row.person = Person(QStringLiteral("+15550101"), QStringLiteral("Ada Lovelace"), photo);
        return row;
    }

    // Reads the colour in the middle of the avatar from a grab of the view. If the content began
    // at x 60, with a gap of 8 and a column of 32, the centre would be at 60 - 8 - 16 = 36. The
    // height is counted up from the content's bottom by half a column, with the row's top added
    // because the content's rectangle is relative to its row.
    QColor avatarCentre()
    {
        drainEvents();
        const QRectF row = view->rowRect(QStringLiteral("sms:1"));
        const QRectF content = dynamic_cast<BubbleElement*>(view->element(QStringLiteral("sms:1")))->contentRect();
        // The avatar column sits left of the content, at its bottom.
        const double column = content.left() - look().space2;
        const QPointF centre(column - look().avatarColumn / 2, row.top() + content.bottom() - look().avatarColumn / 2);
        QImage image = view->viewport()->grab().toImage();
        image.setDevicePixelRatio(1);
        return image.pixelColor(centre.toPoint());
    }

    // Built from the view's present inputs and width, so the measures match what was just painted.
    ThreadLook look() { return ThreadLook::make(*tokens(), view->lookInputs(), view->viewport()->width()); }

    // Declared before photos and so destroyed after it, as the cache's fetch points into this
    // object.
    PhotoPhone phone;
    std::unique_ptr<MessagePictures> pictures;
    std::unique_ptr<AvatarPhotos> photos;
    MessageView* view;
};

TEST_F(BubblePhotoTest, ShowsThePhotoInPlaceOfTheInitialsOnceItComes)
{
    const QString uri = QStringLiteral("content://contacts/ada");
    phone.bytes.insert(uri, png(QSize(120, 120), kPhotoRed));
    view->setRows({groupBubble(uri)});
    show();
    // The view is repainted by itself when the photo arrives.
    waitUntil([&] { return photoNear(avatarCentre(), kPhotoRed); });
    // The wait grabs the view repeatedly and each paint wants the photo, yet it is fetched once.
    EXPECT_EQ(phone.asked, QStringList{uri});
}

TEST_F(BubblePhotoTest, KeepsTheInitialsWhenThePhotoCannotBeFetched)
{
    const QString uri = QStringLiteral("content://contacts/gone");
    phone.failing.insert(uri);
    // The same person without a photo comes first, to give the colour of the initials to compare
    // with.
    view->setRows({groupBubble(std::nullopt)});
    show();
    const QColor initials = avatarCentre();
    view->setRows({groupBubble(uri)});
    // The spy listens before the repaint and the wait, so the one signal cannot be missed.
    QSignalSpy changed(photos.get(), &AvatarPhotos::changed);
    view->viewport()->repaint();
    waitUntil([&] { return changed.count() == 1; });
    view->viewport()->repaint();
    // A slack of 2 instead of 10: the initials should be unchanged, not merely similar.
    EXPECT_TRUE(photoNear(avatarCentre(), initials, 2));
    EXPECT_EQ(phone.asked.size(), 1);
}

// ---- A conversation row's avatar

class RowPhotoTest : public ChatFixture {
protected:
    // The row painted alone.
    QImage shot(const ConversationRowElement& row)
    {
        // The size comes from the row's layout, so the row must have been laid out before it is
        // painted here.
        QImage image(int(row.width()), int(row.height()), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        row.paint(painter, QPointF(0, 0));
        return image;
    }

    // The count of photo-red pixels in the row's leading square.
    int redInAvatar(const ConversationRowElement& row)
    {
        const QImage image = shot(row);
        int red = 0;
        // The avatar is at the row's leading end, so a square as wide as the card is high takes it
        // in and leaves out most of the text.
        const int side = int(row.card().height());
        for (int y = 0; y < side && y < image.height(); ++y)
            for (int x = 0; x < side; ++x) red += photoNear(image.pixelColor(x, y), kPhotoRed) ? 1 : 0;
        return red;
    }

    // The style is set before the layout, and the layout fixes the width at 360; shot relies on
    // both.
    ConversationRowElement rowWith(const QString& uri)
    {
        QVariantMap person{{"address", "+14445550000"}, {"name", "Grace Hopper"}, {"photo", uri}};
        ConversationRowElement row(ListPhone::record(3, {{"people", QVariantList{person}}}));
        row.setStyle(*tokens());
        row.layout(360);
        return row;
    }

    UsingFakeCalls calls;
};

TEST_F(RowPhotoTest, ShowsThePhotoOnceItComes)
{
    // Both row tests use the shared AvatarPhotos::instance(), so each has a uri of its own and
    // cannot be answered by the other's outcome.
    const QString uri = QStringLiteral("content://contacts/row-photo");
    calls->on("photo").answer(png(QSize(90, 90), kPhotoRed));
    const ConversationRowElement row = rowWith(uri);
    // This first paint also starts the fetch. The zero shows that nothing in the initials or the
    // card passes for photo red.
    EXPECT_EQ(redInAvatar(row), 0);
    // More than a solid 20 by 20 square of red, so a few stray pixels would not do.
    waitUntil([&] { return redInAvatar(row) > 400; });
    EXPECT_EQ(calls->count("photo"), 1);
}

TEST_F(RowPhotoTest, KeepsTheInitialsWhenTheFetchFails)
{
    const QString uri = QStringLiteral("content://contacts/row-gone");
    calls->on("photo").fail(LinkDown(QStringLiteral("gone")));
    const ConversationRowElement row = rowWith(uri);
    // The spy has to exist before the first shot, because painting the row is what asks for the
    // photo.
    QSignalSpy changed(&AvatarPhotos::instance(), &AvatarPhotos::changed);
    const QImage before = shot(row);
    waitUntil([&] { return changed.count() == 1; });
    // Compared pixel for pixel: the failed fetch must leave no trace in the row.
    EXPECT_EQ(shot(row), before);
    EXPECT_EQ(calls->count("photo"), 1);
}

}  // namespace
