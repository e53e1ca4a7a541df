/*
 * Sends values through encode and decode and expects them back equal, then checks that what the
 * codec cannot carry or parse ends in CodecError. The value tests share roundTrip; the malformed
 * ones start from a valid message that is cut short or extended, or hand over a few bytes built by
 * hand. The last test covers the two wrappers around values: a call with its method and arguments,
 * and an envelope that holds either a success or an error.
 */
#include "velan/codec.h"

#include <QPoint>
#include <gtest/gtest.h>
#include <cmath>
#include <limits>

using namespace velan;

namespace {

QVariant roundTrip(const QVariant& v)
{
    return codec::decode(codec::encode(v));
}

struct Case {
    const char* name;
    QVariant value;
};

}  // namespace

TEST(Codec, EveryTypeAndNestingRoundTrips)
{
    // The int 1 in here comes back as a qint64. The maps still compare equal because QVariant
    // compares numbers by value, so the type check in the loop covers the outermost value only.
    QVariantMap nested{{"list", QVariantList{1, "two", QVariantMap{{"deep", QVariantList{QVariant(), true}}}}},
                       {"bytes", QByteArray("\x00\x01\xff", 3)},
                       {"", QString()}};
    QString longText(70000, QChar(u'é'));
    const std::vector<Case> cases = {
        {"null", QVariant()},
        {"true", true},
        {"false", false},
        {"zero", QVariant::fromValue<qint64>(0)},
        {"negative", QVariant::fromValue<qint64>(-5)},
        {"int64 max", QVariant::fromValue<qint64>(std::numeric_limits<qint64>::max())},
        {"int64 min", QVariant::fromValue<qint64>(std::numeric_limits<qint64>::min())},
        {"double", 3.25},
        {"negative zero", -0.0},
        {"infinity", std::numeric_limits<double>::infinity()},
        {"empty text", QString("")},
        {"unicode text", QString::fromUtf8("héllo ✓ 😀")},
        {"text over 64 KiB", longText},
        {"empty bytes", QByteArray()},
        {"bytes with zeros", QByteArray("a\0b", 3)},
        {"empty list", QVariantList{}},
        {"empty map", QVariantMap{}},
        {"nested", nested},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QVariant back = roundTrip(c.value);
        EXPECT_EQ(back, c.value);
        // Equality alone would let an int pass for a qint64, so the type is compared as well. A
        // null QVariant has no type to compare, only its being invalid.
        if (c.value.isValid()) EXPECT_EQ(back.typeId(), c.value.typeId());
        else EXPECT_FALSE(back.isValid());
    }
}

TEST(Codec, NotANumberRoundTrips)
{
    // NaN is unequal even to itself, so it cannot stand in the table above, which checks by
    // equality.
    EXPECT_TRUE(std::isnan(roundTrip(std::nan("")).toDouble()));
}

TEST(Codec, OtherIntegerTypesArriveAsInt64)
{
    const QVariant back = roundTrip(QVariant(int(42)));
    EXPECT_EQ(back.typeId(), QMetaType::LongLong);
    EXPECT_EQ(back.toLongLong(), 42);
    EXPECT_EQ(roundTrip(QStringList{"a", "b"}), (QVariantList{"a", "b"}));
}

TEST(Codec, UnsupportedTypesAreRefused)
{
    EXPECT_THROW(codec::encode(QVariant(QPoint(1, 2))), CodecError);
    // isPlain looks inside containers: a QPoint two levels down makes the whole map not plain, and
    // the answer is false rather than an exception.
    EXPECT_FALSE(codec::isPlain(QVariantMap{{"x", QVariantList{QPoint(1, 2)}}}));
    EXPECT_TRUE(codec::isPlain(QVariantMap{{"x", QVariantList{1, "a"}}}));
}

TEST(Codec, MalformedBytesGiveAClearError)
{
    const QByteArray good = codec::encode(QVariantMap{{"key", QVariantList{1, 2, "three"}}});
    // Every truncation of a valid message is refused, never read past its end.
    for (int n = 0; n < good.size(); ++n) {
        // n starts at 0, so empty input is refused too; the full length is left out because that
        // message is valid.
        SCOPED_TRACE(n);
        EXPECT_THROW(codec::decode(good.left(n)), CodecError);
    }
    const std::vector<std::pair<const char*, QByteArray>> bad = {
        {"unknown type", QByteArray("\x63", 1)},
        {"extra bytes", good + QByteArray("\x00", 1)},
        {"huge list length", QByteArray("\x07\xff\xff\xff\xff\x7f", 6)},
        {"huge text length", QByteArray("\x05\xfe\xff\xff", 4)},
        {"huge map length", QByteArray("\x08\xff\x00\x00\x00\x10", 6)},
    };
    for (const auto& [name, bytes] : bad) {
        SCOPED_TRACE(name);
        try {
            codec::decode(bytes);
            ADD_FAILURE() << "accepted";
        } catch (const CodecError& e) {
            EXPECT_TRUE(e.text().startsWith("Malformed message")) << e.text().toStdString();
        }
    }
}

TEST(Codec, DeepNestingIsRefusedBothWays)
{
    QByteArray deep;
    for (int i = 0; i < 100000; ++i) deep.append(char(7)).append(char(1));
    deep.append(char(0));
    EXPECT_THROW(codec::decode(deep), CodecError);

    QVariant v = QVariantList{};
    // A hundred wraps around an empty list make 101 lists in one another, which encode must
    // refuse, while the four levels of the nested case above must pass.
    for (int i = 0; i < 100; ++i) v = QVariantList{v};
    EXPECT_THROW(codec::encode(v), CodecError);
}

TEST(Codec, CallsAndEnvelopesRoundTrip)
{
    QString method;
    QVariant args;
    codec::decodeCall(codec::encodeCall("keyRead", QVariantMap{{"account", "pairing-key"}}), &method, &args);
    EXPECT_EQ(method, "keyRead");
    EXPECT_EQ(args, (QVariantMap{{"account", "pairing-key"}}));

    auto ok = codec::decodeEnvelope(codec::encodeSuccess(QVariantList{1}));
    EXPECT_TRUE(ok.ok);
    EXPECT_EQ(ok.value, QVariantList{1});

    auto err = codec::decodeEnvelope(codec::encodeError("denied", "No access", QVariantMap{{"x", 1}}));
    EXPECT_FALSE(err.ok);
    EXPECT_EQ(err.code, "denied");
    EXPECT_EQ(err.message, "No access");
    EXPECT_EQ(err.details.toMap().value("x").toLongLong(), 1);

    // An encoded error is a normal result with ok false; only bytes that are no envelope or call
    // throw.
    EXPECT_THROW(codec::decodeEnvelope(QByteArray("\x02", 1)), CodecError);
    EXPECT_THROW(codec::decodeCall(QByteArray("\x03", 1), &method, &args), CodecError);
}
