/*
 * Checks keys, signatures, key derivation, sealing and random bytes against results reached by
 * another path: RFC 6979 vectors, OpenSSL's own HKDF, a separate P-256 check, or a recomputation
 * from HMAC and SHA-256. Expected bytes come from Qt's hex decoder, so the hex code under test
 * doesn't vouch for itself. Refusals take two forms that the tests keep apart: malformed input
 * throws NetFormatError, while a sealed text that can't be opened yields an empty optional.
 */
#include "core/net/net_crypto.h"
#include "core/net/net_texts.h"
#include "p256_check.h"
#include "run_task.h"

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

using namespace velan;

namespace {

QByteArray bytes(const char* hex)
{
    return QByteArray::fromHex(hex);
}

// HKDF-Expand's first block, computed by OpenSSL's own KDF.
QByteArray hkdfExpand(const QByteArray& prk, const QByteArray& info)
{
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
    int mode = EVP_KDF_HKDF_MODE_EXPAND_ONLY;
    char digest[] = "SHA256";
    // OSSL_PARAM takes non-const pointers and doesn't copy what they point to, so these copies,
    // mode and digest have to live until EVP_KDF_derive returns.
    QByteArray key = prk, inf = info;
    // Length 0 for the digest name tells OpenSSL to measure it with strlen; key and info go in
    // with explicit sizes, since they may hold zero bytes.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_int(OSSL_KDF_PARAM_MODE, &mode),
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, key.data(), size_t(key.size())),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, inf.data(), size_t(inf.size())),
        OSSL_PARAM_construct_end(),
    };
    QByteArray out(32, '\0');
    EVP_KDF_derive(ctx, reinterpret_cast<unsigned char*>(out.data()), 32, params);
    EVP_KDF_CTX_free(ctx);
    EVP_KDF_free(kdf);
    return out;
}

}  // namespace

TEST(NetCrypto, HexBothWays)
{
    EXPECT_EQ(NetCrypto::hex(bytes("000fff")), QStringLiteral("000fff"));
    EXPECT_EQ(NetCrypto::hex({}), QString());
    EXPECT_EQ(NetCrypto::unhex(QStringLiteral("000fff")), bytes("000fff"));
    EXPECT_EQ(NetCrypto::unhex(QStringLiteral("ABcd")), bytes("abcd"));
    EXPECT_EQ(NetCrypto::unhex(QStringLiteral("abc")), bytes("ab"));  // the lone last character is ignored
    EXPECT_THROW(NetCrypto::unhex(QStringLiteral("0g")), NetFormatError);
    // Valid hex, but 2 bytes where an id has 16.
    EXPECT_THROW(NetCrypto::idBytes(QStringLiteral("abcd")), NetFormatError);
}

// RFC 6979, appendix A.2.5: P-256 with SHA-256.
TEST(NetCrypto, SignaturesMatchTheRfc6979Vectors)
{
    const NetKeys keys = NetKeys::fromScalar(bytes("C9AFA9D845BA75166B5C215767B1D6934E50C3DB36E89B127B8A622B120F6721"));
    // Ux, and 0x03 for the odd Uy (…2299).
    EXPECT_EQ(keys.publicKey(), bytes("0360FED4BA255A9D31C961EB74C6356D68C049B8923B61FA6CE669622E60F29FB6"));

    struct Case {
        const char* message;
        const char* r;
        const char* s;
    };
    const Case cases[] = {
        {"sample", "EFD48B2AACB6A8FD1140DD9CD45E81D69D2C877B56AAF991C34D0EA84EAF3716",
         "F7CB1C942D657C41D436C7A1B6E29F65F3E900DBB9AFF4064DC4AB2F843ACDA8"},
        // s starts with a zero byte: still 32 bytes.
        {"test", "F1ABB023518351CD71D881567B1EA663ED3EFCF6C5132B354F28D3B0B7D38367",
         "019F4113742A2B14BD25926B49C649155F267E60D3814B4C0CC84250E46F0083"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const QByteArray sig = NetCrypto::sign(keys, QByteArray(c.message));
        // The signature is r followed by s as fixed 32-byte numbers, with no DER wrapping.
        // Matching the vectors also shows that sign hashes the message itself and takes its nonce
        // from key and message, not from random bytes.
        EXPECT_EQ(sig, bytes(c.r) + bytes(c.s));
        EXPECT_TRUE(test::p256Verifies(keys.publicKey(), QByteArray(c.message), sig));
    }
}

TEST(NetCrypto, OpenSslVerifiesSignaturesOfNewKeys)
{
    for (int i = 0; i < 8; ++i) {
        const NetKeys keys = NetKeys::generate();
        const QByteArray message = QByteArray(net::hubHelloPrefix) + NetCrypto::randomBytes(16);
        const QByteArray sig = NetCrypto::sign(keys, message);
        ASSERT_EQ(sig.size(), 64);
        EXPECT_EQ(NetCrypto::sign(keys, message), sig);  // deterministic
        EXPECT_TRUE(test::p256Verifies(keys.publicKey(), message, sig));
        // One appended byte must break the signature; this also shows that the checker can say no.
        EXPECT_FALSE(test::p256Verifies(keys.publicKey(), message + 'x', sig));
    }
}

TEST(NetCrypto, KeysRoundTripThroughTheirScalar)
{
    const NetKeys keys = NetKeys::generate();
    ASSERT_EQ(keys.scalar().size(), 32);
    ASSERT_EQ(keys.publicKey().size(), 33);
    // A compressed point is 32 bytes of X behind a sign byte: 0x02 for an even Y, 0x03 for an odd
    // one.
    EXPECT_TRUE(keys.publicKey()[0] == 0x02 || keys.publicKey()[0] == 0x03);
    const NetKeys back = NetKeys::fromScalar(keys.scalar());
    EXPECT_EQ(back.publicKey(), keys.publicKey());
    EXPECT_EQ(back.id(), keys.id());
    EXPECT_NE(NetKeys::generate().publicKey(), keys.publicKey());

    // A short scalar is left-padded.
    EXPECT_EQ(NetKeys::fromScalar(bytes("01")).scalar(), QByteArray(31, '\0') + bytes("01"));
}

TEST(NetCrypto, IdsAreThirtyTwoLowerCaseHexCharacters)
{
    const NetKeys keys = NetKeys::generate();
    const QString id = keys.id();
    EXPECT_EQ(id.size(), 32);
    EXPECT_EQ(id, id.toLower());
    // The id is the first 16 of the 32 hash bytes over the compressed public key, which gives 32
    // hex characters.
    EXPECT_EQ(NetCrypto::unhex(id), NetCrypto::sha256(keys.publicKey()).left(16));
    KeysSigner signer(keys);
    EXPECT_EQ(signer.id(), id);
    EXPECT_EQ(test::runTask(signer.sign("m")), NetCrypto::sign(keys, "m"));
}

TEST(NetCrypto, DeriveIsTheFirstHkdfExpandBlock)
{
    const QByteArray key = bytes("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    // The four Cyrillic letters take two bytes each in UTF-8, so the label is 9 characters but 13
    // bytes; a derive that used another encoding would give another result.
    const QString label = QStringLiteral("room ключ");
    const QByteArray derived = NetCrypto::derive(key, label);
    // HKDF-Expand's first block is HMAC(key, info + 0x01), as no earlier block precedes it.
    EXPECT_EQ(derived, NetCrypto::hmacSha256(key, QByteArray(net::labelPrefix) + label.toUtf8() + char(0x01)));
    EXPECT_EQ(derived, hkdfExpand(key, QByteArray(net::labelPrefix) + label.toUtf8()));
    EXPECT_NE(NetCrypto::derive(key, QStringLiteral("token")), derived);
}

TEST(NetCrypto, SealsOpenOnlyUnderTheirKeyAndUnchanged)
{
    const QByteArray key = NetCrypto::randomBytes(32);
    const QByteArray text("a friend's text");
    const QByteArray sealed = NetCrypto::seal(key, text);
    // 12 bytes of nonce in front and a 16-byte tag behind: the 15-byte text becomes 43 bytes, with
    // ciphertext at 12 to 26 and the tag from 27.
    EXPECT_EQ(sealed.size(), text.size() + 28);
    EXPECT_EQ(NetCrypto::open(key, sealed), text);
    EXPECT_NE(NetCrypto::seal(key, text), sealed);  // a fresh nonce each time

    const QByteArray empty = NetCrypto::seal(key, {});
    EXPECT_EQ(empty.size(), 28);
    // An engaged optional holding no bytes, which differs from the nullopt of a refusal.
    EXPECT_EQ(NetCrypto::open(key, empty), QByteArray());

    for (const int keyLength : {16, 24}) {
        const QByteArray shortKey = NetCrypto::randomBytes(keyLength);
        EXPECT_EQ(NetCrypto::open(shortKey, NetCrypto::seal(shortKey, text)), text);
    }

    // Refusals: another key, each part changed, too short, a key of no AES size.
    auto flipped = [&](int at) {
        QByteArray b = sealed;
        b[at] = char(b[at] ^ 0x01);
        return b;
    };
    EXPECT_EQ(NetCrypto::open(NetCrypto::randomBytes(32), sealed), std::nullopt);
    EXPECT_EQ(NetCrypto::open(key, flipped(0)), std::nullopt);                    // nonce
    EXPECT_EQ(NetCrypto::open(key, flipped(12)), std::nullopt);                   // ciphertext
    EXPECT_EQ(NetCrypto::open(key, flipped(int(sealed.size()) - 1)), std::nullopt);  // tag
    // One byte short of nonce plus tag, so not even an empty text fits.
    EXPECT_EQ(NetCrypto::open(key, empty.left(27)), std::nullopt);
    // A bad key length is answered with nullopt here but thrown by seal.
    EXPECT_EQ(NetCrypto::open(key.left(20), sealed), std::nullopt);
    EXPECT_THROW(NetCrypto::seal(key.left(20), text), NetFormatError);
}

TEST(NetCrypto, RandomBytesDoNotRepeat)
{
    const QByteArray a = NetCrypto::randomBytes(48);
    const QByteArray b = NetCrypto::randomBytes(48);
    EXPECT_EQ(a.size(), 48);
    EXPECT_NE(a, b);
    EXPECT_EQ(NetCrypto::randomBytes(0), QByteArray());
    // Longer than the generator's one-key limit.
    EXPECT_EQ(NetCrypto::randomBytes((1 << 20) + 5).size(), (1 << 20) + 5);
}
