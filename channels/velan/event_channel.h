#pragma once
// Event channels: a stream of events from the serving side to its listeners.
//
// The listening side calls "listen" (and "cancel" when its last listener
// leaves) as method calls on the channel; the serving side then sends events,
// errors and the end of the stream as messages on the same channel name.

#include "velan/method_channel.h"

#include <QVariant>
#include <functional>
#include <memory>

namespace velan {

// The serving side's way to send into a stream that someone listens to.
class EventSink {
public:
    EventSink(QString name, BinaryMessenger* messenger) : m_name(std::move(name)), m_messenger(messenger) {}
    void success(const QVariant& event) const;
    void error(const QString& code, const QString& message = {}, const QVariant& details = {}) const;
    void endOfStream() const;

private:
    QString m_name;
    BinaryMessenger* m_messenger;
};

class StreamHandler {
public:
    virtual ~StreamHandler() = default;
    // Answer nothing to accept, or an error to refuse the listener.
    virtual std::optional<ChannelError> onListen(const QVariant& arguments, std::shared_ptr<EventSink> sink) = 0;
    virtual std::optional<ChannelError> onCancel(const QVariant& arguments) = 0;
};

// One listener's hold on a stream. Cancelling (or destroying the last handle) stops delivery to it.
class EventSubscription {
public:
    virtual ~EventSubscription() = default;
    virtual void cancel() = 0;
};

class EventChannel {
public:
    EventChannel(QString name, BinaryMessenger* messenger) : m_name(std::move(name)), m_messenger(messenger) {}

    const QString& name() const { return m_name; }

    // Serving side: a null handler stops serving.
    void setStreamHandler(std::shared_ptr<StreamHandler> handler) const;

    // Listening side: every listener of one channel shares one subscription on the serving side.
    std::shared_ptr<EventSubscription> listen(std::function<void(const QVariant&)> onEvent,
                                              std::function<void(const ChannelError&)> onError = {},
                                              std::function<void()> onDone = {},
                                              const QVariant& arguments = {}) const;

private:
    QString m_name;
    BinaryMessenger* m_messenger;
};

}  // namespace velan
