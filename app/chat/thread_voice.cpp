/*
 * Holds the installed voice controller in a QPointer, so `current` falls back to one shared
 * controller without channels both before `install` and after the installed object is destroyed.
 */
#include "chat/thread_voice.h"

#include <QPointer>

namespace velan {

// Named: its coroutines keep it in their frames.
namespace thread_voice_parts {

class ThreadNoVoice : public ThreadVoice {
public:
    int present(const Group&) const override { return 0; }
    QCoro::Task<int> ring(Group) override { co_return 0; }
    QCoro::Task<> join(Group) override
    {
        throw Error(QStringLiteral("voice calls aren't set up in this copy of the app"));
        // Never reached, but it makes `join` a coroutine, so the error travels in the task to
        // whoever awaits it.
        co_return;
    }
};

}  // namespace thread_voice_parts

namespace {

QPointer<ThreadVoice>& threadVoiceInstalled()
{
    static QPointer<ThreadVoice> installed;
    return installed;
}

}  // namespace

ThreadVoice& ThreadVoice::current()
{
    static thread_voice_parts::ThreadNoVoice none;
    ThreadVoice* installed = threadVoiceInstalled();
    return installed ? *installed : none;
}

void ThreadVoice::install(ThreadVoice* voice)
{
    threadVoiceInstalled() = voice;
}

}  // namespace velan
