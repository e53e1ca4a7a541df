/*
 * Keeps one table of screen builders, made on first use, so registration can happen in any order.
 */
#include "shell/ui/shell/shell_screens.h"

namespace velan {

ShellScreens& ShellScreens::current()
{
    static ShellScreens screens;
    return screens;
}

}  // namespace velan
