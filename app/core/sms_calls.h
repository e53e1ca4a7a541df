#pragma once
// The phone call interface behind `Sms`: an operation name and a map of plain
// values in, a plain value (or nothing) out.

#include <QSet>
#include <QString>
#include <QVariant>
#include <optional>

#include <qcoro/qcorotask.h>

namespace velan {

// The kind of answer the caller expects; the caller checks what arrives.
enum class Expect { Nothing, Bool, Int, Number, Text, Bytes, List, Map };

class SmsCalls {
public:
    virtual ~SmsCalls() = default;
    // An operation without arguments passes no map at all (not an empty one).
    // Fails with the calls object's own errors (`LinkDown`, `PhoneError`, ...).
    virtual QCoro::Task<QVariant> invokeMethod(Expect expect, QString method, std::optional<QVariantMap> arguments) = 0;
};

// Calls that can also say which capabilities the far side advertised.
class CapableCalls : public SmsCalls {
public:
    virtual bool supports(const QString& name) const = 0;
};

}  // namespace velan
