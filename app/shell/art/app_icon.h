#pragma once
// The line icons of the program: drawn at run time from SVG path data on a 24 × 24
// grid in one colour, with chosen shapes washed in at a third of it.

#include "shell/art/lucide_icon.h"
#include "tokens/token_name.h"

#include <QColor>
#include <QStringList>
#include <QWidget>
#include <optional>

namespace velan {

// The icon colour for everything under a widget, like an inherited theme.
class IconTheme {
public:
    // Sets (or with none, removes) the colour on `widget`; icons under it repaint.
    static void set(QWidget* widget, std::optional<QColor> color);
    // The colour of the nearest widget, `widget` included, that has one.
    static std::optional<QColor> of(const QWidget* widget);
};

// The colour of the nearest icon theme; else the text colour the widget's palette was
// given; else opaque black.
QColor inkAt(const QWidget* widget);

class DrawnIconPainter {
public:
    static constexpr double grid = 24;

    DrawnIconPainter() = default;
    DrawnIconPainter(QStringList paths, QStringList wash, QColor color, double stroke);

    // Paints into the box (0, 0, size); bad path data throws SvgFormatError.
    void paint(QPainter& painter, const QSizeF& size) const;
    bool shouldRepaint(const DrawnIconPainter& old) const;

    const QStringList& paths() const { return m_paths; }
    const QStringList& wash() const { return m_wash; }
    const QColor& color() const { return m_color; }
    double stroke() const { return m_stroke; }

private:
    QStringList m_paths;
    QStringList m_wash;
    QColor m_color;
    double m_stroke = 2;
};

class AppIcon : public QWidget {
    Q_OBJECT

public:
    // `size` is the box's side in logical pixels, `stroke` the line width in grid units.
    AppIcon(const LucideIcon& icon, double size, double stroke, bool fill, QWidget* parent = nullptr);
    // The box's side is the base sheet's icon size `size` (`verrin::token::iconLg`).
    AppIcon(const LucideIcon& icon, const verrin::TokenName& size, double stroke, bool fill, QWidget* parent = nullptr);

    void setIcon(const LucideIcon& icon);
    void setIconSize(double size);
    void setStroke(double stroke);
    void setFill(bool fill);
    // None takes inkAt.
    void setColor(std::optional<QColor> color);
    // None hides the icon from accessibility.
    void setLabel(std::optional<QString> label);

    const LucideIcon& icon() const { return *m_icon; }
    double iconSize() const { return m_size; }
    std::optional<QString> label() const { return m_label; }
    // What the next paint draws.
    DrawnIconPainter painter() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    friend class IconTheme;
    void refresh();

    const LucideIcon* m_icon;
    double m_size;
    double m_stroke;
    bool m_fill;
    std::optional<QColor> m_color;
    std::optional<QString> m_label;
    DrawnIconPainter m_painter;
};

}  // namespace velan
