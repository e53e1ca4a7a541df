#pragma once
// Chips under a message for what it speaks of: a day, a place, a parcel, a number.

#include "plugins/velan_plugin.h"

namespace velan {

class ActionsPlugin final : public NamedPlugin {
public:
    ActionsPlugin();
};

}  // namespace velan
