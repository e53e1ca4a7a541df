// Company faces and plugin notes, rendered offscreen in the app's theme: what they
// show and what assistive tools read.

#include "chat/accent_sheets.h"
#include "fake_clock.h"
#include "plugins/company_table.h"
#include "plugins/plugin_rows.h"
#include "recording_host.h"
#include "run_task.h"
#include "shell/art/icons.h"
#include "shell/token_names.h"
#include "shell/ui/common/avatar.h"
#include "shell/ui/common/icon_tap.h"
#include "shell/ui/common/text.h"
#include "tokens/view/theme.h"

#include <QContextMenuEvent>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace velan;
using velan::test::copyingAction;
using velan::test::drainEvents;

namespace {

// Puts company faces and plugin notes into the column of a themed window, then checks what the
// widgets report, such as letter or glyph, ink and accessible name, and for faces also the pixels
// they draw. A test adds its widgets first and calls show() after, which waits for the window and
// drains events so that sizes and styles have settled. picture() brings a grab to logical pixels
// and inkBox() measures the ink in it, so a glyph's share can be compared with the face's size.
// The rules for letter, ink and share are static and are tested without a window.
class PluginRowsTest : public ::testing::Test {
protected:
    PluginRowsTest()
        : window(std::make_unique<QWidget>()),
          theme(new verrin::VerrinTheme(window.get(), std::shared_ptr<const verrin::TokenSheet>(AccentSheets::load()->base()),
                                        {{"platform", "desktop"}, {"theme", "light"}}, nullptr, &media))
    {
        window->resize(420, 300);
        // Adding a widget to this layout makes the window its parent, so tests create widgets with
        // new and leave deleting them to the window.
        column = new QVBoxLayout(window.get());
    }

    void show()
    {
        window->show();
        // A failure here returns from this helper only. The calling test goes on, with the failure
        // recorded.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        drainEvents();
    }

    // The widget as drawn, one logical pixel to one image pixel.
    static QImage picture(QWidget* widget)
    {
        drainEvents();
        // A grab has device pixels: at a ratio of 2 a face of 48 comes out 96 wide. Scaling to the
        // widget's size lets tests use the same coordinates on any screen.
        QImage image = widget->grab().toImage();
        return image.scaled(widget->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }

    // The box of the pixels near `ink` inside the disc.
    static QRect inkBox(const QImage& image, const QColor& ink)
    {
        // Stays null if no pixel matches, so an empty box means no ink was found.
        QRect box;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Adds up the three channel differences: 19 in each makes 57 and passes, 20 in
                // each makes 60 and fails. The alpha check matters for the dark ink 0x111111,
                // since a transparent pixel reads as black, only 51 away, and would otherwise
                // count.
                if (std::abs(c.red() - ink.red()) + std::abs(c.green() - ink.green()) + std::abs(c.blue() - ink.blue()) < 60
                    && c.alpha() > 200) {
                    box |= QRect(x, y, 1, 1);
                }
            }
        }
        return box;
    }

    test::FakeClock clock;
    verrin::MediaSource media;
    std::unique_ptr<QWidget> window;
    verrin::VerrinTheme* theme;
    QVBoxLayout* column;
};

TEST(BrandFaceRules, LetterInkAndShare)
{
    // Leading characters that are not ASCII letters or digits are skipped and the first one that
    // is gets upper-cased. An accented letter is skipped too, so the third name gives T, and a
    // name with nothing usable gives a question mark.
    EXPECT_EQ(BrandFace::letterOf(QStringLiteral("  -acme")), QStringLiteral("A"));
    EXPECT_EQ(BrandFace::letterOf(QStringLiteral("9lives")), QStringLiteral("9"));
    EXPECT_EQ(BrandFace::letterOf(QStringLiteral("\u00e9t\u00e9")), QStringLiteral("T"));
    EXPECT_EQ(BrandFace::letterOf(QStringLiteral("\u2014 \u00e9")), QStringLiteral("?"));

    // True means dark ink, false means white. The faces drawn below use the same yellow and blue
    // and check the resulting ink colour.
    EXPECT_TRUE(BrandFace::inkOn(0xffffff));
    EXPECT_TRUE(BrandFace::inkOn(0xfffc00));
    EXPECT_FALSE(BrandFace::inkOn(0x000000));
    EXPECT_FALSE(BrandFace::inkOn(0x0052ff));

    // Exactly twice as wide as high is not yet a wide mark.
    EXPECT_DOUBLE_EQ(BrandFace::markShare(QStringLiteral("M0 6h24v12H0z")), 0.56);
    // This shape is 24 by 11.9, a ratio of about 2.02, just past the limit of 2, and so gets the
    // larger share.
    EXPECT_DOUBLE_EQ(BrandFace::markShare(QStringLiteral("M0 6.1h24v11.9H0z")), 0.78);
    EXPECT_DOUBLE_EQ(BrandFace::markShare(QStringLiteral("M9 0h6v24H9z")), 0.56);
}

TEST_F(PluginRowsTest, BrandFacesAsDrawn)
{
    auto* letter = new BrandFace(RowFace{QStringLiteral("  acme"), 0x000000, QStringLiteral("acme.example"), std::nullopt}, 48);
    auto* wide = new BrandFace(RowFace{QStringLiteral("Wide"), 0xfffc00, QStringLiteral("wide.example"),
                                       QStringLiteral("M0 9h24v6H0z")}, 48);
    auto* tall = new BrandFace(RowFace{QStringLiteral("Tall"), 0x0052ff, QStringLiteral("tall.example"),
                                       QStringLiteral("M9 0h6v24H9z")}, 48);
    auto* own = new BrandFace(RowFace{QStringLiteral("Velan Zududaviv"), 0x000000, productDomain(),
                                      QStringLiteral("M9 0h6v24H9z")}, 48);
    auto* broken = new BrandFace(RowFace{QStringLiteral("Broken"), 0x000000, QStringLiteral("b.example"),
                                         QStringLiteral("M0 0 Q")}, 48);
    for (QWidget* face : {letter, wide, tall, own, broken}) column->addWidget(face);
    show();

    EXPECT_EQ(letter->shows(), BrandFace::Shows::letter);
    EXPECT_EQ(letter->accessibleName(), QStringLiteral("  acme"));
    const QImage letterImage = picture(letter);
    // Centre column, 6 pixels down: on the disc but above the letter, which must stay within rows
    // 12 to 35. The corner pixel below lies outside the circle and has to be transparent.
    EXPECT_EQ(letterImage.pixelColor(24, 6), QColor(Qt::black)) << "the disc in the face's colour";
    EXPECT_EQ(letterImage.pixelColor(1, 1).alpha(), 0) << "round";
    const QRect letterInk = inkBox(letterImage, Qt::white);
    EXPECT_TRUE(QRect(12, 12, 24, 24).contains(letterInk)) << "a white letter in the middle";
    EXPECT_GE(letterInk.height(), 12);

    // A wide, flat glyph fills 0.78 of the face's width, in dark ink on yellow.
    EXPECT_EQ(wide->shows(), BrandFace::Shows::glyph);
    EXPECT_EQ(wide->ink(), QColor(0x11, 0x11, 0x11));
    const QRect wideInk = inkBox(picture(wide), QColor(0x11, 0x11, 0x11));
    // The glyph's shape is 24 by 6, so 0.78 of 48 gives 37.44 across and a quarter of that, 9.36,
    // down. The tolerance of 2 covers soft edges.
    EXPECT_NEAR(wideInk.width(), 0.78 * 48, 2);
    EXPECT_NEAR(wideInk.height(), 0.78 * 48 / 4, 2);

    // A tall glyph fills 0.56 of its height, in white on blue.
    EXPECT_EQ(tall->ink(), QColor(Qt::white));
    const QRect tallInk = inkBox(picture(tall), Qt::white);
    // Here the shape is 6 by 24: 0.56 of 48 gives 26.88 down and 6.72 across.
    EXPECT_NEAR(tallInk.height(), 0.56 * 48, 2);
    EXPECT_NEAR(tallInk.width(), 0.56 * 48 / 4, 2);

    // The product's own domain shows its mark, whatever glyph it is given.
    EXPECT_EQ(own->shows(), BrandFace::Shows::productMark);
    EXPECT_NE(picture(own), picture(tall));

    // A glyph that does not parse falls back to the letter.
    EXPECT_EQ(broken->shows(), BrandFace::Shows::letter);

    // Replaces the face on a widget already shown; name, disc and ink must follow without building
    // a new one.
    letter->setFace(RowFace{QStringLiteral("Zed"), 0xffffff, QStringLiteral("z.example"), std::nullopt});
    EXPECT_EQ(letter->accessibleName(), QStringLiteral("Zed"));
    EXPECT_FALSE(inkBox(picture(letter), QColor(0x11, 0x11, 0x11)).isEmpty()) << "dark ink on white";
}

TEST_F(PluginRowsTest, EveryCompanyFaceDraws)
{
    QList<BrandFace*> faces;
    for (const Company& company : companies()) {
        auto* face = new BrandFace(RowFace{company.name, company.colour, company.domain, brandGlyph(company.domain)}, 40);
        column->addWidget(face);
        faces.append(face);
    }
    // Allows 44 pixels for each of 123 rows, 5412 in all, so a face of 40 has 4 to spare. The
    // count is written out here, not read from the table.
    window->resize(420, 123 * 44);
    show();
    // Every glyph leaves pixels nearer its ink than the disc, thin word marks included.
    auto distance = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    for (BrandFace* face : faces) {
        // Faces that show a letter or the product's mark have no company glyph to measure.
        if (face->shows() != BrandFace::Shows::glyph) continue;
        const QImage image = picture(face);
        const QColor disc = QColor::fromRgb(QRgb(face->face().color));
        int inked = 0;
        // The middle 32 by 24 pixels of a 40-pixel face. The larger share of 0.78 makes a glyph
        // 31.2 wide, from about 4.4 to 35.6, which this range takes in while leaving out most of
        // the rim.
        for (int y = 8; y < 32; ++y) {
            for (int x = 4; x < 36; ++x) {
                const QColor c = image.pixelColor(x, y);
                // Counts a blended pixel once it is closer to the ink than to the disc, so thin
                // strokes that reach the full ink colour nowhere still add up.
                if (distance(c, face->ink()) < distance(c, disc)) ++inked;
            }
        }
        EXPECT_GE(inked, 20) << face->face().name.toStdString();
    }
}

TEST_F(PluginRowsTest, NoteShowsItsTextSmallAndFaint)
{
    auto* note = new PluginNote(QStringLiteral("Texts that look like spam, from numbers not in your contacts."));
    column->addWidget(note);
    show();
    EXPECT_EQ(note->label()->text(), QStringLiteral("Texts that look like spam, from numbers not in your contacts."));
    const auto tokens = verrin::VerrinTheme::of(window.get());
    // The expected size and colours come from the window's theme, so a changed token sheet does
    // not break the test as long as the note uses the same tokens.
    EXPECT_DOUBLE_EQ(note->label()->style().fontSize, tokens->fontSize(QStringLiteral("sm")));
    EXPECT_EQ(note->label()->style().color, tokens->color(velan::token::ink3));
    EXPECT_EQ(note->label()->x(), int(tokens->space(4)));
}

}  // namespace
