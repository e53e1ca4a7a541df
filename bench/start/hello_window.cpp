// A Qt Widgets hello world, built like the program and shown at the program's window
// size: the floor of the first window and of resident memory.
#include "start_probe.h"

#include <QLabel>

int main(int argc, char** argv)
{
    velan::bench::ScreenFramesApplication app(argc, argv);
    QLabel label(QStringLiteral("Hello, world"));
    label.resize(1100, 720);
    label.show();
    velan::bench::StartProbe probe(app, [&label] { return QList<QWidget*>{&label}; });
    return app.exec();
}
