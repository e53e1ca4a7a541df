// The shell's registry builds the contacts and new-group screens once they are registered.

#include "settings/contacts_screen.h"
#include "settings/new_group_screen.h"
#include "settings/people_screens.h"
#include "shell/ui/shell/shell_screens.h"

#include "people_fixture.h"

using namespace velan;

namespace {

class PeopleScreensTest : public test::PeopleFixture {
protected:
    // The registry is shared by the whole program, so the copy taken before the test body
    // registered its screens is put back for the tests that follow.
    ~PeopleScreensTest() override { ShellScreens::current() = m_before; }

private:
    ShellScreens m_before = ShellScreens::current();
};

TEST_F(PeopleScreensTest, TheShellBuildsTheContactsAndNewGroupScreens)
{
    // Answered in advance, so a search made while the contacts screen is being built gets an empty
    // list.
    calls->on("searchContacts").answer(QVariantList{});
    registerPeopleScreens();
    QWidget* contacts = place<QWidget>([](QWidget* host) { return ShellScreens::current().contacts(host); });
    EXPECT_TRUE(qobject_cast<ContactsScreen*>(contacts));
    QWidget* group = place<QWidget>([](QWidget* host) { return ShellScreens::current().newGroup(host); });
    EXPECT_TRUE(qobject_cast<NewGroupScreen*>(group));
}

}  // namespace
