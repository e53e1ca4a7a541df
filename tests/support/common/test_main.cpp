// The main of every test program: an offscreen Qt application around GoogleTest.

#include <QApplication>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QThreadPool>
#include <cstdio>
#include <gmock/gmock.h>
#include <utility>

#ifdef VELAN_ASAN_OPTIONS
// The sanitizers' build: the options and suppressions of tests/sanitizers/, read by the sanitizers
// before main, and handed on to every program a test starts.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options()
{
    return VELAN_ASAN_OPTIONS;
}
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_options()
{
    return VELAN_LSAN_OPTIONS;
}
extern "C" __attribute__((visibility("default"), used)) const char* __ubsan_default_options()
{
    return VELAN_UBSAN_OPTIONS;
}
#endif

int main(int argc, char** argv)
{
#ifdef VELAN_ASAN_OPTIONS
    for (const auto& [name, value] :
         {std::pair{"ASAN_OPTIONS", VELAN_ASAN_OPTIONS}, std::pair{"LSAN_OPTIONS", VELAN_LSAN_OPTIONS},
          std::pair{"UBSAN_OPTIONS", VELAN_UBSAN_OPTIONS}}) {
        // Options already in the environment come after the build's, as they do in this program.
        const QByteArray given = qgetenv(name);
        qputenv(name, given.isEmpty() ? QByteArray(value) : QByteArray(value) + ':' + given);
    }
#endif
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Tests never touch the user's own folders.
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    // As in the program: the areas' debug lines only when QT_LOGGING_RULES asks.
    QLoggingCategory::setFilterRules(QStringLiteral("velan.*.debug=false\nverrin.*.debug=false"));
    ::testing::InitGoogleMock(&argc, argv);
    int failed = RUN_ALL_TESTS();
    // A filter that selects nothing is a mistake in whatever ran the program (a misspelt case, a list
    // built wrongly): it would otherwise pass having checked nothing.
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    if (!GTEST_FLAG_GET(list_tests) && unit.test_to_run_count() == 0) {
        std::fprintf(stderr, "No test matches the filter '%s': nothing was run.\n",
                     GTEST_FLAG_GET(filter).c_str());
        failed = 1;
    }
    // Work still on the pool (a picture being decoded) ends and hands its result over while the
    // application lives, so what waits for it is not left behind unfinished.
    QThreadPool::globalInstance()->waitForDone(30000);
    // And so does work on the program's own pools, which the application object owns.
    for (QThreadPool* pool : app.findChildren<QThreadPool*>(Qt::FindDirectChildrenOnly)) pool->waitForDone(30000);
    // What is still posted is delivered, and what waits to be deleted deleted, while the application
    // lives: a queued call can hold the last reference to a media pipeline, and freeing that while Qt
    // tears its event queue down deadlocks the exit. A failure handed to a chain of waiting coroutines
    // resumes them one hop a round, each hop posting the next, so the rounds go on while hops remain.
    for (int round = 0; round < 64; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return failed;
}
