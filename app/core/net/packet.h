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
// groups, none older than ten minutes once the next part arrives, no group
// beyond the longest packet its carrier sends, and the bytes held in all, and
// for any one sender, capped; the oldest groups make room for new parts.
class PartJoiner {
public:
    static constexpr int maxOpen = 64;
    static constexpr qint64 maxAgeMs = 600'000;
    // Longer than anything a carrier sends.
    static constexpr qsizetype mostJoined = 1 << 20;
    static constexpr qsizetype maxHeld = 4 << 20;
    static constexpr qsizetype maxHeldPerSender = 1 << 20;

    // The whole packet when this one completes one (or was whole already). A part
    // whose group would join into more than `largest` bytes is refused, and its group with it.
    std::optional<Packet> add(const Packet& packet, qsizetype largest = mostJoined);
    int openGroups() const { return int(m_order.size()); }
    // The piece bytes held in all open groups.
    qsizetype heldBytes() const { return m_held; }

private:
    struct Open {
        QString sender;
        int count = 0;
        qint64 since = 0;  // monotonic milliseconds
        qsizetype bytes = 0;
        std::map<int, QByteArray> pieces;
    };
    void forget(const QString& key);
    // Drops the oldest groups (of `sender` only, when given) until `more` bytes fit under `cap`.
    void makeRoom(qsizetype more, qsizetype cap, const QString* sender, const QString& keep);
    qsizetype heldBy(const QString& sender) const;
    std::map<QString, Open> m_open;
    std::vector<QString> m_order;  // keys in the order they were opened
    qsizetype m_held = 0;
};

}  // namespace velan
