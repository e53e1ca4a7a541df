/*
 * Shows the sticker packs in a card near the bottom of the window and gives the picked sticker's
 * path back to the caller. `pickSticker` pushes a route whose page is a `StickerSheet` and waits
 * for the value popped from it; a pressed cell pops its path through `choose`. The sheet starts
 * without packs: when the future is ready, `packsArrived` stores them and builds the tabs and the
 * grid, which both ask `openPack` which pack is open. The tabs are built once and then only
 * restyled, while the grid is replaced for another pack or another column count. The column count
 * follows from the card's width, which `place` sets on each resize.
 */
#include "chat/view/sticker_sheet.h"

#include "chat/chat_log.h"
#include "components/pressable.h"
#include "core/app_state.h"
#include "motion/motion.h"
#include "settings/kit/settings_styles.h"
#include "shell/token_names.h"
#include "shell/ui/common/choice_sheet.h"
#include "shell/ui/common/scope.h"
#include "shell/ui/common/text.h"
#include "shell/ui/navigator.h"
#include "tokens/tokens.h"
#include "tokens/view/typography.h"
#include "velan/log_line.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace velan {

namespace {

constexpr double kStickerRem = 16;  // logical pixels of one rem

// Reads the picture's size first, so that a large one is scaled while it is decoded; a narrower
// one keeps its size. `width` is in device pixels. A picture that can't be read comes back null,
// which the painting code tests for.
QImage stickerDecoded(const QString& path, int width)
{
    QImageReader reader(assetFile(path));
    const QSize full = reader.size();
    // Multiplying before dividing keeps the ratio in whole numbers: 300 by 200 at a width of 96
    // becomes 96 by 200 * 96 / 300 = 64.
    if (full.isValid() && full.width() > width)
        reader.setScaledSize(QSize(width, full.height() * width / full.width()));
    return reader.read();
}

QColor stickerColor(const verrin::Tokens& t, const verrin::TokenName& name)
{
    return verrin::qcolorOf(t.color(name));
}

// One sticker of the grid.
class StickerCell : public verrin::VerrinPressable {
public:
    // The picture is decoded in the look callback, where the device pixel ratio is read too. The
    // look may change without the ratio changing, so the side last decoded is remembered and an
    // equal one is not decoded again.
    StickerCell(const QString& path, const QString& label, std::function<void()> choose, QWidget* parent)
        : VerrinPressable(parent), m_path(path)
    {
        setLabel(label);
        setOnPress(std::move(choose));
        setHaptic(verrin::HapticKind::light);
        setPressScale(verrin::PressScale::button);
        // 96 logical pixels at most. The grid rounds its column count up, so cells normally come
        // out a little narrower than this and fill the row.
        setMaximumWidth(int(6 * kStickerRem));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        onLook(this, [this](const verrin::Tokens& t) {
            m_pressed = stickerColor(t, token::paper3);
            m_radius = t.radius(QStringLiteral("md"));
            // The side in device pixels: 96 at a ratio of 1, 192 at a ratio of 2.
            const int side = int(std::lround(6 * kStickerRem * devicePixelRatioF()));
            if (side != m_decodedAt) {
                m_decodedAt = side;
                m_image = stickerDecoded(m_path, side);
            }
            update();
        });
    }
    // Together with `heightForWidth` this tells the grid's layout that a cell is as tall as it is
    // wide.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width; }
    QSize sizeHint() const override { return {int(6 * kStickerRem), int(6 * kStickerRem)}; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        VerrinPressable::resizeEvent(event);
        // Setting the height causes another resize event. By then the height equals the width, so
        // the test ends the recursion.
        if (height() != width()) setFixedHeight(width());
    }
    void paintFace(QPainter& p, const QRectF& r, const verrin::PressState& state) override
    {
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        if (state.pressed) {
            p.setPen(Qt::NoPen);
            p.setBrush(m_pressed);
            p.drawRoundedRect(r, m_radius, m_radius);
        }
        // A sticker that could not be read leaves its cell blank; the cell still takes presses.
        if (m_image.isNull()) return;
        // An inset of 3.2 pixels on each side: a 96 pixel cell leaves 89.6 for the picture. A 192
        // by 96 picture is then drawn 89.6 by 44.8, centred.
        const QRectF inner = r.adjusted(0.2 * kStickerRem, 0.2 * kStickerRem, -0.2 * kStickerRem, -0.2 * kStickerRem);
        const QSizeF fit = QSizeF(m_image.size()).scaled(inner.size(), Qt::KeepAspectRatio);
        p.drawImage(QRectF(inner.center() - QPointF(fit.width() / 2, fit.height() / 2), fit), m_image);
    }

private:
    QString m_path;
    QImage m_image;
    // In device pixels; 0 until the first decoding, so the first look always decodes.
    int m_decodedAt = 0;
    QColor m_pressed;
    double m_radius = 8;
};

// One pack's tab: its first sticker and its label in a pill.
class StickerTab : public verrin::VerrinPressable {
public:
    // `value(0)` gives a default path for a pack without pictures, where `at(0)` would need one to
    // exist. In a scrolling strip a tab keeps the width of its content; otherwise the tabs share
    // the row's width.
    StickerTab(const StickerPack& pack, bool scrolling, std::function<void()> open, QWidget* parent)
        : VerrinPressable(parent), m_label(pack.label), m_first(pack.pictures.value(0)), m_scrolling(scrolling)
    {
        setLabel(pack.label + QStringLiteral(" stickers"));
        setOnPress(std::move(open));
        setHaptic(verrin::HapticKind::light);
        setFixedHeight(int(std::lround(2.4 * kStickerRem)));
        setSizePolicy(scrolling ? QSizePolicy::Fixed : QSizePolicy::Expanding, QSizePolicy::Fixed);
        onLook(this, [this](const verrin::Tokens& t) {
            m_ink = stickerColor(t, token::ink);
            m_paper = stickerColor(t, token::paper);
            m_paper3 = stickerColor(t, token::paper3);
            m_rule = stickerColor(t, token::rule);
            PageTextOptions options;
            options.weight = QStringLiteral("semibold");
            m_font = verrin::fontOf(pageText(t, t.fontSize(QStringLiteral("sm")), options));
            const int side = int(std::lround(1.5 * kStickerRem * devicePixelRatioF()));
            if (side != m_decodedAt) {
                m_decodedAt = side;
                m_image = stickerDecoded(m_first, side);
            }
            // `sizeHint` measures the label with the font just set, so the layout has to ask for
            // it again.
            updateGeometry();
            update();
        });
    }
    void setOpen(bool open)
    {
        if (open == m_open) return;
        m_open = open;
        update();
    }
    bool isOpen() const { return m_open; }
    // Icon, a gap of 4 and the label, with padding on both sides. For a label 40 wide in a
    // scrolling strip: 24 + 4 + 40 + 2 * 11.2 = 90.4, rounded up to 91.
    QSize sizeHint() const override
    {
        const double pad = (m_scrolling ? 0.7 : 0.4) * kStickerRem;
        const double content = 1.5 * kStickerRem + 4 + QFontMetricsF(m_font).horizontalAdvance(m_label);
        return {int(std::ceil(content + 2 * pad)), int(std::lround(2.4 * kStickerRem))};
    }
    // Lets tabs that share a row shrink far below their content; `paintFace` then scales the
    // content down.
    QSize minimumSizeHint() const override { return {int(2.4 * kStickerRem), int(std::lround(2.4 * kStickerRem))}; }

protected:
    void paintFace(QPainter& p, const QRectF& r, const verrin::PressState& state) override
    {
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Half a pixel in, so the one pixel outline lies inside the widget and is not cut at its
        // edge.
        const QRectF pill = r.adjusted(0.5, 0.5, -0.5, -0.5);
        const double radius = 1.2 * kStickerRem;
        p.setPen(QPen(m_open ? m_ink : m_rule, 1));
        p.setBrush(m_open ? m_ink : state.pressed ? m_paper3 : QColor(Qt::transparent));
        p.drawRoundedRect(pill, radius, radius);
        // The content, scaled down to fit when it is too wide.
        const double pad = (m_scrolling ? 0.7 : 0.4) * kStickerRem;
        const double icon = 1.5 * kStickerRem;
        const double textWidth = QFontMetricsF(m_font).horizontalAdvance(m_label);
        const double content = icon + 4 + textWidth;
        // At least 1, so that the scale below stays above zero in a tab narrower than its padding.
        const double room = std::max(1.0, r.width() - 2 * pad);
        // At most 1, so the content is never enlarged. A tab 60 wide with 6.4 of padding has room
        // for 47.2; content of 68 is drawn at about 0.69.
        const double scale = std::min(1.0, room / content);
        p.save();
        // The origin moves to the middle of the tab, so scaling keeps the content centred and the
        // positions below count from there.
        p.translate(r.center());
        p.scale(scale, scale);
        const double left = -content / 2;
        if (!m_image.isNull()) p.drawImage(QRectF(left, -icon / 2, icon, icon), m_image);
        p.setFont(m_font);
        p.setPen(m_open ? m_paper : m_ink);
        // The 2 extra pixels leave slack for rounding in the measured text width.
        p.drawText(QRectF(left + icon + 4, -r.height() / 2, textWidth + 2, r.height()),
                   Qt::AlignVCenter | Qt::AlignLeft, m_label);
        p.restore();
    }

private:
    QString m_label;
    QString m_first;
    bool m_scrolling;
    bool m_open = false;
    QImage m_image;
    int m_decodedAt = 0;
    QFont m_font;
    QColor m_ink, m_paper, m_paper3, m_rule;
};

}  // namespace

// Builds the card without packs; until they arrive the body is an empty text. The empty text and
// the grid have the same stretch, since `buildGrid` shows one and hides the other in the same
// place.
StickerSheet::StickerSheet(Future<QList<StickerPack>> packs, bool encrypted, AppState* prefs, QWidget* parent)
    : QWidget(parent), m_future(std::move(packs)), m_prefs(prefs), m_encrypted(encrypted)
{
    setObjectName(QStringLiteral("stickers"));
    m_card = new SheetCard(this);
    auto* column = new QVBoxLayout(m_card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_tabs = new QWidget(m_card);
    new QVBoxLayout(m_tabs);
    column->addWidget(m_tabs);
    m_note = new ClampedText(QStringLiteral("Stickers go as picture messages, which aren't encrypted."), 2, m_card);
    m_note->setVisible(encrypted);
    column->addWidget(m_note);
    m_empty = new ClampedText(QString(), 2, m_card);
    m_empty->setAlignment(Qt::AlignCenter);
    column->addWidget(m_empty, 1);
    m_gridScroll = new QScrollArea(m_card);
    m_gridScroll->setFrameShape(QFrame::NoFrame);
    m_gridScroll->setWidgetResizable(true);
    m_gridScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without a background of its own, the scroll area lets the card's colour through.
    m_gridScroll->viewport()->setAutoFillBackground(false);
    m_gridScroll->hide();
    column->addWidget(m_gridScroll, 1);
    onLook(this, [this, column](const verrin::Tokens& t) {
        m_card->setLook(stickerColor(t, token::paper2), t.radius(QStringLiteral("xl")));
        const int s1 = int(std::lround(t.space(1))), s3 = int(std::lround(t.space(3))),
                  s4 = int(std::lround(t.space(4)));
        m_tabs->layout()->setContentsMargins(s3, s3, s3, s1);
        m_note->setContentsMargins(s4, s1, s4, 0);
        PageTextOptions note;
        note.color = t.color(token::ink3);
        m_note->setStyle(pageText(t, t.fontSize(QStringLiteral("xs")), note));
        m_empty->setStyle(pageText(t, t.fontSize(QStringLiteral("sm")), note));
        // The margins inside the column have changed, so its cached sizes are dropped.
        column->invalidate();
        place();
    });
    // The future may become ready after the sheet has been closed and deleted; the guarded pointer
    // is null then.
    QPointer<StickerSheet> self(this);
    m_future.onReady([self] {
        if (self) self->packsArrived();
    });
}

void StickerSheet::packsArrived()
{
    // A failure counts as an empty list. `m_packs` is then set, which makes the body say that
    // there are no stickers instead of staying blank as it does while loading.
    m_packs = m_future.hasFailed() ? QList<StickerPack>() : m_future.peek();
    buildTabs();
    buildGrid();
}

// The pack chosen in this sheet comes first, then the one in the preferences, then the first pack.
// An id that matches no pack also ends at the first: with packs a and b and a stored c, a is open.
std::optional<QString> StickerSheet::openPack() const
{
    if (!m_packs || m_packs->isEmpty()) return std::nullopt;
    const QString wanted = m_pack.value_or(m_prefs ? m_prefs->choice(QStringLiteral("sticker_pack"), QString())
                                                   : QString());
    for (const StickerPack& pack : *m_packs)
        if (pack.id == wanted) return pack.id;
    return m_packs->first().id;
}

// Clearing `m_scrolled` before `buildTabs` lets the strip bring the new tab to its middle. The id
// is stored as given; `openPack` decides what an unknown one means.
void StickerSheet::openPackById(const QString& id)
{
    m_pack = id;
    m_scrolled = false;
    if (m_prefs) m_prefs->set(QStringLiteral("sticker_pack"), id);
    buildTabs();
    buildGrid();
}

// The tabs are made on the first call that has packs. Later calls just mark the open one, so the
// strip keeps its widgets and its scroll position.
void StickerSheet::buildTabs()
{
    const std::optional<QString> open = openPack();
    const bool scrolling = m_packs && m_packs->size() > 4;
    if (m_tabWidgets.isEmpty() && m_packs && !m_packs->isEmpty()) {
        // Has no parent yet: either the scroll area or `m_tabs` takes ownership of it below.
        auto* strip = new QWidget();
        m_tabRow = new QHBoxLayout(strip);
        m_tabRow->setContentsMargins(0, 0, 0, 0);
        m_tabRow->setSpacing(int(std::lround(0.4 * kStickerRem)));
        for (const StickerPack& pack : *m_packs) {
            // Copied for the press handler, which outlives the loop's reference to the pack.
            const QString id = pack.id;
            auto* tab = new StickerTab(
                pack, scrolling, [this, id] { openPackById(id); }, strip);
            // The pack's id is the tab's object name; `tab` and the marking of the open tab find
            // it by that.
            tab->setObjectName(id);
            m_tabRow->addWidget(tab, scrolling ? 0 : 1);
            m_tabWidgets.append(tab);
        }
        if (scrolling) {
            // The strip is stretched to the viewport when it is narrower; this takes the spare
            // width, so the tabs stay together at the left.
            m_tabRow->addStretch(1);
            m_tabScroll = new QScrollArea(m_tabs);
            m_tabScroll->setFrameShape(QFrame::NoFrame);
            m_tabScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            m_tabScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            m_tabScroll->setWidgetResizable(true);
            m_tabScroll->viewport()->setAutoFillBackground(false);
            m_tabScroll->setFixedHeight(int(std::lround(2.4 * kStickerRem)));
            m_tabScroll->setWidget(strip);
            m_tabs->layout()->addWidget(m_tabScroll);
        } else {
            strip->setParent(m_tabs);
            m_tabs->layout()->addWidget(strip);
        }
    }
    for (QWidget* widget : std::as_const(m_tabWidgets)) {
        // The cast holds because `m_tabWidgets` is filled with `StickerTab` objects above and
        // nowhere else.
        auto* tab = static_cast<StickerTab*>(widget);
        tab->setOpen(open && tab->objectName() == *open);
    }
    if (scrolling && open && !m_scrolled) {
        m_scrolled = true;
        // Once the frame is drawn, the open tab comes to the strip's middle.
        QPointer<StickerSheet> self(this);
        const QString id = *open;
        QTimer::singleShot(0, this, [self, id] {
            if (!self || !self->m_tabScroll) return;
            QWidget* tab = self->tab(id);
            if (!tab) return;
            // Gives the strip the size its tabs ask for before their positions are read.
            self->m_tabScroll->widget()->adjustSize();
            // The scroll value that centres the tab: at x 300, 90 wide, in a viewport of 200, it
            // is 300 + 45 - 100 = 245. The scroll bar limits it to its range, so the first and
            // last tabs stop at the ends.
            const int centre = tab->x() + tab->width() / 2 - self->m_tabScroll->viewport()->width() / 2;
            self->m_tabScroll->horizontalScrollBar()->setValue(centre);
        });
    }
}

// Returns early when the grid already shows the open pack, which keeps its scroll position.
// `place` clears `m_gridPack` and `m_grid` to get past that when the columns change.
void StickerSheet::buildGrid()
{
    const std::optional<QString> open = openPack();
    if (!open) {
        m_gridScroll->hide();
        m_empty->show();
        m_empty->setText(m_packs ? QStringLiteral("No stickers in this copy of the app.") : QString());
        return;
    }
    m_empty->hide();
    m_gridScroll->show();
    // The grid is the pack's own: another pack starts at the top.
    if (m_gridPack == *open && m_grid) return;
    m_gridPack = *open;
    const StickerPack* pack = nullptr;
    // `openPack` took its id from this same list, so the loop finds a pack and `pack` is not null
    // afterwards.
    for (const StickerPack& p : *m_packs)
        if (p.id == *open) pack = &p;
    // The scroll area takes ownership in `setWidget` at the end and deletes the previous grid with
    // its cells; `m_cells` is cleared before that, so it holds no deleted cell.
    m_grid = new QWidget();
    auto* grid = new QGridLayout(m_grid);
    const int s1 = 4, s2 = 8, s3 = 12;
    grid->setContentsMargins(s3, s2, s3, s3);
    grid->setSpacing(s1);
    const int room = std::max(1, m_card->width() - 2 * s3);
    // Rounded up, so cells shrink to fill the row. The gap is added to both sides because n cells
    // have n - 1 gaps: a room of 520 gives 524 / 100 = 5.24, so 6 columns. `place` repeats this
    // sum with the margins and gap as plain numbers; the two must agree.
    const int columns = std::max(1, int(std::ceil((room + s1) / (6 * kStickerRem + s1))));
    m_cells.clear();
    for (int i = 0; i < pack->pictures.size(); ++i) {
        const QString path = pack->pictures.at(i);
        auto* cell = new StickerCell(
            path, pack->label + QStringLiteral(" sticker ") + QString::number(i + 1), [this, path] { choose(path); },
            m_grid);
        grid->addWidget(cell, i / columns, i % columns, Qt::AlignTop);
        m_cells.append(cell);
    }
    // A row below the last sticker takes the spare height, so the cells stay at the top. With 13
    // stickers in 6 columns, rows 0 to 2 are used and row 3 stretches.
    grid->setRowStretch(int(pack->pictures.size()) / columns + 1, 1);
    m_gridScroll->setWidget(m_grid);
}

// The popped path is what `pickSticker` is waiting for. Without a navigator above the sheet a
// press does nothing.
void StickerSheet::choose(const QString& path)
{
    if (Navigator* navigator = Navigator::maybeOf(this)) navigator->pop(path);
}

QStringList StickerSheet::tabLabels() const
{
    QStringList out;
    for (QWidget* tab : m_tabWidgets) out.append(static_cast<verrin::VerrinPressable*>(tab)->label());
    return out;
}

QStringList StickerSheet::cellLabels() const
{
    QStringList out;
    for (QWidget* cell : m_cells) out.append(static_cast<verrin::VerrinPressable*>(cell)->label());
    return out;
}

QWidget* StickerSheet::tab(const QString& packId) const
{
    for (QWidget* tab : m_tabWidgets)
        if (tab->objectName() == packId) return tab;
    return nullptr;
}

QWidget* StickerSheet::cell(int index) const
{
    // Null for an index out of range.
    return m_cells.value(index);
}

QString StickerSheet::bodyText() const
{
    // `isHidden` looks at the label's own flag, so the answer is right even before the sheet is on
    // screen.
    return m_empty->isHidden() ? QString() : m_empty->text();
}

bool StickerSheet::showsNote() const
{
    return !m_note->isHidden();
}

bool StickerSheet::tabsScroll() const
{
    return m_tabScroll != nullptr;
}

double StickerSheet::maxHeight(double height)
{
    // 52 percent of the window within limits: 800 gives 416, 1000 gives 460, and 400 gives 280.
    return std::clamp(0.52 * height, 280.0, 460.0);
}

double StickerSheet::travel() const
{
    // The card's height and the margin of 12 below it: moved down this far, the card is just out
    // of the window.
    return m_card->height() + 12;
}

void StickerSheet::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

// In a window 400 by 800 the card is 376 wide and 416 tall, at x 12 and y 372. The width stops
// growing at 34 rem, 544 pixels, and the card is then centred.
void StickerSheet::place()
{
    const double side = 12, bottom = 12;
    const double width = std::min(double(this->width()) - 2 * side, 34 * kStickerRem);
    // The second limit matters in low windows, where the least height of 280 would not fit: a
    // window 200 tall gives a card of 188.
    const double height = std::min(maxHeight(this->height()), double(this->height()) - bottom);
    m_card->setGeometry(int(std::lround((this->width() - width) / 2)),
                        int(std::lround(this->height() - bottom - height)), int(std::lround(width)),
                        int(std::lround(height)));
    if (m_grid && m_packs) {
        // The columns follow the card's width.
        const int room = std::max(1, m_card->width() - 24);
        auto* grid = static_cast<QGridLayout*>(m_grid->layout());
        const int columns = std::max(1, int(std::ceil((room + 4) / (6 * kStickerRem + 4))));
        // A grid that doesn't fill its first row reports fewer columns than there is room for: 3
        // stickers in 6 columns count as 3. Without the second test such a grid would be rebuilt
        // at each resize.
        if (grid->columnCount() != columns && grid->count() > columns) {
            // Forgetting the grid makes `buildGrid` build anew. The old widget still belongs to
            // the scroll area, which deletes it when it gets the new one.
            m_grid = nullptr;
            m_gridPack.clear();
            buildGrid();
        }
    }
}

QCoro::Task<std::optional<QString>> pickSticker(QWidget* context, bool encrypted, AppState* prefs)
{
    if (!prefs) {
        try {
            // Doing without preferences is allowed: the sheet then opens on the first pack and a
            // chosen pack is not stored.
            prefs = &AppState::of(context);
        } catch (const std::exception&) {
            logLine(lcChat(), QtInfoMsg, QStringLiteral("The sticker sheet opens without preferences"));
        }
    }
    Navigator* root = Navigator::rootOf(context);
    if (!root) co_return std::nullopt;
    RouteOptions options = sheetRouteOptions(QStringLiteral("stickers"), [](const QWidget* page) {
        // A page of another type travels no distance.
        const auto* sheet = qobject_cast<const StickerSheet*>(page);
        return sheet ? sheet->travel() : 0.0;
    });
    auto* route = new Route(
        [encrypted, prefs](QWidget* host) { return new StickerSheet(stickerPacks(), encrypted, prefs, host); },
        std::move(options));
    Future<QVariant> popped = root->push(route);
    const QVariant result = co_await popped;
    // A sheet closed without a choice pops no string, which becomes none here.
    if (result.typeId() != QMetaType::QString) co_return std::nullopt;
    co_return result.toString();
}

}  // namespace velan
