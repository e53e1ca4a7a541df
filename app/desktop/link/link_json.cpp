/*
 * Turns QVariant values into JSON text and JSON text back into QVariant values, and picks the
 * fields of a link message out of its text. Writing appends straight to a byte array and builds no
 * tree. Reading goes through simdjson first, and only text that stops on a number it can't take is
 * read again through the JSON library's tree. The two reading routes have to give the same values,
 * so a change to one conversion usually needs its twin changed too. The simdjson parser and the
 * tables of shared short texts belong to the thread that uses them, so no locks are needed. The
 * end of the file decodes base64, the form in which byte arrays are written.
 */
#include "desktop/link/link_json.h"

#include "core/held_people.h"

#include <QStringList>
#include <charconv>
#include <cmath>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <simdjson.h>

// simdjson may read up to its padding past the end of the text. roomAfter() compares the free
// space with readerSpare alone, so that constant must not be the smaller one, or text read in
// place could be read beyond its allocation.
static_assert(velan::link_json::readerSpare >= simdjson::SIMDJSON_PADDING);

namespace velan::link_json {

// Builds the library's tree from a value by recursion. write() further down takes the same types
// and gives them the same JSON forms, so a type added to one of them belongs in the other as well.
Json fromVariant(const QVariant& value)
{
    if (!value.isValid() || value.isNull()) {
        // A null QString or QByteArray is still a value of its type.
        if (value.typeId() == QMetaType::QString) return "";
        // A null byte array goes on to the switch, where the base64 of nothing gives an empty
        // string. Any other null value, apart from the text handled just above, becomes JSON null.
        if (value.typeId() != QMetaType::QByteArray) return nullptr;
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
        return value.toLongLong();
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return value.toULongLong();
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        // JSON has no form for infinity or NaN, so both become null; writeDouble() does the same.
        if (!std::isfinite(d)) return nullptr;
        return d;
    }
    case QMetaType::QString:
        return value.toString().toStdString();
    case QMetaType::QByteArray:
        return value.toByteArray().toBase64().toStdString();
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        Json a = Json::array();
        for (const QVariant& v : value.toList()) a.push_back(fromVariant(v));
        return a;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        Json o = Json::object();
        // A hash has no order of its own. Going through a map gives its keys a fixed one, so equal
        // hashes come out alike.
        const QVariantMap m = value.toMap();
        for (auto it = m.begin(); it != m.end(); ++it) o[it.key().toStdString()] = fromVariant(it.value());
        return o;
    }
    default:
        // Held people are a type of their own, which the cases above don't match. They are turned
        // back into the list of maps they stand for, and that goes through the list case.
        if (const HeldPeople* people = HeldPeople::in(value)) return fromVariant(people->maps());
        if (value.canConvert<QString>()) return value.toString().toStdString();
        return nullptr;
    }
}

// The counterpart of variantOf() for the library's tree. Both must agree on every type, since the
// content of the text decides which of them runs.
QVariant toVariant(const Json& json)
{
    switch (json.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        return {};
    case Json::value_t::boolean:
        return json.get<bool>();
    case Json::value_t::number_integer:
        return qint64(json.get<std::int64_t>());
    case Json::value_t::number_unsigned: {
        const std::uint64_t u = json.get<std::uint64_t>();
        // Whole numbers are kept as qint64 wherever they fit. 9223372036854775807 stays exact,
        // while 9223372036854775808 is one too large and becomes a double, which may lose its last
        // digits.
        if (u <= std::uint64_t(std::numeric_limits<qint64>::max())) return qint64(u);
        return double(u);
    }
    case Json::value_t::number_float:
        return json.get<double>();
    case Json::value_t::string:
        return QString::fromStdString(json.get<std::string>());
    case Json::value_t::array: {
        QVariantList list;
        list.reserve(qsizetype(json.size()));
        for (const auto& v : json) list.append(toVariant(v));
        return list;
    }
    case Json::value_t::object: {
        QVariantMap map;
        for (auto it = json.begin(); it != json.end(); ++it)
            map.insert(QString::fromStdString(it.key()), toVariant(it.value()));
        return map;
    }
    case Json::value_t::binary:
        return {};
    }
    return {};
}

QByteArray dump(const Json& json)
{
    // An indent of -1 gives the compact form on one line, and the false leaves characters beyond
    // ASCII as UTF-8. With the replace handler invalid UTF-8 becomes the replacement character;
    // the library's default would throw.
    const std::string s = json.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(s.data(), qsizetype(s.size()));
}

namespace {
std::optional<Json> slowParse(QByteArrayView utf8, const json::Bounds& bounds)
{
    return json::parse(utf8, bounds);
}
}  // namespace

std::optional<Json> parseObject(const QByteArray& utf8, const json::Bounds& bounds)
{
    return json::parseObject(utf8, bounds);
}

QString textOf(const Json& json)
{
    // A string gives its bare contents, without quotes or escapes; anything else gives its compact
    // JSON. So the number 5 and the string "5" both read as 5 here.
    if (json.is_string()) return QString::fromStdString(json.get<std::string>());
    return QString::fromUtf8(dump(json));
}

// ---- writing

namespace {

void writeLiteral(QByteArray& out, const char* text)
{
    out.append(text);
}

template <typename N>
void writeNumber(QByteArray& out, N n)
{
    // The longest 64-bit values, -9223372036854775808 and 18446744073709551615, take 20 characters
    // each, so 24 are enough. to_chars writes no terminating zero, so the length comes from the
    // pointer it returns.
    char buffer[24];
    const auto done = std::to_chars(buffer, buffer + sizeof buffer, n);
    out.append(buffer, qsizetype(done.ptr - buffer));
}

void writeDouble(QByteArray& out, double d)
{
    if (!std::isfinite(d)) {
        writeLiteral(out, "null");
        return;
    }
    // The JSON library's own shortest form, so the text stays what it always was.
    char buffer[64];
    // This function takes finite numbers only, hence the test above. It writes a whole value with
    // its fraction, 3.0 and not 3, so the number is read back as a double and not as an integer.
    char* end = nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, d);
    out.append(buffer, qsizetype(end - buffer));
}

// A string with an unpaired surrogate goes through the JSON library, which knows how to replace it.
void writeOddString(QByteArray& out, QStringView text)
{
    out.append(dump(Json(text.toString().toStdString())));
}

}  // namespace

// Appends the text with its quotes, turning UTF-16 into UTF-8 in a single pass. Only quotes,
// backslashes and control characters are escaped; other characters are written as they are.
void writeString(QByteArray& out, QStringView text)
{
    static const char hex[] = "0123456789abcdef";
    out.reserve(out.size() + text.size() + 2);
    out.append('"');
    // The position of the opening quote. If an unpaired surrogate turns up later, the output is
    // cut back to here, so that neither the quote nor the part already written remains before the
    // string is written anew.
    const qsizetype start = out.size() - 1;
    const char16_t* p = text.utf16();
    const char16_t* end = p + text.size();
    while (p < end) {
        const char16_t c = *p++;
        if (c < 0x80) {
            switch (c) {
            case '"': out.append("\\\"", 2); break;
            case '\\': out.append("\\\\", 2); break;
            case '\b': out.append("\\b", 2); break;
            case '\f': out.append("\\f", 2); break;
            case '\n': out.append("\\n", 2); break;
            case '\r': out.append("\\r", 2); break;
            case '\t': out.append("\\t", 2); break;
            default:
                if (c < 0x20) {
                    const char escaped[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
                    out.append(escaped, 6);
                } else {
                    out.append(char(c));
                }
            }
        } else if (c < 0x800) {
            // Two bytes hold 5 and 6 bits. For é, 0xe9, the upper bits give 0xc3 and the lower six
            // 0xa9.
            const char bytes[2] = {char(0xc0 | (c >> 6)), char(0x80 | (c & 0x3f))};
            out.append(bytes, 2);
        } else if (QChar::isSurrogate(c)) {
            // Three cases are unpaired: a low half that comes first, a high half at the very end,
            // and a high half followed by something else. The test for the end must come before *p
            // is read.
            if (!QChar::isHighSurrogate(c) || p == end || !QChar::isLowSurrogate(*p)) {
                out.truncate(start);
                writeOddString(out, text);
                return;
            }
            // The second half is consumed here, so the loop goes on after the pair. The halves
            // 0xd83d and 0xde00 make 0x1f600, which is written as f0 9f 98 80.
            const char32_t u = QChar::surrogateToUcs4(c, *p++);
            const char bytes[4] = {char(0xf0 | (u >> 18)), char(0x80 | ((u >> 12) & 0x3f)),
                                   char(0x80 | ((u >> 6) & 0x3f)), char(0x80 | (u & 0x3f))};
            out.append(bytes, 4);
        } else {
            // Three bytes for the rest of the 16-bit range: € is 0x20ac and becomes e2 82 ac.
            // Surrogates had to be sorted out before this branch, since their codes are not valid
            // in UTF-8 on their own.
            const char bytes[3] = {char(0xe0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3f)), char(0x80 | (c & 0x3f))};
            out.append(bytes, 3);
        }
    }
    out.append('"');
}

namespace {

// As the list of maps the people stand for is written.
void writePeople(QByteArray& out, const HeldPeople& people)
{
    out.append('[');
    for (qsizetype i = 0; i < people.size(); ++i) {
        out.append(i ? R"(,{"address":)" : R"({"address":)");
        writeString(out, people.address(i));
        // A null name means that the person has none, and the key is left out. An empty name that
        // isn't null would still be written as "". Address comes before name because a map would
        // give its keys in that order.
        if (!people.name(i).isNull()) {
            out.append(R"(,"name":)");
            writeString(out, people.name(i));
        }
        out.append('}');
    }
    out.append(']');
}

}  // namespace

// Writes a value by recursion, straight to the end of `out`. The casts of constData() below read
// the held object without copying it; each is valid only because the switch has matched that exact
// type.
void write(QByteArray& out, const QVariant& value)
{
    if (!value.isValid() || value.isNull()) {
        if (value.typeId() == QMetaType::QString) {
            writeLiteral(out, "\"\"");
            return;
        }
        if (value.typeId() != QMetaType::QByteArray) {
            writeLiteral(out, "null");
            return;
        }
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
        writeLiteral(out, value.toBool() ? "true" : "false");
        return;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
        writeNumber(out, value.toLongLong());
        return;
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        writeNumber(out, value.toULongLong());
        return;
    case QMetaType::Double:
    case QMetaType::Float:
        writeDouble(out, value.toDouble());
        return;
    case QMetaType::QString:
        writeString(out, *static_cast<const QString*>(value.constData()));
        return;
    case QMetaType::QByteArray:
        out.append('"');
        // Base64 has no character that JSON must escape, so it goes between the quotes as it is.
        // Nothing in the text marks it as bytes: it is read back as a string, and the reader has
        // to decode it, for instance with bytesOfBase64().
        out.append(static_cast<const QByteArray*>(value.constData())->toBase64());
        out.append('"');
        return;
    case QMetaType::QVariantList: {
        const auto& list = *static_cast<const QVariantList*>(value.constData());
        out.append('[');
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (i) out.append(',');
            write(out, list.at(i));
        }
        out.append(']');
        return;
    }
    case QMetaType::QStringList: {
        const auto& list = *static_cast<const QStringList*>(value.constData());
        out.append('[');
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (i) out.append(',');
            writeString(out, list.at(i));
        }
        out.append(']');
        return;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        // A hash is written in the map's order, as the library wrote it.
        const QVariantMap copy = value.typeId() == QMetaType::QVariantHash ? value.toMap() : QVariantMap();
        const QVariantMap& map =
            value.typeId() == QMetaType::QVariantMap ? *static_cast<const QVariantMap*>(value.constData()) : copy;
        out.append('{');
        bool first = true;
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            if (!first) out.append(',');
            first = false;
            writeString(out, it.key());
            out.append(':');
            write(out, it.value());
        }
        out.append('}');
        return;
    }
    default:
        if (const HeldPeople* people = HeldPeople::in(value)) {
            writePeople(out, *people);
        } else if (value.canConvert<QString>()) {
            writeString(out, value.toString());
        } else {
            writeLiteral(out, "null");
        }
    }
}

QByteArray text(const QVariant& value)
{
    QByteArray out;
    write(out, value);
    return out;
}

// Whether both values would be written as the same JSON, found without writing them where the
// types match and are common ones. Values of different types can still be equal: an int 5 and a
// qint64 5 both write 5, which the comparison of texts at the end finds.
bool sameText(const QVariant& a, const QVariant& b)
{
    const int type = a.typeId();
    if (type == b.typeId()) {
        switch (type) {
        case QMetaType::UnknownType:
            return true;
        case QMetaType::Bool:
            return a.toBool() == b.toBool();
        case QMetaType::LongLong:
            return *static_cast<const qint64*>(a.constData()) == *static_cast<const qint64*>(b.constData());
        case QMetaType::Double: {
            const double x = *static_cast<const double*>(a.constData());
            const double y = *static_cast<const double*>(b.constData());
            // Anything not finite is written as null, so NaN and infinity count as the same here,
            // although == would say otherwise.
            if (!std::isfinite(x) || !std::isfinite(y)) return !std::isfinite(x) && !std::isfinite(y);
            return x == y && std::signbit(x) == std::signbit(y);  // -0.0 is written apart from 0.0
        }
        case QMetaType::QString:
            return *static_cast<const QString*>(a.constData()) == *static_cast<const QString*>(b.constData());
        case QMetaType::QVariantList: {
            const auto& x = *static_cast<const QVariantList*>(a.constData());
            const auto& y = *static_cast<const QVariantList*>(b.constData());
            if (x.size() != y.size()) return false;
            // Copies of a list share their data until one is changed. The same address and size
            // then mean the same items, and an unchanged list is compared without visiting them.
            if (x.constData() == y.constData()) return true;
            for (qsizetype i = 0; i < x.size(); ++i)
                if (!sameText(x.at(i), y.at(i))) return false;
            return true;
        }
        case QMetaType::QVariantMap: {
            const auto& x = *static_cast<const QVariantMap*>(a.constData());
            const auto& y = *static_cast<const QVariantMap*>(b.constData());
            if (x.size() != y.size()) return false;
            // Maps run in key order, so with equal sizes the entries of equal maps line up one to
            // one. The first pair whose keys differ settles it, and no lookup is needed.
            for (auto i = x.constBegin(), j = y.constBegin(); i != x.constEnd(); ++i, ++j)
                if (i.key() != j.key() || !sameText(i.value(), j.value())) return false;
            return true;
        }
        default:
            // Both values have the same type at this point, so when one holds people the other
            // does too. People against a plain list of maps differ in type and are compared by
            // their text, which writePeople() keeps the same.
            if (const HeldPeople* x = HeldPeople::in(a)) return *x == *HeldPeople::in(b);
            break;
        }
    }
    return text(a) == text(b);
}

// ---- reading

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

simdjson::dom::parser& parser()
{
    // One per thread: it keeps its buffers from one message to the next.
    thread_local simdjson::dom::parser p;
    thread_local bool sized = false;
    if (!sized) {
        sized = true;
        // Grows as larger text comes; the depth limit holds from the start.
        [[maybe_unused]] const auto error = p.allocate(64 * 1024, json::kMostDepth);
    }
    return p;
}

QString stringOf(std::string_view s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// Map keys and short values repeat from record to record ("id", "sms", a thread's address):
// each is made once and shared, which saves time and memory. A small table of its own per
// kind, each text in one slot chosen by its hash; a newcomer takes the slot over.
template <std::size_t Slots>
class SharedTexts {
public:
    static constexpr std::size_t longest = 24;

    QString text(std::string_view s)
    {
        // Longer texts are made afresh each time: they would not fit a slot's bytes and are less
        // likely to repeat.
        if (s.size() > longest) return stringOf(s);
        std::uint32_t h = 2166136261u;  // FNV-1a
        for (char c : s) h = (h ^ std::uint8_t(c)) * 16777619u;
        // The mask picks a slot only when Slots is a power of two. With 256 slots it is 255 and
        // keeps the hash's lowest eight bits.
        Slot& slot = m_slots[h & (Slots - 1)];
        // The size is compared first. An unused slot has size 0xff, which no text of at most 24
        // bytes can match, so its unset bytes are not looked at, not even for an empty text.
        if (slot.size == s.size() && std::memcmp(slot.bytes, s.data(), s.size()) == 0) return slot.text;
        slot.size = std::uint8_t(s.size());
        std::memcpy(slot.bytes, s.data(), s.size());
        slot.text = stringOf(s);
        return slot.text;
    }

private:
    struct Slot {
        std::uint8_t size = 0xff;
        char bytes[longest];
        QString text;
    };
    std::array<Slot, Slots> m_slots;
};

QString keyOf(std::string_view s)
{
    thread_local SharedTexts<256> keys;
    return keys.text(s);
}

QString shortTextOf(std::string_view s)
{
    // A table apart from the one for keys: values are far more varied and would otherwise keep
    // pushing the keys out of their slots.
    thread_local SharedTexts<1024> values;
    return values.text(s);
}

QVariant variantOf(element e);

// A non-empty text, or none.
std::optional<std::string_view> someText(element e)
{
    if (e.type() != element_type::STRING) return std::nullopt;
    // value_unsafe() skips the error check, which is valid only because the type has just been
    // tested. The view points into the parser's buffers, so it has to be copied before that parser
    // is used again.
    const std::string_view s = e.get_string().value_unsafe();
    if (s.empty()) return std::nullopt;
    return s;
}

// A conversation's "people": held small when each person is an address and at most a name, both
// non-empty texts (the conversations held at once are many, and so are their people); as read otherwise.
QVariant peopleOf(element e)
{
    // The small form can only stand for an address with an optional name. At the first item that
    // has another key, a repeated one, an empty text or no address, the people gathered so far are
    // dropped and the whole element is read again as an ordinary value, so nothing is lost.
    if (e.type() != element_type::ARRAY) return variantOf(e);
    const simdjson::dom::array a = e.get_array().value_unsafe();
    HeldPeople people;
    people.reserve(qsizetype(a.size()));
    for (element item : a) {
        if (item.type() != element_type::OBJECT) return variantOf(e);
        std::optional<std::string_view> address;
        std::optional<std::string_view> name;
        const simdjson::dom::object person = item.get_object().value_unsafe();
        for (const simdjson::dom::key_value_pair field : person) {
            if (field.key == "address" && !address) {
                address = someText(field.value);
                if (!address) return variantOf(e);
            } else if (field.key == "name" && !name) {
                name = someText(field.value);
                if (!name) return variantOf(e);
            } else {
                return variantOf(e);
            }
        }
        if (!address) return variantOf(e);
        // A missing name is held as a null text, the mark by which writePeople() leaves the key
        // out.
        people.append(shortTextOf(*address), name ? shortTextOf(*name) : QString());
    }
    return QVariant::fromValue(std::move(people));
}

QVariant variantOf(element e)
{
    switch (e.type()) {
    case element_type::NULL_VALUE:
        return {};
    case element_type::BOOL:
        return bool(e.get_bool().value_unsafe());
    case element_type::INT64:
        return qint64(e.get_int64().value_unsafe());
    case element_type::UINT64: {
        const std::uint64_t u = e.get_uint64().value_unsafe();
        if (u <= std::uint64_t(std::numeric_limits<qint64>::max())) return qint64(u);
        return double(u);
    }
    case element_type::DOUBLE:
        return e.get_double().value_unsafe();
    case element_type::STRING:
        return shortTextOf(e.get_string().value_unsafe());
    case element_type::ARRAY: {
        const simdjson::dom::array a = e.get_array().value_unsafe();
        QVariantList list;
        list.reserve(qsizetype(a.size()));
        for (element item : a) list.append(variantOf(item));
        return list;
    }
    case element_type::OBJECT: {
        const simdjson::dom::object o = e.get_object().value_unsafe();
        std::map<QString, QVariant> entries;
        for (const simdjson::dom::key_value_pair field : o) {
            // Keys written from a map come in its order: each goes in at the end, found at once.
            QString key = keyOf(field.key);
            // The key alone decides this, at whatever depth the object lies. peopleOf() falls back
            // to the ordinary reading when the value doesn't have the expected shape.
            QVariant value = field.key == "people" ? peopleOf(field.value) : variantOf(field.value);
            // Keys "a", "b", "c" each go in at the end. With "a", "c", "b" the last is not greater
            // than "c" and takes the ordinary insert, as does a repeat of the latest key, whose
            // value is then replaced.
            if (entries.empty() || std::prev(entries.end())->first < key) {
                entries.emplace_hint(entries.end(), std::move(key), std::move(value));
            } else {
                entries.insert_or_assign(std::move(key), std::move(value));  // the last of a repeated key counts
            }
        }
        return QVariantMap(std::move(entries));
    }
    }
    return {};
}

QByteArrayView withoutBom(QByteArrayView utf8)
{
    // Cutting the mark off the front leaves the end of the text where it was, so any room known to
    // lie after it still counts.
    if (utf8.size() >= 3 && utf8[0] == '\xef' && utf8[1] == '\xbb' && utf8[2] == '\xbf') return utf8.sliced(3);
    return utf8;
}

// Refused is final, and the callers give no value. Unsure means that the fast parser can't judge
// the text, and the callers then turn to the library.
enum class Parsed { Done, Refused, Unsure };

// Large text (a picture's chunk) gets a parser of its own, so that its buffers go with it: the
// thread's parser keeps room for over ten times the largest text it read for the rest of the run.
constexpr qsizetype kKeptCapacity = 256 * 1024;

// Most text is read by the fast parser; what it cannot take apart with certainty (numbers
// beyond its range) is left to the JSON library, which reads it as it always did. `out` lives
// as long as `own`, or as the thread's parser until its next use.
Parsed parseFast(QByteArrayView utf8, const json::Bounds& bounds, element& out,
                 std::optional<simdjson::dom::parser>& own, bool padded)
{
    // The parser itself stops at the deepest nesting any reader takes; a reader that takes less counts first.
    if (utf8.size() > bounds.bytes || (bounds.depth < json::kMostDepth && !json::nestsWithin(utf8, bounds.depth)))
        return Parsed::Refused;
    const QByteArrayView text = withoutBom(utf8);
    simdjson::dom::parser* reader = &parser();
    if (text.size() > kKeptCapacity) {
        own.emplace();
        if (own->allocate(size_t(text.size()), json::kMostDepth)) return Parsed::Refused;
        reader = &*own;
    }
    // The third argument asks simdjson to copy the text into a padded buffer of its own. It is
    // left out only when the caller vouches for the room after the text; claiming room that isn't
    // there would let the parser read past the end.
    const auto error = reader->parse(text.data(), size_t(text.size()), !padded).get(out);
    if (!error) return Parsed::Done;
    if (error == simdjson::NUMBER_ERROR) return Parsed::Unsure;
    return Parsed::Refused;
}

}  // namespace

namespace {
// Text with room after it in its own allocation is read where it lies.
bool roomAfter(const QByteArray& utf8)
{
    // data_ptr() only hands out the array's pointer: nothing is detached or written.
    return const_cast<QByteArray&>(utf8).data_ptr().freeSpaceAtEnd() >= readerSpare;
}
}  // namespace

std::optional<QVariant> parse(const QByteArray& utf8, const json::Bounds& bounds)
{
    return parse(QByteArrayView(utf8), bounds, roomAfter(utf8));
}

std::optional<QVariant> parse(QByteArrayView utf8, const json::Bounds& bounds, bool padded)
{
    // The tree in `root` may lie in this parser, so it must stay alive until variantOf() has
    // finished. The value returned has its own copies of the texts and depends on no parser.
    std::optional<simdjson::dom::parser> own;
    element root;
    switch (parseFast(utf8, bounds, root, own, padded)) {
    case Parsed::Done:
        return variantOf(root);
    case Parsed::Refused:
        return std::nullopt;
    case Parsed::Unsure:
        break;
    }
    const auto j = slowParse(utf8, bounds);
    if (!j) return std::nullopt;
    return toVariant(*j);
}

std::optional<QVariantMap> parseMap(const QByteArray& utf8, const json::Bounds& bounds)
{
    auto value = parse(utf8, bounds);
    if (!value || value->typeId() != QMetaType::QVariantMap) return std::nullopt;
    return value->toMap();
}

namespace {

// The list's items, the first of them `head`'s.
QVariantList itemsAfterHead(const simdjson::dom::array& a, const QVariantList& head)
{
    QVariantList list;
    list.reserve(qsizetype(a.size()));
    // The size of the new list is also the index of the current item. With a head of 40, items 0
    // to 39 are taken from it and share its data, and building starts at item 40. The head must
    // come from the same list, since its items are not compared with the text.
    for (element item : a) list.append(list.size() < head.size() ? head.at(list.size()) : variantOf(item));
    return list;
}

}  // namespace

// Gives the first `head.count` items of a long list without building the rest. There is a result
// only if the key is named once at the top and its list has more than `head.count` and more than
// `head.from` items; otherwise the caller gets none.
std::optional<QVariantList> listHead(const QByteArray& utf8, const json::Bounds& bounds, const ListHead& head)
{
    if (head.count <= 0 || utf8.size() > bounds.bytes) return std::nullopt;
    // One pass over the text that builds nothing: where the list named `head.key` at the top begins,
    // where its first `head.count` items end, how long it is and how often the key is named.
    const char* text = utf8.constData();
    const qsizetype size = utf8.size();
    // An object at the top.
    qsizetype start = 0;
    while (start < size && (text[start] == ' ' || text[start] == '\n' || text[start] == '\r' || text[start] == '\t'))
        ++start;
    if (start == size || text[start] != '{') return std::nullopt;
    // The depth is 1 directly inside the top object, where its keys stand, and 2 directly inside
    // the wanted list.
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    bool expectKey = false;
    qsizetype keyAt = -1;
    bool valueIsList = false;  // the value after the key, at the top, is the list's
    int named = 0;
    qsizetype listAt = -1;
    int listDepth = 0;
    bool inList = false;
    qsizetype commas = 0;
    qsizetype headEnd = -1;
    for (qsizetype i = start; i < size; ++i) {
        const char c = text[i];
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
                if (keyAt >= 0) {
                    // The bytes between the two quotes, compared as they stand in the text. In
                    // {"items": the quotes are at 1 and 7, which gives 7 - 1 - 1 = 5 characters.
                    const std::string_view key(text + keyAt + 1, size_t(i - keyAt - 1));
                    if (key == head.key) {
                        ++named;
                        valueIsList = true;
                    }
                    keyAt = -1;
                }
            }
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            // At the top only the first string after the opening brace or a comma is a key.
            // Clearing expectKey at that string keeps a text value after the colon from being
            // taken for one.
            if (depth == 1 && expectKey) keyAt = i;
            expectKey = false;
            break;
        case '{':
        case '[':
            if (c == '[' && depth == 1 && valueIsList && named == 1 && listAt < 0) {
                listAt = i;
                listDepth = depth + 1;
                inList = true;
            }
            if (++depth > bounds.depth) return std::nullopt;
            if (c == '{' && depth == 1) expectKey = true;
            break;
        case '}':
        case ']':
            // Checked before the depth goes down, so that it is the list's own bracket that ends
            // the counting and not one of an item inside it.
            if (inList && depth == listDepth) inList = false;
            if (--depth < 0) return std::nullopt;
            break;
        case ',':
            if (depth == 1) {
                expectKey = true;
                valueIsList = false;
            }
            // Only commas directly between the list's items count, not those within an item. With
            // a count of 2, the second comma of [1,2,3] marks the end of the head. Counting then
            // goes on, because the full number is compared with `head.from` afterwards.
            if (inList && depth == listDepth && ++commas == head.count) headEnd = i;
            break;
        default: break;
        }
    }
    // The items are one more than the commas between them: more than `count`, and than `from`.
    if (inString || depth != 0 || named != 1 || headEnd < 0 || commas + 1 <= head.from) return std::nullopt;
    // The text from the list's bracket up to that comma, closed again: [1,2,3] with a count of 2
    // becomes [1,2]. The extra space reserved lets the parser read this copy where it lies and not
    // make another.
    QByteArray items;
    items.reserve(headEnd - listAt + 1 + readerSpare);
    items.append(text + listAt, headEnd - listAt);
    items.append(']');
    const std::optional<QVariant> list = parse(items, bounds);
    if (!list || list->typeId() != QMetaType::QVariantList) return std::nullopt;
    QVariantList out = list->toList();
    // The pass above only counted commas; the real parse must find the same number of items, or
    // the head is not used.
    if (out.size() != head.count) return std::nullopt;
    return out;
}

// Reads the whole object, but takes the first items of the list under `key` from `head`, which
// must have been read from this same text. The result equals that of parseMap(); the items already
// built are shared instead of made twice.
std::optional<QVariantMap> parseMapAfterHead(const QByteArray& utf8, const json::Bounds& bounds, std::string_view key,
                                             const QVariantList& head)
{
    std::optional<simdjson::dom::parser> own;
    element root;
    switch (parseFast(QByteArrayView(utf8), bounds, root, own, roomAfter(utf8))) {
    case Parsed::Done: break;
    case Parsed::Refused: return std::nullopt;
    case Parsed::Unsure: return parseMap(utf8, bounds);
    }
    if (root.type() != element_type::OBJECT) return std::nullopt;
    const simdjson::dom::object o = root.get_object().value_unsafe();
    // A key given twice counts the last time: the head stands for the list only where it is named once.
    int named = 0;
    for (const simdjson::dom::key_value_pair field : o) named += field.key == key ? 1 : 0;
    std::map<QString, QVariant> entries;
    for (const simdjson::dom::key_value_pair field : o) {
        const bool list = named == 1 && field.key == key && field.value.type() == element_type::ARRAY;
        entries.insert_or_assign(keyOf(field.key),
                                 list ? QVariant(itemsAfterHead(field.value.get_array().value_unsafe(), head))
                                      : variantOf(field.value));
    }
    return QVariantMap(std::move(entries));
}

namespace {

// The envelope read from the library's tree, for text the fast parser leaves to it.
Envelope envelopeOf(const Json& o)
{
    Envelope out;
    if (auto t = o.find("t"); t != o.end() && t->is_string()) out.t = QByteArray::fromStdString(t->get<std::string>());
    if (auto id = o.find("id"); id != o.end()) {
        if (id->is_number_integer()) {
            out.id = id->get<qint64>();
        } else if (id->is_number_float()) {
            // The limits below are not alike: -2^63 fits in a qint64 but 2^63 doesn't, so the
            // upper one is excluded. 7.0 gives 7, while 7.5 leaves the id as it was.
            const double d = id->get<double>();
            // Only a whole number that fits: converting any other is undefined.
            if (d >= -9223372036854775808.0 && d < 9223372036854775808.0 && d == std::trunc(d)) out.id = qint64(d);
        }
    }
    if (auto ok = o.find("ok"); ok != o.end()) out.ok = *ok == true;
    if (auto r = o.find("r"); r != o.end()) out.r = toVariant(*r);
    if (auto e = o.find("e"); e != o.end() && !e->is_null()) out.e = textOf(*e);
    if (auto a = o.find("a"); a != o.end() && !a->is_null()) {
        // Arguments that are there but not an object, such as a list, set this flag and leave `a`
        // empty, so they can be told from absent ones. A null counts as absent.
        out.aPresent = true;
        if (a->is_object()) out.a = toVariant(*a).toMap();
    }
    if (auto m = o.find("m"); m != o.end()) out.m = textOf(*m);
    // Only a "ready" message is kept whole as well; the others are spared converting every field a
    // second time.
    if (out.t == "ready") out.whole = toVariant(o).toMap();
    return out;
}

}  // namespace

std::optional<Envelope> parseEnvelope(const QByteArray& utf8)
{
    return parseEnvelope(QByteArrayView(utf8), roomAfter(utf8));
}

std::optional<Envelope> parseEnvelope(QByteArrayView utf8, bool padded)
{
    std::optional<simdjson::dom::parser> own;
    element root;
    // This builds simdjson's tree only. Fields become Qt values one by one below, so those that
    // the envelope doesn't use cost no conversion.
    const Parsed parsed = parseFast(utf8, kMessageBounds, root, own, padded);
    if (parsed == Parsed::Refused) return std::nullopt;
    if (parsed == Parsed::Unsure) {
        const auto j = slowParse(utf8, kMessageBounds);
        if (!j || !j->is_object()) return std::nullopt;
        return envelopeOf(*j);
    }
    if (root.type() != element_type::OBJECT) return std::nullopt;

    // The last of repeated keys counts, as it always did.
    std::optional<element> t, id, ok, r, e, a, m;
    const simdjson::dom::object fields = root.get_object().value_unsafe();
    for (const simdjson::dom::key_value_pair field : fields) {
        const std::string_view k = field.key;
        // The names looked for have one or two letters, so a longer key is passed over without
        // comparing it to each of them.
        if (k.size() > 2) continue;
        if (k == "t") t = field.value;
        else if (k == "id") id = field.value;
        else if (k == "ok") ok = field.value;
        else if (k == "r") r = field.value;
        else if (k == "e") e = field.value;
        else if (k == "a") a = field.value;
        else if (k == "m") m = field.value;
    }
    Envelope out;
    if (t && t->type() == element_type::STRING) {
        const std::string_view s = t->get_string().value_unsafe();
        out.t = QByteArray(s.data(), qsizetype(s.size()));
    }
    if (id) {
        switch (id->type()) {
        case element_type::INT64:
            out.id = id->get_int64().value_unsafe();
            break;
        case element_type::UINT64:
            out.id = qint64(id->get_uint64().value_unsafe());
            break;
        case element_type::DOUBLE: {
            const double d = id->get_double().value_unsafe();
            // Only a whole number that fits: converting any other is undefined.
            if (d >= -9223372036854775808.0 && d < 9223372036854775808.0 && d == std::trunc(d)) out.id = qint64(d);
            break;
        }
        default:
            break;
        }
    }
    out.ok = ok && ok->type() == element_type::BOOL && ok->get_bool().value_unsafe();
    if (r) out.r = variantOf(*r);
    // Anything but a string reads as its compact JSON, as the library writes it.
    const auto textOfElement = [&](element v) -> QString {
        if (v.type() == element_type::STRING) return stringOf(v.get_string().value_unsafe());
        return QString::fromUtf8(text(variantOf(v)));
    };
    // Reads the whole message a second time, but only for a list, an object, a double or an
    // unsigned number too large for qint64. A QVariantMap would sort the keys, turning
    // {"b":1,"a":2} into {"a":2,"b":1}.
    const auto exactText = [&](const char* key, element v) -> QString {
        if (v.type() == element_type::STRING || v.type() == element_type::NULL_VALUE ||
            v.type() == element_type::BOOL || v.type() == element_type::INT64)
            return textOfElement(v);
        // Objects keep their order and numbers their form only in the library's tree.
        const auto j = slowParse(utf8, kMessageBounds);
        if (j && j->is_object() && j->contains(key)) return textOf(j->at(key));
        return textOfElement(v);
    };
    if (e && e->type() != element_type::NULL_VALUE) out.e = exactText("e", *e);
    if (a && a->type() != element_type::NULL_VALUE) {
        out.aPresent = true;
        if (a->type() == element_type::OBJECT) out.a = variantOf(*a).toMap();
    }
    // Unlike "e" and "a", a null here is not skipped: it reads as the text null, just as
    // envelopeOf() gives it.
    if (m) out.m = exactText("m", *m);
    if (out.t == "ready") out.whole = variantOf(root).toMap();
    return out;
}

// Decodes padded base64 in the standard alphabet directly from the UTF-16 text, without the
// Latin-1 copy that Qt's decoder needs. Whatever this quick route can't read goes to Qt, which has
// the last word on refusing it.
std::optional<QByteArray> bytesOfBase64(QStringView text)
{
    static constexpr std::array<signed char, 128> kBase64Values = [] {
        std::array<signed char, 128> values{};
        values.fill(-1);
        for (int i = 0; i < 26; ++i) {
            values[size_t('A' + i)] = static_cast<signed char>(i);
            values[size_t('a' + i)] = static_cast<signed char>(26 + i);
        }
        for (int i = 0; i < 10; ++i) values[size_t('0' + i)] = static_cast<signed char>(52 + i);
        values[size_t('+')] = 62;
        values[size_t('/')] = 63;
        return values;
    }();
    const qsizetype size = text.size();
    if (size % 4 == 0) {
        const char16_t* in = text.utf16();
        // A text that isn't empty has at least four characters here, so looking two back stays
        // inside it. "TWFu" has no padding, "TWE=" one and "TQ==" two.
        const qsizetype padding = size == 0 ? 0 : in[size - 1] != u'=' ? 0 : in[size - 2] != u'=' ? 1 : 2;
        // The table has 128 entries, so a character beyond ASCII must be turned away before it is
        // used as an index.
        auto value = [&](qsizetype at) { return in[at] < 128 ? int(kBase64Values[in[at]]) : -1; };
        // Four characters make three bytes, less one for each padding sign: "TWE=" gives 4 / 4 * 3
        // - 1 = 2. The bytes start out unset, and the array is returned only if every group was
        // read.
        QByteArray out(size / 4 * 3 - padding, Qt::Uninitialized);
        char* to = out.data();
        // The padded group is left for later, because '=' has no value in the table and would make
        // the loop give up.
        const qsizetype whole = padding > 0 ? size - 4 : size;
        bool read = true;
        for (qsizetype at = 0; at < whole && read; at += 4) {
            const int a = value(at), b = value(at + 1), c = value(at + 2), d = value(at + 3);
            // A character outside the alphabet has the value -1, and the sign survives the OR, so
            // one test covers all four. The group's bytes are still written, within the array, but
            // are then dropped with it. For "TWFu" the values 19, 22, 5 and 46 join to 0x4d616e,
            // the bytes of "Man".
            read = (a | b | c | d) >= 0;
            const uint32_t bits = uint32_t(a) << 18 | uint32_t(b) << 12 | uint32_t(c) << 6 | uint32_t(d);
            to[0] = char(bits >> 16);
            to[1] = char(bits >> 8);
            to[2] = char(bits);
            to += 3;
        }
        if (read && padding > 0) {
            // The last group holds one or two bytes. "TQ==" has the values 19 and 16, which give
            // 0x4d0000, and only the first byte, "M", is kept. With a single '=' the third
            // character counts too and a second byte is written.
            const int a = value(whole), b = value(whole + 1), c = padding == 1 ? value(whole + 2) : 0;
            read = (a | b | c) >= 0;
            const uint32_t bits = uint32_t(a) << 18 | uint32_t(b) << 12 | uint32_t(c) << 6;
            to[0] = char(bits >> 16);
            if (padding == 1) to[1] = char(bits >> 8);
        }
        if (read) return out;
    }
    // Any other form (unpadded, or not base64 at all) is read, or refused, as Qt reads it.
    auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return std::move(*decoded);
}

}  // namespace velan::link_json
