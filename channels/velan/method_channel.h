#pragma once
// Named method channels and event channels over a `BinaryMessenger`.

#include "velan/codec.h"
#include "velan/error.h"
#include "velan/messenger.h"

#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

namespace velan {

// The far side answered with an error.
class ChannelError : public Error {
public:
    ChannelError(QString code, QString message, QVariant details = {})
        : Error(message.isEmpty() ? code : message),
          m_code(std::move(code)),
          m_message(std::move(message)),
          m_details(std::move(details))
    {}
    const QString& code() const { return m_code; }
    const QString& message() const { return m_message; }
    const QVariant& details() const { return m_details; }

private:
    QString m_code;
    QString m_message;
    QVariant m_details;
};

// Nobody on the far side serves this method (or the channel): an absent feature.
class NotImplemented : public Error {
public:
    NotImplemented(const QString& channel, const QString& method)
        : Error(QStringLiteral("No implementation found for method %1 on channel %2").arg(method, channel))
    {}
};

struct MethodCall {
    QString method;
    QVariant arguments;

    // The arguments as a map; anything else reads as an empty map.
    QVariantMap argumentMap() const { return arguments.typeId() == QMetaType::QVariantMap ? arguments.toMap() : QVariantMap(); }
};

// How a call ended, for callers that prefer a callback to a coroutine.
struct MethodOutcome {
    enum Kind { Success, Failure, Missing } kind = Missing;
    QVariant value;   // Success
    QString code;     // Failure
    QString message;  // Failure
    QVariant details; // Failure

    // Turns the outcome into the value, or throws ChannelError / NotImplemented.
    QVariant valueOrThrow(const QString& channel, const QString& method) const;
};

// The serving side's answer to one call. Answers once; later answers are ignored.
class MethodResult {
public:
    explicit MethodResult(BinaryMessenger::Reply reply) : m_reply(std::move(reply)) {}
    void success(const QVariant& value = {});
    void error(const QString& code, const QString& message = {}, const QVariant& details = {});
    void notImplemented();
    bool answered() const { return m_answered; }

private:
    BinaryMessenger::Reply m_reply;
    bool m_answered = false;
};

using MethodHandler = std::function<void(const MethodCall& call, std::shared_ptr<MethodResult> result)>;

class MethodChannel {
public:
    MethodChannel(QString name, BinaryMessenger* messenger) : m_name(std::move(name)), m_messenger(messenger) {}

    const QString& name() const { return m_name; }
    BinaryMessenger* messenger() const { return m_messenger; }

    // Sends a call; `done` runs from the event loop with the outcome.
    void invokeMethod(const QString& method, const QVariant& arguments = {},
                      std::function<void(const MethodOutcome&)> done = {}) const;

    // Awaits the answer; throws ChannelError or NotImplemented.
    QCoro::Task<QVariant> invoke(const QString& method, const QVariant& arguments = {}) const;

    // Serves calls from the other side. An empty handler stops serving.
    void setMethodCallHandler(MethodHandler handler) const;

private:
    QString m_name;
    BinaryMessenger* m_messenger;
};

}  // namespace velan
