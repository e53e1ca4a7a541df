// Plugin rows as the painted conversation list draws them: laid out for a width,
// painted into an image in the app's theme, hit-tested and pressed as a person
// would, with what readers hear.

#include "chat/accent_sheets.h"
#include "fake_clock.h"
#include "plugins/company_table.h"
#include "plugins/plugin_row_element.h"
#include "recording_host.h"
#include "run_task.h"
#include "shell/art/icons.h"
#include "shell/token_names.h"
#include "tokens/tokens.h"
#include "tokens/view/theme.h"
#include "tokens/view/typography.h"

#include <QPainter>
#include <gtest/gtest.h>

using namespace velan;
using velan::test::copyingAction;
using velan::test::drainEvents;
using Part = PluginRowElement::Part;

namespace {

// Builds plugin rows from a conversation and a look, then checks them without a list around them:
// texts and rectangles from the layout, colours from an offscreen image, and actions by pressing
// at a hit-tested point. The fixture keeps one theme, one token set and one recording host for
// each test, and its element() does the steps in the order a row needs: construct, give the style,
// lay out for a width. What a press copies lands in the host's copied list, which is read after
// the event queue has been drained.
Conversation elementConversation(const QString& snippet, bool unread = false, QVariantList people = {})
{
    // An empty list means the caller does not care who the conversation is with, so it gets one
    // person with an address and no name. The avatar test counts on this: it expects this address
    // back, with the look's title as the name.
    if (people.isEmpty()) people = {QVariantMap{{"address", "+15550100"}}};
    return Conversation::from(QVariantMap{{"id", qint64(42)},
                                          {"date", qint64(1'700'000'000'000)},
                                          {"snippet", snippet},
                                          {"people", people},
                                          {"unread", unread}});
}

// A code row: a company face, the code as its headline, a copy button that is also its tap.
RowLook elementCodeLook()
{
    RowLook look;
    look.title = QStringLiteral("Coinbase");
    // Ties the look to the order of the company table. With another entry at index 1 the title
    // would still read Coinbase while colour, domain and glyph came from that entry.
    const Company& coinbase = companies()[1];
    look.face = RowFace{coinbase.name, coinbase.colour, coinbase.domain, brandGlyph(coinbase.domain)};
    look.headline = QStringLiteral("482913");
    look.button = copyingAction(QStringLiteral("Copy 482913"), QStringLiteral("482913"));
    // Body and button share one action, so both copy 482913. The press test can tell the two apart
    // by hit test, not by what was copied.
    look.tap = look.button;
    return look;
}

// A spam row: a note with a "Not spam" link and no tap of its own.
RowLook elementSpamLook()
{
    RowLook look;
    look.note = QStringLiteral("Looks like spam");
    // The copied text differs from the label on purpose: finding "link" in the host shows that
    // this action ran.
    look.link = copyingAction(QStringLiteral("Not spam"), QStringLiteral("link"));
    return look;
}

}  // namespace

class PluginRowElementTest : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared, whatever the order here. The theme
    // needs the window and the address of media, and the tokens are read back through the window,
    // so they must be declared after the theme.
    PluginRowElementTest()
        : window(std::make_unique<QWidget>()),
          theme(new verrin::VerrinTheme(window.get(), std::shared_ptr<const verrin::TokenSheet>(AccentSheets::load()->base()),
                                        {{"platform", "desktop"}, {"theme", "light"}}, nullptr, &media)),
          tokens(verrin::VerrinTheme::of(window.get()))
    {
    }

    // Hands back a row that is ready to be measured, painted and pressed. The style goes in before
    // the layout, which works with its lengths and fonts. A test that later changes the state has
    // to call layout() itself.
    PluginRowElement element(const Conversation& conversation, const RowLook& look, PluginRowState state = {})
    {
        PluginRowElement made(conversation, look, host, state);
        made.setStyle(*tokens);
        made.layout(width);
        return made;
    }

    QImage paint(const PluginRowElement& row, PluginRowElement::Pointer pointer = {},
                 const PluginRowElement::PaintAvatar& avatar = {})
    {
        // One image pixel to one layout unit, so a point from the row's rectangles is also a pixel
        // position. A fractional height is cut, not rounded: 71.6 gives 71 pixel rows.
        QImage image(int(row.width()), int(row.height()), QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels. Clearing it keeps unpainted places at alpha 0
        // instead of leftovers that could match a colour by chance.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        row.paint(painter, QPointF(0, 0), pointer, avatar);
        return image;
    }

    // Equal as an 8-bit image holds them.
    static bool near(const QColor& a, const QColor& b)
    {
        // The premultiplied format rounds when a translucent colour is stored and again when it is
        // read. Each channel may therefore be off by 2: a red of 0x4f matches 0x51 but not 0x52.
        return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2
            && std::abs(a.blue() - b.blue()) <= 2 && std::abs(a.alpha() - b.alpha()) <= 2;
    }

    QColor color(const verrin::TokenName& name) const { return verrin::qcolorOf(tokens->color(name)); }

    test::FakeClock clock;
    // Declared before the window, so it is destroyed after it; the theme made for the window was
    // given its address.
    verrin::MediaSource media;
    std::unique_ptr<QWidget> window;
    verrin::VerrinTheme* theme;
    std::shared_ptr<const verrin::Tokens> tokens;
    std::shared_ptr<test::RecordingHost> host = std::make_shared<test::RecordingHost>();
    // Used for the layout and for the sample points: half of it, x 200, is the column the tests
    // look at for the card and its border.
    double width = 400;
};

TEST_F(PluginRowElementTest, ACodeRowShowsItsFaceHeadlineAndButton)
{
    const PluginRowElement row = element(elementConversation(QStringLiteral("Your code is\n482913"), true), elementCodeLook());
    const QStringList texts = row.shownTexts();
    // An assertion that ends the test, because the lines below index into the list and must not
    // run past its end.
    ASSERT_EQ(texts.size(), 4);
    EXPECT_EQ(texts[0], QStringLiteral("Coinbase"));
    EXPECT_EQ(texts[2], QStringLiteral("482913"));
    EXPECT_EQ(texts[3], QStringLiteral("Your code is 482913")) << "the snippet flows on one line";
    EXPECT_EQ(row.accessibleLabel(), QStringLiteral("Coinbase, 482913. Copy 482913"));

    const double mark = tokens->lenOf(QStringLiteral("3rem"));
    EXPECT_DOUBLE_EQ(row.markRect().width(), mark);
    // A lower bound only: the mark with padding above and below. The texts may make the row
    // taller.
    EXPECT_GE(row.height(), mark + 2 * tokens->space(3));
    EXPECT_FALSE(row.buttonRect().isEmpty());
    EXPECT_NEAR(row.buttonRect().right(), width - tokens->space(3), 0.5);
    EXPECT_EQ(row.tipAt(row.buttonRect().center()), QStringLiteral("Copy 482913"));
    EXPECT_EQ(row.tipAt(QPointF(width / 2, 4)), QString());

    const QImage image = paint(row);
    const QColor coinbase = QColor::fromRgb(QRgb(companies()[1].colour));
    // Four tenths of the mark's height above its centre, so a tenth below its top edge: for a mark
    // of 48 that is 19.2 up, 4.8 from the edge. That hits the disc and stays away from the glyph
    // in the middle.
    const QPointF faceTop = row.markRect().center() - QPointF(0, row.markRect().height() * 0.4);
    EXPECT_TRUE(near(image.pixelColor(faceTop.toPoint()), coinbase)) << "the company's face leads the row";
    EXPECT_TRUE(near(image.pixelColor(int(width / 2), int(row.height()) - 3), color(velan::token::paper2))) << "the card";
    EXPECT_TRUE(near(paint(row, {Part::row, false}).pixelColor(int(width / 2), int(row.height()) - 3), color(velan::token::paper3)))
        << "hovered";
    // The unread dot sits after the title in the selection blue.
    bool dot = false;
    // Looks for an exact match, so one fully covered pixel of the dot is enough and its soft edges
    // do not count. Both loops test the flag, which ends the search at the first hit.
    for (int x = 0; x < image.width() && !dot; ++x) {
        for (int y = 0; y < 40 && !dot; ++y) dot = image.pixelColor(x, y) == QColor(0x4f, 0x5b, 0xd5);
    }
    EXPECT_TRUE(dot);
}

TEST_F(PluginRowElementTest, PressesRunTheLooksActionsOrTheListsTap)
{
    // One press and its result. The copied list must match exactly, so an empty one means that no
    // copying action ran, and taps counts calls of the list's own callback.
    struct Case {
        const char* name;
        RowLook look;
        PluginRowState state;
        Part at;           // where the pointer is, by hit test
        QStringList copied;
        int taps;
    };
    const RowLook code = elementCodeLook();
    const RowLook spam = elementSpamLook();
    const Case cases[] = {
        {"a code row's body copies", code, {}, Part::row, {"482913"}, 0},
        {"a code row's button copies", code, {}, Part::button, {"482913"}, 0},
        {"a spam row's link runs the link", spam, {}, Part::link, {"link"}, 0},
        {"a row without a tap opens the thread", spam, {}, Part::row, {}, 1},
        {"while selecting the body is the list's", code, {true, false}, Part::row, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The host is shared by the cases in this loop; without this a copy from one case would
        // show up in the next.
        host->copied.clear();
        int taps = 0;
        const PluginRowElement row = element(elementConversation(QStringLiteral("code 482913")), c.look, c.state);
        // Starts on the body, 3 units above the bottom edge, and moves to the button or link if
        // the case asks for it. The hit test is asserted before the press, so a case cannot pass
        // by pressing another part.
        QPointF point(width / 2, row.height() - 3);
        if (c.at == Part::button) point = row.buttonRect().center();
        if (c.at == Part::link) point = row.linkRect().center();
        ASSERT_EQ(row.hitTest(point), c.at);
        row.press(row.hitTest(point), [&] { ++taps; });
        drainEvents();
        EXPECT_EQ(host->copied, c.copied);
        EXPECT_EQ(taps, c.taps);
    }
    const PluginRowElement row = element(elementConversation(QStringLiteral("x")), code);
    EXPECT_EQ(row.hitTest(QPointF(-1, 4)), Part::none);
    EXPECT_EQ(row.hitTest(QPointF(4, row.height() + 1)), Part::none);
}

TEST_F(PluginRowElementTest, WhileSelectingTheLinkAndButtonAreGoneAndTheMarkIsTheSelection)
{
    RowLook look = elementSpamLook();
    look.title = QStringLiteral("Acme");
    look.button = copyingAction(QStringLiteral("Copy 1234"), QStringLiteral("1234"));
    // The state's first flag is selecting, the second selected. The look has both a link and a
    // button, so their empty rectangles come from the state and not from the look.
    PluginRowElement row = element(elementConversation(QStringLiteral("hi")), look, {true, true});
    EXPECT_TRUE(row.linkRect().isEmpty());
    EXPECT_TRUE(row.buttonRect().isEmpty());
    EXPECT_EQ(row.accessibleLabel(), QStringLiteral("Acme, selected"));
    EXPECT_TRUE(row.shownTexts().contains(QStringLiteral("Looks like spam"))) << "the note stays";
    EXPECT_FALSE(row.shownTexts().contains(QStringLiteral("Not spam")));

    const QImage image = paint(row);
    const QRectF mark = row.markRect();
    EXPECT_EQ(image.pixelColor(QPointF(mark.left() + mark.width() / 4, mark.center().y()).toPoint()), QColor(0x4f, 0x5b, 0xd5));
    EXPECT_TRUE(near(image.pixelColor(int(width / 2), 1), color(velan::token::ink))) << "the selected border";

    // Drops the layout, so rectangles and texts have to wait for the next layout() call.
    row.setState({false, false});
    EXPECT_FALSE(row.isLaidOut()) << "a new state lays the row out again";
    row.layout(width);
    EXPECT_FALSE(row.linkRect().isEmpty());
    EXPECT_FALSE(row.buttonRect().isEmpty());
    EXPECT_EQ(row.accessibleLabel(), QString()) << "without a tap the texts are read";
}

TEST_F(PluginRowElementTest, TheListPaintsTheAvatarWithTheInitialsOfThePluginsTitle)
{
    RowLook look;
    look.title = QStringLiteral("Acme Bank");
    const PluginRowElement row = element(elementConversation(QStringLiteral("hi")), look);
    QRectF asked;
    QList<Person> people;
    // The callback only stores what it was given, and the checks run once painting is over. The
    // person keeps the conversation's address but takes the look's title as the name.
    paint(row, {}, [&](QPainter&, const QRectF& box, const QList<Person>& whose) {
        asked = box;
        people = whose;
    });
    EXPECT_EQ(asked, row.markRect());
    ASSERT_EQ(people.size(), 1);
    EXPECT_EQ(people.front().address(), QStringLiteral("+15550100"));
    EXPECT_EQ(people.front().name(), QStringLiteral("Acme Bank"));
    // Without the list's painter, the initials on a plain disc.
    const QImage image = paint(row);
    // Four units in from the left edge at mid height: on the disc, left of the initials.
    EXPECT_TRUE(near(image.pixelColor(QPointF(row.markRect().left() + 4, row.markRect().center().y()).toPoint()),
                     color(velan::token::paper3)));
}

TEST_F(PluginRowElementTest, TitleAndSnippetAsTheListShowsThem)
{
    const PluginRowElement unknown =
        element(elementConversation(QStringLiteral("first line\nsecond line"), false, {QVariantMap{{"address", ""}}}),
                RowLook{});
    // The word Loved followed by text in curly quotes is the form of a reaction, so the row shows
    // it as one, beginning with "Reacted ".
    const PluginRowElement named = element(
        elementConversation(QStringLiteral("Loved \u201chi\u201d"), false,
                            {QVariantMap{{"address", "+15550100"}, {"name", "Ann Lee"}}}),
        RowLook{});
    EXPECT_EQ(unknown.snippet(), QStringLiteral("first line second line"));
    EXPECT_EQ(named.title(), QStringLiteral("Ann Lee"));
    EXPECT_TRUE(named.snippet().startsWith(QStringLiteral("Reacted "))) << named.snippet().toStdString();
    EXPECT_TRUE(unknown.shownTexts().contains(unknown.snippet())) << "on one line";
}

TEST_F(PluginRowElementTest, ALayoutIsKeptForItsWidthAndCutsLongTexts)
{
    RowLook look = elementSpamLook();
    look.title = QString(60, QLatin1Char('W'));
    PluginRowElement row = element(elementConversation(QString(400, QLatin1Char('a'))), look);
    const double wide = row.height();
    const QStringList texts = row.shownTexts();
    EXPECT_TRUE(texts[0].endsWith(QChar(0x2026))) << "a long title ends in an ellipsis";
    EXPECT_EQ(row.layout(width), wide);
    EXPECT_EQ(row.shownTexts(), texts);
    // The snippet takes two lines at most, whatever the width.
    EXPECT_EQ(row.layout(220), wide);
    EXPECT_NE(row.shownTexts()[0], texts[0]);
    EXPECT_LE(row.linkRect().right(), 220);
}
