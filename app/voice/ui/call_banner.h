#pragma once
// What the shell lays over its own layout so a call is never out of sight: the
// banner of the running call (channel, how long, who talks, mute, leave) and
// the card of an incoming group ring (Not now, Join). Both are of zero size
// while there is nothing to show, so the shell keeps them in place.

#include "motion/motion.h"
#include "velan/clock.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace verrin {
class KeptBackdrop;
class VerrinPressable;
}

namespace velan {

class ClampedText;
class IconTap;
class RippleAvatar;
class RtcMedia;
class Voice;
class VoiceSession;

class CallBanner : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 beatMs = 1400;
    static constexpr qint64 tickMs = 1000;

    CallBanner(Voice& voice, std::function<void()> onOpen, QWidget* parent = nullptr);

    // Who talks now, in order: ("me", name) first, then members; ids and names.
    QList<QPair<QString, QString>> talking() const;
    QString channelText() const;
    QString statusText() const;
    // The avatars shown (at most three).
    QList<RippleAvatar*> shownAvatars() const;
    verrin::VerrinPressable* muteButton() const { return m_mute; }
    verrin::VerrinPressable* leaveButton() const { return m_leave; }
    double dotOpacity() const;
    verrin::KeptBackdrop* backdrop() const { return m_backdrop; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void follow();
    void sync();

    QPointer<Voice> m_voice;
    std::function<void()> m_onOpen;
    QPointer<VoiceSession> m_session;
    QPointer<RtcMedia> m_media;
    QWidget* m_dot;
    ClampedText* m_channel;
    ClampedText* m_status;
    QList<RippleAvatar*> m_avatars;
    verrin::VerrinPressable* m_mute;
    verrin::VerrinPressable* m_leave;
    verrin::LoopMotion m_beat;
    Timer m_tick;
    verrin::KeptBackdrop* m_backdrop;
    bool m_pressed = false;
    QColor m_page;
    QColor m_ink;
    QColor m_ink3;
};

class RingCard : public QWidget {
    Q_OBJECT
public:
    explicit RingCard(Voice& voice, QWidget* parent = nullptr);

    bool showing() const;
    QString channelText() const;
    QString callerText() const;
    IconTap* notNow() const { return m_notNow; }
    verrin::VerrinPressable* join() const { return m_join; }
    QWidget* card() const { return m_card; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void sync();
    void place();

    QPointer<Voice> m_voice;
    QWidget* m_card;
    ClampedText* m_channel;
    ClampedText* m_caller;
    IconTap* m_notNow;
    verrin::VerrinPressable* m_join;
    double m_top = 8;
    double m_radius = 12;
    QColor m_ink;
};

}  // namespace velan
