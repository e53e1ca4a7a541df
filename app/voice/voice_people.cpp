// Names, rings and shared channels.

#include "core/net/net_crypto.h"
#include "core/plain.h"
#include "voice/voice.h"
#include "voice/voice_log.h"

namespace velan {

// Takes the first source that knows the id: this user, the buddy record, the current call, then
// the groups. The first group holding the id ends the search, even when it can only offer an
// address or "Someone".
QString Voice::nameOf(const QString& id) const
{
    if (const auto own = me(); own && *own == id) return QStringLiteral("You");
    // The user's own record of a buddy wins over what anyone calls themselves.
    if (const auto buddy = m_world->buddy(id)) return buddy->shown();
    // A call member's name is empty until its "me" message arrives; until then the groups are
    // asked.
    if (m_session) {
        if (const auto member = m_session->member(id); member && !member->name().isEmpty()) return member->name();
    }
    for (const Group& g : m_world->groups()) {
        const auto member = g.member(id);
        if (!member) continue;
        if (member->me()) return QStringLiteral("You");
        if (member->name() && !member->name()->isEmpty()) return *member->name();
        if (!member->address().isEmpty()) return member->address();
        return QStringLiteral("Someone");
    }
    return QStringLiteral("Someone");
}

std::optional<Buddy> Voice::buddyOf(const QString& id) const
{
    return m_world->buddy(id);
}

QCoro::Task<int> Voice::ring(Group group)
{
    // Each send suspends the coroutine and this object may be gone when it resumes, so self is
    // checked before m_world is used again. The group is taken by value and stays valid
    // throughout.
    QPointer<Voice> self(this);
    const std::optional<QString> user = m_world->username();
    QString caller = m_world->displayName();
    // With no display name, the username "ann" rings as "@ann".
    if (caller.isEmpty()) caller = user && !user->isEmpty() ? QStringLiteral("@") + *user : QStringLiteral("Someone");
    int rung = 0;
    for (const GroupMember& member : group.others()) {
        if (!self) co_return rung;
        const std::optional<NetPeer> peer = m_world->peer(member.id());
        if (!peer) continue;
        Envelope envelope(kinds::voice,
                          QVariantMap{{QStringLiteral("t"), QStringLiteral("ring")},
                                      {QStringLiteral("g"), group.id()},
                                      {QStringLiteral("n"), caller}});
        auto sending = m_world->send(*peer, envelope, true);
        const Delivery delivery = co_await std::move(sending);
        // Members without a known peer, or whose delivery has no route, are not counted, so the
        // result may be smaller than the group.
        if (delivery.via) ++rung;
    }
    co_return rung;
}

// Works like ring, one buddy after another, and sends the seed and name from which received
// rebuilds the channel at the other end.
QCoro::Task<int> Voice::share(VoiceChannel channel, QList<Buddy> buddies)
{
    QPointer<Voice> self(this);
    int reached = 0;
    for (const Buddy& buddy : buddies) {
        if (!self) co_return reached;
        const std::optional<NetPeer> peer = m_world->peer(buddy.id());
        if (!peer) continue;
        Envelope envelope(kinds::voice,
                          QVariantMap{{QStringLiteral("t"), QStringLiteral("channel")},
                                      {QStringLiteral("s"), channel.seed()},
                                      {QStringLiteral("n"), channel.name()}});
        auto sending = m_world->send(*peer, envelope, false);
        const Delivery delivery = co_await std::move(sending);
        if (delivery.via) ++reached;
        else voiceInfo(QStringLiteral("A shared channel reached no route"));
    }
    co_return reached;
}

void Voice::received(const Received& r)
{
    if (r.envelope.kind() != kinds::voice) return;
    const QVariantMap body = r.envelope.body();
    const QVariant t = body.value(QStringLiteral("t"));
    const QString from = r.peer.id;
    if (t == QVariant(QStringLiteral("channel"))) {
        const auto buddy = m_world->buddy(from);
        // A channel is taken only from a buddy whose state is "yes"; one from anybody else is
        // dropped without a reply.
        if (!buddy || buddy->state() != QLatin1String("yes")) return;
        const auto channel = VoiceChannel::fromJson(
            QVariantMap{{QStringLiteral("s"), body.value(QStringLiteral("s"))}, {QStringLiteral("n"), body.value(QStringLiteral("n"))}});
        if (!channel) return;
        // Channels are compared by seed alone, so a known channel sent again under a new name
        // keeps its present name.
        const bool known = std::any_of(m_kept.begin(), m_kept.end(), [&](const VoiceChannel& c) { return c.seed() == channel->seed(); });
        if (known) return;
        unmarkGone(channel->seed());
        m_kept.append(*channel);
        keep();
    } else if (t == QVariant(QStringLiteral("ring"))) {
        const QVariant g = body.value(QStringLiteral("g"));
        if (!plain::isText(g)) return;
        for (const Group& group : m_world->groups()) {
            if (group.id() != g.toString() || group.gone()) continue;
            // A ring counts only when its sender belongs to the group it names.
            if (!group.member(from)) return;
            QString caller;
            if (const auto buddy = m_world->buddy(from)) {
                caller = buddy->shown();
            } else {
                const QVariant n = body.value(QStringLiteral("n"));
                // The name in the message is used only for a caller who is not a buddy, and nameOf
                // steps in when it is empty or not text.
                caller = plain::isText(n) && !n.toString().isEmpty() ? n.toString() : nameOf(from);
            }
            // A later ring replaces the one held here.
            m_ringing = VoiceRing{VoiceChannel::ofGroup(group.id(), group.name()), caller};
            Q_EMIT changed();
            return;
        }
    }
}

}  // namespace velan
