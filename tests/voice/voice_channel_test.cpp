// The channel record: the material derived from a seed (shared with the phone
// and the web join page), the group rule, the JSON form and the invite link.

#include "voice/voice_channel.h"
#include "voice/voice_kept.h"

#include <QVariantMap>
#include <gtest/gtest.h>
#include <limits>

using namespace velan;

namespace voice_channel_test {

// 64 lower-case hex digits, the form fromJson accepts. It contains letters, so the upper-case
// variant below really differs, and the other malformed seeds are cut or lengthened from it.
const QString knownSeed = QStringLiteral("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");

TEST(VoiceChannel, TheRoomMaterialOfAKnownSeed)
{
    // Worked out apart from this code, from the labels every app shares.
    const VoiceChannel c(knownSeed, QStringLiteral("Kitchen"));
    // Fixed values rather than a second run of the same derivation: a changed label would still
    // agree with itself, yet it would put this app in another room than the others.
    EXPECT_EQ(c.room(), QStringLiteral("08117c1c0162ddec5d0a6bb75a8b642e"));
    EXPECT_EQ(c.token(), QStringLiteral("c65f2fdcb712207b88983d7d3bde03ef74f49151d1abba850e5ac07ffe98ee5d"));
    EXPECT_EQ(c.key().toHex(), QByteArray("250f34098d88fcbae0e880962155bf5b7cdd234e4885cd4ddfdcb6bad3e49454"));
}

TEST(VoiceChannel, AGroupsChannelIsTheSameForEveryMember)
{
    const VoiceChannel a = VoiceChannel::ofGroup(QStringLiteral("group-1"), QStringLiteral("Climbing"));
    const VoiceChannel b = VoiceChannel::ofGroup(QStringLiteral("group-1"), QStringLiteral("Renamed"));
    const VoiceChannel other = VoiceChannel::ofGroup(QStringLiteral("group-2"), QStringLiteral("Climbing"));
    // The two names differ on purpose: the id alone decides the seed. The fixed value also catches
    // a change that would move both channels alike, which comparing them with each other cannot
    // show.
    EXPECT_EQ(a.seed(), QStringLiteral("a347334e8dad469dd7590c372ba926101c533d768dc7e461c8c099d2867d0a15"));
    EXPECT_EQ(a.seed(), b.seed());
    EXPECT_EQ(a.room(), b.room());
    EXPECT_EQ(a.token(), b.token());
    EXPECT_EQ(a.key(), b.key());
    EXPECT_NE(a.seed(), other.seed());
    EXPECT_NE(a.room(), other.room());
    EXPECT_NE(a.key(), other.key());
    EXPECT_EQ(a.group(), QStringLiteral("group-1"));
    EXPECT_FALSE(a.made());
}

TEST(VoiceChannel, AMadeChannelHasAFreshSeed)
{
    const VoiceChannel a = VoiceChannel::make(QStringLiteral("Mine"));
    const VoiceChannel b = VoiceChannel::make(QStringLiteral("Mine"));
    EXPECT_TRUE(VoiceChannel::isSeed(a.seed()));
    // The names are equal, so only fresh randomness can keep the seeds apart.
    EXPECT_NE(a.seed(), b.seed());
    EXPECT_TRUE(a.made());
    EXPECT_EQ(a.group(), std::nullopt);
}

// One stored entry and what should come of it. `made` counts only when `valid` is true, because
// the test returns early for a refused entry.
struct FromJsonCase {
    const char* name;
    QVariant value;
    bool valid;
    bool made;
};

class VoiceChannelFromJson : public ::testing::TestWithParam<FromJsonCase> {};

TEST_P(VoiceChannelFromJson, ReadsOnlyWellFormedEntries)
{
    const auto c = VoiceChannel::fromJson(GetParam().value);
    ASSERT_EQ(c.has_value(), GetParam().valid);
    if (!c) return;
    EXPECT_EQ(c->made(), GetParam().made);
    EXPECT_EQ(c->group(), std::nullopt);
}

// A wrong seed or name refuses the whole entry, while an odd "m" only loses its meaning: the
// integer 1 says made, but true and 2 are read as not made and the channel is kept. A "g" is
// ignored, so a stored entry cannot claim to belong to a group.
INSTANTIATE_TEST_SUITE_P(
    Cases, VoiceChannelFromJson,
    ::testing::Values(
        FromJsonCase{"plain", QVariantMap{{"s", knownSeed}, {"n", "A"}}, true, false},
        FromJsonCase{"madeHere", QVariantMap{{"s", knownSeed}, {"n", "A"}, {"m", qint64(1)}}, true, true},
        FromJsonCase{"madeAsTrueIsNot", QVariantMap{{"s", knownSeed}, {"n", "A"}, {"m", true}}, true, false},
        FromJsonCase{"madeAsTwoIsNot", QVariantMap{{"s", knownSeed}, {"n", "A"}, {"m", qint64(2)}}, true, false},
        FromJsonCase{"groupIsNotRead", QVariantMap{{"s", knownSeed}, {"n", "A"}, {"g", "x"}}, true, false},
        FromJsonCase{"seedOf63", QVariantMap{{"s", knownSeed.left(63)}, {"n", "A"}}, false, false},
        FromJsonCase{"seedOf65", QVariantMap{{"s", knownSeed + "0"}, {"n", "A"}}, false, false},
        FromJsonCase{"upperCaseSeed", QVariantMap{{"s", knownSeed.toUpper()}, {"n", "A"}}, false, false},
        FromJsonCase{"notHex", QVariantMap{{"s", QString(64, 'g')}, {"n", "A"}}, false, false},
        FromJsonCase{"nameNotText", QVariantMap{{"s", knownSeed}, {"n", qint64(3)}}, false, false},
        FromJsonCase{"noName", QVariantMap{{"s", knownSeed}}, false, false},
        FromJsonCase{"notAMap", QVariantList{knownSeed, "A"}, false, false}),
    [](const ::testing::TestParamInfo<FromJsonCase>& info) { return std::string(info.param.name); });

TEST(VoiceChannel, TheJsonFormSaysMadeOnlyWhenMade)
{
    // The dump is compared as text, so the order of the keys counts too, and "m" is left out
    // altogether instead of being written as 0.
    EXPECT_EQ(VoiceChannel(knownSeed, QStringLiteral("A")).toJson().dump(), std::string(R"({"s":")") +
                                                                               knownSeed.toStdString() + R"(","n":"A"})");
    EXPECT_EQ(VoiceChannel(knownSeed, QStringLiteral("A"), std::nullopt, true).toJson().dump(),
              std::string(R"({"s":")") + knownSeed.toStdString() + R"(","n":"A","m":1})");
}

TEST(VoiceChannel, TheInviteLinkCarriesSeedAndName)
{
    // The accent makes the name 5 bytes long in UTF-8, which base64 writes as 7 characters and one
    // of padding; a plain 4-letter name would not show whether bytes or characters are encoded.
    const VoiceChannel c(knownSeed, QStringLiteral("Café"));
    const QString link = c.link();
    EXPECT_TRUE(link.startsWith(QStringLiteral("https://")));
    EXPECT_TRUE(link.contains(QStringLiteral("/join/#") + knownSeed + QStringLiteral(".")));
    // base64url of the UTF-8 bytes, without "=".
    EXPECT_TRUE(link.endsWith(QStringLiteral(".Q2Fmw6k")));
}

// The voice area's kept preferences read back: what is whole is kept, a time past the range of times is
// its nearest end, and a value of another kind reads as nothing.
TEST(VoiceKept, StoredPreferencesReadBackWithinWhatTheyCanMean)
{
    // A bad entry costs only itself: "e" and "f" drop out and the rest stays. 12.7 loses its
    // fraction, and the two huge values need clamping because converting them straight to qint64
    // is undefined in C++.
    const auto seen = voice_kept::seen(R"({"a":1700000000000,"b":1e300,"c":-1e300,"d":12.7,"e":"x","f":null})");
    ASSERT_TRUE(seen);
    EXPECT_EQ(*seen, (QHash<QString, qint64>{{"a", 1'700'000'000'000},
                                             {"b", std::numeric_limits<qint64>::max()},
                                             {"c", std::numeric_limits<qint64>::min()},
                                             {"d", 12}}));

    // Swapping each 0 for an a keeps the length and the hex digits, which gives a second
    // well-formed seed.
    const QString other = QString(knownSeed).replace('0', 'a');
    const auto gone = voice_kept::gone(QStringLiteral(R"(["%1","nope","%2","%1",7])").arg(knownSeed, other).toUtf8());
    ASSERT_TRUE(gone);
    // The list read is known, "nope", other, known, 7. The text that is no seed and the number
    // drop out, and of the repeated seed the later place counts, so known comes after other.
    EXPECT_EQ(*gone, (QStringList{other, knownSeed}));

    const auto people = voice_kept::people(R"({"v":{"n1":0.5,"n2":"loud"},"m":["n3",4]})");
    ASSERT_TRUE(people);
    // "loud" is no number and the 4 in "m" is no text, so each is dropped without losing its
    // neighbours.
    EXPECT_EQ(people->volumes, (QHash<QString, double>{{"n1", 0.5}}));
    EXPECT_EQ(people->silenced, (QSet<QString>{"n3"}));

    // The wrong outer shape or broken JSON gives no value at all, which a caller can tell from a
    // value that is merely empty.
    EXPECT_FALSE(voice_kept::seen("[]"));
    EXPECT_FALSE(voice_kept::gone("{}"));
    EXPECT_FALSE(voice_kept::people("{"));
    EXPECT_FALSE(voice_kept::channels("{}"));
}

}  // namespace voice_channel_test
