#pragma once
// Where picture backgrounds may be read from. A background's path comes from
// the preferences, which the phone shares, so it is trusted only when it names
// a file in the program's own background folder (where a picked picture is
// copied); anything else draws as no picture at all.

#include <QByteArray>
#include <QImage>
#include <QString>
#include <optional>

namespace velan {

class BackgroundPictures {
public:
    // Larger files are not read.
    static constexpr qint64 maxFileBytes = 12 * 1024 * 1024;

    static BackgroundPictures& instance();

    // The program's own background folder; start-up sets it once. Empty: none.
    void setFolder(const QString& folder);
    const QString& folder() const { return m_folder; }
    // The path is absolute and names a file directly in the folder.
    bool allows(const QString& path) const;
    // The file's bytes, or none when the path is not allowed, names a symbolic
    // link or anything but a regular file, or the file is larger than
    // `maxFileBytes`. Why is logged, never shown.
    std::optional<QByteArray> read(const QString& path) const;
    // The same without asking whether the path is allowed (the caller did, on
    // the UI thread): safe on any thread.
    static std::optional<QByteArray> readFile(const QString& path);
    // The picture scaled to cover `cover` (device pixels) and cut to it, decoded
    // within the limits of pictures from outside; a null image when it cannot be.
    QImage picture(const QString& path, const QSize& cover) const;

private:
    QString m_folder;
};

}  // namespace velan
