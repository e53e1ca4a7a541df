// The program's call engine, opened from its own library beside the program on first use.

#include "call_engine.h"
#include "run_task.h"

#include <QCoreApplication>
#include <QDir>
#include <gtest/gtest.h>

using namespace velan;

namespace call_engine_test {

// Two connections of the opened engine agree on an audio call: the engine's threads and task queues
// work inside the library as they do in a program.
TEST(CallEngineLibrary, MakesAnEngineWhoseConnectionsNegotiate)
{
    const std::shared_ptr<rtc::Engine> engine = host::openCallEngine();
    ASSERT_TRUE(engine);
    const std::shared_ptr<rtc::Connection> caller = engine->connect({}, {});
    const std::shared_ptr<rtc::Connection> callee = engine->connect({}, {});
    ASSERT_TRUE(caller && callee);
    rtc::TransceiverInit init;
    init.direction = rtc::Direction::recvOnly;
    ASSERT_TRUE(caller->addTransceiver(rtc::MediaKind::audio, init));

    const QString offer = test::await(caller->createOffer());
    EXPECT_TRUE(offer.contains(QLatin1String("m=audio"))) << offer.toStdString();
    test::await(caller->setLocalDescription(QStringLiteral("offer"), offer));
    test::await(callee->setRemoteDescription(QStringLiteral("offer"), offer));
    const QString answer = test::await(callee->createAnswer());
    test::await(callee->setLocalDescription(QStringLiteral("answer"), answer));
    test::await(caller->setRemoteDescription(QStringLiteral("answer"), answer));
    EXPECT_EQ(caller->signalingState(), QStringLiteral("stable"));
    EXPECT_EQ(callee->signalingState(), QStringLiteral("stable"));
    caller->close();
    callee->close();
}

// A missing library, or one without the entry point, gives no engine and leaves the program running.
TEST(CallEngineLibrary, MissingOrForeignLibraryGivesNoEngine)
{
    const QString here = QCoreApplication::applicationDirPath();
    EXPECT_FALSE(host::openCallEngine(QDir(here).filePath(QStringLiteral("libvelan_no_such_engine.so"))));
    EXPECT_FALSE(host::openCallEngine(QDir(here).filePath(QStringLiteral("libvelan_channels.so"))));
}

// What the program offers is opened by App's first need and kept for the process.
TEST(CallEngineLibrary, ProgramOffersTheEngineOnFirstNeed)
{
    host::provideCallEngine();
    const std::shared_ptr<rtc::Engine> first = rtc::processEngine();
    ASSERT_TRUE(first);
    EXPECT_EQ(rtc::processEngine(), first);
    rtc::provideEngine({});
    EXPECT_FALSE(rtc::processEngine());
}

}  // namespace call_engine_test
