/*
 * Reads loosely typed variants as definite C++ values without guessing: the kind is checked first,
 * and a mismatch throws TypeError through wrongKind() instead of converting. The strict readers
 * form the base, and the "OrNothing" and "OrEmpty" forms add one exception, for a value that is
 * absent. The functions in field look a key up in a map and pass the value on with the quoted key
 * as its name; a missing key yields an invalid variant and so reads as nothing. The two flag
 * readers and textForm() stand apart, as they accept any kind.
 */
#include "core/plain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <cmath>
#include <limits>

namespace velan {
namespace plain {

// An empty or null text is still a text here, not nothing.
bool isNothing(const QVariant& v)
{
    return !v.isValid() || v.typeId() == QMetaType::Nullptr;
}

// Goes by the stored type, so the text "5" and the boolean true are not numbers even though
// QVariant could convert them.
bool isNumber(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

bool isText(const QVariant& v)
{
    return v.typeId() == QMetaType::QString;
}
bool isBool(const QVariant& v)
{
    return v.typeId() == QMetaType::Bool;
}
bool isBytes(const QVariant& v)
{
    return v.typeId() == QMetaType::QByteArray;
}

// A QStringList counts too; toList() turns it into a list of variants.
bool isList(const QVariant& v)
{
    return v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList;
}

bool isMap(const QVariant& v)
{
    return v.typeId() == QMetaType::QVariantMap || v.typeId() == QMetaType::QVariantHash;
}

// The kinds exclude one another, so the order of the checks does not affect the answer.
QString kindName(const QVariant& v)
{
    if (isNothing(v)) return QStringLiteral("nothing");
    if (isBool(v)) return QStringLiteral("a boolean");
    if (isNumber(v)) return QStringLiteral("a number");
    if (isText(v)) return QStringLiteral("a text");
    if (isBytes(v)) return QStringLiteral("bytes");
    if (isList(v)) return QStringLiteral("a list");
    if (isMap(v)) return QStringLiteral("a map");
    return QStringLiteral("a value of type %1").arg(QString::fromLatin1(v.typeName()));
}

QString What::text() const
{
    return m_quoted ? QLatin1Char('"') + *m_text + QLatin1Char('"') : *m_text;
}

// Reading a text under the key id as a number gives: Unexpected answer: "id" is a text, not a
// number.
void wrongKind(What what, const QVariant& v, const char* wanted)
{
    throw TypeError(QStringLiteral("Unexpected answer: %1 is %2, not %3")
                        .arg(what.text(), kindName(v), QString::fromLatin1(wanted)));
}

// Truncates fractions and clamps what is out of range: 2.9 gives 2, -2.9 gives -2, and 1e300 gives
// the largest qint64. Only NaN, the infinities and values that are not numbers fail.
qint64 toInt(const QVariant& v, What what)
{
    if (!isNumber(v)) wrongKind(what, v, "a number");
    if (v.typeId() != QMetaType::Double && v.typeId() != QMetaType::Float) {
        // Only the unsigned 64-bit kinds can exceed qint64; without the clamp their upper half
        // would turn negative.
        if (v.typeId() == QMetaType::ULongLong || v.typeId() == QMetaType::ULong) {
            const quint64 u = v.toULongLong();
            return u > quint64(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max() : qint64(u);
        }
        return v.toLongLong();
    }
    const double d = v.toDouble();
    // Must come before the cast below, which is undefined for NaN and infinity.
    if (!std::isfinite(d)) wrongKind(what, v, "a finite number");
    // Beyond the integer range the nearest end is the truest answer.
    if (d >= 9.2233720368547758e18) return std::numeric_limits<qint64>::max();
    // The bound is 2 to the 63rd as a double. The lower end is exactly the smallest qint64, while
    // the largest has no exact double, so the upper test has to include equality.
    if (d <= -9.2233720368547758e18) return std::numeric_limits<qint64>::min();
    return qint64(std::trunc(d));
}

// Lets NaN and infinity through, unlike toInt(). Integers beyond 2 to the 53rd may be rounded.
double toReal(const QVariant& v, What what)
{
    if (!isNumber(v)) wrongKind(what, v, "a number");
    return v.toDouble();
}

QString toText(const QVariant& v, What what)
{
    if (!isText(v)) wrongKind(what, v, "a text");
    return v.toString();
}

bool toBool(const QVariant& v, What what)
{
    if (!isBool(v)) wrongKind(what, v, "a boolean");
    return v.toBool();
}

QByteArray toBytes(const QVariant& v, What what)
{
    if (!isBytes(v)) wrongKind(what, v, "bytes");
    return v.toByteArray();
}

QVariantList toList(const QVariant& v, What what)
{
    if (!isList(v)) wrongKind(what, v, "a list");
    return v.toList();
}

QVariantMap toMap(const QVariant& v, What what)
{
    if (!isMap(v)) wrongKind(what, v, "a map");
    return v.toMap();
}

// Only absence is excused: a value that is present but of the wrong kind still throws. The readers
// below follow the same rule.
std::optional<qint64> intOrNothing(const QVariant& v, What what)
{
    if (isNothing(v)) return std::nullopt;
    return toInt(v, what);
}

std::optional<double> realOrNothing(const QVariant& v, What what)
{
    if (isNothing(v)) return std::nullopt;
    return toReal(v, what);
}

std::optional<QString> textOrNothing(const QVariant& v, What what)
{
    if (isNothing(v)) return std::nullopt;
    return toText(v, what);
}

std::optional<bool> boolOrNothing(const QVariant& v, What what)
{
    if (isNothing(v)) return std::nullopt;
    return toBool(v, what);
}

std::optional<QByteArray> bytesOrNothing(const QVariant& v, What what)
{
    if (isNothing(v)) return std::nullopt;
    return toBytes(v, what);
}

// The caller cannot tell an absent list from an empty one.
QVariantList listOrEmpty(const QVariant& v, What what)
{
    if (isNothing(v)) return {};
    return toList(v, what);
}

QVariantMap mapOrEmpty(const QVariant& v, What what)
{
    if (isNothing(v)) return {};
    return toMap(v, what);
}

// The result depends on the time zone of this machine; negative values lie before 1970.
QDateTime localTime(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
}

// Never throws for an odd kind. Lists and maps become compact JSON, bytes become base64, and what
// is left depends on QVariant's own conversion, which may give an empty text.
QString textForm(const QVariant& v)
{
    if (isNothing(v)) return QStringLiteral("null");
    if (isText(v)) return v.toString();
    if (isBool(v)) return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (isNumber(v)) {
        // QString::number keeps six significant digits by default, so 1234567.0 becomes
        // 1.23457e+06.
        if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) return QString::number(v.toDouble());
        return QString::number(v.toLongLong());
    }
    if (isBytes(v)) return QString::fromLatin1(v.toByteArray().toBase64());
    const QJsonValue json = QJsonValue::fromVariant(v);
    if (json.isArray()) return QString::fromUtf8(QJsonDocument(json.toArray()).toJson(QJsonDocument::Compact));
    if (json.isObject()) return QString::fromUtf8(QJsonDocument(json.toObject()).toJson(QJsonDocument::Compact));
    return v.toString();
}

}  // namespace plain

namespace field {

namespace {
// The result points at key, so it must be used up within the caller's expression, as it is below.
plain::What quoted(const QString& key)
{
    return plain::What::quoted(key);
}
}  // namespace

// A missing key fails as well, with the error saying that the value is nothing, not a number.
qint64 requiredNumber(const QVariantMap& m, const QString& key)
{
    return plain::toInt(m.value(key), quoted(key));
}

std::optional<qint64> numberOrNothing(const QVariantMap& m, const QString& key)
{
    return plain::intOrNothing(m.value(key), quoted(key));
}

// The fallback stands in for an absent value only; a text under the key throws.
qint64 numberOr(const QVariantMap& m, const QString& key, qint64 fallback)
{
    return numberOrNothing(m, key).value_or(fallback);
}

std::optional<double> realOrNothing(const QVariantMap& m, const QString& key)
{
    return plain::realOrNothing(m.value(key), quoted(key));
}

// Never throws: a missing key, the number 1 or the text "true" all read as false.
bool flag(const QVariantMap& m, const QString& key)
{
    const QVariant v = m.value(key);
    return plain::isBool(v) && v.toBool();
}

// The mirror of flag(): a missing key or the number 0 reads as true.
bool flagUnlessFalse(const QVariantMap& m, const QString& key)
{
    const QVariant v = m.value(key);
    return !(plain::isBool(v) && !v.toBool());
}

std::optional<bool> boolOrNothing(const QVariantMap& m, const QString& key)
{
    return plain::boolOrNothing(m.value(key), quoted(key));
}

QString textOr(const QVariantMap& m, const QString& key, const QString& fallback)
{
    return textOrNothing(m, key).value_or(fallback);
}

std::optional<QString> textOrNothing(const QVariantMap& m, const QString& key)
{
    return plain::textOrNothing(m.value(key), quoted(key));
}

QDateTime requiredTime(const QVariantMap& m, const QString& key)
{
    return plain::localTime(requiredNumber(m, key));
}

// Zero milliseconds is a real time, the epoch, and not the same as nothing.
std::optional<QDateTime> timeOrNothing(const QVariantMap& m, const QString& key)
{
    const auto ms = numberOrNothing(m, key);
    if (!ms) return std::nullopt;
    return plain::localTime(*ms);
}

std::optional<QByteArray> bytesOrNothing(const QVariantMap& m, const QString& key)
{
    return plain::bytesOrNothing(m.value(key), quoted(key));
}

// Keeps an absent map apart from an empty one, which mapOrEmpty() does not.
std::optional<QVariantMap> mapOrNothing(const QVariantMap& m, const QString& key)
{
    const QVariant v = m.value(key);
    if (plain::isNothing(v)) return std::nullopt;
    return plain::toMap(v, quoted(key));
}

QVariantList listOrEmpty(const QVariantMap& m, const QString& key)
{
    return plain::listOrEmpty(m.value(key), quoted(key));
}

}  // namespace field
}  // namespace velan
