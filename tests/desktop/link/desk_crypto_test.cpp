// The link's cryptography against answers computed apart (vectors/make_link_vectors.py).

#include "desktop/link/desk_crypto.h"
#include "desktop/link/link_labels.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace velan;

namespace {

const QJsonObject& vectors()
{
    // Loaded once, at the first use. A missing resource or broken JSON gives an empty object and
    // no error, which is why the first test asserts that it is not empty.
    static const QJsonObject v = [] {
        QFile f(QStringLiteral(":/link/vectors/link_vectors.json"));
        if (!f.open(QIODevice::ReadOnly)) return QJsonObject();
        return QJsonDocument::fromJson(f.readAll()).object();
    }();
    return v;
}

QByteArray bytes(const QJsonValue& v)
{
    // A value that is missing or not a string becomes an empty array, and fromHex skips characters
    // that are no hex digits, so a mistake in the vectors shows up later, as a mismatch.
    return QByteArray::fromHex(v.toString().toLatin1());
}

std::string text(const QJsonValue& v)
{
    return v.toString().toStdString();
}

DeskKeyPair keyPair(const char* name)
{
    auto pair = DeskKeyPair::fromPrivate(bytes(vectors()["keys"][name]["private"]));
    // ASSERT_* cannot be used in a function that returns a value, so a bad key is reported here
    // and the test goes on with an empty pair.
    EXPECT_TRUE(pair.has_value()) << name;
    return pair.value_or(DeskKeyPair{});
}

QByteArray publicKey(const char* name)
{
    return bytes(vectors()["keys"][name]["public"]);
}

}  // namespace

TEST(DeskCryptoVectors, AreLoadedAndMadeWithOurLabels)
{
    ASSERT_FALSE(vectors().isEmpty());
    const QJsonObject labels = vectors()["labels"].toObject();
    using namespace link_labels;
    const std::pair<const char*, std::string_view> ours[] = {
        {"deriveLabelPrefix", deriveLabelPrefix}, {"pairingSalt", pairingSalt}, {"pairKeyInfo", pairKeyInfo},
        {"toPhoneLabel", toPhoneLabel},           {"toComputerLabel", toComputerLabel},
        {"sessionAad", sessionAad},               {"restAad", restAad},
        {"idLabel", idLabel},                     {"codeLabel", codeLabel},
        {"relayTokenLabel", relayTokenLabel},     {"relayChannelLabel", relayChannelLabel},
        {"cacheLabel", cacheLabel}};
    // The sizes catch a label that exists in the vectors but not in this table. The loop catches
    // the opposite, as a name missing from the vectors reads as an empty text.
    EXPECT_EQ(labels.size(), qsizetype(std::size(ours)));
    for (const auto& [name, value] : ours) EXPECT_EQ(text(labels[name]), std::string(value)) << name;
}

TEST(DeskCryptoVectors, HmacHkdfDeriveAndFromSecret)
{
    // A loop over an absent array would run no rounds and pass, so the number of cases is pinned
    // before it.
    ASSERT_EQ(vectors()["hmac"].toArray().size(), 3);
    ASSERT_EQ(vectors()["derive"].toArray().size(), 6);
    for (const QJsonValue& c : vectors()["hmac"].toArray())
        EXPECT_EQ(DeskCrypto::hmac(bytes(c["key"]), bytes(c["data"])).toHex(), bytes(c["out"]).toHex());
    for (const QJsonValue& c : vectors()["hkdf"].toArray())
        EXPECT_EQ(DeskCrypto::hkdf(bytes(c["salt"]), bytes(c["ikm"]), text(c["info"])).toHex(), bytes(c["out"]).toHex());
    for (const QJsonValue& c : vectors()["derive"].toArray())
        EXPECT_EQ(DeskCrypto::derive(bytes(c["key"]), text(c["label"])).toHex(), bytes(c["out"]).toHex())
            << text(c["label"]);
    for (const QJsonValue& c : vectors()["fromSecret"].toArray())
        EXPECT_EQ(DeskCrypto::fromSecret(bytes(c["secret"]), text(c["label"])).toHex(), bytes(c["out"]).toHex())
            << text(c["label"]);
}

TEST(DeskCryptoVectors, KeyPairsAndThePairKeyFromBothSides)
{
    // The public half is computed from the private one alone, which shows that the two halves in
    // the vectors belong together before other tests mix them.
    for (const char* name : {"deskPairing", "phonePairing", "deskEphemeral", "phoneEphemeral"})
        EXPECT_EQ(keyPair(name).publicKey.toHex(), publicKey(name).toHex()) << name;

    const QByteArray secret = bytes(vectors()["secret"]);
    // Each side combines its own private key with the other's public key. The vector pins the
    // exact derivation, and the comparison of the two results pins that neither side's point of
    // view gets into it.
    const auto desk = DeskCrypto::pairKey(keyPair("deskPairing"), publicKey("phonePairing"), secret);
    const auto phone = DeskCrypto::pairKey(keyPair("phonePairing"), publicKey("deskPairing"), secret);
    ASSERT_TRUE(desk && phone);
    EXPECT_EQ(desk->toHex(), bytes(vectors()["pairKey"]).toHex());
    EXPECT_EQ(*phone, *desk);
}

// k and n−k share their x coordinate, so their keys differ only in the first byte: 0x02 goes first.
TEST(DeskCryptoVectors, KeysDifferingOnlyInTheirFirstByteAreOrdered)
{
    const QJsonObject m = vectors()["mirrorPair"].toObject();
    const auto a = DeskKeyPair::fromPrivate(bytes(m["a"]));
    const auto b = DeskKeyPair::fromPrivate(bytes(m["b"]));
    ASSERT_TRUE(a && b);
    // Checks the premise of the test: with the 32 bytes of x equal, an ordering that compared x
    // alone would have nothing to decide by.
    ASSERT_EQ(a->publicKey.mid(1), b->publicKey.mid(1));
    const QByteArray secret = bytes(vectors()["secret"]);
    // A refusal turns into an empty text here and fails against the vector, where reading an empty
    // optional would be undefined behaviour.
    EXPECT_EQ(DeskCrypto::pairKey(*a, b->publicKey, secret).value_or("").toHex(), bytes(m["pairKey"]).toHex());
    EXPECT_EQ(DeskCrypto::pairKey(*b, a->publicKey, secret).value_or("").toHex(), bytes(m["pairKey"]).toHex());
}

TEST(DeskCryptoVectors, CodeIdsTokensAndChannels)
{
    const QByteArray pk = bytes(vectors()["pairKey"]);
    const QByteArray secret = bytes(vectors()["secret"]);
    const QJsonObject v = vectors()["values"].toObject();
    // Some of these values come from the pair key and the others, those named after the pairing,
    // from the secret. Mixing up the two inputs would therefore fail here even though both are
    // plain byte arrays.
    EXPECT_EQ(DeskCrypto::code(pk), v["code"].toString());
    EXPECT_EQ(DeskCrypto::id(pk), v["id"].toString());
    EXPECT_EQ(DeskCrypto::pairingId(secret), v["pairingId"].toString());
    EXPECT_EQ(DeskCrypto::relayToken(pk), v["relayToken"].toString());
    EXPECT_EQ(DeskCrypto::pairingToken(secret), v["pairingToken"].toString());
    EXPECT_EQ(DeskCrypto::relayChannel(pk), v["relayChannel"].toString());
    EXPECT_EQ(DeskCrypto::pairingChannel(secret), v["pairingChannel"].toString());
    // CallsFixture::ownCache() derives its key with the same call and label, so this vector also
    // pins the key under which the tests open the cache.
    EXPECT_EQ(DeskCrypto::derive(pk, link_labels::cacheLabel).toHex(), bytes(v["cacheKey"]).toHex());
    EXPECT_EQ(DeskCrypto::id(pk).size(), 16);
    EXPECT_EQ(DeskCrypto::relayToken(pk).size(), 64);
    EXPECT_EQ(DeskCrypto::relayChannel(pk).size(), 32);
}

TEST(DeskCryptoVectors, CodesAlwaysHaveSixDigits)
{
    const QJsonArray codes = vectors()["codes"].toArray();
    ASSERT_GE(codes.size(), 3);
    // These two vectors were picked for their leading zeros. A code written as a plain number
    // would lose them: 000123 would come out as 123.
    EXPECT_TRUE(codes[1]["code"].toString().startsWith(QLatin1Char('0')));
    EXPECT_TRUE(codes[2]["code"].toString().startsWith(QLatin1String("000")));
    for (const QJsonValue& c : codes) EXPECT_EQ(DeskCrypto::code(bytes(c["pairKey"])), c["code"].toString());
}

TEST(DeskCryptoVectors, SessionKeysAndSealedFrames)
{
    const QJsonObject s = vectors()["session"].toObject();
    // The nonces are passed as computer first, phone second, whichever side is computing. Both are
    // byte arrays, so swapping them would still compile and give other keys.
    const auto desk = DeskCrypto::sessionKeys(bytes(s["pairKey"]), bytes(s["deskNonce"]), bytes(s["phoneNonce"]),
                                              keyPair("deskEphemeral"), publicKey("phoneEphemeral"));
    ASSERT_TRUE(desk);
    EXPECT_EQ(desk->d2p.toHex(), bytes(s["d2p"]).toHex());
    EXPECT_EQ(desk->p2d.toHex(), bytes(s["p2d"]).toHex());
    // The phone computes the same pair, its own ephemeral key against the computer's, nonces in the same order.
    const auto phone = DeskCrypto::sessionKeys(bytes(s["pairKey"]), bytes(s["deskNonce"]), bytes(s["phoneNonce"]),
                                               keyPair("phoneEphemeral"), publicKey("deskEphemeral"));
    ASSERT_TRUE(phone);
    EXPECT_EQ(phone->d2p, desk->d2p);

    // The first key is for sending and the second for receiving, followed by the two counters in
    // the same order. The phone's channel is thus the computer's with its keys swapped.
    DeskChannel computer{desk->d2p, desk->p2d, 0, 0};
    DeskChannel fromPhone{desk->p2d, desk->d2p, 0, 0};
    ASSERT_EQ(vectors()["frames"].toArray().size(), 4);
    for (const QJsonValue& f : vectors()["frames"].toArray()) {
        const QString plain = f["text"].toString();
        const QByteArray sealed = bytes(f["sealed"]);
        if (f["key"].toString() == QLatin1String("d2p")) {
            // The counter is not an argument of seal() or open(); it moves by one with each frame
            // that succeeds. The vectors must therefore list the frames of each direction in
            // order, and this assertion tells a wrong order from a wrong cipher.
            ASSERT_EQ(computer.sendCounter, quint64(f["counter"].toInt()));
            EXPECT_EQ(computer.seal(plain).toHex(), sealed.toHex());
        } else {
            ASSERT_EQ(computer.receiveCounter, quint64(f["counter"].toInt()));
            EXPECT_EQ(computer.open(sealed), std::optional<QString>(plain));
            // The phone's send counter keeps step with the computer's receive counter, as both
            // move once for each frame of this direction, so the sealed bytes can be compared
            // exactly.
            EXPECT_EQ(fromPhone.seal(plain), sealed);
        }
    }
}

TEST(DeskCryptoVectors, DataSealedAtRest)
{
    const QJsonObject r = vectors()["atRest"].toObject();
    const QByteArray key = bytes(r["key"]);
    // Opening is checked against the vector and sealing is not, since sealing draws a fresh nonce
    // and cannot repeat a given blob.
    EXPECT_EQ(DeskCrypto::openAtRest(key, bytes(r["blob"])), std::optional<QByteArray>(bytes(r["plain"])));
    const QByteArray empty = bytes(r["emptyBlob"]);
    // 28 bytes are what a blob adds to its text: 12 of nonce and 16 of tag.
    ASSERT_EQ(empty.size(), 28);
    // An empty text is a success holding an empty array, which is different from the empty
    // optional of a refusal.
    EXPECT_EQ(DeskCrypto::openAtRest(key, empty), std::optional<QByteArray>(QByteArray()));
}

TEST(DeskCryptoVectors, Offers)
{
    ASSERT_EQ(vectors()["offers"].toArray().size(), 3);
    for (const QJsonValue& o : vectors()["offers"].toArray()) {
        // The braces fill the offer by position. Its last three fields are all texts, so swapping
        // them in the struct would still compile and would show up in this comparison.
        const DeskOffer offer{bytes(o["k"]), bytes(o["s"]), o["n"].toString(), o["m"].toString(), o["r"].toString()};
        EXPECT_EQ(offer.text(), o["text"].toString());
        EXPECT_EQ(offer.link(), o["link"].toString());
        EXPECT_FALSE(offer.text().contains(QLatin1Char('=')));
    }
}

TEST(DeskChannel, RefusesRepeatedReorderedAndAlteredFrames)
{
    const QByteArray key = QByteArray(32, 'k');
    // A channel for one direction: no receive key here and no send key in the receiver below.
    DeskChannel sender{key, {}, 0, 0};
    const QByteArray first = sender.seal(QStringLiteral("first"));
    const QByteArray second = sender.seal(QStringLiteral("second"));
    EXPECT_EQ(sender.sendCounter, 2u);

    DeskChannel receiver{{}, key, 0, 0};
    EXPECT_FALSE(receiver.open(second));  // counter 1 while 0 is expected
    // A refused frame must leave the counter where it was. If it moved, one stray frame would make
    // the receiver refuse the right ones that follow.
    EXPECT_EQ(receiver.receiveCounter, 0u);
    QByteArray altered = first;
    altered[2] = char(altered[2] ^ 1);
    EXPECT_FALSE(receiver.open(altered));
    // 15 bytes are fewer than the 16 of the tag alone, so the length has to be checked before
    // anything is split off.
    EXPECT_FALSE(receiver.open(first.left(15)));
    EXPECT_EQ(receiver.receiveCounter, 0u);
    EXPECT_EQ(receiver.open(first), std::optional<QString>(QStringLiteral("first")));
    // The counter is now 1, and bytes sealed under counter 0 no longer authenticate, so a repeat
    // fails without any list of frames already seen.
    EXPECT_FALSE(receiver.open(first));  // the same frame again
    EXPECT_EQ(receiver.open(second), std::optional<QString>(QStringLiteral("second")));
    EXPECT_EQ(receiver.receiveCounter, 2u);
}

TEST(DeskChannel, RefusesAuthenticTextThatIsNoUtf8)
{
    const QJsonObject s = vectors()["session"].toObject();
    DeskChannel computer{bytes(s["d2p"]), bytes(s["p2d"]), 0, 0};
    const QByteArray sealed = bytes(vectors()["notUtf8Frame"]["sealed"]);
    // Nine bytes of text and the 16 of the tag.
    ASSERT_EQ(sealed.size(), 9 + 16);
    EXPECT_FALSE(computer.open(sealed));
    // The counter stays even though the tag was right: a frame counts as received once its text
    // has been decoded too.
    EXPECT_EQ(computer.receiveCounter, 0u);
}

TEST(DeskCrypto, SealsAtRestWithAFreshNonceAndRefusesBadBlobs)
{
    const QByteArray key = DeskCrypto::randomBytes(32);
    const QByteArray plain("kept on disk");
    const QByteArray a = DeskCrypto::sealAtRest(key, plain);
    const QByteArray b = DeskCrypto::sealAtRest(key, plain);
    EXPECT_EQ(a.size(), plain.size() + 28);
    // The nonce takes up the first 12 bytes. Key and text are the same in both calls, so it is the
    // one thing that can make the blobs differ.
    EXPECT_NE(a.left(12), b.left(12));
    EXPECT_EQ(DeskCrypto::openAtRest(key, a), std::optional<QByteArray>(plain));
    EXPECT_EQ(DeskCrypto::openAtRest(key, DeskCrypto::sealAtRest(key, {})), std::optional<QByteArray>(QByteArray()));
    // A kept list of thousands of conversations is megabytes, sealed in room of its own.
    QByteArray large(3 * 1024 * 1024 + 7, Qt::Uninitialized);
    // The pattern repeats every 251 bytes, a prime, so blocks of a power of two that were swapped
    // or left out would not match it. The 7 extra bytes leave a last block that is not full.
    for (qsizetype i = 0; i < large.size(); ++i) large[i] = char(i * 131 % 251);
    const QByteArray sealedLarge = DeskCrypto::sealAtRest(key, large);
    EXPECT_EQ(sealedLarge.size(), large.size() + 28);
    EXPECT_EQ(DeskCrypto::openAtRest(key, sealedLarge), std::optional<QByteArray>(large));
    EXPECT_EQ(DeskCrypto::openAtRest(key, QByteArrayView(sealedLarge), 64), std::optional<QByteArray>(large));

    QByteArray tampered = a;
    // The blob has 12 + 12 + 16 = 40 bytes, so byte 20 lies behind the nonce, in the part that the
    // tag has to vouch for.
    tampered[20] = char(tampered[20] ^ 0x40);
    EXPECT_FALSE(DeskCrypto::openAtRest(key, tampered));
    EXPECT_FALSE(DeskCrypto::openAtRest(DeskCrypto::randomBytes(32), a));
    // One byte short of the 28 that even an empty text needs.
    EXPECT_FALSE(DeskCrypto::openAtRest(key, QByteArray(27, '\0')));
    EXPECT_FALSE(DeskCrypto::openAtRest(key, {}));
}

TEST(DeskCrypto, RefusesPeerKeysThatAreNoCompressedPoints)
{
    const DeskKeyPair own = DeskCrypto::newKeyPair();
    const DeskKeyPair other = DeskCrypto::newKeyPair();
    QByteArray notOnCurve(33, '\0');
    notOnCurve[0] = 0x02;
    notOnCurve[32] = 0x01;  // x = 1 has no y on P-256
    // With its last 32 bytes all 0xff, x is larger than the prime of P-256. The prefix 0x03 is
    // valid, so it is x that must be refused.
    QByteArray beyondField(33, char(0xff));
    beyondField[0] = 0x03;
    QByteArray uncompressedPrefix = other.publicKey;
    uncompressedPrefix[0] = 0x04;

    const struct {
        const char* what;
        QByteArray key;
    } cases[] = {
        {"empty", {}},
        {"32 bytes", other.publicKey.mid(1)},
        {"65 bytes", QByteArray(1, 0x04) + other.publicKey.mid(1) + QByteArray(32, '\x01')},
        {"0x04 first", uncompressedPrefix},
        {"not on the curve", notOnCurve},
        {"x beyond the field", beyondField},
    };
    const QByteArray secret = DeskCrypto::randomBytes(16);
    for (const auto& c : cases) {
        // Both functions take a key from the other side, so each gets every bad key, and both have
        // to answer with an empty optional.
        EXPECT_FALSE(DeskCrypto::pairKey(own, c.key, secret)) << c.what;
        EXPECT_FALSE(DeskCrypto::sessionKeys(QByteArray(32, 'p'), secret, secret, own, c.key)) << c.what;
    }
    // The same own key and secret work with a good peer key, so the refusals above were due to the
    // peer key.
    EXPECT_TRUE(DeskCrypto::pairKey(own, other.publicKey, secret));
}

TEST(DeskCrypto, NewKeyPairsAgreeFromBothSides)
{
    const DeskKeyPair a = DeskCrypto::newKeyPair();
    const DeskKeyPair b = DeskCrypto::newKeyPair();
    // One prefix byte, which tells whether y is even (0x02) or odd (0x03), and the 32 bytes of x.
    EXPECT_EQ(a.publicKey.size(), 33);
    EXPECT_TRUE(a.publicKey[0] == 0x02 || a.publicKey[0] == 0x03);
    EXPECT_EQ(a.privateKey.size(), 32);
    EXPECT_NE(a.publicKey, b.publicKey);
    EXPECT_EQ(DeskKeyPair::fromPrivate(a.privateKey)->publicKey, a.publicKey);
    const QByteArray s = DeskCrypto::randomBytes(16);
    EXPECT_EQ(DeskCrypto::pairKey(a, b.publicKey, s), DeskCrypto::pairKey(b, a.publicKey, s));
    // A private key has to lie between 1 and the group order minus 1, so zero is refused as well
    // as the value above the range below.
    EXPECT_FALSE(DeskKeyPair::fromPrivate(QByteArray(32, '\0')));
    EXPECT_FALSE(DeskKeyPair::fromPrivate(QByteArray(32, char(0xff))));  // beyond the group order
}

TEST(DeskCrypto, HexAndHelpers)
{
    // The length is given because the last byte is zero, at which a plain C string would end.
    EXPECT_EQ(DeskCrypto::hex(QByteArray("\x0a\xff\x00", 3)), QStringLiteral("0aff00"));
    // Both cases of letters are read, and a single digit left at the end is dropped: five digits
    // give two bytes.
    EXPECT_EQ(DeskCrypto::unhex(u"0aFf1"), std::optional<QByteArray>(QByteArray("\x0a\xff", 2)));
    EXPECT_EQ(DeskCrypto::unhex(u""), std::optional<QByteArray>(QByteArray()));
    // Refused as a whole, unlike QByteArray::fromHex, which would skip the g.
    EXPECT_FALSE(DeskCrypto::unhex(u"0g"));
    EXPECT_EQ(DeskCrypto::concat({"ab", "", "c"}), QByteArray("abc"));
    EXPECT_EQ(DeskCrypto::randomBytes(16).size(), 16);
    EXPECT_NE(DeskCrypto::randomBytes(16), DeskCrypto::randomBytes(16));
}

TEST(DeskOffer, EmptyRelayAndNoPadding)
{
    // Sizes whose base64 would need padding, in every position.
    for (int extra = 0; extra < 3; ++extra) {
        const DeskOffer offer{DeskCrypto::newKeyPair().publicKey, DeskCrypto::randomBytes(16),
                              QStringLiteral("Study") + QString(extra, QLatin1Char('x')), QStringLiteral("local"), {}};
        // "VELANPAIR1:" has 11 characters. What follows it is the payload that the link carries
        // too.
        const QString payload = offer.text().mid(11);
        EXPECT_TRUE(offer.text().startsWith(QLatin1String("VELANPAIR1:")));
        EXPECT_EQ(offer.link(), QStringLiteral("velanmsg://pair/") + payload);
        EXPECT_FALSE(payload.contains(QLatin1Char('=')));
        const QByteArray json = QByteArray::fromBase64(payload.toLatin1(), QByteArray::Base64UrlEncoding);
        const QJsonObject o = QJsonDocument::fromJson(json).object();
        EXPECT_EQ(o["r"].toString(), QString());
        EXPECT_EQ(o["m"].toString(), QStringLiteral("local"));
        // 33 bytes make exactly 44 base64 characters. The 16 bytes of the secret make 22 and two
        // padding signs, so the values inside the JSON keep the padding that the payload around
        // them leaves out.
        EXPECT_EQ(o["k"].toString().size(), 44);
        EXPECT_EQ(o["s"].toString().size(), 24);
        // The order of the keys is part of the format, and an empty relay is still written.
        // QJsonObject sorts its keys and would end with s, so the text cannot come from there.
        EXPECT_TRUE(json.startsWith("{\"k\":") && json.endsWith("\"r\":\"\"}"));
    }
}
