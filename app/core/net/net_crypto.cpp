/*
 * Turns OpenSSL's primitives into the exact byte layouts that the friend network exchanges. Random
 * bytes come from one process-wide generator, whose key and counter change with every request;
 * sealing takes its nonces from it and new key pairs their scalars. Signing draws nothing from it:
 * the scalar and the message alone fix the signature. Sealing and opening are mirror images, so a
 * change to the layout or the associated data of one has to be made in the other.
 */
#include "core/net/net_crypto.h"

#include "core/net/net_texts.h"

#include <QRandomGenerator>
#include <memory>

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>

namespace velan {
namespace {

// Wipes the number before releasing it, because private scalars and signature nonces are held in
// this type.
struct BnFree {
    void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
struct CtxFree {
    void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
struct PointFree {
    void operator()(EC_POINT* p) const { EC_POINT_clear_free(p); }
};
struct CipherFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
using BnCtx = std::unique_ptr<BN_CTX, CtxFree>;
using Point = std::unique_ptr<EC_POINT, PointFree>;
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

const uchar* bytesOf(const QByteArray& b)
{
    return reinterpret_cast<const uchar*>(b.constData());
}

// Reads unsigned big-endian bytes. Leading zeros leave no trace in the number, so whoever writes
// it back has to name the width again.
Bn bnFrom(const QByteArray& bytes)
{
    return Bn(BN_bin2bn(bytesOf(bytes), int(bytes.size()), nullptr));
}

// Pads on the left with zeros: the number 1 at width 32 becomes 31 zero bytes and then 0x01. A
// number too big for the width is written at its own longer length instead of being cut.
QByteArray bnBytes(const BIGNUM* n, int width)
{
    QByteArray out(width, '\0');
    if (BN_bn2binpad(n, reinterpret_cast<uchar*>(out.data()), width) < 0) {
        out.resize(BN_num_bytes(n));
        BN_bn2bin(n, reinterpret_cast<uchar*>(out.data()));
    }
    return out;
}

// The P-256 domain parameters, made once.
const EC_GROUP* curve()
{
    static const EC_GROUP* group = EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1);
    return group;
}

// Borrowed from the shared group, so callers must neither free nor change it; sign() copies it
// before subtracting.
const BIGNUM* order()
{
    return EC_GROUP_get0_order(curve());
}

// A Fortuna-style generator: AES-256 over a counter, rekeyed from its own
// output after every request so earlier output cannot be recovered.
class Generator {
public:
    Generator()
    {
        // The system's secure source, one byte at a time.
        for (int i = 0; i < 32; ++i) m_key[i] = uchar(QRandomGenerator::system()->bounded(256));
    }

    QByteArray bytes(int n)
    {
        QByteArray out;
        out.reserve(n);
        while (out.size() < n) {
            // At most 1 MiB under one key, as Fortuna asks.
            const int chunk = std::min<int>(n - int(out.size()), 1 << 20);
            out.append(blocks(chunk));
            // The next key is two more blocks made under the old key, and it is copied in only
            // once both are complete. A request for 12 bytes therefore moves the counter by three:
            // one block for the output and two for the key.
            const QByteArray next = blocks(32);
            std::copy(next.begin(), next.end(), m_key);
        }
        return out;
    }

private:
    // Encrypts successive counter values, so ECB never sees the same block twice and yields a
    // counter-mode stream. Lengths round up to whole blocks: 20 bytes take two blocks, and the
    // last 12 bytes are dropped, not kept for the next call.
    QByteArray blocks(int n)
    {
        const int count = (n + 15) / 16;
        QByteArray counters(count * 16, '\0');
        for (int b = 0; b < count; ++b) {
            std::copy(m_counter, m_counter + 16, reinterpret_cast<uchar*>(counters.data()) + b * 16);
            // Adds one with the lowest byte first, going on to the next byte only when this one
            // wrapped to zero: 255, 0 becomes 0, 1. Rekeying does not reset the counter.
            for (int i = 0; i < 16 && ++m_counter[i] == 0; ++i) {
            }
        }
        QByteArray out(count * 16, '\0');
        Cipher ctx(EVP_CIPHER_CTX_new());
        int len = 0;
        EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_ecb(), nullptr, m_key, nullptr);
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
        EVP_EncryptUpdate(ctx.get(), reinterpret_cast<uchar*>(out.data()), &len, bytesOf(counters),
                          int(counters.size()));
        out.truncate(n);
        return out;
    }

    uchar m_key[32] = {};
    uchar m_counter[16] = {};
};

// Requests change the key and the counter without a lock, which is why they have to stay on one
// thread.
Generator& generator()
{
    static Generator* g = new Generator();  // lives for the process
    return *g;
}

// The key's length alone picks the AES variant. For other lengths the null makes seal() throw and
// open() answer nothing.
const EVP_CIPHER* gcmFor(qsizetype keyLength)
{
    switch (keyLength) {
    case 16: return EVP_aes_128_gcm();
    case 24: return EVP_aes_192_gcm();
    case 32: return EVP_aes_256_gcm();
    default: return nullptr;
    }
}

// Compares code units directly, so digits of other scripts count as non-hex and give -1.
int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

}  // namespace

QByteArray NetCrypto::randomBytes(int n)
{
    if (n <= 0) return {};
    return generator().bytes(n);
}

QString NetCrypto::hex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

QByteArray NetCrypto::unhex(const QString& text)
{
    QByteArray out;
    out.reserve(text.size() / 2);
    for (qsizetype i = 0; i + 1 < text.size(); i += 2) {
        const int hi = hexDigit(text[i]);
        const int lo = hexDigit(text[i + 1]);
        if (hi < 0 || lo < 0) throw NetFormatError(QStringLiteral("“%1” is not hex").arg(text.left(80)));
        out.append(char(hi * 16 + lo));
    }
    return out;
}

QByteArray NetCrypto::idBytes(const QString& id)
{
    // The length has to be checked here because unhex() takes text of any length and skips an odd
    // last character; 32 digits give exactly 16 bytes.
    if (id.size() != 32) throw NetFormatError(QStringLiteral("“%1” is not a network id").arg(id.left(80)));
    return unhex(id);
}

QByteArray NetCrypto::sha256(const QByteArray& bytes)
{
    QByteArray out(32, '\0');
    EVP_Digest(bytes.constData(), size_t(bytes.size()), reinterpret_cast<uchar*>(out.data()), nullptr,
               EVP_sha256(), nullptr);
    return out;
}

QByteArray NetCrypto::hmacSha256(const QByteArray& key, const QByteArray& data)
{
    QByteArray out(32, '\0');
    size_t len = 0;
    EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, key.constData(), size_t(key.size()),
              bytesOf(data), size_t(data.size()), reinterpret_cast<uchar*>(out.data()), 32, &len);
    return out;
}

// The first HKDF-Expand block has no earlier block to chain, so it is one HMAC over prefix, label
// and the block number 1, in that order. There is no extract step; the key is used as given.
QByteArray NetCrypto::derive(const QByteArray& key, const QString& label)
{
    QByteArray info(net::labelPrefix);
    info.append(label.toUtf8());
    info.append(char(0x01));
    return hmacSha256(key, info);
}

QByteArray NetCrypto::seal(const QByteArray& key, const QByteArray& plaintext)
{
    const EVP_CIPHER* cipher = gcmFor(key.size());
    if (!cipher) throw NetFormatError(QStringLiteral("a seal key must be 16, 24 or 32 bytes"));
    // Every seal needs a fresh nonce: repeating one under the same key would break both the
    // secrecy and the authentication of GCM.
    const QByteArray nonce = randomBytes(12);
    QByteArray out = nonce;
    // Five bytes of plaintext make 33: nonce at 0 to 11, ciphertext at 12 to 16, tag at 17 to 32.
    // The body pointer is taken after this resize, which may move the buffer.
    out.resize(12 + plaintext.size() + 16);
    uchar* body = reinterpret_cast<uchar*>(out.data()) + 12;
    Cipher ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    // Three steps in a fixed order: the cipher, then the nonce length, then the key and nonce,
    // which are read according to that length.
    EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, nullptr, nullptr);
    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr);
    EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, bytesOf(key), bytesOf(nonce));
    // A null output marks these bytes as associated data: the tag covers them, but they are not
    // stored. The terminating zero is left out.
    EVP_EncryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const uchar*>(net::sealAad),
                      int(sizeof(net::sealAad) - 1));
    if (!plaintext.isEmpty()) EVP_EncryptUpdate(ctx.get(), body, &len, bytesOf(plaintext), int(plaintext.size()));
    // GCM writes no bytes here, but the tag can be read only after this call.
    EVP_EncryptFinal_ex(ctx.get(), body + plaintext.size(), &len);
    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, body + plaintext.size());
    return out;
}

std::optional<QByteArray> NetCrypto::open(const QByteArray& key, const QByteArray& sealed)
{
    // 28 is the nonce plus the tag, so a sealed empty plaintext just passes and opens to an empty
    // array, which is not the same as nothing.
    if (sealed.size() < 28) return std::nullopt;
    const EVP_CIPHER* cipher = gcmFor(key.size());
    if (!cipher) return std::nullopt;
    const qsizetype length = sealed.size() - 28;
    const uchar* nonce = bytesOf(sealed);
    const uchar* body = nonce + 12;
    QByteArray tag = sealed.right(16);
    QByteArray out(length, '\0');
    Cipher ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    if (EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, nullptr, nullptr) != 1) return std::nullopt;
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) != 1) return std::nullopt;
    if (EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytesOf(key), nonce) != 1) return std::nullopt;
    if (EVP_DecryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const uchar*>(net::sealAad),
                          int(sizeof(net::sealAad) - 1))
        != 1)
        return std::nullopt;
    if (length > 0
        && EVP_DecryptUpdate(ctx.get(), reinterpret_cast<uchar*>(out.data()), &len, body, int(length)) != 1)
        return std::nullopt;
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, tag.data()) != 1) return std::nullopt;
    uchar rest[16];
    // This is where the tag is compared. Until it succeeds the decrypted bytes are
    // unauthenticated, so no earlier path returns them.
    if (EVP_DecryptFinal_ex(ctx.get(), rest, &len) != 1) return std::nullopt;
    return out;
}

// ECDSA over SHA-256 with the nonce of RFC 6979 (HMAC-SHA256). For P-256 the
// hash and the order are both 256 bits, so bits2int is the plain big-endian read.
QByteArray NetCrypto::sign(const NetKeys& keys, const QByteArray& message)
{
    const BIGNUM* n = order();
    BnCtx ctx(BN_CTX_new());
    const QByteArray h1 = sha256(message);

    Bn d = bnFrom(keys.scalar());
    BN_set_flags(d.get(), BN_FLG_CONSTTIME);
    BN_nnmod(d.get(), d.get(), n, ctx.get());
    Bn e = bnFrom(h1);
    Bn z2(BN_new());
    // RFC 6979 feeds the hash into the HMAC after reducing it by the order; the signature equation
    // below can use the same reduced value.
    BN_nnmod(z2.get(), e.get(), n, ctx.get());
    const QByteArray x = bnBytes(d.get(), 32);
    const QByteArray hashOctets = bnBytes(z2.get(), 32);

    // Fixed starting values, then two rounds told apart by the bytes 0x00 and 0x01, mix in the
    // scalar and the hash. The same key and message thus give the same nonce.
    QByteArray v(32, char(0x01));
    QByteArray k(32, char(0x00));
    k = hmacSha256(k, v + char(0x00) + x + hashOctets);
    v = hmacSha256(k, v);
    k = hmacSha256(k, v + char(0x01) + x + hashOctets);
    v = hmacSha256(k, v);

    Bn nonce(BN_new());
    Bn r(BN_new());
    Bn s(BN_new());
    Bn kInv(BN_new());
    // The exponent for the inverse: the order n is prime, so k to the power n - 2, times k, is 1
    // modulo n.
    Bn nMinus2(BN_dup(n));
    BN_sub_word(nMinus2.get(), 2);
    Bn rx(BN_new());
    Point point(EC_POINT_new(curve()));
    for (;;) {
        v = hmacSha256(k, v);
        BN_bin2bn(bytesOf(v), 32, nonce.get());
        BN_set_flags(nonce.get(), BN_FLG_CONSTTIME);
        // A candidate outside 1 to n - 1 is thrown away, not reduced, since reducing would favour
        // small nonces.
        if (!BN_is_zero(nonce.get()) && BN_cmp(nonce.get(), n) < 0) {
            EC_POINT_mul(curve(), point.get(), nonce.get(), nullptr, nullptr, ctx.get());
            EC_POINT_get_affine_coordinates(curve(), point.get(), rx.get(), nullptr, ctx.get());
            // The x coordinate is a number modulo the field prime, which is larger than n, so it
            // may still need reducing.
            BN_nnmod(r.get(), rx.get(), n, ctx.get());
            if (!BN_is_zero(r.get())) {
                // s = k⁻¹ (e + r d) mod n, the inverse by Fermat so it runs in constant time.
                BN_mod_exp_mont_consttime(kInv.get(), nonce.get(), nMinus2.get(), n, ctx.get(), nullptr);
                BN_mod_mul(s.get(), r.get(), d.get(), n, ctx.get());
                BN_mod_add(s.get(), s.get(), z2.get(), n, ctx.get());
                BN_mod_mul(s.get(), s.get(), kInv.get(), n, ctx.get());
                if (!BN_is_zero(s.get())) break;
            }
        }
        // Reached after a refused candidate or a zero r or s; this is the step RFC 6979 prescribes
        // before the next try.
        k = hmacSha256(k, v + char(0x00));
        v = hmacSha256(k, v);
    }
    return bnBytes(r.get(), 32) + bnBytes(s.get(), 32);
}

QString NetCrypto::idOf(const QByteArray& publicKey)
{
    return hex(sha256(publicKey).left(16));
}

// Redraws instead of reducing, so every valid scalar is equally likely. A draw fails only about
// once in 2^32, because the order lies just below 2^256.
NetKeys NetKeys::generate()
{
    const BIGNUM* n = order();
    for (;;) {
        const QByteArray candidate = NetCrypto::randomBytes(32);
        Bn d = bnFrom(candidate);
        if (!BN_is_zero(d.get()) && BN_cmp(d.get(), n) < 0) return fromScalar(candidate);
    }
}

bool NetKeys::isScalar(const QByteArray& bytes)
{
    if (bytes.size() != 32) return false;
    Bn d = bnFrom(bytes);
    return !BN_is_zero(d.get()) && BN_cmp(d.get(), order()) < 0;
}

// Does not check the range: the bytes must already satisfy isScalar(), as those from generate()
// do.
NetKeys NetKeys::fromScalar(const QByteArray& bytes)
{
    Bn d = bnFrom(bytes);
    BN_set_flags(d.get(), BN_FLG_CONSTTIME);
    BnCtx ctx(BN_CTX_new());
    Point point(EC_POINT_new(curve()));
    EC_POINT_mul(curve(), point.get(), d.get(), nullptr, nullptr, ctx.get());
    QByteArray pub(33, '\0');
    const size_t len = EC_POINT_point2oct(curve(), point.get(), POINT_CONVERSION_COMPRESSED,
                                          reinterpret_cast<uchar*>(pub.data()), 33, ctx.get());
    pub.truncate(qsizetype(len));
    return NetKeys(bnBytes(d.get(), 32), pub);
}

QCoro::Task<QByteArray> KeysSigner::sign(QByteArray message) const
{
    co_return NetCrypto::sign(m_keys, message);
}

}  // namespace velan
