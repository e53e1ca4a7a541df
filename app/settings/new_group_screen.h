#pragma once
// A group chat of friends, carried by the friend network: an optional name,
// the friends ticked in the order chosen, and "Create", which makes the group
// with the user as its admin and opens its conversation. Only friends can be
// in it: one who stops being a friend leaves the chosen set too.

#include "core/friends/groups.h"
#include "core/model.h"
#include "shell/ui/common/page.h"

#include <QStringList>

class QVBoxLayout;

namespace verrin {
class VerrinInput;
class VerrinTextController;
}  // namespace verrin

namespace velan {

class ClampedText;
class Friends;
class Groups;
class PersonRow;

namespace new_group_parts {
class CreateButton;
class ChosenMark;
}  // namespace new_group_parts

struct NewGroupScreenOptions {
    Friends* friends = nullptr;  // none: the app's
    Groups* groups = nullptr;    // none: the app's
};

class NewGroupScreen : public VelanPage {
    Q_OBJECT
public:
    using Options = NewGroupScreenOptions;

    explicit NewGroupScreen(Options options = {}, QWidget* parent = nullptr);
    ~NewGroupScreen() override;

    const QStringList& chosen() const { return m_chosen; }
    bool busy() const { return m_busy; }
    QWidget* createButton() const;
    bool canCreate() const;
    ClampedText* help() const { return m_help; }
    verrin::VerrinInput* nameField() const { return m_name; }
    // The friend rows, in the friends' order.
    const QList<PersonRow*>& friendRows() const { return m_rows; }

    // Ticks or unticks a friend.
    void toggle(const QString& address);
    // Creates the group of the chosen friends.
    void make();

private:
    void changed();
    void restate();
    void created(std::optional<Group> group, std::optional<QString> refusal, bool failed);

    Friends* m_friends;
    Groups* m_groups;
    QStringList m_chosen;
    bool m_busy = false;
    QStringList m_listed;  // the addresses the rows were built for, with their people's looks
    verrin::VerrinTextController* m_controller;
    verrin::VerrinInput* m_name;
    ClampedText* m_help;
    new_group_parts::CreateButton* m_create;
    QVBoxLayout* m_list;
    QList<PersonRow*> m_rows;
    QList<new_group_parts::ChosenMark*> m_marks;
    QStringList m_rowAddresses;  // each row's friend, as the friends service has it
};

}  // namespace velan
