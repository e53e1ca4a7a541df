#pragma once
// Reading plain values from the phone: answers of operations and the fields of
// its records. A value of the wrong kind fails with `TypeError`, which reaches
// the caller like any other failure of the operation.

#include "velan/error.h"

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <algorithm>
#include <array>
#include <optional>
#include <string>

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

// What a reader names in its type error: a text, or a map key to be put in quotes. The text is
// made only when a read fails; it refers to its source, so it lives no longer than the call.
class What {
public:
    What(const QString& text) : m_text(&text) {}
    static What quoted(const QString& key)
    {
        What w(key);
        w.m_quoted = true;
        return w;
    }
    QString text() const;

private:
    const QString* m_text;
    bool m_quoted = false;
};

bool isNothing(const QVariant& v);
bool isNumber(const QVariant& v);  // any integer or floating-point number, not a boolean
bool isText(const QVariant& v);
bool isBool(const QVariant& v);
bool isBytes(const QVariant& v);
bool isList(const QVariant& v);
bool isMap(const QVariant& v);

// "nothing", "a number", "a text" ...: for error texts.
QString kindName(const QVariant& v);
[[noreturn]] void wrongKind(What what, const QVariant& v, const char* wanted);

// Value readers. `what` names the value in the error text (`the answer to "send"`, `"id"`).
qint64 toInt(const QVariant& v, What what);  // a number, truncated toward zero
double toReal(const QVariant& v, What what);
QString toText(const QVariant& v, What what);
bool toBool(const QVariant& v, What what);
QByteArray toBytes(const QVariant& v, What what);
QVariantList toList(const QVariant& v, What what);
QVariantMap toMap(const QVariant& v, What what);

std::optional<qint64> intOrNothing(const QVariant& v, What what);
std::optional<double> realOrNothing(const QVariant& v, What what);
std::optional<QString> textOrNothing(const QVariant& v, What what);
std::optional<bool> boolOrNothing(const QVariant& v, What what);
std::optional<QByteArray> bytesOrNothing(const QVariant& v, What what);
QVariantList listOrEmpty(const QVariant& v, What what);
QVariantMap mapOrEmpty(const QVariant& v, What what);

// Milliseconds since the epoch as a local date-time.
QDateTime localTime(qint64 ms);

// A text form of any plain value, for lists that should hold texts.
QString textForm(const QVariant& v);

}  // namespace plain

// The reading rules of the phone's records, by map key.
namespace field {

// The values a record reads, found in one walk over its map rather than a search per key.
// `names` are given in ascending order; a name the map lacks reads as nothing.
template <std::size_t N>
class Found {
public:
    Found(const QVariantMap& map, const std::array<QLatin1StringView, N>& names)
    {
        std::size_t i = 0;
        for (auto it = map.cbegin(); it != map.cend() && i < N; ++it) {
            int order = 0;
            while (i < N && (order = compare(it.key(), names[i])) > 0) ++i;
            if (i < N && order == 0) m_values[i++] = &it.value();
        }
    }
    const QVariant& operator[](std::size_t i) const { return m_values[i] ? *m_values[i] : none(); }

private:
    // The order of QString's own comparison, for a name of plain ASCII.
    static int compare(const QString& key, QLatin1StringView name)
    {
        const qsizetype n = std::min(key.size(), name.size());
        const QChar* k = key.constData();
        for (qsizetype j = 0; j < n; ++j) {
            const char16_t a = k[j].unicode(), b = char16_t(uchar(name.data()[j]));
            if (a != b) return a < b ? -1 : 1;
        }
        return key.size() == name.size() ? 0 : (key.size() < name.size() ? -1 : 1);
    }
    static const QVariant& none()
    {
        static const QVariant nothing;
        return nothing;
    }

    std::array<const QVariant*, N> m_values{};
};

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
