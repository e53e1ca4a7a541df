#pragma once
// Reading tokens where a failure must not end the program. The engine raises
// on a malformed or missing token; a component that asked draws its fallback
// instead, and the failure goes to the log once.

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

// The common reads with their fallback.
template <typename Tok, typename C>
C colorOr(const Tok& tokens, const QString& name, const C& fallback)
{
    return tokenOr<C>(fallback, [&] { return tokens.color(name); });
}

template <typename Tok>
double lenOr(const Tok& tokens, const QString& name, double fallback)
{
    return tokenOr<double>(fallback, [&] { return tokens.len(name); });
}

template <typename Tok>
double spaceOr(const Tok& tokens, int step, double fallback)
{
    return tokenOr<double>(fallback, [&] { return tokens.space(step); });
}

}  // namespace verrin
