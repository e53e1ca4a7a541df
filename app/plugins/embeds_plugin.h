#pragma once
// Preview cards under messages that hold web links.

#include "plugins/velan_plugin.h"

namespace velan {

class EmbedsPlugin final : public VelanPlugin {
public:
    QString id() const override;
    QString name() const override;
    QString description() const override;
    const LucideIcon& icon() const override;
};

}  // namespace velan
