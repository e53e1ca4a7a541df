/*
 * Draws the conversation list in a scroll area and turns presses, drags and touchpad steps on it
 * into signals such as a tapped or swiped conversation. Rows live in entries in list order, with
 * an index by key; `setItems()` matches new items against them, so that unchanged rows keep their
 * shaped text and height. `place()` stacks the heights, with estimates for conversations not laid
 * out yet, and `settle()` shapes the rows near the view, corrects their places and holds the top
 * row still. Painting settles first, then draws the rows in view, from pictures while the list
 * scrolls. One gesture runs at a time, from its start through its moves to `endGesture()`.
 */
#include "chat/list/list_view.h"

#include "chat/list/list_paint.h"
#include "chat/list/list_view_access.h"
#include "components/overlay_scroll.h"
#include "motion/motion.h"
#include "shell/art/icons.h"
#include "shell/token_names.h"
#include "shell/ui/common/card_fill.h"
#include "shell/ui/common/dates.h"
#include "shell/ui/common/scope.h"
#include "shell/ui/common/spinner.h"
#include "shell/ui/common/text.h"
#include "tokens/names.h"
#include "tokens/tokens.h"
#include "tokens/view/typography.h"
#include "velan/clock.h"
#include "velan/loop_turns.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

namespace velan {

namespace {

// Marks voice channels: the border of a connected one, and the icon, wash, text and dot of one
// with people in it. It does not come from the tokens, so it stays the same in every look.
const QColor kListGreen(0x2f, 0xb3, 0x5a);
// The older conversations' spinner: its size, and how often it is drawn again while it turns.
constexpr double kListOlderSpinner = 18;
// About 20 draws a second, each of the older line alone.
constexpr qint64 kListTurnStepMs = 50;

// Order counts: the same people in another order make a changed row.
bool listSamePeople(const QList<Person>& a, const QList<Person>& b)
{
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].address() != b[i].address() || a[i].name() != b[i].name() || a[i].photo() != b[i].photo()) return false;
    return true;
}

// Whether two records of a conversation draw the same row.
bool listSameRow(const Conversation& a, const Conversation& b)
{
    // Copies of one record (the list's own, read again unchanged) share their texts: only the flags can differ.
    if (a.sharesTexts(b))
        return a.id() == b.id() && a.ms() == b.ms() && a.unread() == b.unread() && a.error() == b.error()
               && a.archived() == b.archived() && a.pinned() == b.pinned() && a.muted() == b.muted()
               && a.blocked() == b.blocked() && a.encrypted() == b.encrypted();
    // The ids and flags come first and the people last, so that most differences are found before
    // two lists have to be walked.
    return a.id() == b.id() && a.ms() == b.ms() && a.snippet() == b.snippet() && a.unread() == b.unread() &&
           a.error() == b.error() && a.archived() == b.archived() && a.pinned() == b.pinned() &&
           a.muted() == b.muted() && a.blocked() == b.blocked() && a.draft() == b.draft() &&
           a.encrypted() == b.encrypted() && a.name() == b.name() && listSamePeople(a.people(), b.people());
}

// Whether an entry may keep its shaped row for the new item. What is drawn from an item has to be
// compared here, or a change to it would leave the old row on screen. The key is not compared:
// `setItems()` has matched it before it asks.
bool listSameItem(const ListItem& a, const ListItem& b)
{
    if (a.kind != b.kind || a.count != b.count || a.space != b.space) return false;
    // Voice facts on one side only make a difference; where both sides have them, it is their
    // contents that decide.
    if (bool(a.voice) != bool(b.voice) || (a.voice && a.voice != b.voice && !(*a.voice == *b.voice))) return false;
    if (a.summary != b.summary || !(a.state == b.state)) return false;
    if (bool(a.look) != bool(b.look)) return false;
    // Looks are kept per conversation and tag version, so the same look shares its host.
    if (a.look && a.look->host != b.look->host) return false;
    // Past this line both sides have a conversation or neither has, which the dereference of both
    // below relies on.
    if (a.conversation.has_value() != b.conversation.has_value()) return false;
    return !a.conversation || listSameRow(*a.conversation, *b.conversation);
}

}  // namespace

// One row and what was made for it. At most one of `row` and `plugin` is set, and only for a
// conversation; `make()` fills it and `releaseFar()` clears it again, while the height stays. `y`
// counts from the top of the whole list, not of the view.
struct ConversationListView::Entry {
    ListItem item;
    std::unique_ptr<ConversationRowElement> row;
    std::unique_ptr<PluginRowElement> plugin;
    std::unique_ptr<SwipeActions> swipe;  // made on the first drag
    QImage shot;                          // the row as drawn, while the list scrolls
    double y = 0;
    double height = 0;
    double laidOutAt = -1;  // the width of the last layout; below 0: lay out again
    int at = -1;            // its place in the list
    quint64 taken = 0;      // the update that last took it in
};

ConversationListView::ConversationListView(QWidget* parent) : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    verrin::VerrinOverlayScrollBar::install(this);
    setObjectName(QStringLiteral("conversation list"));
    installConversationListAccess();
    // Carries the rows back after a pull; each of its steps has to draw the whole view again,
    // since all rows shift with it.
    m_pullBack = std::make_unique<verrin::TimedMotion>(0, [this] { viewport()->update(); });
    m_wheelQuiet = std::make_unique<Timer>();
    m_wheelQuiet->setSingleShot(true);
    // Ends a touchpad gesture that brought no closing phase: each wheel step starts the wait
    // again, so it runs out only once the steps stop.
    connect(m_wheelQuiet.get(), &Timer::timeout, this, [this] {
        if (m_fromWheel) endGesture();
    });
    m_shotsQuiet = std::make_unique<Timer>();
    m_shotsQuiet->setSingleShot(true);
    // Runs out when the list has stood still for a while after its last scroll step; from then on
    // rows are drawn live instead of from pictures.
    connect(m_shotsQuiet.get(), &Timer::timeout, this, [this] {
        m_shooting = false;
        dropShots();
    });
    m_longPress = std::make_unique<Timer>();
    m_longPress->setSingleShot(true);
    connect(m_longPress.get(), &Timer::timeout, this, [this] { longPressed(); });
    m_turn = std::make_unique<Timer>();
    m_turn->setInterval(kListTurnStepMs);
    // The line is looked up at each tick, as an update may have moved it or taken it away; only
    // its own rectangle is drawn again.
    connect(m_turn.get(), &Timer::timeout, this, [this] {
        const int older = indexOf(QStringLiteral("older"));
        if (older >= 0) viewport()->update(itemRect(older).toAlignedRect());
    });
    // Until `restyle()` has run, `m_tokens` is null; layout and painting then go by fixed sizes,
    // such as 4 for `space(1)`.
    onLook(this, [this](const verrin::Tokens& tokens) { restyle(tokens); });
}

ConversationListView::~ConversationListView() = default;

// Takes in a new look. Colours and fonts are worked out once here and kept for painting; rows
// already made are restyled in place, and then everything is laid out again, since another font
// can change any height.
void ConversationListView::restyle(const verrin::Tokens& tokens)
{
    // Shares ownership, because layout and painting read the tokens long after this call has
    // returned.
    m_tokens = tokens.shared_from_this();
    auto color = [&](const verrin::TokenName& name) { return verrin::qcolorOf(tokens.color(name)); };
    // Filled by position: the order here has to follow the order of the fields.
    m_colors = {color(token::paper2), color(token::paper3), color(token::ink), color(token::ink2),
                color(token::ink3),   color(token::ink4),   color(token::rule)};
    auto font = [&](const QString& weight, const QString& size) {
        return verrin::fontOf(tokens.textAt(tokens.color(token::ink), weight, tokens.fontSize(size)));
    };
    m_lineFont = font(QStringLiteral("regular"), QStringLiteral("sm"));
    m_nameFont = font(QStringLiteral("semibold"), QStringLiteral("md"));
    m_smallFont = font(QStringLiteral("regular"), QStringLiteral("sm"));
    m_swipeColors = {m_colors.paper3,          m_colors.ink2,
                     color(verrin::token::bg), font(QStringLiteral("semibold"), QStringLiteral("sm")),
                     tokens.space(2),          tokens.space(5)};
    for (auto& entry : m_items) {
        if (entry->row) entry->row->setStyle(tokens);
        if (entry->plugin) entry->plugin->setStyle(tokens);
        // No view has a width below 0, so the row counts as not laid out although its width has
        // not changed.
        entry->laidOutAt = -1;
    }
    // Matches no width either, which makes `place()` forget the typical heights and start from the
    // first row.
    m_typicalAt = -1;  // heights of the old look
    dropShots();
    relayout();
    warmRowFaces(m_tokens);
}

// Takes in a new list in three steps: the unchanged head stays, the rest is matched into `next`,
// and what is left over goes. Say A B C D becomes A C B E: A is the head, C is found through the
// index, B stood above C and so counts as moved, E is inserted and D removed. Of several items
// with one key the first wins.
void ConversationListView::setItems(const QList<ListItem>& items)
{
    // The row at the top of the view stays where it is.
    const Anchor kept = anchor();

    // The pressed row is remembered by key, since its index may belong to another row after the
    // update.
    const QString pressKey = m_pressIndex >= 0 && m_pressIndex < int(m_items.size())
                                 ? m_items[size_t(m_pressIndex)]->item.key
                                 : QString();

    ListUpdate update;
    const quint64 stamp = ++m_updates;
    // The rows the list begins with as before stay as they are, matched and placed where they
    // were: a page added further down is matched and placed alone.
    size_t same = 0;
    const size_t common = std::min(m_items.size(), size_t(items.size()));
    while (same < common && m_items[same]->item.key == items[qsizetype(same)].key
           && listSameItem(m_items[same]->item, items[qsizetype(same)])) {
        // Stamped like the rows matched below, so that a second item with this key further down is
        // skipped.
        m_items[same]->taken = stamp;
        ++same;
    }
    // The rest is matched in order where it stays in order (a row pinned on top, a page at the
    // end), and by key where it does not; the index holds the rows themselves, so that only the
    // rows that come or go change it.
    std::vector<std::unique_ptr<Entry>> next;
    next.reserve(size_t(items.size()) - same);
    size_t cursor = same;  // the old row expected next
    int lastOld = -1;
    for (qsizetype at = qsizetype(same); at < items.size(); ++at) {
        const ListItem& item = items[at];
        while (cursor < m_items.size() && !m_items[cursor]) ++cursor;
        // The row expected next is tried first, which spares the lookup in the index as long as
        // the order holds.
        Entry* found = cursor < m_items.size() && m_items[cursor]->item.key == item.key ? m_items[cursor].get()
                                                                                        : m_index.value(item.key);
        if (found && found->taken == stamp) continue;  // one row per key
        std::unique_ptr<Entry> entry;
        if (found) {
            // Still the old place: only entries stamped in this update have been given a new one,
            // and those were skipped above.
            const int old = found->at;
            entry = std::move(m_items[size_t(old)]);
            cursor = size_t(old) + 1;  // the rows after it are expected next
            // A row has moved when it stood above one already taken: old places taken in the order
            // 2, 0, 1 count two moves.
            if (old < lastOld) ++update.moved;
            lastOld = std::max(lastOld, old);
            if (!listSameItem(entry->item, item)) {
                ++update.changed;
                // Its row is made again when it is next shaped near the view.
                entry->laidOutAt = -1;
                // The swipe is left alone, so a drag that is under way goes on over the update.
                entry->row.reset();
                entry->plugin.reset();
                entry->shot = QImage();
                // The key string is taken out and put back, so that the entry and the index go on
                // sharing one string instead of holding two equal ones.
                QString key = std::move(entry->item.key);
                entry->item = item;
                entry->item.key = std::move(key);
            }
        } else {
            ++update.inserted;
            entry = std::make_unique<Entry>();
            entry->item = item;
            // The entry's own key, held since the row came, rather than one made anew each time.
            m_index.insert(entry->item.key, entry.get());
        }
        entry->taken = stamp;
        // Counted from the rows taken, not from the item's position: skipped duplicates must leave
        // no gap.
        entry->at = int(same + next.size());
        next.push_back(std::move(entry));
    }
    // Entries still here were not taken over. The index has to forget them before `resize()`
    // destroys them, or it would keep pointers to freed rows.
    for (size_t at = same; at < m_items.size(); ++at) {
        if (!m_items[at]) continue;
        ++update.removed;
        m_index.remove(m_items[at]->item.key);
    }
    m_items.resize(same);
    for (auto& entry : next) m_items.push_back(std::move(entry));
    m_update = update;
    // For a page added at the end this is the whole old list. `place()` adds to the count below,
    // which therefore tells how many rows were placed since this update.
    m_keptRows = int(same);
    m_placedRows = 0;
    // A press held across an update is no longer a tap, as another row may now lie under the
    // pointer. `m_pressIndex` follows its row all the same, or becomes -1 when the row has gone,
    // so a swipe can still start from it.
    m_pressed = -1;
    m_pressIndex = indexOf(pressKey);
    // The anchor was read before the rows changed; read now, it would mix the new order with the
    // old places.
    relayout(kept, same);
    viewport()->update();
    // Comes after the layout, since whether the older line is in view depends on its new place.
    syncTurn();
}

// Brings the spinner's timer in line with what is on screen; it is called after an update, a
// scroll step, a show and a hide.
void ConversationListView::syncTurn()
{
    const int older = indexOf(QStringLiteral("older"));
    // Only while it is in view: the line stands at the end of a long list.
    const bool turning = isVisible() && older >= 0 && itemRect(older).intersects(QRectF(viewport()->rect()));
    // A timer already running is not started again: that would begin its wait anew, and quick
    // scroll steps could keep it from ever firing.
    if (turning && !m_turn->isActive()) m_turn->start();
    if (!turning) m_turn->stop();
}

// Whether the row can be drawn at this width as it stands. A conversation let go by `releaseFar()`
// is not ready although its height is still exact, because its text has to be shaped again.
bool ConversationListView::ready(const Entry& entry, double width)
{
    return entry.laidOutAt == width && (!shapesText(entry) || entry.row || entry.plugin);
}

// Makes the app's own row, or the plugin's where the item has a look; other kinds, and rows
// already made, are left as they are. The key is noted in `m_made`, so that `releaseFar()` goes
// through the rows made and not through the whole list.
void ConversationListView::make(Entry& entry)
{
    const ListItem& item = entry.item;
    if (!shapesText(entry) || entry.row || entry.plugin) return;
    if (!item.look) {
        entry.row = std::make_unique<ConversationRowElement>(*item.conversation, item.summary, item.state);
        if (m_tokens) entry.row->setStyle(*m_tokens);
    } else {
        entry.plugin = std::make_unique<PluginRowElement>(*item.conversation, item.look->look, item.look->host,
                                                          PluginRowState{item.state.selecting, item.state.selected});
        if (m_tokens) entry.plugin->setStyle(*m_tokens);
    }
    m_made.insert(item.key);
}

void ConversationListView::releaseFar()
{
    // Rows far from the view keep their height and let go of their shaped text. Each step of a
    // scroll settles the rows: they are looked over once the view went half a screen on, or
    // once many more rows were made since.
    const double top = verticalScrollBar()->value();
    const double screen = std::max(1, viewport()->height());
    // With a view 600 high and 20 rows held after the last time, this goes on after 300 pixels of
    // scrolling or once 2 * 20 + 16 = 56 rows are held.
    if (std::abs(top - m_releasedAt) < screen / 2 && m_made.size() < 2 * m_madeAfterRelease + 16) return;
    m_releasedAt = top;
    const double low = top - kKeepScreens * screen;
    const double high = top + screen + kKeepScreens * screen;
    for (auto it = m_made.begin(); it != m_made.end();) {
        const int at = indexOf(*it);
        Entry* entry = at >= 0 ? m_items[size_t(at)].get() : nullptr;
        // An entry in reach whose row was dropped by an update falls through and loses its mark
        // here; `make()` sets it again.
        if (entry && entry->y + entry->height >= low && entry->y <= high && (entry->row || entry->plugin)) {
            ++it;
            continue;
        }
        // A key whose row has left the list has no entry, so for it only the key is erased.
        if (entry && at != m_pressIndex && !(entry->swipe && !entry->swipe->isIdle())) {
            entry->row.reset();
            entry->plugin.reset();
            entry->shot = QImage();
        } else if (entry) {
            ++it;  // pressed or swiped: kept until let go
            continue;
        }
        it = m_made.erase(it);
    }
    m_madeAfterRelease = m_made.size();
}

// Gives the row its exact height at this width, shaping its text if it has any. The places of the
// rows below are not touched: a caller that sees the height change has to call `place()`.
double ConversationListView::layoutEntry(Entry& entry, double width)
{
    if (ready(entry, width)) return entry.height;
    make(entry);
    const ListItem& item = entry.item;
    const double space = m_tokens ? m_tokens->space(1) : 4;
    switch (item.kind) {
    case ListItem::Kind::conversation:
        if (entry.plugin) {
            // Plugin rows stand in the same outer insets as conversation rows.
            const double side = m_tokens ? m_tokens->space(2) : 8;
            // The 6 is 3 above and 3 below. `paintEntry()` draws the plugin's row at that inset
            // and `mouseReleaseEvent()` takes it off again, so the three have to change together.
            entry.height = entry.plugin->layout(std::max(1.0, width - 2 * side)) + 6;
            // Kept only for the width the estimates are for; a height from another width would
            // mislead `estimate()`.
            if (width == m_typicalAt) m_typicalPlugin = entry.height;
        } else if (entry.row) {
            entry.height = entry.row->layout(width);
            if (width == m_typicalAt) m_typicalRow = entry.height;
        }
        break;
    case ListItem::Kind::voice:
        // The badge of 48, the card's padding above and below it, and 3 outside the card on either
        // side: with a padding of 12 that is 48 + 24 + 6 = 78.
        entry.height = 48 + 2 * (m_tokens ? m_tokens->space(3) : 12) + 6;
        break;
    case ListItem::Kind::hiddenLine:
    case ListItem::Kind::archiveRow:
        entry.height = std::ceil(QFontMetricsF(m_lineFont).height() + 4 * space);
        break;
    case ListItem::Kind::older:
        // Four spaces above the spinner, three between it and the caption, four below.
        entry.height = std::ceil(kListOlderSpinner + 3 * space + QFontMetricsF(m_lineFont).height() + 8 * space);
        break;
    case ListItem::Kind::spacer:
        entry.height = item.space;
        break;
    }
    entry.laidOutAt = width;
    return entry.height;
}

// Only these rows are costly to lay out, so only they get an estimated height and are held to the
// time slice.
bool ConversationListView::shapesText(const Entry& entry)
{
    return entry.item.kind == ListItem::Kind::conversation && entry.item.conversation.has_value();
}

double ConversationListView::estimate(const Entry& entry) const
{
    // The last row of its kind laid out at this width; before any, a row of two lines.
    const std::optional<double>& typical = entry.item.look ? m_typicalPlugin : m_typicalRow;
    if (typical) return *typical;
    const double space = m_tokens ? m_tokens->space(1) : 4;
    // With fonts 20 and 17 high and a space of 4 this gives 20 + 17 + 32 + 6 = 75.
    return std::ceil(QFontMetricsF(m_nameFont).height() + QFontMetricsF(m_lineFont).height() + 8 * space + 6);
}

// Stacks the rows from `from` down and sets the scroll range, without shaping any text. The rows
// above must already stand right for this width; the first of the others goes on where they end,
// so with rows of 70 and 60 above it starts at 130.
void ConversationListView::place(size_t from)
{
    const double width = viewport()->width();
    // At a new width the typical heights and all earlier places are void, so everything is placed
    // again, whatever `from` was asked for.
    if (width != m_typicalAt) {
        m_typicalRow.reset();
        m_typicalPlugin.reset();
        m_typicalAt = width;
        from = 0;
    }
    // The rows before `from` stand where they were placed at this width.
    from = std::min(from, m_items.size());
    double y = from == 0 ? 0 : m_items[from - 1]->y + m_items[from - 1]->height;
    m_placedRows += qsizetype(m_items.size() - from);
    for (size_t at = from; at < m_items.size(); ++at) {
        Entry* const entry = m_items[at].get();
        entry->y = y;
        // This asks for the width alone and not for `ready()`: a row whose text was let go still
        // has its exact height. An estimate leaves `laidOutAt` as it was, so the row goes on
        // counting as not laid out.
        if (entry->laidOutAt == width)
            y += entry->height;
        else if (shapesText(*entry))
            y += (entry->height = estimate(*entry));
        else
            y += layoutEntry(*entry, width);  // no text to shape: its height is known at once
    }
    m_total = y;
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(24);
    // Rounded up so that the last fraction of a row can be reached, and 0 when all rows fit. A
    // shorter range can pull the scroll value in, which leads through `scrollContentsBy()` to
    // `settle()`; callers hold `m_settling` meanwhile, so that no row is shaped in the middle of
    // placing.
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(m_total)) - viewport()->height()));
}

// The place is read off the entry itself; a key without a row gives -1.
int ConversationListView::indexOf(const QString& key) const
{
    const Entry* entry = m_index.value(key);
    return entry ? entry->at : -1;
}

// Remembers the row at the top edge and how far it reaches out of view. Scrolled to 130 with a row
// at 100 the offset is -30; if that row later stands at 250, `restore()` scrolls to 280. At the
// very top it stays empty, so that rows added there come into view instead of pushing the list
// down.
ConversationListView::Anchor ConversationListView::anchor() const
{
    Anchor out;
    const int top = verticalScrollBar()->value();
    if (top <= 0) return out;
    const int at = itemAt(QPoint(0, 0));
    if (at < 0) return out;
    out.key = m_items[size_t(at)]->item.key;
    out.offset = m_items[size_t(at)]->y - top;
    return out;
}

// Has to follow `place()`, which sets both the row's new place and the range the scroll value is
// held to. If the row has gone, the value stays as it is.
void ConversationListView::restore(const Anchor& kept)
{
    if (kept.key.isEmpty()) return;
    const int at = indexOf(kept.key);
    if (at >= 0) verticalScrollBar()->setValue(int(std::lround(m_items[size_t(at)]->y - kept.offset)));
}

bool ConversationListView::canLayOut() const
{
    // Not before the list is shown with its tokens, nor before its first paint: until then its
    // width and look are still being settled (the window's first layout, its scope's look), and
    // every row near the top would be shaped again for each.
    return m_tokens && isVisible() && m_painted;
}

// Places the rows again around an anchor. A caller that has changed the rows passes the anchor it
// read beforehand; otherwise the present places are still good to read it from.
void ConversationListView::relayout(std::optional<Anchor> kept, size_t from)
{
    const Anchor at = kept ? *kept : anchor();
    m_settling = true;
    place(from);
    restore(at);
    m_settling = false;
    settle();
}

void ConversationListView::settle()
{
    // The rows in view are shaped before they are drawn and those within reach around them in the
    // turns after, a slice of a turn at a time: the first screenful opens the faces its scripts and
    // emoji fall back to and reads their glyphs, which in one go would hold the window.
    settleWithin(0);
    settleLater();
}

// Shapes the rows around the view over the coming turns. `m_reachAsked` allows one waiting call at
// a time, and each asks for the next until nothing within `kSettleScreens` is left or the view can
// no longer lay out; a later `settle()` then takes it up again.
void ConversationListView::settleLater()
{
    if (m_reachAsked || !canLayOut() || !unshapedWithin(kSettleScreens)) return;
    m_reachAsked = true;
    // The view may be destroyed before the turn comes.
    QPointer<ConversationListView> self(this);
    nextTurn().onReady([self] {
        if (!self) return;
        self->m_reachAsked = false;
        // Rows in view that an earlier slice did not reach go first and need another paint; those
        // around them wait until the view itself is complete.
        if (self->unshapedWithin(0)) {
            self->settleWithin(0);
            self->viewport()->update();
        }
        if (!self->unshapedWithin(0)) self->settleWithin(kSettleScreens);
        self->settleLater();
    });
}

// Whether this turn has used up its time for shaping. The first call in a turn starts the clock
// and asks for it to be cleared in the next, so all calls of one turn share a slice. That first
// call finds no time used yet, so at least one row gets through and the work moves on.
bool ConversationListView::sliceSpent()
{
    const qint64 now = Clock::current().elapsedUs();
    if (!m_sliceFrom) {
        m_sliceFrom = now;
        QPointer<ConversationListView> self(this);
        nextTurn().onReady([self] {
            if (self) self->m_sliceFrom.reset();
        });
    }
    return now - *m_sliceFrom >= kShapeSliceUs;
}

// Looks over the same reach as `settleWithin()`, and has to go on doing so: a row seen here but
// not reached there would make `settleLater()` ask turn after turn. One screen around a view 600
// high that is scrolled to 1000 means 400 to 2200.
bool ConversationListView::unshapedWithin(double screens) const
{
    const double width = viewport()->width();
    const double screen = std::max(1, viewport()->height());
    const double top = verticalScrollBar()->value();
    const double low = top - screens * screen;
    const double high = top + screen + screens * screen;
    // Finds the first row that begins past the edge; the one before it is the row lying across the
    // edge. The search needs `y` to rise down the list, as `place()` leaves it.
    auto it = std::upper_bound(m_items.begin(), m_items.end(), std::max(0.0, low),
                               [](double value, const std::unique_ptr<Entry>& e) { return value < e->y; });
    for (size_t index = it == m_items.begin() ? 0 : size_t(it - m_items.begin()) - 1;
         index < m_items.size() && m_items[index]->y < high; ++index)
        if (!ready(*m_items[index], width)) return true;
    return false;
}

// Shapes the rows within that many screens above and below the view. False means the time slice
// ran out first; true also comes back when it is already running or may not lay out yet, so it
// does not prove that the rows are shaped.
bool ConversationListView::settleWithin(double screens)
{
    if (m_settling || !canLayOut()) return true;
    m_settling = true;
    bool done = true;
    const double width = viewport()->width();
    const double screen = std::max(1, viewport()->height());
    // Each round lays out the rows within reach that carry an estimate; exact heights move
    // the rows, so it goes on until none within reach is left.
    for (int round = 0; round < 16; ++round) {
        // Read anew in each round, since placing and restoring may have shifted both the rows and
        // the scroll value. The limit on rounds bounds what one call can do.
        const Anchor kept = anchor();
        const double top = verticalScrollBar()->value();
        const double low = top - screens * screen;
        const double high = top + screen + screens * screen;
        auto it = std::upper_bound(m_items.begin(), m_items.end(), std::max(0.0, low),
                                   [](double value, const std::unique_ptr<Entry>& e) { return value < e->y; });
        size_t index = it == m_items.begin() ? 0 : size_t(it - m_items.begin()) - 1;
        std::optional<size_t> moved;  // the first row whose height changed: those above stay where they are
        for (; index < m_items.size() && m_items[index]->y < high; ++index) {
            Entry& entry = *m_items[index];
            if (ready(entry, width)) continue;
            // Only rows with text wait for the next turn; the other kinds are laid out even when
            // the slice is spent.
            if (shapesText(entry) && sliceSpent()) {
                done = false;
                break;
            }
            const double before = entry.height;
            layoutEntry(entry, width);
            if (!moved && entry.height != before) moved = index;
        }
        // If a row above the view grows from 70 to 92, the scroll value grows by the same 22 and
        // the rows on screen do not jump.
        if (moved) {
            place(*moved);
            restore(kept);
        }
        // With no height changed, another round would meet the same rows, all ready; with the
        // slice spent, it could shape nothing more.
        if (!moved || !done) break;
    }
    releaseFar();
    m_settling = false;
    return done;
}

// Lays out one row at once, past the time slice and however far from the view, for callers that
// need its texts or its element now. The index must be valid. The rows below move if the height
// turns out different, while the top of the view stays.
void ConversationListView::exact(int index)
{
    Entry& entry = *m_items[size_t(index)];
    const double width = viewport()->width();
    if (ready(entry, width)) return;
    const Anchor kept = anchor();
    const double before = entry.height;
    layoutEntry(entry, width);
    if (entry.height == before) return;
    m_settling = true;
    place(size_t(index));
    restore(kept);
    m_settling = false;
}

const ListItem& ConversationListView::item(int index) const
{
    return m_items[size_t(index)]->item;
}

// In the view's coordinates, so rows scrolled past have a negative top. For a row not laid out yet
// the height is an estimate.
QRectF ConversationListView::itemRect(int index) const
{
    const Entry& e = *m_items[size_t(index)];
    return QRectF(0, e.y - verticalScrollBar()->value(), viewport()->width(), e.height);
}

// The row under a point of the view, or -1 above the first row and below the last. A shared edge
// belongs to the lower row: with two rows 70 high, 69 is in the first and 70 in the second.
int ConversationListView::itemAt(const QPoint& point) const
{
    const double y = point.y() + verticalScrollBar()->value();
    auto it = std::upper_bound(m_items.begin(), m_items.end(), y,
                               [](double value, const std::unique_ptr<Entry>& e) { return value < e->y; });
    if (it == m_items.begin()) return -1;
    const int at = int(std::distance(m_items.begin(), it)) - 1;
    const Entry& e = *m_items[size_t(at)];
    return y < e.y + e.height ? at : -1;
}

// Null for plugin rows and other kinds, and for conversations not shaped yet or let go again.
const ConversationRowElement* ConversationListView::rowElement(int index) const
{
    return m_items[size_t(index)]->row.get();
}

QString ConversationListView::spoken(int index) const
{
    const Entry& e = *m_items[size_t(index)];
    if (e.row) return e.row->accessibleLabel();
    // A row far from the view is read without being shaped: its label needs no layout.
    if (e.item.conversation && !e.item.look)
        return ConversationRowElement(*e.item.conversation, e.item.summary, e.item.state).accessibleLabel();
    switch (e.item.kind) {
    case ListItem::Kind::voice: {
        const VoiceRowFacts& v = *e.item.voice;
        return v.name + QStringLiteral(", voice channel, ")
               + (v.present > 0 ? QStringLiteral("%1 in it").arg(v.present) : QStringLiteral("nobody in it"));
    }
    case ListItem::Kind::hiddenLine: return QStringLiteral("%1 hidden by the filter. Show them.").arg(e.item.count);
    default: break;
    }
    QStringList out;
    // Only a row that has been made can tell a plugin's texts. `e` stays valid over the call,
    // because `exact()` changes the entry but neither moves nor replaces it.
    if (e.item.look) const_cast<ConversationListView*>(this)->exact(index);
    if (e.plugin) {
        const QString label = e.plugin->accessibleLabel();
        out << (label.isEmpty() ? e.plugin->shownTexts() : QStringList{label});
        // Added whatever the plugin's own label says, except while rows are being selected.
        if (!e.item.state.selecting && e.item.conversation) {
            if (e.item.conversation->unread()) out << QStringLiteral("Unread");
            if (e.item.conversation->pinned()) out << QStringLiteral("Pinned");
            if (e.item.conversation->muted()) out << QStringLiteral("Muted");
        }
    } else {
        out = shownTexts(index);
    }
    // Without this an empty text would leave two commas in a row.
    out.removeAll(QString());
    return out.join(QStringLiteral(", "));
}

QStringList ConversationListView::shownTexts(int index) const
{
    // A row far from the view is shaped when it is read, and keeps its place.
    const_cast<ConversationListView*>(this)->exact(index);
    const Entry& e = *m_items[size_t(index)];
    if (e.row) return e.row->shownTexts();
    if (e.plugin) return e.plugin->shownTexts();
    switch (e.item.kind) {
    case ListItem::Kind::voice: {
        QStringList out{e.item.voice->name};
        if (e.item.voice->present > 0) out << QStringLiteral("Live");
        else if (e.item.voice->last) out << listWhen(*e.item.voice->last);
        out << e.item.voice->subtitle;
        return out;
    }
    case ListItem::Kind::hiddenLine:
        return {QStringLiteral("%1 hidden · Show").arg(e.item.count)};
    case ListItem::Kind::archiveRow:
        return {QStringLiteral("Archived (%1)").arg(e.item.count)};
    case ListItem::Kind::older:
        return {QStringLiteral("Loading older conversations…")};
    default:
        return {};
    }
}

// Draws the row with its top left corner at the painter's origin; callers move the painter there,
// or hand in one that draws on a picture. The sizes used here have to add up to the heights given
// in `layoutEntry()`.
void ConversationListView::paintEntry(QPainter& painter, const Entry& e, bool pressed) const
{
    const double width = viewport()->width();
    const double space = m_tokens ? m_tokens->space(1) : 4;
    switch (e.item.kind) {
    case ListItem::Kind::conversation:
        // A row the time slice has not reached has neither element and stays blank until
        // `settleLater()` shapes it and asks for another paint.
        if (e.row) {
            e.row->paint(painter, QPointF(0, 0), pressed);
        } else if (e.plugin) {
            const double side = m_tokens ? m_tokens->space(2) : 8;
            const verrin::Tokens* tokens = m_tokens.get();
            e.plugin->paint(painter, QPointF(side, 3), {pressed ? PluginRowPart::row : PluginRowPart::none, pressed},
                            [tokens](QPainter& p, const QRectF& box, const QList<Person>& people) {
                                if (tokens) paintListAvatar(p, box, people, *tokens);
                            });
        }
        return;
    case ListItem::Kind::voice: {
        const VoiceRowFacts& v = *e.item.voice;
        const double side = 2 * space, pad = 3 * space;
        const QRectF card(side, 3, width - 2 * side, e.height - 6);
        paintCard(painter, card, m_tokens ? m_tokens->lenOf(QStringLiteral("1rem")) : 16,
                  pressed ? m_colors.paper3 : m_colors.paper2,
                  v.connected ? CardBorder{kListGreen, 2} : CardBorder{});
        const bool live = v.present > 0;
        const QRectF badge(card.left() + pad, card.top() + pad, 48, 48);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        QColor wash = kListGreen;
        wash.setAlphaF(0.16f);
        painter.setBrush(live ? wash : m_colors.paper3);
        painter.drawEllipse(badge);
        // Fourteen off each side of the 48 leaves an icon of 20.
        paintListIcon(painter, v.group ? icons::users : icons::headphones, badge.adjusted(14, 14, -14, -14),
                      live ? kListGreen : m_colors.ink2, 2);
        const double left = badge.right() + pad;
        const double right = card.right() - pad;
        QString trailing;
        if (live) trailing = QStringLiteral("Live");
        else if (v.last) trailing = listWhen(*v.last);
        QFont small = m_smallFont;
        // The 11 is a dot 7 wide and a gap of 4, drawn to the left of the text further down. It is
        // counted here already, because the name is cut to the room that remains.
        const double trailWidth = trailing.isEmpty() ? 0 : QFontMetricsF(small).horizontalAdvance(trailing) + (live ? 11 : 0);
        QFont name = m_nameFont;
        if (live) name.setBold(true);
        painter.setFont(name);
        painter.setPen(m_colors.ink);
        const QFontMetricsF nameMetrics(name);
        const double nameTop = badge.top() + 2;
        // The name gives way to the trailing text: of 200 across, with 35 taken by that text, it
        // gets 200 - 35 - 8 = 157. In a view too narrow for both it is cut to a width of 1, never
        // to a negative one.
        painter.drawText(QPointF(left, nameTop + nameMetrics.ascent()),
                         nameMetrics.elidedText(v.name, Qt::ElideRight, std::max(1.0, right - left - trailWidth - 8)));
        if (!trailing.isEmpty()) {
            painter.setFont(small);
            painter.setPen(live ? kListGreen : m_colors.ink3);
            const double tx = right - QFontMetricsF(small).horizontalAdvance(trailing);
            painter.drawText(QPointF(tx, nameTop + nameMetrics.ascent()), trailing);
            if (live) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(kListGreen);
                painter.drawEllipse(QRectF(tx - 11, nameTop + nameMetrics.height() / 2 - 3.5, 7, 7));
            }
        }
        painter.setFont(small);
        painter.setPen(live ? m_colors.ink2 : m_colors.ink3);
        const QFontMetricsF smallMetrics(small);
        painter.drawText(QPointF(left, nameTop + nameMetrics.height() + 2 + smallMetrics.ascent()),
                         smallMetrics.elidedText(v.subtitle, Qt::ElideRight, std::max(1.0, right - left)));
        return;
    }
    case ListItem::Kind::older: {
        // The spinner with its caption under it.
        const QString text = shownTexts(e.at).value(0);
        const QFontMetricsF metrics(m_lineFont);
        // The same steps as the height in `layoutEntry()`, which leaves four spaces free under the
        // caption.
        const double top = 4 * space;
        paintSpinner(painter, QRectF((width - kListOlderSpinner) / 2, top, kListOlderSpinner, kListOlderSpinner),
                     m_colors.rule, m_colors.ink2, spinnerTurnNow());
        painter.setFont(m_lineFont);
        painter.setPen(m_colors.ink3);
        painter.drawText(QPointF((width - metrics.horizontalAdvance(text)) / 2,
                                 top + kListOlderSpinner + 3 * space + metrics.ascent()),
                         text);
        return;
    }
    case ListItem::Kind::hiddenLine:
    case ListItem::Kind::archiveRow: {
        // The words come from `shownTexts()`, so what is drawn and what is reported as shown
        // cannot drift apart. For these kinds its call to `exact()` returns at once, as `place()`
        // has already laid them out.
        const QString text = shownTexts(e.at).value(0);
        const QColor ink = pressed ? m_colors.ink4 : m_colors.ink3;
        const QFontMetricsF metrics(m_lineFont);
        const LucideIcon* icon = e.item.kind == ListItem::Kind::hiddenLine   ? &icons::funnel
                                 : e.item.kind == ListItem::Kind::archiveRow ? &icons::archive
                                                                             : nullptr;
        const double iconSide = icon ? (e.item.kind == ListItem::Kind::hiddenLine ? 15 : 16) : 0;
        // Icon, gap and text are centred as one: in 300 across, 16 + 8 + 96 = 120 puts the icon at
        // 90 and the text at 114.
        const double total = iconSide + (icon ? 2 * space : 0) + metrics.horizontalAdvance(text);
        double x = (width - total) / 2;
        const double mid = e.height / 2;
        if (icon) {
            paintListIcon(painter, *icon, QRectF(x, mid - iconSide / 2, iconSide, iconSide), ink, 2);
            x += iconSide + 2 * space;
        }
        painter.setFont(m_lineFont);
        painter.setPen(ink);
        painter.drawText(QPointF(x, mid - metrics.height() / 2 + metrics.ascent()), text);
        return;
    }
    case ListItem::Kind::spacer:
        return;
    }
}

void ConversationListView::paintEvent(QPaintEvent*)
{
    // Set before `settle()`, because `canLayOut()` asks for it: the first paint after a show is
    // what lets rows be shaped.
    m_painted = true;
    settle();  // rows that come into view are shaped before they are drawn
    QPainter painter(viewport());
    // Read after `settle()`, which may have moved the scroll value to hold the top row still.
    const int top = verticalScrollBar()->value();
    const int height = viewport()->height();
    const double width = viewport()->width();
    const double pull = pulled();
    if (pull > 0) {
        // What a pull past the top uncovers: the refresh mark, turning as it is pulled, darker once armed.
        const double side = std::min(20.0, pull - 4);
        // The mark grows with the pull: none up to 8, 10 wide at 14, and 20 from 24 on.
        if (side > 4) {
            painter.save();
            painter.translate(width / 2, pull / 2);
            // Three degrees for each pixel, so a full turn takes a pull of 120.
            painter.rotate(pull * 3);
            paintListIcon(painter, icons::refreshCw, QRectF(-side / 2, -side / 2, side, side),
                          pull > kPullToRefresh ? m_colors.ink : m_colors.ink3, 2);
            painter.restore();
        }
    }
    // While the list is pulled down, the top of the view lies above the first row, where
    // `itemAt()` finds nothing; drawing then starts with the first row. An empty list gives 0 too,
    // and the loop does not run.
    int at = itemAt(QPoint(0, int(-pull)));
    if (at < 0) at = 0;
    QStringList shot;  // the rows drawn from their pictures
    for (int i = at; i < int(m_items.size()); ++i) {
        const Entry& e = *m_items[size_t(i)];
        if (e.y - top + pull > height) break;
        painter.save();
        painter.translate(0, e.y - top + pull);
        const bool pressed = i == m_pressed;
        // A row being dragged or still on its way back is drawn by its swipe, which calls back for
        // the row itself. Pictures serve only the app's own rows, unpressed and with no pull,
        // since `paintShot()` draws them in their plain state.
        if (e.swipe && !e.swipe->isIdle() && e.item.conversation)
            e.swipe->paint(painter, QRectF(0, 0, width, e.height), swipeSidesOf(*e.item.conversation), m_swipeColors,
                           [&](QPainter& p) { paintEntry(p, e, pressed); });
        else if (m_shooting && !pressed && pull == 0 && e.row && e.row->isLaidOut()
                 && paintShot(painter, *m_items[size_t(i)]))
            shot.append(e.item.key);
        else
            paintEntry(painter, e, pressed);
        painter.restore();
    }
    // Pictures of rows that left the view are let go at once: a long scroll holds only a screenful.
    for (const QString& key : std::as_const(m_shot)) {
        const int index = shot.contains(key) ? -1 : indexOf(key);
        if (index >= 0) m_items[size_t(index)]->shot = QImage();
    }
    m_shot = std::move(shot);
    paintCurrent(painter);
}

bool ConversationListView::paintShot(QPainter& painter, Entry& entry)
{
    QWidget* view = viewport();
    const double ratio = view->devicePixelRatioF();
    const QSize size = (QSizeF(view->width(), entry.height) * ratio).toSize();
    // Only a change of size or ratio is noticed here. New contents and a new look have to drop the
    // picture themselves, as `setItems()` and `restyle()` do.
    if (entry.shot.size() != size || entry.shot.devicePixelRatio() != ratio) {
        // A row whose photo is still on its way is drawn as it is until it comes: the photo
        // repaints the view it was asked for, and a picture would keep the initials.
        if (!entry.row->picturesReady(painter)) return false;
        entry.shot = QImage(size, QImage::Format_ARGB32_Premultiplied);
        entry.shot.setDevicePixelRatio(ratio);
        // Texts given in points come out as large as on the view.
        entry.shot.setDotsPerMeterX(int(std::lround(view->logicalDpiX() / 0.0254)));
        entry.shot.setDotsPerMeterY(int(std::lround(view->logicalDpiY() / 0.0254)));
        // A new image holds whatever was in its memory, so it has to be filled before the row is
        // drawn over it.
        entry.shot.fill(Qt::transparent);
        QPainter shot(&entry.shot);
        paintEntry(shot, entry, false);
    }
    painter.drawImage(QPointF(0, 0), entry.shot);
    return true;
}

// `m_shot` names the rows last drawn from pictures, so the rest of the list need not be searched;
// keys whose rows have gone are passed over. Without any picture no new paint is asked for.
void ConversationListView::dropShots()
{
    for (const QString& key : std::as_const(m_shot)) {
        const int at = indexOf(key);
        if (at >= 0) m_items[size_t(at)]->shot = QImage();
    }
    if (!m_shot.isEmpty()) viewport()->update();
    m_shot.clear();
}

// Each label and icon names what the swipe would do, which is the opposite of the conversation's
// present state.
SwipeSides ConversationListView::swipeSidesOf(const Conversation& conversation)
{
    SwipeSides sides;
    sides.archiveLabel = conversation.archived() ? QStringLiteral("Unarchive") : QStringLiteral("Archive");
    sides.archiveIcon = conversation.archived() ? &icons::archiveRestore : &icons::archive;
    sides.pinLabel = conversation.pinned() ? QStringLiteral("Unpin") : QStringLiteral("Pin");
    sides.pinIcon = conversation.pinned() ? &icons::pinOff : &icons::pin;
    return sides;
}

// Null until the row has been dragged for the first time.
const SwipeActions* ConversationListView::swipe(int index) const
{
    return m_items[size_t(index)]->swipe.get();
}

// How far the rows stand below their usual place: the distance of the pull while it lasts, else
// what is left of the way back, which is 0 at rest.
double ConversationListView::pulled() const
{
    return m_gesture == Gesture::pull ? m_pull : m_pullBack->value();
}

void ConversationListView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The rows still have the places of the old width here, so the anchor is read from those, and
    // the same row stays on top at the new width.
    relayout();
}

// Runs on every change of the scroll value, including those made by `place()` and `restore()`,
// during which `m_settling` keeps `settle()` from shaping. The contents are not shifted but drawn
// again as a whole.
void ConversationListView::scrollContentsBy(int, int dy)
{
    if (dy != 0) {
        m_shooting = true;
        m_shotsQuiet->start(kShotsQuietMs);
    }
    settle();
    viewport()->update();
    syncTurn();
}

void ConversationListView::showEvent(QShowEvent* event)
{
    QAbstractScrollArea::showEvent(event);
    settle();
    syncTurn();
}

// Takes any index, so the -1 of `itemAt()` can be passed straight in. While rows are being
// selected none can be swiped.
bool ConversationListView::swipeable(int index) const
{
    if (index < 0 || index >= int(m_items.size())) return false;
    const ListItem& item = m_items[size_t(index)]->item;
    return item.kind == ListItem::Kind::conversation && item.conversation && !item.state.selecting;
}

// Expects an index that passed `swipeable()`. The row is remembered by key, since an update may
// move it during the drag.
void ConversationListView::startSwipe(int index)
{
    Entry& e = *m_items[size_t(index)];
    if (!e.swipe) e.swipe = std::make_unique<SwipeActions>([this] { viewport()->update(); });
    e.swipe->setWidth(viewport()->width());
    e.swipe->grab();
    m_swipeKey = e.item.key;
    m_gesture = Gesture::swipe;
    m_pressed = -1;
}

// `dx` is the step since the last move, not the whole distance from the press.
void ConversationListView::moveSwipe(double dx)
{
    const int at = indexOf(m_swipeKey);
    if (at < 0 || !m_items[size_t(at)]->swipe) return;  // the row went while it was dragged
    m_items[size_t(at)]->swipe->drag(dx);
}

// Takes over what is left of an earlier pull's way back and sets that motion to 0, so that
// `pulled()` has a single source. Touchpad steps then add to `m_pull`, while mouse moves set it
// from the distance to the press.
void ConversationListView::startPull()
{
    m_gesture = Gesture::pull;
    m_pressed = -1;
    m_pull = m_pullBack->value();
    m_pullBack->jumpTo(0);
}

// The one way out of a gesture, whether the button was let go, the touchpad fell silent or the
// view was hidden. The gesture's state is cleared before any signal goes out, so a receiver that
// leads back into the view finds it at rest.
void ConversationListView::endGesture()
{
    const Gesture gesture = m_gesture;
    m_gesture = Gesture::none;
    m_longPress->stop();
    m_fromWheel = false;
    m_wheelQuiet->stop();
    if (gesture == Gesture::swipe) {
        const QString key = std::exchange(m_swipeKey, QString());
        const int at = indexOf(key);
        if (at < 0 || !m_items[size_t(at)]->swipe) return;
        Entry& e = *m_items[size_t(at)];
        const SwipeStage stage = e.swipe->letGo();
        // A copy, because a receiver of `swiped()` may set a new list and thereby change or
        // destroy the entry.
        const std::optional<Conversation> conversation = e.item.conversation;
        if (stage != SwipeStage::none && conversation) emit swiped(*conversation, stage);
    } else if (gesture == Gesture::pull) {
        const double pull = std::exchange(m_pull, 0.0);
        // The motion takes over at the very distance the pull had reached, so the rows glide back
        // from there without a jump.
        m_pullBack->jumpTo(pull);
        m_pullBack->animateTo(0, SwipeActions::backTiming());
        viewport()->update();
        if (pull > kPullToRefresh) emit refreshWanted();
    }
}

void ConversationListView::mousePressEvent(QMouseEvent* event)
{
    // A touchpad gesture still waiting for its quiet time ends first, so that its steps do not mix
    // with the press.
    if (m_gesture != Gesture::none && m_fromWheel) endGesture();
    const int at = itemAt(event->position().toPoint());
    // Only a left press begins anew; another button pressed during a left drag leaves that drag as
    // it is.
    if (event->button() == Qt::LeftButton) {
        m_pressPoint = event->position();
        m_pressIndex = at;
        m_gesture = Gesture::none;
        m_longPressDone = false;
    }
    if (at < 0) return;
    if (isPressable(at)) {
        // The keys go on from the row pressed; the ring waits for them.
        m_current = m_items[size_t(at)]->item.key;
        m_ringShown = false;
    }
    if (event->button() == Qt::RightButton) {
        openMenu(at);
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    const Entry& e = *m_items[size_t(at)];
    const bool pressable = e.item.kind != ListItem::Kind::older && e.item.kind != ListItem::Kind::spacer;
    if (!pressable) return;
    m_pressed = at;
    if (e.item.conversation) m_longPress->start(kLongPressMs);
    viewport()->update();
}

void ConversationListView::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton) || m_fromWheel) return;
    const QPointF delta = event->position() - m_pressPoint;
    if (m_gesture == Gesture::none) {
        // Below the platform's drag distance a press can still become a tap or a long press. With
        // a distance of 10, a move of (12, 5) swipes a swipeable row, (3, 12) pulls when the list
        // is at its top, and (3, -12) counts as wandering off.
        const double slop = QApplication::startDragDistance();
        if (std::abs(delta.x()) >= slop && std::abs(delta.x()) > std::abs(delta.y()) && swipeable(m_pressIndex)) {
            startSwipe(m_pressIndex);
            m_lastX = m_pressPoint.x();  // the row follows the pointer from where it was pressed
        } else if (delta.y() >= slop && delta.y() > std::abs(delta.x()) && verticalScrollBar()->value() == 0) {
            startPull();
        } else if (std::abs(delta.x()) >= slop || std::abs(delta.y()) >= slop) {
            // Neither: a press that wandered off is no tap.
            m_gesture = Gesture::scroll;
            // With no pressed row left, letting go taps nothing. The list itself is not scrolled
            // by a mouse drag.
            m_pressed = -1;
            m_longPress->stop();
            viewport()->update();
            return;
        } else {
            return;
        }
    }
    m_longPress->stop();
    if (m_gesture == Gesture::swipe) {
        moveSwipe(event->position().x() - m_lastX);
        m_lastX = event->position().x();
    } else if (m_gesture == Gesture::pull) {
        // Measured from the press, so moving back above that point closes the gap and goes no
        // further.
        m_pull = std::max(0.0, delta.y());
        viewport()->update();
    }
}

void ConversationListView::mouseReleaseEvent(QMouseEvent* event)
{
    m_longPress->stop();
    // Letting go after a long press is no tap as well; the mark is cleared in the same step, so it
    // holds for one release only.
    if (event->button() == Qt::LeftButton && std::exchange(m_longPressDone, false)) return;
    if (event->button() == Qt::LeftButton && !m_fromWheel && m_gesture != Gesture::none) {
        // A swipe, a pull or a press that wandered off: no tap.
        endGesture();
        m_pressed = -1;
        viewport()->update();
        return;
    }
    const int pressed = m_pressed;
    m_pressed = -1;
    viewport()->update();
    if (pressed < 0 || event->button() != Qt::LeftButton) return;
    // A tap counts only when the pointer is let go over the row it was pressed on.
    if (itemAt(event->position().toPoint()) != pressed) return;
    const Entry& e = *m_items[size_t(pressed)];
    if (e.item.kind == ListItem::Kind::conversation && e.plugin) {
        const Conversation conversation = *e.item.conversation;
        const double side = m_tokens ? m_tokens->space(2) : 8;
        // Brings the point into the plugin row's own coordinates by taking off the row's corner
        // and the inset at which `paintEntry()` draws it, so that `hitTest()` finds the part under
        // the pointer.
        const QPointF local = event->position() - itemRect(pressed).topLeft() - QPointF(side, 3);
        e.plugin->press(e.plugin->hitTest(local), [this, conversation] { emit conversationTapped(conversation); });
        return;
    }
    activate(pressed);
}

// Does what a tap on the row does and ignores an index out of range. For a plugin's row it stands
// for a press on the row as a whole, while the mouse passes on the part that was hit.
void ConversationListView::activate(int index)
{
    if (index < 0 || index >= count()) return;
    if (m_items[size_t(index)]->item.look) exact(index);  // a plugin's row far from the view is made first
    const Entry& e = *m_items[size_t(index)];
    switch (e.item.kind) {
    case ListItem::Kind::conversation:
        if (e.plugin) {
            // As a tap on the row: the plugin's look runs its own action when it has one.
            const Conversation conversation = *e.item.conversation;
            e.plugin->press(PluginRowPart::row, [this, conversation] { emit conversationTapped(conversation); });
            return;
        }
        emit conversationTapped(*e.item.conversation);
        return;
    case ListItem::Kind::voice:
        emit voiceTapped(e.item.voice->room);
        return;
    case ListItem::Kind::hiddenLine:
        emit hiddenTapped();
        return;
    case ListItem::Kind::archiveRow:
        emit archiveTapped();
        return;
    default:
        return;
    }
}

void ConversationListView::openMenu(int index)
{
    if (index < 0 || index >= count()) return;
    const Entry& e = *m_items[size_t(index)];
    if (e.item.conversation) emit menuWanted(*e.item.conversation);
}

void ConversationListView::wheelEvent(QWheelEvent* event)
{
    // Only a touchpad (distances in pixels, or phases) swipes and pulls; a mouse wheel scrolls.
    const bool touchpad = !event->pixelDelta().isNull() || event->phase() != Qt::NoScrollPhase;
    // While the mouse holds a gesture, touchpad steps only scroll and cannot take it over.
    if (!touchpad || (m_gesture != Gesture::none && !m_fromWheel)) {
        QAbstractScrollArea::wheelEvent(event);
        return;
    }
    if (event->phase() == Qt::ScrollEnd) {
        if (m_fromWheel) endGesture();
        event->accept();
        return;
    }
    // Wheel angles come in eighths of a degree, so a step of 120 counts as 15 here; distances in
    // pixels are taken as they are.
    const QPointF d = event->pixelDelta().isNull() ? QPointF(event->angleDelta()) / 8.0 : QPointF(event->pixelDelta());
    if (m_gesture == Gesture::none) {
        // A step without a distance shows no direction, so the choice of gesture waits for the
        // next one.
        if (d.isNull()) {
            event->accept();
            return;
        }
        const int at = itemAt(event->position().toPoint());
        m_fromWheel = true;
        // The first step with a distance decides for the whole run: what began as a scroll does
        // not turn into a swipe or a pull before the gesture has ended.
        if (std::abs(d.x()) > std::abs(d.y()) && swipeable(at))
            startSwipe(at);
        else if (d.y() > 0 && verticalScrollBar()->value() == 0)
            startPull();
        else
            m_gesture = Gesture::scroll;
    }
    m_wheelQuiet->start(kWheelQuietMs);
    switch (m_gesture) {
    case Gesture::swipe: moveSwipe(d.x()); break;
    case Gesture::pull:
        // Touchpad steps add up, and steps back can take the pull to 0 but not below.
        m_pull = std::max(0.0, m_pull + d.y());
        viewport()->update();
        break;
    // A plain scroll goes on to the base class, which moves the scroll bar and so leads to
    // `scrollContentsBy()`.
    default: QAbstractScrollArea::wheelEvent(event); return;
    }
    event->accept();
}

void ConversationListView::hideEvent(QHideEvent* event)
{
    // A gesture cut off counts as let go.
    if (m_gesture != Gesture::none) endGesture();
    // The next show waits for its own first paint before rows are shaped, as the width or the look
    // may change while the view is hidden.
    m_painted = false;
    QAbstractScrollArea::hideEvent(event);
    // The view no longer counts as visible here, so this stops the spinner's timer.
    syncTurn();
}

}  // namespace velan
