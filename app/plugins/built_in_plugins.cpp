// The plugins compiled into the app, in registry order: this order decides the
// order of sections, tabs, kinds, slot contributions, incoming actions and the
// plugins' rows and pages in Settings.

#include "plugins/actions_plugin.h"
#include "plugins/cleaner_plugin.h"
#include "plugins/codes_plugin.h"
#include "plugins/embeds_plugin.h"
#include "plugins/kinds_plugin.h"
#include "plugins/plugin_registry.h"
#include "plugins/quiet_plugin.h"
#include "plugins/replies_plugin.h"
#include "plugins/spam_plugin.h"
#include "plugins/strangers_plugin.h"

namespace velan {

PluginRegistry::Plugins PluginRegistry::builtIns()
{
    return {
        std::make_shared<CodesPlugin>(),   std::make_shared<KindsPlugin>(),   std::make_shared<SpamPlugin>(),
        std::make_shared<EmbedsPlugin>(),  std::make_shared<ActionsPlugin>(), std::make_shared<RepliesPlugin>(),
        std::make_shared<QuietPlugin>(),   std::make_shared<StrangersPlugin>(), std::make_shared<CleanerPlugin>(),
    };
}

}  // namespace velan
