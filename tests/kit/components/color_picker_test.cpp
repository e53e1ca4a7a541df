// The colour picker: reading hex texts, the start colour, one report per tap or
// drag, typed hex colours, the hue track of greys and the note for colours a
// screen cannot show.

#include "components/color_picker.h"
#include "kit_fixture.h"

#include <QAccessible>
#include <QApplication>
#include <QVBoxLayout>

using namespace verrin;
using verrin::test::KitFixture;

namespace {

// Checks the hex reader and writer on their own, then works a picker in an active window with
// mouse and keyboard. Each picker test calls make() first, which wires onChanged to `reports`;
// at() turns a fraction of a track into a click position and submitHex() types into the hex field.
// The tests then compare three things that have to agree: the picker's own colour, the text its
// field shows and the list of reports.
TEST(HexColour, SixHexDigitsWithAtMostOneHashSignAnywhere)
{
    struct Case {
        const char* text;
        std::optional<QRgb> rgb;
    };
    // An empty optional means the text is refused. A sign takes one of the six places: "+DCE8F"
    // has five digits left and reads as 0x0DCE8F, while "-00001" is refused.
    const Case cases[] = {
        {"#DCE8FB", 0xDCE8FB}, {"dce8fb", 0xDCE8FB},  {"  #dce8fb\t", 0xDCE8FB}, {"DC#E8FB", 0xDCE8FB},
        {"#000000", 0x000000}, {"#DCE8F", {}},        {"#DCE8FBA", {}},          {"##DCE8FB", {}},
        {"red", {}},           {"", {}},              {"+DCE8F", 0x0DCE8F},      {"-00001", {}},
        {"0x1234", {}},        {"#DC E8F", {}},       {"#DCE8FG", {}},
    };
    for (const Case& c : cases) {
        const auto color = readHexColor(QString::fromLatin1(c.text));
        ASSERT_EQ(color.has_value(), c.rgb.has_value()) << c.text;
        // Both sides are known to agree here, so an empty result was expected and there is nothing
        // to compare.
        if (!color) continue;
        // The channels are fractions, so they are rounded and not cut: a value a hair under 220
        // must still give 220. qRgb sets full alpha, which the table's numbers lack, hence the OR.
        EXPECT_EQ(qRgb(int(std::lround(color->red * 255)), int(std::lround(color->green * 255)),
                       int(std::lround(color->blue * 255))),
                  *c.rgb | 0xFF000000)
            << c.text;
        EXPECT_EQ(color->alpha, 1);
    }
    EXPECT_EQ(hexTextOf({0, 0, 10 / 255.0, 1}), "#00000A");
    // 1.2 is held to FF, 0.5 * 255 = 127.5 rounds up to 128, which is 80, and -0.1 is held to 00.
    EXPECT_EQ(hexTextOf({1.2, 0.5, -0.1, 1}), "#FF8000");  // clipped per channel, rounded
}

class ColorPickerTest : public KitFixture {
protected:
    // Closing the window moves focus, which the fields report to this fixture.
    ~ColorPickerTest() override { window.reset(); }

    // Must run before anything else in a test, since `picker` is null until then. The window owns
    // the picker, and the destructor above closes it while `reports` still exists for late
    // callbacks.
    void make(const QString& value)
    {
        auto* layout = new QVBoxLayout(window.get());
        VerrinColorPickerOptions options;
        options.value = value;
        options.onChanged = [this](const QString& hex) { reports.append(hex); };
        picker = new VerrinColorPicker(options, window.get());
        layout->addWidget(picker);
        layout->addStretch();
        show();
        QApplication::setActiveWindow(window.get());
        // A failed ASSERT leaves only make(), not the test that called it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // A point on a row's slider where the thumb's middle would be for `fraction`.
    QPoint at(ColorChannelRow* row, double fraction)
    {
        const QRectF slider = row->sliderRect();
        const double outer = slider.height();
        // The thumb is as wide as the slider is high, so its middle stops half a height short of
        // either end. On a slider 200 wide and 20 high, fraction 0 gives 10, 0.5 gives 100 and 1
        // gives 190.
        return QPointF(outer / 2 + fraction * (slider.width() - outer), slider.center().y()).toPoint();
    }

    QString hexShown() { return picker->hexInput()->core()->editor()->text(); }

    void submitHex(const QString& text)
    {
        QLineEdit* editor = picker->hexInput()->core()->editor();
        editor->setFocus();
        // Selecting the old text makes the typed text replace it. With an empty `text` nothing
        // would be typed and the old text would be submitted again.
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        velan::test::drainEvents();
    }

    VerrinColorPicker* picker = nullptr;
    QStringList reports;
};

TEST_F(ColorPickerTest, StartsAtTheGivenColourAndShowsItsHex)
{
    make("#DCE8FB");
    EXPECT_EQ(picker->hexText(), "#DCE8FB");
    EXPECT_EQ(hexShown(), "#DCE8FB");
    EXPECT_EQ(picker->hexInput()->core()->editor()->accessibleName(), "Hex colour");
    // The rows have a fixed order that all these tests rely on: 0 is lightness, 1 chroma, 2 hue.
    EXPECT_EQ(picker->rows()[0]->label(), "Lightness");
    EXPECT_EQ(picker->rows()[0]->valueText(), QString::number(std::lround(picker->color().l * 100)) + "%");
    EXPECT_EQ(picker->rows()[1]->valueText(), QString::number(picker->color().c, 'f', 3));
    EXPECT_TRUE(picker->rows()[2]->valueText().endsWith(QChar(0x00B0)));
    EXPECT_FALSE(picker->isNoteShown());
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(picker->rows()[1]);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->role(), QAccessible::Slider);
    EXPECT_EQ(node->text(QAccessible::Name), "Chroma");
    // A screen reader must hear the same value text as the row shows.
    EXPECT_EQ(node->text(QAccessible::Value), picker->rows()[1]->valueText());
}

TEST_F(ColorPickerTest, NoColourInTheValueStartsAtTheDefaultAndReportsNothing)
{
    make("");
    EXPECT_EQ(picker->hexText(), "#5B7CFA");
    EXPECT_EQ(hexShown(), "#5B7CFA");
    // New options do not reset the colour the picker shows.
    ColorChannelRow* hue = picker->rows()[2];
    // Moves the picker away from its start colour, so that a reset by setOptions() would show up
    // below.
    QTest::mouseClick(hue, Qt::LeftButton, {}, at(hue, 0.1));
    ASSERT_EQ(reports.size(), 1);
    auto options = picker->options();
    options.value = "#DCE8FB";
    picker->setOptions(options);
    EXPECT_EQ(picker->hexText(), reports[0]);
}

TEST_F(ColorPickerTest, ADragChangesTheColourAtOnceAndReportsItOnceWhenReleased)
{
    make("#DCE8FB");
    ColorChannelRow* lightness = picker->rows()[0];
    QTest::mousePress(lightness, Qt::LeftButton, {}, at(lightness, 0.9));
    QTest::mouseMove(lightness, at(lightness, 0.6));
    QTest::mouseMove(lightness, at(lightness, 0.4));
    // A click falls on a whole pixel, so the value can only come near the fraction aimed at.
    EXPECT_NEAR(picker->color().l, 0.4, 0.02);
    EXPECT_EQ(lightness->valueText(), QString::number(std::lround(picker->color().l * 100)) + "%");
    EXPECT_EQ(hexShown(), picker->hexText());  // the field follows while dragging
    EXPECT_TRUE(reports.isEmpty());
    QTest::mouseRelease(lightness, Qt::LeftButton, {}, at(lightness, 0.4));
    // Comparing the whole list also proves that the three positions before the release added
    // nothing.
    EXPECT_EQ(reports, QStringList{picker->hexText()});

    // A tap reports once too, at the tapped value.
    QTest::mouseClick(lightness, Qt::LeftButton, {}, at(lightness, 0.7));
    EXPECT_EQ(reports.size(), 2);
    EXPECT_NEAR(picker->color().l, 0.7, 0.02);
    // The thumb sits where the value is.
    EXPECT_NEAR(lightness->thumbRect().center().x(), at(lightness, lightness->value()).x(), 1.5);
}

TEST_F(ColorPickerTest, ATypedHexIsTakenWhenSubmittedAndOtherTextIsIgnored)
{
    make("#DCE8FB");
    submitHex("#1a2b3c");
    // The report is in normal form, with capitals and a hash sign, however the text was typed.
    EXPECT_EQ(reports, QStringList{"#1A2B3C"});
    EXPECT_EQ(hexShown(), "#1A2B3C");

    submitHex("0f0f0f");
    EXPECT_EQ(reports.last(), "#0F0F0F");

    for (const char* text : {"12345", "navy", "-12345"}) {
        submitHex(QString::fromLatin1(text));
        // Still the two reports from the valid texts above; a refused text adds none and leaves
        // the colour alone.
        EXPECT_EQ(reports.size(), 2) << text;
        EXPECT_EQ(hexShown(), QString::fromLatin1(text)) << text;
        EXPECT_EQ(picker->hexText(), "#0F0F0F") << text;
    }
    // The typed text stays until the colour changes; then the field shows the new colour.
    EXPECT_EQ(hexShown(), "-12345");
    ColorChannelRow* lightness = picker->rows()[0];
    // The colour is almost black, so a tap at half lightness is sure to change it and refresh the
    // field.
    QTest::mouseClick(lightness, Qt::LeftButton, {}, at(lightness, 0.5));
    EXPECT_NE(picker->hexText(), "#0F0F0F");
    EXPECT_EQ(hexShown(), picker->hexText());
}

TEST_F(ColorPickerTest, GreysStillShowHuesOnTheHueTrack)
{
    make("#808080");
    EXPECT_LT(picker->color().c, 0.04);
    const Color green = picker->rows()[2]->colorAt(140);
    const Color red = picker->rows()[2]->colorAt(25);
    // With the grey's own chroma, which is near zero, the channels would be almost equal at every
    // hue. The margin of 0.05 shows that the track is painted with more chroma than the colour
    // has.
    EXPECT_GT(green.green, green.red + 0.05);
    EXPECT_GT(red.red, red.green + 0.05);
    // The chroma track of a grey runs from grey to colour.
    const Color start = picker->rows()[1]->colorAt(0);
    EXPECT_NEAR(start.red, start.green, 1e-3);
}

TEST_F(ColorPickerTest, AColourOutsideWhatAScreenShowsGetsANote)
{
    make("#DCE8FB");
    ColorChannelRow* chroma = picker->rows()[1];
    QTest::mouseClick(chroma, Qt::LeftButton, {}, at(chroma, 1.0));
    // The tolerance leaves no room for a pixel's error: the end of the track has to give the full
    // 0.37.
    EXPECT_NEAR(picker->color().c, 0.37, 1e-9);
    EXPECT_TRUE(isOutsideSrgb(picker->color()));
    EXPECT_TRUE(picker->isNoteShown());
    EXPECT_TRUE(picker->note()->isVisible());
    EXPECT_EQ(picker->note()->text(), "Outside sRGB: shown as the nearest colour a screen can draw.");
    // Taken while the note is shown, to prove below that hiding it gives its height back.
    const int tall = picker->sizeHint().height();

    QTest::mouseClick(chroma, Qt::LeftButton, {}, at(chroma, 0.05));
    EXPECT_FALSE(picker->isNoteShown());
    EXPECT_LT(picker->sizeHint().height(), tall);
}

}  // namespace
