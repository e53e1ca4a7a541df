#pragma once
// Texts that wait for an answer: a tab of their own and replies to choose from over the composer.

#include "plugins/velan_plugin.h"

namespace velan {

class RepliesPlugin final : public VelanPlugin {
public:
    QString id() const override;
    QString name() const override;
    QString description() const override;
    const LucideIcon& icon() const override;
    QList<ListSection> sections() const override;
};

}  // namespace velan
