// The keyboard focus ring, as the program draws it on its own screens: each
// kind of control, given the focus by the keyboard, is drawn with a ring around
// it that it lacks unfocused; given the focus by a pointer, it is drawn as
// unfocused.

#include "desktop/desktop_main.h"

#include "chat/list/compose_screen.h"
#include "chat/list/conversations_screen.h"
#include "chat/list/list_view.h"
#include "chat/view/message_popover.h"
#include "chat/view/message_view.h"
#include "chat/view/thread_screen.h"
#include "components/pressable.h"
#include "desktop/desk.h"
#include "desktop/ui/pair_wizard.h"
#include "link/calls_fixture.h"
#include "paired_start.h"
#include "plugins/list_controls.h"
#include "run_task.h"
#include "settings/settings_screen.h"
#include "shell/ui/common/choice_sheet.h"
#include "shell/ui/shell/app_shell.h"
#include "shell/ui/shell/shell_state.h"
#include "test_names.h"
#include "voice/ui/voice_screen.h"
#include "voice/voice.h"

#include <QAccessible>
#include <QApplication>
#include <QMouseEvent>
#include <QScrollArea>
#include <QTest>
#include <cstdlib>
#include <gtest/gtest.h>

using namespace velan;
using namespace velan::test;

namespace focus_ring_test {

// Declared ahead because the two types need each other: a case's function takes the fixture, and
// the fixture's base is parameterised on the case.
class FocusRings;

// One kind of control. The name becomes part of the test's name and its failure messages; the
// function runs after the program has started and may return null, which the test reports as a
// control not found.
struct RingCase {
    std::string name;
    // False starts without saving a pairing first, so the wizard is on the screen instead of the
    // conversation list.
    bool paired = true;
    // The control on its screen, reached as a user reaches it.
    std::function<QWidget*(FocusRings&)> reach;
};

// GoogleTest finds this by argument lookup when it prints a parameter; without it the case would
// be shown as raw bytes.
void PrintTo(const RingCase& c, std::ostream* out)
{
    *out << c.name;
}

// The functions that reach the controls are lambdas outside the class, so the base's helpers they
// call are made public here along with the fixture's own.
class FocusRings : public DesktopEndToEnd, public ::testing::WithParamInterface<RingCase> {
public:
    using DesktopEndToEnd::frames;
    using DesktopEndToEnd::root;
    using DesktopEndToEnd::settledChild;

    void SetUp() override
    {
        DesktopEndToEnd::SetUp();
        // A failed ASSERT in the base returns only from the base's function, so this one has to
        // check before it goes on.
        if (HasFatalFailure()) return;
        // Two conversations, the later one first. Its thread holds messages 12 and 11, and the
        // helpers below wait for exactly these: two rows in the list, then the row sms:12 in the
        // thread.
        book.list = {conv(2, 2'000'000, {QStringLiteral("+15550102")}), conv(1, 1'000'000)};
        book.threads[2] = {msg(12, 1'000'012), msg(11, 1'000'011)};
        phone.answerWith([this](const PhoneRequest& r) {
            const PhoneAnswer answer = book.serve(r);
            // A request the book answers with an error gets an empty result instead, so a screen
            // that asks for something the book lacks still receives a reply.
            if (answer.kind == PhoneAnswer::Kind::Error) return PhoneAnswer::result(QVariant());
            return answer;
        });
    }

    // The frames after the key let its effect take place before the next key is sent or a widget
    // is looked up.
    void key(QWidget* target, int k)
    {
        QTest::keyClick(target, Qt::Key(k));
        frames(2);
    }

    // The screen is looked up again at each poll, since it may not exist yet, and counts as ready
    // only with both rows. The further 30 frames give it time to come to rest before it is used or
    // drawn.
    ConversationsScreen* list()
    {
        ConversationsScreen* shown = nullptr;
        waitUntil(
            [&] {
                frames(1);
                shown = root->findChild<ConversationsScreen*>(QStringLiteral("conversations"));
                return shown && shown->shownRows().size() == 2;
            },
            10000, "the list");
        frames(30);
        return shown;
    }

    // Starts from the list: Home makes its first row current, conversation 2, and Return opens it.
    // The thread counts as open once its messages are loaded and sms:12 has a non-empty rectangle,
    // that is, once the row is laid out and not merely known.
    ThreadScreen* thread()
    {
        ConversationListView* view = list()->list();
        view->setFocus(Qt::TabFocusReason);
        key(view, Qt::Key_Home);
        key(view, Qt::Key_Return);
        ThreadScreen* open = nullptr;
        waitUntil(
            [&] {
                frames(1);
                open = root->findChild<ThreadScreen*>();
                return open && open->state()->messages() && !open->list()->rowRect(QStringLiteral("sms:12")).isEmpty();
            },
            10000, "the thread opened");
        frames(30);
        return open;
    }

    verrin::VerrinPressable* pressable(QWidget* under, const QString& label)
    {
        for (auto* p : under->findChildren<verrin::VerrinPressable*>())
            if (p->isVisible() && p->label() == label) return p;
        return nullptr;
    }

    // The frames come first so that a movement still under way does not show up as a difference.
    // Drawings share one pixel format so they can be compared value by value.
    QImage drawn()
    {
        frames(30);
        return root->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    PhoneBook book;
};

// The pixels that differ between two drawings, within `area`.
QList<QPoint> changed(const QImage& a, const QImage& b, const QRect& area)
{
    // The area may reach past the window's edge, so it is clipped to the first image; the second
    // must be at least as large. Areas are in window coordinates, which match image pixels at a
    // device pixel ratio of 1.
    QList<QPoint> out;
    const QRect within = area.intersected(a.rect());
    for (int y = within.top(); y <= within.bottom(); ++y)
        for (int x = within.left(); x <= within.right(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) out << QPoint(x, y);
    return out;
}

// A ring: changes on all four sides of the control's centre, along its middle, out to a little
// beyond its edges (a ring may sit around the control or just inside it).
bool ringAround(const QList<QPoint>& changes, const QRect& control)
{
    const QPoint c = control.center();
    // The middle bands reach a sixth of the size to each side of the centre. A 120x36 control at
    // (0, 0) has its centre at (59, 17), so across is 20 and down is 6: left needs a change at x
    // below 39 with y from 11 to 23, and top one at y below 11 with x from 39 to 79. One pixel is
    // enough for a side, but an underline alone gives only the bottom and is no ring.
    const int across = control.width() / 6, down = control.height() / 6;
    bool left = false, right = false, top = false, bottom = false;
    for (const QPoint& p : changes) {
        const bool middleRow = std::abs(p.y() - c.y()) <= down;
        const bool middleColumn = std::abs(p.x() - c.x()) <= across;
        left = left || (middleRow && p.x() < c.x() - across);
        right = right || (middleRow && p.x() > c.x() + across);
        top = top || (middleColumn && p.y() < c.y() - down);
        bottom = bottom || (middleColumn && p.y() > c.y() + down);
    }
    return left && right && top && bottom;
}

// Takes three drawings of the same screen: without the focus, with it from the keyboard, and with
// it from a pointer. The second must differ from the first in a ring, the third not at all near
// the control.
TEST_P(FocusRings, AControlFocusedByTheKeyboardIsDrawnWithItsRingAndByAPointerWithout)
{
    const RingCase& c = GetParam();
    Desktop* desktop = c.paired ? startPairedWith(phone, root.get(), tmp.path())
                                : startWithTheTestsPhone(phone, root.get(), tmp.path());
    ASSERT_NE(desktop, nullptr);
    // Qt gives a widget the focus only in the active window, so hasFocus() below depends on this.
    root->activateWindow();
    QWidget* control = c.reach(*this);
    ASSERT_NE(control, nullptr) << "the control on its screen";
    ASSERT_TRUE(control->isVisible());
    const QRect area(control->mapTo(root.get(), QPoint(0, 0)), control->size());
    // Room for a ring drawn outside the control: 100x30 at (20, 40) becomes 120x50 at (10, 30).
    const QRect around = area.adjusted(-10, -10, 10, 10);

    // Reaching the control may have left the focus on it or on a neighbour, and the ring would
    // then already be in the drawing the others are compared with.
    if (QWidget* had = QApplication::focusWidget()) had->clearFocus();
    const QImage unfocused = drawn();

    // A key pressed elsewhere says the keyboard is in use; then the control takes the focus as Tab gives it.
    QTest::keyClick(root.get(), Qt::Key_Shift);
    control->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(control->hasFocus());
    const QImage keyboard = drawn();
    const QList<QPoint> ring = changed(unfocused, keyboard, around);
    EXPECT_TRUE(ringAround(ring, area)) << c.name << ": " << ring.size() << " pixels changed around " << area.x() << ","
                                        << area.y() << " " << area.width() << "x" << area.height();

    // A pointer press anywhere says the pointer is in use: the same focus shows no ring.
    control->clearFocus();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // Sent straight to the root widget, so no hit test picks a child at that point and no control
    // is pressed by it.
    QApplication::sendEvent(root.get(), &press);
    control->setFocus(Qt::MouseFocusReason);
    const QImage pointer = drawn();
    const QList<QPoint> still = changed(unfocused, pointer, around);
    QRect where;
    // The smallest rectangle holding the changed pixels, for the failure message; joining a
    // rectangle to an empty one gives just that rectangle.
    for (const QPoint& p : still) where |= QRect(p, QSize(1, 1));
    EXPECT_TRUE(still.isEmpty()) << c.name << ": " << still.size() << " pixels changed within " << where.x() << ","
                                 << where.y() << " " << where.width() << "x" << where.height();
}

// A ring belongs to the member of the group that Tab can stop at, not to the group, so pressables
// outside the Tab order are passed over.
QWidget* tabStopOf(QWidget* group)
{
    for (auto* p : group->findChildren<verrin::VerrinPressable*>())
        if (p->focusPolicy() & Qt::TabFocus) return p;
    return nullptr;
}

// Each function starts from a freshly started program and returns the control without needing to
// focus it; the test sets and clears the focus itself. Names go into the test names, so they keep
// to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    ControlKinds, FocusRings,
    ::testing::Values(RingCase{"wizard_button", false,
                               [](FocusRings& t) -> QWidget* {
                                   auto* wizard = t.root->findChild<PairWizard*>();
                                   if (!wizard) return nullptr;
                                   // Waits for the saved preference to arrive, so that the wizard
                                   // does not change between the drawings that are compared.
                                   waitUntil([&] { return wizard->relayText().isEmpty(); }, 10000,
                                             "the saved empty relay");
                                   t.frames(30);
                                   return t.pressable(wizard, QStringLiteral("Show the pairing code"));
                               }},
                      RingCase{"segmented_tabs", true,
                               [](FocusRings& t) -> QWidget* {
                                   auto* tabs = t.list()->findChild<SectionTabs*>();
                                   return tabs ? tabStopOf(tabs) : nullptr;
                               }},
                      RingCase{"thread_header", true,
                               [](FocusRings& t) -> QWidget* {
                                   return t.thread()->findChild<QWidget*>(QStringLiteral("thread-heading"));
                               }},
                      RingCase{"message_list", true, [](FocusRings& t) -> QWidget* { return t.thread()->list(); }},
                      RingCase{"popover_row", true,
                               [](FocusRings& t) -> QWidget* {
                                   MessageView* messages = t.thread()->list();
                                   messages->setFocus(Qt::TabFocusReason);
                                   // End makes the last message current and Return opens its
                                   // popover, where the row is then looked up by label.
                                   t.key(messages, Qt::Key_End);
                                   t.key(messages, Qt::Key_Return);
                                   auto* popover = t.settledChild<MessagePopover>("the message's popover");
                                   return t.pressable(popover, QStringLiteral("Copy text"));
                               }},
                      RingCase{"scrolling_body", true,
                               [](FocusRings& t) -> QWidget* {
                                   AppShellState* shell = AppShell::maybeOf(t.list());
                                   if (!shell) return nullptr;
                                   shell->settings();
                                   auto* settings = t.settledChild<SettingsScreen>("the settings");
                                   // The settings may hold several scroll areas; the one wanted is
                                   // on the screen and can itself take the focus by Tab.
                                   for (auto* body : settings->findChildren<QScrollArea*>())
                                       if (body->isVisible() && (body->focusPolicy() & Qt::TabFocus)) return body;
                                   return nullptr;
                               }},
                      RingCase{"sheet_row", true,
                               [](FocusRings& t) -> QWidget* {
                                   ConversationListView* view = t.list()->list();
                                   view->setFocus(Qt::TabFocusReason);
                                   t.key(view, Qt::Key_Home);
                                   // The Menu key opens the menu of the current row, so Home has
                                   // to come first.
                                   t.key(view, Qt::Key_Menu);
                                   auto* sheet = t.settledChild<ChoiceSheet>("the row's menu");
                                   return t.pressable(sheet, QStringLiteral("Select"));
                               }}),
    NamedBy<&RingCase::name>());

}  // namespace focus_ring_test

namespace focus_ring_test {

// Every control Tab reaches on a screen, each drawn with a ring once the keyboard gives it the focus.
class ScreenRings : public DesktopEndToEnd {
protected:
    void SetUp() override
    {
        DesktopEndToEnd::SetUp();
        if (HasFatalFailure()) return;
        book.list = {conv(2, 2'000'000, {QStringLiteral("+15550102")}), conv(1, 1'000'000)};
        book.threads[2] = {msg(12, 1'000'012), msg(11, 1'000'011)};
        book.caps = {QStringLiteral("voice")};
        phone.answerWith([this](const PhoneRequest& r) {
            // Contact searches and voice requests are answered here, ahead of the book, which does
            // not see them. Everything else goes to the book, with its errors turned into empty
            // results.
            if (r.name == QLatin1String("searchContacts"))
                return PhoneAnswer::result(QVariantList{QVariantMap{{"name", "Ann Lee"}, {"address", "+15550101"}},
                                                        QVariantMap{{"name", "Bo Chen"}, {"address", "+15550102"}}});
            if (r.name == QLatin1String("voice")) return voiceAnswer(r, channels);
            const PhoneAnswer answer = book.serve(r);
            if (answer.kind == PhoneAnswer::Kind::Error) return PhoneAnswer::result(QVariant());
            return answer;
        });
    }

    // Starts the paired program, so a test calls it once and opens its screens from the state it
    // returns. Null means that the start failed or that no shell was found above the list.
    AppShellState* shell()
    {
        Desktop* desktop = startPairedWith(phone, root.get(), tmp.path());
        if (!desktop) return nullptr;
        root->activateWindow();
        ConversationsScreen* list = nullptr;
        waitUntil(
            [&] {
                frames(1);
                list = root->findChild<ConversationsScreen*>(QStringLiteral("conversations"));
                return list && list->shownRows().size() == 2;
            },
            10000, "the list");
        frames(30);
        return AppShell::maybeOf(list);
    }

    QImage drawn()
    {
        frames(30);
        return root->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    // The Tab stops within `screen` drawn without a ring when the keyboard focuses them.
    std::string ringless(QWidget* screen)
    {
        QStringList out;
        // The stops are all chosen before any is focused: focusing may scroll a control into view,
        // which would move the others while their positions are being checked.
        QList<QWidget*> stops;
        for (QWidget* w : screen->findChildren<QWidget*>()) {
            // A widget with a focus proxy hands the focus on to another widget, so it has no ring
            // of its own to look for.
            if (!(w->focusPolicy() & Qt::TabFocus) || w->focusProxy() || !w->isEnabled() || !w->isVisible()) continue;
            if (w->visibleRegion().isEmpty()) continue;
            // Shown whole, not under the navigation pill or a header that a list scrolls beneath.
            const QRect r(w->mapTo(root.get(), QPoint(0, 0)), w->size());
            bool whole = true;
            // Four points, each a pixel inside the middle of an edge: for 100x40 at (10, 20) they
            // are (59, 21), (59, 58), (11, 39) and (108, 39). The topmost widget at each must be
            // the control or something inside it. A point outside the window finds no widget, so a
            // control cut off there is left out too.
            for (const QPoint& edge : {QPoint(r.center().x(), r.top() + 1), QPoint(r.center().x(), r.bottom() - 1),
                                       QPoint(r.left() + 1, r.center().y()), QPoint(r.right() - 1, r.center().y())}) {
                QWidget* at = root->childAt(edge);
                whole = whole && at && (at == w || w->isAncestorOf(at));
            }
            if (whole) stops << w;
        }
        // With no stops the result would be an empty string, the same as when every ring is
        // present, so a screen that offers nothing to check must fail here.
        EXPECT_GT(stops.size(), 1) << "the screen's controls";
        for (QWidget* control : std::as_const(stops)) {
            // Focused from the keyboard (which brings it into view), then without the focus where
            // it stands: all that differs is the ring.
            QTest::keyClick(root.get(), Qt::Key_Shift);
            control->setFocus(Qt::TabFocusReason);
            const QImage keyboard = drawn();
            // Measured after the focus is given, because taking it may have scrolled the control
            // to a new place.
            const QRect area(control->mapTo(root.get(), QPoint(0, 0)), control->size());
            control->clearFocus();
            const QImage unfocused = drawn();
            // A list rings its current row, within it.
            const QList<QPoint> ring = changed(unfocused, keyboard, area.adjusted(-10, -10, 10, 10));
            QRect ringed;
            for (const QPoint& p : ring) ringed |= QRect(p, QSize(1, 1));
            // The changed pixels' own bounds stand in for the control. In a 300x600 list at (0,
            // 0), a ring on a 300x60 row from y 100 misses the list's middle band, y 199 to 399,
            // and fails the first test, but passes when measured against the row. The 16 pixel
            // minimum keeps something thin, such as a 2x20 text cursor, from passing as a row.
            const bool aroundRow = ringed.width() >= 16 && ringed.height() >= 16 && ringAround(ring, ringed);
            if (!ringAround(ring, area) && !aroundRow) {
                // A control may have no accessibility node, and then its name is left empty; the
                // class and object names still identify it.
                QAccessibleInterface* node = QAccessible::queryAccessibleInterface(control);
                out << QString::fromLatin1(control->metaObject()->className()) + QLatin1Char(' ')
                           + control->objectName() + QStringLiteral(" \"")
                           + (node ? node->text(QAccessible::Name) : QString()) + QLatin1Char('"');
            }
        }
        return out.join(QLatin1Char('\n')).toStdString();
    }

    PhoneBook book;
    QList<VoiceChannel> channels{VoiceChannel::make(QStringLiteral("Kitchen")),
                                 VoiceChannel::make(QStringLiteral("Garden"))};
};

// The three screens are opened in turn from one shell, and each search stays within the screen
// just opened. Comparing with an empty string makes a failure list the controls drawn without a
// ring, one to a line.
TEST_F(ScreenRings, EveryControlOfASettingsPaneTheVoicePageAndTheNewMessagePageShowsItsRing)
{
    AppShellState* app = shell();
    ASSERT_NE(app, nullptr);

    app->settings(QStringLiteral("voice"));
    auto* settings = settledChild<SettingsScreen>("the settings");
    EXPECT_EQ(ringless(settings), std::string()) << "the settings with the voice pane";

    VoiceScreen* page = voicePageWith(app, 2);
    EXPECT_EQ(ringless(page), std::string()) << "the voice page";

    auto* compose = composeWith(app, 2);
    EXPECT_EQ(ringless(compose), std::string()) << "the new message page";
}

}  // namespace focus_ring_test
