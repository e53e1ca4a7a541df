#pragma once
// Texts from strangers sorted into nine kinds, each shown or hidden through the list's filter.

#include "plugins/velan_plugin.h"

namespace velan {

class KindsPlugin final : public NamedPlugin {
public:
    KindsPlugin();
    QList<ListSection> sections() const override;
};

}  // namespace velan
