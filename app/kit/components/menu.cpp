/*
 * Shows a menu beside a trigger: a panel of rows, headings and rules that an anchored layer builds
 * on each opening. The trigger, a chosen row, Escape, Tab, an outside press and a back request do
 * not change the open state themselves; they go through setOpenState, which asks the owner, and
 * the owner answers with setOpen, which drives the layer. Rows hand their keys to the panel first,
 * and the panel moves focus among them in their order on screen. New items, or a greatest height
 * that appears or disappears, rebuild the shown panel's content in place. Sizes and colours are
 * read from the theme tokens when they are needed, with fixed numbers as fallbacks.
 */
#include "components/menu.h"

#include "components/overlay_scroll.h"
#include "components/pressable.h"
#include "components/shadows.h"
#include "tokens/guard.h"
#include "tokens/names.h"
#include "tokens/view/theme.h"
#include "tokens/view/typography.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace verrin {
namespace {

// What a row is drawn with, read once per paint or measure.
struct RowLook {
    QFont font;
    QFont trailingFont;
    double fontSize = 14;
    double lineHeight = 20;
    double unit = 12;    // horizontal unit: space 3
    double padding = 8;  // top and bottom: space 2
    // One horizontal unit plus space 4, with the defaults 12 + 16 = 28.
    double trailingGap = 28;
    double radius = 8;
    Color text;
    Color trailing;
    Color muted;
    Color hover;
    MotionTiming timing;
};

// Nothing is cached between calls, so a theme change needs a new paint or measure but no
// invalidation here. Painting, measuring and placing must share these numbers, or the painted text
// and the child widgets drift apart.
RowLook rowLook(QWidget* widget)
{
    const auto tokens = componentTokens(widget);
    const Tokens& t = *tokens;
    RowLook look;
    look.text = colorOr(t, token::text);
    TextStyle style = verrinPanelTextStyle(t);
    const TextStyle step = tokenOr<TextStyle>({}, [&] { return t.text(QStringLiteral("sm"), look.text); });
    // The type step over the panel's style: what the step leaves open, the panel decides.
    const auto family = style.fontFamily;
    const auto fallbacks = style.fontFamilyFallback;
    // A font size of 0 means the theme has no such step; the panel's style is then kept whole.
    if (step.fontSize > 0) style = step;
    if (!style.fontFamily) style.fontFamily = family;
    if (!style.fontFamilyFallback) style.fontFamilyFallback = fallbacks;
    look.fontSize = style.fontSize > 0 ? style.fontSize
                                       : tokenOr<double>(14, [&] { return t.fontSize(QStringLiteral("sm")); });
    style.fontSize = look.fontSize;
    // The line height is a factor of the font size. With the fallbacks 14 * 1.43 gives 20.02,
    // which is why a row's height is rounded up later.
    const double factor = style.height ? *style.height : lenOr(t, token::leadingSm, 1.43);
    look.lineHeight = look.fontSize * factor;
    look.font = fontOf(style);
    look.unit = spaceOr(t, 3, 12);
    look.padding = spaceOr(t, 2, 8);
    look.trailingGap = look.unit + spaceOr(t, 4, 16);
    look.radius = tokenOr<double>(8, [&] { return t.radius(QStringLiteral("md")); });
    look.trailing = colorOr(t, token::textSubtle);
    look.muted = colorOr(t, token::textMuted);
    look.hover = colorOr(t, token::hover);
    TextStyle small = style;
    small.fontSize = tokenOr<double>(12, [&] { return t.fontSize(QStringLiteral("xs")); });
    // Tabular figures: the style then draws with the copy of the face whose digits are its tabular ones.
    QList<FontFeature> features = small.fontFeatures.value_or(QList<FontFeature>{});
    // Appended to the features the style already has, so those stay in force.
    features.append({QStringLiteral("tnum"), 1});
    small.fontFeatures = features;
    look.trailingFont = fontOf(small);
    look.timing = tokenOr<MotionTiming>({std::chrono::milliseconds(150), Curve()}, [&] { return transition(t); });
    return look;
}

// Sets the three text roles together because different kinds of widget read different ones: labels
// WindowText, views and edits Text, buttons ButtonText. The icon and the trailing part come from
// the caller and can be any of these.
void tint(QWidget* widget, const Color& color, const QFont& font)
{
    QPalette palette = widget->palette();
    const QColor c = qcolorOf(color);
    palette.setColor(QPalette::WindowText, c);
    palette.setColor(QPalette::Text, c);
    palette.setColor(QPalette::ButtonText, c);
    widget->setPalette(palette);
    widget->setFont(font);
}

// Keys that must not trigger a window shortcut while the menu has focus. Left and Right belong
// here although the panel does nothing with them. Tab is missing because it has to go on moving
// focus.
bool isMenuKey(int key)
{
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Escape:
    case Qt::Key_Left:
    case Qt::Key_Right:
        return true;
    default:
        return false;
    }
}

}  // namespace

class MenuRow;

// The panel of an open menu: the glass around a column of rows, the keyboard
// handling and the accessibility container.
class MenuPanel : public QWidget {
public:
    MenuPanel(VerrinMenu* menu, QWidget* parent);

    void build(const QList<VerrinMenuEntry>& items, const VerrinMenuStyle& style);
    QList<MenuRow*> navigable() const;
    void focusItem(int index);
    // True when the key was the menu's.
    bool onKey(QKeyEvent* event);
    void reveal(QWidget* row);
    // A row calls this after its own handler has run. An item that stays open on selection, such
    // as a toggle, passes false and nothing happens.
    void chose(bool closeMenu)
    {
        if (!m_menu) return;
        if (closeMenu) m_menu->close();
    }
    // Unlike close(), this does not send focus back to the anchor, so Tab can carry it onwards.
    void askClose()
    {
        if (m_menu) m_menu->setOpenState(false);
    }

    QString label() const { return m_menu ? m_menu->label() : QString(); }
    bool hasItems() const { return m_hasItems; }
    VerrinMenuGlass* glass() const { return m_glass; }

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Guarded because the layer deletes the panel's box with deleteLater(), so the panel can
    // outlive the menu for a moment.
    QPointer<VerrinMenu> m_menu;
    VerrinMenuGlass* m_glass = nullptr;
    QList<QPointer<MenuRow>> m_rows;
    // Null while the style has no greatest height; reveal() then has nothing to scroll.
    QPointer<QScrollArea> m_scroll;
    bool m_hasItems = false;
};

namespace {

// The vertical scroll area of a menu with a greatest height: as wide as its rows.
class MenuScroll : public QScrollArea {
public:
    explicit MenuScroll(QWidget* parent) : QScrollArea(parent)
    {
        setFrameShape(QFrame::NoFrame);
        // Focus belongs to the rows. If the area took it, the panel could no longer tell which row
        // is current.
        setFocusPolicy(Qt::NoFocus);
        setWidgetResizable(true);
        viewport()->setAutoFillBackground(false);
        VerrinOverlayScrollBar::install(this);
        setAutoFillBackground(false);
        // A scroll area expands by default; with this policy it asks for the height of its rows.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }

    QSize sizeHint() const override
    {
        // The kit's bar lies over the rows and takes no width.
        return widget() ? widget()->sizeHint() : QSize();
    }
    // A zero minimum lets the greatest height squeeze the area below the height of its rows, which
    // is when it scrolls.
    QSize minimumSizeHint() const override { return {0, 0}; }
};

}  // namespace

// One selectable line: an icon slot, the label with its count, and a trailing text or widget. The
// texts are painted in paintFace(), while the icon and the trailing widget are children placed by
// hand in placeParts(), so both methods must compute the same boxes.
class MenuRow : public VerrinPressable {
public:
    MenuRow(const VerrinMenuItem& item, MenuPanel* panel, QWidget* parent)
        : VerrinPressable(parent), m_label(item.label), m_trailingText(item.trailingText), m_count(item.count),
          m_labelOpacity(std::clamp(item.labelOpacity, 0.0, 1.0)), m_semanticLabel(item.semanticLabel), m_panel(panel)
    {
        const auto onSelect = item.onSelect;
        const bool closes = item.closeOnSelect;
        setOnPress([this, onSelect, closes]() {
            // Held in a local guard because the handler may close the menu or destroy its panel;
            // nothing is asked of a panel that is gone.
            QPointer<MenuPanel> panel = m_panel;
            if (onSelect) onSelect();
            if (panel) panel->chose(closes);
        });
        setHaptic(HapticKind::light);
        setPressScale(std::nullopt);
        setTraversable(false);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // The item carries factories, not widgets, so each rebuild of the panel gets fresh parts
        // owned by the new row.
        if (item.icon) m_icon = item.icon();
        if (item.trailing) m_trailing = item.trailing();
        for (QWidget* part : {m_icon.data(), m_trailing.data()}) {
            if (!part) continue;
            part->setParent(this);
            // Presses and hovering pass through to the row, so the whole line acts as one target.
            // Without focus of their own, the parts also cannot hide the current row from the
            // panel.
            part->setAttribute(Qt::WA_TransparentForMouseEvents);
            part->setFocusPolicy(Qt::NoFocus);
            part->show();
        }
        // The fade only computes colours; each of its frames has to ask for a repaint.
        m_background.setOnFrame([this]() { update(); });
        connect(this, &VerrinPressable::pressStateChanged, this, [this]() { syncBackground(true); });
        restyle();
        syncBackground(false);
    }

    QString label() const { return m_label; }

    Semantics semantics() const override
    {
        Semantics s;
        s.role = QAccessible::MenuItem;
        // The semantic label replaces the visible one completely. Without it the name is the label
        // and its count; the trailing text is not part of it.
        s.name = m_semanticLabel.value_or(labelText());
        s.enabled = isPressEnabled();
        return s;
    }

    QSize sizeHint() const override
    {
        const RowLook look = rowLook(const_cast<MenuRow*>(this));
        const double text = QFontMetricsF(look.font).horizontalAdvance(labelText());
        // The icon slot is one font size wide and is reserved even without an icon, so labels line
        // up. With unit 12, font size 14 and a text of 80 the width is 12 + 14 + 12 + 80 + 12 =
        // 130. A trailing part of 30 adds 28 + 30 and makes it 188.
        double width = look.unit + look.fontSize + look.unit + text + look.unit;
        double content = look.lineHeight;
        const QSizeF trailing = trailingSize(look);
        if (trailing.width() > 0) width += look.trailingGap + trailing.width();
        content = std::max(content, trailing.height());
        // Rounded up so that text is not cut: a line of 20.02 with 8 above and below is 36.02 and
        // becomes 37.
        return QSize(int(std::ceil(width)), int(std::ceil(content + 2 * look.padding)));
    }
    // The width may shrink to nothing because the label elides, but the height is fixed by the
    // content.
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

    void focusRow()
    {
        setFocus(Qt::OtherFocusReason);
        // Focus moved by the keyboard can land on a row that is scrolled out of view.
        if (m_panel) m_panel->reveal(this);
    }

protected:
    bool event(QEvent* event) override
    {
        // Accepting the override makes Qt deliver the key as an ordinary key press instead of
        // firing a shortcut.
        if (event->type() == QEvent::ShortcutOverride) {
            // The menu's keys are the menu's, whatever shortcuts the window has.
            if (isMenuKey(static_cast<QKeyEvent*>(event)->key())) {
                event->accept();
                return true;
            }
        }
        // The panel must see keys here and not in keyPressEvent(), because QWidget::event() uses
        // Tab for moving focus before that method is called. What the panel leaves goes on to the
        // pressable.
        if (event->type() == QEvent::KeyPress && m_panel) {
            if (m_panel->onKey(static_cast<QKeyEvent*>(event))) return true;
        }
        // A new parent can bring other tokens, so it is treated like a theme change. The
        // background jumps, since this is no change of the press state.
        if (event->type() == tokensChangedEvent() || event->type() == QEvent::ParentChange) {
            restyle();
            syncBackground(false);
        }
        return VerrinPressable::event(event);
    }

    void resizeEvent(QResizeEvent* event) override
    {
        VerrinPressable::resizeEvent(event);
        placeParts();
    }

    void paintFace(QPainter& painter, const QRectF& rect, const PressState&) override
    {
        const RowLook look = rowLook(this);
        const Color background = m_background.value();
        if (background.alpha > 0) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(qcolorOf(background));
            const double r = clampedRadius(look.radius, rect.size());
            painter.drawRoundedRect(rect, r, r);
        }
        const QRectF content = rect.adjusted(look.unit, look.padding, -look.unit, -look.padding);
        const QSizeF trailing = trailingSize(look);
        double right = content.right();
        // In a row 200 wide with unit 12 the content runs from 12 to 188. A trailing part of 30
        // moves the right end to 188 - 58 = 130, the label starts at 12 + 14 + 12 = 38, and 92
        // remain for it.
        if (trailing.width() > 0) right -= look.trailingGap + trailing.width();
        const double left = content.left() + look.fontSize + look.unit;
        const QRectF labelBox(left, content.top(), std::max(0.0, right - left), content.height());
        painter.setFont(look.font);
        painter.setPen(qcolorOf(look.text));
        const QFontMetricsF metrics(look.font);
        // The count keeps its place after the label; the label gives way to it when space is short.
        const QString count = m_count.isEmpty() ? QString() : QStringLiteral(" ") + m_count;
        // The count takes its width first: of 92, a count of 20 leaves 72 for the name. If the
        // count alone is wider than the box, it gets the whole box and the name gets nothing.
        const double countWidth = std::min(metrics.horizontalAdvance(count), labelBox.width());
        const QRectF nameBox(labelBox.left(), labelBox.top(), labelBox.width() - countWidth, labelBox.height());
        const QString shown = metrics.elidedText(m_label, Qt::ElideRight, nameBox.width());
        painter.setOpacity(m_labelOpacity);
        painter.drawText(nameBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
        if (!count.isEmpty()) {
            // The count is drawn fainter than the label and fades along with it: a label at 0.5
            // gives a count at 0.3.
            painter.setOpacity(m_labelOpacity * 0.6);
            // Starts where the drawn, possibly elided, label ends, so the count follows the text
            // and does not stick to the right edge.
            const QRectF countBox(nameBox.left() + metrics.horizontalAdvance(shown), labelBox.top(), countWidth,
                                  labelBox.height());
            painter.drawText(countBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, count);
        }
        painter.setOpacity(1);
        // A trailing widget wins over a trailing text, as in trailingSize(), so the two are never
        // drawn over each other.
        if (!m_trailingText.isEmpty() && !m_trailing) {
            painter.setFont(look.trailingFont);
            painter.setPen(qcolorOf(look.trailing));
            const QRectF box(content.right() - trailing.width(), content.top(), trailing.width(), content.height());
            painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, m_trailingText);
        }
    }

private:
    // What the label's line holds: the label, then its count.
    QString labelText() const { return m_count.isEmpty() ? m_label : m_label + QStringLiteral(" ") + m_count; }

    QSizeF trailingSize(const RowLook& look) const
    {
        if (m_trailing) return QSizeF(m_trailing->sizeHint());
        // A default QSizeF is -1 by -1. Callers therefore test for a width above 0, and the
        // maximum in sizeHint() keeps the line height.
        if (m_trailingText.isEmpty()) return {};
        const QFontMetricsF metrics(look.trailingFont);
        return {std::ceil(metrics.horizontalAdvance(m_trailingText)), metrics.height()};
    }

    void restyle()
    {
        const RowLook look = rowLook(this);
        if (m_icon) tint(m_icon, look.muted, look.font);
        if (m_trailing) tint(m_trailing, look.trailing, look.trailingFont);
        // Fonts may have changed the wanted size. The parts are also placed right away, because a
        // resize follows only if the size really changes.
        updateGeometry();
        placeParts();
    }

    void placeParts()
    {
        const RowLook look = rowLook(this);
        const QRectF content = QRectF(rect()).adjusted(look.unit, look.padding, -look.unit, -look.padding);
        if (m_icon) {
            // Centred on the slot and free of its size: a larger icon overflows it.
            const QSize size = m_icon->sizeHint().expandedTo(QSize(0, 0));
            // With the content starting at 12 and a font size of 14 the centre is at 19, so an
            // icon 20 wide covers 9 to 29.
            const QPointF centre(content.left() + look.fontSize / 2, content.center().y());
            m_icon->setGeometry(QRect(int(std::lround(centre.x() - size.width() / 2.0)),
                                      int(std::lround(centre.y() - size.height() / 2.0)), size.width(),
                                      size.height()));
        }
        if (m_trailing) {
            // A widget without a layout may have the invalid hint -1 by -1; raising it to zero
            // keeps the geometry valid.
            const QSize size = m_trailing->sizeHint().expandedTo(QSize(0, 0));
            m_trailing->setGeometry(QRect(int(std::lround(content.right() - size.width())),
                                          int(std::lround(content.center().y() - size.height() / 2.0)),
                                          size.width(), size.height()));
        }
    }

    void syncBackground(bool animate)
    {
        const RowLook look = rowLook(this);
        const PressState s = pressState();
        // The resting colour is the hover colour with alpha 0, so a fade changes only the opacity
        // and passes through no other hue. Keyboard focus is highlighted just like hovering.
        Color target = look.hover;
        if (!(s.hovered || s.pressed || s.focused)) target.alpha = 0;
        // With animations disabled in the tokens the new colour is taken at once.
        if (animate && !componentTokens(this)->disableAnimations()) {
            m_background.setTarget(target, look.timing);
        } else {
            m_background.jumpTo(target);
        }
    }

    QString m_label;
    QString m_trailingText;
    QString m_count;
    double m_labelOpacity = 1;
    std::optional<QString> m_semanticLabel;
    QPointer<MenuPanel> m_panel;
    QPointer<QWidget> m_icon;
    QPointer<QWidget> m_trailing;
    ColorFade m_background;
};

namespace {

// A group heading: capitals in the small subtle style, letter-spaced.
class MenuHeading : public QWidget {
public:
    MenuHeading(const QString& text, QWidget* parent) : QWidget(parent), m_text(text)
    {
        // Accessibility gets the text as it was given; the capitals exist only in the drawing and
        // measuring.
        setAccessibleName(text);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override
    {
        const auto look = measure();
        const QFontMetricsF metrics(look.font);
        // Measures the capitals that paintEvent() draws, since they are usually wider than the
        // text as given.
        return QSize(int(std::ceil(metrics.horizontalAdvance(m_text.toUpper()) + 2 * look.unit)),
                     int(std::ceil(metrics.height() + 2 * look.padding)));
    }

protected:
    bool event(QEvent* event) override
    {
        // measure() reads the tokens afresh, so a theme change needs only a new layout and a
        // repaint.
        if (event->type() == tokensChangedEvent()) {
            updateGeometry();
            update();
            return true;
        }
        return QWidget::event(event);
    }

    void paintEvent(QPaintEvent*) override
    {
        const auto look = measure();
        QPainter painter(this);
        painter.setFont(look.font);
        painter.setPen(qcolorOf(look.color));
        const QRectF box = QRectF(rect()).adjusted(look.unit, look.padding, -look.unit, -look.padding);
        painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         QFontMetricsF(look.font).elidedText(m_text.toUpper(), Qt::ElideRight, box.width()));
    }

private:
    struct Look {
        QFont font;
        Color color;
        double unit = 12;
        double padding = 4;
    };

    // Takes the families and font features from the panel's style and sets size, weight and
    // spacing itself, so headings share the face of the rows but not their type step.
    Look measure() const
    {
        const auto tokens = componentTokens(const_cast<MenuHeading*>(this));
        const Tokens& t = *tokens;
        const TextStyle panel = verrinPanelTextStyle(t);
        TextStyle style;
        style.inherit = false;
        style.fontSize = tokenOr<double>(12, [&] { return t.fontSize(QStringLiteral("xs")); });
        style.fontWeight = tokenOr<int>(600, [&] { return t.weight(QStringLiteral("semibold")); });
        // The weight is also given as a variation axis, so that a variable font follows it.
        style.fontVariations = {{QStringLiteral("wght"), lenOr(t, token::fontWeightSemibold, 600)}};
        // Spacing grows with the size: at 12 it is 0.48.
        style.letterSpacing = 0.04 * style.fontSize;
        style.fontFamily = panel.fontFamily;
        style.fontFamilyFallback = panel.fontFamilyFallback;
        style.fontFeatures = panel.fontFeatures;
        Look look;
        look.font = fontOf(style);
        look.color = colorOr(t, token::textSubtle);
        look.unit = spaceOr(t, 3, 12);
        look.padding = spaceOr(t, 1, 4);
        return look;
    }

    QString m_text;
};

// A hairline between groups.
class MenuRule : public QWidget {
public:
    explicit MenuRule(QWidget* parent) : QWidget(parent) { setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed); }

    QSize sizeHint() const override
    {
        const auto tokens = componentTokens(const_cast<MenuRule*>(this));
        const double line = lenOr(*tokens, token::hairline, 1);
        const double pad = spaceOr(*tokens, 1, 4);
        // With the fallbacks the rule is 1 + 2 * 4 = 9 high. The width is just the two side
        // insets, so a rule does not widen the menu.
        return QSize(int(std::ceil(2 * spaceOr(*tokens, 2, 8))), int(std::ceil(line + 2 * pad)));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const auto tokens = componentTokens(this);
        const double line = lenOr(*tokens, token::hairline, 1);
        const double side = spaceOr(*tokens, 2, 8);
        QPainter painter(this);
        // Centred in the height: in 9 a line of 1 starts at 4. At a width of 200 with insets of 8
        // it is 184 long; a width below the insets gives zero instead of a negative length.
        painter.fillRect(QRectF(side, (height() - line) / 2, std::max(0.0, width() - 2 * side), line),
                         qcolorOf(colorOr(*tokens, token::borderSubtle)));
    }
};

class PanelAccessible : public QAccessibleWidget {
public:
    explicit PanelAccessible(MenuPanel* panel) : QAccessibleWidget(panel, QAccessible::PopupMenu) {}
    MenuPanel* panel() const { return static_cast<MenuPanel*>(widget()); }
    // A panel without items is not announced as a menu. The role is asked for on each call, so it
    // follows a rebuild of the items.
    QAccessible::Role role() const override { return panel()->hasItems() ? QAccessible::PopupMenu : QAccessible::NoRole; }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) return panel()->label();
        return QAccessibleWidget::text(t);
    }
};

class MenuAccessible : public QAccessibleWidget {
public:
    // A group around the trigger: it carries the expanded state and names the panel it controls.
    explicit MenuAccessible(VerrinMenu* menu) : QAccessibleWidget(menu, QAccessible::Grouping) {}
    VerrinMenu* menu() const { return static_cast<VerrinMenu*>(widget()); }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // Expanded and collapsed are set as opposites from the menu's own state, which setOpen()
        // changes before it sends its event.
        s.expandable = true;
        s.expanded = menu()->isOpen();
        s.collapsed = !menu()->isOpen();
        return s;
    }
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation match) const override
    {
        auto out = QAccessibleWidget::relations(match);
        // While open the trigger names the panel it controls.
        if (menu()->isOpen() && menu()->panel() && (match & QAccessible::Controller)) {
            if (auto* panel = QAccessible::queryAccessibleInterface(menu()->panel()))
                out.append({panel, QAccessible::Controller});
        }
        return out;
    }
};

// Returning null lets Qt go on to other factories, as this one is asked about objects of other
// kinds too. MenuPanel has no Q_OBJECT and needs a dynamic_cast.
QAccessibleInterface* menuFactory(const QString&, QObject* object)
{
    if (auto* menu = qobject_cast<VerrinMenu*>(object)) return new MenuAccessible(menu);
    if (auto* panel = dynamic_cast<MenuPanel*>(object)) return new PanelAccessible(panel);
    return nullptr;
}

void installMenuAccessibility()
{
    // A function-local static runs its initialiser once, so creating many menus installs one
    // factory.
    static const bool installed = [] {
        QAccessible::installFactory(menuFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

}  // namespace

// The panel

MenuPanel::MenuPanel(VerrinMenu* menu, QWidget* parent) : QWidget(parent), m_menu(menu)
{
    setObjectName(menu->menuId());
    setFocusPolicy(Qt::NoFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    build(menu->items(), menu->menuStyle());
    // The first row takes focus once the panel is in place.
    QMetaObject::invokeMethod(this, [this]() { focusItem(0); }, Qt::QueuedConnection);
}

// Replaces the whole content of the panel, both at construction and when items change while it is
// shown. The focused row is remembered by its index, since the row widgets themselves are
// replaced.
void MenuPanel::build(const QList<VerrinMenuEntry>& items, const VerrinMenuStyle& style)
{
    const QPointer<QWidget> focused = QApplication::focusWidget();
    // Has to be read before m_rows is cleared. It is -1 when focus is outside the rows, and focus
    // is then left alone.
    const int focusedRow = int(navigable().indexOf(dynamic_cast<MenuRow*>(focused.data())));
    if (m_glass) {
        // A row of the old glass may be in the middle of its own press (a toggle that updates the items).
        layout()->removeWidget(m_glass);
        m_glass->hide();
        m_glass->deleteLater();
    }
    m_rows.clear();
    m_hasItems = !items.isEmpty();

    const auto tokens = componentTokens(this);
    // Keeps the rows clear of the panel's hairline: 4 + 1 = 5 with the fallbacks, rounded up to
    // whole pixels.
    const int pad = int(std::ceil(spaceOr(*tokens, 1, 4) + lenOr(*tokens, token::hairline, 1)));
    m_glass = new VerrinMenuGlass(nullptr, this);
    auto* padded = new QWidget(m_glass);
    m_glass->layout()->addWidget(padded);
    auto* paddedLayout = new QVBoxLayout(padded);
    paddedLayout->setContentsMargins(pad, pad, pad, pad);
    paddedLayout->setSpacing(0);
    auto* column = new QWidget(padded);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(1);
    if (style.maxHeight) {
        auto* scroll = new MenuScroll(padded);
        scroll->setWidget(column);
        // Must come after setWidget(), which turns the background fill on and would cover the
        // glass.
        column->setAutoFillBackground(false);
        m_scroll = scroll;
        paddedLayout->addWidget(scroll);
    } else {
        m_scroll = nullptr;
        paddedLayout->addWidget(column);
    }
    for (const VerrinMenuEntry& entry : items) {
        if (const auto* item = std::get_if<VerrinMenuItem>(&entry)) {
            // The row's parent is the column, so it receives the panel separately for its keys,
            // for scrolling and for closing.
            auto* row = new MenuRow(*item, this, column);
            m_rows.append(row);
            columnLayout->addWidget(row);
        } else if (const auto* heading = std::get_if<VerrinMenuLabel>(&entry)) {
            columnLayout->addWidget(new MenuHeading(heading->text, column));
        } else {
            // An entry that is neither an item nor a label becomes a rule.
            columnLayout->addWidget(new MenuRule(column));
        }
    }
    layout()->addWidget(m_glass);
    // Queued so that the new rows are laid out before one is focused and scrolled to. If the new
    // list is shorter the index wraps: row 5 of 3 becomes row 2.
    if (focusedRow >= 0) {
        QMetaObject::invokeMethod(this, [this, focusedRow]() { focusItem(focusedRow); }, Qt::QueuedConnection);
    }
}

// The rows in keyboard order, sorted by where they stand in the window and not by how they were
// added.
QList<MenuRow*> MenuPanel::navigable() const
{
    struct Placed {
        double top;
        MenuRow* row;
    };
    QList<Placed> placed;
    for (const auto& row : m_rows) {
        if (!row) continue;
        // Rows that are not visible have no useful position, so they go last. Before the panel is
        // shown this holds for each row, and the stable sort then keeps the order of the items.
        const double top = row->isVisible() ? row->mapTo(row->window(), QPointF(0, 0)).y()
                                            : std::numeric_limits<double>::infinity();
        placed.append({top, row});
    }
    std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) { return a.top < b.top; });
    QList<MenuRow*> out;
    for (const Placed& p : placed) out.append(p.row);
    return out;
}

void MenuPanel::focusItem(int index)
{
    const QList<MenuRow*> rows = navigable();
    if (rows.isEmpty()) {
        // With no rows the panel takes focus itself, so Escape and Tab still reach it.
        setFocus(Qt::OtherFocusReason);
        return;
    }
    const int n = int(rows.size());
    // The remainder of a negative number is negative in C++, so n is added and the remainder taken
    // again. With 4 rows, -1 gives 3 and 4 gives 0, which wraps at both ends.
    rows[((index % n) + n) % n]->focusRow();
}

// Called by the focused row before its own handling, and from keyPressEvent() for keys that reach
// the panel. True means the key is used up; false lets the caller go on with it.
bool MenuPanel::onKey(QKeyEvent* event)
{
    if (event->type() != QEvent::KeyPress) return false;
    const QList<MenuRow*> rows = navigable();
    // This is -1 when no row has focus, so Down starts at the first row.
    const int current = int(rows.indexOf(dynamic_cast<MenuRow*>(QApplication::focusWidget())));
    switch (event->key()) {
    case Qt::Key_Down: focusItem(current + 1); break;
    case Qt::Key_Up: focusItem(current - 1); break;
    case Qt::Key_Home: focusItem(0); break;
    case Qt::Key_End: focusItem(int(rows.size()) - 1); break;
    case Qt::Key_Escape:
        // Uses close() and not askClose(), so focus returns to the anchor.
        if (m_menu) m_menu->close();
        break;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        // Closes, and Tab goes on moving focus as it would.
        askClose();
        return false;
    case Qt::Key_Left:
    case Qt::Key_Right:
        break;  // focus stays in the menu
    default:
        return false;
    }
    event->accept();
    return true;
}

void MenuPanel::reveal(QWidget* row)
{
    if (!m_scroll || !row) return;
    QScrollBar* bar = m_scroll->verticalScrollBar();
    const QWidget* content = m_scroll->widget();
    if (!content) return;
    // Measured in the scrolled content, the same coordinates as the bar's value.
    const int top = row->mapTo(content, QPoint(0, 0)).y();
    const int bottom = top + row->height();
    const int view = m_scroll->viewport()->height();
    // The end first, then the start: a row taller than the area shows its start.
    if (bottom > bar->value() + view) bar->setValue(bottom - view);
    if (top < bar->value()) bar->setValue(top);
}

bool MenuPanel::event(QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride && isMenuKey(static_cast<QKeyEvent*>(event)->key())) {
        event->accept();
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // QWidget::event() spends Tab on moving focus, so it never gets to keyPressEvent(). The
        // focus test limits this to a panel without rows; a Tab pressed in a row has already asked
        // to close through onKey().
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && hasFocus()) askClose();
    }
    return QWidget::event(event);
}

void MenuPanel::keyPressEvent(QKeyEvent* event)
{
    if (!onKey(event)) QWidget::keyPressEvent(event);
}

// The menu

VerrinMenu::VerrinMenu(QWidget* parent)
    : QWidget(parent), m_layer(new VerrinAnchoredLayer(this)), m_stack(std::make_shared<VerrinLayerStack>())
{
    // The factory has to be in place before an accessible interface is requested for this menu.
    installMenuAccessibility();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_layer->setStack(m_stack);
    m_layer->setConstraints(constraintsOf(m_style));
    // An outside press or a back request does not go through close(), so focus is not pulled back
    // to the anchor from wherever the press puts it.
    m_layer->setOnDismiss([this]() { setOpenState(false); });
    m_layer->setOnBack([this]() { setOpenState(false); });
    // Runs on each opening, and the panel reads the items and style from the menu then, so changes
    // made while closed need no further step.
    m_layer->setBuilder([this](QWidget* box) -> QWidget* { return new MenuPanel(this, box); });
}

VerrinMenu::~VerrinMenu()
{
    // The layer goes first, while this menu is still whole.
    delete m_layer;
}

void VerrinMenu::setBuilder(Builder builder)
{
    // The old trigger goes even when the new builder is null, which leaves the menu without a
    // trigger.
    delete m_trigger.data();
    if (!builder) return;
    // The trigger widget or its owner may keep the callback longer than the menu lives. The open
    // state is read when the callback runs, so it always toggles from the current one.
    QPointer<VerrinMenu> self(this);
    VerrinTrigger trigger{[self]() {
        if (self) self->setOpenState(!self->m_open);
    }};
    m_trigger = builder(trigger);
    if (m_trigger) layout()->addWidget(m_trigger);
}

void VerrinMenu::setAnchor(std::shared_ptr<const VerrinAnchor> anchor)
{
    // Kept here as well as in the layer, because close() gives focus back to it.
    m_anchor = anchor;
    m_layer->setAnchor(std::move(anchor));
}

void VerrinMenu::setPlacement(Placement placement)
{
    m_layer->setPlacement(placement);
}

// The owner's side of the exchange: it changes the state and does not report back through the
// open-change handler, so the answer to a request cannot start another one.
void VerrinMenu::setOpen(bool open)
{
    if (open == m_open) return;
    m_open = open;
    m_layer->setOpen(open);
    if (QAccessible::isActive()) {
        QAccessible::State changed;
        // In this event the flags name what changed, not the new values. Both are set because they
        // flip together; the values come from MenuAccessible::state().
        changed.expanded = true;
        changed.collapsed = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
}

void VerrinMenu::setLabel(const QString& label)
{
    m_label = label;
}

void VerrinMenu::setMenuStyle(const VerrinMenuStyle& style)
{
    if (style == m_style) return;
    // The scroll area exists only with a greatest height, so a rebuild is needed when that limit
    // appears or disappears. Going from 200 to 300 needs just the new constraints.
    const bool scrolls = style.maxHeight.has_value() != m_style.maxHeight.has_value();
    m_style = style;
    m_layer->setConstraints(constraintsOf(style));
    if (scrolls) {
        if (auto* panel = shownPanel()) panel->build(m_items, m_style);
    }
}

void VerrinMenu::setItems(const QList<VerrinMenuEntry>& items)
{
    m_items = items;
    // While closed the items are merely stored, and the next opening reads them.
    if (auto* panel = shownPanel()) panel->build(m_items, m_style);
}

QString VerrinMenu::menuId() const
{
    // The address makes the id unique among the menus alive in this process; it is not stable from
    // one run to the next.
    return QStringLiteral("verrin-menu-") + QString::number(quintptr(this));
}

QWidget* VerrinMenu::panel() const
{
    return m_layer->panel();
}

MenuPanel* VerrinMenu::shownPanel() const
{
    // Null when no panel is shown. During the exit the panel still exists, so it can still be
    // rebuilt.
    return dynamic_cast<MenuPanel*>(m_layer->panel());
}

QList<QWidget*> VerrinMenu::rows() const
{
    QList<QWidget*> out;
    if (auto* panel = shownPanel()) {
        for (MenuRow* row : panel->navigable()) out.append(row);
    }
    return out;
}

void VerrinMenu::focusItem(int index)
{
    if (auto* panel = shownPanel()) panel->focusItem(index);
}

PanelConstraints VerrinMenu::constraintsOf(const VerrinMenuStyle& style)
{
    PanelConstraints c;
    c.minWidth = style.minWidth;
    // The least width wins over a smaller greatest width: 200 and 120 give 200 for both.
    c.maxWidth = std::max(style.minWidth, style.maxWidth);
    c.minHeight = 0;
    // Infinity stands for no limit of the menu's own.
    c.maxHeight = style.maxHeight ? *style.maxHeight : std::numeric_limits<double>::infinity();
    return c;
}

// Only a request: m_open stays as it is until the owner calls setOpen(). Without a handler, or
// when the state is already the wanted one, nothing happens.
void VerrinMenu::setOpenState(bool open)
{
    if (open == m_open || !m_onOpenChange) return;
    // The copy keeps the handler alive while it runs, even if it sets another one or destroys the
    // menu.
    const auto onOpenChange = m_onOpenChange;
    onOpenChange(open);
}

void VerrinMenu::close()
{
    // The owner may delete the menu in answer to the request, and the members below must not be
    // touched then.
    QPointer<VerrinMenu> self(this);
    setOpenState(false);
    if (!self) return;
    const auto anchor = m_anchor ? m_anchor : WidgetAnchor::of(this);
    // Focus goes back to the given anchor, or to one made for the menu itself, whether or not the
    // owner agreed to close.
    anchor->focus();
}

}  // namespace verrin
