#pragma once
// Pictures the user picks as a chat background. The host's file dialog picks
// one; it is copied whole into the program's own background folder (the only
// place backgrounds are read from), and the background names the copy, so the
// picture stays when the original is moved or deleted.

#include "velan/error.h"

#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

namespace velan {

// The file is no picture this program can draw; nothing was copied.
class UnreadablePicture : public Error {
public:
    using Error::Error;
};

// The picture could not be copied; its text follows "Couldn't use that picture: ".
class PictureNotCopied : public Error {
public:
    using Error::Error;
};

// Asks the host's file dialog for one picture: its path, or none when nothing
// was picked or there is no host to ask. A failure of the dialog is thrown.
QCoro::Task<std::optional<QString>> pickBackgroundPicture();

// Copies the picture at `source` into `folder` (made owner-only when missing) as
// `stem`, a dash, a random part and the picture's own ending, written whole or
// not at all. Gives the copy's path. Throws `UnreadablePicture` when the file
// cannot be read or decoded, `PictureNotCopied` when it cannot be written.
QString copyBackgroundPicture(const QString& source, const QString& stem, const QString& folder);

// The same on a worker thread, so a large picture never holds the window; its
// failures are thrown here as they would be there.
QCoro::Task<QString> copyBackgroundPictureAside(QString source, QString stem, QString folder);

// Whether `path` is a copy made for `stem` directly in `folder`.
bool isBackgroundCopy(const QString& path, const QString& stem, const QString& folder);

// Removes a copy made for `stem` (anything else is left alone); what fails is logged.
void dropBackgroundCopy(const QString& path, const QString& stem, const QString& folder);

}  // namespace velan
