#pragma once
// Where the focus goes when a screen, a sheet or a popover comes: to its first
// control, the one Tab would reach first, so a reader says something and the
// next Tab goes on from there, never from a container no one can name.

#include <QAccessible>
#include <QWidget>
#include <functional>

namespace verrin {

// The first control within `area` in the order Tab visits them: shown, enabled and taking Tab focus,
// not a text field unless it asks for the focus first; a body that only scrolls when there is nothing
// else; or none.
QWidget* firstControlIn(QWidget* area);
// Marks a text field that asks for the focus when its screen comes (the new-message page's To
// field): the first control of its screen, where other text fields are passed by.
void setTakesFocusFirst(QWidget* field, bool takes);
// Focuses the first control of `area`; `area` itself when it has none.
void focusFirstControl(QWidget* area, Qt::FocusReason reason = Qt::OtherFocusReason);

// Runs `give` (which gives the focus to a part of `area`) now if `area` is shown, else once it is:
// a widget not shown cannot take the focus, and is not given it when it shows later.
void focusWhenShown(QWidget* area, std::function<void()> give);

// Puts the controls within `first`, a part laid out above the rest of `area`, before the other
// controls of `area` in Tab order, each kept in its own order: for a part built, or built again,
// after what lies under it (Tab order is the order widgets were made in).
void tabFirst(QWidget* area, QWidget* first);

// Down pressed in `field` (a search or an address field) moves the focus into `results`, which
// takes it as Tab gives it, while `results` is shown and can take it.
void downMovesInto(QWidget* field, QWidget* results);

// What a plain container is to assistive tools: a popover or a sheet says it is a dialog
// or a menu, with its accessible name, instead of a nameless filler. Before anything names it:
// naming a widget makes its node, which keeps the role it was made with.
void setAccessibleRole(QWidget* widget, QAccessible::Role role);

}  // namespace verrin
