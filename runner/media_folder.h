#pragma once
// The per-process temporary media folder shared by videos and voice
// recordings: private to the user, one folder per running process.

#include <QByteArray>
#include <QString>
#include <optional>

namespace velan::host::media_folder {

// The user's private parent of every process's folder: "velan-messaging-video"
// in $XDG_RUNTIME_DIR, else "velan-messaging-video-<uid>" in the temporary folder.
QString parent();

// This process's folder inside the parent, named by its process id.
QString folder();

// The path of `name` in this process's folder, after making the folder (mode 0700);
// nothing when the folder cannot be made or is not safely the user's own.
std::optional<QString> place(const QString& name);

// Writes `bytes` to a new owner-only file `name` in this process's folder.
std::optional<QString> write(const QString& name, const QByteArray& bytes);

// Removes this process's folder and those of the user's processes that no longer run.
void sweep();

}  // namespace velan::host::media_folder
