/*
 * Passes the engine's capture callbacks on to a fixed list of processors, in the order they were
 * added. Slots are atomic and never emptied, so the capture thread can walk them without a lock.
 */
#include "capture_processing.h"

namespace velan::host {

CapturePostProcessing& CapturePostProcessing::shared()
{
    static CapturePostProcessing instance;
    return instance;
}

void CapturePostProcessing::attachToEngine()
{
    rtc::setCaptureHook(this);
}

bool CapturePostProcessing::addProcessing(CaptureProcessor* processor)
{
    // Load and store are separate steps, so two threads must not add at once. With 2 present, slot
    // 2 is filled, then the count becomes 3.
    const int at = m_count.load();
    if (!processor || at >= kMost) return false;
    // The slot is filled before the count makes it visible to the capture thread.
    m_processors[at].store(processor);
    m_count.store(at + 1);
    return true;
}

void CapturePostProcessing::initialize(int sampleRate, int channels)
{
    const int n = m_count.load();
    for (int i = 0; i < n; ++i) m_processors[i].load()->initialize(sampleRate, channels);
}

void CapturePostProcessing::process(int frames, int channels, float* const* data)
{
    const int n = m_count.load();
    for (int i = 0; i < n; ++i) m_processors[i].load()->process(frames, channels, data);
}

void CapturePostProcessing::release()
{
    const int n = m_count.load();
    for (int i = 0; i < n; ++i) m_processors[i].load()->release();
}

}  // namespace velan::host
