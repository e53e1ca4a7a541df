/*
 * Builds a colour picker from three channel sliders, a swatch, a hex field, a note and preset
 * buttons, with helpers that read and write hex colours. The picker's m_color, kept as Oklch, is
 * the state behind all of them. Slider moves, submitted text and presets end in setColor, which
 * stores the colour, has refresh push it to the children and, on a commit, passes the hex text to
 * onChanged. A ColorChannelRow doesn't move its own thumb: it reports the value under the pointer
 * and shows what set() hands back.
 */
#include "components/color_picker.h"

#include "components/shadows.h"
#include "tokens/guard.h"
#include "tokens/names.h"
#include "tokens/view/theme.h"
#include "tokens/view/typography.h"

#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace verrin {
namespace {

// The right end of the chroma slider. A colour from hex text may lie beyond it; the thumb then
// stops at the end while m_color keeps the real chroma.
constexpr double kMaxChroma = 0.37;
// Below this chroma the hue track is drawn at kGreyTrackChroma, so it still shows hues.
constexpr double kGreyChroma = 0.04;
constexpr double kGreyTrackChroma = 0.12;
constexpr double kSwatch = 40;
// The gradient blends in straight lines between its stops, so a curved path through Oklch needs
// many of them. On the hue track 25 stops lie 15 degrees apart.
constexpr int kTrackStops = 25;
// Room under each slider for its thumb's shadow; the gap after the row gives it back.
constexpr double kShadowRoom = 6;
// Used when the options hold no readable hex colour. Only its red, green and blue are read, so the
// empty alpha byte has no effect.
const QRgb kStartColor = 0x5B7CFA;

QFont textFont(const Tokens& tokens, const Color& color, double size)
{
    TextStyle style = tokenOr<TextStyle>({}, [&] { return kitFont(tokens, color, size); });
    // A style without a usable size would give an unusable font, so the requested size fills in.
    if (style.fontSize <= 0) style.fontSize = size;
    return fontOf(style);
}

class ChannelAccessible : public QAccessibleWidget {
public:
    explicit ChannelAccessible(ColorChannelRow* row) : QAccessibleWidget(row, QAccessible::Slider) {}
    QString text(QAccessible::Text t) const override
    {
        auto* row = static_cast<ColorChannelRow*>(widget());
        if (t == QAccessible::Name) return row->label();
        if (t == QAccessible::Value) return row->valueText();
        return QAccessibleWidget::text(t);
    }
};

// Qt asks the installed factories about every object that needs an accessible interface. Null for
// anything but a channel row leaves that object to the others.
QAccessibleInterface* channelFactory(const QString&, QObject* object)
{
    if (auto* row = qobject_cast<ColorChannelRow*>(object)) return new ChannelAccessible(row);
    return nullptr;
}

// The chosen colour in a rounded square.
class Swatch : public QWidget {
public:
    // Takes a function instead of a colour and calls it at each paint, so an update() is enough
    // after the picker's colour has changed.
    Swatch(std::function<Color()> color, QWidget* parent) : QWidget(parent), m_color(std::move(color))
    {
        setFixedSize(int(kSwatch), int(kSwatch));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const auto tokens = componentTokens(this);
        const double radius = clampedRadius(tokenOr<double>(8, [&] { return tokens->radius(QStringLiteral("md")); }),
                                            QSizeF(size()));
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box(rect());
        painter.setPen(Qt::NoPen);
        painter.setBrush(toQColor(m_color()));
        painter.drawRoundedRect(box, radius, radius);
        painter.setPen(QPen(toQColor(colorOr(*tokens, token::borderStrong)), 1));
        painter.setBrush(Qt::NoBrush);
        // The border is one pixel wide and centred on its path, so the path lies half a pixel
        // inside the box and its radius shrinks by the same half.
        const double inner = std::max(0.0, radius - 0.5);
        painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), inner, inner);
    }

private:
    std::function<Color()> m_color;
};

QWidget* gap(QWidget* parent)
{
    auto* spacer = new QWidget(parent);
    spacer->setFocusPolicy(Qt::NoFocus);
    return spacer;
}

}  // namespace

std::optional<Color> readHexColor(const QString& text)
{
    QString rest = text.trimmed();
    // Removes the first hash wherever it stands, so both "#5B7CFA" and "5B7CFA" pass. A second one
    // fails the checks below, as do short forms such as "#FFF".
    const qsizetype hash = rest.indexOf(QLatin1Char('#'));
    if (hash >= 0) rest.remove(hash, 1);
    if (rest.size() != 6) return std::nullopt;
    // A leading "+" counts as one of the six, as the phone's number reader allows; a "-" would read
    // a negative number's bits as a colour, so it is refused.
    if (rest.front() == u'+') rest.front() = u'0';
    for (const QChar c : rest) {
        const bool digit = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (!digit) return std::nullopt;
    }
    const uint n = rest.toUInt(nullptr, 16);
    return Color{((n >> 16) & 0xFF) / 255.0, ((n >> 8) & 0xFF) / 255.0, (n & 0xFF) / 255.0, 1};
}

// Channels are clamped before rounding, so a colour outside sRGB still gives six digits; alpha is
// dropped. Red 1, green 0.5 and blue 0 become 255, 128 and 0, which is "#FF8000".
QString hexTextOf(const Color& color)
{
    auto byte = [](double channel) { return int(std::lround(std::clamp(channel, 0.0, 1.0) * 255)); };
    const uint n = uint(byte(color.red)) << 16 | uint(byte(color.green)) << 8 | uint(byte(color.blue));
    return QStringLiteral("#") + QStringLiteral("%1").arg(n, 6, 16, QLatin1Char('0')).toUpper();
}

// Sends the colour through Color and back: if lightness or chroma returns changed by more than
// 0.01, the colour didn't fit. Hue isn't compared, as it means nothing for a grey.
bool isOutsideSrgb(const Oklch& color)
{
    const Oklch back = Oklch::fromColor(color.toColor());
    return std::abs(back.l - color.l) > 0.01 || std::abs(back.c - color.c) > 0.01;
}

// --- Channel row -----------------------------------------------------------------

struct ColorChannelRow::Metrics {
    double thumb = 18;
    double outer = 26;
    double textSize = 13;
    double line = 18;
    double gap = 4;
};

ColorChannelRow::ColorChannelRow(QString label, double max, bool compact, QWidget* parent)
    : QWidget(parent), m_label(std::move(label)), m_max(max), m_compact(compact)
{
    // The static initialiser runs once per process, so the factory is installed with the first row
    // and not again with each further one.
    static const bool installed = [] {
        QAccessible::installFactory(channelFactory);
        return true;
    }();
    Q_UNUSED(installed);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);
}

ColorChannelRow::Metrics ColorChannelRow::metrics() const
{
    const auto tokens = componentTokens(const_cast<ColorChannelRow*>(this));
    Metrics m;
    m.thumb = m_compact ? 14 : 18;
    m.outer = m.thumb + 8;
    m.textSize = m_compact ? 12 : 13;
    m.gap = tokenOr<double>(4, [&] { return tokens->space(1); });
    const TextStyle style = tokenOr<TextStyle>({}, [&] { return kitFont(*tokens, {}, m.textSize); });
    // Prefers the style's line height, a multiple of the text size, and measures the font only
    // when the style has none.
    m.line = style.height ? *style.height * m.textSize : QFontMetricsF(textFont(*tokens, {}, m.textSize)).height();
    return m;
}

// Shows a value without reporting it. The picker's refresh relies on this: a report from here
// would lead back into setColor without end.
void ColorChannelRow::set(double value, const QString& valueText, ColorAt colorAt)
{
    m_value = value;
    const bool textChanged = valueText != m_valueText;
    m_valueText = valueText;
    m_colorAt = std::move(colorAt);
    update();
    // Assistive tools hear only of changes in the text, so a drag too small to alter the shown
    // number stays silent.
    if (textChanged && QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, valueText);
        QAccessible::updateAccessibility(&event);
    }
}

QRectF ColorChannelRow::sliderRect() const
{
    const Metrics m = metrics();
    return QRectF(0, m.line + m.gap, width(), m.outer);
}

QRectF ColorChannelRow::trackRect() const
{
    const Metrics m = metrics();
    const QRectF slider = sliderRect();
    // Half the difference between the thumb's outer size and the track's height: 13 − 9 = 4 in the
    // normal size, so the ring reaches 4 pixels past the track on each side.
    const double inset = m.outer / 2 - m.thumb / 2;
    return QRectF(inset, slider.top() + (m.outer - m.thumb) / 2, std::max(0.0, slider.width() - 2 * inset), m.thumb);
}

// The thumb travels the width less its own size, so it never leaves the row. In a row 240 wide
// travel is 214, and hue 180 of 360 puts its left edge at 107 and its centre at 120.
QRectF ColorChannelRow::thumbRect() const
{
    const Metrics m = metrics();
    const QRectF slider = sliderRect();
    const double travel = std::max(1.0, slider.width() - m.outer);
    const double f = m_max > 0 ? std::clamp(m_value / m_max, 0.0, 1.0) : 0;
    return QRectF(f * travel, slider.top(), m.outer, m.outer);
}

// The inverse of thumbRect, measured at the thumb's centre: x = 120 in a row 240 wide gives (120 −
// 13) / 214 = 0.5, or hue 180. Both must use the same travel, or the thumb would drift away from
// the pointer. Positions past the ends give 0 or the maximum.
double ColorChannelRow::valueAt(double x) const
{
    const Metrics m = metrics();
    const double travel = std::max(1.0, width() - m.outer);
    return std::clamp((x - m.outer / 2) / travel, 0.0, 1.0) * m_max;
}

QSize ColorChannelRow::sizeHint() const
{
    const Metrics m = metrics();
    // The height is the text line, the gap, the slider and the shadow's room: with the default
    // metrics 18 + 4 + 26 + 6 = 54. The fixed vertical policy makes this the actual height.
    return QSize(240, int(std::ceil(m.line + m.gap + m.outer + kShadowRoom)));
}

QSize ColorChannelRow::minimumSizeHint() const
{
    const QSize hint = sizeHint();
    // One pixel more than the thumb, which leaves the thumb a travel of at least 1.
    return QSize(int(std::ceil(metrics().outer)) + 1, hint.height());
}

bool ColorChannelRow::event(QEvent* event)
{
    if (event->type() == tokensChangedEvent()) {
        // Text size, line height and gap come from the tokens, so new tokens can change the row's
        // height as well as its look.
        updateGeometry();
        update();
        return true;
    }
    return QWidget::event(event);
}

void ColorChannelRow::report(double value, bool commit)
{
    if (m_onChanged) {
        // The call runs on a copy because the receiver may replace m_onChanged meanwhile. Nothing
        // of the row is touched after it.
        const auto onChanged = m_onChanged;
        onChanged(value, commit);
    }
}

void ColorChannelRow::mousePressEvent(QMouseEvent* event)
{
    // Presses on the label or the shadow's room are ignored, so they go on to the parent.
    if (event->button() != Qt::LeftButton || !sliderRect().contains(event->position())) {
        event->ignore();
        return;
    }
    event->accept();
    m_tracking = true;
    m_dragging = false;
    m_downX = event->position().x();
    const auto* device = event->pointingDevice();
    const bool touch = device && device->type() == QInputDevice::DeviceType::TouchScreen;
    // A mouse starts a drag at once; a finger must move a little first.
    m_slop = touch ? 18 : 1;
    // The value jumps to the press at once, but uncommitted; the commit waits for the release.
    report(valueAt(m_downX), false);
}

void ColorChannelRow::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_tracking) return;
    event->accept();
    const double x = event->position().x();
    // Once the distance is exceeded the drag stays on, even if the pointer returns to where it
    // started.
    if (!m_dragging && std::abs(x - m_downX) > m_slop) m_dragging = true;
    if (m_dragging) report(valueAt(x), false);
}

void ColorChannelRow::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_tracking || event->button() != Qt::LeftButton) return;
    event->accept();
    m_tracking = false;
    if (m_dragging) {
        m_dragging = false;
        // After a drag the value last given to set() is committed, so the result is what the row
        // shows, not a slightly different release position. Both flags are cleared before the
        // report, so the callback finds the row at rest.
        report(m_value, true);
    } else {
        report(valueAt(event->position().x()), true);
    }
}

void ColorChannelRow::paintEvent(QPaintEvent*)
{
    const auto tokens = componentTokens(this);
    const Metrics m = metrics();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    const QRectF line(0, 0, width(), m.line);
    painter.setFont(textFont(*tokens, {}, m.textSize));
    painter.setPen(toQColor(colorOr(*tokens, token::textMuted)));
    painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_label);
    painter.setPen(toQColor(colorOr(*tokens, token::textSubtle)));
    painter.drawText(line, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, m_valueText);

    const QRectF track = trackRect();
    QLinearGradient gradient(track.left(), 0, track.right(), 0);
    for (int i = 0; i < kTrackStops; ++i) {
        const double at = double(i) / (kTrackStops - 1);
        gradient.setColorAt(at, toQColor(colorAt(at * m_max)));
    }
    const double trackRadius = m.thumb / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawRoundedRect(track, trackRadius, trackRadius);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(toQColor(colorOr(*tokens, token::border)), 1));
    painter.drawRoundedRect(track.adjusted(0.5, 0.5, -0.5, -0.5), trackRadius - 0.5, trackRadius - 0.5);

    const QRectF thumb = thumbRect();
    painter.save();
    // The shadow painter receives only a size, so the origin is moved to the thumb's corner;
    // restore() puts it back.
    painter.translate(thumb.topLeft());
    const BoxShadow shadow{Color{0, 0, 0, 0x40 / 255.0}, QPointF(0, 1), 4, 0};
    OuterShadowPainter({shadow}, m.outer / 2).paint(painter, thumb.size());
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(QPointF(), thumb.size()));
    // Drawn 3 pixels inside the white disc, which remains as a ring and keeps the thumb visible on
    // a track of the same colour.
    painter.setBrush(toQColor(colorAt(m_value)));
    painter.drawEllipse(QRectF(QPointF(), thumb.size()).adjusted(3, 3, -3, -3));
    painter.restore();
}

// --- Picker ------------------------------------------------------------------------

VerrinColorPicker::VerrinColorPicker(VerrinColorPickerOptions options, QWidget* parent)
    : QWidget(parent), m_options(std::move(options))
{
    const auto start = readHexColor(m_options.value);
    m_color = start ? Oklch::fromColor(*start)
                    : Oklch::fromSrgb(qRed(kStartColor) / 255.0, qGreen(kStartColor) / 255.0, qBlue(kStartColor) / 255.0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    const bool compact = m_options.size == VerrinColorPickerSize::sm;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const QStringList labels{QStringLiteral("Lightness"), QStringLiteral("Chroma"), QStringLiteral("Hue")};
    const double maxima[] = {1, kMaxChroma, 360};
    for (int i = 0; i < 3; ++i) {
        auto* row = new ColorChannelRow(labels[i], maxima[i], compact, this);
        m_rows.append(row);
        layout->addWidget(row);
        QWidget* spacer = gap(this);
        m_gaps.append(spacer);
        layout->addWidget(spacer);
    }
    // Each row replaces its own channel and takes the other two from m_color at the time of the
    // call. Because m_color stays in Oklch, the hue survives when chroma is dragged to 0 and back;
    // from the hex text it couldn't be recovered.
    m_rows[0]->setOnChanged([this](double v, bool commit) { setColor({v, m_color.c, m_color.h, 1}, commit); });
    m_rows[1]->setOnChanged([this](double v, bool commit) { setColor({m_color.l, v, m_color.h, 1}, commit); });
    m_rows[2]->setOnChanged([this](double v, bool commit) { setColor({m_color.l, m_color.c, v, 1}, commit); });

    // A layout, not a row widget: the hex field's ring reaches past the field.
    m_hexRow = new QHBoxLayout();
    m_hexRow->setContentsMargins(0, 0, 0, 0);
    m_swatch = new Swatch([this]() { return m_color.toColor(); }, this);
    m_hexRow->addWidget(m_swatch, 0, Qt::AlignVCenter);
    layout->addLayout(m_hexRow);

    m_noteGap = gap(this);
    layout->addWidget(m_noteGap);
    m_note = new QLabel(QStringLiteral("Outside sRGB: shown as the nearest colour a screen can draw."), this);
    m_note->setWordWrap(true);
    layout->addWidget(m_note);

    m_presets = new QWidget(this);
    new QHBoxLayout(m_presets);
    layout->addWidget(m_presets);
    rebuildSwatches();
    // Comes last because it writes to the rows, gaps, note and swatch and puts the hex field into
    // m_hexRow, all of which must exist by then.
    refresh();
}

// Leaves the current colour alone. The preset buttons are rebuilt only when their colours differ,
// while a new onChanged applies from the next commit.
void VerrinColorPicker::setOptions(VerrinColorPickerOptions options)
{
    const bool swatchesChanged = options.swatches != m_options.swatches;
    m_options = std::move(options);
    if (swatchesChanged) rebuildSwatches();
}

QString VerrinColorPicker::hexText() const
{
    return hexTextOf(m_color.toColor());
}

bool VerrinColorPicker::isNoteShown() const
{
    // Asks whether the note was hidden explicitly, so the answer also holds before the picker
    // itself is on screen.
    return !m_note->isHidden();
}

// Every colour change passes through here. The children are refreshed before onChanged runs, so
// the callback sees a picker that already shows the new colour; uncommitted steps of a drag update
// the display only.
void VerrinColorPicker::setColor(const Oklch& color, bool commit)
{
    m_color = color;
    refresh();
    if (commit && m_options.onChanged) {
        const auto onChanged = m_options.onChanged;
        onChanged(hexText());
    }
}

void VerrinColorPicker::submitted(const QString& text)
{
    // Anything but a hex colour is ignored and stays in the field as typed.
    const auto color = readHexColor(text);
    if (color) setColor(Oklch::fromColor(*color), true);
}

void VerrinColorPicker::refresh()
{
    const auto tokens = componentTokens(this);
    const Oklch c = m_color;
    m_rows[0]->set(c.l, QString::number(qint64(std::round(c.l * 100))) + QLatin1Char('%'),
                   [c](double v) { return Oklch{v, c.c, c.h, 1}.toColor(); });
    // The thumb's value is limited to the slider's range, while the text shows the real chroma
    // even beyond it.
    m_rows[1]->set(std::clamp(c.c, 0.0, kMaxChroma), QString::number(c.c, 'f', 3),
                   [c](double v) { return Oklch{c.l, v, c.h, 1}.toColor(); });
    // A nearly grey colour would make the whole hue track grey. Chroma 0.01 is therefore drawn as
    // 0.12, on the track and the thumb alike; m_color isn't changed.
    const double trackChroma = c.c < kGreyChroma ? kGreyTrackChroma : c.c;
    m_rows[2]->set(c.h, QString::number(qint64(std::round(c.h))) + QChar(0x00B0),
                   [c, trackChroma](double v) { return Oklch{c.l, trackChroma, v, 1}.toColor(); });

    const double s1 = tokenOr<double>(4, [&] { return tokens->space(1); });
    const double s3 = tokenOr<double>(12, [&] { return tokens->space(3); });
    // The rows already hold 6 pixels of shadow room below the slider, so these are subtracted.
    // With spaces of 12 and 4 the first two gaps are 6 high and the last is 10.
    m_gaps[0]->setFixedHeight(int(std::round(std::max(0.0, s3 - kShadowRoom))));
    m_gaps[1]->setFixedHeight(int(std::round(std::max(0.0, s3 - kShadowRoom))));
    m_gaps[2]->setFixedHeight(int(std::round(std::max(0.0, s3 + s1 - kShadowRoom))));
    m_noteGap->setFixedHeight(int(std::round(s1)));
    m_hexRow->setSpacing(int(std::round(s3)));

    m_note->setFont(textFont(*tokens, {}, 12));
    QPalette palette = m_note->palette();
    palette.setColor(QPalette::WindowText, toQColor(colorOr(*tokens, token::textMuted)));
    m_note->setPalette(palette);
    const bool outside = isOutsideSrgb(c);
    m_noteGap->setVisible(outside);
    m_note->setVisible(outside);

    m_swatch->update();
    rebuildHex();
}

void VerrinColorPicker::rebuildHex()
{
    const QString hex = hexText();
    // Many small slider moves round to the same hex text; the field then stays, along with its
    // focus and anything typed.
    if (m_hex && hex == m_hexShown) return;
    // The field belongs to one hex text: a new colour gets a fresh field and typed text goes.
    if (m_hex) {
        // This can run inside the field's own onSubmitted, through submitted and setColor, so the
        // field may not be deleted on the spot. It is hidden now and deleted once control is back
        // in the event loop.
        m_hexRow->removeWidget(m_hex);
        m_hex->hide();
        m_hex->deleteLater();
    }
    m_hexShown = hex;
    VerrinInputOptions options;
    options.size = VerrinFieldSize::md;
    options.type = VerrinInputType::text;
    options.value = hex;
    options.capitalization = TextCapitalization::characters;
    options.semanticLabel = QStringLiteral("Hex colour");
    // A guarded pointer, so a submission that arrives after the picker is gone does nothing.
    QPointer<VerrinColorPicker> self(this);
    options.onSubmitted = [self](const QString& text) {
        if (self) self->submitted(text);
    };
    m_hex = new VerrinInput(options, this);
    m_hexRow->addWidget(m_hex, 1);
    m_hex->show();
}

void VerrinColorPicker::rebuildSwatches()
{
    QLayout* layout = m_presets->layout();
    // takeAt hands over each item, so both item and button are deleted here. The stretch at the
    // end has no widget, and deleting null does nothing.
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Without presets the row is hidden and takes no space in the layout.
    m_presets->setVisible(!m_options.swatches.isEmpty());
    for (const Color& preset : m_options.swatches) {
        auto* button = new VerrinPressable(m_presets);
        button->setFixedSize(24, 24);
        button->setLabel(hexTextOf(preset));
        button->setFace([preset](QPainter& painter, const QRectF& rect, const PressState& state) {
            painter.setPen(state.focused ? QPen(Qt::black, 2) : Qt::NoPen);
            painter.setBrush(toQColor(preset));
            painter.drawEllipse(rect.adjusted(2, 2, -2, -2));
        });
        // A preset commits at once, as there is no drag to wait for.
        button->setOnPress([this, preset]() { setColor(Oklch::fromColor(preset), true); });
        layout->addWidget(button);
    }
    static_cast<QHBoxLayout*>(layout)->addStretch(1);
}

bool VerrinColorPicker::event(QEvent* event)
{
    if (event->type() == tokensChangedEvent()) {
        // Fonts, gaps and the note's colour are read from the tokens in refresh, so running it
        // again restyles them. The colour is unchanged, so the hex field stays.
        refresh();
        return true;
    }
    return QWidget::event(event);
}

}  // namespace verrin
