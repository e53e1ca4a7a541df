// The look panes: the appearance pane's theme, bubbles and text size, the emoji
// sets with their samples, and the effects that play over the page whatever
// the switch says; then the licences card.

#include "components/segmented.h"
#include "components/switch.h"
#include "core/emoji_sets.h"
#include "settings/about_licences.h"
#include "settings/kit/settings_pick.h"
#include "settings/look_panes.h"
#include "shell/art/icons.h"
#include "test_names.h"

#include "pane_page_fixture.h"

#include <QLabel>

using namespace velan;
using namespace velan::test;

namespace {

// ---- appearance

// Swatches as the chat draws them, reduced to the id shown selected and a pick.
struct LookSwatches {
    // Nothing here deletes the label; the guarded pointer reads null once its owner does, instead
    // of dangling.
    QPointer<QLabel> view;
    // The callback the pane passes in, kept so a test can pick an id without drawing a swatch. It
    // is empty until openAppearance has built the pane, and calling an empty std::function throws.
    std::function<void(const QString&)> pick;
};

class AppearancePaneTest : public PanePageFixture {
protected:
    // Builds the pane around labels whose text is the selected id, so a test reads the selection
    // as plain text. A preference that should count at the first build has to be written before
    // this call.
    SectionPage* openAppearance()
    {
        AppearanceViews views;
        // Captures the fixture, so the page must not ask for swatches after the fixture is gone.
        // Each call replaces the remembered label and callback.
        views.swatches = [this](QWidget*, const QString& selected, std::function<void(const QString&)> pick) {
            swatches.view = new QLabel(selected);
            swatches.pick = std::move(pick);
            return swatches.view.data();
        };
        // The cast holds because the swatches hook above makes a QLabel; any other widget would
        // give null here and crash on setText.
        views.select = [](QWidget* view, const QString& selected) { qobject_cast<QLabel*>(view)->setText(selected); };
        views.preview = [](QWidget*) {
            auto* preview = new QLabel(QStringLiteral("preview"));
            preview->setObjectName(QStringLiteral("preview"));
            return preview;
        };
        // The hooks are copied into the builder, so it doesn't depend on the local `views` after
        // this function returns. With false as the last argument a stored "wallpaper" shows as
        // white.
        return open([views](QWidget*, SettingsModel& m) { return appearancePane(m, views, false); });
    }

    // Looks the control up afresh on each call, so a pointer from before a change isn't reused.
    // Gives null when the row is missing or holds no segmented control, hence the ASSERT_TRUE
    // before the first dereference.
    verrin::VerrinSegmentedControl* segmented(const QString& title)
    {
        SettingRow* found = row(title);
        return found ? found->findChild<verrin::VerrinSegmentedControl*>() : nullptr;
    }

    LookSwatches swatches;
};

// Starts with no look preference written, so the first half checks the defaults and the second
// half both directions between control and preference.
TEST_F(AppearancePaneTest, ThreeCardsWithTheirControlsUnderTheirTitles)
{
    openAppearance();
    QStringList titles;
    // An untitled card adds an empty string rather than being skipped, so it would break the
    // comparison below.
    for (PaneSection* card : cards()) titles << card->title().value_or(QString());
    EXPECT_EQ(titles, (QStringList{"Theme", "Bubbles", "Text"}));
    ASSERT_TRUE(segmented(QStringLiteral("Theme")));
    EXPECT_EQ(segmented(QStringLiteral("Theme"))->selectedIndex(), 0) << "System, when never written";
    EXPECT_EQ(row(QStringLiteral("Theme"))->options().layout, SettingRowLayout::stacked);
    EXPECT_EQ(swatches.view->text(), QStringLiteral("white"));
    EXPECT_TRUE(page->findChild<QLabel*>(QStringLiteral("preview"))) << "the sample conversation under the size";
    EXPECT_EQ(caption(cards()[1]),
              QStringLiteral("The colour of your own bubbles in every conversation. Velan is Velan Keyboard's teal, "
                             "Ink is the page's own black and white. A conversation can have a colour of its own, from "
                             "the cog at its top."));
    EXPECT_EQ(caption(cards()[2]), QStringLiteral("The size of the words in a message."));

    // Segment 2 is dark; with index 0 as System and index 1 as light (checked below), this pins
    // the order of the three segments.
    QTest::mouseClick(segmented(QStringLiteral("Theme"))->segments()[2], Qt::LeftButton);
    settle(300);
    EXPECT_EQ(prefs.theme(), QStringLiteral("dark"));
    // Written straight to the preferences, past the control, to show that an open pane also picks
    // up changes made elsewhere.
    prefs.setTheme(QStringLiteral("light"));
    settle(300);
    EXPECT_EQ(segmented(QStringLiteral("Theme"))->selectedIndex(), 1) << "the control follows the preference";
}

// What is shown and what is stored may differ: a colour this pane can't show must survive the pane
// merely being opened.
TEST_F(AppearancePaneTest, AStoredWallpaperShowsWhiteSelectedAndStaysUntilAnotherIsPicked)
{
    prefs.setBubble(QStringLiteral("wallpaper"));
    openAppearance();
    EXPECT_EQ(swatches.view->text(), QStringLiteral("white"));
    EXPECT_EQ(prefs.bubble(), QStringLiteral("wallpaper")) << "showing white writes nothing";
    // Calls the pane's own callback. The test doesn't touch the label, so its text turns to
    // "velan" only if the pane answers the pick by selecting or building the swatches again.
    swatches.pick(QStringLiteral("velan"));
    settle(300);
    EXPECT_EQ(prefs.bubble(), QStringLiteral("velan"));
    EXPECT_EQ(swatches.view->text(), QStringLiteral("velan"));
}

// Needs no page, as the shown swatch follows from the stored id and the flag alone: "wallpaper"
// becomes "white" when the flag is false, while "ink" passes through unchanged.
TEST(AppearanceBubble, TheShownSwatchForAStoredColour)
{
    EXPECT_EQ(shownBubble(QStringLiteral("wallpaper"), false), QStringLiteral("white"));
    EXPECT_EQ(shownBubble(QStringLiteral("wallpaper"), true), QStringLiteral("wallpaper"));
    EXPECT_EQ(shownBubble(QStringLiteral("ink"), false), QStringLiteral("ink"));
}

TEST_F(AppearancePaneTest, AnUnknownTextSizeSelectsNothingAndScalesByOne)
{
    prefs.set(QStringLiteral("text_size"), QStringLiteral("huge"));
    openAppearance();
    ASSERT_TRUE(segmented(QStringLiteral("Text size")));
    // No segment is lit for "huge", so the pane doesn't claim a size that wasn't chosen, while the
    // scale still falls back to a usable 1.0.
    EXPECT_FALSE(segmented(QStringLiteral("Text size"))->selectedIndex());
    EXPECT_EQ(prefs.textScale(), 1.0);
    // Segment 3 is "larger". Picking it replaces the unknown value, and the scale must then equal
    // 1.3 exactly, as EXPECT_EQ allows no rounding difference.
    QTest::mouseClick(segmented(QStringLiteral("Text size"))->segments()[3], Qt::LeftButton);
    settle(300);
    EXPECT_EQ(prefs.textSize(), QStringLiteral("larger"));
    EXPECT_EQ(prefs.textScale(), 1.3);
}

// ---- emoji

class EmojiPaneTest : public PanePageFixture {
protected:
    // The row is dereferenced unchecked, so the label must belong to a shown row; the same goes
    // for samplesOf. The control inside may still come back null.
    Pick* pickOf(const QString& label) { return row(label)->findChild<Pick*>(); }
    EmojiSamples* samplesOf(const QString& label) { return row(label)->findChild<EmojiSamples*>(); }
};

TEST_F(EmojiPaneTest, ARowPerSetWithItsSamplesInItsOwnFontWhereInstalled)
{
    open([](QWidget*, SettingsModel& m) { return emojiPane(m); });
    ASSERT_EQ(cards().size(), 2);
    EXPECT_EQ(rowTitles(cards()[0]), (QStringList{"This phone's", "Noto", "Twemoji", "OpenMoji", "Outline"}));
    EXPECT_EQ(subtitle(row(QStringLiteral("Noto"))), QStringLiteral("Google's, as on a Pixel and in Google Messages."));
    EXPECT_EQ(caption(cards()[0]), QStringLiteral("How emoji are drawn in this app. What the other person sees is "
                                                  "drawn by their own phone."));
    // The shipped fonts draw their sets alone; a set without one draws what the conversations would.
    for (const char* label : {"Noto", "Twemoji", "OpenMoji", "Outline"}) {
        EmojiSamples* samples = samplesOf(QString::fromLatin1(label));
        ASSERT_TRUE(samples) << label;
        EXPECT_TRUE(samples->ownFont()) << label;
        // The strategy is a set of flags, so the mask singles out one bit. NoFontMerging keeps Qt
        // from borrowing missing glyphs from other fonts, which would pass off another set's
        // drawing as this one's.
        EXPECT_EQ(samples->sampleFont().styleStrategy() & QFont::NoFontMerging, QFont::NoFontMerging) << label;
        // The label doubles as the end of the family name, as in "Velan Emoji Noto", so renaming a
        // label without its font family fails here.
        EXPECT_EQ(samples->sampleFont().family(), QStringLiteral("Velan Emoji ") + QString::fromLatin1(label));
    }
    // Has no font of its own, so merging must stay allowed for the glyphs to be found in other
    // fonts.
    EXPECT_FALSE(samplesOf(QStringLiteral("This phone's"))->ownFont());
    EXPECT_FALSE(samplesOf(QStringLiteral("This phone's"))->sampleFont().styleStrategy() & QFont::NoFontMerging);
    // split keeps empty parts, so a doubled or trailing space in the samples would raise the count
    // above seven.
    EXPECT_EQ(EmojiSamples::samples().split(QLatin1Char(' ')).size(), 7);
    // 1.35 times 16 is 21.6, which rounds to 22 pixels; plain truncation would give 21.
    EXPECT_EQ(samplesOf(QStringLiteral("Noto"))->sampleFont().pixelSize(), int(std::lround(1.35 * 16)));
    EXPECT_GT(samplesOf(QStringLiteral("Noto"))->height(), 0);
}

TEST_F(EmojiPaneTest, ThePickedSetIsTheStoredOneAndAnUnknownOneSelectsNothing)
{
    prefs.setEmoji(QStringLiteral("sparkly"));
    open([](QWidget*, SettingsModel& m) { return emojiPane(m); });
    // Goes through the whole table, so the "system" row must be unselected too, even though the
    // lookup below falls back to it: the pane shows the stored choice, not the fallback.
    for (const EmojiSet& set : emojiSets()) EXPECT_FALSE(pickOf(set.label)->isSelected()) << set.id.toStdString();
    EXPECT_EQ(emojiSet(prefs.emoji()).id, QStringLiteral("system")) << "the rest of the app falls back";

    Pick* twemoji = pickOf(QStringLiteral("Twemoji"));
    EXPECT_EQ(twemoji->semantics().name, QStringLiteral("Use Twemoji emoji"));
    twemoji->activate();
    settle(300);
    EXPECT_EQ(prefs.emoji(), QStringLiteral("twemoji"));
    // Looked up again rather than read from `twemoji`, so the check holds even if the change made
    // the pane build new rows.
    EXPECT_TRUE(pickOf(QStringLiteral("Twemoji"))->isSelected());
    EXPECT_FALSE(pickOf(QStringLiteral("Noto"))->isSelected());
}

// ---- effects

class EffectsPaneTest : public PanePageFixture {
protected:
    EffectsPaneTest()
    {
        // The layer is static and so outlives a single test. Playing only records the id and text,
        // in order, which lets a test check what would have been shown.
        EffectsHost::setLayer({[](QWidget* page) { return new QWidget(page); },
                               [this](QWidget*, int effect, const QString& text) { played << qMakePair(effect, text); }});
    }
    // Takes the layer away again, because its second function holds `this` and would point at a
    // destroyed fixture in the next test.
    ~EffectsPaneTest() override { EffectsHost::setLayer({}); }

    SectionPage* openEffects()
    {
        // The second entry has id 10 but sits at index 1, so a pane that played the row's index
        // instead of its id would be caught.
        const QList<EffectEntry> effects{{0, QStringLiteral("Confetti"), QStringLiteral("“Congratulations”")},
                                         {10, QStringLiteral("Thank you"), QStringLiteral("“Thanks”")}};
        return open([effects](QWidget* context, SettingsModel& m) { return effectsPane(context, m, effects); });
    }

    QList<QPair<int, QString>> played;
};

TEST_F(EffectsPaneTest, AnEffectRowPlaysOverThePageWithEffectsOff)
{
    prefs.setEffects(false);
    openEffects();
    ASSERT_EQ(cards().size(), 2);
    EXPECT_FALSE(cards()[0]->title());
    EXPECT_EQ(cards()[1]->title(), QStringLiteral("Every effect"));
    EXPECT_EQ(caption(cards()[1], true), QStringLiteral("Each with what sets it off. Tap one to play it here."));
    EXPECT_EQ(rowTitles(cards()[1]), (QStringList{"Confetti", "Thank you"}));
    EXPECT_EQ(subtitle(row(QStringLiteral("Thank you"))), QStringLiteral("“Thanks”"));
    EXPECT_FALSE(row(QStringLiteral("Message effects"))->findChild<verrin::VerrinSwitch*>()->value());

    row(QStringLiteral("Thank you"))->pressable()->activate();
    settle(100);
    // Exactly one play, with the entry's own id 10 and its title; the quoted trigger “Thanks” is
    // not what is passed on.
    EXPECT_EQ(played, (QList<QPair<int, QString>>{{10, QStringLiteral("Thank you")}}));
}

// The pane is built as plain data and its taps called directly, with a layer set but no page
// around the context widget.
TEST_F(EffectsPaneTest, WithoutAHostATapDoesNothing)
{
    const QList<EffectEntry> effects{{0, QStringLiteral("Confetti"), {}}};
    QWidget bare;
    const SettingsPane pane = effectsPane(&bare, model, effects);
    // The handler exists even without a host, so the lack of one has to be dealt with when the tap
    // happens, not when the pane is described.
    ASSERT_TRUE(pane[1].rows[0].onTap);
    pane[1].rows[0].onTap();
    // A null context must survive both the description and the tap; a dereference in either would
    // crash the test.
    const SettingsPane orphan = effectsPane(nullptr, model, effects);
    orphan[1].rows[0].onTap();
    EXPECT_TRUE(played.isEmpty());
}

// ---- switches that were never written

struct LookSwitchCase {
    // Becomes part of the test's name, so it must be unique in the suite and free of spaces and
    // punctuation.
    const char* name;
    const char* key;
    // Used twice: to find the row, and as the accessible name its switch must carry.
    const char* title;
    std::function<SettingsPane(SettingsModel&)> pane;
};

class LookSwitchTest : public PanePageFixture, public ::testing::WithParamInterface<LookSwitchCase> {};

// A key that is absent reads as on, so one click has to store an explicit "off"; a missing key
// would read back as an empty string and fail the last check.
TEST_P(LookSwitchTest, IsOnWhenNeverWrittenAndStoresAFlip)
{
    const LookSwitchCase& c = GetParam();
    const auto pane = c.pane;
    open([pane](QWidget*, SettingsModel& m) { return pane(m); });
    SettingRow* found = row(QString::fromLatin1(c.title));
    ASSERT_TRUE(found);
    auto* toggle = found->findChild<verrin::VerrinSwitch*>();
    ASSERT_TRUE(toggle);
    EXPECT_TRUE(toggle->value());
    EXPECT_EQ(toggle->accessibleName(), QString::fromLatin1(c.title));
    QTest::mouseClick(toggle, Qt::LeftButton);
    settle(300);
    EXPECT_EQ(prefs.values().value(QString::fromLatin1(c.key)), QStringLiteral("off"));
}

// The effects pane gets a null context and no effects, as only its switch matters here.
INSTANTIATE_TEST_SUITE_P(
    Flags, LookSwitchTest,
    ::testing::Values(LookSwitchCase{"LargeEmoji", "big_emoji", "Large emoji", [](SettingsModel& m) { return emojiPane(m); }},
                      LookSwitchCase{"MessageEffects", "effects", "Message effects",
                                     [](SettingsModel& m) { return effectsPane(nullptr, m, {}); }}),
    NamedBy<&LookSwitchCase::name>());

// ---- licences

TEST(AboutLicences, EveryShippedPartIsCreditedWithItsLicence)
{
    const PaneItem card = aboutLicences();
    EXPECT_EQ(card.title, QStringLiteral("Licences"));
    // Holds one text per title, and a later row with the same title would replace the earlier.
    // Where the table below names a title twice, as with "Icons", both licences must therefore
    // stand in a single row.
    QHash<QString, QString> credits;
    QStringList titles;
    for (const PaneItem& row : card.rows) {
        EXPECT_FALSE(row.onTap || row.on || row.make) << "a row without controls: " << row.title.toStdString();
        credits.insert(row.title, row.text);
        titles << row.title;
    }
    // Only the first two places are fixed, matching the icon checks below; the other rows may come
    // in any order.
    EXPECT_EQ(titles.mid(0, 2), (QStringList{"Emoji sets", "Icons"}));
    EXPECT_EQ(card.rows[0].icon, &icons::smile);
    EXPECT_EQ(card.rows[1].icon, &icons::info);
    const QList<std::pair<const char*, const char*>> expected{
        {"Emoji sets", "SIL Open Font License 1.1"},
        {"Icons", "Lucide (ISC licence)"},
        {"Icons", "Simple Icons (CC0)"},
        {"Fonts", "SIL Open Font License 1.1"},
        {"Noise suppression", "RNNoise (BSD 3-Clause licence)"},
        {"Noise suppression", "WebAssembly Binary Toolkit (Apache 2.0 licence)"},
        {"Qt 6", "GNU Lesser General Public License 3.0"},
        {"QCoro", "MIT licence"},
        {"OpenSSL 3", "Apache License 2.0"},
        {"Qt Keychain", "BSD 3-Clause licence"},
        {"libsecret", "GNU Lesser General Public License 2.1 or later"},
        {"Avahi", "GNU Lesser General Public License 2.1 or later"},
        {"libqrencode", "GNU Lesser General Public License 2.1 or later"},
        {"libarchive", "BSD 2-Clause licence"},
        {"GStreamer", "GNU Lesser General Public License 2.1 or later"},
        {"GLib", "GNU Lesser General Public License 2.1 or later"},
        {"WebRTC", "BSD 3-Clause licence"},
        {"PulseAudio", "GNU Lesser General Public License 2.1 or later"},
        {"libwebp", "BSD 3-Clause licence"},
        {"JSON for Modern C++", "MIT licence"},
        {"simdjson", "Apache License 2.0"},
    };
    // A title without a row yields an empty text, which contains no licence, so a missing credit
    // fails just like a wrong one. EXPECT lets one run report all the gaps.
    for (const auto& [title, licence] : expected)
        EXPECT_TRUE(credits.value(QString::fromUtf8(title)).contains(QString::fromUtf8(licence))) << title << ": " << licence;
    // Every emoji set's art, with the licence it comes under.
    const QString emoji = credits.value(QStringLiteral("Emoji sets"));
    // No entry is contained in another: "Noto Color Emoji" doesn't include "Noto Emoji", nor does
    // the ShareAlike licence include the plain one, so each needs its own mention.
    for (const char* set : {"Noto Color Emoji", "Noto Emoji", "Twemoji", "OpenMoji", "Creative Commons Attribution 4.0",
                            "Creative Commons Attribution-ShareAlike 4.0"})
        EXPECT_TRUE(emoji.contains(QString::fromUtf8(set))) << set;
    EXPECT_FALSE(credits.contains(QStringLiteral("GoogleTest"))) << "the tests' libraries are not shipped";
}

}  // namespace
