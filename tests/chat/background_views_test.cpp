/*
 * Draws the background layer, the pill behind a line, the chat preview and the bubble swatches in
 * a window and judges them by pixels, sizes, spoken names and signals. The shared fixture fills
 * the window with a green ground, so whatever a widget leaves unpainted shows green, and points
 * the process-wide BackgroundPictures at a temporary folder, so test pictures can be read. Pixel
 * checks set up a widget, show the window, cut the widget out of a shot and compare single points,
 * with blends worked out by layerOver(). Pictures are decoded apart from painting, so tests that
 * use them wait for the painter first.
 */
#include "chat/background_pictures.h"
#include "chat/view/background_views.h"
#include "core/app_state.h"
#include "shell/token_names.h"
#include "shell/ui/common/scope.h"
#include "tokens/names.h"
#include "tokens/view/typography.h"

#include "chat_fixture.h"
#include "test_names.h"

#include <QAccessible>
#include <QFileInfo>
#include <QLabel>
#include <QSignalSpy>
#include <QVBoxLayout>

using namespace velan;
using namespace velan::test;

namespace {

const QColor kLayerGround(0x30, 0xA0, 0x30);

// Loads nothing and drops what it is told to store, so AppState starts empty and a preference set
// in a test lives in memory alone.
class LayerPrefs : public PrefsBackend {
public:
    QCoro::Task<QMap<QString, QString>> load() override { co_return QMap<QString, QString>{}; }
    void store(const QString&, const QString&) override {}
};

bool layerNear(const QColor& a, const QColor& b, int slack = 6)
{
    // Each channel may differ by slack, the limit included: with 6, a red of 0x36 still passes for
    // 0x30. This takes up the rounding in blends.
    return std::abs(a.red() - b.red()) <= slack && std::abs(a.green() - b.green()) <= slack
           && std::abs(a.blue() - b.blue()) <= slack;
}

std::string layerHex(const QColor& c)
{
    return c.name().toStdString();
}

// `top` at `share` over `under`.
QColor layerOver(const QColor& top, double share, const QColor& under)
{
    // Each channel is mixed on its own. White at 0.78 over a red channel of 48 gives 0.78 * 255 +
    // 0.22 * 48, about 209.
    return QColor::fromRgbF(float(top.redF() * share + under.redF() * (1 - share)),
                            float(top.greenF() * share + under.greenF() * (1 - share)),
                            float(top.blueF() * share + under.blueF() * (1 - share)));
}

class BackgroundViewsTest : public ChatFixture {
protected:
    BackgroundViewsTest()
    {
        QPalette palette = window->palette();
        palette.setColor(QPalette::Window, kLayerGround);
        window->setPalette(palette);
        window->setAutoFillBackground(true);
        BackgroundPictures::instance().setFolder(folder.path());
    }
    // An empty folder turns reading off, and this happens before the temporary folder is deleted.
    ~BackgroundViewsTest() override { BackgroundPictures::instance().setFolder(QString()); }

    void dark(bool on)
    {
        theme->setAttributes({{"platform", "desktop"}, {"theme", on ? "dark" : "light"}});
        drainEvents();
    }

    QString picture(const QString& name, const QColor& colour)
    {
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = QDir(folder.path()).filePath(name);
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }

    // The theme's page colour, used for veils and pills, and not the green the window is filled
    // with. It is looked up on each call because dark() changes it.
    QColor ground() { return verrin::qcolorOf(tokens()->color(verrin::token::bg)); }
    QColor colour(const verrin::TokenName& name) { return verrin::qcolorOf(tokens()->color(name)); }

    // Logical-pixel image of a widget as the window shows it.
    QImage shotOf(QWidget* widget)
    {
        // Taken from the whole window and then cut out, so see-through parts of the widget show
        // what lies behind it.
        QImage image = shot();
        image.setDevicePixelRatio(1);
        const QPoint at = widget->mapTo(window.get(), QPoint(0, 0));
        return image.copy(QRect(at, widget->size()));
    }

    QTemporaryDir folder;
};

// ---- The layer

struct LayerCase {
    const char* name;
    const char* background;
    bool dark;
    const char* top;  // nullptr: nothing drawn
    const char* bottom;
};

class BackgroundLayerTest : public BackgroundViewsTest, public ::testing::WithParamInterface<LayerCase> {};

TEST_P(BackgroundLayerTest, PaintsItsBackgroundTopToBottom)
{
    const LayerCase& c = GetParam();
    dark(c.dark);
    auto* layer = new ChatBackgroundLayer(window.get());
    layer->setGeometry(window->rect());
    layer->setBackground(ChatBackground::parse(c.background));
    show();
    const QImage image = shotOf(layer);
    // Sampled one pixel in from the top and bottom edges; a gradient has hardly moved there, so a
    // slack of 3 is enough.
    const QColor top = image.pixelColor(200, 1);
    const QColor bottom = image.pixelColor(200, image.height() - 2);
    // With nothing to draw the layer has to leave the window's green untouched.
    const QColor wantTop = c.top ? QColor(c.top) : kLayerGround;
    const QColor wantBottom = c.bottom ? QColor(c.bottom) : kLayerGround;
    EXPECT_TRUE(layerNear(top, wantTop, 3)) << layerHex(top);
    EXPECT_TRUE(layerNear(bottom, wantBottom, 3)) << layerHex(bottom);
}

// The four colours of a wash are top and bottom for light, then top and bottom for dark. A colour
// that cannot be parsed draws nothing, just as none does.
INSTANTIATE_TEST_SUITE_P(
    Backgrounds, BackgroundLayerTest,
    ::testing::Values(LayerCase{"None", "none", false, nullptr, nullptr},
                      LayerCase{"PresetLight", "preset:sky", false, "#e3f1fd", "#d3e5fb"},
                      LayerCase{"PresetDark", "preset:sky", true, "#0b1929", "#10243d"},
                      LayerCase{"ColourIsOneColourTopToBottom", "color:#DCE8FB", false, "#dce8fb", "#dce8fb"},
                      LayerCase{"WashLight", "wash:#102030,#405060,#708090,#a0b0c0", false, "#102030", "#405060"},
                      LayerCase{"WashDark", "wash:#102030,#405060,#708090,#a0b0c0", true, "#708090", "#a0b0c0"},
                      LayerCase{"UnreadableColour", "color:nope", false, nullptr, nullptr}),
    NamedBy<&LayerCase::name>());

TEST_F(BackgroundViewsTest, WallpaperPaintsItsWashForTheTheme)
{
    auto* layer = new ChatBackgroundLayer(window.get());
    layer->setGeometry(window->rect());
    layer->setBackground(ChatBackground(QString(ChatBackground::wallpaper), QString()));
    show();
    for (bool on : {false, true}) {
        dark(on);
        // The expected colours are asked from the background itself, so the test holds whatever
        // colours the wallpaper has; what it checks is that the layer paints the pair for the
        // current theme.
        const auto wash = layer->background().colors(on);
        ASSERT_TRUE(wash);
        const QImage image = shotOf(layer);
        EXPECT_TRUE(layerNear(image.pixelColor(200, 1), wash->top, 3)) << on;
        EXPECT_TRUE(layerNear(image.pixelColor(200, image.height() - 2), wash->bottom, 3)) << on;
    }
}

TEST_F(BackgroundViewsTest, PictureCoversTheLayerUnderAVeilAndStaysUntilTheNextIsDecoded)
{
    const QString red = picture("red.png", Qt::red);
    const QString blue = picture("blue.png", Qt::blue);
    auto* layer = new ChatBackgroundLayer(window.get());
    layer->setGeometry(window->rect());
    layer->setBackground(ChatBackground(QString(ChatBackground::image), red));
    show();
    // Both conditions count: decoding() can also be false because decoding has not begun, and then
    // there is no picture yet.
    waitUntil([&] { return !layer->painter()->decoding() && !layer->painter()->picture().isNull(); });
    // A 2:1 picture on a 4:3 layer covers it to every corner, under the light theme's veil.
    const QColor redShown = layerOver(ground(), 0.28, Qt::red);
    QImage image = shotOf(layer);
    // A 40 by 20 picture on 400 by 300 grows by 15 to 600 by 300 and loses 100 at each side.
    // Points by two opposite corners and the middle show there are no bars.
    for (QPoint at : {QPoint(1, 1), QPoint(398, 298), QPoint(200, 150)})
        EXPECT_TRUE(layerNear(image.pixelColor(at), redShown)) << layerHex(image.pixelColor(at));

    // The next picture: the previous stays on screen while it decodes.
    layer->setBackground(ChatBackground(QString(ChatBackground::image), blue));
    // grab() paints at once without running the event loop, so the new picture cannot have been
    // delivered yet and the old one must still be there.
    image = window->grab().toImage();
    EXPECT_TRUE(layerNear(image.pixelColor(200, 150), redShown)) << layerHex(image.pixelColor(200, 150));
    // picture() is no help here, as the red one keeps it from being null; only decoding() tells
    // when blue is ready.
    waitUntil([&] { return !layer->painter()->decoding(); });
    image = shotOf(layer);
    EXPECT_TRUE(layerNear(image.pixelColor(200, 150), layerOver(ground(), 0.28, Qt::blue)));

    // The dark theme's veil is heavier.
    dark(true);
    image = shotOf(layer);
    EXPECT_TRUE(layerNear(image.pixelColor(200, 150), layerOver(ground(), 0.42, Qt::blue)))
        << layerHex(image.pixelColor(200, 150));
}

TEST_F(BackgroundViewsTest, PictureThatCannotBeReadDrawsOnlyTheVeil)
{
    picture("elsewhere.png", Qt::red);
    QTemporaryDir outside;
    QImage foreign(10, 10, QImage::Format_RGB32);
    foreign.fill(Qt::red);
    ASSERT_TRUE(foreign.save(outside.filePath("x.png"), "PNG"));
    // The last path begins inside the folder and climbs out with .., relying on both temporary
    // directories having the same parent.
    const QString cases[] = {
        QDir(folder.path()).filePath("gone.png"),  // removed since it was chosen
        outside.filePath("x.png"),                 // not in the background folder
        QDir(folder.path()).filePath("../" + QFileInfo(outside.path()).fileName() + "/x.png"),
    };
    auto* layer = new ChatBackgroundLayer(window.get());
    layer->setGeometry(window->rect());
    show();
    for (const QString& path : cases) {
        layer->setBackground(ChatBackground(QString(ChatBackground::image), path));
        shot();
        waitUntil([&] { return !layer->painter()->decoding(); });
        const QImage image = shotOf(layer);
        // Without a picture the veil still goes on, 0.28 of the page colour over the window's
        // green. A red tint here would mean the file was drawn after all.
        EXPECT_TRUE(layerNear(image.pixelColor(200, 150), layerOver(ground(), 0.28, kLayerGround)))
            << path.toStdString() << " " << layerHex(image.pixelColor(200, 150));
    }
}

// ---- Pills

TEST_F(BackgroundViewsTest, LineGetsAPillOnlyOverABusyBackground)
{
    auto* label = new QLabel(QStringLiteral("Yesterday"));
    auto* line = new OnBackground(label, window.get());
    line->move(40, 40);
    show();
    // There is no layout above the line, so it has to be told to take its new size, here and after
    // setBusy().
    line->adjustSize();
    const QSize quiet = line->size();
    EXPECT_EQ(label->geometry(), QRect(QPoint(0, 0), quiet));
    EXPECT_TRUE(layerNear(shotOf(line).pixelColor(1, quiet.height() / 2), kLayerGround));

    QSignalSpy busy(line, &OnBackground::busyChanged);
    line->setBusy(true);
    line->adjustSize();
    EXPECT_EQ(busy.size(), 1);
    const OnBackgroundLook look = OnBackgroundLook::of(*tokens());
    EXPECT_EQ(line->width(), quiet.width() + 2 * px(look.padX));
    EXPECT_EQ(line->height(), quiet.height() + 2 * px(look.padY));
    EXPECT_EQ(label->pos(), QPoint(px(look.padX), px(look.padY)));
    // The pill: the page ground, mostly opaque, over the busy ground.
    const QImage image = shotOf(line);
    // x = 2 lies in the padding left of the text, so the pill's own colour is read: 0.78 of the
    // page colour over green.
    EXPECT_TRUE(layerNear(image.pixelColor(2, line->height() / 2), layerOver(ground(), 0.78, kLayerGround)))
        << layerHex(image.pixelColor(2, line->height() / 2));
    // Round ends: the very corner stays clear.
    EXPECT_TRUE(layerNear(image.pixelColor(0, 0), kLayerGround));
}

// ---- The preview

class PreviewTest : public BackgroundViewsTest {
protected:
    PreviewTest()
    {
        preview = new BackgroundPreview;
        auto* column = new QWidget;
        auto* layout = new QVBoxLayout(column);
        layout->setContentsMargins(20, 20, 20, 20);
        layout->addWidget(preview);
        layout->addStretch();
        auto* fill = new QVBoxLayout(window.get());
        fill->setContentsMargins(0, 0, 0, 0);
        // AppScope hands prefs to the widgets below it, which is how the preview gets to the
        // bubble colours the tests set.
        fill->addWidget(new AppScope(&prefs, column));
    }

    // The colour in the middle of a bubble's left padding, and on its top edge (a straight run).
    QColor fillOf(const QImage& image, const QRectF& box)
    {
        return image.pixelColor(QPoint(int(box.left()) + 6, int(box.center().y())));
    }
    QColor edgeOf(const QImage& image, const QRectF& box)
    {
        return image.pixelColor(QPoint(int(box.center().x()), int(box.top())));
    }

    AppState prefs{std::make_shared<LayerPrefs>()};
    BackgroundPreview* preview;
};

TEST_F(PreviewTest, ReadsAsOneElementNamedByItsBackground)
{
    preview->setBackground(ChatBackground::parse("preset:sky"));
    show();
    EXPECT_EQ(preview->accessibleName(), QStringLiteral("How it looks: Sky"));
    preview->setBackground(ChatBackground::parse("color:#DCE8FB"));
    EXPECT_EQ(preview->accessibleName(),
              QStringLiteral("How it looks: ") + ChatBackground::parse("color:#DCE8FB").label());
    // The preview paints everything itself; child widgets could appear to a screen reader as
    // further elements.
    EXPECT_TRUE(preview->findChildren<QWidget*>().isEmpty());
}

TEST_F(PreviewTest, ColourBackgroundPutsTheHeadingOnAPill)
{
    preview->setBackground(ChatBackground::parse("color:#2060C0"));
    show();
    const QImage image = shotOf(preview);
    const QRectF heading = preview->headingRect();
    const QColor pill = layerOver(ground(), 0.78, QColor(0x20, 0x60, 0xC0));
    // headingRect() covers the heading's text, so 3 left of it is still pill and 40 left is past
    // it.
    const QPoint beside(int(heading.left()) - 3, int(heading.center().y()));
    EXPECT_TRUE(layerNear(image.pixelColor(beside), pill)) << layerHex(image.pixelColor(beside));
    // Beyond the pill the colour shows.
    const QPoint away(int(heading.left()) - 40, int(heading.center().y()));
    EXPECT_TRUE(layerNear(image.pixelColor(away), QColor(0x20, 0x60, 0xC0))) << layerHex(image.pixelColor(away));
}

TEST_F(PreviewTest, PresetHasNoPillsAndTheirBubblesOnPaper)
{
    preview->setBackground(ChatBackground::parse("preset:sky"));
    show();
    const QImage image = shotOf(preview);
    const QRectF heading = preview->headingRect();
    const QPoint beside(int(heading.left()) - 3, int(heading.center().y()));
    // The slack is 8 because the wash has already moved from its top colour towards #d3e5fb at the
    // heading's height.
    EXPECT_TRUE(layerNear(image.pixelColor(beside), QColor("#e3f1fd"), 8)) << layerHex(image.pixelColor(beside));
    const QList<QRectF> bubbles = preview->bubbleRects();
    ASSERT_EQ(bubbles.size(), 3);
    EXPECT_LT(bubbles[0].center().x(), preview->width() / 2.0);  // theirs left
    EXPECT_GT(bubbles[1].center().x(), preview->width() / 2.0);  // mine right
    EXPECT_TRUE(layerNear(fillOf(image, bubbles[0]), colour(token::paper))) << layerHex(fillOf(image, bubbles[0]));
    // Mine wears the every-chat colour ("white" when unset).
    EXPECT_TRUE(layerNear(fillOf(image, bubbles[1]), Qt::white)) << layerHex(fillOf(image, bubbles[1]));
}

TEST_F(PreviewTest, WhiteBubblesOnTheNoneGroundGetARimOnlyWhereTheyBlendIn)
{
    prefs.set("bubble", "white");
    preview->setBackground(ChatBackground());
    show();
    QImage image = shotOf(preview);
    // The rect is read again after each change, in case the bubbles have moved. A rim shows as an
    // edge that differs from the fill; without one the edge has the fill's white.
    QRectF mine = preview->bubbleRects()[1];
    // Light: white on the white page needs its rim.
    EXPECT_FALSE(layerNear(edgeOf(image, mine), fillOf(image, mine), 2)) << layerHex(edgeOf(image, mine));
    dark(true);
    image = shotOf(preview);
    mine = preview->bubbleRects()[1];
    // Dark: white stands out on its own.
    EXPECT_TRUE(layerNear(edgeOf(image, mine), Qt::white, 2)) << layerHex(edgeOf(image, mine));
    // A background of any kind drops the rim.
    dark(false);
    preview->setBackground(ChatBackground::parse("preset:sky"));
    image = shotOf(preview);
    mine = preview->bubbleRects()[1];
    EXPECT_TRUE(layerNear(edgeOf(image, mine), Qt::white, 2)) << layerHex(edgeOf(image, mine));
}

TEST_F(PreviewTest, FollowsTheBubblePreferenceOfItsThreadAndKeepsWhatItDrew)
{
    prefs.set("bubble", "blue");
    prefs.set(bubbleKey(7), "red");
    preview->setBackground(ChatBackground::parse("preset:mist"));
    show();
    auto mineFill = [&] { return fillOf(shotOf(preview), preview->bubbleRects()[1]); };
    EXPECT_TRUE(layerNear(mineFill(), QColor(0x0A, 0x84, 0xFF))) << layerHex(mineFill());

    // The page repainting around it does not draw it again.
    const int drawn = preview->drawings();
    window->repaint();
    window->repaint();
    // The counter stands still across two forced repaints, so the page shows a kept drawing
    // instead of painting the chat again.
    EXPECT_EQ(preview->drawings(), drawn);

    preview->setThread(7);
    EXPECT_TRUE(layerNear(mineFill(), QColor(0xDD, 0x3A, 0x30))) << layerHex(mineFill());
    // Another conversation's colour leaves the every-chat preview as it is.
    preview->setThread(std::nullopt);
    // The preview is back on the every-chat colour, so a key for thread 8 must change nothing,
    // while the change to bubble after it must show.
    prefs.set(bubbleKey(8), "green");
    EXPECT_TRUE(layerNear(mineFill(), QColor(0x0A, 0x84, 0xFF))) << layerHex(mineFill());
    prefs.set("bubble", "orange");
    EXPECT_TRUE(layerNear(mineFill(), QColor(0xE8, 0x73, 0x0C))) << layerHex(mineFill());
}

// ---- Bubble swatches

class SwatchesTest : public BackgroundViewsTest {
protected:
    SwatchesTest()
    {
        swatches = new BubbleSwatches(window.get());
        swatches->setGeometry(10, 10, 380, 280);
    }

    // Labels run in step with ids(). An id that is not offered gives index -1, for which value()
    // returns an empty string, so the comparison fails without a crash.
    QString spoken(const QString& id) { return swatches->spokenLabels().value(swatches->ids().indexOf(id)); }

    BubbleSwatches* swatches;
};

TEST_F(SwatchesTest, OffersTheTableWithoutTheWallpaperAndSameFirstWhenAsked)
{
    QStringList table;
    // The expectation is built from the colour table itself, so a new colour needs no change here;
    // wallpaper alone is left out.
    for (const BubbleColor& row : bubbleColors()) {
        if (row.id != "wallpaper") table.append(row.id);
    }
    EXPECT_EQ(swatches->ids(), table);
    swatches->setSame(true);
    EXPECT_EQ(swatches->ids(), QStringList{QString()} + table);
    // Nothing chosen yet is the empty id: "Same".
    EXPECT_EQ(swatches->spokenLabels().first(), "Same, chosen");
}

TEST_F(SwatchesTest, MarksTheChosenEntryOnly)
{
    struct Case {
        const char* selected;
        const char* chosen;  // nullptr: none
    };
    // Wallpaper is a colour of the table that is not offered and nope is unknown; either way no
    // entry may be marked, not even Same, which stands for the empty id only.
    const Case cases[] = {{"", ""}, {"blue", "blue"}, {"wallpaper", nullptr}, {"nope", nullptr}};
    swatches->setSame(true);
    show();
    for (const Case& c : cases) {
        swatches->setSelected(c.selected);
        const QStringList labels = swatches->spokenLabels();
        const auto marked = std::count_if(labels.begin(), labels.end(),
                                          [](const QString& l) { return l.endsWith(", chosen"); });
        EXPECT_EQ(marked, c.chosen ? 1 : 0) << c.selected;
        if (c.chosen) {
            const QString name = QString(c.chosen).isEmpty() ? QStringLiteral("Same") : bubbleColor(c.chosen).label;
            EXPECT_EQ(spoken(c.chosen), name + ", chosen") << c.selected;
        }
    }
}

TEST_F(SwatchesTest, ChosenCircleWearsAnInkRingAndPaleOnesARim)
{
    swatches->setSelected("blue");
    show();
    auto top = [&](const QString& id) {
        QWidget* entry = swatches->entry(id);
        const QImage image = shotOf(entry);
        // Row 0 at the middle is the outermost line of the circle, where ring or rim is drawn. The
        // edge is smoothed there, hence the wide slack of 40.
        return image.pixelColor(entry->width() / 2, 0);
    };
    EXPECT_TRUE(layerNear(top("blue"), colour(token::ink), 40)) << layerHex(top("blue"));
    EXPECT_TRUE(layerNear(top("white"), colour(token::ink4), 40)) << layerHex(top("white"));
    // A strong colour needs no rim: its own fill reaches the edge.
    EXPECT_TRUE(layerNear(top("red"), QColor(0xDD, 0x3A, 0x30), 40)) << layerHex(top("red"));
}

TEST_F(SwatchesTest, PressPicksWithoutChoosingAndShrinksWhileHeld)
{
    swatches->setSame(true);
    swatches->setSelected("");
    show();
    QSignalSpy picked(swatches, &BubbleSwatches::picked);
    QWidget* red = swatches->entry("red");
    ASSERT_TRUE(red);
    auto topEdge = [&] { return shotOf(red).pixelColor(red->width() / 2, 1); };
    const QColor fill(0xDD, 0x3A, 0x30);
    EXPECT_TRUE(layerNear(topEdge(), fill, 40)) << layerHex(topEdge());
    // Held, it shrinks towards its centre: its top edge leaves the first line.
    QTest::mousePress(red, Qt::LeftButton, {}, red->rect().center());
    // 200 ms gives the shrinking time to finish; after release the same wait lets it grow back.
    ms(200);
    EXPECT_TRUE(layerNear(topEdge(), kLayerGround, 12)) << layerHex(topEdge());
    QTest::mouseRelease(red, Qt::LeftButton, {}, red->rect().center());
    ms(200);
    EXPECT_TRUE(layerNear(topEdge(), fill, 40)) << layerHex(topEdge());
    ASSERT_EQ(picked.size(), 1);
    EXPECT_EQ(picked[0][0].toString(), "red");
    // Storing it is the caller's: the mark stays until told.
    EXPECT_EQ(swatches->selected(), "");
    EXPECT_EQ(spoken(""), "Same, chosen");
    // Keyboard: the focused entry picks on Space.
    QWidget* same = swatches->entry("");
    same->setFocus();
    QTest::keyClick(same, Qt::Key_Space);
    drainEvents();
    ASSERT_EQ(picked.size(), 2);
    EXPECT_EQ(picked[1][0].toString(), "");
}

TEST_F(SwatchesTest, WrapsOntoMoreLinesWhenNarrow)
{
    show();
    const int wide = swatches->heightForWidth(2000);
    const int narrow = swatches->heightForWidth(130);
    EXPECT_GT(narrow, 3 * wide);
    // The widget gets the height it asked for at 130, and events are drained so the entries are
    // laid out before their positions are read.
    swatches->resize(130, narrow);
    drainEvents();
    // The first three entries in order: two fit side by side, so white is the one to wrap.
    const QList<QWidget*> entries = {swatches->entry("velan"), swatches->entry("ink"), swatches->entry("white")};
    // Three 3.6rem columns do not fit in 130: the third starts a new line, spacing step 3 below.
    EXPECT_EQ(entries[1]->y(), entries[0]->y());
    EXPECT_GT(entries[2]->y(), entries[0]->y() + entries[0]->height());
    EXPECT_EQ(entries[2]->x(), 0);
}

}  // namespace
