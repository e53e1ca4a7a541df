#pragma once
// The binary frame of the friend network: a flags byte, the sender's id and
// the body, or one part of a body cut to fit a carrier.

#include <QByteArray>
#include <QList>
#include <QString>
#include <map>
#include <optional>
#include <vector>

namespace velan {

struct Packet {
    QString sender;  // hex of the 16 id bytes
    bool sealed = false;
    QByteArray body;
    std::optional<QString> group;  // 8 hex characters for a part
    int index = 0;
    int count = 1;

    bool isPart() const { return group.has_value(); }

    // A whole packet; throws NetFormatError when the sender is not a network id.
    static QByteArray wrap(const QString& sender, const QByteArray& body, bool sealed);
    static std::optional<Packet> parse(const QByteArray& bytes);
    // The packet as parts of at most maxPacket bytes, or nothing when it cannot be carried so.
    static std::optional<QList<QByteArray>> split(const QByteArray& packet, int maxPacket, int maxParts);

    static constexpr int headerSize = 17;
    static constexpr int partHeaderSize = 23;
};

// Collects parts until a packet is whole again. Bounded: at most 64 open
// groups, none older than ten minutes once the next part arrives.
class PartJoiner {
public:
    static constexpr int maxOpen = 64;
    static constexpr qint64 maxAgeMs = 600'000;

    // The whole packet when this one completes one (or was whole already).
    std::optional<Packet> add(const Packet& packet);
    int openGroups() const { return int(m_order.size()); }

private:
    struct Open {
        int count = 0;
        qint64 since = 0;  // monotonic milliseconds
        std::map<int, QByteArray> pieces;
    };
    void forget(const QString& key);
    std::map<QString, Open> m_open;
    std::vector<QString> m_order;  // keys in the order they were opened
};

}  // namespace velan
