/*
 * Builds and paints four small settings controls. Their constructors create the child widgets
 * once, then hand a restyle callback to onLook, which sets the colours, lengths and fonts that
 * follow the theme, so fields keep their defaults until it has run. The pick paints through a
 * child face that reads the pick's own fields, and it also filters its parent's mouse events to
 * catch presses landing just outside it. The note and the empty state wrap their panel in a rise,
 * which restyle starts once and only inside a settings pane.
 */
#include "settings/kit/settings_pick.h"

#include "settings/kit/pane_body.h"
#include "settings/kit/settings_rows.h"
#include "settings/kit/settings_styles.h"
#include "shell/art/app_icon.h"
#include "shell/token_names.h"
#include "shell/ui/common/scope.h"
#include "shell/ui/common/text.h"
#include "tokens/guard.h"
#include "tokens/names.h"
#include "tokens/view/exact_lines.h"
#include "tokens/view/line_heights.h"
#include "tokens/view/theme.h"
#include "tokens/view/typography.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <cmath>

namespace velan {

namespace {

// Kit text views take the whole style, while other widgets take only the font and, if the style
// has one, the colour. A null view matches no branch, so callers may pass an absent child.
void styleView(QWidget* view, const verrin::TextStyle& style)
{
    if (auto* text = qobject_cast<verrin::TextView*>(view)) {
        text->setStyle(style);
    } else if (auto* clamped = qobject_cast<ClampedText*>(view)) {
        clamped->setStyle(style);
    } else if (view) {
        view->setFont(verrin::fontOf(style));
        if (style.color) {
            QPalette palette = view->palette();
            palette.setColor(QPalette::WindowText, verrin::qcolorOf(*style.color));
            view->setPalette(palette);
        }
    }
}

// A rounded box of one colour, optionally with a hairline border.
class Panel : public QWidget {
public:
    explicit Panel(QWidget* parent = nullptr) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }

    QColor fill;
    QColor border;
    double borderWidth = 0;
    double radius = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Qt centres a pen on the outline, so the box shrinks by half the border to keep the full
        // stroke inside the widget. With a border of 1 the box moves in 0.5 on each side and a
        // radius of 12 becomes 11.5, which leaves the outer edge of the stroke at 12. The radius
        // stops at 0 if the border is thicker than the corner allows.
        const double inset = borderWidth / 2;
        const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
        painter.setPen(borderWidth > 0 ? QPen(border, borderWidth) : Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(box, std::max(0.0, radius - inset), std::max(0.0, radius - inset));
    }
};

}  // namespace

// Pick

class PickFace : public QWidget {
public:
    explicit PickFace(Pick* pick) : QWidget(pick), m_pick(pick)
    {
        // Lets the mouse through to the pick below, which owns the press handling; the face only
        // paints.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const double s = width();
        // Keeps the colour mix and the band width in range whatever value the motion reports
        // between its ends.
        const double t = std::clamp(m_pick->amount(), 0.0, 1.0);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(m_pick->m_disabled ? 0.4 : 1.0);
        const QPointF centre(s / 2, s / 2);
        const QColor outer = verrin::qcolorOf(verrin::lerpColor(
            verrin::Color{m_pick->m_ink3.redF(), m_pick->m_ink3.greenF(), m_pick->m_ink3.blueF(), m_pick->m_ink3.alphaF()},
            verrin::Color{m_pick->m_ink.redF(), m_pick->m_ink.greenF(), m_pick->m_ink.blueF(), m_pick->m_ink.alphaF()}, t));
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(outer, 2));
        // The pen is 2 wide and centred on the path, so a path at s/2 - 1 fills the ring from s/2
        // - 2 to s/2. For a face of 20 that is 8 to 10, just inside the widget.
        painter.drawEllipse(centre, s / 2 - 1, s / 2 - 1);
        const double w = m_pick->m_band * t;
        // A Qt pen of width 0 still draws a one-pixel line, so an unselected mark must skip this
        // step altogether.
        if (w > 0) {
            // The selected mark: the ring thickened inward.
            painter.setPen(QPen(m_pick->m_ink, w));
            // The band's outer edge stays on the ring's inner edge while the band grows towards
            // the centre. With a face of 20 and a band of 4.8, full selection gives r = 10 - 2 -
            // 2.4 = 5.6 and paint from 3.2 to 8; at half way w is 2.4, r is 6.8 and paint runs
            // from 5.6 to 8.
            const double r = s / 2 - 2 - w / 2;
            painter.drawEllipse(centre, r, r);
        }
    }

private:
    Pick* m_pick;
};

// The amount starts at its end value, so a pick created selected is painted full at once and does
// not animate in.
Pick::Pick(bool selected, QString label, std::function<void()> onPick, bool disabled, QWidget* parent)
    : VerrinPressable(parent),
      m_selected(selected),
      m_label(std::move(label)),
      m_onPick(std::move(onPick)),
      m_disabled(disabled),
      m_amount(selected ? 1 : 0)
{
    setHaptic(verrin::HapticKind::selection);
    setButton(true);
    setFocusable(true);
    setSkipSemantics(true);
    setPressScale(std::nullopt);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
    // A disabled pick gets an empty handler, but m_onPick is kept so that setDisabled(false) can
    // put it back.
    setOnPress(disabled ? std::function<void()>() : m_onPick);
    m_face = new PickFace(this);
    m_ring = new verrin::VerrinFocusRing(m_face, verrin::FocusRingStyle{std::nullopt, 2, 2, std::nullopt});
    m_amount.setOnFrame([this]() { m_face->update(); });
    connect(this, &VerrinPressable::pressStateChanged, this, [this]() { m_ring->setRingVisible(pressState().focused); });
    // Comes after the face and the ring are made, since restyle uses both without a null check.
    onLook(this, [this](const verrin::Tokens& tokens) { restyle(tokens); });
}

// Moves the mark only and does not call onPick, so an owner can set the state from its model
// without a loop. An unchanged value returns early and leaves a running animation alone.
void Pick::setSelected(bool selected)
{
    if (selected == m_selected) return;
    m_selected = selected;
    const auto tokens = verrin::VerrinTheme::maybeOf(this);
    // Without a theme, with animations turned off or while hidden, the mark goes straight to its
    // end value. The animated path needs m_timing, which restyle fills from the theme.
    if (!tokens || tokens->disableAnimations() || !isVisible()) {
        m_amount.jumpTo(selected ? 1 : 0);
    } else {
        m_amount.animateTo(selected ? 1 : 0, m_timing);
    }
    announceState();
    m_face->update();
}

void Pick::setDisabled(bool disabled)
{
    m_disabled = disabled;
    setOnPress(disabled ? std::function<void()>() : m_onPick);
    m_face->update();
}

verrin::VerrinPressable::Semantics Pick::semantics() const
{
    // One radio choice of a group; the press itself adds no node of its own.
    Semantics s;
    s.role = QAccessible::RadioButton;
    s.name = m_label;
    s.enabled = !m_disabled;
    s.checked = m_selected;
    return s;
}

QSize Pick::sizeHint() const
{
    const int side = px(m_taken);
    return {side, side};
}

// Works from geometry(), so the result is in the parent's coordinates, as eventFilter needs. A
// pick of 24 at (8, 8) with a margin of 8 gives a square of 40 at (0, 0).
QRect Pick::pressRect() const
{
    const int margin = px(m_margin);
    return geometry().adjusted(-margin, -margin, margin, margin);
}

void Pick::restyle(const verrin::Tokens& t)
{
    // The margin is set first because the taken side is what remains of the full press square:
    // with 40 for space(10) and 8 for space(2), 40 - 2 × 8 leaves 24.
    m_margin = t.space(2);
    m_taken = t.space(10) - 2 * m_margin;
    m_band = t.lenOf(QStringLiteral("0.3rem"));
    m_ink = verrin::qcolorOf(t.color(token::ink));
    m_ink3 = verrin::qcolorOf(t.color(token::ink3));
    m_timing = verrin::MotionTiming{t.duration(verrin::token::durationFast),
                                    t.curve(verrin::token::easeOut)};
    m_ring->setStyle(verrin::FocusRingStyle{std::nullopt, 2, 2, t.color(token::ink)});
    const int side = px(m_taken);
    setFixedSize(side, side);
    const int face = px(t.lenOf(QStringLiteral("1.25rem")));
    m_face->setGeometry((side - face) / 2, (side - face) / 2, face, face);
    m_face->update();
    // Also called from here because a parent given to the constructor arrives while the base class
    // is being built, when the event override below cannot be reached yet.
    watchParent();
}

bool Pick::event(QEvent* event)
{
    if (event->type() == QEvent::ParentChange) watchParent();
    return VerrinPressable::event(event);
}

// Keeps the filter on one parent at a time. m_watched is a QPointer, so a parent that has been
// destroyed reads as null and no filter is removed from it.
void Pick::watchParent()
{
    QWidget* parent = parentWidget();
    if (parent == m_watched) return;
    if (m_watched) m_watched->removeEventFilter(this);
    m_watched = parent;
    if (parent) parent->installEventFilter(this);
}

bool Pick::eventFilter(QObject* watched, QEvent* event)
{
    // Presses in the ring around the pick, which the parent receives, count as the pick's.
    if (watched != m_watched) return false;
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease) return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    const QPoint at = mouse->position().toPoint();
    // The pick's own area is left out because it handles those presses itself; one that it ignored
    // and Qt passed up to the parent would otherwise be taken here as well.
    const bool inside = pressRect().contains(at) && !geometry().contains(at);
    if (type == QEvent::MouseButtonPress) {
        // Remembers that the press began in the margin and consumes it. When presses are not
        // enabled nothing is claimed, and the parent gets the event as usual.
        m_reach = inside && isPressEnabled();
        return m_reach;
    }
    if (!m_reach) return false;
    m_reach = false;
    // The release may land in the margin or on the pick itself. Outside both nothing is activated,
    // yet the event is still consumed, so the parent does not see a release whose press it never
    // got.
    if (pressRect().contains(at)) activate();
    return true;
}

// Left empty because the child face does the painting.
void Pick::paintFace(QPainter&, const QRectF&, const verrin::PressState&) {}

// SettingsWord

SettingsWord::SettingsWord(Options options, QWidget* parent) : VerrinPressable(parent), m_options(std::move(options))
{
    setHaptic(m_options.haptic);
    setButton(true);
    setFocusable(true);
    setPressScale(std::nullopt);
    setOnPress(m_options.onPress);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The child is optional. It ignores the mouse so that the whole word is one press target, and
    // only the two text views supply a label; another kind of child leaves the label unset.
    if (m_options.child) {
        m_options.child->setParent(this);
        m_options.child->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(m_options.child, 0, Qt::AlignCenter);
        if (auto* text = qobject_cast<verrin::TextView*>(m_options.child)) setLabel(text->text());
        if (auto* clamped = qobject_cast<ClampedText*>(m_options.child)) setLabel(clamped->text());
    }
    m_ring = new verrin::VerrinFocusRing(this, verrin::FocusRingStyle{6, 2, 2, std::nullopt});
    connect(this, &VerrinPressable::pressStateChanged, this, [this]() { m_ring->setRingVisible(pressState().focused); });
    onLook(this, [this](const verrin::Tokens& tokens) { restyle(tokens); });
}

void SettingsWord::restyle(const verrin::Tokens& t)
{
    verrin::TextStyle style = m_options.base.value_or(pageText(t, t.lenOf(QStringLiteral("1rem"))));
    style.fontWeight = t.weight(m_options.weight);
    // An existing weight axis follows the weight; no axis is added where there is none.
    for (verrin::FontVariation& axis : style.fontVariations) {
        if (axis.axis == u"wght") axis.value = t.weight(m_options.weight);
    }
    // The colour depends on whether there is a handler to press, and it goes to both the text and
    // the icon theme so that an icon in the child matches the word.
    const verrin::Color color = isPressEnabled()
        ? t.color(m_options.color)
        : t.color(verrin::token::textSubtle);
    style.color = color;
    m_style = style;
    styleView(m_options.child, style);
    IconTheme::set(this, verrin::qcolorOf(color));
    const int pad = px(t.space(2));
    layout()->setContentsMargins(0, pad, 0, pad);
    setMinimumHeight(px(t.space(12)));
    m_ring->setStyle(verrin::FocusRingStyle{t.radius(QStringLiteral("sm")), 2, 2, std::nullopt});
}

// SettingsCallout

SettingsCallout::SettingsCallout(QWidget* icon, QWidget* text, QWidget* parent)
    : QWidget(parent), m_icon(icon), m_text(text)
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto* panel = new Panel();
    m_box = panel;
    auto* row = new QHBoxLayout(panel);
    row->setSpacing(0);
    if (icon) {
        icon->setParent(panel);
        row->addWidget(icon, 0, Qt::AlignTop);
        // A placeholder that restyle finds by its position, index 1, and resizes. Putting another
        // item before it would break that lookup.
        row->addSpacing(12);
    }
    if (text) {
        auto* box = new QWidget(panel);
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        if (auto* view = qobject_cast<verrin::TextView*>(text)) {
            column->addWidget(new verrin::ExactLines(0, std::nullopt, view, box));
        } else {
            text->setParent(box);
            column->addWidget(text);
        }
        row->addWidget(box, 1);
    }
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_rise = new SettingsRise(panel, this);
    outer->addWidget(m_rise);
    onLook(this, [this](const verrin::Tokens& tokens) { restyle(tokens); });
}

void SettingsCallout::restyle(const verrin::Tokens& t)
{
    const bool inPane = SettingsPaneScope::maybeOf(this) != nullptr;
    auto* panel = static_cast<Panel*>(m_box);
    panel->fill = verrin::qcolorOf(t.color(token::paper2));
    panel->border = verrin::qcolorOf(t.color(token::rule));
    panel->borderWidth = t.len(verrin::token::hairline);
    panel->radius = t.radius(QStringLiteral("lg"));
    const int pad = px(t.space(3));
    auto* row = static_cast<QHBoxLayout*>(panel->layout());
    row->setContentsMargins(pad, pad, pad, pad);
    // With an icon the row holds icon, gap, text. Changing a spacer's size does not tell the
    // layout, so invalidate() must follow for the new gap to take effect.
    if (m_icon && row->count() > 1) {
        if (QSpacerItem* gap = row->itemAt(1)->spacerItem()) {
            gap->changeSize(pad, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
            row->invalidate();
        }
    }
    IconTheme::set(panel, verrin::qcolorOf(inPane ? settingsHue(t) : t.color(token::ink)));
    PageTextOptions text;
    text.height = t.number(verrin::token::leadingSm);
    const verrin::TextStyle style = pageText(t, t.fontSize(QStringLiteral("sm")), text);
    styleView(m_text, style);
    // The parent is an ExactLines only when the constructor wrapped a kit text view; other widgets
    // sit in a plain box and keep their own line heights. The baseline is fixed only at pixel
    // ratios other than 1.
    if (auto* lines = qobject_cast<verrin::ExactLines*>(m_text ? m_text->parentWidget() : nullptr)) {
        const double ratio = t.cssContext().pixelRatio > 0 ? t.cssContext().pixelRatio : 1;
        const verrin::LineBox box = verrin::normalLineBox(style, ratio);
        lines->setLineHeight(box.height);
        lines->setBaseline(ratio == 1 ? std::nullopt : std::optional<double>(box.ascent));
    }
    panel->update();
    // Restyle runs again on later look changes, so started() keeps the rise from playing twice.
    // Outside a pane it is not started here.
    if (inPane && !m_rise->started()) m_rise->start(0);
}

// SettingsEmpty

SettingsEmpty::SettingsEmpty(QWidget* icon, QString title, QWidget* text, std::optional<SettingsEmptyAction> action,
                             QWidget* parent)
    : QWidget(parent), m_icon(icon), m_text(text)
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto* panel = new Panel();
    m_box = panel;
    auto* column = new QVBoxLayout(panel);
    column->setSpacing(8);
    auto* tile = new Panel(panel);
    m_tile = tile;
    if (icon) {
        icon->setParent(tile);
        auto* tileLayout = new QVBoxLayout(tile);
        tileLayout->setContentsMargins(0, 0, 0, 0);
        tileLayout->addWidget(icon, 0, Qt::AlignCenter);
    }
    column->addWidget(tile, 0, Qt::AlignHCenter);
    auto* heading = new ClampedText(title, 1000, panel);
    heading->setAlignment(Qt::AlignHCenter);
    m_title = heading;
    column->addWidget(heading);
    if (text) {
        text->setParent(panel);
        if (auto* view = qobject_cast<verrin::TextView*>(text)) view->setAlignment(Qt::AlignHCenter);
        if (auto* clamped = qobject_cast<ClampedText*>(text)) clamped->setAlignment(Qt::AlignHCenter);
        column->addWidget(text);
    }
    if (action) {
        // Made without a parent because SettingsWord adopts its child. With no action m_word stays
        // null, which callers of word() must allow for.
        auto* word = new ClampedText(action->label, 1, nullptr);
        m_word = new SettingsWord({action->onPress, word, token::ink, QStringLiteral("semibold"),
                                   verrin::HapticKind::light, std::nullopt},
                                  panel);
        column->addWidget(m_word, 0, Qt::AlignHCenter);
    }
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_rise = new SettingsRise(panel, this);
    outer->addWidget(m_rise);
    onLook(this, [this](const verrin::Tokens& tokens) { restyle(tokens); });
}

void SettingsEmpty::restyle(const verrin::Tokens& t)
{
    const bool inPane = SettingsPaneScope::maybeOf(this) != nullptr;
    auto* panel = static_cast<Panel*>(m_box);
    panel->fill = verrin::qcolorOf(t.color(token::paper2));
    panel->radius = t.radius(QStringLiteral("lg"));
    auto* column = static_cast<QVBoxLayout*>(panel->layout());
    column->setContentsMargins(px(t.space(4)), px(t.space(6)), px(t.space(4)), px(t.space(6)));
    column->setSpacing(px(t.space(2)));
    auto* tile = static_cast<Panel*>(m_tile);
    const int side = px(t.lenOf(QStringLiteral("2.75rem")));
    tile->setFixedSize(side, side);
    tile->radius = t.radius(QStringLiteral("lg"));
    // Inside a pane the tile takes the section's hue and its wash; elsewhere it falls back to
    // plain paper and ink. The scope is looked up on each restyle, so the colours follow where the
    // widget stands then.
    tile->fill = verrin::qcolorOf(inPane ? settingsHueWash(t) : t.color(token::paper3));
    IconTheme::set(tile, verrin::qcolorOf(inPane ? settingsHue(t) : t.color(token::ink)));
    PageTextOptions heading;
    heading.weight = QStringLiteral("medium");
    styleView(m_title, pageText(t, t.lenOf(QStringLiteral("1rem")), heading));
    PageTextOptions body;
    body.height = t.number(verrin::token::leadingSm);
    body.color = t.color(token::ink2);
    styleView(m_text, pageText(t, t.fontSize(QStringLiteral("sm")), body));
    panel->update();
    tile->update();
    if (inPane && !m_rise->started()) m_rise->start(0);
}

}  // namespace velan
