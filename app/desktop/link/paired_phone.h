#pragma once
// The paired phone's record and a phone address on the local network.

#include <QByteArray>
#include <QDateTime>
#include <QHashFunctions>
#include <QString>
#include <QVariant>
#include <optional>

namespace velan {

// A phone address on the local network.
struct Peer {
    QString host;  // a name, an IPv4 address or an IPv6 address without brackets
    int port = 0;

    // "host:port", or "[host]:port" for an IPv6 host. None when the text is no address:
    // an IPv6 host must be bracketed, or its last group would read as the port.
    static std::optional<Peer> parse(const QString& text);
    QString text() const;

    // Link-local IPv6 (fe80::/10, any letter case): useless without the interface it was found on.
    static bool isLinkLocal(const QString& host);

    bool operator==(const Peer&) const = default;
};

inline size_t qHash(const Peer& peer, size_t seed = 0)
{
    return qHashMulti(seed, peer.host, peer.port);
}

// The phone this computer is paired with.
struct PairedPhone {
    QString id;      // DeskCrypto::id of the key, 16 hex digits
    QString name;
    QByteArray key;  // the 32-byte pair key
    QString mode = QStringLiteral("both");  // "both", "local" or "relay"
    QString relay;   // the relay base address; may be empty
    QDateTime since;
    // The last local address that worked.
    std::optional<QString> host;
    std::optional<int> port;

    bool operator==(const PairedPhone&) const = default;
};

namespace link_modes {
inline bool valid(const QString& mode)
{
    return mode == QLatin1String("both") || mode == QLatin1String("local") || mode == QLatin1String("relay");
}
// The mode a plain value names; none unless it is the text of a valid mode.
std::optional<QString> read(const QVariant& value);
}  // namespace link_modes

}  // namespace velan
