/*
 * Draws one-colour icons from path texts and keeps each icon widget's prepared painter in step
 * with what it depends on. Changes of shape, stroke, fill, colour, theme, palette or parent lead
 * to AppIcon::refresh, which builds a new DrawnIconPainter and schedules a repaint only if it
 * differs from the kept one. paintEvent draws that kept painter, so a change that does not reach
 * refresh stays unseen. The colour is the icon's own if set, otherwise whatever inkAt finds up the
 * parent chain.
 */
#include "shell/art/app_icon.h"

#include "shell/art/svg_path.h"
#include "tokens/fallback.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QPainter>
#include <cmath>

namespace velan {

namespace {

const char* const iconColorProperty = "velanIconColor";

QStringList textsOf(std::span<const char* const> texts)
{
    QStringList list;
    list.reserve(qsizetype(texts.size()));
    for (const char* text : texts) list.append(QString::fromLatin1(text));
    return list;
}

// Labelled icons are images to assistive tools; the others are not there at all.
class AccessibleIcon : public QAccessibleWidget {
public:
    explicit AccessibleIcon(AppIcon* icon) : QAccessibleWidget(icon, QAccessible::Graphic) {}

    AppIcon* icon() const { return static_cast<AppIcon*>(widget()); }

    QAccessible::Role role() const override
    {
        return icon()->label() ? QAccessible::Graphic : QAccessible::NoRole;
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        // The label is read at each query, so setLabel takes effect on an interface that already
        // exists.
        if (!icon()->label()) state.invisible = true;
        return state;
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) return icon()->label().value_or(QString());
        return {};
    }
};

QAccessibleInterface* accessibleIconFactory(const QString& className, QObject* object)
{
    // The meta-object's class name includes the namespace, so it must be spelled in full here. The
    // name test is also what makes the downcast valid; null leaves other objects to other
    // factories.
    if (className == QLatin1String("velan::AppIcon") && object && object->isWidgetType())
        return new AccessibleIcon(static_cast<AppIcon*>(object));
    return nullptr;
}

}  // namespace

void IconTheme::set(QWidget* widget, std::optional<QColor> color)
{
    // Setting an invalid QVariant removes a dynamic property, so a cleared widget lets the lookup
    // in `of` go on to its parents.
    widget->setProperty(iconColorProperty, color ? QVariant(*color) : QVariant());
    // Dependants read the theme when they paint, so they need to hear of the change.
    if (auto* self = qobject_cast<AppIcon*>(widget)) self->refresh();
    const auto icons = widget->findChildren<AppIcon*>();
    // The search is recursive, so icons under a nested theme are refreshed too; their colour comes
    // out the same and they do not repaint.
    for (AppIcon* icon : icons) icon->refresh();
}

std::optional<QColor> IconTheme::of(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant value = w->property(iconColorProperty);
        if (value.isValid()) return value.value<QColor>();
    }
    return std::nullopt;
}

QColor inkAt(const QWidget* widget)
{
    if (auto themed = IconTheme::of(widget)) return *themed;
    // A palette given a text colour somewhere up the chain plays the part of the
    // default text style; the platform's own default palette does not.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (w->testAttribute(Qt::WA_SetPalette) && w->palette().isBrushSet(QPalette::Active, QPalette::WindowText))
            return w->palette().color(QPalette::WindowText);
    }
    return QColor(0, 0, 0);
}

DrawnIconPainter::DrawnIconPainter(QStringList paths, QStringList wash, QColor color, double stroke)
    : m_paths(std::move(paths)), m_wash(std::move(wash)), m_color(color), m_stroke(stroke)
{}

void DrawnIconPainter::paint(QPainter& painter, const QSizeF& size) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen is scaled along with the shapes: a stroke of 2 in a 48 pixel box comes out 4 pixels
    // wide.
    painter.scale(size.width() / grid, size.height() / grid);

    QColor wash = m_color;
    // Scaling the colour's own alpha keeps a translucent icon in proportion: 0.5 becomes 0.165.
    // The wash goes down first so that the lines stay on top of it.
    wash.setAlphaF(float(m_color.alphaF() * 0.33));
    painter.setPen(Qt::NoPen);
    painter.setBrush(wash);
    for (const QString& text : m_wash) painter.drawPath(*svgPath(text));

    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(m_color, m_stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    for (const QString& text : m_paths) painter.drawPath(*svgPath(text));
    painter.restore();
}

bool DrawnIconPainter::shouldRepaint(const DrawnIconPainter& old) const
{
    // QList compares shared data first, so the same list answers at once.
    return m_color != old.m_color || m_stroke != old.m_stroke || m_paths != old.m_paths
        || m_wash != old.m_wash;
}

AppIcon::AppIcon(const LucideIcon& icon, double size, double stroke, bool fill, QWidget* parent)
    : QWidget(parent), m_icon(&icon), m_size(size), m_stroke(stroke), m_fill(fill)
{
    // A function-local static runs its initialiser once, so the factory is installed with the
    // first icon and not again.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(accessibleIconFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The widget has whole pixels while the drawing keeps the exact size: 17.5 gives an 18 pixel
    // widget with a 17.5 pixel drawing.
    const int side = int(std::ceil(size));
    resize(side, side);
    refresh();
}

// Only the address is kept, so `icon` must outlive its use by this widget.
void AppIcon::setIcon(const LucideIcon& icon)
{
    m_icon = &icon;
    refresh();
}

AppIcon::AppIcon(const LucideIcon& icon, const verrin::TokenName& size, double stroke, bool fill, QWidget* parent)
    : AppIcon(icon, verrin::baseLength(size), stroke, fill, parent)
{
}

void AppIcon::setIconSize(double size)
{
    // The size is not part of DrawnIconPainter, so refresh would see no difference; the repaint
    // and the new size hint are announced directly.
    if (size == m_size) return;
    m_size = size;
    const int side = int(std::ceil(size));
    resize(side, side);
    updateGeometry();
    update();
}

void AppIcon::setStroke(double stroke)
{
    m_stroke = stroke;
    refresh();
}

void AppIcon::setFill(bool fill)
{
    m_fill = fill;
    refresh();
}

void AppIcon::setColor(std::optional<QColor> color)
{
    m_color = color;
    refresh();
}

void AppIcon::setLabel(std::optional<QString> label)
{
    m_label = std::move(label);
    setAccessibleName(m_label.value_or(QString()));
}

DrawnIconPainter AppIcon::painter() const
{
    QStringList wash;
    if (m_fill) {
        // A washed shape also stays in the full path list, so it is both filled and outlined.
        for (int index : m_icon->filled) wash.append(QString::fromLatin1(m_icon->paths[size_t(index)]));
    }
    return DrawnIconPainter(textsOf(m_icon->paths), wash, m_color.value_or(inkAt(this)), m_stroke);
}

void AppIcon::refresh()
{
    DrawnIconPainter next = painter();
    // The comparison must come before the move, while m_painter still holds what was last
    // prepared.
    const bool repaint = next.shouldRepaint(m_painter);
    m_painter = std::move(next);
    if (repaint) update();
}

QSize AppIcon::sizeHint() const
{
    const int side = int(std::ceil(m_size));
    return {side, side};
}

void AppIcon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    m_painter.paint(painter, QSizeF(m_size, m_size));
}

void AppIcon::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange) refresh();
    QWidget::changeEvent(event);
}

bool AppIcon::event(QEvent* event)
{
    // A new parent can bring another theme or palette, and with it another inherited colour.
    if (event->type() == QEvent::ParentChange) refresh();
    return QWidget::event(event);
}

}  // namespace velan
