#pragma once
// Texts from strangers sorted into nine kinds, each shown or hidden through the list's filter.

#include "plugins/velan_plugin.h"

namespace velan {

class KindsPlugin final : public VelanPlugin {
public:
    QString id() const override;
    QString name() const override;
    QString description() const override;
    const LucideIcon& icon() const override;
    QList<ListSection> sections() const override;
};

}  // namespace velan
