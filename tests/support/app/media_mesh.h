#pragma once
// Calls between engine media in one process without a hub: each pair is
// connected by handing the offer, the answer and every candidate straight
// across, candidates as soon as they are gathered (so many come before the
// description they belong to).

#include "voice/engine_media.h"

#include <QList>
#include <memory>

namespace velan::test {

struct MeshMember {
    QString id;
    std::shared_ptr<EngineMedia> media;
};

// `offerer` offers, `answerer` answers.
QCoro::Task<> connectMedia(MeshMember offerer, MeshMember answerer);
// Every pair of `members`, the later one offering.
QCoro::Task<> connectMesh(QList<MeshMember> members);
// Every connection of every member is connected.
bool meshConnected(const QList<MeshMember>& members);

}  // namespace velan::test
