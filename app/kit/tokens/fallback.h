#pragma once
// The kit's one fallback palette: what a token holds in the built-in base sheet
// alone, in the light theme. A component that cannot read a token draws this
// value rather than a colour of its own; a widget sized before any theme is
// above it takes its sizes from there too.

#include "tokens/colors.h"
#include "tokens/token_name.h"

#include <memory>

namespace verrin {

class Tokens;

// The root scope of the built-in base sheet, light theme.
const std::shared_ptr<const Tokens>& baseTokens();
// The base sheet's colour for `name`; a neutral grey for a name it lacks.
Color fallbackColor(const TokenName& name);
// The base sheet's length for `name` in logical pixels (a rem is 16); 0 for a name it lacks.
double baseLength(const TokenName& name);

}  // namespace verrin
