#pragma once
// How the facade sends a phone operation and reads its answer. An operation is
// one call of `forward<Kind>(name, arguments)`: the kind says what the caller
// expects and how the plain answer becomes the result; a value of the wrong
// kind fails with `TypeError`, which names the operation.
//
// Each call is started in a statement of its own and then awaited: GCC 12
// miscompiles string literals and conditional temporaries inside an awaited
// expression.

#include "core/plain.h"
#include "core/sms.h"

#include <type_traits>

namespace velan::sms_answer {

// An answer of type `V`, asked for as `E`. A kind with a value also has
// `static V read(const QVariant& answer, const QString& what)`, where `what`
// names the answer in type errors.
template <typename V, Expect E>
struct Kind {
    using Value = V;
    static constexpr Expect expect = E;
};

// Nothing is read; the answer only says the operation is done.
struct Done : Kind<void, Expect::Nothing> {};

struct Int : Kind<qint64, Expect::Int> {
    static qint64 read(const QVariant& a, const QString& what) { return plain::toInt(a, what); }
};
struct IntOrZero : Kind<qint64, Expect::Int> {
    static qint64 read(const QVariant& a, const QString& what) { return plain::intOrNothing(a, what).value_or(0); }
};
struct RealOrZero : Kind<double, Expect::Number> {
    static double read(const QVariant& a, const QString& what) { return plain::realOrNothing(a, what).value_or(0.0); }
};
struct FlagOrFalse : Kind<bool, Expect::Bool> {
    static bool read(const QVariant& a, const QString& what) { return plain::boolOrNothing(a, what).value_or(false); }
};
struct MaybeFlag : Kind<std::optional<bool>, Expect::Bool> {
    static std::optional<bool> read(const QVariant& a, const QString& what) { return plain::boolOrNothing(a, what); }
};
struct Text : Kind<QString, Expect::Text> {
    static QString read(const QVariant& a, const QString& what) { return plain::toText(a, what); }
};
struct MaybeText : Kind<std::optional<QString>, Expect::Text> {
    static std::optional<QString> read(const QVariant& a, const QString& what) { return plain::textOrNothing(a, what); }
};
struct MaybeBytes : Kind<std::optional<QByteArray>, Expect::Bytes> {
    static std::optional<QByteArray> read(const QVariant& a, const QString& what)
    {
        return plain::bytesOrNothing(a, what);
    }
};
struct Map : Kind<QVariantMap, Expect::Map> {
    static QVariantMap read(const QVariant& a, const QString& what) { return plain::toMap(a, what); }
};
struct MapOrEmpty : Kind<QVariantMap, Expect::Map> {
    static QVariantMap read(const QVariant& a, const QString& what) { return plain::mapOrEmpty(a, what); }
};

// A record of the phone (`R::from(map)`).
template <typename R>
struct Record : Kind<R, Expect::Map> {
    static R read(const QVariant& a, const QString& what) { return R::from(plain::toMap(a, what)); }
};
// A record, or none when nothing answered.
template <typename R>
struct RecordOrNone : Kind<std::optional<R>, Expect::Map> {
    static std::optional<R> read(const QVariant& a, const QString& what)
    {
        if (plain::isNothing(a)) return std::nullopt;
        return R::from(plain::toMap(a, what));
    }
};
// A record, with its defaults when nothing answered.
template <typename R>
struct RecordOrDefaults : Kind<R, Expect::Map> {
    static R read(const QVariant& a, const QString& what) { return R::from(plain::mapOrEmpty(a, what)); }
};
// A list of records; nothing answers an empty list.
template <typename R>
struct Records : Kind<QList<R>, Expect::List> {
    static QList<R> read(const QVariant& a, const QString& what)
    {
        const QVariantList list = plain::listOrEmpty(a, what);
        QList<R> out;
        out.reserve(list.size());
        for (const QVariant& item : list) out.append(R::from(plain::toMap(item, QStringLiteral("an element of ") + what)));
        return out;
    }
};

// Reads the installed calls object now, sends `method` with its arguments (an operation
// without arguments sends no map at all) and reads the answer as `Answer` says.
// Failures of the calls object reach the caller unchanged.
template <typename Answer>
QCoro::Task<typename Answer::Value> forward(const char* method, std::optional<QVariantMap> arguments = std::nullopt)
{
    const std::shared_ptr<SmsCalls> calls = Sms::calls();
    auto sent = calls->invokeMethod(Answer::expect, QString::fromLatin1(method), std::move(arguments));
    if constexpr (std::is_void_v<typename Answer::Value>) {
        co_await std::move(sent);
    } else {
        const QVariant answer = co_await std::move(sent);
        co_return Answer::read(answer, answerTo(method));
    }
}

}  // namespace velan::sms_answer
