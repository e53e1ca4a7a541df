/*
 * Records the microphone into a temporary MPEG-4 file and plays sounds held in memory, both
 * through GStreamer pipelines. The main thread owns the object's members; workers build, start and
 * finish pipelines and post their results back to it. Two counters, one for recording and one for
 * playback, number each attempt, so a result that arrives after a newer call is discarded instead
 * of installed. Streaming threads reach the main thread through small shared records that outlive
 * the pipeline if they must. A recording goes from begin to started to stop or cancel, a sound
 * from play to prepared to finished or halt.
 */
#include "desk_sound.h"

// GIO names a field "signals", which Qt defines away.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

#include "desk_video.h"
#include "velan/own_pools.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <QUuid>
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <gst/audio/audio.h>
#include <gst/gst.h>
#include <mutex>

namespace velan::host {

namespace desk_sound_parts {

const QString kNowhere = QStringLiteral("The recording has nowhere to go");
const QString kNoMicrophone = QStringLiteral("The microphone could not be started");
const QString kCannotPlaySound = QStringLiteral("this computer can’t play this kind of sound");
const QString kWouldNotPlay = QStringLiteral("it would not play");

constexpr int kStartWaitMs = 3000;
constexpr int kFinishWaitMs = 3000;
constexpr int kPrerollWaitMs = 5000;

QVariantMap failed(const QString& text) { return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), text}}; }
QVariantMap denied() { return {{QStringLiteral("ok"), false}, {QStringLiteral("denied"), true}}; }

// Rounds down, and turns an unknown time (-1) into 0: 1'999'999 ns gives 1.
qint64 wholeMs(gint64 ns) { return ns > 0 ? qint64(ns / GST_MSECOND) : 0; }

// A bus message that ended a pipeline: what kind of failure, if any.
struct Ending {
    bool ended = false;
    bool failed = false;
    GQuark domain = 0;
    int code = 0;
    // Keeps the first error's domain and code; later errors do not replace them. An end of stream
    // sets only ended, so callers can tell the two apart by failed.
    void take(GstMessage* m)
    {
        if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR) {
            GError* err = nullptr;
            gst_message_parse_error(m, &err, nullptr);
            if (!failed && err) {
                domain = err->domain;
                code = err->code;
            }
            if (err) g_error_free(err);
            failed = true;
        }
        ended = true;
    }
};

// The pipeline must contain an element named src, and this must run before preroll, which starts
// reading. g_bytes_new copies the data and the element holds its own reference to the stream, so
// both local references can be dropped here.
void setSource(GstElement* pipeline, const QByteArray& bytes)
{
    GstElement* src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
    GBytes* data = g_bytes_new(bytes.constData(), gsize(bytes.size()));
    GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
    g_object_set(src, "stream", stream, nullptr);
    g_object_unref(stream);
    g_bytes_unref(data);
    gst_object_unref(src);
}

// Brings a pipeline to paused; false when it cannot (an error, or no answer in time).
bool preroll(GstElement* pipeline, Ending* why)
{
    // An immediate failure may already have left its error on the bus, so it is popped without
    // waiting.
    if (gst_element_set_state(pipeline, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
        GstBus* bus = gst_element_get_bus(pipeline);
        if (GstMessage* m = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
            why->take(m);
            gst_message_unref(m);
        }
        gst_object_unref(bus);
        return false;
    }
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* m = gst_bus_timed_pop_filtered(bus, GstClockTime(kPrerollWaitMs) * GST_MSECOND,
                                               GstMessageType(GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_ERROR));
    gst_object_unref(bus);
    // No message within five seconds: why stays untouched, with domain 0, and play then answers
    // kCannotPlaySound.
    if (!m) return false;
    const bool ok = GST_MESSAGE_TYPE(m) == GST_MESSAGE_ASYNC_DONE;
    if (!ok) why->take(m);
    gst_message_unref(m);
    return ok;
}

// The name src is what setSource looks up; sink is a launch description, so it may carry
// properties, as length does with its fakesink.
QString decoderChain(const QString& sink)
{
    return QStringLiteral("giostreamsrc name=src ! decodebin ! audioconvert ! audioresample ! %1").arg(sink);
}

}  // namespace desk_sound_parts

using namespace desk_sound_parts;

// What the recorder's streaming threads tell the main thread.
struct DeskSound::Recording {
    // Starts as practical silence: level turns -700 dB into 10^-35.
    std::atomic<float> rmsDb{-700.0f};
    std::atomic<int> meters{0};
    std::atomic<qint64> recordedNs{0};
    // Guards ending; changed is signalled under it so that stop can wait for the end of the
    // stream. The atomics above need no lock.
    std::mutex lock;
    std::condition_variable changed;
    Ending ending;
};

// What the player's streaming threads tell the main thread.
struct DeskSound::Playback {
    std::function<void()> ended;  // set before the pipeline runs, then only read
    bool playing = false;         // main thread only
};

namespace {

// A sync handler runs on the thread that posts the message, often a streaming thread, so it
// touches only the shared record and never the DeskSound itself.
GstBusSyncReply onRecorderMessage(GstBus*, GstMessage* m, gpointer data)
{
    auto* rec = static_cast<std::shared_ptr<DeskSound::Recording>*>(data)->get();
    switch (GST_MESSAGE_TYPE(m)) {
    case GST_MESSAGE_ELEMENT: {
        const GstStructure* s = gst_message_get_structure(m);
        if (!s || !gst_structure_has_name(s, "level")) break;
        const GValue* rms = gst_structure_get_value(s, "rms");
        // The level element still reports channels as a (deprecated) value array.
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        if (rms && G_VALUE_HOLDS(rms, g_value_array_get_type())) {
            GValueArray* channels = static_cast<GValueArray*>(g_value_get_boxed(rms));
            // Only the first channel is read; the recorder's caps ask for mono.
            if (channels && channels->n_values > 0)
                rec->rmsDb.store(float(g_value_get_double(g_value_array_get_nth(channels, 0))));
        } else if (rms && GST_VALUE_HOLDS_LIST(rms) && gst_value_list_get_size(rms) > 0) {
            rec->rmsDb.store(float(g_value_get_double(gst_value_list_get_value(rms, 0))));
        }
        G_GNUC_END_IGNORE_DEPRECATIONS
        ++rec->meters;
        break;
    }
    case GST_MESSAGE_EOS:
    case GST_MESSAGE_ERROR: {
        std::lock_guard<std::mutex> hold(rec->lock);
        rec->ending.take(m);
        rec->changed.notify_all();
        break;
    }
    default:
        break;
    }
    // Nobody reads this bus: keeping messages would only pile them up.
    return GST_BUS_DROP;
}

// Sits on the encoder's input, behind the valve, so sound dropped by a closed gate is not counted
// as recorded.
GstPadProbeReturn countRecorded(GstPad* pad, GstPadProbeInfo* info, gpointer data)
{
    auto* rec = static_cast<std::shared_ptr<DeskSound::Recording>*>(data)->get();
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!buffer) return GST_PAD_PROBE_OK;
    GstClockTime d = GST_BUFFER_DURATION(buffer);
    // Without a duration the buffer's size decides: 1600 bytes at 2 bytes per frame and 16000 Hz
    // are 800 frames, or 50'000'000 ns.
    if (!GST_CLOCK_TIME_IS_VALID(d)) {
        d = 0;
        if (GstCaps* caps = gst_pad_get_current_caps(pad)) {
            GstAudioInfo ai;
            if (gst_audio_info_from_caps(&ai, caps) && ai.bpf > 0 && ai.rate > 0)
                d = gst_util_uint64_scale(gst_buffer_get_size(buffer) / guint(ai.bpf), GST_SECOND, guint(ai.rate));
            gst_caps_unref(caps);
        }
    }
    rec->recordedNs += qint64(d);
    return GST_PAD_PROBE_OK;
}

// GStreamer holds a heap-allocated shared_ptr for the probe and another for the bus handler; each
// is freed here, and the Recording lives until its last holder lets go.
void deleteRecording(gpointer data) { delete static_cast<std::shared_ptr<DeskSound::Recording>*>(data); }

GstBusSyncReply onPlayerMessage(GstBus*, GstMessage* m, gpointer data)
{
    // The queued call carries its own copy of ended, so it can still run after the pipeline and
    // its Playback are gone. An error takes the same path as a normal end.
    auto* play = static_cast<std::shared_ptr<DeskSound::Playback>*>(data)->get();
    const auto type = GST_MESSAGE_TYPE(m);
    // The end (or a failure on the way) is handled on the main thread.
    if (type == GST_MESSAGE_EOS || type == GST_MESSAGE_ERROR) QMetaObject::invokeMethod(qApp, play->ended, Qt::QueuedConnection);
    return GST_BUS_DROP;
}

void deletePlayback(gpointer data) { delete static_cast<std::shared_ptr<DeskSound::Playback>*>(data); }

using SharedPipeline = std::shared_ptr<gst::Pipeline>;

// Slow GStreamer work (state changes, waits on the bus) runs here; `answer` gets its result on the
// main thread.
template <typename T>
void soundWork(std::function<T()> work, std::function<void(T)> answer)
{
    // The result is copied into the queued call, so T must be copyable; that is why pipelines
    // travel as SharedPipeline. Neither function may assume the DeskSound still exists, which is
    // why callers capture a QPointer.
    ownPool(OwnPool::media).start([work = std::move(work), answer = std::move(answer)] {
        T result = work();
        QMetaObject::invokeMethod(qApp, [answer, result] { answer(result); }, Qt::QueuedConnection);
    });
}

// Stops a pipeline away from the main thread (going to null joins its streaming threads), then
// removes the file it wrote, if any.
void soundDiscard(SharedPipeline pipeline, QString file = {})
{
    ownPool(OwnPool::media).start([pipeline = std::move(pipeline), file]() mutable {
        pipeline.reset();
        if (!file.isEmpty()) QFile::remove(file);
    });
}

SharedPipeline soundShared(gst::Pipeline pipeline)
{
    return std::make_shared<gst::Pipeline>(std::move(pipeline));
}

}  // namespace

// What a worker found when it started a recorder.
struct DeskSound::Started {
    QVariantMap answer;
    SharedPipeline pipeline;  // running when the answer is ok
    std::shared_ptr<Recording> rec;
    QString file;
};

// What a worker found when it made a sound ready to play.
struct DeskSound::Prepared {
    SharedPipeline pipeline;  // paused and ready when there is no refusal
    QVariant refusal;
};

DeskSound& DeskSound::shared()
{
    // Only the pointer is static, so static destruction at exit does not run the destructor, which
    // would hand work to the pools.
    static DeskSound* instance = new DeskSound();
    return *instance;
}

// GStreamer starts with the first recording or playback (or the warm-up after the first window).
DeskSound::DeskSound(QObject* parent) : QObject(parent)
{
    // Empty arguments install the defaults that grant access, so start can call both functions
    // without testing them.
    setMicrophoneAccess({}, {});
}

DeskSound::~DeskSound()
{
    // Both hand their pipelines to a worker, and cancel also drops the unfinished file. Work still
    // on its way finds its QPointer null and cleans up after itself.
    cancel();
    halt();
}

void DeskSound::setMicrophoneAccess(AccessCheck check, AccessRequest request)
{
    m_accessCheck = check ? std::move(check) : [] { return Access::Authorised; };
    m_accessRequest = request ? std::move(request) : [](std::function<void(bool)> answer) { answer(true); };
}

// ---- recording

void DeskSound::start(qint64 most, std::function<void(QVariantMap)> done)
{
    // Consent that is already settled is acted on at once, so a denial calls done before start
    // returns.
    switch (m_accessCheck()) {
    case Access::Authorised:
        begin(most, std::move(done));
        return;
    case Access::Denied:
        done(denied());
        return;
    case Access::NotDetermined:
        break;
    }
    // The object may be gone when the user answers; done is then still called, with a failure.
    QPointer<DeskSound> self(this);
    m_accessRequest([self, most, done](bool granted) {
        // The answer may come on any thread; the recorder is touched on the main thread only.
        QMetaObject::invokeMethod(qApp, [self, most, done, granted] {
            if (!granted) {
                done(denied());
                return;
            }
            if (self)
                self->begin(most, done);
            else
                done(failed(kNoMicrophone));
        }, Qt::QueuedConnection);
    });
}

void DeskSound::begin(qint64 most, std::function<void(QVariantMap)> done)
{
    // Ends a recording still running and bumps the counter, before this attempt takes its own
    // number. From 4, cancel makes 5 and this start becomes 6; a stop meanwhile makes 7, so
    // started discards result 6. The old recording is gone even if no path is found below.
    cancel();
    const QString name =
        QStringLiteral("voice-%1.m4a").arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    const std::optional<QString> path = DeskVideo::place(name);
    if (!path) {
        done(failed(kNowhere));
        return;
    }
    const quint64 generation = ++m_recordings;
    // Copied on the main thread, so the worker reads no members.
    const QString source = m_devices.source;
    const QString file = *path;
    QPointer<DeskSound> self(this);
    soundWork<Started>(
        [source, file] {
            // The answer starts out as a failure, so the early returns below need only leave it
            // alone.
            Started out{failed(kNoMicrophone), nullptr, nullptr, file};
            const QString encoder = gst::firstAvailable({"avenc_aac", "voaacenc"});
            if (encoder.isEmpty()) return out;
            // The meter comes before the valve, so levels keep arriving once the gate is closed;
            // its interval is in nanoseconds, 50 ms or 20 reports a second. Unbuffered writing
            // keeps the file's size current for the limit check in level, and async=false keeps
            // the file sink from holding up the state change. The names out, encoder and gate are
            // looked up elsewhere and must stay in step.
            gst::Pipeline pipeline = gst::parse(
                QStringLiteral("%1 ! queue ! audioconvert ! audioresample ! audio/x-raw,rate=16000,channels=1 "
                               "! level name=meter interval=50000000 post-messages=true "
                               "! valve name=gate drop-mode=forward-sticky-events "
                               "! audioconvert ! %2 name=encoder bitrate=24000 ! mp4mux "
                               "! filesink name=out buffer-mode=unbuffered async=false")
                    .arg(source, encoder));
            if (!pipeline) return out;

            auto rec = std::make_shared<Recording>();
            GstElement* sinkElement = gst_bin_get_by_name(GST_BIN(pipeline.get()), "out");
            g_object_set(sinkElement, "location", QFile::encodeName(file).constData(), nullptr);
            gst_object_unref(sinkElement);
            GstElement* enc = gst_bin_get_by_name(GST_BIN(pipeline.get()), "encoder");
            GstPad* sink = gst_element_get_static_pad(enc, "sink");
            gst_pad_add_probe(sink, GST_PAD_PROBE_TYPE_BUFFER, countRecorded, new std::shared_ptr<Recording>(rec),
                              deleteRecording);
            gst_object_unref(sink);
            gst_object_unref(enc);
            // Installed before the pipeline starts, so an error raised while the microphone opens
            // is caught in rec->ending.
            GstBus* bus = gst_element_get_bus(pipeline.get());
            gst_bus_set_sync_handler(bus, onRecorderMessage, new std::shared_ptr<Recording>(rec), deleteRecording);
            gst_object_unref(bus);

            bool running = gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
            if (running) {
                const GstStateChangeReturn now =
                    gst_element_get_state(pipeline.get(), nullptr, nullptr, GstClockTime(kStartWaitMs) * GST_MSECOND);
                // A live source reports NO_PREROLL, which is a success here. Still changing after
                // three seconds counts as failure.
                running = now == GST_STATE_CHANGE_SUCCESS || now == GST_STATE_CHANGE_NO_PREROLL;
            }
            Ending why;
            {
                // Streaming threads may write ending at this moment, so it is copied under the
                // lock.
                std::lock_guard<std::mutex> hold(rec->lock);
                why = rec->ending;
            }
            // An end or error can arrive even though the state change succeeded, so both are
            // checked.
            if (!running || why.ended) {
                pipeline.reset();
                // Unlike a recorder that never ran, ours may have made an empty file: it goes too.
                QFile::remove(file);
                if (why.domain == GST_RESOURCE_ERROR && why.code == GST_RESOURCE_ERROR_NOT_AUTHORIZED)
                    out.answer = denied();
                return out;
            }
            out.answer = {{QStringLiteral("ok"), true}};
            out.pipeline = soundShared(std::move(pipeline));
            out.rec = std::move(rec);
            return out;
        },
        [self, generation, most, done](Started outcome) {
            // Nobody is left to stop this recorder, so it is discarded along with its file.
            if (!self) {
                if (outcome.pipeline) soundDiscard(outcome.pipeline, outcome.file);
                done(outcome.answer);
                return;
            }
            self->started(generation, most, outcome, done);
        });
}

void DeskSound::started(quint64 generation, qint64 most, const Started& outcome,
                        const std::function<void(QVariantMap)>& done)
{
    if (outcome.pipeline) {
        if (generation != m_recordings) {
            // A later start, stop or cancel came first: this recording is already over.
            soundDiscard(outcome.pipeline, outcome.file);
        } else {
            // Moving the pipeline out leaves the shared holder empty, so releasing the outcome
            // does not stop the recorder.
            m_recorder = std::move(*outcome.pipeline);
            m_rec = outcome.rec;
            m_file = outcome.file;
            m_most = most;
            m_full = false;
        }
    }
    done(outcome.answer);
}

int DeskSound::meterUpdates() const
{
    return m_rec ? m_rec->meters.load() : 0;
}

qint64 DeskSound::recordedMs() const
{
    // Nanoseconds to whole milliseconds: 1'250'000'000 gives 1250.
    return m_rec ? m_rec->recordedNs.load() / 1'000'000 : 0;
}

QVariantMap DeskSound::level()
{
    // m_full keeps the last recording's value until the next one is installed, so a caller can
    // still learn that the limit was reached.
    if (!m_recorder) return {{QStringLiteral("level"), 0.0}, {QStringLiteral("full"), m_full}};
    // Decibels to amplitude: 0 dB gives 1, -20 dB gives 0.1.
    const float level = std::pow(10.0f, m_rec->rmsDb.load() / 20.0f);
    if (!m_full && m_most > 0 && !m_file.isEmpty()) {
        const QFileInfo info(m_file);
        // Closes the gate 4096 bytes early, since finishing the file adds its index: with a limit
        // of 1'000'000 that is at 995'904 bytes. The check runs only when level is called, so the
        // limit depends on the caller polling; a limit of 0 or less means none.
        if (info.exists() && info.size() >= m_most - 4096) {
            m_full = true;
            // Paused, not ended: the muxer still finishes the file on stop.
            GstElement* gate = gst_bin_get_by_name(GST_BIN(m_recorder.get()), "gate");
            g_object_set(gate, "drop", TRUE, nullptr);
            gst_object_unref(gate);
        }
    }
    // std::clamp would pass a NaN through, so it is turned into 0 first.
    const double shown = std::isnan(level) ? 0.0 : std::clamp(double(level), 0.0, 1.0);
    return {{QStringLiteral("level"), shown}, {QStringLiteral("full"), m_full}};
}

void DeskSound::stop(std::function<void(QVariant)> done)
{
    // A start still on its way would stop at once, too short to keep.
    ++m_recordings;
    // Nothing is being recorded: done gets an empty value at once, without a worker.
    if (!m_recorder || m_file.isEmpty()) {
        done(QVariant());
        return;
    }
    // The members are emptied right away, so a new recording can begin while the worker finishes
    // this one.
    SharedPipeline pipeline = soundShared(std::move(m_recorder));
    std::shared_ptr<Recording> rec = std::move(m_rec);
    const QString path = m_file;
    m_recorder.reset();
    m_rec.reset();
    m_file.clear();
    soundWork<QVariant>(
        [pipeline, rec, path] {
            // Read before the end is sent, so it holds the length as it was when the worker took
            // over.
            const qint64 recordedNs = rec->recordedNs.load();
            // The muxer writes the file's index when the end of the stream reaches it.
            gst_element_send_event(pipeline->get(), gst_event_new_eos());
            {
                // The predicate covers an end or error that came before the wait, which then
                // returns immediately. After three seconds the file is taken as it is.
                std::unique_lock<std::mutex> hold(rec->lock);
                rec->changed.wait_for(hold, std::chrono::milliseconds(kFinishWaitMs), [&] { return rec->ending.ended; });
            }
            // The pipeline has to close the file before it is read back.
            pipeline->reset();
            QVariant answer;
            // Under 0.9 seconds of sound answers nothing: 850 ms is dropped, 900 ms is kept. So is
            // a file that cannot be read fully or holds 512 bytes or less.
            if (recordedNs >= 900'000'000LL) {
                QFile f(path);
                if (f.open(QIODevice::ReadOnly)) {
                    const QByteArray data = f.readAll();
                    if (f.error() == QFile::NoError && data.size() > 512) answer = data;
                }
            }
            // Removed on every outcome, so the returned bytes are the only copy.
            QFile::remove(path);
            return answer;
        },
        std::move(done));
}

void DeskSound::cancel()
{
    // Counts even when no recorder is installed, so a start still with a worker is discarded when
    // it arrives.
    ++m_recordings;
    if (!m_recorder) return;
    soundDiscard(soundShared(std::move(m_recorder)), m_file);
    m_recorder.reset();
    m_rec.reset();
    m_file.clear();
}

// ---- playback

void DeskSound::play(qint64 part, const QVariant& data, std::function<void(QVariant)> done)
{
    // The same part resumes where it was paused, on the pipeline it already has; data is not
    // looked at.
    if (m_player && m_playing == part) {
        gst_element_set_state(m_player.get(), GST_STATE_PLAYING);
        m_play->playing = true;
        tick();
        done(QVariant());
        return;
    }
    halt();
    if (data.typeId() != QMetaType::QByteArray || data.toByteArray().isEmpty()) {
        done(kCannotPlaySound);
        return;
    }
    // halt has already bumped the counter, so results of earlier plays no longer match: from 3,
    // halt makes 4 and this play becomes 5.
    const quint64 generation = ++m_generation;
    m_preparing = generation;
    m_pausedEarly = false;
    const QString sink = m_devices.sink;
    const QByteArray bytes = data.toByteArray();
    QPointer<DeskSound> self(this);
    soundWork<Prepared>(
        [sink, bytes] {
            gst::Pipeline pipeline = gst::parse(decoderChain(sink));
            if (!pipeline) return Prepared{nullptr, kWouldNotPlay};
            setSource(pipeline.get(), bytes);
            Ending why;
            // Only a resource error, such as an output that cannot be opened, means kWouldNotPlay;
            // other errors and a timeout blame the sound.
            if (!preroll(pipeline.get(), &why)) {
                // A sound it cannot decode, or an output it cannot open.
                return Prepared{nullptr, why.domain == GST_RESOURCE_ERROR ? kWouldNotPlay : kCannotPlaySound};
            }
            return Prepared{soundShared(std::move(pipeline)), QVariant()};
        },
        [self, generation, part, done](Prepared outcome) {
            if (self) {
                self->prepared(generation, part, outcome, done);
                return;
            }
            if (outcome.pipeline) soundDiscard(outcome.pipeline);
            done(outcome.refusal);
        });
}

void DeskSound::prepared(quint64 generation, qint64 part, const Prepared& outcome,
                         const std::function<void(QVariant)>& done)
{
    // A sound that was ready but overtaken has an empty refusal, so its caller sees no error.
    if (generation != m_generation || !outcome.pipeline) {
        // Another sound or a halt came first: this one would have stopped at once.
        if (outcome.pipeline) soundDiscard(outcome.pipeline);
        // A newer sound may be in preparation; its mark must not be cleared by an older result.
        if (generation == m_preparing) m_preparing = 0;
        done(outcome.refusal);
        return;
    }
    m_preparing = 0;
    gst::Pipeline pipeline = std::move(*outcome.pipeline);
    auto play = std::make_shared<Playback>();
    // Set before the handler is installed, because streaming threads read it from then on.
    play->ended = [self = QPointer<DeskSound>(this), generation] {
        if (self) self->finished(generation);  // a newer player makes it stale
    };
    GstBus* bus = gst_element_get_bus(pipeline.get());
    gst_bus_set_flushing(bus, TRUE);  // what the preroll left behind
    gst_bus_set_flushing(bus, FALSE);
    // Installed only now: preroll waits for messages on the bus, and this handler drops them all.
    gst_bus_set_sync_handler(bus, onPlayerMessage, new std::shared_ptr<Playback>(play), deletePlayback);
    gst_object_unref(bus);
    // All three are set before say is called, which reads the player and the part.
    m_player = std::move(pipeline);
    m_play = play;
    m_playing = part;
    if (m_pausedEarly) {
        // Paused before it could start: it waits, ready, for the same part to be played again.
        m_pausedEarly = false;
        say(false, false);
        done(QVariant());
        return;
    }
    // From paused to playing the sinks only start their clocks: nothing here waits.
    if (gst_element_set_state(m_player.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        halt();
        done(kWouldNotPlay);
        return;
    }
    m_play->playing = true;
    tick();
    done(QVariant());
}

// A paused player keeps its pipeline and position for play to resume. A sound still being prepared
// is only marked, and prepared then leaves it paused.
void DeskSound::pause()
{
    if (m_player) {
        gst_element_set_state(m_player.get(), GST_STATE_PAUSED);
        m_play->playing = false;
    } else if (m_preparing) {
        m_pausedEarly = true;
    }
    if (m_ticker) m_ticker->stop();
    say(false, false);
}

void DeskSound::halt()
{
    // Makes both a sound still being prepared and an end message already queued stale. No report
    // is sent from here.
    ++m_generation;
    m_preparing = 0;
    if (m_ticker) {
        // halt can be reached from the timer's own timeout through heard, so the timer is not
        // deleted on the spot.
        m_ticker->deleteLater();
        m_ticker = nullptr;
    }
    if (m_player) soundDiscard(soundShared(std::move(m_player)));
    m_player.reset();
    m_play.reset();
}

void DeskSound::tick()
{
    if (m_ticker) m_ticker->deleteLater();
    m_ticker = new QTimer(this);
    m_ticker->setInterval(kTickMs);
    QTimer* mine = m_ticker;
    connect(m_ticker, &QTimer::timeout, this, [this, mine] {
        // The listener may have halted or replaced the ticker; a timer that is no longer current
        // reports nothing.
        if (m_ticker == mine && m_player) say(playerIsPlaying(), false);
    });
    m_ticker->start();
}

bool DeskSound::playerIsPlaying() const { return m_play && m_play->playing; }

void DeskSound::say(bool playing, bool ended)
{
    // Without a player there is nothing to query, so reports have to be sent before halt.
    if (!m_player || !heard) return;
    gint64 position = 0, duration = 0;
    if (!gst_element_query_position(m_player.get(), GST_FORMAT_TIME, &position)) position = 0;
    if (!gst_element_query_duration(m_player.get(), GST_FORMAT_TIME, &duration)) duration = 0;
    // At the end the position is reported as 0, whatever the pipeline says, while the duration
    // stays.
    heard(QVariantMap{{QStringLiteral("part"), m_playing},
                      {QStringLiteral("position"), ended ? qint64(0) : wholeMs(position)},
                      {QStringLiteral("duration"), wholeMs(duration)},
                      {QStringLiteral("playing"), playing}});
}

void DeskSound::finished(quint64 generation)
{
    // A queued end from an older player carries an older number and is ignored.
    if (!m_play || m_generation != generation) return;
    m_play->playing = false;
    // Reported before halt, which takes away the player that say needs.
    say(false, true);
    halt();
}

void DeskSound::length(const QVariant& data, std::function<void(qint64)> done)
{
    if (data.typeId() != QMetaType::QByteArray || data.toByteArray().isEmpty()) {
        done(0);
        return;
    }
    soundWork<qint64>(
        [bytes = data.toByteArray()]() -> qint64 {
            // fakesink needs no sound output, and prerolling is enough to learn the duration, so
            // nothing is played. A failure at any step gives 0.
            gst::Pipeline pipeline = gst::parse(decoderChain(QStringLiteral("fakesink sync=false")));
            if (!pipeline) return 0;
            setSource(pipeline.get(), bytes);
            Ending why;
            if (!preroll(pipeline.get(), &why)) return 0;
            gint64 duration = 0;
            if (!gst_element_query_duration(pipeline.get(), GST_FORMAT_TIME, &duration)) return 0;
            return wholeMs(duration);
        },
        std::move(done));
}

}  // namespace velan::host
