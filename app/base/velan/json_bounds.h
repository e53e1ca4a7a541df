#pragma once
// JSON from outside the program or from disk, parsed only within bounds: every
// reader names how deep and how long a text it takes, and the nesting is counted
// before anything is built, so that converting the value (which recurses once per
// level) can never run out of stack.

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

#include <nlohmann/json.hpp>

namespace velan::json {

// Nesting of arrays and objects no reader goes beyond.
inline constexpr int kMostDepth = 256;

struct Bounds {
    qsizetype bytes = 0;     // the longest text taken
    int depth = kMostDepth;  // the deepest nesting taken
};

// What the program keeps on disk: preference files and the values in them.
inline constexpr Bounds kStored{16 << 20};

// Whether the text nests arrays and objects no deeper than `depth`; brackets inside
// strings do not count. Malformed text may pass: the parser refuses it.
bool nestsWithin(QByteArrayView text, int depth);

// Whether the text is within both bounds.
bool within(QByteArrayView text, const Bounds& bounds);

// The parsed value; none when the text is not JSON or is past the bounds.
std::optional<nlohmann::ordered_json> parse(QByteArrayView text, const Bounds& bounds);
// The same, only when the value is an object.
std::optional<nlohmann::ordered_json> parseObject(QByteArrayView text, const Bounds& bounds);

}  // namespace velan::json
