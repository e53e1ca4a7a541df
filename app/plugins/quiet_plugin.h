#pragma once
// When texts may make a sound; its rules are applied on the phone as texts arrive.

#include "plugins/velan_plugin.h"

namespace velan {

class QuietPlugin final : public VelanPlugin {
public:
    QString id() const override;
    QString name() const override;
    QString description() const override;
    const LucideIcon& icon() const override;
};

}  // namespace velan
