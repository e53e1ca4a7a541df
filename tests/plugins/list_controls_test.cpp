// The list's plugin controls rendered offscreen in the app's theme and driven as a
// person would: what the Filter button, the tabs and the mark-all-read button say
// and show, and what presses, secondary clicks and long presses do.

#include "../shell/ui/shell_fixture.h"
#include "plugin_fixture.h"
#include "plugins/list_controls.h"
#include "shell/ui/nav_bar/hover_tip.h"
#include "shell/token_names.h"
#include "tokens/names.h"
#include "tokens/view/typography.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace velan;
using namespace velan::test;

namespace {

// Reads the name that assistive technology gets, not the widget's text. A widget without an
// accessible interface yields an empty string, so a missing one shows up as a failed comparison
// with the expected name and not as a crash.
QString controlsName(QWidget* widget)
{
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(widget);
    return node ? node->text(QAccessible::Name) : QString();
}

}  // namespace

// Tab sections as a registry would give them: "codes" and "reply".
struct ControlsSections {
    ControlsSections()
    {
        codes = sectionTaking("codes", "code");
        codes.title = QStringLiteral("Codes");
        codes.icon = &icons::keyRound;
        reply = sectionTaking("reply", "asks");
        reply.title = QStringLiteral("Needs a reply");
        reply.icon = &icons::messageCircle;
    }
    // The sections are built from the addresses of this object's own members, so the struct has to
    // stay in place while the tabs use the result. The fixture holds it as a member, which keeps
    // it there for the whole test body.
    QList<PluginSection> both() const { return {PluginSection{&plugin, &codes}, PluginSection{&plugin, &reply}}; }

    PartsPlugin plugin{"p"};
    ListSection codes;
    ListSection reply;
};

class ListControlsTest : public ShellFixture {
protected:
    ListControlsTest()
    {
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(24, 24, 24, 24);
        row = new QWidget(window.get());
        auto* line = new QHBoxLayout(row);
        // The 12 above the controls leave room for the Filter badge, which reaches 6 above its
        // button. Qt clips a child widget at its parent's edge, so a row without this margin could
        // not show a badge of its own in full.
        line->setContentsMargins(0, 12, 12, 0);
        column->addWidget(row);
        column->addStretch(1);
        // The three controls are made without a parent; adding them to the row's layout below
        // makes the row their parent and owner, so nothing deletes them by hand.
        tabs = new SectionTabs();
        filter = new FilterButton();
        markAll = new MarkAllRead();
        // The stretch hands all spare width to the tabs. The two buttons keep their own size,
        // which later tests compare with an exact square.
        line->addWidget(tabs, 1);
        line->addWidget(filter);
        line->addWidget(markAll);
        // Both callbacks only append, so a test can compare the whole history: which tab, how
        // often and in what order. An entry without a value stands for Messages.
        tabs->setOnSelect([this](const std::optional<QString>& id) { selected.append(id); });
        tabs->setOnMenu([this](const std::optional<QString>& id) { menus.append(id); });
    }

    // A click of the secondary button at `x` across the tab control.
    void secondaryClick(double x)
    {
        verrin::VerrinSegmentedControl* control = tabs->control();
        const QPoint at(int(x), control->height() / 2);
        // QTest delivers an event straight to the widget it is given, without looking for the one
        // under the pointer. So the child at that point is looked up here, with the control itself
        // as the fallback where no child lies.
        QWidget* target = control->childAt(at) ? control->childAt(at) : control;
        // The event needs the position in the target's own coordinates; without the mapping, a
        // click far along the control would land outside a narrow segment.
        const QPoint local = target->mapFrom(control, at);
        QTest::mousePress(target, Qt::RightButton, {}, local);
        QTest::mouseRelease(target, Qt::RightButton, {}, local);
    }

    static QRgb pixel(const QImage& image, const QPoint& at) { return image.pixel(at); }
    // rgb() gives the colour as fully opaque, so it can be compared directly with a pixel of the
    // rendered window.
    QRgb token(const verrin::TokenName& name) { return verrin::qcolorOf(tokens()->color(name)).rgb(); }

    QWidget* row;
    SectionTabs* tabs;
    FilterButton* filter;
    MarkAllRead* markAll;
    ControlsSections sections;
    QList<std::optional<QString>> selected;
    QList<std::optional<QString>> menus;
};

TEST_F(ListControlsTest, TheFilterBadgeCountsWhatIsHidden)
{
    // Shown before anything is measured, because isVisible() is true only when the ancestors are
    // shown as well.
    show();
    struct Case {
        int hidden;
        const char* badge;  // none: no badge
        const char* tip;
        const char* label;
    };
    // The rows run in order on one button, so each starts from the state the last one left. 99 and
    // 100 sit on either side of the cap: the badge turns to "99+" while the tip and the accessible
    // name keep the exact number. The closing 0 checks that an existing badge goes away again.
    const Case cases[] = {
        {0, nullptr, "Filter", "Filter"},
        {3, "3", "Filter · 3 hidden", "Filter, 3 hidden"},
        {99, "99", "Filter · 99 hidden", "Filter, 99 hidden"},
        {100, "99+", "Filter · 100 hidden", "Filter, 100 hidden"},
        {0, nullptr, "Filter", "Filter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hidden);
        filter->setHiddenCount(c.hidden);
        drainEvents();
        EXPECT_EQ(filter->tip()->message(), c.tip);
        EXPECT_EQ(controlsName(filter->button()), c.label);
        // Fetched anew in each pass: there is no badge at 0, so a pointer kept from an earlier row
        // could be stale.
        QWidget* badge = filter->badge();
        if (!c.badge) {
            EXPECT_EQ(badge, nullptr);
            continue;
        }
        ASSERT_TRUE(badge);
        EXPECT_EQ(FilterButton::badgeText(c.hidden), c.badge);
        EXPECT_TRUE(badge->isVisible());
        // Over the button's top end corner, 6 beyond it on both axes, at least 24 by 24.
        const QRect button = filter->geometry();
        // Both rectangles are in their parent's coordinates, so they compare directly only while
        // badge and button share a parent. QRect::right() is one less than left plus width on both
        // sides, so the difference is still 6: a button ending at 200 needs a badge ending at 206.
        EXPECT_EQ(badge->geometry().right(), button.right() + 6);
        EXPECT_EQ(badge->geometry().top(), button.top() - 6);
        EXPECT_GE(badge->width(), 24);
        EXPECT_EQ(badge->height(), 24);
        const QImage image = shot();
        // A point near the left edge at half height, where the fill is expected and not a digit.
        // It is mapped to the window because the picture is indexed in window coordinates.
        const QPoint inside = badge->mapTo(window.get(), QPoint(4, badge->height() / 2));
        EXPECT_EQ(pixel(image, inside), token(velan::token::accent)) << "filled with the accent";
    }
}

TEST_F(ListControlsTest, TheFilterOpensItsMenuWithRowsThatFollowThePreferences)
{
    show();
    int asked = 0;
    bool shown = true;
    // The builder and the row's onSelect capture the two locals by reference, so a click changes
    // what the next build says. The label is fixed when a row is built: after the click flips
    // `shown` to false, the old row still says "All, shown" until a refresh asks for the rows
    // again.
    filter->setItems([&](QWidget*) {
        ++asked;
        verrin::VerrinMenuItem all;
        all.label = QStringLiteral("All");
        // Without this the click further down would close the menu, and the check that it stays
        // open after a choice would fail.
        all.closeOnSelect = false;
        all.onSelect = [&] { shown = !shown; };
        all.semanticLabel = shown ? QStringLiteral("All, shown") : QStringLiteral("All");
        return QList<verrin::VerrinMenuEntry>{all};
    });
    EXPECT_EQ(asked, 0) << "asked only while open";
    EXPECT_EQ(filter->menu()->label(), "Filter");
    // The Filter button has no size of its own to compare with: it has to match the square of the
    // mark-all-read button beside it.
    const QSize side(int(MarkAllRead::size(*tokens())), int(MarkAllRead::size(*tokens())));
    EXPECT_EQ(filter->size(), side);

    QTest::mouseClick(filter->button(), Qt::LeftButton);
    drainEvents();
    ASSERT_TRUE(filter->isOpen());
    EXPECT_TRUE(filter->menu()->isOpen());
    EXPECT_EQ(asked, 1);
    const double rem = tokens()->lenOf("1rem");
    // The limits scale with the root font size. With a rem of 16, the menu may be between 256 and
    // 304 wide.
    EXPECT_EQ(filter->menu()->menuStyle().minWidth, 16 * rem);
    EXPECT_EQ(filter->menu()->menuStyle().maxWidth, 19 * rem);
    ASSERT_EQ(filter->menu()->rows().size(), 1);
    EXPECT_EQ(controlsName(filter->menu()->rows()[0]), "All, shown");

    // A choice leaves the menu open; the list's refresh after the write rebuilds the rows.
    QTest::mouseClick(filter->menu()->rows()[0], Qt::LeftButton);
    drainEvents();
    EXPECT_TRUE(filter->isOpen());
    filter->refresh();
    drainEvents();
    // The rows are read from the menu again, since a refresh may have replaced the widgets that
    // were there before. The size is asserted first because the next line indexes the list.
    ASSERT_EQ(filter->menu()->rows().size(), 1);
    EXPECT_EQ(controlsName(filter->menu()->rows()[0]), "All");

    // Escape goes to a row and not to the button, so this covers closing from inside the open
    // menu.
    QTest::keyClick(filter->menu()->rows()[0], Qt::Key_Escape);
    drainEvents();
    EXPECT_FALSE(filter->isOpen());
}

TEST_F(ListControlsTest, AnActiveFilterIsFilledWithTheAccent)
{
    show();
    // The point is halfway across and 3 below the top edge, so that it meets the button's ground,
    // neither a rounded corner nor the icon in the middle.
    const QPoint corner = filter->button()->mapTo(window.get(), QPoint(filter->width() / 2, 3));
    EXPECT_EQ(pixel(shot(), corner), token(velan::token::paper2));
    filter->setActive(true);
    EXPECT_EQ(pixel(shot(), corner), token(velan::token::accent));
}

TEST_F(ListControlsTest, TabsNameEachSegmentAndReportChoices)
{
    SectionTabsContent content;
    content.sections = sections.both();
    // One count above zero and one at zero: "Codes, 3" gets the number in its name, while "Needs a
    // reply" stays bare. The extra tabs follow the same rule, with 2 for Voice and 0 for Quiet.
    content.unreadCounts = {{"codes", 3}, {"reply", 0}};
    content.extraTabs = {ListPlugins::voiceTab(2), ExtraTab{0, &icons::headphones, "*quiet", "Quiet"}};
    content.selected = QStringLiteral("codes");
    tabs->setContent(content);
    show();

    QAccessibleInterface* group = QAccessible::queryAccessibleInterface(tabs->control());
    ASSERT_TRUE(group);
    EXPECT_EQ(group->text(QAccessible::Name), "Which conversations");
    // The order is Messages first, then the sections, then the extra tabs. The ids below must keep
    // the same order, as a segment's index is what links a click to an id.
    const QStringList names{"Messages", "Codes, 3", "Needs a reply", "Voice, 2", "Quiet"};
    // Asserted, not expected, because the loop below dereferences a child for each name.
    ASSERT_EQ(group->childCount(), names.size());
    for (int i = 0; i < names.size(); ++i) EXPECT_EQ(group->child(i)->text(QAccessible::Name), names[i]);
    EXPECT_TRUE(group->child(1)->state().checked);
    EXPECT_EQ(tabs->ids(), (QList<std::optional<QString>>{std::nullopt, QString("codes"), QString("reply"),
                                                          QString("*voice"), QString("*quiet")}));

    // A section missing from the counts shows no count either.
    content.unreadCounts = {};
    tabs->setContent(content);
    // The accessible interface taken earlier is used again, so this also relies on new content
    // updating the same control and not replacing it.
    EXPECT_EQ(group->child(1)->text(QAccessible::Name), "Codes");

    QTest::mouseClick(tabs->control()->segments()[0], Qt::LeftButton);
    // Segment 3 is Voice: Messages, Codes and Needs a reply come before it.
    QTest::mouseClick(tabs->control()->segments()[3], Qt::LeftButton);
    EXPECT_EQ(selected, (QList<std::optional<QString>>{std::nullopt, QString("*voice")}))
        << "Messages is none, never the empty text";
    EXPECT_TRUE(menus.isEmpty());
}

TEST_F(ListControlsTest, TabsDrawTheirIconsAndCountsNotTheirTitles)
{
    SectionTabsContent content;
    content.sections = sections.both();
    content.unreadCounts = {{"codes", 3}};
    tabs->setContent(content);
    show();
    // Ink is found below by exact colour comparison, which a picture caught in the middle of a
    // transition would upset.
    settle(400);
    const QImage image = shot();
    verrin::VerrinSegmentedControl* control = tabs->control();
    // Measures how wide the drawing in a segment is: the distance between the leftmost and
    // rightmost pixels that differ from the ground.
    auto inked = [&](int index) {
        // The box is pulled in by 6 on each side to leave out the segment's edges, then moved from
        // the control's coordinates to the window's.
        const QRect box = control->segmentRect(index).toAlignedRect().adjusted(6, 6, -6, -6).translated(
            control->mapTo(window.get(), QPoint(0, 0)));
        // The ground is taken from the box's top left pixel, so that corner has to stay free of
        // ink.
        const QColor ground = image.pixelColor(box.topLeft());
        // The bounds start crossed over, so the first inked pixel sets both. With no ink they stay
        // crossed and the result is below 1: a box 30 wide gives -28.
        int left = box.right(), right = box.left();
        for (int y = box.top(); y <= box.bottom(); ++y) {
            for (int x = box.left(); x <= box.right(); ++x) {
                if (image.pixelColor(x, y) == ground) continue;
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
        return right - left + 1;
    };
    // The icon alone is 18 wide; a count widens it; a title would be far wider.
    EXPECT_LE(inked(2), 20);
    // Segment 1 is Codes with its 3; segment 2 is Needs a reply, which has no entry in the counts
    // and so draws its icon alone.
    EXPECT_GT(inked(1), inked(2));
    EXPECT_LT(inked(1), 40);
}

TEST_F(ListControlsTest, ASecondaryClickOrALongPressAsksForTheMenuOfTheTabUnderThePointer)
{
    SectionTabsContent content;
    content.sections = sections.both();
    content.extraTabs = {ListPlugins::voiceTab(1)};
    tabs->setContent(content);
    show();
    const double width = tabs->control()->width();
    // Four tabs of equal width: Messages, Codes, Needs a reply and Voice. At a width of 400, the
    // clicks below fall at 1, 150 and 399, so in the first, second and last tab.
    const double segment = width / 4;

    secondaryClick(1);
    secondaryClick(segment * 1.5);
    secondaryClick(width - 1);
    EXPECT_EQ(menus, (QList<std::optional<QString>>{std::nullopt, QString("codes"), QString("*voice")}));
    EXPECT_EQ(tabs->tabAt(-20), std::nullopt) << "before the start: Messages";
    EXPECT_EQ(tabs->tabAt(width + 50), QString("*voice")) << "past the end: the last tab";
    EXPECT_TRUE(selected.isEmpty()) << "a secondary click chooses nothing";

    // A long press asks once, at its start, and the release chooses nothing.
    menus.clear();
    QWidget* reply = tabs->control()->segments()[2];
    QTest::mousePress(reply, Qt::LeftButton, {}, reply->rect().center());
    // The fixture's clock is moved by hand, so the limit can be checked exactly: nothing one step
    // before it, the menu on the step that reaches it.
    clock.advance(SectionTabs::longPressMs - 1);
    EXPECT_TRUE(menus.isEmpty());
    clock.advance(1);
    EXPECT_EQ(menus, QList<std::optional<QString>>{QString("reply")});
    QTest::mouseRelease(reply, Qt::LeftButton, {}, reply->rect().center());
    EXPECT_TRUE(selected.isEmpty());

    // A short press chooses.
    QTest::mousePress(reply, Qt::LeftButton, {}, reply->rect().center());
    clock.advance(100);
    QTest::mouseRelease(reply, Qt::LeftButton, {}, reply->rect().center());
    // Runs a full long-press time after the release. A timer still going from the short press
    // would add a second entry to `menus`, which must keep only the one from before.
    clock.advance(SectionTabs::longPressMs);
    EXPECT_EQ(selected, QList<std::optional<QString>>{QString("reply")});
    EXPECT_EQ(menus.size(), 1);
}

TEST_F(ListControlsTest, MarkAllReadIsDimmedAndDeafWhileNothingIsUnread)
{
    int pressed = 0;
    markAll->setOnPress([&] { ++pressed; });
    show();
    const int side = int(MarkAllRead::size(*tokens()));
    EXPECT_EQ(side, int(tokens()->len(verrin::token::controlHeightMd)));
    EXPECT_EQ(markAll->size(), QSize(side, side));

    EXPECT_EQ(markAll->tip()->message(), "Nothing unread");
    EXPECT_EQ(controlsName(markAll->button()), "Mark all read, nothing unread");
    EXPECT_FALSE(markAll->button()->isPressEnabled());
    // The click is sent although presses are off, to show that the callback is not reached and not
    // merely that the button reports itself disabled.
    QTest::mouseClick(markAll->button(), Qt::LeftButton);
    EXPECT_EQ(pressed, 0);
    // The darkest point of the check marks: the faint ink while dimmed.
    auto darkest = [&] {
        const QImage image = shot();
        const QRect face(markAll->button()->mapTo(window.get(), QPoint(0, 0)), markAll->button()->size());
        // Starts at the lightest possible value, so the first pixel examined can only lower it or
        // leave it.
        int lightness = 255;
        // Only the middle of the button is searched, a quarter of the side left out at each edge,
        // so its border cannot count as ink. With a side of 40, rows 10 to 28 are examined.
        for (int y = face.top() + side / 4; y < face.bottom() - side / 4; ++y) {
            for (int x = face.left() + side / 4; x < face.right() - side / 4; ++x)
                lightness = std::min(lightness, image.pixelColor(x, y).lightness());
        }
        return lightness;
    };
    const int dimmed = darkest();
    // Blended edge pixels lie between the ink and the lighter ground, so the darkest pixel is the
    // ink itself. The 2 allow for rounding in the drawing.
    EXPECT_GE(dimmed, QColor(token(velan::token::ink4)).lightness() - 2);

    markAll->setUnreadCount(4);
    EXPECT_EQ(markAll->tip()->message(), "Mark all read");
    EXPECT_EQ(controlsName(markAll->button()), "Mark all read, 4 unread");
    // Compared with the dimmed measurement and not with a fixed colour: the marks only have to
    // become darker once something is unread.
    EXPECT_LT(darkest(), dimmed);
    QTest::mouseClick(markAll->button(), Qt::LeftButton);
    EXPECT_EQ(pressed, 1);
}
