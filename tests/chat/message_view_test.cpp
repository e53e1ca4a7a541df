/*
 * Checks the message list by showing it in a test window and reading back pixels, rectangles,
 * signals and accessible nodes. A test builds ThreadRow values from variant maps, newest first,
 * hands them to the view through showRows, and compares the result with a ThreadLook made from the
 * view's own inputs and width. Picture bytes come from an in-memory store whose futures are
 * complete when handed out, so a test waits for the decoding and then drains events before it
 * measures. A bubble's rectangles are relative to its row, so inView has to move them by the row's
 * position before they are compared with a shot or clicked. Time-based behaviour such as long
 * presses, fades and the spinner runs on the test clock and moves when a test advances it.
 */
#include "chat/view/message_pictures.h"
#include "chat/view/message_view.h"
#include "chat/view/picture_viewer.h"
#include "shell/ui/common/icon_tap.h"

#include "message_view_fixture.h"
#include "fake_calls.h"
#include "fake_clock.h"
#include "test_images.h"
#include "test_names.h"
#include "velan/freed_memory.h"

#include <QAccessible>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextBoundaryFinder>

using namespace velan;
using namespace velan::test;

namespace {

// Parts the tests hand over: bytes by part id; an id without bytes answers none.
class ViewParts {
public:
    // Looked up at the moment of a fetch, so the bytes have to be inserted before the rows that
    // ask for them are shown.
    QHash<qint64, QByteArray> bytes;
    // Counts every request, also those answered with nothing. Tests compare it before and after a
    // step to tell a picture kept in memory from one read again.
    int fetches = 0;

    // The returned function points back at this object and reads its map on each call, so the
    // object has to outlive any MessagePictures made from it.
    MessagePictures::Fetch fetch()
    {
        return [this](qint64 part) {
            ++fetches;
            // Completed before its future is returned, so the fetch itself adds no waiting; what a
            // test still waits for is the decoding.
            Completer<std::optional<QByteArray>> done;
            if (bytes.contains(part)) {
                done.complete(std::optional<QByteArray>(bytes.value(part)));
            } else {
                // An empty optional says there are no bytes at all, which is a different answer
                // from bytes that turn out not to be a picture.
                done.complete(std::optional<QByteArray>());
            }
            return done.future();
        };
    }
};

// The date rises by 1000 with each id, so id 2 gets 1700000002000 and a higher id is the newer
// message. Lists of rows are therefore written from the highest id down.
QVariantMap viewMessage(qint64 id, bool mine, const QString& body, QVariantMap extra = {})
{
    QVariantMap m{{"id", id}, {"kind", "sms"}, {"address", "+15550101"}, {"body", body},
                  {"date", qint64(1'700'000'000'000) + id * 1000}, {"outgoing", mine}};
    // Inserting a map replaces values under keys that are already there. This is how viewPicture
    // turns the kind from "sms" into "mms" and how a test could override any other default.
    m.insert(extra);
    return m;
}

// The key is taken from the message itself: kind "sms" with id 1 is found again as "sms:1". With
// both defaults the bubble is a run of its own, first and last at once.
ThreadRow viewBubble(const QVariantMap& map, bool first = true, bool last = true)
{
    ThreadRow row;
    row.kind = ThreadRow::Kind::bubble;
    row.message = Message::from(map);
    row.key = row.message->key();
    row.first = first;
    row.last = last;
    return row;
}

// Passed to the view as the fill of my bubbles, so the pixel checks compare with a colour the test
// chose and not with one read back from the view.
const QColor kViewBlue(0x0A, 0x84, 0xFF);

// Whether a colour is within a few steps of another.
bool viewNear(const QColor& a, const QColor& b, int slack = 6)
{
    // Each channel is judged on its own and alpha is ignored. With the default slack of 6, (10,
    // 132, 255) matches (16, 126, 255), but a single channel that is 7 off fails.
    return std::abs(a.red() - b.red()) <= slack && std::abs(a.green() - b.green()) <= slack
           && std::abs(a.blue() - b.blue()) <= slack;
}

// googletest makes a new fixture for each test, so the window, the view, the store and its
// counters start afresh and no test depends on another's rows.
class MessageViewTest : public MessageViewFixture {
protected:
    MessageViewTest()
    {
        QPalette palette = window->palette();
        // A strong green makes the bare window recognisable in a shot. The pill and plugin tests
        // compare with the same 0x30, 0xA0, 0x30 written out again, so a change here has to be
        // made there too.
        palette.setColor(QPalette::Window, QColor(0x30, 0xA0, 0x30));
        window->setPalette(palette);
        window->setAutoFillBackground(true);
        // Made before the view, which receives a plain pointer. The unique_ptr stays the owner of
        // the store, while the window, as the view's parent, owns the view.
        pictures = std::make_unique<MessagePictures>(parts.fetch());
        view = new MessageView(window.get(), pictures.get());
        // No layout manages the view, so its geometry is set by hand. Tests that resize the window
        // have to repeat this line to give the view its new width.
        view->setGeometry(window->rect());
        ThreadLookInputs inputs;
        // Only my paint is fixed here. The colours of their bubbles and of failed ones are read
        // from look(), which is computed from the same inputs.
        inputs.mine = BubblePaint{kViewBlue, Qt::white};
        view->setLookInputs(inputs);
    }


    // A rectangle of an element in the viewport's coordinates.
    QRectF inView(const QString& key, const QRectF& rect) { return rect.translated(view->rowRect(key).topLeft()); }

    // A test scripts an answer with on(...).answer(...) before the tap that leads to the call, and
    // reads the recorded calls with their arguments afterwards through callsTo.
    UsingFakeCalls calls;
    ViewParts parts;
    // Declared after parts, so it is destroyed first: the fetch function it was given still points
    // at parts.
    std::unique_ptr<MessagePictures> pictures;
};


// ---- Bubbles as a person sees them

TEST_F(MessageViewTest, MineStandsRightInMyColourTheirsLeftInTheirs)
{
    showRows({viewBubble(viewMessage(2, true, "mine")), viewBubble(viewMessage(1, false, "theirs"))});
    const QImage shot = viewShot();
    const QRectF mine = inView("sms:2", bubble("sms:2")->contentRect());
    const QRectF theirs = inView("sms:1", bubble("sms:1")->contentRect());
    EXPECT_GT(mine.center().x(), view->viewport()->width() / 2.0);
    EXPECT_LT(theirs.center().x(), view->viewport()->width() / 2.0);
    // Three pixels in at half height is past the soft edge, away from the rounded corners and
    // still before the text begins, so the sample is plain fill.
    EXPECT_TRUE(viewNear(shot.pixelColor(QPoint(int(mine.left()) + 3, int(mine.center().y()))), kViewBlue));
    EXPECT_TRUE(viewNear(shot.pixelColor(QPoint(int(theirs.left()) + 3, int(theirs.center().y()))),
                         look().theirsFill));
    // The newest row stands at the bottom of the list.
    EXPECT_GT(mine.top(), theirs.top());
    EXPECT_TRUE(view->atBottom());
}

// The expected corners follow from the place in the run: the joined top corner is small unless the
// bubble is the first, and the joined bottom corner is small unless it is the last. A "first"
// bubble thus has a large top and a small bottom.
struct RunCase {
    const char* name;
    bool first;
    bool last;
    bool topJoined;     // the top corner on the joined side is small
    bool bottomJoined;  // the bottom corner on the joined side is small
};

class MessageViewRuns : public MessageViewTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(MessageViewRuns, JoinedSideCornersFollowThePlaceInTheRun)
{
    const RunCase c = GetParam();
    // Both sides are shown one after the other under the same key, so the view also has to repaint
    // a known row whose side changed.
    for (const bool mine : {true, false}) {
        showRows({viewBubble(viewMessage(1, mine, "a run"), c.first, c.last)});
        const QImage shot = viewShot();
        const QRectF box = inView("sms:1", bubble("sms:1")->contentRect());
        // The joined side is the right for mine and the left for theirs; the other side is always large.
        // Pixels 2.5 in from a corner: inside a small corner, outside a large one.
        const int left = int(box.left()) + 2;
        // The samples are pixels whose centre lies 2.5 from the edge. A left edge at 12 gives
        // pixel 14 with its centre at 14.5; a right edge at 300 gives pixel 297 with its centre at
        // 297.5. QRectF::right() is the true edge, so no extra one is taken off as with QRect.
        const int right = int(std::ceil(box.right())) - 3;
        const int top = int(box.top()) + 2;
        const int bottom = int(std::ceil(box.bottom())) - 3;
        const int joinedX = mine ? right : left;
        const int otherX = mine ? left : right;
        const QColor fill = mine ? kViewBlue : look().theirsFill;
        // The slack is wider than the default because a pixel this close to a small corner can
        // still carry a trace of the blended edge.
        auto filled = [&](int x, int y) { return viewNear(shot.pixelColor(QPoint(x, y)), fill, 10); };
        EXPECT_EQ(filled(joinedX, top), c.topJoined) << (mine ? "mine" : "theirs");
        EXPECT_EQ(filled(joinedX, bottom), c.bottomJoined) << (mine ? "mine" : "theirs");
        EXPECT_FALSE(filled(otherX, top));
        EXPECT_FALSE(filled(otherX, bottom));
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, MessageViewRuns,
                         ::testing::Values(RunCase{"alone", true, true, false, false},
                                           RunCase{"first", true, false, false, true},
                                           RunCase{"middle", false, false, true, true},
                                           RunCase{"last", false, true, true, false}),
                         NamedBy<&RunCase::name>());

TEST_F(MessageViewTest, FailedMessageIsTintedRedAndATapRetriesIt)
{
    // The failed state belongs to the message, while retry and the status text belong to the row.
    // All three are set so that the row looks failed, answers a tap and has a status line to tap.
    ThreadRow row = viewBubble(viewMessage(1, true, "did not go", {{"state", "failed"}}));
    row.retry = true;
    row.status = QStringLiteral("Not sent · Tap to try again");
    showRows({row});
    const QImage shot = viewShot();
    const QRectF box = inView("sms:1", bubble("sms:1")->contentRect());
    const QColor fill = shot.pixelColor(QPoint(int(box.left()) + 3, int(box.center().y())));
    EXPECT_TRUE(viewNear(fill, look().failedFill));
    // Comparing with look().failedFill alone would pass for any colour the look names, so this
    // also pins the tint to the red side.
    EXPECT_GT(fill.red(), fill.blue());

    QSignalSpy retries(view, &MessageView::retryWanted);
    click(box.center());
    ASSERT_EQ(retries.size(), 1);
    EXPECT_EQ(retries[0][0].toString(), "sms:1");
    // The status line retries too, and it is drawn in red.
    const ThreadHit status = view->hitAt(QPointF(box.right() - 4, box.bottom() + 8));
    // The point lies below the bubble and near its right edge, where the status line of a message
    // of mine ends. The test stops here on any other hit, since the second click would then prove
    // nothing about the status line.
    ASSERT_EQ(status.kind, ThreadHit::status);
    click(QPointF(box.right() - 4, box.bottom() + 8));
    // The spy has been counting since the first click, so two means one retry from the bubble and
    // one from the line.
    EXPECT_EQ(retries.size(), 2);
}

TEST_F(MessageViewTest, InvisibleInkIsBlurredUntilRevealedAndATapRevealsRatherThanRetries)
{
    // The row is failed and hidden at the same time, so a tap has two possible meanings and the
    // test can show which of them wins.
    ThreadRow hidden = viewBubble(viewMessage(1, true, "a secret (sent with Invisible Ink)", {{"state", "failed"}}));
    hidden.retry = true;
    hidden.inkHidden = true;
    showRows({hidden});
    ASSERT_TRUE(bubble("sms:1")->inkHidden());
    const QRectF box = inView("sms:1", bubble("sms:1")->contentRect());
    const QImage covered = viewShot();
    // Asked after a shot has been taken, when the covered bubble has been painted at least once.
    EXPECT_TRUE(bubble("sms:1")->coverCached());

    // A copy that differs in the one flag, so any difference between the two shots comes from the
    // cover.
    ThreadRow shown = hidden;
    shown.inkHidden = false;
    view->setRows({shown});
    const QImage open = viewShot();
    // The crisp edge of the bubble is soft under the cover.
    const QPoint edge(int(box.center().x()), int(box.top()) + 1);
    // The box was measured while the ink was hidden and serves both shots, which also relies on
    // the bubble keeping its place when it is revealed.
    EXPECT_TRUE(viewNear(open.pixelColor(edge), look().failedFill));
    EXPECT_FALSE(viewNear(covered.pixelColor(edge), look().failedFill));

    // Covered again before the click, because the shot above left the row revealed. The spies are
    // made after this, so they count the click alone.
    view->setRows({hidden});
    QSignalSpy reveals(view, &MessageView::revealWanted);
    QSignalSpy retries(view, &MessageView::retryWanted);
    click(box.center());
    EXPECT_EQ(reveals.size(), 1);
    EXPECT_EQ(retries.size(), 0);
}

TEST_F(MessageViewTest, EditedLabelShowsUnderTheBubbleAndATapAsksForTheOriginal)
{
    ThreadRow row = viewBubble(viewMessage(1, true, "fixed"));
    row.edited = QStringLiteral("Edited");
    showRows({row});
    const QRectF box = inView("sms:1", bubble("sms:1")->contentRect());
    const QPointF label(box.right() - 6, box.bottom() + 6);
    // The label of a message of mine ends at the bubble's right edge, so a point 6 in from it and
    // 6 below the bubble falls on the label and not on the bubble.
    ASSERT_EQ(view->hitAt(label).kind, ThreadHit::edited);
    // Some of the label's ink is there.
    const QImage shot = viewShot();
    bool ink = false;
    for (int x = int(box.right()) - 40; x < int(box.right()); ++x)
        ink = ink || shot.pixelColor(x, int(label.y())).lightness() < 200;
    EXPECT_TRUE(ink);
    QSignalSpy originals(view, &MessageView::originalWanted);
    click(label);
    EXPECT_EQ(originals.size(), 1);
}

TEST_F(MessageViewTest, BigEmojiHaveNoBubbleAndFourAreAnOrdinaryBubble)
{
    // One visible heart is two QChars, the sign and its variation selector. The counts expected
    // below are of visible characters: two hearts are four QChars and still give 2.
    const QString heart = QStringLiteral("\u2764\uFE0F");
    showRows({viewBubble(viewMessage(3, false, heart + heart + heart + heart)), viewBubble(viewMessage(2, false, heart)),
              viewBubble(viewMessage(1, false, heart + heart))});
    EXPECT_EQ(bubble("sms:2")->bigEmoji(), 1);
    EXPECT_EQ(bubble("sms:1")->bigEmoji(), 2);
    EXPECT_EQ(bubble("sms:3")->bigEmoji(), 0);
    // One emoji alone is drawn larger than two, which the height shows without naming a font size.
    EXPECT_GT(bubble("sms:2")->contentRect().height(), bubble("sms:1")->contentRect().height());
    // Without the preference, one emoji is an ordinary bubble.
    ThreadLookInputs inputs = view->lookInputs();
    // The rows are not set again: changing the look inputs has to make the view judge the rows it
    // already shows. The bubble is looked up afresh afterwards, as its element may have been
    // replaced.
    inputs.bigEmoji = false;
    view->setLookInputs(inputs);
    EXPECT_EQ(bubble("sms:2")->bigEmoji(), 0);
}

// ---- Links

TEST_F(MessageViewTest, LinkIsFoundWithoutItsFullStopAndATapOpensIt)
{
    // The scripted answer false means the link could not be opened, which is what leads to the
    // toast awaited at the end.
    calls->on("openLink").answer(false);
    showRows({viewBubble(viewMessage(1, false, "Look at https://example.com/a. Nice"))});
    const BubbleElement* b = bubble("sms:1");
    ASSERT_EQ(b->text().links().size(), 1);
    EXPECT_EQ(b->text().links()[0].url(), "https://example.com/a");
    EXPECT_EQ(b->text().linkLabels(), QStringList{"Link: https://example.com/a"});

    // Find a point on the link and one on the plain words before it.
    const QRectF box = inView("sms:1", b->contentRect());
    // Where the link stands depends on the font and on the wrapping, so it is searched for on a
    // grid of 2 by 3 pixels. Both loops test !onLink and end at the first hit.
    std::optional<QPointF> onLink;
    for (double y = box.top() + 2; y < box.bottom() - 2 && !onLink; y += 3) {
        for (double x = box.left(); x < box.right() && !onLink; x += 2) {
            if (view->hitAt(QPointF(x, y)).kind == ThreadHit::link) onLink = QPointF(x, y);
        }
    }
    // Has to stop the test, since reading an empty optional further down would be undefined
    // behaviour.
    ASSERT_TRUE(onLink);
    // "Look" opens the text: no link there.
    EXPECT_EQ(view->hitAt(QPointF(box.left() + look().padX + 6, box.top() + look().padY + 4)).kind,
              ThreadHit::content);

    QSignalSpy links(view, &MessageView::linkTapped);
    QSignalSpy toasts(view, &MessageView::toastWanted);
    click(*onLink);
    ASSERT_EQ(links.size(), 1);
    EXPECT_EQ(links[0][0].toString(), "https://example.com/a");
    // The signal for the tap is there right after the click, but the toast depends on the answer
    // of the call and so has to be waited for.
    waitUntil([&] { return toasts.size() == 1; });
    EXPECT_EQ(toasts[0][0].toString(), "Couldn't open that link");
    ASSERT_EQ(calls->callsTo("openLink").size(), 1);
    EXPECT_EQ(calls->callsTo("openLink")[0]->arg("url").toString(), "https://example.com/a");
}

TEST_F(MessageViewTest, TextWithoutLinksHasNothingToTapAndTextLayoutsAreKept)
{
    showRows({viewBubble(viewMessage(1, false, "just words here"))});
    const BubbleElement* b = bubble("sms:1");
    EXPECT_TRUE(b->text().links().isEmpty());
    const QRectF box = inView("sms:1", b->contentRect());
    for (double x = box.left() + 2; x < box.right() - 2; x += 3)
        EXPECT_NE(view->hitAt(QPointF(x, box.center().y())).kind, ThreadHit::link);
    // The counter belongs to this text. The steps below compare with it, first for no change and
    // then for exactly one more.
    const int layouts = b->text().layouts();
    // The same rows again and a repaint do not lay the text out again; a new width does.
    view->setRows({viewBubble(viewMessage(1, false, "just words here"))});
    viewShot();
    EXPECT_EQ(bubble("sms:1")->text().layouts(), layouts);
    // The same address means that equal rows keep their element, and with it the finished text
    // layout.
    EXPECT_EQ(bubble("sms:1"), b);
    window->resize(300, 300);
    view->setGeometry(window->rect());
    drainEvents();
    // One more and not two, although both the window and the view were resized: a new width costs
    // a single layout.
    EXPECT_EQ(bubble("sms:1")->text().layouts(), layouts + 1);
    // A changed text finds its links again.
    view->setRows({viewBubble(viewMessage(1, false, "now www.example.org"))});
    // An address without a scheme counts as a link too, and the links found for the old text do
    // not linger.
    EXPECT_EQ(bubble("sms:1")->text().links().size(), 1);
}

// ---- Reactions

struct ChipCase {
    const char* name;
    QStringList emoji;
    QString shown;
    // Holds no value when the chip shows no number. In the cases below a number appears when the
    // total exceeds the distinct emoji: five hearts are 5 against 1 and show 5, six different ones
    // are 6 against 6 and show none.
    std::optional<int> count;
    QString label;
};

class ReactionChipCases : public ::testing::TestWithParam<ChipCase> {};

TEST_P(ReactionChipCases, ChipShowsDistinctEmojiAndTheTotal)
{
    const ChipCase c = GetParam();
    QList<Reaction> reactions;
    // All reactions carry the same address, so the total has to count reactions and not the people
    // behind them.
    for (const QString& e : c.emoji) reactions.append(Reaction{e, "+1555", {}});
    const ReactionChipText chip = ReactionChipText::of(reactions);
    EXPECT_EQ(chip.emoji, c.shown);
    EXPECT_EQ(chip.count, c.count);
    EXPECT_EQ(chip.label, c.label);
}

const QString kHeart = QStringLiteral("\u2764\uFE0F");
// Lies outside the 16-bit range and takes a pair of QChars, which fromUcs4 makes from the single
// code point.
const QString kUp = QString::fromUcs4(U"\U0001F44D");

// In the case of six, the chip stops after four emoji while its label still names all of them, so
// a reader of the label loses nothing.
INSTANTIATE_TEST_SUITE_P(
    Chips, ReactionChipCases,
    ::testing::Values(
        ChipCase{"fiveHearts", {kHeart, kHeart, kHeart, kHeart, kHeart}, kHeart, 5, "5 reactions: " + kHeart},
        ChipCase{"sixDifferent", {"a", "b", "c", "d", "e", "f"}, "a b c d", std::nullopt, "6 reactions: a b c d e f"},
        ChipCase{"one", {kUp}, kUp, std::nullopt, "1 reaction: " + kUp},
        ChipCase{"threeHeartsAndAThumb", {kHeart, kHeart, kHeart, kUp}, kHeart + " " + kUp, 4,
                 "4 reactions: " + kHeart + " " + kUp}),
    NamedBy<&ChipCase::name>());

TEST_F(MessageViewTest, ChipSitsUnderTheBubbleAndATapOpensTheReactions)
{
    ThreadRow mine = viewBubble(viewMessage(2, true, "mine"));
    mine.reactions = {Reaction{kHeart, "+1555", {}}};
    ThreadRow theirs = viewBubble(viewMessage(1, false, "theirs"));
    // Two equal emoji with empty addresses still count as two reactions, and the chip has to
    // appear without a sender.
    theirs.reactions = {Reaction{kUp, "", {}}, Reaction{kUp, "", {}}};
    showRows({mine, theirs});
    for (const char* key : {"sms:2", "sms:1"}) {
        const BubbleElement* b = bubble(key);
        const QRectF chip = inView(key, b->chipRect());
        const QRectF box = inView(key, b->contentRect());
        ASSERT_FALSE(chip.isEmpty()) << key;
        // One pixel of overlap is allowed, since the chip may touch the bubble's lower edge.
        EXPECT_GT(chip.top(), box.bottom() - 1) << key;
        EXPECT_EQ(view->hitAt(chip.center()).kind, ThreadHit::chip) << key;
    }
    // Mine is held in from the left, theirs from the right.
    EXPECT_NEAR(bubble("sms:2")->chipRect().left() - bubble("sms:2")->contentRect().left(), look().space2, 0.5);
    // Both rectangles are relative to the same row, so they can be compared as they are; the click
    // below is in the viewport and needs inView.
    EXPECT_NEAR(bubble("sms:1")->contentRect().right() - bubble("sms:1")->chipRect().right(), look().space2, 0.5);

    QSignalSpy taps(view, &MessageView::reactionsTapped);
    click(inView("sms:1", bubble("sms:1")->chipRect()).center());
    ASSERT_EQ(taps.size(), 1);
    EXPECT_EQ(taps[0][0].toString(), "sms:1");
}

TEST_F(MessageViewTest, QuickReactionRowRingsMineAndSaysWhatATapDoes)
{
    // The list passed in holds the reactions that are already mine. The heart is the first quick
    // reaction, so index 0 wears the ring and offers removal while index 1 offers adding.
    auto* row = new ReactionRow({kHeart}, window.get());
    // The row is a plain child of the window without a layout, so it has to be given its size
    // before it can be grabbed or clicked.
    row->resize(row->sizeHint());
    show();
    ASSERT_EQ(quickReactions().size(), 11);
    EXPECT_EQ(quickReactions()[0], kHeart);
    EXPECT_TRUE(row->ringed(0));
    EXPECT_FALSE(row->ringed(1));
    EXPECT_EQ(row->labelOf(0), "Remove " + kHeart);
    EXPECT_EQ(row->labelOf(1), "React " + kUp);
    const QImage shot = row->grab().toImage();
    const QRectF heart = row->circleOf(0);
    // The ring in #4f5bd5 on the left edge of the circle.
    const double ratio = shot.devicePixelRatio();
    // circleOf gives logical pixels while the grabbed image is in device pixels: a left edge of 4
    // at a ratio of 2 is sampled at (4 + 1) * 2 = 10. The slack is wide because the ring is a thin
    // line blended with its surroundings.
    EXPECT_TRUE(viewNear(shot.pixelColor(QPoint(int((heart.left() + 1) * ratio), int(heart.center().y() * ratio))),
                         QColor(0x4f, 0x5b, 0xd5), 40));
    QSignalSpy chosen(row, &ReactionRow::chosen);
    QTest::mouseClick(row->button(1), Qt::LeftButton, {}, row->button(1)->rect().center());
    ASSERT_EQ(chosen.size(), 1);
    // The signal carries the emoji alone, not the label with its "React" in front.
    EXPECT_EQ(chosen[0][0].toString(), kUp);
}

// ---- Pictures, stickers and the viewer

QVariantMap viewPicture(qint64 id, bool mine, qint64 part, const QString& name = "photo.png",
                        const QString& body = QString())
{
    // The kind given here replaces "sms", so the keys of these rows begin with "mms:". The body is
    // empty by default, which makes the picture the whole content.
    return viewMessage(id, mine, body,
                       {{"kind", "mms"},
                        {"parts", QVariantList{QVariantMap{{"id", part}, {"type", "image/png"}, {"name", name}}}}});
}

TEST_F(MessageViewTest, PictureArrivesAtItsShapeAndATallOneIsCut)
{
    parts.bytes.insert(10, png({300, 200}, Qt::red));
    parts.bytes.insert(11, png({100, 400}, Qt::green));
    // Rows come newest first: the wide picture of mine stands at the bottom.
    showRows({viewBubble(viewPicture(2, true, 10)), viewBubble(viewPicture(1, false, 11))});
    // The counter says that both pictures are decoded. The events drained next let the rows take
    // the real shapes before the rectangles are read.
    waitUntil([&] { return pictures->decodes() == 2; });
    drainEvents();
    const double w = look().maxContent;
    const QRectF wide = bubble("mms:2")->pictureRects().value(0);
    const QRectF tall = bubble("mms:1")->pictureRects().value(0);
    EXPECT_NEAR(wide.width(), w, 0.5);
    // 300 by 200 keeps its shape, so the height is two thirds of the width: 160 for a width of
    // 240.
    EXPECT_NEAR(wide.height(), std::round(w * 2 / 3), 1);
    // 100 by 400 would stand four times as tall as wide, 960 for a width of 240, and is cut at 1.3
    // times the width, which is 312.
    EXPECT_NEAR(tall.height(), std::round(1.3 * w), 1);
    // The rows changed height when the pictures came in, so the list is brought to its end before
    // the lower picture is sampled.
    view->scrollToBottom();
    const QImage shot = viewShot();
    const QRectF shown = inView("mms:2", wide);
    EXPECT_TRUE(viewNear(shot.pixelColor(shown.center().toPoint()), Qt::red, 12));
    // Laid out again at the same width, nothing is fetched again.
    const int fetches = parts.fetches;
    view->setRows({viewBubble(viewPicture(2, true, 10)), viewBubble(viewPicture(1, false, 11))});
    viewShot();
    // The rows set again are equal to those shown, so the pictures have to come from memory.
    EXPECT_EQ(parts.fetches, fetches);
}

TEST_F(MessageViewTest, PictureThatDoesNotDecodeShowsItsPlaceholder)
{
    // The bytes do arrive, so this is a failed decode and not a failed fetch.
    parts.bytes.insert(10, QByteArray("this is no picture at all"));
    showRows({viewBubble(viewPicture(1, false, 10))});
    // The counter rises for a decode that fails as well; otherwise this wait would not end.
    waitUntil([&] { return pictures->decodes() == 1; });
    drainEvents();
    const QRectF box = inView("mms:1", bubble("mms:1")->pictureRects().value(0));
    ASSERT_FALSE(box.isEmpty());
    // Without a picture there is no shape to follow, so the placeholder takes 0.7 of its width:
    // 168 for a width of 240.
    EXPECT_NEAR(box.height(), std::round(0.7 * box.width()), 1);
    const QImage shot = viewShot();
    EXPECT_TRUE(viewNear(shot.pixelColor(QPoint(int(box.left()) + 12, int(box.top()) + 12)), look().paper2));
    // The broken-picture icon stands in the middle.
    bool icon = false;
    // Seventeen pixels across the middle are tried, because a single one could fall into a gap of
    // the icon's lines.
    for (int dx = -8; dx <= 8; ++dx)
        icon = icon || !viewNear(shot.pixelColor(QPoint(int(box.center().x()) + dx, int(box.center().y()))), look().paper2);
    EXPECT_TRUE(icon);
}

TEST_F(MessageViewTest, StickerIsSquareWithoutABubbleAndDoesNotOpenTheViewer)
{
    parts.bytes.insert(10, png({40, 40}, Qt::red));
    // The type is image/png as for a photo; the part's name is what marks it as a sticker.
    showRows({viewBubble(viewPicture(1, false, 10, "stickers/velan-sticker-cat.png"))});
    waitUntil([&] { return pictures->decodes() == 1; });
    drainEvents();
    const QRectF box = bubble("mms:1")->pictureRects().value(0);
    EXPECT_NEAR(box.width(), look().stickerSide, 0.5);
    EXPECT_NEAR(box.height(), look().stickerSide, 0.5);
    // The click lands on the picture itself, where an ordinary picture would open the viewer.
    click(inView("mms:1", box).center());
    EXPECT_EQ(view->viewer(), nullptr);
}

TEST_F(MessageViewTest, PictureOfMyFailedMessageRetriesInsteadOfOpeningTheViewer)
{
    parts.bytes.insert(10, png({300, 200}, Qt::red));
    QVariantMap map = viewPicture(1, true, 10);
    map.insert("state", "failed");
    ThreadRow row = viewBubble(map);
    // The click has two possible meanings on this row, to try again or to open the viewer, and
    // trying again has to win.
    row.retry = true;
    showRows({row});
    waitUntil([&] { return pictures->decodes() == 1; });
    drainEvents();
    QSignalSpy retries(view, &MessageView::retryWanted);
    click(inView("mms:1", bubble("mms:1")->pictureRects().value(0)).center());
    EXPECT_EQ(retries.size(), 1);
    EXPECT_EQ(view->viewer(), nullptr);
}

TEST_F(MessageViewTest, ViewerOpensOverTheWindowAndClosesByItsButtonOrATap)
{
    parts.bytes.insert(10, png({300, 200}, Qt::red));
    showRows({viewBubble(viewPicture(1, false, 10))});
    waitUntil([&] { return pictures->decodes() == 1; });
    drainEvents();
    const QPointF picture = inView("mms:1", bubble("mms:1")->pictureRects().value(0)).center();
    // The second round also shows that a viewer can be opened again after one was closed. The
    // spies are made inside the loop, so each round counts from zero.
    for (const bool byButton : {true, false}) {
        QSignalSpy opened(view, &MessageView::pictureOpened);
        click(picture);
        ASSERT_EQ(opened.size(), 1);
        // A QPointer turns null when the viewer is deleted, which is what the wait at the end of
        // the round looks for.
        QPointer<PictureViewer> viewer = view->viewer();
        ASSERT_TRUE(viewer);
        EXPECT_EQ(viewer->geometry(), window->rect());
        waitUntil([&] { return viewer->showsPicture(); });
        settle(PictureViewer::kFadeInMs + 100);
        // The local variable hides the fixture's method of the same name, so the call needs
        // this->.
        const QImage shot = this->shot();
        const double ratio = shot.devicePixelRatio();
        // The picture fills the width; above it the ground is nearly black.
        EXPECT_NEAR(viewer->pictureRect().width(), window->width(), 1);
        EXPECT_TRUE(viewNear(shot.pixelColor(QPoint(int(150 * ratio), int(4 * ratio))), QColor(0, 0, 0), 20));
        EXPECT_TRUE(viewNear(shot.pixelColor((viewer->pictureRect().center() * ratio).toPoint()), Qt::red, 20));
        EXPECT_EQ(viewer->closeButton()->options().label, "Close");
        // QRect::right() is the last pixel inside, one less than the edge, hence the + 1: in a
        // window 400 wide the edge of the button has to be at 392, 8 from the side.
        EXPECT_NEAR(viewer->closeButton()->geometry().right() + 1, window->width() - 8, 1);
        QSignalSpy closed(viewer.data(), &PictureViewer::closed);
        if (byButton) {
            QTest::mouseClick(viewer->closeButton(), Qt::LeftButton, {}, viewer->closeButton()->rect().center());
        } else {
            QTest::mouseClick(viewer, Qt::LeftButton, {}, QPoint(20, 280));
        }
        drainEvents();
        EXPECT_EQ(closed.size(), 1);
        waitUntil([&] {
            // An object released with deleteLater waits for control to return to its event loop,
            // which does not happen inside a test body. Sending the deferred deletions by hand
            // lets the viewer go.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return viewer.isNull();
        });
    }
}

// The viewer fades in over the thread, its close button with it; reduced motion shows it at once.
TEST_F(MessageViewTest, TheViewerFadesIn)
{
    parts.bytes.insert(10, png({300, 200}, Qt::red));
    showRows({viewBubble(viewPicture(1, false, 10))});
    waitUntil([&] { return pictures->decodes() == 1; });
    drainEvents();
    const QPointF picture = inView("mms:1", bubble("mms:1")->pictureRects().value(0)).center();
    // A point of the ground above the picture, in the shot's pixels.
    auto ground = [this] {
        const QImage shot = this->shot();
        return shot.pixelColor(QPoint(int(150 * shot.devicePixelRatio()), int(4 * shot.devicePixelRatio())));
    };
    // Taken before the viewer opens, as the colour the first moment of the fade has to match.
    const QColor under = ground();
    click(picture);
    QPointer<PictureViewer> viewer = view->viewer();
    ASSERT_TRUE(viewer);
    waitUntil([&] { return viewer->showsPicture(); });
    // The picture is already there, but the test clock has not moved, so the fade stands at its
    // start.
    EXPECT_TRUE(viewNear(ground(), under, 20)) << "nothing of it shows at first";
    // Half the fade counted in whole frames: 200 ms with frames of 16 ms would be 6. The two
    // checks that follow keep the shade between the start and the end without fixing its exact
    // value.
    frames(int(PictureViewer::kFadeInMs / 2 / verrin::kFrameMs));
    const QColor half = ground();
    EXPECT_FALSE(viewNear(half, under, 20)) << "halfway it darkens what is under it";
    EXPECT_FALSE(viewNear(half, QColor(0, 0, 0), 20)) << "but not yet to its ground";
    // A whole fade on top of the half already run, so the end is reached for certain.
    settle(PictureViewer::kFadeInMs);
    EXPECT_TRUE(viewNear(ground(), QColor(0, 0, 0), 20));
    viewer->dismiss();
    drainEvents();

    // Switched on after the first viewer was dismissed, so the same thread is used both with the
    // fade and without it.
    reducedMotion(true);
    click(picture);
    viewer = view->viewer();
    ASSERT_TRUE(viewer);
    waitUntil([&] { return viewer->showsPicture(); });
    // No frames were run since the click, so the full ground cannot be the result of a fade.
    EXPECT_TRUE(viewNear(ground(), QColor(0, 0, 0), 20)) << "at once";
    viewer->dismiss();
}

TEST_F(MessageViewTest, DraggingTheViewerMovesThePictureWithoutClosing)
{
    parts.bytes.insert(10, png({300, 200}, Qt::red));
    showRows({viewBubble(viewPicture(1, false, 10))});
    waitUntil([&] { return pictures->decodes() == 1; });
    drainEvents();
    click(inView("mms:1", bubble("mms:1")->pictureRects().value(0)).center());
    QPointer<PictureViewer> viewer = view->viewer();
    ASSERT_TRUE(viewer);
    waitUntil([&] { return viewer->showsPicture(); });
    const QRectF before = viewer->pictureRect();
    QTest::mousePress(viewer, Qt::LeftButton, {}, QPoint(100, 100));
    // Built by hand so that the left button is in the held buttons, while the button that changed
    // is none, as is right for a move. Without the held button this would be a hover and not a
    // drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(140, 120), viewer->mapToGlobal(QPointF(140, 120)), Qt::NoButton,
                     Qt::LeftButton, {});
    QApplication::sendEvent(viewer, &move);
    QTest::mouseRelease(viewer, Qt::LeftButton, {}, QPoint(140, 120));
    drainEvents();
    // A tap on the viewer closes it, so the release after the drag must not have been taken for
    // one.
    ASSERT_TRUE(viewer);
    EXPECT_TRUE(viewer->isVisible());
    // The picture follows the pointer one to one: from (100, 100) to (140, 120) is 40 to the right
    // and 20 down.
    EXPECT_EQ(viewer->pictureRect().topLeft(), before.topLeft() + QPointF(40, 20));
    viewer->dismiss();
}

TEST_F(MessageViewTest, DecodedPicturesStayWithinTheirBudget)
{
    for (qint64 part = 1; part <= 6; ++part) parts.bytes.insert(part, png({200, 200}, Qt::blue));
    // Room for three pictures of 100 by 100 at four bytes a pixel, 120000 bytes, and 1024 to
    // spare. Six of them would need 240000, so half have to be let go.
    MessagePictures small(parts.fetch(), 3 * 100 * 100 * 4 + 1024);
    for (qint64 part = 1; part <= 6; ++part) small.picture(part, {100, 100}, PictureFit::contain);
    waitUntil([&] { return small.decodes() == 6; });
    drainEvents();
    EXPECT_LE(small.heldBytes(), 3 * 100 * 100 * 4 + 1024);
    // The newest are kept.
    EXPECT_EQ(small.picture(6, {100, 100}, PictureFit::contain).state, PictureShown::ready);
}

// A thread's view that goes keeps only a few of its pictures, the last shown, for a thread opened
// again soon; one let go is read and shown again when asked.
TEST_F(MessageViewTest, AViewThatGoesKeepsOnlyTheLastOfItsPicturesAndOneAskedAgainComesBack)
{
    const QSize bound(400, 400);
    // One picture takes 640000 bytes. If the budget for a closed view were smaller, not even the
    // last one could stay and the checks below would fail for the wrong reason.
    static_assert(400 * 400 * 4 <= MessagePictures::kClosedBudget, "the last shown fits what is kept");
    for (qint64 part = 1; part <= 6; ++part) parts.bytes.insert(part, png(bound, Qt::blue));
    MessagePictures shared(parts.fetch());
    // Made and deleted by hand beside the fixture's own view. The store is declared outside it and
    // lives on, as it does for a thread that is opened again.
    auto* closing = new MessageView(window.get(), &shared);
    // Asked for in the order 1 to 6, which makes part 6 the last shown and part 1 the first to be
    // let go.
    for (qint64 part = 1; part <= 6; ++part) shared.picture(part, bound, PictureFit::contain);
    waitUntil([&] { return shared.decodes() == 6; });
    drainEvents();
    // Makes sure there is something to let go; with less than the budget held, the deletion would
    // have nothing to trim.
    ASSERT_GT(shared.heldBytes(), MessagePictures::kClosedBudget);

    {
        // What it let go of goes back to the system once the user settled, not while closing.
        test::FakeClock clock;
        // Read as a starting value and compared by difference, so returns counted earlier do not
        // matter.
        const int returned = freedMemoryReturns();
        delete closing;
        EXPECT_EQ(freedMemoryReturns(), returned);
        clock.advance(kFreedMemoryQuietMs);
        // Exactly one more: the memory goes back once after the quiet time and not once for each
        // picture.
        EXPECT_EQ(freedMemoryReturns(), returned + 1);
    }
    EXPECT_LE(shared.heldBytes(), MessagePictures::kClosedBudget);
    EXPECT_EQ(shared.peek(6, bound, PictureFit::contain).state, PictureShown::ready) << "the last shown stays";
    EXPECT_EQ(shared.peek(1, bound, PictureFit::contain).state, PictureShown::loading) << "the first is let go";

    // Counted after the peeks above. Peeking only looks: had it begun a read, the call to picture
    // would not raise the count by exactly one.
    const int fetched = parts.fetches;
    shared.picture(1, bound, PictureFit::contain);
    waitUntil([&] { return shared.peek(1, bound, PictureFit::contain).state == PictureShown::ready; });
    EXPECT_EQ(parts.fetches, fetched + 1);
    const QImage again = shared.peek(1, bound, PictureFit::contain).image;
    EXPECT_EQ(again.size(), bound);
    EXPECT_EQ(again.pixelColor(200, 200), QColor(Qt::blue));
}

// ---- The list

QList<ThreadRow> viewTexts(int from, int to)
{
    QList<ThreadRow> rows;
    // Runs downwards so that the newest comes first. Ids divisible by three are mine: viewTexts(1,
    // 3) gives 3, 2, 1 with only 3 on my side.
    for (int id = to; id >= from; --id) rows.append(viewBubble(viewMessage(id, id % 3 == 0, QStringLiteral("text %1").arg(id))));
    return rows;
}

TEST_F(MessageViewTest, OnlyRowsInViewArePainted)
{
    showRows(viewTexts(1, 1000));
    viewShot();
    EXPECT_GT(view->paintedRows(), 3);
    // The limits are loose because row heights depend on the font; what matters is that a thousand
    // rows do not lead to a thousand painted.
    EXPECT_LT(view->paintedRows(), 40);
    EXPECT_GT(view->contentHeight(), 10 * view->viewport()->height());
}

TEST_F(MessageViewTest, NewestStaysAnchoredAtTheBottomAndReaderKeepsThePlaceWhenOlderComeIn)
{
    showRows(viewTexts(100, 200));
    EXPECT_TRUE(view->atBottom());
    // A new message below: still at the bottom, showing it.
    view->setRows(viewTexts(100, 201));
    EXPECT_TRUE(view->atBottom());
    // The new row's lower edge has to meet the lower edge of the viewport, which says more than
    // atBottom alone.
    EXPECT_NEAR(view->rowRect("sms:201").bottom(), view->viewport()->height(), 0.5);

    // The reader scrolls up; older messages come in above, and one more below.
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->value() - 900);
    drainEvents();
    ASSERT_FALSE(view->atBottom());
    // Row 150 is in both sets of rows, so its element and its place in the view can be compared
    // across the change.
    const ThreadElement* kept = view->element("sms:150");
    const double before = view->rowRect("sms:150").top();
    // One call adds 1 to 99 above and 202 below. The content above row 150 grows, so the scroll
    // position has to grow with it for the row to stand still.
    view->setRows(viewTexts(1, 202));
    EXPECT_NEAR(view->rowRect("sms:150").top(), before, 0.5);
    EXPECT_EQ(view->element("sms:150"), kept);  // moved, not made again
    EXPECT_FALSE(view->atBottom());
}

// Rows whose guessed heights are wrong: wide letters wrap onto more lines than an
// average advance says, narrow ones onto fewer.
QList<ThreadRow> viewMisjudged(int count)
{
    QList<ThreadRow> rows;
    for (int id = count; id >= 1; --id) {
        const QString word = id % 2 ? QStringLiteral("WWWWWWW") : QStringLiteral("iiiiiii");
        QStringList words;
        // The length varies with the id, between 4 and 12 words: id 9 has 4 wide words, id 17 has
        // 12 wide ones and id 8 has 12 narrow ones. The errors in the guessed heights thus differ
        // from row to row.
        for (int n = 0; n < 4 + id % 9; ++n) words.append(word);
        rows.append(viewBubble(viewMessage(id, id % 3 == 0, words.join(u' '))));
    }
    return rows;
}

// The rows in view as painted, without the scroll bar that shows while the list moves.
QImage viewRows(MessageView* view)
{
    QImage image(view->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so without this fill two images of the same rows could
    // differ.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    view->paintRows(painter, QRectF(image.rect()));
    return image;
}

TEST_F(MessageViewTest, ReaderKeepsThePlaceWhileRowsAboveAreLaidOutForReal)
{
    showRows(viewMisjudged(600));
    // Far rows are not laid out when the thread opens.
    EXPECT_LT(view->exactRows(), 200);
    auto* bar = view->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    drainEvents();
    ASSERT_FALSE(view->atBottom());
    // One pixel below the upper edge finds the row that the reader sees first, whatever its id is.
    const ThreadHit top = view->hitAt(QPointF(view->viewport()->width() / 2.0, 1));
    ASSERT_FALSE(top.key.isEmpty());
    const QRectF first = view->rowRect(top.key);
    const QImage before = viewRows(view);

    // Asked for a row far above: it is laid out, nothing in view moves.
    const qsizetype exact = view->exactRows();
    // rowRect has a side effect that the test relies on: asked about a far row, it lays that row
    // out for real, which the count of exact rows confirms.
    EXPECT_GT(view->rowRect("sms:1").height(), 0);
    EXPECT_GT(view->exactRows(), exact);
    // Compared exactly and without a tolerance, as even a part of a pixel would show as a jump.
    EXPECT_EQ(view->rowRect(top.key), first);
    EXPECT_EQ(viewRows(view), before);

    // Scrolling brings rows with wrong guesses within reach, above the view and below
    // it: what is in view moves by the scroll alone.
    for (const int step : {-40, 40}) {
        // Upward steps begin in the middle and downward steps a quarter of the way down, so the
        // two rounds pass through different stretches of the thread.
        bar->setValue(step < 0 ? bar->maximum() / 2 : bar->maximum() / 4);
        drainEvents();
        const QString key = view->hitAt(QPointF(view->viewport()->width() / 2.0, 1)).key;
        const double start = view->rowRect(key).top();
        // Eight steps of 40 each way. After the second downward step moved is 80, and the row has
        // to stand exactly 80 above where it began.
        for (int moved = step; std::abs(moved) <= 8 * std::abs(step); moved += step) {
            // The value is read again before each step, because the view may have changed it when
            // rows above took their real heights. Counting from the first value would lose that
            // correction.
            bar->setValue(bar->value() + step);
            drainEvents();
            ASSERT_EQ(view->rowRect(key).top(), start - moved) << "step " << step << ", moved " << moved;
        }
    }

    // The oldest row stands at the very top once it is reached.
    bar->setValue(0);
    drainEvents();
    EXPECT_EQ(view->rowRect("sms:1").top(), 0);
    // The corrections made on the way must leave nothing over: the bar's zero and the top of the
    // oldest row have to coincide.
    EXPECT_EQ(bar->value(), 0);
}

TEST_F(MessageViewTest, NewestStaysAtTheBottomWhileRowsAboveAreLaidOutForReal)
{
    showRows(viewMisjudged(600));
    ASSERT_TRUE(view->atBottom());
    const QImage before = viewRows(view);
    // Called only for the layouts it causes; the rectangles are not used.
    for (const char* key : {"sms:1", "sms:300", "sms:500"}) view->rowRect(QString::fromLatin1(key));
    EXPECT_TRUE(view->atBottom());
    // The content above has changed its height by now, so this holds only if the scroll position
    // moved along with it.
    EXPECT_EQ(view->rowRect("sms:600").bottom(), view->viewport()->height());
    EXPECT_EQ(viewRows(view), before);

    // A new width: the rows in view are laid out again and the newest stays at the bottom.
    window->resize(320, 300);
    view->setGeometry(window->rect());
    drainEvents();
    EXPECT_TRUE(view->atBottom());
    EXPECT_EQ(view->rowRect("sms:600").bottom(), view->viewport()->height());
    EXPECT_LE(bubble("sms:600")->contentRect().right(), view->viewport()->width());
}

TEST_F(MessageViewTest, SecondaryClickAndLongPressOpenTheMenuAtTheBubble)
{
    showRows({viewBubble(viewMessage(1, false, "hold me"))});
    const QRectF box = inView("sms:1", bubble("sms:1")->contentRect());
    QSignalSpy menus(view, &MessageView::menuWanted);
    click(box.center(), Qt::RightButton);
    ASSERT_EQ(menus.size(), 1);
    EXPECT_EQ(menus[0][0].toString(), "sms:1");
    const QRect global = menus[0][1].toRect();
    // Rounded outwards to whole pixels before it is mapped, the same way as the rectangle in the
    // signal; other rounding could be a pixel off.
    EXPECT_EQ(global.topLeft(), view->viewport()->mapToGlobal(box.toAlignedRect().topLeft()));

    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, box.center().toPoint());
    // Stops 50 ms short, where no menu may have opened yet. The 60 ms further down then end 10 ms
    // past the limit.
    clock.advance(MessageView::kLongPressMs - 50);
    drainEvents();
    EXPECT_EQ(menus.size(), 1);
    clock.advance(60);
    drainEvents();
    EXPECT_EQ(menus.size(), 2);
    // The release after a long press is no tap.
    QSignalSpy retries(view, &MessageView::retryWanted);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, box.center().toPoint());
    EXPECT_EQ(retries.size(), 0);
}

TEST_F(MessageViewTest, NoticeAnswersAcrossItsBandAndDayHeadingShowsCentred)
{
    ThreadRow day;
    day.kind = ThreadRow::Kind::day;
    day.key = "d:2024-01-01";
    day.text = "Today";
    ThreadRow notice;
    notice.kind = ThreadRow::Kind::notice;
    // A notice carries a message's key, and this is the key its menu reports. A day heading has a
    // key of its own kind.
    notice.key = "sms:5";
    notice.text = "A long notice line that says something happened to the group and goes on and on until it wraps";
    showRows({notice, day});
    const QRectF band = view->rowRect("sms:5");
    // Four pixels from the left edge is far from the centred text, so it is the band and not the
    // words that answers.
    EXPECT_EQ(view->hitAt(QPointF(4, band.center().y())).kind, ThreadHit::content);
    EXPECT_GT(band.height(), 2 * look().xsMedium.pitch);  // wrapped
    QSignalSpy menus(view, &MessageView::menuWanted);
    click(QPointF(4, band.center().y()), Qt::RightButton);
    EXPECT_EQ(menus.size(), 1);
}

// For rows without a bubble: the message stays at its default, and kind, key and text are all that
// is filled in.
ThreadRow viewLine(ThreadRow::Kind kind, const QString& key, const QString& text)
{
    ThreadRow row;
    row.kind = kind;
    row.key = key;
    row.text = text;
    return row;
}

struct PillCase {
    const char* name;
    bool busy;
};

class LinePillTest : public MessageViewTest, public ::testing::WithParamInterface<PillCase> {};

TEST_P(LinePillTest, DayHeadingNoticeAndSayHelloWearAPillOnlyOverABusyBackground)
{
    ThreadLookInputs inputs = view->lookInputs();
    // Set in both cases, so that the pill can be seen to depend on busy and not on there being a
    // background.
    inputs.hasBackground = true;
    inputs.busy = GetParam().busy;
    view->setLookInputs(inputs);
    showRows({viewLine(ThreadRow::Kind::hello, "hello", "Say hello."),
              viewLine(ThreadRow::Kind::notice, "sms:5", "Encryption keys were sent"),
              viewLine(ThreadRow::Kind::day, "d:2024-01-01", "Yesterday")});
    const QImage shot = viewShot();
    const QColor ground(0x30, 0xA0, 0x30);
    const OnBackgroundLook pill = look().onBackground;
    // The fill is translucent, so what shows is the fill times its alpha plus the ground times the
    // rest. A white fill at 0.8 over the ground's red of 48 would give about 214.
    const QColor pillShown = QColor::fromRgbF(float(pill.fill.redF() * pill.fill.alphaF() + ground.redF() * (1 - pill.fill.alphaF())),
                                              float(pill.fill.greenF() * pill.fill.alphaF() + ground.greenF() * (1 - pill.fill.alphaF())),
                                              float(pill.fill.blueF() * pill.fill.alphaF() + ground.blueF() * (1 - pill.fill.alphaF())));
    for (const char* key : {"hello", "sms:5", "d:2024-01-01"}) {
        // The band the menu would open at is the pill: the line with its inner space.
        const QRectF box = inView(key, view->element(key)->hit(QPointF(-1, -1)).rect);
        // hit is asked about a point outside the row and still reports the row's rectangle. An
        // empty one would put the samples below in meaningless places.
        ASSERT_FALSE(box.isEmpty()) << key;
        EXPECT_NEAR(box.center().x(), view->viewport()->width() / 2.0, 1.5) << key;
        // Halfway into the padding between the pill's edge and the text, so neither the edge nor a
        // letter is sampled. The point outside lies 6 to the left of the pill.
        const QPoint inside(int(box.left() + pill.padX / 2) + 1, int(box.center().y()));
        const QPoint outside(int(box.left()) - 6, int(box.center().y()));
        EXPECT_TRUE(viewNear(shot.pixelColor(inside), GetParam().busy ? pillShown : ground)) << key;
        EXPECT_TRUE(viewNear(shot.pixelColor(outside), ground)) << key;
    }
}

INSTANTIATE_TEST_SUITE_P(Backgrounds, LinePillTest,
                         ::testing::Values(PillCase{"Quiet", false}, PillCase{"Busy", true}),
                         NamedBy<&PillCase::name>());

// The line over the earliest messages read so far turns a small spinner beside its text while it shows.
TEST_F(MessageViewTest, TheLineOfEarlierMessagesTurnsItsSpinner)
{
    showRows({viewBubble(viewMessage(1, false, "hello")),
              viewLine(ThreadRow::Kind::older, "older", "Loading earlier messages…")});
    settle(100);
    const QRectF row = view->rowRect(QStringLiteral("older"));
    ASSERT_FALSE(row.isEmpty());
    // rowRect is in the viewport's coordinates while the shot is of the window, so the row is
    // moved by the viewport's place in it.
    const QRect line = row.toAlignedRect().translated(view->viewport()->mapTo(window.get(), QPoint()));
    const QImage before = shot().copy(line);
    frames(12);
    const QImage after = shot().copy(line);
    EXPECT_NE(before, after) << "the spinner turns";
    // An animation that runs has a timer waiting on the test clock. This is the counterpart of the
    // zero expected once the line is gone.
    EXPECT_GT(clock.pendingTimers(), 0) << "it asks for frames while it shows";

    showRows({viewBubble(viewMessage(1, false, "hello"))});
    settle(100);
    // A timer left behind would keep waking the program for a spinner that nobody sees.
    EXPECT_EQ(clock.pendingTimers(), 0) << "and none once the line went";
}

struct NoticeGestureCase {
    const char* name;
    // Takes the base fixture because the derived one is declared after this struct and uses it as
    // its parameter type. The gestures cast back to the derived type.
    std::function<void(MessageViewTest&, MessageView*, const QPointF& beside)> act;
};

// The helpers are public because the gestures are lambdas outside the class, which cannot reach
// the protected click and view they wrap.
class NoticeGestureTest : public MessageViewTest, public ::testing::WithParamInterface<NoticeGestureCase> {
public:
    void pressKey(Qt::Key key)
    {
        QTest::keyClick(view, key);
        drainEvents();
    }
    void hold(const QPointF& at)
    {
        QTest::mousePress(view->viewport(), Qt::LeftButton, {}, at.toPoint());
        clock.advance(MessageView::kLongPressMs + 10);
        drainEvents();
        // The release comes after the menu has opened. A click on a notice opens its menu as well,
        // so a release wrongly taken for a tap would be counted as a second menu.
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at.toPoint());
        drainEvents();
    }
    void secondary(const QPointF& at) { click(at, Qt::RightButton); }
    void tap(const QPointF& at) { click(at); }
};

TEST_P(NoticeGestureTest, NoticeOpensItsMenu)
{
    showRows({viewLine(ThreadRow::Kind::notice, "sms:5", "The group's name changed"),
              viewBubble(viewMessage(4, false, "before")),
              viewLine(ThreadRow::Kind::day, "d:2024-01-01", "Today")});
    QSignalSpy menus(view, &MessageView::menuWanted);
    // Beside the text, well away from it, still on the notice's band.
    const QPointF beside(6, view->rowRect("sms:5").center().y());
    GetParam().act(*this, view, beside);
    // Exactly one: a gesture must open the menu, and must not open it twice through its press and
    // its release.
    ASSERT_EQ(menus.size(), 1);
    EXPECT_EQ(menus[0][0].toString(), "sms:5");
}

INSTANTIATE_TEST_SUITE_P(
    Gestures, NoticeGestureTest,
    ::testing::Values(
        NoticeGestureCase{"Click",
                          [](MessageViewTest& t, MessageView*, const QPointF& at) {
                              // The cast is valid because act is called from the body of
                              // NoticeGestureTest with *this and from nowhere else.
                              static_cast<NoticeGestureTest&>(t).tap(at);
                          }},
        NoticeGestureCase{"SecondaryClick",
                          [](MessageViewTest& t, MessageView*, const QPointF& at) {
                              static_cast<NoticeGestureTest&>(t).secondary(at);
                          }},
        NoticeGestureCase{"LongPress",
                          [](MessageViewTest& t, MessageView*, const QPointF& at) {
                              static_cast<NoticeGestureTest&>(t).hold(at);
                          }},
        NoticeGestureCase{"Enter",
                          [](MessageViewTest& t, MessageView* v, const QPointF&) {
                              v->setFocus();
                              static_cast<NoticeGestureTest&>(t).pressKey(Qt::Key_Down);  // onto the newest row
                              // An ASSERT in a lambda leaves only the lambda. The test body goes
                              // on and then fails on the missing menu as well.
                              ASSERT_EQ(v->focusedRow(), "sms:5");
                              static_cast<NoticeGestureTest&>(t).pressKey(Qt::Key_Return);
                          }},
        NoticeGestureCase{"Space",
                          [](MessageViewTest& t, MessageView* v, const QPointF&) {
                              v->setFocus();
                              // With no current row the first Space only picks the newest one; it
                              // takes the second to open the menu.
                              static_cast<NoticeGestureTest&>(t).pressKey(Qt::Key_Space);  // finds a row
                              ASSERT_EQ(v->focusedRow(), "sms:5");
                              static_cast<NoticeGestureTest&>(t).pressKey(Qt::Key_Space);
                          }}),
    NamedBy<&NoticeGestureCase::name>());

TEST_F(MessageViewTest, KeyboardStepsThroughRowsWithMenusPastDayHeadings)
{
    showRows({viewBubble(viewMessage(3, true, "newest")),
              viewLine(ThreadRow::Kind::day, "d:2024-01-02", "Today"),
              viewLine(ThreadRow::Kind::notice, "sms:2", "Keys were sent"),
              viewLine(ThreadRow::Kind::day, "d:2024-01-01", "Yesterday"),
              viewBubble(viewMessage(1, false, "oldest"))});
    view->setFocus();
    QStringList visited;
    // Four steps for three rows that can be reached: both day headings are passed over, and the
    // fourth step shows that the oldest is a stop and does not wrap round.
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(view, Qt::Key_Up);
        visited.append(view->focusedRow());
    }
    // The first step lands on the newest; the last stays on the oldest.
    EXPECT_EQ(visited, (QStringList{"sms:3", "sms:2", "sms:1", "sms:1"}));
    QTest::keyClick(view, Qt::Key_Down);
    EXPECT_EQ(view->focusedRow(), "sms:2");
    // The ring shows where the keyboard is, around the notice's pill, while the list has the focus.
    const QRectF pill = inView("sms:2", view->element("sms:2")->hit(QPointF(-1, -1)).rect);
    // Six pixels are added on each side so that the ring, which is drawn around the pill, falls
    // inside the part that is compared.
    const QRect around = pill.adjusted(-6, -6, 6, 6).toAlignedRect();
    const QImage focused = viewShot().copy(around);
    view->clearFocus();
    const QImage unfocused = viewShot().copy(around);
    EXPECT_NE(focused, unfocused);
    // Nothing but the ring differs: the pill's inside is the same.
    const QPoint middle = QPointF(pill.center() - QPointF(around.topLeft())).toPoint();
    // The middle is moved into the coordinates of the cut-out, whose origin is the corner of
    // around.
    EXPECT_EQ(focused.pixelColor(middle), unfocused.pixelColor(middle));
    // A row that goes away takes the keyboard's place with it.
    view->setRows({viewBubble(viewMessage(3, true, "newest"))});
    EXPECT_EQ(view->focusedRow(), "");
}

TEST_F(MessageViewTest, HomeEndAndThePageKeysMoveByTheThreadAndKeepTheRowInView)
{
    QList<ThreadRow> rows;
    for (int id = 60; id >= 1; --id)
        rows << viewBubble(viewMessage(id, id % 2 == 0, QStringLiteral("message %1").arg(id)));
    showRows(rows);
    view->setFocus();
    auto shown = [&] { return view->rowsInView().contains(view->focusedRow()); };
    // Drops the four characters of "sms:", so "sms:60" gives 60 and rows can be compared by age.
    auto number = [&] { return view->focusedRow().mid(4).toInt(); };

    QTest::keyClick(view, Qt::Key_Home);
    EXPECT_EQ(view->focusedRow(), "sms:1") << "Home: the oldest message";
    EXPECT_TRUE(shown());
    QTest::keyClick(view, Qt::Key_End);
    EXPECT_EQ(view->focusedRow(), "sms:60") << "End: the newest";
    EXPECT_TRUE(shown());

    QTest::keyClick(view, Qt::Key_PageUp);
    const int pageUp = number();
    // One step up from 60 would be 59, so anything below that has moved further than an arrow key
    // does.
    EXPECT_LT(pageUp, 59) << "a page is more than one message";
    EXPECT_TRUE(shown());
    QTest::keyClick(view, Qt::Key_PageUp);
    EXPECT_LT(number(), pageUp);
    EXPECT_TRUE(shown());
    QTest::keyClick(view, Qt::Key_PageDown);
    EXPECT_EQ(number(), pageUp) << "Page Down goes back the same page";
    EXPECT_TRUE(shown());
    QTest::keyClick(view, Qt::Key_End);
    QTest::keyClick(view, Qt::Key_PageDown);
    // Page Down at the newest has nowhere to go and must neither clear the current row nor wrap to
    // the oldest.
    EXPECT_EQ(view->focusedRow(), "sms:60") << "the newest stays current";

    // Shift+F10 opens the message's menu, as the Menu key and a long press do.
    QSignalSpy menus(view, &MessageView::menuWanted);
    QTest::keyClick(view, Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_EQ(menus.size(), 1);
    EXPECT_EQ(menus.first().first().toString(), "sms:60");
    QTest::keyClick(view, Qt::Key_F10);
    EXPECT_EQ(menus.size(), 1) << "F10 alone is no menu key";
}

// ---- The plugins' rows under messages

// A plugin row of a fixed size; a press counts.
class ViewPluginRow : public QPushButton {
public:
    ViewPluginRow(QSize size, QWidget* parent) : QPushButton(QStringLiteral("Copy"), parent), m_size(size)
    {
        // A fixed policy makes a layout take the size hint as it is, which is why the tests can
        // expect exactly 140 by 28.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return m_size; }
    void grow(int height)
    {
        m_size.setHeight(height);
        // Tells the layout that the hint has changed. Without it the new height would stay
        // unnoticed until something else caused a layout.
        updateGeometry();
    }

private:
    QSize m_size;
};

class MessageViewPlugins : public MessageViewTest {
protected:
    // Every message gets one row of `size`; the messages asked for are kept.
    void underAll(QSize size)
    {
        // The function keeps a pointer to the fixture and may run whenever the view makes rows,
        // not only during this call. asked grows with each request, while made holds the latest
        // row for a key.
        view->setUnderRows([this, size](QWidget* context, const Message& message) {
            asked.append(message.key());
            auto* row = new ViewPluginRow(size, context);
            made.insert(message.key(), row);
            return QList<QWidget*>{row};
        });
    }

    // The flag on the row decides whether the view asks for plugin rows, so a row without it
    // stands for a message that gets none.
    ThreadRow withPlugins(ThreadRow row)
    {
        row.plugins = true;
        return row;
    }

    QRect under(const QString& key)
    {
        QWidget* holder = view->underOf(key);
        // No holder and a hidden one both give an empty rectangle, so isEmpty() covers either way
        // of showing nothing.
        return holder && holder->isVisible() ? holder->geometry() : QRect();
    }

    QStringList asked;
    // The pointers turn null when the view deletes a row, so a test can count the live ones
    // without touching freed memory.
    QHash<QString, QPointer<ViewPluginRow>> made;
};

TEST_F(MessageViewPlugins, RowsStandUnderTheBubbleOnItsSideAndNotWhileSending)
{
    underAll(QSize(140, 28));
    ThreadRow sending = withPlugins(viewBubble(viewMessage(4, true, "on its way", {{"state", "sending"}})));
    // The helper had set the flag; it is taken back here, so this row differs from its neighbours
    // in the flag as well as in the state.
    sending.plugins = false;
    ThreadRow group = withPlugins(viewBubble(viewMessage(1, false, "in a group")));
    group.group = true;
    showRows({sending, withPlugins(viewBubble(viewMessage(3, true, "mine"))),
              withPlugins(viewBubble(viewMessage(2, false, "theirs"))), group});
    EXPECT_FALSE(asked.contains("sms:4"));
    const ThreadLook l = look();
    const double width = view->viewport()->width();
    for (const char* key : {"sms:3", "sms:2", "sms:1"}) {
        const QRect box = under(key);
        ASSERT_FALSE(box.isEmpty()) << key;
        EXPECT_EQ(box.size(), QSize(140, 28)) << key;
        // Below the bubble, within its row.
        const QRectF content = inView(key, bubble(key)->contentRect());
        EXPECT_GE(box.top(), content.bottom()) << key;
        EXPECT_LE(box.bottom(), view->rowRect(key).bottom()) << key;
    }
    EXPECT_NEAR(under("sms:3").right() + 1, width - l.space3, 1);
    EXPECT_NEAR(under("sms:2").left(), l.space3, 1);
    // In a group their rows stand a further 2.1 rem in, which is 33.6 pixels when a rem is 16.
    EXPECT_NEAR(under("sms:1").left(), l.space3 + 2.1 * l.rem, 1);
    // A press there reaches the plugin's row, which stands over the list.
    QWidget* pressedOn = view->viewport()->childAt(QRectF(under("sms:2")).center().toPoint());
    // childAt returns the deepest widget at the point. That it is the plugin's own button proves
    // that neither the holder nor the list lies over it.
    ASSERT_EQ(pressedOn, made.value("sms:2").data());
    QSignalSpy pressed(made.value("sms:2").data(), &QPushButton::clicked);
    QTest::mouseClick(pressedOn, Qt::LeftButton);
    EXPECT_EQ(pressed.size(), 1);
}

TEST_F(MessageViewPlugins, ColumnKeepsAwayFromTheFarSideAndWearsAPillOverABusyBackground)
{
    // Wider than any view here, so the width has to be cut. With a rem of 16 and a viewport of 400
    // the right edge comes to 352.
    underAll(QSize(5000, 28));
    ThreadLookInputs inputs = view->lookInputs();
    inputs.busy = true;
    view->setLookInputs(inputs);
    showRows({withPlugins(viewBubble(viewMessage(1, false, "theirs")))});
    const ThreadLook l = look();
    const QRect box = under("sms:1");
    ASSERT_FALSE(box.isEmpty());
    EXPECT_NEAR(box.right() + 1, view->viewport()->width() - 3 * l.rem, 1);
    // The pill shows around the column, where the plain window would show without it.
    const QPoint beside(box.left() - 3, box.center().y());
    // The slack is only 2, because a translucent pill may change the green by little and still has
    // to be told from the bare window.
    EXPECT_FALSE(viewNear(viewShot().pixelColor(beside), QColor(0x30, 0xA0, 0x30), 2));
    inputs.busy = false;
    view->setLookInputs(inputs);
    EXPECT_TRUE(viewNear(viewShot().pixelColor(beside), QColor(0x30, 0xA0, 0x30), 2));
}

TEST_F(MessageViewPlugins, RowThatGrowsPushesItsBubbleUpAndTheNewestStaysAtTheBottom)
{
    underAll(QSize(140, 28));
    showRows({withPlugins(viewBubble(viewMessage(1, false, "theirs")))});
    const double before = view->rowRect("sms:1").height();
    const double top = inView("sms:1", bubble("sms:1")->contentRect()).top();
    made.value("sms:1")->grow(80);
    // The new size hint is handled through posted events, so the row keeps its old height until
    // they have run.
    drainEvents();
    // From 28 to 80 adds 52. The newest row stays at the bottom, so its bubble has to move up by
    // the same 52.
    EXPECT_NEAR(view->rowRect("sms:1").height(), before + 52, 1);
    EXPECT_TRUE(view->atBottom());
    EXPECT_EQ(under("sms:1").height(), 80);
    EXPECT_NEAR(inView("sms:1", bubble("sms:1")->contentRect()).top(), top - 52, 1);
    EXPECT_LE(under("sms:1").bottom(), view->viewport()->height());
}

TEST_F(MessageViewPlugins, AreAskedAgainOnlyWhenTheMessageChanges)
{
    underAll(QSize(140, 28));
    ThreadRow row = withPlugins(viewBubble(viewMessage(1, false, "theirs")));
    showRows({row});
    // A reaction changes the row but not the message, so the plugin row made before is kept and
    // nobody is asked again.
    row.reactions = {Reaction{kHeart, "+1555", {}}};
    showRows({row});
    EXPECT_EQ(asked, QStringList{"sms:1"});
    showRows({withPlugins(viewBubble(viewMessage(1, false, "theirs, edited")))});
    // The second entry comes from the new body: the key is the same, but the message is no longer
    // equal to the one the rows were made for.
    EXPECT_EQ(asked, (QStringList{"sms:1", "sms:1"}));
    EXPECT_FALSE(under("sms:1").isEmpty());
}

TEST_F(MessageViewPlugins, RowsAreMadeNearTheViewAndLetGoFarFromIt)
{
    underAll(QSize(140, 28));
    QList<ThreadRow> rows;
    for (int i = 300; i >= 1; --i) rows.append(withPlugins(viewBubble(viewMessage(i, i % 2 == 0, "message"))));
    showRows(rows);
    EXPECT_LT(asked.size(), 100);
    EXPECT_FALSE(under("sms:300").isEmpty());
    view->verticalScrollBar()->setValue(0);
    drainEvents();
    // Rows that are let go are deleted later and not at once, so the deletions have to be sent
    // before the pointers are checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(under("sms:1").isEmpty());
    // The newest are far now: their rows are gone, and made again on the way back.
    EXPECT_EQ(view->underOf("sms:300"), nullptr);
    EXPECT_TRUE(made.value("sms:300").isNull());
    // Counts rows that still exist. Keys of deleted rows stay in the map with a null pointer, so
    // its size would be too large.
    const qsizetype live = std::count_if(made.begin(), made.end(), [](const auto& row) { return !row.isNull(); });
    EXPECT_LT(live, 100);
    view->scrollToBottom();
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    drainEvents();
    EXPECT_FALSE(under("sms:300").isEmpty());
}

// ---- What assistive tools reach

class MessageViewAccess : public MessageViewTest {
protected:
    QAccessibleInterface* list() { return QAccessible::queryAccessibleInterface(view); }
    // A row's part by its name.
    QAccessibleInterface* part(QAccessibleInterface* row, const QString& name)
    {
        // Answers null when no part has the name, which callers have to check before they use it.
        for (int i = 0; i < row->childCount(); ++i) {
            if (row->child(i)->text(QAccessible::Name) == name) return row->child(i);
        }
        return nullptr;
    }
    // Accessible rectangles are in screen coordinates and hitAt wants the viewport's, so the
    // centre is mapped back.
    QPointF local(const QRect& global) { return view->viewport()->mapFromGlobal(QRectF(global).center().toPoint()); }
    void press(QAccessibleInterface* node, const QString& action = QAccessibleActionInterface::pressAction())
    {
        // Covers a missing node as well as one that has no actions. A failure leaves this helper
        // only, and the caller then fails on the signal it expects.
        ASSERT_TRUE(node && node->actionInterface());
        ASSERT_TRUE(node->actionInterface()->actionNames().contains(action));
        node->actionInterface()->doAction(action);
        drainEvents();
    }

    // Theirs with a link and two reactions above a picture of mine.
    void showLinkAndPicture()
    {
        parts.bytes.insert(10, png({300, 200}, Qt::red));
        ThreadRow theirs = viewBubble(viewMessage(1, false, "Look at https://example.com/a. Nice"));
        theirs.reactions = {Reaction{kHeart, "+1555", {}}, Reaction{kHeart, "+1556", {}}};
        showRows({viewBubble(viewPicture(2, true, 10)), theirs});
        waitUntil([&] { return pictures->decodes() == 1; });
        // The decoded picture changed the height of its row, so the list is put at its end again
        // to have both rows in view.
        view->scrollToBottom();
        drainEvents();
    }
};

TEST_F(MessageViewAccess, RowsInViewAreAListAndTheirPartsSitWhereTheyAreDrawn)
{
    showLinkAndPicture();
    QAccessibleInterface* messages = list();
    ASSERT_TRUE(messages);
    EXPECT_EQ(messages->role(), QAccessible::List);
    ASSERT_EQ(messages->childCount(), 2);
    // Top to bottom: the older text, then my picture.
    QAccessibleInterface* text = messages->child(0);
    QAccessibleInterface* picture = messages->child(1);
    // Asked twice, the list has to return the same object, or an assistive tool could not
    // recognise a row it has already met.
    EXPECT_EQ(text, messages->child(0));
    EXPECT_EQ(messages->indexOfChild(picture), 1);
    EXPECT_EQ(text->parent(), messages);
    EXPECT_EQ(text->role(), QAccessible::ListItem);
    // The name of a row joins the text with the label of its chip, so the reactions are heard
    // without stepping into the parts.
    EXPECT_EQ(text->text(QAccessible::Name), "Look at https://example.com/a. Nice, 2 reactions: " + kHeart);
    EXPECT_EQ(picture->text(QAccessible::Name), "You: Picture");

    struct Expected {
        QAccessibleInterface* row;
        QString name;
        QAccessible::Role role;
        ThreadHit::Kind hit;
    };
    for (const Expected& e : {Expected{text, "Link: https://example.com/a", QAccessible::Link, ThreadHit::link},
                              Expected{text, "2 reactions: " + kHeart, QAccessible::Button, ThreadHit::chip},
                              Expected{picture, "Picture", QAccessible::Button, ThreadHit::picture}}) {
        QAccessibleInterface* node = part(e.row, e.name);
        ASSERT_TRUE(node) << e.name.toStdString();
        EXPECT_EQ(node->role(), e.role) << e.name.toStdString();
        EXPECT_EQ(node->parent(), e.row);
        // A round trip from node to index and back, which a tool depends on when it moves between
        // siblings.
        EXPECT_EQ(e.row->child(e.row->indexOfChild(node)), node);
        // Where a person would press it.
        EXPECT_EQ(view->hitAt(local(node->rect())).kind, e.hit) << e.name.toStdString();
        EXPECT_EQ(messages->childAt(node->rect().center().x(), node->rect().center().y()), e.row);
        EXPECT_EQ(e.row->childAt(node->rect().center().x(), node->rect().center().y()), node);
    }
    // The name tells what the part is, while the value holds the bare address.
    EXPECT_EQ(part(text, "Link: https://example.com/a")->text(QAccessible::Value), "https://example.com/a");
}

TEST_F(MessageViewAccess, PressingAPartRunsWhatATapRuns)
{
    calls->on("openLink").answer(true);
    showLinkAndPicture();
    QAccessibleInterface* text = list()->child(0);
    QSignalSpy links(view, &MessageView::linkTapped);
    QSignalSpy chips(view, &MessageView::reactionsTapped);
    QSignalSpy menus(view, &MessageView::menuWanted);
    press(part(text, "Link: https://example.com/a"));
    ASSERT_EQ(links.size(), 1);
    EXPECT_EQ(links[0][0].toString(), "https://example.com/a");
    press(part(text, "2 reactions: " + kHeart));
    ASSERT_EQ(chips.size(), 1);
    EXPECT_EQ(chips[0][0].toString(), "sms:1");
    press(text, QAccessibleActionInterface::showMenuAction());
    ASSERT_EQ(menus.size(), 1);
    EXPECT_EQ(menus[0][0].toString(), "sms:1");
    // Comes last because it opens the viewer over the window.
    press(part(list()->child(1), "Picture"));
    EXPECT_TRUE(view->viewer());
}

TEST_F(MessageViewAccess, TheEditedLabelShowsTheOriginal)
{
    ThreadRow row = viewBubble(viewMessage(1, true, "fixed"));
    row.edited = QStringLiteral("Edited");
    showRows({row});
    QAccessibleInterface* edited = part(list()->child(0), "Edited");
    ASSERT_TRUE(edited);
    EXPECT_EQ(view->hitAt(local(edited->rect())).kind, ThreadHit::edited);
    QSignalSpy originals(view, &MessageView::originalWanted);
    press(edited);
    ASSERT_EQ(originals.size(), 1);
    EXPECT_EQ(originals[0][0].toString(), "sms:1");
}

TEST_F(MessageViewAccess, StatusIconsAreReadByTheirLabelsAndTheDeliveryOnce)
{
    ThreadRow row = viewBubble(viewMessage(1, true, "hi", {{"state", "delivered"}, {"encrypted", true}, {"via", "net"}}));
    row.status = QStringLiteral("Delivered · 10:42");
    showRows({row});
    // The state and the status line both say that the message was delivered; the name takes it
    // from the status line with its time and does not repeat it.
    EXPECT_EQ(list()->child(0)->text(QAccessible::Name),
              "You: hi, Encrypted, Sent over the internet, Delivered · 10:42");
}

TEST_F(MessageViewAccess, HiddenInkShowsNoPartsAndAPressRevealsIt)
{
    // The body contains a link on purpose: while it is hidden, neither the name nor a child may
    // give away any of it.
    ThreadRow hidden = viewBubble(viewMessage(1, false, "a secret https://example.com (sent with Invisible Ink)"));
    hidden.inkHidden = true;
    showRows({hidden});
    QAccessibleInterface* row = list()->child(0);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->text(QAccessible::Name), "Tap to reveal");
    EXPECT_EQ(row->childCount(), 0);
    QSignalSpy reveals(view, &MessageView::revealWanted);
    press(row);
    EXPECT_EQ(reveals.size(), 1);
}

TEST_F(MessageViewAccess, TheRowTheKeyboardStandsOnHasTheFocus)
{
    showRows({viewBubble(viewMessage(2, true, "newest")), viewBubble(viewMessage(1, false, "oldest"))});
    view->setFocus();
    // With no current row, the first step lands on the newest and the second on the oldest.
    QTest::keyClick(view, Qt::Key_Up);
    QTest::keyClick(view, Qt::Key_Up);
    ASSERT_EQ(view->focusedRow(), "sms:1");
    QAccessibleInterface* focused = list()->focusChild();
    ASSERT_TRUE(focused);
    EXPECT_EQ(focused->text(QAccessible::Name), "oldest");
    EXPECT_TRUE(focused->state().focused);
    EXPECT_FALSE(list()->child(1)->state().focused);
}

// A stranger can send a text as long as the link lets a message be: the bubble
// lays out and shows its beginning, cut where a character ends, and says so.
struct LongTextCase {
    const char* name;
    QString unit;
    bool oneCluster = false;  // the whole text is one character with its marks
};

class LongTexts : public MessageViewAccess, public ::testing::WithParamInterface<LongTextCase> {};

TEST_P(LongTexts, ABubbleShowsTheBeginningOfATextTooLongToLayOutAndMarksTheCut)
{
    // Combining marks need a letter to stand on. With the "a" in front the whole text is a single
    // character of over a million marks.
    QString text = GetParam().oneCluster ? QStringLiteral("a") : QString();
    while (text.size() < (1 << 20)) text += GetParam().unit;
    showRows({viewBubble(viewMessage(1, false, text))});
    ASSERT_EQ(list()->childCount(), 1);
    const QString name = list()->child(0)->text(QAccessible::Name);
    ASSERT_TRUE(name.endsWith(QChar(0x2026)));
    // The name ends in the ellipsis the cut adds, which is not part of the text and has to go
    // before the two are compared.
    const QString shown = name.chopped(1);
    EXPECT_TRUE(text.startsWith(shown));
    EXPECT_GT(shown.size(), 100);
    EXPECT_LE(shown.size(), BubbleElement::kMostShownChars);
    // A cut after the first half of a surrogate pair would leave a broken character at the end.
    EXPECT_FALSE(shown.back().isHighSurrogate());
    if (!GetParam().oneCluster) {
        // The finder is given 64 more QChars than are shown, because the end of a string always
        // counts as a boundary: without what follows, a cut in the middle of a character would
        // pass.
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text.left(shown.size() + 64));
        graphemes.setPosition(int(shown.size()));
        EXPECT_TRUE(graphemes.isAtBoundary());
    }
    // It is drawn: the bubble fills the view, its text inked on it.
    const QImage shot = viewShot();
    const BubbleElement* b = bubble("sms:1");
    ASSERT_TRUE(b);
    // The bubble is far taller than the view, so only the part in the shot is read, and six pixels
    // are left out on each side to keep the edges and corners away.
    const QRect box = inView("sms:1", b->contentRect()).toRect().intersected(shot.rect()).adjusted(6, 6, -6, -6);
    // A single character with its marks stays one line; anything else fills the view.
    const bool oneLine = GetParam().oneCluster;
    ASSERT_GT(box.height(), oneLine ? 4 : 100);
    int fill = 0;
    int ink = 0;
    for (int y = box.top(); y <= box.bottom(); y += 2) {
        // Every second pixel each way is enough for a comparison. The condition picks one of the
        // two counters and the increment falls on that one.
        for (int x = box.left(); x <= box.right(); x += 2) (viewNear(shot.pixelColor(x, y), look().theirsFill) ? fill : ink)++;
    }
    // Text covers less than the surface it stands on. More ink than fill would mean that lines are
    // drawn over each other or that the bubble has the wrong colour.
    EXPECT_GT(fill, ink);
    EXPECT_GT(ink, oneLine ? 0 : 100);
}

// The emoji unit ends in three people held together by joiners, eight QChars that show as one
// character, so a cut by plain length could split it. The combining marks offer no boundary at all
// after the first letter.
INSTANTIATE_TEST_SUITE_P(
    Shapes, LongTexts,
    ::testing::Values(LongTextCase{"Words", QStringLiteral("See you at the station at seven. ")},
                      LongTextCase{"Emoji", QStringLiteral(u"\U0001F602\U0001F468\u200D\U0001F469\u200D\U0001F467")},
                      LongTextCase{"CombiningMarks", QString(QChar(0x0301)), true},
                      LongTextCase{"RightToLeft", QStringLiteral(u"\u05E9\u05DC\u05D5\u05DD \u200F")}),
    NamedBy<&LongTextCase::name>());

}  // namespace
