// Outside JSON (room packets, stored preferences) is read within its limits.

#include "voice/voice_json.h"

#include <QVariantMap>
#include <gtest/gtest.h>

using namespace velan;

namespace voice_json_test {

TEST(VoiceJson, ReadsWithinItsLimitsAndRefusesBeyondThem)
{
    const auto value = voice_json::read(R"({"t":"me","n":"Ada","m":false,"c":{"sdpMLineIndex":1,"x":1.5}})", 1000);
    ASSERT_TRUE(value);
    const QVariantMap map = value->toMap();
    EXPECT_EQ(map.value("n"), "Ada");
    EXPECT_EQ(map.value("m"), false);
    EXPECT_EQ(map.value("c").toMap().value("sdpMLineIndex").typeId(), QMetaType::LongLong);
    EXPECT_EQ(map.value("c").toMap().value("x").toDouble(), 1.5);

    // Nesting that would take the stack with it, nesting hidden in a text, size, and no JSON at all.
    EXPECT_FALSE(voice_json::read(QByteArray(200'000, '[') + QByteArray(200'000, ']'), 1 << 20));
    EXPECT_TRUE(voice_json::read(R"(["[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["])", 1000));
    EXPECT_FALSE(voice_json::read(R"({"n":"long enough"})", 10));
    EXPECT_FALSE(voice_json::read("{\"t\":", 1000));
}

}  // namespace voice_json_test
