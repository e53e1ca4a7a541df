// A Qt Widgets hello world, built like the program and shown at the program's window
// size: the floor of the first window and of resident memory.
#include "start_probe.h"

#include <QLabel>

int main(int argc, char** argv)
{
    velan::bench::ScreenFramesApplication app(argc, argv);
    velan::bench::StartProbe probe(app);
    QLabel label(QStringLiteral("Hello, world"));
    label.resize(1100, 720);
    label.show();
    return app.exec();
}
