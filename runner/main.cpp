/*
 * Creates the Qt application and returns runDesktop's result as exit code.
 */
#include "desktop_run.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    return velan::host::runDesktop(app);
}
