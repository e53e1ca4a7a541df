// Stored preference values that are read back at start: the filing of
// conversations ("plugins_filed") and the kept voice channels ("voice_channels",
// JSON). The whole input is given to each as its stored text. A filing read back
// from what it writes is the same filing; a channel that reads has a room.

#include "fuzz_support.h"
#include "plugins/filing.h"
#include "voice/voice_channel.h"
#include "voice/voice_json.h"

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

    // As the voice area reads its kept channels: at most 4 MiB, 32 deep.
    const std::optional<QVariant> kept = velan::voice_json::read(bytes, 4 * 1024 * 1024);
    if (kept && kept->typeId() == QMetaType::QVariantList) {
        for (const QVariant& item : kept->toList()) {
            if (const auto channel = velan::VoiceChannel::fromJson(item)) {
                if (channel->room().isEmpty()) std::abort();
                (void)channel->token();
            }
        }
    }
    return 0;
}
