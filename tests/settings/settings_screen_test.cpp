// The settings list and the section pages in the shell: wide and narrow, the
// search, a sought row lit, a section that went, and rows that follow the model.

#include "components/switch.h"
#include "phone_build.h"
#include "plugins/plugin_registry.h"
#include "settings/kit/pane_body.h"
#include "settings/kit/pane_view.h"
#include "settings/kit/settings_rows.h"
#include "settings/settings_screen.h"
#include "shell/ui/common/page.h"
#include "shell/ui/common/text.h"
#include "ui/shell/app_shell_fixture.h"

#include <QAccessible>
#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <algorithm>

using namespace velan;
using namespace velan::test;

namespace {

// Opens the settings in a shell at a chosen width, about 1000 for list and section side by side
// and 420 for the list alone, and checks what both show. The fixture adds a section of its own,
// "rows", with thirty numbered rows and one switch, whose texts come from the model. A test moves
// through state(), by go() for the list or settings() for one section, lets the shell settle, and
// only then looks up the widgets. Sections are registered through static calls, so what a test
// adds must be taken out again.
class SettingsScreenTest : public AppShellFixture {
protected:
    SettingsScreenTest()
    {
        startSettingsScreens();
        SettingsSources::setOwn({});  // the tests' sections alone, and this one with rows
        SettingsSources::add(rowsSource());
    }

    ~SettingsScreenTest() override
    {
        // The window goes first, so no screen is still showing the section when its source is
        // removed.
        window.reset();
        SettingsSources::remove(rowsSource());
    }

    // Called once to add the source and again to remove it, so both calls must give the same prefs
    // and the same "rows" key.
    SettingsSource rowsSource()
    {
        return {&prefs, QStringLiteral("rows"), [this] {
                    SettingsSection s;
                    s.key = QStringLiteral("rows");
                    s.title = QStringLiteral("Many rows");
                    s.group = QStringLiteral("look");
                    s.icon = &icons::settings;
                    // Reads the theme each time it is asked, so a changed theme shows in the list
                    // as "Theme dark".
                    s.summary = [](const SettingsModel& m) { return QStringLiteral("Theme ") + m.state().theme(); };
                    // Gives the same number and kinds of items whatever the model holds; only the
                    // switch's text and value differ. That lets the page update in place when the
                    // model changes.
                    s.pane = [](QWidget*, SettingsModel& m) {
                        QList<PaneItem> rows;
                        for (int i = 0; i < 30; ++i) rows << PaneItem::row(&icons::settings, QStringLiteral("Row %1").arg(i));
                        // The callback keeps a reference to the model's state, so that state has
                        // to outlive the page.
                        rows << PaneItem::toggle(&icons::settings, QStringLiteral("Effects"), m.state().theme(),
                                                 m.state().effects(), [&state = m.state()](bool on) { state.setEffects(on); });
                        return SettingsPane{PaneItem::card(QStringLiteral("Rows"), rows)};
                    };
                    return QList<SettingsSection>{s};
                }};
    }

    SettingsScreen* list() { return shell->findChild<SettingsScreen*>(); }
    // Several section screens can exist at once, so this takes the one not hidden within the
    // shell. isVisibleTo() looks only at the widgets up to the shell, not at whether the window
    // itself is on screen. Null when no section is open.
    SettingsSectionScreen* sectionScreen()
    {
        for (auto* screen : shell->findChildren<SettingsSectionScreen*>())
            if (screen->isVisibleTo(shell)) return screen;
        return nullptr;
    }
    QStringList rowTitles()
    {
        QStringList out;
        for (SettingsSectionRow* row : list()->rows()) out << row->title();
        return out;
    }
    // Sends real key events, so the search runs as it does for a user. The text goes in at the
    // cursor and adds to what is there, so call clear() between two searches. A missing field ends
    // only this helper, not the test that called it.
    void type(const QString& text)
    {
        auto* field = list()->findChild<QLineEdit*>();
        ASSERT_TRUE(field);
        field->setFocus();
        QTest::keyClicks(field, text);
        settle(100);
    }
    void clear()
    {
        auto* field = list()->findChild<QLineEdit*>();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        settle(100);
    }
};

// No section is asked for, yet the wide shell picks "phone" by itself, so the right side is never
// empty.
TEST_F(SettingsScreenTest, AWideShellShowsTheFirstSectionBesideTheList)
{
    sized(1000);
    state().go(QStringLiteral("settings"));
    settle(800);
    ASSERT_TRUE(list());
    EXPECT_EQ(state().sectionShown().value(), QStringLiteral("phone")) << "the first shown section";
    ASSERT_TRUE(sectionScreen());
    EXPECT_TRUE(qobject_cast<SectionPage*>(sectionScreen()->shown()));
    QStringList selected;
    for (SettingsSectionRow* row : list()->rows()) {
        EXPECT_FALSE(row->hasChevron()) << row->title().toStdString();
        // Every selected row is gathered, not just the first, so the comparison below also fails
        // if two rows are selected at once.
        if (row->isSelected()) selected << row->key();
    }
    EXPECT_EQ(selected, QStringList{"phone"});
    EXPECT_FALSE(rowTitles().contains(QStringLiteral("Hidden"))) << "its predicate says no";
    EXPECT_FALSE(rowTitles().contains(QStringLiteral("Phone only")));
}

TEST_F(SettingsScreenTest, TheSectionsMoveWithTheArrowsOpenWithEnterAndReadAsButtons)
{
    sized(1000);
    state().go(QStringLiteral("settings"));
    settle(800);
    ASSERT_TRUE(list());
    QList<SettingsSectionRow*> rows;
    for (SettingsSectionRow* row : list()->rows())
        if (row->isVisible()) rows << row;
    // Sorted by their height on the screen, so that rows[1] is the row just under rows[0] whatever
    // order rows() gives.
    std::sort(rows.begin(), rows.end(), [](const QWidget* a, const QWidget* b) {
        return a->mapToGlobal(QPoint(0, 0)).y() < b->mapToGlobal(QPoint(0, 0)).y();
    });
    ASSERT_GE(rows.size(), 3);
    rows[0]->setFocus(Qt::TabFocusReason);
    // Each key goes to whichever widget has the focus at that moment, so a lost focus shows up at
    // the next step. Something must already have the focus, which is why rows[0] gets it first.
    auto key = [&](Qt::Key k) {
        QTest::keyClick(QApplication::focusWidget(), k);
        settle(100);
    };
    key(Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), rows[1]);
    key(Qt::Key_End);
    EXPECT_EQ(QApplication::focusWidget(), rows.last());
    key(Qt::Key_Home);
    EXPECT_EQ(QApplication::focusWidget(), rows[0]);
    key(Qt::Key_Down);
    // The interface belongs to Qt's accessibility cache and must not be deleted here.
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(rows[1]);
    EXPECT_EQ(node->role(), QAccessible::Button);
    EXPECT_EQ(node->text(QAccessible::Name), rows[1]->title());
    EXPECT_EQ(node->text(QAccessible::Description), rows[1]->summary());
    EXPECT_TRUE(node->state().focused);
    key(Qt::Key_Return);
    EXPECT_EQ(state().sectionShown().value(), rows[1]->key()) << "Enter opens the section";

    // Pressing the row of the section already open leaves it open; the press is not a toggle.
    node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    settle(100);
    EXPECT_EQ(state().sectionShown().value(), rows[1]->key());
}

// Unlike the wide shell, a narrow one has no room beside the list, so nothing is opened or
// selected until the user picks a section.
TEST_F(SettingsScreenTest, ANarrowShellShowsOnlyTheListWithChevrons)
{
    sized(420);
    state().go(QStringLiteral("settings"));
    settle(800);
    ASSERT_TRUE(list());
    EXPECT_FALSE(state().sectionShown().value());
    EXPECT_FALSE(sectionScreen());
    // Without this check an empty list would pass the loop below without testing anything.
    ASSERT_FALSE(list()->rows().isEmpty());
    for (SettingsSectionRow* row : list()->rows()) {
        EXPECT_TRUE(row->hasChevron());
        EXPECT_FALSE(row->isSelected());
    }
}

TEST_F(SettingsScreenTest, ASearchReplacesTheListAndClearingItBringsItBack)
{
    sized(1000);
    state().go(QStringLiteral("settings"));
    settle(800);
    const QStringList grouped = rowTitles();

    // "row" and "2" must each begin a word, so "Row 2" and "Row 20" to "Row 29" match while "Row
    // 12" does not. The hits keep the order of the rows, which puts "Row 2" first.
    type(QStringLiteral("row 2"));
    EXPECT_EQ(rowTitles().first(), QStringLiteral("Row 2"));
    EXPECT_EQ(list()->rows().first()->summary(), QStringLiteral("Many rows")) << "a row hit names its section";
    EXPECT_FALSE(list()->rows().first()->isSelected());
    EXPECT_FALSE(list()->rows().first()->hasChevron());

    clear();
    // Two exclamation marks hold no letter or digit, so there is no word to look for and nothing
    // can match.
    type(QStringLiteral("!!"));
    ASSERT_TRUE(list()->nothing()->isVisibleTo(list()));
    EXPECT_EQ(list()->nothing()->text(), QStringLiteral("Nothing called “!!”."));
    EXPECT_TRUE(list()->rows().isEmpty());

    clear();
    EXPECT_FALSE(list()->nothing()->isVisibleTo(list()));
    // The same titles in the same order as before the first search, so the groups came back whole.
    EXPECT_EQ(rowTitles(), grouped);
    EXPECT_EQ(state().sectionShown().value(), QStringLiteral("phone")) << "the selection as it was";
}

// The second argument to settings() is the title of the row to find. The window is only 500 high,
// so "Row 25" starts out below the visible part.
TEST_F(SettingsScreenTest, ASoughtRowIsScrolledToAndLit)
{
    sized(1000, 500);
    state().settings(QStringLiteral("rows"), QStringLiteral("Row 25"));
    frames(4);
    // With no section screen the page becomes null, and the check below reports it instead of the
    // test crashing.
    auto* page = qobject_cast<SectionPage*>(sectionScreen() ? sectionScreen()->shown() : nullptr);
    ASSERT_TRUE(page);
    SettingRow* sought = nullptr;
    for (SettingRow* row : page->findChildren<SettingRow*>())
        if (row->options().title == QLatin1String("Row 25")) sought = row;
    ASSERT_TRUE(sought);
    settle(100);
    EXPECT_TRUE(sought->mark()->isLit());
    // The bar starts at 0, so any larger value means the page was scrolled down.
    EXPECT_GT(page->scroll()->verticalScrollBar()->value(), 0);
}

// A section opened from elsewhere brings its list row into view in a list
// taller than the window.
TEST_F(SettingsScreenTest, TheSelectedRowIsBroughtIntoTheListsView)
{
    // Thirty sections with empty panes, keyed "many-0" to "many-29"; only their rows in the list
    // matter here.
    const SettingsSource many{&prefs, QStringLiteral("many"), [] {
                                  QList<SettingsSection> out;
                                  for (int i = 0; i < 30; ++i) {
                                      SettingsSection s;
                                      s.key = QStringLiteral("many-%1").arg(i);
                                      s.title = QStringLiteral("Section %1").arg(i);
                                      s.group = QStringLiteral("look");
                                      s.icon = &icons::settings;
                                      s.pane = [](QWidget*, SettingsModel&) { return SettingsPane{}; };
                                      out << s;
                                  }
                                  return out;
                              }};
    SettingsSources::add(many);
    sized(1000, 520);
    state().go(QStringLiteral("settings"));
    settle(800);
    ASSERT_TRUE(list());
    QScrollArea* scroll = list()->findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    // The starting point: the list is at its top, so a later value above 0 can only come from
    // opening the section.
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);

    // Opens the section through the state and not by a click on its row, so the list has to find
    // and show the row itself.
    state().settings(QStringLiteral("many-27"));
    frames(4);
    settle(400);
    SettingsSectionRow* row = nullptr;
    for (SettingsSectionRow* r : list()->rows())
        if (r->key() == QLatin1String("many-27")) row = r;
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->isSelected());
    EXPECT_GT(scroll->verticalScrollBar()->value(), 0);
    // The row's place in the scrolled content, less what is scrolled away, is its place in the
    // view: a row at 1500 with the bar at 1200 stands 300 from the top. The two checks below want
    // the whole row in view, not just an edge of it.
    const int top = row->mapTo(scroll->widget(), QPoint(0, 0)).y() - scroll->verticalScrollBar()->value();
    EXPECT_GE(top, 0);
    EXPECT_LE(top + row->height(), scroll->viewport()->height());
    // The fixture's destructor removes only its own "rows" source, so this one is removed here.
    SettingsSources::remove(many);
}

// Coming back to the program asks the phone for the values again.
TEST_F(SettingsScreenTest, ReturningToTheForegroundRefreshesTheModel)
{
    sized(1000);
    state().go(QStringLiteral("settings"));
    settle(800);
    ASSERT_TRUE(list());
    // Waits a little longer than the model's refresh interval, so that the return counts as late
    // enough to ask again. It also lets the calls made on opening finish before they are counted.
    settle(SettingsModel::kRefreshAfterMs + 100);
    const qsizetype before = calls->calls().size();
    // The signal is sent by hand, as a test can't rely on the system to move the program to the
    // background and back.
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationInactive);
    settle(100);
    EXPECT_EQ(calls->calls().size(), before) << "only coming back counts";
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
    settle(100);
    EXPECT_GT(calls->calls().size(), before);
}

// The phone build places the list as a page of its own: its sections, chevrons
// on every row, and a section opening over it on the same navigator.
TEST_F(SettingsScreenTest, OutsideAShellThePhoneBuildsListOpensItsSectionsOverItself)
{
    // Must exist before the screen is made and stay until the test ends. With it the "Phone only"
    // section is listed, which the shell leaves out.
    PhoneBuild phone;
    root->push(new Route([](QWidget* host) { return new SettingsScreen(host); }));
    show();
    settle(800);
    // Looked up under the root navigator, because list() searches the shell and this screen was
    // pushed outside it.
    auto* screen = root->findChild<SettingsScreen*>();
    ASSERT_TRUE(screen);
    QStringList titles;
    for (SettingsSectionRow* row : screen->rows()) {
        titles << row->title();
        EXPECT_TRUE(row->hasChevron()) << row->title().toStdString();
        EXPECT_FALSE(row->isSelected());
    }
    EXPECT_TRUE(titles.contains(QStringLiteral("Phone only")));
    EXPECT_TRUE(titles.contains(QStringLiteral("Many rows")));
    EXPECT_FALSE(titles.contains(QStringLiteral("Hidden")));

    SettingsSectionRow* many = nullptr;
    for (SettingsSectionRow* row : screen->rows())
        if (row->key() == QLatin1String("rows")) many = row;
    ASSERT_TRUE(many);
    QTest::mouseClick(many, Qt::LeftButton);
    settle(800);
    // Two routes mean the section was pushed over the list and did not replace it, so going back
    // finds the list still there.
    ASSERT_EQ(root->routes().size(), 2);
    Route* top = root->current();
    auto* page = top ? qobject_cast<SectionPage*>(top->page()) : nullptr;
    ASSERT_TRUE(page);
    bool found = false;
    for (SettingRow* row : page->findChildren<SettingRow*>()) found = found || row->options().title == "Row 3";
    EXPECT_TRUE(found);
}

// An unknown key is not kept: the state falls back to "phone", just as when no section was asked
// for.
TEST_F(SettingsScreenTest, ASectionNoOneHasClosesThePaneAndAWideWindowShowsTheFirstInstead)
{
    sized(1000);
    state().settings(QStringLiteral("nowhere"));
    settle(800);
    EXPECT_EQ(state().sectionShown().value(), QStringLiteral("phone"));
    ASSERT_TRUE(sectionScreen());
    EXPECT_TRUE(qobject_cast<SectionPage*>(sectionScreen()->shown())) << "the gone section's page closed";
}

// With no list beside it to fall back on, the narrow window leaves the settings altogether, so
// neither the settings nor a section is showing.
TEST_F(SettingsScreenTest, ASectionNoOneHasClosesThePaneOfANarrowWindow)
{
    sized(420);
    state().settings(QStringLiteral("nowhere"));
    settle(800);
    EXPECT_NE(state().showing(), QStringLiteral("settings"));
    EXPECT_FALSE(state().sectionShown().value());
}

TEST_F(SettingsScreenTest, ANarrowListWidenedShowsTheFirstSectionAndItsArrowFollowsTheWidth)
{
    sized(420);
    state().go(QStringLiteral("settings"));
    settle(800);
    ASSERT_TRUE(list());
    // This page is found while narrow and read again after the widening, so the list must keep its
    // widgets through that change. After the window is narrowed again the page is looked up
    // afresh.
    auto* page = list()->findChild<VelanPage*>();
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->backArrow()) << "narrow: the list goes back to the conversations";
    EXPECT_FALSE(state().sectionShown().value());

    window->resize(1000, 640);
    settle(800);
    EXPECT_EQ(state().sectionShown().value(), QStringLiteral("phone")) << "wide: a section beside the list";
    ASSERT_TRUE(sectionScreen());
    EXPECT_TRUE(sectionScreen()->isVisibleTo(shell));
    EXPECT_FALSE(page->backArrow());
    for (SettingsSectionRow* row : list()->rows()) EXPECT_FALSE(row->hasChevron()) << row->title().toStdString();

    window->resize(420, 640);
    settle(800);
    ASSERT_TRUE(list());
    EXPECT_TRUE(list()->findChild<VelanPage*>()->backArrow());
}

TEST_F(SettingsScreenTest, RowsFollowTheModelOnTheSameWidgets)
{
    sized(1000);
    state().settings(QStringLiteral("rows"));
    settle(800);
    SettingsSectionRow* row = nullptr;
    for (SettingsSectionRow* r : list()->rows())
        if (r->key() == QLatin1String("rows")) row = r;
    ASSERT_TRUE(row);
    auto* page = qobject_cast<SectionPage*>(sectionScreen()->shown());
    ASSERT_TRUE(page);
    // Holds the widget pointers of the pane, so finding the list equal later means they are the
    // very same widgets and not new ones that look alike. The count of builds would also show a
    // rebuild.
    const QList<QList<QWidget*>> parts = page->paneView()->parts();
    const int builds = page->paneView()->builds();

    // One change reaches two places: the summary in the list and the text of the switch on the
    // open page.
    prefs.setTheme(QStringLiteral("dark"));
    settle(100);
    EXPECT_EQ(row->summary(), QStringLiteral("Theme dark"));
    bool same = false;
    for (SettingsSectionRow* r : list()->rows()) same = same || r == row;
    EXPECT_TRUE(same) << "the list row stayed";
    EXPECT_EQ(page->paneView()->parts(), parts);
    EXPECT_EQ(page->paneView()->builds(), builds) << "the pane updated in place";
    auto* toggle = page->findChild<verrin::VerrinSwitch*>();
    ASSERT_TRUE(toggle);
    // Set in the preferences and not by a click, so the switch can only have turned off by
    // following the model. The pane has just this one switch, so findChild() can't pick another.
    prefs.setEffects(false);
    settle(100);
    EXPECT_FALSE(toggle->value());
}

TEST_F(SettingsScreenTest, AnEffectPlaysThroughTheLayerGivenToThePage)
{
    QList<int> played;
    // The layer is a pair of functions, one that makes the widget to play on and one that plays.
    // This one only notes the effect's number and checks that the host passed the matching label,
    // though play() is given the number alone.
    EffectsHost::setLayer({[](QWidget* page) { return new QWidget(page); },
                           [&played](QWidget*, int effect, const QString& text) {
                               played << effect;
                               EXPECT_EQ(text, settingsEffectLabel(effect));
                           }});
    sized(1000);
    state().settings(QStringLiteral("rows"));
    settle(800);
    auto* page = qobject_cast<SectionPage*>(sectionScreen()->shown());
    ASSERT_TRUE(page);
    SettingRow* row = page->findChildren<SettingRow*>().first();
    // Looked up from a row inside the page, which shows that a row can reach the host without
    // being handed it.
    EffectsHost* host = EffectsHost::maybeOf(row);
    ASSERT_TRUE(host);
    host->play(10);
    EXPECT_EQ(played, QList<int>{10});
    EXPECT_EQ(settingsEffectLabel(10), QStringLiteral("Thank you"));
    // The layer is shared by all pages and its function refers to the local list above, so it has
    // to be cleared before the test returns.
    EffectsHost::setLayer({});
}

}  // namespace
