#pragma once
// The card that credits the emoji sets and the icon set the app draws, and the
// noise suppressor the program ships; the About pages end with it.

class QWidget;

namespace velan {

class PaneSection;

// "Licences": three rows without controls, built anew on every call.
PaneSection* aboutLicences(QWidget* parent = nullptr);

}  // namespace velan
