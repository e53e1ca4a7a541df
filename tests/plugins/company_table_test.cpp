// The company table's integrity, who a text is from, and the sender's name read from
// a text's wording, on the table's own examples and edge cases.

#include "plugins/company_table.h"
#include "shell/art/svg_path.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace velan;

namespace {

// Row numbers are part of what this test pins: rows 0, 4 and 122 are read by index and `without`
// lists rows by index too. Adding, removing or moving a row means updating these along with the
// counts.
TEST(CompanyTable, HoldsTheRowsWaysAndGlyphs)
{
    const QList<Company>& table = companies();
    // Stops the test on a wrong size, since the lines below index up to row 122, the last of 123.
    ASSERT_EQ(table.size(), 123);
    EXPECT_EQ(table.front().name, QStringLiteral("Velan Zududaviv"));
    EXPECT_EQ(table.front().domain, productDomain());
    EXPECT_EQ(table[4].name, QStringLiteral("Bank of America"));
    EXPECT_EQ(table[4].colour, 0xe31837u);
    // The leading "=" stays in the stored alias and marks one matched exactly as written. The
    // cases further down show the effect: "Boa" finds nothing, while "Bofa" still finds the bank
    // through the unmarked alias.
    EXPECT_EQ(table[4].aliases, (QStringList{QStringLiteral("BofA"), QStringLiteral("=BOA")}));
    EXPECT_EQ(table[122].colour, 0x112e51u);

    // 194 ways; none names two companies.
    QHash<QString, int> owner;
    // A way is a company's name or one of its aliases, so row 4 adds three: "Bank of America",
    // "BofA" and "=BOA".
    int ways = 0;
    for (int row = 0; row < table.size(); ++row) {
        QStringList names{table[row].name};
        names += table[row].aliases;
        // Taken by value because the "=" is cut off before the comparison.
        for (QString way : names) {
            ++ways;
            if (way.startsWith(u'=')) way.remove(0, 1);
            const QString key = way.toLower();
            // The same way twice within one row is allowed, as when two spellings differ just in
            // case. `contains` has to be asked first: `value` gives 0 for an absent key, which
            // would look like a clash with row 0.
            EXPECT_TRUE(!owner.contains(key) || owner.value(key) == row) << way.toStdString();
            owner.insert(key, row);
        }
    }
    EXPECT_EQ(ways, 194);

    // A set drops repeats, so a size equal to the row count means that no two companies share a
    // domain.
    QSet<QString> domains;
    for (const Company& company : table) domains.insert(company.domain);
    EXPECT_EQ(domains.size(), 123);

    // 86 glyphs, exactly for the rows the table gives one, each a path that parses.
    const QSet<int> without{0, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 22, 31, 35, 36, 37, 38,
                            40, 41, 72, 75, 76, 87, 91, 92, 96, 97, 100, 101, 115, 119, 121, 122};
    // The 37 rows in `without` and these 86 make up the 123. The loop then checks which rows they
    // are, so a glyph moved to the wrong company fails even though the count still fits.
    EXPECT_EQ(brandGlyphDomains().size(), 86);
    for (int row = 0; row < table.size(); ++row) {
        const std::optional<QString> glyph = brandGlyph(table[row].domain);
        EXPECT_EQ(glyph.has_value(), !without.contains(row)) << table[row].name.toStdString();
        if (!glyph) continue;
        const QRectF bounds = parseSvgPath(*glyph).boundingRect();
        // Glyphs are drawn on a 24 unit square. The box checked runs from -0.5 to 24.5, leaving
        // half a unit for curves that go slightly over the edge.
        EXPECT_TRUE(QRectF(-0.5, -0.5, 25, 25).contains(bounds)) << table[row].name.toStdString();
        // An area above 20 rules out an empty path or a bare straight line, whose box has no area.
        EXPECT_GT(bounds.width() * bounds.height(), 20) << table[row].name.toStdString();
    }
    EXPECT_EQ(brandGlyph(QStringLiteral("example.com")), std::nullopt);

    EXPECT_EQ(senderStopWords().size(), 76);
    EXPECT_EQ(QSet<QString>(senderStopWords().cbegin(), senderStopWords().cend()).size(), 76);
}

// `name` becomes part of the test's name, so it has to be unique and made of letters, digits or
// underscores.
struct CompanyCase {
    const char* name;
    QString text;
    const char* company;  // null: none
};

class CompanyInTable : public testing::TestWithParam<CompanyCase> {};

TEST_P(CompanyInTable, NamesTheCompany)
{
    const Company* found = companyIn(GetParam().text);
    if (!GetParam().company) {
        // The streamed message is evaluated just when the check fails, and then `found` is not
        // null, so reading its name here is sound.
        EXPECT_EQ(found, nullptr) << found->name.toStdString();
    } else {
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->name, QString::fromUtf8(GetParam().company));
    }
}

// The earliest mention decides, whether it is a name or an address. In "Amazon.coinbase.com" both
// begin at the first character and the longer address decides. Names depend on their capitals:
// "Chase" and "CHASE" count, "chase" does not. An address may follow "@" or a subdomain's point,
// but not a letter or a hyphen, and a letter straight after it spoils it.
INSTANTIATE_TEST_SUITE_P(
    Texts, CompanyInTable,
    testing::Values(
        CompanyCase{"EarlierMentionWins", QStringLiteral("Coinbase: 123456 is your code. Never share it, not even with PayPal."), "Coinbase"},
        CompanyCase{"LongerAliasAtTheSameStart", QStringLiteral("Navy Federal Credit Union: your code is 1234"), "Navy Federal"},
        CompanyCase{"LowerCaseWordIsNoName", QStringLiteral("chase the sunset"), nullptr},
        CompanyCase{"CapitalisedName", QStringLiteral("Your Chase code is 1234"), "Chase"},
        CompanyCase{"CapitalLetters", QStringLiteral("CHASE ALERT: code 1234"), "Chase"},
        CompanyCase{"ExactAliasInCapitals", QStringLiteral("BOA: code 1234"), "Bank of America"},
        CompanyCase{"ExactAliasInLowerCase", QStringLiteral("boa: code 1234"), nullptr},
        CompanyCase{"ExactAliasCapitalised", QStringLiteral("Boa: code 1234"), nullptr},
        CompanyCase{"BofAAsWritten", QStringLiteral("BofA: code 1234"), "Bank of America"},
        CompanyCase{"BofAInCapitals", QStringLiteral("BOFA: code 1234"), "Bank of America"},
        CompanyCase{"BofACapitalised", QStringLiteral("Bofa: code 1234"), "Bank of America"},
        CompanyCase{"BofAInLowerCase", QStringLiteral("bofa: code 1234"), nullptr},
        CompanyCase{"LoneCapitalX", QStringLiteral("Reply X to cancel"), "X"},
        CompanyCase{"LowerCaseNameAsWritten", QStringLiteral("your eBay code is 1234"), "eBay"},
        CompanyCase{"LowerCaseNameNotAsWritten", QStringLiteral("your ebay code is 1234"), nullptr},
        CompanyCase{"LetterTouchesTheName", QStringLiteral("Chasers: 1234"), nullptr},
        CompanyCase{"SubdomainOfADomain", QStringLiteral("Sign in at https://accounts.google.com/x"), "Google"},
        CompanyCase{"AddressBeforeAName", QStringLiteral("Visit paypal.com, love Coinbase"), "PayPal"},
        CompanyCase{"NameBeforeAnAddress", QStringLiteral("Coinbase: go to paypal.com"), "Coinbase"},
        CompanyCase{"LongerAddressAtTheNamesStart", QStringLiteral("Amazon.coinbase.com says hi"), "Coinbase"},
        CompanyCase{"AddressAfterAt", QStringLiteral("From no-reply@paypal.com"), "PayPal"},
        CompanyCase{"AddressAfterALetter", QStringLiteral("see xpaypal.com"), nullptr},
        CompanyCase{"AddressAfterAHyphen", QStringLiteral("see -paypal.com"), nullptr},
        CompanyCase{"AddressAfterAPoint", QStringLiteral("see a.paypal.comx"), nullptr},
        CompanyCase{"UnknownHost", QStringLiteral("see example.org"), nullptr},
        CompanyCase{"NameWithSigns", QStringLiteral("Your AT&T code: 1234"), "AT&T"},
        CompanyCase{"NameWithAStar", QStringLiteral("E*TRADE code 1234"), "E*TRADE"},
        CompanyCase{"ProductsOwnAddress", QStringLiteral("Welcome to zududaviv.net"), "Velan Zududaviv"}),
    [](const testing::TestParamInfo<CompanyCase>& info) { return std::string(info.param.name); });

struct NameCase {
    const char* name;
    QString text;
    std::optional<QString> sender;
};

class SenderNameTable : public testing::TestWithParam<NameCase> {};

TEST_P(SenderNameTable, ReadsTheName)
{
    // Compares optionals, so an empty string would not pass for "no name".
    EXPECT_EQ(senderNameIn(GetParam().text), GetParam().sender) << GetParam().text.toStdString();
}

// A refused candidate does not end the search: the 37 letter word before the colon is passed over
// and "for Acme Online" is read instead. A leading "The" and a closing full stop are dropped, and
// a single character is too short to be a name. The rocket takes two UTF-16 units, which have to
// stay together.
INSTANTIATE_TEST_SUITE_P(
    Texts, SenderNameTable,
    testing::Values(
        NameCase{"Brackets", QStringLiteral("[Acme] 482913 is your code"), QStringLiteral("Acme")},
        NameCase{"LeadingNameAndColon", QStringLiteral("<#> Acme Bank: Your code is 482913"), QStringLiteral("Acme Bank")},
        NameCase{"OnlyStopWords", QStringLiteral("Your Verification Code: 482913"), std::nullopt},
        NameCase{"YourNameAccount", QStringLiteral("Use 482913 to verify your Acme Pay account"), QStringLiteral("Acme Pay")},
        NameCase{"CodeForName", QStringLiteral("482913 is your code for Acme Online"), QStringLiteral("Acme Online")},
        NameCase{"Signature", QStringLiteral("Your code is 482913 - The Acme Team"), QStringLiteral("Acme Team")},
        NameCase{"SignatureWithEmDash", QStringLiteral("Your code is 482913 \u2014Acme."), QStringLiteral("Acme")},
        NameCase{"FullStopRemoved", QStringLiteral("Your Acme Co. verification code is 482913"), QStringLiteral("Acme Co")},
        NameCase{"OneCharacterInBrackets", QStringLiteral("[A] 482913 is your code"), std::nullopt},
        NameCase{"TooLongThenTheNextNaming",
                 QStringLiteral("Acmeincorporatedinternationalholdings: 482913 is your code for Acme Online"),
                 QStringLiteral("Acme Online")},
        NameCase{"EmojiInBracketsKept", QString::fromUtf16(u"[Acme \U0001F680] 482913 is your code"),
                 QString::fromUtf16(u"Acme \U0001F680")},
        NameCase{"NoName", QStringLiteral("482913"), std::nullopt}),
    [](const testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

}  // namespace
