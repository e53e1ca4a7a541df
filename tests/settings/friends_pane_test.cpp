// The friends pane and what it opens: the computer's empty states, the watch list
// by network, the summary before and after the pane was seen, one network's watch
// list, adding handles, and a joined person's row.

#include "settings/account_screens.h"
#include "settings/me_pane.h"
#include "settings/network_mark.h"

#include "me_fixture.h"

#include <QPlainTextEdit>

using namespace velan;
using velan::test::drainEvents;

namespace {

// Builds one joined entry in the map form keep() takes, with the network id under "p" and the
// handle under "h". An entry left at seen = false is what friendsSummary() counts as new.
QVariantMap joinedEntry(const QString& p, const QString& h, bool seen = false)
{
    return {{"p", p}, {"h", h}, {"seen", seen}};
}

class FriendsPaneTest : public test::MeFixture {
protected:
    // The facts are taken once here and copied into the builder, so the builder holds nothing that
    // ends with this call. The tests seed keep() or answers before they open the pane.
    SettingsPaneView* open(bool phone)
    {
        const MeFacts f = facts(phone);
        return openPane([this, f](QWidget* context) { return friendsPane(context, model, f); });
    }

    // Hidden sections are passed over, and the result is null when no visible title matches
    // exactly. Callers hand it straight to rowTitles() or footer(), which dereference it.
    PaneSection* section(const QString& title) const
    {
        for (auto* s : window->findChildren<PaneSection*>()) {
            if (s->title() == title && s->isVisible()) return s;
        }
        return nullptr;
    }

    // Rows that are not a SettingRow are skipped, so the list can be shorter than section->rows().
    static QStringList rowTitles(PaneSection* section)
    {
        QStringList out;
        for (QWidget* row : section->rows())
            if (auto* setting = qobject_cast<SettingRow*>(row)) out << setting->options().title;
        return out;
    }

    // Each text found overwrites the one before, so the result depends on the caption coming last
    // among the section's children. A section with no text gives an empty string.
    static QString footer(PaneSection* section)
    {
        QString out;
        for (auto* text : section->findChildren<verrin::TextView*>()) out = text->text();  // the caption is the last
        return out;
    }
};

TEST_F(FriendsPaneTest, OnTheComputerThePaneShowsItsEmptyStates)
{
    // The answer says the directory is ready but carries no lists, which leads to the empty states
    // checked below.
    answers["state"] = {{"ready", true}};
    open(false);
    EXPECT_EQ(friendsSummary(me), "Hear when people you know join");
    EXPECT_EQ(rowTitles(section("On Velan Zududaviv")), QStringList{"Nobody yet"});
    EXPECT_EQ(subtitle(row("Nobody yet")),
              "When someone you watch for links their account and chooses to be found, they show here.");
    // The row is off because the pane was opened with phone = false. The next test opens it with
    // true and finds the same row on.
    EXPECT_TRUE(row("Add handles")->isOff());
    EXPECT_EQ(footer(section("Watching for")),
              "The relay server is given a scrambled form of each handle, never the handle itself.");
    // The wake control asked the phone for the directory, as the Me pane's does.
    ASSERT_FALSE(asked.isEmpty());
    EXPECT_EQ(asked.first().value("dir"), "state");
}

TEST_F(FriendsPaneTest, TheWatchListIsCountedByNetworkInTableOrder)
{
    // The Telegram handle is kept first on purpose: its row still comes after Discord's, so the
    // rows do not follow the order in which handles were kept.
    keep({}, {"telegram:tom", "discord:ann", "discord:bob", "discord:cy"});
    open(true);
    EXPECT_FALSE(row("Add handles")->isOff());
    EXPECT_EQ(rowTitles(section("Watching for")), (QStringList{"Add handles", "Discord", "Telegram"}));
    EXPECT_EQ(value(row("Discord")), "3");
    EXPECT_EQ(value(row("Telegram")), "1");
    EXPECT_TRUE(qobject_cast<NetworkMark*>(row("Discord")->options().icon));
    EXPECT_EQ(footer(section("Watching for")),
              "4 handles. The relay server holds a scrambled form of each, never the handle itself.");

    // Taking the three Discord handles away leaves only telegram:tom, which moves the caption from
    // "4 handles" to the singular "1 handle".
    me.removeWatch({"discord", "ann"});
    me.removeWatch({"discord", "bob"});
    me.removeWatch({"discord", "cy"});
    drainEvents();
    EXPECT_TRUE(footer(section("Watching for")).startsWith("1 handle."));
}

TEST_F(FriendsPaneTest, TheNewCountLastsUntilThePaneIsLeft)
{
    // Five handles are watched and two of them have joined unseen, so the summary reads "2 new"
    // now and "Watching for 5 · 2 here" once the pane has been left.
    keep({}, {"discord:a", "discord:b", "discord:c", "x:d", "x:e"},
         {joinedEntry("discord", "a"), joinedEntry("x", "d")});
    EXPECT_EQ(friendsSummary(me), "2 new");
    open(true);
    EXPECT_EQ(rowTitles(section("On Velan Zududaviv")), (QStringList{"@a", "@d"}));
    EXPECT_EQ(row("@a")->findChildren<verrin::VerrinPill*>().size(), 1);
    // Opening the pane must not clear the count by itself, or the pill on the new rows would
    // disagree with the summary.
    EXPECT_EQ(friendsSummary(me), "2 new");
    root->pop();
    // The closing transition has to run out before the page can be deleted. The deferred deletes
    // are then sent by hand, because Qt's processEvents() does not handle them.
    settle(600);
    // The page goes once the loop gets to it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    drainEvents();
    EXPECT_EQ(friendsSummary(me), "Watching for 5 · 2 here");
}

TEST_F(FriendsPaneTest, AJoinedPersonsSheetStopsWatchingForThem)
{
    // Both entries are already seen, so their rows carry no pill.
    keep({}, {"discord:a", "x:d"}, {joinedEntry("discord", "a", true), joinedEntry("x", "d", true)});
    open(true);
    EXPECT_TRUE(row("@d")->findChildren<verrin::VerrinPill*>().isEmpty());
    // Only the fixed start is compared: "X · joined " is 11 characters long, and what follows it
    // is left unchecked.
    EXPECT_EQ(subtitle(row("@d")).left(11), "X · joined ");
    tap(row("@d"));
    ASSERT_TRUE(sheet());
    EXPECT_EQ(sheet()->title()->text(), "@d from X is on Velan Zududaviv. Ask them for their number there to start a "
                                        "conversation here.");
    EXPECT_EQ(sheetLabels(), (QStringList{"Open their X profile", "Copy handle", "Stop watching for them"}));
    choose("Stop watching for them");
    // Stopping removes x:d from the watched list and from the joined list alike, so one entry is
    // left in each and the row goes from the open pane.
    EXPECT_EQ(me.watched(), (QList<Watched>{{"discord", "a"}}));
    EXPECT_EQ(me.joined().size(), 1);
    EXPECT_FALSE(row("@d"));
}

TEST_F(FriendsPaneTest, AWatchListShowsFourHundredRowsAndCountsTheRest)
{
    QStringList watch;
    // 401 is one above the limit of 400 rows, the smallest list that needs the "And 1 more." line.
    for (int i = 0; i < 401; ++i) watch << QStringLiteral("discord:friend%1").arg(i);
    keep({}, watch, {joinedEntry("discord", "friend0", true)});
    place<WatchListScreen>([this](QWidget* host) { return new WatchListScreen(facts(true), networkOf("discord"), host); });
    int rows = 0;
    // Rows are counted by the start of their title, so other rows on the screen do not disturb the
    // total.
    for (auto* r : window->findChildren<SettingRow*>()) rows += r->options().title.startsWith("@friend") ? 1 : 0;
    EXPECT_EQ(rows, 400);
    auto* more = window->findChild<verrin::TextView*>("watch-list-more");
    ASSERT_TRUE(more);
    EXPECT_EQ(more->text(), "And 1 more.");
    EXPECT_EQ(value(row("@friend400")), "");
    // friend0 is the one handle that has joined, so its row reads "Here", while the value for
    // friend400 is empty.
    EXPECT_EQ(value(row("@friend0")), "Here");
    EXPECT_EQ(window->findChild<VelanPage*>() ? 1 : 0, 1);
}

TEST_F(FriendsPaneTest, AnEmptyWatchListSaysNobody)
{
    keep({});
    auto* screen =
        place<WatchListScreen>([this](QWidget* host) { return new WatchListScreen(facts(true), networkOf("x"), host); });
    EXPECT_EQ(screen->page()->titleText()->text(), "X · 0");
    EXPECT_EQ(subtitle(row("Nobody")), "Add handles from Friends joining.");
}

TEST_F(FriendsPaneTest, AddingHandlesCountsTidiedHandlesAndSaysWhatWasKept)
{
    // The person's own handle and one already watched are set up here. Both are well formed, yet
    // neither may be added again, which the second case of adds relies on.
    keep({{"discord", "me_myself"}}, {"discord:old"});
    auto* screen = place<AddWatchScreen>([this](QWidget* host) { return new AddWatchScreen(facts(true), host); });
    EXPECT_TRUE(screen->hint()->isVisible());
    EXPECT_EQ(screen->addRow()->options().title, "Watch for them");
    EXPECT_TRUE(screen->addRow()->isOff());

    struct Case {
        QString text;
        QString title;
    };
    // The second text holds four pieces split by a comma, a semicolon, a space and a line break.
    // "@BOB" loses its @ and its capitals and equals "bob", so 3 are counted, not 4.
    const QList<Case> counts{
        {"ann", "Watch for 1 on Discord"},
        {"ann, bob; cy\n@BOB", "Watch for 3 on Discord"},
    };
    for (const Case& c : counts) {
        auto* editor = screen->findChild<QPlainTextEdit*>();
        editor->setPlainText(c.text);
        drainEvents();
        EXPECT_FALSE(screen->hint()->isVisible());
        EXPECT_EQ(screen->addRow()->options().title, c.title) << c.text.toStdString();
    }

    struct AddCase {
        QString text;
        QString toast;
        bool closes;
    };
    // The order matters because one screen serves all three cases and only the last may close it.
    // A "+" makes a handle invalid, so "a+b c+d" adds none and reports 2, while "new1 new2 bad+"
    // adds 2 and reports 1.
    const QList<AddCase> adds{
        {"a+b c+d", "Nothing new to add. 2 didn't look like Discord handles", false},
        {"old me_myself", "Nothing new to add", false},
        {"new1 new2 bad+", "Watching for 2 on Discord. 1 didn't look like Discord handles", true},
    };
    for (const AddCase& c : adds) {
        screen->setText(c.text);
        // The route may be destroyed while things settle, hence the QPointer. A null pointer and a
        // route that is no longer active both count as closed.
        QPointer<Route> route(Route::of(screen));
        screen->add();
        settle(600);
        EXPECT_EQ(toastText(), c.toast);
        EXPECT_EQ(!(route && route->isActive()), c.closes) << c.text.toStdString();
    }
    // "old" was there from the start, and new1 and new2 came from the last case, which makes 3.
    EXPECT_EQ(me.watched().size(), 3);
}

TEST_F(FriendsPaneTest, EachNetworkHasItsMark)
{
    for (const Network& network : networks()) {
        NetworkMark mark(network);
        ASSERT_TRUE(mark.logo()) << network.id.toStdString();
        EXPECT_FALSE(mark.logo()->path().isEmpty());
        EXPECT_EQ(mark.size(), QSize(18, 18));
    }
    EXPECT_EQ(networkColor("discord"), QColor("#5865F2"));
    // The colour is optional: a network can have a logo and still give nullopt here, so callers
    // need to handle its absence.
    EXPECT_EQ(networkColor("github"), std::nullopt);
    // A mark draws something in its colour.
    NetworkMark mark(networkOf("telegram"));
    QImage image(18, 18, QImage::Format_ARGB32);
    // A new QImage holds uninitialised memory, so it is cleared to alpha 0 first. Otherwise
    // leftover pixels could pass for drawing.
    image.fill(Qt::transparent);
    mark.render(&image);
    bool drawn = false;
    for (int y = 0; y < 18 && !drawn; ++y)
        for (int x = 0; x < 18 && !drawn; ++x) drawn = qAlpha(image.pixel(x, y)) > 0;
    EXPECT_TRUE(drawn);
}

}  // namespace
