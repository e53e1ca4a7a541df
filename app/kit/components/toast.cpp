/*
 * Shows short messages as cards that spring in over a child widget and out again, with one card
 * current at a time. A message handed to the controller is queued on the provider, which later
 * hides whatever is visible, builds a card and appends it to the item list with its own spring. A
 * timer, a press on the card or one of its buttons starts the way out, and the item is deleted
 * once its spring rests at 0. The list is the shared state: its last item is the current toast,
 * and the items before it are on their way out.
 */
#include "components/toast.h"

#include "tokens/guard.h"
#include "tokens/names.h"
#include "tokens/view/theme.h"
#include "tokens/view/typography.h"

#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <cmath>
#include <stdexcept>

namespace verrin {
namespace {

// How far a toast sinks while hidden.
constexpr double kDrop = 12;

double hairline(const Tokens& tokens)
{
    return tokenOr<double>(1, [&] { return tokens.len(token::hairline); });
}

// The fallback style is empty and so has no font size, which is why 14 is filled in afterwards.
// The height is a multiple of the font size: restyle() turns 14 and 1.5 into a line of 21.
TextStyle cardText(const Tokens& tokens, const Color& color)
{
    TextStyle style = tokenOr<TextStyle>({}, [&] { return tokens.text(QStringLiteral("sm"), color, QStringLiteral("medium")); });
    if (style.fontSize <= 0) style.fontSize = 14;
    style.height = tokenOr<double>(1.5, [&] { return tokens.len(token::leadingMd); });
    return style;
}

// These names become part of token names in colorsOf(), so changing a string here changes which
// colours are looked up.
QString toneName(VerrinToastTone tone)
{
    switch (tone) {
    case VerrinToastTone::neutral: return QStringLiteral("neutral");
    case VerrinToastTone::info: return QStringLiteral("info");
    case VerrinToastTone::success: return QStringLiteral("success");
    case VerrinToastTone::warning: return QStringLiteral("warning");
    case VerrinToastTone::danger: return QStringLiteral("danger");
    }
    return QStringLiteral("neutral");
}

class CardAccessible : public QAccessibleWidget {
public:
    explicit CardAccessible(QWidget* card) : QAccessibleWidget(card, QAccessible::Notification) {}
};

// Returning null for other objects lets Qt go on to its other factories.
QAccessibleInterface* toastFactory(const QString&, QObject* object)
{
    if (auto* card = qobject_cast<VerrinToast*>(object)) return new CardAccessible(card);
    return nullptr;
}

void installToastAccessibility()
{
    // The static initialiser runs once per process, so the constructor of every card can call this
    // and the factory is still registered a single time.
    static const bool installed = [] {
        QAccessible::installFactory(toastFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

}  // namespace

// How long a toast stays before arm()'s timer dismisses it. Arm() takes a value of 0 or less as no
// timer at all, so such a tone would stay until pressed or replaced.
std::chrono::milliseconds toastDuration(VerrinToastTone tone)
{
    switch (tone) {
    case VerrinToastTone::success: return std::chrono::milliseconds(3500);
    case VerrinToastTone::danger: return std::chrono::milliseconds(7000);
    case VerrinToastTone::neutral:
    case VerrinToastTone::info:
    case VerrinToastTone::warning: return std::chrono::milliseconds(4500);
    }
    return std::chrono::milliseconds(4500);
}

// The cross is laid out on a 14 by 14 grid and scaled by the box's width alone, so the box should
// be square. The close button passes 12: the scale is 12/14, which makes the 1.75 pen 1.5 wide.
void paintToastCross(QPainter& painter, const QRectF& box, const QColor& color)
{
    const double scale = box.width() / 14;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.topLeft());
    painter.scale(scale, scale);
    QPen pen(color, 1.75);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.drawLine(QPointF(3, 3), QPointF(11, 11));
    painter.drawLine(QPointF(11, 3), QPointF(3, 11));
    painter.restore();
}

// The card's face: fill, inset layers and border; a press on it dismisses.
class ToastBody : public QWidget {
public:
    explicit ToastBody(VerrinToast* card) : QWidget(card), m_card(card) { setCursor(Qt::PointingHandCursor); }

protected:
    // Painted from the bottom up: fill, inset shadows, then the border over both. Tokens are read
    // on each paint, so an update() is enough to show a new theme.
    void paintEvent(QPaintEvent*) override
    {
        const auto tokens = componentTokens(this);
        const auto colors = VerrinToast::colorsOf(*tokens, m_card->tone());
        const double line = hairline(*tokens);
        const QRectF outer(rect());
        const double r = clampedRadius(tokenOr<double>(outer.height() / 2, [&] { return tokens->radius(QStringLiteral("full")); }),
                                       outer.size());
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(outer, r, r);
        painter.fillPath(shape, qcolorOf(colors.background));
        const QList<CssShadow> shadows =
            tokenOr<QList<CssShadow>>({}, [&] { return cssShadowsOf(*tokens, QStringLiteral("var(--verrin-shadow-4)")); });
        // The inset layers belong inside the border, so origin, size and radius all shrink by its
        // width. With a border of 1, a 200 by 40 card with radius 20 gets a 198 by 38 area at (1,
        // 1) with radius 19.
        const InsetShadowPainter inset(shadows, std::max(0.0, r - line));
        if (!inset.isEmpty()) {
            painter.save();
            painter.translate(line, line);
            inset.paint(painter, outer.adjusted(line, line, -line, -line).size());
            painter.restore();
        }
        QPainterPath ring;
        // Odd-even filling leaves out the area covered by both rounded rectangles, so just the
        // band between them is painted as the border.
        ring.setFillRule(Qt::OddEvenFill);
        ring.addRoundedRect(outer, r, r);
        const double inner = std::max(0.0, r - line);
        ring.addRoundedRect(outer.adjusted(line, line, -line, -line), inner, inner);
        painter.fillPath(ring, qcolorOf(colors.border));
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        // A press with another button clears the flag, so a left press followed by a right one no
        // longer counts as a click.
        m_pressed = event->button() == Qt::LeftButton;
        event->accept();
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        event->accept();
        if (!m_pressed || event->button() != Qt::LeftButton) return;
        m_pressed = false;
        // Letting go outside the card cancels the click.
        if (rect().contains(event->position().toPoint()) && m_card->m_onDismiss) {
            // Called through a copy because the callback may lead to the card's destruction, and
            // the member function object would go with it while still running.
            const auto onDismiss = m_card->m_onDismiss;
            onDismiss();
        }
    }

private:
    VerrinToast* m_card;
    bool m_pressed = false;
};

// The card

VerrinToast::VerrinToast(VerrinToastTone tone, QWidget* message, std::optional<VerrinToastAction> action,
                         std::function<void()> onDismiss, QWidget* parent)
    : VerrinOuterShadows({}, 0, nullptr, parent), m_tone(tone), m_message(message), m_onDismiss(std::move(onDismiss))
{
    installToastAccessibility();
    m_body = new ToastBody(this);
    layout()->addWidget(m_body);
    auto* row = new QHBoxLayout(m_body);
    row->setSpacing(0);
    if (message) {
        // A text view wraps within the room the buttons leave.
        if (auto* label = qobject_cast<QLabel*>(message)) label->setWordWrap(true);
        // QWidget::setParent() hides the widget, and enqueue() has hidden it before, so it has to
        // be shown explicitly.
        message->setParent(m_body);
        message->show();
        row->addWidget(message, 1);
    } else {
        // Something must sit at index 0 of the row: restyle() keeps that item and rebuilds all
        // those after it. The stretch also pushes the buttons to the right end.
        row->addStretch(1);
    }
    if (action) {
        auto* button = new VerrinPressable(m_body);
        m_action = button;
        button->setHaptic(HapticKind::light);
        button->setButton(true);
        button->setFocusable(true);
        const QString label = action->label;
        const auto onPress = action->onPress;
        QPointer<VerrinToast> self(this);
        // The action runs first and the toast is dismissed after it, so a toast raised by the
        // action, being queued, is not the one dismissed here.
        button->setOnPress([self, onPress]() {
            if (onPress) onPress();
            if (self && self->m_onDismiss) {
                const auto onDismiss = self->m_onDismiss;
                onDismiss();
            }
        });
        // This name is also what restyle() measures to set the button's width, while the face
        // draws the captured label. The two have to stay the same text.
        button->setAccessibleName(label);
        button->setFace([button, label](QPainter& painter, const QRectF& rect, const PressState& state) {
            const auto tokens = componentTokens(button);
            const Color accent = colorOr(*tokens, token::accentText);
            if (state.hovered) {
                const Color hover = tokenOr<Color>(Color{accent.red, accent.green, accent.blue, 0.12}, [&] {
                    return tokens->colorOf(QStringLiteral("color-mix(in oklab, currentColor 12%, transparent)"), accent);
                });
                const double r = clampedRadius(tokenOr<double>(6, [&] { return tokens->radius(QStringLiteral("sm")); }),
                                               rect.size());
                painter.setPen(Qt::NoPen);
                painter.setBrush(qcolorOf(hover));
                painter.drawRoundedRect(rect, r, r);
            }
            TextStyle style = cardText(*tokens, accent);
            style.fontWeight = 600;
            style.fontVariations = {{QStringLiteral("wght"), 650}};
            painter.setFont(fontOf(style));
            painter.setPen(qcolorOf(accent));
            painter.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, label);
        });
        auto* ring = new VerrinFocusRing(button);
        connect(button, &VerrinPressable::pressStateChanged, ring,
                [button, ring]() { ring->setRingVisible(button->pressState().focused); });
    }
    auto* close = new VerrinPressable(m_body);
    m_close = close;
    close->setHaptic(HapticKind::light);
    close->setLabel(QStringLiteral("Dismiss"));
    close->setButton(true);
    close->setFocusable(true);
    QPointer<VerrinToast> self(this);
    close->setOnPress([self]() {
        if (self && self->m_onDismiss) {
            const auto onDismiss = self->m_onDismiss;
            onDismiss();
        }
    });
    // The face looks up the tone's text colour on each paint and shows it at 60% of its alpha
    // until the button is hovered or focused. The 12 by 12 cross is centred, so in a 20 by 20
    // button it spans 4 to 16.
    close->setFace([this, close](QPainter& painter, const QRectF& rect, const PressState& state) {
        const auto tokens = componentTokens(close);
        const Color text = colorsOf(*tokens, m_tone).text;
        QColor color = qcolorOf(text);
        color.setAlphaF(color.alphaF() * ((state.hovered || state.focused) ? 1.0 : 0.6));
        const QRectF cross(rect.center() - QPointF(6, 6), QSizeF(12, 12));
        paintToastCross(painter, cross, color);
    });
    auto* closeRing = new VerrinFocusRing(close);
    connect(close, &VerrinPressable::pressStateChanged, closeRing,
            [close, closeRing]() { closeRing->setRingVisible(close->pressState().focused); });
    // Has to come last: it puts both buttons into the row and uses the body, its layout and
    // m_close without checking them.
    restyle();
}

// Climbs from the widget itself, preferring an opener to the parent at each step, so a widget in a
// separate popup can still reach the provider of what opened it. Throws when the climb ends
// without a provider, which includes a null widget.
VerrinToastController VerrinToast::of(QWidget* widget)
{
    for (QWidget* w = widget; w;) {
        if (auto* provider = qobject_cast<VerrinToastProvider*>(w)) return provider->controller();
        QWidget* opener = openerOf(w);
        w = opener ? opener : w->parentWidget();
    }
    throw std::logic_error("VerrinToast.of must be used within a VerrinToastProvider");
}

VerrinToast::Colors VerrinToast::colorsOf(const Tokens& tokens, VerrinToastTone tone)
{
    if (tone == VerrinToastTone::neutral) {
        return {colorOr(tokens, token::surfaceRaised),
                colorOr(tokens, token::borderSubtle),
                colorOr(tokens, token::text)};
    }
    // The tone's name is set between a fixed prefix and suffix: warning reads verrin-warning-soft,
    // verrin-warning-border and verrin-warning-text.
    const QString base = QStringLiteral("verrin-") + toneName(tone);
    return {colorOr(tokens, TokenName(base + QStringLiteral("-soft"))),
            colorOr(tokens, TokenName(base + QStringLiteral("-border"))),
            colorOr(tokens, TokenName(base + QStringLiteral("-text")))};
}

// The width is what the row would need on one line, capped at 28rem. With the fallback sizes,
// margins of 17 each, a gap of 20 and a close button of 20 add 74 to the message: a text of 300
// gives 374, while one of 500 would give 574 and is cut to 448, where it wraps.
QSize VerrinToast::sizeHint() const
{
    const auto tokens = componentTokens(const_cast<VerrinToast*>(this));
    const double most = tokenOr<double>(448, [&] { return tokens->lenOf(QStringLiteral("28rem")); });
    auto* row = m_body->layout();
    const QMargins margins = row->contentsMargins();
    double width = margins.left() + margins.right();
    // A wrapping label is as wide as its text on one line, like any other text view.
    if (auto* label = qobject_cast<QLabel*>(m_message.data()); label && label->wordWrap()) {
        width += std::ceil(QFontMetricsF(label->font()).horizontalAdvance(label->text()));
    } else if (m_message) {
        width += m_message->sizeHint().width();
    }
    for (int i = 0; i < row->count(); ++i) {
        QLayoutItem* item = row->itemAt(i);
        // The message was measured above. A wrapping label's own hint would be narrower than its
        // text on one line.
        if (item->widget() == m_message) continue;
        width += item->sizeHint().width();
    }
    QSize hint = VerrinOuterShadows::sizeHint();
    hint.setWidth(int(std::ceil(std::min(width, most))));
    return hint;
}

bool VerrinToast::event(QEvent* event)
{
    if (event->type() == tokensChangedEvent()) {
        restyle();
        return true;
    }
    // A new parent can bring other tokens with it. Unlike the token change above, this event still
    // goes on to the base class.
    if (event->type() == QEvent::ParentChange) restyle();
    return VerrinOuterShadows::event(event);
}

// Applies tokens to everything that is not painted afresh from them: margins, gaps, fonts, fixed
// sizes, focus rings and shadows. It can run any number of times, since the row after its first
// item is rebuilt on each call.
void VerrinToast::restyle()
{
    const auto tokens = componentTokens(this);
    const Tokens& t = *tokens;
    const Colors colors = colorsOf(t, m_tone);
    const double line = hairline(t);
    const double s1 = spaceOr(t, 1, 4), s2 = spaceOr(t, 2, 8), s3 = spaceOr(t, 3, 12), s4 = spaceOr(t, 4, 16);
    auto* row = static_cast<QHBoxLayout*>(m_body->layout());
    // The border is painted inside the body, so its width is added to the padding. With the
    // fallbacks that is 1 + 16 = 17 at the sides and 1 + 8 = 9 above and below.
    row->setContentsMargins(int(std::ceil(line + s4)), int(std::ceil(line + s2)), int(std::ceil(line + s4)),
                            int(std::ceil(line + s2)));
    // Rebuild the spacing: the gap between items plus the extra room before each button.
    while (row->count() > 1) {
        delete row->takeAt(1);  // a widget's item only: the widget stays a child of the body
    }
    if (m_action) {
        row->addSpacing(int(std::round(s3 + s1)));
        row->addWidget(m_action, 0, Qt::AlignVCenter);
    }
    row->addSpacing(int(std::round(s3 + s2)));
    row->addWidget(m_close, 0, Qt::AlignVCenter);

    const TextStyle text = cardText(t, colors.text);
    const QFont font = fontOf(text);
    // Font and palette are set on the body so that the message inherits them, except where it has
    // set its own.
    m_body->setFont(font);
    QPalette palette = m_body->palette();
    palette.setColor(QPalette::WindowText, qcolorOf(colors.text));
    palette.setColor(QPalette::Text, qcolorOf(colors.text));
    m_body->setPalette(palette);

    const int square = int(std::round(tokenOr<double>(20, [&] { return t.lenOf(QStringLiteral("1.25rem")); })));
    m_close->setFixedSize(square, square);
    for (QObject* child : m_body->children()) {
        auto* ring = qobject_cast<VerrinFocusRing*>(child);
        if (!ring) continue;
        if (ring->target() == m_close) ring->setStyle({std::nullopt, line / 2 + 1, line, colors.text});
        if (ring->target() == m_action) {
            const double r = tokenOr<double>(6, [&] { return t.radius(QStringLiteral("sm")); });
            ring->setStyle({r, -1, 2, std::nullopt});
        }
    }
    if (m_action) {
        TextStyle style = text;
        style.fontWeight = 600;
        const QFontMetricsF metrics(fontOf(style));
        const QString label = m_action->accessibleName();
        const double lineHeight = text.fontSize * text.height.value_or(1.5);
        // With a font size of 14 and a height of 1.5, the button is 21 + 2 * 4 = 29 high, and as
        // wide as its label plus 8 on each side.
        m_action->setFixedSize(int(std::ceil(metrics.horizontalAdvance(label) + 2 * s2)),
                               int(std::ceil(lineHeight + 2 * s1)));
    }
    const double radius = tokenOr<double>(9999, [&] { return t.radius(QStringLiteral("full")); });
    setShadows(tokenOr<QList<CssShadow>>({}, [&] { return cssShadowsOf(t, QStringLiteral("var(--verrin-shadow-4)")); }),
               radius);
    // The provider places its cards again on the layout request this leads to, which is how a
    // changed size hint reaches the card's geometry.
    updateGeometry();
    m_body->update();
}

// The provider

// One toast in the provider's list and the spring that brings its card in and out.
class ToastItem {
public:
    ToastItem(VerrinToastProvider* provider, int id, VerrinToastTone tone, VerrinToast* card)
        : id(id), tone(tone), card(card), m_provider(provider)
    {
        // The card starts fully transparent, so nothing flashes up before the first frame. Its
        // outer shadow has an opacity of its own, which has to be kept in step with the effect.
        auto* fade = new QGraphicsOpacityEffect(card);
        fade->setOpacity(0);
        card->setGraphicsEffect(fade);
        card->setShadowOpacity(0);
        motion.setOnFrame([this]() { frame(); });
    }

    // The card is also a child of the provider and may be gone already. The pointer is then null
    // and the delete does nothing.
    ~ToastItem() { delete card.data(); }

    void animateTo(double target)
    {
        const auto tokens = componentTokens(m_provider);
        // Cleared before the motion is touched, so a frame reported from inside jumpTo() or
        // animateTo() does not count as an arrival. The branches that end at once call settled()
        // themselves.
        m_running = false;
        if (tokens->disableAnimations()) {
            motion.jumpTo(target);
            apply();
            settled();
            return;
        }
        motion.animateTo(target, kToastTolerance);
        m_running = motion.isAnimating();
        // A motion already at its target brings no further frames, so the end has to be handled
        // here. Otherwise a toast hidden before it had moved would stay in the list.
        if (!m_running) {
            apply();
            settled();
        }
    }

    void hide()
    {
        // Set before the animation starts, because settled() may run within animateTo() and
        // reports the item as gone only when it is no longer visible.
        visible = false;
        if (card) {
            // A card on its way out takes no presses.
            card->setAttribute(Qt::WA_TransparentForMouseEvents, true);
            card->setEnabled(false);
        }
        animateTo(0);
    }

    void apply()
    {
        if (!card) return;
        // A spring can overshoot, so opacity is clamped, while place() uses the raw value. At 1.05
        // the card is fully opaque and sits 0.6 above its resting place.
        const double opacity = std::clamp(motion.value(), 0.0, 1.0);
        if (auto* fade = qobject_cast<QGraphicsOpacityEffect*>(card->graphicsEffect())) {
            fade->setOpacity(opacity);
            // At full opacity the effect is switched off, so a card at rest is painted directly.
            fade->setEnabled(opacity < 1);
        }
        card->setShadowOpacity(opacity);
        m_provider->place(this);
    }

    const int id;
    const VerrinToastTone tone;
    bool visible = true;
    QPointer<VerrinToast> card;
    SpringMotion motion{0};

private:
    void frame()
    {
        apply();
        if (!m_running || motion.isAnimating()) return;
        m_running = false;
        settled();
    }

    // At rest: a hidden card reports itself gone after this frame.
    void settled()
    {
        // An exact comparison: removal depends on the motion ending on 0 itself and not merely
        // near it.
        if (visible || motion.value() != 0) return;
        QPointer<VerrinToastProvider> provider = m_provider;
        const int which = id;
        // Queued because removeEntry() deletes this item together with its motion, and this may be
        // running inside that motion's frame callback. The id is passed instead of the item, which
        // could be gone by then.
        QMetaObject::invokeMethod(
            provider, [provider, which]() { if (provider) provider->removeEntry(which); }, Qt::QueuedConnection);
    }

    VerrinToastProvider* m_provider;
    bool m_running = false;
};

void VerrinToastController::toast(QWidget* message, VerrinToastTone tone, std::optional<VerrinToastAction> action) const
{
    if (!m_provider) {
        // The toast owns its message; with nowhere to show it, it goes.
        delete message;
        return;
    }
    m_provider->enqueue({tone, message, std::move(action)});
}

VerrinToastProvider::VerrinToastProvider(QWidget* child, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_timer.setSingleShot(true);
    connect(&m_timer, &velan::Timer::timeout, this, [this]() {
        // The id is compared so that a timeout meant for an earlier toast cannot dismiss the one
        // that has replaced it.
        if (!m_items.isEmpty() && m_items.last()->visible && m_items.last()->id == m_armedFor) dismiss();
    });
    setChild(child);
}

VerrinToastProvider::~VerrinToastProvider()
{
    m_timer.stop();
    // Items are not QObjects, so no parent deletes them. This runs while the provider is still
    // whole, and each item takes its card along.
    qDeleteAll(m_items);
    m_items.clear();
}

void VerrinToastProvider::setChild(QWidget* child)
{
    if (child == m_child) return;
    if (m_child) {
        layout()->removeWidget(m_child);
        // The old child is released, not deleted, and is left without a parent for the caller to
        // deal with.
        m_child->setParent(nullptr);
    }
    m_child = child;
    if (child) {
        static_cast<QVBoxLayout*>(layout())->addWidget(child);
        // A newly added child is stacked above its siblings and would cover the toasts, so the
        // cards are raised over it again.
        for (ToastItem* item : std::as_const(m_items)) {
            if (item->card) item->card->raise();
        }
    }
}

// Oldest first, including toasts that are still on their way out, which have visible set to false.
QList<VerrinToastProvider::Entry> VerrinToastProvider::entries() const
{
    QList<Entry> out;
    for (const ToastItem* item : m_items) out.append({item->id, item->tone, item->visible});
    return out;
}

VerrinToast* VerrinToastProvider::card(int id) const
{
    for (const ToastItem* item : m_items) {
        if (item->id == id) return item->card;
    }
    return nullptr;
}

// Null as soon as the last toast starts to leave, although its card can still be on screen.
// Looking at the last item is enough because showNow() hides the others before it appends.
VerrinToast* VerrinToastProvider::currentCard() const
{
    if (m_items.isEmpty() || !m_items.last()->visible) return nullptr;
    return m_items.last()->card;
}

double VerrinToastProvider::animationValue(int id) const
{
    for (const ToastItem* item : m_items) {
        if (item->id == id) return item->motion.value();
    }
    return 0;
}

void VerrinToastProvider::enqueue(Pending pending)
{
    // Parked here until shown, so it goes with the provider if that comes first.
    if (pending.message) {
        // Hidden before it becomes a child, so the bare message does not show up in the provider
        // while it waits.
        pending.message->hide();
        pending.message->setParent(this);
    }
    // Calls are shown in the order they were made, on a later pass of the event loop. Two toasts
    // from one handler both get a card, and the second one sends the first out at once.
    QMetaObject::invokeMethod(
        this, [this, pending]() { showNow(pending); }, Qt::QueuedConnection);
}

void VerrinToastProvider::showNow(const Pending& pending)
{
    const int id = ++m_counter;
    // Hiding comes before appending, which keeps the rule that no item but the last is visible.
    // The cards sent out stay in the list until their springs have settled.
    for (ToastItem* item : std::as_const(m_items)) {
        if (item->visible) item->hide();
    }
    QPointer<VerrinToastProvider> self(this);
    auto* card = new VerrinToast(pending.tone, pending.message, pending.action,
                                 [self]() { if (self) self->dismiss(); }, this);
    auto* item = new ToastItem(this, id, pending.tone, card);
    m_items.append(item);
    card->show();
    card->raise();
    item->animateTo(1);
    // Gives the card its geometry now, without waiting for the spring's first frame.
    place(item);
    // Must follow the append, since arm() reads the tone and id of the last item.
    arm();
    if (QAccessible::isActive()) {
        QAccessibleEvent event(card, QAccessible::Alert);
        QAccessible::updateAccessibility(&event);
    }
}

void VerrinToastProvider::arm()
{
    m_timer.stop();
    // 0 stands for no toast being timed.
    m_armedFor = 0;
    if (m_items.isEmpty() || !m_items.last()->visible) return;
    const ToastItem* current = m_items.last();
    const qint64 ms = toastDuration(current->tone).count();
    if (ms <= 0) return;
    m_armedFor = current->id;
    m_timer.start(ms);
}

// Acts on the newest toast whichever card asked for it, which is one reason why hide() stops
// outgoing cards from taking presses. A second call during the way out does nothing.
void VerrinToastProvider::dismiss()
{
    m_timer.stop();
    m_armedFor = 0;
    if (m_items.isEmpty() || !m_items.last()->visible) return;
    m_items.last()->hide();
}

void VerrinToastProvider::removeEntry(int id)
{
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        ToastItem* item = m_items[i];
        if (item->id != id) continue;
        // A toast that is still showing is left in place, and an id no longer in the list is
        // ignored.
        if (item->visible) return;
        // Taken out of the list before it is deleted, so nothing that runs during the deletion
        // finds a dangling item there.
        m_items.removeAt(i);
        delete item;
        return;
    }
}

// Centres the card near the bottom edge. In a 400 by 600 provider with a side of 16 and a bottom
// of 24, a 300 by 40 card has 368 of room, so x is 16 + 34 = 50 and y is 600 - 24 - 40 = 536.
// While hidden it sits 12 lower, at 548, and halfway through the spring at 542.
void VerrinToastProvider::place(ToastItem* item)
{
    VerrinToast* card = item->card;
    if (!card) return;
    const auto tokens = componentTokens(this);
    const double side = spaceOr(*tokens, 4, 16);
    const double bottom = spaceOr(*tokens, 6, 24)
        + tokenOr<double>(0, [&] { return tokens->lenOf(QStringLiteral("env(safe-area-inset-bottom, 0px)")); });
    const double room = std::max(0.0, width() - 2 * side);
    const int w = int(std::min(double(card->sizeHint().width()), room));
    // The height depends on the final width, as a narrower card wraps its text onto more lines. A
    // negative answer means there is no such height, and the size hint is used.
    int h = card->hasHeightForWidth() ? card->heightForWidth(w) : -1;
    if (h < 0) h = card->sizeHint().height();
    const double drop = tokens->disableAnimations() ? 0 : (1 - item->motion.value()) * kDrop;
    const double x = side + (room - w) / 2;
    const double y = height() - bottom - h + drop;
    card->setGeometry(QRect(int(std::lround(x)), int(std::lround(y)), w, h));
}

void VerrinToastProvider::placeAll()
{
    for (ToastItem* item : std::as_const(m_items)) place(item);
}

void VerrinToastProvider::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeAll();
}

bool VerrinToastProvider::event(QEvent* event)
{
    // The base class goes first so that the child is laid out as usual. The cards are not part of
    // that layout and have to be placed by hand.
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::LayoutRequest || event->type() == tokensChangedEvent()) placeAll();
    return handled;
}

}  // namespace verrin
