#include "main_window.h"
#include "termination.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("velan-desktop"));
    QApplication::setApplicationDisplayName(QStringLiteral("Velan Zududaviv"));
    QApplication::setOrganizationName(QStringLiteral("velan"));
    QApplication::setDesktopFileName(QStringLiteral("velan-desktop"));
    // Closing the last window ends the program.
    QApplication::setQuitOnLastWindowClosed(true);
    velan::host::quitOnTerminationSignals();

    velan::host::MainWindow window;
    window.show();
    return app.exec();
}
