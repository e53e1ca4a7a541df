#pragma once
// The friend network's own crypto: its random source, derivations, sealing,
// P-256 keys, deterministic signatures and network ids. The byte layouts
// here are shared with the phones and the hub.

#include "velan/error.h"

#include <QByteArray>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

namespace velan {

// A text that should have been hex, or a network id of the wrong shape.
class NetFormatError : public Error {
public:
    using Error::Error;
};

class NetKeys;

class NetCrypto {
public:
    // n bytes from the network's one generator (UI thread only).
    static QByteArray randomBytes(int n);

    static QString hex(const QByteArray& bytes);
    // Reads pairs from the start; a lone last character is ignored; throws NetFormatError on a non-hex pair.
    static QByteArray unhex(const QString& text);
    // The 16 bytes of a network id or room id; throws NetFormatError unless it is 32 hex characters.
    static QByteArray idBytes(const QString& id);

    static QByteArray sha256(const QByteArray& bytes);
    static QByteArray hmacSha256(const QByteArray& key, const QByteArray& data);
    // The first HKDF-Expand block for the label under the prefix.
    static QByteArray derive(const QByteArray& key, const QString& label);

    // nonce ‖ ciphertext ‖ tag, always 28 bytes longer than the plaintext.
    static QByteArray seal(const QByteArray& key, const QByteArray& plaintext);
    // Nothing for anything that does not open under this key.
    static std::optional<QByteArray> open(const QByteArray& key, const QByteArray& sealed);

    // r ‖ s, 64 bytes, with the nonce derived from the key and the message.
    static QByteArray sign(const NetKeys& keys, const QByteArray& message);

    // The lower-case hex of the first 16 bytes of SHA-256 over the public key.
    static QString idOf(const QByteArray& publicKey);
};

// A key pair on P-256.
class NetKeys {
public:
    static NetKeys generate();
    // The pair whose private scalar is these big-endian bytes.
    static NetKeys fromScalar(const QByteArray& bytes);
    // 32 big-endian bytes of a number from 1 to the curve's order less one.
    static bool isScalar(const QByteArray& bytes);

    // The private scalar, big-endian, 32 bytes.
    QByteArray scalar() const { return m_scalar; }
    // The compressed public point, 33 bytes.
    QByteArray publicKey() const { return m_public; }
    QString id() const { return NetCrypto::idOf(m_public); }

private:
    NetKeys(QByteArray scalar, QByteArray pub) : m_scalar(std::move(scalar)), m_public(std::move(pub)) {}
    QByteArray m_scalar;
    QByteArray m_public;
};

// Signs the hub's hello with one pair.
class KeysSigner {
public:
    explicit KeysSigner(NetKeys keys) : m_keys(std::move(keys)) {}

    const NetKeys& keys() const { return m_keys; }
    QByteArray publicKey() const { return m_keys.publicKey(); }
    QString id() const { return m_keys.id(); }
    QCoro::Task<QByteArray> sign(QByteArray message) const;

private:
    NetKeys m_keys;
};

}  // namespace velan
