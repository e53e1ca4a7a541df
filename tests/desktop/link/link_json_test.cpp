// The link's JSON: text written straight from plain values must be what the JSON
// library writes (the phone reads it, and the sealed files hold it), and text read
// by the fast reader must give what the library's reading gives.

#include "core/held_people.h"
#include "core/model.h"
#include "desktop/link/link_json.h"

#include <QStringList>
#include <cctype>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace velan;

namespace {

// A test's name from its case's words: "a lone surrogate" reads ALoneSurrogate.
std::string jsonCaseName(const char* what)
{
    // Characters other than letters and digits are dropped and the next one is raised, because
    // gtest takes just such characters in a parameter's name: "not UTF-8" becomes NotUTF8. Names
    // must also be unique within a suite, so two cases must not differ in punctuation or word
    // starts alone.
    std::string out;
    bool upper = true;
    for (const char* c = what; *c; ++c) {
        // The cast matters: isalnum is undefined for a negative char, which a byte above 0x7f is
        // where char is signed.
        if (!std::isalnum(static_cast<unsigned char>(*c))) {
            upper = true;
            continue;
        }
        out += upper ? char(std::toupper(static_cast<unsigned char>(*c))) : *c;
        upper = false;
    }
    return out;
}

// The words in what serve twice, as the note on a failure and, through jsonCaseName, as the test's
// name.
struct JsonWriteCase {
    const char* what;
    QVariant value;
};

class JsonWriting : public ::testing::TestWithParam<JsonWriteCase> {};

TEST_P(JsonWriting, GivesTheLibrarysText)
{
    const QVariant& v = GetParam().value;
    // The left side writes straight from the variant, the right side first builds the library's
    // value and dumps that. No expected text is written down, so a new case needs just a value.
    EXPECT_EQ(link_json::text(v), link_json::dump(link_json::fromVariant(v))) << GetParam().what;
}

// Holds what a writer must escape or encode with care: quotes, control characters, e with a
// combining accent beside the single accented letter (they must not be merged), and a character
// beyond 16 bits, which QString keeps as two surrogates. The nul is joined on as a QChar with text
// after it, so a writer that stops at a nul loses " end" and fails.
const QString kJsonOddText = QStringLiteral("tab\t, quote \", back \\, bell \x07, del \x7f, e\u0301, \u00e9, \u20ac, "
                                        "\U0001F600, slash /, nul ") +
                         QChar(0) + QStringLiteral(" end");

// The cases go through the kinds a QVariant can hold, with their edges: null text and null bytes
// beside a plain nothing, both ends of the 64-bit integers, doubles that JSON has no number for,
// halves of surrogate pairs, and a hash, whose own order is not fixed while its text has to be.
INSTANTIATE_TEST_SUITE_P(
    Link, JsonWriting,
    ::testing::Values(
        JsonWriteCase{"nothing", QVariant()}, JsonWriteCase{"a null text", QVariant(QString())},
        JsonWriteCase{"a null byte array", QVariant(QByteArray())}, JsonWriteCase{"true", true}, JsonWriteCase{"false", false},
        JsonWriteCase{"an int", -42}, JsonWriteCase{"the smallest integer", std::numeric_limits<qint64>::min()},
        JsonWriteCase{"the largest unsigned", std::numeric_limits<quint64>::max()}, JsonWriteCase{"a whole double", 3.0},
        JsonWriteCase{"a fraction", 0.1}, JsonWriteCase{"a large double", 1e300}, JsonWriteCase{"a small double", 1.5e-7},
        JsonWriteCase{"negative zero", -0.0}, JsonWriteCase{"not a number", std::nan("")},
        JsonWriteCase{"infinity", std::numeric_limits<double>::infinity()}, JsonWriteCase{"a float", QVariant(2.5f)},
        JsonWriteCase{"escapes and every plane", kJsonOddText},
        JsonWriteCase{"every control character",
                  [] {
                      // Characters 0 to 0x1f, 32 in all with the nul among them; appended one by
                      // one, since the string's length must not depend on a terminator. The lambda
                      // is called on the spot to give the case its value.
                      QString s;
                      for (char16_t c = 0; c < 0x20; ++c) s.append(QChar(c));
                      return QVariant(s);
                  }()},
        JsonWriteCase{"a lone high surrogate", QString(QChar(0xd83d)) + QStringLiteral("x")},
        JsonWriteCase{"a lone low surrogate", QStringLiteral("x") + QChar(0xde00)},
        JsonWriteCase{"bytes", QByteArray("\x00\xff hello", 8)},
        JsonWriteCase{"a list of everything", QVariantList{1, QStringLiteral("two"), 3.5, QVariant(), QVariantList{}, QVariantMap{}}},
        JsonWriteCase{"a text list", QStringList{QStringLiteral("a"), QStringLiteral("\"b\"")}},
        JsonWriteCase{"a map in its key order",
                  QVariantMap{{"zeta", 1}, {"alpha", QVariantMap{{"b", true}, {"a", QVariant()}}}, {"\u00e9", "x"}}},
        JsonWriteCase{"a hash", QVariantHash{{"b", 2}, {"a", 1}, {"c", QVariantList{QVariantHash{{"y", 1}, {"x", 2}}}}}},
        JsonWriteCase{"a date, as text", QDateTime::fromMSecsSinceEpoch(0, Qt::UTC)},
        JsonWriteCase{"a size, which is no text", QSize(1, 2)}),
    [](const ::testing::TestParamInfo<JsonWriteCase>& info) { return jsonCaseName(info.param.what); });

// The text is bytes and not a QString, so a case can hold bytes that are not UTF-8.
struct JsonReadCase {
    const char* what;
    QByteArray text;
};

class JsonReading : public ::testing::TestWithParam<JsonReadCase> {};

// None, or the value as the library reads it.
std::optional<QVariant> jsonLibraryRead(const QByteArray& text)
{
    // The null callback and the false turn exceptions off: text the library refuses comes back as
    // a discarded value, which the next line makes into none, the same sign the fast reader gives.
    const auto j = link_json::Json::parse(text.begin(), text.end(), nullptr, false);
    if (j.is_discarded()) return std::nullopt;
    return link_json::toVariant(j);
}

TEST_P(JsonReading, GivesTheLibrarysValues)
{
    const JsonReadCase& c = GetParam();
    const std::optional<QVariant> fast = link_json::parse(c.text);
    const std::optional<QVariant> library = jsonLibraryRead(c.text);
    // Refusing is part of the agreement: a text that one reader takes and the other refuses fails
    // here, before either value is touched.
    ASSERT_EQ(fast.has_value(), library.has_value()) << c.what;
    // Both refused the text, so there is nothing left to compare.
    if (!fast) return;
    // The type is compared apart from the text because different types can write the same text: an
    // int 5 and a 64-bit 5 both give 5. This looks at the outermost value; what lies inside is
    // compared by its text below.
    EXPECT_EQ(fast->typeId(), library->typeId()) << c.what;
    EXPECT_EQ(link_json::text(*fast), link_json::text(*library)) << c.what;
}

QByteArray jsonNested(int depth)
{
    // A depth of 2 gives [[]]: the brackets alone make the levels, with no value in the innermost.
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

// The integers stand on both sides of each limit: 9223372036854775807 is the largest signed 64-bit
// number, one more fits just an unsigned one, and 18446744073709551616 is one past the largest
// unsigned. 1e400 lies beyond a double. The raw literals hand the reader its backslashes
// untouched, while the byte order mark and the \xff sit in plain literals so that the compiler
// makes them into bytes.
INSTANTIATE_TEST_SUITE_P(
    Link, JsonReading,
    ::testing::Values(
        JsonReadCase{"an object", R"({"t":"res","id":7,"ok":true,"r":{"items":[1,2.5,"x",null,false]}})"},
        JsonReadCase{"numbers", R"([0,-0,-0.0,1e2,1E-2,9223372036854775807,-9223372036854775808,9223372036854775808,18446744073709551615])"},
        JsonReadCase{"numbers beyond every range", R"([18446744073709551616,123456789012345678901234567890,1e400,-1e400])"},
        JsonReadCase{"escapes", R"(["\u00e9\ud83d\ude00\n\t\"\\\/"])"},
        JsonReadCase{"a repeated key", R"({"a":1,"a":2})"},
        JsonReadCase{"a byte order mark", "\xef\xbb\xbf{\"a\":1}"},
        JsonReadCase{"white space around", " \n{ \"a\" : [ ] } \t"},
        JsonReadCase{"not UTF-8", "{\"a\":\"\xff\"}"},
        JsonReadCase{"a lone surrogate escape", R"({"a":"\ud800"})"},
        JsonReadCase{"a trailing comma", R"({"a":1,})"},
        JsonReadCase{"two documents", R"({} {})"},
        JsonReadCase{"nothing", ""}),
    [](const ::testing::TestParamInfo<JsonReadCase>& info) { return jsonCaseName(info.param.what); });

TEST(LinkJsonBounds, TwoHundredFiftySixLevelsAreReadAndOneMoreIsNotNorTextPastItsLength)
{
    // The limit lies between these two lines: 256 brackets are read, 257 are not.
    EXPECT_TRUE(link_json::parse(jsonNested(256)));
    EXPECT_FALSE(link_json::parse(jsonNested(257)));
    // The object counts as a level too, so 256 lists inside it make 257.
    EXPECT_FALSE(link_json::parse("{\"a\":" + jsonNested(256) + "}"));
    EXPECT_FALSE(link_json::parseEnvelope("{\"a\":" + jsonNested(300) + "}"));
    // Numbers out of range take the library's way, which keeps the limit too.
    EXPECT_FALSE(link_json::parse("[1e400," + jsonNested(300) + "]"));
    // A reader's own bounds hold on both ways, the fast one and the library's.
    const json::Bounds tight{16, 2};
    // The bounds are 16 bytes and 2 levels. This text has 13 bytes, and the object and its list
    // are the two levels, so it just passes.
    EXPECT_TRUE(link_json::parse(QByteArray(R"({"a":[1,2,3]})"), tight));
    // Nineteen bytes with the same two levels: refused for its length.
    EXPECT_FALSE(link_json::parse(QByteArray(R"({"a":[1,2,3,4,5,6]})"), tight));
    // Eleven bytes but three levels: refused for its depth.
    EXPECT_FALSE(link_json::parse(QByteArray(R"({"a":[[1]]})"), tight));
    // Thirteen bytes and three levels, with 1e400 in front to send the text the library's way; the
    // caller's bounds must have come along.
    EXPECT_FALSE(link_json::parse(QByteArray(R"([1e400,[[1]]])"), tight));
    // The string alone is as long as a whole message may be, so the text around it puts the
    // message over, whatever the limit is set to.
    EXPECT_FALSE(link_json::parseEnvelope(R"({"t":"ev","a":")" + QByteArray(link_json::kMessageBounds.bytes, 'x') + R"("})"));
}

TEST(LinkJsonEnvelope, ReadsTheFieldsAsTheSessionUsesThem)
{
    // Each row holds a message and what its reading must give. An absent id is expected as none,
    // and a result that was not sent as null.
    const struct {
        const char* what;
        QByteArray text;
        QByteArray t;
        std::optional<qint64> id;
        // True is expected just for a JSON true: the row with "ok":1 expects false, so a number
        // does not pass for a yes.
        bool ok;
        // Compared as text, since the result is a tree of variants. The sent {"b":2,"a":1} is
        // expected as {"a":1,"b":2}, because a QVariantMap keeps its keys sorted.
        QString r;  // as JSON text
        // Expected as text whatever was sent. A string stands as its own content, while an object
        // is written out in the order it came: {"z":1,"a":2.50} gives {"z":1,"a":2.5}, with z
        // still first.
        std::optional<QString> e;
        std::optional<QString> m;
    } cases[] = {
        {"an answer", R"({"t":"res","id":3,"ok":true,"r":[1,{"b":2,"a":1}]})", "res", 3, true, R"([1,{"a":1,"b":2}])",
         std::nullopt, std::nullopt},
        {"a whole id written as a fraction", R"({"t":"res","id":4.0,"ok":true})", "res", 4, true, "null", std::nullopt,
         std::nullopt},
        {"a failure with text", R"({"t":"res","id":5,"ok":false,"e":"no"})", "res", 5, false, "null", "no",
         std::nullopt},
        {"a failure with an object keeps its order", R"({"t":"res","id":6,"ok":false,"e":{"z":1,"a":2.50}})", "res",
         6, false, "null", R"({"z":1,"a":2.5})", std::nullopt},
        {"ok that is no boolean", R"({"t":"res","id":7,"ok":1})", "res", 7, false, "null", std::nullopt, std::nullopt},
        {"the last of a repeated key", R"({"t":"ev","m":"a","m":"b"})", "ev", std::nullopt, false, "null",
         std::nullopt, "b"},
        {"a name that is no text", R"({"t":"ev","m":18446744073709551615})", "ev", std::nullopt, false, "null",
         std::nullopt, "18446744073709551615"},
        {"a kind that is no text", R"({"t":1})", "", std::nullopt, false, "null", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto envelope = link_json::parseEnvelope(c.text);
        // An assertion and not an expectation, because the lines below dereference the envelope.
        ASSERT_TRUE(envelope) << c.what;
        EXPECT_EQ(envelope->t, c.t) << c.what;
        EXPECT_EQ(envelope->id, c.id) << c.what;
        EXPECT_EQ(envelope->ok, c.ok) << c.what;
        EXPECT_EQ(QString::fromUtf8(link_json::text(envelope->r)), c.r) << c.what;
        EXPECT_EQ(envelope->e, c.e) << c.what;
        EXPECT_EQ(envelope->m, c.m) << c.what;
    }
    // Good JSON, but a list at the top is no message and is refused as a whole.
    EXPECT_FALSE(link_json::parseEnvelope(QByteArray("[1]")));
    const auto ev = link_json::parseEnvelope(QByteArray(R"({"t":"ev","a":[1]})"));
    ASSERT_TRUE(ev);
    EXPECT_TRUE(ev->aPresent);
    EXPECT_FALSE(ev->a);  // present, and no object: the session ends it
}

// The rule is that sameText(a, b) says just what comparing the two written texts would say, which
// is not the same as comparing the values. NaN differs from itself as a double, yet its text
// equals itself; 5 as an int and as a 64-bit number must count as the same.
TEST(LinkJsonSameText, AgreesWithComparingTheTexts)
{
    const QVariantMap conversation{{"id", qint64(5)}, {"date", qint64(1000)}, {"snippet", QStringLiteral("hi")}};
    // The values come in near pairs: a map and a hash with the same content, a string list and a
    // variant list, the number 5 and the text "5". The byte 5 is NQ== in base64, so that string
    // stands in the list too.
    const QVariant values[] = {
        QVariant(),
        QVariant(qint64(5)),
        QVariant(5),
        QVariant(5.0),
        QVariant(-0.0),
        QVariant(0.0),
        QVariant(std::nan("")),
        QVariant(std::numeric_limits<double>::infinity()),
        QVariant(QStringLiteral("5")),
        QVariant(QByteArray("5")),
        QVariant(QStringLiteral("NQ==")),
        QVariant(true),
        QVariant(conversation),
        QVariant(QVariantHash{{"id", qint64(5)}, {"date", qint64(1000)}, {"snippet", QStringLiteral("hi")}}),
        QVariant(QVariantList{conversation}),
        QVariant(QVariantList{conversation, conversation}),
        QVariant(QStringList{QStringLiteral("a")}),
        QVariant(QVariantList{QStringLiteral("a")}),
    };
    // Each value meets each other in both orders and also itself, 18 times 18 pairs, so an answer
    // that depends on which argument comes first is caught.
    for (const QVariant& a : values)
        for (const QVariant& b : values)
            EXPECT_EQ(link_json::sameText(a, b), link_json::text(a) == link_json::text(b))
                << link_json::text(a).toStdString() << " / " << link_json::text(b).toStdString();
}

// A conversation's people as the link reads them: held small when each person is a non-empty address
// and at most a non-empty name, as read otherwise; either way written back, compared and made into
// records as the phone sent them.
struct PeopleCase {
    // When small is true the people must be held as HeldPeople; when false they must stay an
    // ordinary value, because the small form has room for an address and a name and nothing else.
    const char* what;
    QByteArray people;  // the JSON of the conversation's "people"
    bool small;
};

class JsonPeople : public ::testing::TestWithParam<PeopleCase> {};

TEST_P(JsonPeople, AreHeldSmallOnlyWhenNothingIsLostAndReadAsSent)
{
    const PeopleCase& c = GetParam();
    // The keys stand in alphabetical order with no spaces, as the writer puts them. That lets the
    // checks below compare the written text byte for byte with this one; a case whose keys are out
    // of order would fail for that alone.
    const QByteArray text = R"({"date":1,"id":5,"people":)" + c.people + R"(,"snippet":"hi"})";
    const std::optional<QVariant> fast = link_json::parse(text);
    const std::optional<QVariant> library = jsonLibraryRead(text);
    ASSERT_TRUE(fast && library) << c.what;
    const QVariant people = fast->toMap().value("people");
    // Shows which form was chosen. The checks after it must hold for both forms, so what is held
    // small cannot be told from the outside.
    EXPECT_EQ(HeldPeople::in(people) != nullptr, c.small) << c.what;
    EXPECT_EQ(link_json::text(*fast), link_json::text(*library)) << c.what;
    EXPECT_EQ(link_json::text(*fast), text) << c.what;
    // Asked both ways round, as the fast reading may hold its people small while the library's
    // reading holds plain maps, and either may be the first argument.
    EXPECT_TRUE(link_json::sameText(*fast, *library)) << c.what;
    EXPECT_TRUE(link_json::sameText(*library, *fast)) << c.what;
    // The other way of writing, through the library's value, must know the small form too.
    EXPECT_EQ(link_json::dump(link_json::fromVariant(*fast)), text) << c.what;
    // The rest asks the small form itself, and for the other cases that pointer is null.
    if (!c.small) return;
    // Turned back into maps, the small form must equal what the library read, including that a
    // person without a name gets no name key.
    EXPECT_EQ(QVariant(HeldPeople::in(people)->maps()), library->toMap().value("people")) << c.what;
    // The records the list shows are those the maps give.
    const QList<Person> read = Conversation::from(fast->toMap()).people();
    const QList<Person> sent = Conversation::from(library->toMap()).people();
    // The sizes are asserted first, since the loop indexes both lists by the same number.
    ASSERT_EQ(read.size(), sent.size()) << c.what;
    for (qsizetype i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].address(), sent[i].address()) << c.what;
        EXPECT_EQ(read[i].name(), sent[i].name()) << c.what;
        EXPECT_EQ(read[i].photo(), sent[i].photo()) << c.what;
    }
}

// One person who does not fit is enough to keep the whole list ordinary: in "one person of two
// with more" the first fits and the second does not. An empty name is refused as well, because
// held small it could not be told from no name. A list of no one loses nothing and is held small.
INSTANTIATE_TEST_SUITE_P(
    Link, JsonPeople,
    ::testing::Values(
        PeopleCase{"an address and a name", R"([{"address":"+15550001","name":"Ada Lovelace"}])", true},
        PeopleCase{"an address alone", R"([{"address":"+15550001"}])", true},
        PeopleCase{
            "a group, named and not",
            R"([{"address":"+15550001","name":"ليلى حداد"},{"address":"+15550002"},{"address":"x@y.z","name":"Grace 🌻 Hopper"}])",
            true},
        PeopleCase{"no one", "[]", true}, PeopleCase{"an empty name", R"([{"address":"+15550001","name":""}])", false},
        PeopleCase{"an empty address", R"([{"address":"","name":"Ada"}])", false},
        PeopleCase{"a null name", R"([{"address":"+15550001","name":null}])", false},
        PeopleCase{"an address that is a number", R"([{"address":15550001}])", false},
        PeopleCase{"a photo beside", R"([{"address":"+15550001","name":"Ada","photo":"content://p/1"}])", false},
        PeopleCase{"a name without an address", R"([{"name":"Ada"}])", false},
        PeopleCase{"one person of two with more", R"([{"address":"+1"},{"address":"+2","muted":true}])", false},
        PeopleCase{"a person that is no map", R"([{"address":"+1"},"+2"])", false},
        PeopleCase{"people that are no list", R"({"address":"+1"})", false}),
    [](const ::testing::TestParamInfo<PeopleCase>& info) { return jsonCaseName(info.param.what); });

TEST(LinkJsonPeople, AKeptListReadFromItsHeadHoldsThemSmallToo)
{
    const QByteArray text = R"({"items":[{"id":1,"people":[{"address":"+1","name":"Ada"}]},)"
                            R"({"id":2,"people":[{"address":"+2"}]},{"id":3,"people":[{"address":"+3"}]}]})";
    // Asks for one item of "items" from the beginning, so the head holds conversation 1 while 2
    // and 3 are left for the second read.
    const std::optional<QVariantList> head = link_json::listHead(text, link_json::kMessageBounds, {"items", 1, 0});
    ASSERT_TRUE(head);
    EXPECT_TRUE(HeldPeople::in(head->at(0).toMap().value("people")));
    // The second read takes the head's item over and reads on after it.
    const std::optional<QVariantMap> whole = link_json::parseMapAfterHead(text, link_json::kMessageBounds, "items",
                                                                          *head);
    ASSERT_TRUE(whole);
    // Goes over the item taken from the head and the two read after it: both ways of reading must
    // choose the small form.
    for (const QVariant& item : whole->value("items").toList())
        EXPECT_TRUE(HeldPeople::in(item.toMap().value("people")));
    EXPECT_EQ(link_json::text(*whole), text);
}

// A kept file's first items read from its beginning: the list's head as the whole read gives it,
// or none where the text does not hold a list longer than the head and named once at the top.
struct ListHeadCase {
    const char* what;
    QByteArray text;
    // How far into the list the caller wants to get; a list that does not reach beyond it gives no
    // head. Three items give a head of two with 0 here, and none with 3.
    qsizetype from;
    QByteArray head;  // the head's text, empty for none
};

class JsonListHead : public ::testing::TestWithParam<ListHeadCase> {};

TEST_P(JsonListHead, IsTheWholeReadsFirstItemsOrNone)
{
    const ListHeadCase& c = GetParam();
    // One mebibyte and eight levels: roomy for the other cases, yet too shallow for the one nested
    // past the bounds.
    const json::Bounds bounds{1 << 20, 8};
    // The head is two items long, so a list needs at least three to give one; with just two the
    // case expects none.
    const std::optional<QVariantList> head = link_json::listHead(c.text, bounds, {"items", 2, c.from});
    ASSERT_EQ(head.has_value(), !c.head.isEmpty()) << c.what;
    if (!head) return;
    EXPECT_EQ(link_json::text(*head), c.head) << c.what;
    // The whole read holds the same, its first items the head's own.
    const std::optional<QVariantMap> whole = link_json::parseMapAfterHead(c.text, bounds, "items", *head);
    ASSERT_TRUE(whole) << c.what;
    // Reading on from the head must end in the same map as reading the text in one go, so a head
    // can be used early and kept.
    EXPECT_EQ(link_json::text(*whole), link_json::text(*link_json::parseMap(c.text, bounds))) << c.what;
    const QVariantList items = whole->value("items").toList();
    // At least the head's two items, which also makes the index below valid.
    ASSERT_GE(items.size(), 2) << c.what;
    // Sharing is asked of maps alone; the cases whose first item is a number or a text skip it.
    if (items[0].typeId() == QMetaType::QVariantMap) {
        // Equal content would not do: the item has to be the very data of the head's map and no
        // second copy of it.
        EXPECT_TRUE(items[0].toMap().isSharedWith(head->at(0).toMap())) << c.what;
    }
}

// The second case hides brackets, quotes and the name itself inside strings: a scan that looked
// for "items" without minding the quotes would find [9,9] instead of the list. The last two end
// too early after a list that looks long enough, and must give none although two whole items were
// there to read.
INSTANTIATE_TEST_SUITE_P(
    Link, JsonListHead,
    ::testing::Values(ListHeadCase{"a kept list", R"({"v":1,"items":[{"id":1},{"id":2},{"id":3}]})", 0,
                                   R"([{"id":1},{"id":2}])"},
                      ListHeadCase{"text that looks like structure",
                                   R"({"a":"\"items\":[9,9]","items":["x,]\"}",{"s":"[,{"},[1,[2]],"y"]})", 0,
                                   R"(["x,]\"}",{"s":"[,{"}])"},
                      ListHeadCase{"white space between", " {\"items\" : [ 1 , 2 , 3 ] }", 0, "[1,2]"},
                      ListHeadCase{"no more items than the head", R"({"items":[1,2]})", 0, ""},
                      ListHeadCase{"no more items than asked for", R"({"items":[1,2,3]})", 3, ""},
                      ListHeadCase{"the list named twice", R"({"items":[1,2,3],"items":[4,5,6]})", 0, ""},
                      ListHeadCase{"the list deeper only", R"({"v":{"items":[1,2,3]}})", 0, ""},
                      ListHeadCase{"no list under the name", R"({"items":{"a":1,"b":2,"c":3}})", 0, ""},
                      ListHeadCase{"a list at the top", R"([{"items":1},"items",[1,2,3]])", 0, ""},
                      ListHeadCase{"nesting past the bounds", R"({"items":[[[[[[[[[1]]]]]]]]],2,3]})", 0, ""},
                      ListHeadCase{"text cut short", R"({"items":[1,2,3)", 0, ""},
                      ListHeadCase{"an unended string", R"({"items":[1,2,3],"a":"})", 0, ""}),
    [](const ::testing::TestParamInfo<ListHeadCase>& info) { return jsonCaseName(info.param.what); });

// Bytes come as base64 text: read in one pass from the text, they are what Qt's reader makes of
// its Latin-1 form, and text Qt refuses is refused.
struct Base64Case {
    // There is no column for the expected bytes, since Qt's own reader decides both whether the
    // text is taken and what it means.
    const char* what;
    QString text;
};

class JsonBase64 : public ::testing::TestWithParam<Base64Case> {};

TEST_P(JsonBase64, ReadsAsQtReadsTheText)
{
    const QString& text = GetParam().text;
    // Without the abort option Qt skips characters outside the alphabet and reads on, and nothing
    // would be refused. toLatin1 turns a letter it cannot hold into a question mark, which is not
    // in the alphabet either, so such text is refused here as well.
    const auto qt = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const std::optional<QByteArray> read = link_json::bytesOfBase64(text);
    // Refusal is compared first; the bytes are compared just where both readers gave some.
    ASSERT_EQ(read.has_value(), bool(qt)) << text.toStdString();
    if (read) {
        EXPECT_EQ(*read, *qt) << text.toStdString();
    }
}

// QUJD is ABC, and QQ== is a single A. QR== differs from it just in the four bits the padding
// leaves unused, and QUI is AB without its pad: in both it is Qt's word that counts.
INSTANTIATE_TEST_SUITE_P(Link, JsonBase64,
                         ::testing::Values(Base64Case{"nothing", ""}, Base64Case{"three bytes", "QUJD"},
                                           Base64Case{"one byte padded", "QQ=="},
                                           Base64Case{"two bytes padded", "QUI="}, Base64Case{"spare bits set", "QR=="},
                                           Base64Case{"every sign", "+/+/AZaz09+/"}, Base64Case{"unpadded", "QUI"},
                                           Base64Case{"three pads", "Q==="}, Base64Case{"only pads", "===="},
                                           Base64Case{"a pad inside", "QQ==QUJD"},
                                           Base64Case{"a line feed", "QUJD\nQUJD"}, Base64Case{"a space", "QUJ D"},
                                           Base64Case{"a letter past Latin-1", QString::fromUtf16(u"QUJ\u0101")},
                                           Base64Case{"a Latin-1 letter", QString::fromUtf16(u"QUJ\u00e9")},
                                           Base64Case{"a sign not of the alphabet", "QU-D"}),
                         [](const ::testing::TestParamInfo<Base64Case>& info) {
                             return jsonCaseName(info.param.what);
                         });

TEST(LinkJsonBase64, AnyBytesComeBackAsTheyWereSent)
{
    QByteArray bytes;
    // The bytes grow by one after each round, so lengths 0 to 299 are tried and each of the three
    // paddings comes up a hundred times.
    for (int size = 0; size < 300; ++size) {
        const QString text = QString::fromLatin1(bytes.toBase64());
        const std::optional<QByteArray> read = link_json::bytesOfBase64(text);
        ASSERT_TRUE(read.has_value()) << size;
        ASSERT_EQ(*read, bytes) << size;
        // As 167 is odd, the low byte takes all 256 values within 256 rounds, beginning 13, 180,
        // 91; the longer rounds therefore hold each byte value at least once.
        bytes.append(char((size * 167 + 13) & 0xff));
    }
}

}  // namespace
