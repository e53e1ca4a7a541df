#pragma once
// A friend-network message and the peer it goes to or comes from.

#include <QByteArray>
#include <QString>
#include <QVariantMap>
#include <optional>

namespace velan {

// Another phone on the friend network.
struct NetPeer {
    QString id;                      // its network id, 32 hex characters
    std::optional<QByteArray> key;   // the key shared with it; nothing sealed moves without one
    std::optional<QString> address;  // its phone number in the user's contacts
    std::optional<QString> name;     // the contact's name

    bool hasKey() const { return key.has_value(); }
    QString toString() const;
};

// The kinds of envelope the network carries.
namespace kinds {
inline const QString ack = QStringLiteral("ack");
inline const QString ping = QStringLiteral("ping");
inline const QString wake = QStringLiteral("wake");
inline const QString hello = QStringLiteral("hello");
inline const QString buddy = QStringLiteral("buddy");
inline const QString friendship = QStringLiteral("friend");
inline const QString text = QStringLiteral("text");
inline const QString group = QStringLiteral("group");
inline const QString voice = QStringLiteral("voice");
}  // namespace kinds

// One message: an id, a kind, a time and a body, as small JSON.
class Envelope {
public:
    // A new envelope; without an id it takes 16 random hex characters, without a time the current one.
    explicit Envelope(QString kind, QVariantMap body = {}, bool ack = true, std::optional<qint64> at = {},
                      std::optional<QString> id = {});

    const QString& id() const { return m_id; }
    const QString& kind() const { return m_kind; }
    qint64 at() const { return m_at; }
    const QVariantMap& body() const { return m_body; }
    // Whether the receiver is asked to acknowledge it.
    bool ack() const { return m_ack; }

    // The UTF-8 JSON form, keys "i", "k", "a", then "b" and "n" when they say something.
    QByteArray encode() const;
    // Nothing for anything that is not a well-formed envelope.
    static std::optional<Envelope> decode(const QByteArray& bytes);

    QString toString() const { return QStringLiteral("Envelope(%1 %2)").arg(m_kind, m_id); }

private:
    Envelope() = default;
    QString m_id;
    QString m_kind;
    qint64 m_at = 0;
    QVariantMap m_body;
    bool m_ack = true;
};

}  // namespace velan
