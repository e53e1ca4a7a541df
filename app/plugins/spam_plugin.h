#pragma once
// Spam from strangers: a kind of its own, hidden from Messages until shown.

#include "plugins/velan_plugin.h"

namespace velan {

class SpamPlugin final : public NamedPlugin {
public:
    SpamPlugin();
    QList<ListSection> sections() const override;
};

}  // namespace velan
