/*
 * Finds the key pair that stands for this computer in voice rooms. voiceIdentity() tries the
 * keychain, then the older copy in the app's settings, which it moves to the keychain, and last
 * generates a new pair. Each step is reached only when the one before gave no usable scalar.
 * Keychain failures are logged and treated as "nothing stored" or "not written", so they do not
 * keep the caller from getting an identity.
 */
#include "voice/voice_identity.h"

#include "core/app_state.h"
#include "voice/voice.h"
#include "voice/voice_log.h"

#include <QRegularExpression>

namespace velan {
namespace {

const QString identityOldKey = QStringLiteral("voice_key");

// The shared pointer is held by value, so the keychain outlives the wait. No keychain reads the
// same as an empty one.
QCoro::Task<std::optional<QString>> identityRead(std::shared_ptr<VoiceKeychain> keychain)
{
    if (!keychain) co_return std::nullopt;
    try {
        auto reading = keychain->read(Voice::keyAccount);
        // Awaited inside the try, so that a failure arising during the read is caught here too and
        // not passed to the caller.
        co_return co_await std::move(reading);
    } catch (...) {
        voiceWarning(QStringLiteral("The keychain could not be read: ") + errorText(std::current_exception()));
        co_return std::nullopt;
    }
}

QCoro::Task<bool> identityWrite(std::shared_ptr<VoiceKeychain> keychain, QString value)
{
    if (!keychain) co_return false;
    try {
        auto writing = keychain->write(Voice::keyAccount, value);
        co_return co_await std::move(writing);
    } catch (...) {
        voiceWarning(QStringLiteral("The keychain could not be written: ") + errorText(std::current_exception()));
        co_return false;
    }
}

}  // namespace

// Accepts hex digits of either case, unlike a channel's seed. Well-formed text can still be
// refused by NetKeys::isScalar, and empty text fails the length test, so a cleared setting counts
// as no key.
std::optional<QByteArray> voiceScalar(const QString& text)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]{64}$"));
    if (text.size() != 64 || !hex.match(text).hasMatch()) return std::nullopt;
    const QByteArray bytes = QByteArray::fromHex(text.toLatin1());
    if (!NetKeys::isScalar(bytes)) return std::nullopt;
    return bytes;
}

QCoro::Task<NetKeys> voiceIdentity(std::shared_ptr<VoiceKeychain> keychain, QPointer<AppState> state)
{
    auto reading = identityRead(keychain);
    const std::optional<QString> stored = co_await std::move(reading);
    if (stored) {
        if (const auto scalar = voiceScalar(*stored)) {
            // The keychain holds the identity, so no copy stays in the clear.
            if (state && !state->choice(identityOldKey, QString()).isEmpty()) state->set(identityOldKey, QString());
            co_return NetKeys::fromScalar(*scalar);
        }
        voiceWarning(QStringLiteral("The voice identity in the keychain is not a usable key; another takes its place"));
    }

    if (state) {
        if (const auto scalar = voiceScalar(state->choice(identityOldKey, QString()))) {
            auto writing = identityWrite(keychain, NetCrypto::hex(*scalar));
            const bool written = co_await std::move(writing);
            // The old copy is cleared only after the keychain has taken the key, since otherwise
            // the identity would be lost at the next start. `state` is tested again because the
            // app state may have been destroyed during the wait.
            if (written && state) {
                state->set(identityOldKey, QString());
            } else if (!written) {
                voiceWarning(QStringLiteral("The keychain did not take the voice identity; its old copy stays where it was"));
            }
            // The old key is used even when the write failed, so the identity stays the same and
            // the move is tried again on the next call.
            co_return NetKeys::fromScalar(*scalar);
        }
    }

    const NetKeys keys = NetKeys::generate();
    auto writing = identityWrite(keychain, NetCrypto::hex(keys.scalar()));
    const bool written = co_await std::move(writing);
    if (!written) voiceWarning(QStringLiteral("The keychain did not take the new voice identity; it lasts for this run only"));
    co_return keys;
}

}  // namespace velan
