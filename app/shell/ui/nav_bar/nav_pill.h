#pragma once
// The row of round buttons at the bottom of the side column: one ring per item,
// the current one filled with the accent colour, each with a hover tip, an
// optional count badge and an optional menu that opens on a secondary click or a
// long press. The same view lays its rings out as a vertical rail on request.

#include "components/anchored.h"
#include "components/menu.h"
#include "components/pressable.h"
#include "shell/art/lucide_icon.h"
#include "velan/clock.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace verrin {
class Tokens;
}

namespace velan {

class HoverTip;

struct NavItem {
    QString key;
    const LucideIcon* icon = nullptr;
    QString label;
    int badge = 0;  // 0: no badge
    // Given the ring as context, the menu's rows; none: no menu.
    std::function<QList<verrin::VerrinMenuEntry>(QWidget* context)> menu;
};

// The badge's text: the count up to 99, "99+" from 100.
QString badgeText(int count);

// The anchor of a ring's menu: the ring's button grown across the bar, so the
// menu opens against the pill's outer edge.
class RingAnchor : public verrin::VerrinAnchor {
public:
    RingAnchor(QWidget* button, double growth, bool rail) : m_button(button), m_growth(growth), m_rail(rail) {}

    std::optional<QRectF> rect() const override;
    bool holds(const verrin::HitPath& path) const override;
    // Closing a ring menu leaves the focus where it is.
    bool focus() const override { return false; }
    bool equals(const verrin::VerrinAnchor& other) const override;
    QWidget* view() const override { return m_button; }

private:
    QPointer<QWidget> m_button;
    double m_growth;
    bool m_rail;
};

class NavRing;

class NavPill : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 longPressMs = 500;

    NavPill(QList<NavItem> items, bool rail, QString current, std::function<void(const QString&)> onGo,
            QWidget* parent = nullptr);

    void setItems(const QList<NavItem>& items);
    void setCurrent(const QString& current);
    // Draws the pill at `scale` of its size, rings, gaps and badges alike (the shell keeps it small).
    void setScale(double scale);
    double scale() const { return m_scale; }
    const QString& current() const { return m_current; }
    QList<NavRing*> rings() const { return m_rings; }
    NavRing* ring(const QString& key) const;
    QWidget* body() const { return m_body; }

    // Lengths screens keep clear of.
    static double inset(const verrin::Tokens& tokens);
    static double clearance(const verrin::Tokens& tokens);
    static double railWidth(const verrin::Tokens& tokens);
    static double railHeight(const verrin::Tokens& tokens);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class NavRing;
    void rebuild();
    void restyle(const verrin::Tokens& tokens);
    void placeBadges();

    QList<NavItem> m_items;
    bool m_rail;
    QString m_current;
    std::function<void(const QString&)> m_onGo;
    double m_scale = 1;
    QWidget* m_body;
    QList<NavRing*> m_rings;
};

// One ring: the round button with its hover tip, its badge and its menu.
class NavRing : public QWidget {
    Q_OBJECT
public:
    NavRing(NavItem item, bool current, bool rail, std::function<void()> onTap, NavPill* pill);
    ~NavRing() override;

    const NavItem& item() const { return m_item; }
    bool isCurrent() const { return m_current; }
    verrin::VerrinPressable* button() const { return m_button; }
    HoverTip* tip() const { return m_tip; }
    verrin::VerrinMenu* menu() const { return m_menu; }
    QWidget* badge() const { return m_badge; }
    bool menuOpen() const { return m_open; }
    const QList<verrin::VerrinMenuEntry>& rows() const { return m_rows; }

    // Whether this ring is the current item's: drawn filled, restyled in place.
    void setCurrent(bool current);
    // The secondary click and the long press.
    void openMenu();
    void restyle(const verrin::Tokens& tokens);
    void paintFace(QPainter& painter, const QRectF& rect, const verrin::PressState& state) const;
    void paintFaceKept(QPainter& painter, const QRectF& rect, const verrin::PressState& state);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class NavPill;
    NavItem m_item;
    bool m_current;
    bool m_rail;
    QPointer<NavPill> m_pill;
    std::function<void()> m_onTap;
    verrin::VerrinPressable* m_button;
    verrin::VerrinFocusRing* m_ring;
    HoverTip* m_tip;
    verrin::VerrinMenu* m_menu = nullptr;
    QWidget* m_badge = nullptr;
    bool m_open = false;
    QList<verrin::VerrinMenuEntry> m_rows;
    Timer m_longPress;
    double m_growth = 10;
    verrin::TimedMotion m_scale{1};
    verrin::MotionTiming m_timing;
    struct Colors {
        QColor accent, onAccent, ink, text, paper2, bg, borderStrong;
    } m_colors;
    double m_line = 1;
    double m_iconSize = 18.4;
    double m_currentIconSize = 18;
    QImage m_faceImage;  // the face at rest, as last painted
    bool m_faceLit = false;
};

}  // namespace velan
