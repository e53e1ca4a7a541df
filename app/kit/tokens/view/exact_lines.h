#pragma once
// Text set on exact line boxes. `TextView` lays a paragraph out with QTextLayout the
// way the text engine does, each line on its own whole-pixel pitch; `ExactLines`
// wraps one, works out that pitch from the paragraph's height and moves every line
// into its exact slot, so n lines always take n × the line box.

#include "tokens/text_style.h"

#include <QList>
#include <QPointer>
#include <QTextLayout>
#include <QWidget>
#include <optional>

namespace verrin {

class TextView : public QWidget {
    Q_OBJECT

public:
    TextView(QString text, TextStyle style, QWidget* parent = nullptr);

    void setText(const QString& text);
    void setStyle(const TextStyle& style);
    void setAlignment(Qt::Alignment alignment);
    const QString& text() const { return m_text; }
    const TextStyle& style() const { return m_style; }
    // A view made without a style (to be given one a moment later) asks for no room and
    // touches no font until it has one or is painted.
    bool hasStyle() const { return !(m_style == TextStyle{}); }

    // The engine's line pitch: the style's height (or the face's natural box) rounded
    // to a whole pixel.
    double linePitch() const;
    // Where the engine puts the first line's alphabetic baseline, from the top.
    double firstBaseline() const;
    // Lines and height of the paragraph laid out at a width.
    int lineCountFor(int width) const;
    double layoutHeightFor(int width) const;

    // Moves line i down by shift + step × i when painted (set by ExactLines).
    void setLineCorrection(double shift, double step);
    // The top of every line as painted, at the current width.
    QList<double> paintedLineTops() const;
    // The line a point at height y belongs to, as painted.
    int lineAt(double y) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The font and line metrics of the style, made once.
    struct Shape {
        QFont font;
        double pitch = 0;
        double baseline = 0;
    };
    const Shape& shape() const;
    void layoutAt(QTextLayout& layout, double width) const;
    // The paragraph laid out at the current width, made when first asked for.
    const QTextLayout& laidOut() const;
    void relayout();
    void forget();

    QString m_text;
    TextStyle m_style;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    double m_shift = 0;
    double m_step = 0;
    mutable QTextLayout m_layout;
    mutable int m_layoutWidth = -1;  // -1 until laid out
    // Kept until the text, the style or the font changes.
    mutable std::optional<Shape> m_shape;
    mutable QList<QPair<int, int>> m_linesByWidth;  // the few widths asked about last
    mutable std::optional<QSize> m_sizeHint;
};

class ExactLines : public QWidget {
    Q_OBJECT

public:
    // `child` fills the wrapper; only a TextView's lines are moved.
    ExactLines(double lineHeight, std::optional<double> baseline, QWidget* child, QWidget* parent = nullptr);

    // The view wrapped with its style's line box at that pixel ratio, or the view itself
    // when its style has no font size or no positive height. A baseline is set only
    // when the ratio is not exactly 1.
    static QWidget* of(TextView* view, double pixelRatio);

    // The engine pitch of a paragraph of height h under a target pitch: round(L),
    // round(L) − 1 or round(L) + 1, whichever divides h within 0.01, else round(L).
    static double enginePitch(double height, double lineHeight);

    void setLineHeight(double lineHeight);
    void setBaseline(std::optional<double> baseline);
    double lineHeight() const { return m_lineHeight; }
    std::optional<double> baseline() const { return m_baseline; }
    QWidget* child() const { return m_child; }

    // The state of the last layout: corrected lines (0 when no correction is in
    // force), the engine pitch and the first line's shift.
    int lines() const { return m_lines; }
    double pitch() const { return m_pitch; }
    double shift() const { return m_shift; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct Layout {
        int lines = 0;
        double pitch = 0;
        double shift = 0;
        double height = 0;  // logical pixels, before rounding up to the widget's grid
        double childHeight = 0;
    };
    Layout measure(int width) const;
    void relayout();

    double m_lineHeight;
    std::optional<double> m_baseline;
    QPointer<QWidget> m_child;
    int m_lines = 0;
    double m_pitch = 0;
    double m_shift = 0;
};

}  // namespace verrin
