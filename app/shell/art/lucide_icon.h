#pragma once
// A drawn icon: SVG path data on a 24 × 24 grid and the shapes that get the wash.
// Every icon is a constant of the generated table (shell/art/icons.h).

#include <span>

namespace velan {

struct LucideIcon {
    const char* name;                     // the Lucide name
    std::span<const char* const> paths;   // one path data text per shape, in the drawing's order
    std::span<const int> filled;          // indexes into paths of the washed shapes
};

}  // namespace velan
