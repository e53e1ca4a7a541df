#pragma once
// The presence transition of a floating panel: its pose (opacity, scale, lift)
// running from the entry pose to rest and on to the exit pose, and the effect
// that draws the panel in that pose.

#include "motion/motion.h"

#include <QGraphicsEffect>
#include <QObject>
#include <QPointer>
#include <QTransform>
#include <functional>
#include <optional>

namespace verrin {

class Tokens;
class VerrinAnchoredLayer;

// A panel's pose during its presence transition.
struct PresencePose {
    double opacity = 1;
    double scale = 1;
    double offsetY = 0;  // logical pixels, negative is up

    static PresencePose resting() { return {1, 1, 0}; }
    static PresencePose entryStart() { return {0, 0.96, -4}; }
    static PresencePose entryStartReduced() { return {0, 1, 0}; }
    static PresencePose exitTarget() { return {0, 0.98, -2}; }
    static PresencePose lerp(const PresencePose& a, const PresencePose& b, double t);
    bool operator==(const PresencePose&) const = default;
};

// The presence transition of one shown panel: it scales the panel about the edge
// that faces the anchor and moves it, and publishes its opacity for the panel to
// apply (the menu's glass fades itself and its shadows with it).
class VerrinPresence : public QObject {
    Q_OBJECT
public:
    // A presence that always stands at rest: what panels outside any layer read.
    static VerrinPresence* resting();

    bool show() const { return m_show; }
    PresencePose pose() const;
    // The pose's opacity, 0 to 1.
    double opacity() const;
    bool isRunning() const { return m_running; }
    Qt::Alignment alignment() const { return m_alignment; }
    // The pose as a transform of a panel of `size`, in the panel's coordinates.
    QTransform transform(const QSizeF& size) const;

Q_SIGNALS:
    void changed();

private:
    friend class VerrinAnchoredLayer;
    explicit VerrinPresence(QObject* parent = nullptr);
    // The first run, from the entry start pose.
    void start(const Tokens& tokens, bool show);
    // A change of `show` runs from wherever the panel is.
    void setShow(bool show, const Tokens& tokens);
    void setAlignment(Qt::Alignment alignment);
    void run(const Tokens& tokens);
    void frame();

    bool m_show = true;
    bool m_running = false;
    PresencePose m_start;
    PresencePose m_target;
    Qt::Alignment m_alignment = Qt::AlignCenter;
    TimedMotion m_progress{1};
    std::function<void()> m_onExitComplete;
};

// Draws a widget through a transform of its own coordinates, given for its size
// at each paint; while there is none it draws the widget as it is.
class TransformEffect : public QGraphicsEffect {
public:
    using QGraphicsEffect::QGraphicsEffect;

protected:
    // The transform for a widget of `size`; none while at rest.
    virtual std::optional<QTransform> pose(const QSizeF& size) const = 0;
    void draw(QPainter* painter) override;
};

// Draws a panel's box scaled about the edge that faces the anchor and moved by
// the pose of its presence.
class PresenceEffect : public TransformEffect {
public:
    explicit PresenceEffect(VerrinPresence* presence);

protected:
    QRectF boundingRectFor(const QRectF& rect) const override;
    std::optional<QTransform> pose(const QSizeF& size) const override;

private:
    bool isResting() const;
    void sync();

    QPointer<VerrinPresence> m_presence;
};

}  // namespace verrin
