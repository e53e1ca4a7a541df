// The encryption pane: its sections on this program and on the phone build, a
// row per person opening that person's choices, and a new key for the phone.

#include "components/switch.h"
#include "core/app_state.h"
#include "settings/encryption_pane.h"
#include "settings/kit/settings_rows.h"
#include "shell/art/app_icon.h"
#include "shell/ui/common/choice_sheet.h"
#include "shell/ui/common/text.h"
#include "tokens/view/exact_lines.h"

#include "people_fixture.h"

using namespace velan;
using velan::test::drainEvents;

namespace {

class EncryptionPaneTest : public test::PeopleFixture {
protected:
    // Shows the pane on a real route and returns its sections in order, so tests can address them
    // by index. The state pointer is always replaced by the fixture's own, which is why callers
    // can pass nullptr in its place.
    QList<PaneSection*> build(EncryptionFacts facts)
    {
        facts.state = &state;
        QList<PaneSection*> sections;
        // The builder fills the local list through a reference, so it has to run before this
        // function returns; show and settle below see to that.
        root->push(new Route([this, facts, &sections](QWidget* host) {
            auto* page = new QWidget(host);
            auto* column = new QVBoxLayout(page);
            // The refresh handed to the pane is counted, and its future stays open until a test
            // completes it. That lets a test look at the moment between a refresh being asked for
            // and being finished.
            for (QWidget* view : encryptionPane(page, facts, [this]() {
                     ++refreshes;
                     return refreshed.future();
                 })) {
                column->addWidget(view);
                // Every view goes into the column, but views that aren't sections are left out of
                // the list, so the indices count sections and not views.
                if (auto* section = qobject_cast<PaneSection*>(view)) sections << section;
            }
            column->addStretch(1);
            return page;
        }));
        show();
        settle(800);
        return sections;
    }

    static QStringList titles(const QList<PaneSection*>& sections)
    {
        QStringList out;
        // A section without a title still takes its place as "(none)", which keeps the titles in
        // step with the section indices.
        for (PaneSection* section : sections) out << section->title().value_or("(none)");
        return out;
    }

    // Rows of another kind are skipped, so this list can be shorter than the section's rows and
    // its indices may not match theirs.
    static QStringList rowTitles(PaneSection* section)
    {
        QStringList out;
        for (QWidget* row : section->rows())
            if (auto* setting = qobject_cast<SettingRow*>(row)) out << setting->options().title;
        return out;
    }

    // The row must be a SettingRow, since the cast is followed without a check. A subtitle that is
    // missing or isn't a text view gives an empty string.
    static QString subtitle(QWidget* row)
    {
        auto* view = qobject_cast<verrin::TextView*>(qobject_cast<SettingRow*>(row)->options().subtitle);
        return view ? view->text() : QString();
    }

    // Has the same precondition as subtitle. Comparing the icon's name lets a test tell the states
    // apart without looking at pixels.
    static QString iconOf(QWidget* row)
    {
        auto* icon = qobject_cast<AppIcon*>(qobject_cast<SettingRow*>(row)->options().icon);
        return icon ? QString::fromLatin1(icon->icon().name) : QString();
    }

    ChoiceSheet* sheet() const
    {
        Route* top = root->current();
        return top ? qobject_cast<ChoiceSheet*>(top->page()) : nullptr;
    }

    AppState state;
    int refreshes = 0;
    Completer<void> refreshed;
};

TEST_F(EncryptionPaneTest, OnThisProgramThereIsNoSwitchAndNoKeyRows)
{
    const QList<PaneSection*> sections = build({});
    // Default facts stand for the program that isn't the phone build. It has neither the section
    // with the switch nor the one with the key rows, and a closing section without a title says
    // where the key is.
    EXPECT_EQ(titles(sections), (QStringList{"What it is", "People", "(none)"}));
    EXPECT_EQ(rowTitles(sections[0]), (QStringList{"Encrypted texts", "What it doesn't cover"}));
    EXPECT_EQ(rowTitles(sections[2]), QStringList{"Your phone holds the key"});
    EXPECT_TRUE(window->findChildren<verrin::VerrinSwitch*>().isEmpty());
}

TEST_F(EncryptionPaneTest, ThePhoneBuildHasTheSwitchAndTheKeyRows)
{
    // The flag is set before the pane is built, so the switch has to start from the stored value
    // and not from a default of its own.
    state.setFlag("e2e_detect", true);
    // In order, the fields are the people, the name of the key, the state that build fills in, and
    // whether this is the phone build.
    const QList<PaneSection*> sections = build({{}, QStringLiteral("otter-17"), nullptr, true});
    EXPECT_EQ(titles(sections), (QStringList{"What it is", "Finding each other", "People", "This phone"}));
    auto* toggle = window->findChild<verrin::VerrinSwitch*>();
    ASSERT_TRUE(toggle);
    EXPECT_TRUE(toggle->value());
    QTest::mouseClick(toggle, Qt::LeftButton);
    drainEvents();
    // Both ends are checked: the click has to reach the stored flag, and the switch has to show
    // the new value as well.
    EXPECT_FALSE(state.flag("e2e_detect", true));
    EXPECT_FALSE(toggle->value());
    auto* key = qobject_cast<SettingRow*>(sections[3]->rows()[0]);
    EXPECT_EQ(key->options().value, QStringLiteral("otter-17"));
    EXPECT_FALSE(qobject_cast<SettingRow*>(sections[3]->rows()[1])->isOff());
}

TEST_F(EncryptionPaneTest, WithoutAKeyTheNewKeyRowIsOff)
{
    // The same phone build without a key. The key row explains when one is made, and the row for a
    // new key is still listed but switched off, with a note saying why.
    const QList<PaneSection*> sections = build({{}, std::nullopt, nullptr, true});
    auto* key = qobject_cast<SettingRow*>(sections[3]->rows()[0]);
    EXPECT_TRUE(key->options().value.isEmpty());
    EXPECT_EQ(subtitle(key), QStringLiteral("Made the first time you send your key to someone."));
    auto* fresh = qobject_cast<SettingRow*>(sections[3]->rows()[1]);
    EXPECT_TRUE(fresh->isOff());
    EXPECT_EQ(fresh->options().note, QStringLiteral("There is no key yet."));
}

TEST_F(EncryptionPaneTest, EachPersonHasARowThatOpensTheirChoices)
{
    // The three people cover the three icons: on and verified, on but not verified, and a changed
    // key. Just the first has a person with a name, so the other two are titled by their number.
    // For the third, the changed key decides the subtitle and the icon, although its state is
    // "pending".
    QList<E2eState> people{
        E2eState::from({{"address", "+15551230001"},
                        {"state", "on"},
                        {"verified", true},
                        {"person", QVariantMap{{"address", "+15551230001"}, {"name", "Ada"}}}}),
        E2eState::from({{"address", "+15551230002"}, {"state", "on"}}),
        E2eState::from({{"address", "+15551230003"}, {"state", "pending"}, {"changed", true}}),
    };
    EncryptionFacts facts;
    facts.people = people;
    const QList<PaneSection*> sections = build(facts);
    PaneSection* listed = sections[1];
    ASSERT_EQ(listed->rows().size(), 3);
    EXPECT_EQ(rowTitles(listed), (QStringList{"Ada", "+15551230002", "+15551230003"}));
    EXPECT_EQ(subtitle(listed->rows()[0]), QStringLiteral("On · verified"));
    EXPECT_EQ(subtitle(listed->rows()[2]), QStringLiteral("Sent a NEW key: review it"));
    EXPECT_EQ(iconOf(listed->rows()[0]), QStringLiteral("shield-check"));
    EXPECT_EQ(iconOf(listed->rows()[1]), QStringLiteral("lock"));
    EXPECT_EQ(iconOf(listed->rows()[2]), QStringLiteral("key-round"));

    // The phone answers the offer with the state "on", which is what the toast "Encryption is on
    // with" reports.
    calls->on("e2eOffer").answer(QVariantMap{{"address", "+15551230003"}, {"state", "on"}});
    qobject_cast<SettingRow*>(listed->rows()[2])->pressable()->activate();
    settle(300);
    ASSERT_TRUE(sheet());
    EXPECT_TRUE(sheet()->title()->text().startsWith("+15551230003 sent a NEW encryption key."));
    QTest::mouseClick(sheet()->rows()[0], Qt::LeftButton);
    settle(300);
    EXPECT_EQ(calls->count("e2eOffer"), 1);
    EXPECT_EQ(toastText(), QStringLiteral("Encryption is on with +15551230003"));
    // The refresh is asked for once but never completed in this test, and the toast is there
    // already, so this path doesn't wait for it. Making a new key does.
    EXPECT_EQ(refreshes, 1);
}

TEST_F(EncryptionPaneTest, NobodyYetSaysHowToStart)
{
    const QList<PaneSection*> sections = build({});
    EXPECT_TRUE(sections[1]->rows().isEmpty());
    // The section has no rows, so the first text view found in it is the caption that stands in
    // for them.
    auto* caption = sections[1]->findChild<verrin::TextView*>();
    ASSERT_TRUE(caption);
    EXPECT_TRUE(caption->text().startsWith("Nobody yet."));
}

TEST_F(EncryptionPaneTest, ANewKeyWaitsForTheRefreshThenToasts)
{
    const QList<PaneSection*> sections = build({{}, QStringLiteral("otter-17"), nullptr, true});
    qobject_cast<SettingRow*>(sections[3]->rows()[1])->pressable()->activate();
    settle(300);
    ASSERT_TRUE(sheet());
    // The sheet has a single row, so a tap on the setting alone changes nothing; the key is
    // replaced after the second tap.
    ASSERT_EQ(sheet()->rows().size(), 1);
    EXPECT_EQ(sheet()->rows()[0]->label(), QStringLiteral("Make a new key"));
    QTest::mouseClick(sheet()->rows()[0], Qt::LeftButton);
    settle(300);
    EXPECT_EQ(calls->count("e2eReset"), 1);
    EXPECT_EQ(refreshes, 1);
    // The reset has been sent and the refresh begun, but its future is still open. A toast at this
    // point would announce the new key while the pane still showed the old one.
    EXPECT_TRUE(provider->entries().isEmpty()) << "not before the refresh";
    refreshed.complete();
    settle(300);
    EXPECT_EQ(toastText(), QStringLiteral("This phone has a new key"));
}

TEST_F(EncryptionPaneTest, AFailedNewKeyIsToastedAfterTheRefresh)
{
    calls->on("e2eReset").fail(velan::Error(QStringLiteral("the phone is away")));
    // Completing this beforehand makes the refresh finish at once, so the toast can follow without
    // another step from the test.
    refreshed.complete();
    const QList<PaneSection*> sections = build({{}, QStringLiteral("otter-17"), nullptr, true});
    qobject_cast<SettingRow*>(sections[3]->rows()[1])->pressable()->activate();
    settle(300);
    QTest::mouseClick(sheet()->rows()[0], Qt::LeftButton);
    settle(300);
    // A failed reset must still refresh the pane, and its toast has the danger tone and carries
    // the phone's message.
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(toastText(), QStringLiteral("Couldn't make a new key: the phone is away"));
    EXPECT_EQ(provider->entries().last().tone, verrin::VerrinToastTone::danger);
}

}  // namespace
