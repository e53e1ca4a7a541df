/*
 * Shows a message's quick reactions and menu in a panel beside its bubble, over a dimmed scrim
 * with the bubble left lit. The content decides at construction which parts are built; size
 * changes then pass through one routine that sizes the menu and places the panel again. A route
 * drives the opening and closing through a progress value, which becomes a scale shared by the
 * panel's effect and the shadows painted behind it. Each choice goes through a single closing step
 * that pops the route first and then runs the caller's action, once at most.
 */
#include "chat/view/message_popover.h"

#include "chat/effect_painter.h"
#include "chat/view/reaction_chip.h"
#include "components/presence.h"
#include "components/pressable.h"
#include "components/screen_focus.h"
#include "components/shadows.h"
#include "motion/motion.h"
#include "settings/kit/settings_styles.h"
#include "shell/art/app_icon.h"
#include "shell/art/icons.h"
#include "shell/token_names.h"
#include "shell/ui/common/navigation.h"
#include "shell/ui/common/scope.h"
#include "shell/ui/common/text.h"
#include "shell/ui/navigator.h"
#include "tokens/guard.h"
#include "tokens/tokens.h"
#include "tokens/view/typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <cmath>

namespace velan {

// Tries below the anchor, then above, then as low as the bottom inset allows. With height 600,
// insets 20, gap 8, an anchor from 250 to 350 and a panel 300 high, below ends at 658 and above
// starts at -58, so y becomes 580 - 300 = 280, over the anchor.
QPointF popoverPlace(const PopoverRoom& room, const QRectF& anchor, const QSizeF& panel, bool outgoing)
{
    const double w = room.area.width(), h = room.area.height();
    double x = outgoing ? anchor.right() - panel.width() : anchor.left();
    // The inner maximum keeps the upper limit from falling under 8, which std::clamp requires; a
    // panel too wide for the area therefore starts at 8.
    x = std::clamp(x, 8.0, std::max(8.0, w - 8 - panel.width()));
    double y = anchor.bottom() + room.gap;
    if (y + panel.height() > h - room.bottomInset) {
        const double above = anchor.top() - room.gap - panel.height();
        y = above >= room.topInset ? above : std::max(h - room.bottomInset - panel.height(), room.topInset);
    }
    return {x, y};
}

double popoverScale(double progress, bool closing)
{
    const double t = std::clamp(progress, 0.0, 1.0);
    // The eased value covers the last fifth of the size: 0 gives 0.8, 0.5 gives 0.9 and 1 gives
    // full size. Opening and closing use different curves over the same progress.
    return 0.8 + 0.2 * (closing ? effectEaseIn(t) : effectEaseOutBack(t));
}

namespace {

constexpr double kPopoverRem = 16;
const QString kPopoverShadow = QStringLiteral("0 8px 28px rgba(0,0,0,0.22)");
const QColor kPopoverChosen(0x4f, 0x5b, 0xd5);
const QColor kPopoverDanger(0xdd, 0x3a, 0x30);

QColor popoverColor(const verrin::Tokens& t, const verrin::TokenName& name)
{
    return verrin::qcolorOf(t.color(name));
}

// The surface the capsule and the menu stand on.
class PopoverSurface : public QWidget {
public:
    // Without a fixed radius the corners follow the look's "lg" radius, read again whenever the
    // look is delivered.
    PopoverSurface(QWidget* parent, std::optional<double> radius) : QWidget(parent), m_fixed(radius)
    {
        onLook(this, [this](const verrin::Tokens& t) {
            m_fill = popoverColor(t, token::paper2);
            m_rule = popoverColor(t, token::rule);
            m_radius = m_fixed.value_or(t.radius(QStringLiteral("lg")));
            update();
        });
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(m_rule, 1));
        p.setBrush(m_fill);
        // The radius is capped at half the height, so a fixed 40 on a surface 48 high draws as 24
        // and gives round ends.
        const double r = std::min(m_radius, height() / 2.0);
        // The half-pixel inset centres the one-pixel outline inside the widget, where it is
        // neither clipped nor blurred over two pixels.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
    }

private:
    std::optional<double> m_fixed;
    QColor m_fill, m_rule;
    double m_radius = 16;
};

// A row of the menu: an optional lead, the label and an optional trail.
class PopoverRow : public verrin::VerrinPressable {
public:
    // The row shows `label` but carries `spoken` as its pressable label, so rowLabels() and
    // press() work with the spoken words. It becomes the parent of the lead and trail widgets,
    // which callers hand over without one.
    PopoverRow(const QString& label, const QString& spoken, QWidget* lead, QList<QWidget*> trail, bool danger,
               std::function<void()> press, QWidget* parent)
        : VerrinPressable(parent)
    {
        setLabel(spoken);
        setOnPress(std::move(press));
        verrin::ringOnKeyboardFocus(this, verrin::FocusRingStyle{8, -3, 2, std::nullopt});
        setHaptic(verrin::HapticKind::light);
        auto* row = new QHBoxLayout(this);
        // The vertical margin truncates to 11 pixels, from 0.7 * 16 = 11.2.
        row->setContentsMargins(16, int(0.7 * kPopoverRem), 16, int(0.7 * kPopoverRem));
        row->setSpacing(12);
        if (lead) {
            lead->setParent(this);
            row->addWidget(lead);
        }
        auto* text = new ClampedText(label, 1, this);
        onLook(text, [text, danger](const verrin::Tokens& t) {
            PageTextOptions options;
            options.weight = QStringLiteral("medium");
            if (danger)
                options.color = verrin::Color{kPopoverDanger.redF(), kPopoverDanger.greenF(), kPopoverDanger.blueF(),
                                              1};
            text->setStyle(pageText(t, t.fontSize(QStringLiteral("md")), options));
        });
        // The text takes the spare width, which pushes the trail to the far edge.
        row->addWidget(text, 1);
        for (QWidget* w : trail) {
            w->setParent(this);
            row->addWidget(w);
        }
        onLook(this, [this](const verrin::Tokens& t) {
            m_pressed = popoverColor(t, token::paper3);
            update();
        });
    }

    // An entry of the message's menu.
    Semantics semantics() const override
    {
        Semantics s = VerrinPressable::semantics();
        s.role = QAccessible::MenuItem;
        return s;
    }

protected:
    void paintFace(QPainter& p, const QRectF& r, const verrin::PressState& state) override
    {
        if (state.pressed) p.fillRect(r, m_pressed);
    }

private:
    QColor m_pressed;
};

AppIcon* popoverIcon(const LucideIcon& icon, bool filled, std::optional<QColor> color)
{
    // Created without a parent; the row that receives it takes ownership. With no colour given,
    // the icon keeps its own.
    auto* mark = new AppIcon(icon, 18, 2, filled);
    if (color) mark->setColor(color);
    return mark;
}

}  // namespace

// Draws the panel scaled about its corner on the bubble's side; at rest, as it is.
class MessagePopover::ScaleEffect : public verrin::TransformEffect {
public:
    explicit ScaleEffect(QObject* parent) : TransformEffect(parent) { setEnabled(false); }

    void setTransform(const QTransform& transform)
    {
        if (transform == m_transform) return;
        m_transform = transform;
        // At rest the effect is switched off, so the panel paints directly and not through a
        // transform.
        setEnabled(!transform.isIdentity());
        updateBoundingRect();
        update();
    }

protected:
    // The resting rectangle is included with the transformed one, so the bounds cover both when
    // the scale moves away from or back to full size.
    QRectF boundingRectFor(const QRectF& rect) const override { return rect | m_transform.mapRect(rect); }
    std::optional<QTransform> pose(const QSizeF&) const override
    {
        if (m_transform.isIdentity()) return std::nullopt;
        return m_transform;
    }

private:
    QTransform m_transform;
};

MessagePopover::MessagePopover(PopoverContent content, QWidget* parent) : QWidget(parent), m_content(std::move(content))
{
    setObjectName(QStringLiteral("message-popover"));
    // The message's menu, with its quick reactions as buttons among its entries.
    verrin::setAccessibleRole(this, QAccessible::PopupMenu);
    m_panel = new QWidget(this);
    m_panelColumn = new QVBoxLayout(m_panel);
    m_panelColumn->setContentsMargins(0, 0, 0, 0);
    m_panelColumn->setSpacing(8);
    // The capsule is built first and so stands above the menu in the column. Either may be absent,
    // and its pointer then stays null, which later code checks.
    if (!m_content.quick.isEmpty()) buildCapsule();
    if (!m_content.entries.isEmpty() || !m_content.effects.isEmpty()) buildMenu();
    m_panel->setHidden(!m_capsule && !m_menu);
    m_scaleEffect = new ScaleEffect(m_panel);
    m_panel->setGraphicsEffect(m_scaleEffect);
    onLook(this, [this](const verrin::Tokens& t) {
        m_radius = t.radius(QStringLiteral("lg"));
        m_panelColumn->setSpacing(int(std::lround(t.space(2))));
        const QList<verrin::BoxShadow> shadows = verrin::CssShadowLayers::outer(
            verrin::tokenOr<QList<verrin::CssShadow>>({}, [&] { return verrin::cssShadowsOf(t, kPopoverShadow); }));
        // Shadow painters are rebuilt with each look, since colours and radii come from it. Their
        // radii match the surfaces: 2.5 * 16 = 40 for the capsule and the look's "lg" radius for
        // the menu.
        m_capsuleShadow = std::make_unique<verrin::OuterShadowPainter>(shadows, 2.5 * kPopoverRem);
        m_menuShadow = std::make_unique<verrin::OuterShadowPainter>(shadows, m_radius);
        update();
    });
    // A menu to readers, named; the focus lands on its first control (Escape closes it from there).
    setFocusPolicy(Qt::ClickFocus);
    setAccessibleName(QStringLiteral("Message options"));
}

void MessagePopover::buildCapsule()
{
    auto* surface = new PopoverSurface(m_panel, 2.5 * kPopoverRem);
    surface->setObjectName(QStringLiteral("reactions"));
    auto* outer = new QHBoxLayout(surface);
    outer->setContentsMargins(4, 4, 4, 4);
    m_reactions = new ReactionRow(m_content.quick, m_content.mine, ReactionRow::Shape::capsule, surface);
    connect(m_reactions, &ReactionRow::chosen, this, [this](const QString& emoji) {
        // The callback is copied out of the content because it runs after the route is popped,
        // when this widget should no longer be relied on.
        auto react = m_content.onReact;
        closeThen([react, emoji] {
            if (react) react(emoji);
        });
    });
    outer->addWidget(m_reactions);
    m_capsule = surface;
    m_panelColumn->addWidget(surface, 0, m_content.outgoing ? Qt::AlignRight : Qt::AlignLeft);
}

void MessagePopover::buildMenu()
{
    auto* surface = new PopoverSurface(m_panel, std::nullopt);
    surface->setObjectName(QStringLiteral("menu"));
    // The pages stand at their own size at the top centre of the surface, which follows
    // the page shown and clips it while it grows or shrinks to it.
    m_menuBody = new QWidget(surface);
    m_menuBody->installEventFilter(this);
    m_pages = new QStackedLayout(m_menuBody);

    m_mainPage = new QWidget(surface);
    auto* main = new QVBoxLayout(m_mainPage);
    main->setContentsMargins(0, 4, 0, 4);
    main->setSpacing(0);
    auto entryRow = [this, main](const Choice& choice) {
        std::optional<QColor> color;
        if (choice.danger) color = kPopoverDanger;
        QList<QWidget*> trail;
        if (choice.icon) trail.append(popoverIcon(*choice.icon, true, color));
        auto action = choice.action;
        main->addWidget(new PopoverRow(
            choice.label, choice.label, nullptr, trail, choice.danger, [this, action] { closeThen(action); },
            m_mainPage));
    };
    // Dangerous entries wait for the second pass, below Effects: Copy, Delete (dangerous), Reply
    // comes out as Copy, Reply, Effects, Delete.
    for (const Choice& choice : std::as_const(m_content.entries))
        if (!choice.danger) entryRow(choice);
    if (!m_content.effects.isEmpty()) {
        main->addWidget(new PopoverRow(
            QStringLiteral("Effects"), QStringLiteral("Effects: react with one over the whole screen"), nullptr,
            {popoverIcon(icons::sparkles, true, std::nullopt), popoverIcon(icons::chevronRight, false, std::nullopt)},
            false, [this] { showEffectsPage(true); }, m_mainPage));
    }
    for (const Choice& choice : std::as_const(m_content.entries))
        if (choice.danger) entryRow(choice);
    // The first page added to a stacked layout becomes the current one, so the menu opens here.
    m_pages->addWidget(m_mainPage);

    if (!m_content.effects.isEmpty()) {
        auto* page = new QWidget(surface);
        auto* column = new QVBoxLayout(page);
        column->setContentsMargins(0, 4, 0, 4);
        column->setSpacing(0);
        column->addWidget(new PopoverRow(
            QStringLiteral("Effects"), QStringLiteral("Back to the menu"),
            popoverIcon(icons::chevronLeft, false, std::nullopt), {}, false, [this] { showEffectsPage(false); }, page));
        auto* rule = new QWidget(page);
        rule->setFixedHeight(1);
        onLook(rule, [rule](const verrin::Tokens& t) {
            QPalette p = rule->palette();
            p.setColor(QPalette::Window, popoverColor(t, token::rule));
            rule->setPalette(p);
            rule->setAutoFillBackground(true);
        });
        column->addWidget(rule);
        auto* scroll = new QScrollArea(page);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->viewport()->setAutoFillBackground(false);
        auto* list = new QWidget();
        auto* rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
        for (const ScreenEffect effect : std::as_const(m_content.effects)) {
            const QString emoji = effectReaction(effect);
            // An effect counts as the user's own when its reaction emoji is among their reactions;
            // this decides both the check mark and the spoken words.
            const bool mine = m_content.mine.contains(emoji);
            const QString label = effectLabel(effect);
            auto* lead = new QLabel(emoji);
            lead->setAlignment(Qt::AlignCenter);
            lead->setFixedSize(int(1.5 * kPopoverRem), int(1.5 * kPopoverRem));
            QFont font = lead->font();
            // The emoji is 18 pixels high, 1.15 * 16 = 18.4 rounded, in a fixed box of 24, so the
            // labels line up whatever the glyph's width.
            font.setPixelSize(int(std::lround(1.15 * kPopoverRem)));
            lead->setFont(font);
            QList<QWidget*> trail;
            if (mine) trail.append(popoverIcon(icons::check, false, kPopoverChosen));
            const QString spoken = mine ? QStringLiteral("Take back ") + label
                                        : QStringLiteral("React with ") + label
                                              + QStringLiteral(", over the whole screen");
            auto onEffect = m_content.onEffect;
            rows->addWidget(new PopoverRow(
                label, spoken, lead, trail, false,
                [this, onEffect, effect] {
                    closeThen([onEffect, effect] {
                        if (onEffect) onEffect(effect);
                    });
                },
                list));
        }
        scroll->setWidget(list);
        // This must follow setWidget(), which turns the background fill on; the surface's own
        // colour would otherwise be covered.
        list->setAutoFillBackground(false);
        // The list grows to 15 * 16 = 240 pixels and scrolls beyond that.
        scroll->setMaximumHeight(int(15 * kPopoverRem));
        column->addWidget(scroll, 1);
        // This pointer holds the whole page, with its back row and rule, not just the scrolled
        // list.
        m_effectsList = page;
        m_pages->addWidget(page);
    }
    m_menu = surface;
    m_panelColumn->addWidget(surface, 0, m_content.outgoing ? Qt::AlignRight : Qt::AlignLeft);
    // The motion runs from 0 to 1 and blends two stored sizes: halfway from a width of 200 to 260
    // the menu is 230 wide.
    m_menuGrowth = std::make_unique<verrin::TimedMotion>(1, [this] {
        const double t = m_menuGrowth->value();
        const auto mix = [t](int a, int b) { return int(std::lround(a + (b - a) * t)); };
        sizeMenu(QSize(mix(m_menuFrom.width(), m_menuTo.width()), mix(m_menuFrom.height(), m_menuTo.height())));
    });
    // Comes last because sizing reads the menu, its body and the main page, and places the panel.
    sizeMenu(menuPageSize());
}

MessagePopover::~MessagePopover() = default;

QSize MessagePopover::menuPageSize() const
{
    const QSize hint = (m_effectsPage ? m_effectsList : m_mainPage)->sizeHint();
    // Width is capped at 260, while height follows the page's hint without a limit here.
    return {std::min(hint.width(), 260), hint.height()};
}

void MessagePopover::sizeMenu(const QSize& size)
{
    const QSize page = menuPageSize();
    m_menu->setFixedSize(size);
    // The page keeps its full size and is centred: a 260-wide page in a menu still 200 wide sits
    // at x = -30, and the menu clips both sides.
    m_menuBody->setGeometry((size.width() - page.width()) / 2, 0, page.width(), page.height());
    // The panel's layout must take in the new menu size before place() measures the panel.
    m_panel->layout()->activate();
    place();
}

bool MessagePopover::eventFilter(QObject* watched, QEvent* event)
{
    // A page whose size changes (its look arrived) is followed at once, unless the menu is on its way to it.
    if (watched == m_menuBody && event->type() == QEvent::LayoutRequest && !m_menuGrowth->isAnimating())
        sizeMenu(menuPageSize());
    return QWidget::eventFilter(watched, event);
}

void MessagePopover::showEffectsPage(bool shown)
{
    if (!m_effectsList || shown == m_effectsPage) return;
    // The flag changes before menuPageSize() is called below, because that method uses it to
    // choose the page to measure.
    m_effectsPage = shown;
    m_pages->setCurrentWidget(shown ? m_effectsList : m_mainPage);
    // The start is the menu's present size, not the old page's, so turning back midway continues
    // from where the menu stands.
    m_menuFrom = m_menu->size();
    m_menuTo = menuPageSize();
    m_menuGrowth->jumpTo(0);
    m_menuGrowth->animateTo(1, {std::chrono::milliseconds(160), easeOutCubic()});
}

QStringList MessagePopover::reactionLabels() const
{
    QStringList out;
    if (!m_reactions) return out;
    for (int i = 0; i < m_reactions->reactions().size(); ++i) out.append(m_reactions->labelOf(i));
    return out;
}

QStringList MessagePopover::rowLabels() const
{
    QStringList out;
    if (!m_menu) return out;
    QWidget* page = m_effectsPage ? m_effectsList : m_mainPage;
    // Only the page on show is searched, so rows of the hidden page are not reported.
    for (auto* r : page->findChildren<PopoverRow*>()) out.append(r->label());
    return out;
}

bool MessagePopover::press(const QString& label)
{
    QList<verrin::VerrinPressable*> candidates;
    if (m_reactions)
        for (int i = 0; i < m_reactions->reactions().size(); ++i) candidates.append(m_reactions->button(i));
    // Reactions come before rows, so a label found in both presses the reaction.
    if (m_menu)
        for (auto* r : (m_effectsPage ? m_effectsList : m_mainPage)->findChildren<PopoverRow*>()) candidates.append(r);
    for (verrin::VerrinPressable* p : candidates)
        if (p->label() == label) {
            p->activate();
            // Returns straight after the first match, as activating it may start closing the
            // popover.
            return true;
        }
    return false;
}

QRectF MessagePopover::hole() const
{
    // The lit area extends 4 pixels past the bubble on each side: 100 by 40 becomes 108 by 48. The
    // painted corner radius grows by the same 4.
    return m_content.anchor.adjusted(-4, -4, 4, 4);
}

void MessagePopover::setProgress(double progress, bool closing)
{
    const double scale = popoverScale(progress, closing);
    if (scale == m_scale) return;
    m_scale = scale;
    m_scaleEffect->setTransform(panelTransform());
    // The effect repaints the panel, but the shadows belong to this widget and need their own
    // update at the new scale.
    update();
}

QTransform MessagePopover::panelTransform() const
{
    if (m_scale == 1) return {};
    // The fixed point is the top corner on the bubble's side. For an outgoing message, a panel 360
    // wide at scale 0.8 keeps its right edge at 360 while its left edge moves to 72.
    const double x = m_content.outgoing ? m_panel->width() : 0;
    QTransform t;
    t.translate(x, 0);
    t.scale(m_scale, m_scale);
    t.translate(-x, 0);
    return t;
}

void MessagePopover::closeThen(std::function<void()> then)
{
    if (m_closing) return;
    // Set before the pop, so a second click during the closing animation neither pops another
    // route nor runs another action.
    m_closing = true;
    if (Navigator* navigator = Navigator::maybeOf(this)) navigator->pop();
    // The action runs even without a navigator, and after the pop, so anything it opens is not the
    // route being removed. It must carry its own data and not depend on this popover.
    if (then) then();
}

void MessagePopover::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath dim;
    dim.addRect(QRectF(rect()));
    QPainterPath lit;
    lit.addRoundedRect(hole(), m_radius + 4, m_radius + 4);
    // The scrim is one path with the hole cut out, filled with black at alpha 115 (0.45 * 255
    // rounded). Shadows go on top of it, and the child widgets paint over both.
    p.fillPath(dim.subtracted(lit), QColor(0, 0, 0, int(std::lround(0.45 * 255))));
    paintShadows(p);
}

void MessagePopover::paintShadows(QPainter& painter)
{
    if (m_panel->isHidden()) return;
    painter.save();
    painter.translate(m_panel->pos());
    // Combined with the translation already set, so the scaling happens in the panel's own
    // coordinates and the shadows stay attached to their surfaces.
    painter.setTransform(panelTransform(), true);
    const std::pair<QWidget*, const verrin::OuterShadowPainter*> surfaces[] = {{m_capsule, m_capsuleShadow.get()},
                                                                               {m_menu, m_menuShadow.get()}};
    for (const auto& [surface, shadow] : surfaces) {
        // A part that was not built, or whose look has not arrived, has a null pointer here.
        if (!surface || !shadow || shadow->isEmpty()) continue;
        painter.save();
        painter.translate(surface->pos());
        shadow->paint(painter, surface->size());
        painter.restore();
    }
    painter.restore();
}

void MessagePopover::mousePressEvent(QMouseEvent* event)
{
    // The lit bubble is only a hole in the paint: a press there closes too.
    if (!m_panel->isVisible() || !m_panel->geometry().contains(event->position().toPoint())) closeThen({});
    event->accept();
}

void MessagePopover::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

void MessagePopover::place()
{
    // The width leaves 16 pixels of the window free, up to 360: a window of 400 gives 360 and one
    // of 300 gives 284.
    const double width = std::min(double(window()->width()) - 16, 360.0);
    m_panel->setFixedWidth(int(std::max(0.0, width)));
    m_panel->layout()->activate();
    // heightForWidth() is negative when the layout does not trade height for width; the size
    // hint's height then stands in.
    const QSize panel(m_panel->width(), m_panel->heightForWidth(m_panel->width()) > 0
                                            ? m_panel->heightForWidth(m_panel->width())
                                            : m_panel->sizeHint().height());
    PopoverRoom room;
    room.area = size();
    // The anchor is taken in this widget's coordinates. A placement made during construction uses
    // a provisional size, and resizeEvent() repeats it.
    const QPointF at = popoverPlace(room, m_content.anchor, panel, m_content.outgoing);
    m_panel->setGeometry(QRect(at.toPoint(), panel));
    // The shadows reach past the panel: they are painted here, with the scrim.
    update();
}

Future<QVariant> showMessagePopover(QWidget* context, PopoverContent content)
{
    Navigator* navigator = Navigator::of(context);
    RouteOptions options;
    options.opaque = false;
    options.enterMs = 200;
    options.exitMs = 130;
    options.name = QStringLiteral("message-popover");
    options.transition = [](double value, bool, const QWidget*) {
        return RoutePose{QPointF(), std::clamp(value, 0.0, 1.0)};
    };
    // The builder passes its stored content as a constant, so the popover gets a copy and the
    // route keeps the original.
    auto* route = new Route([content = std::move(content)](QWidget* host) { return new MessagePopover(content, host); },
                            std::move(options));
    Future<QVariant> closed = navigator->push(route);
    // The page is asked for after the push, and the cast skips the wiring if it is not a popover.
    if (auto* popover = qobject_cast<MessagePopover*>(route->page())) {
        // Sets the starting scale at once, without waiting for the route's first movement.
        popover->setProgress(route->value(), false);
        // The popover is the connection's context, so Qt drops the connection when it is destroyed
        // and the captured pointer is not used afterwards.
        QObject::connect(route, &Route::moved, popover, [route, popover] {
            popover->setProgress(route->value(), route->status() == RouteStatus::reverse);
        });
    }
    return closed;
}

}  // namespace velan
