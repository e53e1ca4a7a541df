/*
 * Plays one screen effect at a time over a page, from a picture of that page and a motion running
 * from 0 to 1. play() chooses the art and calls start(), which sets up the painter and the motion;
 * frame() then asks for a repaint at each step and calls finish() at the end. A set m_effect marks
 * a run as going. Art that arrives late carries the m_plays number it was asked under, so it
 * cannot land in a later run.
 */
#include "chat/effect_layer.h"

#include "chat/chat_log.h"
#include "settings/kit/settings_styles.h"
#include "shell/token_names.h"
#include "tokens/view/theme.h"
#include "velan/clock.h"
#include "velan/own_pools.h"

#include <QApplication>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <QPainter>
#include <QPointer>
#include <QtMath>

#include <algorithm>
#include <exception>

namespace velan {

namespace {

// After input reaches the page, its picture is taken on every frame for this
// long, so scrolling and what it sets moving show through the effect.
constexpr qint64 kLayerLiveMs = 400;

// Tells grabBackdrop() where to stop climbing: nothing under such a widget can show through it.
bool layerPaintsItsArea(const QWidget* widget)
{
    return widget->isWindow() || widget->autoFillBackground() || widget->testAttribute(Qt::WA_OpaquePaintEvent);
}

bool layerIsInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::Wheel:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::TouchUpdate: return true;
    default: return false;
    }
}

}  // namespace

EffectLayer::EffectLayer(QWidget* parent, EffectAssets* assets)
    : QWidget(parent), m_assets(assets ? assets : &EffectAssets::instance())
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
    if (parent) {
        setGeometry(parent->rect());
        // This filter stays for the layer's life to follow the page's size; the one on the
        // application is there only during a run.
        parent->installEventFilter(this);
    }
    m_run.setOnFrame([this]() { frame(); });
    // Which effects have full-screen pictures is known before the first play, as a rule.
    m_assets->manifest();
}

EffectLayer::~EffectLayer()
{
    // The layer may be destroyed in mid-run with its application filter still installed. qApp is
    // null once the application object is gone.
    if (qApp) qApp->removeEventFilter(this);
}

EffectLayer* EffectLayer::of(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* layer = qobject_cast<EffectLayer*>(const_cast<QWidget*>(w))) return layer;
        // Only direct children count, since a deeper search from a high ancestor could find the
        // layer of some unrelated page.
        if (auto* layer = w->findChild<EffectLayer*>(QString(), Qt::FindDirectChildrenOnly)) return layer;
    }
    return nullptr;
}

EffectLayer::Art EffectLayer::art() const
{
    if (!m_effect) return Art::nothing;
    if (m_picture) return Art::picture;
    // A run whose picture is still being decoded reports painted, because play() starts it without
    // sprites.
    return m_painter && m_painter->sprites() ? Art::sprites : Art::painted;
}

verrin::TextStyle EffectLayer::styleOf(const std::shared_ptr<const verrin::Tokens>& tokens) const
{
    if (m_style) return *m_style;
    verrin::TextStyle fallback;
    fallback.fontSize = 26;
    if (!tokens) return fallback;
    // A failing token lookup costs only the styling: the effect still plays, with the fallback
    // text.
    try {
        PageTextOptions options;
        options.color = tokens->color(token::ink);
        return pageText(*tokens, 26, options);
    } catch (const std::exception& error) {
        qCWarning(lcChat) << "effect layer text style:" << error.what();
        return fallback;
    }
}

void EffectLayer::play(ScreenEffect effect, const QString& text)
{
    const std::shared_ptr<const verrin::Tokens> tokens = verrin::VerrinTheme::maybeOf(this);
    if (tokens && tokens->disableAnimations()) return;
    // If one play takes ticket 1 and the next takes 2, art arriving for ticket 1 is dropped.
    // finish() leaves the number alone, so the callbacks also check that a run is still going.
    const int ticket = ++m_plays;
    QPointer<EffectLayer> self(this);

    // A full-screen picture is the whole effect; its sprites are not needed.
    const std::optional<QSet<QString>>& pictures = m_assets->pictures();
    // Until the asset list has been read, pictures() is empty and the run takes the sprite path,
    // even for an effect that has a picture.
    if (pictures && pictures->contains(effectPicturePath(effect))) {
        start(effect, text, nullptr, tokens);
        const Future<EffectPicturePtr> picture = m_assets->picture(effect);
        picture.onReady([self, picture, ticket]() {
            if (!self || self->m_plays != ticket || !self->m_effect || !picture.peek()) return;
            self->m_picture = picture.peek();
            // The picture's time counts from its arrival, so it opens on its first frame although
            // the run has moved on. The run is not made longer for it.
            self->m_pictureStart = Clock::current().elapsedMs();
            self->update();
        });
        return;
    }

    const Future<EffectSpritesPtr> sprites = m_assets->sprites(effect);
    // Sprites already decoded go in from the first frame, which avoids a change of art in mid-run.
    if (sprites.isReady()) {
        start(effect, text, sprites.peek(), tokens);
        return;
    }
    start(effect, text, nullptr, tokens);
    sprites.onReady([self, sprites, ticket]() {
        if (!self || self->m_plays != ticket || !self->m_painter) return;
        self->m_painter->setSprites(sprites.peek());
        self->update();
    });
}

void EffectLayer::start(ScreenEffect effect, const QString& text, EffectSpritesPtr sprites,
                        std::shared_ptr<const verrin::Tokens> tokens)
{
    m_effect = effect;
    // The low 16 bits of the time in microseconds: each run scatters anew.
    m_seed = quint16((Clock::current().nowMs() * 1000) & 0xFFFF);
    m_painter.emplace(effect, m_seed, std::move(sprites), styleOf(tokens), text);
    m_picture.reset();
    drawGlyphsAhead();
    if (parentWidget()) setGeometry(parentWidget()->rect());
    raise();
    // A run that replaces another finds the layer shown and keeps its backdrop and application
    // filter. For a new one the page is taken before show(), and the filter is installed once.
    if (isHidden()) {
        m_backdrop = grabBackdrop();
        // Marked opaque, the layer spares Qt from painting the page below it on each frame. That
        // holds only while a backdrop fills the layer, so the flag follows whether there is one.
        setAttribute(Qt::WA_OpaquePaintEvent, !m_backdrop.isNull());
        qApp->installEventFilter(this);
        show();
    }
    m_run.jumpTo(0);
    m_run.animateTo(1, verrin::MotionTiming{std::chrono::duration_cast<std::chrono::microseconds>(
                                                effectDuration(effect)),
                                            verrin::Curve()});
    update();
}

void EffectLayer::drawGlyphsAhead()
{
    // Emoji and the echo's sign are drawn on a worker while the first frames,
    // which show little, are painted; a frame that needs one before then draws it.
    const QList<EffectPainter::GlyphOrder> orders = m_painter->glyphsToDraw(devicePixelRatioF());
    if (orders.isEmpty()) return;
    auto* watcher = new QFutureWatcher<QList<EffectPainter::DrawnGlyph>>(this);
    // The glyphs go to a static store and not to this run's painter, so they are kept even if the
    // run has been replaced meanwhile. The worker itself gets only a copy of the orders.
    connect(watcher, &QFutureWatcherBase::finished, this, [watcher]() {
        EffectPainter::keepGlyphs(watcher->result());
        watcher->deleteLater();
    });
    watcher->setFuture(QtConcurrent::run(&ownPool(OwnPool::media), [orders]() {
        QList<EffectPainter::DrawnGlyph> drawn;
        for (const EffectPainter::GlyphOrder& order : orders) drawn.append(EffectPainter::drawGlyph(order));
        return drawn;
    }));
}

void EffectLayer::frame()
{
    if (!m_effect) return;
    // Both are asked, since a motion at rest below 1 has not completed its run.
    if (!m_run.isAnimating() && m_run.value() >= 1) {
        finish();
        return;
    }
    if (Clock::current().elapsedMs() < m_liveUntil) refreshBackdrop();
    update();
}

void EffectLayer::finish()
{
    // Each step can be repeated with no run going, so a second call does no harm.
    m_effect.reset();
    m_painter.reset();
    m_picture.reset();
    qApp->removeEventFilter(this);
    hide();
    // Frees a pixmap as large as the page while the layer is idle.
    m_backdrop = QPixmap();
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void EffectLayer::refreshBackdrop()
{
    if (!m_effect) return;
    m_backdrop = grabBackdrop();
    setAttribute(Qt::WA_OpaquePaintEvent, !m_backdrop.isNull());
    update();
}

QPixmap EffectLayer::grabBackdrop()
{
    QWidget* host = parentWidget();
    if (!host || size().isEmpty()) return {};
    const qreal ratio = devicePixelRatioF();
    // Rounded up so the last partial pixel is covered: a width of 101 at ratio 1.5 is 151.5 and
    // gets 152 device pixels.
    QPixmap shot(QSize(qCeil(width() * ratio), qCeil(height() * ratio)));
    shot.setDevicePixelRatio(ratio);
    shot.fill(Qt::transparent);

    // The layer paints nothing and hides nothing while the page is drawn.
    m_grabbing = true;
    // The flag is cleared for the grab because Qt may skip painting what an opaque child covers,
    // which would leave holes in the picture. It is restored below.
    const bool opaque = testAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    {
        QPainter painter(&shot);
        // What the widgets above the page paint under it, from the nearest one
        // that paints its whole area; their other children are not under it.
        QList<QWidget*> under;
        // Climbs until a widget that paints its whole area is included. With a see-through page in
        // a see-through card in a window, `under` becomes window, card: the outermost is drawn
        // first. It stays empty when the page itself is opaque.
        for (QWidget* w = host; !layerPaintsItsArea(w) && w->parentWidget();) {
            w = w->parentWidget();
            under.prepend(w);
        }
        // The layer's rectangle is mapped into each ancestor, so only the part behind the layer is
        // drawn, and it lands at the picture's origin.
        for (QWidget* w : under)
            w->render(&painter, QPoint(), QRegion(QRect(mapTo(w, QPoint()), size())), QWidget::DrawWindowBackground);
        // The page is drawn with its children, this layer among them, which is why paintEvent()
        // returns at once while m_grabbing is set.
        host->render(&painter, QPoint(), QRegion(geometry()), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
    setAttribute(Qt::WA_OpaquePaintEvent, opaque);
    m_grabbing = false;
    return shot;
}

bool EffectLayer::event(QEvent* event)
{
    // The desktop asked for animations to stop: the run ends where it is.
    if (event->type() == verrin::tokensChangedEvent() && m_effect) {
        const auto tokens = verrin::VerrinTheme::maybeOf(this);
        if (tokens && tokens->disableAnimations()) {
            // Leaves progress() at 1, as after a run that ended by itself.
            m_run.jumpTo(1);
            finish();
        }
    }
    return QWidget::event(event);
}

bool EffectLayer::eventFilter(QObject* watched, QEvent* event)
{
    QWidget* host = parentWidget();
    if (watched == host && event->type() == QEvent::Resize) {
        setGeometry(host->rect());
        if (m_effect) refreshBackdrop();
    } else if (m_effect && host && layerIsInput(event->type())) {
        auto* widget = qobject_cast<QWidget*>(watched);
        // Input elsewhere in the application, outside the page's own children, does not cause new
        // grabs. Here only the deadline moves: input at 1000 ms sets it to 1400, and frame() does
        // the grabbing.
        if (widget && widget != this && host->isAncestorOf(widget))
            m_liveUntil = Clock::current().elapsedMs() + kLayerLiveMs;
    }
    // The base returns false, so the event still reaches its target.
    return QWidget::eventFilter(watched, event);
}

void EffectLayer::paintEvent(QPaintEvent*)
{
    if (m_grabbing || !m_effect) return;
    QPainter painter(this);
    if (!m_backdrop.isNull()) {
        // Source mode replaces the old pixels, alpha included. Blending would let the previous
        // frame show through where the backdrop is transparent.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawPixmap(0, 0, m_backdrop);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    paintEffect(painter);
}

void EffectLayer::paintEffect(QPainter& painter)
{
    const double t = m_run.value();
    if (m_picture) {
        // Covers the layer, cropping what overflows; fades over the last 12 % of the run.
        const QImage& image = m_picture->frameAt(Clock::current().elapsedMs() - m_pictureStart);
        // Also keeps the divisions below from a zero width or height.
        if (image.isNull()) return;
        const QSizeF picture = image.size();
        // The larger ratio makes the picture cover both directions. A 400 by 400 picture on an 800
        // by 600 layer is scaled by 2 to 800 by 800 and starts at y = -100, losing 100 at the top
        // and the bottom.
        const double scale = std::max(width() / picture.width(), height() / picture.height());
        const QSizeF shown = picture * scale;
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setOpacity(effectFade(t));
        painter.drawImage(QRectF(QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown),
                          image);
        painter.restore();
        return;
    }
    if (m_painter) m_painter->paint(painter, size(), t);
}

}  // namespace velan
