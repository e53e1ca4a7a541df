// The registry: the checks of plugin and section ids, the switches, the user's
// filing, which section a conversation is in, moving it, the slots (by name and
// place), the incoming hooks and the guard that answers a failing hook with its
// fallback.

#include "plugin_fixture.h"
#include "plugins/plugin_registry.h"

#include <QWidget>
#include <gtest/gtest.h>

using namespace velan;
using namespace velan::test;

// GoogleTest builds a new fixture for each test, so stored switches and filings do not carry over
// from one test to the next.
class RegistryTest : public ::testing::Test {
protected:
    RegistryTest() : backend(std::make_shared<MemoryPrefs>()), state(backend), store(state) {}

    // Facts of a conversation with this text.
    static MessageFacts facts(qint64 thread, const QString& text)
    {
        return MessageFacts::conversation(conversation(thread, text));
    }

    // The order of these three matters: members are initialised as declared, and the state is
    // built from the backend and the store from the state.
    std::shared_ptr<MemoryPrefs> backend;
    AppState state;
    AppStore store;
};

namespace {

// Plugin "a" with sections "one" (tag "x") and "two" (tag "y"); plugin "b" with
// section "three" (tag "x" too, but after "a").
struct TwoPlugins {
    std::shared_ptr<PartsPlugin> a = std::make_shared<PartsPlugin>("a");
    std::shared_ptr<PartsPlugin> b = std::make_shared<PartsPlugin>("b");
    TwoPlugins()
    {
        // Words and kinds differ on purpose: "ex" gives "x", "why" gives "y" and "zed" gives "z".
        // The match is a plain substring search, so a text with "next" in it would be tagged "x"
        // too.
        a->classifierList = {tagging("ex", "x"), tagging("why", "y")};
        a->sectionList = {sectionTaking("one", "x"), sectionTaking("two", "y", true)};
        b->classifierList = {tagging("zed", "z")};
        // "three" competes with "one" for the same tag, which lets the tests see that plugin order
        // decides. "four" has the tag "z" to itself.
        b->sectionList = {sectionTaking("three", "x"), sectionTaking("four", "z")};
    }
    // This order, `a` before `b`, is also the order of the digits in switches() and of the joined
    // tags and sections.
    PluginRegistry::Plugins list() const { return {a, b}; }
};

QStringList idsOf(const QList<PluginSection>& sections)
{
    QStringList out;
    for (const PluginSection& s : sections) out << s.id();
    return out;
}

}  // namespace

// The checks run in the constructor, which throws PluginArgumentError for the first bad id it
// meets. The text is compared in full, so it must quote the offending id.
TEST(PluginRegistryIds, EveryBadOrRepeatedIdIsRefusedByName)
{
    // Sections made here all take the tag "x"; just their ids matter, since no conversation is
    // classified in this test.
    auto plugin = [](QString id, QStringList sections = {}) {
        auto p = std::make_shared<PartsPlugin>(std::move(id));
        for (const QString& s : sections) p->sectionList.append(sectionTaking(s, "x"));
        return std::shared_ptr<const VelanPlugin>(p);
    };
    struct Case {
        const char* what;
        PluginRegistry::Plugins plugins;
        const char* message;
    } cases[] = {
        {"capitals", {plugin("Codes")}, R"(A plugin's id is lower-case letters and digits: "Codes")"},
        {"a blank", {plugin("a b")}, R"(A plugin's id is lower-case letters and digits: "a b")"},
        {"empty", {plugin("")}, R"(A plugin's id is lower-case letters and digits: "")"},
        {"twice", {plugin("a1"), plugin("a1")}, R"(Two plugins are called "a1")"},
        {"a reserved section", {plugin("a", {"*other"})}, R"(A section's id is lower-case letters and digits: "*other")"},
        {"a section with a dash", {plugin("a", {"ok", "no-way"})},
         R"(A section's id is lower-case letters and digits: "no-way")"},
        {"a section twice in one plugin", {plugin("a", {"s", "s"})}, R"(Two sections are called "s")"},
        {"a section twice across plugins", {plugin("a", {"s"}), plugin("b", {"s"})}, R"(Two sections are called "s")"},
        {"the plugin's id before its sections", {plugin("a"), plugin("a", {"BAD"})}, R"(Two plugins are called "a")"},
    };
    // The last case fixes the order of the checks: the second plugin has both a repeated id and a
    // bad section, and the repeated id is what gets reported. An exception of another type is not
    // caught here and fails the test.
    for (const Case& c : cases) {
        try {
            PluginRegistry registry(c.plugins);
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const PluginArgumentError& error) {
            EXPECT_EQ(error.text(), QString::fromUtf8(c.message)) << c.what;
        }
    }
    // The plugins that come with the program must pass the same checks, or no registry could be
    // built from them.
    EXPECT_NO_THROW(PluginRegistry(PluginRegistry::builtIns()));
}

TEST_F(RegistryTest, SwitchesAreOnUntilSomethingButOnIsStored)
{
    TwoPlugins two;
    PluginRegistry registry(two.list());
    // One digit for each plugin in registry order, 1 for on; with nothing stored both are on.
    EXPECT_EQ(registry.switches(store), "11");
    EXPECT_EQ(PluginRegistry::switchKey(*two.b), "plugin_b");
    // An empty value counts as nothing stored and leaves the plugin on, while "yes" is a stored
    // value other than "on" and turns it off.
    state.set("plugin_b", "");
    EXPECT_TRUE(registry.isOn(*two.b, store)) << "nothing stored";
    state.set("plugin_b", "yes");
    EXPECT_FALSE(registry.isOn(*two.b, store));
    registry.setOn(*two.a, store, false);
    EXPECT_EQ(state.values().value("plugin_a"), "off");
    // `b` is still off from the "yes" above, and `a` has just been switched off, hence "00".
    EXPECT_EQ(registry.switches(store), "00");
    registry.setOn(*two.b, store, true);
    EXPECT_EQ(registry.switches(store), "01");
    // The sections of `a` vanish with its switch, and those of `b` keep their order.
    EXPECT_EQ(idsOf(registry.sections(store)), QStringList({"three", "four"}));
}

TEST_F(RegistryTest, WithEveryPluginOffNothingComesOfThem)
{
    TwoPlugins two;
    // The flag shows whether the fill was called at all; an empty result alone could also mean
    // that it ran and its widgets were thrown away.
    bool asked = false;
    two.a->fillList = {slot::listAbove.fill([&](QWidget* context, const ListPlace&, const PluginPrefs&) {
        asked = true;
        return QList<QWidget*>{new QWidget(context)};
    })};
    PluginRegistry registry(two.list());
    for (const auto* plugin : registry.plugins()) registry.setOn(*plugin, store, false);

    // The text holds all three trigger words, so an empty tag set can come from nothing but the
    // switches.
    const MessageFacts f = facts(1, "ex why zed");
    EXPECT_EQ(registry.switches(store), "00");
    EXPECT_TRUE(registry.sections(store).isEmpty());
    EXPECT_TRUE(registry.classify(f, store).isEmpty());
    // The tag is handed in directly because classify() gives none here. With the plugins on, "one"
    // would take it.
    EXPECT_EQ(registry.sectionOf(f, TagSet({Tag{"x", std::nullopt}}), store), std::nullopt);
    QWidget context;
    EXPECT_TRUE(registry.widgets(slot::listAbove, &context, ListPlace{}, store).isEmpty());
    EXPECT_TRUE(registry.widgets(slot::listAbove, &context, ListPlace{}, store, two.a.get()).isEmpty())
        << "`only` a plugin that is off";
    EXPECT_FALSE(asked);
}

// Tags come in the order of the plugins, then of the classifiers within each, not in the order of
// the words: "zed ex why" still gives "x, y, z".
TEST_F(RegistryTest, ClassifyJoinsTheTagsOfThePluginsThatAreOnInOrder)
{
    TwoPlugins two;
    PluginRegistry registry(two.list());
    const MessageFacts f = facts(1, "zed ex why");
    EXPECT_EQ(registry.classify(f, store).toString(), "x, y, z");
    registry.setOn(*two.a, store, false);
    EXPECT_EQ(registry.classify(f, store).toString(), "z");
    EXPECT_TRUE(registry.classify(facts(2, "nothing here"), store).isEmpty());
}

// `text` is the stored preference, with nullopt for nothing stored. `encoded` is what writing it
// back gives, which can be shorter because pieces that cannot be read are left out.
struct FilingCase {
    const char* name;
    std::optional<QString> text;
    QList<QPair<qint64, QString>> entries;
    QString encoded;
};

class FilingOf : public ::testing::TestWithParam<FilingCase> {};

TEST_P(FilingOf, ParsesInOrderAndWritesBack)
{
    const FilingCase& c = GetParam();
    const Filing filing = Filing::parse(c.text);
    QList<QPair<qint64, QString>> entries;
    // The threads come from the filing itself, so of() has a value to dereference for each. An
    // empty value is a real entry and must not be confused with no entry.
    for (const qint64 thread : filing.threads()) entries.append({thread, *filing.of(thread)});
    EXPECT_EQ(entries, c.entries);
    EXPECT_EQ(filing.encode(), c.encoded);
}

// In "5:codes,x:spam,9,5:reply,6:" thread 5 comes in first, "x" is no number and "9" has no colon,
// so both are skipped. The second 5 changes the value but not the place, and 6 gets an empty
// value, which leaves "5:reply,6:". Ids are whole numbers, so "1.5:y" is skipped, and "+8" is
// written back as "8".
INSTANTIATE_TEST_SUITE_P(
    Plugins, FilingOf,
    ::testing::Values(FilingCase{"None", std::nullopt, {}, ""}, FilingCase{"Empty", QString(""), {}, ""},
                      FilingCase{"TwoEntries", QString("42:codes,77:"), {{42, "codes"}, {77, ""}}, "42:codes,77:"},
                      FilingCase{"LaterPieceReplacesInPlaceBadPiecesSkipped", QString("5:codes,x:spam,9,5:reply,6:"),
                                 {{5, "reply"}, {6, ""}}, "5:reply,6:"},
                      FilingCase{"FurtherColonsBelongToTheValue", QString("3:a:b"), {{3, "a:b"}}, "3:a:b"},
                      FilingCase{"NegativeAndSignedIds", QString("-4:a,+8:b"), {{-4, "a"}, {8, "b"}}, "-4:a,8:b"},
                      FilingCase{"NoValidPiece", QString(",,:x,1.5:y,abc"), {}, ""}),
    [](const ::testing::TestParamInfo<FilingCase>& info) { return std::string(info.param.name); });

// with() returns a changed copy. An empty string is stored as an entry with no section, while
// nullopt removes the entry; removing a thread that has none changes nothing.
TEST(Filing, WithReplacesInPlaceAddsLastAndRemoves)
{
    const Filing filing = Filing::parse(QString("1:a,2:b"));
    EXPECT_EQ(filing.with(1, QString("c")).encode(), "1:c,2:b");
    EXPECT_EQ(filing.with(3, QString()).encode(), "1:a,2:b,3:");
    EXPECT_EQ(filing.with(1, std::nullopt).encode(), "2:b");
    EXPECT_EQ(filing.with(9, std::nullopt).encode(), "1:a,2:b");
    EXPECT_EQ(filing.encode(), "1:a,2:b") << "the original stays";
}

// The text holds five threads more than the limit and then one repeat. Reading goes from the
// front, so thread kMaxEntries is the last one kept and the next is already missing.
TEST(Filing, ReadsNoMoreThanItsLimit)
{
    QString text;
    for (qint64 thread = 1; thread <= Filing::kMaxEntries + 5; ++thread) text += QString::number(thread) + ":s,";
    text += "1:last";
    const Filing filing = Filing::parse(text);
    EXPECT_EQ(filing.size(), Filing::kMaxEntries);
    EXPECT_EQ(filing.of(Filing::kMaxEntries), QStringLiteral("s"));
    EXPECT_EQ(filing.of(Filing::kMaxEntries + 1), std::nullopt);
}

// The order of authority is the user's filing, then the first section that takes the tags, then
// Messages, which is nullopt.
TEST_F(RegistryTest, SectionOfTakesTheFilingFirstThenThePluginsChoice)
{
    TwoPlugins two;
    PluginRegistry registry(two.list());
    // "ex zed" gives the tags "x" and "z", so "one", "three" and "four" would all take it.
    const MessageFacts f = facts(5, "ex zed");
    const TagSet tags = registry.classify(f, store);
    // The tags stay fixed while each call reads the store again, so a change in the answer comes
    // from the filing or the switches.
    auto sectionId = [&] {
        const auto section = registry.sectionOf(f, tags, store);
        return section ? section->id() : QStringLiteral("(Messages)");
    };

    EXPECT_EQ(sectionId(), "one") << "the first section in order that takes it";
    state.set("plugins_filed", "5:four");
    EXPECT_EQ(sectionId(), "four");
    // The entry is there but names no section, which overrules "one". That is different from
    // having no entry, where the plugins would choose.
    state.set("plugins_filed", "5:");
    EXPECT_EQ(sectionId(), "(Messages)") << "kept in Messages by the user";
    state.set("plugins_filed", "5:four");
    registry.setOn(*two.b, store, false);
    EXPECT_EQ(sectionId(), "one") << "filed under a plugin that is off: the plugins choose";
    registry.setOn(*two.b, store, true);
    EXPECT_EQ(sectionId(), "four") << "and the filing comes back with it";
    // An id that no section has is treated like one whose plugin is off: the entry is passed over
    // and the plugins choose.
    state.set("plugins_filed", "5:gone");
    EXPECT_EQ(sectionId(), "one");

    // The last argument replaces the sections to choose from, so "four" wins although "one" comes
    // earlier in the registry. The filing is emptied first so that it cannot decide.
    const QList<PluginSection> onlyFour = {registry.sections(store).last()};
    state.set("plugins_filed", "");
    EXPECT_EQ(registry.sectionOf(f, tags, store, &onlyFour)->id(), "four") << "among the given sections";
    // An empty list leaves nothing to choose from; it does not mean the same as leaving the
    // argument out.
    const QList<PluginSection> none;
    EXPECT_EQ(registry.sectionOf(f, tags, store, &none), std::nullopt);
}

// An entry is stored when the target differs from what the plugins would choose without it. An
// entry that merely repeated their choice would hold the conversation there even if that choice
// changed later.
TEST_F(RegistryTest, MoveKeepsAnEntryOnlyWhileTheChoiceDiffersFromThePlugins)
{
    TwoPlugins two;
    PluginRegistry registry(two.list());
    const MessageFacts coded = facts(5, "ex");  // the plugins choose "one"
    const MessageFacts plain = facts(6, "hello");  // the plugins leave it in Messages
    const TagSet codedTags = registry.classify(coded, store);
    const TagSet plainTags = registry.classify(plain, store);
    auto writes = [&] { return backend->writes.size(); };

    registry.move(coded, codedTags, QString("two"), store);
    EXPECT_EQ(state.values().value("plugins_filed"), "5:two");
    registry.move(plain, plainTags, QString("one"), store);
    EXPECT_EQ(state.values().value("plugins_filed"), "5:two,6:one");
    // The plugins would put this one in "one", so keeping it in Messages needs an entry with an
    // empty value. It replaces "5:two" in place, ahead of thread 6.
    registry.move(coded, codedTags, std::nullopt, store);
    EXPECT_EQ(state.values().value("plugins_filed"), "5:,6:one") << "in Messages for good, in its place";
    // The target is now the plugins' own choice, so the entry for 5 is removed rather than
    // rewritten as "5:one".
    registry.move(coded, codedTags, QString("one"), store);
    EXPECT_EQ(state.values().value("plugins_filed"), "6:one") << "where the plugins put it anyway";
    // No section takes "hello", so Messages is already its place and its entry goes. With the last
    // entry gone the stored value becomes an empty string.
    registry.move(plain, plainTags, std::nullopt, store);
    EXPECT_EQ(state.values().value("plugins_filed"), "") << "to Messages, where the plugins leave it";

    // MemoryPrefs appends each store() call without comparing values, so the size counts writes
    // and not changes.
    const auto before = writes();
    registry.move(plain, plainTags, std::nullopt, store);
    EXPECT_EQ(writes(), before + 1) << "written also when nothing changed";
}

TEST_F(RegistryTest, TheFilingOfThreadsThatAreGoneIsDropped)
{
    TwoPlugins two;
    PluginRegistry registry(two.list());
    state.set("plugins_filed", "1:one,2:,3:two");
    const auto before = backend->writes.size();
    // Thread 4 exists but was never filed; it gets no entry and causes no write.
    registry.keepFilingOf({1, 2, 3, 4}, store);
    EXPECT_EQ(backend->writes.size(), before) << "nothing gone, nothing written";
    // The list says which threads still exist, and its order does not matter: {3, 1} still leaves
    // "1:one,3:two". Thread 2 goes although its value was empty.
    registry.keepFilingOf({3, 1}, store);
    EXPECT_EQ(state.values().value("plugins_filed"), "1:one,3:two");
    EXPECT_EQ(registry.filing(store).of(2), std::nullopt);
}

TEST_F(RegistryTest, AFillReachesOnlyASlotOfItsOwnNameAndPlace)
{
    auto p = std::make_shared<PartsPlugin>("p");
    auto q = std::make_shared<PartsPlugin>("q");
    // Makes a fill that returns one named widget. The place is taken as `auto` so that the same
    // lambda can serve slots whose places have different types.
    auto widget = [](const char* name) {
        return [name](QWidget* context, const auto&, const PluginPrefs&) {
            auto* w = new QWidget(context);
            w->setObjectName(QString::fromLatin1(name));
            return QList<QWidget*>{w};
        };
    };
    // The name of the under-message slot, but made for the list's place.
    constexpr WidgetSlot<ListPlace> misplaced{"conversation.message.under"};
    p->fillList = {
        slot::messageUnder.fill(widget("p-under")),
        misplaced.fill(widget("p-misplaced")),
        slot::composerAbove.fill(widget("p-composer")),
        slot::messageMenu.fill([](const MessagePlace& place, const PluginPrefs& prefs) {
            // The label is put together from what the registry hands over: the text "123" from the
            // place and the prefix "plugin_p_" from the plugin's own preferences. The check below
            // thus shows that both reach the fill.
            return QList<PluginAction>{{QStringLiteral("Copy ") + place.facts.text + " " + prefs.prefix(), nullptr, {}, false}};
        }),
    };
    q->fillList = {slot::messageUnder.fill(widget("q-under"))};
    PluginRegistry registry({p, q});

    // The made widgets are children of this one, so Qt deletes them with it when the test ends.
    QWidget context;
    MessagePlace place{MessageFacts::message(message(1, "123", "+1", false), {}, 9), TagSet::empty()};
    QStringList names;
    for (QWidget* w : registry.widgets(slot::messageUnder, &context, place, store)) {
        names << w->objectName();
        EXPECT_EQ(w->parentWidget(), &context);
    }
    // "p-misplaced" shares the slot's name but not its place type, and "p-composer" has another
    // name, so neither appears. Matching by name alone would hand a MessagePlace to a fill written
    // for a ListPlace.
    EXPECT_EQ(names, QStringList({"p-under", "q-under"}));
    names.clear();
    // The last argument narrows the call to one plugin, which drops "p-under".
    for (QWidget* w : registry.widgets(slot::messageUnder, &context, place, store, q.get())) names << w->objectName();
    EXPECT_EQ(names, QStringList({"q-under"}));

    const QList<BoundAction> actions = registry.actions(slot::messageMenu, place, store);
    ASSERT_EQ(actions.size(), 1);
    // The action comes back together with the plugin it belongs to, so a caller can tell whose it
    // is.
    EXPECT_EQ(actions[0].plugin, p.get());
    EXPECT_EQ(actions[0].action.label, "Copy 123 plugin_p_");
    EXPECT_TRUE(registry.actions(slot::threadHeader, ConversationPlace{}, store).isEmpty());
}

TEST_F(RegistryTest, IncomingHooksGetTheSectionWorkedOutOnce)
{
    TwoPlugins two;
    auto c = std::make_shared<PartsPlugin>("c");
    QList<std::optional<QString>> seen;
    // Makes a hook that notes the section it was told and returns `count` actions. `count` is
    // captured by value because the hook outlives this call; a reference to the parameter would
    // dangle.
    auto asking = [&](int count) {
        return [&, count](const MessageFacts&, const TagSet&, const std::optional<QString>& sectionId,
                          const PluginPrefs&) {
            seen << sectionId;
            return QList<IncomingAction>(count, IncomingAction::muteNotification());
        };
    };
    two.b->incomingList = {asking(1)};
    c->incomingList = {asking(0), asking(2)};
    PluginRegistry registry({two.a, two.b, c});

    // "why" gives the tag "y", which section "two" of plugin `a` takes. The hooks of `b` and `c`
    // are told about it although the section is not theirs.
    const MessageFacts f = facts(4, "why");
    const QList<BoundIncoming> asked = registry.incoming(f, registry.classify(f, store), store);
    // One action from `b`, then none and two from the hooks of `c`: three in all, in plugin order.
    ASSERT_EQ(asked.size(), 3);
    EXPECT_EQ(asked[0].plugin, two.b.get());
    EXPECT_EQ(asked[1].plugin, c.get());
    EXPECT_EQ(asked[2].plugin, c.get());
    // Three hooks ran, including the one that returned nothing, and all were told the same
    // section.
    EXPECT_EQ(seen, (QList<std::optional<QString>>{QString("two"), QString("two"), QString("two")}));

    seen.clear();
    // With `a` off and no tags no section takes the conversation, so the hooks get nullopt. They
    // are still asked: a conversation in Messages can have incoming actions as well.
    registry.setOn(*two.a, store, false);
    EXPECT_EQ(registry.incoming(facts(5, "nothing"), TagSet::empty(), store).size(), 3);
    EXPECT_EQ(seen, (QList<std::optional<QString>>(3, std::nullopt)));
}

// Each hook that throws: the fallback stands, the other plugin's part still counts,
// and the reporter hears of it once.
TEST_F(RegistryTest, AHookThatThrowsIsReportedOnceAndAnsweredByItsFallback)
{
    auto bad = std::make_shared<PartsPlugin>("bad");
    auto good = std::make_shared<PartsPlugin>("good");
    // One flag drives all the failing hooks, so the end of the test can let the same plugin
    // recover without building another registry.
    bool throwing = true;
    auto fail = [&] {
        // The message has two lines so that the report can be seen to keep just the first.
        if (throwing) throw Error(QStringLiteral("broken hook\nsecond line"));
    };
    ListSection badSection = sectionTaking("badsection", "x");
    // When it does not fail it takes everything, and its plugin comes first. "goodsection" can win
    // below solely because a failed `takes` counts as false.
    badSection.takes = [&](const MessageFacts&, const TagSet&, const PluginPrefs&) {
        fail();
        return true;
    };
    badSection.look = [&](const MessageFacts&, const TagSet&, const PluginPrefs&) -> std::optional<RowLook> {
        fail();
        return RowLook{QStringLiteral("Bad"), {}, {}, {}, {}, {}, {}};
    };
    bad->sectionList = {badSection};
    bad->classifierList = {[&](const MessageFacts&) {
        fail();
        return QList<Tag>{Tag{"bad", std::nullopt}};
    }};
    bad->fillList = {
        slot::listAbove.fill([&](QWidget* context, const ListPlace&, const PluginPrefs&) {
            new QWidget(context);  // made before the failure: it must not stay behind
            fail();
            return QList<QWidget*>{};
        }),
        slot::listHeader.fill([&](const ListPlace&, const PluginPrefs&) {
            fail();
            return QList<PluginAction>{{QStringLiteral("Bad"), nullptr, {}, false}};
        }),
    };
    bad->incomingList = {[&](const MessageFacts&, const TagSet&, const std::optional<QString>&, const PluginPrefs&) {
        fail();
        return QList<IncomingAction>{IncomingAction::muteNotification()};
    }};
    good->classifierList = {tagging("ex", "x")};
    good->sectionList = {sectionTaking("goodsection", "x")};
    good->fillList = {slot::listHeader.fill([](const ListPlace&, const PluginPrefs&) {
        return QList<PluginAction>{{QStringLiteral("Good"), nullptr, {}, false}};
    })};

    PluginRegistry registry({bad, good});
    // A failing hook must not reach the caller even when there is nobody to tell.
    EXPECT_NO_THROW(registry.classify(facts(1, "ex"), store)) << "before a reporter, errors are swallowed";
    QStringList reports;
    // An assertion that ends the test, because every count below relies on this reporter. A second
    // call returns false and leaves the first reporter in place.
    ASSERT_TRUE(registry.setOnError([&](const VelanPlugin& plugin, std::exception_ptr error) {
        reports << PluginRegistry::failureLine(plugin, error);
    }));
    EXPECT_FALSE(registry.setOnError([](const VelanPlugin&, std::exception_ptr) {})) << "set once";

    const MessageFacts f = facts(1, "ex");
    const TagSet tags = registry.classify(f, store);
    EXPECT_EQ(tags.toString(), "x") << "a classifier: no tags of its own";
    // The counts from here on are running totals, since the list is not cleared between the steps.
    // One more report at a step means its hook failed and was reported once.
    EXPECT_EQ(reports.size(), 1);

    const QList<PluginSection> sections = registry.sections(store);
    EXPECT_EQ(registry.sectionOf(f, tags, store)->id(), "goodsection") << "takes: false";
    EXPECT_EQ(reports.size(), 2);

    EXPECT_EQ(registry.look(sections.first(), f, tags, store), std::nullopt) << "look: none";
    EXPECT_EQ(reports.size(), 3);

    QWidget context;
    EXPECT_TRUE(registry.widgets(slot::listAbove, &context, ListPlace{}, store).isEmpty()) << "no elements";
    // The failing fill had already given `context` a child, and returning an empty list would not
    // remove it; the child itself has to be gone.
    EXPECT_TRUE(context.findChildren<QWidget*>().isEmpty()) << "nothing half-built stays behind";
    EXPECT_EQ(reports.size(), 4);

    const QList<BoundAction> header = registry.actions(slot::listHeader, ListPlace{}, store);
    ASSERT_EQ(header.size(), 1) << "no actions of its own";
    EXPECT_EQ(header[0].action.label, "Good");
    EXPECT_EQ(reports.size(), 5);

    EXPECT_TRUE(registry.incoming(f, tags, store).isEmpty()) << "no incoming actions";
    // Two more reports from one call: working out the section runs the failing `takes` again,
    // which makes six, and the incoming hook itself makes seven.
    EXPECT_EQ(reports.size(), 7) << "the incoming hook, and the section worked out for it";

    EXPECT_EQ(reports.first(), "bad: broken hook") << "the plugin's id and the first line";
    EXPECT_EQ(reports.filter("bad: broken hook").size(), reports.size());

    // A failure does not switch a plugin off: the same hooks are called again and their results
    // count at once, so "bad" now stands before "x" in plugin order.
    throwing = false;
    reports.clear();
    EXPECT_EQ(registry.classify(f, store).toString(), "bad, x");
    EXPECT_TRUE(reports.isEmpty());
}

// Two failures in a row: the classifier throws, then the reporter throws while being told of it.
// The caller sees neither, just an empty tag set.
TEST_F(RegistryTest, AReporterThatThrowsStaysInsideTheGuard)
{
    auto bad = std::make_shared<PartsPlugin>("bad");
    // The return type has to be written out, because a lambda that does nothing but throw would be
    // deduced as returning void. The exception is a plain std::runtime_error, so the guard is not
    // limited to the program's own Error.
    bad->classifierList = {[](const MessageFacts&) -> QList<Tag> { throw std::runtime_error("no"); }};
    PluginRegistry registry({bad});
    registry.setOnError([](const VelanPlugin&, std::exception_ptr) { throw std::runtime_error("reporter"); });
    EXPECT_TRUE(registry.classify(facts(1, "a"), store).isEmpty());
}
