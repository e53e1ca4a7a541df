/*
 * Shows link previews in two layers. The outer widget asks for a link's preview, drops answers to
 * questions it has since replaced, and builds a fresh card when a preview arrives. The card takes
 * its width from its window, derives its height from the picture's ratio and the measured texts,
 * and fits itself again when the look, the window or the parent changes or when it is shown. Its
 * picture is requested by the first fit that finds it visible, and the result needs just a
 * repaint, because the space is reserved from the start. Measuring, layout and painting repeat the
 * same sums and must change together.
 */
#include "plugins/embed_card.h"

#include "core/sms.h"
#include "plugins/company_table.h"
#include "plugins/embed_pictures.h"
#include "plugins/plugins_log.h"
#include "shell/art/icons.h"
#include "shell/art/svg_path.h"
#include "shell/token_names.h"
#include "shell/ui/common/scope.h"
#include "shell/ui/common/text.h"
#include "tokens/names.h"
#include "tokens/view/typography.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <cmath>

namespace velan {

namespace {

const QColor kCardBadge(0, 0, 0, 153);  // black at 60 %

// Takes the link by value: the coroutine's frame then owns a copy, which outlives the press
// handler and the card while the opening is awaited.
QCoro::Task<> cardOpen(QString link)
{
    // Nobody awaits this task, so a failure ends here as a log line and goes no further.
    try {
        auto opening = Sms::instance().openLink(link);
        co_await std::move(opening);
    } catch (...) {
        qCInfo(lcPlugins).noquote() << "embeds: the link did not open:" << errorText(std::current_exception());
    }
}

// Splits 0xAARRGGBB into fractions of 255: 0xff1DB954 gives red 29/255, about 0.11, and alpha 1.
verrin::Color cardColour(quint32 argb)
{
    return verrin::Color{((argb >> 16) & 0xff) / 255.0, ((argb >> 8) & 0xff) / 255.0, (argb & 0xff) / 255.0,
                         ((argb >> 24) & 0xff) / 255.0};
}

verrin::TextStyle cardText(const verrin::Tokens& tokens, const verrin::Color& colour, const QString& weight,
                           const QString& size, std::optional<double> height)
{
    verrin::TextOptions options;
    // Without a height the options carry nullopt, as for the source line; the title and the
    // description pass 1.3.
    options.height = height;
    return tokens.textAt(colour, weight, tokens.fontSize(size), options);
}

}  // namespace

// ---- the mark

void MarkPainter::paint(QPainter& painter, const QSizeF& size) const
{
    const SharedPath path = brandGlyphPath(m_path);
    if (!path) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The path lives in a 24-unit square, so a 13-pixel mark is scaled by 13/24, about 0.54. The
    // save and restore around it keep the scale, pen and brush from leaking into the caller's
    // painting.
    painter.scale(size.width() / 24.0, size.height() / 24.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_colour);
    painter.drawPath(*path);
    painter.restore();
}

// ---- the card

EmbedView::EmbedView(Embed embed, QWidget* parent) : VerrinPressable(parent), m_embed(std::move(embed))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setHaptic(verrin::HapticKind::light);
    setLabel(accessibleLabel());
    // The handler captures a copy of the link and not the card, so the opening does not depend on
    // the card's lifetime.
    setOnPress([link = m_embed.link] { spawn(cardOpen(link)); });

    // A service without a glyph, or no service at all, leaves the mark's path empty; layout and
    // painting both test that to decide whether the mark takes up room.
    if (m_embed.service) {
        if (const std::optional<QString> glyph = serviceGlyph(m_embed.service->id))
            m_mark = MarkPainter(*glyph, QColor::fromRgba(m_embed.service->colour));
    }
    m_source = new ClampedText(m_embed.source(), 1, this);
    if (m_embed.title) m_title = new ClampedText(*m_embed.title, 2, this);
    if (m_embed.description) m_description = new ClampedText(*m_embed.description, 2, this);
    // The texts cover much of the card; letting the mouse through makes a press on them reach the
    // card itself. The title and the description may be null here and everywhere below.
    for (ClampedText* text : {m_source, m_title, m_description}) {
        if (text) text->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    // The effect is created at the first value below 1 and only disabled at full opacity, since an
    // enabled graphics effect draws the whole widget through an offscreen image.
    m_opacity.setOnFrame([this] {
        const double value = m_opacity.value();
        if (value < 1) {
            if (!m_effect) {
                m_effect = new QGraphicsOpacityEffect(this);
                setGraphicsEffect(m_effect);
            }
            m_effect->setEnabled(true);
            m_effect->setOpacity(value);
        } else if (m_effect) {
            m_effect->setEnabled(false);
        }
    });
    connect(this, &VerrinPressable::pressStateChanged, this, [this] { fade(); });

    onLook(this, [this](const verrin::Tokens& tokens) { restyle(tokens); });
    fit();
}

EmbedView::~EmbedView()
{
    // The pointer is a QPointer, so it is already null when the window was destroyed first.
    if (m_window) m_window->removeEventFilter(this);
}

QString EmbedView::accessibleLabel() const
{
    return m_embed.source() + QStringLiteral(": ") + (m_embed.title ? *m_embed.title : m_embed.link);
}

int EmbedView::widthFor(int windowWidth)
{
    // The share is rounded, then clamped: a window of 400 gives 288, one of 280 gives 202 and so
    // 220, one of 500 gives 360 and so 320.
    return std::clamp(int(std::lround(windowWidth * kWidthShare)), kLeastWidth, kMostWidth);
}

int EmbedView::pictureHeight(int width) const
{
    // Depends on the preview's address and not on the loaded image, so the card keeps its height
    // while loading and after a failure. At width 288 a picture is 162 high, or 180 for an audio
    // service.
    if (!m_embed.picture || m_embed.picture->isEmpty()) return 0;
    const double ratio = m_embed.service && m_embed.service->audio ? 1.6 : 16.0 / 9.0;
    return int(std::lround(width / ratio));
}

QRect EmbedView::pictureRect() const
{
    const int height = pictureHeight(width());
    return height > 0 ? QRect(0, 0, width(), height) : QRect();
}

int EmbedView::textHeight(int width) const
{
    // Never below 1, so the texts are not measured at a zero or negative width when the padding
    // exceeds the card.
    const int inner = std::max(1, width - 2 * m_look.pad);
    // The first line is as tall as the larger of source text and mark. With pad 12, gap 4, a
    // source 16 high and a title 36 high, the sum is 12 + 16 + 4 + 36 + 12 = 80. The steps must
    // match those in arrange(), or the texts leave the card.
    int height = m_look.pad + std::max(m_source->heightForWidth(inner), kMarkSide);
    if (m_title) height += m_look.gap + m_title->heightForWidth(inner);
    if (m_description) height += m_look.gap + m_description->heightForWidth(inner);
    return height + m_look.pad;
}

int EmbedView::heightForWidth(int width) const
{
    return pictureHeight(width) + textHeight(width);
}

QSize EmbedView::sizeHint() const
{
    return {width(), heightForWidth(width())};
}

EmbedView::Semantics EmbedView::semantics() const
{
    Semantics node = VerrinPressable::semantics();
    node.role = QAccessible::Link;
    node.name = accessibleLabel();
    return node;
}

void EmbedView::restyle(const verrin::Tokens& tokens)
{
    m_look.paper = verrin::qcolorOf(tokens.color(token::paper2));
    m_look.rule = verrin::qcolorOf(tokens.color(token::rule));
    m_look.well = verrin::qcolorOf(tokens.color(token::paper3));
    m_look.radius = tokens.radius(QStringLiteral("lg"));
    m_look.hairline = tokens.len(verrin::token::hairline);
    m_look.pad = px(tokens.space(3));
    m_look.gap = px(tokens.space(1));

    const verrin::Color ink3 = tokens.color(token::ink3);
    // A known service colours its own name; other sources use the muted ink. The mark keeps the
    // service's colour through every look.
    const verrin::Color sourceInk = m_embed.service ? cardColour(m_embed.service->colour) : ink3;
    m_source->setStyle(cardText(tokens, sourceInk, QStringLiteral("semibold"), QStringLiteral("xs"), std::nullopt));
    if (m_title) {
        m_title->setStyle(cardText(tokens, tokens.color(token::ink), QStringLiteral("semibold"),
                                   QStringLiteral("sm"), 1.3));
    }
    if (m_description)
        m_description->setStyle(cardText(tokens, ink3, QStringLiteral("regular"), QStringLiteral("xs"), 1.3));
    // New fonts and paddings change the measured heights, so the size is worked out again before
    // the repaint.
    fit();
    update();
}

void EmbedView::watchWindow()
{
    QWidget* top = window();
    // A card without a parent is its own window. Watching that would tie its width to itself, so
    // it counts as having none.
    if (top == this) top = nullptr;
    if (top == m_window) return;
    // Moves the filter from the old window to the new one, so resizes of a window the card has
    // left no longer reach it.
    if (m_window) m_window->removeEventFilter(this);
    m_window = top;
    if (m_window) m_window->installEventFilter(this);
}

void EmbedView::fit()
{
    watchWindow();
    // Without a window the width is taken from 640, whose share of 461 is clamped to the widest
    // card, 320.
    const int width = widthFor(m_window ? m_window->width() : kMostWidth * 2);
    setFixedSize(width, heightForWidth(width));
    // Called directly because setting an unchanged size sends no resize event, while the texts'
    // heights may still have changed.
    arrange();
    askPicture();
}

void EmbedView::arrange()
{
    const int inner = std::max(1, width() - 2 * m_look.pad);
    int y = pictureHeight(width()) + m_look.pad;
    const int sourceHeight = m_source->heightForWidth(inner);
    const int lineHeight = std::max(sourceHeight, kMarkSide);
    // The source starts after the mark when there is one: with pad 12 and gap 4 at 12 + 13 + 4 + 2
    // = 31, otherwise at 12.
    const int textLeft = m_mark.path().isEmpty() ? m_look.pad : m_look.pad + kMarkSide + m_look.gap + 2;
    m_source->setGeometry(textLeft, y + (lineHeight - sourceHeight) / 2, width() - m_look.pad - textLeft, sourceHeight);
    y += lineHeight;
    for (ClampedText* text : {m_title, m_description}) {
        if (!text) continue;
        y += m_look.gap;
        const int height = text->heightForWidth(inner);
        text->setGeometry(m_look.pad, y, inner, height);
        y += height;
    }
}

void EmbedView::askPicture()
{
    // A hidden card loads nothing; showEvent() leads back here once it is visible. The flag is set
    // before the request, so later fits do not load again, not even after a failure.
    if (m_pictureAsked || !m_embed.picture || m_embed.picture->isEmpty() || !isVisible()) return;
    m_pictureAsked = true;
    // Loaded once at the widest card; a narrower card draws it smaller.
    const double ratio = devicePixelRatioF();
    // In device pixels: at ratio 2 this asks for 640 by 360, or 640 by 400 for an audio service.
    const QSize cover(int(std::ceil(kMostWidth * ratio)), int(std::ceil(pictureHeight(kMostWidth) * ratio)));
    const Future<QImage> picture = EmbedPictures::load(*m_embed.picture, cover);
    // The card may be deleted while the picture loads; the guarded pointer turns that late answer
    // into nothing.
    QPointer<EmbedView> self(this);
    picture.onReady([self, picture] {
        if (!self) return;
        if (picture.hasFailed()) {
            qCInfo(lcPlugins).noquote() << "embeds: no picture:" << errorText(picture.error());
            self->m_pictureFailed = true;
        } else {
            self->m_picture = picture.peek();
        }
        self->update();
    });
}

void EmbedView::fade()
{
    const double target = pressState().pressed ? kPressedOpacity : 1.0;
    // Does nothing when the motion already runs towards this target or rests on it, so a repeated
    // signal does not restart the fade.
    if (target == m_opacity.target() && (m_opacity.isAnimating() || m_opacity.value() == target)) return;
    verrin::MotionTiming timing;
    timing.duration = std::chrono::milliseconds(kFadeMs);
    m_opacity.animateTo(target, timing);
}

void EmbedView::paintFace(QPainter& painter, const QRectF& rect, const verrin::PressState&)
{
    painter.setRenderHint(QPainter::Antialiasing);
    const double half = m_look.hairline / 2;
    QPainterPath shape;
    shape.addRoundedRect(rect, m_look.radius, m_look.radius);
    // The clip rounds the corners of paper and picture alike. It is undone before the border is
    // drawn, which would otherwise lose part of its edge.
    painter.save();
    painter.setClipPath(shape);
    painter.fillRect(rect, m_look.paper);
    const QRect box = pictureRect();
    if (!box.isEmpty()) {
        // While the picture loads, the box shows plain paper; the well's colour marks a failure.
        if (!m_picture.isNull()) {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(QRectF(box), m_picture);
        } else if (m_pictureFailed) {
            painter.fillRect(box, m_look.well);
        }
        // Outside the picture's own branches, so a video shows its badge during loading and after
        // a failure too.
        if (m_embed.service && m_embed.service->video) {
            const QRectF badge(box.center().x() + 0.5 - kBadgeSide / 2.0, box.center().y() + 0.5 - kBadgeSide / 2.0,
                               kBadgeSide, kBadgeSide);
            painter.setPen(Qt::NoPen);
            painter.setBrush(kCardBadge);
            painter.drawEllipse(badge);
            // The play mark filled whole, white on the dark badge.
            painter.save();
            painter.translate(badge.center() - QPointF(kPlaySide / 2.0, kPlaySide / 2.0));
            // The mark is drawn in 24 units at 20 pixels, so the pen of width 2 comes out about
            // 1.7 pixels wide.
            painter.scale(kPlaySide / 24.0, kPlaySide / 24.0);
            painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.setBrush(Qt::white);
            for (const char* path : icons::play.paths) painter.drawPath(*svgPath(QString::fromLatin1(path)));
            painter.restore();
        }
    }
    if (!m_mark.path().isEmpty()) {
        const int inner = std::max(1, width() - 2 * m_look.pad);
        // The same line height as in arrange(), so mark and source share a centre: with a source
        // 16 high the mark sits (16 - 13) / 2 = 1 pixel down.
        const int lineHeight = std::max(m_source->heightForWidth(inner), kMarkSide);
        painter.save();
        painter.translate(m_look.pad, pictureHeight(width()) + m_look.pad + (lineHeight - kMarkSide) / 2);
        m_mark.paint(painter, QSizeF(kMarkSide, kMarkSide));
        painter.restore();
    }
    painter.restore();
    painter.setPen(QPen(m_look.rule, m_look.hairline));
    painter.setBrush(Qt::NoBrush);
    // A stroke lies half on each side of its path. Moving in by half a hairline keeps it within
    // the card, and the smaller radius lets its outer edge follow the card's corner.
    painter.drawRoundedRect(rect.adjusted(half, half, -half, -half), m_look.radius - half, m_look.radius - half);
}

bool EmbedView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::Resize) fit();
    // The event is passed on, so the window still handles its own resize.
    return VerrinPressable::eventFilter(watched, event);
}

void EmbedView::changeEvent(QEvent* event)
{
    VerrinPressable::changeEvent(event);
    if (event->type() == QEvent::ParentChange) fit();
}

void EmbedView::showEvent(QShowEvent* event)
{
    VerrinPressable::showEvent(event);
    // By now the card is visible and in its final window, so this fit settles the width and may
    // start the picture.
    fit();
}

void EmbedView::resizeEvent(QResizeEvent* event)
{
    VerrinPressable::resizeEvent(event);
    arrange();
}

// ---- the card's place

EmbedCard::EmbedCard(QString link, bool others, QWidget* parent)
    : QWidget(parent), m_link(std::move(link)), m_others(others)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The card's size is the view's; nothing at all without one.
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSizeConstraint(QLayout::SetFixedSize);
    ask();
}

void EmbedCard::setLink(const QString& link, bool others)
{
    if (link == m_link && others == m_others) return;
    m_link = link;
    m_others = others;
    ask();
}

void EmbedCard::ask()
{
    // Marks this question as the current one. If the link changes while question 1 is open, the
    // counter becomes 2 and the answer to 1 returns without a card or a signal.
    const int generation = ++m_generation;
    ++m_asked;
    m_answered = false;
    // The old card leaves at once, so a preview of the previous link is not shown while the new
    // one is awaited. It is hidden first because deleteLater() acts only when control returns to
    // the event loop.
    if (m_view) {
        m_column->removeWidget(m_view);
        m_view->hide();
        m_view->deleteLater();
        m_view = nullptr;
    }
    const Future<Embeds::Answer> answer = Embeds::of(m_link, m_others);
    QPointer<EmbedCard> self(this);
    answer.onReady([self, answer, generation] {
        if (!self || self->m_generation != generation) return;
        self->m_answered = true;
        // A failure and an answer without a preview both leave the place empty, and both still
        // count as answered.
        if (!answer.hasFailed() && answer.peek()) {
            self->m_view = new EmbedView(*answer.peek(), self);
            self->m_column->addWidget(self->m_view);
        }
        Q_EMIT self->answered();
    });
}

}  // namespace velan
