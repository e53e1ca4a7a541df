#pragma once
// A line over the composer of a conversation with a stranger: what they likely are, with Save and Block.

#include "plugins/velan_plugin.h"

namespace velan {

class StrangersPlugin final : public NamedPlugin {
public:
    StrangersPlugin();
};

}  // namespace velan
