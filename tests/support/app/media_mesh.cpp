/*
 * Joins voice peers in one process by passing offer, answer and candidates directly between them,
 * one pair after another, and checks whether the whole mesh is connected.
 */
#include "media_mesh.h"

#include "velan/future.h"

namespace velan::test {

QCoro::Task<> connectMedia(MeshMember offerer, MeshMember answerer)
{
    // Each callback is made before both peers exist, so it reaches the other one through a box
    // filled before the offer is made; a candidate that meets an empty box is dropped. Weak
    // pointers keep the two peers from owning each other.
    auto to = std::make_shared<std::weak_ptr<VoicePeer>>();
    auto from = std::make_shared<std::weak_ptr<VoicePeer>>();
    const std::shared_ptr<VoicePeer> a = offerer.media->peer(answerer.id, [from](const IceCandidate& c) {
        if (const auto peer = from->lock()) spawn(peer->addCandidate(c));
    });
    const std::shared_ptr<VoicePeer> b = answerer.media->peer(offerer.id, [to](const IceCandidate& c) {
        if (const auto peer = to->lock()) spawn(peer->addCandidate(c));
    });
    *to = a;
    *from = b;
    auto offering = a->makeOffer();
    const QString offer = co_await std::move(offering);
    auto answering = b->takeOffer(offer);
    const QString answer = co_await std::move(answering);
    auto taking = a->takeAnswer(answer);
    co_await std::move(taking);
}

QCoro::Task<> connectMesh(QList<MeshMember> members)
{
    // Three members connect in turn as 1 to 0, 2 to 0 and 2 to 1.
    for (qsizetype j = 1; j < members.size(); ++j) {
        for (qsizetype i = 0; i < j; ++i) {
            auto connecting = connectMedia(members[j], members[i]);
            co_await std::move(connecting);
        }
    }
}

bool meshConnected(const QList<MeshMember>& members)
{
    for (const MeshMember& m : members) {
        for (const MeshMember& other : members) {
            if (other.id == m.id) continue;
            // Looked up from both ends; a connection that does not exist yet counts as not
            // connected.
            const auto pc = m.media->connectionOf(other.id);
            if (!pc || pc->connectionState() != QLatin1String("connected")) return false;
        }
    }
    return true;
}

}  // namespace velan::test
