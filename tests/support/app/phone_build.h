#pragma once
// The phone build for the tests: the phone's own channel installed as the calls
// object (so `Sms::onPhone()` holds), served by a host that notes every call and
// answers each operation as the test says (true unless told otherwise).

#include "core/host_messenger.h"
#include "core/sms.h"
#include "fake_calls.h"

#include "velan/messenger.h"
#include "velan/method_channel.h"

#include <QHash>
#include <QList>
#include <QVariant>

namespace velan::test {

class PhoneBuild {
public:
    PhoneBuild()
    {
        Sms::setCalls(Sms::phoneChannel());
        SmsTestPeer::reset();
        setHostMessenger(m_messenger.appSide());
        MethodChannel(QStringLiteral("velan_dovadarev/sms"), m_messenger.hostSide())
            .setMethodCallHandler([this](const MethodCall& call, std::shared_ptr<MethodResult> result) {
                calls.append(call);
                if (failing.contains(call.method)) return result->error("FAILED", failing.value(call.method));
                result->success(answers.value(call.method, true));
            });
    }
    ~PhoneBuild() { setHostMessenger(nullptr); }
    PhoneBuild(const PhoneBuild&) = delete;
    PhoneBuild& operator=(const PhoneBuild&) = delete;

    // The calls of one operation, in order.
    QList<MethodCall> callsTo(const QString& method) const
    {
        QList<MethodCall> out;
        for (const MethodCall& call : calls) {
            if (call.method == method) out.append(call);
        }
        return out;
    }

    QList<MethodCall> calls;
    QHash<QString, QVariant> answers;  // per operation; true when not given
    QHash<QString, QString> failing;   // operations that fail, with the phone's message

private:
    Messenger m_messenger;
};

}  // namespace velan::test
