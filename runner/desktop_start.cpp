#include "desktop_start.h"

#include "host_log.h"
#include "termination.h"
#include "velan/data_folder.h"
#include "velan/error.h"

#include <QApplication>
#include <QLocalSocket>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace velan::host {

namespace {

// Left to itself, the allocator raises its bounds with the largest block freed so far: after a few
// megabytes came and went, blocks that size are carved from the heaps, and what is freed at the top
// of a heap stays resident until twice that much lies there. A worker's heap then keeps the room of
// the pictures it decoded long after they went, and no trim gives a worker heap's top back. Fixed
// bounds instead: blocks are mapped apart only past the largest size the allocator ever takes into a
// heap by itself, so that the link's frames and pictures reuse heap room as before, and a heap's free
// top goes back once it passes `kHeapTopBytes`. A bound the user set holds.
void boundTheHeaps()
{
#ifdef __GLIBC__
    if (qEnvironmentVariableIsSet("MALLOC_MMAP_THRESHOLD_") || qEnvironmentVariableIsSet("MALLOC_TRIM_THRESHOLD_")
        || qEnvironmentVariable("GLIBC_TUNABLES").contains(QLatin1String("threshold")))
        return;
    mallopt(M_MMAP_THRESHOLD, kMappedBlockBytes);
    mallopt(M_TRIM_THRESHOLD, kHeapTopBytes);
#endif
}

}  // namespace

void setUpApplication()
{
    boundTheHeaps();
    // Patterns match short texts (a message, a row's snippet, a sender), which the interpreter reads
    // quickly enough. Compiled to machine code, the plugins' patterns that the first thread opened
    // meets would hold megabytes of writable and executable memory for the rest of the run. A
    // value the user set holds.
    if (!qEnvironmentVariableIsSet("QT_ENABLE_REGEXP_JIT")) qputenv("QT_ENABLE_REGEXP_JIT", "0");
    QApplication::setApplicationName(QStringLiteral("velan-desktop"));
    QApplication::setApplicationDisplayName(QStringLiteral("Velan Zududaviv"));
    QApplication::setOrganizationName(QStringLiteral("velan"));
    // The desktop entry and the icon that the bundle tool installs carry the same name.
    QApplication::setDesktopFileName(QStringLiteral("velan-desktop"));
    // Closing the last window ends the program.
    QApplication::setQuitOnLastWindowClosed(true);
    quitOnTerminationSignals();
}

namespace {

// Asks the running start to come forward; waits a little for the words to leave, never for an answer.
void askRunningForward(const QString& name)
{
    QLocalSocket socket;
    socket.connectToServer(name);
    if (socket.waitForConnected(2000)) {
        socket.write("forward\n");
        if (socket.waitForBytesWritten(2000)) {
            socket.disconnectFromServer();
            return;
        }
    }
    qCInfo(lcHostStart) << "the running program could not be asked to come forward:" << socket.errorString();
}

}  // namespace

bool handOverToRunning()
{
    const QString dir = data_folder::dirOf(qEnvironmentVariable("VELAN_DESK_DIR"));
    int fd = -1;
    try {
        fd = data_folder::lock(dir);
    } catch (const Error& e) {
        // App meets the same failure when it takes the folder, and shows it in the window.
        qCInfo(lcHostStart).noquote() << "the data folder was not taken before the window:" << e.text();
        return false;
    }
    if (fd >= 0) {
        data_folder::handOver(dir, fd);
        return false;
    }
    askRunningForward(data_folder::serverName(dir));
    qInfo().noquote() << "Velan Zududaviv is already running on this data folder.";
    return true;
}

}  // namespace velan::host
