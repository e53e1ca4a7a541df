#pragma once
// Reading plain values from the phone: answers of operations and the fields of
// its records. A value of the wrong kind fails with `TypeError`, which reaches
// the caller like any other failure of the operation.

#include "velan/error.h"

#include <QDateTime>
#include <QString>
#include <string>
#include <QVariant>
#include <optional>

namespace velan {

// A map key or fixed word given as an ASCII literal.
inline QString K(const char* text)
{
    return QString::fromLatin1(text);
}

// Text for the JSON library.
inline std::string utf8(const QString& text)
{
    return text.toStdString();
}

// How a reader names the answer of an operation in its type errors.
inline QString answerTo(const char* method)
{
    return QStringLiteral("the answer to \"%1\"").arg(QString::fromLatin1(method));
}


// The phone answered a value of another kind than the one asked for.
class TypeError : public Error {
public:
    using Error::Error;
};

namespace plain {

bool isNothing(const QVariant& v);
bool isNumber(const QVariant& v);  // any integer or floating-point number, not a boolean
bool isText(const QVariant& v);
bool isBool(const QVariant& v);
bool isBytes(const QVariant& v);
bool isList(const QVariant& v);
bool isMap(const QVariant& v);

// "nothing", "a number", "a text" ...: for error texts.
QString kindName(const QVariant& v);
[[noreturn]] void wrongKind(const QString& what, const QVariant& v, const char* wanted);

// Value readers. `what` names the value in the error text (`the answer to "send"`, `"id"`).
qint64 toInt(const QVariant& v, const QString& what);  // a number, truncated toward zero
double toReal(const QVariant& v, const QString& what);
QString toText(const QVariant& v, const QString& what);
bool toBool(const QVariant& v, const QString& what);
QByteArray toBytes(const QVariant& v, const QString& what);
QVariantList toList(const QVariant& v, const QString& what);
QVariantMap toMap(const QVariant& v, const QString& what);

std::optional<qint64> intOrNothing(const QVariant& v, const QString& what);
std::optional<double> realOrNothing(const QVariant& v, const QString& what);
std::optional<QString> textOrNothing(const QVariant& v, const QString& what);
std::optional<bool> boolOrNothing(const QVariant& v, const QString& what);
std::optional<QByteArray> bytesOrNothing(const QVariant& v, const QString& what);
QVariantList listOrEmpty(const QVariant& v, const QString& what);
QVariantMap mapOrEmpty(const QVariant& v, const QString& what);

// Milliseconds since the epoch as a local date-time.
QDateTime localTime(qint64 ms);

// A text form of any plain value, for lists that should hold texts.
QString textForm(const QVariant& v);

}  // namespace plain

// The reading rules of the phone's records, by map key.
namespace field {

qint64 requiredNumber(const QVariantMap& m, const QString& key);
std::optional<qint64> numberOrNothing(const QVariantMap& m, const QString& key);
qint64 numberOr(const QVariantMap& m, const QString& key, qint64 fallback);
std::optional<double> realOrNothing(const QVariantMap& m, const QString& key);
bool flag(const QVariantMap& m, const QString& key);  // true only for the boolean true
bool flagUnlessFalse(const QVariantMap& m, const QString& key);  // false only for the boolean false
std::optional<bool> boolOrNothing(const QVariantMap& m, const QString& key);
QString textOr(const QVariantMap& m, const QString& key, const QString& fallback = {});
std::optional<QString> textOrNothing(const QVariantMap& m, const QString& key);
QDateTime requiredTime(const QVariantMap& m, const QString& key);
std::optional<QDateTime> timeOrNothing(const QVariantMap& m, const QString& key);
std::optional<QByteArray> bytesOrNothing(const QVariantMap& m, const QString& key);
// The map under `key` when it holds something; another kind fails.
std::optional<QVariantMap> mapOrNothing(const QVariantMap& m, const QString& key);
QVariantList listOrEmpty(const QVariantMap& m, const QString& key);

}  // namespace field
}  // namespace velan
