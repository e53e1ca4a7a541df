#pragma once
// A phone call interface that the test scripts: per operation it answers,
// fails or waits until the test answers, and it keeps every call it saw.
//
//   UsingFakeCalls calls;                       // a fresh Sms with the fake installed
//   calls->on("part").answer(QByteArray("png"));
//   calls->on("photo").fail(velan::LinkDown("gone"));
//   calls->next("send").hold();                 // only the next "send" waits
//   ... Sms::instance().send(...) ...
//   calls->last("send")->answer(42);            // the held call answers now
//   EXPECT_EQ(calls->count("part"), 1);

#include "core/sms.h"
#include "core/sms_calls.h"

#include "velan/future.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <deque>
#include <functional>
#include <memory>

namespace velan::test {

class FakeCalls : public CapableCalls {
public:
    // One call as the fake received it.
    class Call {
    public:
        QString method;
        std::optional<QVariantMap> arguments;  // nothing when the operation passed no map
        Expect expect = Expect::Nothing;

        // An argument's value; nothing when absent.
        QVariant arg(const QString& key) const { return arguments ? arguments->value(key) : QVariant(); }
        bool answered() const { return m_reply.isCompleted(); }

        // Answering a held call (later answers are ignored).
        void answer(QVariant value = {}) { m_reply.complete(std::move(value)); }
        void fail(std::exception_ptr error) { m_reply.fail(std::move(error)); }
        template <typename E>
        void fail(E error)
        {
            m_reply.fail(std::make_exception_ptr(std::move(error)));
        }

    private:
        friend class FakeCalls;
        Completer<QVariant> m_reply;
    };
    using CallPtr = std::shared_ptr<Call>;

    // What the fake does with a call. The default answers nothing.
    class Reply {
    public:
        static Reply value(QVariant v);
        static Reply error(std::exception_ptr e);
        template <typename E>
        static Reply failure(E e)
        {
            return error(std::make_exception_ptr(std::move(e)));
        }
        static Reply held();
        // Computes the answer from the call; throwing fails the call.
        static Reply computed(std::function<QVariant(const Call&)> fn);

    private:
        friend class FakeCalls;
        enum Kind { Value, Error, Held, Computed } m_kind = Value;
        QVariant m_value;
        std::exception_ptr m_error;
        std::function<QVariant(const Call&)> m_fn;
    };

    // Sets a reply through `on`, `next` or `otherwise`.
    class Rule {
    public:
        explicit Rule(std::function<void(Reply)> sink) : m_sink(std::move(sink)) {}
        void answer(QVariant value = {}) { m_sink(Reply::value(std::move(value))); }
        template <typename E>
        void fail(E error)
        {
            m_sink(Reply::failure(std::move(error)));
        }
        void hold() { m_sink(Reply::held()); }
        void answerWith(std::function<QVariant(const Call&)> fn) { m_sink(Reply::computed(std::move(fn))); }
        void reply(Reply r) { m_sink(std::move(r)); }

    private:
        std::function<void(Reply)> m_sink;
    };

    // Every later call of `method`, until changed.
    Rule on(const QString& method);
    // Only the next call of `method` (queued in order; then `on` applies again).
    Rule next(const QString& method);
    // Calls of methods without a rule of their own.
    Rule otherwise();

    // What was called, in order.
    const QList<CallPtr>& calls() const { return m_calls; }
    QList<CallPtr> callsTo(const QString& method) const;
    int count(const QString& method) const { return int(callsTo(method).size()); }
    QStringList methods() const;  // the names of every call, in order
    // The last call (of `method`, when given); null when there is none.
    CallPtr last(const QString& method = {}) const;
    // Held calls that have not been answered yet.
    QList<CallPtr> waiting() const;
    void forgetCalls() { m_calls.clear(); }

    void setCapabilities(QSet<QString> names) { m_capabilities = std::move(names); }
    // A phone that advertises every capability the screens ask for, or every one but `missing`.
    void advertiseAll() { m_capabilities = phoneCapabilities(); }
    void advertiseAllBut(const QString& missing)
    {
        m_capabilities = phoneCapabilities();
        m_capabilities.remove(missing);
    }
    // The capability names a current phone advertises: what the screens ask `Sms::can`.
    static const QSet<QString>& phoneCapabilities();
    bool supports(const QString& name) const override { return m_capabilities.contains(name); }

    QCoro::Task<QVariant> invokeMethod(Expect expect, QString method, std::optional<QVariantMap> arguments) override;

private:
    QList<CallPtr> m_calls;
    QMap<QString, Reply> m_standing;
    QMap<QString, std::deque<Reply>> m_once;
    Reply m_otherwise;
    QSet<QString> m_capabilities;
};

// Lets tests replace the single Sms with a fresh one (empty caches, no listeners).
class SmsTestPeer {
public:
    static void reset();
};

// A fresh Sms with a new FakeCalls installed for the life of this object; then
// the phone channel is installed again and Sms is fresh once more.
class UsingFakeCalls {
public:
    UsingFakeCalls();
    ~UsingFakeCalls();
    UsingFakeCalls(const UsingFakeCalls&) = delete;
    UsingFakeCalls& operator=(const UsingFakeCalls&) = delete;

    FakeCalls* operator->() const { return m_calls.get(); }
    FakeCalls& operator*() const { return *m_calls; }
    std::shared_ptr<FakeCalls> get() const { return m_calls; }

private:
    std::shared_ptr<FakeCalls> m_calls;
};

}  // namespace velan::test
