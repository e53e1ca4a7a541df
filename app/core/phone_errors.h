#pragma once
// The failures every caller of the phone can see.

#include "velan/error.h"

namespace velan {

// The phone cannot be reached, or did not answer in time.
class LinkDown : public Error {
public:
    explicit LinkDown(const QString& message) : Error(message) {}
    const QString& message() const { return text(); }

    static QString unreachable() { return QStringLiteral("Your phone isn't reachable"); }
};

// The phone answered with an error of its own.
class PhoneError : public Error {
public:
    explicit PhoneError(const QString& message)
        : Error(message.isEmpty() ? QStringLiteral("The phone could not do that") : message)
    {}
    const QString& message() const { return text(); }
};

// The phone refused the session; `reason` is its refusal word.
class LinkRefused : public Error {
public:
    explicit LinkRefused(const QString& reason)
        : Error(QStringLiteral("The phone refused: ") + reason), m_reason(reason)
    {}
    const QString& reason() const { return m_reason; }

private:
    QString m_reason;
};

}  // namespace velan
