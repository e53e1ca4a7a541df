#include "desktop/store/data_lock.h"

#include "velan/private_files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace velan {

namespace {

Q_LOGGING_CATEGORY(lcDataLock, "velan.desktop.lock")

QString lockError(const QString& what, int error)
{
    return QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(error)));
}

// Asks the holder to come forward and leaves; nothing waits for the answer.
void askForward(const QString& name)
{
    auto* socket = new QLocalSocket();
    QObject::connect(socket, &QLocalSocket::connected, socket, [socket] {
        socket->write("forward\n");
        socket->flush();
        socket->disconnectFromServer();
    });
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QLocalSocket::errorOccurred, socket, [socket](QLocalSocket::LocalSocketError error) {
        if (error != QLocalSocket::PeerClosedError)
            qCInfo(lcDataLock) << "the running program could not be asked to come forward:" << socket->errorString();
        socket->deleteLater();
    });
    socket->connectToServer(name);
}

}  // namespace

const QString DataFolderLock::lockFile = QStringLiteral("velan-desktop.lock");

QString DataFolderLock::serverName(const QString& dir)
{
    const QFileInfo info(dir);
    const QString path = info.exists() ? info.canonicalFilePath() : QDir::cleanPath(info.absoluteFilePath());
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(QFile::encodeName(path), QCryptographicHash::Sha256).toHex().left(16));
    // The user's own runtime folder where there is one; Qt's default folder is shared by all users.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir()) return runtime + QStringLiteral("/velan-desktop-") + hash;
    return QStringLiteral("velan-desktop-%1-%2").arg(::getuid()).arg(hash);
}

std::unique_ptr<DataFolderLock> DataFolderLock::take(const QString& dir)
{
    if (const files::Failure f = files::makePrivateDir(dir))
        throw Error(lockError(QStringLiteral("Couldn't make the folder %1").arg(f.path), f.error));
    const QString path = QDir(dir).filePath(lockFile);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw Error(lockError(QStringLiteral("Couldn't open %1").arg(path), errno));
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int error = errno;
        ::close(fd);
        if (error != EWOULDBLOCK) throw Error(lockError(QStringLiteral("Couldn't lock %1").arg(path), error));
        askForward(serverName(dir));
        throw AlreadyRunning();
    }
    std::unique_ptr<DataFolderLock> lock(new DataFolderLock(dir, fd));
    lock->listen();
    return lock;
}

DataFolderLock::DataFolderLock(QString dir, int fd) : m_dir(std::move(dir)), m_fd(fd) {}

DataFolderLock::~DataFolderLock()
{
    if (m_server) m_server->close();
    // Closing the file lets the lock go.
    if (m_fd >= 0) ::close(m_fd);
}

void DataFolderLock::listen()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString name = serverName(m_dir);
    bool listening = m_server->listen(name);
    if (!listening && m_server->serverError() == QAbstractSocket::AddressInUseError) {
        // Left by a run that ended without closing it: with the lock held, nobody else answers there.
        QLocalServer::removeServer(name);
        listening = m_server->listen(name);
    }
    if (!listening) {
        qCWarning(lcDataLock) << "a second start cannot ask this one to come forward:" << m_server->errorString();
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            socket->disconnectFromServer();
        }
        Q_EMIT forwardAsked();
    });
}

}  // namespace velan
