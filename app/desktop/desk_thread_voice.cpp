/*
 * Puts the voice controller behind the interface the thread screens call, turning a group into its
 * voice channel by id and name. The controller is held through a QPointer: once it is gone,
 * present and ring answer 0 and join throws.
 */
#include "desktop/desk_thread_voice.h"

#include "chat/thread_voice.h"
#include "voice/voice.h"
#include "voice/voice_channel.h"

#include <QPointer>

namespace velan {

// Named: its coroutines keep it in their frames.
namespace desk_thread_voice {

class DeskThreadVoice : public ThreadVoice {
public:
    explicit DeskThreadVoice(Voice& voice) : ThreadVoice(&voice), m_voice(&voice)
    {
        // The controller's changes are passed on as this object's own signal.
        connect(&voice, &Voice::changed, this, &ThreadVoice::changed);
    }

    int present(const Group& group) const override
    {
        return m_voice ? int(m_voice->inChannel(VoiceChannel::ofGroup(group.id(), group.name())).size()) : 0;
    }

    QCoro::Task<int> ring(Group group) override
    {
        if (!m_voice) co_return 0;
        auto task = m_voice->ring(std::move(group));
        const int rung = co_await std::move(task);
        co_return rung;
    }

    QCoro::Task<> join(Group group) override
    {
        if (!m_voice) throw Error(QStringLiteral("voice calls have stopped"));
        try {
            auto task = m_voice->join(VoiceChannel::ofGroup(group.id(), group.name()));
            co_await std::move(task);
        } catch (const JoinFailed& e) {
            // A failed join is rethrown as ThreadJoinTold with its text; other exceptions leave
            // join unchanged.
            throw ThreadJoinTold(e.text());
        }
    }

private:
    QPointer<Voice> m_voice;
};

}  // namespace desk_thread_voice

void installThreadVoice(Voice& voice)
{
    // One per controller, however often it is installed.
    auto* existing = voice.findChild<desk_thread_voice::DeskThreadVoice*>(QString(), Qt::FindDirectChildrenOnly);
    ThreadVoice::install(existing ? existing : new desk_thread_voice::DeskThreadVoice(voice));
}

}  // namespace velan
