#pragma once
// The link's cryptography: pairing and session keys, the values tied to a
// pairing (code, ids, relay tokens and channels), sealed session frames and
// data sealed at rest. Nothing here logs or prints key material.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <initializer_list>
#include <optional>
#include <string_view>

struct evp_cipher_ctx_st;

namespace velan {

// One P-256 key pair.
struct DeskKeyPair {
    QByteArray privateKey;  // the 32-byte scalar, big-endian; memory only
    QByteArray publicKey;   // compressed SEC 1 point, 33 bytes

    // The pair of a known scalar; none when it is not a valid P-256 private key.
    static std::optional<DeskKeyPair> fromPrivate(const QByteArray& scalar);
};

// The two keys of one session: the computer seals with d2p and opens with p2d.
struct DeskSessionKeys {
    QByteArray d2p;
    QByteArray p2d;
};

// One AES-256-GCM context kept with its key set, so that each message only sets its nonce.
// A copy starts without one.
class GcmContext {
public:
    GcmContext() = default;
    GcmContext(const GcmContext&) {}
    GcmContext& operator=(const GcmContext&);
    GcmContext(GcmContext&& other) noexcept;
    GcmContext& operator=(GcmContext&& other) noexcept;
    ~GcmContext();

    // Appends ciphertext and tag to `out`; false on failure (`out` is then as it was).
    bool seal(const QByteArray& key, quint64 counter, QByteArrayView aad, QByteArrayView plain, QByteArray& out);
    // Appends the plain text to `out`; false when the frame does not open.
    bool open(const QByteArray& key, quint64 counter, QByteArrayView aad, QByteArrayView sealed, QByteArray& out);

private:
    bool ready(const QByteArray& key, bool encrypt);

    ::evp_cipher_ctx_st* m_ctx = nullptr;
    QByteArray m_key;  // the key the context holds
    bool m_encrypt = false;
};

// The cipher state of one open session. Counters only grow.
struct DeskChannel {
    QByteArray sendKey;
    QByteArray receiveKey;
    quint64 sendCounter = 0;
    quint64 receiveCounter = 0;

    // Seals the text under the next send counter.
    QByteArray seal(const QString& text);
    // Opens a frame sealed under the expected receive counter; the counter moves only on success.
    std::optional<QString> open(const QByteArray& sealed);

    // The same on UTF-8 bytes. `sealInto` appends the sealed frame to `out`; `openBytes` checks
    // no encoding (the reader of the text does) and leaves 64 bytes of room after the text.
    bool sealInto(QByteArrayView plain, QByteArray& out);
    std::optional<QByteArray> openBytes(QByteArrayView sealed);

    // Working state, not part of the value.
    GcmContext sealer{};
    GcmContext opener{};
};

class DeskCrypto {
public:
    static QByteArray randomBytes(int count);
    static DeskKeyPair newKeyPair();

    static QByteArray hmac(const QByteArray& key, const QByteArray& data);
    // HKDF-SHA256 with exactly one block of output.
    static QByteArray hkdf(const QByteArray& salt, const QByteArray& ikm, std::string_view info);
    static QByteArray derive(const QByteArray& key, std::string_view label);
    static QByteArray fromSecret(const QByteArray& secret, std::string_view label);

    // None when the phone's key is no compressed P-256 point.
    static std::optional<QByteArray> pairKey(const DeskKeyPair& own, const QByteArray& phoneKey,
                                             const QByteArray& secret);
    static std::optional<DeskSessionKeys> sessionKeys(const QByteArray& pairKey, const QByteArray& ownNonce,
                                                      const QByteArray& phoneNonce,
                                                      const DeskKeyPair& ownEphemeral,
                                                      const QByteArray& phoneEphemeral);

    static QString code(const QByteArray& pairKey);
    static QString id(const QByteArray& pairKey);
    static QString pairingId(const QByteArray& secret);
    static QString relayToken(const QByteArray& pairKey);
    static QString pairingToken(const QByteArray& secret);
    static QString relayChannel(const QByteArray& pairKey);
    static QString pairingChannel(const QByteArray& secret);

    static QByteArray sealAtRest(const QByteArray& key, const QByteArray& plain);
    static std::optional<QByteArray> openAtRest(const QByteArray& key, const QByteArray& blob);
    // The same, with `spare` bytes of room left after the plain text (for a reader that looks past it).
    static std::optional<QByteArray> openAtRest(const QByteArray& key, QByteArrayView blob, qsizetype spare);

    static QString hex(const QByteArray& bytes);
    // A lone last digit is ignored; none when a pair is not hex.
    static std::optional<QByteArray> unhex(QStringView text);
    static QByteArray concat(std::initializer_list<QByteArray> parts);
};

// The pairing offer of one attempt, shown as a QR code or a link.
struct DeskOffer {
    QByteArray k;  // the computer's pairing public key, 33 bytes
    QByteArray s;  // the secret, 16 bytes
    QString n;     // the computer's name
    QString m;     // "both", "local" or "relay"
    QString r;     // the relay address, trimmed; may be empty

    QString text() const;
    QString link() const;

private:
    QString payload() const;
};

}  // namespace velan
