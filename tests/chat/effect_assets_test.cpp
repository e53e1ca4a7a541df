/*
 * Checks the art behind the screen effects at each step from file name to decoded pixels. The
 * first tests are pure: they sort paths into hero and particle sprites and work out which frame
 * shows at a given time. The folder tests write small pictures through EffectArt, hand its root to
 * EffectAssets and wait on the futures it returns before reading a result; art that is absent or
 * does not decode comes back as a null pointer. The last test reads the art built into the program
 * through the Qt resource root.
 */
#include "chat/effect_assets.h"

#include "chat_fixture.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace velan;

namespace {

using E = ScreenEffect;
using test::EffectArt;

// Waits for the load to finish. The result is null when the effect has no usable sprites, so only
// callers that expect art may look inside it.
EffectSpritesPtr spritesNow(EffectAssets& assets, ScreenEffect effect)
{
    return test::await(assets.sprites(effect));
}

// Samples the centre pixel as #rrggbb, without alpha. For a 120 by 20 strip that is pixel (60,
// 10), inside the fourth frame, so strips of one colour work as well as stills.
QString hexOf(const EffectSprite& sprite)
{
    return QColor(sprite.image.pixel(sprite.image.width() / 2, sprite.image.height() / 2)).name();
}

TEST(EffectSpriteNames, OnlyTheEffectsOwnLettersAndDecimalNumbersAreSpriteFiles)
{
    struct Row {
        ScreenEffect effect;
        const char* path;
        const char* letter;  // empty: not a sprite file of the effect
        const char* number;
    };
    const Row rows[] = {
        {E::velans, "assets/effects/velans-h1.webp", "h", "1"},
        {E::velans, "assets/effects/velans-a12.webp", "a", "12"},
        {E::velans, "assets/effects/velans-p007.webp", "p", "007"},
        {E::goodNight, "assets/effects/goodNight-h2.webp", "h", "2"},
        {E::velans, "assets/effects/velans.webp", "", ""},           // the full-screen picture
        {E::velans, "assets/effects/velans-x1.webp", "", ""},        // no such letter
        {E::velans, "assets/effects/velans-H1.webp", "", ""},        // letters are lower case
        {E::velans, "assets/effects/velans-h.webp", "", ""},         // a number is needed
        {E::velans, "assets/effects/velans-h1a.webp", "", ""},
        {E::velans, "assets/effects/velans-h1.png", "", ""},
        {E::velans, "assets/effects/velans-h1.webp.bak", "", ""},
        {E::velans, "assets/effects/Velans-h1.webp", "", ""},        // names are case-sensitive
        {E::velans, "assets/effects/sub/velans-h1.webp", "", ""},
        {E::velans, "other/effects/velans-h1.webp", "", ""},
        {E::velans, "assets/effects/velans-h\u0661.webp", "", ""},  // only ASCII digits
        {E::snow, "assets/effects/velans-h1.webp", "", ""},          // another effect's
        {E::goodNight, "assets/effects/goodnight-h1.webp", "", ""},
    };
    for (const Row& row : rows) {
        // The path is decoded as UTF-8 so that the row with the digit U+0661 reaches the parser as
        // that one character and tests the ASCII rule.
        const auto file = effectSpriteFile(row.effect, QString::fromUtf8(row.path));
        if (*row.letter == 0) {
            EXPECT_FALSE(file) << row.path;
            continue;
        }
        ASSERT_TRUE(file) << row.path;
        EXPECT_EQ(file->letter, QLatin1Char(*row.letter)) << row.path;
        EXPECT_EQ(file->number, row.number) << row.path;
    }
}

// A strip (letter a, 6 frames) pairs with a still (letter h, 1 frame) by number. With h1, h2, a2
// and a3 the heroes are h1, then a2 in place of h2, then a3, which has no still to replace.
TEST(EffectSpriteNames, StripsTakeTheirStillsPlaceAndNumbersOrderAsWholeNumbers)
{
    using Entry = EffectSpriteFiles::Entry;
    auto path = [](const char* file) { return QStringLiteral("assets/effects/velans-") + file + ".webp"; };
    struct Row {
        const char* name;
        QStringList manifest;
        QList<Entry> heroes;
        QList<Entry> particles;
    };
    // Text order would put h10 before h9. Pairing compares the digits as written, so a1 does not
    // replace h01 although both mean one. The long number exceeds 64 bits, so the ordering cannot
    // rely on turning it into an integer.
    const Row rows[] = {
        {"strips replace stills and add heroes",
         {path("a2"), path("a3"), path("h1"), path("h2"), path("p1")},
         {{path("h1"), 1}, {path("a2"), 6}, {path("a3"), 6}},
         {{path("p1"), 1}}},
        {"whole numbers, not text", {path("h10"), path("h9"), path("p10"), path("p2")},
         {{path("h9"), 1}, {path("h10"), 1}}, {{path("p2"), 1}, {path("p10"), 1}}},
        {"numbers pair as written", {path("a1"), path("h01")}, {{path("h01"), 1}, {path("a1"), 6}}, {}},
        {"particles only", {path("p3"), path("p1")}, {}, {{path("p1"), 1}, {path("p3"), 1}}},
        {"a number longer than any integer", {path("h99999999999999999999999"), path("h2")},
         {{path("h2"), 1}, {path("h99999999999999999999999"), 1}}, {}},
        {"other files are left out",
         {"assets/effects/velans.webp", "assets/effects/snow-h1.webp", "assets/stickers/love/a.webp"}, {}, {}},
    };
    for (const Row& row : rows) {
        const EffectSpriteFiles files = effectSpriteFiles(E::velans, row.manifest);
        EXPECT_EQ(files.heroes, row.heroes) << row.name;
        EXPECT_EQ(files.particles, row.particles) << row.name;
        EXPECT_EQ(files.isEmpty(), row.heroes.isEmpty() && row.particles.isEmpty()) << row.name;
    }
}

TEST(EffectSpriteFrames, StripsPlayEightFramesASecondFromTheParticlesOwnFrame)
{
    EffectSprite strip{QImage(600, 100, QImage::Format_ARGB32_Premultiplied), 6};
    struct Row {
        int index;
        double seconds;
        int frame;
    };
    // The frame is the index plus the whole eighths of a second passed, modulo 6: index 2 at 0.9 s
    // gives 2 + 7 = 9, so frame 3. At 0.124 s no eighth has passed, and index 7 wraps to 1. Index
    // -1 must wrap to 5, which a bare % would leave negative.
    const Row rows[] = {
        {0, 0.0, 0}, {0, 0.5, 4}, {2, 0.9, 3}, {5, 0.0, 5}, {0, 0.75, 0}, {7, 0.124, 1}, {-1, 0.0, 5},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(strip.at(row.index, row.seconds), QRectF(row.frame * 100, 0, 100, 100))
            << row.index << " at " << row.seconds;
    }
    const EffectSprite still{QImage(64, 48, QImage::Format_ARGB32_Premultiplied), 1};
    EXPECT_EQ(still.at(9, 3.3), QRectF(0, 0, 64, 48));
}

TEST(EffectPictures, AnAnimatedPictureLoopsOverItsFramesDelays)
{
    EffectPicture picture;
    for (int i = 0; i < 3; ++i) {
        QImage frame(4, 4, QImage::Format_ARGB32_Premultiplied);
        frame.fill(QColor::fromHsv(i * 100, 255, 255));
        picture.frames.append(frame);
    }
    // The delays add up to 350 ms and the frames start at 0, 100 and 150. Time wraps at the total,
    // so 450 ms counts as 100 ms and shows frame 1.
    picture.delays = {100, 50, 200};
    const int expected[][2] = {{0, 0}, {99, 0}, {100, 1}, {149, 1}, {150, 2}, {349, 2}, {350, 0}, {450, 1}};
    for (const auto& [ms, frame] : expected)
        EXPECT_EQ(picture.frameAt(ms).pixel(0, 0), picture.frames.at(frame).pixel(0, 0)) << ms;
    EXPECT_TRUE(EffectPicture().frameAt(10).isNull());
}

TEST(EffectAssetsFolder, TheListNamesTheFullScreenPicturesOnceItIsRead)
{
    EffectArt art;
    art.write("velans.webp", Qt::white);
    art.write("velans-h1.webp", Qt::red);
    art.write("goodNight.webp", Qt::blue);
    EffectAssets assets(art.root());
    // Before the folder has been read pictures() holds nothing; that differs from an empty list,
    // which means read and no art found.
    EXPECT_FALSE(assets.pictures());
    const Future<QStringList> manifest = assets.manifest();
    // The list is sorted by path: the hyphen of velans-h1 comes before the dot of velans.webp.
    EXPECT_EQ(test::await(manifest), QStringList({"assets/effects/goodNight.webp", "assets/effects/velans-h1.webp",
                                            "assets/effects/velans.webp"}));
    ASSERT_TRUE(assets.pictures());
    EXPECT_TRUE(assets.pictures()->contains(effectPicturePath(E::velans)));
    EXPECT_TRUE(assets.pictures()->contains(effectPicturePath(E::goodNight)));
    EXPECT_FALSE(assets.pictures()->contains(effectPicturePath(E::snow)));
    // Read once: a later file is not seen.
    art.write("snow.webp", Qt::white);
    EXPECT_TRUE(assets.manifest().sameAs(manifest));

    EffectAssets missing(art.root() + "/nowhere");
    EXPECT_TRUE(test::await(missing.manifest()).isEmpty());
    EXPECT_TRUE(missing.pictures() && missing.pictures()->isEmpty());
}

TEST(EffectAssetsFolder, SpritesAreDecodedInTheirOrderWithStripsAndStills)
{
    EffectArt art;
    art.write("velans-h1.webp", Qt::red);
    // A strip 120 wide and 20 high holds six frames of 20 by 20. No still has its number, so it
    // joins the heroes after h1.
    art.write("velans-a2.webp", Qt::green, {120, 20});
    art.write("velans-p1.webp", Qt::blue);
    art.write("velans-p2.webp", Qt::yellow);
    EffectAssets assets(art.root());
    const EffectSpritesPtr sprites = spritesNow(assets, E::velans);
    ASSERT_TRUE(sprites);
    ASSERT_EQ(sprites->heroes.size(), 2);
    EXPECT_EQ(hexOf(sprites->heroes.at(0)), "#ff0000");
    EXPECT_EQ(sprites->heroes.at(0).frames, 1);
    EXPECT_EQ(hexOf(sprites->heroes.at(1)), "#00ff00");
    EXPECT_EQ(sprites->heroes.at(1).frames, 6);
    EXPECT_EQ(sprites->heroes.at(1).at(0, 0), QRectF(0, 0, 20, 20));
    ASSERT_EQ(sprites->particles.size(), 2);
    EXPECT_EQ(hexOf(sprites->particles.at(1)), "#ffff00");

    // Without files an effect has no sprites at all.
    EXPECT_FALSE(spritesNow(assets, E::snow));
}

TEST(EffectAssetsFolder, OneFileThatDoesNotDecodeLeavesTheEffectWithoutSprites)
{
    EffectArt art;
    art.write("hearts-h1.webp", Qt::red);
    // The bytes carry the RIFF and WEBP tags where a WebP file has them, yet nothing behind them
    // decodes. The red hero beside it is fine, and still the whole effect gets no sprites.
    art.writeBytes("hearts-p1.webp", "RIFF....WEBPnot a picture");
    // One pixel wider than the limit is refused, even though the picture is only 2 pixels high.
    art.write("kisses-h1.webp", Qt::red, {EffectAssets::kMaxSpriteSide + 1, 2});
    EffectAssets assets(art.root());
    EXPECT_FALSE(spritesNow(assets, E::hearts));
    EXPECT_FALSE(spritesNow(assets, E::kisses));
}

TEST(EffectAssetsFolder, TheThreeEffectsAskedForLastKeepTheirSprites)
{
    EffectArt art;
    for (const char* name : {"wow", "bye", "sorry", "party"}) art.write(QString(name) + "-h1.webp", Qt::red);
    EffectAssets assets(art.root());
    const Future<EffectSpritesPtr> first = assets.sprites(E::wow);
    // A pending load is shared.
    EXPECT_TRUE(assets.sprites(E::wow).sameAs(first));
    // This wait has to come before the files are rewritten: a load still running could otherwise
    // read the blue ones.
    ASSERT_EQ(hexOf(spritesNow(assets, E::wow)->heroes.first()), "#ff0000");

    // The files change on disk; kept sprites are used as they were.
    for (const char* name : {"wow", "bye", "sorry", "party"}) art.write(QString(name) + "-h1.webp", Qt::blue);
    spritesNow(assets, E::bye);
    spritesNow(assets, E::sorry);
    // Red proves that the kept sprites were used, since the file on disk is blue by now.
    EXPECT_EQ(hexOf(spritesNow(assets, E::wow)->heroes.first()), "#ff0000");
    // Asking for wow made it the newest: a fourth effect pushes bye out, not wow.
    spritesNow(assets, E::party);
    EXPECT_EQ(hexOf(spritesNow(assets, E::wow)->heroes.first()), "#ff0000");
    EXPECT_EQ(hexOf(spritesNow(assets, E::bye)->heroes.first()), "#0000ff");
}

TEST(EffectAssetsFolder, APictureDecodesFrameByFrameAndRefusesWhatDoesNot)
{
    EffectArt art;
    art.write("wow.webp", Qt::magenta, {64, 40});
    art.writeBytes("bye.webp", "not a picture at all");
    EffectAssets assets(art.root());
    // The three loads are started together and awaited in another order, so no result may depend
    // on which is waited for first.
    const Future<EffectPicturePtr> wow = assets.picture(E::wow);
    const Future<EffectPicturePtr> bye = assets.picture(E::bye);
    const Future<EffectPicturePtr> none = assets.picture(E::snow);
    test::await(bye);
    test::await(none);
    ASSERT_TRUE(test::await(wow));
    ASSERT_EQ(wow.peek()->frames.size(), 1);
    EXPECT_EQ(wow.peek()->frames.first().size(), QSize(64, 40));
    EXPECT_EQ(QColor(wow.peek()->frameAt(5000).pixel(3, 3)).name(), "#ff00ff");
    EXPECT_FALSE(bye.peek());
    EXPECT_FALSE(none.peek());
}

TEST(EffectAssetsApp, TheAppShipsSpritesForTheEffectsThatFlyPictures)
{
    // The art drawn at build time: sprites for fifteen effects, none for the five drawn alone.
    const QStringList manifest = EffectAssets::readManifest(QStringLiteral(":/"));
    for (ScreenEffect effect : screenEffects()) {
        const bool drawnAlone = effect == E::confetti || effect == E::balloons || effect == E::hearts ||
                                effect == E::snow || effect == E::velans;
        const EffectSpriteFiles files = effectSpriteFiles(effect, manifest);
        // This fails both ways: when art is absent for an effect that needs it, and when sprites
        // turn up for one drawn alone.
        EXPECT_EQ(files.isEmpty(), drawnAlone) << effectName(effect).toStdString();
        if (drawnAlone) continue;
        const EffectSpritesPtr sprites = EffectAssets::loadSprites(QStringLiteral(":/"), effect, manifest);
        ASSERT_TRUE(sprites) << effectName(effect).toStdString();
        EXPECT_FALSE(sprites->heroes.isEmpty()) << effectName(effect).toStdString();
        for (const EffectSprite& hero : sprites->heroes) {
            EXPECT_GE(hero.image.height(), 148) << effectName(effect).toStdString();
            // Something is drawn in every frame of a strip, and kept within it.
            for (int frame = 0; frame < hero.frames; ++frame) {
                // At second 0 the index alone picks the frame, so passing the frame number walks
                // the strip from left to right.
                const QRect box = hero.at(frame, 0).toRect();
                int inked = 0, atEdge = 0;
                for (int y = box.top(); y <= box.bottom(); ++y) {
                    for (int x = box.left(); x <= box.right(); ++x) {
                        const bool ink = qAlpha(hero.image.pixel(x, y)) > 0;
                        inked += ink;
                        // Ink on the border of a frame would mean that the drawing is cut off or
                        // runs into the next frame.
                        atEdge += ink && (x == box.left() || x == box.right() || y == box.top() || y == box.bottom());
                    }
                }
                EXPECT_GT(inked, box.width() * box.height() / 10) << effectName(effect).toStdString();
                EXPECT_EQ(atEdge, 0) << effectName(effect).toStdString();
            }
        }
    }
    EXPECT_FALSE(manifest.contains(effectPicturePath(E::velans)));
}

}  // namespace
