#pragma once
// The menu panel's glass: the surface and its drop shadows, and the widget that
// draws them with what lies behind it blurred.

#include "components/glass.h"
#include "tokens/values.h"

#include <QList>
#include <QPointer>
#include <QSizeF>
#include <QWidget>

class QPainter;

namespace verrin {

class Tokens;
class VerrinPresence;

// The menu panel's surface: fill, inset layers inside the border, then the border.
class MenuSurfacePainter {
public:
    MenuSurfacePainter() = default;
    MenuSurfacePainter(Color fill, Color border, double borderWidth, double radius, QList<CssShadow> insetShadows);

    void paint(QPainter& painter, const QSizeF& size) const;
    bool shouldRepaint(const MenuSurfacePainter& old) const;

private:
    Color m_fill;
    Color m_border;
    double m_borderWidth = 0;
    double m_radius = 0;
    QList<CssShadow> m_inset;
};

// The menu panel's drop shadows, outside its rounded rectangle only, faded with the panel.
class MenuShadowPainter {
public:
    MenuShadowPainter() = default;
    MenuShadowPainter(QList<CssShadow> shadows, double radius, double opacity);

    // How far beyond the panel the shadows reach.
    double reach() const;
    void paint(QPainter& painter, const QSizeF& size) const;
    bool shouldRepaint(const MenuShadowPainter& old) const;

private:
    QList<CssShadow> m_shadows;
    double m_radius = 0;
    double m_opacity = 1;
};

// Same length and, pair by pair, the same offsets, blur, spread and colour.
bool sameShadows(const QList<CssShadow>& a, const QList<CssShadow>& b);

// The shadow list of the menu's glass: its inset highlight and "verrin-shadow-4".
QList<CssShadow> menuGlassShadows(const Tokens& tokens);

// The menu panel's surface: what lies behind it blurred and saturated, a
// translucent fill, inset highlight and hairline border on top, and drop shadows
// outside, all fading with the panel's presence. The shadows are drawn by a
// sibling under the panel, so presses around the panel still reach what lies there.
class VerrinMenuGlass : public QWidget {
    Q_OBJECT
public:
    explicit VerrinMenuGlass(QWidget* content = nullptr, QWidget* parent = nullptr);
    ~VerrinMenuGlass() override;

    MenuSurfacePainter surfacePainter() const;
    MenuShadowPainter shadowPainter() const;
    // The widget that draws the drop shadows while the glass is in an overlay, or null.
    QWidget* shadowCaster() const { return m_caster; }
    // The presence opacity the glass is drawn at.
    double opacity() const;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void attach();
    void placeCaster();
    void presenceChanged();

    QPointer<VerrinPresence> m_presence;
    QPointer<QWidget> m_caster;
    QPointer<QWidget> m_panel;  // the overlay panel that holds the glass
};

}  // namespace verrin
