// JSON from outside read within bounds: the nesting is counted before anything is
// built, brackets inside strings do not count, and text past a bound is refused.

#include "velan/json_bounds.h"

#include <gtest/gtest.h>

using namespace velan;

namespace {

QByteArray nested(int depth, const char* inner = "1")
{
    return QByteArray(depth, '[') + inner + QByteArray(depth, ']');
}

}  // namespace

TEST(JsonBounds, NestingIsCountedOutsideStringsOnly)
{
    const struct {
        QByteArray text;
        int depth;
        bool within;
    } cases[] = {
        {"1", 0, true},
        {"[]", 0, false},
        {"[]", 1, true},
        {R"({"a":[{"b":[]}]})", 4, true},
        {R"({"a":[{"b":[]}]})", 3, false},
        {R"(["[[[[", "{{{{"])", 1, true},
        {R"(["\"[[[["])", 1, true},
        {R"(["\\", [[]]])", 2, false},
        {R"(["\\", [[]]])", 3, true},
        {"[][][][]", 1, true},
    };
    for (const auto& c : cases) EXPECT_EQ(json::nestsWithin(c.text, c.depth), c.within) << c.text.constData() << " " << c.depth;
}

TEST(JsonBounds, TextPastEitherBoundIsRefusedBeforeItIsBuilt)
{
    const json::Bounds bounds{1000, 8};
    ASSERT_TRUE(json::parse(nested(8), bounds));
    EXPECT_FALSE(json::parse(nested(9), bounds));
    // Deep enough to exhaust the stack of any recursive reader, and still refused at once.
    const json::Bounds wide{1 << 24};
    EXPECT_FALSE(json::parse(nested(400'000), wide));
    EXPECT_FALSE(json::parseObject("{\"a\":" + nested(json::kMostDepth) + "}", wide));
    EXPECT_TRUE(json::parseObject("{\"a\":" + nested(json::kMostDepth - 1) + "}", wide));

    const QByteArray text = R"({"a":")" + QByteArray(1000, 'x') + R"("})";
    EXPECT_FALSE(json::parseObject(text, bounds));
    EXPECT_TRUE(json::parseObject(text, json::Bounds{text.size()}));

    EXPECT_FALSE(json::parse("[1,", bounds)) << "malformed";
    EXPECT_FALSE(json::parseObject("[1]", bounds)) << "not an object";
}
