#include "desktop_start.h"

#include "termination.h"

#include <QApplication>

namespace velan::host {

void setUpApplication()
{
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
