// The selection toolbar and handles: entries and their labels, placement above or
// below the anchors, the toolbar's actions acting on the field, overflow, and
// which way each handle points.

#include "components/input.h"
#include "components/text_selection.h"
#include "kit_fixture.h"

#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QVBoxLayout>

using namespace verrin;
using verrin::test::KitFixture;

namespace {

// Reducing entries to their labels lets a test compare content and order in one check.
QStringList labels(const QList<ToolbarEntry>& entries)
{
    QStringList out;
    for (const auto& e : entries) out << e.label;
    return out;
}

TEST(ToolbarEntries, ItemsKeepTheirOwnLabelsOrTakeTheirTypesAndOthersAreLeftOut)
{
    using T = ContextMenuButtonType;
    int runs = 0;
    const QList<ContextMenuButtonItem> items{
        {T::cut, std::nullopt, [&] { ++runs; }},
        {T::copy, QStringLiteral("Copy link"), {}},
        {T::paste, std::nullopt, {}},
        {T::selectAll, std::nullopt, {}},
        {T::deleteText, std::nullopt, {}},
        {T::lookUp, std::nullopt, {}},
        {T::searchWeb, std::nullopt, {}},
        {T::share, std::nullopt, {}},
        {T::liveTextInput, std::nullopt, {}},
        {T::custom, QStringLiteral("Translate"), {}},
        {T::custom, std::nullopt, {}},
    };
    // Eleven items go in and eight come out: deleteText, liveTextInput and the custom item without
    // a label are dropped. Copy keeps the label it was given instead of its type's.
    const auto entries = toolbarEntries(items);
    EXPECT_EQ(labels(entries), (QStringList{"Cut", "Copy link", "Paste", "Select all", "Look Up", "Search Web",
                                            "Share", "Translate"}));
    // Only the first item has a callback, so the count shows that an entry's run() reaches the
    // callback of the item it was made from.
    entries[0].run();
    EXPECT_EQ(runs, 1);
}

TEST(ToolbarPlacementTest, AboveWhenItFitsElseTwentyBelowTheLowerAnchorAndAlwaysInside)
{
    const QSizeF window(400, 300);
    const QSizeF toolbar(120, 32);
    struct Case {
        TextSelectionToolbarAnchors anchors;
        double topInset;
        QPointF topLeft;
        bool above;
    };
    // The first row works out as x = 200 - 120 / 2 = 140 and y = 150 - 8 - 32 = 110. Below, the
    // second row gives y = 60 + 20 = 80; with no lower anchor the primary one serves, 88 + 20 =
    // 108. At the edges, 10 - 60 is raised to 8, and 395 - 60 = 335 is lowered to 272.
    const Case cases[] = {
        // Room above: centred on the anchor, the gap above it.
        {{{200, 150}, QPointF(200, 170)}, 0, {140, 150 - 8 - 32}, true},
        // Too near the top: 20 under the lower anchor.
        {{{200, 40}, QPointF(200, 60)}, 0, {140, 80}, false},
        // A top inset (system bars) takes room above: 80 - 8 - (40 + 8) leaves less than 32.
        {{{200, 88}, std::nullopt}, 0, {140, 88 - 8 - 32}, true},
        {{{200, 88}, std::nullopt}, 40, {140, 108}, false},
        // Near an edge: kept inside the margin.
        {{{10, 150}, std::nullopt}, 0, {8, 110}, true},
        {{{395, 150}, std::nullopt}, 0, {400 - 8 - 120, 110}, true},
    };
    for (const Case& c : cases) {
        const auto placed = placeSelectionToolbar(window, c.topInset, 8, 8, c.anchors, toolbar);
        EXPECT_EQ(placed.topLeft, c.topLeft) << c.anchors.primary.x() << "," << c.anchors.primary.y();
        EXPECT_EQ(placed.above, c.above) << c.anchors.primary.x() << "," << c.anchors.primary.y();
    }
}

// One text field sits in the middle of the window with its edits recorded in `changes`. Tests open
// the toolbar with rightClick(), act through press(), then read the editor, the clipboard and
// `changes` to see what the action did.
class ToolbarTest : public KitFixture {
protected:
    // Closing the window moves focus, which the fields report to this fixture.
    ~ToolbarTest() override { window.reset(); }

    ToolbarTest()
    {
        window->resize(420, 260);
        auto* layout = new QVBoxLayout(window.get());
        // The stretches above and below centre the field, which leaves room over it for a toolbar
        // 32 high plus its gap and margin.
        layout->addStretch();
        VerrinInputOptions options;
        options.type = VerrinInputType::text;
        options.onChanged = [this](const QString& text) { changes.append(text); };
        input = new VerrinInput(options, window.get());
        layout->addWidget(input);
        layout->addStretch();
    }

    // A field takes keyboard focus only in an active window, and activation arrives
    // asynchronously, hence the wait. ASSERT_TRUE requires a function returning void, so this
    // helper cannot hand back a result.
    void showActive()
    {
        show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    VerrinEditableText* editor() { return input->core()->editor(); }

    // A right-click on the field, at `x` in the editor.
    VerrinTextSelectionToolbar* rightClick(int x = 60)
    {
        const QPoint at(x, editor()->height() / 2);
        // QTest sends bare mouse events to the widget, while the context-menu event normally comes
        // from the platform. It is therefore built by hand and sent between press and release.
        QTest::mousePress(editor(), Qt::RightButton, {}, at);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, editor()->mapToGlobal(at));
        QApplication::sendEvent(editor(), &event);
        QTest::mouseRelease(editor(), Qt::RightButton, {}, at);
        // Pending events run before the toolbar is read, so the caller gets its settled state. The
        // pointer is good only until the toolbar closes; tests call rightClick() again for the
        // next action.
        velan::test::drainEvents();
        return editor()->toolbar();
    }

    void press(VerrinTextSelectionToolbar* toolbar, const QString& label)
    {
        // entries() and buttons() run in parallel, so the index of the matching label also finds
        // its button.
        for (int i = 0; i < toolbar->entries().size(); ++i) {
            if (toolbar->entries()[i].label == label) {
                VerrinPressable* button = toolbar->buttons()[i];
                QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
                velan::test::drainEvents();
                // The press may have closed the toolbar, so the loop must not look at it again.
                return;
            }
        }
        ADD_FAILURE() << "no entry " << label.toStdString();
    }

    VerrinInput* input;
    QStringList changes;
};

TEST_F(ToolbarTest, ARightClickOffersTheEditorsActionsAndEachActsOnTheField)
{
    showActive();
    // Paste is offered only with something on the clipboard, so it is filled before the first
    // right-click.
    QGuiApplication::clipboard()->setText("pasted ");
    input->core()->controller()->setText("hello world");
    editor()->setFocus();
    editor()->setSelection(0, 5);

    // On the selection: it stays, and everything is offered.
    auto* toolbar = rightClick(10);
    ASSERT_NE(toolbar, nullptr);
    EXPECT_EQ(labels(toolbar->entries()), (QStringList{"Cut", "Copy", "Paste", "Select all"}));
    EXPECT_TRUE(toolbar->isVisible());
    EXPECT_TRUE(toolbar->placedAbove());
    // Above the click, inside the window.
    const QPoint click = editor()->mapTo(window.get(), QPoint(10, editor()->height() / 2));
    // QRect's bottom() is the last row inside the rectangle, top + height - 1.
    EXPECT_LE(toolbar->geometry().bottom(), click.y() - 8);
    EXPECT_GE(toolbar->geometry().left(), 8);

    press(toolbar, "Copy");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "hello");
    EXPECT_EQ(editor()->toolbar(), nullptr);
    // Copying closes the toolbar but is no edit, so nothing is reported.
    EXPECT_TRUE(changes.isEmpty());

    // The selection outlives Copy, so Cut still has "hello" to remove and leaves " world".
    press(rightClick(10), "Cut");
    EXPECT_EQ(editor()->text(), " world");
    EXPECT_EQ(changes, QStringList{" world"});

    editor()->setCursorPosition(0);
    // The clipboard no longer holds "pasted ": Copy and Cut have replaced it with "hello", so
    // pasting at the start restores the full text.
    press(rightClick(0), "Paste");
    EXPECT_EQ(editor()->text(), "hello world");
    EXPECT_EQ(changes.last(), "hello world");

    press(rightClick(), "Select all");
    EXPECT_EQ(editor()->selectedText(), "hello world");
    // The two changes are the cut and the paste; selecting is not reported as one.
    EXPECT_EQ(changes.size(), 2);
    // With everything selected there is nothing left to select.
    EXPECT_FALSE(labels(rightClick(10)->entries()).contains("Select all"));
    // None of the toolbar presses took the focus away from the field.
    EXPECT_TRUE(editor()->hasFocus());
}

TEST_F(ToolbarTest, APressElsewhereAKeyOrHidingTheFieldClosesIt)
{
    showActive();
    input->core()->controller()->setText("text");
    editor()->setFocus();
    ASSERT_NE(rightClick(), nullptr);
    // The corner is outside both field and toolbar, so this is a press elsewhere in the same
    // window.
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, QPoint(5, 5));
    velan::test::drainEvents();
    EXPECT_EQ(editor()->toolbar(), nullptr);

    ASSERT_NE(rightClick(), nullptr);
    QTest::keyClick(editor(), Qt::Key_Escape);
    EXPECT_EQ(editor()->toolbar(), nullptr);
    // Escape is used up by closing the toolbar and leaves the text as it was.
    EXPECT_EQ(editor()->text(), "text");

    // It floats over the window, yet goes when its field does.
    ASSERT_NE(rightClick(), nullptr);
    input->hide();
    EXPECT_EQ(editor()->toolbar(), nullptr);
}

TEST_F(ToolbarTest, NothingToOfferTakesNoSpace)
{
    showActive();
    // An empty field has nothing to cut, copy or select, and an empty clipboard nothing to paste,
    // so all four entries drop out.
    QGuiApplication::clipboard()->clear();
    editor()->setFocus();
    auto* toolbar = rightClick();
    // The editor still has a toolbar object in this case; it is merely hidden and of zero size.
    ASSERT_NE(toolbar, nullptr);
    EXPECT_TRUE(toolbar->entries().isEmpty());
    EXPECT_EQ(toolbar->size(), QSize(0, 0));
    EXPECT_FALSE(toolbar->isVisible());
}

TEST_F(ToolbarTest, ManyEntriesScrollSidewaysInsideTheWindow)
{
    window->resize(150, 200);
    showActive();
    QGuiApplication::clipboard()->setText("x");
    input->core()->controller()->setText("overflowing text");
    editor()->setFocus();
    editor()->setSelection(0, 4);
    auto* toolbar = rightClick(10);
    ASSERT_EQ(toolbar->entries().size(), 4);
    // The width is the window's 150 less a margin of 8 on each side, 134, which is too narrow for
    // the four buttons.
    EXPECT_EQ(toolbar->width(), 150 - 16);
    EXPECT_EQ(toolbar->height(), 32);
    EXPECT_EQ(toolbar->scrollOffset(), 0);
    // An ordinary vertical wheel step, with no horizontal part, has to scroll the row sideways.
    QWheelEvent wheel(QPointF(10, 10), toolbar->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(toolbar, &wheel);
    EXPECT_GT(toolbar->scrollOffset(), 0);
    // The last button can be reached and still acts.
    toolbar->scrollTo(100000);
    press(toolbar, "Select all");
    EXPECT_EQ(editor()->selectedText(), "overflowing text");
}

TEST_F(ToolbarTest, EachHandlePointsAtItsEndOfTheSelection)
{
    // The opaque blue lets the pixel checks read the blue channel where the handle is filled and
    // the alpha where it is not.
    const VerrinTextSelectionControls controls(Color{0, 0, 1, 1});
    EXPECT_EQ(controls.handleSize(17), QSizeF(22, 22));
    struct Case {
        TextSelectionHandleType type;
        QPointF anchor;
        QPoint filled;  // in the handle's box
        QPoint empty;
    };
    // The left handle hangs from its top right corner, the right one from its top left, and the
    // collapsed one from a point 4 above its top middle. Each filled point lies right by that
    // anchor, each empty one in a top corner the shape leaves open.
    const Case cases[] = {
        {TextSelectionHandleType::left, {22, 0}, {20, 1}, {1, 1}},
        {TextSelectionHandleType::right, {0, 0}, {1, 1}, {20, 1}},
        {TextSelectionHandleType::collapsed, {11, -4}, {11, -3}, {1, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(controls.handleAnchor(c.type, 17), c.anchor);
        // The handle is built without a parent, so the test has to delete it.
        std::unique_ptr<QWidget> handle(controls.buildHandle(nullptr, c.type, {}, 17));
        const QImage image = handle->grab().toImage();
        // The widget extends past the handle's box by the bleed, so points in the box are shifted
        // by it. Without the shift the collapsed handle's point at y = -3 would fall outside the
        // image.
        const QPoint bleed(kSelectionHandleBleed, kSelectionHandleBleed);
        // The grabbed image is in device pixels, so points are scaled by its ratio.
        const double r = image.devicePixelRatio();
        EXPECT_GT(image.pixelColor((c.filled + bleed) * r).blue(), 200) << int(c.type);
        EXPECT_LT(image.pixelColor((c.empty + bleed) * r).alpha(), 60) << int(c.type);
    }
}

}  // namespace
