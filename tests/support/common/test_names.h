#pragma once
// Names of parameterised tests, so that ctest lists what each case is instead of
// a dump of its bytes. A label becomes a name by keeping its letters and digits,
// starting each word with a capital and spelling out the signs that tell cases
// apart: "flip up" reads "FlipUp", "-0.5em" reads "Minus0Dot5em", "a, b" reads
// "ACommaB".

#include <QString>
#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace velan::test {

std::string testName(std::string_view label);
inline std::string testName(const char* label)
{
    return testName(std::string_view(label ? label : ""));
}
inline std::string testName(const std::string& label)
{
    return testName(std::string_view(label));
}
inline std::string testName(const QString& label)
{
    return testName(label.toStdString());
}

// The name generator of a table whose cases carry a label in `Member`:
//
//     INSTANTIATE_TEST_SUITE_P(Cases, Table, ::testing::Values(...), NamedBy<&Case::name>());
template <auto Member>
struct NamedBy {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const
    {
        return testName(info.param.*Member);
    }
};

}  // namespace velan::test
