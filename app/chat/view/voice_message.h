#pragma once
// Voice messages in a thread: the recording a composer runs (`VoiceRecording`),
// the strip it shows meanwhile (`VoiceRecorder`), and what the thread's voice
// bubbles show (`VoiceMessages`, painted by the message view with
// `paintVoiceBubble`). The recording and the players run in the host; these
// only ask it through the phone facade and follow what it reports.
//
//     auto* recording = new VoiceRecording(composer);
//     connect(micButton, ..., recording, &VoiceRecording::start);
//     connect(recording, &VoiceRecording::stateChanged, composer, [=] {
//         if (recording->state() == VoiceRecording::recording) {
//             auto* strip = new VoiceRecorder(*recording->limit(), encrypted ? note : QString(), composer);
//             connect(strip, &VoiceRecorder::sendWanted, recording, [=] { recording->send(addresses); });
//             connect(strip, &VoiceRecorder::discardWanted, recording, &VoiceRecording::discard);
//             ... show it in place of the input row; drop it when the state leaves `recording` ...
//         }
//     });
//     connect(recording, &VoiceRecording::toastWanted, composer, ...);
//     connect(recording, &VoiceRecording::sendEnded, state, &ThreadScreenState::load);

#include "core/model.h"
#include "shell/art/lucide_icon.h"
#include "velan/broadcast.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QWidget>
#include <deque>
#include <exception>
#include <memory>
#include <optional>

class QPainter;

namespace velan {

class IconTap;
class Timer;

// Paints an icon into `box` in one colour; `filled` washes its shapes in it too.
void paintMessageIcon(QPainter& painter, const LucideIcon& icon, const QRectF& box, const QColor& color, bool filled);

// "m:ss": whole minutes, unpadded and uncapped, and whole seconds padded to two digits.
QString voiceClock(Millis duration);
// The text of a failed voice or video operation: a host channel's message (or
// its code when it has none), any other failure's text.
QString voiceProblem(const std::exception_ptr& failure);

// What the composer says when the microphone was refused.
extern const QString kVoiceMicrophoneRefused;
// What the composer says when the recording was dropped while the program was away.
extern const QString kVoiceRecordingDropped;
// What the strip says once the recording is as long as it can be.
extern const QString kVoiceCarrierLimit;

// One thread screen's voice recording: idle → starting → recording → sending
// or back to idle. At most one runs; it is cancelled when the screen goes.
class VoiceRecording : public QObject {
    Q_OBJECT
public:
    enum State { idle, starting, recording, sending };
    Q_ENUM(State)

    explicit VoiceRecording(QObject* parent = nullptr);
    // A recording still running is thrown away.
    ~VoiceRecording() override;

    State state() const { return m_state; }
    // The longest recording in whole seconds, while recording.
    std::optional<qint64> limit() const { return m_limit; }

    // Asks the host to start recording; only from idle.
    void start();
    // Sends the recording to `addresses`; without any it is thrown away instead.
    void send(const QStringList& addresses);
    // Throws the recording away.
    void discard();
    // The thread threw a running recording away itself (it closed): back to idle without asking the host.
    void forget();

Q_SIGNALS:
    void stateChanged(VoiceRecording::State state);
    void toastWanted(const QString& text, bool danger);
    // A send ended, sent or not: the thread reads again.
    void sendEnded();

private:
    static QCoro::Task<> runStart(QPointer<VoiceRecording> self);
    static QCoro::Task<> runSend(QPointer<VoiceRecording> self, QStringList addresses);
    void setState(State state);

    State m_state = idle;
    std::optional<qint64> m_limit;
    std::optional<Subscription> m_dropped;
};

// The recorder strip: elapsed time, the level meter, the limit and the buttons
// to throw the recording away or send it. It asks the level every 100 ms, one
// request at a time, and freezes at the limit or when the host says it is full.
class VoiceRecorder : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kTickMs = 100;
    static constexpr int kMostSamples = 64;

    // `limit` in whole seconds; `note` is shown under the strip while recording.
    VoiceRecorder(qint64 limit, QString note = {}, QWidget* parent = nullptr);
    ~VoiceRecorder() override;

    qint64 limit() const { return m_limit; }
    bool full() const { return m_full; }
    Millis elapsed() const;
    const std::deque<double>& samples() const { return m_samples; }
    // What is read out for the status: "Recording, 0:12" or "Recording stopped at 1:00".
    QString statusText() const;
    // The line under the strip, or the empty text.
    QString noteText() const;
    IconTap* discardButton() const { return m_discard; }
    IconTap* sendButton() const { return m_send; }
    // Where the meter and the status (the dot and the time) are, in the strip's coordinates.
    QRectF meterRect() const { return m_meter; }
    QRectF statusRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void discardWanted();
    void sendWanted();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    static QCoro::Task<> askLevel(QPointer<VoiceRecorder> self);
    void tick();
    void fill();
    void place();
    void heard(double level);

    qint64 m_limit;
    QString m_note;
    qint64 m_started;  // the stopwatch's start, monotonic ms
    std::optional<qint64> m_stopped;
    qint64 m_ticks = 0;
    bool m_full = false;
    bool m_asking = false;  // a level request is on its way
    std::deque<double> m_samples;
    Timer* m_timer;
    Subscription m_fullNotice;
    IconTap* m_discard;
    IconTap* m_send;
    QWidget* m_status;
    QRectF m_box, m_meter;
    struct Look {
        QColor paper2, ink, ink2, ink3;
        QFont time, small;
        double boxHeight = 44, radius = 22, dot = 10, meter = 26, timeWidth = 42, gap = 8, space1 = 4, space2 = 8;
    } m_look;
};

// The level meter's bars for `samples` (oldest first) in a meter `size` wide and
// high: 3 wide at a pitch of 5, only the newest that fit, pushed to the right edge.
QList<QRectF> voiceLevelBars(const std::deque<double>& samples, const QSizeF& size);

// A voice bubble's track: a thin bar, the played part and, while active, a knob.
struct VoiceTrack {
    QRectF bar;                   // the whole track
    QRectF played;                // empty at progress 0
    std::optional<QPointF> knob;  // its centre; radius 5
    static VoiceTrack at(const QRectF& area, double progress, bool knob);
};

// What a voice bubble shows of its part.
struct VoiceShown {
    Millis length{0};    // zero while not known
    Millis position{0};  // zero when not playing
    bool playing = false;
    // Playing, or paused part-way.
    bool active() const { return playing || position.count() > 0; }
    // Played share, 0 to 1; 0 while the length is unknown.
    double progress() const;
    // The time: the position while active, else the length, else "Voice message".
    QString time() const;
};

// The thread's voice bubbles: every part's length (asked once per part, kept
// by the facade) and the one the host's player plays, from its progress records.
class VoiceMessages : public QObject {
    Q_OBJECT
public:
    explicit VoiceMessages(QObject* parent = nullptr);

    // What the bubble of `part` shows; the first time asks the length.
    VoiceShown shown(qint64 part);
    // The play button: pauses the playing part, plays any other.
    void toggle(qint64 part);

Q_SIGNALS:
    // The bubble of `part` shows something else.
    void changed(qint64 part);
    void toastWanted(const QString& text, bool danger);

private:
    static QCoro::Task<> askLength(QPointer<VoiceMessages> self, qint64 part);
    static QCoro::Task<> toggling(QPointer<VoiceMessages> self, qint64 part, bool pause);
    void heard(const VoicePlayback& playback);

    QHash<qint64, Millis> m_lengths;
    QSet<qint64> m_asked;
    qint64 m_part = -1;  // the part the last record was about
    Millis m_position{0};
    bool m_playing = false;
    Subscription m_playback;
};

// The look of one voice bubble, read from the thread's look.
struct VoiceBubbleLook {
    QColor fill, ink;
    std::optional<QColor> border;
    double tl = 0, tr = 0, br = 0, bl = 0;  // corner radii
    double pad = 8;                         // inner space
    double button = 36;                     // the play button's diameter
    double track = 20;                      // the track's height
    double gap = 8;
    QFont font;  // the time
};

// The box 14rem wide (or narrower when the bubble is) and its parts.
struct VoiceBubbleLayout {
    QRectF box, button, track, time;
    static VoiceBubbleLayout at(const QPointF& topLeft, double width, const VoiceBubbleLook& look);
};

// Paints a voice bubble at `layout`; `pressed` while its button is held.
void paintVoiceBubble(QPainter& painter, const VoiceBubbleLayout& layout, const VoiceBubbleLook& look,
                      const VoiceShown& shown, bool pressed);

}  // namespace velan
