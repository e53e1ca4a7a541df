#pragma once
// Preview cards under messages that hold web links.

#include "plugins/velan_plugin.h"

namespace velan {

class EmbedsPlugin final : public NamedPlugin {
public:
    EmbedsPlugin();
};

}  // namespace velan
