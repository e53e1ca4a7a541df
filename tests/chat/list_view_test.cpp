/*
 * Checks the conversation list at three levels: a ConversationRowElement styled, laid out and
 * painted by hand into an image; a ConversationListView fed whole lists through setItems; and a
 * ConversationsScreen that fills its own list from faked phone calls. Time comes from the
 * fixture's clock, so long presses, frames and the quiet after a scroll happen when a test
 * advances it, while drainEvents and waitUntil let the work that is due run. The tests look at
 * texts, pixels, signals and accessible names, and at the view's counters of what an update cost.
 * Places from itemRect are relative to the scrolled viewport, so those read before a scroll are
 * stale after it.
 */
#include "chat/list/conversation_row.h"
#include "chat/list/conversations_screen.h"
#include "chat/list/list_view.h"

#include "../shell/ui/shell_fixture.h"
#include "components/pill_progress.h"
#include "components/pressable.h"
#include "core/phone_errors.h"
#include "fake_calls.h"
#include "list_fixture.h"
#include "shell/token_names.h"
#include "shell/ui/common/spinner.h"
#include "test_images.h"
#include "test_names.h"
#include "tokens/tokens.h"
#include "tokens/view/typography.h"

#include <QAccessible>
#include <QApplication>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

namespace velan::test {
namespace {

// One conversation to draw and what must come out. The fields go into ListPhone::record with id 7,
// so a case that leaves the snippet alone expects "text 7". The marks are compared whole and in
// order, the second line only by its beginning.
struct RowCase {
    const char* name;
    QVariantMap fields;
    std::optional<QString> summary;
    QStringList marks;
    QString secondLine;  // the text the second line starts with
    bool dot;
};

class ListRowTable : public ShellFixture, public ::testing::WithParamInterface<RowCase> {};

TEST_P(ListRowTable, DrawsTheConversation)
{
    const RowCase& c = GetParam();
    // A summary of nullopt means there is none, which is what lets the snippet through when no
    // draft or failure comes first.
    ConversationRowElement row(ListPhone::record(7, c.fields), c.summary);
    // The style comes before the layout, and the layout before the painting: the height that
    // layout returns for a width of 360 also sizes the image below.
    row.setStyle(*tokens());
    const double height = row.layout(360);
    EXPECT_GT(height, 48);
    EXPECT_EQ(row.marks(), c.marks);
    EXPECT_EQ(row.showsDot(), c.dot);
    const QStringList texts = row.shownTexts();
    // Stops the test here if there are fewer than three texts, because texts[2], the second line,
    // is read next.
    ASSERT_GE(texts.size(), 3);
    EXPECT_TRUE(texts[2].startsWith(c.secondLine)) << texts[2].toStdString();

    QImage image(360, int(height), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    row.paint(painter, QPointF(0, 0));
    painter.end();
    // The card is drawn in its paper colour, and the unread dot in blue at the right.
    const QColor paper = verrin::qcolorOf(tokens()->color(token::paper2));
    // Samples the middle of the card 4 pixels above its bottom edge, a spot expected to show bare
    // card and no text. The image was filled with white first, so a card that was not painted
    // shows up as a wrong colour.
    EXPECT_EQ(image.pixelColor(int(row.card().center().x()), int(row.card().bottom()) - 4).rgb(), paper.rgb());
    bool blue = false;
    // Only the rightmost 60 columns are searched, and one pixel of exactly the dot's colour is
    // enough. Blended pixels at the dot's edge do not count.
    for (int x = 300; x < 360 && !blue; ++x)
        for (int y = 0; y < image.height() && !blue; ++y) blue = image.pixelColor(x, y) == QColor(0x4f, 0x5b, 0xd5);
    // Compared both ways: a read row must have no such pixel, just as an unread one must have
    // some.
    EXPECT_EQ(blue, c.dot);
}

// Between them the cases fix the order of the second line: a draft hides a failure, a failure
// hides a summary, and a draft of blanks counts as none. A draft's line break becomes a space, so
// "Meet at\nnoon" is drawn as "Draft: Meet at noon". The case names become part of the test names,
// so they have to be unique.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListRowTable,
    ::testing::Values(
        RowCase{"Plain", {}, std::nullopt, {}, "text 7", false},
        RowCase{"Unread", {{"unread", true}}, std::nullopt, {}, "text 7", true},
        RowCase{"PinnedMutedBlockedEncrypted",
                {{"pinned", true}, {"muted", true}, {"blocked", true}, {"encrypted", true}},
                std::nullopt,
                {"lock", "pin", "bell-off", "ban"},
                "text 7",
                false},
        RowCase{"DraftOnOneLine", {{"draft", "Meet at\nnoon"}}, std::nullopt, {}, "Draft: Meet at noon", false},
        RowCase{"FailureWithDraftShowsTheDraft", {{"error", true}, {"draft", "later"}}, std::nullopt, {}, "Draft: later", false},
        RowCase{"FailureBeatsSummary", {{"error", true}}, QString("All good"), {}, "Not sent", false},
        RowCase{"BlankDraftIgnored", {{"draft", "   "}}, QString("A summary"), {}, "A summary", false},
        RowCase{"NoNameNoPeople", {{"people", QVariantList()}}, std::nullopt, {}, "text 7", false}),
    NamedBy<&RowCase::name>());

TEST(ListRowLine, TheSecondLineTakesTheFirstRuleThatApplies)
{
    // Each of these three checks takes away the source that won before: with a draft and a summary
    // the draft wins, with the summary alone the summary, and with neither the snippet is left.
    EXPECT_EQ(RowSecondLine::of(ListPhone::record(1, {{"draft", "x"}}), QString("s")).kind, RowSecondLine::Kind::draft);
    EXPECT_EQ(RowSecondLine::of(ListPhone::record(1), QString("s")).kind, RowSecondLine::Kind::summary);
    EXPECT_EQ(RowSecondLine::of(ListPhone::record(1), std::nullopt).kind, RowSecondLine::Kind::snippet);
    // Someone has to be named even when the record lists no people. The title can be read without
    // a style or a layout.
    ConversationRowElement nobody(ListPhone::record(1, {{"people", QVariantList()}}));
    EXPECT_EQ(nobody.title(), QStringLiteral("Unknown"));
}

class ListRowLong : public ShellFixture {};

TEST_F(ListRowLong, ATextTooLongForTheRowShowsAndSaysItsBeginning)
{
    // Each word carries the offset at which it starts: "word 0 " is 7 characters long, so "word 7
    // " follows, then "word 14 ". A cut or shifted beginning would therefore be visible in the
    // text. The loop ends once there are at least 1048576 characters.
    QString text;
    while (text.size() < (1 << 20)) text += QStringLiteral("word %1 ").arg(text.size());
    ConversationRowElement row(ListPhone::record(7, {{"snippet", text}}));
    row.setStyle(*tokens());
    row.layout(360);
    const QStringList texts = row.shownTexts();
    ASSERT_GE(texts.size(), 3);
    EXPECT_TRUE(texts[2].startsWith(QStringLiteral("word 0 word 7"))) << texts[2].toStdString();
    // The last text drawn has to end in the ellipsis character, which tells the reader that
    // something was left out.
    EXPECT_TRUE(texts.last().endsWith(QChar(0x2026)));
    // What assistive tools read is the same beginning, not the whole megabyte.
    const QString line = RowSecondLine::of(ListPhone::record(7, {{"snippet", text}}), std::nullopt).text;
    // The last character is the mark of the cut and not part of the snippet, so it is taken off
    // before the rest is compared with the beginning of the text.
    EXPECT_TRUE(text.startsWith(line.chopped(1)));
    EXPECT_LT(line.size(), 2000);
}

class ListRowLooks : public ShellFixture {};

// Rows of one look share what it makes of them: a row styled in another look, read or unread,
// or styled again in the first, draws in the look it was given last.
TEST_F(ListRowLooks, EachRowDrawsInTheLookItWasGivenLast)
{
    // Held for the whole test, because the table of rows below keeps plain pointers to both looks.
    const std::shared_ptr<const verrin::Tokens> light = tokens();
    const std::shared_ptr<const verrin::Tokens> dark = light->child(
        {{QStringLiteral("theme"), QStringLiteral("dark")}});
    auto paper = [](const verrin::Tokens& look) { return verrin::qcolorOf(look.color(token::paper2)).rgb(); };
    auto ink = [](const verrin::Tokens& look) { return verrin::qcolorOf(look.color(token::ink)).rgb(); };
    // If both looks had the same paper colour, a row drawn in the wrong one would pass unnoticed.
    ASSERT_NE(paper(*light), paper(*dark));
    for (const bool unread : {false, true}) {
        // Read and unread rows are tried apart, as each pass of the loop makes three new rows with
        // the same state.
        ConversationRowElement first(ListPhone::record(7, {{"unread", unread}}));
        ConversationRowElement second(ListPhone::record(8, {{"unread", unread}}));
        first.setStyle(*light);
        second.setStyle(*dark);
        // The third row goes from dark to light after the second was made dark. All the styling is
        // done before anything is laid out or painted, so a later setStyle that spoiled what an
        // earlier row shares would show when the first row is drawn.
        ConversationRowElement third(ListPhone::record(9, {{"unread", unread}}));
        third.setStyle(*dark);
        third.setStyle(*light);
        const std::pair<ConversationRowElement*, const verrin::Tokens*> rows[] = {
            {&first, light.get()}, {&second, dark.get()}, {&third, light.get()}};
        for (const auto& [row, look] : rows) {
            const double height = row->layout(360);
            QImage image(360, int(height), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            QPainter painter(&image);
            row->paint(painter, QPointF(0, 0));
            painter.end();
            // The same spot as in the table of rows above: centred, 4 pixels over the card's
            // bottom edge, clear of the texts.
            EXPECT_EQ(image.pixelColor(int(row->card().center().x()), int(row->card().bottom()) - 4).rgb(),
                      paper(*look))
                << row->title().toStdString() << (unread ? " unread" : " read");
            // The title is written in the look's ink.
            bool inked = false;
            // Looks for one pixel of the exact ink colour from the card's left edge on. Smoothed
            // glyph edges are mixed with the paper, so the match has to come from a pixel that the
            // ink covers fully.
            for (int x = int(row->card().left()); x < 360 && !inked; ++x)
                for (int y = 0; y < image.height() && !inked; ++y) inked = image.pixel(x, y) == ink(*look);
            EXPECT_TRUE(inked) << row->title().toStdString() << (unread ? " unread" : " read");
        }
    }
}

// Makes the items that the view tests feed to setItems. The view finds an item again by its key,
// so a test that wants a row kept, moved or changed has to give it the same key in both lists.
class ListViewTest : public ShellFixture {
protected:
    // The key is built from the id alone, so row(30) and row(30, {{"unread", true}}) are the same
    // row in two states, which an update counts as changed and not as one removed and one
    // inserted.
    ListItem row(qint64 id, QVariantMap fields = {})
    {
        ListItem item;
        item.key = QStringLiteral("swipe-%1").arg(id);
        item.conversation = ListPhone::record(id, fields);
        return item;
    }
    // A voice channel two people are in.
    static ListItem liveVoice()
    {
        ListItem voice;
        voice.kind = ListItem::Kind::voice;
        voice.key = QStringLiteral("voice-r1");
        VoiceRowFacts facts;
        facts.room = QStringLiteral("r1");
        facts.name = QStringLiteral("Friends");
        facts.present = 2;
        facts.subtitle = QStringLiteral("Ann, Bo");
        // The facts are shared and const, so copies of the item point at the same ones.
        voice.voice = std::make_shared<const VoiceRowFacts>(facts);
        return voice;
    }
};

TEST_F(ListViewTest, UpdatesMoveInsertAndChangeRowsAndKeepTheScrollPlace)
{
    auto* view = new ConversationListView(window.get());
    view->resize(480, 400);
    show();
    QList<ListItem> items;
    for (qint64 id = 60; id > 0; --id) items.append(row(id));
    view->setItems(items);
    // The first number counts inserted rows and the second removed ones; on an empty list all 60
    // rows are new.
    EXPECT_EQ(view->lastUpdate(), (ListUpdate{60, 0, 0, 0}));
    // The view is still at its top, so the row's place in the viewport is also its distance from
    // the start of the list, which is what the scroll bar takes.
    view->verticalScrollBar()->setValue(int(view->itemRect(20).top()));
    // Remembered by key, since the index will not last: id 40 is at index 20 now and at index 22
    // once two rows stand before it.
    const QString top = view->item(20).key;

    // A new conversation at the top, one changed and one moved up.
    QList<ListItem> next{row(61), row(5, {{"snippet", "moved"}})};
    // Id 5 is skipped here because it was already put near the top; a second copy would put the
    // same key in the list twice.
    for (qint64 id = 60; id > 0; --id)
        if (id != 5) next.append(id == 30 ? row(30, {{"unread", true}}) : row(id));
    view->setItems(next);
    EXPECT_EQ(view->lastUpdate().inserted, 1);
    EXPECT_EQ(view->lastUpdate().removed, 0);
    // Ids 5 and 30. The row that moved also has a new snippet, so it counts as changed as well.
    EXPECT_EQ(view->lastUpdate().changed, 2);
    EXPECT_GE(view->lastUpdate().moved, 1);
    // Two rows now come before it, so the scroll value has to grow by their heights for this row
    // to stay at the viewport's top.
    EXPECT_EQ(view->itemRect(view->indexOf(top)).top(), 0) << "the row at the top stays there";
}

// A page added below the view is matched and placed alone: the rows above it keep their places
// and the layouts they had, and the rows shown stay as they were.
TEST_F(ListViewTest, APageAddedBelowTheViewPlacesOnlyItsOwnRows)
{
    auto* view = new ConversationListView(window.get());
    view->resize(480, 400);
    // The line that stands for pages still to come. It has a key like any row, so after the new
    // page it is the same item at a later index.
    ListItem older;
    older.kind = ListItem::Kind::older;
    older.key = QStringLiteral("older");
    QList<ListItem> items;
    // Ids 1000 to 751, so a conversation is found at index 1000 minus its id.
    for (qint64 id = 1000; id > 750; --id) items.append(row(id));
    view->setItems(items + QList<ListItem>{older});
    show();
    view->verticalScrollBar()->setValue(int(view->itemRect(40).top()));
    // The paint in shot() shapes the rows in view, and the turns after it shape those within
    // reach. Both have to be over before the rows are recorded, or the update would be blamed for
    // changes that were due anyway.
    drainEvents();
    shot();
    drainEvents();
    QList<const ConversationRowElement*> elements;
    QList<QRectF> places;
    QList<QStringList> texts;
    // The texts are read in a loop of their own, before the elements and places: a row shaped by
    // the reading can get another height and shift the rows below it, and places noted earlier
    // would no longer hold.
    for (int index = 0; index < 250; ++index) texts.append(view->shownTexts(index));  // may shape a row
    for (int index = 0; index < 250; ++index) {
        elements.append(view->rowElement(index));
        places.append(view->itemRect(index));
    }
    // Two null pointers are equal too, so without this the comparison of elements below could pass
    // with nothing laid out.
    ASSERT_TRUE(elements[41] && elements[41]->isLaidOut()) << "the rows in view are shaped";

    QList<ListItem> page;
    for (qint64 id = 750; id > 500; --id) page.append(row(id));
    // The new page goes in before the older line, which moves from index 250 to 500 and has to be
    // placed again.
    view->setItems(items + page + QList<ListItem>{older});
    EXPECT_EQ(view->keptRows(), 250);
    EXPECT_EQ(view->placedRows(), 250 + 1) << "the page's rows and the line after them";
    // Only the page's 250 rows count as inserted. The older line is pushed down by them but is not
    // reported as moved, nor as removed and inserted again.
    EXPECT_EQ(view->lastUpdate(), (ListUpdate{250, 0, 0, 0}));
    for (int index = 0; index < 250; ++index) {
        // Elements have to stay the same objects only for rows in view, since rows far from it may
        // drop theirs. Places and texts are compared for all 250.
        if (view->itemRect(index).intersects(QRectF(view->viewport()->rect()))) {
            ASSERT_EQ(view->rowElement(index), elements[index]) << "row " << index << " in view kept its layout";
        }
        ASSERT_EQ(view->itemRect(index), places[index]) << "row " << index;
        ASSERT_EQ(view->shownTexts(index), texts[index]) << "row " << index << " shows what it showed";
    }
    EXPECT_EQ(view->itemRect(250).top(), view->itemRect(249).bottom()) << "the page follows the rows above";
    // 1000 - 501 = 499, the last row of the new page.
    EXPECT_EQ(view->indexOf(QStringLiteral("swipe-501")), 499);
    EXPECT_EQ(view->indexOf(QStringLiteral("older")), 500);
    // Index 41 holds id 959, so this row shows its own text and not that of a neighbour.
    EXPECT_TRUE(view->shownTexts(41).join(u' ').contains(u"959")) << view->shownTexts(41).join(u' ').toStdString();
}

// While the list scrolls, its rows are copied from pictures drawn once; what it shows at each
// step is what it shows once it stands still and draws its rows as they are.
TEST_F(ListViewTest, ShowsWhileScrollingWhatItShowsStandingStill)
{
    auto* view = new ConversationListView(window.get());
    view->resize(480, 640);
    QList<ListItem> items;
    for (qint64 id = 200; id > 0; --id) {
        // The remainders by 3, 5, 4, 7 and 11 mix the marks, drafts and failures, so the rows
        // scrolled through differ in what their pictures have to hold. Id 60, for instance, is
        // unread, pinned and muted at once.
        QVariantMap fields{{"unread", id % 3 == 0}, {"pinned", id % 5 == 0}, {"muted", id % 4 == 0}};
        if (id % 7 == 0) fields.insert("draft", QStringLiteral("On my way \U0001F44B\U0001F3FD"));
        if (id % 11 == 0) fields.insert("error", true);
        items.append(row(id, fields));
    }
    view->setItems(items);
    show();
    const QPointF center = QRectF(view->viewport()->rect()).center();
    for (int step = 0; step < 4; ++step) {
        // One notch of a plain mouse wheel: an angle of -120 scrolls down, and the empty pixel
        // delta and missing scroll phase keep it from looking like a touchpad.
        QWheelEvent down(center, view->viewport()->mapToGlobal(center), QPoint(), QPoint(0, -120), Qt::NoButton,
                         Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &down);
        // Taken before the clock moves, so the view still counts as scrolling and may copy its
        // rows from pictures.
        const QImage scrolling = shot();
        // One millisecond past the quiet time makes the view stand still, so the next shot draws
        // the rows themselves.
        clock.advance(ConversationListView::kShotsQuietMs + 1);
        const QImage still = shot();
        // A notch moves three single steps, so after the fourth the bar stands at 12 of them. Read
        // after the second shot, this also shows that coming to rest did not move the list.
        ASSERT_EQ(view->verticalScrollBar()->value(), (step + 1) * 3 * view->verticalScrollBar()->singleStep());
        EXPECT_TRUE(scrolling == still) << "step " << step;
    }
}

// While the list scrolls, a row with a photo is drawn as it is while its photo is on its way,
// and copied from a picture once it came: the picture shows the photo, as the row drawn
// standing still does.
TEST_F(ListViewTest, RowsWithPhotosAreCopiedFromPicturesOnceTheirPhotosCame)
{
    UsingFakeCalls calls;
    // Held calls stay in waiting() until the test answers them, which keeps the photos on their
    // way for as long as the first part needs.
    calls->on("photo").hold();
    auto* view = new ConversationListView(window.get());
    view->resize(480, 640);
    QList<ListItem> items;
    QSet<QString> withPhotos;
    for (qint64 id = 200; id > 0; --id) {
        QVariantMap fields;
        if (id % 2 == 0) {
            // Address and photo are different for each person, so no row gets its photo through
            // another's call. The id is padded to seven digits: 200 gives "+14440000200".
            const QVariantMap person{{"address", QStringLiteral("+1444%1").arg(id, 7, 10, QChar('0'))},
                                     {"name", QStringLiteral("Person %1").arg(id)},
                                     {"photo", QStringLiteral("content://contacts/scrolled-%1").arg(id)}};
            fields.insert("people", QVariantList{person});
        }
        items.append(row(id, fields));
        if (id % 2 == 0) withPhotos.insert(items.last().key);
    }
    view->setItems(items);
    show();
    const QPointF center = QRectF(view->viewport()->rect()).center();
    // Scrolls one notch down and returns the frame drawn right then, with the view still counting
    // as scrolling.
    auto notch = [&] {
        QWheelEvent down(center, view->viewport()->mapToGlobal(center), QPoint(), QPoint(0, -120), Qt::NoButton,
                         Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &down);
        return shot();
    };
    // Counts the rows last copied from pictures: with true those that have a photo, with false
    // those without one.
    auto pictured = [&](bool photo) {
        const QStringList& keys = view->pictured();
        return int(std::count_if(keys.begin(), keys.end(),
                                 [&](const QString& key) { return withPhotos.contains(key) == photo; }));
    };
    notch();
    // Rows without a photo have nothing to wait for, so they are copied from the first notch on.
    EXPECT_GT(pictured(false), 0);
    EXPECT_EQ(pictured(true), 0) << "their photos are on their way";

    const QColor red(0xE0, 0x10, 0x20);
    ASSERT_FALSE(calls->waiting().isEmpty());
    // First the calls already waiting are answered, then an answer is set for those that rows
    // scrolled into view later will make. With only the first, photos further down would stay on
    // their way.
    for (const FakeCalls::CallPtr& call : calls->waiting()) call->answer(png(QSize(90, 90), red));
    calls->on("photo").answer(png(QSize(90, 90), red));
    // Counts red pixels in the 80 leftmost columns, where the photos are, on every second line.
    // The three channels may be off by less than 30 in sum, which leaves room for scaling and
    // smoothing.
    auto redPixels = [&](const QImage& image) {
        auto near = [&](const QColor& c) {
            return std::abs(c.red() - red.red()) + std::abs(c.green() - red.green()) + std::abs(c.blue() - red.blue())
                   < 30;
        };
        int count = 0;
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < 80; ++x) count += near(image.pixelColor(x, y)) ? 1 : 0;
        return count;
    };
    // An answer has to be decoded and drawn before it is seen, so the test waits for the colour on
    // screen and not for the calls.
    waitUntil([&] { return redPixels(shot()) > 1000; });
    // Ends the first scroll, so that the steps below start from a list standing still.
    clock.advance(ConversationListView::kShotsQuietMs + 1);
    drainEvents();
    for (int step = 0; step < 3; ++step) {
        const QImage scrolling = notch();
        // Copied at once, because the shot taken standing still draws again and may change what
        // pictured() returns.
        const QStringList keys = view->pictured();
        EXPECT_GT(pictured(true), 0) << "step " << step;
        clock.advance(ConversationListView::kShotsQuietMs + 1);
        const QImage still = shot();
        // What each row copied shows is what it shows drawn as it is (a photo coming meanwhile
        // changes only rows drawn as they are).
        for (const QString& key : keys) {
            const QRectF rect = view->itemRect(view->indexOf(key));
            // From the viewport's coordinates to the window's, which the shots use. The rectangle
            // is widened to whole pixels and cut to the image, as a row may be partly scrolled
            // out.
            const QRect place = rect.toAlignedRect()
                                    .translated(view->viewport()->mapTo(window.get(), QPoint(0, 0)))
                                    .intersected(still.rect());
            EXPECT_TRUE(scrolling.copy(place) == still.copy(place)) << "step " << step << ", " << key.toStdString();
            // Red is asked only of photo rows wholly in view; one cut by the edge may show too
            // little of its photo. Without this check, two frames that both lack the photo would
            // still be equal.
            if (withPhotos.contains(key) && QRectF(view->viewport()->rect()).contains(rect)) {
                EXPECT_GT(redPixels(still.copy(place)), 100) << key.toStdString();
            }
        }
    }
}

// A list shown for the first time waits for its first paint, when its width and look are settled,
// to shape the rows in view, and shapes those within reach around them a turn later.
TEST_F(ListViewTest, ShapesTheRowsInViewAtItsFirstPaintAndThoseWithinReachATurnLater)
{
    auto* view = new ConversationListView(window.get());
    view->resize(480, 400);
    QList<ListItem> items;
    for (qint64 id = 300; id > 0; --id) items.append(row(id));
    view->setItems(items);
    // A row can have no element yet, or one that has not been laid out; neither counts as shaped.
    auto shaped = [&](int index) { return view->rowElement(index) && view->rowElement(index)->isLaidOut(); };
    window->show();
    // No events were drained since the window was shown, so nothing has painted yet.
    EXPECT_FALSE(shaped(0)) << "shown, not painted yet";
    QImage first(view->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    // render() paints before it returns and lets no other turn run, which is what separates the
    // rows shaped by the paint from those shaped after it.
    view->viewport()->render(&first);  // the first paint, as the window's first frame asks it
    EXPECT_TRUE(shaped(0));
    const int below = int(std::lround(view->itemRect(0).height()));
    ASSERT_GT(below, 0);
    // With rows 70 high, for example, 600 / 70 + 2 = 10, and row 10 starts at 700: well below a
    // view 400 high, yet near enough to be shaped ahead.
    const int reach = 600 / below + 2;  // a row a screen and a half below the view's top
    ASSERT_LT(reach, view->count());
    EXPECT_FALSE(shaped(reach)) << "within reach, shaped a turn later";
    drainEvents();
    EXPECT_TRUE(shaped(reach));
    EXPECT_FALSE(shaped(view->count() - 1)) << "beyond reach";
    EXPECT_FALSE(shot().isNull());
}

// A clock on which each reading finds that the work before it took a while: every row shaped costs time.
class WorkingClock : public FakeClock {
public:
    // Takes the microseconds that seem to pass from one reading to the next. The first reading
    // adds them once and the second twice, so code that reads the clock after each piece of work
    // sees its time run out though the base clock stands still.
    explicit WorkingClock(qint64 usEachReading) : m_each(usEachReading) {}
    qint64 elapsedUs() const override { return FakeClock::elapsedUs() + m_each * ++m_readings; }

private:
    qint64 m_each;
    // Mutable because elapsedUs() is const and still has to count its calls.
    mutable qint64 m_readings = 0;
};

// Rows that take long to shape (a first screenful opening the faces its scripts and emoji fall back
// to) are shaped a slice of a turn at a time: the first paint draws the rows its slice shaped, and
// once the list settled it shows every row as a list shaped in one go shows it.
TEST_F(ListViewTest, RowsShapedInSlicesShowOnceSettledWhatRowsShapedAtOnceShow)
{
    const QStringList names{QStringLiteral(u"Ольга Петрова"),
                            QStringLiteral(u"\u0645\u0631\u064A\u0645"),
                            QStringLiteral(u"\u05D3\u05E0\u05D4 \u05DB\u05D4\u05DF"),
                            QStringLiteral(u"Ana \U0001F338"),
                            QStringLiteral(u"\u0E2A\u0E21\u0E0A\u0E32\u0E22"),
                            QStringLiteral(u"\u674E\u660E")};
    // Forty rows whose names and texts change script from row to row, two of the texts mixing
    // right-to-left writing with emoji, so that shaping them needs more than one font.
    QList<ListItem> items;
    for (qint64 id = 40; id > 0; --id) {
        QVariantMap fields{{"unread", id % 3 == 0}, {"pinned", id % 5 == 0}};
        fields.insert("people", QVariantList{QVariantMap{{"address", QStringLiteral("+1444%1").arg(id)},
                                                         {"name", names[id % names.size()]}}});
        fields.insert("snippet", id % 2 ? QStringLiteral(u"\u0634\u0643\u0631\u0627 \U0001F44B\U0001F3FD see you soon")
                                        : QStringLiteral(u"Увидимся завтра \U0001F600 at the station, then dinner"));
        if (id % 7 == 0) fields.insert("draft", QStringLiteral(u"\u05DE\u05D7\u05E8 \U0001F680"));
        items.append(row(id, fields));
    }
    // The window is shown before either list exists, so each list is shown and painted by the test
    // itself.
    show();
    // Paints the list once and returns the result without running the event loop, so rows due in
    // later turns are not in the picture.
    auto shown = [&](ConversationListView* view) {
        QImage image(view->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        view->viewport()->render(&image);  // a paint, as the window's frames ask it
        return image;
    };
    // The rows that touch the viewport by their present places. Estimated heights give way to
    // exact ones as rows are shaped, so the answer can change between calls.
    auto inView = [](ConversationListView* view) {
        QList<int> rows;
        for (int i = 0; i < view->count(); ++i)
            if (view->itemRect(i).intersects(QRectF(view->viewport()->rect()))) rows.append(i);
        return rows;
    };
    auto shaped = [](ConversationListView* view, int index) {
        return view->rowElement(index) && view->rowElement(index)->isLaidOut();
    };

    // The list to compare with. It has the size of the second one, as otherwise neither the
    // pictures nor the rows in view could be compared.
    auto* atOnce = new ConversationListView(window.get());
    atOnce->setGeometry(0, 0, 480, 640);
    atOnce->setItems(items);
    atOnce->show();
    // The fixture's clock stands still during this paint, so the slice does not run out and all
    // rows in view are shaped in one go.
    const QImage whole = shown(atOnce);
    QList<QStringList> texts;
    for (int index : inView(atOnce)) {
        ASSERT_TRUE(shaped(atOnce, index)) << "shaped at once, row " << index;
        texts.append(atOnce->shownTexts(index));
    }
    // Deleted before the second list is made, so the two do not overlap in the window or share its
    // turns.
    delete atOnce;

    // With a third of a slice gone at each reading, a slice is used up after about three of them,
    // well before the view is full. It is made after the first list was painted, so that one was
    // not slowed down.
    WorkingClock working(ConversationListView::kShapeSliceUs / 3);
    auto* view = new ConversationListView(window.get());
    view->setGeometry(0, 0, 480, 640);
    view->setItems(items);
    view->show();
    const QImage first = shown(view);
    const QList<int> rows = inView(view);
    const qsizetype firstShaped = std::count_if(rows.begin(), rows.end(), [&](int i) { return shaped(view, i); });
    EXPECT_GT(firstShaped, 0) << "the first paint draws the rows of its slice";
    // If the slice took in all the rows, what follows would compare two lists shaped the same way
    // and prove nothing about slices.
    EXPECT_LT(firstShaped, rows.size()) << "the rest come in the turns after";
    EXPECT_FALSE(first == whole);

    // Each turn shapes a further slice; the wait ends when the rows that were in view at the first
    // paint are all done.
    waitUntil([&] { return std::all_of(rows.begin(), rows.end(), [&](int i) { return shaped(view, i); }); }, 10000,
              "every row in view shaped");
    EXPECT_TRUE(shown(view) == whole) << "settled, the list shows what a list shaped at once shows";
    // Asked again because the exact heights are known now and may have changed which rows are in
    // view. The count has to match before the texts are compared one by one.
    const QList<int> settledRows = inView(view);
    ASSERT_EQ(settledRows.size(), texts.size());
    for (qsizetype i = 0; i < texts.size(); ++i)
        EXPECT_EQ(view->shownTexts(settledRows[i]), texts[i]) << "row " << settledRows[i];
    // Once the view is filled, the work goes on below it: the fourth row past the last one in view
    // is shaped as well.
    waitUntil([&] { return shaped(view, settledRows.last() + 4); }, 10000, "rows within reach shaped");
}

// A long list shapes only the rows near the view, and nothing while it is hidden; rows shaped
// later correct their estimated heights without moving the row the reader looks at.
TEST_F(ListViewTest, OnlyRowsNearTheViewAreLaidOut)
{
    auto* view = new ConversationListView(window.get());
    view->resize(480, 400);
    QList<ListItem> items;
    for (qint64 id = 2000; id > 0; --id) {
        ListItem item = row(id);
        // Ids divisible by 7 get a look, which makes their heights differ from the plain rows' and
        // leaves them without a row element.
        if (id % 7 == 0) {  // a taller row now and then: drawn by its plugin with a headline and a note
            RowLook look;
            look.headline = QStringLiteral("482 913");
            look.note = QStringLiteral("Sign-in code");
            item.look = std::make_shared<const ListRowLook>(ListRowLook{look, nullptr});
        }
        items.append(item);
    }
    // Counts the row elements that exist, so rows drawn by a plugin's look are not in it.
    auto laidOut = [&] {
        int n = 0;
        for (int i = 0; i < view->count(); ++i) n += view->rowElement(i) ? 1 : 0;  // plain rows made
        return n;
    };
    view->setItems(items);
    EXPECT_EQ(laidOut(), 0) << "hidden: its width and look are not known yet";
    show();
    const int first = laidOut();
    EXPECT_GT(first, 0);
    // Fewer than 100 of 2000 rows: the cost of showing a list depends on the size of the view and
    // not on the length of the list.
    EXPECT_LT(first, 100) << "a few screens of 2000";
    auto shaped = [&](int index) { return view->rowElement(index) && view->rowElement(index)->isLaidOut(); };
    EXPECT_TRUE(shaped(1));
    EXPECT_FALSE(shaped(1500));
    EXPECT_EQ(shot().isNull(), false);

    // Far down, estimates meet exact heights: the row scrolled to stays where the reader put it.
    const int target = 1200;
    // itemRect is measured from the viewport's top, so the present scroll value is added to get
    // the distance from the start of the list.
    view->verticalScrollBar()->setValue(int(view->itemRect(target).top()) + view->verticalScrollBar()->value());
    drainEvents();
    // A paint shapes the rows now in view, whose exact heights replace the estimates that the jump
    // was based on.
    shot();
    EXPECT_TRUE(shaped(target + 1));
    EXPECT_EQ(view->rowElement(1), nullptr) << "rows left far behind let go of their shaped text";
    // The row may be off by one pixel at most, since the scroll bar holds whole numbers and
    // heights need not be whole.
    EXPECT_NEAR(view->itemRect(target).top(), 0, 1);
    // After a jump of 1200 rows about as many elements exist as at the start. If rows left behind
    // kept theirs, the count would grow with the distance scrolled.
    EXPECT_LT(laidOut(), 2 * first + 20);
    qint64 opened = 0;
    QObject::connect(view, &ConversationListView::conversationTapped, [&](const Conversation& c) { opened = c.id(); });
    // Ten pixels below the viewport's top, which is inside the target row if it stayed in place.
    // Index 1200 holds id 800.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(100, 10));
    EXPECT_EQ(opened, 2000 - target) << "a tap there reaches that row";
    EXPECT_FALSE(shaped(600)) << "the rows passed over were never shaped";

    // A row read from afar is shaped when it is read.
    EXPECT_EQ(view->shownTexts(600).first(), QStringLiteral("Person 1400"));
    // Row 600 lies above the target, so a height corrected by reading it has to be made up for in
    // the scroll value.
    EXPECT_NEAR(view->itemRect(target).top(), 0, 1);
}

TEST_F(ListViewTest, ClicksReachTheirRowsAndVoiceRowsShowWhoIsIn)
{
    auto* view = new ConversationListView(window.get());
    view->resize(480, 400);
    show();
    const ListItem voice = liveVoice();
    view->setItems({voice, row(3)});
    // A voice row's texts come in this order: the channel's name, the live mark, then who is in
    // it.
    EXPECT_EQ(view->shownTexts(0), (QStringList{"Friends", "Live", "Ann, Bo"}));
    QString room;
    qint64 opened = 0;
    QObject::connect(view, &ConversationListView::voiceTapped, [&](const QString& r) { room = r; });
    QObject::connect(view, &ConversationListView::conversationTapped, [&](const Conversation& c) { opened = c.id(); });
    // Both clicks go to the viewport; the view works out from the point which row was meant and
    // sends the signal for its kind, with the room for a voice row and the conversation for a
    // plain one.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->itemRect(0).center().toPoint());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->itemRect(1).center().toPoint());
    EXPECT_EQ(room, QStringLiteral("r1"));
    EXPECT_EQ(opened, 3);
}

TEST_F(ListViewTest, AssistiveToolsReadEveryRowAndPressOrOpenItsMenu)
{
    auto* view = new ConversationListView(window.get());
    view->resize(480, 300);
    show();
    QList<ListItem> items{liveVoice(), row(40, {{"unread", true}, {"pinned", true}})};
    // The voice row and id 40 come first, so a conversation is child 41 minus its id. The one
    // muted row, id 2, is child 39, far below a view 300 high.
    for (qint64 id = 39; id > 0; --id) items.append(row(id, {{"muted", id == 2}}));
    view->setItems(items);

    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_EQ(list->text(QAccessible::Name), QStringLiteral("Conversations"));
    ASSERT_EQ(list->childCount(), 41) << "every row, also those scrolled out of view";
    EXPECT_EQ(list->child(0)->text(QAccessible::Name), QStringLiteral("Friends, voice channel, 2 in it"));
    EXPECT_EQ(list->child(0)->text(QAccessible::Description), QStringLiteral("Ann, Bo")) << "who is in it";
    const QString first = list->child(1)->text(QAccessible::Name);
    // The marks follow the title as words, the snippet comes after them, and the unread state
    // closes the sentence. The part between is not checked.
    EXPECT_TRUE(first.startsWith(view->shownTexts(1).first() + QStringLiteral(", Pinned, "))) << first.toStdString();
    EXPECT_TRUE(first.endsWith(QStringLiteral("text 40, Unread"))) << first.toStdString();
    QAccessibleInterface* far = list->child(39);
    EXPECT_TRUE(far->text(QAccessible::Name).contains(QStringLiteral(", Muted, ")));
    // Far down the list, the row can be read without scrolling to it and says itself that it is
    // out of view.
    EXPECT_TRUE(far->state().offscreen);
    EXPECT_EQ(list->indexOfChild(far), 39);
    // A tool may hold on to a node between calls, so asking for the same child again has to give
    // the same object.
    EXPECT_EQ(list->child(39), far) << "a row keeps its node";
    // childAt and rect both work in screen coordinates, so the centre of a child has to lead back
    // to that child.
    EXPECT_EQ(list->childAt(list->child(1)->rect().center().x(), list->child(1)->rect().center().y()), list->child(1));

    qint64 opened = 0, menu = 0;
    QString room;
    QObject::connect(view, &ConversationListView::conversationTapped, [&](const Conversation& c) { opened = c.id(); });
    QObject::connect(view, &ConversationListView::menuWanted, [&](const Conversation& c) { menu = c.id(); });
    QObject::connect(view, &ConversationListView::voiceTapped, [&](const QString& r) { room = r; });
    // Pressing has the effect of a tap, the same signal included, and scrolls the row into view as
    // well.
    far->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(opened, 2);
    EXPECT_FALSE(far->state().offscreen) << "a row pressed from afar is brought into view";
    list->child(1)->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
    EXPECT_EQ(menu, 40);
    // There is no menu for a voice row, so it offers pressing as its one action.
    EXPECT_EQ(list->child(0)->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    list->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(room, QStringLiteral("r1"));
}

TEST_F(ListViewTest, VoiceAndPluginRowsAreDrawnInTheList)
{
    auto* view = new ConversationListView(window.get());
    view->resize(480, 400);
    show();
    const ListItem voice = liveVoice();
    ListItem plugin = row(9);
    RowLook look;
    look.headline = QStringLiteral("482 913");
    look.note = QStringLiteral("Sign-in code");
    plugin.look = std::make_shared<const ListRowLook>(ListRowLook{look, nullptr});
    view->setItems({voice, plugin, row(3)});
    EXPECT_TRUE(view->shownTexts(1).contains(QStringLiteral("482 913")));
    EXPECT_TRUE(view->shownTexts(1).contains(QStringLiteral("Sign-in code")));
    EXPECT_EQ(view->rowElement(1), nullptr) << "drawn by its plugin's look, not as a plain row";

    const QImage image = shot();
    // Counts the pixels of a row that satisfy the test given. The place is moved from the viewport
    // to the window, and each point is multiplied by the pixel ratio, because the shot may have
    // more pixels than the window has points.
    auto count = [&](const QRectF& place, const std::function<bool(const QColor&)>& wanted) {
        int n = 0;
        const QRect area = place.translated(view->viewport()->mapTo(window.get(), QPoint(0, 0))).toRect();
        for (int y = area.top(); y < area.bottom(); ++y)
            for (int x = area.left(); x < area.right(); ++x)
                n += wanted(image.pixelColor(QPoint(x, y) * image.devicePixelRatio())) ? 1 : 0;
        return n;
    };
    const QColor green(0x2f, 0xb3, 0x5a);
    // More than 20 pixels of the exact green, so a stray one does not pass for the mark; the
    // plugin row after it must have none.
    EXPECT_GT(count(view->itemRect(0), [&](const QColor& c) { return c.rgb() == green.rgb(); }), 20)
        << "a live channel shows its green mark";
    EXPECT_EQ(count(view->itemRect(1), [&](const QColor& c) { return c.rgb() == green.rgb(); }), 0);
    const QColor paper = verrin::qcolorOf(tokens()->color(token::paper2));
    // A channel may differ by up to 2, so small rounding in the blending of the card's colour is
    // allowed.
    const auto near = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2
               && std::abs(a.blue() - b.blue()) <= 2;
    };
    EXPECT_GT(count(view->itemRect(1), [&](const QColor& c) { return near(c, paper); }), 1000)
        << "the plugin row's card";
    // In the light look the texts are the dark part of the card, so pixels of low lightness show
    // that they were drawn and not just the card behind them.
    EXPECT_GT(count(view->itemRect(1), [](const QColor& c) { return c.lightness() < 90; }), 50) << "its texts";
}

// What a reader hears of each kind of item: the row's marks in words, the hidden line
// and the voice channel as their own sentences.
struct SpokenCase {
    // The item is given as a function, so it is made inside the running test and not when the
    // table is set up. Name and case are compared by beginning and end, which leaves room between
    // them for parts such as the time; where both are the same text, that is the whole sentence
    // expected.
    const char* name;
    std::function<ListItem()> item;
    QString starts;
    QString ends;
};

// A conversation with the fixed name "Book club", which replaces a name given in the fields, and
// id 7, hence "text 7" at the end of the plain case. The first flag of the state turns selecting
// on and the second says whether this row is selected.
ListItem spokenRow(QVariantMap fields, std::optional<QString> summary = std::nullopt, ConversationRowState state = {})
{
    fields.insert("name", "Book club");
    ListItem item;
    item.key = QStringLiteral("swipe-7");
    item.conversation = ListPhone::record(7, fields);
    item.summary = std::move(summary);
    item.state = state;
    return item;
}

// The number of people decides the rest: with 0 the line says nobody is there and the user is not
// connected, with 1 the user is the one who is in.
ListItem spokenVoice(int present)
{
    ListItem item;
    item.kind = ListItem::Kind::voice;
    item.key = QStringLiteral("voice-r");
    VoiceRowFacts facts;
    facts.room = QStringLiteral("r");
    facts.name = QStringLiteral("Friends");
    facts.present = present;
    facts.subtitle = present ? QStringLiteral("You're in · just you") : QStringLiteral("Nobody here · hop in any time");
    facts.connected = present > 0;
    item.voice = std::make_shared<const VoiceRowFacts>(facts);
    return item;
}

class ListSpokenTable : public ShellFixture, public ::testing::WithParamInterface<SpokenCase> {};

TEST_P(ListSpokenTable, ReadsTheItemAsThePartsSay)
{
    auto* view = new ConversationListView(window.get());
    view->resize(480, 300);
    show();
    // The list holds this one item, so its node is child 0.
    view->setItems({GetParam().item()});
    QAccessibleInterface* row = QAccessible::queryAccessibleInterface(view)->child(0);
    ASSERT_NE(row, nullptr);
    const QString name = row->text(QAccessible::Name);
    EXPECT_TRUE(name.startsWith(GetParam().starts)) << name.toStdString();
    EXPECT_TRUE(name.endsWith(GetParam().ends)) << name.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ListSpokenTable,
    ::testing::Values(
        SpokenCase{"Plain", [] { return spokenRow({}); }, "Book club, ", ", text 7"},
        SpokenCase{"EveryMark",
                   [] {
                       // The map keeps its keys sorted, blocked first, so the spoken order of
                       // encrypted, pinned, muted and blocked comes from the row and not from
                       // these fields.
                       return spokenRow({{"encrypted", true}, {"pinned", true}, {"muted", true}, {"blocked", true}});
                   },
                   "Book club, Encrypted, Pinned, Muted, Blocked, ", ", text 7"},
        SpokenCase{"Summary",
                   [] {
                       // A summary is announced as one before it is read, and the unread state
                       // still comes last.
                       return spokenRow({{"unread", true}}, QString("Lunch moved"));
                   },
                   "Book club, ", ", Summary, Lunch moved, Unread"},
        SpokenCase{"FailedDraft",
                   [] {
                       // Drawn, this row shows only its draft; read aloud it also says that the
                       // message was not sent, as the listener has no other sign of it.
                       return spokenRow({{"error", true}, {"draft", "later"}});
                   },
                   "Book club, ", ", Not sent, Draft: later"},
        SpokenCase{"Selecting",
                   [] {
                       // While selecting, the row says its title and whether it is selected and
                       // leaves out the rest: the pin set here is not read.
                       return spokenRow({{"pinned", true}}, std::nullopt, {true, true});
                   },
                   "Book club, selected", "Book club, selected"},
        SpokenCase{"NotSelected",
                   [] {
                       // Not being selected is said in words too, so silence is not mistaken for
                       // it.
                       return spokenRow({}, std::nullopt, {true, false});
                   },
                   "Book club, not selected", "Book club, not selected"},
        SpokenCase{"HiddenLine",
                   [] {
                       ListItem item;
                       item.kind = ListItem::Kind::hiddenLine;
                       item.key = QStringLiteral("hidden");
                       // The count is what the spoken line starts with.
                       item.count = 3;
                       return item;
                   },
                   "3 hidden by the filter. Show them.", "3 hidden by the filter. Show them."},
        SpokenCase{"VoiceChannelNobodyIn", [] { return spokenVoice(0); }, "Friends, voice channel, nobody in it",
                   "Friends, voice channel, nobody in it"},
        SpokenCase{"VoiceChannelJustYou", [] { return spokenVoice(1); }, "Friends, voice channel, 1 in it",
                   "Friends, voice channel, 1 in it"}),
    NamedBy<&SpokenCase::name>());

TEST_F(ListViewTest, KeysMoveThroughTheRowsPressThemAndOpenTheirMenu)
{
    // Made before the list, so Tab goes from here to the list. It takes the top 10 pixels and the
    // list starts below them.
    auto* before = new QWidget(window.get());
    before->setFocusPolicy(Qt::StrongFocus);
    before->setGeometry(0, 0, 10, 10);
    auto* view = new ConversationListView(window.get());
    view->setGeometry(0, 10, 480, 300);
    show();
    QList<ListItem> items{liveVoice()};
    for (qint64 id = 30; id > 0; --id) items.append(row(id));
    // An item that only takes up 40 of height at the end. It is the last index but must not become
    // the current row.
    ListItem spacer;
    spacer.kind = ListItem::Kind::spacer;
    spacer.key = QStringLiteral("spacer");
    spacer.space = 40;
    items.append(spacer);
    view->setItems(items);
    qint64 opened = 0, menu = 0;
    QString room;
    QObject::connect(view, &ConversationListView::conversationTapped, [&](const Conversation& c) { opened = c.id(); });
    QObject::connect(view, &ConversationListView::menuWanted, [&](const Conversation& c) { menu = c.id(); });
    QObject::connect(view, &ConversationListView::voiceTapped, [&](const QString& r) { room = r; });
    // The focused widget is looked up at each press, as Tab changes it during the test. The events
    // are drained afterwards, so scrolling and focus have settled before the checks.
    auto key = [&](int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(k), mods);
        drainEvents();
    };

    before->setFocus(Qt::OtherFocusReason);
    key(Qt::Key_Tab);
    ASSERT_TRUE(view->hasFocus()) << "Tab reaches the list";
    EXPECT_EQ(view->currentKey(), QStringLiteral("voice-r1")) << "the first row in view is the current one";
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view);
    EXPECT_EQ(list->focusChild(), list->child(0));
    EXPECT_TRUE(list->child(0)->state().focused);
    key(Qt::Key_Return);
    EXPECT_EQ(room, QStringLiteral("r1"));

    // From the voice row to id 30 and then to id 29.
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    EXPECT_EQ(view->currentKey(), QStringLiteral("swipe-29"));
    key(Qt::Key_Space);
    EXPECT_EQ(opened, 29);
    key(Qt::Key_Menu);
    EXPECT_EQ(menu, 29);
    menu = 0;
    // Up goes back from id 29 to id 30, so the menu that opens next belongs to another row than
    // the one before.
    key(Qt::Key_Up);
    key(Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_EQ(menu, 30) << "Shift+F10 opens the menu as the Menu key does";
    key(Qt::Key_F10);
    EXPECT_EQ(view->currentKey(), QStringLiteral("swipe-30")) << "F10 alone is not the list's";

    key(Qt::Key_End);
    EXPECT_EQ(view->currentKey(), QStringLiteral("swipe-1")) << "the spacer is not a stop";
    // Read after the End key, because bringing the row into view has scrolled the list.
    const QRectF last = view->itemRect(view->indexOf(QStringLiteral("swipe-1")));
    EXPECT_GE(last.top(), 0);
    EXPECT_LE(last.bottom(), view->viewport()->height()) << "the current row is brought into view";
    key(Qt::Key_Down);
    EXPECT_EQ(view->currentKey(), QStringLiteral("swipe-1")) << "the end stays the end";
    key(Qt::Key_PageUp);
    const int paged = view->indexOf(view->currentKey());
    // The last conversation is at index 30, so a page up has to land at 28 or above; a single row
    // up would be 29.
    EXPECT_LT(paged, view->indexOf(QStringLiteral("swipe-1")) - 1) << "a page is more than a row";
    // A page must not stop at a row cut off by the top of the view.
    EXPECT_GE(view->itemRect(paged).top(), 0);
    key(Qt::Key_PageDown);
    EXPECT_GT(view->indexOf(view->currentKey()), paged);
    key(Qt::Key_Home);
    EXPECT_EQ(view->currentKey(), QStringLiteral("voice-r1"));
    EXPECT_EQ(view->itemRect(0).top(), 0);

    // The kit's focus ring is drawn around the current row while the list has the focus.
    const QImage ringed = shot();
    // Focus moves on while the current row and the scroll place stay as they were, so the ring is
    // what should differ between the two shots.
    key(Qt::Key_Tab);
    EXPECT_FALSE(view->hasFocus()) << "Tab leaves the list";
    const QImage plain = shot();
    const QRect area = view->itemRect(0).toRect().translated(view->viewport()->mapTo(window.get(), QPoint(0, 0)));
    int changed = 0;
    for (int y = area.top(); y < area.bottom(); ++y)
        for (int x = area.left(); x < area.right(); ++x) {
            const QPoint at = QPoint(x, y) * ringed.devicePixelRatio();
            changed += ringed.pixelColor(at) != plain.pixelColor(at) ? 1 : 0;
        }
    // More than 400 points have to differ, so a small mark that changed somewhere in the row is
    // not taken for a ring.
    EXPECT_GT(changed, 400) << "the ring goes round the row";
}

TEST_F(ListViewTest, ALongPressOpensTheRowsMenuAndTapsNothing)
{
    auto* view = new ConversationListView(window.get());
    view->resize(480, 400);
    show();
    view->setItems({row(3), row(2)});
    qint64 opened = 0, menu = 0;
    QObject::connect(view, &ConversationListView::conversationTapped, [&](const Conversation& c) { opened = c.id(); });
    QObject::connect(view, &ConversationListView::menuWanted, [&](const Conversation& c) { menu = c.id(); });
    const QPoint at = view->itemRect(1).center().toPoint();
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, at);
    // One millisecond short of the long press nothing may open; the single millisecond after it
    // completes the time, and the menu has to come then, with the button still down.
    clock.advance(ConversationListView::kLongPressMs - 1);
    drainEvents();
    EXPECT_EQ(menu, 0);
    clock.advance(1);
    drainEvents();
    EXPECT_EQ(menu, 2);
    // The release ends a press that has already opened the menu, so it must not open the
    // conversation too.
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(opened, 0) << "the press held is no tap";

    // The long press must leave nothing behind that would swallow the next short one.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(opened, 2) << "a short press still opens";
}

// Runs the whole screen against faked calls. As a member of the derived class, the fake is made
// after the ShellFixture part and destroyed before it.
class ListScreenTest : public ShellFixture {
protected:
    UsingFakeCalls calls;
};

TEST_F(ListScreenTest, ShowsLoadingThenTheRowsThenFiltersBySearch)
{
    ListPhone::serve(*calls, 300);
    // Only the next call is held; the pages after it are answered by what serve() set up.
    calls->next("conversationsPage").hold();
    auto* screen = new ConversationsScreen({}, window.get());
    screen->resize(480, 640);
    show();
    EXPECT_EQ(screen->bodyShown(), QStringLiteral("loading"));
    QVariantList first;
    for (int id = 300; id > 260; --id) first.append(ListPhone::conversation(id));
    // Offset 40 in "next" tells the state that more is to come, so it goes on reading by itself
    // until an answer has no "next".
    calls->last("conversationsPage")->answer(QVariantMap{{"items", first}, {"next", 40}});
    waitUntil([&] { return !screen->state()->loading(); });
    EXPECT_EQ(screen->bodyShown(), QStringLiteral("rows"));
    // The 300 conversations and the item that closes the list.
    EXPECT_EQ(screen->list()->count(), 300 + 1);
    EXPECT_EQ(screen->list()->lastUpdate().removed, 1)
        << "older pages only add rows; the line saying they are coming goes";
    screen->state()->setQuery(QStringLiteral("text 299"));
    // One conversation matches, and the closing item stays.
    EXPECT_EQ(screen->list()->count(), 2);
    screen->state()->setQuery(QStringLiteral("zebra"));
    // With no match the screen changes to its empty page rather than showing a list with just its
    // end.
    EXPECT_EQ(screen->bodyShown(), QStringLiteral("empty"));
}

// Pages that come in within one frame reach the list as one update: it is not sorted, filtered
// and compared again for each of them.
TEST_F(ListScreenTest, PagesArrivingWithinAFrameMakeOneUpdate)
{
    ListPhone::serve(*calls, 600);
    // The first two pages wait for the test, so the first is seen before any older one comes.
    calls->next("conversationsPage").hold();
    // Two holds in a row take one call each: the first page and the older page after it.
    calls->next("conversationsPage").hold();
    auto* screen = new ConversationsScreen({}, window.get());
    screen->resize(480, 640);
    show();
    QVariantList first;
    for (int id = 600; id > 560; --id) first.append(ListPhone::conversation(id));
    calls->last("conversationsPage")->answer(QVariantMap{{"items", first}, {"next", 40}});
    waitUntil([&] { return screen->list()->count() > 1; });
    // 40 rows, the line for older ones and the closing item.
    EXPECT_EQ(screen->list()->lastUpdate().inserted, 40 + 2) << "the first page shows at once, with its older line";

    // The clock stands still: the older pages fall within the first page's frame.
    waitUntil([&] { return calls->count("conversationsPage") == 2; });
    QVariantList second;
    for (int id = 560; id > 520; --id) second.append(ListPhone::conversation(id));
    calls->last("conversationsPage")->answer(QVariantMap{{"items", second}, {"next", 80}});
    waitUntil([&] { return !screen->state()->loading(); });
    EXPECT_EQ(screen->list()->count(), 600 + 1);
    // 600 - 40 = 560 rows go in and the older line goes out. Had the list been updated page by
    // page, the last update would count fewer rows.
    EXPECT_EQ(screen->list()->lastUpdate(), (ListUpdate{560, 1, 0, 0})) << "one update took them all in";
}

// A list of thousands shows the pages taken in within a frame while older ones are still coming,
// what the user does shows at once, and nothing is left due once it stands still.
TEST_F(ListScreenTest, AListOfThousandsShowsItsPagesAsTheyComeAndWhatTheUserDidAtOnce)
{
    constexpr int kThousands = 3000;
    // The offset by which the last page is told from the others. It has to be an offset at which a
    // page really starts, or the wait for that call would not end.
    constexpr qint64 kLastPage = 2790;
    calls->on("archivedCount").answer(qint64(0));
    // Unlike next(), this holds all calls of the kind, so the test decides when each page comes.
    calls->on("conversationsPage").hold();
    auto* screen = new ConversationsScreen({}, window.get());
    screen->resize(480, 640);
    show();
    // Answers a call as the phone would, newest first: offset 0 starts at id 3000 and offset 2790
    // at id 210. The end is cut to the 3000 there are, and "next" is left out once nothing
    // remains, which ends the reading.
    const auto page = [](const FakeCalls::Call& call) {
        const qint64 offset = call.arg("offset").toLongLong();
        const qint64 limit = call.arg("limit").toLongLong();
        QVariantList items;
        for (qint64 i = offset; i < qMin<qint64>(kThousands, offset + limit); ++i)
            items.append(ListPhone::conversation(kThousands - i));
        QVariantMap answer{{"items", items}};
        if (offset + limit < kThousands) answer.insert("next", offset + limit);
        return answer;
    };
    // Every page but the last comes.
    const auto answered = [&] {
        bool any = false;
        for (const FakeCalls::CallPtr& call : calls->waiting())
            if (call->arg("offset").toLongLong() != kLastPage) {
                call->answer(page(*call));
                any = true;
            }
        return any;
    };
    // The condition does the answering itself each time it is tried, and holds once the last page
    // is the only call left.
    waitUntil(
        [&] {
            answered();
            return calls->count("conversationsPage") > 1 && calls->waiting().size() == 1
                   && calls->waiting().first()->arg("offset").toLongLong() == kLastPage;
        },
        10000, "every page but the last");
    // The pages came while the clock stood still, so the update that shows them is due with the
    // next frame.
    clock.advance(verrin::kFrameMs);
    // The rows before offset 2790, the line for older ones and the closing item: 2792.
    waitUntil([&] { return screen->list()->count() == int(kLastPage) + 2; }, 10000, "the pages that came, shown");
    EXPECT_TRUE(screen->state()->loading());

    const FakeCalls::CallPtr last = calls->waiting().first();
    last->answer(page(*last));
    waitUntil([&] { return !screen->state()->loading() && screen->list()->count() == kThousands + 1; }, 10000,
              "the last page shown");
    // Counted right after the call, without advancing the clock: a search does not wait for a
    // frame as the pages do.
    screen->state()->setQuery(QStringLiteral("text 2999"));
    EXPECT_EQ(screen->list()->count(), 2) << "the search's one row and the list's end";
    screen->state()->setQuery(QString());
    EXPECT_EQ(screen->list()->count(), kThousands + 1);
    // Gives timers that are still set the time to run out, so the count below finds only those
    // that would go on setting themselves again.
    clock.advance(2000);
    settle();
    EXPECT_EQ(clock.pendingTimers(), 0) << "no frame or timer is due while nothing moves";
}

TEST_F(ListScreenTest, AListAtRestAsksForNoFrames)
{
    ListPhone::serve(*calls, 300);
    auto* screen = new ConversationsScreen({}, window.get());
    screen->resize(480, 640);
    show();
    waitUntil([&] { return !screen->state()->loading(); });
    settle();
    EXPECT_EQ(screen->bodyShown(), QStringLiteral("rows"));
    auto* spinner = screen->findChild<VelanSpinner*>();
    // findChild also finds hidden widgets, so the spinner can be checked for standing still and
    // not just for being out of sight.
    ASSERT_NE(spinner, nullptr) << "the first load's spinner stays, hidden";
    EXPECT_FALSE(spinner->isVisible());
    EXPECT_FALSE(spinner->isTurning());
    EXPECT_EQ(clock.pendingTimers(), 0) << "no frame or timer is due while nothing moves";
}

// The line that says older conversations are coming turns its spinner; once they came nothing is left turning.
TEST_F(ListScreenTest, TheLineOfOlderConversationsTurnsItsSpinner)
{
    ListPhone::serve(*calls, 6);
    calls->next("conversationsPage").hold();
    // The second hold keeps the older page away, and with it the line and its spinner on screen.
    calls->next("conversationsPage").hold();
    auto* screen = new ConversationsScreen({}, window.get());
    screen->resize(480, 640);
    show();
    QVariantList first;
    for (int id = 6; id > 3; --id) first.append(ListPhone::conversation(id));
    calls->last("conversationsPage")->answer(QVariantMap{{"items", first}, {"next", 3}});
    waitUntil([&] { return screen->list()->indexOf(QStringLiteral("older")) >= 0; });
    ConversationListView* list = screen->list();
    const int older = list->indexOf(QStringLiteral("older"));
    EXPECT_EQ(list->shownTexts(older), QStringList{"Loading older conversations…"});
    const QRect line = list->itemRect(older).toAlignedRect().translated(
        list->viewport()->mapTo(window.get(), QPoint()));
    // If the line lay partly outside the window, the pictures compared below would not hold all of
    // it.
    ASSERT_TRUE(QRect(QPoint(), window->size()).contains(line));
    const QImage before = shot().copy(line);
    // Lets frames pass between the two shots, as the spinner turns with the clock and would look
    // the same at one instant.
    frames(12);
    const QImage after = shot().copy(line);
    EXPECT_NE(before, after) << "the spinner turns";

    waitUntil([&] { return calls->count("conversationsPage") == 2 && !calls->waiting().isEmpty(); });
    QVariantList rest;
    for (int id = 3; id > 0; --id) rest.append(ListPhone::conversation(id));
    // No "next" in the answer, so this page is the last and the line has to go.
    calls->last("conversationsPage")->answer(QVariantMap{{"items", rest}});
    waitUntil([&] { return !screen->state()->loading(); });
    settle();
    EXPECT_EQ(list->indexOf(QStringLiteral("older")), -1);
    EXPECT_EQ(clock.pendingTimers(), 0) << "no spinner turns once the line went";
}

// A read that takes long shows the kit's looping bar under the header, running along its slot.
TEST_F(ListScreenTest, ASlowReadShowsTheLoopingBar)
{
    ListPhone::serve(*calls, 3);
    auto* screen = new ConversationsScreen({}, window.get());
    screen->resize(480, 640);
    show();
    waitUntil([&] { return !screen->state()->loading(); });
    calls->next("conversationsPage").hold();
    // Starts the reading without waiting for it; its call is held, so waiting here would not end.
    spawn(screen->state()->load());
    // The bar comes only after a delay, so a quick read shows none. A little more than the delay
    // is let pass.
    clock.advance(ConversationListState::kSpinnerDelayMs + 20);
    drainEvents();
    auto* bar = screen->findChild<verrin::VerrinProgressBar*>();
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->label(), QStringLiteral("Loading your conversations"));
    EXPECT_TRUE(bar->isLooping());
    EXPECT_EQ(bar->height(), 3);
    // The bar's place in the window, so both shots are cut to the bar alone and nothing else that
    // moves can make them differ.
    const QRect slot(bar->mapTo(window.get(), QPoint()), bar->size());
    const QImage before = shot().copy(slot);
    frames(20);
    const QImage after = shot().copy(slot);
    EXPECT_NE(before, after) << "the bar's segment runs along the slot";

    calls->last("conversationsPage")->answer(QVariantMap{{"items", QVariantList{ListPhone::conversation(1)}}});
    waitUntil([&] { return !screen->state()->loading(); });
    drainEvents();
    EXPECT_FALSE(bar->isVisible());
}

TEST_F(ListScreenTest, AFirstFailureShowsTheFailurePageAndTryAgainReads)
{
    calls->on("archivedCount").answer(qint64(0));
    // Fails one call only: the first read meets it, and the next one gets what serve() has set up.
    calls->next("conversationsPage").fail(LinkDown(QStringLiteral("The phone is away.")));
    ListPhone::serve(*calls, 2);
    auto* screen = new ConversationsScreen({}, window.get());
    show();
    waitUntil([&] { return !screen->state()->loading(); });
    EXPECT_EQ(screen->bodyShown(), QStringLiteral("failed"));
    // Reads again as a retry would and waits for the end of it, so the page shown can be checked
    // straight away.
    runTask(screen->state()->load());
    EXPECT_EQ(screen->bodyShown(), QStringLiteral("rows"));
}

}  // namespace
}  // namespace velan::test
