// Stored preference values that are read back at start: the filing of
// conversations ("plugins_filed") and the voice area's JSON ("voice_channels",
// "voice_seen", "voice_gone", "voice_people"). The whole input is given to each
// as its stored text. A filing read back from what it writes is the same
// filing; a channel that reads has a room; a left channel is a seed, once.

#include "fuzz_support.h"
#include "plugins/filing.h"
#include "voice/voice_channel.h"
#include "voice/voice_kept.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    velan::fuzz::needApplication();
    const QByteArray bytes = velan::fuzz::bytesOf(data, size);

    const velan::Filing filing = velan::Filing::parse(QString::fromUtf8(bytes));
    if (!(velan::Filing::parse(filing.encode()) == filing)) std::abort();
    for (qint64 thread : filing.threads()) {
        if (!filing.of(thread)) std::abort();
    }

    if (const auto channels = velan::voice_kept::channels(bytes)) {
        for (const velan::VoiceChannel& channel : *channels) {
            if (channel.room().isEmpty()) std::abort();
            (void)channel.token();
        }
    }
    (void)velan::voice_kept::seen(bytes);
    if (const auto gone = velan::voice_kept::gone(bytes)) {
        for (const QString& seed : *gone) {
            if (!velan::VoiceChannel::isSeed(seed) || gone->count(seed) != 1) std::abort();
        }
    }
    (void)velan::voice_kept::people(bytes);
    return 0;
}
