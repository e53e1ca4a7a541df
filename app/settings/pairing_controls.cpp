/*
 * Turns a connection mode, a relay address or a comparison code into the words and shapes that the
 * pairing steps show. The plain functions at the top do the text work and depend only on their
 * arguments and the fixed mode table. The button and the code box take fonts, colours and spacing
 * from the theme in their restyle methods, and their size hints and painting read those stored
 * values, so a theme change has to renew the geometry as well as the picture. The mode card is
 * assembled in one static step before its base class exists, then changed in place by setMode and
 * setRelay, which match rows to modes by position.
 */
#include "settings/pairing_controls.h"

#include "components/screen_focus.h"

#include "settings/kit/settings_pick.h"
#include "settings/kit/settings_styles.h"
#include "shell/art/app_icon.h"
#include "shell/art/icons.h"
#include "shell/token_names.h"
#include "shell/ui/common/scope.h"
#include "tokens/fallback.h"
#include "tokens/names.h"
#include "tokens/view/exact_lines.h"
#include "tokens/view/theme.h"
#include "tokens/view/typography.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>
#include <cmath>

namespace velan {

namespace {

// Keeps the order of the icon's paths, because `filled` refers to them by index.
QStringList pairingIconPaths(const LucideIcon& icon)
{
    QStringList out;
    for (const char* path : icon.paths) out.append(QString::fromLatin1(path));
    return out;
}

// A path listed in `filled` is handed over twice, once among the outlines and once in the wash.
// With three paths and `filled` holding 1, the outlines are all three and the wash is the second.
DrawnIconPainter pairingIconPainter(const LucideIcon& icon, const QColor& color)
{
    QStringList wash;
    for (int index : icon.filled) wash.append(QString::fromLatin1(icon.paths[size_t(index)]));
    return DrawnIconPainter(pairingIconPaths(icon), wash, color, 2);
}

// Measuring and painting share these flags. If they differed, the text could wrap into other lines
// than the ones its box was measured for.
constexpr int kPairTextFlags = Qt::AlignCenter | Qt::TextWordWrap;

}  // namespace

// ConnectionMode

const QList<ConnectionMode>& ConnectionMode::all()
{
    // Built on the first call and kept until the program ends, so references into it stay valid.
    // The order matters beyond the display: ConnectionChoice pairs its picks with these entries by
    // index, and the first entry is the fallback label.
    static const QList<ConnectionMode> modes{
        {QStringLiteral("both"), QStringLiteral("Local network, then relay"),
         QStringLiteral("Tries the network the two share first, and the relay when they are apart."), &icons::network},
        {QStringLiteral("local"), QStringLiteral("Local network only"),
         QStringLiteral("Only while the phone and the computer are on the same network. Nothing leaves it."),
         &icons::wifi},
        {QStringLiteral("relay"), QStringLiteral("Relay only"),
         QStringLiteral("Always through the relay, which passes sealed data it cannot read."), &icons::cloud},
    };
    return modes;
}

// The comparison is case-sensitive, so "Local" is an unknown id and gets the first label. The
// fallback needs a table with at least one entry.
QString connectionLabel(const QString& mode)
{
    for (const ConnectionMode& row : ConnectionMode::all()) {
        if (row.id == mode) return row.label;
    }
    return ConnectionMode::all().first().label;
}

QString relayHost(const QString& address)
{
    const QString trimmed = address.trimmed();
    const QUrl url(trimmed, QUrl::TolerantMode);
    // A host name typed without a scheme is parsed as a path, or as a scheme when a port follows
    // it, so its host is empty and the typed text comes back trimmed.
    if (!url.isValid() || url.host().isEmpty()) return trimmed;
    const QString scheme = url.scheme().toLower();
    // The port is -1 when the address states none.
    const int port = url.port();
    // The default belongs to the scheme: "https" with 443 gives the bare host, while "https" with
    // 80 keeps ":80", and a scheme other than these two keeps whatever port it states.
    const bool defaultPort = (scheme == QLatin1String("http") && port == 80)
                             || (scheme == QLatin1String("https") && port == 443);
    if (port >= 0 && !defaultPort) return url.host() + QLatin1Char(':') + QString::number(port);
    return url.host();
}

// PairButton

PairButton::PairButton(QString label, const LucideIcon& icon, std::function<void()> onPress, bool secondary,
                       QWidget* parent)
    : VerrinPressable(parent), m_text(std::move(label)), m_icon(&icon), m_secondary(secondary),
      m_iconSize(verrin::baseLength(verrin::token::iconLg))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setHaptic(verrin::HapticKind::light);
    // The button scales itself, with its own timing.
    setPressScale(std::nullopt);
    setLabel(m_text);
    setOnPress(std::move(onPress));
    // The scale is read in paintEvent, so a frame of the animation needs a repaint and no new
    // layout.
    m_press.setOnFrame([this]() { update(); });
    // A press aims at 0.98 and any other state at 1.0, both over 120 ms. A release in the middle
    // of the shrink just gives the motion a new target.
    connect(this, &VerrinPressable::pressStateChanged, this, [this]() {
        const bool shrink = pressState().pressed;
        m_press.animateTo(shrink ? kPressedScale : 1.0,
                          verrin::MotionTiming{std::chrono::milliseconds(kPressMs), verrin::Curve()});
    });
    // Inside the button's edge: the wizard's foot holds it flush, and would cut a ring around it.
    m_ring = verrin::ringOnKeyboardFocus(this, verrin::FocusRingStyle{m_radius, -4, 2, std::nullopt});
    // restyle writes to m_ring, so the ring has to exist before this registration.
    onLook(this, [this](const verrin::Tokens& tokens) { restyle(tokens); });
}

// Icons are compared by address and only the pointer is kept, so the icon must outlive its use
// here. The same words with the same icon change nothing; otherwise the geometry is renewed too,
// since a longer label can wrap to more lines.
void PairButton::setContent(const QString& label, const LucideIcon& icon)
{
    if (label == m_text && &icon == m_icon) return;
    m_text = label;
    m_icon = &icon;
    setLabel(m_text);
    updateGeometry();
    update();
}

// Stores everything that labelRect, the size methods and painting read later. The font and the
// spacing change the height, hence updateGeometry besides update.
void PairButton::restyle(const verrin::Tokens& t)
{
    PageTextOptions text;
    text.weight = QStringLiteral("semibold");
    m_font = verrin::fontOf(pageText(t, t.fontSize(QStringLiteral("md")), text));
    m_minHeight = t.len(token::buttonHeight);
    m_across = t.space(4);
    m_down = t.space(2);
    m_gap = t.space(2);
    m_radius = t.radius(QStringLiteral("lg"));
    m_hairline = t.len(verrin::token::hairline);
    m_iconSize = t.len(verrin::token::iconLg);
    m_ink = verrin::qcolorOf(t.color(token::ink));
    m_paper = verrin::qcolorOf(t.color(token::paper));
    m_pressedFill = verrin::qcolorOf(t.color(token::paper3));
    m_border = verrin::qcolorOf(t.color(token::ink4));
    // On the filled button the ring is drawn in the paper colour, as its text: the kit's own ring
    // colour comes from the ink the button is filled with.
    const std::optional<verrin::Color> ring = m_secondary ? std::nullopt
                                                          : std::optional<verrin::Color>(t.color(token::paper));
    // The radius comes from the theme, so the ring's style is set again here. The offset and width
    // repeat the constructor's values and have to change together with them.
    m_ring->setStyle(verrin::FocusRingStyle{m_radius, -4, 2, ring});
    updateGeometry();
    update();
}

// With a width of 300, margins of 16, an icon of 20 and a gap of 8, the text gets 300 - 32 - 20 -
// 8 = 240. The floor of 1 keeps the box positive on a very narrow button.
QRectF PairButton::labelRect(double width) const
{
    // The icon and the gap come before the text; the text wraps in what is left.
    const double room = std::max(1.0, width - 2 * m_across - m_iconSize - m_gap);
    const QFontMetricsF metrics(m_font);
    // The height of 1e6 lets the text wrap into as many lines as it needs. The result is centred
    // in that tall box, so callers use its width and height and not its position.
    return metrics.boundingRect(QRectF(0, 0, room, 1e6), kPairTextFlags, m_text);
}

// The taller of icon and text plus the padding, but at least the theme's button height. With a
// padding of 8 and a minimum of 48, content 24 high gives 40 and so 48, and content 40 high gives
// 56. Rounding up keeps the last line from being cut.
int PairButton::heightForWidth(int width) const
{
    const double content = std::max(m_iconSize, labelRect(width).height());
    return int(std::ceil(std::max(m_minHeight, content + 2 * m_down)));
}

// Asks for the label on one line, and takes the height that belongs to that same rounded width.
QSize PairButton::sizeHint() const
{
    const QFontMetricsF metrics(m_font);
    const double width = 2 * m_across + m_iconSize + m_gap + metrics.horizontalAdvance(m_text);
    return {int(std::ceil(width)), heightForWidth(int(std::ceil(width)))};
}

// Leaves the text out, so a layout may squeeze the button below its label and let the words wrap.
QSize PairButton::minimumSizeHint() const
{
    return {int(std::ceil(2 * m_across + m_iconSize + m_gap)), int(std::ceil(m_minHeight))};
}

void PairButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF face(rect());
    const double s = m_press.value();
    // Scaling about the centre needs the two moves around it, or the face would shrink towards the
    // top left corner. At 0.98 a face 300 wide is drawn 294 wide, 3 in from each side, while the
    // widget keeps its size.
    if (s != 1) {
        const QPointF centre = face.center();
        painter.translate(centre);
        painter.scale(s, s);
        painter.translate(-centre);
    }
    paintFace(painter, face, pressState());
}

// Only the outlined button changes its fill while pressed; the filled one shows a press by the
// scale alone.
void PairButton::paintFace(QPainter& painter, const QRectF& rect, const verrin::PressState& state)
{
    const QColor content = m_secondary ? m_ink : m_paper;
    if (m_secondary) {
        // A pen is centred on the outline it draws, so half its width would fall outside the
        // widget. A hairline of 1 moves the box in by 0.5 on each side.
        const double inset = m_hairline / 2;
        const QRectF box = rect.adjusted(inset, inset, -inset, -inset);
        painter.setPen(QPen(m_border, m_hairline));
        painter.setBrush(state.pressed ? QBrush(m_pressedFill) : QBrush(Qt::NoBrush));
        painter.drawRoundedRect(box, m_radius, m_radius);
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_ink);
        painter.drawRoundedRect(rect, m_radius, m_radius);
    }

    const QRectF text = labelRect(rect.width());
    // Icon, gap and text are centred as one group: at a width of 300, an icon of 20, a gap of 8
    // and text of 100 make 128, which starts at 86. A group too wide for that starts at the side
    // margin instead.
    const double total = m_iconSize + m_gap + text.width();
    const double left = rect.left() + std::max(m_across, (rect.width() - total) / 2);
    // The icon paints from the origin, so the painter is moved to its place and restored before
    // the text, whose box is in the button's own coordinates.
    painter.save();
    painter.translate(left, rect.center().y() - m_iconSize / 2);
    pairingIconPainter(*m_icon, content).paint(painter, QSizeF(m_iconSize, m_iconSize));
    painter.restore();

    painter.setPen(content);
    painter.setFont(m_font);
    const QRectF textBox(left + m_iconSize + m_gap, rect.center().y() - text.height() / 2, text.width(),
                         text.height());
    painter.drawText(textBox, kPairTextFlags, m_text);
}

// PairingCode

PairingCode::PairingCode(QString code, QWidget* parent) : QWidget(parent), m_code(std::move(code))
{
    setAttribute(Qt::WA_TranslucentBackground);
    // The fixed vertical policy makes the hint's height the real one, so restyle has to call
    // updateGeometry when the font changes.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The box is read as one label (text, not a nameless filler); the grouped digits themselves are not.
    verrin::setAccessibleRole(this, QAccessible::StaticText);
    // Set once, as the code of a box cannot be changed after construction.
    setAccessibleName(spoken(m_code));
    onLook(this, [this](const verrin::Tokens& tokens) { restyle(tokens); });
}

// Only the length is tested, not whether the characters are digits: "482913" becomes "482 913",
// and a five-character code stays whole.
QString PairingCode::grouped(const QString& code)
{
    if (code.size() != 6) return code;
    return code.left(3) + QLatin1Char(' ') + code.right(3);
}

// The blanks make a screen reader say "4 8 2 9 1 3" instead of one large number.
QString PairingCode::spoken(const QString& code)
{
    QStringList characters;
    for (const QChar c : code) characters.append(QString(c));
    return QStringLiteral("The code is ") + characters.join(QLatin1Char(' '));
}

void PairingCode::restyle(const verrin::Tokens& t)
{
    PageTextOptions text;
    text.weight = QStringLiteral("bold");
    text.mono = true;
    text.tracking = 2;
    text.color = t.color(token::ink);
    const double size = t.lenOf(QStringLiteral("2.6rem"));
    m_font = verrin::fontOf(pageText(t, size, text));
    // Measured here because sizeHint builds the height of the box from it.
    m_lineHeight = QFontMetricsF(m_font).height();
    m_ink = verrin::qcolorOf(t.color(token::ink));
    m_paper = verrin::qcolorOf(t.color(token::paper2));
    m_radius = t.radius(QStringLiteral("lg"));
    m_down = t.space(5);
    updateGeometry();
    update();
}

// Measures the grouped text, blank included, as it is painted. The one padding is used across and
// down: a line of 50 with 20 on each side gives a height of 90.
QSize PairingCode::sizeHint() const
{
    const QFontMetricsF metrics(m_font);
    return {int(std::ceil(metrics.horizontalAdvance(grouped(m_code)) + 2 * m_down)),
            int(std::ceil(m_lineHeight + 2 * m_down))};
}

void PairingCode::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_paper);
    painter.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
    painter.setPen(m_ink);
    painter.setFont(m_font);
    painter.drawText(QRectF(rect()), Qt::AlignCenter, grouped(m_code));
}

// ConnectionChoice

const QString ConnectionChoice::kNoRelayReason = QStringLiteral("There is no relay to use.");
const QString ConnectionChoice::kNoRelayCaption =
    QStringLiteral("No relay address is set, so only the local network can be used.");

// Carries the finished pieces from build to the private constructor. The base class needs its
// options before any member of this class exists, so rows and picks are collected here and moved
// into the members afterwards.
struct ConnectionChoice::Built {
    PaneSection::Options options;
    QList<SettingRow*> rows;
    QList<Pick*> picks;
    QString caption;
    verrin::TextView* captionView = nullptr;
    QString mode;
    QString relay;
};

namespace {

// Blank text counts as no relay, and then only "local" stays on.
bool connectionModeOff(const ConnectionMode& mode, const QString& relay)
{
    return relay.trimmed().isEmpty() && mode.id != QLatin1String("local");
}

}  // namespace

// Tests for a blank relay the same way as connectionModeOff, so the caption and the disabled rows
// agree.
QString ConnectionChoice::captionFor(const QString& relay)
{
    if (relay.trimmed().isEmpty()) return kNoRelayCaption;
    return QStringLiteral("The relay is ") + relayHost(relay)
           + QStringLiteral(". It passes sealed data between the two while both are connected, and keeps none of it.");
}

ConnectionChoice::Built ConnectionChoice::build(const QString& mode, std::function<void(const QString&)> onChange,
                                                const QString& relay, const QString& title, QWidget* note)
{
    Built built;
    built.mode = mode;
    built.relay = relay;
    // One callback is shared by the picks of all modes, and stays alive as long as one of their
    // closures does.
    auto shared = std::make_shared<std::function<void(const QString&)>>(std::move(onChange));
    for (const ConnectionMode& row : ConnectionMode::all()) {
        const bool off = connectionModeOff(row, relay);
        const QString id = row.id;
        // An unknown mode matches no row, so nothing is picked. The press only reports the id;
        // m_mode changes in setMode.
        auto* pick = new Pick(mode == row.id, QStringLiteral("Use ") + row.label.toLower(),
                              [shared, id]() {
                                  // Calling an empty std::function would throw, so a card without
                                  // a callback ignores the press.
                                  if (*shared) (*shared)(id);
                              },
                              off);
        SettingRow::Options options;
        options.icon = new AppIcon(*row.icon, verrin::token::iconLg, 2, true);
        options.title = row.label;
        options.subtitle = new verrin::TextView(row.description, {});
        options.trailing = pick;
        if (off) options.note = kNoRelayReason;
        auto* settingRow = new SettingRow(std::move(options));
        // Rows and picks are appended together, so one index means the same mode in both lists.
        built.rows.append(settingRow);
        built.picks.append(pick);
        built.options.rows.append(settingRow);
    }
    built.options.title = title;
    // With a note from the host there is no caption view, and setRelay then has no caption to
    // rewrite.
    if (note) {
        built.options.footer = note;
    } else {
        built.caption = captionFor(relay);
        built.captionView = new verrin::TextView(built.caption, {});
        built.options.footer = built.captionView;
    }
    return built;
}

ConnectionChoice::ConnectionChoice(QString mode, std::function<void(const QString&)> onChange, QString relay,
                                   QString title, QWidget* note, QWidget* parent)
    : ConnectionChoice(build(mode, std::move(onChange), relay, title, note), parent)
{
}

// Each move takes a different member of `built`, so the base class can take the options first and
// leave the others intact.
ConnectionChoice::ConnectionChoice(Built built, QWidget* parent)
    : PaneSection(std::move(built.options), parent), m_modeRows(std::move(built.rows)), m_picks(std::move(built.picks)),
      m_captionText(std::move(built.caption)), m_caption(built.captionView), m_mode(std::move(built.mode)),
      m_relay(std::move(built.relay))
{
}

// An unknown mode is stored as given and clears every pick.
void ConnectionChoice::setMode(const QString& mode)
{
    m_mode = mode;
    const QList<ConnectionMode>& modes = ConnectionMode::all();
    for (qsizetype i = 0; i < m_picks.size() && i < modes.size(); ++i) m_picks[i]->setSelected(modes[i].id == mode);
}

// The mode is left alone even when its row goes off; moving the pick is up to the host, through
// setMode.
void ConnectionChoice::setRelay(const QString& relay)
{
    m_relay = relay;
    const QList<ConnectionMode>& modes = ConnectionMode::all();
    for (qsizetype i = 0; i < m_picks.size() && i < modes.size(); ++i) {
        const bool off = connectionModeOff(modes[i], relay);
        m_picks[i]->setDisabled(off);
        m_modeRows[i]->setNote(off ? kNoRelayReason : QString());
    }
    // Null when the host gave a note, and also once the view has been deleted.
    if (m_caption) {
        m_captionText = captionFor(relay);
        m_caption->setText(m_captionText);
    }
}

}  // namespace velan
