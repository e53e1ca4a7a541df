// The call engine library's one exported name; everything else in it stays inside.
#include "copied_data.h"
#include "engine_maker.h"
#include "velan/engine_library.h"

#include <QLoggingCategory>

namespace velan::rtc {
Q_DECLARE_LOGGING_CATEGORY(lcEngine)
}

extern "C" __attribute__((visibility("default"))) void velan_call_engine(std::shared_ptr<velan::rtc::Engine>* made)
{
    if (const char* missing = velan::rtc::uncopiedData()) {
        qCWarning(velan::rtc::lcEngine) << "No call engine:" << missing << "could not be copied into its library";
        return;
    }
    *made = velan::rtc::makeEngine();
}

// The entry's type is the one the host resolves it as.
static_assert(std::is_same_v<decltype(&velan_call_engine), VelanCallEngineEntry>);
