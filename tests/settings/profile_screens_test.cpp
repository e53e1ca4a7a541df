// The phone build's profile and friends screens: claiming a username (tidied,
// refused, unchanged), saving what friends see, and asking for a friend.

#include "core/friends/buddies.h"
#include "core/me/me.h"
#include "settings/profile_screens.h"
#include "test_names.h"

#include "phone_fixture.h"

#include "components/field_core.h"

using namespace velan;
using velan::test::drainEvents;
using velan::test::paneCard;
using velan::test::paneLines;
using velan::test::paneRow;
using velan::test::waitUntil;

namespace velan::test {

// Runs the real Me and Buddies behind the profile and friends screens, with only their outer ends
// replaced: a port with a small username directory, and a phone that answers each ask by its
// "dir". A test sets the canned answers, opens a screen, fills its fields and calls its action
// directly, then waits for the toast, the error or the recorded asks, since the work behind an
// action runs in coroutines. The peer below puts a buddy straight into Buddies, so a test can
// start from a friendship already half made.
class BuddiesTestPeer {
public:
    static void put(Buddies& buddies, const Buddy& buddy) { buddies.put(buddy); }
};

}  // namespace velan::test

namespace {

// Answers Buddies from memory. The directory maps a username to an id, and the key is made from
// that id, so "bob" gives "id-bob" and "key-id-bob".
class ProfileBuddiesPort : public BuddiesPort {
public:
    Broadcast<FromBuddy>& received() override { return m_received; }
    Broadcast<FromBuddy>& hellos() override { return m_hellos; }
    std::optional<QString> username() override { return mine; }
    QString displayName() override { return QStringLiteral("Ann"); }
    QString bio() override { return {}; }
    QCoro::Task<std::optional<WhoIs>> whois(QString username) override
    {
        // The lookup is exact, so "Bob" would miss where "bob" is found. A miss gives nullopt,
        // which is how a username nobody has reaches the friends screen.
        const auto it = directory.constFind(username);
        if (it == directory.constEnd()) co_return std::nullopt;
        co_return WhoIs{*it, "key-" + *it};
    }
    QCoro::Task<WhoIs> me() override { co_return WhoIs{"id-ann", "a2V5"}; }
    QCoro::Task<> keep(QString) override { co_return; }
    QCoro::Task<bool> send(QString id, Envelope, bool) override
    {
        sent << id;
        co_return true;
    }

    std::optional<QString> mine = QStringLiteral("ann");
    QMap<QString, QString> directory{{"bob", "id-bob"}, {"carol", "id-carol"}};
    QStringList sent;

private:
    Broadcast<FromBuddy> m_received;
    Broadcast<FromBuddy> m_hellos;
};

class ProfileScreensTest : public test::PhoneScreensFixture {
protected:
    // Buddies takes ownership of the port through the unique_ptr, while the raw pointer stays here
    // for the tests. The port member is declared before buddies, so it is already set when buddies
    // is built from it.
    ProfileScreensTest() : store(&prefs), port(new ProfileBuddiesPort()), buddies(std::unique_ptr<BuddiesPort>(port))
    {
        me.attachStore(&store);
        test::runTask(me.followPhone([this](QVariantMap ask) { return answer(std::move(ask)); }));
    }

    // The ask is taken by value, so the coroutine's own frame holds it for as long as it runs.
    QCoro::Task<QVariantMap> answer(QVariantMap ask)
    {
        // Recorded before the answer is chosen, so claims() also counts a claim that is then
        // refused.
        asked << ask;
        const QString dir = ask.value("dir").toString();
        // The flag is read when the ask arrives. Changing it later has no effect until the state
        // is asked for again.
        if (dir == QLatin1String("state")) co_return QVariantMap{{"ready", ready}};
        if (dir == QLatin1String("claim")) co_return claimAnswer;
        co_return QVariantMap{{"ok", true}};
    }

    // Tests name the type, as in open<ProfileScreen>, because Screen can't be deduced from a
    // lambda passed as a std::function. An empty route goes in first, so the screen lies over
    // another page as it would when opened from one. The result is null if the route never built
    // its page.
    template <typename Screen>
    Screen* open(std::function<Screen*(QWidget*)> make)
    {
        Screen* made = nullptr;
        root->push(new Route([](QWidget* host) { return new QWidget(host); }));
        // The builder writes into a local of open() by reference, so it has to run before open()
        // returns; show() and settle() give it the time.
        root->push(new Route([&made, make](QWidget* host) {
            made = make(host);
            return made;
        }));
        show();
        settle(400);
        return made;
    }

    // Picks the claimed names out of all recorded asks, oldest first, so a test can check both
    // what was sent and how often.
    QStringList claims() const
    {
        QStringList out;
        for (const QVariantMap& ask : asked)
            if (ask.value("dir") == QLatin1String("claim")) out << ask.value("name").toString();
        return out;
    }

    bool ready = true;
    QVariantMap claimAnswer{{"ok", true}};
    QList<QVariantMap> asked;
    AppMeStore store;
    Me me;
    // Owned by buddies, so it is good only as long as buddies lives.
    ProfileBuddiesPort* port;
    Buddies buddies;
};

// "  @@Sam.Lee " becomes "sam.lee": the spaces and both at signs go and the capitals are lowered
// before the phone is asked.
TEST_F(ProfileScreensTest, ATypedUsernameIsTidiedBeforeItIsClaimed)
{
    auto* screen = open<ProfileScreen>([this](QWidget* host) { return new ProfileScreen(me, buddies, host); });
    EXPECT_EQ(paneCard(screen->pane(), "Username")->text,
              "How people find you to add you as a friend. Nobody sees your number.");
    screen->usernameText()->setText("  @@Sam.Lee ");
    screen->claim();
    waitUntil([&] { return toastText() == "You're @sam.lee"; });
    EXPECT_EQ(claims(), QStringList{"sam.lee"});
    EXPECT_FALSE(screen->busy());
    EXPECT_EQ(paneCard(screen->pane(), "Username")->text, "People add you as @sam.lee.");
    EXPECT_TRUE(paneRow(screen->pane(), "Change my username"));
    EXPECT_TRUE(paneRow(screen->pane(), "Give up @sam.lee"));

    // The fake phone would accept a second claim, so a list that still has one entry shows the
    // screen stopped it. Draining the events first gives a stray ask the time to arrive.
    screen->usernameText()->setText("sam.lee");
    screen->claim();
    drainEvents();
    EXPECT_EQ(claims(), QStringList{"sam.lee"}) << "the username held: nothing happens";
}

struct RefusedCase {
    const char* name;
    const char* typed;
};

class ProfileRefusedTest : public ProfileScreensTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(ProfileRefusedTest, ABadUsernameIsRefusedHere)
{
    auto* screen = open<ProfileScreen>([this](QWidget* host) { return new ProfileScreen(me, buddies, host); });
    screen->usernameText()->setText(GetParam().typed);
    screen->claim();
    drainEvents();
    // claimAnswer is still a yes here, so the refusal can only come from the screen's own check,
    // and the empty claims() confirms that the phone was never asked.
    EXPECT_EQ(screen->error(), "A username is 3 to 20 letters, numbers, dots or underscores.");
    EXPECT_TRUE(claims().isEmpty());
}

// Only "ab" is too short as typed. ".sam", "_sam" and "sam..lee" have a fitting length and allowed
// characters, and are refused for where their dots or underscores stand. The two spaces are
// trimmed to nothing.
INSTANTIATE_TEST_SUITE_P(Names, ProfileRefusedTest,
                         ::testing::Values(RefusedCase{"two letters", "ab"}, RefusedCase{"leading dot", ".sam"},
                                           RefusedCase{"leading underscore", "_sam"},
                                           RefusedCase{"two dots", "sam..lee"}, RefusedCase{"empty", "  "}),
                         test::NamedBy<&RefusedCase::name>());

TEST_F(ProfileScreensTest, ATakenNameIsSaidUnderTheGroup)
{
    claimAnswer = {{"ok", false}, {"err", "taken"}};
    auto* screen = open<ProfileScreen>([this](QWidget* host) { return new ProfileScreen(me, buddies, host); });
    screen->usernameText()->setText("bob");
    screen->claim();
    waitUntil([&] { return screen->error().has_value(); });
    EXPECT_EQ(*screen->error(), "@bob is taken.");
    EXPECT_FALSE(screen->busy());
}

TEST_F(ProfileScreensTest, WhileTheDirectoryIsAwayClaimingIsDimmedButTheFieldStillClaims)
{
    ready = false;
    // The constructor already followed the phone while ready was true, so it is followed again to
    // pick up the new answer.
    test::runTask(me.followPhone([this](QVariantMap ask) { return answer(std::move(ask)); }));
    auto* screen = open<ProfileScreen>([this](QWidget* host) { return new ProfileScreen(me, buddies, host); });
    const SettingsPane pane = screen->pane();
    EXPECT_TRUE(paneRow(pane, "Claim this username")->disabled);
    EXPECT_TRUE(paneRow(pane, "The relay server isn't connected (Settings › Network).")->disabled);
    screen->usernameText()->setText("sam");
    // Calls the action behind the field, not the dimmed row, and the claim still reaches the
    // phone.
    screen->claim();
    waitUntil([&] { return claims() == QStringList{"sam"}; });
}

TEST_F(ProfileScreensTest, SavingAnUnchangedProfileDoesNothing)
{
    me.setProfile(QStringLiteral("Ann"), QStringLiteral("hi"));
    auto* screen = open<ProfileScreen>([this](QWidget* host) { return new ProfileScreen(me, buddies, host); });
    // The spaces round " Ann " don't count as a change, so no toast comes. The second half changes
    // the about text and does get one.
    screen->nameText()->setText(" Ann ");
    screen->saveProfile();
    drainEvents();
    EXPECT_EQ(toastText(), "");
    screen->aboutText()->setText("hello there");
    screen->saveProfile();
    drainEvents();
    EXPECT_EQ(toastText(), "Saved. Your friends will see it.");
    EXPECT_EQ(me.bio(), "hello there");
}

// The port still gives "ann" as its username, but Me has claimed none, and it is Me the screen
// goes by.
TEST_F(ProfileScreensTest, WithoutAUsernameTheFriendsScreenAsksForOneFirst)
{
    auto* screen = open<BuddiesScreen>([this](QWidget* host) { return new BuddiesScreen(buddies, me, host); });
    const SettingsPane pane = screen->pane();
    ASSERT_FALSE(pane.isEmpty());
    EXPECT_EQ(pane.first().shape, "no username");
    EXPECT_FALSE(paneCard(pane, "Add a friend"));
}

TEST_F(ProfileScreensTest, AddingSomeoneWhoAlreadyAskedMakesFriendsAtOnce)
{
    test::runTask(me.claimUsername("ann"));
    // Bob is put in before the screen opens, as someone whose request is waiting; "invited" is
    // shown as "Asked you".
    test::BuddiesTestPeer::put(buddies, Buddy("bob", "id-bob", "key-bob", "", "", "invited", 1));
    auto* screen = open<BuddiesScreen>([this](QWidget* host) { return new BuddiesScreen(buddies, me, host); });
    // The first three lines stand above the groups, so mid(3) starts at the first group. Further
    // down, mid(5) also skips the two lines of "Friends".
    EXPECT_EQ(paneLines(screen->pane()).mid(3), (QStringList{"Asked you", "  @bob | Wants to be friends"}));
    screen->usernameText()->setText("@Bob");
    screen->add();
    waitUntil([&] { return toastText() == "You and @bob are friends"; });
    EXPECT_EQ(screen->usernameText()->text(), "");
    drainEvents();
    EXPECT_EQ(paneLines(screen->pane()).mid(3), (QStringList{"Friends", "  @bob | Friends"}));

    // Carol is in the directory but has asked for nothing, so adding her only sends a request and
    // she waits in a group of her own.
    screen->usernameText()->setText("carol");
    screen->add();
    waitUntil([&] { return toastText() == "Asked @carol"; });
    EXPECT_EQ(paneLines(screen->pane()).mid(5), (QStringList{"Waiting for them", "  @carol | Asked"}));
}

TEST_F(ProfileScreensTest, AFriendRequestNeedsAUsernameAndSaysWhyItFailed)
{
    test::runTask(me.claimUsername("ann"));
    auto* screen = open<BuddiesScreen>([this](QWidget* host) { return new BuddiesScreen(buddies, me, host); });
    // One letter is refused at once, so the error can be read without waiting. "nobody" is well
    // formed and fails only after the directory lookup.
    screen->usernameText()->setText("x");
    screen->add();
    EXPECT_EQ(screen->error(), QStringLiteral("Type their username, like ") + kExampleHandle + ".");
    screen->usernameText()->setText("nobody");
    screen->add();
    // The first refusal has already filled error(), so the wait is for the work to end and not for
    // an error to appear.
    waitUntil([&] { return !screen->busy(); });
    EXPECT_EQ(screen->error(), "Nobody has the username @nobody.");
    EXPECT_EQ(screen->usernameText()->text(), "nobody") << "kept for another try";
}

// With a name the subtitle starts with the handle and adds the bio if there is one. Without a name
// the handle is left out, and the given fallback is used only when the bio is empty too.
TEST(BuddySubtitleTest, NameBioAndFallback)
{
    EXPECT_EQ(buddySubtitle(Buddy("bob", "i", "k", "Bob", "cooks", "yes", 1), "Friends"), "@bob · cooks");
    EXPECT_EQ(buddySubtitle(Buddy("bob", "i", "k", "Bob", "", "yes", 1), "Friends"), "@bob");
    EXPECT_EQ(buddySubtitle(Buddy("bob", "i", "k", "", "cooks", "yes", 1), "Friends"), "cooks");
    EXPECT_EQ(buddySubtitle(Buddy("bob", "i", "k", "", "", "yes", 1), "Friends"), "Friends");
}

}  // namespace
