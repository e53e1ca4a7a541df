#pragma once
// Picks one opaque colour in OKLCH: three slider rows for lightness, chroma and
// hue, a swatch of the result and a hex field that shows the colour and takes a
// typed one. A tap or a drag changes the colour at once and reports it to the
// owner, as a hex text, once: when the pointer is released.

#include "components/input.h"
#include "tokens/colors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

namespace verrin {

// Blanks at both ends and the first "#" wherever it stands are dropped; the rest
// must be exactly six hexadecimal digits (no sign), else there is no colour.
std::optional<Color> readHexColor(const QString& text);
// "#" and six upper-case digits of the colour clipped to sRGB.
QString hexTextOf(const Color& color);
// The colour loses more than 0.01 of lightness or chroma when clipped to sRGB.
bool isOutsideSrgb(const Oklch& color);

enum class VerrinColorPickerSize { sm, md, lg };

struct VerrinColorPickerOptions {
    QString value;  // the starting colour as hex text
    std::function<void(const QString&)> onChanged;
    QList<Color> swatches;  // preset colours, offered under the hex field
    VerrinColorPickerSize size = VerrinColorPickerSize::md;
};

// One channel: a label and value line over a gradient track with a round thumb.
class ColorChannelRow : public QWidget {
    Q_OBJECT
public:
    using ColorAt = std::function<Color(double)>;
    using OnChanged = std::function<void(double value, bool commit)>;

    ColorChannelRow(QString label, double max, bool compact, QWidget* parent = nullptr);

    void set(double value, const QString& valueText, ColorAt colorAt);
    void setOnChanged(OnChanged onChanged) { m_onChanged = std::move(onChanged); }

    const QString& label() const { return m_label; }
    double value() const { return m_value; }
    double max() const { return m_max; }
    const QString& valueText() const { return m_valueText; }
    Color colorAt(double v) const { return m_colorAt ? m_colorAt(v) : Color{}; }
    // Where the slider, its track and its thumb lie in the row.
    QRectF sliderRect() const;
    QRectF trackRect() const;
    QRectF thumbRect() const;
    // The channel value a pointer at `x` means.
    double valueAt(double x) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    struct Metrics;
    Metrics metrics() const;
    void report(double value, bool commit);

    QString m_label;
    double m_max;
    bool m_compact;
    double m_value = 0;
    QString m_valueText;
    ColorAt m_colorAt;
    OnChanged m_onChanged;
    bool m_tracking = false;
    bool m_dragging = false;
    double m_downX = 0;
    double m_slop = 1;
};

class VerrinColorPicker : public QWidget {
    Q_OBJECT
public:
    explicit VerrinColorPicker(VerrinColorPickerOptions options, QWidget* parent = nullptr);

    // New options keep the colour the picker shows.
    void setOptions(VerrinColorPickerOptions options);
    const VerrinColorPickerOptions& options() const { return m_options; }

    const Oklch& color() const { return m_color; }
    QString hexText() const;
    bool isNoteShown() const;
    const QList<ColorChannelRow*>& rows() const { return m_rows; }
    VerrinInput* hexInput() const { return m_hex; }
    QWidget* swatch() const { return m_swatch; }
    QLabel* note() const { return m_note; }

protected:
    bool event(QEvent* event) override;

private:
    void setColor(const Oklch& color, bool commit);
    void refresh();
    void rebuildHex();
    void rebuildSwatches();
    void submitted(const QString& text);

    VerrinColorPickerOptions m_options;
    Oklch m_color;
    QList<ColorChannelRow*> m_rows;
    QWidget* m_swatch = nullptr;
    QHBoxLayout* m_hexRow = nullptr;
    QPointer<VerrinInput> m_hex;
    QString m_hexShown;
    QWidget* m_noteGap = nullptr;
    QLabel* m_note = nullptr;
    QWidget* m_presets = nullptr;
    QList<QWidget*> m_gaps;
};

}  // namespace verrin
