// The Me pane on this computer (following the phone) and on the phone build: the
// callout and what it enables, the number row, the linked accounts per network,
// being found, removing everything, the section's summary, and the proof page.

#include "components/field_core.h"
#include "settings/account_screens.h"
#include "settings/me_pane.h"

#include "me_fixture.h"

#include <QLineEdit>

using namespace velan;
using velan::test::drainEvents;
using velan::test::runTask;

namespace {

// Used both as the phone's error and as the expected callout, so the message must reach the pane
// word for word.
const QString kUpdate = QStringLiteral("Update Velan Zududaviv on your phone to verify your number from here.");

class MePaneTest : public test::MeFixture {
protected:
    SettingsPaneView* open(bool phone = false)
    {
        const MeFacts f = facts(phone);
        // Run again at each change of `me`. Copying `f` is enough, since it points at the live
        // `me` and each new description reads the current links.
        return openPane([this, f](QWidget* context) { return mePane(context, model, f); });
    }
};

TEST_F(MePaneTest, WithoutThePhonesDirectoryTheCalloutSaysWhyAndTheActionsAreOff)
{
    // Set before opening, because showing the pane is what sends the "state" request.
    failures.emplace("state", PhoneError(kUpdate));
    open();
    // The wake control asked the phone once the pane was shown.
    ASSERT_FALSE(asked.isEmpty());
    EXPECT_EQ(asked.first().value("dir"), "state");
    EXPECT_EQ(callout(), kUpdate);
    EXPECT_FALSE(sectionTitles().contains("Profile"));
    auto* found = row("Tell friends I'm here");
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->isOff());
    auto* toggle = found->findChild<verrin::VerrinSwitch*>();
    ASSERT_TRUE(toggle);
    // A real click on a switch that is off must not flip it; draining the events lets a delayed
    // flip show before the value is read.
    QTest::mouseClick(toggle, Qt::LeftButton);
    drainEvents();
    EXPECT_FALSE(toggle->value());
    EXPECT_TRUE(row("Number")->isOff());
    EXPECT_EQ(subtitle(row("Number")), "Not verified");
    EXPECT_TRUE(row("Remove everything about me")->isOff());
    // Opening the pane must not create a key by itself.
    EXPECT_EQ(value(row("Encryption key")), "Made when first used");
}

TEST_F(MePaneTest, WithThePhoneReadyTheCalloutTellsWhereAccountsAreLinked)
{
    answers["state"] = {{"ready", true}, {"listed", true}};
    open();
    EXPECT_EQ(callout(), "Accounts are linked on your phone. Your number can be verified from here: the code is "
                         "texted to your phone.");
    // Read from top to bottom of the window, so this checks the order of the sections as well as
    // their names.
    EXPECT_EQ(sectionTitles(), (QStringList{"You", "Linked accounts", "Being found", "Your data"}));
    EXPECT_FALSE(row("Tell friends I'm here")->isOff());
    EXPECT_FALSE(row("Remove everything about me")->isOff());
    EXPECT_FALSE(row("Number")->isOff());
}

TEST_F(MePaneTest, TheOwnNumberIsShownTidiedWhenItFits)
{
    struct Case {
        std::optional<QString> own;
        QString shown;
    };
    // Ten digits gain the country code and spacing; the five-digit "55501" fits no such shape and
    // stays as typed. An empty number and a missing one read the same.
    const QList<Case> cases{
        {"(555) 010-0199", "+1 (555) 010-0199"},
        {"55501", "55501"},
        {"", "Not known"},
        {std::nullopt, "Not known"},
    };
    for (const Case& c : cases) {
        model.ownNumber = c.own;
        // Describes the row without opening a page. `me` hasn't asked the phone anything in this
        // test, so the number can't count as verified.
        const PaneItem item = meNumberRow(window.get(), model.ownNumber, facts());
        EXPECT_EQ(item.value, c.shown) << c.own.value_or("(none)").toStdString();
        EXPECT_EQ(item.text, "Not verified");
    }
}

TEST_F(MePaneTest, AVerifiedNumberOffersCopyingAndRemovingIt)
{
    answers["state"] = {{"ready", true}, {"links", QVariantMap{{"phone", "+15550100199"}}}};
    answers["unlinked"] = {{"dir", "unlinked"}};
    open();
    auto* number = row("Number");
    EXPECT_EQ(subtitle(number), "Verified");
    EXPECT_EQ(value(number), "+1 (555) 010-0199");
    tap(number);
    ASSERT_TRUE(sheet());
    EXPECT_EQ(sheet()->title()->text(), "+1 (555) 010-0199 is verified: a code texted to it reached this phone.");
    EXPECT_EQ(sheetLabels(), (QStringList{"Copy number", "Remove verification"}));
    choose("Copy number");
    // The clipboard gets the number as the directory holds it, while the row and the sheet show it
    // with spaces and brackets.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "+15550100199");
    EXPECT_EQ(toastText(), "Copied");

    tap(row("Number"));
    choose("Remove verification");
    // A number is removed by the same "unlink" request as an account, with "phone" in the
    // network's place.
    EXPECT_EQ(asked.last().value("dir"), "unlink");
    EXPECT_EQ(asked.last().value("p"), "phone");
    EXPECT_EQ(toastText(), "Number no longer verified");
    EXPECT_EQ(subtitle(row("Number")), "Not verified");
}

TEST_F(MePaneTest, TheSummaryNamesTheNumberThenNetworksInTableOrder)
{
    struct Case {
        QVariantMap links;
        QString summary;
    };
    // QVariantMap sorts by key, so the order written here is lost. The number must still come
    // first, though "phone" sorts after "discord" and "github".
    const QList<Case> cases{
        {{}, "Link your accounts"},
        {{{"github", "ann"}, {"phone", "+15550100199"}, {"discord", "ann"}}, "Number verified, Discord, GitHub"},
        {{{"x", "ann"}, {"telegram", "ann"}}, "Telegram, X"},
    };
    for (const Case& c : cases) {
        answers["state"] = {{"ready", true}, {"links", c.links}};
        follow();
        EXPECT_EQ(meSummary(me), c.summary);
    }
}

TEST_F(MePaneTest, RemoveEverythingNeedsSomethingToRemove)
{
    struct Case {
        const char* name;
        QVariantMap state;
        bool off;
    };
    // The row works only when the directory is ready and there is a listing or a link to remove.
    // In the last case something is listed, but not being ready wins.
    const QList<Case> cases{
        {"nothing", {{"ready", true}}, true},
        {"listed", {{"ready", true}, {"listed", true}}, false},
        {"a number", {{"ready", true}, {"links", QVariantMap{{"phone", "+15550100199"}}}}, false},
        {"not ready", {{"ready", false}, {"listed", true}}, true},
    };
    for (const Case& c : cases) {
        answers["state"] = c.state;
        follow();
        bool off = false;
        // Reads the pane's description as data, looking through all the cards so the test doesn't
        // depend on which one holds the row.
        for (const PaneItem& card : mePane(window.get(), model, facts())) {
            for (const PaneItem& r : card.rows)
                if (r.title == "Remove everything about me") off = r.disabled;
        }
        EXPECT_EQ(off, c.off) << c.name;
    }
}

TEST_F(MePaneTest, RemovingEverythingToastsWhatHappened)
{
    // Listed without any links, which is enough to turn the row on.
    answers["state"] = {{"ready", true}, {"listed", true}};
    answers["forgotten"] = {{"dir", "forgotten"}};
    open();
    tap(row("Remove everything about me"));
    ASSERT_TRUE(sheet());
    EXPECT_EQ(sheet()->title()->text(),
              "Unlink every account and clear your watch list? Friends will no longer be told you're here.");
    choose("Remove everything");
    EXPECT_EQ(asked.last().value("dir"), "forget");
    EXPECT_EQ(toastText(), "Removed");
    EXPECT_TRUE(row("Remove everything about me")->isOff());

    // A failure still clears this side, and says so.
    answers["state"] = {{"ready", true}, {"listed", true}};
    // The first removal left nothing to remove and the row off, so the phone is asked again to
    // turn it back on before the second tap.
    follow();
    // Only "forget" fails; "state" requests still get their answer.
    failures.emplace("forget", PhoneError("The relay server did not answer."));
    tap(row("Remove everything about me"));
    choose("Remove everything");
    EXPECT_EQ(toastText(), "Cleared on this phone. The relay server will be told when it next answers.");
    EXPECT_EQ(provider->entries().last().tone, verrin::VerrinToastTone::danger);
    // This side is cleared although the request failed; the danger tone above sets that outcome
    // apart from a full removal.
    EXPECT_FALSE(me.listed());
}

struct LinkCase {
    const char* name;
    // Only picks the build the row is described for; in both cases `me` gets its state by
    // following the phone.
    bool phone;
    QVariantMap state;
    QString network;
    QString subtitle;
    QString value;
    // Also settles whether the row may be tapped: a disabled row must have no tap handler, and an
    // enabled one must have one.
    bool off;
};

class MeLinkRowTest : public test::MeFixture, public ::testing::WithParamInterface<LinkCase> {};

// Describes a single row from the state, without a page, so each case stays independent of the
// pane's layout.
TEST_P(MeLinkRowTest, ShowsHowTheNetworkIsLinked)
{
    const LinkCase& c = GetParam();
    answers["state"] = c.state;
    follow();
    const PaneItem item = meLinkRow(window.get(), networkOf(c.network), facts(c.phone));
    EXPECT_EQ(item.title, networkOf(c.network).label);
    EXPECT_EQ(item.text, c.subtitle);
    EXPECT_EQ(item.value, c.value);
    EXPECT_EQ(item.disabled, c.off);
    EXPECT_EQ(bool(item.onTap), !c.off);
    EXPECT_TRUE(item.iconView);
}

// Names a way for discord and x only. That is why telegram, on the phone build, is off and
// explains what is lacking.
const QVariantMap kReady{{"ready", true}, {"ways", QVariantMap{{"discord", "signin"}, {"x", "signin"}}}};
// Gives no ways at all: a linked account's row stays on without one, on the computer too, since it
// can still be viewed, copied or unlinked.
const QVariantMap kLinked{{"ready", true}, {"links", QVariantMap{{"discord", "ann"}, {"mastodon", "ann@mastodon.social"}}}};

// On the computer an unlinked network is off even with a way to sign in, as linking happens on the
// phone. The same discord state is on for the phone build.
INSTANTIATE_TEST_SUITE_P(
    Networks, MeLinkRowTest,
    ::testing::Values(
        LinkCase{"computer_discord", false, kReady, "discord", "Not linked", "", true},
        LinkCase{"computer_bluesky", false, kReady, "bluesky", "Coming soon", "", true},
        LinkCase{"computer_linked_discord", false, kLinked, "discord", "", "@ann", false},
        LinkCase{"computer_linked_mastodon", false, kLinked, "mastodon", "", "@ann@mastodon.social", false},
        LinkCase{"phone_discord", true, kReady, "discord", "Sign in with Discord to link it", "", false},
        LinkCase{"phone_telegram_without_a_way", true, kReady, "telegram",
                 "Signing in with Telegram isn't set up on the relay server yet.", "", true},
        LinkCase{"phone_github", true, kReady, "github", "Coming soon", "", true},
        LinkCase{"phone_not_ready", true, {{"ready", false}}, "x", "Not linked", "", true}),
    velan::test::NamedBy<&LinkCase::name>());

TEST_F(MePaneTest, ALinkedAccountsSheetOpensItsProfileCopiesAndUnlinks)
{
    answers["state"] = kLinked;
    answers["unlinked"] = {{"dir", "unlinked"}};
    calls->on("openLink").answer(true);
    open();
    tap(row("Mastodon"));
    EXPECT_EQ(sheet()->title()->text(), "@ann@mastodon.social on Mastodon");
    EXPECT_EQ(sheetLabels(), (QStringList{"Open profile", "Copy handle", "Unlink"}));
    choose("Open profile");
    ASSERT_EQ(calls->count("openLink"), 1);
    EXPECT_EQ(calls->last("openLink")->arg("url"), "https://mastodon.social/@ann");

    // Discord has no profile address.
    tap(row("Discord"));
    EXPECT_EQ(sheetLabels(), (QStringList{"Copy handle", "Unlink"}));
    choose("Copy handle");
    // The bare handle is copied; the "@" in the row and the sheet's title is added for display
    // only.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "ann");
    tap(row("Discord"));
    choose("Unlink");
    // Compares the whole request, so an extra key would fail the test as well.
    EXPECT_EQ(asked.last(), (QVariantMap{{"dir", "unlink"}, {"p", "discord"}}));
    EXPECT_EQ(toastText(), "Discord unlinked");
    EXPECT_EQ(subtitle(row("Discord")), "Not linked");
}

TEST_F(MePaneTest, OnThePhoneBuildSigningInOpensTheBrowser)
{
    me.attachStore(&store);
    // The phone build's directory answers over the relay; here its answers come through the phone's "me".
    answers["state"] = kReady;
    follow();
    // The address returned for "link" must reach the browser unchanged.
    answers["link"] = {{"url", "https://relay.example/link/x"}};
    calls->on("openLink").answer(true);
    open(true);
    EXPECT_TRUE(sectionTitles().contains("Profile"));
    // The callout about linking on the phone has no place in the phone build, where the signing in
    // happens.
    EXPECT_EQ(callout(), "");
    tap(row("X"));
    EXPECT_EQ(calls->last("openLink")->arg("url"), "https://relay.example/link/x");
    EXPECT_EQ(toastText(), "Sign in with X in your browser. This page updates when it's done.");

    // From here on opening a link reports failure, and the toast must say so instead of telling
    // the person to go on in the browser.
    calls->on("openLink").answer(false);
    tap(row("Discord"));
    EXPECT_EQ(toastText(), "No browser could be opened.");
    EXPECT_EQ(provider->entries().last().tone, verrin::VerrinToastTone::danger);
}

TEST_F(MePaneTest, BeingFoundSaysWhoHearsOfWhichAccount)
{
    struct Case {
        bool phone;
        QVariantMap links;
        QString subtitle;
        bool off;
    };
    // A verified number doesn't count as an account: alone it gives "Link an account first.", and
    // beside discord the text stays singular. Two accounts, discord and x, bring the "one of your
    // accounts" wording.
    const QList<Case> cases{
        {false, {{"phone", "+15550100199"}}, "Link an account first.", false},
        {false, {{"discord", "ann"}, {"phone", "+15550100199"}}, "People watching for your account hear that you joined.",
         false},
        {false, {{"discord", "ann"}, {"x", "ann"}}, "People watching for one of your accounts hear that you joined.",
         false},
        {true, {}, "Link an account first.", false},
    };
    for (const Case& c : cases) {
        // The phone build's case is not ready, yet its row is expected to stay on; on the computer
        // a directory that can't be reached turns the same row off.
        answers["state"] = {{"ready", !c.phone}, {"links", c.links}};
        follow();
        for (const PaneItem& card : mePane(window.get(), model, facts(c.phone))) {
            for (const PaneItem& r : card.rows) {
                if (r.title != "Tell friends I'm here") continue;
                EXPECT_EQ(r.text, c.subtitle);
                EXPECT_EQ(r.disabled, c.off);
            }
        }
    }
}

}  // namespace

namespace {

// The proof page, opened for a network that links by a code in its profile.
TEST_F(MePaneTest, TheProofPageTidiesTheHandleAndDropsTheCodeOnAnEdit)
{
    answers["state"] = {{"ready", true}};
    follow();
    answers["proof"] = {{"dir", "proof"}, {"code", "velan-7f3k"}};
    auto* screen = place<ProofScreen>(
        [this](QWidget* host) { return new ProofScreen(facts(true), networkOf("mastodon"), host); });
    EXPECT_EQ(window->findChild<VelanPage*>()->titleText()->text(), "Link Mastodon");

    // The space inside the name makes the handle invalid. The page must explain the expected form
    // and hold no code.
    screen->handleField()->setText("ann lee@mastodon.social");
    runTask(screen->getCode());
    EXPECT_EQ(screen->error(), "That doesn't look like a Mastodon handle. It looks like you@mastodon.social.");
    EXPECT_EQ(screen->code(), std::nullopt);

    screen->handleField()->setText("  @Ann@Mastodon.Social ");
    runTask(screen->getCode());
    drainEvents();
    EXPECT_EQ(asked.last().value("handle"), "ann@mastodon.social");
    EXPECT_EQ(screen->code(), "velan-7f3k");
    ASSERT_TRUE(screen->codeSection());
    // The row that asks for a code gives way to the code's own section and comes back once the
    // code is dropped.
    EXPECT_FALSE(screen->getRow()->isVisible());
    EXPECT_TRUE(row("Open my Mastodon profile"));

    // Types a key as a person would. The code was given for the handle as it stood, so a single
    // added letter must discard it.
    QTest::keyClick(screen->findChild<QLineEdit*>(), Qt::Key_X);
    drainEvents();
    EXPECT_EQ(screen->code(), std::nullopt);
    EXPECT_TRUE(screen->getRow()->isVisible());
}

}  // namespace
