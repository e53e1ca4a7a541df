/*
 * Asks the host which noise modes it has and sends it the mode and gain to use. The path runs
 * through apply(), which gets the offered modes first, lets the settings pick one of them and
 * passes the result to configure(). The list of modes is kept after the first completed question,
 * so later calls do not reach the host for it. An absent host takes the same path as a host
 * without the channel: both are logged and the caller carries on.
 */
#include "voice/voice_fx.h"

#include "core/host_messenger.h"
#include "core/plain.h"
#include "voice/voice_log.h"

#include "velan/app_entry.h"
#include "velan/host_methods.h"
#include "velan/method_channel.h"

namespace velan {

const QString VoiceFx::channelName = QString::fromLatin1(channel_names::kVoiceFx);

VoiceFx& VoiceFx::shared()
{
    static VoiceFx* fx = new VoiceFx();  // lives for the process
    return *fx;
}

// Looked up at each use and not stored, so a client built before the host's messenger is set still
// finds it later.
BinaryMessenger* VoiceFx::messenger() const
{
    return m_messenger ? m_messenger : hostMessenger();
}

QCoro::Task<QList<NoiseMode>> VoiceFx::modes()
{
    if (m_asked) co_return QList<NoiseMode>(m_available);
    QList<NoiseMode> found;
    try {
        BinaryMessenger* host = messenger();
        const QString method = QString::fromLatin1(voice_fx_methods::kModes);
        if (!host) throw NotImplemented(channelName, method);
        const MethodChannel channel(channelName, host);
        auto asking = channel.invoke(method);
        const QVariant answer = co_await std::move(asking);
        // An answer that is no list leaves `found` empty and still counts as asked. In a list,
        // items that are not text, unknown names and repeats are dropped, and the host's order is
        // kept.
        if (plain::isList(answer)) {
            for (const QVariant& item : answer.toList()) {
                if (!plain::isText(item)) continue;
                const auto mode = noise_modes::named(item.toString());
                if (mode && !found.contains(*mode)) found.append(*mode);
            }
        }
    } catch (const NotImplemented&) {
        voiceInfo(QStringLiteral("The host has no voice effects"));
    } catch (const ChannelError& e) {
        voiceWarning(QStringLiteral("The host's voice effects failed to list their modes: ") + e.text());
    }
    // Reached after an answer or one of the two caught failures. Any other exception leaves the
    // function before this, so the next call asks again.
    m_available = found;
    m_asked = true;
    co_return found;
}

QCoro::Task<> VoiceFx::configure(NoiseMode mode, double gain)
{
    // Modes the host does not process are sent as "off", but the gain goes along with them, so the
    // input volume still applies without noise removal.
    const bool hosted = mode == NoiseMode::rnnoise || mode == NoiseMode::deepfilter;
    const QVariantMap args{{QStringLiteral("mode"), hosted ? noise_modes::name(mode) : QStringLiteral("off")},
                           {QStringLiteral("gain"), gain}};
    try {
        BinaryMessenger* host = messenger();
        const QString method = QString::fromLatin1(voice_fx_methods::kConfigure);
        if (!host) throw NotImplemented(channelName, method);
        const MethodChannel channel(channelName, host);
        auto sending = channel.invoke(method, args);
        co_await std::move(sending);
    } catch (const NotImplemented&) {
        voiceDebug(QStringLiteral("No voice effects to configure"));
    } catch (const ChannelError& e) {
        voiceWarning(QStringLiteral("The host's voice effects refused a configuration: ") + e.text());
    }
}

// The settings are taken by value because the coroutine reads them after waiting for the modes,
// when a caller's object might be gone. An input volume of 80 is sent as a gain of 0.8.
QCoro::Task<> VoiceFx::apply(VoiceSettings settings)
{
    auto asking = modes();
    const QList<NoiseMode> offered = co_await std::move(asking);
    auto configuring = configure(settings.noiseOn(offered), settings.inVolume / 100.0);
    co_await std::move(configuring);
}

}  // namespace velan
