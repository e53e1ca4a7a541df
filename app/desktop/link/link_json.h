#pragma once
// Plain values to and from the JSON of link messages. Bytes travel as
// standard base64 text; whole numbers come back as qint64, others as double,
// null as an invalid QVariant.
//
// Reading goes straight from UTF-8 text to plain values; writing goes straight
// from plain values to text, byte for byte as `dump(fromVariant(v))` writes it.

#include "velan/json_bounds.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QVariant>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace velan::link_json {

using Json = nlohmann::ordered_json;

Json fromVariant(const QVariant& value);
QVariant toVariant(const Json& json);

// The JSON text of an object as UTF-8 bytes.
QByteArray dump(const Json& json);
// The bounds of one message of the link: no frame is longer.
inline constexpr json::Bounds kMessageBounds{0x100000};

// An object parsed from UTF-8 text; none when the text is not a JSON object or is past the bounds.
std::optional<Json> parseObject(const QByteArray& utf8, const json::Bounds& bounds = kMessageBounds);

// How a JSON value reads as text: strings as they are, everything else as compact JSON.
QString textOf(const Json& json);

// ---- the fast paths

// Appends the JSON text of a plain value.
void write(QByteArray& out, const QVariant& value);
// Appends a JSON string.
void writeString(QByteArray& out, QStringView text);
QByteArray text(const QVariant& value);
// Whether two plain values are written as the same text, found without writing either.
bool sameText(const QVariant& a, const QVariant& b);

// The bytes a standard base64 text stands for, as `QByteArray::fromBase64Encoding` reads its
// Latin-1 form with `AbortOnBase64DecodingErrors`; none when it is not base64. The padded form
// the link sends is read from the text in one pass, without a Latin-1 copy: a photo's text is
// hundreds of kilobytes, and comes while the list scrolls.
std::optional<QByteArray> bytesOfBase64(QStringView text);

// The number of bytes after the text a reader may look into (allocated, whatever they hold).
inline constexpr qsizetype readerSpare = 64;

// The plain value of UTF-8 JSON text; none when the text is no JSON or is past the bounds.
// `padded`: `readerSpare` bytes after the text are the reader's to look at, so it reads in place.
std::optional<QVariant> parse(QByteArrayView utf8, const json::Bounds& bounds, bool padded = false);
std::optional<QVariant> parse(const QByteArray& utf8, const json::Bounds& bounds = kMessageBounds);
// The object of UTF-8 JSON text as a map; none when it is no JSON object or is past the bounds.
std::optional<QVariantMap> parseMap(const QByteArray& utf8, const json::Bounds& bounds = kMessageBounds);

// The first `count` items of the list named `key` at the top of an object (a kept file), read from
// where they lie without reading the rest: none when the text is no such object, names the key more
// than once, or its list holds no more than `count` and `from` items. The text is not checked beyond
// its nesting: `parseMapAfterHead` reads it whole.
struct ListHead {
    std::string_view key;
    qsizetype count = 0;
    qsizetype from = 0;
};
std::optional<QVariantList> listHead(const QByteArray& utf8, const json::Bounds& bounds, const ListHead& head);
// The object as `parseMap` reads it, the list named `key` holding `head` (as `listHead` read it) for
// its first items.
std::optional<QVariantMap> parseMapAfterHead(const QByteArray& utf8, const json::Bounds& bounds, std::string_view key,
                                             const QVariantList& head);

// One message of the session, its envelope read without building a map of it.
struct Envelope {
    QByteArray t;                    // "t" when it is a string, else empty
    std::optional<qint64> id;        // "id" when it is a whole number
    bool ok = false;                 // "ok" is the boolean true
    QVariant r;                      // "r", invalid when absent or null
    std::optional<QString> e;        // "e" as text, when present and not null
    std::optional<QVariantMap> a;    // "a" when it is an object
    bool aPresent = false;           // "a" present and not null
    std::optional<QString> m;        // "m" as text, when present
    QVariantMap whole;               // the whole object, only for "ready"
};
// None when the text is no JSON object or is past the message's bounds.
std::optional<Envelope> parseEnvelope(QByteArrayView utf8, bool padded = false);
std::optional<Envelope> parseEnvelope(const QByteArray& utf8);

}  // namespace velan::link_json
