#pragma once
// Owner-only folders and files written whole or not at all.

#include <QByteArray>
#include <QString>

namespace velan::files {

struct Failure {
    int error = 0;   // errno; 0 when it worked
    QString path;    // what failed
    explicit operator bool() const { return error != 0; }
};

// Makes every missing folder on the way to `dir`, each mode 0700.
Failure makePrivateDir(const QString& dir);

// Writes `bytes` to `temp` (created 0600, never through a link; a leftover of an
// earlier run is replaced), makes it reach the disk, renames it onto `target` and
// syncs the folder. On failure the target is as it was and `temp` is gone.
Failure writePrivateFile(const QString& target, const QString& temp, const QByteArray& bytes);

}  // namespace velan::files
