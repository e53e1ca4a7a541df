/*
 * Builds a bar or rail of round navigation buttons and keeps its look, badges and menus in step
 * with the theme and a scale. NavPill makes one NavRing per item inside a PillBody, and its
 * restyle lays them out and passes tokens on to rings and badges. A tap runs up through the ring's
 * callback to onGo with the item's key; the current ring changes only when setCurrent is called. A
 * right click or a long press is caught by the ring's event filter and goes to openMenu instead.
 * Body and rings both keep painted pictures of themselves, which must be dropped or fail their
 * comparison when the look changes.
 */
#include "shell/ui/nav_bar/nav_pill.h"

#include "components/glass.h"
#include "settings/kit/settings_styles.h"
#include "shell/art/app_icon.h"
#include "shell/token_names.h"
#include "shell/ui/common/scope.h"
#include "shell/ui/nav_bar/hover_tip.h"
#include "tokens/names.h"
#include "tokens/view/theme.h"
#include "tokens/view/typography.h"

#include <QApplication>
#include <QBoxLayout>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace velan {

namespace {

QColor qc(const verrin::Color& color)
{
    return verrin::qcolorOf(color);
}

QStringList pathsOf(const LucideIcon& icon)
{
    QStringList out;
    for (const char* path : icon.paths) out.append(QString::fromLatin1(path));
    return out;
}

// The pill's body: what lies behind it blurred, a translucent fill and a hairline border. What
// lies behind is read back from what the window has just painted under it (the list scrolling
// there is not painted a second time) and blurred again only when it changed: a ring's hover or
// press repaints the body over the kept blur.
class PillBody : public QWidget {
public:
    explicit PillBody(QWidget* parent)
        : QWidget(parent), backdrop(new verrin::KeptBackdrop(this, verrin::BackdropFilter{14, std::nullopt},
                                                             verrin::KeptBackdrop::Source::painted))
    {
        setAccessibleName(QStringLiteral("Navigation"));
    }

    verrin::KeptBackdrop* backdrop;

    QColor fill;
    QColor border;
    double borderWidth = 1;
    double radius = 9999;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Caps the radius at half the shorter side, so the default 9999 on a 300 by 60 body
        // becomes 30 and gives round ends.
        const double r = std::min(radius, std::min(width(), height()) / 2.0);
        backdrop->paint(painter, r);
        // The fill and the border are painted once into a picture kept while they stay the same:
        // with a list scrolling behind, the body is painted again every frame.
        const double ratio = devicePixelRatioF();
        const Face face{size(), ratio, fill, border, borderWidth, r};
        if (!(face == m_face) || m_faceImage.isNull()) {
            m_face = face;
            // The picture is made in device pixels: 300 by 60 at a ratio of 2 takes 600 by 120.
            // Setting the ratio on it lets the drawing below go on in the widget's own units.
            m_faceImage = QImage((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
            m_faceImage.setDevicePixelRatio(ratio);
            m_faceImage.fill(Qt::transparent);
            QPainter p(&m_faceImage);
            p.setRenderHint(QPainter::Antialiasing);
            QPainterPath shape;
            shape.addRoundedRect(QRectF(rect()), r, r);
            p.fillPath(shape, fill);
            // A pen is centred on its path, so the outline moves in by half its width; otherwise
            // the outer half would be cut off at the widget's edge.
            const double inset = borderWidth / 2;
            p.setPen(QPen(border, borderWidth));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), r - inset, r - inset);
        }
        painter.drawImage(QPointF(0, 0), m_faceImage);
    }

private:
    // Everything the kept picture depends on. The comparison covers all members, so a new value
    // used in the drawing belongs in here too, or the old picture stays on screen after it
    // changes.
    struct Face {
        QSize size;
        double ratio = 0;
        QColor fill;
        QColor border;
        double borderWidth = 0;
        double radius = 0;
        bool operator==(const Face&) const = default;
    };
    Face m_face;
    QImage m_faceImage;
};

// A count over a ring's corner; readers do not hear it.
class Badge : public QWidget {
public:
    // The text is fixed when the badge is made; a new count arrives through NavPill::setItems,
    // which makes new rings and badges.
    Badge(int count, QWidget* parent) : QWidget(parent), text(badgeText(count))
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
    }

    QString text;
    QColor ring;
    verrin::TextStyle style;
    double scale = 1;

    QSize sizeHint() const override
    {
        // The style's font size already carries the scale, so the measured text width is not
        // multiplied again. At scale 1 a text 6 wide gives 22 and is raised to 24, a circle, while
        // one 20 wide gives 36.
        const QFontMetricsF metrics(verrin::fontOf(style));
        const int width =
            int(std::ceil(std::max(24.0 * scale, metrics.horizontalAdvance(text) + (12 + 4) * scale)));
        return {width, int(std::lround(24 * scale))};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The pen is 2 wide and centred on this box, so an inset of 1 puts the ring's outer edge
        // on the widget's edge. The 24 high badge leaves a box 22 high, whose half is the radius
        // of 11; all of it times the scale.
        const QRectF box = QRectF(rect()).adjusted(scale, scale, -scale, -scale);
        painter.setPen(QPen(ring, 2 * scale));
        painter.setBrush(QColor(0xdd, 0x3a, 0x30));
        painter.drawRoundedRect(box, 11 * scale, 11 * scale);
        painter.setPen(Qt::white);
        painter.setFont(verrin::fontOf(style));
        painter.drawText(QRectF(rect()), Qt::AlignCenter, text);
    }
};

}  // namespace

QString badgeText(int count)
{
    return count >= 100 ? QStringLiteral("99+") : QString::number(count);
}

// RingAnchor

std::optional<QRectF> RingAnchor::rect() const
{
    // Without a visible button there is no place to anchor to, and the caller gets nothing instead
    // of a stale rectangle.
    if (!m_button || !m_button->isVisible() || !m_button->window()) return std::nullopt;
    // In the window's coordinates. With a growth of 10, a 40 by 40 button at (100, 500) becomes 40
    // by 60 from (100, 490) in the bar, and 60 by 40 from (90, 500) in the rail.
    const QRectF box(QPointF(m_button->mapTo(m_button->window(), QPoint(0, 0))), QSizeF(m_button->size()));
    if (m_rail) return box.adjusted(-m_growth, 0, m_growth, 0);
    return box.adjusted(0, -m_growth, 0, m_growth);
}

bool RingAnchor::holds(const verrin::HitPath& path) const
{
    return m_button && path.contains(m_button.data());
}

// NavRing::restyle makes a new anchor each time, so two anchors are equal by what they hold, not
// by address. An anchor of another type makes the cast null and compares unequal.
bool RingAnchor::equals(const verrin::VerrinAnchor& other) const
{
    const auto* ring = dynamic_cast<const RingAnchor*>(&other);
    return ring && ring->m_button == m_button && ring->m_growth == m_growth && ring->m_rail == m_rail;
}

// NavRing

NavRing::NavRing(NavItem item, bool current, bool rail, std::function<void()> onTap, NavPill* pill)
    : QWidget(nullptr), m_item(std::move(item)), m_current(current), m_rail(rail), m_pill(pill),
      m_onTap(std::move(onTap))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setObjectName(QStringLiteral("nav-") + m_item.key);
    m_button = new verrin::VerrinPressable();
    m_button->setObjectName(QStringLiteral("navigation ring"));
    m_button->setHaptic(verrin::HapticKind::light);
    // The badge is drawn apart, over the corner: a reader hears its count with the ring's name.
    m_button->setLabel(m_item.badge >= 1 ? m_item.label + QStringLiteral(", ") + badgeText(m_item.badge)
                                         : m_item.label);
    m_button->setButton(true);
    // Readers hear which page the navigation shows, as the fill tells the eye.
    m_button->setSelected(m_current);
    m_button->setFocusable(true);
    // The button gets no press scale of its own; the shrink to 0.98 runs through m_scale, for the
    // current ring only, and paintFace applies it.
    m_button->setPressScale(std::nullopt);
    m_button->setOnPress([this]() {
        if (m_onTap) m_onTap();
    });
    m_button->setFace([this](QPainter& painter, const QRectF& rect, const verrin::PressState& state) {
        paintFaceKept(painter, rect, state);
    });
    m_ring = new verrin::VerrinFocusRing(m_button, verrin::FocusRingStyle{std::nullopt, 2, 2, std::nullopt});
    connect(m_button, &verrin::VerrinPressable::pressStateChanged, this, [this]() {
        const verrin::PressState state = m_button->pressState();
        m_ring->setRingVisible(state.focused);
        if (m_current) m_scale.animateTo(state.pressed ? 0.98 : 1.0, m_timing);
    });
    m_scale.setOnFrame([this]() { m_button->update(); });
    // Installed before the tip is made around the button. Qt asks the filter installed last first,
    // so the tip sees a right press and hides before this ring's filter consumes it.
    m_button->installEventFilter(this);
    m_longPress.setSingleShot(true);
    connect(&m_longPress, &Timer::timeout, this, [this]() {
        // The press turns into a long press: it no longer counts as a tap.
        if (m_button) {
            // A move far outside the button with the left button still held makes the press look
            // dragged away, so the release that follows is no tap. It is sent before the menu
            // opens, and at once, as the event lives on the stack.
            QMouseEvent away(QEvent::MouseMove, QPointF(-10000, -10000), QPointF(-10000, -10000),
                             Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(m_button, &away);
        }
        openMenu();
    });

    auto* layout = new QBoxLayout(QBoxLayout::TopToBottom, this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (m_item.menu) {
        m_menu = new verrin::VerrinMenu(this);
        // The builder creates the tip with the button inside it, so m_tip is set when the menu
        // runs this, not by the constructor itself.
        m_menu->setBuilder([this](const verrin::VerrinTrigger&) {
            m_tip = new HoverTip(m_item.label, m_button, false, m_rail);
            return static_cast<QWidget*>(m_tip);
        });
        m_menu->setPlacement(m_rail ? verrin::Placement::leftEnd : verrin::Placement::topEnd);
        m_menu->setLabel(m_item.label);
        m_menu->setOnOpenChange([this](bool open) {
            // Only the secondary click and the long press open a ring's menu.
            if (!open && m_open) {
                m_open = false;
                m_menu->setOpen(false);
            }
        });
        layout->addWidget(m_menu);
    } else {
        m_tip = new HoverTip(m_item.label, m_button, false, m_rail, this);
        layout->addWidget(m_tip);
    }
    onLook(this, [this](const verrin::Tokens& tokens) { restyle(tokens); });
}

// Leaves the painter moved, and scaled for the current ring, without restoring it, so a caller
// that draws afterwards with the same painter has to save its state first.
void NavRing::paintFace(QPainter& painter, const QRectF& rect, const verrin::PressState& state) const
{
    const QPointF centre = rect.center();
    const double d = std::min(rect.width(), rect.height());
    if (m_current) {
        // Scales about the centre: the centre goes to the origin, is scaled there and goes back.
        // The icon is drawn under the same transform and shrinks with the disc.
        painter.translate(centre);
        painter.scale(m_scale.value(), m_scale.value());
        painter.translate(-centre);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_colors.accent);
    } else {
        const double w = m_line;
        painter.setPen(QPen(m_colors.borderStrong, w));
        painter.setBrush(state.hovered || state.pressed ? m_colors.paper2 : m_colors.bg);
    }
    // The outline of a ring that is not current is moved in by half its width to stay inside the
    // button: a 40 wide ring with a line of 1 draws a 39 wide circle from 0.5. The current ring
    // has no outline and fills the whole width.
    const double inset = m_current ? 0 : m_line / 2;
    painter.drawEllipse(QRectF(centre.x() - d / 2 + inset, centre.y() - d / 2 + inset, d - 2 * inset, d - 2 * inset));
    const double size = m_current ? m_currentIconSize : m_iconSize;
    painter.translate(centre.x() - size / 2, centre.y() - size / 2);
    DrawnIconPainter(pathsOf(*m_item.icon), {}, m_current ? m_colors.onAccent : m_colors.text, m_current ? 2.2 : 2.0)
        .paint(painter, QSizeF(size, size));
}

void NavRing::paintFaceKept(QPainter& painter, const QRectF& rect, const verrin::PressState& state)
{
    // The rings are painted again with the pill's body every frame a list scrolls behind it: a
    // ring at rest is drawn from a picture of its face, kept until its look or state changes.
    const QTransform& world = painter.worldTransform();
    // The picture serves only a ring at its full size, drawn at a whole offset. During the press
    // animation, or at an offset such as 12.5, the face is painted directly, as a moved or scaled
    // picture would be blurred.
    const bool still = !m_current || m_scale.value() == 1;
    const bool whole = world.type() <= QTransform::TxTranslate && world.dx() == std::floor(world.dx())
                       && world.dy() == std::floor(world.dy()) && rect.topLeft() == QPointF(rect.topLeft().toPoint());
    if (!still || !whole || rect.isEmpty()) {
        paintFace(painter, rect, state);
        return;
    }
    const double ratio = m_button->devicePixelRatioF();
    const bool lit = state.hovered || state.pressed;
    // Size, pixel ratio and hover or press are checked here. Colours, lengths and being current
    // are not, which is why restyle and setCurrent have to empty m_faceImage themselves.
    if (m_faceImage.isNull() || m_faceImage.size() != (rect.size() * ratio).toSize()
        || m_faceImage.devicePixelRatio() != ratio || m_faceLit != lit) {
        m_faceImage = QImage((rect.size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        m_faceImage.setDevicePixelRatio(ratio);
        m_faceImage.fill(Qt::transparent);
        m_faceLit = lit;
        QPainter p(&m_faceImage);
        p.setRenderHints(painter.renderHints());
        // Moves the rectangle's corner to the picture's origin, so paintFace can work with the
        // same rectangle in both cases.
        p.translate(-rect.topLeft());
        paintFace(p, rect, state);
    }
    painter.drawImage(rect.topLeft(), m_faceImage);
}

NavRing::~NavRing()
{
    // The badge is a child of the pill's body and not of this ring, so deleting the ring in
    // rebuild would otherwise leave it on screen.
    delete m_badge;
}

void NavRing::restyle(const verrin::Tokens& t)
{
    // The scale is read from the pill at every restyle, so a ring follows setScale only once the
    // pill has restyled it.
    const double scale = m_pill ? m_pill->scale() : 1;
    const int ring = px(t.len(token::ring) * scale);
    m_button->setFixedSize(ring, ring);
    m_iconSize = t.lenOf(QStringLiteral("1.15rem")) * scale;
    m_currentIconSize = t.len(verrin::token::iconLg) * scale;
    m_line = t.len(verrin::token::hairline);
    // The same length as the padding NavPill::restyle puts around the rings, border included, so
    // the menu's anchor reaches the pill's outer edge. Change both together.
    m_growth = (t.space(2) + t.len(verrin::token::hairline)) * scale;
    m_timing = verrin::MotionTiming{t.duration(verrin::token::durationFast),
                                    t.curve(verrin::token::easeOut)};
    m_faceImage = QImage();
    m_colors.accent = qc(t.color(token::accent));
    m_colors.onAccent = qc(t.color(token::onAccent));
    m_colors.ink = qc(t.color(token::ink));
    m_colors.text = qc(t.color(verrin::token::text));
    m_colors.paper2 = qc(t.color(token::paper2));
    m_colors.bg = qc(t.color(verrin::token::bg));
    m_colors.borderStrong = qc(t.color(verrin::token::borderStrong));
    m_ring->setStyle(m_current ? verrin::FocusRingStyle{std::nullopt, 3, 2, t.color(token::ink)}
                               : verrin::FocusRingStyle{std::nullopt, 2, 2, std::nullopt});
    if (m_menu) {
        m_menu->setAnchor(std::make_shared<RingAnchor>(m_button, m_growth, m_rail));
        const double windowHeight = window() ? window()->height() : 0;
        const double rem = t.lenOf(QStringLiteral("1rem"));
        // Room left in the window after a ring and 7 rem, held between 10 and 26 rem. With a rem
        // of 16 and a ring of 44, a window 600 high leaves 444, cut to 416, and one 300 high
        // leaves 144, raised to 160.
        const double fits = windowHeight - t.len(token::ring) - 7 * rem;
        m_menu->setMenuStyle(verrin::VerrinMenuStyle{12.5 * rem, 15 * rem, std::max(10 * rem, std::min(26 * rem, fits))});
    }
    m_button->update();
}

void NavRing::setCurrent(bool current)
{
    if (current == m_current) return;
    m_current = current;
    m_button->setSelected(current);
    // The kept picture shows the old state and its check does not notice this change.
    m_faceImage = QImage();
    // Ends a shrink still under way, as a ring that is no longer current does not animate back to
    // 1 on release.
    m_scale.jumpTo(1);
    // The focus ring's style depends on being current, so it is set again here. Without a theme
    // the old style stays, and the button is still repainted below.
    if (auto tokens = verrin::VerrinTheme::maybeOf(this)) restyle(*tokens);
    m_button->update();
}

void NavRing::openMenu()
{
    if (!m_menu || !m_item.menu) return;
    const QList<verrin::VerrinMenuEntry> rows = m_item.menu(this);
    if (rows.isEmpty()) return;
    // Built afresh at every opening, so the counts in them are current.
    m_rows = rows;
    // The menu's height limit comes from the window's height, which may have changed since the
    // last restyle.
    if (auto tokens = verrin::VerrinTheme::maybeOf(this)) restyle(*tokens);
    m_menu->setItems(rows);
    m_open = true;
    m_menu->setOpen(true);
}

// Rings without a menu let everything through, so they have no long press. For the others the
// right button's press and release are consumed, while the left button's pass on to the button,
// with the timer running beside them.
bool NavRing::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_button || !m_item.menu) return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() == Qt::RightButton) return true;  // the button takes the release
        if (press->button() == Qt::LeftButton) m_longPress.start(NavPill::longPressMs);
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto* release = static_cast<QMouseEvent*>(event);
        m_longPress.stop();
        if (release->button() == Qt::RightButton) {
            // The menu opens on release, and only if the pointer is still on the button, so a
            // right press can be called off by dragging away.
            if (m_button->rect().contains(release->position().toPoint())) openMenu();
            return true;
        }
        break;
    }
    case QEvent::MouseMove:
        // Leaving the button ends the wait for good; coming back with the button held does not
        // start it again.
        if (!m_button->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) m_longPress.stop();
        break;
    case QEvent::ContextMenu:
        // The right button's release already opens the menu, so the platform's own context menu
        // event is swallowed.
        return true;
    default:
        break;
    }
    return false;
}

// NavPill

NavPill::NavPill(QList<NavItem> items, bool rail, QString current, std::function<void(const QString&)> onGo,
                 QWidget* parent)
    : QWidget(parent), m_items(std::move(items)), m_rail(rail), m_current(std::move(current)), m_onGo(std::move(onGo))
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto* outer = new QBoxLayout(QBoxLayout::TopToBottom, this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_body = new PillBody(this);
    new QBoxLayout(m_rail ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, m_body);
    // Layout changes of the body move the rings, and the badges, which are in no layout, have to
    // be moved after them.
    m_body->installEventFilter(this);
    outer->addWidget(m_body, 0, m_rail ? Qt::Alignment() : Qt::Alignment());
    // Comes before onLook, so the rings exist by the time a look is applied.
    rebuild();
    onLook(this, [this](const verrin::Tokens& tokens) { restyle(tokens); });
}

double NavPill::inset(const verrin::Tokens& t)
{
    return t.space(4);
}

// The bar's full height at scale 1: with a ring of 44, a gap of 8, a hairline of 1 and an inset of
// 16 this is 44 + 18 + 32 = 94.
double NavPill::clearance(const verrin::Tokens& t)
{
    return t.len(token::ring) + 2 * (t.space(2) + t.len(verrin::token::hairline)) + 2 * inset(t);
}

double NavPill::railWidth(const verrin::Tokens& t)
{
    return t.len(token::ring) + 2 * (t.space(2) + t.len(verrin::token::hairline))
        + 2 * t.space(2);
}

// Room for five rings and the four gaps between them, with padding, border and insets. With the
// lengths 44, 8, 1 and 16 that is 220 + 32 + 18 + 32 = 302.
double NavPill::railHeight(const verrin::Tokens& t)
{
    return 5 * t.len(token::ring) + 4 * t.space(2)
        + 2 * (t.space(2) + t.len(verrin::token::hairline)) + 2 * inset(t);
}

void NavPill::setItems(const QList<NavItem>& items)
{
    m_items = items;
    // The old rings are deleted at once, so pointers taken from rings() or ring() end here. The
    // new ones are in no layout and hidden until the restyle that follows.
    rebuild();
    restyleNow(this);
}

void NavPill::setScale(double scale)
{
    if (scale == m_scale) return;
    m_scale = scale;
    restyleNow(this);
}

void NavPill::setCurrent(const QString& current)
{
    if (current == m_current) return;
    m_current = current;
    // The rings stay; each only learns whether it is the current one.
    for (NavRing* ring : std::as_const(m_rings)) ring->setCurrent(ring->item().key == m_current);
}

NavRing* NavPill::ring(const QString& key) const
{
    for (NavRing* ring : m_rings) {
        if (ring->item().key == key) return ring;
    }
    return nullptr;
}

void NavPill::rebuild()
{
    for (NavRing* ring : std::as_const(m_rings)) delete ring;
    m_rings.clear();
    for (const NavItem& item : std::as_const(m_items)) {
        // Copied into the callback, so a tap does not depend on the item in m_items, which
        // setItems may replace.
        const QString key = item.key;
        auto* ring = new NavRing(item, item.key == m_current, m_rail,
                                 [this, key]() {
                                     if (m_onGo) m_onGo(key);
                                 },
                                 this);
        ring->setParent(m_body);
        ring->installEventFilter(this);
        if (item.badge >= 1) {
            // Made as the ring's sibling in the body, so it can reach past the ring's corner
            // without being clipped.
            auto* badge = new Badge(item.badge, m_body);
            ring->m_badge = badge;
        }
        m_rings.append(ring);
    }
}

void NavPill::restyle(const verrin::Tokens& t)
{
    const double s = m_scale;
    auto* outer = static_cast<QBoxLayout*>(layout());
    if (m_rail) {
        outer->setContentsMargins(px(t.space(2) * s), px(inset(t) * s), px(t.space(2) * s), px(inset(t) * s));
    } else {
        outer->setContentsMargins(px(t.space(3) * s), 0, px(t.space(3) * s), px(inset(t) * s));
    }
    auto* body = static_cast<PillBody*>(m_body);
    body->fill = qc(t.colorOf(QStringLiteral("color-mix(in srgb, var(--verrin-bg) 82%, transparent)")));
    body->border = qc(t.color(verrin::token::borderSubtle));
    body->borderWidth = t.len(verrin::token::hairline);
    body->radius = t.radius(QStringLiteral("full"));
    const int pad = px((t.space(2) + t.len(verrin::token::hairline)) * s);
    // The row is emptied and filled again at each restyle, because its spacings depend on tokens
    // and scale. Deleting a layout item frees only the item; the ring's widget stays.
    auto* row = static_cast<QBoxLayout*>(m_body->layout());
    row->setContentsMargins(pad, pad, pad, pad);
    while (QLayoutItem* item = row->takeAt(0)) delete item;
    for (int i = 0; i < m_rings.size(); ++i) {
        if (m_rail) {
            if (i > 0) row->addSpacing(px(t.space(2) * s));
            row->addWidget(m_rings[i], 0, Qt::AlignHCenter);
        } else {
            // Spread with equal space between the rings.
            if (i > 0) row->addStretch(1);
            row->addWidget(m_rings[i], 0, Qt::AlignVCenter);
        }
        // Qt keeps a child added to an already visible parent hidden until it is shown, as happens
        // to rings made by setItems.
        m_rings[i]->show();
        m_rings[i]->restyle(t);
    }
    PageTextOptions text;
    text.weight = QStringLiteral("bold");
    text.color = verrin::Color{1, 1, 1, 1};
    text.height = 1.15;
    const verrin::TextStyle badge = pageText(t, 13 * s, text);
    for (NavRing* ring : std::as_const(m_rings)) {
        if (auto* b = static_cast<Badge*>(ring->m_badge)) {
            b->style = badge;
            b->scale = s;
            b->ring = qc(t.color(verrin::token::bg));
            // sizeHint reads the style and the scale, so both are set first; placeBadges in turn
            // needs the resulting width.
            b->resize(b->sizeHint());
            b->show();
            b->raise();
        }
    }
    body->update();
    placeBadges();
}

bool NavPill::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)
        placeBadges();
    Q_UNUSED(watched);
    return false;
}

void NavPill::placeBadges()
{
    for (NavRing* ring : std::as_const(m_rings)) {
        QWidget* badge = ring->m_badge;
        if (!badge) continue;
        // Over the button's top end corner: 6 above its top, 6 beyond its end, not clipped by the ring.
        const QRect button(ring->button()->mapTo(m_body, QPoint(0, 0)), ring->button()->size());
        const int out = px(6 * m_scale);
        // QRect's right() is the last column inside, hence the 1. A 44 wide button at (10, 10)
        // ends at 54, so with 6 out a 24 wide badge goes to x 36 and y 4.
        badge->move(button.right() + 1 + out - badge->width(), button.top() - out);
        badge->raise();
    }
}

}  // namespace velan
