/*
 * Derives the keys, names and tokens of a pairing, and seals data with AES-256-GCM for the live
 * session and for storage. The pairing key comes from a P-256 agreement mixed with a shared
 * secret; the session keys mix that key with both nonces and a second, ephemeral agreement. A
 * channel numbers its frames with counters that become the nonces, so both ends must handle the
 * same frames in the same order, while data at rest carries a random nonce in front. Input that is
 * malformed or fails its tag gives no value or false; a failing random source throws.
 */
#include "desktop/link/desk_crypto.h"

#include "desktop/link/link_labels.h"
#include "velan/freed_memory.h"

#include <QStringDecoder>
#include <nlohmann/json.hpp>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/obj_mac.h>
#include <openssl/rand.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <utility>

namespace velan {
namespace {

// One size serves the AES-256 key, the P-256 private scalar and the x coordinate.
constexpr int kKeyBytes = 32;
constexpr int kPointBytes = 33;
constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;

using BnPtr = std::unique_ptr<BIGNUM, decltype(&BN_clear_free)>;
using PointPtr = std::unique_ptr<EC_POINT, decltype(&EC_POINT_free)>;
using CtxPtr = std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)>;
using CipherPtr = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const EC_GROUP* curve()
{
    static const EC_GROUP* group = EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1);  // lives for the process
    return group;
}

QByteArray bytesOf(std::string_view s)
{
    return QByteArray(s.data(), qsizetype(s.size()));
}

// Reads the bytes as a big-endian number, wiped when it is freed. A failed allocation gives a null
// pointer, which validScalar rejects.
BnPtr scalarOf(const QByteArray& bytes)
{
    BnPtr d(BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.constData()), int(bytes.size()), nullptr),
            &BN_clear_free);
    return d;
}

// A private scalar must lie between 1 and the group order minus 1: zero would give the point at
// infinity, and a value at or past the order would act like a smaller one.
bool validScalar(const BIGNUM* d)
{
    return d && !BN_is_zero(d) && !BN_is_negative(d) && BN_cmp(d, EC_GROUP_get0_order(curve())) < 0;
}

std::optional<QByteArray> compressed(const EC_POINT* p, BN_CTX* ctx)
{
    QByteArray out(kPointBytes, '\0');
    const size_t n = EC_POINT_point2oct(curve(), p, POINT_CONVERSION_COMPRESSED,
                                        reinterpret_cast<unsigned char*>(out.data()), out.size(), ctx);
    // The point at infinity encodes as a single byte, so this check refuses it along with a failed
    // encoding, which gives 0.
    if (n != size_t(kPointBytes)) return std::nullopt;
    return out;
}

std::optional<DeskKeyPair> pairOf(const BIGNUM* d, BN_CTX* ctx)
{
    if (!validScalar(d)) return std::nullopt;
    PointPtr pub(EC_POINT_new(curve()), &EC_POINT_free);
    if (!pub || EC_POINT_mul(curve(), pub.get(), d, nullptr, nullptr, ctx) != 1) return std::nullopt;
    auto point = compressed(pub.get(), ctx);
    if (!point) return std::nullopt;
    QByteArray priv(kKeyBytes, '\0');
    // Padding keeps the leading zero bytes: a scalar of 5 becomes 31 zero bytes and then 5, a
    // length fromPrivate accepts.
    if (BN_bn2binpad(d, reinterpret_cast<unsigned char*>(priv.data()), kKeyBytes) != kKeyBytes) return std::nullopt;
    return DeskKeyPair{priv, *point};
}

// ECDH: the x coordinate of the product point, 32 bytes big-endian.
std::optional<QByteArray> agree(const DeskKeyPair& own, const QByteArray& peerKey)
{
    // Takes the compressed form alone: 33 bytes, of which the first is 2 or 3 and tells the parity
    // of y.
    if (peerKey.size() != kPointBytes) return std::nullopt;
    const auto first = quint8(peerKey[0]);
    if (first != 0x02 && first != 0x03) return std::nullopt;
    CtxPtr ctx(BN_CTX_new(), &BN_CTX_free);
    PointPtr peer(EC_POINT_new(curve()), &EC_POINT_free);
    if (!ctx || !peer) return std::nullopt;
    // Decoding solves the curve equation for y and fails when no point has this x.
    if (EC_POINT_oct2point(curve(), peer.get(), reinterpret_cast<const unsigned char*>(peerKey.constData()),
                           size_t(peerKey.size()), ctx.get()) != 1)
        return std::nullopt;
    if (EC_POINT_is_at_infinity(curve(), peer.get()) || EC_POINT_is_on_curve(curve(), peer.get(), ctx.get()) != 1)
        return std::nullopt;
    BnPtr d = scalarOf(own.privateKey);
    if (!validScalar(d.get())) return std::nullopt;
    PointPtr product(EC_POINT_new(curve()), &EC_POINT_free);
    // The null third argument leaves the generator out, so the product is the peer's point times
    // our scalar; pairOf instead multiplies the generator to get a public key.
    if (!product || EC_POINT_mul(curve(), product.get(), nullptr, peer.get(), d.get(), ctx.get()) != 1)
        return std::nullopt;
    if (EC_POINT_is_at_infinity(curve(), product.get())) return std::nullopt;
    BnPtr x(BN_new(), &BN_clear_free);
    if (!x || EC_POINT_get_affine_coordinates(curve(), product.get(), x.get(), nullptr, ctx.get()) != 1)
        return std::nullopt;
    // x is padded to its full width: about one in 256 begins with a zero byte, and both ends must
    // feed the same 32 bytes into the derivation.
    QByteArray out(kKeyBytes, '\0');
    if (BN_bn2binpad(x.get(), reinterpret_cast<unsigned char*>(out.data()), kKeyBytes) != kKeyBytes)
        return std::nullopt;
    return out;
}

// The two keys joined, the one smaller at the first differing byte first.
QByteArray ordered(const QByteArray& a, const QByteArray& b)
{
    // For keys of equal length the result does not depend on which is passed first, so both ends
    // can name their own key first and get the same salt. With 02 10 and 02 0f the first byte ties
    // and the second puts 02 0f in front.
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const auto x = quint8(a[i]), y = quint8(b[i]);
        if (x != y) return x < y ? a + b : b + a;
    }
    return a + b;
}

// An empty array still yields a non-null pointer: OpenSSL takes a null key or nonce as not given,
// and null data pointers have meanings of their own in GCM calls.
const unsigned char* u8(const QByteArray& b)
{
    static const unsigned char none = 0;
    return b.isEmpty() ? &none : reinterpret_cast<const unsigned char*>(b.constData());
}

// AES-256-GCM; the result is ciphertext followed by the 16-byte tag.
// Appends the sealed text and its tag to `out`; false, with `out` as it was, when sealing failed.
bool gcmSealAfter(const QByteArray& key, const QByteArray& nonce, const QByteArray& aad, const QByteArray& plain,
                  QByteArray& out)
{
    if (key.size() != kKeyBytes || nonce.size() != kNonceBytes) return false;
    CipherPtr ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    // What out already holds, such as the nonce from sealAtRest, stays in front; the sealed text
    // starts at this offset.
    const qsizetype at = out.size();
    out.resize(at + plain.size() + kTagBytes);
    auto* o = reinterpret_cast<unsigned char*>(out.data()) + at;
    // Gives the ciphertext length, or -1. The associated data goes in first, with a null output,
    // because GCM must have it before the text; the tag covers it, but it is not part of the
    // result.
    const auto seal = [&] {
        int len = 0;
        if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, u8(key), u8(nonce)) != 1
            || EVP_EncryptUpdate(ctx.get(), nullptr, &len, u8(aad), int(aad.size())) != 1
            || EVP_EncryptUpdate(ctx.get(), o, &len, u8(plain), int(plain.size())) != 1)
            return -1;
        int total = len;
        if (EVP_EncryptFinal_ex(ctx.get(), o + total, &len) != 1) return -1;
        total += len;
        // The tag can be read only once the final step has run.
        if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, o + total) != 1) return -1;
        return total;
    };
    const int total = seal();
    out.truncate(total >= 0 ? at + total + kTagBytes : at);
    return total >= 0;
}

std::optional<QByteArray> gcmOpen(const QByteArray& key, const QByteArray& nonce, const QByteArray& aad,
                                  const QByteArray& sealed)
{
    if (key.size() != kKeyBytes || nonce.size() != kNonceBytes || sealed.size() < kTagBytes) return std::nullopt;
    const qsizetype bodyLen = sealed.size() - kTagBytes;
    QByteArray tag = sealed.right(kTagBytes);
    CipherPtr ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    QByteArray out(bodyLen, Qt::Uninitialized);
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    int len = 0;
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, u8(key), u8(nonce)) != 1
        || EVP_DecryptUpdate(ctx.get(), nullptr, &len, u8(aad), int(aad.size())) != 1
        || EVP_DecryptUpdate(ctx.get(), o, &len, u8(sealed), int(bodyLen)) != 1)
        return std::nullopt;
    int total = len;
    // The expected tag must be set before the final step, which compares it with the computed one.
    // Until that succeeds the bytes in out are unverified, so no earlier exit returns them.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) != 1) return std::nullopt;
    if (EVP_DecryptFinal_ex(ctx.get(), o + total, &len) != 1) return std::nullopt;
    out.truncate(total + len);
    return out;
}

std::optional<QString> strictUtf8(const QByteArray& bytes)
{
    // Stateless makes a sequence cut off at the end an error, and ConvertInitialBom keeps a
    // leading byte-order mark as a character instead of dropping it.
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // The conversion runs as the result is stored in the QString, so hasError has to be asked
    // afterwards.
    QString text = decode(bytes);
    if (decode.hasError()) return std::nullopt;
    return text;
}

}  // namespace

// The public key is recomputed from the scalar, so the two halves cannot disagree. A wrong length,
// zero, or a value at or past the group order gives none.
std::optional<DeskKeyPair> DeskKeyPair::fromPrivate(const QByteArray& scalar)
{
    if (scalar.size() != kKeyBytes) return std::nullopt;
    CtxPtr ctx(BN_CTX_new(), &BN_CTX_free);
    BnPtr d = scalarOf(scalar);
    return pairOf(d.get(), ctx.get());
}

// ---- the session's contexts

GcmContext& GcmContext::operator=(const GcmContext& other)
{
    // Assigning does not copy the other's cipher context: the target drops its own, and ready
    // builds a new one from the key passed to the next seal or open.
    if (this != &other) {
        EVP_CIPHER_CTX_free(m_ctx);
        m_ctx = nullptr;
        m_key.clear();
    }
    return *this;
}

// The source is left with a null context, so the context is freed once, by its new owner.
GcmContext::GcmContext(GcmContext&& other) noexcept
    : m_ctx(std::exchange(other.m_ctx, nullptr)), m_key(std::move(other.m_key)), m_encrypt(other.m_encrypt)
{
}

GcmContext& GcmContext::operator=(GcmContext&& other) noexcept
{
    if (this != &other) {
        EVP_CIPHER_CTX_free(m_ctx);
        m_ctx = std::exchange(other.m_ctx, nullptr);
        m_key = std::move(other.m_key);
        m_encrypt = other.m_encrypt;
    }
    return *this;
}

GcmContext::~GcmContext()
{
    EVP_CIPHER_CTX_free(m_ctx);
    // The key schedule lives in the context; the copy of the key is wiped too.
    if (!m_key.isEmpty()) OPENSSL_cleanse(m_key.data(), size_t(m_key.size()));
}

bool GcmContext::ready(const QByteArray& key, bool encrypt)
{
    if (key.size() != kKeyBytes) return false;
    // Consecutive frames under one key and direction reuse the expanded key; a change of either
    // sets the same context up again.
    if (m_ctx && m_encrypt == encrypt && m_key == key) return true;
    if (!m_ctx) m_ctx = EVP_CIPHER_CTX_new();
    if (!m_ctx) return false;
    const int made = encrypt ? EVP_EncryptInit_ex(m_ctx, EVP_aes_256_gcm(), nullptr, u8(key), nullptr)
                             : EVP_DecryptInit_ex(m_ctx, EVP_aes_256_gcm(), nullptr, u8(key), nullptr);
    if (made != 1) {
        // Forgetting the key after a failed setup keeps the next call from taking this context for
        // a ready one.
        m_key.clear();
        return false;
    }
    m_key = key;
    // A copied QByteArray shares its buffer; detaching gives this object bytes of its own, which
    // the destructor later wipes.
    m_key.detach();
    m_encrypt = encrypt;
    return true;
}

namespace {

// Four zero bytes, then the counter as eight big-endian bytes. Counter 258 is 0x0102, so bytes 10
// and 11 become 1 and 2 and the rest stay zero.
void counterNonceInto(quint64 counter, unsigned char* nonce)
{
    std::memset(nonce, 0, kNonceBytes);
    for (int i = 0; i < 8; ++i) nonce[4 + i] = static_cast<unsigned char>((counter >> (56 - 8 * i)) & 0xff);
}

const unsigned char* u8v(QByteArrayView b)
{
    static const unsigned char none = 0;
    return b.isEmpty() ? &none : reinterpret_cast<const unsigned char*>(b.data());
}

}  // namespace

// Appends the ciphertext and tag to out, or puts its length back and answers false. A counter must
// not be repeated for another frame under the same key, because the nonce comes from it alone. The
// views must not point into out, whose buffer can move as it grows.
bool GcmContext::seal(const QByteArray& key, quint64 counter, QByteArrayView aad, QByteArrayView plain, QByteArray& out)
{
    if (!ready(key, true)) return false;
    unsigned char nonce[kNonceBytes];
    counterNonceInto(counter, nonce);
    const qsizetype at = out.size();
    out.resize(at + plain.size() + kTagBytes);
    auto* o = reinterpret_cast<unsigned char*>(out.data()) + at;
    int len = 0;
    // The null cipher and key keep what ready set up, so the nonce is all that changes from frame
    // to frame.
    if (EVP_EncryptInit_ex(m_ctx, nullptr, nullptr, nullptr, nonce) != 1
        || EVP_EncryptUpdate(m_ctx, nullptr, &len, u8v(aad), int(aad.size())) != 1
        || EVP_EncryptUpdate(m_ctx, o, &len, u8v(plain), int(plain.size())) != 1) {
        out.truncate(at);
        return false;
    }
    int total = len;
    if (EVP_EncryptFinal_ex(m_ctx, o + total, &len) != 1) {
        out.truncate(at);
        return false;
    }
    total += len;
    if (EVP_CIPHER_CTX_ctrl(m_ctx, EVP_CTRL_GCM_GET_TAG, kTagBytes, o + total) != 1) {
        out.truncate(at);
        return false;
    }
    out.truncate(at + total + kTagBytes);
    return true;
}

// The tag is the last 16 bytes of the frame, so one of 40 bytes holds 24 bytes of text. The text
// is appended to out; as in seal, the view must not point into that buffer.
bool GcmContext::open(const QByteArray& key, quint64 counter, QByteArrayView aad, QByteArrayView sealed, QByteArray& out)
{
    if (sealed.size() < kTagBytes || !ready(key, false)) return false;
    unsigned char nonce[kNonceBytes];
    counterNonceInto(counter, nonce);
    const qsizetype bodyLen = sealed.size() - kTagBytes;
    unsigned char tag[kTagBytes];
    std::memcpy(tag, sealed.data() + bodyLen, kTagBytes);
    const qsizetype at = out.size();
    out.resize(at + bodyLen);
    auto* o = reinterpret_cast<unsigned char*>(out.data()) + at;
    int len = 0;
    // Decryption writes into out before the tag is checked, which is why a failure further down
    // has to wipe those bytes and not just shorten the array.
    bool ok = EVP_DecryptInit_ex(m_ctx, nullptr, nullptr, nullptr, nonce) == 1
              && EVP_DecryptUpdate(m_ctx, nullptr, &len, u8v(aad), int(aad.size())) == 1
              && EVP_DecryptUpdate(m_ctx, o, &len, u8v(sealed), int(bodyLen)) == 1;
    int total = len;
    ok = ok && EVP_CIPHER_CTX_ctrl(m_ctx, EVP_CTRL_GCM_SET_TAG, kTagBytes, tag) == 1
         && EVP_DecryptFinal_ex(m_ctx, o + total, &len) == 1;
    if (!ok) {
        // Nothing of a frame that does not open is kept.
        OPENSSL_cleanse(o, size_t(bodyLen));
        out.truncate(at);
        return false;
    }
    out.truncate(at + total + len);
    return true;
}

// The counter moves on here only after a successful seal; a caller that gives up on a failed frame
// has to settle the counter itself, as seal does.
bool DeskChannel::sealInto(QByteArrayView plain, QByteArray& out)
{
    if (!sealer.seal(sendKey, sendCounter, link_labels::sessionAad, plain, out)) return false;
    ++sendCounter;
    return true;
}

// A frame that does not open leaves the counter alone, so the next one is still tried under the
// same number. A frame already opened does not open again, since its number has passed.
std::optional<QByteArray> DeskChannel::openBytes(QByteArrayView sealed)
{
    QByteArray plain;
    plain.reserve(sealed.size() + 64);  // room a text reader may look into past the end
    if (!opener.open(receiveKey, receiveCounter, link_labels::sessionAad, sealed, plain)) return std::nullopt;
    ++receiveCounter;
    return plain;
}

QByteArray DeskChannel::seal(const QString& text)
{
    QByteArray out;
    // Failure shows as an empty result, which no sealed text gives: even an empty text seals to
    // its 16-byte tag.
    if (!sealInto(text.toUtf8(), out)) {
        // A failed seal still uses up its counter, as it always did.
        ++sendCounter;
        return {};
    }
    return out;
}

std::optional<QString> DeskChannel::open(const QByteArray& sealed)
{
    QByteArray plain;
    if (!opener.open(receiveKey, receiveCounter, link_labels::sessionAad, sealed, plain)) return std::nullopt;
    auto text = strictUtf8(plain);
    if (!text) return std::nullopt;
    ++receiveCounter;
    return text;
}

// A count of zero or less gives an empty array without asking the random source.
QByteArray DeskCrypto::randomBytes(int count)
{
    QByteArray out(std::max(0, count), '\0');
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), count) != 1)
        throw std::runtime_error("the system's random source failed");
    return out;
}

DeskKeyPair DeskCrypto::newKeyPair()
{
    CtxPtr ctx(BN_CTX_new(), &BN_CTX_free);
    BnPtr d(BN_secure_new(), &BN_clear_free);
    // A draw can be zero, which pairOf refuses, so drawing is repeated. Sixteen refusals, or one
    // failed draw, end in the exception below.
    for (int tries = 0; tries < 16; ++tries) {
        if (!d || BN_priv_rand_range(d.get(), EC_GROUP_get0_order(curve())) != 1) break;
        if (auto pair = pairOf(d.get(), ctx.get())) return *pair;
    }
    throw std::runtime_error("the system's random source failed");
}

QByteArray DeskCrypto::hmac(const QByteArray& key, const QByteArray& data)
{
    QByteArray out(32, '\0');
    unsigned int len = 0;
    HMAC(EVP_sha256(), u8(key), int(key.size()), u8(data), size_t(data.size()),
         reinterpret_cast<unsigned char*>(out.data()), &len);
    return out;
}

// HKDF with SHA-256: the extract step, then a single expand block. That block is 32 bytes, as much
// as the callers here take; a longer output would need more blocks chained to it.
QByteArray DeskCrypto::hkdf(const QByteArray& salt, const QByteArray& ikm, std::string_view info)
{
    const QByteArray prk = hmac(salt, ikm);
    return hmac(prk, bytesOf(info) + char(0x01));
}

// The key given here is already a derived one, so there is no extract step. The label sets the
// results apart: the code, id, token and channel of one pairing key are unrelated values.
QByteArray DeskCrypto::derive(const QByteArray& key, std::string_view label)
{
    return hmac(key, bytesOf(link_labels::deriveLabelPrefix) + bytesOf(label) + char(0x01));
}

// The counterpart of derive for values made from the secret alone, without a pairing key. The
// secret goes through both HKDF steps under a fixed salt.
QByteArray DeskCrypto::fromSecret(const QByteArray& secret, std::string_view label)
{
    return hkdf(bytesOf(link_labels::pairingSalt), secret, label);
}

std::optional<QByteArray> DeskCrypto::pairKey(const DeskKeyPair& own, const QByteArray& phoneKey,
                                              const QByteArray& secret)
{
    auto z = agree(own, phoneKey);
    if (!z) return std::nullopt;
    // The secret enters beside the agreed x coordinate, so ends that hold different secrets get
    // different keys even when their agreement matches. The salt ties the result to both public
    // keys.
    return hkdf(ordered(own.publicKey, phoneKey), *z + secret, link_labels::pairKeyInfo);
}

std::optional<DeskSessionKeys> DeskCrypto::sessionKeys(const QByteArray& pairKey, const QByteArray& ownNonce,
                                                        const QByteArray& phoneNonce,
                                                        const DeskKeyPair& ownEphemeral,
                                                        const QByteArray& phoneEphemeral)
{
    auto z = agree(ownEphemeral, phoneEphemeral);
    if (!z) return std::nullopt;
    // The nonces are joined in a fixed order, this side's first, unlike the sorted keys in
    // pairKey, so the phone must use the same order. The pairing key binds the session to the
    // pairing, and the ephemeral agreement makes its keys differ from those of other sessions.
    const QByteArray prk = hmac(ownNonce + phoneNonce, pairKey + *z);
    // Each direction has its own key, so equal counters in the two directions never meet as the
    // same key and nonce.
    return DeskSessionKeys{hmac(prk, bytesOf(link_labels::toPhoneLabel) + char(0x01)),
                           hmac(prk, bytesOf(link_labels::toComputerLabel) + char(0x01))};
}

QString DeskCrypto::code(const QByteArray& pairKey)
{
    const QByteArray d = derive(pairKey, link_labels::codeLabel);
    // The first four bytes, read big-endian, are reduced to six digits with leading zeros kept.
    // Bytes 00 0f 42 47 make 1000007, which gives "000007".
    const quint32 v = (quint32(quint8(d[0])) << 24) | (quint32(quint8(d[1])) << 16) | (quint32(quint8(d[2])) << 8)
                      | quint32(quint8(d[3]));
    return QStringLiteral("%1").arg(v % 1000000u, 6, 10, QLatin1Char('0'));
}

QString DeskCrypto::id(const QByteArray& pairKey)
{
    // Eight of the 32 derived bytes are kept, giving 16 hex digits.
    return hex(derive(pairKey, link_labels::idLabel).left(8));
}

QString DeskCrypto::pairingId(const QByteArray& secret)
{
    // The label is the one id uses, but the input is the secret and the path is fromSecret, so
    // this does not equal the id of the later pairing.
    return hex(fromSecret(secret, link_labels::idLabel).left(8));
}

QString DeskCrypto::relayToken(const QByteArray& pairKey)
{
    // All 32 bytes are used here, giving 64 hex digits.
    return hex(derive(pairKey, link_labels::relayTokenLabel));
}

QString DeskCrypto::pairingToken(const QByteArray& secret)
{
    return hex(fromSecret(secret, link_labels::relayTokenLabel));
}

QString DeskCrypto::relayChannel(const QByteArray& pairKey)
{
    // Half of the derived bytes name the channel, in 32 hex digits. Its label differs from the
    // token's, so knowing the channel does not reveal the token.
    return hex(derive(pairKey, link_labels::relayChannelLabel).left(16));
}

QString DeskCrypto::pairingChannel(const QByteArray& secret)
{
    return hex(fromSecret(secret, link_labels::relayChannelLabel).left(16));
}

QByteArray DeskCrypto::sealAtRest(const QByteArray& key, const QByteArray& plain)
{
    // No counter is kept for data at rest, so a new random nonce is drawn on each call and stored
    // with the blob, since opening needs it. A failed seal gives an empty array.
    const QByteArray nonce = randomBytes(kNonceBytes);
    // The nonce, then the sealed text, in one buffer: a kept list's is megabytes.
    QByteArray out;
    out.reserve(transientRoom(kNonceBytes + plain.size() + kTagBytes));
    out.append(nonce);
    if (!gcmSealAfter(key, nonce, bytesOf(link_labels::restAad), plain, out)) return {};
    return out;
}

std::optional<QByteArray> DeskCrypto::openAtRest(const QByteArray& key, const QByteArray& blob)
{
    // The shortest blob that can open is a sealed empty text: 12 bytes of nonce and 16 of tag, 28
    // in all.
    if (blob.size() < kNonceBytes + kTagBytes) return std::nullopt;
    return gcmOpen(key, blob.left(kNonceBytes), bytesOf(link_labels::restAad), blob.mid(kNonceBytes));
}

// Reads the same format from a view, without first copying the sealed part, and leaves room for
// spare bytes after the text. A negative spare counts as none.
std::optional<QByteArray> DeskCrypto::openAtRest(const QByteArray& key, QByteArrayView blob, qsizetype spare)
{
    if (blob.size() < kNonceBytes + kTagBytes || key.size() != kKeyBytes) return std::nullopt;
    const QByteArrayView nonce = blob.first(kNonceBytes);
    const QByteArrayView sealed = blob.sliced(kNonceBytes);
    const qsizetype bodyLen = sealed.size() - kTagBytes;
    CipherPtr ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    QByteArray out;
    // Reserving first means the resizes that follow neither move the buffer nor give up the spare
    // room.
    out.reserve(bodyLen + std::max<qsizetype>(spare, 0));
    out.resize(bodyLen);
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    unsigned char tag[kTagBytes];
    std::memcpy(tag, sealed.data() + bodyLen, kTagBytes);
    const QByteArray aad = bytesOf(link_labels::restAad);
    int len = 0;
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, u8(key), u8v(nonce)) != 1
        || EVP_DecryptUpdate(ctx.get(), nullptr, &len, u8(aad), int(aad.size())) != 1
        || EVP_DecryptUpdate(ctx.get(), o, &len, u8v(sealed), int(bodyLen)) != 1)
        return std::nullopt;
    const int total = len;
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag) != 1
        || EVP_DecryptFinal_ex(ctx.get(), o + total, &len) != 1) {
        // These bytes were decrypted but did not match their tag, so they are wiped before the
        // buffer is dropped.
        OPENSSL_cleanse(o, size_t(bodyLen));
        return std::nullopt;
    }
    out.resize(total + len);  // within the capacity: the room after stays
    return out;
}

QString DeskCrypto::hex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

std::optional<QByteArray> DeskCrypto::unhex(QStringView text)
{
    // Accepts digits of either case and gives -1 for other characters, which makes the whole text
    // unreadable.
    auto digit = [](QChar c) -> int {
        const char16_t u = c.unicode();
        if (u >= '0' && u <= '9') return u - '0';
        if (u >= 'a' && u <= 'f') return u - 'a' + 10;
        if (u >= 'A' && u <= 'F') return u - 'A' + 10;
        return -1;
    };
    QByteArray out;
    out.reserve(text.size() / 2);
    for (qsizetype i = 0; i + 1 < text.size(); i += 2) {
        const int hi = digit(text[i]), lo = digit(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // The first digit of a pair is the high half: "4f" gives 4 * 16 + 15 = 79.
        out.append(char(hi * 16 + lo));
    }
    return out;
}

QByteArray DeskCrypto::concat(std::initializer_list<QByteArray> parts)
{
    QByteArray out;
    qsizetype n = 0;
    // The sizes are summed first so that the appends fill one allocation.
    for (const auto& p : parts) n += p.size();
    out.reserve(n);
    for (const auto& p : parts) out.append(p);
    return out;
}

QString DeskOffer::payload() const
{
    // The ordered kind keeps the fields as inserted, where plain json would sort them by name.
    nlohmann::ordered_json o;
    o["k"] = k.toBase64().toStdString();
    o["s"] = s.toBase64().toStdString();
    o["n"] = n.toStdString();
    o["m"] = m.toStdString();
    o["r"] = r.toStdString();
    const std::string json = o.dump();
    const QByteArray utf8(json.data(), qsizetype(json.size()));
    // The URL alphabet without padding has no plus, slash or equals sign, so the payload can stand
    // in a link unescaped. The standard base64 of k and s may contain them, but it lies inside
    // this outer encoding.
    return QString::fromLatin1(utf8.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString DeskOffer::text() const
{
    return QString::fromLatin1(bytesOf(link_labels::offerTextPrefix)) + payload();
}

QString DeskOffer::link() const
{
    // The payload is the same as in text(); the prefix is the one difference.
    return QString::fromLatin1(bytesOf(link_labels::offerLinkPrefix)) + payload();
}

}  // namespace velan
