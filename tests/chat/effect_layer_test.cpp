/*
 * Drives EffectLayer, the widget that plays a screen effect over a page, inside a window. Each
 * test builds the layer over a plain coloured page, starts an effect with play() and moves time on
 * with ms() or frames(), then compares pixels of the window or the layer's own state. Art, when a
 * test needs it, is written to the folder before the layer is made, and the test waits until it
 * has been decoded. Paint counters on the page and on the layer show which of them a frame
 * repaints.
 */
#include "chat/effect_layer.h"

#include "chat_fixture.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

using namespace velan;
using namespace velan::test;

namespace {

using E = ScreenEffect;
using Art = EffectLayer::Art;

// A page's content: one colour, counting how often it is painted.
class Swatch : public QWidget {
public:
    explicit Swatch(QColor color, QWidget* parent) : QWidget(parent), color(color) {}
    // The input test changes this without update(), so the new colour is seen only when something
    // else has the page painted again.
    QColor color;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        ++paints;
        QPainter(this).fillRect(rect(), color);
    }
};

class CountingLayer : public EffectLayer {
public:
    using EffectLayer::EffectLayer;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        ++paints;
        EffectLayer::paintEvent(event);
    }
};

// Some pixel is mostly `color` (red or blue), drawn over the page.
bool shows(const QImage& image, Qt::GlobalColor color)
{
    // Every second pixel each way is enough for shapes wider than that. The green limit keeps the
    // page out: #3366cc has blue 204, above 200, but its green is 102, above 90.
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            const QColor pixel = image.pixelColor(x, y);
            const int main = color == Qt::red ? pixel.red() : pixel.blue();
            const int other = color == Qt::red ? pixel.blue() : pixel.red();
            if (main > 200 && pixel.green() < 90 && other < 100) return true;
        }
    }
    return false;
}

class EffectLayerTest : public ChatFixture {
protected:
    EffectLayerTest()
    {
        // Without margins the page fills the window, so window coordinates and page coordinates
        // agree and at() can address both.
        page = new QWidget(window.get());
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(page);
        auto* rows = new QVBoxLayout(page);
        rows->setContentsMargins(0, 0, 0, 0);
        content = new Swatch(QColor("#3366cc"), page);
        rows->addWidget(content);
    }

    // A layer over the page with the art of `art` (created before the window is shown).
    CountingLayer* makeLayer()
    {
        assets = std::make_unique<EffectAssets>(art.root());
        layer = new CountingLayer(page, assets.get());
        return layer;
    }
    void artKnown() { await(assets->manifest()); }
    // Until the art asked for has been decoded and handed over.
    void artArrives(Art expected)
    {
        waitUntil([&] {
            drainEvents(2);
            return layer->art() == expected;
        });
    }
    QColor at(double x, double y) { return shot().pixelColor(int(x * window->width()), int(y * window->height())); }

    EffectArt art;
    std::unique_ptr<EffectAssets> assets;
    QWidget* page;
    Swatch* content;
    CountingLayer* layer = nullptr;
};

TEST_F(EffectLayerTest, ItCoversThePageButEveryPressReachesWhatLiesBelow)
{
    auto* button = new QPushButton("Below", page);
    button->setGeometry(10, 10, 100, 40);
    makeLayer();
    show();
    EXPECT_EQ(layer->geometry(), page->rect());
    EXPECT_TRUE(layer->isHidden());
    layer->play(E::confetti, "Yay");
    drainEvents();
    EXPECT_TRUE(layer->isVisible());
    // The point (60, 30) is the middle of the button, and the lookup has to name the button though
    // the layer lies above it.
    EXPECT_EQ(window->childAt(60, 30), button);
    EXPECT_EQ(layer->focusPolicy(), Qt::NoFocus);

    // It keeps covering the page as the page changes size.
    window->resize(500, 360);
    drainEvents();
    EXPECT_EQ(layer->geometry(), page->rect());
    EXPECT_EQ(layer->size(), QSize(500, 360));
}

TEST_F(EffectLayerTest, AnEffectRunsForItsRunLengthAndLeavesNothingBehind)
{
    makeLayer();
    show();
    const QColor page0 = at(0.1, 0.1);
    layer->play(E::spotlight, "Look");
    EXPECT_EQ(layer->effect(), E::spotlight);
    EXPECT_EQ(layer->art(), Art::painted);
    ms(1700);
    EXPECT_NEAR(layer->progress(), 0.5, 0.02);
    // The page shows under the effect: dimmed in the corners, clear in the light.
    const QColor dimmed = at(0.05, 0.05), lit = at(0.5, 0.78);
    // The dim leaves 22 % of the page's blue: 0.22 * 204 is about 45. The second point is the
    // centre of the light, where the page must come through unchanged.
    EXPECT_NEAR(dimmed.blue(), 0.22 * 0xcc, 3);
    EXPECT_EQ(lit, QColor("#3366cc"));

    // This stops three frames short of the 3400 ms run, so the effect still plays, and the four
    // frames after it cross the end.
    ms(3400 - 1700 - 3 * verrin::kFrameMs);
    EXPECT_EQ(layer->effect(), E::spotlight);
    frames(4);
    EXPECT_FALSE(layer->effect());
    EXPECT_TRUE(layer->isHidden());
    EXPECT_EQ(layer->art(), Art::nothing);
    EXPECT_EQ(at(0.05, 0.05), page0);
    // Idle, it asks for no frames.
    const int paints = layer->paints;
    frames(10);
    EXPECT_EQ(layer->paints, paints);
}

TEST_F(EffectLayerTest, FramesRepaintTheLayerAloneNotThePageUnderIt)
{
    makeLayer();
    show();
    layer->play(E::confetti, "Yay");
    frames(2);
    const int contentPaints = content->paints, layerPaints = layer->paints;
    frames(30);
    EXPECT_GE(layer->paints - layerPaints, 25);
    EXPECT_EQ(content->paints, contentPaints);

    // What changes on the page meanwhile shows once the page says so.
    content->color = QColor("#22aa44");
    content->update();
    // Spotlight is used because the centre of its light shows the page's colour unmixed. Even
    // after update() the layer goes on showing the picture of the page it holds, until
    // refreshBackdrop() renews it.
    layer->play(E::spotlight, "Look");
    ms(1000);
    EXPECT_EQ(at(0.5, 0.78), QColor("#3366cc"));
    layer->refreshBackdrop();
    frames(1);
    EXPECT_EQ(at(0.5, 0.78), QColor("#22aa44"));
}

TEST_F(EffectLayerTest, InputOnThePageKeepsThePictureUnderTheEffectLiveForAMoment)
{
    makeLayer();
    show();
    layer->play(E::spotlight, "Look");
    ms(1000);
    // No update() here: the new colour stays unseen until the key press makes the layer look at
    // the page again.
    content->color = QColor("#22aa44");
    frames(2);
    EXPECT_EQ(at(0.5, 0.78), QColor("#3366cc"));

    QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(content, &press);
    frames(1);
    EXPECT_EQ(at(0.5, 0.78), QColor("#22aa44"));
    // Then it holds still again.
    frames(40);
    content->color = QColor("#aa2222");
    frames(2);
    EXPECT_EQ(at(0.5, 0.78), QColor("#22aa44"));
}

TEST_F(EffectLayerTest, ItShowsTheFullScreenPictureElseTheSpritesElseThePainter)
{
    art.write("wow.webp", QColor("#ff00ff"), {40, 30});
    art.write("wow-h1.webp", QColor("#00ff00"));
    art.write("bye-h1.webp", QColor("#ff0000"));
    art.write("bye-p1.webp", QColor("#ff0000"));
    makeLayer();
    show();
    artKnown();

    // The picture covers the layer once decoded; the painter draws until then.
    layer->play(E::wow, "Wow");
    EXPECT_EQ(layer->art(), Art::painted);
    artArrives(Art::picture);
    EXPECT_EQ(at(0.02, 0.02), QColor("#ff00ff"));
    EXPECT_EQ(at(0.98, 0.98), QColor("#ff00ff"));
    // It fades over the last 12 % of the run like every effect.
    ms(2600 * 94 / 100);
    // 94 % of 2600 ms is half way through the fade. The strength is read back from the layer and
    // not assumed; at f = 0.5 red would be 0.5 * 255 + 0.5 * 51 = 153.
    const double f = effectFade(layer->progress());
    ASSERT_GT(f, 0.3);
    ASSERT_LT(f, 0.7);
    const QColor faded = at(0.5, 0.5);
    EXPECT_NEAR(faded.red(), f * 0xff + (1 - f) * 0x33, 3);
    EXPECT_NEAR(faded.green(), (1 - f) * 0x66, 3);
    ms(400);
    ASSERT_FALSE(layer->effect());

    // Sprites without a picture.
    layer->play(E::bye, "Bye");
    artArrives(Art::sprites);
    ms(1800);
    EXPECT_TRUE(shows(shot(), Qt::red));
    ms(2000);

    // Neither: painted from code, and sprites once decoded start the next run at once.
    layer->play(E::hearts, "Love");
    EXPECT_EQ(layer->art(), Art::painted);
    drainEvents();
    ms(4100);
    layer->play(E::bye, "Bye");
    EXPECT_EQ(layer->art(), Art::sprites);
}

TEST_F(EffectLayerTest, OnlyTheNewestPlayRunsWhateverArtArrivesLast)
{
    art.write("party-h1.webp", QColor("#ff0000"));
    art.write("sorry-h1.webp", QColor("#0000ff"));
    makeLayer();
    show();
    artKnown();
    layer->play(E::party, "Party");
    layer->play(E::sorry, "Sorry");
    EXPECT_EQ(layer->effect(), E::sorry);
    artArrives(Art::sprites);
    // Party's red sprites are made to finish too, so that they had every chance to replace sorry's
    // blue ones.
    await(assets->sprites(E::party));
    drainEvents();
    EXPECT_EQ(layer->effect(), E::sorry);
    ms(2000);
    const QImage image = shot();
    EXPECT_TRUE(shows(image, Qt::blue));
    EXPECT_FALSE(shows(image, Qt::red));
}

TEST_F(EffectLayerTest, APlayDuringARunStartsTheNewEffectFromItsBeginning)
{
    makeLayer();
    show();
    layer->play(E::confetti, "Yay");
    const quint16 firstSeed = layer->seed();
    ms(2000);
    layer->play(E::hearts, "Love");
    EXPECT_EQ(layer->effect(), E::hearts);
    EXPECT_EQ(layer->progress(), 0);
    EXPECT_NE(layer->seed(), firstSeed);
    // Confetti's own end passes; hearts go on for their whole run length.
    ms(2000);
    // Hearts are 2000 ms in at this point and 3900 ms after the next step, still short of their
    // end; eight more frames cross it.
    EXPECT_EQ(layer->effect(), E::hearts);
    ms(1900);
    EXPECT_EQ(layer->effect(), E::hearts);
    frames(8);
    EXPECT_FALSE(layer->effect());
}

TEST_F(EffectLayerTest, WithAnimationsDisabledNothingPlays)
{
    makeLayer();
    show();
    media.setDisableAnimations(true);
    drainEvents();
    layer->play(E::balloons, "Yay");
    EXPECT_FALSE(layer->effect());
    EXPECT_TRUE(layer->isHidden());

    // Turned off during a run: the run ends at once.
    media.setDisableAnimations(false);
    drainEvents();
    layer->play(E::balloons, "Yay");
    ms(500);
    // An assertion here makes sure a run is under way, or the checks after it would pass without
    // any effect having been stopped.
    ASSERT_EQ(layer->effect(), E::balloons);
    media.setDisableAnimations(true);
    drainEvents();
    EXPECT_FALSE(layer->effect());
    EXPECT_TRUE(layer->isHidden());
}

TEST_F(EffectLayerTest, WidgetsFindTheLayerOverTheirPage)
{
    makeLayer();
    // inner sits two levels below the page and elsewhere beside it in the same window, so the
    // search has to go by the page and not by the window.
    auto* inner = new QWidget(content);
    auto* elsewhere = new QWidget(window.get());
    EXPECT_EQ(EffectLayer::of(inner), layer);
    EXPECT_EQ(EffectLayer::of(page), layer);
    EXPECT_EQ(EffectLayer::of(layer), layer);
    EXPECT_EQ(EffectLayer::of(elsewhere), nullptr);
}

}  // namespace
