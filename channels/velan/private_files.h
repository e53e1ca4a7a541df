#pragma once
// Owner-only folders and files written whole or not at all: the one writer of
// both the host and App.

#include <QByteArray>
#include <QString>

namespace velan::files {

struct Failure {
    int error = 0;   // errno; 0 when it worked
    QString path;    // what failed
    explicit operator bool() const { return error != 0; }
};

// Makes every missing folder on the way to `dir`, each mode 0700. An existing `dir` of this user's is
// made 0700; the folders above an existing one are left as they are.
Failure makePrivateDir(const QString& dir);

// Writes `bytes` to a new temporary file beside `target` (created 0600, never
// through a link, under a name no other process uses), makes it reach the disk,
// renames it onto `target` and syncs the folder. On failure the target is as it
// was and the temporary file is gone.
Failure writePrivateFile(const QString& target, const QByteArray& bytes);

// The temporary file of this process's write number `n` beside `target`, and the
// number the next write takes; for tests that put something in a write's way.
QString temporaryName(const QString& target, quint64 n);
quint64 nextTemporaryNumber();

// Removes from `folder` the temporary files that writes of ended processes left
// (and those of earlier releases, named by a bare counter). Gives how many went.
int sweepLeftovers(const QString& folder);

}  // namespace velan::files
