// The program's own start, as runner/main.cpp makes it, with the probe beside it.
#include "start_probe.h"

#include "desktop_start.h"
#include "main_window.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    velan::bench::StartProbe probe;
    velan::host::setUpApplication();
    velan::host::MainWindow window;
    window.show();
    return app.exec();
}
