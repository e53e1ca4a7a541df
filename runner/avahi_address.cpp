#include "avahi_address.h"

#include <cstring>
#include <netinet/in.h>

namespace velan::host {

QByteArray avahiSocketAddress(const AvahiAddress& address, AvahiIfIndex interface, uint16_t port)
{
    if (address.proto == AVAHI_PROTO_INET) {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        sa.sin_addr.s_addr = address.data.ipv4.address;
        return QByteArray(reinterpret_cast<const char*>(&sa), sizeof sa);
    }
    if (address.proto == AVAHI_PROTO_INET6) {
        sockaddr_in6 sa{};
        sa.sin6_family = AF_INET6;
        sa.sin6_port = htons(port);
        memcpy(&sa.sin6_addr, address.data.ipv6.address, 16);
        // A link-local address is usable only with its interface ("%interface" when named); a scope
        // on any other address would make the same phone look like two and be kept with it.
        if (interface > 0 && IN6_IS_ADDR_LINKLOCAL(&sa.sin6_addr)) sa.sin6_scope_id = uint32_t(interface);
        return QByteArray(reinterpret_cast<const char*>(&sa), sizeof sa);
    }
    return {};
}

}  // namespace velan::host
