#pragma once
// Assistive tools read a view of text (`TextView`, the shell's clamped text) as a
// label with its text, or as a heading once marked as one: titles and section
// headers.
//
//     verrin::setHeading(title);

class QWidget;

namespace verrin {

void setHeading(QWidget* text, bool heading = true);
bool isHeading(const QWidget* text);

}  // namespace verrin
