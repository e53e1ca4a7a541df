/*
 * Carries messages between envelopes, packets and the parts of packets too large to send whole. An
 * envelope becomes compact JSON, a packet puts flags and the sender's id before a body, and
 * splitting cuts that body into numbered parts with a common random group. On the way back each
 * arrival is parsed first and then given to the joiner, which holds parts until their group is
 * complete. The sealed flag is only carried along here; the body is neither encrypted nor opened.
 * The joiner's map, arrival order and byte total must always agree, so groups are removed through
 * one method.
 */
#include "core/net/packet.h"

#include "core/net/envelope.h"
#include "core/net/net_crypto.h"
#include "core/net/net_json.h"
#include "velan/clock.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

namespace velan {

// The high four bits of the first byte are 1, which parse() insists on, and the lowest bit says
// whether the body is sealed. A sender that is not 32 hex characters makes this throw.
QByteArray Packet::wrap(const QString& sender, const QByteArray& body, bool sealed)
{
    QByteArray out;
    out.reserve(headerSize + body.size());
    out.append(char(sealed ? 0x11 : 0x10));
    out.append(NetCrypto::idBytes(sender));
    out.append(body);
    return out;
}

std::optional<Packet> Packet::parse(const QByteArray& bytes)
{
    // One byte of flags, 16 of id and at least one of body, so a packet with an empty body is
    // refused.
    if (bytes.size() < 18) return std::nullopt;
    const auto flags = uchar(bytes[0]);
    if ((flags >> 4) != 1) return std::nullopt;
    Packet p;
    p.sender = NetCrypto::hex(bytes.mid(1, 16));
    p.sealed = flags & 0x01;
    if (!(flags & 0x02)) {
        p.body = bytes.mid(headerSize);
        return p;
    }
    // A part adds four bytes of group, an index and a count before its body, which must again have
    // at least one byte.
    if (bytes.size() < 24) return std::nullopt;
    p.index = uchar(bytes[21]);
    p.count = uchar(bytes[22]);
    // Indexes start at zero, so index 3 of 3 is refused. The joiner relies on this when it takes a
    // full number of pieces to mean that none is missing.
    if (p.count == 0 || p.index >= p.count) return std::nullopt;
    p.group = NetCrypto::hex(bytes.mid(17, 4));
    p.body = bytes.mid(partHeaderSize);
    return p;
}

std::optional<QList<QByteArray>> Packet::split(const QByteArray& packet, int maxPacket, int maxParts)
{
    if (packet.size() <= maxPacket) return QList<QByteArray>{packet};
    const qsizetype piece = qsizetype(maxPacket) - partHeaderSize;
    if (piece <= 0) return std::nullopt;
    const QByteArray body = packet.mid(headerSize);
    // Rounds up. With packets of at most 100 bytes and 23 of part header, a piece is 77 bytes; a
    // body of 200 gives (200 + 76) / 77 = 3 parts, of 77, 77 and 46 bytes.
    const qsizetype count = (body.size() + piece - 1) / piece;
    // The count travels in one byte, so 255 is the ceiling whatever the caller allows.
    if (count > maxParts || count > 255) return std::nullopt;
    const QByteArray group = NetCrypto::randomBytes(4);
    QList<QByteArray> parts;
    parts.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        QByteArray part;
        part.reserve(partHeaderSize + piece);
        // Keeps the original flags, so each part still says whether the body is sealed. A sealed
        // body is cut as it stands and can be opened only after joining.
        part.append(char(uchar(packet[0]) | 0x02));
        part.append(packet.mid(1, 16));
        part.append(group);
        part.append(char(i));
        part.append(char(count));
        part.append(body.mid(i * piece, piece));
        parts.append(part);
    }
    return parts;
}

// Takes a group out of the map, the order and the byte total together. Its bytes are subtracted
// before the entry that records them is erased; an unknown key changes nothing.
void PartJoiner::forget(const QString& key)
{
    if (const auto it = m_open.find(key); it != m_open.end()) {
        m_held -= it->second.bytes;
        m_open.erase(it);
    }
    m_order.erase(std::remove(m_order.begin(), m_order.end(), key), m_order.end());
}

qsizetype PartJoiner::heldBy(const QString& sender) const
{
    qsizetype total = 0;
    for (const auto& [key, open] : m_open) {
        if (open.sender == sender) total += open.bytes;
    }
    return total;
}

// Drops groups, oldest first, until the extra bytes fit under the cap. With 90 held, 30 more and a
// cap of 100, losing an oldest group of 25 is enough: 65 + 30 = 95. A given sender limits the
// count and the victims to that sender's groups, and the group named by keep is spared even if the
// cap is then still exceeded.
void PartJoiner::makeRoom(qsizetype more, qsizetype cap, const QString* sender, const QString& keep)
{
    qsizetype held = sender ? heldBy(*sender) : m_held;
    for (std::size_t i = 0; held + more > cap && i < m_order.size();) {
        const QString key = m_order[i];
        const Open& open = m_open.at(key);
        if (key == keep || (sender && open.sender != *sender)) {
            // The index moves only past spared groups; after a removal the next group has slid
            // into this place.
            ++i;
            continue;
        }
        held -= open.bytes;
        forget(key);
    }
}

std::optional<Packet> PartJoiner::add(const Packet& packet, qsizetype largest)
{
    if (!packet.group) return packet;
    const qint64 now = Clock::current().elapsedMs();
    // Old groups are dropped only when another part arrives, since no timer runs. Age counts from
    // a group's first part and later parts do not renew it. This comes before the lookup so that
    // the iterator found below is not erased here.
    for (std::size_t i = 0; i < m_order.size();) {
        if (now - m_open.at(m_order[i]).since > maxAgeMs) {
            forget(m_order[i]);
        } else {
            ++i;
        }
    }
    // The sender is part of the key, so two peers that happen to pick the same group do not mix
    // their parts.
    const QString key = packet.sender + QLatin1Char(':') + *packet.group;
    auto found = m_open.find(key);
    if (found != m_open.end() && found->second.count != packet.count) return std::nullopt;

    // What the group would hold with this piece in place of any earlier one of the same index.
    qsizetype after = packet.body.size();
    if (found != m_open.end()) {
        // If 300 bytes are held and a 100-byte piece arrives again with 120, the result is 300 +
        // 120 - 100 = 320, not 420.
        after += found->second.bytes;
        if (const auto same = found->second.pieces.find(packet.index); same != found->second.pieces.end())
            after -= same->second.size();
    }
    // The limit is for the whole packet, so its header is taken off. A group that would pass
    // either limit is given up entirely, not just this piece.
    if (after > largest - Packet::headerSize || after > maxHeldPerSender) {
        if (found != m_open.end()) forget(key);
        return std::nullopt;
    }
    const qsizetype more = after - (found != m_open.end() ? found->second.bytes : 0);
    // The sender's own share is settled first, so a busy sender loses its own older groups before
    // anyone else's are touched.
    makeRoom(more, maxHeldPerSender, &packet.sender, key);
    makeRoom(more, maxHeld, nullptr, key);

    found = m_open.find(key);
    if (found == m_open.end()) {
        if (int(m_order.size()) >= maxOpen) forget(m_order.front());
        found = m_open.emplace(key, Open{packet.sender, packet.count, now, 0, {}}).first;
        m_order.push_back(key);
    }
    Open& open = found->second;
    // The total moves by the difference, which has to be read before the group's own count is
    // overwritten.
    m_held += after - open.bytes;
    open.bytes = after;
    // A repeated index replaces its piece, so duplicates do not bring the group nearer to
    // completion.
    open.pieces[packet.index] = packet.body;
    if (int(open.pieces.size()) < open.count) return std::nullopt;
    Packet whole;
    whole.sender = packet.sender;
    whole.sealed = packet.sealed;
    whole.body.reserve(open.bytes);
    // The body is right only because the pieces come out in rising index order, whatever order
    // they arrived in.
    for (const auto& [index, piece] : open.pieces) whole.body.append(piece);
    forget(key);
    return whole;
}

// ---- NetPeer and Envelope ----

QString NetPeer::toString() const
{
    QString out = QStringLiteral("Peer(") + id.left(6);
    if (name) out += QLatin1Char(' ') + *name;
    return out + QLatin1Char(')');
}

namespace net {

using Json = nlohmann::ordered_json;

Json toJson(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr: return nullptr;
    case QMetaType::Bool: return v.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong: return v.toLongLong();
    // Kept unsigned, since values from 2^63 up would turn negative in the signed case above.
    case QMetaType::ULongLong: return v.toULongLong();
    case QMetaType::Float:
    case QMetaType::Double: return v.toDouble();
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        Json out = Json::array();
        for (const QVariant& item : v.toList()) out.push_back(toJson(item));
        return out;
    }
    case QMetaType::QVariantMap: {
        Json out = Json::object();
        const QVariantMap map = v.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) out[it.key().toStdString()] = toJson(it.value());
        return out;
    }
    default: return v.toString().toStdString();
    }
}

QVariant fromJson(const Json& j)
{
    switch (j.type()) {
    case Json::value_t::boolean: return j.get<bool>();
    case Json::value_t::number_integer: return QVariant(qint64(j.get<std::int64_t>()));
    // The parser stores integers without a minus sign as unsigned. They become qint64 where they
    // fit, so callers meet one integer type; from 2^63 up they become doubles and may lose their
    // last digits.
    case Json::value_t::number_unsigned: {
        const auto u = j.get<std::uint64_t>();
        if (u <= std::uint64_t(std::numeric_limits<qint64>::max())) return QVariant(qint64(u));
        return QVariant(double(u));
    }
    case Json::value_t::number_float: return j.get<double>();
    case Json::value_t::string: return QString::fromStdString(j.get<std::string>());
    case Json::value_t::array: {
        QVariantList out;
        for (const Json& item : j) out.append(fromJson(item));
        return out;
    }
    case Json::value_t::object: {
        QVariantMap out;
        for (auto it = j.begin(); it != j.end(); ++it) out.insert(QString::fromStdString(it.key()), fromJson(it.value()));
        return out;
    }
    default: return QVariant();
    }
}

}  // namespace net

using net::Json;
using net::fromJson;
using net::toJson;

Envelope::Envelope(QString kind, QVariantMap body, bool ack, std::optional<qint64> at, std::optional<QString> id)
    : m_id(id ? *id : NetCrypto::hex(NetCrypto::randomBytes(8))),
      m_kind(std::move(kind)),
      m_at(at ? *at : Clock::current().nowMs()),
      m_body(std::move(body)),
      m_ack(ack)
{
}

// An empty body and a wanted acknowledgement are left out to keep the text short; decode() reads
// their absence the same way.
QByteArray Envelope::encode() const
{
    Json j = Json::object();
    j["i"] = m_id.toStdString();
    j["k"] = m_kind.toStdString();
    j["a"] = m_at;
    if (!m_body.isEmpty()) j["b"] = toJson(m_body);
    if (!m_ack) j["n"] = 1;
    return QByteArray::fromStdString(j.dump());
}

std::optional<Envelope> Envelope::decode(const QByteArray& bytes)
{
    // The parser checks UTF-8 inside strings; outside them only ASCII is JSON.
    const std::optional<Json> parsed = json::parseObject(bytes, net::kBounds);
    if (!parsed) return std::nullopt;
    const Json& j = *parsed;
    const auto i = j.find("i");
    const auto k = j.find("k");
    // The types are tested before get(), which throws on a mismatch.
    if (i == j.end() || k == j.end() || !i->is_string() || !k->is_string()) return std::nullopt;
    Envelope e;
    e.m_id = QString::fromStdString(i->get<std::string>());
    e.m_kind = QString::fromStdString(k->get<std::string>());
    if (e.m_id.isEmpty() || e.m_id.size() > 64) return std::nullopt;
    if (const auto b = j.find("b"); b != j.end() && !b->is_null()) {
        if (!b->is_object()) return std::nullopt;
        e.m_body = fromJson(*b).toMap();
    }
    if (const auto a = j.find("a"); a != j.end() && !a->is_null()) {
        if (a->is_number_float()) {
            // Truncated, and held inside what an integer can say.
            const double t = std::trunc(a->get<double>());
            // Casting a double beyond the range of qint64 is undefined, so the cut lies a little
            // below 2^63, about 9.223e18. 1e19 becomes the largest integer.
            e.m_at = t >= 9.2e18 ? std::numeric_limits<qint64>::max()
                   : t <= -9.2e18 ? std::numeric_limits<qint64>::min()
                                  : qint64(t);
        } else if (a->is_number_unsigned()) {
            e.m_at = qint64(std::min<std::uint64_t>(a->get<std::uint64_t>(), std::numeric_limits<qint64>::max()));
        } else if (a->is_number_integer()) {
            // Negative numbers end here. is_number_integer() is true for unsigned values too, so
            // the unsigned test has to come first.
            e.m_at = a->get<std::int64_t>();
        } else {
            return std::nullopt;
        }
    }
    const auto n = j.find("n");
    // Only a number equal to 1 turns the acknowledgement off; true or the text "1" leaves it on.
    e.m_ack = !(n != j.end() && n->is_number() && n->get<double>() == 1.0);
    return e;
}

}  // namespace velan
