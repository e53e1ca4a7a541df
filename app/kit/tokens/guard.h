#pragma once
// Reading tokens where a failure must not end the program. The engine raises
// on a malformed or missing token; a component that asked draws its fallback
// instead (for colours, the kit's one fallback palette), and the failure goes
// to the log once.

#include "tokens/fallback.h"
#include "tokens/token_name.h"

#include <QString>
#include <exception>
#include <utility>

namespace verrin {

// Logs the failure unless the same text was logged before.
void reportTokenFailure(const std::exception& error);

template <typename T, typename Read>
T tokenOr(T fallback, Read&& read)
{
    try {
        return std::forward<Read>(read)();
    } catch (const std::exception& error) {
        reportTokenFailure(error);
        return fallback;
    }
}

// The colour, or the base sheet's value for the same name.
template <typename Tok>
Color colorOr(const Tok& tokens, const TokenName& name)
{
    try {
        return tokens.color(name);
    } catch (const std::exception& error) {
        reportTokenFailure(error);
        return fallbackColor(name);
    }
}

template <typename Tok>
double lenOr(const Tok& tokens, const TokenName& name, double fallback)
{
    return tokenOr<double>(fallback, [&] { return tokens.len(name); });
}

template <typename Tok>
double spaceOr(const Tok& tokens, int step, double fallback)
{
    return tokenOr<double>(fallback, [&] { return tokens.space(step); });
}

}  // namespace verrin
