#pragma once
// The program's data folder and the lock a running program holds on it, shared by the host and App:
// the host takes the lock before it builds a window, so a second start hands over to the running one
// without ever showing one, and passes the lock it took on to App, which keeps it for the run.

#include <QLatin1String>
#include <QString>

namespace velan::data_folder {

// Inside the folder. A constant made at compile time: statics of other libraries copy it while this
// library's own statics may not be made yet.
inline constexpr QLatin1String lockFile{"velan-desktop.lock"};

// The folder the environment names (VELAN_DESK_DIR), else the user's data folder for the program.
QString dirOf(const QString& fromEnvironment);
QString defaultDir();

// The local server's name for a folder, where the running program listens for a second start: the same
// for every spelling of its path.
QString serverName(const QString& dir);

// Takes the folder's lock, making the folder owner-only when missing: the lock's open file, or -1 when
// another process holds it. Throws velan::Error when the folder or its lock file cannot be made.
int lock(const QString& dir);

// The host's lock, handed to whoever takes it next for the same folder (App's start); the lock is held
// meanwhile. takeHanded gives -1 when no lock for `dir` was handed over.
void handOver(const QString& dir, int fd);
int takeHanded(const QString& dir);

}  // namespace velan::data_folder
