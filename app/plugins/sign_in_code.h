#pragma once
// The sign-in code (one-time passcode) in a text: four to eight digits, or three, a
// hyphen or a blank and three, in a text of at most 400 UTF-16 units that speaks
// of a code, a PIN, a password or signing in.

#include <QString>
#include <optional>

namespace velan {

inline constexpr qsizetype kSignInCodeMaxText = 400;

// The code's digits run together, leading zeros kept; none when there is no code.
std::optional<QString> signInCode(const QString& text);

}  // namespace velan
