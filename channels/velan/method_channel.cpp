/*
 * Turns method calls into bytes and answers back into outcomes, over whatever `BinaryMessenger`
 * the channel was given. A call is encoded and sent; on the serving side it is decoded and handed
 * to the handler with a `MethodResult`, whose reply bytes come back to be decoded into a
 * `MethodOutcome`. A reply without bytes means nobody served the call, which keeps an absent
 * feature apart from a failed one.
 */
#include "velan/method_channel.h"

#include "velan/future.h"

namespace velan {

QVariant MethodOutcome::valueOrThrow(const QString& channel, const QString& method) const
{
    switch (kind) {
    case Success:
        return value;
    case Failure:
        throw ChannelError(code, message, details);
    case Missing:
        break;
    }
    // Reached for `Missing`, which is also the default kind, so an outcome nobody filled in throws
    // too.
    throw NotImplemented(channel, method);
}

void MethodResult::success(const QVariant& value)
{
    if (m_answered) return;
    QByteArray bytes;
    try {
        bytes = codec::encodeSuccess(value);
    } catch (const CodecError& e) {
        // A value the codec cannot carry still gets an answer: the caller sees a `Failure` with
        // code "encode".
        bytes = codec::encodeError(QStringLiteral("encode"), e.text(), {});
    }
    // Set before replying, so an answer given from within the reply is already ignored.
    m_answered = true;
    m_reply(bytes);
}

void MethodResult::error(const QString& code, const QString& message, const QVariant& details)
{
    if (m_answered) return;
    QByteArray bytes;
    try {
        bytes = codec::encodeError(code, message, details);
    } catch (const CodecError&) {
        // Only the details are given up; the code and message still reach the caller.
        bytes = codec::encodeError(code, message, {});
    }
    m_answered = true;
    m_reply(bytes);
}

void MethodResult::notImplemented()
{
    if (m_answered) return;
    m_answered = true;
    m_reply(std::nullopt);
}

void MethodChannel::invokeMethod(const QString& method, const QVariant& arguments,
                                 std::function<void(const MethodOutcome&)> done) const
{
    QByteArray message;
    try {
        message = codec::encodeCall(method, arguments);
    } catch (const CodecError& e) {
        if (done) {
            MethodOutcome out;
            out.kind = MethodOutcome::Failure;
            out.code = QStringLiteral("encode");
            out.message = e.text();
            // Posted, not called here, so `done` runs after `invokeMethod` has returned, as it
            // does for a call that was sent.
            detail::postToLoop([done = std::move(done), out] { done(out); });
        }
        return;
    }
    BinaryMessenger::Reply reply;
    if (done) {
        reply = [done = std::move(done)](std::optional<QByteArray> bytes) {
            MethodOutcome out;
            if (!bytes) {
                out.kind = MethodOutcome::Missing;
                done(out);
                return;
            }
            try {
                const codec::Envelope env = codec::decodeEnvelope(*bytes);
                if (env.ok) {
                    out.kind = MethodOutcome::Success;
                    out.value = env.value;
                } else {
                    out.kind = MethodOutcome::Failure;
                    out.code = env.code;
                    out.message = env.message;
                    out.details = env.details;
                }
            } catch (const CodecError& e) {
                out.kind = MethodOutcome::Failure;
                out.code = QStringLiteral("decode");
                out.message = e.text();
            }
            // Outside the `try`, so a `CodecError` thrown by `done` is not taken for a bad answer
            // and `done` is not run twice.
            done(out);
        };
    }
    m_messenger->send(m_name, message, std::move(reply));
}

QCoro::Task<QVariant> MethodChannel::invoke(const QString& method, const QVariant& arguments) const
{
    const QString name = m_name;  // the channel object may be gone when the answer comes
    const QString calledMethod = method;
    Completer<MethodOutcome> done;
    invokeMethod(method, arguments, [done](const MethodOutcome& out) mutable { done.complete(out); });
    const MethodOutcome out = co_await done.future();
    co_return out.valueOrThrow(name, calledMethod);
}

void MethodChannel::setMethodCallHandler(MethodHandler handler) const
{
    if (!handler) {
        // Wrapping an empty handler instead would leave the channel looking served.
        m_messenger->setHandler(m_name, {});
        return;
    }
    m_messenger->setHandler(
        m_name, [handler = std::move(handler)](const QByteArray& message, BinaryMessenger::Reply reply) {
            // Shared, so a handler may keep it and answer later.
            auto result = std::make_shared<MethodResult>(std::move(reply));
            MethodCall call;
            try {
                codec::decodeCall(message, &call.method, &call.arguments);
            } catch (const CodecError& e) {
                result->error(QStringLiteral("decode"), e.text());
                return;
            }
            handler(call, result);
        });
}

}  // namespace velan
