/*
 * Draws a menu's glass in two widgets that move and fade together. The glass paints its backdrop,
 * fill, inset shadows and border inside its own rectangle, while its drop shadows fall outside
 * that rectangle and so are painted by a separate caster widget parented to the window. Showing or
 * reparenting the glass looks up its presence, its panel and the window's overlay, then creates or
 * rehomes the caster. After that, presence changes and geometry or visibility events of the glass
 * or panel resize, show or hide the caster to match.
 */
#include "components/menu_glass.h"

#include "components/layer.h"
#include "components/shadows.h"
#include "tokens/guard.h"
#include "tokens/names.h"
#include "tokens/tokens.h"
#include "tokens/view/theme.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <cmath>

namespace verrin {

namespace {

// One list holds both kinds of shadow. The surface painter takes the inset ones and the shadow
// painter the rest, so each entry is drawn by exactly one of them.
const QString kGlassShadows =
    QStringLiteral("inset 0 var(--verrin-hairline) 0 var(--verrin-glass-highlight), var(--verrin-shadow-4)");

}  // namespace

// The painters

bool sameShadows(const QList<CssShadow>& a, const QList<CssShadow>& b)
{
    // Order counts: the same shadows in another order compare as different, because the order
    // decides which one is painted on top.
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].offset != b[i].offset || a[i].blur != b[i].blur || a[i].spread != b[i].spread
            || !(a[i].color == b[i].color))
            return false;
    }
    return true;
}

MenuSurfacePainter::MenuSurfacePainter(Color fill, Color border, double borderWidth, double radius,
                                       QList<CssShadow> insetShadows)
    : m_fill(fill), m_border(border), m_borderWidth(borderWidth), m_radius(radius), m_inset(std::move(insetShadows))
{}

void MenuSurfacePainter::paint(QPainter& painter, const QSizeF& size) const
{
    const QRectF outer(QPointF(), size);
    const double r = clampedRadius(m_radius, size);
    const QRectF inner = outer.adjusted(m_borderWidth, m_borderWidth, -m_borderWidth, -m_borderWidth);
    // Taking the border off the radius keeps the ring equally wide round the corners: radius 12
    // with border 1 gives 11. A border wider than the radius gives square inner corners, not a
    // negative radius.
    const double innerRadius = std::max(0.0, r - m_borderWidth);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(roundedBoxPath(outer, r), toQColor(m_fill));
    // CSS blur is twice the Gaussian's standard deviation, so it is halved here: a blur of 8 is
    // passed on as 4.
    QList<ShadowLayer> layers;
    // The last layer first, so the list's first ends on top.
    for (auto it = m_inset.crbegin(); it != m_inset.crend(); ++it)
        layers.append({toQColor(it->color), it->offset, it->blur > 0 ? it->blur / 2 : 0, it->spread});
    paintShadowsInside(painter, inner, innerRadius, layers);
    QPainterPath ring;
    // With the odd-even rule the area inside the inner path counts twice and stays unfilled, so
    // the border colour covers only the band between the two paths and never tints the interior.
    ring.setFillRule(Qt::OddEvenFill);
    ring.addPath(roundedBoxPath(outer, r));
    ring.addPath(roundedBoxPath(inner, innerRadius));
    painter.fillPath(ring, toQColor(m_border));
    painter.restore();
}

bool MenuSurfacePainter::shouldRepaint(const MenuSurfacePainter& old) const
{
    return !(m_fill == old.m_fill) || !(m_border == old.m_border) || m_borderWidth != old.m_borderWidth
        || m_radius != old.m_radius || !sameShadows(m_inset, old.m_inset);
}

MenuShadowPainter::MenuShadowPainter(QList<CssShadow> shadows, double radius, double opacity)
    : m_shadows(std::move(shadows)), m_radius(radius), m_opacity(opacity)
{}

// A generous bound on how far any shadow extends past the box. Offset (0, 8), blur 24 and spread
// -4 give 8 + 48 + 4 = 60; with no shadows it is 0.
double MenuShadowPainter::reach() const
{
    double reach = 0;
    for (const CssShadow& s : m_shadows)
        reach = std::max(reach, std::hypot(s.offset.x(), s.offset.y()) + 2 * s.blur + std::abs(s.spread));
    return reach;
}

void MenuShadowPainter::paint(QPainter& painter, const QSizeF& size) const
{
    if (m_shadows.isEmpty() || m_opacity <= 0) return;
    QList<ShadowLayer> layers;
    for (auto it = m_shadows.crbegin(); it != m_shadows.crend(); ++it)
        layers.append({toQColor(it->color), it->offset, it->blur > 0 ? it->blur / 2 : 0, it->spread});
    paintShadowsOutside(painter, QRectF(QPointF(), size), m_radius, layers, reach() + 1, m_opacity);
}

bool MenuShadowPainter::shouldRepaint(const MenuShadowPainter& old) const
{
    return m_radius != old.m_radius || m_opacity != old.m_opacity || !sameShadows(m_shadows, old.m_shadows);
}

// The glass

namespace {

// Draws the glass's drop shadows from under its panel, with the panel's presence.
class GlassCaster : public QWidget {
public:
    // Lies over window content well beyond the glass's edge, so it lets mouse events through and
    // takes no focus.
    GlassCaster(VerrinMenuGlass* glass, QWidget* parent) : QWidget(parent), m_glass(glass)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

    // Set by attach(). It is a guarded pointer, so it turns null if the panel is destroyed first
    // and painting then stops.
    QPointer<QWidget> panel;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!m_glass || !panel) return;
        const MenuShadowPainter shadows = m_glass->shadowPainter();
        VerrinPresence* presence = VerrinAnchoredLayer::opacityOf(m_glass);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QWidget* window = parentWidget();
        // Moves the origin to the panel's corner: a panel at (100, 50) in the window with the
        // caster at (60, 10) gives (40, 40). The presence's transform is computed for the panel's
        // size, so it has to be applied here, before the step to the glass's own corner.
        painter.translate(panel->mapTo(window, QPointF(0, 0)) - QPointF(pos()));
        // The true argument combines the transform with the translation above; without it the
        // translation would be replaced.
        painter.setTransform(presence->transform(QSizeF(panel->size())), true);
        painter.translate(m_glass->mapTo(panel, QPointF(0, 0)));
        shadows.paint(painter, QSizeF(m_glass->size()));
    }

private:
    QPointer<VerrinMenuGlass> m_glass;
};

}  // namespace

QList<CssShadow> menuGlassShadows(const Tokens& tokens)
{
    return tokenOr<QList<CssShadow>>({}, [&] { return cssShadowsOf(tokens, kGlassShadows); });
}

VerrinMenuGlass::VerrinMenuGlass(QWidget* content, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (content) layout->addWidget(content);
    auto* fade = new QGraphicsOpacityEffect(this);
    // Stays off at full opacity, so the glass is then painted directly; presenceChanged() turns it
    // on during a fade.
    fade->setEnabled(false);
    setGraphicsEffect(fade);
}

VerrinMenuGlass::~VerrinMenuGlass()
{
    // The caster is a child of the window, so destroying the glass would not remove it.
    delete m_caster.data();
}

double VerrinMenuGlass::opacity() const
{
    // Until attach() has found a presence, the glass counts as fully opaque.
    return m_presence ? m_presence->opacity() : 1.0;
}

MenuSurfacePainter VerrinMenuGlass::surfacePainter() const
{
    const auto tokens = componentTokens(const_cast<VerrinMenuGlass*>(this));
    const Tokens& t = *tokens;
    QList<CssShadow> inset;
    for (const CssShadow& s : menuGlassShadows(t)) {
        if (s.inset) inset.append(s);
    }
    return MenuSurfacePainter(colorOr(t, token::glassThick),
                              colorOr(t, token::glassBorder),
                              lenOr(t, token::hairline, 1),
                              tokenOr<double>(12, [&] { return t.radius(QStringLiteral("lg")); }), inset);
}

MenuShadowPainter VerrinMenuGlass::shadowPainter() const
{
    const auto tokens = componentTokens(const_cast<VerrinMenuGlass*>(this));
    const Tokens& t = *tokens;
    QList<CssShadow> outer;
    for (const CssShadow& s : menuGlassShadows(t)) {
        if (!s.inset) outer.append(s);
    }
    return MenuShadowPainter(outer, tokenOr<double>(12, [&] { return t.radius(QStringLiteral("lg")); }), opacity());
}

bool VerrinMenuGlass::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::ParentChange:
        attach();
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Hide:
        placeCaster();
        break;
    default:
        if (event->type() == tokensChangedEvent()) {
            update();
            // The caster is a separate widget, so updating the glass alone would leave its shadows
            // in the old colours.
            if (m_caster) m_caster->update();
            return true;
        }
        break;
    }
    return QWidget::event(event);
}

// When the panel moves, the glass keeps its position within it and gets no move event, yet its
// place in the window changes. Watching the panel keeps the caster aligned; the events are passed
// on, not consumed.
bool VerrinMenuGlass::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_panel) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            placeCaster();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Safe to repeat: connections, the event filter and the caster are replaced only when the
// presence, panel or window differs from last time.
void VerrinMenuGlass::attach()
{
    VerrinPresence* presence = VerrinAnchoredLayer::opacityOf(this);
    if (presence != m_presence) {
        // Otherwise the former presence would go on triggering updates here.
        if (m_presence) disconnect(m_presence, nullptr, this, nullptr);
        m_presence = presence;
        connect(presence, &VerrinPresence::changed, this, &VerrinMenuGlass::presenceChanged);
    }
    QWidget* window = this->window();
    auto* overlay = window->findChild<VerrinOverlay*>(QString(), Qt::FindDirectChildrenOnly);
    QWidget* panel = overlay ? overlay->panelOf(this) : nullptr;
    if (panel != m_panel) {
        if (m_panel) m_panel->removeEventFilter(this);
        m_panel = panel;
        if (panel) panel->installEventFilter(this);
    }
    // A caster needs an overlay panel and a window other than the glass itself to live in; without
    // them there is none and no drop shadow is drawn.
    if (panel && window != this) {
        // A caster left in a former window is deleted, and the check below then builds a new one
        // in the current window.
        if (m_caster && m_caster->parentWidget() != window) delete m_caster.data();
        if (!m_caster) {
            auto* caster = new GlassCaster(this, window);
            caster->panel = panel;
            m_caster = caster;
        }
        static_cast<GlassCaster*>(m_caster.data())->panel = panel;
        overlay->keepUnder(this, m_caster);
    } else {
        delete m_caster.data();
    }
    // Applies the presence's current opacity at once, since it may not signal a change after
    // connecting.
    presenceChanged();
}

void VerrinMenuGlass::presenceChanged()
{
    const double o = opacity();
    if (auto* fade = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect())) {
        fade->setOpacity(o);
        fade->setEnabled(o < 1);
    }
    placeCaster();
    if (m_caster) m_caster->update();
}

void VerrinMenuGlass::placeCaster()
{
    if (!m_caster) return;
    QWidget* window = m_caster->parentWidget();
    // For a reach of 60 and a lift of 8 the margin is 60 + 1 + 8 = 69 on each side. Too small a
    // margin would clip the shadows at the caster's edge.
    const MenuShadowPainter shadows = shadowPainter();
    // Room for the widest shadow and for the presence's lift.
    const int margin = int(std::ceil(shadows.reach() + 1 + std::abs(PresencePose::entryStart().offsetY)));
    const QRect inWindow(mapTo(window, QPoint(0, 0)), size());
    m_caster->setGeometry(inWindow.adjusted(-margin, -margin, margin, margin));
    // As a child of the window, the caster isn't hidden along with the glass or panel, so its
    // visibility is set from both.
    m_caster->setVisible(isVisible() && m_panel && m_panel->isVisible());
}

void VerrinMenuGlass::paintEvent(QPaintEvent*)
{
    const auto tokens = componentTokens(this);
    const double radius = tokenOr<double>(12, [&] { return tokens->radius(QStringLiteral("lg")); });
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The backdrop goes down first, so that the glass fill and border lie over it, and uses the
    // same radius token as the fill so their corners match.
    paintBackdrop(painter, this, rect(), radius, verrinGlassFilter(*tokens));
    surfacePainter().paint(painter, QSizeF(size()));
}

}  // namespace verrin
