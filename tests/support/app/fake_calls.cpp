/*
 * Plays the phone for Sms in tests: each call is recorded, then answered from the event loop or
 * left held, according to replies set beforehand. Rules only write to the reply stores, which
 * invokeMethod reads when a call starts, so a rule must be set before the call it is meant for.
 * The caller waits on the future of its recorded Call, which a test can also complete by hand.
 */
#include "fake_calls.h"

#include "core/phone_errors.h"

namespace velan {

void test::SmsTestPeer::reset()
{
    Sms::renew();
}

namespace test {

const QSet<QString>& FakeCalls::phoneCapabilities()
{
    static const QSet<QString> names{
        "deleteMessage", "deleteThreads", "e2eOff",      "e2eOffer",  "e2ePlainSeen", "editMessage", "resendMms",
        "retryDownload", "sendPictures",  "sendSticker", "sendVoice", "setBlocked",   "threadName",
    };
    return names;
}

FakeCalls::Reply FakeCalls::Reply::value(QVariant v)
{
    Reply r;
    r.m_kind = Value;
    r.m_value = std::move(v);
    return r;
}

FakeCalls::Reply FakeCalls::Reply::error(std::exception_ptr e)
{
    Reply r;
    r.m_kind = Error;
    r.m_error = std::move(e);
    return r;
}

FakeCalls::Reply FakeCalls::Reply::held()
{
    Reply r;
    r.m_kind = Held;
    return r;
}

FakeCalls::Reply FakeCalls::Reply::computed(std::function<QVariant(const Call&)> fn)
{
    Reply r;
    r.m_kind = Computed;
    r.m_fn = std::move(fn);
    return r;
}

FakeCalls::Rule FakeCalls::on(const QString& method)
{
    // The rule writes through this pointer, so it must not outlive the fake. A second rule for the
    // same method replaces the first, whereas those from next queue up.
    return Rule([this, method](Reply r) { m_standing.insert(method, std::move(r)); });
}

FakeCalls::Rule FakeCalls::next(const QString& method)
{
    return Rule([this, method](Reply r) { m_once[method].push_back(std::move(r)); });
}

FakeCalls::Rule FakeCalls::otherwise()
{
    return Rule([this](Reply r) { m_otherwise = std::move(r); });
}

QList<FakeCalls::CallPtr> FakeCalls::callsTo(const QString& method) const
{
    QList<CallPtr> out;
    for (const CallPtr& c : m_calls)
        if (c->method == method) out.append(c);
    return out;
}

QStringList FakeCalls::methods() const
{
    QStringList out;
    for (const CallPtr& c : m_calls) out.append(c->method);
    return out;
}

FakeCalls::CallPtr FakeCalls::last(const QString& method) const
{
    // Searches from the newest call back; an empty name matches any method.
    for (auto it = m_calls.crbegin(); it != m_calls.crend(); ++it)
        if (method.isEmpty() || (*it)->method == method) return *it;
    return nullptr;
}

QList<FakeCalls::CallPtr> FakeCalls::waiting() const
{
    QList<CallPtr> out;
    for (const CallPtr& c : m_calls)
        if (!c->answered()) out.append(c);
    return out;
}

QCoro::Task<QVariant> FakeCalls::invokeMethod(Expect expect, QString method, std::optional<QVariantMap> arguments)
{
    auto call = std::make_shared<Call>();
    call->method = method;
    call->arguments = std::move(arguments);
    call->expect = expect;
    m_calls.append(call);

    // A queued reply wins over the standing one, which wins over the general one.
    Reply reply = m_otherwise;
    // A used-up queue stays in the map, so being found is not enough; it must also hold something.
    if (auto q = m_once.find(method); q != m_once.end() && !q->empty()) {
        reply = std::move(q->front());
        q->pop_front();
    } else if (auto s = m_standing.constFind(method); s != m_standing.constEnd()) {
        reply = *s;
    }

    // Answers come later, from the event loop, as a real link's would.
    switch (reply.m_kind) {
    case Reply::Value:
        // The lambda shares ownership of the call, so it can still be answered after forgetCalls.
        detail::postToLoop([call, v = reply.m_value] { call->answer(v); });
        break;
    case Reply::Error:
        detail::postToLoop([call, e = reply.m_error] { call->fail(e); });
        break;
    case Reply::Computed:
        // The function runs in the event loop, not during the call, and sees what the test has set
        // by then.
        detail::postToLoop([call, fn = reply.m_fn] {
            try {
                call->answer(fn(*call));
            } catch (...) {
                call->fail(std::current_exception());
            }
        });
        break;
    case Reply::Held:
        break;
    }
    const Future<QVariant> answer = call->m_reply.future();
    co_return co_await answer;
}

UsingFakeCalls::UsingFakeCalls() : m_calls(std::make_shared<FakeCalls>())
{
    SmsTestPeer::reset();
    Sms::setCalls(m_calls);
}

// waiting() returns its own list, so callers that resume and make new calls do not disturb this
// loop.
UsingFakeCalls::~UsingFakeCalls()
{
    // Calls still held end as a phone going away ends them, so nothing waits on them for ever.
    for (const FakeCalls::CallPtr& call : m_calls->waiting()) call->fail(LinkDown(LinkDown::unreachable()));
    Sms::setCalls(Sms::phoneChannel());
    SmsTestPeer::reset();
}

}  // namespace test
}  // namespace velan
