// Preview cards rendered offscreen in the app's theme against the test's own
// servers: what a person sees before and after the answer, the picture and its
// failures, the width, the badge, a press and what assistive tools read.

#include "chat/accent_sheets.h"
#include "embeds_fixture.h"
#include "fake_calls.h"
#include "plugins/company_table.h"
#include "plugins/embed_card.h"
#include "shell/art/svg_path.h"
#include "shell/token_names.h"
#include "shell/ui/common/text.h"
#include "tokens/view/theme.h"
#include "tokens/view/typography.h"

#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

using namespace velan;
using namespace velan::test;

namespace {

// The cover is served in this one colour, so a pixel sampled inside the picture can be compared
// with it.
const QColor kCardRed(220, 20, 30);

// Cards are added to a themed window 400 pixels wide, and the widths of 288 expected below depend
// on that size. A test first registers its answers on the test servers, then makes a card, then
// waits with `shown`, which gives the view or null when there is no preview.
class EmbedCardTest : public EmbedsFixture {
protected:
    EmbedCardTest()
        : window(std::make_unique<QWidget>()),
          theme(new verrin::VerrinTheme(window.get(),
                                        std::shared_ptr<const verrin::TokenSheet>(AccentSheets::load()->base()),
                                        {{"platform", "desktop"}, {"theme", "light"}}, nullptr, &media))
    {
        window->resize(400, 600);
        column = new QVBoxLayout(window.get());
        column->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        // Keeps the layout from imposing a minimum size on the window, which a test later narrows
        // to 250 pixels.
        column->setSizeConstraint(QLayout::SetNoConstraint);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    EmbedCard* card(const QString& link, bool others = true)
    {
        // The card is a child of the window, so it finds the theme there and is deleted with it.
        auto* made = new EmbedCard(link, others, window.get());
        column->addWidget(made);
        return made;
    }

    // The card once its answer came and its picture, if any, arrived or failed.
    EmbedView* shown(EmbedCard* card)
    {
        // The picture can be waited for only after the answer, as the answer says whether there is
        // one. That second wait also ends on a failed picture; otherwise the cases with bad
        // pictures would run into the ten second limit.
        waitUntil([&] { return card->isAnswered(); }, 10000, "the answer");
        drainEvents();
        EmbedView* view = card->view();
        if (view && view->embed().picture)
            waitUntil([&] { return !view->picture().isNull() || view->pictureFailed(); }, 10000, "the picture");
        drainEvents();
        return view;
    }

    static QImage drawn(QWidget* widget)
    {
        drainEvents();
        // On a screen with a scale of 2, a 288 pixel card is grabbed 576 pixels wide. Scaling back
        // makes image coordinates equal widget coordinates, and the fast mode picks existing
        // pixels instead of blending neighbours.
        return widget->grab().toImage().scaled(widget->size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    }

    QColor token(const verrin::TokenName& name) const
    {
        // Read from the theme in use, so the checks follow the token sheet instead of repeating
        // its colours.
        return verrin::qcolorOf(verrin::VerrinTheme::of(window.get())->color(name));
    }

    // Compares red, green and blue separately and ignores alpha. With the usual slack, a red of
    // 208 still matches 220 and 207 does not.
    static bool near(const QColor& a, const QColor& b, int slack = 12)
    {
        return std::abs(a.red() - b.red()) <= slack && std::abs(a.green() - b.green()) <= slack
            && std::abs(a.blue() - b.blue()) <= slack;
    }

    void servePage(const QString& path, const QByteArray& head)
    {
        plain.serve(path, 200, page(head));
    }

    // Declared before `window` and `theme`, because the theme is given its address: it has to
    // exist first and is destroyed after the window.
    verrin::MediaSource media;
    std::unique_ptr<QWidget> window;
    verrin::VerrinTheme* theme;
    QVBoxLayout* column;
};

TEST_F(EmbedCardTest, ACardShowsNothingUntilItsPreviewThenItsPictureTitleAndDescription)
{
    std::shared_ptr<TestHttp::Exchange> held;
    // Keeps the request open instead of answering it, so the card can be examined while it is
    // still waiting.
    plain.route(QStringLiteral("/article"), [&](auto ex) { held = ex; });
    plain.serve(QStringLiteral("/cover.png"), 200, png({640, 360}, kCardRed));
    EmbedCard* made = card(QStringLiteral("http://site.test/article"));
    waitUntil([&] { return bool(held); });
    drainEvents();
    EXPECT_EQ(made->size(), QSize(0, 0));
    EXPECT_EQ(made->view(), nullptr);

    held->reply(200, page(R"(<meta property="og:title" content="A title"><meta property="og:description" content="What it says">)"
                          R"(<meta property="og:image" content="/cover.png">)"));
    EmbedView* view = shown(made);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(made->size(), view->size());
    EXPECT_EQ(view->width(), 288);  // 0.72 of the window
    // The picture fills the card's width at 16 to 9: 288 * 9 / 16 = 162. The sample at (144, 80)
    // below is therefore near its middle.
    EXPECT_EQ(view->pictureRect(), QRect(0, 0, 288, 162));
    EXPECT_EQ(view->sourceText()->text(), QStringLiteral("site.test"));
    EXPECT_EQ(view->titleText()->text(), QStringLiteral("A title"));
    EXPECT_EQ(view->descriptionText()->text(), QStringLiteral("What it says"));
    EXPECT_EQ(view->titleText()->style().fontWeight, 600);
    EXPECT_EQ(view->descriptionText()->style().height, 1.3);
    EXPECT_TRUE(near(verrin::qcolorOf(*view->sourceText()->style().color), token(velan::token::ink3)));

    const QImage image = drawn(view);
    EXPECT_TRUE(near(image.pixelColor(144, 80), kCardRed));
    // Three pixels above the lower edge lies the card's own background, clear of the texts.
    EXPECT_TRUE(near(image.pixelColor(144, view->height() - 3), token(velan::token::paper2)));
    EXPECT_LT(view->titleText()->geometry().top(), view->descriptionText()->geometry().top());
    EXPECT_GT(view->sourceText()->geometry().top(), 162);
}

TEST_F(EmbedCardTest, ACardIsSeventyTwoHundredthsOfTheWindowWithinItsBounds)
{
    // 0.72 of 200 is 144, raised to the lower bound of 220. For 1600 it is 1152, cut to the upper
    // bound of 320.
    EXPECT_EQ(EmbedView::widthFor(200), 220);
    EXPECT_EQ(EmbedView::widthFor(400), 288);
    EXPECT_EQ(EmbedView::widthFor(1600), 320);

    servePage(QStringLiteral("/a"), "<title>Only a title</title>");
    EmbedView* view = shown(card(QStringLiteral("http://site.test/a")));
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->pictureRect().isEmpty());
    // An existing card follows the window: 720 is cut to 320, and at 250 wide, 180 is raised to
    // 220.
    window->resize(1000, 600);
    drainEvents();
    EXPECT_EQ(view->width(), 320);
    window->resize(250, 600);
    drainEvents();
    EXPECT_EQ(view->width(), 220);
}

TEST_F(EmbedCardTest, AVideoServiceCarriesAPlayBadgeAndAnAudioServiceAWiderPicture)
{
    // Both links in this test get the same answer and the same thumbnail, so the differences
    // between the two cards come from the service.
    secure.route(QStringLiteral("/oembed"), [](auto ex) {
        ex->reply(200, R"({"title":"Clip","thumbnail_url":"https://cdn.test/thumb.png"})");
    });
    // White, so that a dark pixel in the middle of the picture can come only from the badge.
    secure.serve(QStringLiteral("/thumb.png"), 200, png({480, 360}, Qt::white));
    EmbedView* video = shown(card(QStringLiteral("https://www.youtube.com/watch?v=1")));
    ASSERT_NE(video, nullptr);
    EXPECT_FALSE(video->picture().isNull());
    const QImage image = drawn(video);
    const QPoint middle = video->pictureRect().center();
    EXPECT_LT(image.pixelColor(middle + QPoint(-14, -14)).lightness(), 140);      // the badge
    EXPECT_GT(image.pixelColor(middle + QPoint(1, 0)).lightness(), 230);          // the play mark on it
    EXPECT_TRUE(near(image.pixelColor(middle + QPoint(-40, 0)), Qt::white));      // the picture beside it
    EXPECT_TRUE(near(verrin::qcolorOf(*video->sourceText()->style().color), QColor(0xFF0000)));
    // The service's mark, 13 pixels, in its colour, before the source.
    EXPECT_EQ(video->markPainter().colour(), QColor(0xFF0000));
    EXPECT_EQ(video->markPainter().path(), serviceGlyph(QStringLiteral("youtube")));
    const QRect source = video->sourceText()->geometry();
    // The mark ends 6 pixels before the source text. Starting 6 rows above the text's centre, its
    // 13 rows reach 6 rows below it.
    const QRect mark(source.left() - 6 - EmbedView::kMarkSide, source.center().y() - 6, EmbedView::kMarkSide, 13);
    int red = 0;
    for (int y = mark.top(); y <= mark.bottom(); ++y) {
        // Adds one for each reddish pixel. The wider slack of 30 takes in softened edges, and the
        // lower limit of 0 keeps `pixelColor` from being asked outside the image.
        for (int x = std::max(0, mark.left()); x <= mark.right(); ++x) red += near(image.pixelColor(x, y), QColor(0xFF0000), 30);
    }
    // The mark's square has 169 pixels, and the glyph fills just part of it, so 40 is enough to
    // show that it was drawn.
    EXPECT_GT(red, 40);

    EmbedView* song = shown(card(QStringLiteral("https://open.spotify.com/track/1")));
    ASSERT_NE(song, nullptr);
    // The thumbnail is 4 to 3, yet the height is 180, so the shape is set by the service and not
    // by the picture.
    EXPECT_EQ(song->pictureRect().height(), 180);  // 288 / 1.6
    EXPECT_GT(drawn(song).pixelColor(song->pictureRect().center()).lightness(), 240);  // no badge
}

struct PictureCase {
    const char* name;
    const char* picture;   // the page's og:image
    bool asked;            // the picture's address was requested
};

// The fixture is already a test class, so the parameter comes in through the interface alone.
// `TestWithParam` would add a second test base.
class EmbedCardPictureTest : public EmbedCardTest, public ::testing::WithParamInterface<PictureCase> {};

TEST_P(EmbedCardPictureTest, APictureThatCannotBeHadLeavesAPlainBoxUnderTheTexts)
{
    servePage(QStringLiteral("/p"), "<title>Words</title><meta property=\"og:image\" content=\"" +
                                        QByteArray(GetParam().picture) + "\">");
    // One byte over the limit, the smallest body that has to be refused for its size.
    plain.serve(QStringLiteral("/huge.png"), 200, QByteArray(EmbedPictures::kMostBytes + 1, 'x'));
    plain.serve(QStringLiteral("/text.png"), 200, "not a picture");
    plain.serve(QStringLiteral("/missing.png"), 404, "no");
    EmbedView* view = shown(card(QStringLiteral("http://site.test/p")));
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->pictureFailed());
    EXPECT_EQ(plain.count(QStringLiteral("/p")), 1);
    // The page is one request and the picture a second one, so two in total means that the picture
    // was asked for. In the refused cases the total must not be two.
    EXPECT_EQ(plain.targets().size() == 2, GetParam().asked);
    // The box keeps its place and is filled with its own shade, `paper3`, which differs in name
    // and use from the `paper2` behind the texts.
    EXPECT_TRUE(near(drawn(view).pixelColor(view->pictureRect().center()), token(velan::token::paper3)));
    EXPECT_EQ(view->titleText()->text(), QStringLiteral("Words"));
}

// The first four addresses are turned down before a request is made: two for their scheme, one for
// a private address and one for a local name. The last three are requested and then fail on size,
// on content and on status.
INSTANTIATE_TEST_SUITE_P(Pictures, EmbedCardPictureTest,
                         ::testing::Values(PictureCase{"not_a_web_address", "ftp://site.test/a.png", false},
                                           PictureCase{"data_address", "data:image/png;base64,AAAA", false},
                                           PictureCase{"private_address", "http://192.168.1.20/a.png", false},
                                           PictureCase{"local_name", "http://camera.local/a.png", false},
                                           PictureCase{"over_five_mebibytes", "/huge.png", true},
                                           PictureCase{"no_picture_in_the_bytes", "/text.png", true},
                                           PictureCase{"not_found", "/missing.png", true}),
                         [](const ::testing::TestParamInfo<PictureCase>& info) { return std::string(info.param.name); });

TEST_F(EmbedCardTest, WithoutAPreviewTheCardStaysEmpty)
{
    // A description alone does not make a preview. A picture without a title does, as the test on
    // assistive tools shows.
    servePage(QStringLiteral("/bare"), "<meta name=\"description\" content=\"no title\">");
    EmbedCard* made = card(QStringLiteral("http://site.test/bare"));
    EXPECT_EQ(shown(made), nullptr);
    EXPECT_EQ(made->size(), QSize(0, 0));
}

TEST_F(EmbedCardTest, ACardAsksAgainOnlyForAnotherLinkOrFlag)
{
    servePage(QStringLiteral("/one"), "<title>One</title>");
    servePage(QStringLiteral("/two"), "<title>Two</title>");
    EmbedCard* made = card(QStringLiteral("http://site.test/one"));
    ASSERT_NE(shown(made), nullptr);
    // Same link and same flag, so the count stays at 1. Below, another link makes it 2, and the
    // same link with the other flag makes it 3.
    made->setLink(QStringLiteral("http://site.test/one"), true);
    EXPECT_EQ(made->asked(), 1);
    made->setLink(QStringLiteral("http://site.test/two"), true);
    // The count goes up as soon as the link is set, before the answer arrives, hence the wait that
    // follows.
    EXPECT_EQ(made->asked(), 2);
    ASSERT_NE(shown(made), nullptr);
    EXPECT_EQ(made->view()->titleText()->text(), QStringLiteral("Two"));
    made->setLink(QStringLiteral("http://site.test/two"), false);
    EXPECT_EQ(made->asked(), 3);
    EXPECT_EQ(shown(made), nullptr);  // another site, with others off
}

TEST_F(EmbedCardTest, APressOpensTheLinkOnThePhoneAndFadesTheCardWhileHeld)
{
    UsingFakeCalls calls;
    calls->on("openLink").answer(true);
    servePage(QStringLiteral("/go"), "<title>Go</title>");
    EmbedView* view = shown(card(QStringLiteral("http://site.test/go")));
    ASSERT_NE(view, nullptr);

    // A frame past the fade, since motions move on frames.
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(20, 20));
    // Time is moved by the test's clock, so the fade is complete here and the opacity can be
    // compared exactly.
    clock.advance(EmbedView::kFadeMs + verrin::kFrameMs);
    drainEvents();
    EXPECT_DOUBLE_EQ(view->opacity(), EmbedView::kPressedOpacity);
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(20, 20));
    clock.advance(EmbedView::kFadeMs + verrin::kFrameMs);
    waitUntil([&] { return calls->count("openLink") == 1; });
    EXPECT_EQ(calls->last("openLink")->arg("url").toString(), QStringLiteral("http://site.test/go"));
    EXPECT_DOUBLE_EQ(view->opacity(), 1.0);

    // A link the phone cannot open is not reported.
    calls->on("openLink").fail(Error(QStringLiteral("no browser")));
    // Opens the link without a mouse, along the same path to `openLink` as the press above.
    view->activate();
    waitUntil([&] { return calls->count("openLink") == 2; });
    // Lets the failed call finish within the test, so an error that got out would show here.
    drainEvents();
}

TEST_F(EmbedCardTest, AssistiveToolsReadTheCardAsALinkToItsSourceAndTitle)
{
    servePage(QStringLiteral("/titled"), "<title>Titled</title>");
    // The picture is not served and there is no title, yet the card is still built, from the page
    // naming a picture.
    servePage(QStringLiteral("/pictured"), "<meta property=\"og:image\" content=\"/none.png\">");
    EmbedView* titled = shown(card(QStringLiteral("http://site.test/titled")));
    EmbedView* pictured = shown(card(QStringLiteral("http://www.site.test/pictured")));
    ASSERT_TRUE(titled && pictured);
    EXPECT_EQ(titled->semantics().role, QAccessible::Link);
    EXPECT_EQ(titled->semantics().name, QStringLiteral("site.test: Titled"));
    EXPECT_EQ(pictured->semantics().name, QStringLiteral("site.test: http://www.site.test/pictured"));
    // A missing title has no text element at all, so callers have to check for null.
    EXPECT_EQ(pictured->titleText(), nullptr);
}

TEST(EmbedMark, EveryServiceHasAMarkOnTheSquare)
{
    for (const EmbedService& service : embedServices()) {
        const std::optional<QString> glyph = serviceGlyph(service.id);
        ASSERT_TRUE(glyph) << service.id.toStdString();
        const QRectF bounds = parseSvgPath(*glyph).boundingRect();
        // The same half unit of slack around the 24 unit square as for the company glyphs.
        EXPECT_TRUE(QRectF(-0.5, -0.5, 25, 25).contains(bounds)) << service.id.toStdString();
        EXPECT_GT(bounds.width() * bounds.height(), 20) << service.id.toStdString();
    }
    EXPECT_EQ(serviceGlyph(QStringLiteral("nowhere")), std::nullopt);
}

TEST(EmbedMark, AMarkIsItsPathFilledFromA24UnitSquare)
{
    QImage image(12, 12, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image's pixels are read.
        QPainter painter(&image);
        // Twelve pixels for 24 units is a scale of one half. The path covers units 0 to 12 across,
        // so pixels 0 to 5: column 2 is filled and column 9 stays clear.
        MarkPainter(QStringLiteral("M0 0h12v24H0z"), QColor(0x1DB954)).paint(painter, QSizeF(12, 12));
    }
    EXPECT_EQ(image.pixelColor(2, 6), QColor(0x1DB954));
    EXPECT_EQ(image.pixelColor(9, 6).alpha(), 0);

    const MarkPainter mark(QStringLiteral("M0 0h24v24H0z"), Qt::red);
    // Equal path and colour need no repaint. The next two lines change one of them at a time, so a
    // comparison that left out either would fail.
    EXPECT_FALSE(mark.shouldRepaint(MarkPainter(QStringLiteral("M0 0h24v24H0z"), Qt::red)));
    EXPECT_TRUE(mark.shouldRepaint(MarkPainter(QStringLiteral("M0 0h24v24H0z"), Qt::blue)));
    EXPECT_TRUE(mark.shouldRepaint(MarkPainter(QStringLiteral("M0 0h12v12H0z"), Qt::red)));

    // Data that does not parse draws nothing.
    QPainter painter(&image);
    image.fill(Qt::transparent);
    // The curve command "Q" lacks its coordinates, so the data does not parse.
    MarkPainter(QStringLiteral("M0 0 Q"), Qt::red).paint(painter, QSizeF(12, 12));
    EXPECT_EQ(image.pixelColor(6, 6).alpha(), 0);
}

}  // namespace
