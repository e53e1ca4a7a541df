#include "desktop_start.h"
#include "engine_maker.h"
#include "main_window.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    velan::host::setUpApplication();
    // Calls run on the engine built into this program, made when the first call needs it.
    velan::rtc::provideEngine([] { return velan::rtc::makeEngine(); });

    velan::host::MainWindow window;
    window.show();
    return app.exec();
}
