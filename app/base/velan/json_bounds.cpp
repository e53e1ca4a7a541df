/*
 * Checks length and nesting in one flat pass over the raw text, and only then lets the parser
 * build a value.
 */
#include "velan/json_bounds.h"

namespace velan::json {

bool nestsWithin(QByteArrayView text, int depth)
{
    int level = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        // Inside a string only its end matters; a backslash shields the next character, so an
        // escaped quote does not close it.
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // With a depth of 2, [[1]] passes and a third open bracket stops the scan at once.
            if (++level > depth) return false;
        } else if (c == ']' || c == '}') {
            --level;
        }
    }
    return true;
}

bool within(QByteArrayView text, const Bounds& bounds)
{
    // Length is compared first, so an overlong text is never scanned.
    return text.size() <= bounds.bytes && nestsWithin(text, bounds.depth);
}

std::optional<nlohmann::ordered_json> parse(QByteArrayView text, const Bounds& bounds)
{
    if (!within(text, bounds)) return std::nullopt;
    // The last argument turns exceptions off; malformed text yields a discarded value instead.
    auto value = nlohmann::ordered_json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

std::optional<nlohmann::ordered_json> parseObject(QByteArrayView text, const Bounds& bounds)
{
    auto value = parse(text, bounds);
    if (!value || !value->is_object()) return std::nullopt;
    return value;
}

}  // namespace velan::json
