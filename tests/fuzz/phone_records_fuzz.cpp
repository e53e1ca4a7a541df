// The phone's answers read into records: an answer as the link delivers it
// (JSON read within the link's bounds) becomes each record the facade reads,
// whether the answer is one map or a list of them. A record either reads or
// fails with a type error that names what was wrong; nothing else.

#include "core/model.h"
#include "desktop/link/link_json.h"
#include "fuzz_support.h"

#include <cstdlib>

namespace {

template <typename Record, typename Use>
void phoneRecordsRead(const QVariantMap& map, Use use)
{
    try {
        use(Record::from(map));
    } catch (const velan::Error& e) {
        if (e.text().isEmpty()) std::abort();
    }
}

void phoneRecordsEach(const QVariantMap& map)
{
    using namespace velan;
    phoneRecordsRead<Person>(map, [](const Person& p) { (void)p.label(); });
    phoneRecordsRead<Conversation>(map, [](const Conversation& c) { (void)c.snippet(); });
    phoneRecordsRead<Message>(map, [](const Message& m) { (void)m.key(); });
    phoneRecordsRead<E2eState>(map, [](const E2eState&) {});
    phoneRecordsRead<SmsStatus>(map, [](const SmsStatus&) {});
    phoneRecordsRead<MmsAttempt>(map, [](const MmsAttempt&) {});
    phoneRecordsRead<MmsStatus>(map, [](const MmsStatus&) {});
    phoneRecordsRead<Arriving>(map, [](const Arriving&) {});
    phoneRecordsRead<PairingState>(map, [](const PairingState&) {});
    phoneRecordsRead<Computer>(map, [](const Computer&) {});
    phoneRecordsRead<UpdateState>(map, [](const UpdateState&) {});
    phoneRecordsRead<VideoPreview>(map, [](const VideoPreview&) {});
    phoneRecordsRead<VoicePlayback>(map, [](const VoicePlayback&) {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    velan::fuzz::needApplication();
    const std::optional<QVariant> answer = velan::link_json::parse(velan::fuzz::bytesOf(data, size));
    if (!answer) return 0;
    if (answer->typeId() == QMetaType::QVariantMap) phoneRecordsEach(answer->toMap());
    if (answer->typeId() == QMetaType::QVariantList) {
        for (const QVariant& item : answer->toList()) {
            if (item.typeId() == QMetaType::QVariantMap) phoneRecordsEach(item.toMap());
        }
    }
    return 0;
}
