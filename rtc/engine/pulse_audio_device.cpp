/*
 * Plays and records a call's sound through PulseAudio, with one thread per direction moving
 * fixed-size blocks of 16-bit samples between a blocking stream and the registered callback. The
 * Init calls only set ready flags; the Start calls check them and launch the loops, which open
 * their streams themselves, so a failed open appears in the log and in the cleared running flag.
 * Changing the device while a loop runs stops and restarts it. Device lists use a separate,
 * short-lived connection on the calling thread. The loops share the callback under one lock and
 * their measured latencies through atomics.
 */
#include "pulse_audio_device.h"

#include "engine_native.h"
#include "velan/error.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/simple.h>

#include <chrono>
#include <cstring>

namespace velan::rtc {

namespace {

constexpr const char* pulseAppName = "Velan Zududaviv";
// How long the sound system may take to answer a device list.
constexpr auto pulseListWait = std::chrono::seconds(3);
// The playout buffer: deep enough not to starve, short enough for a call.
constexpr int pulsePlayoutMs = 40;

// Filled by the callbacks below while list() turns the main loop on its own thread, so it needs no
// lock.
struct PulseListing {
    QList<MediaDevice> devices;
    QString kind;
    bool done = false;
};

// Called once for each device and then a last time with a non-zero eol, when info must not be
// read. An error also arrives as a non-zero eol and ends the wait in the same way.
void pulseSinkSeen(pa_context*, const pa_sink_info* info, int eol, void* data)
{
    auto* listing = static_cast<PulseListing*>(data);
    if (eol) {
        listing->done = true;
        return;
    }
    // The strings belong to PulseAudio and last only for this call, so they are copied here.
    listing->devices.append({QString::fromUtf8(info->name), QString::fromUtf8(info->description), listing->kind});
}

// The same protocol for inputs. PulseAudio also reports the monitor of each output as a source,
// and nothing here filters those out.
void pulseSourceSeen(pa_context*, const pa_source_info* info, int eol, void* data)
{
    auto* listing = static_cast<PulseListing*>(data);
    if (eol) {
        listing->done = true;
        return;
    }
    listing->devices.append({QString::fromUtf8(info->name), QString::fromUtf8(info->description), listing->kind});
}

// Opens a blocking stream, or returns null and puts the reason in why if that is given. The caller
// owns the result and must release it with pa_simple_free. An empty device name becomes a null
// pointer, which selects the server's default.
pa_simple* pulseOpen(pa_stream_direction_t direction, const std::string& device, int channels, QString* why)
{
    pa_sample_spec spec;
    spec.format = PA_SAMPLE_S16LE;
    spec.rate = PulseAudioDevice::rate;
    spec.channels = uint8_t(channels);
    // Two bytes per sample: a stereo block takes four bytes for each frame.
    const uint32_t frameBytes = uint32_t(PulseAudioDevice::frames * channels * 2);
    pa_buffer_attr attr;
    // The value -1 leaves a setting to the server.
    attr.maxlength = uint32_t(-1);
    attr.prebuf = uint32_t(-1);
    if (direction == PA_STREAM_RECORD) {
        // Asks for fragments of one block, so that a read returns as soon as a block is recorded;
        // the server's own choice could be much larger and add delay.
        attr.fragsize = frameBytes;
        attr.tlength = uint32_t(-1);
        attr.minreq = uint32_t(-1);
    } else {
        attr.fragsize = uint32_t(-1);
        // 40 / 10 gives four blocks queued ahead of the speaker. The arithmetic takes one block as
        // 10 ms, so it must change along with the block size.
        attr.tlength = frameBytes * (pulsePlayoutMs / 10);
        attr.minreq = frameBytes;
    }
    int error = 0;
    pa_simple* s = pa_simple_new(nullptr, pulseAppName, direction, device.empty() ? nullptr : device.c_str(),
                                 direction == PA_STREAM_RECORD ? "Call microphone" : "Call", &spec, nullptr, &attr,
                                 &error);
    if (!s && why) *why = QString::fromUtf8(pa_strerror(error));
    return s;
}

}  // namespace

PulseAudioDevice::PulseAudioDevice() = default;

// Both loops use this object's members, so they must be joined before it goes away.
PulseAudioDevice::~PulseAudioDevice()
{
    stopCapture();
    stopPlayout();
}

// Connects, asks and disconnects on the calling thread, which it can block for about three
// seconds. Failures are thrown as Error; an unknown kind gives an empty list.
QList<MediaDevice> PulseAudioDevice::list(const QString& kind)
{
    const bool input = kind == QLatin1String("audioinput");
    if (!input && kind != QLatin1String("audiooutput")) return {};
    pa_mainloop* loop = pa_mainloop_new();
    if (!loop) throw Error(QStringLiteral("The sound system could not be asked."));
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), pulseAppName);
    PulseListing listing;
    listing.kind = kind;
    QString failure;
    const auto deadline = std::chrono::steady_clock::now() + pulseListWait;
    bool asked = false;
    if (!context || pa_context_connect(context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) {
        failure = QStringLiteral("The sound system is not running.");
    }
    while (failure.isEmpty() && !listing.done) {
        if (std::chrono::steady_clock::now() > deadline) {
            failure = QStringLiteral("The sound system did not answer.");
            break;
        }
        // The 0 means do not block, so the deadline is checked on every round. The short sleep at
        // the end of the loop keeps this from spinning.
        if (pa_mainloop_iterate(loop, 0, nullptr) < 0) {
            failure = QStringLiteral("The sound system went away.");
            break;
        }
        const pa_context_state_t state = pa_context_get_state(context);
        if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
            failure = QString::fromUtf8(pa_strerror(pa_context_errno(context)));
            break;
        }
        // The context stays ready for many rounds before the answer is complete; the flag keeps
        // the question from being sent again and the devices from being listed twice.
        if (state == PA_CONTEXT_READY && !asked) {
            asked = true;
            pa_operation* op = input ? pa_context_get_source_info_list(context, pulseSourceSeen, &listing)
                                     : pa_context_get_sink_info_list(context, pulseSinkSeen, &listing);
            // Gives up only our reference; the request itself goes on and reports through the
            // callback.
            if (op) pa_operation_unref(op);
            else failure = QStringLiteral("The sound system refused to list its devices.");
        }
        if (!listing.done) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Released before the throw below, so success and failure both clean up. The context goes
    // first because it works through the main loop, and once both are gone no callback can reach
    // the local listing.
    if (context) {
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
    pa_mainloop_free(loop);
    if (!failure.isEmpty()) throw Error(failure);
    // Entry 0 stands for the system's default and has an empty id, so real devices start at 1:
    // with two outputs the list has three entries, and index 2 is the second output.
    QList<MediaDevice> out{{QString(), input ? QStringLiteral("System microphone") : QStringLiteral("System output"), kind}};
    out += listing.devices;
    return out;
}

// Turns an index from list() into a device name. An empty name is returned both for the default
// and for a failure, so callers must go by found.
std::string PulseAudioDevice::deviceAt(const QString& kind, uint16_t index, bool* found)
{
    *found = index == 0;
    // Answered without asking the sound system, so the default can be chosen even when listing
    // fails.
    if (index == 0) return {};
    try {
        const QList<MediaDevice> devices = list(kind);
        if (index < devices.size()) {
            *found = true;
            return toStd(devices[index].deviceId);
        }
    } catch (const Error& e) {
        qCWarning(lcEngine).noquote() << "The sound devices could not be listed:" << e.text();
    }
    return {};
}

// The loop gets its device name when its thread starts, so a running capture has to be restarted
// to follow the change. The thread is joined before the name is replaced.
void PulseAudioDevice::setRecordingDeviceName(const std::string& name)
{
    const bool running = m_recording.load();
    if (running) stopCapture();
    m_recordingDevice = name;
    if (running) startCapture();
}

void PulseAudioDevice::setPlayoutDeviceName(const std::string& name)
{
    const bool running = m_playing.load();
    if (running) stopPlayout();
    m_playoutDevice = name;
    if (running) startPlayout();
}

// Opens the microphone and closes it at once, to give the caller an error that captureLoop would
// only log.
void PulseAudioDevice::probeRecording(const std::string& name, int channels)
{
    QString why;
    pa_simple* s = pulseOpen(PA_STREAM_RECORD, name, channels, &why);
    if (!s) throw Error(QStringLiteral("The microphone could not be opened: ") + why);
    pa_simple_free(s);
}

int32_t PulseAudioDevice::RegisterAudioCallback(webrtc::AudioTransport* callback)
{
    // The loops hold this lock while they are inside the callback, so once this returns the
    // previous callback is no longer in use.
    const std::lock_guard<std::mutex> hold(m_lock);
    m_callback = callback;
    return 0;
}

int32_t PulseAudioDevice::Init()
{
    m_initialized = true;
    return 0;
}

int32_t PulseAudioDevice::Terminate()
{
    stopCapture();
    stopPlayout();
    m_initialized = false;
    return 0;
}

// The count includes the default entry. When the list fails, 1 is returned because index 0 can
// still be selected.
int16_t PulseAudioDevice::PlayoutDevices()
{
    try {
        return int16_t(list(QStringLiteral("audiooutput")).size());
    } catch (const Error&) {
        return 1;
    }
}

int16_t PulseAudioDevice::RecordingDevices()
{
    try {
        return int16_t(list(QStringLiteral("audioinput")).size());
    } catch (const Error&) {
        return 1;
    }
}

namespace {
// Both buffers must have the library's full sizes, as they are cleared to the end. Cutting the
// text one byte short of that leaves a terminating zero. The guid may be null.
int32_t pulseNamed(const QList<MediaDevice>& devices, uint16_t index, char* name, char* guid)
{
    if (index >= devices.size()) return -1;
    const QByteArray label = devices[index].label.toUtf8().left(webrtc::kAdmMaxDeviceNameSize - 1);
    const QByteArray id = devices[index].deviceId.toUtf8().left(webrtc::kAdmMaxGuidSize - 1);
    std::memset(name, 0, webrtc::kAdmMaxDeviceNameSize);
    std::memcpy(name, label.constData(), size_t(label.size()));
    if (guid) {
        std::memset(guid, 0, webrtc::kAdmMaxGuidSize);
        std::memcpy(guid, id.constData(), size_t(id.size()));
    }
    return 0;
}
}  // namespace

int32_t PulseAudioDevice::PlayoutDeviceName(uint16_t index, char name[webrtc::kAdmMaxDeviceNameSize],
                                            char guid[webrtc::kAdmMaxGuidSize])
{
    try {
        return pulseNamed(list(QStringLiteral("audiooutput")), index, name, guid);
    } catch (const Error&) {
        return -1;
    }
}

int32_t PulseAudioDevice::RecordingDeviceName(uint16_t index, char name[webrtc::kAdmMaxDeviceNameSize],
                                              char guid[webrtc::kAdmMaxGuidSize])
{
    try {
        return pulseNamed(list(QStringLiteral("audioinput")), index, name, guid);
    } catch (const Error&) {
        return -1;
    }
}

// Index 0 is the default, as in list(). If playout is running, it moves to the new device at once.
int32_t PulseAudioDevice::SetPlayoutDevice(uint16_t index)
{
    bool found = false;
    const std::string name = deviceAt(QStringLiteral("audiooutput"), index, &found);
    if (!found) return -1;
    setPlayoutDeviceName(name);
    return 0;
}

int32_t PulseAudioDevice::SetRecordingDevice(uint16_t index)
{
    bool found = false;
    const std::string name = deviceAt(QStringLiteral("audioinput"), index, &found);
    if (!found) return -1;
    setRecordingDeviceName(name);
    return 0;
}

int32_t PulseAudioDevice::PlayoutIsAvailable(bool* available)
{
    *available = true;
    return 0;
}

int32_t PulseAudioDevice::RecordingIsAvailable(bool* available)
{
    *available = true;
    return 0;
}

// Opens nothing; it only lets StartPlayout go ahead.
int32_t PulseAudioDevice::InitPlayout()
{
    m_playoutReady = true;
    return 0;
}

int32_t PulseAudioDevice::InitRecording()
{
    m_recordingReady = true;
    return 0;
}

// A result of 0 means the thread was started, not that the device opened, since the loop does that
// later.
int32_t PulseAudioDevice::StartPlayout()
{
    if (!m_playoutReady) return -1;
    startPlayout();
    return 0;
}

// Also clears the ready flag, so InitPlayout is needed again before the next start. A change of
// device uses stopPlayout directly and keeps the flag.
int32_t PulseAudioDevice::StopPlayout()
{
    stopPlayout();
    m_playoutReady = false;
    return 0;
}

int32_t PulseAudioDevice::StartRecording()
{
    if (!m_recordingReady) return -1;
    startCapture();
    return 0;
}

int32_t PulseAudioDevice::StopRecording()
{
    stopCapture();
    m_recordingReady = false;
    return 0;
}

int32_t PulseAudioDevice::StereoPlayoutIsAvailable(bool* available) const
{
    *available = true;
    return 0;
}

int32_t PulseAudioDevice::SetStereoPlayout(bool enable)
{
    // The channel count is fixed when the loop starts, so a change is refused during playout.
    // Recording restarts its loop instead.
    if (m_playing.load()) return -1;
    m_stereoPlayout = enable;
    return 0;
}

int32_t PulseAudioDevice::StereoPlayout(bool* enabled) const
{
    *enabled = m_stereoPlayout;
    return 0;
}

int32_t PulseAudioDevice::StereoRecordingIsAvailable(bool* available) const
{
    *available = true;
    return 0;
}

int32_t PulseAudioDevice::SetStereoRecording(bool enable)
{
    // Returning early when nothing changes spares a running capture a needless gap.
    if (enable == m_stereoRecording) return 0;
    const bool running = m_recording.load();
    if (running) stopCapture();
    m_stereoRecording = enable;
    if (running) startCapture();
    return 0;
}

int32_t PulseAudioDevice::StereoRecording(bool* enabled) const
{
    *enabled = m_stereoRecording;
    return 0;
}

int32_t PulseAudioDevice::PlayoutDelay(uint16_t* delayMs) const
{
    *delayMs = uint16_t(std::clamp(m_playoutDelayMs.load(), 0, 65535));
    return 0;
}

void PulseAudioDevice::startCapture()
{
    // The exchange both tests and sets the flag, so a second start while capture is running does
    // nothing.
    if (m_recording.exchange(true)) return;
    // A loop that ended on its own (the device went away) is still to be joined.
    if (m_captureThread.joinable()) m_captureThread.join();
    // The loop gets its own copies of the device name and channel count, so later changes to the
    // members do not touch a running thread.
    m_captureThread = std::thread(&PulseAudioDevice::captureLoop, this, m_recordingDevice, m_stereoRecording ? 2 : 1);
}

// Waits for the loop to finish its current read. It must not be called from the capture thread or
// with m_lock held, because the loop takes that lock in each round and the join would then not
// end.
void PulseAudioDevice::stopCapture()
{
    m_recording.store(false);
    if (m_captureThread.joinable()) m_captureThread.join();
}

void PulseAudioDevice::startPlayout()
{
    if (m_playing.exchange(true)) return;
    if (m_playoutThread.joinable()) m_playoutThread.join();
    m_playoutThread = std::thread(&PulseAudioDevice::playoutLoop, this, m_playoutDevice, m_stereoPlayout ? 2 : 1);
}

void PulseAudioDevice::stopPlayout()
{
    m_playing.store(false);
    if (m_playoutThread.joinable()) m_playoutThread.join();
}

void PulseAudioDevice::captureLoop(std::string device, int channels)
{
    QString why;
    pa_simple* s = pulseOpen(PA_STREAM_RECORD, device, channels, &why);
    if (!s) {
        qCWarning(lcEngine).noquote() << "The microphone could not be opened:" << why;
        // Clearing the flag lets a later startCapture try again; it then joins this finished
        // thread first.
        m_recording.store(false);
        return;
    }
    std::vector<int16_t> frame(size_t(frames * channels));
    while (m_recording.load()) {
        int error = 0;
        // Blocks until a whole block has been recorded, which sets the pace of the loop.
        if (pa_simple_read(s, frame.data(), frame.size() * sizeof(int16_t), &error) < 0) {
            qCWarning(lcEngine).noquote() << "The microphone stopped:" << pa_strerror(error);
            break;
        }
        const pa_usec_t latency = pa_simple_get_latency(s, &error);
        // Latency comes in microseconds and is kept in milliseconds: 21500 becomes 21. The value
        // -1 marks an error, and the last good reading is then kept.
        if (latency != pa_usec_t(-1)) m_captureDelayMs.store(int(latency / 1000));
        // Echo cancelling needs the time from handing out a sound to hearing it back in the
        // microphone, so both directions are added: 15 ms of capture and 40 ms of playout give 55.
        const uint32_t delay = uint32_t(std::max(0, m_captureDelayMs.load() + m_playoutDelayMs.load()));
        uint32_t newLevel = 0;
        const std::lock_guard<std::mutex> hold(m_lock);
        if (m_callback) {
            // The third argument is the size of a frame across its channels: 2 bytes in mono, 4 in
            // stereo.
            m_callback->RecordedDataIsAvailable(frame.data(), size_t(frames), size_t(2 * channels), size_t(channels),
                                                uint32_t(rate), delay, 0, 0, false, newLevel);
        }
    }
    pa_simple_free(s);
    m_recording.store(false);
}

void PulseAudioDevice::playoutLoop(std::string device, int channels)
{
    QString why;
    pa_simple* s = pulseOpen(PA_STREAM_PLAYBACK, device, channels, &why);
    if (!s) {
        qCWarning(lcEngine).noquote() << "The sound output could not be opened:" << why;
        m_playing.store(false);
        return;
    }
    std::vector<int16_t> frame(size_t(frames * channels));
    while (m_playing.load()) {
        // Reset in each round: without a callback it stays 0 and the whole block is filled with
        // silence below, instead of repeating the last sound. Writing goes on either way, which
        // keeps the stream fed.
        size_t got = 0;
        {
            int64_t elapsed = 0;
            int64_t ntp = 0;
            const std::lock_guard<std::mutex> hold(m_lock);
            if (m_callback) {
                m_callback->NeedMorePlayData(size_t(frames), size_t(2 * channels), size_t(channels), uint32_t(rate),
                                             frame.data(), got, &elapsed, &ntp);
            }
        }
        if (got < size_t(frames)) std::fill(frame.begin() + std::ptrdiff_t(got * size_t(channels)), frame.end(), 0);
        int error = 0;
        // Blocks while the buffer is full, which paces the loop at the speaker's rate.
        if (pa_simple_write(s, frame.data(), frame.size() * sizeof(int16_t), &error) < 0) {
            qCWarning(lcEngine).noquote() << "The sound output stopped:" << pa_strerror(error);
            break;
        }
        const pa_usec_t latency = pa_simple_get_latency(s, &error);
        // Read by the capture loop for its total delay and by PlayoutDelay.
        if (latency != pa_usec_t(-1)) m_playoutDelayMs.store(int(latency / 1000));
    }
    // Freed without draining, so sound still queued is dropped and stopping does not wait for it
    // to play out.
    pa_simple_free(s);
    m_playing.store(false);
}

}  // namespace velan::rtc
