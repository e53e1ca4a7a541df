#pragma once
// When texts may make a sound; its rules are applied on the phone as texts arrive.

#include "plugins/velan_plugin.h"

namespace velan {

class QuietPlugin final : public NamedPlugin {
public:
    QuietPlugin();
};

}  // namespace velan
