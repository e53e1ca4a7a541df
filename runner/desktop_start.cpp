#include "desktop_start.h"

#include "termination.h"

#include <QApplication>

namespace velan::host {

void setUpApplication()
{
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

}  // namespace velan::host
