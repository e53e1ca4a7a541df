// Sign-in codes read out of texts, on the cases that decide where a code starts and ends.

#include "plugins/sign_in_code.h"

#include <gtest/gtest.h>

using namespace velan;

namespace {

struct CodeCase {
    const char* name;
    QString text;
    // The digits alone, without the hyphen or blank that may split them in the text. nullopt means
    // that no code is found.
    std::optional<QString> code;
};

class SignInCodeTable : public testing::TestWithParam<CodeCase> {};

TEST_P(SignInCodeTable, FindsTheCode)
{
    EXPECT_EQ(signInCode(GetParam().text), GetParam().code) << GetParam().text.toStdString();
}

// Pads a text holding a code to exactly `size` UTF-16 units. The opening takes 21 of them, so
// `sized(400)` adds 379 letters, and `size` must not be below 21.
QString sized(qsizetype size)
{
    QString text = QStringLiteral("Your code is 123456. ");
    return text + QString(size - text.size(), u'x');
}

// Two groups of three are joined, but of "4829 1377" only the first run is taken. A full stop may
// follow the digits, as in "8080.", unless another digit comes after it, as in "1234.5". The limit
// is 400 UTF-16 units and an emoji takes two: 398 plus one emoji is 400 and still read, 399 plus
// one is 401 and gives nothing.
INSTANTIATE_TEST_SUITE_P(
    Texts, SignInCodeTable,
    testing::Values(
        CodeCase{"SixDigits", QStringLiteral("Your Acme code is 482913. Don't share it."), QStringLiteral("482913")},
        CodeCase{"ThreeHyphenThree", QStringLiteral("Your code is 482-913"), QStringLiteral("482913")},
        CodeCase{"ThreeBlankThree", QStringLiteral("Your code is 482 913"), QStringLiteral("482913")},
        CodeCase{"FirstOfTwoRuns", QStringLiteral("Login code: 4829 1377"), QStringLiteral("4829")},
        CodeCase{"LeadingZerosBeforeADate", QStringLiteral("Your PIN is 0042, valid until 12/2025"),
                 QStringLiteral("0042")},
        CodeCase{"VerifNeedsNoCleanEnd", QStringLiteral("Your verification number: 7731"), QStringLiteral("7731")},
        CodeCase{"AnyLetterCase", QStringLiteral("YOUR OTP IS 9911"), QStringLiteral("9911")},
        CodeCase{"TwoWordCodeWord", QStringLiteral("Use 5544 to log in"), QStringLiteral("5544")},
        CodeCase{"FullStopAfterTheCode", QStringLiteral("Security code 8080."), QStringLiteral("8080")},
        CodeCase{"CodesIsNoCodeWord", QStringLiteral("Promo codes 1234 and 5678"), std::nullopt},
        CodeCase{"PhoneNumberWithHyphens", QStringLiteral("Your code? Call 555-123-4567"), std::nullopt},
        CodeCase{"HyphenBeforeTheDigits", QStringLiteral("Your code is AB-1234"), std::nullopt},
        CodeCase{"NineDigits", QStringLiteral("Your code is 123456789"), std::nullopt},
        CodeCase{"DecimalAfterTheRun", QStringLiteral("Your code is 1234.5"), std::nullopt},
        CodeCase{"NoCodeWord", QStringLiteral("Meet me at 1830"), std::nullopt},
        CodeCase{"FourHundredUnits", sized(400), QStringLiteral("123456")},
        CodeCase{"FourHundredAndOneUnits", sized(401), std::nullopt},
        CodeCase{"EmojiCountsTwoUnits", sized(398) + QString::fromUtf16(u"\U0001F600"), QStringLiteral("123456")},
        CodeCase{"EmojiPastTheLimit", sized(399) + QString::fromUtf16(u"\U0001F600"), std::nullopt}),
    [](const testing::TestParamInfo<CodeCase>& info) { return std::string(info.param.name); });

}  // namespace
