#pragma once
// Deleting whole conversations in bulk, by the sections they are in.

#include "plugins/velan_plugin.h"

namespace velan {

class CleanerPlugin final : public NamedPlugin {
public:
    CleanerPlugin();
};

}  // namespace velan
