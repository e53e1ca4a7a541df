#pragma once
// The python the setup installs, for the tests that run the bundle tool. A per-user version shim
// earlier on PATH starts dozens of processes per run and takes seconds on a loaded machine, so
// the tool and every script it starts by its "#!/usr/bin/env python3" line run on the system's own.

#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>

namespace velan::test {

inline QString systemPython()
{
    const QString system = QStringLiteral("/usr/bin/python3");
    if (QFileInfo(system).isExecutable()) return system;
    return QStandardPaths::findExecutable(QStringLiteral("python3"));
}

inline QProcessEnvironment withSystemPython(QProcessEnvironment environment)
{
    const QString python = systemPython();
    if (python.isEmpty()) return environment;
    const QString path = environment.value(QStringLiteral("PATH"));
    environment.insert(QStringLiteral("PATH"), QFileInfo(python).absolutePath() + (path.isEmpty() ? QString() : ":" + path));
    return environment;
}

}  // namespace velan::test
