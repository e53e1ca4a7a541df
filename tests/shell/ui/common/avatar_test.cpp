// Avatars with their photos and initials, a contact's colour and monogram.

#include "core/phone_errors.h"
#include "fake_calls.h"
#include "shell/art/app_icon.h"
#include "shell/ui/common/avatar.h"
#include "test_images.h"
#include "tokens/view/typography.h"
#include "ui/shell_fixture.h"

#include <QHBoxLayout>
#include <QImageReader>
#include <QtEndian>

using namespace velan;
using velan::test::drainEvents;
using velan::test::png;

namespace {

// A bitmap header that declares a picture far larger than it holds.
QByteArray hugeBitmapHeader(int width, int height)
{
    // The 14-byte file header and the 40-byte info header of a BMP, zeroed so that the fields not
    // set below read as 0.
    QByteArray bytes(54, '\0');
    // BMP fields are little-endian on every host. The offsets need not be aligned for the type,
    // which qToLittleEndian allows when it writes to memory.
    auto put32 = [&](int at, quint32 value) { qToLittleEndian(value, bytes.data() + at); };
    auto put16 = [&](int at, quint16 value) { qToLittleEndian(value, bytes.data() + at); };
    bytes[0] = 'B';
    bytes[1] = 'M';
    // The declared file size is true, 54 bytes of headers and the 16 appended at the end. Only the
    // dimensions are out of proportion: 9000 by 9000 at 24 bits would need 243,000,000 bytes of
    // pixels.
    put32(2, 54 + 16);
    put32(10, 54);
    put32(14, 40);
    put32(18, quint32(width));
    put32(22, quint32(height));
    put16(26, 1);
    put16(28, 24);
    bytes.append(QByteArray(16, '\x7f'));
    return bytes;
}

TEST(DecodePicture, ScalesToCoverAndCutsTheMiddle)
{
    // Covering 40x40 takes the larger of the scales 40/200 and 40/100, so the picture becomes
    // 80x40 and loses 20 columns on each side.
    const QImage out = decodePicture(png(QSize(200, 100), Qt::red), QSize(40, 40));
    ASSERT_FALSE(out.isNull());
    EXPECT_EQ(out.size(), QSize(40, 40));
    EXPECT_EQ(out.pixelColor(20, 20), QColor(Qt::red));
    // A small picture is enlarged to cover.
    EXPECT_EQ(decodePicture(png(QSize(8, 8), Qt::blue), QSize(32, 32)).size(), QSize(32, 32));
}

TEST(DecodePicture, RefusesWhatItCannotOrShouldNotDecode)
{
    EXPECT_TRUE(decodePicture(QByteArray("not a picture at all"), QSize(40, 40)).isNull());
    EXPECT_TRUE(decodePicture(QByteArray(), QSize(40, 40)).isNull());
    // Declared far past the limits: refused from the header, before any decoding.
    EXPECT_TRUE(decodePicture(hugeBitmapHeader(30000, 30000), QSize(40, 40)).isNull());
    EXPECT_TRUE(decodePicture(hugeBitmapHeader(9000, 9000), QSize(40, 40)).isNull());
    EXPECT_TRUE(decodePicture(QByteArray(PictureLimits::maxBytes + 1, 'x'), QSize(40, 40)).isNull());
    // The limit is shared by the whole process and 0 would switch Qt's check off, so it has to be
    // above zero after the calls above.
    EXPECT_GT(QImageReader::allocationLimit(), 0);
}

// Gives each test a row in the fixture's window. Adding an avatar to the row makes the window its
// parent, which then deletes it, so the tests never free one.
class AvatarTest : public test::ShellFixture {
protected:
    AvatarTest() { row = new QHBoxLayout(window.get()); }

    QHBoxLayout* row;
};

TEST_F(AvatarTest, AFaceShowsInitialsUntilThePhotoArrives)
{
    test::UsingFakeCalls calls;
    // The request is kept open so that the state before the photo can be seen. It is set up before
    // the avatar exists and can ask.
    calls->on("photo").hold();
    auto* avatar = new Avatar({Person(QStringLiteral("+15550102030"), QStringLiteral("Ada Lovelace"),
                                      QStringLiteral("content://photo/1"))},
                              40);
    row->addWidget(avatar);
    show();
    AvatarFace* face = avatar->faces().first();
    EXPECT_FALSE(face->showsPhoto());
    EXPECT_EQ(face->shownInitials(), QStringLiteral("AL"));
    // ASSERT, since the next line dereferences the last call.
    ASSERT_EQ(calls->count("photo"), 1);
    EXPECT_EQ(calls->last("photo")->arg(QStringLiteral("uri")).toString(), QStringLiteral("content://photo/1"));

    calls->last("photo")->answer(png(QSize(64, 64), Qt::green));
    // The photo need not be there as soon as the call is answered, so the test waits for it
    // instead of checking at once.
    test::waitUntil([&] { return face->showsPhoto(); }, 3000, "photo");
    const QImage image = face->grab().toImage();
    // The grabbed image is in device pixels. The centre of the 40-pixel face is (20, 20) in
    // logical pixels and (40, 40) at a ratio of 2.
    const double ratio = image.devicePixelRatio();
    EXPECT_EQ(image.pixelColor(int(20 * ratio), int(20 * ratio)), QColor(Qt::green));
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << "clipped to a circle";
}

TEST_F(AvatarTest, APictureThatFailsShowsTheInitials)
{
    test::UsingFakeCalls calls;
    // The request succeeds here but its bytes only begin like a PNG, so it is the decoding that
    // fails. In the next test the request itself fails.
    calls->on("photo").answer(QByteArray("\x89PNG broken"));
    auto* broken = new Avatar({Person(QStringLiteral("a@b"), QStringLiteral("Grace Hopper"), QStringLiteral("p1"))}, 40);
    row->addWidget(broken);
    show();
    drainEvents();
    // The face shows no photo before the answer either, so the checks below mean something only
    // once the answer has come and its events have run.
    test::waitUntil([&] { return calls->count("photo") == 1 && calls->last("photo")->answered(); }, 3000);
    drainEvents();
    EXPECT_FALSE(broken->faces().first()->showsPhoto());
    EXPECT_EQ(broken->faces().first()->shownInitials(), QStringLiteral("GH"));
}

TEST_F(AvatarTest, AFailedRequestShowsTheInitials)
{
    test::UsingFakeCalls calls;
    calls->on("photo").fail(PhoneError(QStringLiteral("no such photo")));
    auto* avatar = new Avatar({Person(QStringLiteral("x"), QStringLiteral("Cher"), QStringLiteral("p2"))}, 40);
    row->addWidget(avatar);
    show();
    drainEvents();
    EXPECT_FALSE(avatar->faces().first()->showsPhoto());
    EXPECT_EQ(avatar->faces().first()->shownInitials(), QStringLiteral("C"));
}

TEST_F(AvatarTest, OneTwoOrNoPeople)
{
    auto* none = new Avatar({}, 40);
    auto* one = new Avatar({Person(QStringLiteral("+1"), QStringLiteral("Ann Lee"))}, 40);
    auto* two = new Avatar({Person(QStringLiteral("+1"), QStringLiteral("Ann Lee")),
                            Person(QStringLiteral("+2"), QStringLiteral("Bo Yu")), Person(QStringLiteral("+3"))},
                           40);
    row->addWidget(none);
    row->addWidget(one);
    row->addWidget(two);
    show();
    // An avatar without people still has one face, which shows the icon in place of initials.
    ASSERT_EQ(none->faces().size(), 1);
    EXPECT_TRUE(none->faces().first()->icon()->isVisible()) << "no initials: the person icon";
    EXPECT_EQ(verrin::VerrinTheme::of(none->faces().first())->colorOf(QStringLiteral("var(--hue)")),
              tokens()->colorOf(QStringLiteral("#0a6fe0")))
        << "an empty address has the hue blue";
    ASSERT_EQ(one->faces().size(), 1);
    EXPECT_EQ(one->faces().first()->faceSize(), 40);
    EXPECT_FALSE(one->faces().first()->icon()->isVisible());
    ASSERT_EQ(two->faces().size(), 2) << "further people are not drawn";
    // In a pair each face is 0.68 of the avatar, here 27.2.
    EXPECT_DOUBLE_EQ(two->faces()[0]->faceSize(), 0.68 * 40);
    EXPECT_EQ(two->faces()[0]->pos(), QPoint(0, 0));
    // The position is taken relative to the avatar. The face's 27.2 is rounded up to 28 whole
    // pixels, so it has to start at 12 to end on the edge at 40.
    const QPoint second = two->faces()[1]->mapTo(two, QPoint(0, 0));
    EXPECT_EQ(second.x() + int(std::ceil(0.68 * 40)), 40) << "bottom right";
    EXPECT_EQ(second.y() + int(std::ceil(0.68 * 40)), 40);
}

// The hash as written out: the last ten ASCII letters and digits, ×31 plus the code, mod 2^31.
QString expectedHue(const QString& kept)
{
    // The order is part of the expected result, because the hash picks a name by its index.
    static const char* names[] = {"blue", "purple", "coral", "green", "amber", "indigo",
                                  "orange", "cyan", "rose", "mint", "magenta", "slate"};
    // Needs 64 bits: a hash just below 2^31 times 31 no longer fits in 32.
    qint64 hash = 0;
    for (QChar c : kept) hash = (hash * 31 + c.unicode()) % 2147483648LL;
    return QString::fromLatin1(names[hash % 12]);
}

TEST(HueFor, Table)
{
    struct Case {
        QString text;
        QString hue;
    };
    const QList<Case> cases = {
        {QString(), QStringLiteral("blue")},
        {QStringLiteral("+-() \u00e9\u00e8"), QStringLiteral("blue")},  // nothing countable left
        {QStringLiteral("a"), expectedHue(QStringLiteral("a"))},
        {QStringLiteral("ada@example.org"), expectedHue(QStringLiteral("exampleorg"))},
        {QStringLiteral("+1 555 010 2030"), expectedHue(QStringLiteral("5550102030"))},
        {QStringLiteral("zoë.k@mail"), expectedHue(QStringLiteral("zokmail"))},
    };
    for (const Case& c : cases) EXPECT_EQ(hueFor(c.text), c.hue) << c.text.toStdString();
    // Hand-worked: "a" is 97, entry 97 mod 12 = 1.
    EXPECT_EQ(hueFor(QStringLiteral("a")), QStringLiteral("purple"));
}

TEST(HueFor, OnlyTheLastTenCharactersCount)
{
    // Both forms of a number share the colour of their last ten digits.
    EXPECT_EQ(hueFor(QStringLiteral("+1 555 010 2030")), hueFor(QStringLiteral("(555) 010-2030")));
    EXPECT_EQ(hueFor(QStringLiteral("99999 5550102030")), hueFor(QStringLiteral("5550102030")));
}

TEST(Initials, Table)
{
    struct Case {
        const char* name;
        const char* initials;
    };
    // The cases fix these rules: words that do not begin with an ASCII letter are skipped, then
    // the first and last of the rest give their letters in upper case. "4 Privet Drive" drops the
    // 4 and gives "PD", four names give the outer two, and a single usable word gives one letter.
    // A no-break space separates words too.
    for (const Case& c : {Case{"ada lovelace", "AL"}, Case{"Jean-Luc de Picard", "JP"}, Case{"\u00c9mile Zola", "Z"},
                          Case{"4 Privet Drive", "PD"}, Case{"Cher", "C"}, Case{"", ""}, Case{"   \t  ", ""},
                          Case{"  grace   brewster  murray hopper ", "GH"}, Case{"\U0001F600 smile", "S"},
                          Case{"\U0001F600", ""}, Case{"\u674e \u5c0f\u9f99", ""}, Case{"x\u00a0y", "XY"}}) {
        EXPECT_EQ(initials(QString::fromUtf8(c.name)), QString::fromUtf8(c.initials)) << c.name;
    }
}

}  // namespace
