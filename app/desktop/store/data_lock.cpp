#include "desktop/store/data_lock.h"

#include "velan/data_folder.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <unistd.h>

namespace velan {

namespace {

Q_LOGGING_CATEGORY(lcDataLock, "velan.desktop.lock")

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

QString DataFolderLock::serverName(const QString& dir)
{
    return data_folder::serverName(dir);
}

std::unique_ptr<DataFolderLock> DataFolderLock::take(const QString& dir)
{
    // The host took the folder before it built the window; otherwise it is taken here.
    int fd = data_folder::takeHanded(dir);
    if (fd < 0) fd = data_folder::lock(dir);
    if (fd < 0) {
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
