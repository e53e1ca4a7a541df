// The friend network's packets, parts and envelopes as a stranger may send them:
// each line is one packet that arrived; parts are joined as the switchboard joins
// them, within the hub's bound, and every whole body is read as an envelope.

#include "core/net/envelope.h"
#include "core/net/net_json.h"
#include "core/net/packet.h"
#include "fuzz_support.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    velan::fuzz::needApplication();
    velan::PartJoiner joiner;
    for (const QByteArray& line : velan::fuzz::linesOf(data, size)) {
        // Lines are hex, so seeds stay readable and a packet may hold any byte.
        const QByteArray bytes = QByteArray::fromHex(line);
        const std::optional<velan::Packet> packet = velan::Packet::parse(bytes);
        if (!packet) {
            // Bytes that are no packet may still be an envelope as it is.
            (void)velan::Envelope::decode(line);
            continue;
        }
        const std::optional<velan::Packet> whole = joiner.add(*packet, 61'440);
        if (joiner.heldBytes() > velan::PartJoiner::maxHeld || joiner.openGroups() > velan::PartJoiner::maxOpen)
            std::abort();
        if (!whole) continue;
        if (whole->isPart() || (packet->isPart() && whole->body.size() > 61'440 - velan::Packet::headerSize))
            std::abort();
        const std::optional<velan::Envelope> envelope = velan::Envelope::decode(whole->body);
        if (!envelope) continue;
        // What was read encodes and reads back the same.
        const std::optional<velan::Envelope> again = velan::Envelope::decode(envelope->encode());
        if (!again || again->id() != envelope->id() || again->kind() != envelope->kind() || again->at() != envelope->at()
            || again->ack() != envelope->ack())
            std::abort();
        (void)velan::net::toJson(envelope->body());
    }
    return 0;
}
