// The app's own settings sections: their order on this program and on the
// phone, their summaries, and the plugins' sections among them.

#include "core/app_state.h"
#include "fake_calls.h"
#include "plugins/plugin_registry.h"
#include "plugins/plugin_settings.h"
#include "plugins/plugin_slots.h"
#include "settings/kit/pane_view.h"
#include "settings/kit/settings_panes.h"
#include "settings/kit/settings_rows.h"
#include "settings/own_sections.h"
#include "settings/settings_search.h"
#include "shell/art/icons.h"
#include "test_names.h"

#include <QLabel>
#include <gtest/gtest.h>

using namespace velan;

namespace {

// Reduces the sections to their keys, so that one comparison of string lists checks order, a
// missing section and a doubled one at the same time.
QStringList ownKeys(const QList<SettingsSection>& sections)
{
    QStringList keys;
    for (const SettingsSection& section : sections) keys << section.key;
    return keys;
}

// Stands in for a real plugin: it hands back the settings it was built with, and its page always
// reports the same status. The default empty list matters, because a plugin without settings must
// get a page with only the switch's card.
class OwnTestPlugin : public NamedPlugin {
public:
    OwnTestPlugin(QString id, QString name, QList<PluginSetting> settings = {})
        : NamedPlugin(std::move(id), std::move(name), QStringLiteral("Does a thing."), icons::puzzle),
          m_settings(std::move(settings))
    {
    }
    QList<PluginSetting> settings() const override { return m_settings; }
    // The status function ignores the preferences, so "Working" in a summary shows that the text
    // came from the plugin itself and not from a stored value. The last string is the blurb that
    // the pane tests look for above the first card.
    PluginSettingsPage settingsPage() const override
    {
        return {QStringLiteral("amber"), [](const PluginPrefs&) { return QStringLiteral("Working"); },
                QStringLiteral("What it does, at length.")};
    }

private:
    QList<PluginSetting> m_settings;
};

// A plugin whose own settings are only what it puts in its page's slot: a line, or nothing.
class OwnSlotPlugin : public OwnTestPlugin {
public:
    // With gives false the plugin still fills the slot, but its fill returns an empty list. That
    // is a different case from a plugin that has no fill at all.
    OwnSlotPlugin(QString id, QString name, bool gives) : OwnTestPlugin(std::move(id), std::move(name)), m_gives(gives)
    {}
    SlotFills fills() const override
    {
        // A local copy lets the lambda capture the plain bool. Naming m_gives inside it would
        // capture this instead and tie the fill to the plugin's lifetime.
        const bool gives = m_gives;
        return {slot::settingsPlugin.fill([gives](QWidget* context, const SettingsPlace&, const PluginPrefs&) {
            if (!gives) return QList<QWidget*>();
            // The label gets the context widget as its Qt parent, which will delete it; the list
            // itself owns nothing.
            return QList<QWidget*>{new QLabel(QStringLiteral("Linked to your account"), context)};
        })};
    }

private:
    bool m_gives;
};

// Returns a reference into the given list, so it is good only as long as that list lives. With a
// temporary such as ownSections(two) that is the end of the full expression; a caller that needs
// the section longer must copy it.
const SettingsSection& ownSectionOf(const QList<SettingsSection>& sections, const QString& key)
{
    for (const SettingsSection& section : sections) {
        if (section.key == key) return section;
    }
    // Static, because the reference returned after a failed lookup must outlive this call.
    // ADD_FAILURE marks the test failed without stopping it, so the caller goes on with this empty
    // section.
    static const SettingsSection none;
    ADD_FAILURE() << "no section " << key.toStdString();
    return none;
}

// Members are built in the order they are declared and destroyed in reverse: the fake calls come
// first and go last, and prefs must stand before the model that is built on it. Each test gets a
// fresh set.
class OwnSectionsTest : public ::testing::Test {
protected:
    test::UsingFakeCalls calls;
    AppState prefs;
    SettingsModel model{prefs};
    PluginRegistry none{{}};
    // "codes" has one setting with a key, on by default, and one without a key that is text only;
    // "quiet" has none. Between them they cover a page with two cards and a page with one.
    PluginRegistry two{{std::make_shared<OwnTestPlugin>("codes", "Codes",
                                                        QList<PluginSetting>{{QStringLiteral("copy"), "Copy codes", "", true, nullptr},
                                                                             {std::nullopt, "How it works", "Read here.", false, nullptr}}),
                        std::make_shared<OwnTestPlugin>("quiet", "Quiet")}};
};

TEST_F(OwnSectionsTest, TheDesktopListsItsOwnSectionsInOrderAroundThePlugins)
{
    // The plugins' block stands between voice and encryption: first the common "plugins" section,
    // then one page per plugin, its key made of "plugin-" and the id, in the registry's order.
    EXPECT_EQ(ownKeys(SettingsSources::around(ownSections(two))),
              (QStringList{"me", "friends-joining", "appearance", "background", "emoji", "effects", "messages", "voice",
                           "plugins", "plugin-codes", "plugin-quiet", "encryption", "blocked", "archived"}));
    EXPECT_EQ(ownKeys(SettingsSources::around(ownSections(none))),
              (QStringList{"me", "friends-joining", "appearance", "background", "emoji", "effects", "messages", "voice",
                           "encryption", "blocked", "archived"}))
        << "with no plugin, encryption follows voice";
}

TEST_F(OwnSectionsTest, ThePhoneListsAllTwentyOne)
{
    // The channel must be set before ownSections is called, as the list depends on it. The
    // registry without plugins keeps plugin pages out of the count: 11 sections on the desktop, 21
    // here.
    Sms::setCalls(Sms::phoneChannel());
    EXPECT_EQ(SettingsSources::around(ownSections(none)).size(), 21);
}

TEST_F(OwnSectionsTest, EachCallMakesNewSections)
{
    // Taken before the summary is set. The list made later shows "Someone" while this one stays
    // empty, so a section keeps the summary it was made with.
    const QList<SettingsSection> first = ownSections(none);
    SettingsPanes::setSummary(QStringLiteral("me"), [](const SettingsModel&) { return QStringLiteral("Someone"); });
    EXPECT_EQ(ownSectionOf(ownSections(none), "me").summaryFor(model), QStringLiteral("Someone"));
    EXPECT_EQ(first.first().summaryFor(model), QString()) << "made before: unchanged";
    // The summary is kept outside the fixture and would reach later tests in the same process. The
    // checks above are EXPECTs, so this line runs even when one of them fails.
    SettingsPanes::setSummary(QStringLiteral("me"), {});
}

struct OwnSummaryCase {
    const char* name;
    const char* key;
    // Changes the preferences or the model before the summary is read. Left empty, the case tests
    // the defaults.
    std::function<void(AppState&, SettingsModel&)> set;
    const char* summary;
};

class OwnSummaryTest : public OwnSectionsTest, public ::testing::WithParamInterface<OwnSummaryCase> {};

TEST_P(OwnSummaryTest, ReadsThePreferencesAndTheModel)
{
    const OwnSummaryCase& c = GetParam();
    // Calling an empty std::function throws, and many cases leave it empty.
    if (c.set) c.set(prefs, model);
    Sms::setCalls(Sms::phoneChannel());  // every entry, the phone's among them
    // The expected texts hold a middle dot, which is not ASCII, so they are read as UTF-8.
    EXPECT_EQ(ownSectionOf(ownSections(two), c.key).summaryFor(model), QString::fromUtf8(c.summary));
}

// Builds one entry per state, with an address made from the state's name. Two equal states
// therefore share an address: "on", "on" gives "+1555on" twice, and the summary still says 2
// people, so it counts entries and not distinct addresses.
QList<E2eState> ownE2e(const QStringList& states)
{
    QList<E2eState> out;
    for (const QString& state : states) out << E2eState::from({{"address", "+1555" + state}, {"state", state}});
    return out;
}

// Both "offered" and "pending" count as waiting, and the "On with" part is left out when nobody is
// on. A plugin that was never touched counts as on, which is why "pluginsOn" needs no setup.
INSTANTIATE_TEST_SUITE_P(
    Summaries, OwnSummaryTest,
    ::testing::Values(
        OwnSummaryCase{"appearanceDefaults", "appearance", {}, "System theme · white bubbles"},
        OwnSummaryCase{"appearanceLarger", "appearance",
                       [](AppState& p, SettingsModel&) {
                           // The theme replaces the first part of the summary. The text size adds
                           // a part at the end, which the defaults case does not have.
                           p.set("theme", "dark");
                           p.set("text_size", "larger");
                       },
                       "Dark · white bubbles · larger text"},
        OwnSummaryCase{"effectsOn", "effects", {}, "On · 20 effects"},
        OwnSummaryCase{"effectsOff", "effects", [](AppState& p, SettingsModel&) { p.setEffects(false); }, "Off"},
        OwnSummaryCase{"enterSendsUnset", "messages", {}, "Enter starts a new line"},
        OwnSummaryCase{"voiceDefaults", "voice", {}, "510 kb/s stereo · 1080p"},
        OwnSummaryCase{"encryptionEmpty", "encryption", {}, "Off"},
        OwnSummaryCase{"encryptionMixed", "encryption",
                       [](AppState&, SettingsModel& m) { m.e2eList = ownE2e({"on", "on", "offered"}); },
                       "On with 2 people · 1 waiting"},
        OwnSummaryCase{"encryptionPending", "encryption",
                       [](AppState&, SettingsModel& m) { m.e2eList = ownE2e({"pending"}); }, "1 waiting"},
        OwnSummaryCase{"blockedNone", "blocked", {}, "None"},
        OwnSummaryCase{"archivedNone", "archived", {}, "Nothing archived"},
        OwnSummaryCase{"archivedOne", "archived", [](AppState&, SettingsModel& m) { m.archivedCount = 1; },
                       "1 conversation"},
        OwnSummaryCase{"numberUnknown", "number", {}, "Not known"},
        OwnSummaryCase{"notificationsNoStatus", "notifications", {}, ""},
        OwnSummaryCase{"receipts", "receipts",
                       [](AppState& p, SettingsModel&) { p.setFlag("read_reports", false); },
                       "Delivery on · read off"},
        OwnSummaryCase{"keyboardAbsent", "keyboard", {}, "Not on this phone"},
        OwnSummaryCase{"computersNone", "computers", {}, "None paired"},
        OwnSummaryCase{"developerEmpty", "developer", {}, "Nothing in the log"},
        OwnSummaryCase{"developerOneLine", "developer", [](AppState&, SettingsModel& m) { m.logLines = {"x"}; },
                       "1 line in the log"},
        OwnSummaryCase{"aboutNoVersion", "about", {}, "Velan Zududaviv 0.7.25"},
        OwnSummaryCase{"pluginsOn", "plugins", {}, "Codes · Quiet"},
        OwnSummaryCase{"pluginsAllOff", "plugins",
                       [](AppState& p, SettingsModel&) {
                           // A plugin's switch is stored under "plugin_" and its id, with an
                           // underscore, while its section's key has a hyphen: "plugin_codes"
                           // against "plugin-codes".
                           p.set("plugin_codes", "off");
                           p.set("plugin_quiet", "off");
                       },
                       "None on"},
        OwnSummaryCase{"pluginPageOff", "plugin-quiet", [](AppState& p, SettingsModel&) { p.set("plugin_quiet", "off"); },
                       "Off"},
        OwnSummaryCase{"pluginPageOn", "plugin-quiet", {}, "Working"}),
    test::NamedBy<&OwnSummaryCase::name>());

TEST(OwnSummaryParts, AppearanceAndVoiceFromTheirParts)
{
    AppState prefs;
    // The name of the bubbles goes in as it is given, capital letter included.
    EXPECT_EQ(appearanceSummary(prefs, QStringLiteral("White")), QStringLiteral("System theme · White bubbles"));
    prefs.set(QStringLiteral("text_size"), QStringLiteral("larger"));
    EXPECT_EQ(appearanceSummary(prefs, QStringLiteral("White")),
              QStringLiteral("System theme · White bubbles · larger text"));
    // With stereo false the word is dropped and nothing takes its place.
    EXPECT_EQ(voiceSummary(64, false, 720), QStringLiteral("64 kb/s · 720p"));
}

TEST_F(OwnSectionsTest, APluginPageShowsItsOwnSettingsOnlyWhileOn)
{
    // A copy and not a reference, since the list it comes from is a temporary and the section is
    // used through the whole test.
    const SettingsSection page = ownSectionOf(ownSections(two), "plugin-codes");
    SettingsPane pane = page.pane(nullptr, model);
    // ASSERT, because the lines below index both cards.
    ASSERT_EQ(pane.size(), 2);
    EXPECT_EQ(pane[0].text, QStringLiteral("What it does, at length.")) << "the blurb above the first card";
    EXPECT_EQ(pane[0].rows[0].text, QStringLiteral("Does a thing."));
    ASSERT_TRUE(pane[1].rows[0].on.has_value());
    EXPECT_TRUE(*pane[1].rows[0].on) << "never touched: its default";
    EXPECT_FALSE(pane[1].rows[1].on.has_value()) << "a setting without a key has no switch";

    // The toggle writes to the preferences under "plugin_", the plugin's id and the setting's key,
    // here "plugin_codes_copy".
    pane[1].rows[0].onToggle(false);
    EXPECT_EQ(prefs.choice(QStringLiteral("plugin_codes_copy"), {}), QStringLiteral("off"));
    // The pane is asked for again because a row carries the value read when it was made. The
    // setting's default is true, so false can only come from what was stored.
    EXPECT_FALSE(*page.pane(nullptr, model)[1].rows[0].on) << "the stored value wins";

    page.pane(nullptr, model)[0].rows[0].onToggle(false);
    pane = page.pane(nullptr, model);
    ASSERT_EQ(pane.size(), 1) << "off: only the first card";
    EXPECT_EQ(pane[0].rows[0].text, QStringLiteral("Off. Does a thing."));
    pane[0].rows[0].onToggle(true);
    // Switching the plugin off hid its settings without erasing them: the copy setting comes back
    // as off, not as its default.
    EXPECT_FALSE(*page.pane(nullptr, model)[1].rows[0].on) << "on again, with its stored values";

    EXPECT_EQ(ownSectionOf(ownSections(two), "plugin-quiet").pane(nullptr, model).size(), 1)
        << "no settings of its own: only the first card";
}

TEST_F(OwnSectionsTest, APluginWhoseSettingsAreOnlyItsSlotShowsThemAndOneThatGivesNothingNoEmptyCard)
{
    PluginRegistry slotted{{std::make_shared<OwnSlotPlugin>("linked", "Linked", true),
                            std::make_shared<OwnSlotPlugin>("silent", "Silent", false)}};
    // Declared after the registry, so it is destroyed first and takes both pane views with it
    // while the plugins still exist.
    QWidget page;
    auto* linked = new SettingsPaneView(ownSectionOf(ownSections(slotted), "plugin-linked").pane(&page, model), &page,
                                        &page);
    QLabel* line = nullptr;
    for (auto* label : linked->findChildren<QLabel*>())
        if (label->text() == QStringLiteral("Linked to your account")) line = label;
    ASSERT_TRUE(line) << "what the plugin put in its slot is on its page";
    // findChildren searches the whole tree below the view, so a card nested at any depth would be
    // counted too.
    EXPECT_EQ(linked->findChildren<PaneSection*>().size(), 2) << "the switch's card, then the slot's";

    auto* silent = new SettingsPaneView(ownSectionOf(ownSections(slotted), "plugin-silent").pane(&page, model), &page,
                                        &page);
    EXPECT_EQ(silent->findChildren<PaneSection*>().size(), 1) << "only the switch's card: no empty one";
}

TEST_F(OwnSectionsTest, ThePluginsPaneHasASwitchPerPluginAndIsSearchable)
{
    const SettingsPane pane = pluginsPane(prefs, two);
    ASSERT_EQ(pane.size(), 1);
    EXPECT_EQ(pane[0].rows.size(), 2);
    EXPECT_FALSE(pane[0].caption.isEmpty());
    EXPECT_TRUE(pane[0].text.contains(QStringLiteral("this computer alone")));
    // The query is in lower case and the setting is titled "Copy codes", so the search ignores
    // case. The hit names the plugin's own page, not the common "plugins" section.
    const QList<SettingsHit> hits = searchSettings(nullptr, model, ownSections(two), QStringLiteral("copy codes"));
    // Calling first() on an empty list is not allowed, so the test has to stop here if nothing was
    // found.
    ASSERT_FALSE(hits.isEmpty());
    EXPECT_EQ(hits.first().section.key, QStringLiteral("plugin-codes"));
    EXPECT_TRUE(pluginsSettings(none).isEmpty()) << "no plugin: neither the section nor a page";
}

TEST_F(OwnSectionsTest, WhatAComputerCanDoIsTrueOfThisProgram)
{
    // The text is checked by phrases: two limits that it must not state, and one sentence part
    // naming what it must offer.
    const QString text = computerCanDoText();
    EXPECT_FALSE(text.contains(QStringLiteral("cannot delete")));
    EXPECT_FALSE(text.contains(QStringLiteral("not kept")));
    EXPECT_TRUE(text.contains(QStringLiteral("delete conversations, block numbers and change encryption")));
}

}  // namespace
