#pragma once
// Spam from strangers: a kind of its own, hidden from Messages until shown.

#include "plugins/velan_plugin.h"

namespace velan {

class SpamPlugin final : public VelanPlugin {
public:
    QString id() const override;
    QString name() const override;
    QString description() const override;
    const LucideIcon& icon() const override;
    QList<ListSection> sections() const override;
};

}  // namespace velan
