/*
 * Hands the voice code's room calls to a carrier that may be destroyed first, and turns its state
 * changes into one up or down signal. join records an owner per room, and leave checks it before
 * the room is given up.
 */
#include "voice/hub_voice_route.h"

namespace velan {

HubVoiceRoute::HubVoiceRoute(HubCarrier* carrier, QObject* parent) : QObject(parent), m_carrier(carrier)
{
    m_up = isUp();
    connect(carrier, &Carrier::stateChanged, this, [this]() {
        const bool up = isUp();
        // Carrier states can change without crossing the accepted line; those end here.
        if (up == m_up) return;
        m_up = up;
        Q_EMIT upChanged(up);
    });
}

QString HubVoiceRoute::me() const
{
    return m_carrier ? m_carrier->signer().id() : QString();
}

bool HubVoiceRoute::isUp() const
{
    return m_carrier && m_carrier->isAccepted();
}

QCoro::Task<QStringList> HubVoiceRoute::join(QString room, QString token, const QObject* owner)
{
    if (!m_carrier) throw CarrierError(QStringLiteral("not connected to the relay server"));
    m_owners.insert(room, QPointer<const QObject>(owner));
    auto joining = m_carrier->join(room, token);
    co_return co_await std::move(joining);
}

void HubVoiceRoute::leave(const QString& room, const QObject* owner)
{
    const auto it = m_owners.constFind(room);
    // If A joins and then B joins the same room, A's late leave finds B here and does nothing.
    if (it == m_owners.constEnd() || it.value().data() != owner) return;
    m_owners.erase(it);
    if (m_carrier) m_carrier->leave(room);
}

void HubVoiceRoute::unlook(const QString& room)
{
    if (m_carrier) m_carrier->unlook(room);
}

void HubVoiceRoute::send(const QString& room, const QByteArray& bytes)
{
    if (!m_carrier) throw CarrierError(QStringLiteral("not in that room"));
    m_carrier->sendRoom(room, bytes);
}

}  // namespace velan
