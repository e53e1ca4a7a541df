#pragma once
// The socket address of a service Avahi resolved, as the bonjour channel names it.

#include <QByteArray>
#include <avahi-common/address.h>
#include <cstdint>

namespace velan::host {

// A socket address structure for `address` on `interface`; empty for a protocol
// other than IPv4 and IPv6. Only a link-local IPv6 address carries the interface
// as its scope: any other address is the same on every interface.
QByteArray avahiSocketAddress(const AvahiAddress& address, AvahiIfIndex interface, uint16_t port);

}  // namespace velan::host
