/*
 * Answers App's calls about voice effects and applies the chosen effect to captured audio in
 * place. Calls pass from the channel handler through a method table to modes or configure, both of
 * which make the processor on first need. The first configure also attaches this object to the
 * capture path, which then calls process. Both sides share the processor through an atomic
 * pointer, stored before attaching.
 */
#include "desk_voice_fx.h"

#include "velan/app_entry.h"
#include "velan/host_methods.h"
#include "velan/method_channel.h"
#include "velan/method_table.h"
#include "velan/own_pools.h"
#include "voicefx/voicefx.h"

#include <QPointer>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>
#include <climits>
#include <cmath>
#include <cstring>

namespace velan::host {

DeskVoiceFx& DeskVoiceFx::shared()
{
    // Never destroyed, and its processor with it: the engine's capture thread may still be calling
    // it at exit. Every other instance frees its processor when it goes.
    static DeskVoiceFx* instance = new DeskVoiceFx();
    return *instance;
}

DeskVoiceFx::DeskVoiceFx(CapturePostProcessing& capture, QObject* parent)
    : QObject(parent), m_capture(capture), m_loadEnded(std::make_shared<std::atomic<bool>>(false))
{
}

DeskVoiceFx::~DeskVoiceFx() = default;

voicefx_state* DeskVoiceFx::processor()
{
    if (voicefx_state* made = m_fx.load()) return made;
    // The suppressor's instance and its model cost memory that a program without calls never needs.
    std::shared_ptr<voicefx_state> fx(voicefx_create(), voicefx_destroy);
    m_owned = fx;
    m_fx.store(fx.get());
    // The load holds the state, so it may outlive this object safely.
    auto ended = m_loadEnded;
    // The job captures the shared flag rather than `this`, so it can still set it after this
    // object is gone.
    ownPool(OwnPool::slow).start(QRunnable::create([fx, ended] {
        QThread::currentThread()->setPriority(QThread::LowPriority);
        voicefx_deepfilter_model(fx.get(), "");
        ended->store(true);
    }));
    return fx.get();
}

void DeskVoiceFx::registerWith(BinaryMessenger* messenger)
{
    m_channel = std::make_unique<MethodChannel>(QString::fromLatin1(channel_names::kVoiceFx), messenger);
    QPointer<DeskVoiceFx> self(this);
    // A call that arrives once this object is gone gets an empty success.
    m_channel->setMethodCallHandler([self](const MethodCall& call, std::shared_ptr<MethodResult> result) {
        if (!self) {
            result->success();
            return;
        }
        self->asked(call, std::move(result));
    });
}

void DeskVoiceFx::asked(const MethodCall& call, std::shared_ptr<MethodResult> result)
{
    using namespace voice_fx_methods;
    using Result = std::shared_ptr<MethodResult>;
    // Built once for every instance, so the entries take the object as a parameter.
    static const MethodTable<DeskVoiceFx> table{
        {kModes, [](DeskVoiceFx& fx, const MethodCall&, Result result) { result->success(fx.modes()); }},
        {kConfigure,
         [](DeskVoiceFx& fx, const MethodCall& call, Result result) { result->success(fx.configure(call.arguments)); }},
    };
    table.dispatch(*this, call, std::move(result));
}

QVariantList DeskVoiceFx::modes()
{
    // Each effect has its own bit: a mask of 6 lists both, in this order, and 0 gives an empty
    // list.
    const int mask = voicefx_modes(processor());
    QVariantList out;
    if (mask & 2) out << QStringLiteral("rnnoise");
    if (mask & 4) out << QStringLiteral("deepfilter");
    return out;
}

bool DeskVoiceFx::configure(const QVariant& arguments)
{
    // Anything but a map counts as an empty one, which configures mode off at gain 1.
    const QVariantMap args = arguments.typeId() == QMetaType::QVariantMap ? arguments.toMap() : QVariantMap();
    const QVariant word = args.value(QStringLiteral("mode"));
    int mode = VOICEFX_MODE_OFF;
    if (word.typeId() == QMetaType::QString) {
        if (word.toString() == QLatin1String("rnnoise"))
            mode = VOICEFX_MODE_RNNOISE;
        else if (word.toString() == QLatin1String("deepfilter"))
            mode = VOICEFX_MODE_DEEPFILTER;
    }
    const QVariant g = args.value(QStringLiteral("gain"));
    float gain = 1.0f;
    // Only a double or a 64-bit integer is taken; another type, or NaN, leaves the gain at 1.
    if (g.typeId() == QMetaType::Double || g.typeId() == QMetaType::LongLong) {
        const double value = g.toDouble();
        if (!std::isnan(value)) gain = float(value);
    }
    voicefx_configure(processor(), mode, gain);
    if (!m_attached) {
        m_capture.addProcessing(this);
        m_attached = true;
    }
    return true;
}

void DeskVoiceFx::initialize(int, int) {}

void DeskVoiceFx::process(int frames, int channels, float* const* data)
{
    if (frames < 1 || channels < 1 || !data || !data[0]) return;
    // Past this bound, frames * 100 below would overflow int.
    if (frames > INT_MAX / 100) return;
    // The sample rate is derived by taking each block as 10 ms: 480 frames give 48000.
    voicefx_process(m_fx.load(), data[0], frames, frames * 100);
    // Only the first channel is processed; its result overwrites the others.
    for (int c = 1; c < channels; ++c) {
        if (data[c]) std::memcpy(data[c], data[0], sizeof(float) * size_t(frames));
    }
}

void DeskVoiceFx::release() {}

}  // namespace velan::host
