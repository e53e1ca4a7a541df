/*
 * Records voice messages through the phone facade `Sms`, draws the strip shown meanwhile, and
 * keeps and paints what the voice bubbles show. Requests run as coroutines; those that report to
 * an object hold a `QPointer` to it and check it after the wait, since the screen may be gone by
 * then. The strip advances on a timer, and both the time limit and the host's full notice end in
 * `fill`. For the bubbles, playback records set one shared part, position and playing flag, which
 * `shown` joins with the known lengths for `paintVoiceBubble` to draw.
 */
#include "chat/view/voice_message.h"

#include "chat/chat_log.h"
#include "chat/thread_state.h"
#include "chat/view/thread_elements.h"
#include "core/phone_errors.h"
#include "core/sms.h"
#include "settings/kit/settings_styles.h"
#include "shell/art/app_icon.h"
#include "shell/art/icons.h"
#include "shell/token_names.h"
#include "shell/ui/common/icon_tap.h"
#include "shell/ui/common/scope.h"
#include "tokens/names.h"
#include "tokens/tokens.h"
#include "tokens/view/typography.h"

#include "velan/clock.h"
#include "velan/future.h"
#include "velan/log_line.h"
#include "velan/method_channel.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace velan {

const QString kVoiceMicrophoneRefused = QStringLiteral(
    "Allow the microphone for Velan Zududaviv in your computer's sound settings to record a voice message.");
const QString kVoiceRecordingDropped = QStringLiteral("The recording was thrown away when you left Velan Zududaviv.");
const QString kVoiceCarrierLimit = QStringLiteral("That's as long as a voice message can be on your carrier.");

namespace {

const QString kVoiceSendFailed = QStringLiteral("Couldn't send the voice message: ");
const QString kVoicePlayFailed = QStringLiteral("Couldn't play it: ");
// A fixed red, not read from the tokens, so it stays the same whatever the look.
const QColor kVoiceRecordingDot(0xdd, 0x3a, 0x30);

QFont voiceFont(const verrin::Tokens& tokens, const QString& size, const QString& weight)
{
    PageTextOptions options;
    options.weight = weight;
    return verrin::fontOf(pageText(tokens, tokens.fontSize(size), options));
}

// Touches no object, so it can be spawned from a destructor and outlive its caller. A failure ends
// in the debug log, because by then nothing on the screen waits for the outcome.
QCoro::Task<> voiceCancelQuietly()
{
    try {
        auto cancelling = Sms::instance().cancelVoice();
        co_await std::move(cancelling);
    } catch (...) {
        logLine(lcChat(), QtDebugMsg,
                QStringLiteral("a recording was not cancelled: ") + errorText(std::current_exception()));
    }
}

// A failed start or send: an unreachable phone says so, anything else after `prefix`.
QString voiceFailure(const QString& prefix, const std::exception_ptr& failure)
{
    try {
        // Rethrowing is how the type held in an `exception_ptr` is told apart; `LinkDown` has to
        // be caught before the catch-all.
        std::rethrow_exception(failure);
    } catch (const LinkDown&) {
        return ThreadScreenState::failureText(prefix, failure);
    } catch (...) {
        return prefix + voiceProblem(failure);
    }
}

}  // namespace

void paintMessageIcon(QPainter& painter, const LucideIcon& icon, const QRectF& box, const QColor& color, bool filled)
{
    QStringList paths;
    // The paths are passed twice for a filled icon, once as strokes and once as fills, and the
    // fill list is empty otherwise.
    for (const char* path : icon.paths) paths.append(QString::fromLatin1(path));
    painter.save();
    // The icon is painted from the origin at the size of `box`, so the painter is moved to the
    // corner of `box` first.
    painter.translate(box.topLeft());
    try {
        // A filled icon is its shapes washed in the same colour.
        DrawnIconPainter(paths, filled ? paths : QStringList(), color, 2).paint(painter, box.size());
    } catch (const std::exception& error) {
        qCWarning(lcChat) << "a message icon does not draw:" << icon.name << error.what();
    }
    // Outside the `try`, so that the `save` above is matched even when the icon throws; otherwise
    // the shifted origin would leak into whatever is painted next.
    painter.restore();
}

QString voiceClock(Millis duration)
{
    // A negative duration counts as zero and part seconds are cut off, not rounded: 75,900 ms
    // gives 75 s and "1:15", and 3,600,000 ms gives "60:00".
    const qint64 seconds = std::max<qint64>(0, duration.count()) / 1000;
    return QString::number(seconds / 60) + u':' + QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString voiceProblem(const std::exception_ptr& failure)
{
    try {
        // Rethrowing a null pointer is undefined, so a null `failure` skips the handlers and
        // reaches the last line.
        if (failure) std::rethrow_exception(failure);
    } catch (const ChannelError& error) {
        return error.message().isEmpty() ? error.code() : error.message();
    } catch (...) {
        return errorText(std::current_exception());
    }
    return errorText(failure);
}

// VoiceRecording

VoiceRecording::VoiceRecording(QObject* parent) : QObject(parent) {}

VoiceRecording::~VoiceRecording()
{
    // Leaving the screen throws the recording away; a start still on its way cancels when it lands.
    if (m_state == recording) spawn(voiceCancelQuietly());
}

void VoiceRecording::setState(State state)
{
    // Setting the state it already has emits nothing, so listeners hear only real changes.
    if (state == m_state) return;
    m_state = state;
    // Cleared before the signal, so a slot that reads `limit()` finds a value only while
    // recording.
    if (state != recording) m_limit.reset();
    Q_EMIT stateChanged(state);
}

void VoiceRecording::start()
{
    if (m_state != idle) return;
    // Leaving `idle` before the request is made is what makes a second press return early instead
    // of starting another recording.
    setState(starting);
    spawn(runStart(this));
}

QCoro::Task<> VoiceRecording::runStart(QPointer<VoiceRecording> self)
{
    // After the wait there are three outcomes: a failure, no limit and no failure (the microphone
    // was refused), or a limit in seconds, which means the host is recording.
    std::optional<qint64> limit;
    std::exception_ptr failure;
    try {
        auto asking = Sms::instance().startVoice();
        limit = co_await std::move(asking);
    } catch (...) {
        // The exception is kept and handled after the `try`, so the check that the object still
        // exists comes first for success and failure alike.
        failure = std::current_exception();
    }
    if (!self) {
        // The screen went while the host started: nobody will send it.
        if (limit) spawn(voiceCancelQuietly());
        co_return;
    }
    if (failure) {
        self->setState(idle);
        Q_EMIT self->toastWanted(voiceFailure(QString(), failure), true);
        co_return;
    }
    if (!limit) {
        self->setState(idle);
        Q_EMIT self->toastWanted(kVoiceMicrophoneRefused, true);
        co_return;
    }
    // Subscribed on the first successful start and kept for later ones; a second subscription
    // would show the toast twice.
    if (!self->m_dropped) {
        QPointer<VoiceRecording> guard = self;
        self->m_dropped = Sms::instance().recordingDropped().listen([guard](const Nothing&) {
            // The notice may come when nothing is being recorded here, for example while a send is
            // on its way, and must not reset that state.
            if (!guard || guard->m_state != recording) return;
            guard->setState(idle);
            Q_EMIT guard->toastWanted(kVoiceRecordingDropped, false);
        });
    }
    // Set before the signal, because a slot that builds the strip reads `limit()` straight away.
    self->m_limit = limit;
    self->m_state = recording;
    Q_EMIT self->stateChanged(recording);
}

void VoiceRecording::send(const QStringList& addresses)
{
    if (m_state != recording) return;
    // Without a recipient there is nothing to send to, and staying in `recording` would leave the
    // host running.
    if (addresses.isEmpty()) {
        discard();
        return;
    }
    setState(sending);
    spawn(runSend(this, addresses));
}

// `addresses` is taken by value because the coroutine can outlive the list its caller passed by
// reference.
QCoro::Task<> VoiceRecording::runSend(QPointer<VoiceRecording> self, QStringList addresses)
{
    std::exception_ptr failure;
    try {
        auto sent = Sms::instance().sendVoice(addresses);
        co_await std::move(sent);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) Q_EMIT self->toastWanted(voiceFailure(kVoiceSendFailed, failure), true);
    // Failed or not, the state returns to `idle`, so a failed recording cannot be sent again from
    // here. It happens before `sendEnded`, so a slot of that signal may already start a new
    // recording.
    self->setState(idle);
    Q_EMIT self->sendEnded();
}

void VoiceRecording::discard()
{
    if (m_state != recording) return;
    // The cancel is only spawned, not awaited, so the strip can go at once without waiting for the
    // host.
    spawn(voiceCancelQuietly());
    setState(idle);
}

void VoiceRecording::forget()
{
    if (m_state == recording) setState(idle);
}

// VoiceRecorder

VoiceRecorder::VoiceRecorder(qint64 limit, QString note, QWidget* parent)
    : QWidget(parent), m_limit(std::max<qint64>(0, limit)), m_note(std::move(note)),
      m_started(Clock::current().elapsedMs()), m_timer(new Timer(this))
{
    // The buttons and the status widget are made before `onLook` below, whose callback sizes and
    // places them.
    IconTap::Options discard;
    discard.icon = &icons::trash;
    discard.label = QStringLiteral("Discard the recording");
    discard.onTap = [this] { Q_EMIT discardWanted(); };
    m_discard = new IconTap(discard, this);
    IconTap::Options send;
    send.icon = &icons::send;
    send.label = QStringLiteral("Send voice message");
    send.onTap = [this] { Q_EMIT sendWanted(); };
    send.filled = true;
    send.iconSize = verrin::token::iconMd;
    m_send = new IconTap(send, this);
    m_status = new QWidget(this);
    // The status widget only carries the text read out and marks the area; `paintEvent` draws the
    // visible dot and time itself.
    m_status->setAccessibleName(statusText());
    m_timer->setInterval(kTickMs);
    connect(m_timer, &Timer::timeout, this, &VoiceRecorder::tick);
    m_timer->start();
    QPointer<VoiceRecorder> guard(this);
    m_fullNotice = Sms::instance().recordingFull().listen([guard](const Nothing&) {
        if (guard) guard->fill();
    });
    onLook(this, [this](const verrin::Tokens& tokens) {
        auto colour = [&](const verrin::TokenName& name) { return verrin::qcolorOf(tokens.color(name)); };
        m_look.paper2 = colour(token::paper2);
        m_look.ink = colour(token::ink);
        m_look.ink2 = colour(token::ink2);
        m_look.ink3 = colour(token::ink3);
        m_look.time = voiceFont(tokens, QStringLiteral("sm"), QStringLiteral("medium"));
        m_look.small = voiceFont(tokens, QStringLiteral("sm"), QStringLiteral("regular"));
        m_look.boxHeight = tokens.lenOf(QStringLiteral("2.75rem"));
        m_look.radius = tokens.lenOf(QStringLiteral("1.375rem"));
        m_look.dot = tokens.lenOf(QStringLiteral("0.6rem"));
        m_look.meter = tokens.lenOf(QStringLiteral("1.6rem"));
        m_look.timeWidth = tokens.lenOf(QStringLiteral("2.6rem"));
        m_look.space1 = tokens.len(verrin::token::space1);
        m_look.space2 = tokens.len(verrin::token::space2);
        m_look.gap = m_look.space2;
        const double side = tokens.lenOf(QStringLiteral("2.25rem"));
        // The sizes must be set before `place`, which derives the box, the status and the meter
        // from them.
        m_send->setFixedSize(px(side), px(side));
        m_discard->setFixedSize(px(side), px(side));
        updateGeometry();
        place();
    });
}

VoiceRecorder::~VoiceRecorder() = default;

Millis VoiceRecorder::elapsed() const
{
    // The larger of the counted ticks and the stopwatch wins, so late timer ticks do not make the
    // time fall behind. With 12 ticks (1,200 ms) and 1,350 ms on the stopwatch the result is 1,350
    // ms; with a limit of 60 it stops at 60,000 ms. Once `m_stopped` is set, both inputs stand
    // still.
    const qint64 watched = m_stopped.value_or(Clock::current().elapsedMs()) - m_started;
    return Millis(std::min(std::max(m_ticks * kTickMs, watched), m_limit * 1000));
}

QString VoiceRecorder::statusText() const
{
    return (m_full ? QStringLiteral("Recording stopped at ") : QStringLiteral("Recording, ")) + voiceClock(elapsed());
}

QRectF VoiceRecorder::statusRect() const
{
    return QRectF(m_status->geometry());
}

QString VoiceRecorder::noteText() const
{
    return m_full ? kVoiceCarrierLimit : m_note;
}

void VoiceRecorder::tick()
{
    if (m_full) return;
    ++m_ticks;
    // With a limit of zero this holds on the first tick, so the strip fills at once.
    if (elapsed() >= Millis(m_limit * 1000)) {
        fill();
        return;
    }
    m_status->setAccessibleName(statusText());
    update();
    // One request at a time: a slow answer costs the meter a sample, never a queue of requests.
    if (m_asking) return;
    // Set before the spawn, so that an answer that comes immediately can still clear it in
    // `heard`.
    m_asking = true;
    spawn(askLevel(this));
}

QCoro::Task<> VoiceRecorder::askLevel(QPointer<VoiceRecorder> self)
{
    // A failed request counts as silence. It still reaches `heard`, which must run to release
    // `m_asking`; otherwise the meter would stop asking for good.
    double level = 0;
    try {
        auto asking = Sms::instance().voiceLevel();
        level = co_await std::move(asking);
    } catch (...) {
        logLine(lcChat(), QtDebugMsg,
                QStringLiteral("the recording level was not read: ") + errorText(std::current_exception()));
    }
    if (self) self->heard(level);
}

void VoiceRecorder::heard(double level)
{
    // Released before the check for a full strip, so the flag always matches whether a request is
    // out.
    m_asking = false;
    // Frozen once full.
    if (m_full) return;
    // A level that is not finite becomes 0, because clamping a NaN in `voiceLevelBars` would pass
    // it on into the bar's height.
    m_samples.push_back(std::isfinite(level) ? level : 0.0);
    while (int(m_samples.size()) > kMostSamples) m_samples.pop_front();
    update();
}

void VoiceRecorder::fill()
{
    // The time limit and the host's notice can both arrive; the second one must not move
    // `m_stopped`.
    if (m_full) return;
    m_stopped = Clock::current().elapsedMs();
    m_full = true;
    m_timer->stop();
    // Read out again after `m_full` is set, since `statusText` chooses its wording by it.
    m_status->setAccessibleName(statusText());
    // The note changes to the carrier text, which may need more or fewer lines than the one
    // before.
    updateGeometry();
    update();
}

QSize VoiceRecorder::sizeHint() const
{
    // A nominal width, against which the note is wrapped to find its height. With a 44 high box, a
    // gap of 4 and a note 17 high the hint is 65.
    const int w = 360;
    int h = int(std::ceil(m_look.boxHeight));
    if (!noteText().isEmpty()) {
        const QFontMetricsF metrics(m_look.small);
        const QRectF bound = metrics.boundingRect(QRectF(0, 0, w, 1e5), Qt::TextWordWrap, noteText());
        h += int(std::ceil(m_look.space1 + bound.height()));
    }
    return {w, h};
}

QSize VoiceRecorder::minimumSizeHint() const
{
    return {int(m_look.boxHeight * 4), sizeHint().height()};
}

void VoiceRecorder::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

// Works from both ends: the discard button and the status from the left, the send button and the
// limit from the right, and the meter gets what remains. With the default look, buttons of 36 and
// a width of 360, the box runs from 44 to 360, the send button stands at 320 and the meter starts
// at 128. A limit text 28 wide ends the meter at 276, so it is 148 wide.
void VoiceRecorder::place()
{
    const double h = m_look.boxHeight;
    const QSize button = m_discard->size();
    m_discard->move(0, int((h - button.height()) / 2));
    const double left = button.width() + m_look.gap;
    m_box = QRectF(left, 0, std::max(0.0, width() - left), h);
    const QSize send = m_send->size();
    m_send->move(int(m_box.right() - (h - send.height()) / 2 - send.width()), int((h - send.height()) / 2));
    const double statusLeft = m_box.left() + m_look.space2 * 2;
    m_status->setGeometry(QRectF(statusLeft, 0, m_look.dot + m_look.space2 + m_look.timeWidth, h).toRect());
    const QFontMetricsF metrics(m_look.small);
    const double limitWidth = std::ceil(metrics.horizontalAdvance(voiceClock(Millis(m_limit * 1000))));
    const double meterLeft = statusLeft + m_look.dot + m_look.space2 + m_look.timeWidth + m_look.gap;
    const double meterRight = m_send->x() - m_look.gap - limitWidth - m_look.gap;
    const double meterHeight = std::min(h, m_look.meter);
    // In a narrow strip the right end can fall left of the start; the width is then held at zero
    // and no bars are drawn.
    m_meter = QRectF(meterLeft, (h - meterHeight) / 2, std::max(0.0, meterRight - meterLeft), meterHeight);
    update();
}

void VoiceRecorder::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double h = m_look.boxHeight;
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_look.paper2);
    painter.drawRoundedRect(m_box, std::min(m_look.radius, h / 2), std::min(m_look.radius, h / 2));

    // The status: the dot, red while recording, and the time.
    const QRectF status = QRectF(m_status->geometry());
    painter.setBrush(m_full ? m_look.ink3 : kVoiceRecordingDot);
    painter.drawEllipse(QRectF(status.left(), (h - m_look.dot) / 2, m_look.dot, m_look.dot));
    painter.setFont(m_look.time);
    painter.setPen(m_look.ink);
    painter.drawText(QRectF(status.left() + m_look.dot + m_look.space2, 0, m_look.timeWidth, h),
                     int(Qt::AlignLeft | Qt::AlignVCenter) | Qt::TextSingleLine, voiceClock(elapsed()));

    // The text above needed a pen; left on, it would outline the bars.
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_look.ink2);
    for (const QRectF& bar : voiceLevelBars(m_samples, m_meter.size()))
        painter.drawRoundedRect(bar.translated(m_meter.topLeft()), 1.5, 1.5);

    painter.setFont(m_look.small);
    painter.setPen(m_look.ink3);
    const double limitRight = m_send->x() - m_look.gap;
    // Starts at the meter's end, so it spans the gap and the limit's width that `place` set aside
    // there.
    painter.drawText(QRectF(m_meter.right(), 0, std::max(0.0, limitRight - m_meter.right()), h),
                     int(Qt::AlignRight | Qt::AlignVCenter) | Qt::TextSingleLine, voiceClock(Millis(m_limit * 1000)));

    const QString note = noteText();
    if (!note.isEmpty()) {
        painter.drawText(QRectF(0, h + m_look.space1, width(), height() - h - m_look.space1),
                         int(Qt::AlignRight | Qt::AlignTop) | Qt::TextWordWrap, note);
    }
}

QList<QRectF> voiceLevelBars(const std::deque<double>& samples, const QSizeF& size)
{
    QList<QRectF> out;
    // For a meter 148 wide, 29 bars fit. With 40 samples the first bar starts at 148 - 145 = 3 and
    // shows sample 11, and the last shows sample 39. With fewer samples than fit, the bars grow in
    // from the right.
    const int fit = int(std::floor(size.width() / 5));
    const int count = std::min<int>(fit, int(samples.size()));
    const double start = size.width() - 5.0 * count;
    for (int i = 0; i < count; ++i) {
        const double level = std::clamp(samples[samples.size() - size_t(count) + size_t(i)], 0.0, 1.0);
        // The square root lifts quiet levels: 0.25 fills half the height, 13 of 26. Silence still
        // gets a bar 3 high.
        const double h = std::max(3.0, std::sqrt(level) * size.height());
        out.append(QRectF(start + 5.0 * i, (size.height() - h) / 2, 3, h));
    }
    return out;
}

// The bubble

VoiceTrack VoiceTrack::at(const QRectF& area, double progress, bool knob)
{
    VoiceTrack out;
    const double p = std::clamp(progress, 0.0, 1.0);
    out.bar = QRectF(area.left(), area.center().y() - 2, area.width(), 4);
    const double played = p * area.width();
    if (played > 0) out.played = QRectF(area.left(), out.bar.top(), played, 4);
    if (knob) {
        // Keeps the knob, of radius 5, inside the track: at 1% of a track 200 wide the played part
        // is 2, but the knob stands at 5. In a track narrower than 10 both bounds meet at the
        // middle, which keeps them in the order `std::clamp` requires.
        const double x = std::clamp(played, std::min(5.0, area.width() / 2),
                                    std::max(area.width() / 2, area.width() - 5));
        out.knob = QPointF(area.left() + x, area.center().y());
    }
    return out;
}

double VoiceShown::progress() const
{
    if (length.count() <= 0) return 0;
    return std::clamp(double(position.count()) / double(length.count()), 0.0, 1.0);
}

QString VoiceShown::time() const
{
    if (active()) return voiceClock(position);
    if (length.count() > 0) return voiceClock(length);
    return QStringLiteral("Voice message");
}

VoiceMessages::VoiceMessages(QObject* parent) : QObject(parent)
{
    QPointer<VoiceMessages> guard(this);
    m_playback = Sms::instance().playback().listen([guard](const VoicePlayback& playback) {
        if (guard) guard->heard(playback);
    });
}

VoiceShown VoiceMessages::shown(qint64 part)
{
    if (!m_asked.contains(part)) {
        // Marked before the request goes out and never unmarked, so repaints do not ask again,
        // even after an answer of zero.
        m_asked.insert(part);
        spawn(askLength(this, part));
    }
    VoiceShown out;
    out.length = m_lengths.value(part, Millis(0));
    // One part at a time has a position; the others keep the defaults and show their length.
    if (part == m_part) {
        out.position = m_position;
        out.playing = m_playing;
    }
    return out;
}

QCoro::Task<> VoiceMessages::askLength(QPointer<VoiceMessages> self, qint64 part)
{
    // Kept per part by the facade; any failure answers zero.
    Future<Millis> asking = Sms::instance().voiceLength(part);
    const Millis length = co_await asking;
    if (!self || length.count() <= 0) co_return;
    // A length learnt from the player stands.
    if (self->m_lengths.value(part, Millis(0)).count() > 0) co_return;
    self->m_lengths.insert(part, length);
    Q_EMIT self->changed(part);
}

void VoiceMessages::heard(const VoicePlayback& playback)
{
    // The old part and whether it was active must be read before the record overwrites them.
    const qint64 before = m_part;
    const bool wasActive = m_playing || m_position.count() > 0;
    m_part = playback.part();
    m_playing = playback.playing();
    m_position = playback.position();
    // The player's duration replaces a length asked for earlier, but a zero one does not erase it.
    if (playback.duration().count() > 0) m_lengths.insert(playback.part(), playback.duration());
    // Another part took the player over: the one before goes back to its length.
    if (before != m_part && before >= 0 && wasActive) Q_EMIT changed(before);
    Q_EMIT changed(m_part);
}

void VoiceMessages::toggle(qint64 part)
{
    // Pause or play is decided at the press, from the last record, and handed over as a value. A
    // paused part has `m_playing` false, so pressing it asks to play.
    spawn(toggling(this, part, part == m_part && m_playing));
}

QCoro::Task<> VoiceMessages::toggling(QPointer<VoiceMessages> self, qint64 part, bool pause)
{
    // The host's progress records move the bubble; the press itself changes nothing.
    try {
        if (pause) {
            auto pausing = Sms::instance().pauseVoice();
            co_await std::move(pausing);
        } else {
            auto playing = Sms::instance().playVoice(part);
            co_await std::move(playing);
        }
    } catch (...) {
        // The text is built while the exception is still being handled, where `current_exception`
        // has it.
        const QString text = kVoicePlayFailed + voiceProblem(std::current_exception());
        if (self) Q_EMIT self->toastWanted(text, true);
    }
}

VoiceBubbleLayout VoiceBubbleLayout::at(const QPointF& topLeft, double width, const VoiceBubbleLook& look)
{
    VoiceBubbleLayout out;
    const double h = look.button + 2 * look.pad;
    out.box = QRectF(topLeft, QSizeF(width, h));
    out.button = QRectF(topLeft.x() + look.pad, topLeft.y() + look.pad, look.button, look.button);
    const QFontMetricsF metrics(look.font);
    // Room for the longest time a message shows, so the track does not jump while it plays.
    const double timeWidth = std::ceil(std::max(metrics.horizontalAdvance(QStringLiteral("00:00")),
                                                metrics.horizontalAdvance(QStringLiteral("Voice message"))));
    const double trackLeft = out.button.right() + look.gap;
    // With the default look and a width of 224, the track starts at 52; a time 88 wide then starts
    // at 128, which leaves a track of 68. At a width of 120 the time would start at 24, over the
    // button, so it is held at 52 and the track shrinks to nothing.
    const double timeLeft = std::max(trackLeft, out.box.right() - look.pad - timeWidth);
    out.track = QRectF(trackLeft, out.box.center().y() - look.track / 2, std::max(0.0, timeLeft - look.gap - trackLeft),
                       look.track);
    out.time = QRectF(timeLeft, topLeft.y(), out.box.right() - look.pad - timeLeft, h);
    return out;
}

void paintVoiceBubble(QPainter& painter, const VoiceBubbleLayout& layout, const VoiceBubbleLook& look,
                      const VoiceShown& shown, bool pressed)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath box = cornerPath(layout.box, look.tl, look.tr, look.br, look.bl);
    // The border is optional; without one the pen must be off, or the painter's current pen would
    // outline the box.
    painter.setPen(look.border ? QPen(*look.border, 1) : QPen(Qt::NoPen));
    painter.setBrush(look.fill);
    painter.drawPath(box);

    QColor wash = look.ink;
    wash.setAlphaF(pressed ? 0.26f : 0.14f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(wash);
    painter.drawEllipse(layout.button);
    const double icon = layout.button.width() * 0.45;
    paintMessageIcon(painter, shown.playing ? icons::pause : icons::play,
              QRectF(layout.button.center() - QPointF(icon / 2, icon / 2), QSizeF(icon, icon)), look.ink, true);

    // The knob follows `active()`, so it also shows on a message paused part-way; while the length
    // is unknown the progress is 0 and it rests at the left end.
    const VoiceTrack track = VoiceTrack::at(layout.track, shown.progress(), shown.active());
    QColor faint = look.ink;
    faint.setAlphaF(0.28f);
    painter.setBrush(faint);
    painter.drawRoundedRect(track.bar, 2, 2);
    painter.setBrush(look.ink);
    // At progress 0 the played part is a null rectangle, which is not drawn.
    if (!track.played.isEmpty()) painter.drawRoundedRect(track.played, 2, 2);
    if (track.knob) painter.drawEllipse(*track.knob, 5, 5);

    painter.setFont(look.font);
    painter.setPen(look.ink);
    painter.drawText(layout.time, int(Qt::AlignRight | Qt::AlignVCenter) | Qt::TextSingleLine, shown.time());
    painter.restore();
}

}  // namespace velan
