// The codes, kinds and spam plugins as the list and the thread meet them: their
// tags, sections, row looks, menus, settings and what their actions do.

#include "plugin_fixture.h"
#include "plugins/codes_plugin.h"
#include "plugins/company_table.h"
#include "plugins/kinds_plugin.h"
#include "plugins/plugin_hosts.h"
#include "plugins/plugin_rows.h"
#include "plugins/spam_plugin.h"
#include "plugins/text_kinds.h"
#include "recording_host.h"
#include "run_task.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QWidget>
#include <gtest/gtest.h>

using namespace velan;
using namespace velan::test;

namespace {

// The defaults describe a text from one full number that is neither a contact nor a group. Tests
// for sent texts set outgoing themselves on a copy.
MessageFacts factsOf(const QString& text, const QString& sender = QStringLiteral("+15550100"), bool contact = false,
                     bool group = false)
{
    MessageFacts facts;
    facts.thread = 42;
    facts.senders = {sender};
    facts.text = text;
    facts.contact = contact;
    facts.group = group;
    return facts;
}

// Joins what all of the plugin's classifiers say about the text into one set, which the tests then
// hand to sections and menus.
TagSet tagsOf(const VelanPlugin& plugin, const MessageFacts& facts)
{
    QList<Tag> tags;
    for (const Classifier& classify : plugin.classifiers()) tags += classify(facts);
    return TagSet(tags);
}

// A plugin's fills can belong to different slots. builderOf gives null for a fill of another slot,
// and that fill is skipped. The actions keep the order of the fills, which the tests rely on when
// they take front() or back().
template <typename Place>
QList<PluginAction> actionsOf(const VelanPlugin& plugin, const ActionSlot<Place>& slot, const Place& place,
                              const PluginPrefs& prefs)
{
    QList<PluginAction> out;
    for (const auto& fill : plugin.fills()) {
        if (const auto* build = slot.builderOf(*fill)) out += (*build)(place, prefs);
    }
    return out;
}

// Comparing whole label lists checks the order of a menu and the absence of further entries at
// once.
QStringList labelsOf(const QList<PluginAction>& actions)
{
    QStringList labels;
    for (const PluginAction& action : actions) labels.append(action.label);
    return labels;
}

// Tests read the host's copied, said, read and moved lists straight after this returns, so the
// task has to be finished by then.
void runAction(const PluginAction& action, const std::shared_ptr<RecordingHost>& host)
{
    runTask(action.run(host));
}

// Googletest builds a new fixture for each test, so each starts with its own host and plugins.
class MessagePluginsTest : public ::testing::Test {
protected:
    // Reads and writes the store of the current host, whichever id that host was made with.
    PluginPrefs prefsOf(const QString& id) { return PluginPrefs(AppStore(*host->state), id); }
    // Gives the plugin under test a host with its own id while keeping the stored settings. The
    // state is moved, not copied, so the old host is left without it and must be replaced here, or
    // a later prefsOf would reach into the emptied one.
    std::shared_ptr<RecordingHost> hostFor(const QString& id)
    {
        auto made = std::make_shared<RecordingHost>(id);
        made->state = std::move(host->state);
        host = made;
        return made;
    }

    // Made without an id so that prefsOf has a store to work on before any call to hostFor.
    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
    CodesPlugin codes;
    KindsPlugin kinds;
    SpamPlugin spam;
};

// Tagging and taking are separate decisions: the classifier marks the code, and the section then
// decides whether the conversation belongs under Codes.
TEST_F(MessagePluginsTest, CodesTagEveryTextButTakeOnlyStrangersAlone)
{
    const MessageFacts stranger = factsOf(QStringLiteral("Your Coinbase code is 482913"), QStringLiteral("12345"));
    const TagSet tags = tagsOf(codes, stranger);
    EXPECT_EQ(tags.toString(), QStringLiteral("code (482913)"));
    const ListSection section = codes.sections().front();
    const PluginPrefs prefs = prefsOf(QStringLiteral("codes"));
    // The same tags go into all three calls, so the contact flag or the group flag alone makes the
    // section refuse.
    EXPECT_TRUE(section.takes(stranger, tags, prefs));
    EXPECT_FALSE(section.takes(factsOf(stranger.text, stranger.senders.front(), true), tags, prefs));
    EXPECT_FALSE(section.takes(factsOf(stranger.text, stranger.senders.front(), false, true), tags, prefs));

    // A sent text is tagged too. Four digits that tell a time, as in 1830, are not taken for a
    // code.
    MessageFacts mine = stranger;
    mine.outgoing = true;
    EXPECT_TRUE(tagsOf(codes, mine).has(QStringLiteral("code")));
    EXPECT_FALSE(tagsOf(codes, factsOf(QStringLiteral("Meet at 1830"))).has(QStringLiteral("code")));
}

TEST_F(MessagePluginsTest, ACodeRowIsNamedByItsCompanyBesideItsNumber)
{
    const PluginPrefs prefs = prefsOf(QStringLiteral("codes"));
    const ListSection section = codes.sections().front();
    // The tags are worked out from the same text the look is asked for, as the look depends on
    // both.
    auto lookOf = [&](const QString& text, const QString& sender) {
        const MessageFacts facts = factsOf(text, sender);
        return section.look(facts, tagsOf(codes, facts), prefs);
    };

    // From a short code the company's name and face stand alone.
    const std::optional<RowLook> fromShortCode = lookOf(QStringLiteral("Coinbase: your code is 482913"), QStringLiteral("12-345"));
    // Stops the test here if there is no look, since the lines below dereference it.
    ASSERT_TRUE(fromShortCode);
    EXPECT_EQ(fromShortCode->title, QStringLiteral("Coinbase"));
    ASSERT_TRUE(fromShortCode->face);
    EXPECT_EQ(fromShortCode->face->color, 0x0052ffu);
    EXPECT_EQ(fromShortCode->face->domain, QStringLiteral("coinbase.com"));
    // Compared with the table's own glyph for the domain, so the test holds whatever that glyph
    // is.
    EXPECT_EQ(fromShortCode->face->glyph, brandGlyph(QStringLiteral("coinbase.com")));
    EXPECT_EQ(fromShortCode->headline, QStringLiteral("482913"));
    // The sender "12-345" counts as a short code in spite of its hyphen, so no "From" note is
    // added.
    EXPECT_EQ(fromShortCode->note, std::nullopt);
    ASSERT_TRUE(fromShortCode->tap && fromShortCode->button);
    EXPECT_EQ(fromShortCode->tap->label, QStringLiteral("Copy 482913"));
    EXPECT_EQ(fromShortCode->link, std::nullopt);

    // From a full number the row still says who really sent it.
    const std::optional<RowLook> fromNumber = lookOf(QStringLiteral("Chase: your code is 482913"), QStringLiteral("+15550100"));
    EXPECT_EQ(fromNumber->title, QStringLiteral("Chase"));
    EXPECT_EQ(fromNumber->note, QStringLiteral("From +15550100"));

    // No company: the sender's name read from the text, still beside the number.
    const std::optional<RowLook> named = lookOf(QStringLiteral("[Acme] 482913 is your code"), QStringLiteral("+15550100"));
    // The name in brackets is used as the title, but there is no face to go with it.
    EXPECT_EQ(named->title, QStringLiteral("Acme"));
    EXPECT_EQ(named->face, std::nullopt);
    EXPECT_EQ(named->note, QStringLiteral("From +15550100"));

    // Neither: the conversation's own title, which is the number already.
    const std::optional<RowLook> plain = lookOf(QStringLiteral("482913 is your code"), QStringLiteral("+15550100"));
    // An empty title leaves the naming to the list. As that is already the number, a "From" note
    // would only repeat it.
    EXPECT_EQ(plain->title, std::nullopt);
    EXPECT_EQ(plain->note, std::nullopt);

    // prefs is const, yet setFlag changes the store behind it, so the next look sees the new
    // value. Switching the flag off removes the title and the face and leaves the code as the
    // headline.
    prefs.setFlag(QStringLiteral("company"), false);
    const std::optional<RowLook> unnamed = lookOf(QStringLiteral("Coinbase: your code is 482913"), QStringLiteral("12345"));
    EXPECT_EQ(unnamed->title, std::nullopt);
    EXPECT_EQ(unnamed->face, std::nullopt);
    EXPECT_EQ(unnamed->headline, QStringLiteral("482913"));

    // With no code in the text or the tags there is no look at all, rather than an empty one.
    EXPECT_EQ(section.look(factsOf(QStringLiteral("no code")), TagSet(), prefs), std::nullopt);
}

// copyAction is given the code and the conversation but no prefs, so the "read" flag has to be
// reached through the host when the action runs.
TEST_F(MessagePluginsTest, CopyingACodeMarksItsConversationReadUnlessSwitchedOff)
{
    auto codesHost = hostFor(QStringLiteral("codes"));
    // Codes are text, not numbers: the leading zeros of "0042" must survive into both the
    // clipboard and the toast.
    runAction(CodesPlugin::copyAction(QStringLiteral("0042"), 42), codesHost);
    EXPECT_EQ(codesHost->copied, QStringList{QStringLiteral("0042")});
    EXPECT_EQ(codesHost->said, QStringList{QStringLiteral("Copied 0042")});
    EXPECT_EQ(codesHost->read, QList<qint64>{42});

    codesHost->prefs().setFlag(QStringLiteral("read"), false);
    runAction(CodesPlugin::copyAction(QStringLiteral("0042"), 42), codesHost);
    // The second copy still happens, making two, while the conversation is not marked read again.
    EXPECT_EQ(codesHost->copied.size(), 2);
    EXPECT_EQ(codesHost->read.size(), 1);
}

// Uses the real clipboard instead of the recording host, so it needs a running QGuiApplication.
TEST(PluginCopy, KeepsTheCodeFromClipboardManagers)
{
    pluginCopy({}, QStringLiteral("482913"), QStringLiteral("Copied 482913"));
    const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->text(), QStringLiteral("482913"));
    // Clipboard managers that know this KDE hint, such as Klipper, keep content marked "secret"
    // out of their history.
    EXPECT_EQ(copied->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));
}

TEST_F(MessagePluginsTest, CodesMenus)
{
    const PluginPrefs prefs = prefsOf(QStringLiteral("codes"));
    const MessageFacts facts = factsOf(QStringLiteral("Your code is 482913"));
    const TagSet tags = tagsOf(codes, facts);
    // The section is where the conversation stands now, and no section means the main list,
    // Messages.
    auto menu = [&](std::optional<QString> section, const TagSet& withTags) {
        return labelsOf(actionsOf(codes, slot::conversationMenu, ConversationPlace{facts, withTags, section}, prefs));
    };
    // The second entry depends on the place: out of Codes when inside it, into Codes from
    // Messages, and no move from another plugin's section. Without a code tag the menu is empty.
    EXPECT_EQ(menu(QStringLiteral("codes"), tags), (QStringList{"Copy 482913", "Keep in Messages"}));
    EXPECT_EQ(menu(std::nullopt, tags), (QStringList{"Copy 482913", "Move to Codes"}));
    EXPECT_EQ(menu(QStringLiteral("spam"), tags), (QStringList{"Copy 482913"}));
    EXPECT_EQ(menu(std::nullopt, TagSet()), QStringList());

    auto codesHost = hostFor(QStringLiteral("codes"));
    // back() picks the move, which stands after the copy entry. A move to no section puts the
    // conversation back in Messages.
    runAction(actionsOf(codes, slot::conversationMenu, ConversationPlace{facts, tags, QStringLiteral("codes")}, prefs).back(),
              codesHost);
    ASSERT_EQ(codesHost->moved.size(), 1);
    EXPECT_EQ(codesHost->moved.front().second, std::nullopt);
    EXPECT_TRUE(codesHost->said.isEmpty()) << "no toast";
    runAction(actionsOf(codes, slot::conversationMenu, ConversationPlace{facts, tags, std::nullopt}, prefs).back(), codesHost);
    EXPECT_EQ(codesHost->moved.back().second, QStringLiteral("codes"));

    // In the thread, the copy entry is offered on a received text but not on a sent one, even with
    // the same tags.
    MessageFacts mine = facts;
    mine.outgoing = true;
    EXPECT_EQ(labelsOf(actionsOf(codes, slot::messageMenu, MessagePlace{facts, tags}, prefs)), QStringList{"Copy 482913"});
    EXPECT_EQ(labelsOf(actionsOf(codes, slot::messageMenu, MessagePlace{mine, tags}, prefs)), QStringList());

    // The thread's copy leaves the conversation unread.
    runAction(actionsOf(codes, slot::messageMenu, MessagePlace{facts, tags}, prefs).front(), codesHost);
    // The "read" flag is still at its default of on, so it is the thread's own action that leaves
    // the conversation unread, unlike the one from copyAction.
    EXPECT_TRUE(codesHost->read.isEmpty());
    EXPECT_EQ(codesHost->said.back(), QStringLiteral("Copied 482913"));
}

// The summaries are built from the current flags, so each is asked for again after a flag changes.
TEST_F(MessagePluginsTest, SettingsAndSummaries)
{
    const PluginPrefs codesPrefs = prefsOf(QStringLiteral("codes"));
    // Each flag that is on adds a part, joined by a middle dot. A part that is off takes its dot
    // with it, and with both off the summary is an empty string.
    EXPECT_EQ(codes.settingsPage().summary(codesPrefs), QStringLiteral("Read when copied \u00b7 Named by company"));
    codesPrefs.setFlag(QStringLiteral("read"), false);
    EXPECT_EQ(codes.settingsPage().summary(codesPrefs), QStringLiteral("Named by company"));
    codesPrefs.setFlag(QStringLiteral("company"), false);
    EXPECT_EQ(codes.settingsPage().summary(codesPrefs), QString());
    EXPECT_EQ(codes.settings().size(), 3);
    EXPECT_EQ(codes.settingsPage().hue, QStringLiteral("amber"));

    const PluginPrefs spamPrefs = prefsOf(QStringLiteral("spam"));
    EXPECT_EQ(spam.settingsPage().summary(spamPrefs), QStringLiteral("Spam is muted"));
    spamPrefs.setFlag(QStringLiteral("mute"), false);
    EXPECT_EQ(spam.settingsPage().summary(spamPrefs), QStringLiteral("Spam still notifies"));
    const QList<PluginSetting> spamRows = spam.settings();
    // The size is asserted first because fixed positions up to 11 are read below.
    ASSERT_EQ(spamRows.size(), 13);
    EXPECT_EQ(spamRows[0].key, QStringLiteral("mute"));
    EXPECT_EQ(spamRows[2].title, QStringLiteral("A link"));
    EXPECT_EQ(spamRows[11].text, QStringLiteral("Lonely nights, local singles, premium connections, discreet company."));

    EXPECT_EQ(kinds.settingsPage().summary(prefsOf(QStringLiteral("kinds"))), QStringLiteral("9 kinds"));
    const QList<PluginSetting> kindRows = kinds.settings();
    // Nine rows for the kinds and a closing one at index 9. Row 0 is a kind that starts hidden and
    // says so, while row 4 is one that starts visible.
    ASSERT_EQ(kindRows.size(), 10);
    EXPECT_TRUE(kindRows[0].text.endsWith(QStringLiteral(" Hidden from Messages until you show it.")));
    EXPECT_FALSE(kindRows[4].text.contains(QStringLiteral("Hidden")));
    EXPECT_EQ(kindRows[9].title, QStringLiteral("On this computer only"));
}

// The labels stand in the order of the plugin's sections, so index i names the same kind in both
// lists.
TEST_F(MessagePluginsTest, TheNineNotLabelsAndMovedHereByYou)
{
    const QStringList labels{"Not a debt collector", "Not political", "Not sales", "Not a likely scam",
                             "Not a payment reminder", "Not a food delivery", "Not a delivery", "Not an appointment",
                             "Not a notification"};
    const PluginPrefs prefs = prefsOf(QStringLiteral("kinds"));
    const QList<ListSection> sections = kinds.sections();
    ASSERT_EQ(sections.size(), 9);
    // This text belongs to the reminders kind, at index 4, so one section takes it and the other
    // eight serve as counterexamples.
    const MessageFacts facts = factsOf(QStringLiteral("Your payment is past due"));
    const TagSet tags = tagsOf(kinds, facts);
    EXPECT_EQ(tags.toString(), QStringLiteral("kind (reminders)"));
    for (int i = 0; i < 9; ++i) {
        const ListSection& section = sections[i];
        EXPECT_TRUE(section.isKind);
        // The first four kinds start hidden: debt collectors, political, sales and likely scams.
        EXPECT_EQ(section.hiddenByDefault, i < 4);
        EXPECT_EQ(section.takes(facts, tags, prefs), section.id == QStringLiteral("reminders"));
        // Sections that would not take the text are asked for a look as well, because a
        // conversation can be moved into them by hand. Their note then says so, while the matching
        // section shows its own title.
        const std::optional<RowLook> look = section.look(facts, tags, prefs);
        ASSERT_TRUE(look && look->link);
        EXPECT_EQ(look->link->label, labels[i]);
        EXPECT_EQ(look->note, section.id == QStringLiteral("reminders") ? section.title : QStringLiteral("Moved here by you"));
        EXPECT_EQ(labelsOf(actionsOf(kinds, slot::conversationMenu, ConversationPlace{facts, tags, section.id}, prefs)),
                  QStringList{labels[i]});
    }
    // From Messages there is nothing to undo, and this plugin offers no move into a kind.
    EXPECT_EQ(labelsOf(actionsOf(kinds, slot::conversationMenu, ConversationPlace{facts, tags, std::nullopt}, prefs)),
              QStringList());

    auto kindsHost = hostFor(QStringLiteral("kinds"));
    // Undoing a kind moves the conversation to no section and says so in a toast, where the move
    // out of Codes stays silent.
    runAction(KindsPlugin::notAction(textKinds()[4], 42), kindsHost);
    ASSERT_EQ(kindsHost->moved.size(), 1);
    EXPECT_EQ(kindsHost->moved.front().first, 42);
    EXPECT_EQ(kindsHost->moved.front().second, std::nullopt);
    EXPECT_EQ(kindsHost->said, QStringList{QStringLiteral("Moved to Messages")});
}

// Unlike a code, spam is not tagged on sent texts, nor on texts from contacts.
TEST_F(MessagePluginsTest, SpamTagsLooksAndTheMenuInsideSpamOnly)
{
    const PluginPrefs prefs = prefsOf(QStringLiteral("spam"));
    const MessageFacts facts = factsOf(QStringLiteral("You have won a prize! Visit claimnow.com"));
    const TagSet tags = tagsOf(spam, facts);
    // The detail lists the reasons found: claimnow.com is the link and the won prize is the
    // wording. The row's note repeats them.
    EXPECT_EQ(tags.detail(QStringLiteral("spam")), QStringLiteral("a link, prize wording"));
    EXPECT_TRUE(tagsOf(spam, factsOf(facts.text, facts.senders.front(), true)).isEmpty());
    MessageFacts mine = facts;
    mine.outgoing = true;
    EXPECT_TRUE(tagsOf(spam, mine).isEmpty());

    const ListSection section = spam.sections().front();
    EXPECT_TRUE(section.takes(facts, tags, prefs));
    EXPECT_EQ(section.look(facts, tags, prefs)->note, QStringLiteral("Looks like spam: a link, prize wording"));
    // The note follows the tags passed in, not the text: with an empty set the same words count as
    // moved by hand.
    EXPECT_EQ(section.look(facts, TagSet(), prefs)->note, QStringLiteral("Moved here by you"));
    EXPECT_EQ(section.look(facts, tags, prefs)->link->label, QStringLiteral("Not spam"));

    // The spam tags are passed even for a contact, so a difference between menus comes from the
    // contact flag or the section.
    auto menu = [&](const MessageFacts& of, std::optional<QString> sectionId) {
        return labelsOf(actionsOf(spam, slot::conversationMenu, ConversationPlace{of, tags, sectionId}, prefs));
    };
    EXPECT_EQ(menu(facts, QStringLiteral("spam")), QStringList{"Not spam"});
    EXPECT_EQ(menu(facts, std::nullopt), QStringList{"Move to Spam"});
    // A contact's conversation cannot be sent to Spam from Messages, but one that is already there
    // can still be taken out.
    EXPECT_EQ(menu(factsOf(facts.text, facts.senders.front(), true), std::nullopt), QStringList());
    EXPECT_EQ(menu(factsOf(facts.text, facts.senders.front(), true), QStringLiteral("spam")), QStringList{"Not spam"});

    auto spamHost = hostFor(QStringLiteral("spam"));
    // The move in and the move out both show a toast, and the move out again goes to no section.
    runAction(actionsOf(spam, slot::conversationMenu, ConversationPlace{facts, tags, std::nullopt}, prefs).front(), spamHost);
    EXPECT_EQ(spamHost->moved.front().second, QStringLiteral("spam"));
    EXPECT_EQ(spamHost->said, QStringList{QStringLiteral("Moved to Spam")});
    runAction(SpamPlugin::notSpam(42), spamHost);
    EXPECT_EQ(spamHost->moved.back().second, std::nullopt);
    EXPECT_EQ(spamHost->said.back(), QStringLiteral("Moved to Messages"));
}

TEST_F(MessagePluginsTest, SpamNoteAboveTheSpamTabAndMuting)
{
    const PluginPrefs prefs = prefsOf(QStringLiteral("spam"));
    QWidget context;
    // Does the work of actionsOf for a slot whose builders make widgets, and so also need a parent
    // widget to build on.
    auto above = [&](std::optional<QString> sectionId) {
        QList<QWidget*> widgets;
        for (const auto& fill : spam.fills()) {
            if (const auto* build = slot::listAbove.builderOf(*fill)) widgets += (*build)(&context, ListPlace{sectionId, {}}, prefs);
        }
        return widgets;
    };
    const QList<QWidget*> inSpam = above(QStringLiteral("spam"));
    ASSERT_EQ(inSpam.size(), 1);
    // The cast gives null for any other kind of widget, which the next check catches before the
    // text is read.
    auto* note = qobject_cast<PluginNote*>(inSpam.front());
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text(), QStringLiteral("Texts that look like spam, from numbers not in your contacts. Nothing here is deleted or blocked."));
    // The note belongs to the Spam tab alone: neither Messages nor Codes gets one.
    EXPECT_TRUE(above(std::nullopt).isEmpty());
    EXPECT_TRUE(above(QStringLiteral("codes")).isEmpty());

    // A harmless text with no tags, so muting can depend on nothing but the section and the flag.
    // A conversation moved to Spam by hand is therefore muted too.
    const MessageFacts facts = factsOf(QStringLiteral("hi"));
    auto incoming = [&](std::optional<QString> sectionId) {
        QList<IncomingAction> out;
        for (const Incoming& hook : spam.incoming()) out += hook(facts, TagSet(), sectionId, prefs);
        return out;
    };
    EXPECT_EQ(incoming(QStringLiteral("spam")), QList<IncomingAction>{IncomingAction::muteNotification()});
    EXPECT_TRUE(incoming(QStringLiteral("sales")).isEmpty());
    // The hooks read the flag at each call, so switching it off lets the next text in Spam notify.
    prefs.setFlag(QStringLiteral("mute"), false);
    EXPECT_TRUE(incoming(QStringLiteral("spam")).isEmpty());
}

}  // namespace
