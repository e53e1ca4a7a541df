#include "engine_maker.h"
#include "main_window.h"
#include "program_icon.h"
#include "termination.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("velan-desktop"));
    QApplication::setApplicationDisplayName(QStringLiteral("Velan Zududaviv"));
    QApplication::setOrganizationName(QStringLiteral("velan"));
    // The desktop entry and the icon that the bundle tool installs carry the same name.
    QApplication::setDesktopFileName(QStringLiteral("velan-desktop"));
    QApplication::setWindowIcon(velan::host::programIcon());
    // Closing the last window ends the program.
    QApplication::setQuitOnLastWindowClosed(true);
    velan::host::quitOnTerminationSignals();
    // Calls run on the engine built into this program, made when the first call needs it.
    velan::rtc::provideEngine([] { return velan::rtc::makeEngine(); });

    velan::host::MainWindow window;
    window.show();
    return app.exec();
}
