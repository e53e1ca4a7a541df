/*
 * Builds a test name from a free label in one pass over its bytes, with a flag shared by the
 * branches that says whether the next letter opens a word.
 */
#include "test_names.h"

#include <cctype>

namespace velan::test {

std::string testName(std::string_view label)
{
    std::string name;
    bool wordStart = true;
    auto word = [&](const char* text) {
        name += text;
        wordStart = true;
    };
    for (size_t i = 0; i < label.size(); ++i) {
        const auto c = static_cast<unsigned char>(label[i]);
        const bool beforeDigit = i + 1 < label.size() && std::isdigit(static_cast<unsigned char>(label[i + 1]));
        if (std::isalnum(c)) {
            name += wordStart ? char(std::toupper(c)) : char(c);
            wordStart = false;
        } else if (c == '-' && (beforeDigit || (i + 1 < label.size() && label[i + 1] == '.'))) {
            // Only a hyphen before a digit or a dot is a sign: "-.5" gives "MinusDot5", while the
            // one in "flip-up" just starts a new word, giving "FlipUp".
            word("Minus");
        } else if (c == '.' && beforeDigit) {
            word("Dot");
        } else if (c == '+') {
            word("Plus");
        } else if (c == '%') {
            word("Percent");
        } else if (c == '#') {
            word("Hash");
        } else if (c == '*') {
            word("Times");
        } else if (c == '/') {
            word("Slash");
        } else if (c == ',') {
            word("Comma");
        } else {
            wordStart = true;
        }
    }
    // A label made only of dropped characters, such as spaces, would otherwise leave no name.
    return name.empty() ? std::string("Empty") : name;
}

}  // namespace velan::test
