#pragma once
// A private PulseAudio server for one test program: started in user mode in
// a runtime folder of its own with the modules asked for, found by its
// clients through PULSE_SERVER while it lives, and stopped at the end.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace velan::test {

class PulseServer {
public:
    // `modules`: each a module and its arguments, as `--load` takes them.
    explicit PulseServer(const QStringList& modules);
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    bool up() const { return m_up; }
    // Why it is not up.
    const QString& why() const { return m_why; }

private:
    void waitGone() const;

    QTemporaryDir m_dir;
    QString m_why;
    qint64 m_pid = 0;
    QByteArray m_previous;
    bool m_up = false;
};

}  // namespace velan::test
