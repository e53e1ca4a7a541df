// The identity and the account directory: normalisers, the network table, and
// directory requests through the phone (this program) and over the hub (the phone build).

#include "core/app_state.h"
#include "core/me/me.h"
#include "core/net/hub_carrier.h"
#include "core/phone_errors.h"
#include "core/plain.h"
#include "fake_calls.h"
#include "fake_clock.h"
#include "run_task.h"
#include "test_hub.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <limits>

using namespace velan;
using velan::test::runTask;
using velan::test::UsingFakeCalls;
using velan::test::waitUntil;

namespace {

// The operation "me" of the phone facade, as the Me pane hands it over.
Me::Ask throughPhone()
{
    // Sms::instance() is looked up at each request, not when the Ask is made, so the same function
    // works with whichever fake stands in place at that moment.
    return [](QVariantMap what) { return Sms::instance().me(std::move(what)); };
}

// Turns the way a task ends into text to compare: the message of a MeError, a marked text for
// another exception, or "no failure" when nothing was thrown.
template <typename T>
QString failureMeText(QCoro::Task<T> task)
{
    try {
        // The handlers are tried in the order written, so MeError has to stand before the general
        // std::exception to be told apart from it.
        runTask(std::move(task));
    } catch (const MeError& e) {
        return e.message();
    } catch (const std::exception& e) {
        // The prefix keeps an exception of another type from passing as the expected words, even
        // when its own text is the same.
        return QStringLiteral("not a MeError: ") + QString::fromUtf8(e.what());
    }
    return QStringLiteral("no failure");
}

// Texts and flags share one map, so a flag set here can be read through choice() as "on" or "off",
// and a test can look at the raw text in values without going through Me.
class MemoryStore : public MeStore {
public:
    // The fallback stands in for a missing key only; an empty text that was stored is answered as
    // the empty text.
    QString choice(const QString& key, const QString& fallback) const override { return values.value(key, fallback); }
    void set(const QString& key, const QString& text) override { values.insert(key, text); }
    void setFlag(const QString& key, bool on) override { values.insert(key, on ? "on" : "off"); }
    QMap<QString, QString> values;
};

// The phone answers directory requests by their "dir".
struct Directory {
    // The handler keeps a pointer to this object and reads both maps at each call. A test may
    // therefore change answers between two requests, and the Directory must stay where it is until
    // the last request is over.
    explicit Directory(UsingFakeCalls& calls)
    {
        calls->on("me").answerWith([this](const test::FakeCalls::Call& call) -> QVariant {
            const QString dir = call.arg("what").toMap().value("dir").toString();
            // A failure wins over an answer under the same "dir", so a test can make a request
            // fail without taking its answer away.
            if (const auto it = failures.find(dir); it != failures.end()) throw it->second;
            // A "dir" without an entry answers an empty map, not an invalid value. Requests such
            // as "release" succeed this way without any setup.
            return answers.value(dir);
        });
    }
    // The state that followPhone() reads by default: one Telegram account, a number, texting
    // allowed, and listed. Several tests lean on "ann_t" being the person's own handle.
    QMap<QString, QVariantMap> answers{
        {"state", {{"ready", true}, {"links", QVariantMap{{"telegram", "ann_t"}, {"phone", "+15550101234"}}},
                   {"ways", QVariantMap{{"phone", "text"}, {"x", "signin"}}}, {"listed", true}}}};
    // insert() leaves an entry that is already there, so a second failure for the same "dir" takes
    // effect only after the first is erased.
    std::map<QString, PhoneError> failures;
};

}  // namespace

TEST(MeNormalisers, HandlesAndUsernames)
{
    // Blanks around the handle go first, then each leading @, and the rest becomes lower case.
    EXPECT_EQ(tidyHandle("  @@Ann_Lee "), "ann_lee");
    // An @ inside stays, since a Mastodon handle needs it between the user and the host.
    EXPECT_EQ(tidyHandle("a@b"), "a@b");

    struct Case {
        QString name;
        bool good;
    };
    // Twenty characters still pass and 21 do not, and two are too few. A digit may begin the name
    // but an underscore may not, and two dots may not follow each other. " @Ann.Lee " passes
    // because the name is tidied before it is judged.
    const QList<Case> usernames{
        {"an_n", true},  {" @Ann.Lee ", true}, {"0abc", true},  {QString(20, 'a'), true},
        {"ab", false},   {"a..b", false},      {"_ann", false}, {QString(21, 'a'), false},
        {"an n", false}, {"ann-lee", false},
    };
    for (const Case& c : usernames) EXPECT_EQ(Me::goodUsername(c.name), c.good) << c.name.toStdString();

    // Commas, semicolons, blanks and line breaks all separate. Each piece is tidied before repeats
    // are dropped, so "@Ann" and "ann" count as one, which keeps its first place.
    EXPECT_EQ(Me::split(" @Ann, bob;;  ann\n\tCarol ,"), (QStringList{"ann", "bob", "carol"}));
    // Separators alone give no entries, not a list of empty handles.
    EXPECT_EQ(Me::split(" ,; "), QStringList{});
}

TEST(MeNormalisers, Numbers)
{
    struct Tidy {
        QString text;
        QString tidy;
    };
    // Ten digits without a plus are read as North American and get +1; eleven digits that begin
    // with 1 get just the plus. Other counts keep their bare digits, as "2 555 010 1234" does,
    // which leaves them without the plus that numberFits() asks for. A letter anywhere empties the
    // result, so "555-0101x2" does not turn into a longer number.
    const QList<Tidy> tidy{
        {"(555) 010-1234", "+15550101234"},
        {" 1 555 010 1234 ", "+15550101234"},
        {"+44 20 7946 0958", "+442079460958"},
        {"555.0101", "5550101"},
        {"2 555 010 1234", "25550101234"},
        {"555-0101x2", ""},
        {"call me", ""},
        {"", ""},
    };
    for (const Tidy& c : tidy) EXPECT_EQ(tidyNumber(c.text), c.tidy) << c.text.toStdString();

    struct Fits {
        QString number;
        bool fits;
    };
    // A plus and a first digit other than 0 are needed. Outside +1, eight digits are enough
    // (+44123456) and seven are not (+4412345). +12345678 also has eight digits, yet fails by the
    // stricter rule for +1, as does an area code that begins with 0.
    const QList<Fits> fits{
        {"+15550101234", true},   {"+442079460958", true}, {"+12345678", false},  // +1 must be North American
        {"+10550101234", false},  {"+44123456", true},      {"+441234567", true},
        {"+4412345", false},         {"+0123456789", false},  {"15550101234", false},
        {"+1234567890123456", false},
    };
    for (const Fits& c : fits) EXPECT_EQ(numberFits(c.number), c.fits) << c.number.toStdString();

    // Grouping is for +1 numbers; others are shown just as they are kept, with or without a plus.
    EXPECT_EQ(showNumber("+15550101234"), "+1 (555) 010-1234");
    EXPECT_EQ(showNumber("+442079460958"), "+442079460958");
    EXPECT_EQ(showNumber("5550101"), "5550101");
}

TEST(MeNormalisers, HandlesFitTheirNetwork)
{
    struct Case {
        QString network;
        QString handle;
        bool fits;
    };
    // handleFits() judges the handle as given and tidies nothing: "Ann" fails for its capital, so
    // callers have to pass it through tidyHandle() first. For Mastodon the part after the @ must
    // be a host with a dot and an ending longer than one letter, and for Bluesky the whole handle
    // is such a host name.
    const QList<Case> cases{
        {"telegram", "ann_lee.99", true},
        {"discord", "ann-lee", true},
        {"x", QString(64, 'a'), true},
        {"x", QString(65, 'a'), false},
        {"x", "Ann", false},
        {"github", "ann/lee", false},
        {"telegram", "", false},
        {"mastodon", "ann@mastodon.social", true},
        {"mastodon", "ann@social.example.co", true},
        {"mastodon", "@mastodon.social", false},
        {"mastodon", "ann", false},
        {"mastodon", "ann@localhost", false},
        {"mastodon", "ann@host.c", false},
        {"mastodon", "ann@evil.example/x", false},
        {"bluesky", "ann.bsky.social", true},
        {"bluesky", "ann", false},
        {"bluesky", "-ann.bsky.social", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(handleFits(c.network, c.handle), c.fits) << c.network.toStdString() << " " << c.handle.toStdString();
}

TEST(MeNormalisers, HandleKeys)
{
    // The key is worked out here by hand, without handleKey(), so a change of the prefix, the
    // separator or the hash shows up. Such a change would give other keys for the same handles,
    // and they would no longer match keys made before it.
    const QByteArray expected =
        QCryptographicHash::hash(QByteArray("velan-handle-v1|") + QByteArray("telegram|ann"), QCryptographicHash::Sha256)
            .toHex();
    EXPECT_EQ(QByteArray(handleKeyPrefix).size(), 16);
    EXPECT_EQ(handleKey("telegram", "ann"), QString::fromLatin1(expected));
    // The handle is tidied before it is hashed, so the way someone typed it does not change the
    // key.
    EXPECT_EQ(handleKey("telegram", " @Ann "), handleKey("telegram", "ann"));
    // The network is part of what is hashed, so the same handle on two networks has two unrelated
    // keys.
    EXPECT_NE(handleKey("x", "ann"), handleKey("telegram", "ann"));
    // SHA-256 gives 32 bytes, two hex digits for each.
    EXPECT_EQ(handleKey("x", "ann").size(), 64);
    // The extra parentheses keep the preprocessor from taking the comma inside the braces for one
    // between macro arguments.
    EXPECT_EQ((Watched{"x", "ann"}.key()), handleKey("x", "ann"));
    EXPECT_EQ((Watched{"x", "ann"}), (Watched{"x", "ann"}));
    // UTF-8 of the network and the handle.
    const QByteArray utf8 = QCryptographicHash::hash(QByteArray("velan-handle-v1|") + QString("x|jos\u00e9").toUtf8(),
                                                     QCryptographicHash::Sha256)
                                .toHex();
    // The capital letter is lowered beyond ASCII too, and the small one is two bytes in UTF-8.
    // Latin-1 would hash a single byte there and give another key.
    EXPECT_EQ(handleKey("x", QStringLiteral("Jos\u00c9")), QString::fromLatin1(utf8));
}

TEST(MeNetworks, TheTableInItsOrder)
{
    // Each column is gathered into a list of its own, so a failure shows the whole column and an
    // entry out of order stands out.
    QStringList ids, labels, hues, letters;
    QList<bool> signIn, soon;
    for (const Network& n : networks()) {
        ids << n.id;
        labels << n.label;
        hues << n.hue;
        letters << n.letter;
        signIn << n.signIn;
        soon << n.comingSoon;
    }
    // The order is part of what is checked, and the lists below line up with it entry by entry.
    EXPECT_EQ(ids, (QStringList{"discord", "telegram", "x", "bluesky", "mastodon", "github"}));
    EXPECT_EQ(labels, (QStringList{"Discord", "Telegram", "X", "Bluesky", "Mastodon", "GitHub"}));
    EXPECT_EQ(hues, (QStringList{"indigo", "cyan", "graphite", "blue", "purple", "slate"}));
    EXPECT_EQ(letters, (QStringList{"D", "T", "X", "B", "M", "G"}));
    EXPECT_EQ(signIn, (QList<bool>{true, true, true, false, false, false}));
    // Read together with the list above: the first three networks are open and linked by signing
    // in, the last three are still to come and have no sign-in.
    EXPECT_EQ(soon, (QList<bool>{false, false, false, true, true, true}));
    EXPECT_EQ(networkOf("github").proofPlace, QStringLiteral("your GitHub bio (Edit profile \u203a Bio)"));
    EXPECT_EQ(networkOf("bluesky").proofPlace, QStringLiteral("your Bluesky bio (Edit profile \u203a Description)"));
    EXPECT_EQ(networkOf("mastodon").proofPlace, "your Mastodon bio, or one of its profile fields (Edit profile)");
    // Discord is linked by signing in, and its place for a proof is empty rather than absent.
    EXPECT_EQ(networkOf("discord").proofPlace, "");
    EXPECT_EQ(networkOf("x").placeholder, "username");
    // The placeholders of the host-name networks are handles that fit.
    EXPECT_TRUE(handleFits("bluesky", networkOf("bluesky").placeholder));
    EXPECT_TRUE(handleFits("mastodon", networkOf("mastodon").placeholder));

    QStringList open;
    for (const Network& n : openNetworks()) open << n.id;
    // openNetworks() leaves out the ones marked as coming soon and keeps the order of the table.
    EXPECT_EQ(open, (QStringList{"discord", "telegram", "x"}));
    // An unknown id answers the first entry of the table instead of failing. A caller that must
    // know whether the id was right has to compare it with the id of the answer.
    EXPECT_EQ(networkOf("myspace").id, "discord");
}

TEST(MeNetworks, ProfileAddressesOnlyForHandlesThatFit)
{
    struct Case {
        QString network;
        QString handle;
        std::optional<QString> address;
    };
    const QList<Case> cases{
        {"telegram", "ann_lee", "https://t.me/ann_lee"},
        {"x", "@Ann", "https://x.com/ann"},
        {"github", "ann-lee", "https://github.com/ann-lee"},
        {"bluesky", "ann.bsky.social", "https://bsky.app/profile/ann.bsky.social"},
        {"mastodon", "ann@mastodon.social", "https://mastodon.social/@ann"},
        {"mastodon", "@ann@fosstodon.org", "https://fosstodon.org/@ann"},
        {"mastodon", "ann", std::nullopt},
        {"discord", "ann", std::nullopt},
        // Nothing in a handle can steer the address elsewhere.
        {"github", "ann/../../evil", std::nullopt},
        {"x", "ann?next=https://evil.example", std::nullopt},
        {"telegram", "ann#frag", std::nullopt},
        {"mastodon", "ann@evil.example/path", std::nullopt},
        {"mastodon", "ann@evil.example@mastodon.social", std::nullopt},
        {"bluesky", "javascript:alert(1)", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(networkOf(c.network).profile(c.handle), c.address) << c.network.toStdString() << " "
                                                                     << c.handle.toStdString();
}

TEST(MeFollowingThePhone, TheStateComesFromThePhone)
{
    UsingFakeCalls calls;
    Directory phone(calls);
    Me me;
    // The spy has to be there before followPhone() so that the first signal is counted.
    QSignalSpy told(&me, &Me::changed);
    EXPECT_FALSE(me.ready());
    EXPECT_FALSE(me.following());

    runTask(me.followPhone(throughPhone()));
    ASSERT_EQ(calls->count("me"), 1);
    // Requests travel as one argument "what", whose "dir" names the kind. Following sends just
    // this one.
    EXPECT_EQ(calls->last("me")->arguments, (QVariantMap{{"what", QVariantMap{{"dir", "state"}}}}));
    EXPECT_TRUE(me.following());
    // ready() is the phone's own word on whether it can reach the directory, while following()
    // says that requests go to the phone. The second state below parts the two.
    EXPECT_TRUE(me.ready());
    EXPECT_EQ(me.problem(), std::nullopt);
    EXPECT_TRUE(me.listed());
    // The link under "phone" is answered by number() and kept out of accounts(), which holds just
    // the networks.
    EXPECT_EQ(me.number(), "+15550101234");
    EXPECT_EQ(me.accounts(), (QMap<QString, QString>{{"telegram", "ann_t"}}));
    // The "text" under "phone" in "ways" is what turns texts() on.
    EXPECT_TRUE(me.texts());
    // The whole state is taken in before anyone is told, so a listener gets one signal and not one
    // for each field.
    EXPECT_EQ(told.count(), 1);
    // Nothing of it is kept without a store.
    EXPECT_EQ(me.username(), std::nullopt);
    EXPECT_EQ(me.displayName(), "");
    // This asks about a hub carrier, and none is attached; answers from the phone do not count.
    EXPECT_FALSE(me.reachable());

    // A phone that cannot reach the relay.
    phone.answers["state"] = {{"ready", false}, {"listed", "yes"}};
    runTask(me.followPhone(throughPhone()));
    EXPECT_FALSE(me.ready());
    EXPECT_EQ(me.problem(), "Your phone can't reach the relay server right now.");
    EXPECT_TRUE(me.listed());  // not a boolean: unchanged
    // A state without "links" or "ways" clears what was known of them, unlike the unreadable
    // "listed" above, which keeps its earlier value.
    EXPECT_TRUE(me.links().isEmpty());
    EXPECT_FALSE(me.texts());
}

TEST(MeFollowingThePhone, FailuresBecomeTheProblemInTheirOwnWords)
{
    // An empty problem stands for words that are not fixed here, just that there must be some.
    struct Case {
        std::function<void(test::FakeCalls&)> script;
        QString problem;
    };
    const QList<Case> cases{
        {[](test::FakeCalls& c) { c.on("me").fail(LinkDown("Your phone isn't reachable")); }, "Your phone isn't reachable"},
        {[](test::FakeCalls& c) {
             // A message without the wrapper of a host-channel error comes through unchanged.
             c.on("me").fail(PhoneError("Update Velan Zududaviv on your phone to verify your number from here."));
         },
         "Update Velan Zududaviv on your phone to verify your number from here."},
        // A host-channel error shows its message alone, even broken over lines.
        {[](test::FakeCalls& c) { c.on("me").fail(PhoneError("PlatformException(busy, The directory is busy, null)")); },
         "The directory is busy"},
        {[](test::FakeCalls& c) {
             // The details after the message hold braces, quotes and a line break of their own.
             // They are cut off all the same, while the line break inside the message stays.
             c.on("me").fail(PhoneError("PlatformException(busy, The directory\nis busy, {\"a\": 1}\n)"));
         },
         "The directory\nis busy"},
        {[](test::FakeCalls& c) { c.on("me").answer("not a map"); }, ""},
    };
    // A new fake and a new Me for each case, so no problem or script is carried over from the one
    // before.
    for (const Case& c : cases) {
        UsingFakeCalls calls;
        c.script(*calls);
        Me me;
        // followPhone() completes even when the request fails: nothing is thrown here, and the
        // failure is left in problem().
        runTask(me.followPhone(throughPhone()));
        EXPECT_FALSE(me.ready());
        if (c.problem.isEmpty()) {
            EXPECT_TRUE(me.problem() && !me.problem()->isEmpty());  // a type error, in its own words
        } else {
            EXPECT_EQ(me.problem(), c.problem);
        }
        // Later requests fail with the same words.
        const QString text = failureMeText(me.releaseUsername());
        if (!c.problem.isEmpty()) {
            // Equal text also shows that the error arrived as a MeError, since failureMeText()
            // marks other types.
            EXPECT_EQ(text, c.problem);
        }
    }
}

TEST(MeFollowingThePhone, EveryRequestReachesThePhoneAsItsDirectoryMap)
{
    UsingFakeCalls calls;
    Directory phone(calls);
    phone.answers["whois"] = {{"id", "0123abcd"}, {"key", "A3xy"}};
    phone.answers["claim"] = {{"ok", true}};
    phone.answers["text"] = {{"handle", "+15550101234"}};
    // The number here differs from the one in the state, so the check of number() further down can
    // tell that the answer was taken over.
    phone.answers["code"] = {{"dir", "linked"}, {"handle", "+15550109999"}};
    phone.answers["check"] = {{"dir", "linked"}, {"p", "x"}, {"handle", "ann"}};
    phone.answers["proof"] = {{"code", "velan-7F3K"}};
    phone.answers["link"] = {{"url", "https://example.org/sign-in"}};
    // Bob and @carol are tidied and new. "ann_t" is the person's own, "bob" is a repeat, "bad
    // handle!" does not fit the network and 7 is not text, so two remain.
    phone.answers["follows"] = {{"handles", QVariantList{"Bob", "@carol", "ann_t", "bob", "bad handle!", 7}}};
    Me me;
    runTask(me.followPhone(throughPhone()));
    // Following has already sent its "state" request. Forgetting it lets the list below begin at
    // index 0.
    calls->forgetCalls();

    const auto who = runTask(me.whois(" @Ann "));
    ASSERT_TRUE(who);
    EXPECT_EQ(who->id, "0123abcd");
    EXPECT_EQ(who->key, "A3xy");
    runTask(me.claimUsername("@Ann"));
    runTask(me.releaseUsername());
    // The result is the number as the phone answered it, which is the one to try the code with.
    EXPECT_EQ(runTask(me.textCode("(555) 010-1234")), "+15550101234");
    runTask(me.tryCode("(555) 010-9999", "123456"));
    EXPECT_EQ(me.number(), "+15550109999");
    // check() hands back the answer's map whole and leaves its reading to the caller.
    EXPECT_EQ(runTask(me.check("x", "@Ann")).value("handle").toString(), "ann");
    EXPECT_EQ(runTask(me.proofCode("github", "Ann")), "velan-7F3K");
    EXPECT_EQ(runTask(me.signInAddress("discord")), "https://example.org/sign-in");
    // The request carries the linked handle "ann_t", so this has to come before the account is
    // unlinked below.
    EXPECT_EQ(runTask(me.importFollows("telegram")), 2);  // bob and carol: not mine, not twice, not bad
    runTask(me.setListed(false));
    runTask(me.unlink("telegram"));
    runTask(me.forgetEverything());

    // Compared by position, so the order here is the order of the calls above. Names, handles and
    // numbers are sent in their tidied form: "(555) 010-9999" left as +15550109999.
    const QList<QVariantMap> sent{
        {{"dir", "whois"}, {"name", "ann"}},
        {{"dir", "claim"}, {"name", "ann"}},
        {{"dir", "release"}},
        {{"dir", "text"}, {"p", "phone"}, {"handle", "+15550101234"}},
        {{"dir", "code"}, {"p", "phone"}, {"handle", "+15550109999"}, {"code", "123456"}},
        {{"dir", "check"}, {"p", "x"}, {"handle", "ann"}},
        {{"dir", "proof"}, {"p", "github"}, {"handle", "ann"}},
        {{"dir", "link"}, {"p", "discord"}},
        {{"dir", "follows"}, {"p", "telegram"}, {"handle", "ann_t"}},
        {{"dir", "listed"}, {"on", false}},
        {{"dir", "unlink"}, {"p", "telegram"}},
        {{"dir", "forget"}},
    };
    // The size is asserted first because the loop indexes the calls made and would read past their
    // end if some were lacking.
    ASSERT_EQ(calls->count("me"), sent.size());
    for (int i = 0; i < sent.size(); ++i)
        EXPECT_EQ(calls->callsTo("me")[i]->arguments, (QVariantMap{{"what", sent[i]}})) << i;

    // Watching and waking go to the hub only, which this program has not.
    EXPECT_EQ(me.addWatch("x", {"dave"}), 1);
    me.removeWatch(Watched{"x", "dave"});
    me.wake();
    // The count is unchanged, so nothing was sent to the phone for these three.
    EXPECT_EQ(calls->count("me"), sent.size());
}

TEST(MeFollowingThePhone, TheTextsOfEachFailure)
{
    UsingFakeCalls calls;
    Directory phone(calls);
    Me me;
    // Before following the phone, without a hub.
    EXPECT_EQ(failureMeText(me.whois("ann")), "The relay server can't be reached right now.");
    // The request failed before it reached the phone: having a phone that would answer is not
    // enough until followPhone() has been called.
    EXPECT_EQ(calls->count("me"), 0);

    runTask(me.followPhone(throughPhone()));
    phone.answers["claim"] = {{"ok", false}, {"err", "taken"}};
    // The text shows the tidied name, not the one that was typed.
    EXPECT_EQ(failureMeText(me.claimUsername(" @Ann ")), "@ann is taken.");
    phone.answers["claim"] = {{"ok", false}, {"err", "rude"}};
    EXPECT_EQ(failureMeText(me.claimUsername("ann")), "That username can't be used.");
    phone.answers["claim"] = {};
    // A missing "ok" counts as a refusal, and a refusal without a known reason gets the general
    // words.
    EXPECT_EQ(failureMeText(me.claimUsername("ann")), "That username can't be used.");
    // The state holds no account for X, so there is no handle whose follows could be asked for.
    // The words use the label of the network table, not the id.
    EXPECT_EQ(failureMeText(me.importFollows("x")), "Link your X account first.");
    EXPECT_EQ(failureMeText(me.importFollows("mastodon")), "Link your Mastodon account first.");

    phone.answers["whois"] = {{"none", true}, {"id", "a"}, {"key", "b"}};
    // "none" outweighs an id and a key that came along with it.
    EXPECT_EQ(runTask(me.whois("ann")), std::nullopt);
    phone.answers["whois"] = {{"id", "a"}};
    // An answer that lacks the key is treated as nobody found, so a caller never gets a WhoIs it
    // could use just by half.
    EXPECT_EQ(runTask(me.whois("ann")), std::nullopt);

    // Unlinking never fails: the account is gone here either way.
    phone.failures.insert({"unlink", PhoneError("That is done on the phone.")});
    // runTask() would pass a thrown failure on and end the test here, so coming through is itself
    // the check.
    runTask(me.unlink("telegram"));
    EXPECT_FALSE(me.links().contains("telegram"));

    // Forgetting clears everything here, then reports the failure.
    EXPECT_EQ(me.addWatch("x", {"bob"}), 1);
    // One watched entry stands at this point, so the empty list below shows that it was cleared
    // and not that it never held anything.
    phone.failures.insert({"forget", PhoneError("That is done on the phone.")});
    EXPECT_EQ(failureMeText(me.forgetEverything()), "That is done on the phone.");
    EXPECT_TRUE(me.links().isEmpty());
    EXPECT_TRUE(me.watched().isEmpty());
    EXPECT_FALSE(me.listed());
}

TEST(MeFollowingThePhone, AListedChangeThatFailsIsUndone)
{
    UsingFakeCalls calls;
    Directory phone(calls);
    Me me;
    runTask(me.followPhone(throughPhone()));
    ASSERT_TRUE(me.listed());

    // The phone answers with the value that now holds, and that value is what listed() takes.
    phone.answers["listed"] = {{"on", false}};
    runTask(me.setListed(false));
    EXPECT_FALSE(me.listed());
    phone.answers["listed"] = {};
    runTask(me.setListed(true));
    EXPECT_TRUE(me.listed());  // the answer said nothing: as asked
    phone.answers["listed"] = {{"on", false}};
    runTask(me.setListed(true));
    EXPECT_FALSE(me.listed());  // the phone has the last word

    phone.failures.insert({"listed", PhoneError("PlatformException(x, Not now, null)")});
    QList<bool> seen;
    // Records the flag at the moment of each signal, which catches the short-lived true that a
    // look afterwards would miss.
    QObject::connect(&me, &Me::changed, [&] { seen.append(me.listed()); });
    runTask(me.setListed(true));
    EXPECT_EQ(seen, (QList<bool>{true, false}));  // shown at once, undone on failure
    // The host-channel wrapper is taken off here as well, and the failure is told through
    // problem() while setListed() itself does not throw.
    EXPECT_EQ(me.problem(), "Not now");
}

TEST(MeWatching, TheListNeverPassesItsLimit)
{
    Me me;
    QStringList many;
    // Fills the list to one place below its limit of 5000.
    for (int i = 0; i < 4999; ++i) many.append(QStringLiteral("user%1").arg(i));
    EXPECT_EQ(me.addWatch("x", many), 4999);
    // One place is left for three names: the first is taken and the other two are dropped. The
    // result counts what was added, not what was offered.
    EXPECT_EQ(me.addWatch("x", {"new1", "new2", "new3"}), 1);
    EXPECT_EQ(me.watched().size(), 5000);
    EXPECT_EQ(me.watched().first(), (Watched{"x", "new1"}));
    // A full list takes nothing more; no older entry is pushed out to make room.
    EXPECT_EQ(me.addWatch("x", {"new4"}), 0);
}

TEST(MeWatching, NewestFirstWithoutRepeatsOrMyOwnHandle)
{
    UsingFakeCalls calls;
    Directory phone(calls);
    Me me;
    runTask(me.followPhone(throughPhone()));  // telegram: ann_t
    EXPECT_EQ(me.addWatch("telegram", {"bob"}), 1);
    // Carol and dave are new. "@ann_t" is the person's own handle, "bob" is held already, "carol"
    // repeats the first one, and "no way" and the empty text do not fit.
    EXPECT_EQ(me.addWatch("telegram", {"Carol", "@ann_t", "bob", "carol", "dave", "no way", ""}), 2);
    EXPECT_EQ(me.addWatch("telegram", {"bob"}), 0);
    EXPECT_EQ(me.addWatch("x", {"bob"}), 1);  // another network, another entry
    QStringList texts;
    for (const Watched& w : me.watched()) texts.append(w.text());
    // A new batch goes in front of what is held but keeps its own order, so carol stands before
    // dave, and both before the older bob.
    EXPECT_EQ(texts, (QStringList{"x:bob", "telegram:carol", "telegram:dave", "telegram:bob"}));

    me.removeWatch(Watched{"telegram", "carol"});
    texts.clear();
    for (const Watched& w : me.watched()) texts.append(w.text());
    // The network is part of the match, and the order of the others is not disturbed.
    EXPECT_EQ(texts, (QStringList{"x:bob", "telegram:dave", "telegram:bob"}));
}

TEST(MeStoreKept, ThePhoneBuildKeepsTheIdentityInItsPreferences)
{
    UsingFakeCalls calls;
    Directory phone(calls);
    phone.answers["claim"] = {{"ok", true}};
    phone.answers["code"] = {{"dir", "linked"}, {"handle", "+15550109999"}};
    MemoryStore store;
    Me me;
    // The store is attached before anything is changed, so each of the changes below is written to
    // it.
    me.attachStore(&store);
    runTask(me.followPhone(throughPhone()));
    runTask(me.claimUsername(" Ann "));
    // With a store the claimed name is kept, in its tidied form.
    EXPECT_EQ(me.username(), "ann");
    runTask(me.tryCode("5550109999", "1"));
    me.addWatch("x", {"bob", "carol"});
    // Blanks around both texts are trimmed before they are kept.
    me.setProfile(QStringLiteral("  Ann Lee "), QStringLiteral(" hi "));
    EXPECT_EQ(me.displayName(), "Ann Lee");
    EXPECT_EQ(me.bio(), "hi");

    EXPECT_EQ(store.values.value("me_watch"), R"(["x:bob","x:carol"])");
    // The number just confirmed has replaced the one from the state. Keys of a JSON object are
    // written in sorted order, so the text can be compared as it is.
    EXPECT_EQ(store.values.value("me_links"), R"({"phone":"+15550109999","telegram":"ann_t"})");
    EXPECT_EQ(store.values.value("me_joined"), "[]");
    EXPECT_EQ(store.values.value("me_listed"), "on");
    EXPECT_EQ(store.values.value("me_used"), "on");

    phone.failures.insert({"unlink", PhoneError("busy")});
    runTask(me.unlink("telegram"));
    runTask(me.unlink("x"));
    runTask(me.unlink("telegram"));
    // Each unlink fails at the phone and still leaves its network here. A repeat adds nothing, the
    // first order is kept, and "x" is noted although no account was linked under it.
    EXPECT_EQ(store.values.value("me_dropped"), "telegram,x");

    // Read back as it was written.
    Me again;
    // Attaching is what reads the kept values back; nothing else is called on this Me before the
    // comparison.
    again.attachStore(&store);
    EXPECT_EQ(again.watched(), me.watched());
    EXPECT_EQ(again.links(), me.links());
    EXPECT_TRUE(again.listed());

    // The app's store is the preference store.
    UsingFakeCalls prefsCalls;
    AppState state;
    // The store holds a pointer to the state, so the state is declared first and outlives it.
    AppMeStore appStore(&state);
    appStore.set("me_display", "Ann");
    appStore.setFlag("me_used", true);
    EXPECT_EQ(appStore.choice("me_display", ""), "Ann");
    // The flag is the text "on" here too, the same form that MemoryStore writes.
    EXPECT_EQ(state.choice("me_used", ""), "on");
    EXPECT_EQ(appStore.choice("absent", "fallback"), "fallback");
}

// What was kept reads back as far as it is whole; a time past the range of times is its nearest end.
TEST(MeStoreKept, KeptValuesReadBackWithinWhatTheyCanMean)
{
    const qint64 most = std::numeric_limits<qint64>::max();
    const qint64 least = std::numeric_limits<qint64>::min();
    const MeKept kept = readMeKept(R"({"phone":"+15550101","x":7,"telegram":"ann_t"})",
                                   R"(["x:bob",":nobody",3,"telegram:dave"])",
                                   R"([{"p":"x","h":"bob","at":1700000000000.9,"seen":true},
                                       {"p":"x","h":"amy","at":1e300},
                                       {"p":"x","h":"cy","at":-1e300},
                                       {"p":"x","h":"dee","at":18446744073709551615},
                                       {"p":"x","h":"eve","at":"yesterday"},
                                       {"p":"x"}])");
    // The number 7 is not a handle, so that one link is left out and the others are kept.
    EXPECT_EQ(kept.links, (QMap<QString, QString>{{"phone", "+15550101"}, {"telegram", "ann_t"}}));
    QStringList watched;
    for (const Watched& w : kept.watched) watched.append(w.text());
    // ":nobody" has no network before its colon and 3 is not text; each is skipped without losing
    // its neighbours.
    EXPECT_EQ(watched, (QStringList{"x:bob", "telegram:dave"}));
    // Six entries go in and one has no handle. An unreadable time does not cost an entry its
    // place, so "eve" stays. The size is asserted because the lines below index the list.
    ASSERT_EQ(kept.joined.size(), 5);
    EXPECT_EQ(kept.joined[0].h, "bob");
    EXPECT_TRUE(kept.joined[0].seen);
    // The fraction of a millisecond is cut off.
    EXPECT_EQ(kept.joined[0].at, plain::localTime(1'700'000'000'000));
    // Turning a double that is out of range into an integer is undefined in C++, so the value has
    // to be held to the range before it is converted.
    EXPECT_EQ(kept.joined[1].at, plain::localTime(most));
    EXPECT_EQ(kept.joined[2].at, plain::localTime(least));
    // 18446744073709551615 is 2^64 - 1, which lies above the largest signed value of 2^63 - 1.
    EXPECT_EQ(kept.joined[3].at, plain::localTime(most));
    // A time that is not a number reads as 0, the start of the epoch.
    EXPECT_EQ(kept.joined[4].at, plain::localTime(0));
    EXPECT_FALSE(kept.joined[1].seen);

    // Text that is no JSON keeps nothing.
    const MeKept none = readMeKept("{", "[", "nothing");
    EXPECT_TRUE(none.links.isEmpty());
    EXPECT_TRUE(none.watched.isEmpty());
    EXPECT_TRUE(none.joined.isEmpty());
}

// The phone build: directory messages over its own hub carrier.
class MeOverTheHub : public ::testing::Test {
protected:
    // The order matters: the hub listens first because the carrier takes its address from
    // hub.url(), and Me gets the carrier only when it is up, so the first request can leave at
    // once.
    void SetUp() override
    {
        ASSERT_TRUE(hub.listen());
        carrier = std::make_unique<HubCarrier>(signer, hub.url());
        runTask(carrier->start());
        // The end of start() is not taken as proof of a connection; the state is what tells.
        waitUntil([&] { return carrier->state() == CarrierState::up; });
        me.attachHub(carrier.get());
    }
    void TearDown() override { runTask(carrier->stop()); }

    QList<QJsonObject> said() const { return hub.saidBy(signer.id()); }

    // Members go in reverse order, so Me ends before the carrier it was attached to, and the
    // carrier before the signer it was given.
    test::TestHub hub;
    KeysSigner signer{NetKeys::generate()};
    // A pointer, because the address it needs exists only after the hub listens in SetUp().
    std::unique_ptr<HubCarrier> carrier;
    Me me;
};

TEST_F(MeOverTheHub, AnAnswerCompletesTheRequestWaitingUnderItsWordAndNetwork)
{
    EXPECT_TRUE(me.reachable());
    // Shared rather than run to the end, so that both requests wait side by side.
    Future<std::optional<WhoIs>> who = share(me.whois("Ann"));
    Future<QString> proof = share(me.proofCode("github", "ann"));
    // Both must have reached the hub before it answers, or an answer could come with no request
    // waiting for it.
    waitUntil([&] { return said().size() == 2; });
    EXPECT_EQ(said()[0].value("dir").toString(), "whois");
    EXPECT_EQ(said()[0].value("name").toString(), "ann");
    EXPECT_EQ(said()[1].value("p").toString(), "github");

    // Answered in the opposite order on purpose: the proof was asked second and is answered first,
    // so matching by order of arrival would hand over the wrong one.
    hub.sendText(signer.id(), {{"dir", "proof"}, {"p", "github"}, {"code", "c0de"}});
    hub.sendText(signer.id(), {{"dir", "whois"}, {"id", "abcd"}, {"key", "k"}});
    EXPECT_EQ(test::await(proof), "c0de");
    const auto found = test::await(who);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, "abcd");
}

TEST_F(MeOverTheHub, WatchedHandlesAreAnnouncedInBatchesOf400Keys)
{
    QStringList handles;
    for (int i = 0; i < 900; ++i) handles.append(QStringLiteral("user%1").arg(i));
    EXPECT_EQ(me.addWatch("x", handles), 900);
    waitUntil([&] { return said().size() == 3; });
    QList<int> sizes;
    for (const QJsonObject& frame : said()) {
        EXPECT_EQ(frame.value("dir").toString(), "watch");
        sizes.append(int(frame.value("add").toArray().size()));
    }
    // 900 handles are split as 400, 400 and the 100 left over.
    EXPECT_EQ(sizes, (QList<int>{400, 400, 100}));
    // What is sent is the key and not the handle, and a batch keeps the order in which the handles
    // were given.
    EXPECT_EQ(said()[0].value("add").toArray().first().toString(), handleKey("x", "user0"));

    me.removeWatch(Watched{"x", "user5"});
    waitUntil([&] { return said().size() == 4; });
    // A removal is a frame of its own with the single key, made the same way as the one that was
    // added.
    EXPECT_EQ(said()[3].value("remove").toArray(), QJsonArray{handleKey("x", "user5")});

    me.wake();
    waitUntil([&] { return said().size() == 5; });
    // Waking sends just this one greeting; the watched handles are not sent again with it.
    EXPECT_EQ(said()[4].value("dir").toString(), "hello");
    EXPECT_TRUE(me.awake());
}

TEST(MeOverTheHubClock, ARequestNobodyAnswersEndsAfterItsWait)
{
    // The waits below are measured by this clock, so half a minute of waiting passes without
    // delay.
    test::FakeClock clock;
    test::TestHub hub;
    ASSERT_TRUE(hub.listen());
    KeysSigner signer{NetKeys::generate()};
    HubCarrier carrier(signer, hub.url());
    runTask(carrier.start());
    waitUntil([&] { return carrier.state() == CarrierState::up; });
    Me me;
    me.attachHub(&carrier);

    Future<QString> first = share(me.proofCode("x", "ann"));
    clock.advance(10'000);
    // A second request under the same word and network replaces the first, which ends by its own wait.
    Future<QString> second = share(me.proofCode("x", "bob"));
    clock.advance(15'000);
    waitUntil([&] { return first.isReady(); });
    // The first request is now 25 s old and the second 15 s. One wait for both would have ended
    // them together.
    EXPECT_FALSE(second.isReady());
    EXPECT_EQ(errorText(first.error()), "The relay server did not answer.");
    hub.sendText(signer.id(), {{"dir", "proof"}, {"p", "x"}, {"code", "late"}});
    // The answer goes to the second request, which holds the place under this word and network.
    EXPECT_EQ(test::await(second), "late");

    // Unlinking waits 8 s.
    Future<void> unlinked = share(me.unlink("x"));
    clock.advance(7'999);
    // Lets what is already due run, so that "not ready" means the wait still goes on and not that
    // its end was merely not handled yet.
    test::drainEvents();
    EXPECT_FALSE(unlinked.isReady());
    clock.advance(1);
    waitUntil([&] { return unlinked.isReady(); });
    // Silence from the hub is no failure for unlinking, just as a refusal by the phone is none.
    EXPECT_FALSE(unlinked.hasFailed());
    runTask(carrier.stop());
}
