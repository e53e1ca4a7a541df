/*
 * Turns a pane description into widgets and, when a new description arrives, keeps each element
 * whose signature matches the one at the same position. Kept elements are updated in place through
 * their row bindings; the others are built anew and the old views dropped. Row callbacks read the
 * binding when they fire, so a tap runs the handler of the newest description without being
 * connected again. Each Part owns its bindings, while the widgets belong to the view tree.
 */
#include "settings/kit/pane_view.h"

#include "components/overlay_scroll.h"
#include "components/switch.h"
#include "settings/kit/settings_rows.h"
#include "shell/art/app_icon.h"
#include "shell/ui/common/scope.h"
#include "tokens/view/exact_lines.h"

#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velan {

namespace pane_view_parts {

// What a built row reads when tapped or turned: the newest description.
struct PaneRowBinding {
    PaneItem item;
    QPointer<SettingRow> row;
    QPointer<verrin::TextView> subtitle;
    QPointer<verrin::VerrinSwitch> toggle;
};

}  // namespace pane_view_parts

using pane_view_parts::PaneRowBinding;

struct SettingsPaneView::Part {
    PaneItem item;
    QList<QWidget*> views;
    std::vector<std::shared_ptr<PaneRowBinding>> rows;
    QPointer<verrin::TextView> header;
    QPointer<verrin::TextView> caption;

    void update(const PaneItem& fresh)
    {
        item = fresh;
        // A lone row is treated as a list of one, so rows and cards share the loop below. Bindings
        // and fresh rows are matched by index, which relies on build() adding one binding for each
        // card row.
        const QList<PaneItem> freshRows = fresh.kind == PaneItem::Kind::card ? fresh.rows : QList<PaneItem>{fresh};
        for (size_t i = 0; i < rows.size() && i < size_t(freshRows.size()); ++i) {
            PaneRowBinding& bound = *rows[i];
            bound.item = freshRows[qsizetype(i)];
            // Only a subtitle made at build time can be changed here. The title, icon and badge
            // are not touched by an update either.
            if (bound.subtitle) bound.subtitle->setText(bound.item.text);
            if (bound.row) {
                bound.row->setValue(bound.item.value);
                bound.row->setNote(bound.item.note);
                bound.row->setDisabled(bound.item.disabled);
            }
            // A description without a switch state leaves the switch at its present value.
            if (bound.toggle && bound.item.on) bound.toggle->setValue(*bound.item.on);
            if (bound.toggle) bound.toggle->setEnabled(!bound.item.disabled);
        }
        if (header) header->setText(fresh.text);
        if (caption) caption->setText(fresh.caption);
    }
};

namespace {

verrin::TextView* paneViewText(const QString& text)
{
    return new verrin::TextView(text, {});
}

// Builds one row and the binding that later updates go through. A custom icon view is preferred to
// a named icon, and a switch state to a made control: when the item has a state, its make function
// is not called.
std::shared_ptr<PaneRowBinding> paneViewRow(const PaneItem& item, QWidget* context)
{
    auto bound = std::make_shared<PaneRowBinding>();
    bound->item = item;
    SettingRow::Options options;
    if (item.iconView) options.icon = item.iconView();
    else if (item.icon) options.icon = new AppIcon(*item.icon, 18, 2, true);
    if (item.badge) options.badge = item.badge();
    options.title = item.title;
    if (!item.text.isEmpty()) {
        bound->subtitle = paneViewText(item.text);
        options.subtitle = bound->subtitle;
    }
    options.value = item.value;
    options.note = item.note;
    options.disabled = item.disabled;
    options.layout = item.stacked ? SettingRowLayout::stacked : SettingRowLayout::trailing;
    // Held weakly, because a replaced row outlives its Part until its deferred deletion. In that
    // gap the lock fails and taps or switch changes do nothing.
    const std::weak_ptr<PaneRowBinding> weak = bound;
    // The handler is attached only if the item has one now, but which function runs is looked up
    // at the time of the tap.
    if (item.onTap) {
        options.onTap = [weak]() {
            if (auto held = weak.lock(); held && held->item.onTap) held->item.onTap();
        };
    }
    if (item.on) {
        auto* toggle = new verrin::VerrinSwitch();
        toggle->setSize(verrin::VerrinSwitchSize::md);
        toggle->setValue(*item.on);
        toggle->setAccessibleName(item.title);
        toggle->setEnabled(!item.disabled);
        toggle->setOnChanged([weak](bool on) {
            if (auto held = weak.lock(); held && held->item.onToggle) held->item.onToggle(on);
        });
        bound->toggle = toggle;
        options.trailing = toggle;
    } else if (item.make) {
        // The control, then what stands under the subtitle.
        const QList<QWidget*> made = item.make(context);
        if (!made.isEmpty()) options.trailing = made.first();
        if (made.size() > 1) options.below = made[1];
    }
    bound->row = new SettingRow(std::move(options));
    return bound;
}

}  // namespace

QScrollArea* settingsScrollArea(QWidget* content)
{
    auto* scroll = new QScrollArea();
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    // This has to follow setWidget(), which turns background filling on for the widget it is
    // given.
    content->setAutoFillBackground(false);
    verrin::VerrinOverlayScrollBar::install(scroll);
    return scroll;
}

// The context falls back to this view when none is given. It must be set before setPane() at the
// end, which already builds every element with it.
SettingsPaneView::SettingsPaneView(SettingsPane pane, QWidget* context, QWidget* parent)
    : QWidget(parent), m_context(context ? context : this), m_column(new QVBoxLayout(this))
{
    onLook(this, [this](const verrin::Tokens& t) {
        m_column->setContentsMargins(0, 0, 0, 0);
        m_column->setSpacing(px(t.space(4)));
    });
    setPane(std::move(pane));
}

// Defaulted here, where Part is complete, because the vector of unique pointers must be able to
// delete it.
SettingsPaneView::~SettingsPaneView() = default;

std::unique_ptr<SettingsPaneView::Part> SettingsPaneView::build(const PaneItem& item)
{
    ++m_builds;
    auto part = std::make_unique<Part>();
    part->item = item;
    switch (item.kind) {
    // Free views are made once and stay as they are: they get no bindings, so a later update only
    // stores the new description.
    case PaneItem::Kind::views:
        if (item.make) part->views = item.make(m_context);
        break;
    case PaneItem::Kind::row: {
        auto bound = paneViewRow(item, m_context);
        part->views = {bound->row.data()};
        part->rows.push_back(std::move(bound));
        break;
    }
    case PaneItem::Kind::card: {
        PaneSection::Options options;
        if (!item.title.isEmpty()) options.title = item.title;
        if (!item.text.isEmpty()) options.header = part->header = paneViewText(item.text);
        if (!item.caption.isEmpty()) options.footer = part->caption = paneViewText(item.caption);
        for (const PaneItem& row : item.rows) {
            if (row.kind == PaneItem::Kind::views) {
                // Free content in a card stands in a padded row.
                for (QWidget* view : row.make ? row.make(m_context) : QList<QWidget*>())
                    options.rows.append(new SettingRowBox(view));
                // An empty binding holds the place of free content, so the bindings keep the same
                // indexes as the card's rows. For rows [views, row], the second binding still
                // meets the second fresh row.
                part->rows.push_back(std::make_shared<PaneRowBinding>());
                continue;
            }
            auto bound = paneViewRow(row, m_context);
            options.rows.append(bound->row.data());
            part->rows.push_back(std::move(bound));
        }
        // A card with nothing in it (a slot that gave nothing) is not shown.
        if (options.title || options.header || options.footer || !options.rows.isEmpty())
            part->views = {new PaneSection(std::move(options))};
        break;
    }
    }
    return part;
}

// Matches old and new elements strictly by position. Going from A, B, C to A, X, C keeps A and C
// and builds only X; putting X in front shifts the rest, so each is compared with a different
// neighbour and rebuilt unless the signatures happen to match.
void SettingsPaneView::setPane(SettingsPane pane)
{
    std::vector<std::unique_ptr<Part>> parts;
    parts.reserve(size_t(pane.size()));
    for (qsizetype i = 0; i < pane.size(); ++i) {
        const PaneItem& item = pane[i];
        const size_t at = size_t(i);
        if (at < m_parts.size() && m_parts[at] && m_parts[at]->item.signature() == item.signature()) {
            m_parts[at]->update(item);
            parts.push_back(std::move(m_parts[at]));
        } else {
            parts.push_back(build(item));
        }
    }
    // What is not kept goes.
    for (auto& old : m_parts) {
        // Kept parts were moved out above and are null here, so only the replaced or surplus ones
        // are taken down.
        if (!old) continue;
        for (QWidget* view : std::as_const(old->views)) {
            if (!view) continue;
            m_column->removeWidget(view);
            view->hide();
            // Deletion waits for the event loop, since this call may come from a handler of the
            // very view being removed. Hiding it first takes it off the screen at once.
            view->deleteLater();
        }
    }
    m_parts = std::move(parts);
    // Lay the kept and the new out in order.
    while (m_column->count() > 0) delete m_column->takeAt(0);
    for (const auto& part : m_parts) {
        for (QWidget* view : std::as_const(part->views)) {
            if (!view) continue;
            m_column->addWidget(view);
            view->show();
        }
    }
}

// Compares just the elements now present. A longer description passes if its beginning matches,
// though its extra elements would still be built; a shorter one fails.
bool SettingsPaneView::keepsAll(const SettingsPane& pane) const
{
    for (size_t at = 0; at < m_parts.size(); ++at) {
        if (!m_parts[at]) continue;
        const qsizetype index = qsizetype(at);
        if (index >= pane.size() || m_parts[at]->item.signature() != pane[index].signature()) return false;
    }
    return true;
}

// An element that shows nothing gives an empty list, so indexes agree with those of the
// description.
QList<QList<QWidget*>> SettingsPaneView::parts() const
{
    QList<QList<QWidget*>> out;
    for (const auto& part : m_parts) out.append(part->views);
    return out;
}

}  // namespace velan
