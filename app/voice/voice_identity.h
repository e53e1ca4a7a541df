#pragma once
// The computer's own identity on the hub: a P-256 key pair kept in the
// keychain as the 64 hex digits of its private scalar. An older copy in the
// preference "voice_key" moves into the keychain and is emptied once the
// keychain has taken it.

#include "core/net/net_crypto.h"

#include <QPointer>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace velan {

class AppState;
class VoiceKeychain;

// The scalar of 64 hex characters that make a valid private key; nothing otherwise.
std::optional<QByteArray> voiceScalar(const QString& text);

// The stored identity, the moved one, or a new one (kept for this run only when the keychain refuses it).
QCoro::Task<NetKeys> voiceIdentity(std::shared_ptr<VoiceKeychain> keychain, QPointer<AppState> state);

}  // namespace velan
