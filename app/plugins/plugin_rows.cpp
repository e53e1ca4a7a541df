/*
 * Turns a conversation and its plugin look into the row's title, snippet, reader label and avatar
 * people, and draws the face and the selection circle. The text functions keep no state, and the
 * label is built from the title and the snippet, so a change to either reaches it too. BrandFace
 * holds a face, a rule colour and a letter font; its look callback refreshes the last two, and
 * paintEvent hands all three to the static paint, which needs no widget. A press goes through
 * runRowAction, which checks for an action and a host and then starts a coroutine that logs
 * failures.
 */
#include "plugins/plugin_rows.h"

#include "core/reactions.h"
#include "plugins/company_table.h"
#include "plugins/plugins_log.h"
#include "shell/art/icons.h"
#include "shell/art/svg_path.h"
#include "shell/token_names.h"
#include "shell/ui/common/avatar.h"
#include "shell/ui/common/dates.h"
#include "shell/ui/common/icon_tap.h"
#include "shell/ui/common/logo.h"
#include "shell/ui/common/scope.h"
#include "shell/ui/common/text.h"
#include "tokens/names.h"
#include "tokens/view/typography.h"
#include "velan/clock.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <cmath>

#include <qcoro/qcorotask.h>

namespace velan {

namespace {

const QColor kRowsBlue(0x4f, 0x5b, 0xd5);
const QColor kRowsDarkInk(0x11, 0x11, 0x11);
constexpr qint64 kRowsLongPressMs = 500;

// Both parameters are taken by value so the coroutine frame owns them: the action and the host
// stay alive across a suspension, even when the row that was pressed is gone.
QCoro::Task<> rowsRunAction(PluginAction action, std::shared_ptr<PluginHost> host)
{
    try {
        if (action.run) {
            auto task = action.run(host);
            co_await std::move(task);
        }
    } catch (...) {
        // Nobody awaits this task, so an exception has to end here, where it can still be logged.
        qCWarning(lcPlugins).noquote() << "a row's action failed:" << errorText(std::current_exception());
    }
}

QString rowsOneLine(QString text)
{
    // The pair goes first so that it becomes one space: "a\r\nb" gives "a b", where the loop alone
    // would give two spaces. The loop then takes lone breaks and the Unicode line and paragraph
    // separators.
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    for (QChar& c : text) {
        if (c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029)) c = u' ';
    }
    return text;
}

}  // namespace

void paintRowSelectionMark(QPainter& painter, const QRectF& box, bool selected, const QColor& ring)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The 2 px pen straddles the outline, one pixel on each side, so the circle is 2 smaller than
    // the box: a box of 24 gets a circle of 22 and the ring's outer edge just touches the box.
    const double d = std::min(box.width(), box.height()) - 2;
    const QRectF circle(box.center().x() - d / 2, box.center().y() - d / 2, d, d);
    if (!selected) {
        painter.setPen(QPen(ring, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(circle);
        painter.restore();
        return;
    }
    // The filled disc keeps a pen of the same width as the empty ring, so the mark does not change
    // size when the selection changes.
    painter.setPen(QPen(kRowsBlue, 2));
    painter.setBrush(kRowsBlue);
    painter.drawEllipse(circle);
    // The check icon at 22 with a stroke of 2.6, centred.
    painter.translate(circle.center() - QPointF(11, 11));
    painter.scale(22.0 / 24, 22.0 / 24);
    // The painter's scale shrinks the pen as well, so the width is enlarged first: 2.6 * 24 / 22
    // is about 2.84 units, which comes out as 2.6 on screen.
    QPen check(Qt::white, 2.6 * 24 / 22);
    check.setCapStyle(Qt::RoundCap);
    check.setJoinStyle(Qt::RoundJoin);
    painter.setPen(check);
    painter.setBrush(Qt::NoBrush);
    for (const char* data : icons::check.paths) {
        if (const SharedPath path = brandGlyphPath(QString::fromLatin1(data))) painter.drawPath(*path);
    }
    painter.restore();
}

verrin::TextStyle pluginRowText(const verrin::Tokens& tokens, const verrin::TokenName& color, const QString& weight,
                                const QString& size, std::optional<double> height, bool mono, double tracking)
{
    verrin::TextOptions options;
    options.height = height;
    options.mono = mono;
    options.tracking = tracking;
    return tokens.textAt(tokens.color(color), weight, tokens.fontSize(size), options);
}

QString pluginRowTitle(const Conversation& conversation, const RowLook& look)
{
    // A title the look has set wins even when it is empty, while an empty conversation name falls
    // through to the people's title.
    if (look.title) return *look.title;
    if (conversation.name() && !conversation.name()->isEmpty()) return *conversation.name();
    return Conversation::peopleTitle(conversation.people());
}

QString pluginRowSnippet(const Conversation& conversation)
{
    const QString& snippet = conversation.snippet();
    return rowsOneLine(reactionSnippet(snippet).value_or(snippet));
}

QString pluginRowLabel(const Conversation& conversation, const RowLook& look, PluginRowState state)
{
    const QString title = pluginRowTitle(conversation, look);
    // Selecting comes before the tap, since a press then goes to the list and not to the look's
    // action. Otherwise a title "Acme", headline "4821" and tap label "Copy" read as "Acme, 4821.
    // Copy"; without a headline the snippet takes its place.
    if (state.selecting) return title + (state.selected ? QStringLiteral(", selected") : QStringLiteral(", not selected"));
    if (look.tap) {
        return title + QStringLiteral(", ") + look.headline.value_or(pluginRowSnippet(conversation)) + QStringLiteral(". ")
            + look.tap->label;
    }
    return {};
}

QList<Person> pluginRowPeople(const Conversation& conversation, const RowLook& look)
{
    QList<Person> people = conversation.people();
    // The address is kept and just the name is replaced. With several people the title can't stand
    // for one of them, so they keep their own names.
    if (look.title && people.size() == 1) people = {Person(people.front().address(), *look.title)};
    return people;
}

void runRowAction(const std::optional<PluginAction>& action, const std::shared_ptr<PluginHost>& host)
{
    if (!action) return;
    if (!host) {
        qCWarning(lcPlugins) << "a row's action has no host to run with";
        return;
    }
    // The returned task is dropped, which does not cancel a QCoro coroutine: it runs on by itself,
    // and this call returns at its first suspension.
    rowsRunAction(*action, host);
}

// BrandFace

BrandFace::BrandFace(RowFace face, double size, QWidget* parent) : QWidget(parent), m_face(std::move(face)), m_size(size)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The widget needs whole pixels and rounds up so that nothing is cut off: a size of 43.2 gets
    // a side of 44, while painting still uses 43.2.
    const int side = int(std::ceil(size));
    setFixedSize(side, side);
    setAccessibleName(m_face.name);
    // Holds the initial's size until the look callback sets the token font. The floor of 1 is
    // there because Qt rejects a pixel size of zero.
    m_letterFont.setPixelSize(std::max(1, int(std::lround(0.44 * size))));
    m_letterFont.setWeight(QFont::Bold);
    onLook(this, [this](const verrin::Tokens& tokens) {
        m_rule = verrin::qcolorOf(tokens.color(token::rule));
        m_letterFont = letterFont(tokens, m_size);
        update();
    });
}

void BrandFace::setFace(const RowFace& face)
{
    // An equal face returns early, with no repaint and no faceChanged.
    if (face.name == m_face.name && face.color == m_face.color && face.domain == m_face.domain
        && face.glyph == m_face.glyph) {
        return;
    }
    m_face = face;
    setAccessibleName(m_face.name);
    update();
    Q_EMIT faceChanged();
}

QString BrandFace::letterOf(const QString& name)
{
    // Other characters are skipped, not transliterated: "Éclair" gives "C", and a name with no
    // ASCII letter or digit gives "?".
    for (QChar c : name) {
        const char16_t u = c.unicode();
        if ((u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')) return QString(c);
        if (u >= u'a' && u <= u'z') return QString(QChar(u - u'a' + u'A'));
    }
    return QStringLiteral("?");
}

bool BrandFace::inkOn(quint32 rgb)
{
    // Undoes the sRGB curve so the weighted sum below is relative luminance. Yellow 0xffff00 comes
    // to about 0.93 and takes dark ink; mid grey 0x808080 comes to about 0.22 and takes white.
    auto linear = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    const double r = linear(((rgb >> 16) & 0xff) / 255.0);
    const double g = linear(((rgb >> 8) & 0xff) / 255.0);
    const double b = linear((rgb & 0xff) / 255.0);
    return 0.2126 * r + 0.7152 * g + 0.0722 * b > 0.5;
}

double BrandFace::markShare(const QString& path)
{
    const SharedPath parsed = brandGlyphPath(path);
    if (!parsed) return 0.56;
    const QRectF bounds = parsed->boundingRect();
    // A path 24 wide and 10 high is flatter than half its width (10 < 12) and gets 0.78; at 12
    // high it gets 0.56, the same as a path that does not parse.
    return bounds.height() < 0.5 * bounds.width() ? 0.78 : 0.56;
}

BrandFace::Shows BrandFace::shows() const
{
    // The order matches the branches in paint, which decides for itself, so a change to one must
    // be made in the other. A glyph that does not parse falls back to the letter.
    if (m_face.domain == productDomain()) return Shows::productMark;
    if (m_face.glyph && brandGlyphPath(*m_face.glyph)) return Shows::glyph;
    return Shows::letter;
}

QColor BrandFace::ink() const
{
    return inkOn(m_face.color) ? kRowsDarkInk : QColor(Qt::white);
}

QSize BrandFace::sizeHint() const
{
    const int side = int(std::ceil(m_size));
    return {side, side};
}

void BrandFace::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, QRectF(0, 0, m_size, m_size), m_face, m_rule, m_letterFont);
}

QFont BrandFace::letterFont(const verrin::Tokens& tokens, double size)
{
    verrin::TextOptions letter;
    letter.height = 1.0;
    return verrin::fontOf(tokens.textAt(std::nullopt, QStringLiteral("bold"), 0.44 * size, letter));
}

void BrandFace::paint(QPainter& painter, const QRectF& box, const RowFace& face, const QColor& rule,
                      const QFont& letter)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(box.topLeft());
    const double s = std::min(box.width(), box.height());
    // An invalid rule, as before the first look, gives a faint black outline. The half-pixel inset
    // below keeps the 1 px pen inside the box: at 48 the ellipse runs from 0.5 to 47.5.
    painter.setPen(QPen(rule.isValid() ? rule : QColor(0, 0, 0, 30), 1));
    painter.setBrush(QColor::fromRgb(QRgb(0xff000000u | (face.color & 0xffffffu))));
    painter.drawEllipse(QRectF(0.5, 0.5, s - 1, s - 1));
    const QColor ink = inkOn(face.color) ? kRowsDarkInk : QColor(Qt::white);
    const SharedPath glyph = face.glyph ? brandGlyphPath(*face.glyph) : nullptr;
    if (face.domain == productDomain()) {
        const double m = 0.62 * s;
        // The mark is asked for at the device's pixel ratio so it stays sharp on dense screens.
        const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        painter.drawImage(QRectF((s - m) / 2, (s - m) / 2, m, m), VelanLogo::mark(m, ratio));
    } else if (glyph) {
        const double side = markShare(*face.glyph) * s;
        // Moves before scaling, so the offset is in face pixels. Glyphs use a 24-unit grid: a 48
        // face at share 0.56 gives a side of 26.88, an offset of 10.56 and a scale of 1.12.
        painter.translate((s - side) / 2, (s - side) / 2);
        painter.scale(side / 24, side / 24);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        painter.drawPath(*glyph);
    } else {
        painter.setFont(letter);
        painter.setPen(ink);
        painter.drawText(QRectF(0, 0, s, s), Qt::AlignCenter, letterOf(face.name));
    }
    painter.restore();
}

// PluginNote

PluginNote::PluginNote(QString text, QWidget* parent) : QWidget(parent), m_text(std::move(text))
{
    auto* layout = new QVBoxLayout(this);
    // Built from m_text because the parameter has already been moved from.
    m_label = new ClampedText(m_text, 1000, this);
    layout->addWidget(m_label);
    onLook(this, [this, layout](const verrin::Tokens& tokens) {
        m_label->setStyle(pluginRowText(tokens, token::ink3, QStringLiteral("regular"), QStringLiteral("sm"), 1.4));
        const int side = px(tokens.space(4));
        layout->setContentsMargins(side, px(tokens.space(1)), side, px(tokens.space(2)));
    });
}

void PluginNote::setText(const QString& text)
{
    if (text == m_text) return;
    m_text = text;
    m_label->setText(text);
}

}  // namespace velan
