/*
 * Answers the app's method calls and feeds its service listener in process, over the host side of
 * one messenger whose app side is installed globally while the object lives. A call for a held
 * method is queued; otherwise it is recorded, and then an unserved mark, a set failure, a set
 * answer and last the built-in behaviour are tried in that order. Services go the other way,
 * through a single sink that the stream handler stores on listen and drops on cancel.
 */
#include "fake_host.h"

#include "core/host_messenger.h"
#include "velan/app_entry.h"
#include "velan/event_channel.h"

#include <QPointer>

namespace velan::test {

namespace {

const QString kSystem = QString::fromLatin1(channel_names::kSystem);
const QString kBonjour = QString::fromLatin1(channel_names::kBonjour);

// A missing argument or one of another type gives an empty string with no conversion, so a number
// sent as the account is looked up under the empty name.
QString textArg(const QVariantMap& args, const char* key)
{
    const QVariant v = args.value(QLatin1String(key));
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

}  // namespace

class FakeHost::Stream : public StreamHandler {
public:
    explicit Stream(FakeHost* host) : m_host(host) {}
    std::optional<ChannelError> onListen(const QVariant&, std::shared_ptr<EventSink> sink) override
    {
        if (!m_host) return std::nullopt;
        ++m_host->m_listens;
        // One sink is kept, so a second listen replaces the first.
        m_host->m_sink = std::move(sink);
        m_host->m_sink->success(m_host->m_services);  // a new listener hears the current list at once
        return std::nullopt;
    }
    std::optional<ChannelError> onCancel(const QVariant&) override
    {
        if (m_host) m_host->m_sink.reset();
        return std::nullopt;
    }

private:
    // Goes null when the host is destroyed, so a handler that is still shared elsewhere does
    // nothing then.
    QPointer<FakeHost> m_host;
};

FakeHost::FakeHost(QObject* parent) : QObject(parent)
{
    m_previous = hostMessenger();
    setHostMessenger(m_messenger.appSide());
    QPointer<FakeHost> self(this);
    MethodChannel(kSystem, m_messenger.hostSide())
        .setMethodCallHandler([self](const MethodCall& call, std::shared_ptr<MethodResult> result) {
            if (self) self->handle(call, std::move(result));
        });
    EventChannel(kBonjour, m_messenger.hostSide()).setStreamHandler(std::make_shared<Stream>(this));
}

FakeHost::~FakeHost()
{
    // Puts the former messenger back only while this one is still installed; one that was set
    // later is left alone.
    if (hostMessenger() == m_messenger.appSide()) setHostMessenger(m_previous);
}

std::optional<QString> FakeHost::key(const QString& account) const
{
    auto it = m_keychain.constFind(account);
    if (it == m_keychain.constEnd()) return std::nullopt;
    return it.value();
}

void FakeHost::answer(const QString& method, QVariant value)
{
    // A method sits in at most one of the three tables, so the latest of answer, fail and unserve
    // wins.
    m_failures.remove(method);
    m_unserved.remove(method);
    m_answers.insert(method, std::move(value));
}

void FakeHost::fail(const QString& method, const QString& code, const QString& message)
{
    m_answers.remove(method);
    m_unserved.remove(method);
    m_failures.insert(method, {code, message});
}

void FakeHost::unserve(const QString& method)
{
    m_answers.remove(method);
    m_failures.remove(method);
    m_unserved.insert(method);
}

void FakeHost::release(const QString& method)
{
    m_held.remove(method);
    // Takes the whole queue first, because handle appends to it again for methods still held. With
    // calls a, b, a waiting on two held methods, releasing a answers both a calls in order and
    // queues b anew.
    auto waiting = std::move(m_waiting);
    m_waiting.clear();
    for (auto& [call, result] : waiting) handle(call, result);
}

int FakeHost::count(const QString& method) const
{
    int n = 0;
    for (const MethodCall& c : m_calls)
        if (c.method == method) ++n;
    return n;
}

std::optional<MethodCall> FakeHost::last(const QString& method) const
{
    for (auto it = m_calls.rbegin(); it != m_calls.rend(); ++it)
        if (it->method == method) return *it;
    return std::nullopt;
}

void FakeHost::handle(const MethodCall& call, std::shared_ptr<MethodResult> result)
{
    const QString& m = call.method;
    if (m_held.contains(m)) {
        m_waiting.append({call, result});
        return;
    }
    // Recorded before the outcome is chosen, so failed and unserved calls count too, while a held
    // call shows up only after its release.
    m_calls.append(call);
    if (m_unserveAll || m_unserved.contains(m)) {
        result->notImplemented();
        return;
    }
    if (auto f = m_failures.constFind(m); f != m_failures.constEnd()) {
        result->error(f->first, f->second);
        return;
    }
    // A fixed answer skips the code below: with one set for keyWrite, the keychain stays as it
    // was.
    if (auto a = m_answers.constFind(m); a != m_answers.constEnd()) {
        result->success(a.value());
        return;
    }
    const QVariantMap args = call.argumentMap();
    const QString account = textArg(args, "account");
    if (m == QLatin1String("name")) {
        result->success(m_name);
    } else if (m == QLatin1String("keyRead")) {
        const auto it = m_keychain.constFind(account);
        // A locked keychain and an absent account look alike to the caller: success with an
        // invalid value, not an error.
        result->success(m_locked || it == m_keychain.constEnd() ? QVariant() : QVariant(it.value()));
    } else if (m == QLatin1String("keyWrite")) {
        // A refused write leaves the old item in place.
        if (!m_refuseWrites && !m_locked) m_keychain.insert(account, textArg(args, "value"));
        result->success(!m_refuseWrites && !m_locked);
    } else if (m == QLatin1String("keyDelete")) {
        // Deleting an absent account still answers true.
        if (!m_refuseWrites && !m_locked) m_keychain.remove(account);
        result->success(!m_refuseWrites && !m_locked);
    } else if (m == QLatin1String("pickPictures")) {
        result->success(QVariantList());
    } else if (m == QLatin1String("voiceStart")) {
        result->success(QVariantMap{{QStringLiteral("ok"), true}});
    } else if (m == QLatin1String("voiceLevel")) {
        result->success(QVariantMap{{QStringLiteral("level"), 0.0}, {QStringLiteral("full"), false}});
    } else if (m == QLatin1String("voiceLength")) {
        result->success(qint64(0));
    } else if (m == QLatin1String("emoji") || m == QLatin1String("voiceCancel") || m == QLatin1String("voiceStop") ||
               m == QLatin1String("voicePlay") || m == QLatin1String("voicePause") ||
               m == QLatin1String("voiceHalt") || m == QLatin1String("videoPreview") ||
               m == QLatin1String("videoPlay") || m == QLatin1String("browse") ||
               m == QLatin1String("stopBrowsing")) {
        result->success();
    } else {
        result->notImplemented();
    }
}

void FakeHost::sendVoice(const QVariant& arguments, const QString& method)
{
    QPointer<FakeHost> self(this);
    MethodChannel(kSystem, m_messenger.hostSide()).invokeMethod(method, arguments, [self](const MethodOutcome& out) {
        // Each outcome adds one entry; an error or a missing handler adds an invalid value.
        if (self) self->m_voiceAnswers.append(out.kind == MethodOutcome::Success ? out.value : QVariant());
    });
}

void FakeHost::publish(const QVariant& services)
{
    m_services = services;
    if (m_sink) m_sink->success(services);
}

void FakeHost::publishRaw(const QVariant& event)
{
    if (m_sink) m_sink->success(event);
}

void FakeHost::publishError(const QString& code)
{
    // The sink and the stored list stay as they are, so publish still reaches the listener after
    // an error.
    if (m_sink) m_sink->error(code, QStringLiteral("browsing failed"));
}

QVariantMap FakeHost::service(const QString& name, qint64 port, const QStringList& addresses)
{
    return {{QStringLiteral("name"), name},
            {QStringLiteral("port"), port},
            {QStringLiteral("addresses"), QVariant(addresses).toList()}};
}

}  // namespace velan::test
