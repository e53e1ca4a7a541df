// The program's start chooses how patterns are matched: read by the interpreter, so that the
// patterns a first thread meets leave no writable and executable memory behind for the rest of
// the run; a choice the user made in the environment holds.

#include "desktop_start.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

// Kilobytes of the process's mappings that are both writable and executable.
qint64 writableCodeKb()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) return -1;
    qint64 kb = 0;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 2 || !fields[1].contains('w') || !fields[1].contains('x')) continue;
        const QList<QByteArray> range = fields[0].split('-');
        if (range.size() == 2) kb += (range[1].toULongLong(nullptr, 16) - range[0].toULongLong(nullptr, 16)) / 1024;
    }
    return kb;
}

// A pattern of the plugins' kind: many words, any one of which classifies a text.
QRegularExpression manyWords()
{
    QStringList words;
    for (int i = 0; i < 400; ++i)
        words.append(QStringLiteral("word%1\\s+(?:today|tomorrow|at \\d{1,2}(?::\\d\\d)?)").arg(i));
    return QRegularExpression(QStringLiteral("\\b(?:") + words.join(u'|') + QStringLiteral(")\\b"),
                              QRegularExpression::CaseInsensitiveOption
                                  | QRegularExpression::UseUnicodePropertiesOption);
}

// Runs in a process of its own: the first pattern a process compiles decides for all the others,
// and the start names the application and takes the termination signals.
[[noreturn]] void startThenMatch()
{
    velan::host::setUpApplication();
    const qint64 before = writableCodeKb();
    const QRegularExpression pattern = manyWords();
    const bool found = pattern.match(QStringLiteral("See you WORD399 at 6, bring the tickets")).hasMatch();
    const qint64 after = writableCodeKb();
    std::exit(found && before >= 0 && after == before ? 0 : 1);
}

TEST(PatternMemory, APatternMatchedAfterStartLeavesNoWritableExecutableMemory)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    qunsetenv("QT_ENABLE_REGEXP_JIT");
    EXPECT_EXIT(startThenMatch(), ::testing::ExitedWithCode(0), "");
}

// Also in a process of its own: the start names the application and takes the termination signals.
[[noreturn]] void startWithTheUsersChoice()
{
    qputenv("QT_ENABLE_REGEXP_JIT", "1");
    velan::host::setUpApplication();
    std::exit(qgetenv("QT_ENABLE_REGEXP_JIT") == "1" ? 0 : 1);
}

TEST(PatternMemory, TheUsersOwnChoiceOfCompiledPatternsHolds)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(startWithTheUsersChoice(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
