// The nine plugins compiled into the app, in their fixed order, with what they
// declare: id, name, description, icon and list sections.

#include "plugin_fixture.h"
#include "plugins/plugin_registry.h"

#include <gtest/gtest.h>

using namespace velan;
using namespace velan::test;

// Compares the registry with the table position by position, so moving a plugin fails here just as
// a changed text does. A new plugin needs a row at its own place in the order.
TEST(BuiltInPlugins, TheNineInRegistryOrder)
{
    struct Row {
        const char* id;
        const char* name;
        const char* icon;
        const char* description;
    } rows[] = {
        {"codes", "Codes", "key-round",
         "Sign-in codes get a section of their own, newest first. Tap one to copy it."},
        {"kinds", "Kinds of text", "list-filter",
         "Texts from numbers not in your contacts are sorted by what they are about, for the filter beside the tabs."},
        {"spam", "Spam filter", "triangle-alert",
         "Texts that look like spam, from numbers not in your contacts, go to a Spam section."},
        {"embeds", "Link previews", "link",
         "A link to YouTube, Spotify and the like, or any web page, is shown as a card with its picture and title."},
        {"actions", "Quick actions", "sparkles",
         "A date, an address, a tracking number or a phone number in a message gets a button: Add to calendar, Open "
         "in Maps, Track, Call."},
        {"replies", "Replies", "reply",
         "A Needs a reply tab, replies to choose from over the composer, and reminders to follow up."},
        {"quiet", "Quiet hours", "bell",
         "Texts from strangers are silent at night, and spam, political texts, debt collectors and sales never make a "
         "sound."},
        {"strangers", "Unknown numbers", "user-round-search",
         "A conversation with someone not in your contacts says what they likely are, with Save and Block."},
        {"cleaner", "Cleaner", "brush-cleaning",
         "Delete conversations in bulk by kind: spam, codes, sales, deliveries and the rest."},
    };
    const PluginRegistry& registry = PluginRegistry::instance();
    const QList<const VelanPlugin*> plugins = registry.plugins();
    // Must stop the test on a mismatch: the loop runs over the plugins and indexes rows, so a
    // tenth plugin would read past the end of the table.
    ASSERT_EQ(plugins.size(), std::size(rows));
    EXPECT_FALSE(registry.isEmpty());
    for (qsizetype i = 0; i < plugins.size(); ++i) {
        EXPECT_EQ(plugins[i]->id(), rows[i].id);
        // The id is streamed to name the row, since a bare text mismatch would not say which
        // plugin it belongs to.
        EXPECT_EQ(plugins[i]->name(), rows[i].name) << rows[i].id;
        EXPECT_EQ(plugins[i]->description(), rows[i].description) << rows[i].id;
        // The icon name is a C string, so EXPECT_STREQ compares its characters; EXPECT_EQ would
        // compare the two pointers.
        EXPECT_STREQ(plugins[i]->icon().name, rows[i].icon) << rows[i].id;
    }
}

// Sections come grouped by plugin, in the same order as the registry: codes, then the nine of
// kinds, then spam, then replies. The other five plugins add none.
TEST(BuiltInPlugins, TheirSectionsInOrder)
{
    // id, title, icon, kind, hidden by default, leaves Messages
    struct Row {
        // Id of the plugin that declares the section. It can equal the section's own id, as for
        // codes and spam, or differ, as for replies and reply.
        const char* plugin;
        const char* id;
        const char* title;
        const char* icon;
        // True for the nine sections of kinds and for spam, false for codes and reply.
        bool isKind;
        // True for debt, political, sales, scams and spam; the everyday kinds, such as deliveries,
        // start out shown.
        bool hidden;
        // False for reply alone, whose conversations stay in Messages as well.
        bool leaves;
    } rows[] = {
        {"codes", "codes", "Codes", "key-round", false, false, true},
        {"kinds", "debt", "Debt collectors", "circle-dollar-sign", true, true, true},
        {"kinds", "political", "Political", "landmark", true, true, true},
        {"kinds", "sales", "Sales & solicitors", "megaphone", true, true, true},
        {"kinds", "scams", "Likely scams", "triangle-alert", true, true, true},
        {"kinds", "reminders", "Payment reminders", "receipt", true, false, true},
        {"kinds", "food", "Food delivery", "utensils", true, false, true},
        {"kinds", "deliveries", "Deliveries & tracking", "package", true, false, true},
        {"kinds", "appointments", "Appointments", "calendar-check", true, false, true},
        {"kinds", "notices", "Notifications & receipts", "bell", true, false, true},
        {"spam", "spam", "Spam", "triangle-alert", true, true, true},
        {"replies", "reply", "Needs a reply", "reply", false, false, false},
    };
    // Preferences live in memory and nothing is set before the sections are read, so the test does
    // not depend on choices saved elsewhere.
    AppState state(std::make_shared<MemoryPrefs>());
    // The AppStore is a temporary that ends with this statement, while the sections are read
    // further down, so what sections() returns must not need that store object afterwards.
    const QList<PluginSection> sections = PluginRegistry::instance().sections(AppStore(state));
    // Guards the indexing of rows below, as the plugin count does in the test above.
    ASSERT_EQ(sections.size(), std::size(rows));
    for (qsizetype i = 0; i < sections.size(); ++i) {
        const ListSection& s = *sections[i].section;
        EXPECT_EQ(sections[i].plugin->id(), rows[i].plugin) << rows[i].id;
        EXPECT_EQ(s.id, rows[i].id);
        EXPECT_EQ(s.title, rows[i].title) << rows[i].id;
        // Compares the icon's name rather than its address, so the table can be written in plain
        // strings.
        EXPECT_STREQ(s.icon->name, rows[i].icon) << rows[i].id;
        EXPECT_EQ(s.isKind, rows[i].isKind) << rows[i].id;
        EXPECT_EQ(s.hiddenByDefault, rows[i].hidden) << rows[i].id;
        EXPECT_EQ(s.leavesMessages, rows[i].leaves) << rows[i].id;
    }
}
