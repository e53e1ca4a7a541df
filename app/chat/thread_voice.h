#pragma once
// What a thread reaches of the voice calls: how many are in a group's channel,
// ringing the group and joining its channel. The voice area installs its
// controller at start-up; until then a controller without channels answers.

#include "core/friends/groups.h"

#include "velan/error.h"

#include <QObject>

#include <qcoro/qcorotask.h>

namespace velan {

// A join that failed once the call was under way: the voice calls have told the user already, so the
// thread shows nothing more.
class ThreadJoinTold : public Error {
public:
    using Error::Error;
};

class ThreadVoice : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The members present in the group's channel.
    virtual int present(const Group& group) const = 0;
    // Rings the group's other members; answers how many a route reached.
    virtual QCoro::Task<int> ring(Group group) = 0;
    // Joins the group's channel; fails with the words shown after "Couldn't join: ", or with
    // ThreadJoinTold when they were shown already.
    virtual QCoro::Task<> join(Group group) = 0;

    // The installed controller, or the one without channels.
    static ThreadVoice& current();
    // Installs `voice` (not owned; it must outlive its use); null puts back the one without channels.
    static void install(ThreadVoice* voice);

Q_SIGNALS:
    // Who is in which channel may have changed.
    void changed();
};

}  // namespace velan
