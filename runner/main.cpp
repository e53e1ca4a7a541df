#include "desktop_start.h"
#include "engine_maker.h"
#include "main_window.h"

#include <QApplication>
#include <QLoggingCategory>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The areas' debug lines (expected failures, such as a phone that is away) only when QT_LOGGING_RULES asks.
    QLoggingCategory::setFilterRules(QStringLiteral("velan.*.debug=false\nverrin.*.debug=false"));
    velan::host::setUpApplication();
    // Calls run on the engine built into this program, made when the first call needs it.
    velan::rtc::provideEngine([] { return velan::rtc::makeEngine(); });

    velan::host::MainWindow window;
    window.show();
    return app.exec();
}
