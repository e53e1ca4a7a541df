/*
 * Gets a picture from the host's file dialog into a folder as a copy of its own, and later tells
 * such copies from other files and removes them. A pick gives a path, which the copy step reads,
 * checks by decoding and writes under a fresh name; that name is what the caller stores. The
 * checks run before the folder is touched, so a refused picture leaves nothing behind. The copy
 * itself blocks, and its awaitable form runs it on a pool thread and carries the path or the
 * exception back. The stem and folder given at copying must be given again at removal, because
 * they are how a copy is recognised.
 */
#include "chat/settings/background_copies.h"

#include "chat/background_pictures.h"
#include "chat/chat_log.h"
#include "core/host_messenger.h"
#include "core/net/net_crypto.h"
#include "core/plain.h"
#include "shell/ui/common/avatar.h"

#include "velan/app_entry.h"
#include "velan/future.h"
#include "velan/host_methods.h"
#include "velan/log_line.h"
#include "velan/method_channel.h"
#include "velan/outside_pictures.h"
#include "velan/own_pools.h"
#include "velan/private_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QMutex>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <cstring>

namespace velan {

namespace {

const QString kCopyUnreadable = QStringLiteral("That picture couldn't be read.");

// The ending a copy gets from what the bytes are, never from the picked name:
// one of the formats read from outside, or none.
QString copyEnding(const QByteArray& bytes)
{
    // With no known format the name comes out empty, which the caller refuses as unreadable. Only
    // JPEG is named apart, so that its copies end in "jpg".
    const OutsideFormat format = outsidePictureFormat(bytes);
    if (format == OutsideFormat::jpeg) return QStringLiteral("jpg");
    return QString::fromLatin1(outsideFormatName(format));
}

}  // namespace

QCoro::Task<std::optional<QString>> pickBackgroundPicture()
{
    BinaryMessenger* messenger = hostMessenger();
    if (!messenger) co_return std::nullopt;
    const MethodChannel channel(QString::fromLatin1(channel_names::kSystem), messenger);
    QVariant answer;
    try {
        auto asking = channel.invoke(QString::fromLatin1(system_methods::kPickPictures),
                                     QVariantMap{{QStringLiteral("most"), qint64(1)}});
        answer = co_await std::move(asking);
    } catch (const NotImplemented&) {
        logLine(lcChat(), QtInfoMsg, QStringLiteral("the host has no file dialog for pictures"));
        co_return std::nullopt;
    }
    // The answer comes from the host untyped, so its shape is checked step by step; a null, an
    // empty list or a first entry that is not text counts as nothing picked.
    if (!plain::isList(answer)) co_return std::nullopt;
    const QVariantList picked = answer.toList();
    if (picked.isEmpty() || !plain::isText(picked.first())) co_return std::nullopt;
    const QString path = picked.first().toString();
    if (path.isEmpty()) co_return std::nullopt;
    co_return path;
}

QString copyBackgroundPicture(const QString& source, const QString& stem, const QString& folder)
{
    if (folder.isEmpty()) throw PictureNotCopied(QStringLiteral("there is no folder to keep it in"));
    const QFileInfo info(source);
    if (!info.isFile()) throw UnreadablePicture(kCopyUnreadable);
    // Refused by its size before it is opened, so a huge file is not read into memory. The shift
    // by 20 turns bytes into MB for the message: 8388608 would read as 8.
    if (info.size() > BackgroundPictures::maxFileBytes)
        throw PictureNotCopied(QStringLiteral("it is larger than %1 MB").arg(BackgroundPictures::maxFileBytes >> 20));
    QFile file(source);
    if (!file.open(QIODevice::ReadOnly)) throw UnreadablePicture(kCopyUnreadable);
    // One byte more than allowed: a file that grew meanwhile is refused.
    const QByteArray bytes = file.read(BackgroundPictures::maxFileBytes + 1);
    if (file.error() != QFileDevice::NoError || bytes.isEmpty()) throw UnreadablePicture(kCopyUnreadable);
    if (bytes.size() > BackgroundPictures::maxFileBytes)
        throw PictureNotCopied(QStringLiteral("it is larger than %1 MB").arg(BackgroundPictures::maxFileBytes >> 20));
    const QString ending = copyEnding(bytes);
    // A known format is not enough, since a cut-off file can still start correctly. The small 16
    // by 16 decode only proves that the bytes can be drawn; what gets written is the original
    // bytes.
    if (ending.isEmpty() || decodePicture(bytes, QSize(16, 16)).isNull()) throw UnreadablePicture(kCopyUnreadable);

    // Made absolute and clean so that one folder has one spelling, both in the swept set below and
    // in the comparison in isBackgroundCopy.
    const QString dir = QDir::cleanPath(QDir(folder).absolutePath());
    if (const files::Failure made = files::makePrivateDir(dir))
        throw PictureNotCopied(QString::fromLocal8Bit(std::strerror(made.error)));
    // Pictures of the user's own are for the user alone, even in a folder made before.
    const QFileInfo made(dir);
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                      QFile::WriteOther | QFile::ExeOther;
    // A linked folder is left as it is, because the change would land on the link's target. A
    // failure here is logged and the copy goes on.
    if (!made.isSymLink() && (made.permissions() & others) &&
        !QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser |
                                        QFile::WriteUser | QFile::ExeUser))
        qCWarning(lcChat) << "The background folder could not be made the user's alone";
    // The half-written copies of ended runs go before the first copy of this one.
    static QMutex sweeping;
    static QSet<QString> swept;
    {
        // Copies can run on several pool threads at once. The lock is held through the sweep, so a
        // second copy into the same folder waits and cannot have its own half-written file swept
        // away.
        const QMutexLocker held(&sweeping);
        if (!swept.contains(dir)) {
            swept.insert(dir);
            files::sweepLeftovers(dir);
        }
    }
    // Six random bytes make twelve hex digits, as in "t12-0a1b2c3d4e5f.jpg". A new name for each
    // copy means a replaced picture can be removed without touching the one just made.
    const QString target =
        QDir(dir).filePath(stem + QLatin1Char('-') + NetCrypto::hex(NetCrypto::randomBytes(6)) + QLatin1Char('.') + ending);
    if (const files::Failure written = files::writePrivateFile(target, bytes))
        throw PictureNotCopied(QString::fromLocal8Bit(std::strerror(written.error)));
    return target;
}

namespace background_copies_parts {

// What the worker hands back: the path, or the exception that stopped it, in which case the path
// is empty.
struct CopyResult {
    QString path;
    std::exception_ptr failure;
};

}  // namespace background_copies_parts

// The arguments are taken by value because the coroutine outlives the call that started it.
QCoro::Task<QString> copyBackgroundPictureAside(QString source, QString stem, QString folder)
{
    using background_copies_parts::CopyResult;
    Completer<CopyResult> done;
    // Owned by the application and not by a page, so the result still arrives when the page has
    // closed. A child must live in its parent's thread, so the call belongs on the application's
    // thread.
    auto* watcher = new QFutureWatcher<CopyResult>(QCoreApplication::instance());
    // Connected before the future is set, or a very quick copy could finish unheard.
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, done]() mutable {
        done.complete(watcher->result());
        watcher->deleteLater();
    });
    watcher->setFuture(QtConcurrent::run(&ownPool(OwnPool::media), [source, stem, folder] {
        CopyResult out;
        try {
            out.path = copyBackgroundPicture(source, stem, folder);
        } catch (...) {
            // Kept as a value because QtConcurrent passes on only QException types intact; others
            // would lose their type, and callers tell UnreadablePicture from the rest.
            out.failure = std::current_exception();
        }
        return out;
    }));
    const Future<CopyResult> copied = done.future();
    const CopyResult result = co_await copied;
    if (result.failure) std::rethrow_exception(result.failure);
    co_return QString(result.path);
}

bool isBackgroundCopy(const QString& path, const QString& stem, const QString& folder)
{
    // Relative paths are refused, since their meaning would depend on the working directory.
    if (path.isEmpty() || folder.isEmpty() || !QDir::isAbsolutePath(path)) return false;
    // Cleaning first resolves "..", so a path that climbs out of the folder does not match it. The
    // dash after the stem keeps "t1" from claiming "t12-0a1b2c3d4e5f.jpg".
    const QFileInfo info(QDir::cleanPath(path));
    return info.path() == QDir::cleanPath(QDir(folder).absolutePath()) &&
           info.fileName().startsWith(stem + QLatin1Char('-'));
}

void dropBackgroundCopy(const QString& path, const QString& stem, const QString& folder)
{
    if (!isBackgroundCopy(path, stem, folder)) return;
    QFile copy(QDir::cleanPath(path));
    // A copy that is already gone is no failure and logs nothing.
    if (copy.exists() && !copy.remove())
        qCWarning(lcChat) << "A background picture no longer worn could not be removed:" << copy.errorString();
}

}  // namespace velan
