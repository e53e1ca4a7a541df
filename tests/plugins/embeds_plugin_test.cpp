// The link previews plugin: its settings and page, the cards it puts under a
// message (two at most, each link once), what the setting "others" asks for, and
// that nothing is fetched for a conversation filed as spam.

#include "embeds_fixture.h"
#include "plugin_fixture.h"
#include "plugins/embed_card.h"
#include "plugins/embeds_plugin.h"
#include "plugins/plugin_registry.h"

using namespace velan;
using namespace velan::test;

namespace {

// Checks which cards the plugin registry puts under a message, and how settings, tags and filings
// change that. A test writes to the in-memory store, gets its cards from under(), and waits in
// answered() before it looks at what they show or how many requests came in. Each test has its own
// store, while the registry is one object reached through instance(). Requests go to the fixture's
// loopback servers, so their counts tell what was really asked for.
class EmbedsPluginTest : public EmbedsFixture {
protected:
    // The order follows the declarations below, as each member is built from the one before it:
    // backend, then state, then store.
    EmbedsPluginTest() : backend(std::make_shared<MemoryPrefs>()), state(backend), store(state) {}

    // Made anew on each call, but what is set goes through to the store: "others" set to false is
    // found there as "off" under "plugin_embeds_others".
    PluginPrefs prefs() const { return PluginPrefs(store, QStringLiteral("embeds")); }

    // The cards the registry's plugins put under a message of thread 42.
    QList<EmbedCard*> under(const QString& text, const QList<Tag>& tags = {})
    {
        // The message's tags travel in the place; settings and filings are looked up in the store
        // handed over beside it.
        MessagePlace place;
        place.facts.thread = 42;
        place.facts.text = text;
        place.tags = TagSet(tags);
        QList<EmbedCard*> cards;
        for (QWidget* made : PluginRegistry::instance().widgets(slot::messageUnder, &context, place, store)) {
            // A widget that is no EmbedCard casts to null and is passed over, so the list counts
            // cards alone.
            if (auto* card = qobject_cast<EmbedCard*>(made)) cards.append(card);
        }
        return cards;
    }

    static QStringList linksOf(const QList<EmbedCard*>& cards)
    {
        QStringList links;
        for (const EmbedCard* card : cards) links.append(card->link());
        return links;
    }

    void answered(const QList<EmbedCard*>& cards)
    {
        // An empty list counts as answered at once, so a test has to check the number of cards
        // separately.
        waitUntil([&] { return std::all_of(cards.begin(), cards.end(), [](EmbedCard* c) { return c->isAnswered(); }); });
    }

    EmbedsPlugin plugin;
    std::shared_ptr<MemoryPrefs> backend;
    AppState state;
    AppStore store;
    // The cards' parent. Declared last, it is destroyed first and takes its cards along while the
    // store and the plugin still exist.
    QWidget context;
};

TEST_F(EmbedsPluginTest, ItsSettingsSayWhatTheComputerDoes)
{
    const QList<PluginSetting> rows = plugin.settings();
    // An assertion that stops the test, since the lines below index both rows.
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].key, QStringLiteral("others"));
    EXPECT_EQ(rows[0].title, QStringLiteral("Previews for every site"));
    EXPECT_EQ(rows[0].text, QStringLiteral("Off, only links to YouTube, Spotify, SoundCloud, Vimeo, TikTok, X, Reddit "
                                           "and the like get a card."));
    EXPECT_TRUE(rows[0].defaultOn);
    EXPECT_STREQ(rows[0].icon->name, "link");
    EXPECT_EQ(rows[1].key, std::nullopt);
    EXPECT_EQ(rows[1].title, QStringLiteral("How a preview is made"));
    EXPECT_TRUE(rows[1].text.contains(QStringLiteral("this computer's address")));
    EXPECT_FALSE(rows[1].text.contains(QStringLiteral("nothing else")));
    EXPECT_FALSE(rows[1].text.contains(QStringLiteral("phone")));
    EXPECT_STREQ(rows[1].icon->name, "lock");

    const PluginSettingsPage page = plugin.settingsPage();
    EXPECT_EQ(page.hue, QStringLiteral("red"));
    EXPECT_EQ(page.blurb, QStringLiteral("Links in messages shown as cards, with their picture and title."));
    EXPECT_EQ(page.summary(prefs()), QStringLiteral("Every link"));
    // The page made before this change gives the new summary afterwards, because it reads the
    // prefs passed to each call.
    prefs().setFlag(QStringLiteral("others"), false);
    EXPECT_EQ(state.values().value(QStringLiteral("plugin_embeds_others")), QStringLiteral("off"));
    EXPECT_EQ(page.summary(prefs()), QStringLiteral("Known services only"));
}

TEST_F(EmbedsPluginTest, AMessageGetsACardForEachOfItsFirstTwoLinks)
{
    plain.serve(QStringLiteral("/a"), 200, page("<title>A</title>"));
    plain.serve(QStringLiteral("/b"), 200, page("<title>B</title>"));
    const QList<EmbedCard*> cards =
        under(QStringLiteral("See http://site.test/a, then http://site.test/a again, www.site.test/b and http://site.test/c"));
    // The repeated link is dropped before the limit of two applies: a, a, b, c gives a and b. A
    // link written without a scheme is taken as https.
    EXPECT_EQ(linksOf(cards), (QStringList{QStringLiteral("http://site.test/a"), QStringLiteral("https://www.site.test/b")}));
    for (const EmbedCard* card : cards) EXPECT_EQ(card->parent(), &context);
    answered(cards);
    EXPECT_EQ(plain.count(QStringLiteral("/a")), 1);
    EXPECT_EQ(plain.count(QStringLiteral("/c")), 0);
    EXPECT_TRUE(under(QStringLiteral("no links here")).isEmpty());
}

TEST_F(EmbedsPluginTest, WithOthersOffOnlyAKnownServicesLinkIsAskedFor)
{
    prefs().setFlag(QStringLiteral("others"), false);
    secure.serve(QStringLiteral("/oembed"), 200, R"({"title":"Clip"})");
    const QList<EmbedCard*> cards = under(QStringLiteral("http://site.test/a https://youtu.be/abc"));
    ASSERT_EQ(cards.size(), 2);
    // The unknown site still gets its card; the card carries the setting, is answered without a
    // preview and so has no view.
    EXPECT_FALSE(cards[0]->others());
    answered(cards);
    EXPECT_EQ(cards[0]->view(), nullptr);
    ASSERT_NE(cards[1]->view(), nullptr);
    EXPECT_TRUE(plain.targets().isEmpty());
    EXPECT_EQ(secure.count(QStringLiteral("/oembed")), 1);
}

TEST_F(EmbedsPluginTest, NothingIsFetchedForAConversationFiledAsSpam)
{
    plain.serve(QStringLiteral("/a"), 200, page("<title>A</title>"));
    const QString text = QStringLiteral("Claim it at http://site.test/a");
    const Tag spam{QStringLiteral("spam"), std::nullopt};

    // The tag alone is enough to hold the cards back, and below so is the filing alone, for a
    // message without tags.
    EXPECT_TRUE(under(text, {spam}).isEmpty());
    store.write(QStringLiteral("plugins_filed"), QStringLiteral("42:spam"));
    EXPECT_TRUE(under(text).isEmpty());
    // Gives a fetch started by mistake the time to reach the server; without it the empty list
    // would prove little.
    drainEvents();
    EXPECT_TRUE(plain.targets().isEmpty());

    // The user took it out of spam: the filing wins over the filter's tag.
    store.write(QStringLiteral("plugins_filed"), QStringLiteral("42:"));
    // Nothing after the colon files thread 42 nowhere, and that outweighs the spam tag still on
    // the message.
    const QList<EmbedCard*> cards = under(text, {spam});
    EXPECT_EQ(cards.size(), 1);
    answered(cards);
    EXPECT_EQ(plain.count(QStringLiteral("/a")), 1);
}

TEST_F(EmbedsPluginTest, SwitchedOffItPutsNoCards)
{
    PluginRegistry::instance().setOn(plugin, store, false);
    EXPECT_TRUE(under(QStringLiteral("http://site.test/a")).isEmpty());
    PluginRegistry::instance().setOn(plugin, store, true);
    EXPECT_EQ(under(QStringLiteral("http://site.test/a")).size(), 1);
}

}  // namespace
