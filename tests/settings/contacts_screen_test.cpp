// The contacts screen: one search per pause in typing, only the newest answer,
// friends first and once, the number key, the states it shows, and a
// conversation opened once however often a person is tapped.

#include "chat/view/thread_screen.h"
#include "core/app_state.h"
#include "core/friends/friends.h"
#include "settings/contacts_screen.h"
#include "settings/person_row.h"
#include "shell/ui/common/text.h"
#include "shell/ui/shell/shell_screens.h"
#include "test_names.h"

#include "people_fixture.h"

#include <QLineEdit>

using namespace velan;
using velan::test::drainEvents;

namespace {

// A missing name or label is left out of the map altogether rather than stored as an empty string,
// so the tests can tell a nameless contact from one with a blank name.
QVariantMap contact(const QString& address, std::optional<QString> name = std::nullopt,
                    std::optional<QString> label = std::nullopt)
{
    QVariantMap map{{"address", address}};
    if (name) map.insert("name", *name);
    if (label) map.insert("label", *label);
    return map;
}

struct NumberKeyCase {
    QString name;
    QString text;
    QString key;
};

class NumberKey : public ::testing::TestWithParam<NumberKeyCase> {};

// The key is what makes two spellings of one number equal, so friends and contacts can be matched
// whatever their punctuation or country prefix.
TEST_P(NumberKey, IsTheLastTenDigitsOrTheText)
{
    EXPECT_EQ(Friends::addressKey(GetParam().text), GetParam().key);
}

// Seven digits are the fewest that count as a number. "+1 (555) 123-4567" has eleven, and the last
// ten give 5551234567. The long foreign one has fourteen, so its first four, 4420, are dropped.
// With six digits the text itself is the key, trimmed and in small letters.
INSTANTIATE_TEST_SUITE_P(
    Texts, NumberKey,
    ::testing::Values(NumberKeyCase{"ElevenDigits", "+1 (555) 123-4567", "5551234567"},
                      NumberKeyCase{"TenDigits", "555.123.4567", "5551234567"},
                      NumberKeyCase{"SevenDigits", "123 4567", "1234567"},
                      NumberKeyCase{"SixDigitsIsText", " Ab 123456 ", "ab 123456"},
                      NumberKeyCase{"LettersOnly", "  Ann ", "ann"},
                      NumberKeyCase{"LongForeign", "+44 20 7946 0958 11", "7946095811"},
                      NumberKeyCase{"Empty", "", ""}),
    velan::test::NamedBy<&NumberKeyCase::name>());

// Who the filter keeps of two friends, Ann at +1 555 123 4567 and Bob at +1 555 987 6543.
TEST(ContactRows, AQueryKeepsFriendsByNameOrByNumber)
{
    const QList<E2eState> friends{E2eState::from(test::friendState("+15551234567", QStringLiteral("Ann"))),
                                  E2eState::from(test::friendState("+15559876543", QStringLiteral("Bob")))};
    // In "555 1234" the blank is dropped, and 5551234 is found in Ann's 5551234567 but not in
    // Bob's 5559876543. "nn5" has too few digits to be a number and is in neither name, so nothing
    // is left, not even the heading.
    const QList<std::pair<QString, QStringList>> cases{
        {"", {"On Velan Zududaviv", "Ann", "Bob"}},
        {"ann", {"On Velan Zududaviv", "Ann"}},
        {"555", {"On Velan Zududaviv", "Ann", "Bob"}},  // three digits are text, and both numbers contain it
        {"555 1234", {"On Velan Zududaviv", "Ann"}},    // seven digits with a blank: the number's key
        {"nn5", {}},
        {"bo", {"On Velan Zududaviv", "Bob"}},
    };
    for (const auto& [query, expected] : cases) {
        QStringList shown;
        // A row holds either a heading or a person, so the heading is looked at first and person
        // is followed only without one. The contacts are passed empty, which leaves the friends to
        // decide the result.
        for (const ContactRow& row : contactRows(friends, {}, query, {}))
            shown << (row.heading ? *row.heading : row.person->label());
        EXPECT_EQ(shown, expected) << query.toStdString();
    }
    // Three letters match names only.
    const QList<E2eState> numbered{E2eState::from(test::friendState("+15551234567"))};
    EXPECT_TRUE(contactRows(numbered, {}, "abc", {}).isEmpty());
}

class ContactsScreenTest : public test::PeopleFixture {
protected:
    // The screen gets a pointer to the fixture's friends and asks a function whether it runs on
    // the phone, so a test sets both without a real device.
    ContactsScreen* open(bool onPhone = false)
    {
        return place<ContactsScreen>([this, onPhone](QWidget* host) {
            return new ContactsScreen({&friends, [onPhone]() { return onPhone; }}, host);
        });
    }

    // Sends real key events to the line edit inside the search field, adding to what is already
    // there. It doesn't move the clock, so the search that the typing calls for is still pending
    // when this returns.
    void type(ContactsScreen* screen, const QString& text)
    {
        auto* edit = screen->searchField()->findChild<QLineEdit*>();
        ASSERT_TRUE(edit);
        edit->setFocus();
        QTest::keyClicks(edit, text);
        drainEvents();
    }

    // What the list shows: headings as they are, people as their first line.
    static QStringList shown(ContactsScreen* screen)
    {
        QStringList out;
        for (QWidget* view : screen->rowViews()) {
            // A view that is neither a person nor a text is skipped without a trace. The "# " in
            // front of a heading keeps it from being mistaken for a person with the same words.
            if (auto* row = qobject_cast<PersonRow*>(view)) {
                out << row->firstLine()->text();
            } else if (auto* text = view->findChild<ClampedText*>()) {
                out << "# " + text->text();
            }
        }
        return out;
    }
};

TEST_F(ContactsScreenTest, QuickKeystrokesGiveOneSearchAfterThePause)
{
    calls->on("searchContacts").answer(QVariantList{});
    ContactsScreen* screen = open();
    // Opening the screen searches at once with an empty query, without the pause that typing has.
    // The counts below start from this 1.
    ASSERT_EQ(calls->count("searchContacts"), 1);
    EXPECT_EQ(calls->last("searchContacts")->arg("query"), QVariant(""));
    // The keys come 60 ms apart, 180 ms in all. If a key didn't restart the pause, the one begun
    // by the first "a" would have run out at 150 ms and the count would already be 2.
    for (const QString key : {"a", "n", "n"}) {
        type(screen, key);
        clock.advance(60);
        drainEvents();
    }
    EXPECT_EQ(calls->count("searchContacts"), 1) << "still typing";
    // 60 ms have passed since the last key, so this reaches 149 ms and the next step reaches 150,
    // which is exactly where the single search for "ann" has to go out.
    clock.advance(89);
    drainEvents();
    EXPECT_EQ(calls->count("searchContacts"), 1);
    clock.advance(1);
    drainEvents();
    ASSERT_EQ(calls->count("searchContacts"), 2);
    EXPECT_EQ(calls->last("searchContacts")->arg("query"), QVariant("ann"));
}

TEST_F(ContactsScreenTest, AnAnswerToAnOlderSearchIsIgnored)
{
    // Held calls stay open until the test answers them, which is what allows the answers to come
    // back in the wrong order.
    calls->on("searchContacts").hold();
    ContactsScreen* screen = open();
    EXPECT_EQ(screen->shows(), ContactsScreen::Shows::reading);
    type(screen, "a");
    // 200 ms is longer than the typing pause, so "a" becomes a search of its own. Together with
    // the one made on opening and the one for "an" that gives the three calls counted below.
    settle(200);
    type(screen, "n");
    settle(200);
    const auto all = calls->callsTo("searchContacts");
    ASSERT_EQ(all.size(), 3);
    // The newest search is answered first and the two older ones afterwards. Taking whichever
    // answer came last would leave Zed on the list instead of Ann.
    all[2]->answer(QVariantList{contact("+15551112222", QStringLiteral("Ann"))});
    drainEvents();
    all[1]->answer(QVariantList{contact("+15553334444", QStringLiteral("Abe"))});
    all[0]->answer(QVariantList{contact("+15555556666", QStringLiteral("Zed"))});
    settle(200);
    EXPECT_EQ(screen->shows(), ContactsScreen::Shows::list);
    EXPECT_EQ(shown(screen), QStringList{"Ann"});
}

TEST_F(ContactsScreenTest, AFriendWhoIsAContactIsListedOnceWithTheContactsLabel)
{
    // The second entry has its state on, but the friendship has only been asked for. It doesn't
    // count as a friend, so that number appears under the contacts as Cy.
    setFriends({test::friendState("+15551234567", QStringLiteral("Ada")),
                {{"address", "+15550000000"}, {"state", "on"}, {"friend", "asked"}}});
    // "(555) 123-4567" and "+15551234567" share the key 5551234567, so the contact is folded into
    // the friend's row. The friend's own name and number stay, and the contact adds just the label
    // "mobile".
    calls->on("searchContacts")
        .answer(QVariantList{contact("(555) 123-4567", QStringLiteral("Ada L."), QStringLiteral("mobile")),
                             contact("+15559876543", QStringLiteral("Bob")), contact("+15550000000", QStringLiteral("Cy"))});
    ContactsScreen* screen = open();
    EXPECT_EQ(shown(screen), (QStringList{"# On Velan Zududaviv", "Ada", "# Contacts", "Bob", "Cy"}));
    // Index 0 is the first heading, so Ada is at 1; the second heading is at 2 and Bob at 3.
    auto* ada = qobject_cast<PersonRow*>(screen->rowViews()[1]);
    ASSERT_TRUE(ada && ada->secondLine());
    EXPECT_EQ(ada->secondLine()->text(), QStringLiteral("+15551234567 · mobile"));
    ASSERT_TRUE(ada->trailing());
    EXPECT_TRUE(ada->trailing()->isVisible());
    auto* bob = qobject_cast<PersonRow*>(screen->rowViews()[3]);
    EXPECT_FALSE(bob->trailing());
}

TEST_F(ContactsScreenTest, WithoutFriendsTheContactsHaveNoHeadingAndANamelessOneShowsItsNumber)
{
    calls->on("searchContacts")
        .answer(QVariantList{contact("+15559876543", QStringLiteral("Bob"), QStringLiteral("work")),
                             contact("+15551112222")});
    ContactsScreen* screen = open();
    EXPECT_EQ(shown(screen), (QStringList{"Bob", "+15551112222"}));
    auto* nameless = qobject_cast<PersonRow*>(screen->rowViews()[1]);
    // The number has moved up to be the first line, so a second line would only say it again.
    EXPECT_FALSE(nameless->secondLine());
    EXPECT_EQ(nameless->label(), QStringLiteral("+15551112222"));
    EXPECT_EQ(qobject_cast<PersonRow*>(screen->rowViews()[0])->secondLine()->text(),
              QStringLiteral("+15559876543 · work"));
}

TEST_F(ContactsScreenTest, TheClosingNoteShowsOnlyWithoutAQuery)
{
    calls->on("searchContacts").answer(QVariantList{contact("+15559876543", QStringLiteral("Bob"))});
    ContactsScreen* screen = open();
    ASSERT_TRUE(screen->closingNote());
    EXPECT_TRUE(screen->closingNote()->isVisible());
    type(screen, "bo");
    settle(300);
    EXPECT_EQ(screen->shows(), ContactsScreen::Shows::list);
    // The note object still exists while a query is typed and is merely hidden, so visibility is
    // what to check here, not a null pointer.
    EXPECT_FALSE(screen->closingNote()->isVisible());
}

TEST_F(ContactsScreenTest, NobodyFoundSaysTheQuery)
{
    calls->on("searchContacts").answer(QVariantList{});
    ContactsScreen* screen = open();
    EXPECT_EQ(screen->shows(), ContactsScreen::Shows::empty);
    QStringList texts;
    // The texts are collected from the whole content because the empty state has no accessor of
    // its own. The list is cleared and read again after typing, as the wording depends on whether
    // there is a query.
    for (auto* text : screen->content()->findChildren<ClampedText*>()) texts << text->text();
    EXPECT_TRUE(texts.contains("No contacts")) << texts.join('|').toStdString();
    type(screen, "zz");
    settle(300);
    texts.clear();
    for (auto* text : screen->content()->findChildren<ClampedText*>()) texts << text->text();
    EXPECT_TRUE(texts.contains("Nobody found"));
    EXPECT_TRUE(texts.contains("No name or number in your contacts matches \"zz\"."));
}

TEST_F(ContactsScreenTest, AFailedFirstSearchOffersTryAgainAndAFailedLaterOneKeepsTheList)
{
    // next applies to one call and on to those after it, so the search made on opening fails and
    // the one started by the button succeeds.
    calls->next("searchContacts").fail(velan::Error(QStringLiteral("The phone is away")));
    calls->on("searchContacts").answer(QVariantList{contact("+15559876543", QStringLiteral("Bob"))});
    ContactsScreen* screen = open();
    ASSERT_EQ(screen->shows(), ContactsScreen::Shows::failed);
    QStringList texts;
    for (auto* text : screen->content()->findChildren<ClampedText*>()) texts << text->text();
    EXPECT_TRUE(texts.contains("Your contacts couldn't be read"));
    EXPECT_TRUE(texts.contains("They are on the phone, which isn't reachable just now."));
    auto* again = screen->content()->findChild<verrin::VerrinPressable*>();
    ASSERT_TRUE(again);
    QTest::mouseClick(again, Qt::LeftButton);
    settle(300);
    EXPECT_EQ(calls->count("searchContacts"), 2);
    EXPECT_EQ(shown(screen), QStringList{"Bob"});

    // From here on every search fails. With a list already on show the failure must not replace
    // it, unlike the first search, which had nothing to fall back on.
    calls->on("searchContacts").fail(velan::Error(QStringLiteral("The phone is away")));
    type(screen, "b");
    settle(300);
    EXPECT_EQ(screen->shows(), ContactsScreen::Shows::list);
    EXPECT_EQ(shown(screen), QStringList{"Bob"});
}

TEST_F(ContactsScreenTest, ADoubleTapOpensTheConversationOnce)
{
    calls->on("searchContacts").answer(QVariantList{contact("+15559876543", QStringLiteral("Bob"))});
    // Holding the answer keeps the first opening under way while the second tap arrives. An
    // immediate answer could hide a missing guard.
    calls->on("threadFor").hold();
    // The conversation the program opens, under the preferences the program holds.
    const ShellScreens registered = ShellScreens::current();
    AppState prefs;
    // Runs on every way out of the test, including a failed ASSERT. It is declared after prefs and
    // is therefore destroyed before it, so the window and the pages that use prefs are gone while
    // prefs still exists. The registry of screens, shared by the whole program, is then put back
    // from the copy.
    const struct Restore {
        const ShellScreens& screens;
        std::unique_ptr<QWidget>& window;
        ~Restore()
        {
            window.reset();
            ShellScreens::current() = screens;
        }
    } restore{registered, window};
    ThreadScreen::registerScreen();
    // The provider is taken out of the window's layout and put back inside an AppScope, so the
    // pages below it can find prefs.
    window->layout()->removeWidget(provider);
    window->layout()->addWidget(new AppScope(&prefs, provider));
    ContactsScreen* screen = open();
    auto* bob = qobject_cast<PersonRow*>(screen->rowViews().value(0));
    ASSERT_TRUE(bob);
    QTest::mouseClick(bob, Qt::LeftButton);
    QTest::mouseClick(bob, Qt::LeftButton);
    drainEvents();
    // The second tap must be dropped while the first is still waiting. The count is checked before
    // the answer is given for that reason.
    ASSERT_EQ(calls->count("threadFor"), 1);
    EXPECT_EQ(calls->last("threadFor")->arg("addresses"), QVariant(QVariantList{"+15559876543"}));
    calls->last("threadFor")->answer(qint64(42));
    settle(400);
    Route* top = root->current();
    ASSERT_TRUE(top);
    auto* thread = qobject_cast<ThreadScreen*>(top->page());
    ASSERT_TRUE(thread);
    EXPECT_EQ(thread->state()->thread(), 42);
    EXPECT_EQ(thread->title(), QStringLiteral("Bob"));
    EXPECT_EQ(root->routes().size(), 2) << "the conversation took the contacts' place";
}

TEST_F(ContactsScreenTest, AFailedOpenIsToastedAndTheScreenStaysUsable)
{
    calls->on("searchContacts").answer(QVariantList{contact("+15559876543", QStringLiteral("Bob"))});
    calls->next("threadFor").fail(velan::Error(QStringLiteral("The phone is away")));
    ContactsScreen* screen = open();
    QTest::mouseClick(screen->rowViews().value(0), Qt::LeftButton);
    settle(300);
    // The flag that drops repeated taps has to be cleared on failure too. If it stayed set, the
    // second tap below would be ignored and the count would remain 1.
    EXPECT_FALSE(screen->opening());
    EXPECT_EQ(toastText(), QStringLiteral("Couldn't open that conversation: The phone is away"));
    EXPECT_EQ(provider->entries().last().tone, verrin::VerrinToastTone::danger);
    calls->on("threadFor").answer(qint64(7));
    QTest::mouseClick(screen->rowViews().value(0), Qt::LeftButton);
    drainEvents();
    EXPECT_EQ(calls->count("threadFor"), 2);
}

TEST_F(ContactsScreenTest, TheNewGroupRowShowsOnlyOnThePhone)
{
    setFriends({test::friendState("+15551234567", QStringLiteral("Ada"))});
    calls->on("searchContacts").answer(QVariantList{});
    ContactsScreen* here = open(false);
    EXPECT_FALSE(here->newGroupRow());

    ContactsScreen* phone = place<ContactsScreen>([this](QWidget* host) {
        return new ContactsScreen({&friends, []() { return true; }}, host);
    });
    ASSERT_TRUE(phone->newGroupRow());
    EXPECT_TRUE(phone->newGroupRow()->isVisible());
    type(phone, "a");
    // The row goes as soon as there is text in the field: type doesn't advance the clock, so the
    // pause before a search hasn't run out yet.
    EXPECT_FALSE(phone->newGroupRow()) << "not while searching";
}

}  // namespace
