#pragma once
// Deleting whole conversations in bulk, by the sections they are in.

#include "plugins/velan_plugin.h"

namespace velan {

class CleanerPlugin final : public VelanPlugin {
public:
    QString id() const override;
    QString name() const override;
    QString description() const override;
    const LucideIcon& icon() const override;
};

}  // namespace velan
