#pragma once
// A private $XDG_RUNTIME_DIR for the life of a test, so the host's media folders stay out of the user's.

#include <QByteArray>
#include <QTemporaryDir>

namespace velan::test {

class PrivateRuntime {
public:
    PrivateRuntime() : m_saved(qgetenv("XDG_RUNTIME_DIR")), m_had(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
    {
        qputenv("XDG_RUNTIME_DIR", m_dir.path().toLocal8Bit());
    }
    ~PrivateRuntime()
    {
        if (m_had)
            qputenv("XDG_RUNTIME_DIR", m_saved);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;  // made owner-only
    QByteArray m_saved;
    bool m_had;
};

}  // namespace velan::test
