#pragma once
// One encrypted conversation with the phone over one transport: a plain hello
// that agrees fresh keys, a sealed ready exchange, then numbered requests with
// their responses and events both ways.

#include "core/phone_errors.h"
#include "desktop/link/desk_crypto.h"
#include "desktop/link/frame_transport.h"
#include "velan/broadcast.h"
#include "velan/future.h"

#include <QHash>
#include <QVariant>
#include <optional>

namespace velan {

// An event of the phone.
struct LinkEvent {
    QVariantMap args;
    QString name;
};

class LinkSession final : public std::enable_shared_from_this<LinkSession> {
    struct Key {};

public:
    static constexpr qint64 helloTimeoutMs = 8000;  // each of the two answers of `open`
    static constexpr qint64 requestTimeoutMs = 20000;
    static constexpr int protocolVersion = 1;
    static inline const QString appVersion = QStringLiteral("0.7.25");

    // The keys a session opens with: a paired phone's pair key, or a pairing attempt's key pair and secret.
    struct Keys {
        QByteArray pairKey;
        std::optional<DeskKeyPair> pairing;
        QByteArray secret;

        static Keys paired(QByteArray pairKey) { return {std::move(pairKey), std::nullopt, {}}; }
        static Keys forPairing(DeskKeyPair pairing, QByteArray secret)
        {
            return {{}, std::move(pairing), std::move(secret)};
        }
    };

    static std::shared_ptr<LinkSession> create(std::shared_ptr<FrameTransport> transport);
    LinkSession(Key, std::shared_ptr<FrameTransport> transport);
    ~LinkSession();
    LinkSession(const LinkSession&) = delete;
    LinkSession& operator=(const LinkSession&) = delete;

    // Completes once ready; throws LinkRefused or LinkDown, having closed the session.
    QCoro::Task<> open(QString id, QString name, Keys keys);
    // The phone's result; throws PhoneError or LinkDown. `args` none leaves "a" out.
    QCoro::Task<QVariant> request(QString name, std::optional<QVariantMap> args = std::nullopt,
                                  qint64 timeoutMs = requestTimeoutMs);
    // Sent only while ready.
    void event(const QString& name, const std::optional<QVariantMap>& args = std::nullopt);
    QCoro::Task<> close();

    // The phone's events once ready; nothing more comes after the session ends.
    Broadcast<LinkEvent>& events() { return m_events; }
    // Fires once when the session ends, however it ends.
    Future<void> closed() const { return m_closed.future(); }

    FrameTransport& transport() const { return *m_transport; }
    // Known once keys are agreed (given when reconnecting, derived while pairing).
    const QByteArray& pairKey() const { return m_pairKey; }
    // The phone's ready message.
    const QVariantMap& info() const { return m_info; }
    bool isReady() const { return m_ready; }
    bool hasEnded() const { return m_ended; }

private:
    QCoro::Task<> handshake(QString id, QString name, Keys keys);
    void onFrame(const QByteArray& frame);
    void onMessage(const QByteArray& text);
    void say(const QByteArray& json);
    void ended();
    void violated();

    std::shared_ptr<FrameTransport> m_transport;
    QByteArray m_pairKey;
    QVariantMap m_info;
    std::optional<DeskChannel> m_channel;
    Subscription m_frames;
    std::optional<Completer<QByteArray>> m_helloWait;
    std::optional<Completer<QVariantMap>> m_readyWait;
    QHash<qint64, Completer<QVariant>> m_pending;
    Broadcast<LinkEvent> m_events;
    Completer<void> m_closed;
    qint64 m_nextId = 1;
    bool m_ready = false;
    bool m_ended = false;
};

}  // namespace velan
