// What a plugin sees: the facts of a conversation and of a message, the tags of
// a text, and its own preferences.

#include "plugin_fixture.h"
#include "plugins/plugin_facts.h"
#include "plugins/plugin_prefs.h"

#include <gtest/gtest.h>

using namespace velan;
using namespace velan::test;

// A kind tagged twice keeps its first detail: "debt" comes before "sales", so "sales" shows up
// neither in the lookup nor in the text form, which becomes "kind (debt), asks".
TEST(TagSet, TheFirstDetailOfAKindWinsAndTheTextFormFollowsTheOrder)
{
    const TagSet tags({Tag{"kind", QStringLiteral("debt")}, Tag{"asks", std::nullopt}, Tag{"kind", QStringLiteral("sales")}});
    EXPECT_EQ(tags.detail("kind"), QStringLiteral("debt"));
    EXPECT_TRUE(tags.has("asks"));
    // A tag without a detail also gives nullopt here, so has() is the call that tells whether a
    // kind was tagged.
    EXPECT_EQ(tags.detail("asks"), std::nullopt);
    EXPECT_FALSE(tags.has("code"));
    EXPECT_EQ(tags.toString(), "kind (debt), asks");
    EXPECT_EQ(TagSet(QList<Tag>{}).toString(), "no tags");
    EXPECT_TRUE(TagSet(QList<Tag>{}).same(TagSet::empty()));
}

// Order plays no part in the comparison, but a detail does, including the difference between
// having one and having none.
TEST(TagSet, SameMeansTheSameKindsWithEqualDetails)
{
    const TagSet a({Tag{"kind", QStringLiteral("debt")}, Tag{"asks", std::nullopt}});
    struct Case {
        const char* what;
        TagSet other;
        bool same;
    } cases[] = {
        {"the same in another order", TagSet({Tag{"asks", std::nullopt}, Tag{"kind", QStringLiteral("debt")}}), true},
        {"another detail", TagSet({Tag{"kind", QStringLiteral("sales")}, Tag{"asks", std::nullopt}}), false},
        {"a detail where there was none", TagSet({Tag{"kind", QStringLiteral("debt")}, Tag{"asks", QStringLiteral("x")}}), false},
        {"one kind fewer", TagSet({Tag{"kind", QStringLiteral("debt")}}), false},
        {"nothing", TagSet::empty(), false},
    };
    // Both directions are compared because a one-way subset check would pass for "one kind fewer":
    // its single tag is found in `a`, although `a` holds "asks" as well.
    for (const Case& c : cases) {
        EXPECT_EQ(a.same(c.other), c.same) << c.what;
        EXPECT_EQ(c.other.same(a), c.same) << c.what;
    }
}

TEST(MessageFacts, OfAConversation)
{
    // The extra map is merged in after the snippet, so both texts arrive together, and the heard
    // one must win. Of the two people just Ann has a name, which is enough for `contact`, and two
    // people are enough for `group`.
    const Conversation heard = conversation(
        7, "Older snippet", 1'700'000'000'000,
        {personMap("+15550001", "Ann"), personMap("+15550002")},
        {{"heard", QStringLiteral("Newest heard")}, {"unread", true}, {"muted", true}});
    const MessageFacts facts = MessageFacts::conversation(heard);
    EXPECT_EQ(facts.thread, 7);
    EXPECT_EQ(facts.senders, QStringList({"+15550001", "+15550002"}));
    EXPECT_EQ(facts.text, "Newest heard");
    EXPECT_TRUE(facts.contact);
    EXPECT_TRUE(facts.group);
    EXPECT_TRUE(facts.unread);
    EXPECT_TRUE(facts.muted);
    // A conversation has no direction of its own, so the field stays unset rather than false.
    EXPECT_EQ(facts.outgoing, std::nullopt);

    // Nothing was heard here, so the text falls back to the snippet.
    const MessageFacts alone =
        MessageFacts::conversation(conversation(8, "Snippet", 1'700'000'000'000, {personMap("+15550003", "")}));
    EXPECT_EQ(alone.text, "Snippet");
    EXPECT_FALSE(alone.contact) << "an empty name is no saved contact";
    EXPECT_FALSE(alone.group);

    // With a single person the head count cannot make this a group, so the result rests on the
    // "group" key alone.
    const MessageFacts ofGroup = MessageFacts::conversation(
        conversation(9, "Hi", 1'700'000'000'000, {personMap("+15550004")}, {{"group", QStringLiteral("g1")}}));
    EXPECT_TRUE(ofGroup.group) << "a friend group counts as a group whatever its people";
}

TEST(MessageFacts, JsonKeepsItsKeyOrderAndWritesNull)
{
    MessageFacts facts = MessageFacts::conversation(conversation(3, "Hello", -1500));
    // The ordered variant keeps the order of insertion; plain nlohmann::json would sort the keys
    // by name and break the list compared below.
    const nlohmann::ordered_json json = facts.toJson();
    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"thread", "senders", "text", "contact", "group", "date", "unread",
                                              "muted", "outgoing"}));
    EXPECT_EQ(json["date"], -1500) << "milliseconds, also before 1970";
    EXPECT_TRUE(json["outgoing"].is_null());

    // The two optional fields now swap states: the date becomes null and the direction becomes a
    // real boolean.
    facts.date.reset();
    facts.outgoing = true;
    EXPECT_TRUE(facts.toJson()["date"].is_null());
    EXPECT_EQ(facts.toJson()["outgoing"], true);
}

// `people` are those of the whole conversation, while `senders`, `contact` and `group` are the
// values expected for this one message. `name` becomes part of the test's name, so it must be
// unique and made of letters, digits or underscores.
struct MessageCase {
    const char* name;
    QList<Person> people;
    Message message;
    QStringList senders;
    bool contact;
    bool group;
};

class MessageFactsOf : public ::testing::TestWithParam<MessageCase> {};

TEST_P(MessageFactsOf, SendersContactAndGroup)
{
    const MessageCase& c = GetParam();
    // The message map carries no thread, so the caller hands it over; 40 must come back unchanged.
    const MessageFacts facts = MessageFacts::message(c.message, c.people, 40);
    EXPECT_EQ(facts.thread, 40);
    EXPECT_EQ(facts.senders, c.senders);
    EXPECT_EQ(facts.contact, c.contact);
    EXPECT_EQ(facts.group, c.group);
    // Unlike a conversation, a message has a direction, and the fact must repeat it. Unread and
    // muted stay false for a message.
    EXPECT_EQ(facts.outgoing, c.message.outgoing());
    EXPECT_FALSE(facts.unread);
    EXPECT_FALSE(facts.muted);
    EXPECT_EQ(facts.text, c.message.body());
}

// Ann and Cat have names and Bob has none, which is what the expected `contact` values below
// depend on.
const Person kAnn("+15550001", QStringLiteral("Ann"));
const Person kBob("+15550002");
const Person kCat("+15550003", QStringLiteral("Cat"));

// An outgoing message, or one without an address, lists all the people as senders; otherwise the
// message's own address stands alone. `contact` needs one person to point at: +15559999 matches
// neither Ann nor Cat and gives false, but with Ann alone in the conversation it counts as her and
// gives true. `group` follows the number of people, not the number of senders.
INSTANTIATE_TEST_SUITE_P(
    Plugins, MessageFactsOf,
    ::testing::Values(
        MessageCase{"MineToOneContact", {kAnn}, message(1, "hi", "", true), {"+15550001"}, true, false},
        MessageCase{"MineToTwo", {kAnn, kBob}, message(2, "hi", "", true), {"+15550001", "+15550002"}, false, true},
        MessageCase{"FromAContact", {kAnn, kBob}, message(3, "yo", "+15550001", false), {"+15550001"}, true, true},
        MessageCase{"FromAnUnknownMember", {kAnn, kCat}, message(4, "yo", "+15559999", false), {"+15559999"}, false,
                    true},
        MessageCase{"FromOnePersonByAnotherAddress", {kAnn}, message(5, "yo", "+15559999", false), {"+15559999"},
                    true, false},
        MessageCase{"WithoutAnAddress", {kBob, kCat}, message(6, "yo", "", false), {"+15550002", "+15550003"}, false,
                    true}),
    [](const ::testing::TestParamInfo<MessageCase>& info) { return std::string(info.param.name); });

TEST(PluginPrefs, ReadUnderThePluginsPrefixWithEmptyAsUnset)
{
    auto backend = std::make_shared<MemoryPrefs>();
    AppState state(backend);
    const AppStore store(state);
    const PluginPrefs prefs(store, "codes");

    // With nothing stored the default decides, and it is on unless the caller passes another.
    EXPECT_TRUE(prefs.flag("read"));
    EXPECT_FALSE(prefs.flag("read", false));
    prefs.setFlag("read", false);
    EXPECT_EQ(state.values().value("plugin_codes_read"), "off");
    EXPECT_FALSE(prefs.flag("read"));

    // Writing through AppState puts a real empty string under the key. AppStore turns that into
    // nullopt, so the plugin's default applies again.
    state.set("plugin_codes_read", "");
    EXPECT_EQ(store.read("plugin_codes_read"), std::nullopt);
    EXPECT_EQ(prefs.get("read"), std::nullopt);
    EXPECT_TRUE(prefs.flag("read")) << "the plugins read a stored \"\" as unset";
    EXPECT_FALSE(state.flag("plugin_codes_read")) << "while AppState reads it as off";

    prefs.set("read", "yes");
    EXPECT_FALSE(prefs.flag("read")) << "only \"on\" is on";
    EXPECT_EQ(prefs.get("read"), QStringLiteral("yes"));
}

// A write counts when its key belongs to the plugins: "plugins_filed" and "plugin_spam_mute" add
// one each, giving before + 2. "filter_spam" and "theme" leave the number alone, even though the
// first also mentions spam.
TEST(AppStore, PluginKeysRaiseThePluginPreferenceVersion)
{
    AppState state(std::make_shared<MemoryPrefs>());
    const AppStore store(state);
    const int before = store.pluginVersion();
    store.write("plugins_filed", "1:codes");
    PluginPrefs(store, "spam").setFlag("mute", true);
    EXPECT_EQ(store.pluginVersion(), before + 2);
    store.write("filter_spam", "on");
    store.write("theme", "dark");
    EXPECT_EQ(store.pluginVersion(), before + 2);
}
