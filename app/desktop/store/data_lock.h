#pragma once
// The running program's hold on its data folder: a lock on a file inside it,
// held while the program runs, and a local server named after the folder. A
// second start on the same folder finds the lock taken, asks the first one
// through that server to bring its window forward, and goes no further.

#include "velan/data_folder.h"
#include "velan/error.h"

#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;

namespace velan {

// Another process runs on the data folder.
class AlreadyRunning : public Error {
public:
    AlreadyRunning() : Error(QStringLiteral("Velan Zududaviv is already running.")) {}
};

class DataFolderLock : public QObject {
    Q_OBJECT
public:
    static constexpr QLatin1String lockFile = data_folder::lockFile;

    // Takes the folder, making it owner-only when missing, or keeps the lock the host took on it before
    // the window was built (`data_folder::handOver`). Throws AlreadyRunning, having
    // asked the holder to come forward, when another process holds it, and Error when the
    // folder or its lock file cannot be made.
    static std::unique_ptr<DataFolderLock> take(const QString& dir);
    ~DataFolderLock() override;

    // The local server's name for a folder: the same for every spelling of its path.
    static QString serverName(const QString& dir);
    const QString& dir() const { return m_dir; }

Q_SIGNALS:
    // A second start asked this one to bring its window forward.
    void forwardAsked();

private:
    DataFolderLock(QString dir, int fd);
    void listen();

    QString m_dir;
    int m_fd = -1;
    QLocalServer* m_server = nullptr;
};

}  // namespace velan
