#pragma once
// The program's icon, drawn from the product's mark at build time in the hicolor sizes.

#include <QIcon>

namespace velan::host {

// Every size the build drew; the desktop entry names the same icon ("velan-desktop").
QIcon programIcon();

}  // namespace velan::host
