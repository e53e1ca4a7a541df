#pragma once
// The process's local time zone set for the life of this object, then put back.
// Dates are tested in zones whose clocks change, where days are not all 24 hours.

#include <QByteArray>
#include <QDateTime>
#include <QtGlobal>
#include <ctime>

namespace velan::test {

class LocalZone {
public:
    explicit LocalZone(const char* zone) : m_had(qEnvironmentVariableIsSet("TZ")), m_before(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~LocalZone()
    {
        if (m_had) {
            qputenv("TZ", m_before);
        } else {
            qunsetenv("TZ");
        }
        tzset();
    }
    LocalZone(const LocalZone&) = delete;
    LocalZone& operator=(const LocalZone&) = delete;

private:
    bool m_had;
    QByteArray m_before;
};

// A local time from "yyyy-MM-dd HH:mm".
inline QDateTime localAt(const char* text)
{
    return QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm"));
}

}  // namespace velan::test
