#pragma once
// Reading tokens where a failure must not end the program. The engine raises
// on a malformed or missing token; a component that asked draws its fallback
// instead, and the failure goes to the log once.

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

}  // namespace verrin
