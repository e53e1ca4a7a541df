// The main of every test program: an offscreen Qt application around GoogleTest.

#include <QApplication>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <gmock/gmock.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Tests never touch the user's own folders.
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    // As in the program: the areas' debug lines only when QT_LOGGING_RULES asks.
    QLoggingCategory::setFilterRules(QStringLiteral("velan.*.debug=false\nverrin.*.debug=false"));
    ::testing::InitGoogleMock(&argc, argv);
    const int failed = RUN_ALL_TESTS();
    // What is still posted is delivered, and what waits to be deleted deleted, while the application
    // lives: a queued call can hold the last reference to a media pipeline, and freeing that while Qt
    // tears its event queue down deadlocks the exit.
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return failed;
}
