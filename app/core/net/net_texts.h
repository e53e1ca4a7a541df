#pragma once
// The fixed texts every program of the friend network shares with the phones
// and the hub. Changing any of them splits this program off the network.

#include <cstddef>

namespace velan::net {

// Put before every label of NetCrypto::derive; ends in a blank.
inline constexpr char labelPrefix[] = "velan-net ";
// Put before the hub's nonce in the signed hello; ends in a blank.
inline constexpr char hubHelloPrefix[] = "velan-hub-v1 ";
// The associated data of every seal.
inline constexpr char sealAad[] = "velan-net-v1";
// The hub used when the user has chosen none.
inline constexpr char builtInHubUrl[] = "wss://hub.zududaviv.net/hub";

static_assert(sizeof(labelPrefix) - 1 == 10);
static_assert(sizeof(hubHelloPrefix) - 1 == 13);
static_assert(sizeof(sealAad) - 1 == 12);

}  // namespace velan::net
