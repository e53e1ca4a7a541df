// The new-message page: what counts as a typed address, the contact search with
// its pause and answers that come out of order, choosing recipients, and going on
// to the thread of exactly those addresses.

#include "chat/list/compose_screen.h"
#include "components/input.h"
#include "components/pressable.h"
#include "core/phone_errors.h"
#include "shell/ui/navigator.h"
#include "shell/ui/shell/shell_screens.h"

#include "../shell/ui/shell_fixture.h"
#include "fake_calls.h"
#include "test_names.h"

#include <QAccessible>
#include <QApplication>
#include <QVBoxLayout>

namespace velan::test {
namespace {

// One row of the table: the text as typed and whether it counts as an address. The name goes
// through NamedBy into the name of the generated test, where GoogleTest takes only letters, digits
// and underscores, and no name twice in a suite.
struct AddressCase {
    const char* name;
    QString text;
    bool address;
};

class ComposeAddressTable : public ::testing::TestWithParam<AddressCase> {};

TEST_P(ComposeAddressTable, TellsAddressesFromNames)
{
    EXPECT_EQ(ComposeScreen::isAddress(GetParam().text), GetParam().address);
}

// The rows mark the borders of the rule. Two digits are too few and three are enough; signs and
// spaces between digits do no harm, and neither do spaces around the text. A mail address needs
// exactly one @ with something before it and a dot after it. Digits beside a name, as in "Ann
// 555", do not make a number.
INSTANTIATE_TEST_SUITE_P(
    Cases, ComposeAddressTable,
    ::testing::Values(AddressCase{"TwoDigits", "12", false}, AddressCase{"ThreeDigits", "123", true},
                      AddressCase{"TypedNumber", "+1 (555) 010-2030", true},
                      AddressCase{"SpacesAround", "  555  ", true}, AddressCase{"Mail", "ann@example.org", true},
                      AddressCase{"MailWithoutDot", "ann@example", false}, AddressCase{"TwoAts", "a@b@c.d", false},
                      AddressCase{"NothingBeforeAt", "@example.org", false}, AddressCase{"Name", "Ann", false},
                      AddressCase{"NameWithDigits", "Ann 555", false}),
    NamedBy<&AddressCase::name>());

// Builds one contact in the form searchContacts answers with. Without a label the key is left out
// altogether, and the row then shows the bare address, as in "John | +1", with no dot before it.
QVariantMap composeContact(const QString& name, const QString& address, const QString& label = {})
{
    QVariantMap m{{"name", name}, {"address", address}};
    if (!label.isEmpty()) m.insert("label", label);
    return m;
}

// Runs the real page inside a Navigator, with a faked phone behind it and a recorder in place of
// the thread screen. Opening the page already asks for contacts, so a test sets its searchContacts
// answer before open(). After that the clock moves only when a test moves it, which is what lets
// the tests look at both sides of the search pause.
class ComposeTest : public ShellFixture {
protected:
    // The copy in saved has to be taken before the body below replaces the thread builder, because
    // ShellScreens::current() is shared state that outlasts one test.
    ComposeTest() : saved(ShellScreens::current())
    {
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        root = new Navigator(window.get());
        layout->addWidget(root);
        // Stands in for the real thread screen: it notes what it was called with and returns a
        // plain widget named after the thread, so a test can tell from the object name which page
        // is on top. It captures this, so it must not stay registered after the fixture is gone.
        ShellScreens::current().thread = [this](QWidget* parent, qint64 id, const QList<Person>& people,
                                                const std::optional<QString>& draft) {
            opened.append({id, people.size(), draft});
            auto* page = new QWidget(parent);
            page->setObjectName(QStringLiteral("thread %1").arg(id));
            return page;
        };
        calls->on("searchContacts").answer(QVariantList{});
    }
    ~ComposeTest() override
    {
        // The window goes first and the events still waiting are run while calls and opened exist,
        // since members are destroyed only after this body. The shared screens are put back last.
        window.reset();
        drainEvents();
        ShellScreens::current() = saved;
    }

    // Shows the page on top of a blank one and returns it. A body given here is the text that
    // should later reach the thread as its draft.
    ComposeScreen* open(std::optional<QString> body = std::nullopt)
    {
        // The blank route makes the stack two deep. Replacing the page then leaves two routes,
        // while pushing a thread on top of it would make three.
        root->push(new Route([](QWidget* host) { return new QWidget(host); }));
        root->push(new Route([this, body](QWidget* host) {
            // The pointer is set when the navigator runs this builder, not when the route is
            // pushed, so it is read only at the end of open().
            page = new ComposeScreen(body, {}, host);
            return page;
        }));
        show();
        settle(400);
        return page;
    }
    // Replaces the whole text of the field rather than adding to it. The clock stays where it is,
    // so a search caused by the change is still waiting afterwards.
    void type(const QString& text)
    {
        page->setText(text);
        drainEvents();
    }
    // Gives each row as its shown texts joined by " | ". An empty text keeps its place, so a
    // contact without a name starts with " | ".
    QStringList rowTexts() const
    {
        QStringList out;
        for (int i = 0; i < page->results()->rows().size(); ++i) out << page->results()->shownTexts(i).join(" | ");
        return out;
    }
    // Lists the queries in the order they were asked. A query that was never sent is missing from
    // the list, so comparing the whole list also proves that nothing extra went out.
    QStringList searched() const
    {
        QStringList out;
        for (const auto& call : calls->callsTo("searchContacts")) out << call->arg("query").toString();
        return out;
    }

    struct Opened {
        qint64 id;
        qsizetype people;
        std::optional<QString> draft;
    };
    ShellScreens saved;
    UsingFakeCalls calls;
    Navigator* root;
    // Owned by the widget tree under window, not by the fixture, and null until open() has run.
    ComposeScreen* page = nullptr;
    QList<Opened> opened;
};

TEST_F(ComposeTest, SearchesAfterAPauseWithTheTextAsTypedAndShowsTheAnswer)
{
    // The opening query finds nobody, so the rows checked at the end can only come from the typed
    // text. The three contacts are a full one, one without an address key and one with an empty
    // name.
    calls->on("searchContacts").answerWith([](const FakeCalls::Call& call) {
        if (call.arg("query").toString().isEmpty()) return QVariant(QVariantList{});
        return QVariant(QVariantList{composeContact("Ann", "+15550100", "mobile"), QVariantMap{{"name", "No Number"}},
                                     composeContact("", "+15550101")});
    });
    open();
    EXPECT_EQ(searched(), QStringList{""}) << "the empty query once the page opens";
    type(" a");
    type(" an ");
    // One millisecond short of the pause nothing may be asked; the last millisecond then releases
    // the search. Together the two steps pin the delay to exactly kSearchPauseMs.
    clock.advance(ComposeScreen::kSearchPauseMs - 1);
    drainEvents();
    EXPECT_EQ(searched(), QStringList{""});
    clock.advance(1);
    drainEvents();
    EXPECT_EQ(searched(), (QStringList{"", " an "})) << "only the last text, untrimmed";
    EXPECT_EQ(rowTexts(), (QStringList{"Ann | mobile · +15550100", "No Number | ", " | +15550101"}));
}

TEST_F(ComposeTest, OnlyTheAnswerToTheNewestQueryIsApplied)
{
    // Held calls stay unanswered until the test answers them by hand, which lets it choose the
    // order of the answers.
    calls->on("searchContacts").hold();
    open();
    calls->last("searchContacts")->answer(QVariantList{});
    type("Jo");
    clock.advance(ComposeScreen::kSearchPauseMs);
    drainEvents();
    type("John");
    clock.advance(ComposeScreen::kSearchPauseMs);
    drainEvents();
    const auto asks = calls->callsTo("searchContacts");
    // The first call is the opening query, already answered above, so asks[1] is "Jo" and asks[2]
    // is "John".
    ASSERT_EQ(asks.size(), 3);
    asks[2]->answer(QVariantList{composeContact("John", "+1")});
    drainEvents();
    // The older query is answered last and with two people. If it were applied, the list would
    // show two rows beginning with Joan.
    asks[1]->answer(QVariantList{composeContact("Joan", "+2"), composeContact("John", "+1")});
    drainEvents();
    EXPECT_EQ(rowTexts(), QStringList{"John | +1"}) << "the slow answer for \"Jo\" is dropped";
}

TEST_F(ComposeTest, AFailedSearchKeepsTheRowsBefore)
{
    calls->next("searchContacts").answer(QVariantList{composeContact("Ann", "+1")});
    open();
    // The opening query has filled one row by now. Treating the failure like an empty answer would
    // clear it.
    calls->next("searchContacts").fail(LinkDown(QStringLiteral("away")));
    type("x");
    clock.advance(ComposeScreen::kSearchPauseMs);
    drainEvents();
    EXPECT_EQ(rowTexts(), QStringList{"Ann | +1"});
}

TEST_F(ComposeTest, ATypedAddressComesFirstAndRecipientsAreChipsWithoutDuplicates)
{
    calls->on("searchContacts").answer(QVariantList{composeContact("Ann", "+1555")});
    open();
    EXPECT_FALSE(page->nextButton()->isPressEnabled());
    type(" 555 ");
    // The row for the typed address is there before the search pause has passed, so it comes from
    // the field and not from the phone. The spaces around 555 are gone from it.
    EXPECT_EQ(rowTexts().value(0), "555 | Send to 555");
    EXPECT_TRUE(page->nextButton()->isPressEnabled()) << "a typed address is enough";
    // With an address in the field, submit turns it into a recipient and empties the field instead
    // of going on to the thread.
    page->submit();
    EXPECT_EQ(page->text(), "");
    ASSERT_EQ(page->recipients().size(), 1);
    EXPECT_EQ(page->recipients()[0].address(), "555");
    clock.advance(ComposeScreen::kSearchPauseMs);
    drainEvents();
    // The search for " 555 " was still waiting when the field was emptied. Once the pause is over,
    // the newest query is the empty one, so the old text has not been looked up.
    EXPECT_EQ(calls->last("searchContacts")->arg("query"), "");

    page->add(Person("+1555", QStringLiteral("Ann")));
    type("x");
    // Recipients are compared by address, so a new name for +1555 adds nobody and the first name
    // stays on the chip. 555 and +1555 count as two different addresses.
    page->add(Person("+1555", QStringLiteral("Ann again")));
    EXPECT_EQ(page->recipients().size(), 2) << "the same address is not added twice";
    EXPECT_EQ(page->text(), "") << "yet the field is cleared";
    EXPECT_EQ(page->chips()->labels(), (QStringList{"Remove 555", "Remove Ann"}));
    EXPECT_EQ(page->field()->inputOptions().placeholder, "Add someone else");

    QTest::mouseClick(page->chips(), Qt::LeftButton, {}, page->chips()->chipRect(0).center().toPoint());
    EXPECT_EQ(page->chips()->labels(), QStringList{"Remove Ann"});
}

TEST_F(ComposeTest, NextOpensTheThreadOfTheAddressesInPlaceOfThePageWithTheBody)
{
    calls->on("threadFor").answer(qint64(77));
    open(QStringLiteral("Join me"));
    page->add(Person("+1", QStringLiteral("Ann")));
    // This address stays in the field without being submitted. next() takes it along as the second
    // recipient, and its inner space reaches threadFor unchanged.
    type("+2 22");
    runTask(page->next());
    settle(400);
    ASSERT_EQ(calls->count("threadFor"), 1);
    EXPECT_EQ(calls->last("threadFor")->arg("addresses"), (QVariantList{"+1", "+2 22"}));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].id, 77);
    EXPECT_EQ(opened[0].people, 2);
    EXPECT_EQ(opened[0].draft, "Join me");
    EXPECT_EQ(root->routes().size(), 2) << "the thread replaces the page";
    EXPECT_EQ(root->current()->page()->objectName(), "thread 77");
}

TEST_F(ComposeTest, EnterOnANameGoesOnOnlyWithRecipientsAndAFailedLookupKeepsThem)
{
    calls->on("threadFor").fail(LinkDown(QStringLiteral("away")));
    open();
    type("Ann");
    page->submit();
    drainEvents();
    EXPECT_EQ(calls->count("threadFor"), 0) << "no recipient, nothing happens";
    page->add(Person("+1"));
    // add() emptied the field, so the name is typed once more. A name is no address, but with a
    // recipient already chosen submit goes on to the lookup.
    type("Ann");
    page->submit();
    drainEvents();
    EXPECT_EQ(calls->count("threadFor"), 1);
    EXPECT_EQ(page->recipients().size(), 1) << "the recipients stay chosen";
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(ComposeTest, PressingARowAddsItsPerson)
{
    calls->on("searchContacts").answer(QVariantList{composeContact("Ann", "+1"), QVariantMap{{"name", "Bo"}}});
    open();
    ASSERT_EQ(page->results()->rows().size(), 2);
    // The click goes to the viewport because the row rectangles are in its coordinates. Row 1 is
    // Bo, who has no address key and can still be chosen.
    QTest::mouseClick(page->results()->viewport(), Qt::LeftButton, {}, page->results()->rowRect(1).center().toPoint());
    ASSERT_EQ(page->recipients().size(), 1);
    EXPECT_EQ(page->recipients()[0].address(), "") << "a contact without an address key";
    EXPECT_EQ(page->recipients()[0].name(), "Bo");
}

TEST_F(ComposeTest, FromTheKeyboardAloneRowsAreChosenChipsRemovedAndNextPressed)
{
    calls->on("searchContacts")
        .answer(QVariantList{composeContact("Ann", "+1", "mobile"), composeContact("Bo", "+2"),
                             composeContact("Cy", "+3")});
    calls->on("threadFor").answer(qint64(77));
    open();
    auto focused = [] { return QApplication::focusWidget(); };
    // The receiver is looked up anew for each key, so a key lands where the one before it left the
    // focus. Some widget must hold the focus when this is called.
    auto key = [&](int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(focused(), Qt::Key(k), mods);
        drainEvents();
    };
    // The focus may sit on a child of the widget rather than on the widget itself, so both count.
    auto within = [&](QWidget* widget) {
        return focused() && (focused() == widget || widget->isAncestorOf(focused()));
    };
    ASSERT_TRUE(within(page->field())) << "the field takes the focus when the page opens";

    // Tab from the field reaches the results; the arrows move and Enter adds the current row.
    key(Qt::Key_Tab);
    ASSERT_EQ(focused(), page->results());
    EXPECT_EQ(page->results()->current(), 0);
    QAccessibleInterface* results = QAccessible::queryAccessibleInterface(page->results());
    ASSERT_EQ(results->childCount(), 3);
    EXPECT_EQ(results->role(), QAccessible::List);
    EXPECT_EQ(results->child(0)->text(QAccessible::Name), QStringLiteral("Ann, mobile · +1"));
    EXPECT_EQ(results->focusChild(), results->child(0));
    // End goes to row 2, Up to row 1, and Return adds that row: Bo, not Ann.
    key(Qt::Key_End);
    EXPECT_EQ(page->results()->current(), 2);
    key(Qt::Key_Up);
    key(Qt::Key_Return);
    ASSERT_EQ(page->recipients().size(), 1);
    EXPECT_EQ(page->recipients()[0].name(), "Bo");
    EXPECT_TRUE(within(page->field())) << "back in the field to add someone else";

    key(Qt::Key_Tab);
    key(Qt::Key_Home);
    key(Qt::Key_Space);
    ASSERT_EQ(page->recipients().size(), 2);

    // Shift+Tab from the field reaches the chips; Delete removes the current one.
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(focused(), page->chips());
    QAccessibleInterface* chips = QAccessible::queryAccessibleInterface(page->chips());
    ASSERT_EQ(chips->childCount(), 2);
    // Chips stand in the order of choosing. Bo was added first and Ann second, so Ann is chip 1,
    // the one that Right and Delete then remove.
    EXPECT_EQ(chips->child(1)->text(QAccessible::Name), QStringLiteral("Remove Ann"));
    EXPECT_EQ(chips->child(1)->role(), QAccessible::Button);
    key(Qt::Key_Right);
    EXPECT_EQ(page->chips()->current(), 1);
    key(Qt::Key_Delete);
    ASSERT_EQ(page->recipients().size(), 1);
    EXPECT_EQ(page->recipients()[0].name(), "Bo");

    // On to Next, and Enter goes on to the thread.
    for (int i = 0; i < 8 && focused() != page->nextButton(); ++i) key(Qt::Key_Tab);
    // The loop gives up after eight tabs, so a tab order that misses Next fails here instead of
    // running on for good.
    ASSERT_EQ(focused(), page->nextButton());
    key(Qt::Key_Return);
    settle(400);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].id, 77);
}

TEST_F(ComposeTest, AnEmptyResultListIsNoTabStopUntilPeopleAreFound)
{
    // Only the exact query "an" finds somebody. The opening query and "zz" both leave the list
    // empty.
    calls->on("searchContacts").answerWith([](const FakeCalls::Call& call) {
        if (call.arg("query").toString() != QLatin1String("an")) return QVariant(QVariantList{});
        return QVariant(QVariantList{composeContact("Ann", "+1")});
    });
    open();
    auto focused = [] { return QApplication::focusWidget(); };
    auto key = [&](int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(focused(), Qt::Key(k), mods);
        drainEvents();
    };
    auto toField = [&] {
        page->field()->setFocus(Qt::TabFocusReason);
        drainEvents();
        return focused() && (focused() == page->field() || page->field()->isAncestorOf(focused()));
    };
    auto searchFor = [&](const QString& text) {
        type(text);
        clock.advance(ComposeScreen::kSearchPauseMs);
        drainEvents();
    };
    ASSERT_TRUE(page->results()->rows().isEmpty());

    // Nobody found: Tab and Down from the field pass the empty list by.
    ASSERT_TRUE(toField());
    QWidget* field = focused();
    key(Qt::Key_Down);
    EXPECT_EQ(focused(), field) << "Down stays in the field with nobody to go to";
    key(Qt::Key_Tab);
    // Remembered so that the later round, with a person in the list, can be held against it: the
    // list must slip in between without changing what follows.
    QWidget* afterList = focused();
    ASSERT_NE(afterList, nullptr);
    EXPECT_NE(afterList, page->results()) << "an empty list is no stop";
    EXPECT_TRUE(afterList->isVisible()) << afterList->metaObject()->className();

    // People found: Tab goes into them, and on to the same control after them.
    ASSERT_TRUE(toField());
    searchFor(QStringLiteral("an"));
    ASSERT_EQ(page->results()->rows().size(), 1);
    key(Qt::Key_Tab);
    ASSERT_EQ(focused(), page->results());
    key(Qt::Key_Tab);
    EXPECT_EQ(focused(), afterList);

    // The list emptied while it holds the focus gives it back to the field.
    page->results()->setFocus(Qt::TabFocusReason);
    // The text is set by code rather than by keys, so the focus can remain on the list until the
    // answer takes its last row away.
    searchFor(QStringLiteral("zz"));
    ASSERT_TRUE(page->results()->rows().isEmpty());
    EXPECT_TRUE(focused() && (focused() == page->field() || page->field()->isAncestorOf(focused())))
        << (focused() ? focused()->metaObject()->className() : "nothing");
}

TEST_F(ComposeTest, AssistiveToolsPressARowOrAChip)
{
    calls->on("searchContacts").answer(QVariantList{composeContact("Ann", "+1")});
    open();
    QAccessibleInterface* row = QAccessible::queryAccessibleInterface(page->results())->child(0);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    // The action has to do the same as a mouse press: on a row it adds the person, on a chip it
    // removes them again.
    row->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_EQ(page->recipients().size(), 1);
    QAccessibleInterface* chip = QAccessible::queryAccessibleInterface(page->chips())->child(0);
    ASSERT_NE(chip, nullptr);
    chip->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(page->recipients().isEmpty());
}

TEST_F(ComposeTest, TheShellsComposeScreenIsThisPage)
{
    // This writes into the shared ShellScreens, which the fixture's destructor restores. The
    // widget made below is a child of host and goes with it.
    ComposeScreen::registerScreen();
    QWidget host;
    QWidget* made = ShellScreens::current().compose(&host, {"+1"}, QStringLiteral("hi"));
    auto* compose = qobject_cast<ComposeScreen*>(made);
    ASSERT_TRUE(compose);
    EXPECT_EQ(compose->body(), "hi");
    EXPECT_EQ(compose->recipients().size(), 1);
}

}  // namespace
}  // namespace velan::test
