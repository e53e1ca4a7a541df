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
    return RUN_ALL_TESTS();
}
