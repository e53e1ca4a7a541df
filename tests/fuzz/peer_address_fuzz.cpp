// Phone addresses as the environment and the preferences give them: any text is
// an address within range or none.

#include "desktop/link/paired_phone.h"
#include "fuzz_support.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(velan::fuzz::bytesOf(data, size));
    for (const QString& piece : text.split(QLatin1Char(','))) {
        const std::optional<velan::Peer> peer = velan::Peer::parse(piece);
        if (!peer) continue;
        if (peer->port < 1 || peer->port > 65535 || peer->host.isEmpty()) std::abort();
        (void)velan::Peer::parse(peer->text());
        (void)velan::Peer::isLinkLocal(peer->host);
    }
    return 0;
}
