#pragma once
// The standard method-call codec: plain values as bytes that both sides read.
//
// Plain values are QVariant holding: nothing (an invalid QVariant), bool,
// qint64, double, QString, QByteArray, QVariantList or QVariantMap (text keys).
// Decoding always yields exactly those types; encoding also accepts the other
// Qt integer types, QStringList and QVariantHash.

#include "velan/error.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

namespace velan {

class CodecError : public Error {
public:
    using Error::Error;
};

namespace codec {

QByteArray encode(const QVariant& value);          // throws CodecError on a type it cannot carry
QVariant decode(const QByteArray& bytes);          // throws CodecError on malformed bytes

// A method call: its name and its arguments.
QByteArray encodeCall(const QString& method, const QVariant& arguments);
void decodeCall(const QByteArray& bytes, QString* method, QVariant* arguments);

// Answers and events: success with a value, or an error with code, message and details.
struct Envelope {
    bool ok = true;
    QVariant value;      // when ok
    QString code;        // when !ok
    QString message;     // when !ok (may be empty)
    QVariant details;    // when !ok
};
QByteArray encodeSuccess(const QVariant& value);
QByteArray encodeError(const QString& code, const QString& message, const QVariant& details);
Envelope decodeEnvelope(const QByteArray& bytes);

// True when the value is one the codec can carry (checked deeply).
bool isPlain(const QVariant& value);

}  // namespace codec
}  // namespace velan
