#pragma once
// An independent check of friend-network signatures, straight on OpenSSL.

#include <QByteArray>

namespace velan::test {

// Whether OpenSSL's ECDSA (P-256, SHA-256) accepts the 64-byte r ‖ s signature
// of the message under the 33-byte compressed public key.
bool p256Verifies(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature);

}  // namespace velan::test
