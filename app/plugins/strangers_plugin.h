#pragma once
// A line over the composer of a conversation with a stranger: what they likely are, with Save and Block.

#include "plugins/velan_plugin.h"

namespace velan {

class StrangersPlugin final : public VelanPlugin {
public:
    QString id() const override;
    QString name() const override;
    QString description() const override;
    const LucideIcon& icon() const override;
};

}  // namespace velan
