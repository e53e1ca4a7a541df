/*
 * Asks the host side of the app for system services over a method channel and turns its loosely
 * typed answers into plain C++ values. Requests pass through call(), which throws on failure, and
 * mostly through quietly(), which logs the failure and gives an empty value that each caller maps
 * to its own default. Starting a recording and playing voice or video use call() directly, so that
 * a method the host does not serve can be answered with a readable reason. The finder listens on a
 * separate event channel, replaces its peer list with each event and then runs its change
 * callback.
 */
#include "desktop/mac_platform.h"

#include "core/host_messenger.h"
#include "core/core_log.h"
#include "core/plain.h"

#include "velan/app_entry.h"
#include "velan/event_channel.h"
#include "velan/future.h"
#include "velan/host_methods.h"
#include "velan/log_line.h"
#include "velan/method_channel.h"

#include <QRegularExpression>
#include <QSysInfo>
#include <algorithm>
#include <cmath>

namespace velan {

const QString MacPlatform::channelName = QString::fromLatin1(channel_names::kSystem);
const QString MacPlatform::keyAccount = QStringLiteral("pairing-key");
const QString BonjourFinder::channelName = QString::fromLatin1(channel_names::kBonjour);

namespace {

// Answers for a host that does not serve the method: the first goes into voiceStart's map, the
// second is the refusal from voicePlay and videoPlay.
const QString kNoRecorder = QStringLiteral("This copy of the app has no recorder");
const QString kNoPlayer = QStringLiteral("this copy of the app has no player");

// One call on the system channel; without a host it fails like a method nobody serves.
QCoro::Task<QVariant> call(QString method, QVariant arguments = {})
{
    BinaryMessenger* messenger = hostMessenger();
    if (!messenger) throw NotImplemented(MacPlatform::channelName, method);
    // The channel is a local of the coroutine, so it lives until the awaited answer has come.
    const MethodChannel channel(MacPlatform::channelName, messenger);
    auto answer = channel.invoke(method, arguments);
    co_return co_await std::move(answer);
}

// The answer, or nothing on any failure.
QCoro::Task<QVariant> quietly(QString method, QVariant arguments = {})
{
    try {
        // The method name is copied, not moved, because the log line in the handler still needs
        // it.
        auto answer = call(method, std::move(arguments));
        co_return co_await std::move(answer);
    } catch (...) {
        // The line names the method and the error but not the arguments, which for keyWrite
        // include the value being stored.
        logLine(lcPhone(), QtWarningMsg, QStringLiteral("the host's ") + method + QStringLiteral(" failed: ") + errorText(std::current_exception()));
        co_return QVariant();
    }
}

// Only keyDelete uses this fixed account; keyRead and keyWrite take theirs from the caller.
QVariantMap account()
{
    return {{QStringLiteral("account"), MacPlatform::keyAccount}};
}

// A text answer is the host's reason for refusing. An answer of another kind, an empty one
// included, means there was no refusal.
std::optional<QString> refusalOf(const QVariant& v)
{
    if (plain::isText(v)) return v.toString();
    return std::nullopt;
}

}  // namespace

// ---- computer name

QString MacPlatform::readableHostName(const QString& hostName)
{
    // Matches only at the end, with or without the final dot: "Studio-Mac.local." becomes "Studio
    // Mac", while a ".local" in the middle of a name stays.
    static const QRegularExpression local(QStringLiteral("\\.local\\.?$"));
    QString name = hostName;
    name.remove(local);
    name.replace(QLatin1Char('-'), QLatin1Char(' '));
    return name;
}

// The host's own name for the computer wins. A failed call, an answer that is not text or one that
// is blank after trimming falls back to the network host name, made readable.
QCoro::Task<QString> MacPlatform::computerName()
{
    auto answering = quietly(system_methods::kName);
    const QVariant v = co_await std::move(answering);
    if (plain::isText(v)) {
        const QString name = v.toString().trimmed();
        if (!name.isEmpty()) co_return name;
    }
    co_return readableHostName(QSysInfo::machineHostName());
}

// ---- keychain

QCoro::Task<std::optional<QString>> MacPlatform::keyRead(QString account)
{
    // A key that was never stored and a call that failed look the same to the caller: no value.
    // The log tells a failed call apart.
    auto answering = quietly(system_methods::kKeyRead, QVariantMap{{QStringLiteral("account"), account}});
    const QVariant v = co_await std::move(answering);
    if (plain::isText(v)) co_return v.toString();
    co_return std::nullopt;
}

QCoro::Task<bool> MacPlatform::keyWrite(QString value, QString account)
{
    const QVariantMap args{{QStringLiteral("account"), account}, {QStringLiteral("value"), value}};
    auto answering = quietly(system_methods::kKeyWrite, args);
    const QVariant v = co_await std::move(answering);
    // Only a boolean true counts as stored, so the empty value left by a failed call reads as
    // false.
    co_return plain::isBool(v) && v.toBool();
}

// The caller is not told whether the deletion worked; a failure shows only in the log.
QCoro::Task<> MacPlatform::keyDelete()
{
    auto answering = quietly(system_methods::kKeyDelete, account());
    co_await std::move(answering);
}

// ---- pictures and emoji

QCoro::Task<QStringList> MacPlatform::pickPictures()
{
    // The limit of five is passed on for the host to apply; the paths are taken as they come. An
    // answer that is not a list gives an empty one.
    auto answering = quietly(system_methods::kPickPictures, QVariantMap{{QStringLiteral("most"), qint64(5)}});
    const QVariant v = co_await std::move(answering);
    QStringList paths;
    if (plain::isList(v))
        for (const QVariant& item : v.toList()) paths.append(plain::textForm(item));
    co_return paths;
}

QCoro::Task<bool> MacPlatform::emoji()
{
    auto answering = quietly(system_methods::kEmoji);
    const QVariant v = co_await std::move(answering);
    // Only an explicit false counts as no. An empty answer counts as yes, the reverse of keyWrite.
    co_return !(plain::isBool(v) && !v.toBool());
}

// ---- voice messages

QCoro::Task<QVariantMap> MacPlatform::voiceStart(qint64 byteLimit)
{
    QVariant v;
    // Only the unserved method is handled here; other errors from the host travel on to the
    // caller.
    try {
        auto answering = call(system_methods::kVoiceStart, QVariantMap{{QStringLiteral("bytes"), byteLimit}});
        v = co_await std::move(answering);
    } catch (const NotImplemented&) {
        co_return QVariantMap{{QStringLiteral("ok"), false}, {QStringLiteral("error"), kNoRecorder}};
    }
    if (plain::isMap(v)) co_return v.toMap();
    // An answer that is not a map counts as a failed start, here without an "error" text.
    co_return QVariantMap{{QStringLiteral("ok"), false}};
}

QCoro::Task<QVariantMap> MacPlatform::voiceLevel()
{
    auto answering = quietly(system_methods::kVoiceLevel);
    const QVariant v = co_await std::move(answering);
    co_return plain::isMap(v) ? v.toMap() : QVariantMap();
}

QCoro::Task<> MacPlatform::voiceCancel()
{
    auto answering = quietly(system_methods::kVoiceCancel);
    co_await std::move(answering);
}

QCoro::Task<std::optional<QByteArray>> MacPlatform::voiceStop()
{
    auto answering = quietly(system_methods::kVoiceStop);
    const QVariant v = co_await std::move(answering);
    if (plain::isBytes(v)) co_return v.toByteArray();
    co_return std::nullopt;
}

QCoro::Task<> MacPlatform::voiceHalt()
{
    auto answering = quietly(system_methods::kVoiceHalt);
    co_await std::move(answering);
}

// No value means the host did not refuse; otherwise the text is the reason. Errors other than an
// unserved method reach the caller as exceptions.
QCoro::Task<std::optional<QString>> MacPlatform::voicePlay(qint64 part, QByteArray bytes)
{
    QVariant v;
    try {
        auto answering = call(system_methods::kVoicePlay,
                              QVariantMap{{QStringLiteral("part"), part}, {QStringLiteral("bytes"), bytes}});
        v = co_await std::move(answering);
    } catch (const NotImplemented&) {
        co_return kNoPlayer;
    }
    co_return refusalOf(v);
}

QCoro::Task<> MacPlatform::voicePause()
{
    auto answering = quietly(system_methods::kVoicePause);
    co_await std::move(answering);
}

QCoro::Task<qint64> MacPlatform::voiceLength(QByteArray bytes)
{
    auto answering = quietly(system_methods::kVoiceLength, QVariantMap{{QStringLiteral("bytes"), bytes}});
    const QVariant v = co_await std::move(answering);
    // Whole numbers pass as they are and a double loses its fraction, so 1234.9 gives 1234. Other
    // kinds, and a failed call, give 0.
    if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int) co_return v.toLongLong();
    if (v.typeId() == QMetaType::Double) {
        const double d = std::trunc(v.toDouble());
        // Out of range or not finite reads as no length at all.
        if (std::isfinite(d) && d >= -9.2e18 && d <= 9.2e18) co_return qint64(d);
    }
    co_return 0;
}

// ---- videos

QCoro::Task<std::optional<QVariantMap>> MacPlatform::videoPreview(qint64 part, QByteArray bytes, QString ext)
{
    auto answering = quietly(
        system_methods::kVideoPreview,
        QVariantMap{{QStringLiteral("id"), part}, {QStringLiteral("bytes"), bytes}, {QStringLiteral("ext"), ext}});
    const QVariant v = co_await std::move(answering);
    if (plain::isMap(v)) co_return v.toMap();
    co_return std::nullopt;
}

// Reports a refusal the same way as voicePlay. The title sent is fixed and does not depend on the
// part.
QCoro::Task<std::optional<QString>> MacPlatform::videoPlay(qint64 part, QByteArray bytes, QString ext)
{
    QVariant v;
    try {
        auto answering = call(system_methods::kVideoPlay,
                              QVariantMap{{QStringLiteral("id"), part},
                                          {QStringLiteral("bytes"), bytes},
                                          {QStringLiteral("ext"), ext},
                                          {QStringLiteral("title"), QStringLiteral("Video")}});
        v = co_await std::move(answering);
    } catch (const NotImplemented&) {
        co_return kNoPlayer;
    }
    co_return refusalOf(v);
}

// ---- calls from the host

void MacPlatform::listenToVoice(std::function<void(const QVariantMap&)> onVoice)
{
    // Without a host nothing is registered and the callback is dropped, so this has to be called
    // once the messenger exists.
    BinaryMessenger* messenger = hostMessenger();
    if (!messenger) return;
    MethodChannel(channelName, messenger)
        .setMethodCallHandler(
            [onVoice = std::move(onVoice)](const MethodCall& call, std::shared_ptr<MethodResult> result) {
                // Calls with another method name or without a map are ignored, yet the host still
                // gets a success answer below.
                if (call.method == QLatin1String(system_methods::kVoice) && plain::isMap(call.arguments) && onVoice)
                    onVoice(call.arguments.toMap());
                result->success();
            });
}

QCoro::Task<> MacPlatform::browse()
{
    auto answering = quietly(system_methods::kBrowse);
    co_await std::move(answering);
}

// ---- the finder

BonjourFinder::BonjourFinder() : m_alive(std::make_shared<bool>(true)) {}

BonjourFinder::~BonjourFinder()
{
    *m_alive = false;
    // The flag is lowered before cancelling, so an event delivered from then on finds it false and
    // does not touch this object.
    if (m_subscription) m_subscription->cancel();
}

void BonjourFinder::start()
{
    // A repeated start keeps the existing subscription. If there was no messenger the first time,
    // a later start tries again.
    if (!m_subscription) {
        if (BinaryMessenger* messenger = hostMessenger()) {
            // The handler holds only a weak reference, so it does not keep the flag alive and can
            // tell when the finder is gone.
            std::weak_ptr<bool> alive = m_alive;
            m_subscription = EventChannel(channelName, messenger)
                                 .listen(
                                     [this, alive](const QVariant& event) {
                                         if (auto a = alive.lock(); a && *a) onEvent(event);
                                     },
                                     [](const ChannelError&) {});
        }
    }
    // Listening comes first, so that what browsing finds has a receiver. Browsing is requested on
    // every start, even when the subscription already exists.
    spawn(MacPlatform::browse());
}

// Gives one peer per usable address, so a service with two addresses yields two peers sharing its
// port. Malformed entries are skipped without losing the others.
QList<Peer> BonjourFinder::peersOf(const QVariant& event)
{
    QList<Peer> peers;
    if (!plain::isList(event)) return peers;
    for (const QVariant& item : event.toList()) {
        if (!plain::isMap(item)) continue;
        const QVariantMap service = item.toMap();
        const QVariant portValue = service.value(QStringLiteral("port"));
        qint64 port = 0;
        if (plain::isNumber(portValue)) {
            const double d = portValue.toDouble();
            // A double is checked before the cast, since converting an infinite or huge one is
            // undefined. 8022.7 becomes 8022; an unusable value becomes 0, which the range check
            // below rejects.
            port = portValue.typeId() == QMetaType::Double ? (std::isfinite(d) && std::fabs(d) < 1e6 ? qint64(d) : 0)
                                                           : portValue.toLongLong();
        }
        if (port <= 0 || port > 65535) continue;
        QStringList addresses;
        const QVariant listed = service.value(QStringLiteral("addresses"));
        if (plain::isList(listed))
            for (const QVariant& a : listed.toList()) addresses.append(plain::textForm(a));
        // IPv4 first: it needs no scope and is what most phones answer on.
        std::stable_sort(addresses.begin(), addresses.end(), [](const QString& a, const QString& b) {
            // A colon marks IPv6. Two addresses of the same family compare as equal, and the
            // stable sort keeps the host's order among them: v6a, v4a, v4b becomes v4a, v4b, v6a.
            return !a.contains(QLatin1Char(':')) && b.contains(QLatin1Char(':'));
        });
        for (const QString& address : addresses) {
            if (address.isEmpty() || Peer::isLinkLocal(address)) continue;
            peers.append(Peer{address, int(port)});
        }
    }
    return peers;
}

void BonjourFinder::onEvent(const QVariant& event)
{
    // Each event carries the whole list, so a service absent from it disappears, and an event that
    // is not a list empties the peers.
    m_peers = peersOf(event);
    // The list is already new when the callback runs. Calling a copy lets the callback replace or
    // clear onChange while it is still running.
    if (auto fn = onChange) fn();
}

}  // namespace velan
