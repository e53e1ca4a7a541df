// A group's state read into a group: as the phone answers it (JSON read within
// the link's bounds) and as a member tells it over the friend network (within
// that network's bounds). A state either reads or fails with a type error that
// names what was wrong; a group that read gives its state, and that state reads
// back into a group whose state is the same from then on.

#include "core/friends/groups.h"
#include "core/net/net_json.h"
#include "core/plain.h"
#include "desktop/link/link_json.h"
#include "fuzz_support.h"

#include <cstdlib>

namespace {

void groupStateRead(const QVariant& value)
{
    if (!velan::plain::isMap(value)) return;
    try {
        const velan::Group group = velan::Group::from(value.toMap());
        (void)group.title();
        (void)group.amAdmin();
        (void)group.others();
        const nlohmann::ordered_json state = group.state();
        const velan::Group again = velan::Group::from(velan::net::fromJson(state).toMap());
        const nlohmann::ordered_json settled = again.state();
        if (velan::Group::from(velan::net::fromJson(settled).toMap()).state() != settled) std::abort();
        if (again.id() != group.id() || again.members().size() != group.members().size()) std::abort();
    } catch (const velan::TypeError& e) {
        if (e.text().isEmpty()) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    velan::fuzz::needApplication();
    const QByteArray bytes = velan::fuzz::bytesOf(data, size);
    if (const std::optional<QVariant> answer = velan::link_json::parse(bytes)) {
        groupStateRead(*answer);
        if (velan::plain::isList(*answer)) {
            for (const QVariant& item : answer->toList()) groupStateRead(item);
        }
    }
    if (const auto told = velan::json::parseObject(bytes, velan::net::kBounds))
        groupStateRead(velan::net::fromJson(*told));
    return 0;
}
