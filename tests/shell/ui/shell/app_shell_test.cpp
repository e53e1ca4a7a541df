// The app shell widget: the width table of its two layouts, the empty pane, how
// pages arrive in each layout, the call banner, the pill, the status line, the
// update banner and the end of the real conversation list, and the settings pages it holds.

#include "chat/list/list_view.h"
#include "shell/token_names.h"
#include "ui/shell/app_shell_fixture.h"

#include <QAccessible>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

using namespace velan;
using velan::test::drainEvents;

namespace {

// Runs a shell widget at chosen window widths and checks its geometry, visibility, text and
// recorded calls. A test usually calls sized() to pick the layout, acts through state() or a mouse
// click, lets time pass, then reads the shell. frames() stops partway through an animation, while
// settle() and drainEvents() let pending work finish, so assertions depend on which one ran before
// them. Options go in through build(), and the settings tests register a source that refers to
// their own locals and take it out again at the end.
class AppShellTest : public test::AppShellFixture {};

// A source of one section, `key`, whose page holds a field ("field") and a line
// ("line") that tells the watched theme; `built` counts its pages. Given a
// structure the page is bound: its line follows the theme itself, and it is tall
// enough to scroll.
SettingsSource themeLineSource(AppState& watched, int& built, const QString& key, const QString* structure)
{
    // The source refers to the caller's objects: `watched` and `built` by reference and
    // `structure` by pointer, with `key` alone copied. Those objects must outlive the registered
    // source. Because the pointer is followed when the section is asked for its pane, a caller can
    // assign a new string to `structure` later and have it seen.
    return {&watched, key, [&watched, &built, key, structure] {
                SettingsSection s;
                s.key = key;
                s.title = key;
                s.group = QStringLiteral("app");
                // Without a shape of its own the views show the theme: another theme is another shape.
                s.pane = [&watched, &built, structure](QWidget*, SettingsModel&) {
                    // The first argument is the shape of the page. With a null `structure` it is
                    // the theme, so going from "system" to "dark" is a new shape; with a structure
                    // of "one" it stays "one" through the same change.
                    return SettingsPane{PaneItem::views(structure ? *structure : watched.theme(), [&watched, &built,
                                                                                                   structure](QWidget*) {
                        // Counted inside the factory that makes the widgets, so the number tells a
                        // rebuild apart from a text change on the same widgets.
                        ++built;
                        auto* field = new QLineEdit();
                        field->setObjectName(QStringLiteral("field"));
                        auto* line = new QLabel(QStringLiteral("theme ") + watched.theme());
                        line->setObjectName(QStringLiteral("line"));
                        QList<QWidget*> views{field, line};
                        if (structure) {
                            // The label is the context object of the connection, so Qt drops it
                            // when the label is destroyed. Without that, a theme change after a
                            // rebuild would call into a deleted label.
                            QObject::connect(&watched, &AppState::changed, line, [line, &watched] {
                                line->setText(QStringLiteral("theme ") + watched.theme());
                            });
                            auto* tall = new QWidget();
                            // Far taller than the 640 unit window the tests use, which gives the
                            // scroll bar a range to keep its place in.
                            tall->setMinimumHeight(3000);
                            views << tall;
                        }
                        return views;
                    })};
                };
                return QList<SettingsSection>{s};
            }};
}

// The page's field that shows, of those built.
QLineEdit* shownField(QWidget* shell)
{
    QLineEdit* field = nullptr;
    // Pages replaced or covered may still be in the widget tree, so fields are filtered by
    // visibility relative to the shell. If several show, the last one found is taken; with none
    // the result is null.
    for (QLineEdit* f : shell->findChildren<QLineEdit*>(QStringLiteral("field")))
        if (f->isVisibleTo(shell)) field = f;
    return field;
}

// One row of the table: a window width, whether it counts as wide, and the expected width of the
// side column. In the narrow layout that column is as wide as the window.
struct WidthCase {
    int width;
    bool wide;
    int side;
};

TEST_F(AppShellTest, TheWidthTable)
{
    // 639 and 640 sit on the two sides of the layout switch. The wide rows fit a share of 40
    // percent held between 320 and 380: 900 gives 360, while 640 would give 256 and is raised to
    // 320, and 1200 would give 480 and is cut to 380.
    const WidthCase cases[] = {{639, false, 639}, {640, true, 320}, {800, true, 320}, {900, true, 360}, {1200, true, 380}};
    for (const WidthCase& c : cases) {
        SCOPED_TRACE(c.width);
        sized(c.width);
        // Checked first, because a window that did not take the width would make the numbers below
        // compare against the wrong layout.
        ASSERT_EQ(shell->width(), c.width);
        EXPECT_EQ(state().wide(), c.wide);
        // The list screen in the side column has to know the layout as well, so it is asked
        // separately from the state.
        EXPECT_EQ(AppShell::wideOf(screenOf(state().sideNavigator()->routes().first())), c.wide);
        EXPECT_EQ(shell->side()->geometry(), QRect(0, 0, c.side, 640));
        EXPECT_EQ(shell->rule()->isVisible(), c.wide);
        if (c.wide) {
            EXPECT_EQ(shell->rule()->geometry(), QRect(c.side, 0, 1, 640));
            // The rule takes the unit between the columns. At 900 the side ends at 360, the rule
            // stands at x 360 and the pane gets x 361 with a width of 539.
            EXPECT_EQ(shell->paneArea()->geometry(), QRect(c.side + 1, 0, c.width - c.side - 1, 640))
                << "the pane starts one unit right of the side column";
        } else {
            // In the narrow layout the pane covers the same rectangle as the side column, one
            // lying over the other, which is why an empty pane has to let presses through.
            EXPECT_EQ(shell->paneArea()->geometry(), QRect(0, 0, c.width, 640));
        }
    }
    EXPECT_DOUBLE_EQ(AppShell::sideWidth(800), 320);
    EXPECT_DOUBLE_EQ(AppShell::sideWidth(900), 360);
    EXPECT_DOUBLE_EQ(AppShell::sideWidth(1200), 380);
}

TEST_F(AppShellTest, AnEmptyPaneIsTheMarkWhenWideAndNothingWhenNarrow)
{
    sized(1000);
    auto* empty = shell->paneBase()->findChild<QWidget*>(QStringLiteral("shell-empty"));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isVisible());
    QStringList texts;
    for (auto* text : empty->findChildren<ClampedText*>()) texts << text->text();
    EXPECT_EQ(texts, (QStringList{"Choose a conversation", "Or start a new chat from the bar under the list."}));
    // Beside the list the pane covers nothing, so it keeps its mouse events.
    EXPECT_FALSE(shell->paneArea()->testAttribute(Qt::WA_TransparentForMouseEvents));

    sized(500);
    EXPECT_FALSE(shell->paneBase()->findChild<QWidget*>(QStringLiteral("shell-empty")));
    EXPECT_TRUE(shell->paneArea()->testAttribute(Qt::WA_TransparentForMouseEvents))
        << "presses reach the list under an empty narrow pane";
    const QPoint middle(250, 320);
    // QWidget::childAt skips widgets that are transparent for mouse events, so it answers with
    // what a press would reach. The point is the centre of the 500 by 640 shell, where the pane
    // lies over the list.
    EXPECT_TRUE(shell->side()->isAncestorOf(shell->childAt(middle))) << "the list takes what lands on it";
}

TEST_F(AppShellTest, AShellGivenItsOwnEmptyPaneShowsIt)
{
    // The factory travels in the options, so it has to be set before build(). It receives the
    // parent and creates the view under it, which is how the label is later found below the pane's
    // base.
    AppShell::Options options;
    options.empty = [](QWidget* parent) {
        auto* view = new QLabel(QStringLiteral("Paired with Pixel"), parent);
        view->setObjectName(QStringLiteral("desk-empty"));
        return view;
    };
    build(options);
    sized(1000);
    auto* label = shell->paneBase()->findChild<QLabel*>(QStringLiteral("desk-empty"));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), QStringLiteral("Paired with Pixel"));
}

TEST_F(AppShellTest, NarrowPanePagesSlideOverTheListAndHideIt)
{
    sized(500);
    state().contacts();
    // Stops while the page is still on its way. Reading the position after settle() would find x
    // at 0 and say nothing about the direction it came from.
    frames(4);
    Route* route = state().paneRoute();
    ASSERT_TRUE(route);
    EXPECT_GT(route->page()->x(), 0) << "sliding in from the right";
    EXPECT_FALSE(shell->sideHidden()) << "the list shows while the page comes in";
    EXPECT_FALSE(PaneRoot::beside(screenOf(route)));
    ASSERT_TRUE(screenOf(route));
    EXPECT_TRUE(static_cast<VelanPage*>(screenOf(route))->backArrow()) << "a narrow pane page has its back arrow";
    settle(400);
    EXPECT_EQ(route->page()->x(), 0);
    // The list is hidden once the page fully covers it, not when the slide starts, or the
    // uncovered part of the column would be blank during the animation.
    EXPECT_TRUE(shell->sideHidden());
    EXPECT_FALSE(shell->side()->isVisible());
    // The covered list screen carries a header cover while a page lies over it. It has to be gone
    // again after the page has slid out, as checked at the end.
    EXPECT_TRUE(HeaderCover::of(screenOf(state().sideNavigator()->routes().first())));

    state().close();
    // Two frames after close() the page is still leaving, and the list must already be visible
    // behind it.
    frames(2);
    EXPECT_TRUE(shell->side()->isVisible()) << "visible again while the page slides out";
    settle(400);
    EXPECT_FALSE(HeaderCover::of(screenOf(state().sideNavigator()->routes().first())));
}

TEST_F(AppShellTest, WidePanePagesFadeInBesideTheList)
{
    sized(1000);
    state().contacts();
    Route* route = state().paneRoute();
    ASSERT_TRUE(route);
    frames(5);  // 80 of 260 ms: 0.31 of the way, opacity 0.31 / 0.55
    EXPECT_EQ(route->page()->x(), 0);
    // 80 / 260 is 0.308, and divided by 0.55 that is about 0.56. One frame of 16 ms moves the
    // value by about 0.11, so a tolerance of 0.05 still notices a fade that is a whole frame early
    // or late.
    EXPECT_NEAR(route->pose().opacity, (80.0 / 260.0) / 0.55, 0.05);
    settle(400);
    EXPECT_DOUBLE_EQ(route->pose().opacity, 1.0);
    EXPECT_TRUE(PaneRoot::beside(screenOf(route)));
    EXPECT_FALSE(static_cast<VelanPage*>(screenOf(route))->backArrow()) << "no back arrow beside the list";
    EXPECT_FALSE(shell->sideHidden());
}

TEST_F(AppShellTest, TheCallBannerStepsAsideForTheVoiceScreenAndNarrowPages)
{
    std::function<void()> tap;
    // The factory passes its tap callback out to the test, which calls it directly. The banner can
    // then be a plain widget without mouse handling; the fixed height gives it an extent to
    // compare with the pill.
    ShellScreens::current().callBanner = [&tap](QWidget* parent, std::function<void()> onTap) {
        auto* banner = new QWidget(parent);
        banner->setFixedHeight(40);
        tap = std::move(onTap);
        return banner;
    };
    sized(1000);
    QWidget* banner = shell->callBanner();
    ASSERT_TRUE(banner);
    EXPECT_TRUE(banner->isVisible());
    // Above the pill, which stands at 0.8 of its size.
    EXPECT_LT(banner->geometry().bottom(), shell->pillHolder()->geometry().top());

    state().contacts();
    settle(600);
    EXPECT_TRUE(banner->isVisible()) << "wide: beside an open pane page";
    tap();
    settle(600);
    EXPECT_EQ(state().showing(), QStringLiteral("voice")) << "tapping the banner opens the voice screen";
    EXPECT_FALSE(banner->isVisible());

    // The voice screen is still open here. Opening contacts replaces it, so the banner staying
    // hidden is now due to the narrow pane page and not to the voice screen.
    sized(500);
    state().contacts();
    settle(600);
    EXPECT_FALSE(banner->isVisible()) << "narrow: hidden under a pane page";
    state().close();
    settle(600);
    EXPECT_TRUE(banner->isVisible());
}

TEST_F(AppShellTest, ThePillStandsSmallAtTheBottomAndFollowsTheBadge)
{
    sized(1000);
    const QRect side = shell->side()->geometry();
    const QRect pill = shell->pillHolder()->geometry();
    // The holder is laid out at the reduced size instead of being full width with a smaller
    // drawing in it: a column of 380 gives a holder of 304.
    EXPECT_EQ(pill.width(), qRound(side.width() * 0.8));
    // QRect::center works in whole units, so an odd and an even width can differ by one although
    // both are centred.
    EXPECT_NEAR(pill.center().x(), side.center().x(), 1);
    EXPECT_EQ(pill.bottom(), side.bottom());
    EXPECT_EQ(shell->pill()->scale(), 0.8);
    const double ring = tokens()->len(velan::token::ring);
    EXPECT_EQ(shell->pill()->ring(QStringLiteral("messages"))->button()->width(), qRound(ring * 0.8));
    // With nothing archived there is no badge widget at all, so code that reads badge() has to
    // expect null. Setting the count to 4 creates one after the events have been handled.
    EXPECT_EQ(shell->pill()->ring(QStringLiteral("archive"))->badge(), nullptr);

    state().archiveBadge().setValue(4);
    drainEvents();
    QWidget* badge = shell->pill()->ring(QStringLiteral("archive"))->badge();
    ASSERT_TRUE(badge);

    QTest::mouseClick(shell->pill()->ring(QStringLiteral("contacts"))->button(), Qt::LeftButton);
    settle(600);
    EXPECT_EQ(state().showing(), QStringLiteral("contacts"));
    EXPECT_EQ(shell->pill()->current(), QStringLiteral("contacts"));
}

TEST_F(AppShellTest, TheNarrowSettingsListFadesThePillOut)
{
    sized(500);
    EXPECT_EQ(AppShell::pillRoom(shell->side()), NavPill::clearance(*tokens()));
    EXPECT_FALSE(AppShell::railOf(shell->side()));
    state().settings();
    frames(3);
    // Presses pass through the pill within the first frames of the fade, before it is fully gone.
    // Otherwise a fading pill would still take clicks meant for the list under it.
    EXPECT_TRUE(shell->pillHolder()->testAttribute(Qt::WA_TransparentForMouseEvents));
    settle(400);
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(shell->pillHolder()->graphicsEffect());
    ASSERT_TRUE(fade);
    EXPECT_DOUBLE_EQ(fade->opacity(), 0.0);
    state().home();
    settle(400);
    // Back at the start the effect is removed, not left at full opacity, because a graphics effect
    // makes Qt draw the widget through an extra buffer on each repaint.
    EXPECT_FALSE(shell->pillHolder()->graphicsEffect());
    EXPECT_FALSE(shell->pillHolder()->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST_F(AppShellTest, TheListShowsTheStatusLineItIsGiven)
{
    // Created without a parent and handed over through the options. The shell places it inside the
    // list, so its ancestor changes when the shell is built.
    auto* waiting = new QLabel(QStringLiteral("Waiting for your phone"));
    AppShell::Options options;
    options.status = waiting;
    build(options);
    sized(1000);
    QWidget* list = screenOf(state().sideNavigator()->routes().first());
    EXPECT_EQ(AppShell::statusOf(list), waiting);
    EXPECT_TRUE(list->isAncestorOf(waiting));
    EXPECT_TRUE(waiting->isVisible());

    auto* connected = new QLabel(QStringLiteral("Connected"));
    shell->setStatus(connected);
    drainEvents();
    EXPECT_TRUE(list->isAncestorOf(connected));
    EXPECT_FALSE(list->isAncestorOf(waiting));
    // A replaced status widget leaves the list but is not destroyed by the shell; it is the
    // caller's to delete again. If the shell deleted it as well, this line would free it twice.
    // The same holds for `connected` after setStatus(nullptr).
    delete waiting;
    shell->setStatus(nullptr);
    EXPECT_EQ(AppShell::statusOf(list), nullptr);
    EXPECT_FALSE(list->isAncestorOf(connected));
    delete connected;
}

// What assistive tools read of a widget and everything in it.
QStringList spokenNames(QWidget* widget)
{
    QStringList out;
    std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* node, int depth) {
        // The depth limit ends the walk even if the accessibility tree loops back on itself. The
        // null check also covers a widget that has no interface.
        if (!node || depth > 64) return;
        // An invisible node adds no name, but its children are still walked, so hiding has to be
        // reported by each node itself.
        if (!node->state().invisible && !node->text(QAccessible::Name).isEmpty()) out << node->text(QAccessible::Name);
        for (int i = 0; i < node->childCount(); ++i) walk(node->child(i), depth + 1);
    };
    walk(QAccessible::queryAccessibleInterface(widget), 0);
    return out;
}

// A version staged by the updater shows on the list the program shows, and "Update now" installs it.
TEST_F(AppShellTest, TheListShowsAStagedUpdateAndItsButtonInstallsIt)
{
    sized(1000);
    ConversationsScreen* conversations = list();
    ASSERT_TRUE(conversations);
    // The side column is narrower than 24rem: the short line.
    const QString line = QStringLiteral("1.3 is ready to install");
    // Taken before the update is added, so finding the line later proves that the update brought
    // it.
    EXPECT_FALSE(spokenNames(conversations).contains(line));

    Sms::instance().updates().add(UpdateState::from({{"phase", "ready"}, {"available", "1.3"}}));
    settle(400);
    const QStringList spoken = spokenNames(conversations);
    EXPECT_TRUE(spoken.contains(line)) << spoken.join(u'|').toStdString();
    EXPECT_TRUE(spoken.contains(QStringLiteral("Update now")));
    auto* card = conversations->findChild<UpdateCard*>();
    ASSERT_TRUE(card);
    ASSERT_TRUE(card->action());
    // The card is nested deeper than the list screen, so its corner is mapped into the screen's
    // coordinates before it is compared with the header. A height above zero shows that the card
    // has really opened.
    const QRect shown(card->card()->mapTo(conversations, QPoint()), card->card()->size());
    EXPECT_GT(shown.height(), 0);
    EXPECT_LE(shown.bottom(), conversations->header()->mapTo(conversations, QPoint()).y()) << "above the header";
    QTest::mouseClick(card->action(), Qt::LeftButton);
    drainEvents();
    EXPECT_EQ(calls->count(QStringLiteral("updateInstall")), 1);

    // The archived list has none of its own: the banner shows on the main list only.
    state().go(QStringLiteral("archive"));
    settle(400);
    ASSERT_TRUE(state().archiveRoute());
    EXPECT_EQ(state().archiveRoute()->page()->findChild<UpdateCard*>(), nullptr);
    EXPECT_FALSE(spokenNames(state().archiveRoute()->page()).contains(QStringLiteral("Update now")));
}

// Scrolled to its end, the list shows its last conversation whole above the pill floating over it.
TEST_F(AppShellTest, TheLastConversationScrollsClearOfThePill)
{
    calls->on("conversationsPage").answerWith([](const test::FakeCalls::Call& call) {
        QVariantList items;
        // Ids run from 30 down to 1 and dates grow by a minute per id, so the newest comes first
        // and Person 1 is last. A request for archived conversations fails the loop condition at
        // once and gets an empty list.
        for (qint64 id = 30; id >= 1 && !call.arg("archived").toBool(); --id) {
            const QVariantMap person{{"address", QStringLiteral("+1555%1").arg(id, 7, 10, QChar('0'))},
                                     {"name", QStringLiteral("Person %1").arg(id)}};
            items.append(QVariantMap{{"id", id},
                                     {"date", qint64(1'700'000'000'000) + id * 60'000},
                                     {"people", QVariantList{person}},
                                     {"snippet", QStringLiteral("text %1").arg(id)}});
        }
        return QVariant(QVariantMap{{"items", items}});
    });
    for (const int width : {500, 1000}) {
        SCOPED_TRACE(width);
        sized(width);
        ASSERT_TRUE(list());
        ConversationListView* view = list()->list();
        // The view can hold items of other kinds, so the last index is not taken for granted; the
        // loop keeps the last item that is a conversation.
        int last = -1;
        for (int i = 0; i < view->count(); ++i)
            if (view->item(i).kind == ListItem::Kind::conversation) last = i;
        ASSERT_GE(last, 0);
        ASSERT_EQ(view->shownTexts(last).value(0), QStringLiteral("Person 1"));
        // Rows are shaped as they come near: the end is where the scroll stops once they all are.
        QScrollBar* bar = view->verticalScrollBar();
        // Each jump to the end can shape more rows and move the maximum further down, so the jump
        // is repeated until the two agree. Ten tries bound the loop, and the assertion below fails
        // if the end is still moving.
        for (int tries = 0; tries < 10 && bar->value() != bar->maximum(); ++tries) {
            bar->setValue(bar->maximum());
            settle(100);
        }
        bar->setValue(bar->maximum());
        settle(100);
        ASSERT_GT(bar->maximum(), 0) << "a list long enough to scroll";
        ASSERT_EQ(bar->value(), bar->maximum());

        const QRectF row = view->itemRect(last);
        // The row is known in viewport coordinates and the pill in its parent's, so both are
        // mapped to the window. The height is added after the mapping, in floating point, to avoid
        // losing a fraction of a unit.
        const double rowBottom = view->viewport()->mapTo(window.get(), row.topLeft()).y() + row.height();
        const double pillTop = shell->pillHolder()->mapTo(window.get(), QPointF()).y();
        const double sideBottom = shell->side()->mapTo(window.get(), QPointF(0, shell->side()->height())).y();
        EXPECT_LE(rowBottom, pillTop) << "the last row ends above the pill";
        EXPECT_LE(rowBottom, sideBottom - AppShell::pillRoom(shell->side())) << "and clear of all the room it takes";
        // The lower bound keeps the test from passing when the row is scrolled much too far up.
        // With rows 70 high, the last one must end less than 140 above the top of the pill.
        EXPECT_GT(rowBottom, pillTop - 2 * row.height()) << "the last row shows at the end";
    }
}

TEST_F(AppShellTest, TheManualUpdateCardLeadsToTheUpdatesPage)
{
    sized(1000);
    ASSERT_TRUE(list());
    // The card widget is already there with no update to show, so its presence proves nothing;
    // isShown() is what tells whether it is open.
    auto* card = list()->findChild<UpdateCard*>();
    ASSERT_TRUE(card);
    // An update that is available but cannot be installed here changes the button: it explains the
    // manual way and opens the settings section instead of calling the updater.
    Sms::instance().updates().add(UpdateState::from(
        {{"phase", "available"}, {"available", "1.3"}, {"canInstall", false}, {"error", "The copy is read-only."}}));
    settle(400);
    ASSERT_TRUE(card->isShown());
    ASSERT_TRUE(card->action());
    EXPECT_EQ(card->action()->label(), QStringLiteral("How to update"));
    QTest::mouseClick(card->action(), Qt::LeftButton);
    settle(600);
    EXPECT_EQ(state().showing(), QStringLiteral("settings"));
    EXPECT_EQ(state().sectionShown().value(), QStringLiteral("mac-updates"));
    EXPECT_EQ(calls->count(QStringLiteral("updateCheck")), 0) << "no check the updater would ignore";
}

TEST_F(AppShellTest, ThePaneObserversHearEveryPageThatComesUp)
{
    sized(1000);
    // Building and sizing the shell may already have made such calls, so the test counts from here
    // and expects one more after each step.
    const int before = calls->count(QStringLiteral("updatePage"));
    state().contacts();
    drainEvents();
    EXPECT_EQ(calls->count(QStringLiteral("updatePage")), before + 1);
    state().compose();  // replaces: a push, the removal is not counted
    drainEvents();
    EXPECT_EQ(calls->count(QStringLiteral("updatePage")), before + 2);
    state().close();  // uncovers the pane's base
    drainEvents();
    EXPECT_EQ(calls->count(QStringLiteral("updatePage")), before + 3);
}

TEST_F(AppShellTest, ASettingsPageFollowsWhatItWatchesButNotWhileSomethingInItHasTheKeyboard)
{
    AppState watched;
    int built = 0;
    const SettingsSource live = themeLineSource(watched, built, QStringLiteral("live"), nullptr);
    SettingsSources::add(live, false, {&watched});
    sized(1000);
    state().settings(QStringLiteral("live"));
    settle(600);
    ASSERT_EQ(headingOn(state().paneRoute()), QStringLiteral("live"));
    // Looks the label up anew on each call, since a rebuild replaces it and a kept pointer could
    // refer to the old one.
    auto line = [this] {
        QLabel* shown = nullptr;
        for (QLabel* l : shell->findChildren<QLabel*>(QStringLiteral("line")))
            if (l->isVisibleTo(shell)) shown = l;
        return shown ? shown->text() : QString();
    };
    EXPECT_EQ(line(), QStringLiteral("theme system"));

    watched.setTheme(QStringLiteral("dark"));
    settle(100);
    EXPECT_EQ(line(), QStringLiteral("theme dark"));

    QLineEdit* field = shownField(shell);
    ASSERT_TRUE(field);
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("192.168"));
    // The earlier change to "dark" has already rebuilt the page, so the count is compared with its
    // value at this moment and not with 1.
    const int before = built;
    watched.setTheme(QStringLiteral("light"));
    settle(100);
    EXPECT_EQ(built, before) << "typing is never thrown away";
    EXPECT_EQ(field->text(), QStringLiteral("192.168"));

    // The change to "light" was held back, not dropped. Losing the focus is what lets the waiting
    // rebuild run, with no further theme change needed.
    field->clearFocus();
    settle(100);
    EXPECT_EQ(line(), QStringLiteral("theme light")) << "rebuilt once the keyboard went elsewhere";
    // The source still refers to `watched` and `built`, which end with this function, so it has to
    // leave the registry first.
    SettingsSources::remove(live);
}

// A bound page (one that says its structure) is built once: what it shows
// follows on the same widgets, so the field being typed in keeps its caret and
// selection and the page its scroll place; a change of structure builds it again.
TEST_F(AppShellTest, ABoundSettingsPageStaysAndFollowsWhileAFieldHasTheKeyboard)
{
    AppState watched;
    int built = 0;
    QString structure = QStringLiteral("one");
    const SettingsSource live = themeLineSource(watched, built, QStringLiteral("bound"), &structure);
    SettingsSources::add(live, false, {&watched});
    sized(1000);
    state().settings(QStringLiteral("bound"));
    settle(600);
    ASSERT_EQ(headingOn(state().paneRoute()), QStringLiteral("bound"));
    ASSERT_EQ(built, 1);
    QLineEdit* field = shownField(shell);
    ASSERT_TRUE(field);
    QScrollArea* scroll = nullptr;
    // Climbs from the field to the nearest scroll area around it, which is the one that holds the
    // page's place.
    for (QWidget* w = field; w && !scroll; w = w->parentWidget()) scroll = qobject_cast<QScrollArea*>(w);
    ASSERT_TRUE(scroll);
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("192.168.1.20"));
    // Starts at index 4 and takes 3 characters: after "192." that is "168". A rebuild, or setting
    // the text again, would lose this selection.
    field->setSelection(4, 3);
    scroll->verticalScrollBar()->setValue(40);
    // Kept as a pointer so that the same widget can be recognised after the theme change, which
    // equal text alone would not prove.
    auto* line = shell->findChild<QLabel*>(QStringLiteral("line"));

    watched.setTheme(QStringLiteral("dark"));
    settle(100);
    EXPECT_EQ(built, 1);
    EXPECT_EQ(shell->findChild<QLabel*>(QStringLiteral("line")), line);
    EXPECT_EQ(line->text(), QStringLiteral("theme dark"));
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(field->selectionStart(), 4);
    EXPECT_EQ(field->selectedText(), QStringLiteral("168"));
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 40);

    // Another structure: the page is built again, once the keyboard is elsewhere.
    structure = QStringLiteral("two");
    watched.setTheme(QStringLiteral("light"));
    field->clearFocus();
    settle(100);
    EXPECT_EQ(built, 2);
    SettingsSources::remove(live);
}

}  // namespace
