#pragma once
// Sign-in codes in texts from strangers: a tab of their own, a copy action in the list and in the thread.

#include "plugins/velan_plugin.h"

namespace velan {

class CodesPlugin final : public NamedPlugin {
public:
    CodesPlugin();
    QList<ListSection> sections() const override;
};

}  // namespace velan
