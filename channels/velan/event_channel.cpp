/*
 * Carries event streams over a messenger, with method calls to start and stop them.
 * EventChannel::listen() keeps one Stream per messenger and channel name: the first listener
 * installs the message handler and calls "listen", later ones only join, and the last to leave
 * removes the handler and calls "cancel". On the serving side setStreamHandler() answers those
 * calls and passes on an EventSink, whose messages reach Stream::deliver() and fan out to the
 * listeners. Messengers are held as bare pointers and must outlive the channels, sinks and streams
 * that use them.
 */
#include "velan/event_channel.h"

#include <QHash>
#include <QPair>
#include <map>

namespace velan {

// An event the codec cannot carry reaches the listeners as an error with code "encode" instead of
// throwing at the sender.
void EventSink::success(const QVariant& event) const
{
    QByteArray bytes;
    try {
        bytes = codec::encodeSuccess(event);
    } catch (const CodecError& e) {
        bytes = codec::encodeError(QStringLiteral("encode"), e.text(), {});
    }
    m_messenger->send(m_name, bytes);
}

void EventSink::error(const QString& code, const QString& message, const QVariant& details) const
{
    m_messenger->send(m_name, codec::encodeError(code, message, details));
}

// An empty message marks the end. It cannot be mistaken for an event, since an encoded one has at
// least its kind byte.
void EventSink::endOfStream() const
{
    m_messenger->send(m_name, QByteArray());
}

void EventChannel::setStreamHandler(std::shared_ptr<StreamHandler> handler) const
{
    MethodChannel calls(m_name, m_messenger);
    if (!handler) {
        calls.setMethodCallHandler({});
        return;
    }
    // The sink answers on the serving side's own messenger: the far side hears it.
    auto sink = std::make_shared<EventSink>(m_name, m_messenger);
    // The lambda keeps the handler and one sink alive while it is installed; each "listen" gets
    // that same sink.
    calls.setMethodCallHandler([handler, sink](const MethodCall& call, std::shared_ptr<MethodResult> result) {
        std::optional<ChannelError> refusal;
        if (call.method == QLatin1String("listen")) {
            refusal = handler->onListen(call.arguments, sink);
        } else if (call.method == QLatin1String("cancel")) {
            refusal = handler->onCancel(call.arguments);
        } else {
            result->notImplemented();
            return;
        }
        if (refusal)
            result->error(refusal->code(), refusal->message(), refusal->details());
        else
            result->success();
    });
}

namespace {

struct Listener {
    std::function<void(const QVariant&)> onEvent;
    std::function<void(const ChannelError&)> onError;
    std::function<void()> onDone;
};

// Every listener of one channel on one messenger.
struct Stream : std::enable_shared_from_this<Stream> {
    QString name;
    BinaryMessenger* messenger = nullptr;
    // Ordered by id, so listeners are called in the order they joined.
    std::map<quint64, Listener> listeners;
    quint64 nextId = 1;

    void deliver(const QByteArray& bytes)
    {
        // Listeners may cancel while we deliver: work on a copy of the ids.
        std::vector<quint64> ids;
        for (const auto& [id, _] : listeners) ids.push_back(id);
        if (bytes.isEmpty()) {
            for (quint64 id : ids) {
                // Looked up again by id, since an earlier callback may have removed this listener.
                // One that joins during delivery is not in `ids` and waits for the next message.
                auto it = listeners.find(id);
                if (it != listeners.end() && it->second.onDone) it->second.onDone();
            }
            return;
        }
        codec::Envelope env;
        try {
            env = codec::decodeEnvelope(bytes);
        } catch (const CodecError& e) {
            // Bytes that cannot be decoded go to the listeners as an error with code "decode".
            env.ok = false;
            env.code = QStringLiteral("decode");
            env.message = e.text();
        }
        for (quint64 id : ids) {
            auto it = listeners.find(id);
            if (it == listeners.end()) continue;
            if (env.ok) {
                if (it->second.onEvent) it->second.onEvent(env.value);
            } else if (it->second.onError) {
                it->second.onError(ChannelError(env.code, env.message, env.details));
            }
        }
    }
};

using StreamKey = QPair<quintptr, QString>;
// Owns the live streams, keyed by messenger address and channel name. It has no lock, so listening
// and cancelling must stay on one thread.
QHash<StreamKey, std::shared_ptr<Stream>>& streams()
{
    static QHash<StreamKey, std::shared_ptr<Stream>> all;
    return all;
}

class Subscription : public EventSubscription {
public:
    Subscription(std::shared_ptr<Stream> s, quint64 id) : m_stream(std::move(s)), m_id(id) {}
    ~Subscription() override { cancel(); }
    void cancel() override
    {
        auto s = m_stream.lock();
        if (!s) return;
        // Cleared first so that a second cancel(), such as the destructor's after an explicit one,
        // does nothing.
        m_stream.reset();
        s->listeners.erase(m_id);
        if (!s->listeners.empty()) return;
        // The last listener left: stop the serving side's stream.
        streams().remove(StreamKey(quintptr(s->messenger), s->name));
        // The stream has left the map by now, so a listen() made during these calls starts a new
        // one; `s` keeps the name valid until they are done.
        s->messenger->setHandler(s->name, {});
        MethodChannel(s->name, s->messenger).invokeMethod(QStringLiteral("cancel"));
    }

private:
    std::weak_ptr<Stream> m_stream;
    quint64 m_id;
};

}  // namespace

std::shared_ptr<EventSubscription> EventChannel::listen(std::function<void(const QVariant&)> onEvent,
                                                        std::function<void(const ChannelError&)> onError,
                                                        std::function<void()> onDone,
                                                        const QVariant& arguments) const
{
    const StreamKey key(quintptr(m_messenger), m_name);
    std::shared_ptr<Stream> stream = streams().value(key);
    // Only the first listener's `arguments` are sent; those of later ones go unused while the
    // stream lives.
    const bool first = !stream;
    if (first) {
        stream = std::make_shared<Stream>();
        stream->name = m_name;
        stream->messenger = m_messenger;
        streams().insert(key, stream);
        // Weak, so the handler given to the messenger does not keep the stream alive after its
        // last listener has left.
        std::weak_ptr<Stream> weak = stream;
        m_messenger->setHandler(m_name, [weak](const QByteArray& bytes, BinaryMessenger::Reply reply) {
            if (reply) reply(QByteArray());
            if (auto s = weak.lock()) s->deliver(bytes);
        });
    }
    const quint64 id = stream->nextId++;
    // Registered before "listen" is called, so events sent while that call runs already find this
    // listener.
    stream->listeners[id] = Listener{std::move(onEvent), std::move(onError), std::move(onDone)};
    if (first) {
        std::weak_ptr<Stream> weak = stream;
        MethodChannel(m_name, m_messenger)
            .invokeMethod(QStringLiteral("listen"), arguments, [weak, name = m_name](const MethodOutcome& out) {
                auto s = weak.lock();
                if (!s || out.kind == MethodOutcome::Success) return;
                // A refused or unserved stream tells its listeners once, as an error.
                const ChannelError err = out.kind == MethodOutcome::Failure
                                             ? ChannelError(out.code, out.message, out.details)
                                             : ChannelError(QStringLiteral("unimplemented"),
                                                            NotImplemented(name, QStringLiteral("listen")).text());
                std::vector<quint64> ids;
                for (const auto& [lid, _] : s->listeners) ids.push_back(lid);
                for (quint64 lid : ids) {
                    auto it = s->listeners.find(lid);
                    if (it != s->listeners.end() && it->second.onError) it->second.onError(err);
                }
            });
    }
    // The caller must keep this handle, as dropping the last copy cancels the listener.
    return std::make_shared<Subscription>(stream, id);
}

}  // namespace velan
