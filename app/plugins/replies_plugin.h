#pragma once
// Texts that wait for an answer: a tab of their own and replies to choose from over the composer.

#include "plugins/velan_plugin.h"

namespace velan {

class RepliesPlugin final : public NamedPlugin {
public:
    RepliesPlugin();
    QList<ListSection> sections() const override;
};

}  // namespace velan
