/*
 * Lays out, paints and answers for the rows of a message thread: bubbles with their parts and
 * text, and centred lines such as days and notices. `make` picks the element for a row, and
 * `setRow` drops the layout when the new row would draw differently. `layout` measures at most
 * once per look generation and keeps the rectangles in members; `paint`, `hit`, `spoken` and
 * `controls` read those, so they need a layout first. `estimate` gives a rough height for a row
 * not yet measured. Pictures are peeked at while measuring and asked for while painting, and one
 * that arrives is announced so that the row can be laid out again.
 */
#include "chat/view/thread_elements.h"

#include "chat/avatar_photos.h"
#include "chat/chat_log.h"
#include "chat/effects.h"
#include "components/blur.h"
#include "shell/art/app_icon.h"
#include "shell/art/icons.h"
#include "shell/ui/common/avatar.h"
#include "shell/ui/common/spinner.h"
#include "shell/ui/common/text.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <array>
#include <cmath>

namespace velan {

namespace {

const QString kElementUndecryptable = QStringLiteral("Encrypted message that can't be opened on this phone");

// The beginning of a text too long to lay out in one turn of the window (a
// stranger may send one as long as the link lets a message be), marked as cut;
// "Copy text" still copies all of it.
QString elementShownPart(const QString& body)
{
    const QString shown = textBeginning(body, BubbleElement::kMostShownChars);
    // The sizes differ when something was cut off, so a text that fits gets no ellipsis.
    return shown.size() == body.size() ? body : shown + QChar(0x2026);
}
// The space after an icon in the status line. `measure` adds it to the line's width and
// `paintLines` steps by it, so both must use the same value.
constexpr double kElementIconGap = 3;

// Goes by the file name, after the last slash if there is one: "a/velan-sticker-3.png" is a
// sticker. A part without a name is not. Callers test that the type is an image first.
bool elementIsSticker(const Attachment& part)
{
    const QString name = part.name().value_or(QString());
    return name.mid(name.lastIndexOf(u'/') + 1).startsWith(QStringLiteral("velan-sticker"));
}

// Ogg files may come with an application type, so that one counts as sound too.
bool elementIsVoice(const QString& type)
{
    return type.startsWith(QStringLiteral("audio/")) || type == QStringLiteral("application/ogg");
}

// Rounded up, so that a box of this width holds the text: 41.2 becomes 42.
double elementAdvance(const QFont& font, const QString& text)
{
    return std::ceil(QFontMetricsF(font).horizontalAdvance(text));
}

// The corners come in the order top left, top right, bottom right, bottom left, as in
// `cornerPath`. `measure` passes zeros for them, since it needs just the sizes, and `paintItem`
// passes the real ones.
VideoBubbleLook elementVideoLook(const ThreadLook& look, const QColor& fill, const QColor& ink,
                                 const std::array<double, 4>& corners)
{
    VideoBubbleLook out;
    out.fill = fill;
    out.ink = ink;
    out.facts = look.ink3;
    out.tl = corners[0];
    out.tr = corners[1];
    out.br = corners[2];
    out.bl = corners[3];
    out.rem = look.rem;
    out.space1 = look.space1;
    out.space2 = look.space2;
    out.space3 = look.space3;
    out.badge = look.smMedium.font;
    out.small = look.sm.font;
    out.factsPitch = look.sm.pitch;
    return out;
}

// A voice bubble's lengths, which its layout and its paint share.
VoiceBubbleLook elementVoiceLook(const ThreadLook& look)
{
    VoiceBubbleLook out;
    out.pad = look.space2;
    out.button = look.voiceButton;
    out.track = look.voiceTrack;
    out.gap = look.space2;
    out.font = look.smMedium.font;
    return out;
}

// A line of small text, with a pill behind it over a busy background.
void elementLine(QPainter& painter, const ThreadLook& look, const QRectF& box, const LookFont& font,
                 const QColor& color, const QString& text, Qt::Alignment align)
{
    if (look.inputs.busy) OnBackground::paintPill(painter, box, look.onBackground);
    painter.setFont(font.font);
    painter.setPen(color);
    painter.drawText(box, int(align | Qt::AlignVCenter) | Qt::TextSingleLine, text);
}

// Compares the emoji in order and nothing else, because the chip is made of the emoji and their
// number. Who reacted does not change the drawing.
bool elementSameReactions(const QList<Reaction>& a, const QList<Reaction>& b)
{
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].emoji != b[i].emoji) return false;
    }
    return true;
}

// Compares what the drawing reads from a message. Two rows without a message are the same; a row
// that gains or loses one is not.
bool elementSameMessage(const std::optional<Message>& a, const std::optional<Message>& b)
{
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    if (a->body() != b->body() || a->state() != b->state() || a->outgoing() != b->outgoing()
        || a->notice() != b->notice() || a->encrypted() != b->encrypted() || a->via() != b->via()
        || a->parts().size() != b->parts().size())
        return false;
    for (qsizetype i = 0; i < a->parts().size(); ++i) {
        const Attachment& x = a->parts()[i];
        const Attachment& y = b->parts()[i];
        if (x.id() != y.id() || x.type() != y.type() || x.name() != y.name()) return false;
    }
    return true;
}

}  // namespace

// Icons

void paintThreadIcon(QPainter& painter, const LucideIcon& icon, const QRectF& box, const QColor& color)
{
    // Rendered icons are shared by the elements and kept between paintings. The key has the name,
    // width, colour and pixel ratio but not the height, so callers pass square boxes.
    static QHash<QString, QPixmap> drawn;
    // A painter without a device, or with a ratio below 1, is drawn for at 1.
    const double ratio = std::max(1.0, painter.device() ? painter.device()->devicePixelRatioF() : 1.0);
    const QString key = QStringLiteral("%1|%2|%3|%4")
                            .arg(QLatin1String(icon.name))
                            .arg(box.width())
                            .arg(color.rgba())
                            .arg(ratio);
    auto hit = drawn.constFind(key);
    if (hit == drawn.constEnd()) {
        // Keeps the cache bounded when colours and sizes change often: it is emptied as a whole,
        // and the icons in use are drawn again at their next painting.
        if (drawn.size() > 256) drawn.clear();
        QStringList paths;
        for (const char* path : icon.paths) paths.append(QString::fromLatin1(path));
        // Sized in device pixels and then given the ratio, so painting goes on in logical units: a
        // box of 16 at a ratio of 2 has 32 pixels.
        QPixmap pixmap((box.size() * ratio).toSize());
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter into(&pixmap);
        into.setRenderHint(QPainter::Antialiasing);
        // An icon that fails to draw is logged and kept as whatever was drawn so far, so the
        // failure is not repeated at each painting.
        try {
            DrawnIconPainter(paths, {}, color, 2).paint(into, box.size());
        } catch (const std::exception& error) {
            qCWarning(lcChat) << "an icon does not draw:" << icon.name << error.what();
        }
        // Painting has to end before the pixmap is copied into the cache.
        into.end();
        hit = drawn.insert(key, pixmap);
    }
    painter.drawPixmap(box.topLeft(), *hit);
}

// Runs clockwise from the top left. Qt counts angles anticlockwise, so each corner turns by -90
// degrees within a square of twice its radius. With a radius of 0 the arc adds nothing, as the
// line before it already ends in the corner. The radii are not limited here, so neighbouring ones
// have to fit their side together.
QPainterPath cornerPath(const QRectF& box, double tl, double tr, double br, double bl)
{
    QPainterPath path;
    path.moveTo(box.left() + tl, box.top());
    path.lineTo(box.right() - tr, box.top());
    path.arcTo(QRectF(box.right() - 2 * tr, box.top(), 2 * tr, 2 * tr), 90, -90);
    path.lineTo(box.right(), box.bottom() - br);
    path.arcTo(QRectF(box.right() - 2 * br, box.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
    path.lineTo(box.left() + bl, box.bottom());
    path.arcTo(QRectF(box.left(), box.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
    path.lineTo(box.left(), box.top() + tl);
    path.arcTo(QRectF(box.left(), box.top(), 2 * tl, 2 * tl), 180, -90);
    path.closeSubpath();
    return path;
}

// ThreadElement

std::unique_ptr<ThreadElement> ThreadElement::make(const ThreadRow& row)
{
    // Any kind other than a bubble is drawn as a line.
    if (row.kind == ThreadRow::Kind::bubble) return std::make_unique<BubbleElement>(row);
    return std::make_unique<LineElement>(row);
}

// Decides whether a measured layout may be kept, so a row field that measuring or painting starts
// to read has to be compared here too, or the row would go on showing its old state. A person
// counts by address alone. `animate` is left out because it matters just when an entrance is first
// created.
bool ThreadElement::drawsSame(const ThreadRow& a, const ThreadRow& b)
{
    return a.kind == b.kind && a.text == b.text && a.icon == b.icon && a.first == b.first && a.last == b.last
           && a.group == b.group && a.showAvatar == b.showAvatar && a.sender == b.sender && a.status == b.status
           && a.retry == b.retry && a.retryDownload == b.retryDownload && a.edited == b.edited
           && a.editing == b.editing && a.inkHidden == b.inkHidden && a.plugins == b.plugins
           && a.person.has_value() == b.person.has_value()
           && (!a.person || a.person->address() == b.person->address())
           && elementSameReactions(a.reactions, b.reactions) && elementSameMessage(a.message, b.message);
}

// The row is stored even when it draws the same, since its key and the fields left out of the
// comparison may differ. It has to be stored before `rowChanged`, which reads it. A generation of
// 0 marks the layout as missing.
void ThreadElement::setRow(const ThreadRow& row)
{
    const bool same = drawsSame(m_row, row);
    m_row = row;
    if (!same) {
        m_generation = 0;
        rowChanged();
    }
}

// Nothing but the look's generation is compared, so a change of width or font has to come with a
// new generation to have the row measured again. The height is rounded up to a whole number.
double ThreadElement::layout(const ThreadElementContext& context)
{
    if (m_generation == context.look->generation) return m_height;
    m_height = std::ceil(measure(context));
    m_generation = context.look->generation;
    return m_height;
}

// A row measured for this look gives its true height. Otherwise the guess is stored without
// touching the generation, so a later `layout` still measures.
double ThreadElement::estimate(const ThreadLook& look)
{
    if (m_generation != look.generation) m_height = std::ceil(guess(look));
    return m_height;
}

ThreadHit ThreadElement::hit(const QPointF&) const
{
    return ThreadHit{ThreadHit::none, m_row.key, {}, -1, {}};
}

// BubbleElement

struct BubbleElement::Item {
    // Text made of a few emoji is a kind of its own, because it is drawn large and without a
    // bubble behind it.
    enum Kind { picture, sticker, pill, undelivered, text, emoji, voice, video };
    Kind kind = text;
    QRectF rect;
    // Stays -1 for blocks that don't come from an attachment: the text, the emoji and the
    // undelivered block.
    qint64 part = -1;
    std::optional<Attachment> attachment;  // a video's
    double most = 0;                        // the widest a video may be
    QString label;
    QSize bound;               // device pixels asked of the pictures
    PictureShown shown;        // the picture on screen, kept until a new one is ready
    QRectF retry;              // the undelivered block's "Try again"
    QRectF track;              // a voice message's track
    bool downloading = false;
    bool gap = false;          // space below it before the text
};

// Called here because the base constructor can't reach this override; later changes come through
// `setRow`.
BubbleElement::BubbleElement(ThreadRow row) : ThreadElement(std::move(row))
{
    rowChanged();
}

// Defined here, where `Item` is a complete type, as destroying the list of items requires.
BubbleElement::~BubbleElement() = default;

// Works out once per change what is read often: the text to show, the effect and the chip.
void BubbleElement::rowChanged()
{
    const QString body = m_row.message ? m_row.message->body() : QString();
    // The body of such a message is not shown and not searched for an effect; a fixed sentence
    // stands in its place.
    if (m_row.message && m_row.message->notice() == QStringLiteral("undecryptable")) {
        m_body = kElementUndecryptable;
        m_effect.reset();
    } else {
        const SentWith with = sentWith(body);
        m_body = elementShownPart(with.body);
        if (with.bubble != m_effect) {
            m_effect = with.bubble;
            // An entrance already made is told of its new effect. One not made yet gets it at the
            // first painting, and invisible ink uses no entrance but a cover.
            if (m_entrance && m_effect && *m_effect != BubbleEffect::invisibleInk) m_entrance->setEffect(*m_effect);
        }
    }
    m_chip = ReactionChipText::of(m_row.reactions);
    // The cover is a blurred image of the old content, so it can't be kept.
    m_cover = QImage();
}

// A row without a message counts as theirs.
bool BubbleElement::mine() const
{
    return m_row.message && m_row.message->outgoing();
}

bool BubbleElement::inkHidden() const
{
    return m_effect == BubbleEffect::invisibleInk && m_row.inkHidden;
}

QString BubbleElement::shownText() const
{
    return m_body;
}

// The corners on the sender's own side are small where messages of a run meet. In the middle of a
// run, mine has large corners at the left and small ones at the right; theirs is the mirror image.
// The first of a run has a large top corner and the last a large bottom one.
BubbleElement::Corners BubbleElement::corners(const ThreadLook& look) const
{
    const bool me = mine();
    const bool theirs = !me;
    return Corners{me || m_row.first ? look.large : look.small, theirs || m_row.first ? look.large : look.small,
                   theirs || m_row.last ? look.large : look.small, me || m_row.last ? look.large : look.small};
}

// The ids of the image parts, stickers included. Read from the message and not from the layout, so
// they are known before measuring.
QList<qint64> BubbleElement::parts() const
{
    QList<qint64> out;
    if (!m_row.message) return out;
    for (const Attachment& part : m_row.message->parts()) {
        if (part.type().startsWith(QStringLiteral("image/"))) out.append(part.id());
    }
    return out;
}

// Covers voice and video parts. The rectangle is empty for another part, and before the first
// layout.
QRectF BubbleElement::partRect(qint64 part) const
{
    for (const Item& item : m_items) {
        if ((item.kind == Item::voice || item.kind == Item::video) && item.part == part) return item.rect;
    }
    return {};
}

QList<qint64> BubbleElement::mediaParts() const
{
    QList<qint64> out;
    for (const Item& item : m_items) {
        if (item.kind == Item::voice || item.kind == Item::video) out.append(item.part);
    }
    return out;
}

QList<QRectF> BubbleElement::pictureRects() const
{
    QList<QRectF> out;
    for (const Item& item : m_items) {
        if (item.kind == Item::picture || item.kind == Item::sticker) out.append(item.rect);
    }
    return out;
}

// A change to a height in `measure` needs the same change here, or the list will shift when a
// guessed row is measured.
double BubbleElement::guess(const ThreadLook& look) const
{
    // Follows `measure` step by step, with text wrapped by its average advance
    // and pictures at the shape they take before their bytes are known.
    const Message* message = m_row.message ? &*m_row.message : nullptr;
    const bool me = mine();
    const bool failed = message && message->state() == QStringLiteral("failed");
    const bool undecryptable = message && message->notice() == QStringLiteral("undecryptable");
    const double avatarRoom = (!me && m_row.group) ? look.avatarColumn + look.space2 : 0;
    const double maxContent = std::max(1.0, std::min(look.maxContent, look.width - 2 * look.space3 - avatarRoom));
    const QString& text = m_body;
    const bool hasText = !text.isEmpty();
    const bool hasParts = message && !message->parts().isEmpty();
    double y = 0;
    if (message) {
        for (const Attachment& part : message->parts()) {
            const QString& type = part.type();
            if (type.startsWith(QStringLiteral("image/")) && elementIsSticker(part)) {
                // A sticker leaves no gap below it, here as in `measure`.
                y += look.stickerSide;
            } else if (type.startsWith(QStringLiteral("image/"))) {
                // A picture of unknown shape takes 0.7 of the width: 140 for a width of 200.
                y += std::round(0.7 * maxContent) + (hasText ? look.space1 : 0);
            } else if (elementIsVoice(type)) {
                y += look.voiceButton + 2 * look.space2 + (hasText ? look.space1 : 0);
            } else if (type.startsWith(QStringLiteral("video/"))) {
                y += videoTileSize(QSize(), maxContent, look.rem).height() + (hasText ? look.space1 : 0);
            } else {
                y += look.sm.pitch + 2 * look.space2 + look.space1;
            }
        }
        if (message->state() == QStringLiteral("downloading")) {
            y += look.space3 * 2 + look.sm.pitch + (hasText ? look.space1 : 0);
        } else if (message->state() == QStringLiteral("pending_download")) {
            // Assumes one line for the heading and two for the hint; `measure` wraps both for
            // real.
            y += look.space3 * 2 + look.smMedium.pitch + look.space1 + 2 * look.xs.pitch + (hasText ? look.space1 : 0);
            if (m_row.retryDownload) y += look.space2 + look.sm.pitch + 2 * look.space1;
        }
    }
    if (hasText) {
        // Texts of more than 24 characters are guessed as ordinary text without being searched for
        // emoji; `measure` has no such limit.
        const int big = (!hasParts && !undecryptable && look.inputs.bigEmoji && text.size() <= 24) ? emojiOnly(text) : 0;
        if (big >= 1 && big <= 3) {
            y += (big == 1 ? look.emojiOne : look.emojiFew).pitch;
        } else {
            const LookFont& font = undecryptable ? look.italic : look.body;
            const double room = std::max(1.0, maxContent - 2 * look.padX - (undecryptable ? look.iconSmall + look.space1 : 0));
            // Each paragraph takes at least one line, so blank lines count. With 100 characters of
            // average width 8 and a room of 250: 800 / 250 = 3.2, so 4 lines.
            double lines = 0;
            for (const QStringView paragraph : QStringView(text).split(u'\n'))
                lines += std::max(1.0, std::ceil(paragraph.size() * font.average / room));
            y += lines * font.pitch + 2 * look.padY;
        }
    } else if (y > 0 && message && !message->parts().isEmpty()) {
        y -= look.space1;  // no gap under the last part
    }
    double top = m_row.first ? look.space2 : 2;
    if (m_row.sender) top += look.xsMedium.pitch + 2;
    double bottom = top + y;
    if (!m_row.reactions.isEmpty()) bottom += look.chipRoom;
    if (m_row.edited) bottom += look.xsMedium.pitch;
    if (m_row.status) bottom += look.xs.pitch + (failed ? 6 : 0);
    // The height the plugins' rows had when last measured, as it can't be known without asking for
    // them.
    if (m_row.plugins) bottom += m_underHeight;
    return bottom;
}

// Stacks the blocks at x 0 and y 0 first, because the side they go to depends on the widest of
// them. Then it moves them into place, and puts the chip, the edited line, the status line and the
// plugins' rows below. Returns the bottom of the last one. It also sets the colours that the
// painting uses.
double BubbleElement::measure(const ThreadElementContext& context)
{
    const ThreadLook& look = *context.look;
    const Message* message = m_row.message ? &*m_row.message : nullptr;
    const bool me = mine();
    const bool failed = message && message->state() == QStringLiteral("failed");
    const bool undecryptable = message && message->notice() == QStringLiteral("undecryptable");
    // My failed message has its own fill, and so takes the ordinary ink in place of the one for my
    // bubbles.
    m_fill = me ? (failed ? look.failedFill : look.mineFill) : look.theirsFill;
    m_ink = (!me || failed) ? look.ink : look.mineInk;
    // An outline is used on the plain ground alone, when the fill would hardly stand out from it.
    m_rim = !look.inputs.hasBackground && bubbleNeedsRim(m_fill, look.ground);

    const double side = look.space3;
    const double inner = look.width - 2 * side;
    const double avatarRoom = (!me && m_row.group) ? look.avatarColumn + look.space2 : 0;
    // With a width of 360, sides of 12 and 36 kept for the avatar, 300 are left, or the look's own
    // limit if that is less. At least 1, so that later divisions and layouts get a positive width.
    const double maxContent = std::max(1.0, std::min(look.maxContent, inner - avatarRoom));
    const QString text = shownText();
    const bool hasParts = message && !message->parts().isEmpty();

    m_bigEmoji = 0;
    // One to three emoji and nothing else are drawn large; with an attachment beside them they
    // stay ordinary text.
    if (!hasParts && !undecryptable && look.inputs.bigEmoji && !text.isEmpty()) {
        const int count = emojiOnly(text);
        if (count >= 1 && count <= 3) m_bigEmoji = count;
    }

    // The content column, top to bottom, at x = 0 for now.
    std::vector<Item> previous = std::move(m_items);
    // A moved-from vector has no promised content, so it is cleared before it is filled again.
    m_items.clear();
    // Finds the picture this part showed before. After a change of size the new one may still be
    // loading, and the old one stays on screen instead of a blank box.
    auto kept = [&](qint64 part) -> PictureShown {
        for (const Item& item : previous) {
            if (item.part == part && item.shown.state == PictureShown::ready) return item.shown;
        }
        return {};
    };
    double y = 0;
    const bool hasText = !text.isEmpty();
    if (message) {
        for (const Attachment& part : message->parts()) {
            Item item;
            item.part = part.id();
            const QString& type = part.type();
            if (type.startsWith(QStringLiteral("image/")) && elementIsSticker(part)) {
                item.kind = Item::sticker;
                // Pictures are asked for in device pixels: a side of 120 at a ratio of 2 asks for
                // 240.
                const int px = int(std::lround(look.stickerSide * context.pixelRatio));
                item.bound = QSize(px, px);
                item.shown = context.pictures ? context.pictures->peek(part.id(), item.bound, PictureFit::contain)
                                              : PictureShown{};
                if (item.shown.state == PictureShown::loading) item.shown = kept(part.id());
                item.rect = QRectF(0, y, look.stickerSide, look.stickerSide);
            } else if (type.startsWith(QStringLiteral("image/"))) {
                item.kind = Item::picture;
                const double w = maxContent;
                // The bound is as tall as the tallest box a picture can get, 1.3 times its width.
                item.bound = QSize(int(std::lround(w * context.pixelRatio)), int(std::lround(1.3 * w * context.pixelRatio)));
                item.shown = context.pictures ? context.pictures->peek(part.id(), item.bound, PictureFit::cover)
                                              : PictureShown{};
                if (item.shown.state == PictureShown::loading) {
                    const PictureShown old = kept(part.id());
                    if (old.state == PictureShown::ready) item.shown = old;
                }
                // The box keeps 0.7 of the width until the picture's own shape is known, then
                // follows that shape up to 1.3. At a width of 200, a picture of 1200 by 800 gets
                // 133, and one of 1000 by 3000 gets 260 instead of 600.
                double h = 0.7 * w;
                if (item.shown.state == PictureShown::ready && !item.shown.natural.isEmpty())
                    h = std::min(1.3 * w, w * item.shown.natural.height() / item.shown.natural.width());
                item.rect = QRectF(0, y, w, std::round(h));
                item.gap = hasText;
            } else if (elementIsVoice(type)) {
                item.kind = Item::voice;
                item.rect = QRectF(0, y, std::min(maxContent, look.voiceWidth), look.voiceButton + 2 * look.space2);
                // The track is kept for `controls`. It comes from the same lengths that
                // `paintItem` uses, so it lies where it is drawn.
                item.track =
                    VoiceBubbleLayout::at(item.rect.topLeft(), item.rect.width(), elementVoiceLook(look)).track;
                item.gap = hasText;
            } else if (type.startsWith(QStringLiteral("video/"))) {
                item.kind = Item::video;
                // The attachment and the widest size are kept because painting works out the
                // video's layout again from the same values.
                item.attachment = part;
                item.most = maxContent;
                const VideoShown shown = context.videos ? context.videos->shown(part) : VideoShown{};
                const VideoBubbleLayout layout =
                    VideoBubbleLayout::at(QPointF(0, y), shown, !me, maxContent, elementVideoLook(look, m_fill, m_ink, {}));
                // As wide as the tile, but as tall as the whole layout.
                item.rect = QRectF(0, y, layout.tile.width(), layout.height());
                item.gap = hasText;
            } else {
                item.kind = Item::pill;
                // A missing name and an empty one both give way to the type, so the pill has
                // something to show.
                item.label = part.name().value_or(type);
                if (item.label.isEmpty()) item.label = type;
                const double textWidth = elementAdvance(look.sm.font, item.label);
                // The padding, the icon, the gap and the label. `paintItem` subtracts the same sum
                // to get the room for the label, and shortens the label when this width was
                // capped.
                const double w = std::min(maxContent, look.space3 * 2 + look.iconSmall + look.space1 + textWidth);
                item.rect = QRectF(0, y, w, look.sm.pitch + 2 * look.space2);
                item.gap = true;
            }
            y = item.rect.bottom() + (item.gap ? look.space1 : 0);
            m_items.push_back(std::move(item));
        }
        // Follows the attachments as one more block with no part of its own.
        if (message->state() == QStringLiteral("downloading")
            || message->state() == QStringLiteral("pending_download")) {
            Item item;
            item.kind = Item::undelivered;
            item.downloading = message->state() == QStringLiteral("downloading");
            const double w = look.undeliveredWidth;
            double h = look.space3 * 2;
            if (item.downloading) {
                h += look.sm.pitch;
            } else {
                const QFontMetricsF hint(look.xs.font);
                // The 1000 is just a height large enough for the wrapped text; the height of the
                // result is what counts.
                const QRectF hintBox = hint.boundingRect(QRectF(0, 0, w - 2 * look.space3, 1000), Qt::TextWordWrap,
                                                        QStringLiteral("Check mobile data is on: pictures come over it even on Wi-Fi."));
                const QRectF headBox = QFontMetricsF(look.smMedium.font)
                                           .boundingRect(QRectF(0, 0, w - 2 * look.space3 - look.iconSmall - look.space2, 1000),
                                                         Qt::TextWordWrap, QStringLiteral("This picture couldn't be downloaded"));
                h += std::ceil(headBox.height()) + look.space1 + std::ceil(hintBox.height());
                if (m_row.retryDownload) h += look.space2 + look.sm.pitch + 2 * look.space1;
            }
            item.rect = QRectF(0, y, w, h);
            if (!item.downloading && m_row.retryDownload) {
                const double bw = elementAdvance(look.smMedium.font, QStringLiteral("Try again")) + look.iconSmall
                                  + look.space1 + 2 * look.space3;
                // Sits on the block's bottom padding. Its height and the gap above it were added
                // to `h` just before, so it doesn't cover the hint.
                item.retry = QRectF(look.space3, y + h - look.space3 - look.sm.pitch - 2 * look.space1, bw,
                                    look.sm.pitch + 2 * look.space1);
            }
            y = item.rect.bottom() + (hasText ? look.space1 : 0);
            m_items.push_back(std::move(item));
        }
    }
    if (hasText) {
        Item item;
        if (m_bigEmoji > 0) {
            item.kind = Item::emoji;
            const LookFont& font = m_bigEmoji == 1 ? look.emojiOne : look.emojiFew;
            item.label = text.trimmed();
            item.rect = QRectF(0, y, std::min(maxContent, elementAdvance(font.font, item.label)), font.pitch);
        } else {
            item.kind = Item::text;
            const double lock = undecryptable ? look.iconSmall + look.space1 : 0;
            const LookFont& font = undecryptable ? look.italic : look.body;
            // The text takes its colour here, so `m_ink` has to be set by now.
            m_text.set(text, font.font, font.pitch, m_ink, m_ink);
            const QSizeF size = m_text.layout(maxContent - 2 * look.padX - lock);
            // Where the text begins inside its bubble, after the lock if there is one. `hit` and
            // `controls` use it to go between the row's coordinates and the text's.
            m_textOffset = QPointF(look.padX + lock, look.padY);
            item.rect = QRectF(0, y, size.width() + lock + 2 * look.padX, size.height() + 2 * look.padY);
        }
        y = item.rect.bottom();
        m_items.push_back(std::move(item));
    }

    double column = 0;
    for (const Item& item : m_items) column = std::max(column, item.rect.width());
    // The first message of a run stands further from what is above it; the others follow at 2
    // pixels.
    double top = m_row.first ? look.space2 : 2;
    if (m_row.sender) {
        const double x = side + (m_row.group ? look.avatarColumn : 0) + look.space3;
        m_senderRect = QRectF(x, top, std::min(inner, elementAdvance(look.xsMedium.font, *m_row.sender)), look.xsMedium.pitch);
        top = m_senderRect.bottom() + 2;
    } else {
        m_senderRect = QRectF();
    }
    // Places the column: mine at the end, theirs after the avatar column.
    const double columnLeft = me ? look.width - side - column : side + avatarRoom;
    // The retry button and the track move with their block, as they were measured in the same
    // coordinates. With a width of 360, a side of 12 and a column 200 wide, my column starts at
    // 148; a block 120 wide goes to 228, so its right edge is at 348 like the others'.
    for (Item& item : m_items) {
        const double x = me ? columnLeft + column - item.rect.width() : columnLeft;
        item.rect.translate(x, top);
        if (!item.retry.isNull()) item.retry.translate(x, top);
        if (!item.track.isNull()) item.track.translate(x, top);
    }
    // Without blocks this is an empty rectangle at the right place, so that the chip and the lines
    // below still have something to stand by.
    m_content = m_items.empty() ? QRectF(columnLeft, top, 0, 0) : QRectF(columnLeft, top, column, y);
    // The content's own extent, not the column's.
    if (!m_items.empty()) {
        QRectF bounds = m_items.front().rect;
        for (const Item& item : m_items) bounds = bounds.united(item.rect);
        m_content = bounds;
    }
    double bottom = m_content.bottom();
    if (!m_row.reactions.isEmpty()) {
        QString shown = m_chip.emoji;
        double w = elementAdvance(look.chip.font, shown);
        if (m_chip.count) w += look.space1 + elementAdvance(look.xsSemibold.font, QString::number(*m_chip.count));
        const double h = look.chip.pitch;
        // The bubble leaves `chipRoom` below it and the chip stands at the bottom of that. A chip
        // taller than the room reaches up over the bubble.
        bottom += look.chipRoom;
        // At the end away from the sender's side: near the left edge of mine, near the right edge
        // of theirs.
        const double x = me ? m_content.left() + look.space2 : m_content.right() - look.space2 - w;
        m_chipRect = QRectF(x, bottom - h, w, h);
    } else {
        m_chipRect = QRectF();
    }
    // Placed before the lines below are added, so it ends level with the bubble and its chip, not
    // with the status text.
    m_avatar = (!me && m_row.group) ? QRectF(side, bottom - look.avatarColumn, look.avatarColumn, look.avatarColumn)
                                    : QRectF();
    double yLine = bottom;
    const Qt::Alignment align = me ? Qt::AlignRight : Qt::AlignLeft;
    // Reads `yLine` by reference: each line is placed under the one before, as long as `yLine` is
    // moved on after each call.
    auto lineBox = [&](double w, double h) {
        const double x = align == Qt::AlignRight ? look.width - side - w : side + avatarRoom;
        return QRectF(x, yLine, w, h);
    };
    if (m_row.edited) {
        m_editedRect = lineBox(elementAdvance(look.xsMedium.font, *m_row.edited), look.xsMedium.pitch);
        yLine = m_editedRect.bottom();
    } else {
        m_editedRect = QRectF();
    }
    if (m_row.status) {
        double w = elementAdvance(look.xs.font, *m_row.status);
        // Has to count exactly the icons that `paintLines` draws. My encrypted message that did
        // not fail has two, the lock and the delivery mark; with icons of 12 they add 2 * (12 + 3)
        // = 30 to the width.
        const int icons = int(failed) + int(message && message->encrypted())
                          + int(message && message->via() == QStringLiteral("net")) + int(me && !failed);
        w += icons * (look.iconSmall + kElementIconGap);
        m_statusRect = lineBox(w, look.xs.pitch);
        yLine = m_statusRect.bottom() + (failed ? 6 : 0);
    } else {
        m_statusRect = QRectF();
    }
    // The plugins' rows: a column on the message's side, kept 3rem from the far edge.
    m_under = QRectF();
    m_underHeight = 0;
    if (m_row.plugins && context.under) {
        const double near = side + ((!me && m_row.group) ? 2.1 * look.rem : 0);
        const double most = std::max(1.0, look.width - near - 3 * look.rem);
        // The callback is given the greatest width and returns the size the rows take. An empty
        // size leaves no gap either.
        const QSizeF size = context.under(m_row, most);
        if (!size.isEmpty()) {
            const double x = me ? look.width - near - size.width() : near;
            m_under = QRectF(x, yLine + look.space1, size.width(), size.height());
            // Includes the gap above, and is kept for `guess`.
            m_underHeight = look.space1 + size.height();
            yLine = m_under.bottom();
        }
    }
    return yLine;
}

// Draws from the rectangles of the last layout, so `layout` must have run for this context's look.
void BubbleElement::paint(QPainter& painter, const ThreadElementContext& context)
{
    const ThreadLook& look = *context.look;
    painter.setRenderHint(QPainter::Antialiasing);
    if (!m_senderRect.isNull())
        elementLine(painter, look, m_senderRect, look.xsMedium, look.ink3, *m_row.sender, Qt::AlignLeft);
    if (look.inputs.busy && !m_under.isNull()) OnBackground::paintPill(painter, m_under, look.onBackground);
    // The photo is tried first, and a circle with initials is drawn when there is none. When the
    // row shows no avatar its room stays empty, so the bubbles of a run keep one edge.
    if (!m_avatar.isNull() && m_row.showAvatar && m_row.person
        && !(context.photos && paintAvatarPhoto(painter, m_avatar, *m_row.person, *context.photos))) {
        const auto [wash, ink] = look.avatarColors(m_row.person->address());
        painter.setPen(Qt::NoPen);
        painter.setBrush(wash);
        painter.drawEllipse(m_avatar);
        painter.setFont(look.avatarFont.font);
        painter.setPen(ink);
        painter.drawText(m_avatar, Qt::AlignCenter, initials(m_row.person->name().value_or(QString())));
    }

    if (inkHidden()) {
        paintCover(painter, context);
    } else if (m_effect && *m_effect != BubbleEffect::invisibleInk && !m_items.empty()) {
        // The entrance is made at the first painting, because the repaint callback comes with the
        // context. It is then kept, so it does not begin again with each painting.
        if (!m_entrance) {
            m_entrance = std::make_shared<BubbleEntrance>(*m_effect, context.repaint);
            m_entrance->begin(m_row.animate, look.disableAnimations);
            if (m_row.animate && !look.disableAnimations && context.afterFrame) {
                // The element may be gone when the frame is over.
                std::weak_ptr<BubbleEntrance> entrance = m_entrance;
                context.afterFrame([entrance] {
                    if (auto alive = entrance.lock()) alive->run();
                });
            }
        }
        painter.save();
        // Combined with the painter's current transform, which may hold the row's position;
        // replacing it would draw the content elsewhere.
        painter.setTransform(m_entrance->transform(m_content), true);
        paintContent(painter, context);
        painter.restore();
    } else {
        paintContent(painter, context);
    }
    // Drawn outside the entrance's transform, so the edited and status lines stand still while the
    // bubble moves.
    paintLines(painter, context);
}

// Draws the blocks and the chip, on screen or into the cover's image.
void BubbleElement::paintContent(QPainter& painter, const ThreadElementContext& context)
{
    for (const Item& item : m_items) {
        // Pictures are asked for only once they are painted; one that is known by now
        // but not to this element makes it lay out again.
        if (context.pictures && (item.kind == Item::picture || item.kind == Item::sticker)) {
            const PictureFit fit = item.kind == Item::sticker ? PictureFit::contain : PictureFit::cover;
            const PictureShown now = context.pictures->picture(item.part, item.bound, fit);
            // Compares with what was there when the row was measured. The block itself is not
            // changed here: the new picture shows after the next layout, which may also change its
            // height. A picture still loading announces nothing.
            if (now.state != PictureShown::loading && (now.state != item.shown.state || now.image.cacheKey() != item.shown.image.cacheKey()))
                context.pictures->announce(item.part);
        }
        paintItem(painter, item, context);
    }
    if (!m_chipRect.isNull()) {
        const ThreadLook& look = *context.look;
        painter.save();
        if (context.pressedChip == m_row.key && context.chipGrow > 0) {
            // A chip held down grows by up to 15 percent. Moving the origin to its middle and back
            // makes it grow evenly to all sides.
            const double s = 1 + 0.15 * context.chipGrow;
            painter.translate(m_chipRect.center());
            painter.scale(s, s);
            painter.translate(-m_chipRect.center());
        }
        painter.setFont(look.chip.font);
        painter.setPen(look.ink);
        // The emoji stand at the left and the number at the right of one rectangle, which
        // `measure` made wide enough for both and a gap.
        painter.drawText(m_chipRect, int(Qt::AlignLeft | Qt::AlignVCenter) | Qt::TextSingleLine, m_chip.emoji);
        if (m_chip.count) {
            painter.setFont(look.xsSemibold.font);
            painter.setPen(look.ink2);
            painter.drawText(m_chipRect, int(Qt::AlignRight | Qt::AlignVCenter) | Qt::TextSingleLine,
                             QString::number(*m_chip.count));
        }
        painter.restore();
    }
}

// Draws one block as it was measured, with the shared corner radii; stickers, pills, emoji and the
// undelivered block have shapes of their own and leave them unused.
void BubbleElement::paintItem(QPainter& painter, const Item& item, const ThreadElementContext& context)
{
    const ThreadLook& look = *context.look;
    const Corners c = corners(look);
    const QPainterPath shape = cornerPath(item.rect, c.tl, c.tr, c.br, c.bl);
    switch (item.kind) {
    case Item::picture: {
        if (item.shown.state == PictureShown::ready) {
            painter.save();
            // Intersecting keeps a clip that is already set on the painter.
            painter.setClipPath(shape, Qt::IntersectClip);
            // Cover: the picture fills the box, cut at the sides it overflows.
            const QSizeF image = item.shown.image.size();
            // The larger of the two scales leaves no side uncovered. A picture of 400 by 400 in a
            // box of 200 by 140 takes 0.5, not 0.35, and loses 30 at the top and 30 at the bottom.
            const double scale = std::max(item.rect.width() / image.width(), item.rect.height() / image.height());
            const QSizeF drawn = image * scale;
            const QRectF target(item.rect.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(target, item.shown.image);
            painter.restore();
        } else {
            painter.setPen(Qt::NoPen);
            painter.setBrush(look.paper2);
            painter.drawPath(shape);
            // A picture still loading shows the plain box; the icon says that it will not come.
            if (item.shown.state == PictureShown::broken) {
                const double s = std::min(item.rect.width(), item.rect.height()) * 0.22;
                paintThreadIcon(painter, icons::imageOff,
                                QRectF(item.rect.center() - QPointF(s / 2, s / 2), QSizeF(s, s)), look.ink3);
            }
        }
        // The ring is 2 wide and drawn 1 inside the edge, so all of it lies within the block.
        if (m_row.editing) {
            painter.setPen(QPen(look.chosen, 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(cornerPath(item.rect.adjusted(1, 1, -1, -1), c.tl, c.tr, c.br, c.bl));
        }
        return;
    }
    case Item::sticker: {
        if (item.shown.state == PictureShown::ready) {
            const QSizeF image = item.shown.image.size();
            // The smaller scale shows the whole sticker, with free space at two sides if its shape
            // is not square. While it loads, nothing is drawn in its place.
            const double scale = std::min(item.rect.width() / image.width(), item.rect.height() / image.height());
            const QSizeF drawn = image * scale;
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(QRectF(item.rect.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn),
                              item.shown.image);
        } else if (item.shown.state == PictureShown::broken) {
            const double s = item.rect.width() * 0.22;
            paintThreadIcon(painter, icons::imageOff, QRectF(item.rect.center() - QPointF(s / 2, s / 2), QSizeF(s, s)),
                            look.ink3);
        }
        return;
    }
    case Item::pill: {
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_fill);
        painter.drawRoundedRect(item.rect, look.pillRadius, look.pillRadius);
        const QRectF icon(item.rect.left() + look.space3, item.rect.center().y() - look.iconSmall / 2, look.iconSmall,
                          look.iconSmall);
        paintThreadIcon(painter, icons::fileCode, icon, m_ink);
        const QRectF text(icon.right() + look.space1, item.rect.top(),
                          item.rect.right() - look.space3 - icon.right() - look.space1, item.rect.height());
        painter.setFont(look.sm.font);
        painter.setPen(m_ink);
        // A label wider than the capped pill ends in an ellipsis.
        painter.drawText(text, int(Qt::AlignLeft | Qt::AlignVCenter),
                         QFontMetricsF(look.sm.font).elidedText(item.label, Qt::ElideRight, text.width()));
        return;
    }
    case Item::undelivered: {
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_fill);
        const double r = look.pillRadius * 1.1;
        painter.drawRoundedRect(item.rect, r, r);
        const QRectF inner = item.rect.adjusted(look.space3, look.space3, -look.space3, -look.space3);
        const QRectF icon(inner.left(), inner.top() + (look.sm.pitch - look.iconSmall) / 2, look.iconSmall,
                          look.iconSmall);
        painter.setPen(m_ink);
        if (item.downloading) {
            painter.save();
            painter.setPen(QPen(m_ink, 2, Qt::SolidLine, Qt::RoundCap));
            // Qt takes the angles in sixteenths of a degree: from the top, three quarters of the
            // way round clockwise.
            painter.drawArc(icon.adjusted(1, 1, -1, -1), 90 * 16, -270 * 16);
            painter.restore();
            painter.setFont(look.sm.font);
            painter.drawText(QRectF(icon.right() + look.space2, inner.top(), inner.width(), look.sm.pitch),
                             int(Qt::AlignLeft | Qt::AlignVCenter), QStringLiteral("Downloading picture…"));
            return;
        }
        paintThreadIcon(painter, icons::imageOff, icon, m_ink);
        painter.setFont(look.smMedium.font);
        QRectF head(icon.right() + look.space2, inner.top(), inner.right() - icon.right() - look.space2, 1000);
        // The wrapped heading's real height decides where the hint begins. The width is the one
        // `measure` wrapped it at, so the block's height fits.
        head = painter.boundingRect(head, Qt::TextWordWrap, QStringLiteral("This picture couldn't be downloaded"));
        painter.drawText(head, Qt::TextWordWrap, QStringLiteral("This picture couldn't be downloaded"));
        QColor faint = m_ink;
        faint.setAlphaF(0.7f);
        painter.setPen(faint);
        painter.setFont(look.xs.font);
        painter.drawText(QRectF(inner.left(), head.bottom() + look.space1, inner.width(), 1000), Qt::TextWordWrap,
                         QStringLiteral("Check mobile data is on: pictures come over it even on Wi-Fi."));
        if (!item.retry.isNull()) {
            QColor wash = m_ink;
            wash.setAlphaF(0.14f);
            painter.setPen(Qt::NoPen);
            painter.setBrush(wash);
            painter.drawRoundedRect(item.retry, look.pillRadius, look.pillRadius);
            const QRectF rotate(item.retry.left() + look.space3, item.retry.center().y() - look.iconSmall / 2,
                                look.iconSmall, look.iconSmall);
            paintThreadIcon(painter, icons::rotateCcw, rotate, m_ink);
            painter.setPen(m_ink);
            painter.setFont(look.smMedium.font);
            painter.drawText(QRectF(rotate.right() + look.space1, item.retry.top(), item.retry.width(),
                                    item.retry.height()),
                             int(Qt::AlignLeft | Qt::AlignVCenter), QStringLiteral("Try again"));
        }
        return;
    }
    case Item::voice: {
        // The lengths are those used in measuring; the colours, the outline and the corners are
        // added here, as they don't change the size.
        VoiceBubbleLook voice = elementVoiceLook(look);
        voice.fill = m_fill;
        voice.ink = m_ink;
        if (m_rim) voice.border = look.rule;
        voice.tl = c.tl;
        voice.tr = c.tr;
        voice.br = c.br;
        voice.bl = c.bl;
        // Read at each painting, so playing can move on without another layout.
        const VoiceShown shown = context.voices ? context.voices->shown(item.part) : VoiceShown{};
        paintVoiceBubble(painter, VoiceBubbleLayout::at(item.rect.topLeft(), item.rect.width(), voice), voice, shown,
                         context.pressedPart == item.part);
        return;
    }
    case Item::video: {
        const VideoBubbleLook video = elementVideoLook(look, m_fill, m_ink, {c.tl, c.tr, c.br, c.bl});
        // Asked for twice: first without a size, to find the layout, then with the tile's size in
        // device pixels, which is known just from that layout.
        VideoShown shown = context.videos ? context.videos->shown(*item.attachment) : VideoShown{};
        const VideoBubbleLayout layout = VideoBubbleLayout::at(item.rect.topLeft(), shown, !mine(), item.most, video);
        if (context.videos) {
            const QSize tile = (layout.tile.size() * context.pixelRatio).toSize();
            shown = context.videos->shown(*item.attachment, tile);
        }
        paintVideoBubble(painter, layout, video, shown, item.attachment->name().value_or(QString()),
                         context.pressedPart == item.part);
        return;
    }
    case Item::emoji: {
        painter.setFont((m_bigEmoji == 1 ? look.emojiOne : look.emojiFew).font);
        // Large emoji have no bubble behind them, so they take the thread's ink and not the
        // bubble's.
        painter.setPen(look.ink);
        painter.drawText(item.rect, int(Qt::AlignCenter) | Qt::TextSingleLine, item.label);
        return;
    }
    case Item::text: {
        painter.setPen(m_rim ? QPen(look.rule, 1) : Qt::NoPen);
        painter.setBrush(m_fill);
        // With an outline the path moves half a pixel inwards, so that the line stays inside the
        // measured rectangle.
        painter.drawPath(m_rim ? cornerPath(item.rect.adjusted(0.5, 0.5, -0.5, -0.5), c.tl, c.tr, c.br, c.bl) : shape);
        QPointF origin(item.rect.left() + look.padX, item.rect.top() + look.padY);
        if (m_row.message && m_row.message->notice() == QStringLiteral("undecryptable")) {
            const double pitch = look.italic.pitch;
            paintThreadIcon(painter, icons::lock,
                            QRectF(origin.x(), origin.y() + (pitch - look.iconSmall) / 2, look.iconSmall,
                                   look.iconSmall),
                            m_ink);
            // Moves the text past the lock by the width that `measure` kept for it, so the links
            // stay where `m_textOffset` says.
            origin.rx() += look.iconSmall + look.space1;
        }
        m_text.paint(painter, origin);
        if (m_row.editing) {
            painter.setPen(QPen(look.chosen, 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(cornerPath(item.rect.adjusted(1, 1, -1, -1), c.tl, c.tr, c.br, c.bl));
        }
        return;
    }
    }
}

// Shows the content blurred, with a label over it. The blur is costly, so the image is kept until
// the width, the pixel ratio or the look changes, or `rowChanged` drops it.
void BubbleElement::paintCover(QPainter& painter, const ThreadElementContext& context)
{
    const ThreadLook& look = *context.look;
    const double ratio = context.pixelRatio;
    const double margin = 3 * 7;  // three deviations of the blur
    if (m_cover.isNull() || m_coverWidth != look.width || m_coverRatio != ratio
        || m_coverGeneration != look.generation) {
        // The image is larger than the content on each side, so that the blur can fade out instead
        // of ending at a hard edge.
        const QRectF area = m_content.adjusted(-margin, -margin, margin, margin);
        QImage image((area.size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        // A new image has undefined pixels, so it is cleared before it is drawn into.
        image.fill(Qt::transparent);
        {
            // The painter lives in a block of its own, so it has finished before the image is
            // blurred.
            QPainter into(&image);
            into.setRenderHint(QPainter::Antialiasing);
            into.translate(-area.topLeft());
            paintContent(into, context);
        }
        // The blur works on the image's own pixels: its deviation is 7 logical pixels, so 14 at a
        // ratio of 2. The ratio is put back afterwards, so that the cover is drawn at its logical
        // size.
        image.setDevicePixelRatio(1);
        verrin::gaussianBlur(image, 7 * ratio);
        image.setDevicePixelRatio(ratio);
        m_cover = image;
        m_coverWidth = look.width;
        m_coverRatio = ratio;
        m_coverGeneration = look.generation;
    }
    painter.drawImage(m_content.topLeft() - QPointF(margin, margin), m_cover);
    painter.setFont(look.xsSemibold.font);
    painter.setPen(m_ink);
    painter.drawText(m_content, int(Qt::AlignCenter) | Qt::TextSingleLine, QStringLiteral("Tap to reveal"));
}

void BubbleElement::paintLines(QPainter& painter, const ThreadElementContext& context)
{
    const ThreadLook& look = *context.look;
    const Message* message = m_row.message ? &*m_row.message : nullptr;
    const bool me = mine();
    if (!m_editedRect.isNull())
        elementLine(painter, look, m_editedRect, look.xsMedium, look.ink3, *m_row.edited,
                    me ? Qt::AlignRight : Qt::AlignLeft);
    if (m_statusRect.isNull()) return;
    const bool failed = message && message->state() == QStringLiteral("failed");
    const QColor color = failed ? look.danger : look.ink3;
    if (look.inputs.busy) OnBackground::paintPill(painter, m_statusRect, look.onBackground);
    double x = m_statusRect.left();
    const double s = look.iconSmall;
    const double iconTop = m_statusRect.center().y() - s / 2;
    // Each icon moves `x` on, so the order of the calls is the order on screen.
    auto icon = [&](const LucideIcon& which, const QColor& tint) {
        paintThreadIcon(painter, which, QRectF(x, iconTop, s, s), tint);
        x += s + kElementIconGap;
    };
    if (failed) icon(icons::circleAlert, look.danger);
    if (message && message->encrypted()) icon(icons::lock, look.ink3);
    if (message && message->via() == QStringLiteral("net")) icon(icons::globe, look.ink3);
    // The same measure as in `measure`, so the delivery mark after the text lands inside the
    // line's rectangle.
    const double textWidth = elementAdvance(look.xs.font, *m_row.status);
    painter.setFont(look.xs.font);
    painter.setPen(color);
    painter.drawText(QRectF(x, m_statusRect.top(), textWidth, m_statusRect.height()),
                     int(Qt::AlignLeft | Qt::AlignVCenter) | Qt::TextSingleLine, *m_row.status);
    x += textWidth + kElementIconGap;
    if (me && !failed && message) {
        const QString& state = message->state();
        // Sending and waiting get a clock, delivered and read a double check, and the other states
        // a single check. Read differs from delivered by its colour alone.
        const LucideIcon& which = (state == QStringLiteral("sending") || state == QStringLiteral("waiting"))
                                      ? icons::clock
                                      : (state == QStringLiteral("delivered") || state == QStringLiteral("read"))
                                            ? icons::checkCheck
                                            : icons::check;
        icon(which, state == QStringLiteral("read") ? look.chosen : look.ink3);
    }
}

// Tests the small targets before the content, because the chip may overlap the bubble; it also
// answers 4 pixels around itself. The result carries the content's rectangle whichever target is
// met.
ThreadHit BubbleElement::hit(const QPointF& point) const
{
    ThreadHit out{ThreadHit::none, m_row.key, {}, -1, m_content};
    if (!m_chipRect.isNull() && m_chipRect.adjusted(-4, -4, 4, 4).contains(point)) {
        out.kind = ThreadHit::chip;
        return out;
    }
    if (!m_editedRect.isNull() && m_editedRect.contains(point)) {
        out.kind = ThreadHit::edited;
        return out;
    }
    if (!m_statusRect.isNull() && m_statusRect.contains(point)) {
        out.kind = ThreadHit::status;
        return out;
    }
    if (!m_content.contains(point)) return out;
    out.kind = ThreadHit::content;
    // While the ink hides the message the whole content is one target, so links, pictures and
    // buttons under it don't answer.
    if (inkHidden()) return out;
    for (const Item& item : m_items) {
        if (!item.rect.contains(point)) continue;
        if (item.kind == Item::picture || item.kind == Item::sticker) {
            out.kind = ThreadHit::picture;
            out.part = item.part;
        } else if (item.kind == Item::undelivered && item.retry.contains(point)) {
            out.kind = ThreadHit::retryDownload;
        } else if (item.kind == Item::voice) {
            // The play button with the padding around it.
            const QRectF button(item.rect.left(), item.rect.top(), item.rect.height(), item.rect.height());
            // A press on the rest of the voice bubble stays a press on the content.
            if (button.contains(point)) {
                out.kind = ThreadHit::voice;
                out.part = item.part;
            }
        } else if (item.kind == Item::video) {
            out.kind = ThreadHit::video;
            out.part = item.part;
        } else if (item.kind == Item::text) {
            // The link is looked up in the text's own coordinates, so the block's corner and the
            // text's offset are taken off the point.
            if (auto link = m_text.linkAt(point - item.rect.topLeft() - m_textOffset)) {
                out.kind = ThreadHit::link;
                out.url = link->url();
            }
        }
        // The blocks are stacked without overlapping, so the first that contains the point is the
        // one.
        break;
    }
    return out;
}

// Reads the row as one sentence. My picture with the text "hi", encrypted and with the status
// "Sent", gives "You: Picture, hi, Encrypted, Sent". The blocks come from the layout, so before it
// the pictures are not mentioned.
QString BubbleElement::spoken() const
{
    QStringList said;
    const QString body = inkHidden() ? QStringLiteral("Tap to reveal") : m_body;
    for (const Item& item : m_items) {
        switch (item.kind) {
        case Item::picture:
            said.append(QStringLiteral("Picture"));
            break;
        case Item::sticker:
            said.append(QStringLiteral("Sticker"));
            break;
        case Item::voice:
            said.append(QStringLiteral("Voice message"));
            break;
        case Item::video:
            said.append(QStringLiteral("Video"));
            break;
        case Item::pill:
            said.append(item.label);
            break;
        case Item::undelivered:
            said.append(item.downloading ? QStringLiteral("Downloading picture…")
                                         : QStringLiteral("This picture couldn't be downloaded"));
            break;
        // The text is added once after the loop, from `body`, which has the hidden case settled.
        case Item::text:
        case Item::emoji:
            break;
        }
    }
    if (!body.isEmpty()) said.append(body);
    if (!m_row.reactions.isEmpty()) said.append(m_chip.label);
    if (m_row.edited) said.append(*m_row.edited);
    if (m_row.status && m_row.message) {
        // The status line's icons are read by their labels, in the order they are drawn. The
        // delivery mark after the text is not: the text already says how far the message got.
        const Message& message = *m_row.message;
        if (message.encrypted()) said.append(QStringLiteral("Encrypted"));
        if (message.via() == QStringLiteral("net")) said.append(QStringLiteral("Sent over the internet"));
        said.append(*m_row.status);
    }
    QString who;
    if (mine()) {
        who = QStringLiteral("You");
    } else if (m_row.group) {
        // A sender's name is put before the text in groups alone. Where the row has no sender line
        // the person's label is used, and with neither the name is left out.
        who = m_row.sender ? *m_row.sender : m_row.person ? m_row.person->label() : QString();
    }
    const QString text = said.join(QStringLiteral(", "));
    return who.isEmpty() ? text : who + QStringLiteral(": ") + text;
}

// Lists the parts of the row that can be worked on their own. Each carries the hit that a press on
// it stands for, so the places and kinds have to match those in `hit`.
QList<ThreadControl> BubbleElement::controls() const
{
    QList<ThreadControl> out;
    auto add = [&](ThreadControl::Kind kind, const QString& name, const QRectF& rect, ThreadHit::Kind hit,
                   qint64 part = -1, const QString& url = {}) {
        out.append(ThreadControl{kind, name, rect, ThreadHit{hit, m_row.key, url, part, m_content}});
    };
    // Under hidden ink the content offers no controls; the chip and the edited line still do.
    if (!inkHidden()) {
        for (const Item& item : m_items) {
            switch (item.kind) {
            case Item::picture:
                add(ThreadControl::picture, QStringLiteral("Picture"), item.rect, ThreadHit::picture, item.part);
                break;
            case Item::sticker:
                add(ThreadControl::sticker, QStringLiteral("Sticker"), item.rect, ThreadHit::picture, item.part);
                break;
            case Item::voice: {
                // The same square as in `hit`: the button with its padding, at the left end of the
                // bubble.
                const QRectF button(item.rect.left(), item.rect.top(), item.rect.height(), item.rect.height());
                add(ThreadControl::play, QStringLiteral("Voice message"), button, ThreadHit::voice, item.part);
                // The track is listed with no hit kind of its own, as `hit` has no answer for it;
                // the part says which message it belongs to.
                add(ThreadControl::track, QStringLiteral("Voice message"), item.track, ThreadHit::none, item.part);
                break;
            }
            case Item::video:
                add(ThreadControl::video, QStringLiteral("Play video"), item.rect, ThreadHit::video, item.part);
                break;
            case Item::undelivered:
                if (!item.retry.isNull())
                    add(ThreadControl::retryDownload, QStringLiteral("Try again"), item.retry, ThreadHit::retryDownload);
                break;
            case Item::text: {
                const QStringList labels = m_text.linkLabels();
                for (qsizetype i = 0; i < m_text.links().size(); ++i) {
                    // Moves the link's box from the text's coordinates to the row's, the reverse
                    // of what `hit` does with a point.
                    const QRectF box = m_text.linkRect(i).translated(item.rect.topLeft() + m_textOffset);
                    add(ThreadControl::link, labels.value(i), box, ThreadHit::link, -1, m_text.links()[i].url());
                }
                break;
            }
            case Item::pill:
            case Item::emoji:
                break;
            }
        }
    }
    if (!m_chipRect.isNull()) add(ThreadControl::chip, m_chip.label, m_chipRect, ThreadHit::chip);
    if (!m_editedRect.isNull()) add(ThreadControl::edited, *m_row.edited, m_editedRect, ThreadHit::edited);
    return out;
}

// LineElement

double LineElement::guess(const ThreadLook& look) const
{
    // Uses the same fonts and spaces as `measure`: a day has the wide space above and the narrow
    // one below, a notice the narrow one on both sides, and other kinds the wide one.
    const bool day = m_row.kind == ThreadRow::Kind::day;
    const bool notice = m_row.kind == ThreadRow::Kind::notice;
    const LookFont& font = day ? look.xsSemibold : (notice ? look.xsMedium : look.sm);
    const double above = (day || !notice) ? look.space4 : look.space2;
    const double below = (day || notice) ? look.space2 : look.space4;
    // At least 10, so that a very narrow window doesn't divide by zero or by a negative width.
    const double most = std::max(10.0, look.width - 2 * look.space4 - (m_row.icon ? look.iconSmall + look.space1 : 0));
    const double lines = std::max(1.0, std::ceil(m_row.text.size() * font.average / most));
    return above + lines * font.pitch + below;
}

// Breaks the text into lines itself, then centres the icon and the widest line together as one
// block. The lines and rectangles are kept for painting.
double LineElement::measure(const ThreadElementContext& context)
{
    const ThreadLook& look = *context.look;
    const bool day = m_row.kind == ThreadRow::Kind::day;
    m_font = day ? look.xsSemibold : (m_row.kind == ThreadRow::Kind::notice ? look.xsMedium : look.sm);
    m_color = look.ink3;
    const double above = day ? look.space4 : (m_row.kind == ThreadRow::Kind::notice ? look.space2 : look.space4);
    const double below = day ? look.space2 : (m_row.kind == ThreadRow::Kind::notice ? look.space2 : look.space4);
    // The loading line's small spinner stands where a notice has its icon.
    const bool marked = m_row.icon || m_row.kind == ThreadRow::Kind::older;
    const double iconRoom = marked ? look.iconSmall + look.space1 : 0;
    const double most = std::max(10.0, look.width - 2 * look.space4 - iconRoom);
    const QFontMetricsF metrics(m_font.font);
    // Long notices wrap onto centred lines.
    m_lines.clear();
    QString rest = m_row.text;
    while (!rest.isEmpty()) {
        if (metrics.horizontalAdvance(rest) <= most) {
            m_lines.append(rest);
            break;
        }
        // Finds the longest beginning that fits by dropping one character at a time. It stops at
        // 1, so that each turn takes something off the text and the loop ends even where a single
        // character is too wide.
        int cut = int(rest.size());
        while (cut > 1 && metrics.horizontalAdvance(rest.left(cut)) > most) --cut;
        // Looks one character past the cut, so a word that ends exactly there is kept: for "hello
        // world" cut at 5 the space at 5 is found, and "hello" fills the line. A word with no
        // space before it is broken where it stops fitting.
        const int space = int(rest.left(cut + 1).lastIndexOf(u' '));
        if (space > 0) cut = space;
        m_lines.append(rest.left(cut).trimmed());
        rest = rest.mid(cut).trimmed();
    }
    // An empty text still takes one line, so the row keeps its height and the spinner has a place.
    if (m_lines.isEmpty()) m_lines.append(QString());
    double widest = 0;
    for (const QString& line : m_lines) widest = std::max(widest, std::ceil(metrics.horizontalAdvance(line)));
    const double h = m_lines.size() * m_font.pitch;
    const double total = widest + iconRoom;
    // With a width of 360, a widest line of 200 and 16 for the icon, the block is 216 wide and
    // starts at 72.
    const double left = (look.width - total) / 2;
    m_icon = marked ? QRectF(left, above + (m_font.pitch - look.iconSmall) / 2, look.iconSmall, look.iconSmall)
                    : QRectF();
    m_text = QRectF(left + iconRoom, above, widest, h);
    m_line = QRectF(left, above, total, h);
    // Kept for `hit`, which reports it as the row's rectangle.
    m_pill = OnBackground::pill(m_line, look.onBackground);
    return above + h + below;
}

void LineElement::paint(QPainter& painter, const ThreadElementContext& context)
{
    const ThreadLook& look = *context.look;
    painter.setRenderHint(QPainter::Antialiasing);
    // The loading line stands without a pill even over a busy background.
    if (look.inputs.busy && m_row.kind != ThreadRow::Kind::older)
        OnBackground::paintPill(painter, m_line, look.onBackground);
    if (m_row.icon) paintThreadIcon(painter, *m_row.icon, m_icon, m_color);
    // The turn is read from the clock at each painting; nothing here asks for the next frame.
    if (m_row.kind == ThreadRow::Kind::older) paintSpinner(painter, m_icon, look.rule, look.ink2, spinnerTurnNow());
    painter.setFont(m_font.font);
    painter.setPen(m_color);
    // Each line is centred within the width of the widest, one pitch below the line before.
    for (int i = 0; i < m_lines.size(); ++i) {
        painter.drawText(QRectF(m_text.left(), m_text.top() + i * m_font.pitch, m_text.width(), m_font.pitch),
                         int(Qt::AlignHCenter | Qt::AlignVCenter) | Qt::TextSingleLine, m_lines[i]);
    }
}

ThreadHit LineElement::hit(const QPointF& point) const
{
    // The other kinds of line report no hit, but still give their key and rectangle.
    ThreadHit out{ThreadHit::none, m_row.key, {}, -1, m_pill};
    // A notice answers anywhere on its band, beside the text too.
    if (m_row.kind == ThreadRow::Kind::notice && point.y() >= 0 && point.y() < m_height) out.kind = ThreadHit::content;
    return out;
}

}  // namespace velan
