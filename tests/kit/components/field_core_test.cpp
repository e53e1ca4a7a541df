// The field core: placeholder, which changes are reported, focus reports, the
// length limit, borrowed and owned controllers, the look following hover and
// focus, submitting, and when the selection handles show.

#include "components/field_core.h"
#include "components/input.h"
#include "kit_fixture.h"
#include "tokens/view/typography.h"

#include <QApplication>
#include <QClipboard>
#include <QPointingDevice>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

using namespace verrin;
using verrin::test::KitFixture;

namespace {

// Puts one field between two buttons and drives it with keys, the clipboard, hover and touch, then
// compares what its callbacks told with what its editor holds. A test that needs a field takes
// options(), changes what it wants, passes them to make() and calls showActive() before it types
// or moves focus. The callbacks append to `changes`, `focusReports` and `submits`, which grow for
// the whole test, so counts include earlier steps unless a list is cleared. The length limit and
// the rule for handles are also tested as plain functions, without a field.
class FieldCoreTest : public KitFixture {
protected:
    // Closing the window moves focus, which the fields report to this fixture.
    ~FieldCoreTest() override { window.reset(); }

    FieldCoreTest()
    {
        layout = new QVBoxLayout(window.get());
        before = new QPushButton("Before", window.get());
        after = new QPushButton("After", window.get());
        layout->addWidget(before);
        layout->addStretch();
        layout->addWidget(after);
    }

    VerrinFieldCoreOptions options()
    {
        VerrinFieldCoreOptions o;
        // pixelsNear() skips the same 16 pixels at each side; change both together.
        o.padStart = o.padEnd = 16;
        o.look = &VerrinSearchField::lookOf;
        o.placeholder = QStringLiteral("Relay address");
        o.onChanged = [this](const QString& text) { changes.append(text); };
        o.onFocusChange = [this](bool focused) { focusReports.append(focused); };
        o.onSubmitted = [this](const QString& text) { submits.append(text); };
        return o;
    }

    // Call it once per test, after the options are complete. The window owns the field, so a test
    // that deletes it early has to reset `field` as well.
    VerrinFieldCore* make(VerrinFieldCoreOptions o)
    {
        field = new VerrinFieldCore(std::move(o), window.get());
        // Index 1 is between `before` and the stretch, which takes up the spare height.
        layout->insertWidget(1, field);
        // By default the tab order follows creation, which would put the field after both buttons.
        // The test of the `next` action needs `after` to follow the editor.
        QWidget::setTabOrder(before, field->editor());
        QWidget::setTabOrder(field->editor(), after);
        return field;
    }

    void showActive()
    {
        show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    void type(const QString& text)
    {
        // The reason matters: on focus by Tab a line edit selects its text, and the typing would
        // replace it instead of adding to it.
        field->editor()->setFocus(Qt::OtherFocusReason);
        QTest::keyClicks(field->editor(), text);
    }

    // Pixels of the field's text area (inside the padding) that are near `colour`.
    int pixelsNear(const QImage& image, const Color& colour, int tolerance = 40)
    {
        const QColor want = qcolorOf(colour);
        const QRect area = QRect(field->mapTo(window.get(), QPoint(16, 4)), QSize(field->width() - 32, field->height() - 8));
        // The shot is in device pixels while the area is in logical ones, so the bounds are
        // scaled; at a ratio of 2 an area from 16 to 116 is read from 32 to 232.
        const double ratio = image.devicePixelRatio();
        int count = 0;
        for (int y = int(area.top() * ratio); y < int(area.bottom() * ratio); ++y) {
            for (int x = int(area.left() * ratio); x < int(area.right() * ratio); ++x) {
                const QColor c = image.pixelColor(x, y);
                // The differences of the three channels are added up and must stay below the
                // tolerance: with 40, a pixel that is 13 off in each channel (39) counts and one
                // that is 14 off (42) does not.
                if (std::abs(c.red() - want.red()) + std::abs(c.green() - want.green()) + std::abs(c.blue() - want.blue())
                    < tolerance) {
                    ++count;
                }
            }
        }
        return count;
    }

    // Reads the colour from the theme in use, so the expectations hold no fixed colour values.
    Color token(const char* name) { return theme->tokens()->color(verrin::TokenName(name)); }

    QVBoxLayout* layout;
    QPushButton* before;
    QPushButton* after;
    VerrinFieldCore* field = nullptr;
    QStringList changes;
    QList<bool> focusReports;
    QStringList submits;
};

TEST_F(FieldCoreTest, ThePlaceholderShowsOnlyWhileTheTextIsEmpty)
{
    make(options());
    showActive();
    EXPECT_EQ(field->height(), 40);
    EXPECT_TRUE(field->placeholderShown());
    const Color subtle = token("verrin-text-subtle");
    EXPECT_GT(pixelsNear(shot(), subtle), 20);

    type("a");
    EXPECT_FALSE(field->placeholderShown());
    // A tighter tolerance than above, because the typed letter's smooth edges pass through shades
    // between text and background that could come near the placeholder's colour.
    EXPECT_EQ(pixelsNear(shot(), subtle, 12), 0);
    QTest::keyClick(field->editor(), Qt::Key_Backspace);
    EXPECT_TRUE(field->placeholderShown());
    EXPECT_GT(pixelsNear(shot(), subtle), 20);
    // Readers get it as the hint, not as text.
    EXPECT_EQ(field->editor()->accessibleDescription(), "Relay address");
}

TEST_F(FieldCoreTest, OnlyTheUsersEditsAreReportedOncePerEdit)
{
    // Owned by the window, since the field only borrows a controller it is given.
    auto& controller = *new VerrinTextController(QStringLiteral("start"), window.get());
    auto o = options();
    o.controller = &controller;
    make(o);
    showActive();
    EXPECT_EQ(field->editor()->text(), "start");

    // Code sets the text: the field follows silently.
    controller.setText(QString());
    EXPECT_EQ(field->editor()->text(), "");
    EXPECT_TRUE(field->placeholderShown());
    controller.setText(QStringLiteral("12"));
    EXPECT_FALSE(field->placeholderShown());
    EXPECT_TRUE(changes.isEmpty());

    field->editor()->setFocus();
    // The text was set by code, so the caret is put at the end explicitly, without selecting, to
    // have "ab" follow "12".
    field->editor()->end(false);
    QTest::keyClicks(field->editor(), "ab");
    EXPECT_EQ(changes, (QStringList{"12a", "12ab"}));
    EXPECT_EQ(controller.text(), "12ab");

    // Moving the caret is no change of text.
    QTest::keyClick(field->editor(), Qt::Key_Left);
    EXPECT_EQ(changes.size(), 2);
    // The caret stood at 4, after "12ab", and went one step left. The paste below therefore lands
    // between a and b.
    EXPECT_EQ(controller.selection(), TextSelection::collapsed(3));

    // Paste, cut and undo are edits too, each reported once.
    QGuiApplication::clipboard()->setText("Z");
    QTest::keyClick(field->editor(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(changes.last(), "12aZb");
    QTest::keyClick(field->editor(), Qt::Key_Z, Qt::ControlModifier);
    // Undo takes back the paste alone and leaves the typed letters, and it is reported like any
    // other edit.
    EXPECT_EQ(changes.last(), "12ab");
    field->editor()->selectAll();
    QTest::keyClick(field->editor(), Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(changes, (QStringList{"12a", "12ab", "12aZb", "12ab", ""}));
}

TEST_F(FieldCoreTest, SetValueEmptiesTheFieldRebuildsOnceAndReportsOnce)
{
    make(options());
    showActive();
    type("hello");
    // Drops the five reports from typing "hello", so the single one from setValue() can be matched
    // exactly.
    changes.clear();
    const int builds = field->builds();
    // Unlike a text set on the controller, a value set through the handle is reported to
    // onChanged.
    field->handle().setValue(QString());
    EXPECT_EQ(field->builds(), builds + 1);
    EXPECT_EQ(changes, QStringList{""});
    EXPECT_EQ(field->editor()->text(), "");
    EXPECT_EQ(field->editor()->cursorPosition(), 0);
    EXPECT_TRUE(field->placeholderShown());
}

TEST_F(FieldCoreTest, FocusIsReportedOnlyWhenItReallyChanges)
{
    make(options());
    showActive();
    before->setFocus();
    // Focus moving between other widgets is no business of the field's.
    EXPECT_TRUE(focusReports.isEmpty());
    field->focusNode()->requestFocus();
    // Asking again while the field has focus must add no second report; the same goes for the
    // repeated setFocus() below.
    field->focusNode()->requestFocus();
    EXPECT_EQ(focusReports, QList<bool>{true});
    EXPECT_TRUE(field->status().focused);
    after->setFocus();
    after->setFocus();
    EXPECT_EQ(focusReports, (QList<bool>{true, false}));
    EXPECT_FALSE(field->status().focused);
}

TEST_F(FieldCoreTest, TheLengthLimitHoldsForTypingAndPasting)
{
    auto o = options();
    o.maxLength = 5;
    make(o);
    showActive();
    type("abcdefg");
    EXPECT_EQ(field->editor()->text(), "abcde");
    // Five reports for seven keys: f and g change nothing and so are not reported.
    EXPECT_EQ(changes, (QStringList{"a", "ab", "abc", "abcd", "abcde"}));

    // Full with nothing selected: a paste is refused and nothing is reported.
    QGuiApplication::clipboard()->setText("XYZ");
    QTest::keyClick(field->editor(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(field->editor()->text(), "abcde");
    EXPECT_EQ(changes.size(), 5);

    // A paste over a selection is cut to the limit.
    field->editor()->setSelection(1, 2);
    QTest::keyClick(field->editor(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(field->editor()->text(), "aXYZd");
    EXPECT_EQ(changes.last(), "aXYZd");
    EXPECT_EQ(changes.size(), 6);
}

TEST_F(FieldCoreTest, TheLimitCountsCharactersAsReadersSeeThem)
{
    // One thumb is four UTF-16 units long, so a limit based on QString::size() would count it as
    // four.
    const QString thumb = QStringLiteral("\U0001F44D\U0001F3FD");  // two code points, one character
    EXPECT_EQ(characterCount(thumb + thumb + "a"), 3);
    struct Case {
        TextEditingValue before;
        TextEditingValue after;
        QString text;
    };
    // The limit is 3 in each case. Four thumbs are cut to three, from 16 units to 12. "abc" with a
    // bare caret is full, so the added d is refused; with all of it selected, "wxyz" replaces it
    // and is cut to "wxy".
    const Case cases[] = {
        {{"ab", TextSelection::collapsed(2), {}}, {"abc", TextSelection::collapsed(3), {}}, "abc"},
        {{"", TextSelection::collapsed(0), {}}, {thumb + thumb + thumb + thumb, TextSelection::collapsed(16), {}},
         thumb + thumb + thumb},
        {{"abc", TextSelection::collapsed(3), {}}, {"abcd", TextSelection::collapsed(4), {}}, "abc"},
        {{"abc", {0, 3}, {}}, {"wxyz", TextSelection::collapsed(4), {}}, "wxy"},
    };
    for (const Case& c : cases) {
        const TextEditingValue out = limitLength(c.before, c.after, 3);
        EXPECT_EQ(out.text, c.text) << c.after.text.toStdString();
        // The caret came from the longer text and has to be pulled back, or it would point past
        // the end.
        EXPECT_LE(out.selection.extent, int(out.text.size()));
    }
}

TEST_F(FieldCoreTest, APassedControllerIsBorrowedAndItsValueCarriesOverWhenDropped)
{
    auto controller = std::make_unique<VerrinTextController>(QStringLiteral("borrowed"));
    VerrinFocusNode node(QStringLiteral("outside"));
    auto o = options();
    // Both objects belong to the test and must stay alive as long as the field uses them.
    o.controller = controller.get();
    o.focusNode = &node;
    make(o);
    showActive();
    controller->setSelection({2, 5});
    EXPECT_EQ(field->controller(), controller.get());
    EXPECT_EQ(node.widget(), field->editor());
    // Offsets 2 to 5 of "borrowed" are "rro"; a selection set on the controller reaches the
    // editor.
    EXPECT_EQ(field->editor()->selectedText(), "rro");

    // Dropping both: the field's own controller starts from the outside value.
    field->setOptions(options());
    EXPECT_NE(field->controller(), controller.get());
    // The selection is carried over with the text, so the user would not notice the switch.
    EXPECT_EQ(field->controller()->value(), (TextEditingValue{"borrowed", {2, 5}, {}}));
    EXPECT_EQ(field->focusNode()->debugLabel(), "VerrinField");
    // The outside node must let go of the editor, or two nodes would claim it.
    EXPECT_EQ(node.widget(), nullptr);
    // What the owner passed outlives the field.
    QPointer<VerrinTextController> alive(controller.get());
    delete field;
    field = nullptr;
    EXPECT_TRUE(alive);
    // Neither call may reach into the deleted field, so the field must have cut its ties to both.
    controller->setText("still here");
    node.requestFocus();
}

TEST_F(FieldCoreTest, TheLookFollowsHoverAndFocusWithTheSameFade)
{
    make(options());
    showActive();
    const FieldLook rest = field->shownLook();
    EXPECT_EQ(rest.border, token("verrin-border"));
    EXPECT_EQ(rest.ringWidth, 0);

    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    // The event is sent straight to the field, which keeps the test independent of where the real
    // pointer is.
    QApplication::sendEvent(field, &enter);
    EXPECT_TRUE(field->isHovered());
    EXPECT_EQ(field->targetLook().border, token("verrin-border-strong"));
    EXPECT_TRUE(field->isLookAnimating());
    frames(2);
    // Two frames in, the border has left its old colour but not reached the new one, which proves
    // a fade and not a jump.
    EXPECT_NE(field->shownLook().border, rest.border);
    EXPECT_NE(field->shownLook().border, field->targetLook().border);
    settle();
    EXPECT_EQ(field->shownLook(), field->targetLook());

    // Focus brings the ring, which fades in in its own colour and is drawn outside the box.
    field->focusNode()->requestFocus();
    frames(1);
    const FieldLook first = field->shownLook();
    EXPECT_GT(first.ringWidth, 0);
    EXPECT_LT(first.ringWidth, 3);
    const Color soft = token("verrin-accent-soft");
    // The ring has its final red from the first frame on; only its width is still growing, so no
    // foreign tint shows on the way.
    EXPECT_NEAR(first.ring.red, soft.red, 1e-9);
    settle();
    EXPECT_EQ(field->shownLook().ringWidth, 3);
    const QImage image = shot();
    // Two pixels above the field's top edge, and so within the ring's width of 3.
    const QPoint outside = field->mapTo(window.get(), QPoint(field->width() / 2, -2));
    EXPECT_NE(image.pixelColor(outside * image.devicePixelRatio()), window->palette().color(QPalette::Window));
}

TEST_F(FieldCoreTest, EnterSubmitsTheTextTheWayTheActionAsks)
{
    auto o = options();
    make(o);
    showActive();
    type("one");
    QTest::keyClick(field->editor(), Qt::Key_Return);
    EXPECT_EQ(submits, QStringList{"one"});
    // With the default action, submitting also gives up the focus.
    EXPECT_FALSE(field->editor()->hasFocus());

    o.textInputAction = TextInputAction::next;
    // The text stays in place when options change, so the next Enter submits "one" again without
    // typing.
    field->setOptions(o);
    field->focusNode()->requestFocus();
    QTest::keyClick(field->editor(), Qt::Key_Return);
    EXPECT_EQ(submits, (QStringList{"one", "one"}));
    EXPECT_TRUE(after->hasFocus());
}

TEST_F(FieldCoreTest, HandlesShowForPointerChangesFromTouchOnly)
{
    using C = SelectionChangedCause;
    struct Case {
        bool touch;
        bool empty;
        std::optional<C> cause;
        bool shown;
    };
    // In an empty field a tap shows no handle but a long press does. With text, taps, drags and
    // the toolbar show them; the keyboard, a change without a cause and input that is not touch do
    // not.
    const Case cases[] = {
        {true, false, C::tap, true},       {true, true, C::tap, false},        {true, true, C::longPress, true},
        {true, false, C::keyboard, false}, {true, false, std::nullopt, false}, {false, false, C::longPress, false},
        {true, false, C::drag, true},      {true, false, C::toolbar, true},
    };
    for (const Case& c : cases) {
        // The touch flag fills the first two arguments, so no case has them differ. In the
        // message, -1 stands for no cause.
        EXPECT_EQ(shouldShowSelectionHandles(c.touch, c.touch, c.empty, c.cause), c.shown)
            << "touch " << c.touch << " empty " << c.empty << " cause " << (c.cause ? int(*c.cause) : -1);
    }
}

TEST_F(FieldCoreTest, ALongTouchInAnEmptyFieldShowsTheCaretHandleAndAKeyHidesIt)
{
    make(options());
    showActive();
    // The test owns the device it makes.
    const std::unique_ptr<QPointingDevice> touchscreen(QTest::createTouchDevice());
    // Touches are sent to the window, so the point has to be in its coordinates.
    const QPoint at = field->editor()->mapTo(window.get(), field->editor()->rect().center());

    // A short tap places the caret without handles.
    QTest::touchEvent(window.get(), touchscreen.get()).press(0, at, window.get());
    QTest::touchEvent(window.get(), touchscreen.get()).release(0, at, window.get());
    velan::test::drainEvents();
    EXPECT_TRUE(field->editor()->hasFocus());
    EXPECT_FALSE(field->handlesVisible());

    // Far enough from the tap not to count as a second tap of a double tap.
    const QPoint later = at - QPoint(60, 0);
    QTest::touchEvent(window.get(), touchscreen.get()).press(0, later, window.get());
    // Moves the test's clock on, with no real waiting, until the touch counts as long; the handle
    // appears while the finger is still down.
    clock.advance(600);
    EXPECT_TRUE(field->handlesVisible());
    QTest::touchEvent(window.get(), touchscreen.get()).release(0, later, window.get());
    velan::test::drainEvents();
    // An empty text has nothing to select, so there is a single handle for the caret and no pair.
    ASSERT_EQ(field->handleViews().size(), 1);
    EXPECT_TRUE(field->handleViews()[0]->isVisible());

    // The key cannot move the caret in an empty field, yet it hides the handle and its view is
    // dropped.
    QTest::keyClick(field->editor(), Qt::Key_Right);
    EXPECT_FALSE(field->handlesVisible());
    EXPECT_TRUE(field->handleViews().isEmpty());
}

}  // namespace
