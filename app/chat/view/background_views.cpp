/*
 * Paints chat backgrounds and the settings widgets that show and choose them. A view hands its
 * background to a BackgroundPainter, whose `paint` draws a gradient at once or asks a shared list
 * of decoded pictures for one of the right size; a late picture comes back through `changed`,
 * which repaints the view. The preview lays out its sample thread in one function that sizing and
 * painting both use, and keeps the finished image under a key. The swatches report a press and
 * leave it to the caller to hand the choice back through `setSelected`.
 */
#include "chat/view/background_views.h"

#include "chat/background_pictures.h"
#include "chat/chat_log.h"
#include "chat/view/thread_look.h"
#include "components/pressable.h"
#include "core/app_state.h"
#include "motion/motion.h"
#include "settings/kit/settings_styles.h"
#include "shell/art/app_icon.h"
#include "shell/art/icons.h"
#include "shell/token_names.h"
#include "shell/ui/common/avatar.h"
#include "shell/ui/common/scope.h"
#include "tokens/names.h"
#include "tokens/tokens.h"
#include "tokens/view/typography.h"
#include "velan/future.h"
#include "velan/own_pools.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QFutureWatcher>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QResizeEvent>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>

namespace velan {

namespace {

const QString kPreviewHeading = QStringLiteral("Today");
// The sample thread: the other side, me, the other side.
const std::pair<const char*, bool> kPreviewLines[] = {
    {"Are we still on for tonight?", false},
    {"Yes! See you at 7", true},
    {"Perfect \U0001F389", false},
};

std::shared_ptr<const verrin::Tokens> backgroundTokens(QWidget* widget)
{
    return verrin::componentTokens(widget);
}

QColor backgroundColor(const verrin::Tokens& tokens, const verrin::TokenName& name)
{
    return verrin::qcolorOf(tokens.color(name));
}

// Draws `image` scaled to cover `area`, cutting what overflows evenly.
void backgroundCover(QPainter& painter, const QImage& image, const QRectF& area)
{
    if (image.isNull() || area.isEmpty()) return;
    // The larger ratio covers both sides. A 400x300 image in a 200x200 area gives max(0.5, 0.667)
    // = 0.667, so 300x300 of the image is shown, starting at x = 50 and y = 0.
    const double scale = std::max(area.width() / image.width(), area.height() / image.height());
    const QSizeF shown(area.width() / scale, area.height() / scale);
    const QRectF source((image.width() - shown.width()) / 2, (image.height() - shown.height()) / 2, shown.width(),
                        shown.height());
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(area, image, source);
    painter.restore();
}

// Finds the preferences above a widget without requiring them.
AppState* backgroundState(QWidget* widget)
{
    // Walks up the parents looking for an AppScope first, so a widget that stands outside one gets
    // null instead of a failed lookup.
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (qobject_cast<AppScope*>(w)) return &AppState::of(widget);
    }
    return nullptr;
}

QFont backgroundFont(const verrin::Tokens& tokens, const QString& size, const QString& weight)
{
    PageTextOptions options;
    options.weight = weight;
    return verrin::fontOf(pageText(tokens, tokens.fontSize(size), options));
}

// Background pictures decoded for a size, shared by every view: each is read
// and decoded once, on a worker, never while painting; the newest few stay.
struct BackgroundDecode {
    QString path;
    QSize cover;
    Future<QImage> image;
};
constexpr qsizetype kBackgroundDecodesKept = 6;

// Answers with a future that views asking for the same file and size share, even while the decode
// is still running. The list has no lock, so calls must come from a single thread.
Future<QImage> backgroundDecoded(const QString& path, const QSize& cover)
{
    static QList<BackgroundDecode> held;
    for (qsizetype i = 0; i < held.size(); ++i) {
        if (held[i].path != path || held[i].cover != cover) continue;
        // Moving a hit to the end keeps the list in order of last use, so the entry dropped from
        // the front is the one unused for longest.
        const BackgroundDecode hit = held.takeAt(i);
        held.append(hit);
        return hit.image;
    }
    Completer<QImage> done;
    // A refused path is answered at once with a null image and never enters the list, so nothing
    // is read for it.
    if (!BackgroundPictures::instance().allows(path)) {
        qCInfo(lcChat) << "A picture background outside the background folder was not read";
        done.complete(QImage());
        return done.future();
    }
    // Owned by the application, not by the view that asked, so the decode finishes for other views
    // even when that one goes away. It deletes itself once it has its result.
    auto* watcher = new QFutureWatcher<QImage>(QCoreApplication::instance());
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, done, path, cover]() mutable {
        QImage image = watcher->result();
        watcher->deleteLater();
        // One that cannot be drawn is tried again by the next view that asks.
        if (image.isNull())
            held.removeIf([&](const BackgroundDecode& d) { return d.path == path && d.cover == cover; });
        // Completed after the failed entry has left the list, so a listener that asks again from
        // its callback starts a new decode instead of getting the null image back.
        done.complete(std::move(image));
    });
    // Set after the connection above, so a quick result cannot finish unnoticed. The worker gets
    // copies of the path and size and touches neither the list nor a widget; an unreadable file
    // becomes a null image.
    watcher->setFuture(QtConcurrent::run(&ownPool(OwnPool::media), [path, cover] {
        const std::optional<QByteArray> bytes = BackgroundPictures::readFile(path);
        return bytes ? decodePicture(*bytes, cover) : QImage();
    }));
    // Held before the result is there, which lets a second view join the running decode. Dropping
    // an old entry does not cancel it: the handler above has its own handle on the answer.
    held.append({path, cover, done.future()});
    while (held.size() > kBackgroundDecodesKept) held.removeFirst();
    return done.future();
}

}  // namespace

// BackgroundPainter

BackgroundPainter::BackgroundPainter(QObject* parent) : QObject(parent) {}

BackgroundPainter::~BackgroundPainter() = default;

// Going from one picture to another leaves the old one in place until `paint` has asked for the
// new one and it has arrived. Any other kind clears the picture state, and raising the request
// number makes a decode still under way end without effect.
void BackgroundPainter::setBackground(const ChatBackground& background)
{
    if (background == m_background) return;
    m_background = background;
    if (background.kind() != ChatBackground::image) {
        // Another kind shows no picture; a later picture starts from nothing.
        m_picture = QImage();
        m_picturePath.clear();
        m_wanted = QSize();
        ++m_request;
        m_decoding = false;
    }
    Q_EMIT changed();
}

void BackgroundPainter::paint(QPainter& painter, const QRectF& area, const verrin::Tokens& tokens, double ratio)
{
    if (area.isEmpty()) return;
    if (m_background.kind() == ChatBackground::image) {
        // The size to decode for is in device pixels: an area of 400x300 at ratio 1.5 asks for
        // 600x450. Ratios below 1 count as 1.
        const QSize cover = (area.size() * std::max(1.0, ratio)).toSize();
        if (cover != m_wanted || m_background.value() != m_picturePath) {
            // Repaints during a decode for this size do not start another. If the file changed
            // meanwhile, the running answer arrives first, its `changed` repaints, and the path
            // then differs, which starts the decode of the new file.
            if (!(m_decoding && cover == m_wanted)) decode(cover);
        }
        // Draws whatever picture is held, perhaps one decoded for another size, and nothing while
        // there is none. The veil goes on top in either case, stronger in a dark theme.
        backgroundCover(painter, m_picture, area);
        QColor veil = backgroundColor(tokens, verrin::token::bg);
        veil.setAlphaF(tokens.isDark() ? 0.42f : 0.28f);
        painter.fillRect(area, veil);
        return;
    }
    const std::optional<BackgroundColors> colors = m_background.colors(tokens.isDark());
    // A background without colours leaves the area untouched, so the caller's own ground shows
    // through.
    if (!colors) return;
    QLinearGradient gradient(QPointF(area.center().x(), area.top()), QPointF(area.center().x(), area.bottom()));
    gradient.setColorAt(0, colors->top);
    gradient.setColorAt(1, colors->bottom);
    painter.fillRect(area, gradient);
}

// Called from `paint`, and sets `m_wanted` first so that later repaints can tell that this size
// was already asked for.
void BackgroundPainter::decode(const QSize& cover)
{
    m_wanted = cover;
    // Numbers the request so that a late answer can be told apart. If the view grows while request
    // 1 runs, request 2 starts, and answer 1 is dropped because 1 no longer equals `m_request`.
    const quint64 request = ++m_request;
    const QString path = m_background.value();
    const Future<QImage> decoded = backgroundDecoded(path, cover);
    auto done = [this, path](const Future<QImage>& image) {
        m_decoding = false;
        m_picture = image.hasFailed() ? QImage() : image.peek();
        if (m_picture.isNull()) qCInfo(lcChat) << "A picture background could not be shown";
        // Set for a failed picture too. Without it `paint` would see a path that differs and ask
        // for the unreadable file again on every repaint.
        m_picturePath = path;
    };
    if (decoded.isReady()) {
        // Another view decoded it for this size already: drawn now.
        done(decoded);
        // No `changed` here: `paint` draws `m_picture` right after this returns, and a signal
        // would only ask for a second repaint.
        return;
    }
    m_decoding = true;
    QPointer<BackgroundPainter> self(this);
    decoded.onReady([self, request, decoded, done] {
        // `done` uses the plain `this` it captured, so the QPointer has to be checked before it
        // runs. A dropped answer leaves `m_decoding` alone, since that flag now belongs to a newer
        // request or was reset by `setBackground`.
        if (!self || request != self->m_request) return;
        done(decoded);
        Q_EMIT self->changed();
    });
}

// ChatBackgroundLayer

ChatBackgroundLayer::ChatBackgroundLayer(QWidget* parent) : QWidget(parent), m_painter(new BackgroundPainter(this))
{
    // The layer covers its whole rectangle, so clicks and hovering have to pass through to what
    // lies beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(m_painter, &BackgroundPainter::changed, this, qOverload<>(&QWidget::update));
    onLook(this, [this](const verrin::Tokens&) { update(); });
}

void ChatBackgroundLayer::setBackground(const ChatBackground& background)
{
    if (background == m_painter->background()) return;
    m_painter->setBackground(background);
    Q_EMIT backgroundChanged(background);
}

void ChatBackgroundLayer::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    m_painter->paint(painter, QRectF(rect()), *backgroundTokens(this), devicePixelRatioF());
}

// OnBackground

OnBackgroundLook OnBackgroundLook::of(const verrin::Tokens& tokens)
{
    OnBackgroundLook look;
    look.fill = backgroundColor(tokens, verrin::token::bg);
    look.fill.setAlphaF(0.78f);
    look.padX = tokens.len(verrin::token::space2);
    look.padY = 2;
    look.radius = tokens.lenOf(QStringLiteral("1rem"));
    return look;
}

// `child` must not be null. There is no layout: `place` and `resizeEvent` set the child's geometry
// by hand, so both have to keep it equal to the contents rectangle.
OnBackground::OnBackground(QWidget* child, QWidget* parent) : QWidget(parent), m_child(child)
{
    m_child->setParent(this);
    onLook(this, [this](const verrin::Tokens& tokens) {
        m_look = OnBackgroundLook::of(tokens);
        place();
    });
}

void OnBackground::setBusy(bool busy)
{
    if (busy == m_busy) return;
    m_busy = busy;
    // The margins come and go with the pill, so the child is moved and the size hint changes
    // before listeners hear of it.
    place();
    Q_EMIT busyChanged(busy);
}

QRectF OnBackground::pill(const QRectF& content, const OnBackgroundLook& look)
{
    return content.adjusted(-look.padX, -look.padY, look.padX, look.padY);
}

void OnBackground::paintPill(QPainter& painter, const QRectF& content, const OnBackgroundLook& look)
{
    const QRectF box = pill(content, look);
    // Limits the radius to half the height, which gives round ends on a low pill: a box 20 high
    // with a radius of 16 is drawn with 10.
    const double r = std::min(look.radius, box.height() / 2);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(look.fill);
    painter.drawRoundedRect(box, r, r);
    painter.restore();
}

void OnBackground::place()
{
    // Until the look callback has stored a look, one is made from the current tokens.
    const OnBackgroundLook look = m_look.value_or(OnBackgroundLook::of(*backgroundTokens(this)));
    const int x = m_busy ? px(look.padX) : 0;
    const int y = m_busy ? px(look.padY) : 0;
    setContentsMargins(x, y, x, y);
    m_child->setGeometry(contentsRect());
    updateGeometry();
    update();
}

QSize OnBackground::sizeHint() const
{
    const QMargins m = contentsMargins();
    // The margins are zero while quiet, so the hint is then the child's own; while busy it grows
    // by the pill's padding on each side.
    return m_child->sizeHint().grownBy(m);
}

QSize OnBackground::minimumSizeHint() const
{
    const QMargins m = contentsMargins();
    return m_child->minimumSizeHint().grownBy(m);
}

void OnBackground::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_child->setGeometry(contentsRect());
}

void OnBackground::paintEvent(QPaintEvent*)
{
    if (!m_busy) return;
    const OnBackgroundLook look = m_look.value_or(OnBackgroundLook::of(*backgroundTokens(this)));
    QPainter painter(this);
    // The contents rectangle is the widget without its margins, and `paintPill` adds the same
    // padding back, so the pill fills the widget.
    OnBackground::paintPill(painter, QRectF(contentsRect()), look);
}

// BackgroundPreview

struct BackgroundPreview::Sample {
    ThreadLook look;
    OnBackgroundLook pill;
    double height = 0;
    QRectF heading;  // the heading's text
    struct Bubble {
        QRectF box;
        QRectF text;
        QString line;
        bool mine = false;
        bool rim = false;
    };
    QList<Bubble> bubbles;
    double radius = 0;  // of a bubble
    double corner = 0;  // of the whole box
    QColor ground, rule;
    bool busy = false;
};

BackgroundPreview::BackgroundPreview(QWidget* parent) : QWidget(parent), m_painter(new BackgroundPainter(this))
{
    connect(m_painter, &BackgroundPainter::changed, this, qOverload<>(&QWidget::update));
    onLook(this, [this](const verrin::Tokens& tokens) {
        m_tokens = tokens.shared_from_this();
        updateGeometry();
        update();
    });
    // A fixed vertical policy with height for width makes a layout give the preview the height its
    // wrapped text needs.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    relabel();
}

BackgroundPreview::~BackgroundPreview() = default;

void BackgroundPreview::setBackground(const ChatBackground& background)
{
    if (background == m_painter->background()) return;
    m_painter->setBackground(background);
    relabel();
    // The height can change with the background: a busy one puts a pill around the heading, which
    // adds 2 above and 2 below that line.
    updateGeometry();
    Q_EMIT backgroundChanged(background);
}

void BackgroundPreview::setThread(std::optional<qint64> thread)
{
    if (thread == m_thread) return;
    m_thread = thread;
    // A repaint is enough. The new bubble's fill and ink are part of the key in `paintEvent`, so
    // the sample is drawn again when they differ.
    update();
    Q_EMIT threadChanged(thread);
}

void BackgroundPreview::relabel()
{
    setAccessibleName(QStringLiteral("How it looks: ") + m_painter->background().label());
}

void BackgroundPreview::changeEvent(QEvent* event)
{
    // Placed under other preferences: the bubbles may differ.
    if (event->type() == QEvent::ParentChange) update();
    QWidget::changeEvent(event);
}

// Lays everything out from top to bottom, with `y` as the running edge: the inset, the heading
// line, each bubble with a small gap before it, and the inset again. It changes nothing in the
// widget; the cast is there for lookups that take a plain QWidget pointer.
BackgroundPreview::Sample BackgroundPreview::sample(int width) const
{
    auto* self = const_cast<BackgroundPreview*>(this);
    const std::shared_ptr<const verrin::Tokens> tokens = m_tokens ? m_tokens : backgroundTokens(self);
    const ChatBackground& background = m_painter->background();
    AppState* state = backgroundState(self);
    ThreadLookInputs inputs;
    // Without preferences above the widget, the inputs keep their default bubble and text scale,
    // so the preview can still be drawn on its own.
    if (state) {
        inputs.mine = myBubble(*tokens, *state, m_thread);
        inputs.textScale = state->textScale();
    }
    inputs.hasBackground = !background.isNone();
    inputs.busy = background.busy();
    Sample out;
    out.look = ThreadLook::make(*tokens, inputs, width);
    out.pill = OnBackgroundLook::of(*tokens);
    const ThreadLook& look = out.look;
    out.busy = inputs.busy;
    out.ground = look.ground;
    out.rule = look.rule;
    out.radius = tokens->lenOf(QStringLiteral("1.15rem"));
    out.corner = tokens->radius(QStringLiteral("lg"));

    const double inset = look.space3;
    const double column = std::max(10.0, width - 2 * inset);
    double y = inset;
    const QFontMetricsF headingMetrics(look.xsSemibold.font);
    const double headingWidth = std::ceil(headingMetrics.horizontalAdvance(kPreviewHeading));
    // The heading's rectangle holds the bare text, and the pill is painted around it. Moving the
    // text down by the padding keeps the pill's top at the inset, and the step below counts that
    // padding twice.
    const double pillY = out.busy ? out.pill.padY : 0;
    out.heading = QRectF(inset + (column - headingWidth) / 2, y + pillY, headingWidth, look.xsSemibold.pitch);
    y += look.xsSemibold.pitch + 2 * pillY + look.space1;

    const double padX = look.space3 + 2;
    const double padY = look.space2;
    const QFontMetricsF metrics(look.body.font);
    // A bubble takes at most 80% of the column, padding included. At width 320 with an inset of 12
    // and `padX` of 14, the column is 296, the bubble at most 236.8 and its text 208.8. The lower
    // limit of 10 keeps wrapping possible in very narrow widgets.
    const double most = std::max(10.0, column * 0.8 - 2 * padX);
    for (const auto& [text, mine] : kPreviewLines) {
        Sample::Bubble bubble;
        bubble.line = QString::fromUtf8(text);
        bubble.mine = mine;
        const QRectF bound = metrics.boundingRect(QRectF(0, 0, most, 1e6), Qt::TextWordWrap, bubble.line);
        // Counts the wrapped lines from the measured height, so 38 at a line spacing of 19 gives
        // 2. The bubble's height then uses the look's own pitch per line rather than the font's
        // spacing.
        const int lines = std::max(1, int(std::lround(bound.height() / metrics.lineSpacing())));
        // Rounded up so that the text rectangle is never narrower than the measured text, which
        // could wrap a word that had fitted.
        const double w = std::ceil(std::min(most, bound.width())) + 2 * padX;
        const double h = lines * look.body.pitch + 2 * padY;
        y += look.space1;
        // My bubbles end at the column's right edge and the others start at its left one.
        const double x = mine ? inset + column - w : inset;
        bubble.box = QRectF(x, y, w, h);
        bubble.text = bubble.box.adjusted(padX, padY, -padX, -padY);
        const QColor fill = mine ? look.mineFill : look.theirsFill;
        // An outline is considered only without a background, where the fill lies directly on the
        // page ground and may be hard to tell from it.
        bubble.rim = background.isNone() && bubbleNeedsRim(fill, look.ground);
        out.bubbles.append(bubble);
        y += h;
    }
    out.height = std::ceil(y + inset);
    return out;
}

int BackgroundPreview::heightForWidth(int width) const
{
    // Widths below 1 are laid out as 1. The height was already rounded up to a whole number, so
    // the cast cuts nothing off.
    return int(sample(std::max(1, width)).height);
}

QRectF BackgroundPreview::headingRect() const
{
    return sample(width()).heading;
}

QList<QRectF> BackgroundPreview::bubbleRects() const
{
    QList<QRectF> out;
    for (const Sample::Bubble& bubble : sample(width()).bubbles) out.append(bubble.box);
    return out;
}

QSize BackgroundPreview::sizeHint() const
{
    const int w = 320;
    return {w, heightForWidth(w)};
}

void BackgroundPreview::paintEvent(QPaintEvent*)
{
    const std::shared_ptr<const verrin::Tokens> tokens = m_tokens ? m_tokens : backgroundTokens(this);
    const Sample s = sample(width());
    const double ratio = devicePixelRatioF();
    const ThreadLook& look = s.look;
    // What the sample depends on; the same key draws what was kept.
    const QString key = QStringLiteral("%1x%2@%3|%4|%5|%6/%7|%8|%9|%10")
                            .arg(width())
                            .arg(height())
                            .arg(ratio)
                            .arg(quintptr(tokens.get()))
                            .arg(m_painter->background().raw())
                            .arg(look.mineFill.rgba())
                            .arg(look.mineInk.rgba())
                            .arg(look.theirsFill.rgba())
                            .arg(look.body.font.pointSizeF() + look.body.font.pixelSize())
                            .arg(m_painter->picture().cacheKey());
    QPainter painter(this);
    // The picture's cache key is part of the key, so an arriving picture leads to a new drawing.
    // While one is being decoded the kept image is not used, and each repaint goes through the
    // painter.
    if (key == m_keptKey && !m_kept.isNull() && !m_painter->decoding()) {
        painter.drawImage(QPointF(0, 0), m_kept);
        return;
    }

    // The content, square, then cut to the rounded box through its brush so the edge is smooth.
    const QRectF box(0, 0, width(), height());
    // Sized in device pixels but painted in logical units: 320x200 at ratio 1.5 becomes a 480x300
    // image. The fill of page ground shows wherever the background paints nothing.
    QImage content((box.size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    content.setDevicePixelRatio(ratio);
    content.fill(s.ground);
    {
        // The braces end this painter before `content` is used as a brush below.
        QPainter into(&content);
        into.setRenderHint(QPainter::Antialiasing);
        into.setRenderHint(QPainter::TextAntialiasing);
        m_painter->paint(into, box, *tokens, ratio);
        // The pill goes over the background and under the heading, so it must be painted between
        // the two.
        if (s.busy) OnBackground::paintPill(into, s.heading, s.pill);
        into.setFont(look.xsSemibold.font);
        into.setPen(look.ink3);
        into.drawText(s.heading, int(Qt::AlignCenter) | Qt::TextSingleLine, kPreviewHeading);
        into.setFont(look.body.font);
        for (const Sample::Bubble& bubble : s.bubbles) {
            const double r = std::min(s.radius, bubble.box.height() / 2);
            into.setPen(bubble.rim ? QPen(look.rule, 1) : QPen(Qt::NoPen));
            into.setBrush(bubble.mine ? look.mineFill : look.theirsFill);
            into.drawRoundedRect(bubble.rim ? bubble.box.adjusted(0.5, 0.5, -0.5, -0.5) : bubble.box, r, r);
            into.setPen(bubble.mine ? look.mineInk : look.ink);
            into.drawText(bubble.text, int(Qt::AlignLeft | Qt::AlignVCenter) | Qt::TextWordWrap, bubble.line);
        }
    }
    QImage kept((box.size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    kept.setDevicePixelRatio(ratio);
    kept.fill(Qt::transparent);
    {
        QPainter into(&kept);
        into.setRenderHint(QPainter::Antialiasing);
        QBrush brush(content);
        // Matches the content's device pixels to the painter's logical units; at ratio 2 the brush
        // is scaled by 0.5.
        brush.setTransform(QTransform::fromScale(1 / ratio, 1 / ratio));
        into.setPen(Qt::NoPen);
        into.setBrush(brush);
        into.drawRoundedRect(box, s.corner, s.corner);
        into.setBrush(Qt::NoBrush);
        into.setPen(QPen(s.rule, 1));
        // The outline is moved in by half its width, and the radius shrinks by the same 0.5 so
        // that its curve stays parallel to the box's corner.
        into.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), s.corner - 0.5, s.corner - 0.5);
    }
    ++m_drawings;
    m_kept = kept;
    m_keptKey = key;
    painter.drawImage(QPointF(0, 0), m_kept);
}

// BubbleSwatches

namespace {

// One colour to choose: a circle with "Aa" (or a check when chosen) and its name below.
class BubbleSwatch : public verrin::VerrinPressable {
public:
    // Press feedback runs through `m_scale`: a press moves it to 0.92, a release back to 1, and
    // each step repaints. The base's press scale is unset, so the two do not add up. With
    // animations disabled the duration is zero.
    BubbleSwatch(QString id, QString label, std::optional<BubblePaint> paint, QWidget* parent)
        : VerrinPressable(parent), m_id(std::move(id)), m_name(std::move(label)), m_paint(paint),
          m_scale(1, [this] { update(); })
    {
        setPressScale(std::nullopt);
        connect(this, &VerrinPressable::pressStateChanged, this, [this] {
            const std::shared_ptr<const verrin::Tokens> tokens = backgroundTokens(this);
            const double to = pressState().pressed ? 0.92 : 1.0;
            m_scale.animateTo(
                to, {tokens->disableAnimations() ? std::chrono::microseconds(0) : std::chrono::microseconds(120'000),
                     verrin::curveOf(*tokens, verrin::Ease::out)});
        });
        relabel();
    }

    const QString& id() const { return m_id; }
    void setChosen(bool chosen)
    {
        // `rebuild` and `setSelected` call this for entries that may already be in that state, and
        // an unchanged one is neither relabelled nor repainted.
        if (chosen == m_chosen) return;
        m_chosen = chosen;
        relabel();
        update();
    }
    void setPaint(std::optional<BubblePaint> paint)
    {
        if (paint == m_paint) return;
        m_paint = paint;
        update();
    }
    double pressedScale() const { return m_scale.value(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double s = m_scale.value();
        if (s != 1) {
            // Scales around the middle by moving it to the origin and back. In a widget 60 wide at
            // 0.92, the left edge lands at 30 - 27.6 = 2.4.
            const QPointF centre = QRectF(rect()).center();
            painter.translate(centre);
            painter.scale(s, s);
            painter.translate(-centre);
        }
        paintFace(painter, QRectF(rect()), pressState());
    }

    void paintFace(QPainter& painter, const QRectF& rect, const verrin::PressState&) override
    {
        const std::shared_ptr<const verrin::Tokens> tokens = backgroundTokens(this);
        const QColor ink = backgroundColor(*tokens, token::ink);
        const QColor ink2 = backgroundColor(*tokens, token::ink2);
        const QColor ink4 = backgroundColor(*tokens, token::ink4);
        const QColor ground = backgroundColor(*tokens, token::paper2);
        const double d = tokens->lenOf(QStringLiteral("2.75rem"));
        const QRectF circle(rect.center().x() - d / 2, 0, d, d);

        // The chosen border wins over the rim. Otherwise a thin rim goes to an entry without a
        // paint and to a fill that is hard to see on the ground; other fills have no border.
        QPen border(Qt::NoPen);
        if (m_chosen) {
            border = QPen(ink, 2.5);
        } else if (!m_paint || bubbleNeedsRim(m_paint->fill, ground)) {
            border = QPen(ink4, 1);
        }
        painter.setBrush(m_paint ? QBrush(m_paint->fill) : QBrush(Qt::NoBrush));
        painter.setPen(border);
        // Half the border width, 1.25 for the chosen one, so that the ring stays inside the circle
        // and does not change its outer size.
        const double inset = border.style() == Qt::NoPen ? 0 : border.widthF() / 2;
        painter.drawEllipse(circle.adjusted(inset, inset, -inset, -inset));

        const QColor faceInk = m_paint ? m_paint->ink : ink;
        if (m_chosen) {
            QStringList paths;
            for (const char* path : icons::check.paths) paths.append(QString::fromLatin1(path));
            const double side = 20;
            painter.save();
            painter.translate(circle.center() - QPointF(side / 2, side / 2));
            // An icon that throws is logged, and painting goes on: the painter's state is restored
            // below and the name is still drawn.
            try {
                DrawnIconPainter(paths, {}, faceInk, 2.6).paint(painter, QSizeF(side, side));
            } catch (const std::exception& error) {
                qCWarning(lcChat) << "the check icon does not draw:" << error.what();
            }
            painter.restore();
        } else {
            painter.setFont(backgroundFont(*tokens, QStringLiteral("sm"), QStringLiteral("semibold")));
            painter.setPen(m_paint ? faceInk : ink2);
            painter.drawText(circle, Qt::AlignCenter, m_paint ? QStringLiteral("Aa") : QStringLiteral("="));
        }

        const QFont font = backgroundFont(*tokens, QStringLiteral("xs"),
                                          m_chosen ? QStringLiteral("semibold") : QStringLiteral("regular"));
        painter.setFont(font);
        painter.setPen(m_chosen ? ink : ink2);
        const QFontMetricsF metrics(font);
        const QRectF line(rect.left(), circle.bottom() + tokens->len(verrin::token::space1), rect.width(),
                          metrics.height());
        // A name wider than the entry ends in an ellipsis, while the spoken label keeps it whole.
        painter.drawText(line, int(Qt::AlignHCenter | Qt::AlignTop) | Qt::TextSingleLine,
                         metrics.elidedText(m_name, Qt::ElideRight, rect.width()));
    }

private:
    // The choice is shown by a check and a heavier name, so it is added to the label as words:
    // "Same" becomes "Same, chosen".
    void relabel() { setLabel(m_chosen ? m_name + QStringLiteral(", chosen") : m_name); }

    QString m_id;
    QString m_name;
    std::optional<BubblePaint> m_paint;
    bool m_chosen = false;
    verrin::TimedMotion m_scale;
};

}  // namespace

BubbleSwatches::BubbleSwatches(QWidget* parent) : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    onLook(this, [this](const verrin::Tokens& tokens) {
        m_tokens = tokens.shared_from_this();
        // Colours are worked out per theme.
        for (const QPointer<QWidget>& widget : m_entries) {
            // The cast holds because `rebuild` alone fills `m_entries`, and with nothing but
            // BubbleSwatch objects. The pointer is null once a swatch has been deleted.
            auto* swatch = static_cast<BubbleSwatch*>(widget.data());
            // "Same" has an empty id and no colour of its own, so it is left without a paint.
            if (swatch && !swatch->id().isEmpty()) swatch->setPaint(bubbleOf(tokens, swatch->id()));
        }
        updateGeometry();
        place();
    });
    rebuild();
}

// A press does not come here by itself: it emits `picked`, and the mark moves when the caller sets
// the new id. An id that no entry has leaves every swatch unmarked.
void BubbleSwatches::setSelected(const QString& id)
{
    if (id == m_selected) return;
    m_selected = id;
    for (const QPointer<QWidget>& widget : m_entries) {
        auto* swatch = static_cast<BubbleSwatch*>(widget.data());
        if (swatch) swatch->setChosen(swatch->id() == id);
    }
    Q_EMIT selectedChanged(id);
}

void BubbleSwatches::setSame(bool same)
{
    if (same == m_same) return;
    m_same = same;
    rebuild();
    Q_EMIT sameChanged(same);
}

void BubbleSwatches::rebuild()
{
    // The entries are deleted at once, not later, so old and new swatches are never children of
    // this widget together.
    for (const QPointer<QWidget>& widget : m_entries) delete widget.data();
    m_entries.clear();
    const std::shared_ptr<const verrin::Tokens> tokens = m_tokens ? m_tokens : backgroundTokens(this);
    auto add = [this](const QString& id, const QString& label, std::optional<BubblePaint> paint) {
        auto* swatch = new BubbleSwatch(id, label, paint, this);
        // New swatches start unmarked, so the current choice has to be applied again after each
        // rebuild.
        swatch->setChosen(id == m_selected);
        swatch->setOnPress([this, id] { Q_EMIT picked(id); });
        // A child added to a parent that is already visible stays hidden until it is shown.
        swatch->show();
        m_entries.emplace_back(swatch);
    };
    if (m_same) add(QString(), QStringLiteral("Same"), std::nullopt);
    for (const BubbleColor& colour : bubbleColors()) {
        // Worked out from the phone's palette, which this computer does not have.
        if (colour.id == ChatBackground::wallpaper) continue;
        add(colour.id, colour.label, bubbleOf(*tokens, colour.id));
    }
    updateGeometry();
    // Placed here as well, because a rebuild that leaves the widget's size as it was brings no
    // resize event.
    place();
}

QStringList BubbleSwatches::ids() const
{
    QStringList out;
    for (const QPointer<QWidget>& widget : m_entries) {
        if (widget) out.append(static_cast<BubbleSwatch*>(widget.data())->id());
    }
    return out;
}

QStringList BubbleSwatches::spokenLabels() const
{
    QStringList out;
    for (const QPointer<QWidget>& widget : m_entries) {
        if (widget) out.append(static_cast<BubbleSwatch*>(widget.data())->label());
    }
    return out;
}

QWidget* BubbleSwatches::entry(const QString& id) const
{
    for (const QPointer<QWidget>& widget : m_entries) {
        if (widget && static_cast<BubbleSwatch*>(widget.data())->id() == id) return widget.data();
    }
    return nullptr;
}

BubbleSwatches::Metrics BubbleSwatches::metrics() const
{
    const std::shared_ptr<const verrin::Tokens> tokens = m_tokens ? m_tokens
                                                                  : backgroundTokens(const_cast<BubbleSwatches*>(this));
    Metrics m;
    m.column = tokens->lenOf(QStringLiteral("3.6rem"));
    // Must stay equal to the diameter that `paintFace` draws, or the names would no longer fit the
    // entry's height.
    m.circle = tokens->lenOf(QStringLiteral("2.75rem"));
    m.gap = tokens->len(verrin::token::space1);
    m.across = tokens->len(verrin::token::space1);
    m.between = tokens->len(verrin::token::space3);
    // Measured in the weight of a chosen name, so the row height does not depend on which entry is
    // chosen.
    m.label = QFontMetricsF(backgroundFont(*tokens, QStringLiteral("xs"), QStringLiteral("semibold"))).height();
    return m;
}

// Fills lines from left to right and gives one position per entry, in the order of `m_entries`.
// With a column of 58 and a gap of 4, width 200 takes entries at 0, 62 and 124; the next would end
// at 186 + 58 = 244 and starts a new line.
QList<QPoint> BubbleSwatches::positions(int width, int* height) const
{
    const Metrics m = metrics();
    const int column = px(m.column);
    const int across = px(m.across);
    const int line = int(std::ceil(m.circle + m.gap + m.label));
    const int between = px(m.between);
    QList<QPoint> out;
    int x = 0, y = 0;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        // Testing `x > 0` keeps at least one entry on each line, so a width below one column
        // cannot leave an empty line.
        if (x > 0 && x + column > width) {
            x = 0;
            y += line + between;
        }
        out.append(QPoint(x, y));
        x += column + across;
    }
    // `y` is the top of the last line, so its height is added once; without entries the height is
    // 0.
    if (height) *height = m_entries.empty() ? 0 : y + line;
    return out;
}

int BubbleSwatches::heightForWidth(int width) const
{
    int height = 0;
    positions(width, &height);
    return height;
}

QSize BubbleSwatches::sizeHint() const
{
    const Metrics m = metrics();
    // All entries on one line, without a gap after the last: five of 58 with gaps of 4 need 5 * 62
    // - 4 = 306. Without entries this is negative, hence the limit to 0 below.
    const int w = int(m_entries.size()) * (px(m.column) + px(m.across)) - px(m.across);
    return {std::max(0, w), heightForWidth(std::max(0, w))};
}

QSize BubbleSwatches::minimumSizeHint() const
{
    // The narrowest form is a single column, so the height given is that of all entries stacked.
    const int column = px(metrics().column);
    return {column, heightForWidth(column)};
}

void BubbleSwatches::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

void BubbleSwatches::place()
{
    const Metrics m = metrics();
    const QList<QPoint> at = positions(width(), nullptr);
    // The same column and line height that `positions` wraps with; if the two differed, entries
    // would overlap or drift apart.
    const QSize size(px(m.column), int(std::ceil(m.circle + m.gap + m.label)));
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i]) m_entries[i]->setGeometry(QRect(at[qsizetype(i)], size));
    }
}

}  // namespace velan
