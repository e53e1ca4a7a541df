/*
 * Gives the shell two factories that build the contacts and new-group screens with empty options,
 * so neither exists until it is asked for.
 */
#include "settings/people_screens.h"

#include "settings/contacts_screen.h"
#include "settings/new_group_screen.h"
#include "shell/ui/shell/shell_screens.h"

namespace velan {

void registerPeopleScreens()
{
    ShellScreens& screens = ShellScreens::current();
    screens.contacts = [](QWidget* parent) { return new ContactsScreen({}, parent); };
    screens.newGroup = [](QWidget* parent) { return new NewGroupScreen({}, parent); };
}

}  // namespace velan
