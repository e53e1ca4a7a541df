// The pairing controls: mode labels, the short form of relay addresses, the
// grouped comparison code, the pairing buttons and the connection choice with
// and without a relay.

#include "settings/kit/settings_pick.h"
#include "settings/pairing_controls.h"
#include "shell/art/icons.h"
#include "tokens/view/exact_lines.h"
#include "tokens/view/typography.h"

#include "../shell/ui/shell_fixture.h"

#include <QPointer>
#include <QVBoxLayout>

using namespace velan;
using velan::test::drainEvents;

namespace {

// The match is exact and minds case: "Relay" is not "relay" and gets the first mode's label, as do
// an empty and an unknown mode.
TEST(ConnectionLabel, NamesEachModeAndFallsBackToTheFirst)
{
    const QList<std::pair<QString, QString>> cases{
        {"both", "Local network, then relay"},
        {"local", "Local network only"},
        {"relay", "Relay only"},
        {"", "Local network, then relay"},
        {"Relay", "Local network, then relay"},
        {"cloud", "Local network, then relay"},
    };
    for (const auto& [mode, label] : cases) EXPECT_EQ(connectionLabel(mode), label) << mode.toStdString();
}

TEST(ConnectionModeTable, HoldsTheThreeModesInOrder)
{
    QStringList ids;
    QStringList icons;
    // Ids and icons are gathered in two lists, so a swapped pair shows up as a wrong order in one
    // of them.
    for (const ConnectionMode& mode : ConnectionMode::all()) {
        ids << mode.id;
        icons << QString::fromLatin1(mode.icon->name);
    }
    EXPECT_EQ(ids, (QStringList{"both", "local", "relay"}));
    EXPECT_EQ(icons, (QStringList{"network", "wifi", "cloud"}));
}

// The host comes out in lower case and without the brackets of an IPv6 address, so a port follows
// it directly: [2001:db8::1]:9000 becomes 2001:db8::1:9000. A port is dropped only when it is the
// default of http or https. The result is for reading and cannot be turned back into an address.
TEST(RelayHost, ShortensAddressesToHostAndStatedPort)
{
    const QList<std::pair<QString, QString>> cases{
        {"wss://relay.example.org/relay", "relay.example.org"},
        {"wss://relay.example.org:8443/relay", "relay.example.org:8443"},
        {"https://relay.example.org:443/relay", "relay.example.org"},
        {"http://relay.example.org:80/", "relay.example.org"},
        // Only the two web schemes have default ports; a port in a relay address always shows.
        {"wss://relay.example.org:443/relay", "relay.example.org:443"},
        {"ws://relay.example.org:80/relay", "relay.example.org:80"},
        {"wss://Relay.Example.ORG/relay", "relay.example.org"},
        {"wss://[2001:db8::1]:9000/relay", "2001:db8::1:9000"},
        {"wss://[2001:DB8::1]/relay", "2001:db8::1"},
        // Not an address with a host: the trimmed text as it is.
        {"relay.example.org", "relay.example.org"},
        {"relay.example.org:8443", "relay.example.org:8443"},
        {"  wss://relay.example.org/relay \t", "relay.example.org"},
        {"  just words ", "just words"},
        {"", ""},
    };
    for (const auto& [address, host] : cases) EXPECT_EQ(relayHost(address), host) << address.toStdString();
}

// Only a code of exactly six characters is split, three and three; five or seven stay in one
// piece. The code is text, not a number, so the leading zero of "012345" survives. The spoken form
// puts a space between the characters whatever the length, and for an empty code keeps the space
// after "is".
TEST(PairingCodeText, GroupsSixCharactersAndSpellsThemOut)
{
    struct Case {
        QString code;
        QString shown;
        QString spoken;
    };
    const QList<Case> cases{
        {"012345", "012 345", "The code is 0 1 2 3 4 5"},
        {"", "", "The code is "},
        {"12345", "12345", "The code is 1 2 3 4 5"},
        {"1234567", "1234567", "The code is 1 2 3 4 5 6 7"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PairingCode::grouped(c.code), c.shown) << c.code.toStdString();
        EXPECT_EQ(PairingCode::spoken(c.code), c.spoken) << c.code.toStdString();
        // The widget's accessible name has to be the spoken form, not the grouped one that is
        // drawn.
        EXPECT_EQ(PairingCode(c.code).accessibleName(), c.spoken);
    }
}

// Lays the widgets out in one column in the fixture's window, and reads colours back from a
// picture of that window. A test must add its widgets and call show() before it measures sizes or
// pixels.
class PairingControls : public test::ShellFixture {
protected:
    PairingControls()
    {
        column = new QVBoxLayout(window.get());
        // The width check for the buttons relies on these margins: 16 on the left and 16 on the
        // right make the 32 it subtracts.
        column->setContentsMargins(16, 16, 16, 16);
    }

    QColor color(const char* token) { return verrin::qcolorOf(tokens()->color(verrin::TokenName(token))); }

    // Pixels of the widget, as shown in the window, close to a colour.
    int pixelsLike(QWidget* widget, const QColor& like, int tolerance = 24)
    {
        // The picture is of the whole window, in device pixels. The widget's place and size are
        // therefore mapped to the window first and then multiplied by the ratio; at ratio 2 a
        // widget at (16, 16) begins at pixel (32, 32).
        const QImage image = shot();
        const double ratio = image.devicePixelRatio();
        const QRect box(widget->mapTo(window.get(), QPoint(0, 0)) * ratio, widget->size() * ratio);
        int n = 0;
        // QRect's bottom() and right() are the last row and column inside the rectangle, hence <=
        // and not <.
        for (int y = box.top(); y <= box.bottom(); ++y) {
            for (int x = box.left(); x <= box.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // The distance is the sum of the three channel differences, not the largest of
                // them. With the default of 24, a pixel off by 10, 8 and 6 still counts, and one
                // off by 10, 8 and 7 does not.
                if (std::abs(c.red() - like.red()) + std::abs(c.green() - like.green())
                        + std::abs(c.blue() - like.blue())
                    <= tolerance)
                    ++n;
            }
        }
        return n;
    }

    // Colour of the pixel at the widget's centre, moved by the offset. The offset is in the
    // widget's own units, so it is added before the ratio is applied.
    QColor centreOf(QWidget* widget, QPoint offset = {})
    {
        const QImage image = shot();
        const double ratio = image.devicePixelRatio();
        const QPoint at = widget->mapTo(window.get(), QPoint(widget->width() / 2, widget->height() / 2) + offset);
        return image.pixelColor(at * ratio);
    }

    QVBoxLayout* column;
};

TEST_F(PairingControls, PairingCodeShowsItsDigitsOnThePaperBox)
{
    auto* code = new PairingCode(QStringLiteral("012345"));
    auto* empty = new PairingCode(QString());
    column->addWidget(code);
    column->addWidget(empty);
    // The stretch takes the height left over in the window, so the widgets above it are not pulled
    // taller than they ask to be.
    column->addStretch(1);
    show();
    const QColor ink = color("app-ink");
    const QColor paper = color("app-paper-2");
    // The wider tolerance of 60 lets in the softened edges of the digits as well as their solid
    // strokes.
    EXPECT_GT(pixelsLike(code, ink, 60), 200);
    EXPECT_GT(pixelsLike(code, paper), code->width() * code->height() / 2);
    // Without a code the box stands empty.
    EXPECT_EQ(pixelsLike(empty, ink, 60), 0);
    EXPECT_GT(pixelsLike(empty, paper), empty->width() * empty->height() * 3 / 4);
    // 2.6rem digits with a 20-pixel margin above and below.
    EXPECT_GE(code->height(), int(tokens()->lenOf(QStringLiteral("2.6rem"))) + 2 * int(tokens()->space(5)));
}

TEST_F(PairingControls, PairButtonsFillOrOutlineAndRunOnPress)
{
    int primaryPresses = 0;
    int secondaryPresses = 0;
    auto* primary = new PairButton(QStringLiteral("Show the pairing code"), icons::qrCode, [&] { ++primaryPresses; });
    // The last argument makes the button a secondary one; it is left out for the primary.
    auto* secondary = new PairButton(QStringLiteral("Back"), icons::arrowLeft, [&] { ++secondaryPresses; }, true);
    column->addWidget(primary);
    column->addWidget(secondary);
    column->addStretch(1);
    show();

    // Full width, at least 3rem tall.
    EXPECT_EQ(primary->width(), window->width() - 32);
    EXPECT_GE(primary->height(), int(tokens()->lenOf(QStringLiteral("3rem"))));
    EXPECT_EQ(primary->label(), QStringLiteral("Show the pairing code"));
    EXPECT_EQ(secondary->label(), QStringLiteral("Back"));

    // The primary is filled with ink and writes in paper; the secondary is only outlined.
    const QColor ink = color("app-ink");
    const QColor paper = color("app-paper");
    EXPECT_GT(pixelsLike(primary, ink), primary->width() * primary->height() / 2);
    EXPECT_GT(pixelsLike(primary, paper, 60), 30);
    EXPECT_LT(pixelsLike(secondary, ink), secondary->width() * secondary->height() / 4);
    EXPECT_GT(pixelsLike(secondary, ink, 60), 30);
    // Samples near the right edge, clear of icon and label: in a button 300 wide the point is 150
    // + 142 = 292, 8 pixels from the edge.
    EXPECT_NE(centreOf(secondary, QPoint(secondary->width() / 2 - 8, 0)), ink);

    // Pressed, the button shrinks to 0.98 over 120 ms; released, it runs once.
    QTest::mousePress(primary, Qt::LeftButton, {}, primary->rect().center());
    // No frame has run since the press, so the scale has not moved yet.
    EXPECT_DOUBLE_EQ(primary->drawnScale(), 1.0);
    // The division is cut to a whole number of frames, and the two extra ones carry the animation
    // past its end. The exact comparison below needs the final value, not one close to it.
    frames(int(PairButton::kPressMs / verrin::kFrameMs) + 2);
    EXPECT_DOUBLE_EQ(primary->drawnScale(), PairButton::kPressedScale);
    QTest::mouseRelease(primary, Qt::LeftButton, {}, primary->rect().center());
    settle(300);
    EXPECT_DOUBLE_EQ(primary->drawnScale(), 1.0);
    EXPECT_EQ(primaryPresses, 1);

    // A secondary button fills with paper-3 while it is held.
    QTest::mousePress(secondary, Qt::LeftButton, {}, secondary->rect().center());
    settle(300);
    // The tolerance of 6 is much tighter than in the other checks, so that only pixels almost
    // exactly paper-3 are counted.
    EXPECT_GT(pixelsLike(secondary, color("app-paper-3"), 6), secondary->width() * secondary->height() / 2);
    QTest::mouseRelease(secondary, Qt::LeftButton, {}, secondary->rect().center());
    EXPECT_EQ(secondaryPresses, 1);
}

TEST_F(PairingControls, ALongLabelWrapsInsteadOfBeingCut)
{
    auto* button = new PairButton(QStringLiteral("Copy the code, to paste on the phone, and then some more words"),
                                  icons::copy, [] {});
    column->addWidget(button);
    column->addStretch(1);
    // Leaves 220 - 32 = 188 pixels for the button, too few for this label on one line. The resize
    // comes before show(), so the first layout already has the narrow width.
    window->resize(220, 400);
    show();
    // 3rem is the least height of a button, so anything above it shows that the label took more
    // lines.
    EXPECT_GT(button->height(), int(tokens()->lenOf(QStringLiteral("3rem"))));
}

// One state of the connection card. The relay is given raw, spaces included. Usable and selected
// are separate lists because they can disagree: a mode can be selected and yet not usable, and
// none need be selected.
struct ChoiceCase {
    const char* name;
    QString relay;
    QString mode;
    QList<bool> usable;    // both, local, relay
    QList<bool> selected;
    QString caption;
};

class ConnectionChoiceRows : public PairingControls, public ::testing::WithParamInterface<ChoiceCase> {
protected:
    // What the card shows for the case, and what a press on each mark answers.
    void expectShows(ConnectionChoice* choice, const ChoiceCase& c, const QStringList& chosen)
    {
        // ASSERT in a helper leaves only the helper; here that is enough to keep the loop from
        // indexing marks that are missing.
        ASSERT_EQ(choice->picks().size(), 3);
        QList<bool> usable;
        QList<bool> selected;
        QStringList labels;
        QStringList titles;
        for (int i = 0; i < 3; ++i) {
            usable << !choice->picks()[i]->isDisabled();
            selected << choice->picks()[i]->isSelected();
            labels << choice->picks()[i]->semantics().name;
            titles << choice->modeRows()[i]->options().title;
            EXPECT_EQ(choice->modeRows()[i]->isOff(), !usable.last());
            // The reason stands only on rows that are off; a usable row must have an empty note.
            EXPECT_EQ(choice->modeRows()[i]->options().note, usable.last() ? QString() : ConnectionChoice::kNoRelayReason);
        }
        EXPECT_EQ(usable, c.usable);
        EXPECT_EQ(selected, c.selected);
        EXPECT_EQ(labels, (QStringList{"Use local network, then relay", "Use local network only", "Use relay only"}));
        EXPECT_EQ(titles, (QStringList{"Local network, then relay", "Local network only", "Relay only"}));
        EXPECT_EQ(choice->captionText(), c.caption);
        QStringList texts;
        // captionText() alone would not prove that the caption is shown, so the text views inside
        // the card are searched too.
        for (auto* view : choice->findChildren<verrin::TextView*>()) texts << view->text();
        EXPECT_TRUE(texts.contains(c.caption));
        EXPECT_EQ(choice->title(), QStringLiteral("How to connect"));

        // Every usable mark answers with its mode, the selected one too; the others do nothing.
        const qsizetype before = chosen.size();
        for (Pick* pick : choice->picks()) QTest::mouseClick(pick, Qt::LeftButton, {}, pick->rect().center());
        drainEvents();
        QStringList expected;
        for (int i = 0; i < 3; ++i)
            if (c.usable[i]) expected << ConnectionMode::all()[i].id;
        // Without a relay only "local" may have been added; with one, all three ids in the order
        // of the marks, whichever is selected.
        EXPECT_EQ(chosen.mid(before), expected);
    }
};

TEST_P(ConnectionChoiceRows, UsableAndSelectedFollowTheRelayAndMode)
{
    const ChoiceCase& c = GetParam();
    QStringList chosen;
    // The callback only records the id. Nothing feeds it back into the card, so the clicks test
    // the answers and not a change of mode.
    auto* choice = new ConnectionChoice(c.mode, [&](const QString& id) { chosen << id; }, c.relay,
                                        QStringLiteral("How to connect"));
    column->addWidget(choice);
    column->addStretch(1);
    show();
    expectShows(choice, c, chosen);
}

// Another relay and mode change the card where it stands: the same rows and marks
// end as a card built for them would be.
TEST_P(ConnectionChoiceRows, AnotherRelayAndModeChangeTheSameRows)
{
    const ChoiceCase& c = GetParam();
    QStringList chosen;
    // Starts from the opposite of the case: a relay when the case has none, and none when it has
    // one. Spaces alone count as no relay. Every case thus makes the relay and local modes' rows
    // pass through a real change where they can.
    const QString otherRelay = c.relay.trimmed().isEmpty() ? QStringLiteral("wss://other.example.org/relay") : QString();
    auto* choice = new ConnectionChoice(QStringLiteral("local"), [&](const QString& id) { chosen << id; }, otherRelay,
                                        QStringLiteral("How to connect"));
    column->addWidget(choice);
    column->addStretch(1);
    show();
    const QList<SettingRow*> rows = choice->modeRows();
    // A QPointer turns null when its widget is deleted. A plain pointer could equal a new mark
    // built at the same address and hide that the old one was replaced.
    QList<QPointer<Pick>> picks;
    for (Pick* pick : choice->picks()) picks << pick;

    choice->setRelay(c.relay);
    choice->setMode(c.mode);
    drainEvents();
    EXPECT_EQ(choice->modeRows(), rows);
    for (int i = 0; i < picks.size(); ++i) EXPECT_EQ(picks[i].data(), choice->picks()[i]);
    // Mode and relay come back exactly as given: the unknown "carrier" is not replaced, and the
    // spaces around an address are kept.
    EXPECT_EQ(choice->mode(), c.mode);
    EXPECT_EQ(choice->relay(), c.relay);
    expectShows(choice, c, chosen);
}

// The caption names the relay in the short form that relayHost gives: the scheme, the path and the
// outer spaces are gone, and the stated port stays.
const QString kRelayCaption = QStringLiteral(
    "The relay is relay.example.org:8443. It passes sealed data between the two while both are connected, and keeps "
    "none of it.");

// Caption and usable rows follow the relay alone, so "UnknownMode" has the same caption as
// "WithRelay". The card selects nothing for an unknown mode, unlike connectionLabel, which falls
// back to the first.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectionChoiceRows,
    ::testing::Values(
        ChoiceCase{"WithRelay", " wss://relay.example.org:8443/relay ", "relay", {true, true, true},
                   {false, false, true}, kRelayCaption},
        ChoiceCase{"NoRelay", "", "local", {false, true, false}, {false, true, false}, ConnectionChoice::kNoRelayCaption},
        ChoiceCase{"SpacesOnly", "   ", "local", {false, true, false}, {false, true, false},
                   ConnectionChoice::kNoRelayCaption},
        // The control does not move the choice to "local" by itself.
        ChoiceCase{"BothWithoutRelay", "", "both", {false, true, false}, {true, false, false},
                   ConnectionChoice::kNoRelayCaption},
        ChoiceCase{"UnknownMode", "wss://relay.example.org:8443/relay", "carrier", {true, true, true},
                   {false, false, false}, kRelayCaption}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

TEST_F(PairingControls, AGivenNoteReplacesTheCaption)
{
    auto* note = new verrin::TextView(QStringLiteral("Asking relay.example.org…"), {});
    // The relay is empty on purpose: without the note this card would show kNoRelayCaption, so its
    // absence below shows that the note took its place.
    auto* choice = new ConnectionChoice(QStringLiteral("local"), [](const QString&) {}, QString(),
                                        QStringLiteral("How to connect"), note);
    column->addWidget(choice);
    column->addStretch(1);
    show();
    EXPECT_TRUE(choice->captionText().isEmpty());
    EXPECT_TRUE(note->isVisible());
    // The note was made without a parent; being inside the card now means that the card took it
    // into its own widget tree.
    EXPECT_TRUE(choice->isAncestorOf(note));
    QStringList texts;
    for (auto* view : choice->findChildren<verrin::TextView*>()) texts << view->text();
    EXPECT_FALSE(texts.contains(ConnectionChoice::kNoRelayCaption));
}

}  // namespace
