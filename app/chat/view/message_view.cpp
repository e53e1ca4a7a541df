/*
 * Shows a chat thread as a virtual list that grows upwards: element 0 is the bottom row, and the
 * scroll place is kept as a distance from the bottom. setRows reuses elements by key, estimateAll
 * gives rows guessed heights, sumHeights stacks them, and settle replaces the guesses with exact
 * layouts around the view. Whatever changes heights first takes an anchor and afterwards restores
 * it, so that the rows being read stay where they are. Mouse and keyboard input is resolved to a
 * row through indexAt and ends in a signal, a media player or the picture viewer. Widgets made by
 * plugins live in m_under and are moved along with their bubbles by placeUnder.
 */
#include "chat/view/message_view.h"

#include "chat/avatar_photos.h"
#include "chat/chat_log.h"
#include "chat/view/message_pictures.h"
#include "chat/view/message_view_access.h"
#include "chat/view/picture_viewer.h"
#include "components/overlay_scroll.h"
#include "core/sms.h"
#include "shell/ui/common/scope.h"
#include "tokens/view/theme.h"

#include "velan/clock.h"
#include "velan/freed_memory.h"
#include "velan/log_line.h"

#include "components/pressable.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace velan {

namespace {

// A press that travels farther than this, in viewport pixels, is neither a tap nor a long press
// any more.
constexpr double kViewTapSlop = 8;
// How far beyond the view, in screens, rows are laid out exactly; farther ones keep a guessed height.
constexpr double kSettleScreens = 2;

// Runs detached from the tap that started it, so it owns its copy of the address and holds the
// view through a guarded pointer: the view may be destroyed while the link is being opened.
QCoro::Task<> messageViewOpenLink(QPointer<MessageView> view, QString url)
{
    bool opened = false;
    // An exception counts as a failure like a false result: opened stays false and the toast below
    // follows.
    try {
        auto task = Sms::instance().openLink(url);
        opened = co_await std::move(task);
    } catch (...) {
        logLine(lcChat(), QtDebugMsg, QStringLiteral("a link could not be opened: ") + errorText(std::current_exception()));
    }
    if (!opened && view && view->isVisible())
        Q_EMIT view->toastWanted(QStringLiteral("Couldn't open that link"), true);
}

// What the plugins' rows under a message are made from changed.
bool messageViewAskAgain(const ThreadRow& was, const ThreadRow& now)
{
    // Once this has passed, either both rows carry a message or neither does, so testing
    // was.message alone allows both to be dereferenced below.
    if (was.plugins != now.plugins || was.message.has_value() != now.message.has_value()) return true;
    return was.message
           && (was.message->body() != now.message->body() || was.message->state() != now.message->state()
               || was.message->outgoing() != now.message->outgoing() || was.message->ms() != now.message->ms());
}

}  // namespace

// Null stores fall back to the shared instances. The timers and the two media players are children
// of the view and go with it.
MessageView::MessageView(QWidget* parent, MessagePictures* pictures, AvatarPhotos* photos)
    : QAbstractScrollArea(parent),
      m_pictures(pictures ? pictures : &MessagePictures::instance()),
      m_photos(photos ? photos : &AvatarPhotos::instance()),
      m_longPress(new Timer(this)),
      m_chipGrow(0, [this] { viewport()->update(); }),
      m_voices(new VoiceMessages(this)),
      m_videos(new VideoMessages(this)),
      m_spin(new Timer(this))
{
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAttribute(Qt::WA_TranslucentBackground);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setMouseTracking(true);
    verticalScrollBar()->setSingleStep(40);
    setFocusPolicy(Qt::StrongFocus);
    installMessageViewAccess();
    verrin::VerrinOverlayScrollBar::install(this);
    m_longPress->setSingleShot(true);
    connect(m_longPress, &Timer::timeout, this, [this] {
        // The release clears m_press and a move beyond the slop marks it done, so neither can
        // still open the menu. Marking it done here in turn keeps the coming release from counting
        // as a tap.
        if (!m_press || m_press->done) return;
        m_press->done = true;
        m_pressedChip.clear();
        m_chipGrow.jumpTo(0);
        openMenu(m_press->hit.key);
    });
    connect(m_pictures, &MessagePictures::changed, this, &MessageView::pictureChanged);
    // A change in a voice message leaves its bubble's height alone, so it asks for a repaint and
    // not for a new layout.
    connect(m_voices, &VoiceMessages::changed, this, [this](qint64 part) { mediaChanged(part, false); });
    connect(m_videos, &VideoMessages::changed, this, &MessageView::mediaChanged);
    connect(m_voices, &VoiceMessages::toastWanted, this, &MessageView::toastWanted);
    connect(m_videos, &VideoMessages::toastWanted, this, &MessageView::toastWanted);
    // Twenty repaints a second, while syncSpin lets the timer run.
    m_spin->setInterval(50);
    connect(m_spin, &Timer::timeout, viewport(), qOverload<>(&QWidget::update));
    onLook(this, [this](const verrin::Tokens& tokens) {
        // Shared ownership keeps the tokens alive for makeLook and the focus ring. Until a look
        // has been made, relayout and settle return at once.
        m_tokens = tokens.shared_from_this();
        makeLook();
        relayout();
    });
}

MessageView::~MessageView()
{
    // Its pictures are worth keeping only for a thread opened again soon; what it freed, its rows'
    // and layouts and the pictures let go, goes back to the system once the user settled.
    if (m_pictures) m_pictures->letGo();
    returnFreedMemorySoon();
}

void MessageView::makeLook()
{
    if (!m_tokens) return;
    // The look is bound to the viewport's width, which is why resizeEvent makes it again when that
    // changes. The width is held at 1 or more for a view that has no size yet.
    m_look = ThreadLook::make(*m_tokens, m_inputs, std::max(1, viewport()->width()));
}

// Bundles what elements need for layout and painting. The pressed chip, its growth and the pressed
// part are values of this moment, so a context is made afresh for each pass and not stored.
ThreadElementContext MessageView::context()
{
    ThreadElementContext c;
    c.look = m_look ? &*m_look : nullptr;
    if (m_underRows) c.under = [this](const ThreadRow& row, double width) { return under(row, width); };
    c.pictures = m_pictures;
    c.photos = m_photos;
    c.pixelRatio = std::max(1.0, devicePixelRatioF());
    // A guarded pointer lets an element call repaint after the viewport is gone, without effect.
    QPointer<QWidget> port = viewport();
    c.repaint = [port] {
        if (port) port->update();
    };
    c.afterFrame = [this](std::function<void()> fn) { afterFrame(this, std::move(fn)); };
    c.pressedChip = m_pressedChip;
    c.chipGrow = m_chipGrow.value();
    c.voices = m_voices;
    c.videos = m_videos;
    c.pressedPart = m_pressedPart;
    return c;
}

void MessageView::setLookInputs(const ThreadLookInputs& inputs)
{
    if (inputs == m_inputs) return;
    m_inputs = inputs;
    makeLook();
    relayout();
}

// Replaces the rows while keeping the elements, and so the layouts, of those that stay. Keys must
// be distinct, because m_index holds one position for each.
void MessageView::setRows(const QList<ThreadRow>& rows)
{
    // Taken before the elements are moved out, as it reads the old rows and their old heights.
    const Anchor kept = anchor();
    std::unordered_map<QString, std::unique_ptr<ThreadElement>> old;
    old.reserve(m_elements.size());
    for (auto& element : m_elements) {
        QString key = element->row().key;
        old.emplace(std::move(key), std::move(element));
    }
    m_elements.clear();
    m_elements.reserve(size_t(rows.size()));
    for (const ThreadRow& row : rows) {
        auto hit = old.find(row.key);
        // An element is bound to the kind it was made for. A row that keeps its key but changes
        // kind gets a new element, and the old one stays in the map to be cleared below.
        if (hit != old.end() && hit->second && hit->second->row().kind == row.kind) {
            std::unique_ptr<ThreadElement> element = std::move(hit->second);
            old.erase(hit);
            // The plugins are asked again for a message that changed.
            if (messageViewAskAgain(element->row(), row)) dropUnder(row.key);
            // Set only after the comparison above, which needs the row as it was.
            element->setRow(row);
            m_elements.push_back(std::move(element));
        } else {
            m_elements.push_back(ThreadElement::make(row));
        }
    }
    // What is left in the map has vanished or changed kind, so its plugin widgets go too.
    for (const auto& [key, gone] : old) dropUnder(key);
    m_index.clear();
    m_index.reserve(qsizetype(m_elements.size()));
    for (size_t i = 0; i < m_elements.size(); ++i) m_index.insert(m_elements[i]->row().key, qsizetype(i));
    if (!m_focused.isEmpty() && !m_index.contains(m_focused)) m_focused.clear();
    if (!m_look) {
        // There are no heights without a look. The zeros keep m_below as long as m_elements, which
        // other methods check before they index it; relayout fills in real sums once a look
        // exists.
        m_below.assign(m_elements.size(), 0);
        return;
    }
    // The order matters: the anchor can be restored only against the new sums, and settle picks
    // the rows to lay out from the restored place.
    estimateAll();
    restore(kept);
    settle();
    viewport()->update();
    syncSpin();
    announceRows();
    // Rows that fold to less than the view leave nothing to scroll: the place is told all the same.
    Q_EMIT scrolled(distanceToTop());
}

// Starts or stops the repaint timer to match what is shown. It has to be called after whatever can
// change that: new rows, scrolling, media changes, showing and hiding.
void MessageView::syncSpin()
{
    // The spinners of an opening video and of the earlier messages' line turn while they are shown.
    bool turning = false;
    // Positions can be computed only when the sums cover the current elements.
    const bool placed = m_look && m_below.size() == m_elements.size();
    for (size_t i = 0; i < m_elements.size(); ++i) {
        const auto& element = m_elements[i];
        if (element->row().kind == ThreadRow::Kind::older && placed) {
            // Only while it is in view: a long thread's reader is seldom at its top.
            const double top = topOf(qsizetype(i)) - scrollValue();
            // Plain assignment loses nothing, because the loop ends as soon as turning is true and
            // it is therefore still false here.
            turning = top < viewport()->height() && top + element->height() > 0;
        }
        if (auto* bubble = dynamic_cast<BubbleElement*>(element.get()))
            for (qint64 shown : bubble->mediaParts()) turning = turning || m_videos->opening(shown);
        if (turning) break;
    }
    turning = turning && isVisible();
    if (turning && !m_spin->isActive()) m_spin->start();
    if (!turning) m_spin->stop();
}

void MessageView::showEvent(QShowEvent* event)
{
    QAbstractScrollArea::showEvent(event);
    syncSpin();
}

void MessageView::hideEvent(QHideEvent* event)
{
    QAbstractScrollArea::hideEvent(event);
    syncSpin();
}

void MessageView::announceRows()
{
    // The rows in view are the list's children for assistive tools.
    if (!QAccessible::isActive()) return;
    QAccessibleEvent event(this, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&event);
}

// Measures the thread again after a change of look, size or content without moving the reader: the
// anchor is taken from the old heights and restored against the new ones.
void MessageView::relayout()
{
    if (!m_look) return;
    const Anchor kept = anchor();
    estimateAll();
    restore(kept);
    settle();
    viewport()->update();
    if (!m_elements.empty()) Q_EMIT scrolled(distanceToTop());
}

void MessageView::estimateAll()
{
    for (auto& element : m_elements) element->estimate(*m_look);
    sumHeights();
}

// Stores for each row the summed height of the rows below it. Heights 40, 60 and 50 from the
// bottom up give 0, 40 and 100, with a total of 150. The result never decreases, which the binary
// searches in settle and indexAt rely on.
void MessageView::sumHeights()
{
    double sum = 0;
    m_below.resize(m_elements.size());
    for (size_t i = 0; i < m_elements.size(); ++i) {
        m_below[i] = sum;
        sum += m_elements[i]->height();
    }
    m_total = sum;
}

// Makes the rows in and around the view exact. Heights change from guess to exact in the process,
// so positions read before a call may no longer hold after it.
void MessageView::settle()
{
    if (!m_look || m_elements.empty() || m_below.size() != m_elements.size()) return;
    const ThreadElementContext c = context();
    const double screen = std::max(1, viewport()->height());
    // Each round lays out the stale rows within reach; exact heights move the
    // reach, so it goes on until no row within it is left stale.
    for (;;) {
        const Anchor kept = anchor();
        // With a view 600 high and 3000 from the bottom, the reach runs from 1800 to 4800, counted
        // from the bottom.
        const double low = std::max(0.0, m_fromBottom - kSettleScreens * screen);
        const double high = m_fromBottom + screen + kSettleScreens * screen;
        // Finds the row that covers low: with sums 0, 40 and 100 and low at 70, the search stops
        // at index 2 and the row before it, index 1, is the first one to look at.
        auto it = std::upper_bound(m_below.begin(), m_below.end(), low);
        size_t index = it == m_below.begin() ? 0 : size_t(it - m_below.begin()) - 1;
        bool changed = false;
        for (; index < m_elements.size() && m_below[index] < high; ++index) {
            ThreadElement& element = *m_elements[index];
            if (!element.stale(*m_look)) continue;
            const double before = element.height();
            // The layout call stands left of the || so that it runs for each stale row, even when
            // an earlier one already changed.
            changed = element.layout(c) != before || changed;
        }
        // With no height changed the reach has not moved either, so the rounds are over and just
        // the plugin widgets need placing.
        if (!changed) {
            placeUnder();
            return;
        }
        sumHeights();
        restore(kept);
    }
}

// Lays out one row wherever it is, for callers that need its true rectangle. The index must be
// valid and stays valid, since rows are not reordered, but positions have to be read after the
// call.
void MessageView::exact(qsizetype index)
{
    ThreadElement& element = *m_elements[size_t(index)];
    if (!m_look || !element.stale(*m_look)) return;
    const Anchor kept = anchor();
    const double before = element.height();
    // The guess was right, so no other row moved and the sums still hold.
    if (element.layout(context()) == before) {
        placeUnder();
        return;
    }
    sumHeights();
    restore(kept);
    settle();
    viewport()->update();
}

qsizetype MessageView::exactRows() const
{
    if (!m_look) return 0;
    return qsizetype(std::count_if(m_elements.begin(), m_elements.end(),
                                   [&](const auto& element) { return !element->stale(*m_look); }));
}

double MessageView::scrollValue() const
{
    // Turns the distance from the bottom into one from the top: a total of 1000 in a view of 600
    // leaves room for 400, so 100 from the bottom is 300 from the top. The smaller of the two is
    // taken in case the content has shrunk below the stored distance.
    const double room = std::max(0.0, m_total - viewport()->height());
    return room - std::min(m_fromBottom, room);
}

qsizetype MessageView::indexOf(const QString& key) const
{
    return m_index.value(key, -1);
}

double MessageView::topOf(qsizetype index) const
{
    // Content coordinates: rows stick to the bottom while they do not fill the view.
    const double height = std::max(m_total, double(viewport()->height()));
    // A short thread hangs at the bottom: with a total of 150 in a view of 600, a bottom row 40
    // high has its top at 560.
    return height - m_below[size_t(index)] - m_elements[size_t(index)]->height();
}

// The row at a height in content coordinates, or -1 below the last row and in the empty space
// above a short thread. A point exactly on a border belongs to the lower row: with sums 0, 40 and
// 100, a point 40 from the bottom gives index 0.
qsizetype MessageView::indexAt(double contentY) const
{
    const double height = std::max(m_total, double(viewport()->height()));
    const double fromBottom = height - contentY;
    if (fromBottom <= 0 || m_elements.empty()) return -1;
    // The last row whose rows below reach less far than the point.
    auto it = std::lower_bound(m_below.begin(), m_below.end(), fromBottom);
    const qsizetype index = qsizetype(it - m_below.begin()) - 1;
    if (index < 0 || index >= qsizetype(m_elements.size())) return -1;
    if (fromBottom > m_below[size_t(index)] + m_elements[size_t(index)]->height()) return -1;
    return index;
}

// Remembers what the reader sees: the bottom itself when within half a pixel of it, so that new
// messages keep the view there, otherwise the row at the top edge and its offset.
MessageView::Anchor MessageView::anchor() const
{
    Anchor out;
    if (m_elements.empty() || m_below.size() != m_elements.size() || m_fromBottom <= 0.5) return out;
    const double top = scrollValue();
    const qsizetype index = indexAt(top + 1);
    if (index < 0) return out;
    out.bottom = false;
    out.key = m_elements[size_t(index)]->row().key;
    // Zero or less for a row that the edge cuts: one that begins 30 above the view gives -30.
    out.top = topOf(index) - top;
    return out;
}

// Puts the anchored row back at its offset after heights or rows changed, then brings the scroll
// bar in line. The sums must be up to date.
void MessageView::restore(const Anchor& anchor)
{
    const double room = std::max(0.0, m_total - viewport()->height());
    if (anchor.bottom) {
        m_fromBottom = 0;
    } else if (const qsizetype index = indexOf(anchor.key); index >= 0) {
        // A row now at 500 that was kept at -30 asks for scroll value 530; with room for 900 that
        // is 370 from the bottom.
        const double value = topOf(index) - anchor.top;
        m_fromBottom = std::clamp(room - value, 0.0, room);
    } else {
        // The anchored row is gone, so the distance from the bottom is kept as far as the content
        // still allows.
        m_fromBottom = std::min(m_fromBottom, room);
    }
    syncBar();
}

void MessageView::syncBar()
{
    // Setting the range or value makes the bar call scrollContentsBy. The flag keeps that from
    // writing the bar's rounded value back into m_fromBottom and from settling in the middle of a
    // restore.
    m_syncing = true;
    // Rounded up so that the bar can reach the very end: room for 400.4 gives a range to 401, and
    // the clamp in scrollContentsBy brings the excess back to the bottom.
    const int room = int(std::ceil(std::max(0.0, m_total - viewport()->height())));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, room);
    verticalScrollBar()->setValue(int(std::lround(scrollValue())));
    m_syncing = false;
    placeUnder();
}

void MessageView::setUnderRows(UnderRows make)
{
    m_underRows = std::move(make);
    // keys() returns a copy of the keys, so dropUnder may remove entries while the loop runs.
    for (const QString& key : m_under.keys()) dropUnder(key);
    m_underNone.clear();
    for (auto& element : m_elements) {
        if (element->row().plugins) element->invalidate();
    }
    relayout();
}

QWidget* MessageView::underOf(const QString& key) const
{
    const auto hit = m_under.constFind(key);
    return hit == m_under.constEnd() ? nullptr : hit->holder.data();
}

// Forgets both a message's widgets and the note that it has none, so the next layout asks the
// plugins again.
void MessageView::dropUnder(const QString& key)
{
    m_underNone.remove(key);
    const auto hit = m_under.constFind(key);
    if (hit == m_under.constEnd()) return;
    if (QWidget* holder = hit->holder.data()) {
        holder->hide();
        // Deleted later because this can be reached from the holder's own layout event, through
        // eventFilter and relayout.
        holder->deleteLater();
    }
    m_under.remove(key);
}

// Measures the plugin rows for a bubble that offers this width. The widest row counts, up to the
// width: hints of 120 and 340 within 300 give 300. Without a row to show the size is empty.
QSizeF MessageView::underSize(QWidget* holder, double width)
{
    QLayout* column = holder->layout();
    double widest = 0;
    for (int i = 0; i < column->count(); ++i) {
        const QWidget* row = column->itemAt(i)->widget();
        // isHidden and not isVisible: the rows of a holder that is itself still hidden are not
        // visible, but they must be measured.
        if (!row || row->isHidden()) continue;
        widest = std::max(widest, std::min(width, double(row->sizeHint().width())));
    }
    if (widest <= 0) return {};
    const int w = int(std::ceil(widest));
    const int h = column->hasHeightForWidth() ? column->heightForWidth(w) : column->sizeHint().height();
    return h > 0 ? QSizeF(w, h) : QSizeF();
}

// Called by the elements during layout, through the context. It makes a message's widgets on the
// first request and afterwards just measures them again for the width given.
QSizeF MessageView::under(const ThreadRow& row, double width)
{
    if (!m_underRows || !row.message || m_underNone.contains(row.key)) return {};
    auto hit = m_under.find(row.key);
    if (hit == m_under.end()) {
        auto* holder = new QWidget(viewport());
        // Stays hidden until placeUnder knows where the bubble stands.
        holder->hide();
        holder->setAttribute(Qt::WA_TranslucentBackground);
        auto* column = new QVBoxLayout(holder);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(m_look ? int(std::lround(m_look->space1)) : 4);
        const QList<QWidget*> rows = m_underRows(holder, *row.message);
        if (rows.isEmpty()) {
            // Most messages get none: remembered, so they are not asked again while they stay the same.
            delete holder;
            m_underNone.insert(row.key);
            return {};
        }
        const Qt::Alignment side = row.message->outgoing() ? Qt::AlignRight : Qt::AlignLeft;
        for (QWidget* made : rows) {
            column->addWidget(made, 0, side);
            // Shown with the holder, unless the plugin hid it itself.
            if (!(made->testAttribute(Qt::WA_WState_ExplicitShowHide) && made->isHidden())) made->show();
        }
        // The filter notices when a row asks for another size later on.
        holder->installEventFilter(this);
        hit = m_under.insert(row.key, Under{holder, {}, 0});
    }
    // The width and size are kept so that placeUnder and eventFilter can tell whether a fresh
    // measurement differs from what the bubble was laid out with.
    hit->width = width;
    hit->size = hit->holder ? underSize(hit->holder, width) : QSizeF();
    return hit->size;
}

void MessageView::placeUnder()
{
    // Showing or resizing a holder can bring layout events or calls back here. The flag stops them
    // from changing m_under while it is being walked.
    if (m_placing || m_under.isEmpty() || !m_look || m_below.size() != m_elements.size()) return;
    m_placing = true;
    const double value = scrollValue();
    const double screen = std::max(1, viewport()->height());
    // A little beyond the rows laid out exactly, so that they are not made again at once.
    const double low = m_fromBottom - (kSettleScreens + 1) * screen;
    // For a view 600 high and 3000 from the bottom, widgets are kept from 1200 to 5400, one screen
    // more on each side than the 1800 to 4800 that settle covers.
    const double high = m_fromBottom + screen + (kSettleScreens + 1) * screen;
    const QRectF port(viewport()->rect());
    bool moved = false;
    QStringList far;
    for (auto it = m_under.begin(); it != m_under.end(); ++it) {
        QWidget* holder = it->holder.data();
        if (!holder) continue;
        const qsizetype index = indexOf(it.key());
        auto* bubble = index >= 0 ? dynamic_cast<BubbleElement*>(m_elements[size_t(index)].get()) : nullptr;
        if (!bubble || m_below[size_t(index)] + bubble->height() < low || m_below[size_t(index)] > high) {
            // Collected and dropped after the loop, because dropUnder removes entries from the map
            // being iterated.
            far.append(it.key());
            continue;
        }
        // A stale bubble's rectangle comes from an outdated layout, so its widgets wait out of
        // sight until it has been laid out.
        if (bubble->stale(*m_look)) {
            holder->hide();
            continue;
        }
        // The rectangle is in the row's own coordinates; the shift brings it into the viewport's.
        const QRectF box = bubble->underRect().translated(0, topOf(index) - value);
        const bool shown = !box.isEmpty() && box.intersects(port);
        if (shown)
            holder->setGeometry(QRect(QPoint(int(std::lround(box.left())), int(std::lround(box.top()))),
                                      QSize(int(std::lround(box.width())), int(std::lround(box.height())))));
        if (shown && !holder->isVisible()) {
            holder->show();
            // A row may have changed its size while it was hidden.
            if (underSize(holder, it->width) != it->size) {
                bubble->invalidate();
                moved = true;
            }
        } else if (!shown && holder->isVisible()) {
            holder->hide();
        }
    }
    for (const QString& key : std::as_const(far)) {
        dropUnder(key);
        // Laid out again, with its rows made anew, when it comes near.
        if (const qsizetype index = indexOf(key); index >= 0) m_elements[size_t(index)]->invalidate();
    }
    m_placing = false;
    // Queued because settle and syncBar call this method, and a relayout from here would run
    // inside theirs.
    if (moved) QMetaObject::invokeMethod(this, [this] { relayout(); }, Qt::QueuedConnection);
}

// Watches the holders for layout requests. Requests that leave the measured size as it was cost no
// relayout, and the event is still passed on.
bool MessageView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::LayoutRequest && !m_placing) {
        for (auto it = m_under.begin(); it != m_under.end(); ++it) {
            if (it->holder.data() != watched) continue;
            // A plugin's row grew or shrank (a preview came): the bubble's height follows.
            if (underSize(it->holder, it->width) != it->size) {
                if (const qsizetype index = indexOf(it.key()); index >= 0) {
                    m_elements[size_t(index)]->invalidate();
                    relayout();
                }
            }
            // Leaving the loop is required: relayout may have dropped or added entries, after
            // which the iterator must not be used.
            break;
        }
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

// Reached when the scroll bar's value changes. The deltas are ignored and the place is read from
// the bar, unless syncBar is the one setting it.
void MessageView::scrollContentsBy(int, int)
{
    if (!m_syncing) {
        const double room = std::max(0.0, m_total - viewport()->height());
        m_fromBottom = std::clamp(room - verticalScrollBar()->value(), 0.0, room);
        settle();
        placeUnder();
        announceRows();
        syncSpin();
        Q_EMIT scrolled(distanceToTop());
    }
    viewport()->update();
}

double MessageView::distanceToTop() const
{
    return scrollValue();
}

bool MessageView::atBottom() const
{
    // The same half pixel as in anchor, so a view that reports being at the bottom is also kept
    // there when rows arrive.
    return m_fromBottom <= 0.5;
}

void MessageView::scrollToBottom()
{
    m_fromBottom = 0;
    syncBar();
    // The rows near the bottom get their exact layout in the repaint, as paintRows settles before
    // it draws.
    viewport()->update();
}

PictureViewer* MessageView::viewer() const
{
    return m_viewer.data();
}

// Returns the row laid out exactly, or null for an unknown key. The view keeps ownership, and a
// later setRows can destroy the element.
ThreadElement* MessageView::element(const QString& key)
{
    const qsizetype index = indexOf(key);
    if (index < 0) return nullptr;
    exact(index);
    return m_elements[size_t(index)].get();
}

QRectF MessageView::rowRect(const QString& key)
{
    const qsizetype index = indexOf(key);
    if (index < 0 || m_below.size() != m_elements.size()) return {};
    // The layout may move this row and others, so the position is read afterwards.
    exact(index);
    return QRectF(0, topOf(index) - scrollValue(), viewport()->width(), m_elements[size_t(index)]->height());
}

// Finds what lies under a viewport point. The element is asked in its own coordinates, and the
// rectangle it answers with is shifted back into the viewport's.
ThreadHit MessageView::hitAt(const QPointF& point)
{
    qsizetype index = indexAt(point.y() + scrollValue());
    if (index < 0) return {};
    if (m_look && m_elements[size_t(index)]->stale(*m_look)) {
        // Far from the view: laid out, the place is kept and the point asked again.
        exact(index);
        index = indexAt(point.y() + scrollValue());
        if (index < 0) return {};
    }
    const double top = topOf(index) - scrollValue();
    ThreadHit hit = m_elements[size_t(index)]->hit(point - QPointF(0, top));
    hit.rect.translate(0, top);
    return hit;
}

QStringList MessageView::rowsInView()
{
    QStringList out;
    if (!m_look || m_elements.empty() || m_below.size() != m_elements.size()) return out;
    settle();
    const double value = scrollValue();
    const double height = viewport()->height();
    // Half a pixel inside the view, because a point exactly at the end of the content belongs to
    // no row and would give -1.
    qsizetype index = indexAt(value + height - 0.5);
    if (index < 0) index = 0;
    for (; index < qsizetype(m_elements.size()); ++index) {
        const double top = topOf(index) - value;
        if (top + m_elements[size_t(index)]->height() <= 0) break;
        if (top >= height) continue;
        // The walk goes from the bottom up, so prepending makes the list read from top to bottom.
        out.prepend(m_elements[size_t(index)]->row().key);
    }
    return out;
}

void MessageView::press(const ThreadHit& hit)
{
    tap(hit);
}

void MessageView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    if (m_look && m_look->width != std::max(1, viewport()->width())) makeLook();
    // Needed for a change of height alone as well: the scroll room and the reach of exact layouts
    // depend on it.
    relayout();
}

void MessageView::paintRows(QPainter& painter, const QRectF& area)
{
    m_painted = 0;
    if (!m_look || m_elements.empty()) return;
    // Rows that went stale since the last pass are made exact before any position is read, as this
    // can still move them.
    settle();
    const double value = scrollValue();
    ThreadElementContext c = context();
    // From the row at the bottom of the area up to the one at its top.
    qsizetype index = indexAt(value + area.bottom() - 0.5);
    if (index < 0) index = 0;
    for (; index < qsizetype(m_elements.size()); ++index) {
        const double top = topOf(index) - value;
        const double height = m_elements[size_t(index)]->height();
        if (top + height <= area.top()) break;
        if (top >= area.bottom()) continue;
        // Each element paints from its own origin; the restore keeps its painter settings from
        // reaching the next row.
        painter.save();
        painter.translate(0, top);
        m_elements[size_t(index)]->paint(painter, c);
        painter.restore();
        ++m_painted;
    }
}

void MessageView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    paintRows(painter, QRectF(event->rect()));
    const qsizetype index = indexOf(m_focused);
    if (!hasFocus() || !verrin::keyboardFocusShown() || !m_tokens) return;
    if (index < 0) {
        // No current row yet: the list itself shows that it holds the focus.
        verrin::FocusRingStyle whole;
        whole.radius = m_look ? m_look->small : 4.0;
        whole.gap = -2;  // along the edges, clear of the rows
        painter.setRenderHint(QPainter::Antialiasing);
        verrin::paintFocusRing(painter, QRectF(viewport()->rect()), whole, *m_tokens);
        return;
    }
    const double top = topOf(index) - scrollValue();
    // The point lies outside the row; what is wanted is the rectangle that comes with the answer,
    // as in openMenu.
    const QRectF rect = m_elements[size_t(index)]->hit(QPointF(-1, -1)).rect.translated(0, top);
    if (rect.isEmpty()) return;
    painter.setRenderHint(QPainter::Antialiasing);
    verrin::FocusRingStyle ring;
    ring.radius = m_look ? m_look->small : 4.0;
    verrin::paintFocusRing(painter, rect, ring, *m_tokens);
}

bool MessageView::hasMenu(qsizetype index) const
{
    const ThreadRow::Kind kind = m_elements[size_t(index)]->row().kind;
    return kind == ThreadRow::Kind::bubble || kind == ThreadRow::Kind::notice;
}

void MessageView::stepFocus(bool up)
{
    moveFocus(up ? Qt::Key_Up : Qt::Key_Down);
}

void MessageView::moveFocus(int key)
{
    // Rows are kept bottom-up: older rows have higher indexes.
    const qsizetype count = qsizetype(m_elements.size());
    // The nearest row with a menu from `from` on, stepping by `by` (+1 older, -1 newer).
    auto seek = [&](qsizetype from, int by) -> qsizetype {
        for (qsizetype i = from; i >= 0 && i < count; i += by)
            if (hasMenu(i)) return i;
        return -1;
    };
    const qsizetype at = indexOf(m_focused);
    qsizetype index = -1;
    if (key == Qt::Key_Home) {
        // Index count - 1 is the oldest row. If it has no menu, the search goes on towards newer
        // ones.
        index = seek(count - 1, -1);
    } else if (key == Qt::Key_End) {
        index = seek(0, 1);
    } else if (at < 0) {
        // From nothing: the newest row with a menu that is in view, else the newest of all.
        const double value = scrollValue();
        const qsizetype bottom = indexAt(value + viewport()->height() - 0.5);
        index = seek(std::max<qsizetype>(0, bottom), 1);
    } else if (key == Qt::Key_Up || key == Qt::Key_Down) {
        index = seek(at + (key == Qt::Key_Up ? 1 : -1), key == Qt::Key_Up ? 1 : -1);
    } else {
        // A page: the row a viewport's height away, or the nearest one with a menu short of it.
        const bool older = key == Qt::Key_PageUp;
        const double page = std::max(1, viewport()->height());
        // In a view 600 high, a row at 2000 that is 50 high looks for 1400 on page up and for 2650
        // on page down.
        const double y = older ? topOf(at) - page : topOf(at) + m_elements[size_t(at)]->height() + page;
        // The clamp stops half a pixel short of the end, where indexAt would find no row.
        qsizetype target = indexAt(std::clamp(y, 0.0, std::max(m_total, page) - 0.5));
        if (target < 0) target = older ? count - 1 : 0;
        index = seek(target, older ? -1 : 1);
        // The search led back to the current row or found none, for instance when one tall row
        // fills the page. The focus then goes to the next row with a menu, so the key still gets
        // on.
        if (index < 0 || index == at) index = seek(at + (older ? 1 : -1), older ? 1 : -1);
    }
    if (index < 0 || index >= count) {
        // Nowhere to go, but the current row may have been scrolled out of sight, so it is brought
        // back.
        if (at >= 0) revealRow(at);
        return;
    }
    m_focused = m_elements[size_t(index)]->row().key;
    revealRow(index);
    viewport()->update();
    if (QAccessible::isActive() && hasFocus()) {
        if (QAccessibleInterface* row = messageRowAccessible(this, m_focused)) {
            QAccessibleEvent event(row, QAccessible::Focus);
            QAccessible::updateAccessibility(&event);
        }
    }
}

// Scrolls just as far as needed to show a row, and not at all when it is already in view. If its
// top is above the edge the top is aligned, otherwise a bottom that is cut off.
void MessageView::revealRow(qsizetype index)
{
    exact(index);
    const double top = topOf(index);
    const double bottom = top + m_elements[size_t(index)]->height();
    const double value = scrollValue();
    const double room = std::max(0.0, m_total - viewport()->height());
    double want = value;
    if (top < value) {
        want = top;
    } else if (bottom > value + viewport()->height()) {
        want = bottom - viewport()->height();
    }
    if (want == value) return;
    m_fromBottom = std::clamp(room - want, 0.0, room);
    syncBar();
    settle();
    // syncBar suppresses the signal that a scroll by the user would send, so it is sent here.
    Q_EMIT scrolled(distanceToTop());
}

void MessageView::keyPressEvent(QKeyEvent* event)
{
    // Keys on the numeric pad carry this modifier; without it they count as plain arrow, paging
    // and Enter keys.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        if (mods != Qt::NoModifier) break;
        moveFocus(event->key());
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
    case Qt::Key_Menu:
    case Qt::Key_F10:
        // F10 needs Shift and nothing else, while the other keys must come without modifiers.
        // Anything else goes to the base class.
        if (event->key() == Qt::Key_F10 ? mods != Qt::ShiftModifier : mods != Qt::NoModifier) break;
        // The first press finds a row; the next opens its menu.
        if (m_focused.isEmpty()) {
            stepFocus(true);
        } else {
            openMenu(m_focused);
        }
        return;
    default:
        break;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void MessageView::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void MessageView::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void MessageView::mousePressEvent(QMouseEvent* event)
{
    const ThreadHit hit = hitAt(event->position());
    if (event->button() == Qt::RightButton) {
        // A secondary click opens what a long press opens.
        if (hit.kind != ThreadHit::none) openMenu(hit.key);
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    m_press = Press{hit, event->position(), false};
    // A press on empty space is remembered but starts no long press.
    if (hit.kind == ThreadHit::none) return;
    m_longPress->start(kLongPressMs);
    if (hit.kind == ThreadHit::voice || hit.kind == ThreadHit::video) {
        m_pressedPart = hit.part;
        viewport()->update();
    }
    if (hit.kind == ThreadHit::chip) {
        m_pressedChip = hit.key;
        m_chipGrow.animateTo(1, verrin::MotionTiming{std::chrono::milliseconds(120), {}});
    }
}

void MessageView::mouseMoveEvent(QMouseEvent* event)
{
    const ThreadHit hover = hitAt(event->position());
    const bool pointing = hover.kind == ThreadHit::link || hover.kind == ThreadHit::chip
                          || hover.kind == ThreadHit::picture || hover.kind == ThreadHit::retryDownload;
    viewport()->setCursor(pointing ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (!m_press || m_press->done) return;
    const QPointF d = event->position() - m_press->at;
    // The straight distance counts: 6 across and 6 down is about 8.5 and ends the tap, while
    // exactly 8 to one side does not.
    if (std::hypot(d.x(), d.y()) > kViewTapSlop) {
        // The press stays stored as done until the button is released, so coming back to the start
        // does not revive it.
        m_press->done = true;
        m_longPress->stop();
        m_pressedChip.clear();
        m_chipGrow.jumpTo(0);
        if (m_pressedPart >= 0) {
            m_pressedPart = -1;
            viewport()->update();
        }
    }
}

void MessageView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_press) return;
    // Copied and cleared before the tap, whose signals can run other code that should not find a
    // press still open.
    const Press press = *m_press;
    m_press.reset();
    m_longPress->stop();
    if (m_pressedPart >= 0) {
        m_pressedPart = -1;
        viewport()->update();
    }
    if (!m_pressedChip.isEmpty()) {
        m_pressedChip.clear();
        m_chipGrow.jumpTo(0);
        viewport()->update();
    }
    // Checked only after the pressed look has been cleared, which must happen for a long press or
    // a drag too.
    if (press.done) return;
    const ThreadHit now = hitAt(event->position());
    // A tap needs the release to land on the same row and the same kind of target as the press.
    if (now.key == press.hit.key && now.kind == press.hit.kind) tap(now);
}

void MessageView::leaveEvent(QEvent* event)
{
    viewport()->unsetCursor();
    QAbstractScrollArea::leaveEvent(event);
}

void MessageView::tap(const ThreadHit& hit)
{
    // The row may have gone between hit and tap, in which case there is nothing to do.
    const ThreadElement* element = this->element(hit.key);
    if (!element) return;
    const ThreadRow& row = element->row();
    const auto* bubble = dynamic_cast<const BubbleElement*>(element);
    const bool failed = row.message && row.message->state() == QStringLiteral("failed");
    switch (hit.kind) {
    case ThreadHit::none:
        return;
    case ThreadHit::chip:
        Q_EMIT reactionsTapped(hit.key);
        return;
    case ThreadHit::edited:
        Q_EMIT originalWanted(hit.key);
        return;
    case ThreadHit::status:
        if (failed && row.retry) Q_EMIT retryWanted(hit.key);
        return;
    case ThreadHit::retryDownload:
        Q_EMIT retryDownloadWanted(hit.key);
        return;
    case ThreadHit::voice:
        m_voices->toggle(hit.part);
        return;
    case ThreadHit::video:
        if (row.message) {
            for (const Attachment& part : row.message->parts()) {
                // A hit carries just the part's id, while the player needs the attachment itself,
                // so it is looked up in the message.
                if (part.id() == hit.part) m_videos->play(part);
            }
        }
        return;
    case ThreadHit::link:
        Q_EMIT linkTapped(hit.url);
        spawn(messageViewOpenLink(this, hit.url));
        return;
    case ThreadHit::picture: {
        // While a retry is on offer, a tap on the picture asks for that and does not open the
        // viewer.
        if (row.retry) {
            Q_EMIT retryWanted(hit.key);
            return;
        }
        // Stickers do not open the viewer.
        const bool sticker = bubble && row.message
                             && std::any_of(row.message->parts().begin(), row.message->parts().end(),
                                            [&](const Attachment& part) {
                                                // Sticker files are told by the last section of
                                                // their name: "a/velan-sticker-1.png" counts as one,
                                                // "velan-sticker/a.png" does not.
                                                return part.id() == hit.part
                                                       && part.name().value_or(QString()).section(u'/', -1).startsWith(
                                                           QStringLiteral("velan-sticker"));
                                            });
        if (!sticker) openViewer(hit.key, hit.part);
        return;
    }
    case ThreadHit::content:
        // A notice line's menu opens on a click too, as on a long or secondary press.
        if (row.kind == ThreadRow::Kind::notice) {
            openMenu(hit.key);
        } else if (bubble && bubble->inkHidden()) {
            // Revealing comes before retrying, so the first tap on hidden content uncovers it.
            Q_EMIT revealWanted(hit.key);
        } else if (row.retry) {
            Q_EMIT retryWanted(hit.key);
        }
        return;
    }
}

void MessageView::openMenu(const QString& key)
{
    const qsizetype index = indexOf(key);
    if (index < 0 || !m_look) return;
    // Only a row that has been laid out knows where it is.
    exact(index);
    const double top = topOf(index) - scrollValue();
    QRectF rect = m_elements[size_t(index)]->hit(QPointF(-1, -1)).rect;
    // An element without a content rectangle offers its whole row. It starts at 0 like the
    // element's own coordinates, so the shift below fits both cases.
    if (rect.isEmpty()) rect = QRectF(0, 0, viewport()->width(), m_elements[size_t(index)]->height());
    rect.translate(0, top);
    const QRect local = rect.toAlignedRect();
    // The receiver gets screen coordinates and can place the menu without knowing this view.
    Q_EMIT menuWanted(key, QRect(viewport()->mapToGlobal(local.topLeft()), local.size()));
}

// Responds to a change in a voice or video part. With a new size, the bubbles that hold the part
// are laid out again; otherwise a repaint is enough.
void MessageView::mediaChanged(qint64 part, bool resized)
{
    for (auto& element : m_elements) {
        auto* bubble = dynamic_cast<BubbleElement*>(element.get());
        if (!bubble) continue;
        if (resized && bubble->mediaParts().contains(part)) element->invalidate();
    }
    // A video may have begun or finished opening, which decides whether the spinner timer runs.
    syncSpin();
    if (resized) {
        relayout();
    } else {
        viewport()->update();
    }
}

void MessageView::openViewer(const QString& key, qint64 part)
{
    // One viewer at a time: one that is still open is dismissed before the next opens.
    if (m_viewer) m_viewer->dismiss();
    m_viewer = PictureViewer::open(this, part, m_pictures);
    Q_EMIT pictureOpened(key, part);
}

void MessageView::pictureChanged(qint64 part)
{
    bool any = false;
    for (auto& element : m_elements) {
        // The picture store can be the shared one, so changes to pictures that no row here shows
        // must not cost a relayout.
        if (element->parts().contains(part)) {
            element->invalidate();
            any = true;
        }
    }
    if (any) relayout();
}

}  // namespace velan
