// A contact's colour and monogram, and the speaking avatar's letter.

#include "shell/ui/common/avatar.h"
#include "shell/ui/ripple_avatar/ripple_avatar.h"

#include <gtest/gtest.h>

using namespace velan;

namespace {

// The hash as written out: the last ten ASCII letters and digits, ×31 plus the code, mod 2^31.
QString expectedHue(const QString& kept)
{
    static const char* names[] = {"blue", "purple", "coral", "green", "amber", "indigo",
                                  "orange", "cyan", "rose", "mint", "magenta", "slate"};
    qint64 hash = 0;
    for (QChar c : kept) hash = (hash * 31 + c.unicode()) % 2147483648LL;
    return QString::fromLatin1(names[hash % 12]);
}

TEST(HueFor, Table)
{
    struct Case {
        QString text;
        QString hue;
    };
    const QList<Case> cases = {
        {QString(), QStringLiteral("blue")},
        {QStringLiteral("+-() \u00e9\u00e8"), QStringLiteral("blue")},  // nothing countable left
        {QStringLiteral("a"), expectedHue(QStringLiteral("a"))},
        {QStringLiteral("ada@example.org"), expectedHue(QStringLiteral("exampleorg"))},
        {QStringLiteral("+1 555 010 2030"), expectedHue(QStringLiteral("5550102030"))},
        {QStringLiteral("zoë.k@mail"), expectedHue(QStringLiteral("zokmail"))},
    };
    for (const Case& c : cases) EXPECT_EQ(hueFor(c.text), c.hue) << c.text.toStdString();
    // Hand-worked: "a" is 97, entry 97 mod 12 = 1.
    EXPECT_EQ(hueFor(QStringLiteral("a")), QStringLiteral("purple"));
}

TEST(HueFor, OnlyTheLastTenCharactersCount)
{
    // Both forms of a number share the colour of their last ten digits.
    EXPECT_EQ(hueFor(QStringLiteral("+1 555 010 2030")), hueFor(QStringLiteral("(555) 010-2030")));
    EXPECT_EQ(hueFor(QStringLiteral("99999 5550102030")), hueFor(QStringLiteral("5550102030")));
}

TEST(Initials, Table)
{
    struct Case {
        const char* name;
        const char* initials;
    };
    for (const Case& c : {Case{"ada lovelace", "AL"}, Case{"Jean-Luc de Picard", "JP"}, Case{"\u00c9mile Zola", "Z"},
                          Case{"4 Privet Drive", "PD"}, Case{"Cher", "C"}, Case{"", ""}, Case{"   \t  ", ""},
                          Case{"  grace   brewster  murray hopper ", "GH"}, Case{"\U0001F600 smile", "S"},
                          Case{"\U0001F600", ""}, Case{"\u674e \u5c0f\u9f99", ""}, Case{"x\u00a0y", "XY"}}) {
        EXPECT_EQ(initials(QString::fromUtf8(c.name)), QString::fromUtf8(c.initials)) << c.name;
    }
}

TEST(RippleLetter, FirstGraphemeUpperCased)
{
    struct Case {
        const char* name;
        const char* letter;
    };
    for (const Case& c :
         {Case{"ada", "A"}, Case{"@@@", "?"}, Case{"", "?"}, Case{"  @ben ", "B"}, Case{"\u00e9lise", "\u00c9"},
          // A flag is two code points and one character; a family emoji joins several.
          Case{"\U0001F1EB\U0001F1F7 Paris", "\U0001F1EB\U0001F1F7"},
          Case{"\U0001F468\u200D\U0001F469\u200D\U0001F467 home", "\U0001F468\u200D\U0001F469\u200D\U0001F467"},
          Case{"e\u0301cole", "E\u0301"}}) {
        EXPECT_EQ(RippleAvatar::letterOf(QString::fromUtf8(c.name)), QString::fromUtf8(c.letter)) << c.name;
    }
}

}  // namespace
