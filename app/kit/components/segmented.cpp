/*
 * Keeps a row of segment buttons, a sliding thumb and fading label colours in step with a list of
 * options and one current value. Setting options or a value stores it, then brings buttons, thumb
 * and colours into line; buttons come before colours because syncSegments() makes the fades that
 * syncColours() fills. The buttons take focus, presses and keys, while paintEvent() draws track,
 * thumb and labels. A press or an arrow key ends in select(), which reports the choice and leaves
 * m_value alone, so the thumb moves once the owner calls setValue().
 */
#include "tokens/guard.h"

#include "components/segmented.h"
#include "tokens/names.h"

#include "components/glass.h"
#include "components/shadows.h"
#include "tokens/view/theme.h"
#include "tokens/view/typography.h"

#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <algorithm>
#include <cmath>

namespace verrin {
namespace {

// The default thumb shadows, used when no override hook supplies others. The list mixes an inset
// highlight with outer shadows, and paintEvent() splits the two kinds.
const QString kSegmentedThumbShadows =
    QStringLiteral("inset 0 var(--verrin-hairline) 0 var(--verrin-glass-highlight), var(--verrin-shadow-2)");
// The 0.375rem taken off is twice the 0.1875rem of padding in metrics(), so padding and segment
// together come back to the control height, plus a hairline above and below.
const QString kSegmentHeight = QStringLiteral("calc(var(--verrin-control-height-md) - 0.375rem)");

// The group's node. It holds no state of its own: name and children are read from the control at
// each question, so nothing here needs refreshing when the options change.
class SegmentedAccessible : public QAccessibleWidget {
public:
    explicit SegmentedAccessible(VerrinSegmentedControl* control) : QAccessibleWidget(control, QAccessible::Grouping)
    {}
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) return static_cast<VerrinSegmentedControl*>(widget())->label();
        return QAccessibleWidget::text(t);
    }
    // The segments alone: their focus rings lie beside them and are no part of the group.
    int childCount() const override { return int(segments().size()); }
    // Child order is the order the buttons were made in, which equals option order because
    // syncSegments() adds and removes at the end alone. An index out of range gives null.
    QAccessibleInterface* child(int index) const override
    {
        const auto all = segments();
        return index >= 0 && index < all.size() ? QAccessible::queryAccessibleInterface(all[index]) : nullptr;
    }
    // An object that is no pressable casts to null, which is not in the list, so it too gives -1.
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child ? int(segments().indexOf(qobject_cast<VerrinPressable*>(child->object()))) : -1;
    }

private:
    QList<VerrinPressable*> segments() const
    {
        return widget()->findChildren<VerrinPressable*>(Qt::FindDirectChildrenOnly);
    }
};

// Qt asks the installed factories in turn, so null for any other object lets the next one answer.
QAccessibleInterface* segmentedFactory(const QString&, QObject* object)
{
    if (auto* control = qobject_cast<VerrinSegmentedControl*>(object)) return new SegmentedAccessible(control);
    return nullptr;
}

}  // namespace

// One segment: takes focus, presses and keys; the control paints it and supplies
// its accessibility node (a radio button, checked when selected).
class SegmentButton : public VerrinPressable {
public:
    // The index is fixed for the button's life. That holds because syncSegments() never inserts or
    // removes in the middle.
    SegmentButton(VerrinSegmentedControl* control, int index) : VerrinPressable(control), m_control(control), m_index(index)
    {
        setHaptic(HapticKind::selection);
        setPressScale(PressScale::chip);
        setFocusable(true);
        setSkipSemantics(true);
        setOnPress([this]() { m_control->select(m_index); });
    }

    // Worked out from the control at each call, so a change of value needs no copy updated here.
    // The name is the label even where the option draws its own content.
    Semantics semantics() const override
    {
        Semantics s;
        s.role = QAccessible::RadioButton;
        const auto& options = m_control->options();
        // setOptions() replaces the options before the surplus buttons are deleted, so a button
        // can briefly have no option behind it.
        if (m_index < options.size()) s.name = options[m_index].label;
        s.enabled = true;
        const auto selected = m_control->selectedIndex();
        s.checked = selected && *selected == m_index;
        return s;
    }

protected:
    // The control sees the key first, since moving between segments needs the whole row; what it
    // declines goes to the ordinary press handling.
    void keyPressEvent(QKeyEvent* event) override
    {
        if (m_control->handleKey(m_index, event->key())) {
            event->accept();
            return;
        }
        VerrinPressable::keyPressEvent(event);
    }

private:
    VerrinSegmentedControl* m_control;
    int m_index;
};

VerrinSegmentedControl::VerrinSegmentedControl(QWidget* parent) : QWidget(parent)
{
    // A static local runs its initialiser once, so the factory is installed with the first control
    // and not again with later ones.
    static const bool installed = [] {
        QAccessible::installFactory(segmentedFactory);
        return true;
    }();
    Q_UNUSED(installed);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A frame of the spring needs no more than a repaint: thumbPosition() reads the progress while
    // painting.
    m_progress.setOnFrame([this]() { update(); });
}

VerrinSegmentedControl::~VerrinSegmentedControl() = default;

// There is no check for an equal list. Even with the value unchanged the selected index may move:
// value "c" goes from 2 to 0 when a, b, c becomes c, a, and the thumb follows. The size hint
// depends on the options too, hence updateGeometry().
void VerrinSegmentedControl::setOptions(const QList<VerrinSegmentedOption>& options)
{
    m_options = options;
    syncSegments();
    syncThumb();
    syncColours(isVisible());
    updateGeometry();
    update();
}

// The value need not match an option: then no thumb is drawn and the tab stop falls to the first
// enabled segment. The segments are synced as well because the tab stop follows the selection.
void VerrinSegmentedControl::setValue(const QString& value)
{
    if (m_value == value) return;
    m_value = value;
    syncSegments();
    syncThumb();
    syncColours(isVisible());
    update();
    // Each segment is announced, not just the two that changed; a reader asks for the state and
    // gets it fresh from semantics(). The events are skipped when no assistive tool is listening.
    if (QAccessible::isActive()) {
        for (VerrinPressable* segment : m_segments) {
            QAccessible::State changed;
            changed.checked = true;
            QAccessibleStateChangeEvent event(segment, changed);
            QAccessible::updateAccessibility(&event);
        }
    }
}

void VerrinSegmentedControl::setOnChanged(std::function<void(const QString&)> onChanged)
{
    m_onChanged = std::move(onChanged);
}

// The size sets the side padding and the text step, and leaves the height as it is.
void VerrinSegmentedControl::setSize(VerrinSegmentedSize size)
{
    if (m_size == size) return;
    m_size = size;
    updateGeometry();
    layoutSegments();
    update();
}

// Read when syncThumb() next starts a motion.
void VerrinSegmentedControl::setSpring(Spring spring)
{
    m_spring = spring;
}

// Nothing is drawn from the label, so no repaint follows; the accessibility node reads it when
// asked for a name.
void VerrinSegmentedControl::setLabel(const QString& label)
{
    m_label = label;
}

std::optional<int> VerrinSegmentedControl::selectedIndex() const
{
    for (int i = 0; i < m_options.size(); ++i) {
        if (m_options[i].value == m_value) return i;
    }
    return std::nullopt;
}

// Going from 0 to 2, a progress of 0.5 gives 1.0, halfway over the middle segment. A progress
// beyond 1 carries the thumb past its goal, which is how a spring's overshoot shows.
double VerrinSegmentedControl::thumbPosition() const
{
    return m_from + (m_to - m_from) * m_progress.value();
}

bool VerrinSegmentedControl::isThumbDrawn() const
{
    return m_shown.has_value() && selectedIndex().has_value();
}

// The selected segment if enabled, else the first enabled one: with a disabled and selected, and b
// and c enabled, the stop is 1. When all are disabled, -1 matches no index and Tab passes the
// control by.
int VerrinSegmentedControl::tabStop() const
{
    const auto selected = selectedIndex();
    if (selected && !m_options[*selected].disabled) return *selected;
    for (int i = 0; i < m_options.size(); ++i) {
        if (!m_options[i].disabled) return i;
    }
    return -1;
}

// Computed afresh at each call, so a change of tokens leaves no stale copy. The const_cast is
// there because componentTokens() takes a non-const widget.
VerrinSegmentedControl::Metrics VerrinSegmentedControl::metrics() const
{
    const auto tokens = componentTokens(const_cast<VerrinSegmentedControl*>(this));
    Metrics m;
    m.segmentHeight = tokenOr<double>(m.segmentHeight, [&] { return tokens->lenOf(kSegmentHeight); });
    m.hairline = tokenOr<double>(m.hairline, [&] { return tokens->len(token::hairline); });
    // The padding includes the border's hairline, so segments start inside the border: 1 + 3 = 4
    // with the plain numbers.
    m.padding = m.hairline + tokenOr<double>(3, [&] { return tokens->lenOf(QStringLiteral("0.1875rem")); });
    m.radius = tokenOr<double>(m.radius, [&] { return tokens->len(token::controlRadius); });
    // The plain side padding is four units a step: 12 for sm, 16 for md and 20 for lg.
    const int step = m_size == VerrinSegmentedSize::sm ? 3 : m_size == VerrinSegmentedSize::md ? 4 : 5;
    m.horizontalPadding = tokenOr<double>(4.0 * step, [&] { return tokens->space(step); });
    m.step = m_size == VerrinSegmentedSize::sm ? QStringLiteral("xs")
           : m_size == VerrinSegmentedSize::md ? QStringLiteral("sm")
                                               : QStringLiteral("md");
    return m;
}

QFont VerrinSegmentedControl::labelFont(bool selected) const
{
    const auto tokens = componentTokens(const_cast<VerrinSegmentedControl*>(this));
    const QString step = metrics().step;
    TextStyle style = tokenOr<TextStyle>({}, [&] {
        return tokens->text(step, std::nullopt, selected ? QStringLiteral("semibold") : QStringLiteral("medium"));
    });
    // A style without a usable size gets 14, so that the label can still be measured and drawn.
    if (style.fontSize <= 0) style.fontSize = 14;
    // One line height equals the font size, which labelBox() takes as the label's height.
    style.height = 1.0;
    return fontOf(style);
}

// All segments are as wide as the widest needs. Labels are measured in the selected, heavier
// weight, so the hint stays the same whichever one is selected. Three options with a widest label
// of 50, side padding 16 and track padding 4 ask for 3 * 82 + 8 = 254.
QSize VerrinSegmentedControl::sizeHint() const
{
    const Metrics m = metrics();
    double widest = 0;
    for (const auto& option : m_options) {
        const double width = option.content ? option.content->size().width()
                                            : QFontMetricsF(labelFont(true)).horizontalAdvance(option.label);
        widest = std::max(widest, width);
    }
    const double segment = widest + 2 * m.horizontalPadding;
    // Counting at least one segment keeps an empty control from shrinking to its padding, and the
    // same floor guards the divisions below.
    const int n = std::max<int>(1, int(m_options.size()));
    return QSize(int(std::ceil(n * segment + 2 * m.padding)), int(std::ceil(m.segmentHeight + 2 * m.padding)));
}

// Width may shrink to the padding alone, since labels are allowed to run past their segments; the
// height is that of sizeHint().
QSize VerrinSegmentedControl::minimumSizeHint() const
{
    const Metrics m = metrics();
    return QSize(int(std::ceil(2 * m.padding)), int(std::ceil(m.segmentHeight + 2 * m.padding)));
}

// With a width of 308, padding 4 and three options, each segment is 100 wide. Segment 0 starts at
// 4 from left to right, and at 304 - 100 = 204 from right to left. The result keeps its fractions.
QRectF VerrinSegmentedControl::segmentRect(int index) const
{
    const Metrics m = metrics();
    const QRectF inner = QRectF(rect()).adjusted(m.padding, m.padding, -m.padding, -m.padding);
    const int n = std::max<int>(1, int(m_options.size()));
    const double width = inner.width() / n;
    const double x = layoutDirection() == Qt::RightToLeft ? inner.right() - (index + 1) * width
                                                           : inner.left() + index * width;
    return QRectF(x, inner.top(), width, inner.height());
}

// The same sum as segmentRect() with a fractional index, so at rest the thumb covers its segment
// exactly.
QRectF VerrinSegmentedControl::thumbRect() const
{
    const Metrics m = metrics();
    const QRectF inner = QRectF(rect()).adjusted(m.padding, m.padding, -m.padding, -m.padding);
    const int n = std::max<int>(1, int(m_options.size()));
    const double width = inner.width() / n;
    // With a single segment the thumb stays put; a motion still running from a former, longer list
    // would otherwise carry it outside the track.
    const double p = n > 1 ? thumbPosition() : 0;
    const double x = layoutDirection() == Qt::RightToLeft ? inner.right() - (p + 1) * width : inner.left() + p * width;
    return QRectF(x, inner.top(), width, inner.height());
}

// The colour as drawn now, which may be partway through a fade.
Color VerrinSegmentedControl::labelColor(int index) const
{
    if (index < 0 || index >= int(m_labelColours.size())) return {};
    return m_labelColours[size_t(index)]->value();
}

// The index is not checked: callers must keep it within m_options.
QRectF VerrinSegmentedControl::labelBox(int index) const
{
    const QPointF centre = segmentRect(index).center();
    if (const auto& content = m_options[index].content) {
        const QSizeF size = content->size();
        return QRectF(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height());
    }
    const auto selected = selectedIndex();
    const bool isSelected = selected && *selected == index;
    const QFont font = labelFont(isSelected);
    const double width = QFontMetricsF(font).horizontalAdvance(m_options[index].label);
    const double height = font.pixelSize();
    return QRectF(centre.x() - width / 2, centre.y() - height / 2, width, height);
}

// True means the key is used up, even when there is nowhere to go. Left and Right follow the
// reading direction, Up and Down do not. A disabled option is moved to like any other.
bool VerrinSegmentedControl::handleKey(int index, int key)
{
    if (index >= m_options.size()) return false;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    int step = 0;
    switch (key) {
    case Qt::Key_Down: step = 1; break;
    case Qt::Key_Up: step = -1; break;
    case Qt::Key_Right: step = rtl ? -1 : 1; break;
    case Qt::Key_Left: step = rtl ? 1 : -1; break;
    default: return false;
    }
    const int n = int(m_options.size());
    if (n < 2) return true;
    // The remainder of a negative number is negative in C++, so n is added before the second one:
    // from 0 a step back among three gives (-1 + 3) % 3 = 2.
    const int target = ((index + step) % n + n) % n;
    QPointer<VerrinSegmentedControl> self(this);
    select(target);
    // The owner's callback ran inside select() and may have deleted the control or set fewer
    // options, so both are checked again. Focus moves even if the owner kept the old value.
    if (self && target < m_segments.size()) m_segments[target]->setFocus(Qt::OtherFocusReason);
    return true;
}

// Reports a choice without storing it. Choosing the current value again reports nothing.
void VerrinSegmentedControl::select(int index)
{
    if (index < 0 || index >= m_options.size()) return;
    QPointer<VerrinSegmentedControl> self(this);
    if (m_options[index].value != m_value && m_onChanged) {
        // A copy is called, so a callback that sets another callback does not destroy the function
        // it is running in.
        const auto onChanged = m_onChanged;
        onChanged(m_options[index].value);
    }
    if (!self) return;
    // If the owner did not take the choice, the selected index is unchanged and the thumb stays
    // where it is.
    syncSegments();
    syncThumb();
}

// Makes buttons and colour fades match the options in number. The two lists grow and shrink
// together, since painting uses one index for both.
void VerrinSegmentedControl::syncSegments()
{
    const int n = int(m_options.size());
    while (m_segments.size() > n) {
        delete m_segments.takeLast();
        m_labelColours.pop_back();
    }
    while (m_segments.size() < n) {
        auto* segment = new SegmentButton(this, int(m_segments.size()));
        // Around the whole segment, on the track: around the label alone the ring was lost on the
        // thumb and too small around an icon to be seen.
        ringOnKeyboardFocus(segment, FocusRingStyle{metrics().radius, 0, 2, std::nullopt});
        // The control draws the label at the button's press scale, so it has to repaint when that
        // changes.
        connect(segment, &VerrinPressable::pressStateChanged, this, [this]() { update(); });
        // Qt does not show a child added to a parent that is already visible unless told to.
        segment->show();
        m_segments.append(segment);
        m_labelColours.push_back(std::make_unique<ColorFade>([this]() { update(); }));
    }
    const int stop = tabStop();
    for (int i = 0; i < n; ++i) m_segments[i]->setTraversable(i == stop);
    layoutSegments();
}

// Sends the thumb to the selected segment. An unchanged index returns at once, so repeated calls
// do not restart a spring under way.
void VerrinSegmentedControl::syncThumb()
{
    const auto selected = selectedIndex();
    if (selected == m_shown) return;
    const bool wasShown = m_shown.has_value();
    // Taken before the motion is stopped or given new ends. A thumb halfway from 0 to 2 that is
    // sent back to 0 then starts from 1 and does not jump.
    const double drawn = thumbPosition();
    m_shown = selected;
    m_progress.stop();
    if (!selected) {
        update();
        return;
    }
    // A thumb that was not shown has no place to slide from, so it appears in position, as it does
    // when hidden or with animations off.
    if (wasShown && isVisible() && !componentTokens(this)->disableAnimations()) {
        m_from = drawn;
        m_to = *selected;
        m_progress.animateFrom(0, 1, 0, kSegmentThumbTolerance, m_spring);
    } else {
        m_from = m_to = *selected;
        m_progress.jumpTo(1);
    }
    update();
}

// Runs over the fades, so syncSegments() must already have made one for each option.
void VerrinSegmentedControl::syncColours(bool animate)
{
    const auto tokens = componentTokens(this);
    const auto selected = selectedIndex();
    const MotionTiming timing =
        tokenOr<MotionTiming>({std::chrono::milliseconds(150), Curve()}, [&] { return transition(*tokens); });
    std::optional<Color> selectedText;
    if (auto* overrides = VerrinOverrides::maybeOf(this); overrides && overrides->hooks().selectedSegmentText) {
        selectedText = tokenOr<std::optional<Color>>(std::nullopt,
                                                     [&] { return overrides->hooks().selectedSegmentText(*tokens); });
    }
    // A hook may be absent or give no colour; both end here, with the normal text colour.
    if (!selectedText) selectedText = colorOr(*tokens, token::text);
    const Color muted = colorOr(*tokens, token::textMuted);
    for (size_t i = 0; i < m_labelColours.size(); ++i) {
        const bool isSelected = selected && size_t(*selected) == i;
        const Color target = isSelected ? *selectedText : muted;
        if (animate) {
            m_labelColours[i]->setTarget(target, timing);
        } else {
            m_labelColours[i]->jumpTo(target);
        }
    }
}

// toAlignedRect() rounds outward, so neighbouring buttons leave no dead strip between them: a
// segment ending at 103.5 takes presses up to 104.
void VerrinSegmentedControl::layoutSegments()
{
    for (int i = 0; i < m_segments.size(); ++i) m_segments[i]->setGeometry(segmentRect(i).toAlignedRect());
}

// New tokens can change colours, padding and font at once, so everything derived from them is done
// again.
bool VerrinSegmentedControl::event(QEvent* event)
{
    if (event->type() == tokensChangedEvent()) {
        syncColours(isVisible());
        layoutSegments();
        updateGeometry();
        update();
        return true;
    }
    return QWidget::event(event);
}

void VerrinSegmentedControl::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Indexes stay as they are when the direction turns; the places they map to are mirrored.
    if (event->type() == QEvent::LayoutDirectionChange) {
        layoutSegments();
        update();
    }
}

void VerrinSegmentedControl::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Colours are looked up again and taken without a fade, so the control appears in its final
    // colours.
    syncColours(false);
    layoutSegments();
}

void VerrinSegmentedControl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutSegments();
}

// The order is the stacking: track, border, thumb, then labels on top.
void VerrinSegmentedControl::paintEvent(QPaintEvent*)
{
    const auto tokens = componentTokens(this);
    const Metrics m = metrics();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = rect();
    const double radius = clampedRadius(m.radius, track.size());

    // Track, on glass when see-through.
    const Color trackColor = colorOr(*tokens, token::segmentTrack);
    if (trackColor.alpha < 1) paintBackdrop(painter, this, rect(), radius, VerrinBackdrop::filterOf(*tokens));
    painter.setPen(Qt::NoPen);
    painter.setBrush(qcolorOf(trackColor));
    painter.drawRoundedRect(track, radius, radius);
    if (m.hairline > 0) {
        // A pen straddles its path, so the outline moves in by half its width to stay inside the
        // widget; a radius of 8 with a hairline of 1 becomes 7.5.
        const double half = m.hairline / 2;
        painter.setPen(QPen(qcolorOf(colorOr(*tokens, token::glassBorder)), m.hairline));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(track.adjusted(half, half, -half, -half), std::max(0.0, radius - half),
                                std::max(0.0, radius - half));
    }

    // Thumb, behind the labels.
    if (isThumbDrawn()) {
        const QRectF thumb = thumbRect();
        const double thumbRadius = clampedRadius(m.radius, thumb.size());
        QList<BoxShadow> outer;
        QList<CssShadow> inset;
        std::optional<QList<BoxShadow>> hooked;
        if (auto* overrides = VerrinOverrides::maybeOf(this); overrides && overrides->hooks().segmentThumbShadows) {
            hooked = tokenOr<std::optional<QList<BoxShadow>>>(
                std::nullopt, [&] { return overrides->hooks().segmentThumbShadows(*tokens); });
        }
        if (hooked) {
            outer = *hooked;
        } else {
            // Holds the whole list, both kinds. outer() picks the outer shadows, and
            // InsetShadowPainter passes over them below.
            inset = tokenOr<QList<CssShadow>>({}, [&] { return cssShadowsOf(*tokens, kSegmentedThumbShadows); });
            outer = CssShadowLayers::outer(inset);
        }
        painter.save();
        // The shadow painters draw a box that starts at the origin.
        painter.translate(thumb.topLeft());
        OuterShadowPainter(outer, thumbRadius).paint(painter, thumb.size());
        painter.setPen(Qt::NoPen);
        painter.setBrush(qcolorOf(colorOr(*tokens, token::segmentThumb)));
        painter.drawRoundedRect(QRectF(QPointF(0, 0), thumb.size()), thumbRadius, thumbRadius);
        // Inset shadows go over the fill, which would hide them. A hook replaces the whole set, so
        // no inset highlight is added to its shadows.
        if (!hooked) InsetShadowPainter(inset, thumbRadius).paint(painter, thumb.size());
        painter.restore();
    }

    // Labels, each scaled with its segment's press; a focused segment's ring is its own.
    const auto selected = selectedIndex();
    for (int i = 0; i < m_options.size() && i < m_segments.size(); ++i) {
        const bool isSelected = selected && *selected == i;
        const QRectF segment = segmentRect(i);
        painter.save();
        const double s = m_segments[i]->scale();
        if (s != 1) {
            // Scaling about the centre keeps a pressed label in the middle of its segment.
            painter.translate(segment.center());
            painter.scale(s, s);
            painter.translate(-segment.center());
        }
        const QRectF box = labelBox(i);
        if (const auto& content = m_options[i].content) {
            painter.save();
            content->paint(painter, box, m_labelColours[size_t(i)]->value());
            painter.restore();
        } else {
            painter.setFont(labelFont(isSelected));
            painter.setPen(qcolorOf(m_labelColours[size_t(i)]->value()));
            // Laid out at its own width: a long label runs past its segment rather than wrap.
            const QRectF wide(segment.center().x() - 5000, segment.top(), 10000, segment.height());
            painter.drawText(wide, Qt::AlignCenter | Qt::TextSingleLine, m_options[i].label);
        }
        painter.restore();
    }
}

}  // namespace verrin
