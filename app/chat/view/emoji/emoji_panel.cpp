/*
 * Shows emoji in a scrolling grid under a search field and reports the picked one as text. An
 * entry is a place in the whole emoji table, an index is a place among the emoji now shown, and
 * m_shown and m_positions translate between them. Typing runs setQuery(), which rebuilds both,
 * then relayout(), which stacks headings and cells into m_rows; painting, hit testing, scrolling
 * and the arrow keys read those rows, so relayout() must follow any change of the shown emoji, the
 * width or the measures. Mouse, keys and assistive tools meet in activate(), which emits picked().
 * The accessible nodes hold entries, not indexes, so a search does not make them name another
 * emoji.
 */
#include "chat/view/emoji/emoji_panel.h"

#include "chat/access_nodes.h"
#include "chat/view/emoji/emoji_table.h"
#include "components/input.h"
#include "settings/kit/settings_styles.h"
#include "shell/token_names.h"
#include "shell/ui/common/scope.h"
#include "tokens/tokens.h"
#include "tokens/view/typography.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <cmath>

namespace velan {

namespace {

QColor emojiPanelColor(const verrin::Tokens& tokens, const verrin::TokenName& name)
{
    return verrin::qcolorOf(tokens.color(name));
}

// The names folded once, as the search compares them.
const std::vector<QString>& emojiFoldedNames()
{
    // Built on first use and kept for the life of the program. The order matches emojiEntries(),
    // since setQuery() uses a place in this list as the entry number.
    static const std::vector<QString> names = [] {
        std::vector<QString> out;
        out.reserve(emojiEntries().size());
        for (const EmojiEntry& e : emojiEntries()) out.push_back(fold(QString::fromUtf8(e.name)));
        return out;
    }();
    return names;
}

}  // namespace

// ---- The grid

EmojiGrid::EmojiGrid(QWidget* parent) : QAbstractScrollArea(parent), m_glyphs(600)
{
    // Before the name: naming it already asks for its accessible interface, which is then kept.
    installEmojiGridAccess();
    setObjectName(QStringLiteral("emoji grid"));
    setAccessibleName(QStringLiteral("Emoji"));
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without tracking, move events come only while a button is held, and the hover mark would not
    // follow the mouse.
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    // One slot for each entry of the table; -1 means the entry is not among the shown.
    m_positions.assign(emojiEntries().size(), -1);
    onLook(this, [this](const verrin::Tokens& t) {
        // The measures are rounded so cells and headings start on whole logical pixels and the
        // rows add up without drift.
        m_cell = std::round(t.lenOf(QStringLiteral("2.25rem")));
        m_heading = std::round(t.lenOf(QStringLiteral("1.75rem")));
        m_inset = std::round(t.space(2));
        // The text's own families carry the emoji set the user chose as their fallback.
        m_emojiFont = verrin::fontOf(pageText(t, t.lenOf(QStringLiteral("1.5rem"))));
        PageTextOptions heading;
        heading.weight = QStringLiteral("semibold");
        m_headingFont = verrin::fontOf(pageText(t, t.fontSize(QStringLiteral("xs")), heading));
        m_ink = emojiPanelColor(t, token::ink);
        m_ink3 = emojiPanelColor(t, token::ink3);
        m_paper2 = emojiPanelColor(t, token::paper2);
        m_paper3 = emojiPanelColor(t, token::paper3);
        m_ring = emojiPanelColor(t, token::ring);
        // The kept pictures were drawn with the former font, ink and cell size.
        m_glyphs.clear();
        verticalScrollBar()->setSingleStep(int(m_cell));
        relayout();
    });
    // Fills m_shown for the first time: an empty query shows the whole table under its group
    // headings.
    setQuery(QString());
}

// Rebuilds the shown emoji for a query, keeping the current emoji if it is still among them. Blank
// text counts as no query and brings the group headings back.
void EmojiGrid::setQuery(const QString& query)
{
    const QString folded = fold(query.trimmed());
    // Read before m_shown is cleared, because the index means nothing once the list is rebuilt.
    const int before = m_current >= 0 ? entryAt(m_current) : -1;
    // Only shown entries have a position, so resetting these returns the whole table to -1.
    for (const int entry : m_shown) m_positions[size_t(entry)] = -1;
    m_shown.clear();
    m_grouped = folded.isEmpty();
    const std::vector<QString>& names = emojiFoldedNames();
    for (int i = 0; i < int(names.size()); ++i)
        if (m_grouped || names[size_t(i)].contains(folded)) {
            // Entries are added in table order, so with no query an entry's index equals its
            // number, and relayout() can treat a group as one run.
            m_positions[size_t(i)] = int(m_shown.size());
            m_shown.push_back(i);
        }
    // Hover and press are indexes into the old list and would mark other emoji in the new one.
    m_hover = -1;
    m_pressed = -1;
    // The same emoji usually gets a new index: if entry 40 is the third match, m_current becomes
    // 2. If it was filtered out the first match takes over, and with no match it is -1.
    m_current = before >= 0 && indexOfEntry(before) >= 0 ? indexOfEntry(before) : (m_shown.empty() ? -1 : 0);
    relayout();
    verticalScrollBar()->setValue(0);
    if (m_current >= 0) reveal(m_current);
    // Sent even when the number is unchanged, since index 0 may now be a different emoji.
    Q_EMIT currentChanged(m_current);
}

QString EmojiGrid::textAt(int index) const
{
    return QString::fromUtf8(emojiEntries()[size_t(entryAt(index))].text);
}

QString EmojiGrid::nameAt(int index) const
{
    return QString::fromUtf8(emojiEntries()[size_t(entryAt(index))].name);
}

// Gives -1 for an entry that is filtered out and for a number outside the table, so callers can
// pass either.
int EmojiGrid::indexOfEntry(int entry) const
{
    return entry >= 0 && size_t(entry) < m_positions.size() ? m_positions[size_t(entry)] : -1;
}

// Lays the rows out from top to bottom in content coordinates, before scrolling. A row with a
// heading of 0 or more is a group's title and has no cells; a row of cells has heading -1.
void EmojiGrid::relayout()
{
    const double width = viewport()->width() - 2 * m_inset;
    // At least one column, however narrow the viewport: the loop in cells() advances by m_columns
    // and would not end with 0. With a viewport of 336, an inset of 8 and cells of 36, 320 / 36
    // gives 8 columns.
    m_columns = std::max(1, int(width / m_cell));
    m_rows.clear();
    double y = m_inset;
    const auto cells = [&](int first, int count) {
        // With 8 columns, 20 emoji make rows of 8, 8 and 4; the last row keeps its true count so
        // that its empty places are not hit or painted.
        for (int at = first; at < first + count; at += m_columns) {
            m_rows.push_back({y, -1, at, std::min(m_columns, first + count - at)});
            y += m_cell;
        }
    };
    if (m_grouped) {
        // With every emoji shown, a group's entries are one run of the shown.
        for (int g = 0; g < int(emojiGroups().size()); ++g) {
            const EmojiGroup& group = emojiGroups()[size_t(g)];
            // Skipping empty groups also keeps the rule that a heading is followed by a row of
            // cells.
            if (group.count == 0) continue;
            m_rows.push_back({y, g, indexOfEntry(group.first), 0});
            y += m_heading;
            cells(indexOfEntry(group.first), group.count);
        }
    } else {
        cells(0, count());
    }
    m_height = y + m_inset;
    verticalScrollBar()->setPageStep(viewport()->height());
    // Rounded up so the last fraction of a pixel can be reached: a height of 500.5 in a viewport
    // of 400 scrolls to 101. Content that fits gives a range of 0.
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(m_height)) - viewport()->height()));
    viewport()->update();
}

// Takes a content coordinate. It returns 0 for a y above the first row and also when there are no
// rows, so callers check for an empty m_rows first.
int EmojiGrid::rowAt(double y) const
{
    // The last row starting at or above y.
    const auto it = std::upper_bound(m_rows.begin(), m_rows.end(), y, [](double v, const Row& r) { return v < r.top; });
    return it == m_rows.begin() ? 0 : int(it - m_rows.begin()) - 1;
}

// Binary search over the rows, which are sorted by their first index. Returns -1 for an index that
// is not shown.
int EmojiGrid::rowOf(int index) const
{
    for (int lo = 0, hi = int(m_rows.size()) - 1; lo <= hi;) {
        const int mid = (lo + hi) / 2;
        const Row& r = m_rows[size_t(mid)];
        if (r.heading < 0 && index >= r.first && index < r.first + r.count) return mid;
        // A heading shares its first with the row after it, so an equal first lies further on.
        if (index < r.first)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return -1;
}

// The cell in viewport coordinates, so it moves with the scroll bar and may lie outside the
// visible part. An index that is not shown gives an empty rectangle.
QRectF EmojiGrid::cellRect(int index) const
{
    const int row = rowOf(index);
    if (row < 0) return {};
    const Row& r = m_rows[size_t(row)];
    return {m_inset + (index - r.first) * m_cell, r.top - verticalScrollBar()->value(), m_cell, m_cell};
}

int EmojiGrid::indexAt(const QPointF& point) const
{
    if (m_rows.empty()) return -1;
    const double y = point.y() + verticalScrollBar()->value();
    const Row& r = m_rows[size_t(rowAt(y))];
    // Headings hold no emoji, and below the last row rowAt() still answers with that row, so the
    // height is checked here.
    if (r.heading >= 0 || y >= r.top + m_cell) return -1;
    // Rounded down, not towards zero: at x 5 with an inset of 8 the result is -1, a miss, where
    // plain truncation would hit column 0.
    const int column = int(std::floor((point.x() - m_inset) / m_cell));
    return column >= 0 && column < r.count ? r.first + column : -1;
}

// Moves the current emoji, clamping any index into the shown range, so callers may step past
// either end. Nothing is emitted when the index stays the same.
void EmojiGrid::setCurrent(int index)
{
    // Handled apart because clamping needs an upper bound that is not below the lower one.
    if (count() == 0)
        index = -1;
    else
        index = std::clamp(index, 0, count() - 1);
    if (index == m_current) return;
    m_current = index;
    if (index >= 0) reveal(index);
    viewport()->update();
    Q_EMIT currentChanged(index);
    // Assistive tools hear of the move only while the grid has the focus; focusInEvent() announces
    // the current emoji when focus arrives later.
    if (index >= 0 && hasFocus()) {
        QAccessibleEvent focus(this, QAccessible::Focus);
        focus.setChild(index);
        QAccessible::updateAccessibility(&focus);
    }
}

// The one way to pick an emoji. An index out of range, such as the -1 of an empty result, does
// nothing.
void EmojiGrid::activate(int index)
{
    if (index < 0 || index >= count()) return;
    setCurrent(index);
    Q_EMIT picked(textAt(index));
}

// Scrolls by the least amount that brings the cell into view, and not at all if it is already
// there.
void EmojiGrid::reveal(int index)
{
    const QRectF cell = cellRect(index);
    if (cell.isEmpty()) return;
    QScrollBar* bar = verticalScrollBar();
    // The group's heading comes into view with its first row.
    const int row = rowOf(index);
    // With a cell at 20 and a heading of 28 above it, the top is -8, so the view scrolls up by 8
    // though the cell itself was visible.
    const double top = row > 0 && m_rows[size_t(row - 1)].heading >= 0 ? cell.top() - m_heading : cell.top();
    if (top < 0)
        bar->setValue(bar->value() + int(std::floor(top)));
    else if (cell.bottom() > viewport()->height())
        bar->setValue(bar->value() + int(std::ceil(cell.bottom() - viewport()->height() + m_inset)));
}

// Moves by rows of cells, positive down and negative up, passing over headings without counting
// them and keeping the column where it can.
void EmojiGrid::step(int rows)
{
    if (m_current < 0) return;
    int row = rowOf(m_current);
    const int column = m_current - m_rows[size_t(row)].first;
    int moved = 0;
    while (moved != rows) {
        const int next = row + (rows > 0 ? 1 : -1);
        // A step longer than the rows left stops at the end of the list.
        if (next < 0 || next >= int(m_rows.size())) break;
        row = next;
        if (m_rows[size_t(row)].heading < 0) moved += rows > 0 ? 1 : -1;
    }
    const Row& r = m_rows[size_t(row)];
    if (r.heading >= 0) return;
    // A shorter row takes its last cell: from column 6 into a row of 4 lands on the fourth.
    setCurrent(r.first + std::min(column, r.count - 1));
}

// Draws an emoji once and keeps the picture. The cache owns it and may drop it on a later insert,
// so use the reference at once and don't store it.
const QPixmap& EmojiGrid::glyph(int entry)
{
    const qreal ratio = devicePixelRatioF();
    // Pictures made for another screen scale would look blurred or be the wrong size in pixels.
    if (ratio != m_glyphRatio) {
        m_glyphs.clear();
        m_glyphRatio = ratio;
    }
    if (QPixmap* kept = m_glyphs.object(entry)) return *kept;
    // Sized in device pixels: a cell of 36 at a ratio of 1.5 needs 54. With the ratio set on the
    // pixmap, the drawing below still uses logical units.
    const int side = int(std::ceil(m_cell * ratio));
    auto* made = new QPixmap(side, side);
    made->setDevicePixelRatio(ratio);
    made->fill(Qt::transparent);
    {
        QPainter p(made);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setFont(m_emojiFont);
        p.setPen(m_ink);  // what a one-colour set draws with
        p.drawText(QRectF(0, 0, m_cell, m_cell), Qt::AlignCenter,
                   QString::fromUtf8(emojiEntries()[size_t(entry)].text));
    }
    m_glyphs.insert(entry, made);
    return *made;
}

void EmojiGrid::paintEvent(QPaintEvent*)
{
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    // Counts the cells drawn by this paint alone.
    m_painted = 0;
    if (m_rows.empty()) {
        p.setFont(m_headingFont);
        p.setPen(m_ink3);
        p.drawText(viewport()->rect(), Qt::AlignCenter, QStringLiteral("No emoji found"));
        return;
    }
    const double offset = verticalScrollBar()->value();
    const double bottom = offset + viewport()->height();
    // Starts at the row that holds the top edge, so a row partly scrolled away is still drawn, and
    // stops at the first row below the viewport.
    for (int i = rowAt(offset); i < int(m_rows.size()) && m_rows[size_t(i)].top < bottom; ++i) {
        const Row& r = m_rows[size_t(i)];
        const double y = r.top - offset;
        if (r.heading >= 0) {
            p.setFont(m_headingFont);
            p.setPen(m_ink3);
            p.drawText(QRectF(m_inset + 4, y, viewport()->width() - 2 * m_inset, m_heading),
                       Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf8(emojiGroups()[size_t(r.heading)].name));
            continue;
        }
        for (int c = 0; c < r.count; ++c) {
            const int index = r.first + c;
            const QRectF cell(m_inset + c * m_cell, y, m_cell, m_cell);
            // The ring shows only with keyboard focus; without it the current emoji gets no mark
            // of its own.
            const bool current = index == m_current && hasFocus();
            if (current || index == m_hover || index == m_pressed) {
                p.setPen(current ? QPen(m_ring, 2) : Qt::NoPen);
                p.setBrush(index == m_pressed ? m_paper3 : m_paper2);
                p.drawRoundedRect(cell.adjusted(1, 1, -1, -1), m_cell / 4, m_cell / 4);
            }
            p.drawPixmap(cell.topLeft(), glyph(entryAt(index)));
            ++m_painted;
        }
    }
}

void EmojiGrid::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // A new width can change the number of columns and move the current emoji to another row,
    // hence the reveal afterwards.
    relayout();
    if (m_current >= 0) reveal(m_current);
}

void EmojiGrid::scrollContentsBy(int, int)
{
    // Painting subtracts the scroll value itself, so a repaint is all that scrolling takes.
    viewport()->update();
}

void EmojiGrid::keyPressEvent(QKeyEvent* event)
{
    // One row less than fits, so a page keeps a row of the former view: 300 / 36 is 8 whole rows,
    // and a page moves 7. It is never below 1.
    const int visibleRows = std::max(1, int(viewport()->height() / m_cell) - 1);
    switch (event->key()) {
    // Left and Right follow the index, so they run on from the end of a row to the next and across
    // headings.
    case Qt::Key_Left: setCurrent(m_current - 1); break;
    case Qt::Key_Right: setCurrent(m_current + 1); break;
    case Qt::Key_Up: step(-1); break;
    case Qt::Key_Down: step(1); break;
    case Qt::Key_PageUp: step(-visibleRows); break;
    case Qt::Key_PageDown: step(visibleRows); break;
    case Qt::Key_Home: setCurrent(0); break;
    case Qt::Key_End: setCurrent(count() - 1); break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space: activate(m_current); break;
    case Qt::Key_Escape: Q_EMIT closeWanted(); break;
    // Returns before accept(), leaving the base class to decide whether the event goes on to the
    // parent.
    default: QAbstractScrollArea::keyPressEvent(event); return;
    }
    event->accept();
}

void EmojiGrid::mousePressEvent(QMouseEvent* event)
{
    // Taken before the focus and current changes below, which may scroll the grid under the mouse.
    m_pressed = indexAt(event->position());
    setFocus(Qt::MouseFocusReason);
    if (m_pressed >= 0) setCurrent(m_pressed);
    viewport()->update();
}

// Picks only when the button is released over the emoji it was pressed on; dragging off it
// cancels.
void EmojiGrid::mouseReleaseEvent(QMouseEvent* event)
{
    const int at = indexAt(event->position());
    const int pressed = m_pressed;
    // Cleared before activate(), whose signal may lead straight to other work on the grid.
    m_pressed = -1;
    viewport()->update();
    if (at >= 0 && at == pressed) activate(at);
}

void EmojiGrid::mouseMoveEvent(QMouseEvent* event)
{
    const int at = indexAt(event->position());
    // Repaints only when the mouse crosses into another cell, not on each move.
    if (at == m_hover) return;
    m_hover = at;
    viewport()->update();
}

void EmojiGrid::leaveEvent(QEvent* event)
{
    m_hover = -1;
    viewport()->update();
    QAbstractScrollArea::leaveEvent(event);
}

void EmojiGrid::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    if (m_current < 0 && count() > 0) setCurrent(0);
    viewport()->update();
    if (m_current >= 0) {
        QAccessibleEvent focus(this, QAccessible::Focus);
        focus.setChild(m_current);
        QAccessible::updateAccessibility(&focus);
    }
}

void EmojiGrid::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    // Takes the focus ring off the current emoji.
    viewport()->update();
}

// ---- The panel

EmojiPanel::EmojiPanel(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("emoji panel"));
    setAccessibleName(QStringLiteral("Emoji"));
    auto* column = new QVBoxLayout(this);
    verrin::VerrinSearchFieldOptions search;
    search.placeholder = QStringLiteral("Search emoji");
    search.onChanged = [this](const QString& text) { m_grid->setQuery(text); };
    m_search = new verrin::VerrinSearchField(search, this);
    m_grid = new EmojiGrid(this);
    column->addWidget(m_search);
    column->addWidget(m_grid, 1);
    setTabOrder(m_search, m_grid);
    if (QWidget* editor = m_search->editor()) {
        // The filter sees the editor's keys before the editor does, which lets eventFilter() take
        // some of them away.
        editor->installEventFilter(this);
        editor->setAccessibleName(QStringLiteral("Search emoji"));
    }
    connect(m_grid, &EmojiGrid::picked, this, &EmojiPanel::picked);
    connect(m_grid, &EmojiGrid::closeWanted, this, &EmojiPanel::closeWanted);
    onLook(this, [this, column](const verrin::Tokens& t) {
        const int space = int(std::lround(t.space(2)));
        // No margin at the bottom, so the grid scrolls right down to the panel's edge.
        column->setContentsMargins(space, space, space, 0);
        column->setSpacing(space);
        m_size = QSize(int(std::lround(t.lenOf(QStringLiteral("22rem")))),
                       int(std::lround(t.lenOf(QStringLiteral("23rem")))));
        m_paper = emojiPanelColor(t, token::paper);
        m_rule = emojiPanelColor(t, token::rule);
        m_radius = t.radius(QStringLiteral("lg"));
        // Tells the parent's layout that sizeHint() has changed.
        updateGeometry();
        update();
    });
}

QSize EmojiPanel::sizeHint() const
{
    return m_size;
}

void EmojiPanel::focusSearch()
{
    if (QWidget* editor = m_search->editor()) editor->setFocus(Qt::OtherFocusReason);
}

void EmojiPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(m_rule, 1));
    p.setBrush(m_paper);
    // Half a pixel in, so the one-pixel border falls on whole pixels and is not cut off at the
    // edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
}

// Down moves into the grid, Return or Enter also picks the current emoji, and Escape asks to
// close. Other keys go on to the editor as usual.
bool EmojiPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // From the search field the keys go on into what it found.
        if (key == Qt::Key_Down || key == Qt::Key_Return || key == Qt::Key_Enter) {
            m_grid->setFocus(Qt::TabFocusReason);
            // The current emoji is the first match unless the former one still matches. With
            // nothing found it is -1 and activate() ignores it.
            if (key != Qt::Key_Down) m_grid->activate(m_grid->current());
            return true;
        }
        if (key == Qt::Key_Escape) {
            Q_EMIT closeWanted();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- What assistive tools reach

namespace {

// One emoji of the grid, by its entry: read by its name, pressed to insert it.
class EmojiCellAccessible final : public PaintedPartAccessible<EmojiGrid> {
public:
    EmojiCellAccessible(EmojiGrid* grid, int entry) : PaintedPartAccessible(grid), m_entry(entry) {}

    // Looked up afresh on each call because a search moves the emoji; -1 once it is filtered out
    // or the grid is gone. The methods below check it before they touch m_owner.
    int index() const { return m_owner ? m_owner->indexOfEntry(m_entry) : -1; }

    bool isValid() const override { return index() >= 0; }
    QString text(QAccessible::Text t) const override
    {
        const int at = index();
        if (at < 0) return {};
        if (t == QAccessible::Name) return m_owner->nameAt(at);
        if (t == QAccessible::Value) return m_owner->textAt(at);
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        const int at = index();
        if (at < 0) return {};
        const QRect local = m_owner->cellRect(at).toAlignedRect();
        // Assistive tools expect screen coordinates, while cellRect() answers in those of the
        // viewport.
        return QRect(m_owner->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        const int at = index();
        if (at < 0) {
            s.invalid = true;
            return s;
        }
        s.focusable = true;
        s.selectable = true;
        s.focused = at == m_owner->current() && m_owner->hasFocus();
        s.selected = at == m_owner->current();
        const QRect port(m_owner->viewport()->mapToGlobal(QPoint(0, 0)), m_owner->viewport()->size());
        // Cells scrolled out of view stay children of the list and are only flagged as offscreen.
        s.offscreen = !rect().intersects(port);
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override { return index() >= 0 ? QStringList{pressAction()} : QStringList(); }
    void doAction(const QString& name) override
    {
        if (name == pressAction() && index() >= 0) m_owner->activate(index());
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    int m_entry;
};

// The grid: a list whose children are the emoji shown, in order. It owns the nodes it handed out.
class EmojiGridAccessible final : public QAccessibleWidget {
public:
    explicit EmojiGridAccessible(EmojiGrid* grid) : QAccessibleWidget(grid, QAccessible::List) {}

    EmojiGrid* grid() const { return static_cast<EmojiGrid*>(widget()); }

    int childCount() const override { return grid()->count(); }
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= grid()->count()) return nullptr;
        // Qt declares child() const, but the node may first have to be made and stored.
        return const_cast<EmojiGridAccessible*>(this)->node(grid()->entryAt(index));
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const auto* cell = dynamic_cast<const EmojiCellAccessible*>(child);
        return cell ? cell->index() : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        // Mapped to the viewport, not the grid, because cellRect() is relative to the viewport.
        const QPoint local = grid()->viewport()->mapFromGlobal(QPoint(x, y));
        for (int i = 0; i < grid()->count(); ++i)
            if (grid()->cellRect(i).contains(local)) return child(i);
        return nullptr;
    }
    QAccessibleInterface* focusChild() const override
    {
        return grid()->hasFocus() && grid()->current() >= 0 ? child(grid()->current()) : nullptr;
    }

private:
    // Nodes are keyed by entry, so an emoji keeps its key when a search shifts its index. The last
    // function tells whether a key still stands for a shown emoji.
    QAccessibleInterface* node(int entry)
    {
        EmojiGrid* g = grid();
        return m_nodes.node(
            QString::number(entry), [&] { return new EmojiCellAccessible(g, entry); },
            [g](const QString& key) { return g->indexOfEntry(key.toInt()) >= 0; });
    }

    AccessNodes m_nodes;
};

QAccessibleInterface* emojiGridAccessFactory(const QString&, QObject* object)
{
    if (auto* grid = qobject_cast<EmojiGrid*>(object)) return new EmojiGridAccessible(grid);
    // Null tells Qt that this factory does not serve the object, so it goes on to others.
    return nullptr;
}

}  // namespace

void installEmojiGridAccess()
{
    // A static initialiser runs once, so the factory is registered a single time however many
    // grids are made.
    static const bool installed = [] {
        QAccessible::installFactory(emojiGridAccessFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

}  // namespace velan
