/*
 * Turns plain QVariant values into tagged bytes and back. Each value is one tag byte followed by
 * its payload, with numbers little-endian and strings, byte arrays, lists and maps led by a
 * length, so Writer and Reader must change in step. The public functions wrap value() in what a
 * call or an answer needs, and the decoding ones finish with end() to refuse leftover bytes. Input
 * that breaks the format raises CodecError, which isPlain() turns into a yes or no.
 */
#include "velan/codec.h"

#include <QDataStream>
#include <QtEndian>
#include <cstring>
#include <limits>

namespace velan::codec {
namespace {

// These numbers are the wire format, so both sides must agree on them. A bool has no payload, as
// its tag alone carries the value.
enum Tag : quint8 {
    kNull = 0,
    kTrue = 1,
    kFalse = 2,
    kInt = 3,
    kDouble = 4,
    kString = 5,
    kBytes = 6,
    kList = 7,
    kMap = 8,
};

// Deeper nesting than this is refused both ways, so hostile bytes cannot exhaust the stack.
constexpr int kMaxDepth = 64;

class Writer {
public:
    QByteArray out;

    void byte(quint8 b) { out.append(char(b)); }
    // Writes a length in its shortest form: up to 253 in one byte, 254 to 65535 as the marker 254
    // plus two bytes, above that as 255 plus four. So 253 is FD, 254 is FE FE 00, 300 is FE 2C 01
    // and 65536 is FF 00 00 01 00.
    void size(quint64 n)
    {
        if (n > std::numeric_limits<quint32>::max()) throw CodecError(QStringLiteral("Value too large to encode"));
        if (n < 254) {
            byte(quint8(n));
        } else if (n <= 0xffff) {
            byte(254);
            raw<quint16>(quint16(n));
        } else {
            byte(255);
            raw<quint32>(quint32(n));
        }
    }
    template <typename T>
    void raw(T v)
    {
        T le = qToLittleEndian(v);
        out.append(reinterpret_cast<const char*>(&le), sizeof le);
    }
    void text(const QString& s)
    {
        const QByteArray u = s.toUtf8();
        size(quint64(u.size()));
        out.append(u);
    }
    void value(const QVariant& v, int depth)
    {
        // The outermost value has depth 0 and each list or map adds one, so a value inside 64
        // nested lists still passes and one inside 65 throws.
        if (depth > kMaxDepth) throw CodecError(QStringLiteral("Value nested too deeply to encode"));
        const int type = v.typeId();
        if (!v.isValid() || type == QMetaType::Nullptr) {
            byte(kNull);
            return;
        }
        switch (type) {
        case QMetaType::Bool:
            byte(v.toBool() ? kTrue : kFalse);
            return;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
            byte(kInt);
            raw<qint64>(v.toLongLong());
            return;
        // Unsigned 64-bit values share the signed tag, so anything above 9223372036854775807 is
        // refused here; a plain cast would turn it negative.
        case QMetaType::ULong:
        case QMetaType::ULongLong: {
            const qulonglong u = v.toULongLong();
            if (u > qulonglong(std::numeric_limits<qint64>::max()))
                throw CodecError(QStringLiteral("Integer too large to encode"));
            byte(kInt);
            raw<qint64>(qint64(u));
            return;
        }
        case QMetaType::Double:
        case QMetaType::Float: {
            byte(kDouble);
            const double d = v.toDouble();
            quint64 bits;
            std::memcpy(&bits, &d, sizeof bits);
            raw<quint64>(bits);
            return;
        }
        case QMetaType::QString:
            byte(kString);
            text(v.toString());
            return;
        case QMetaType::QByteArray: {
            const QByteArray b = v.toByteArray();
            byte(kBytes);
            size(quint64(b.size()));
            out.append(b);
            return;
        }
        case QMetaType::QStringList:
        case QMetaType::QVariantList: {
            const QVariantList list = v.toList();
            byte(kList);
            size(quint64(list.size()));
            for (const QVariant& item : list) value(item, depth + 1);
            return;
        }
        case QMetaType::QVariantMap: {
            const QVariantMap map = v.toMap();
            byte(kMap);
            size(quint64(map.size()));
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                text(it.key());
                value(it.value(), depth + 1);
            }
            return;
        }
        // Laid out like a QVariantMap, but the entries follow the hash's own order, so equal
        // hashes need not give equal bytes.
        case QMetaType::QVariantHash: {
            const QVariantHash map = v.toHash();
            byte(kMap);
            size(quint64(map.size()));
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                text(it.key());
                value(it.value(), depth + 1);
            }
            return;
        }
        default:
            throw CodecError(QStringLiteral("Cannot encode a value of type %1")
                                 .arg(QString::fromLatin1(v.typeName() ? v.typeName() : "unknown")));
        }
    }
};

// Reads forward from `pos` over bytes it does not own, so the QByteArray must outlive the Reader.
// `pos` moves only after need() has confirmed the bytes are there, which keeps `len - pos` from
// going negative.
class Reader {
public:
    explicit Reader(const QByteArray& b) : data(b.constData()), len(b.size()) {}

    const char* data;
    qsizetype len;
    qsizetype pos = 0;

    [[noreturn]] void fail(const char* what) const
    {
        throw CodecError(QStringLiteral("Malformed message at byte %1: %2").arg(pos).arg(QLatin1String(what)));
    }
    void need(quint64 n) const
    {
        if (n > quint64(len - pos)) fail("ends too early");
    }
    quint8 byte()
    {
        need(1);
        return quint8(data[pos++]);
    }
    template <typename T>
    T raw()
    {
        need(sizeof(T));
        T v;
        // Copied because `pos` can be any offset, and a wider type read straight from there could
        // be misaligned.
        std::memcpy(&v, data + pos, sizeof v);
        pos += sizeof(T);
        return qFromLittleEndian(v);
    }
    quint64 size()
    {
        const quint8 b = byte();
        if (b < 254) return b;
        if (b == 254) return raw<quint16>();
        return raw<quint32>();
    }
    QString text()
    {
        const quint64 n = size();
        need(n);
        QString s = QString::fromUtf8(data + pos, qsizetype(n));
        pos += qsizetype(n);
        return s;
    }
    QVariant value(int depth)
    {
        if (depth > kMaxDepth) fail("nested too deeply");
        const quint8 tag = byte();
        switch (tag) {
        case kNull:
            return {};
        case kTrue:
            return true;
        case kFalse:
            return false;
        case kInt:
            return QVariant::fromValue<qint64>(raw<qint64>());
        case kDouble: {
            const quint64 bits = raw<quint64>();
            double d;
            std::memcpy(&d, &bits, sizeof d);
            return d;
        }
        case kString:
            return text();
        case kBytes: {
            const quint64 n = size();
            need(n);
            QByteArray b(data + pos, qsizetype(n));
            pos += qsizetype(n);
            return b;
        }
        case kList: {
            const quint64 n = size();
            need(n);  // every element takes at least one byte
            QVariantList list;
            // The count has been checked by now, so a short message claiming four billion items
            // fails before memory is reserved for them.
            list.reserve(qsizetype(n));
            for (quint64 i = 0; i < n; ++i) list.append(value(depth + 1));
            return list;
        }
        case kMap: {
            const quint64 n = size();
            need(n * 2);  // a key and a value take at least one byte each
            QVariantMap map;
            for (quint64 i = 0; i < n; ++i) {
                QString key = text();
                // A repeated key keeps its last value, as insert() replaces. The key is read in a
                // statement of its own because C++ does not fix the order in which arguments are
                // evaluated, and the bytes hold the key first.
                map.insert(key, value(depth + 1));
            }
            return map;
        }
        default:
            fail("unknown value type");
        }
    }
    void end() const
    {
        if (pos != len) fail("extra bytes after the value");
    }
};

}  // namespace

QByteArray encode(const QVariant& value)
{
    Writer w;
    w.value(value, 0);
    return w.out;
}

QVariant decode(const QByteArray& bytes)
{
    Reader r(bytes);
    QVariant v = r.value(0);
    r.end();
    return v;
}

QByteArray encodeCall(const QString& method, const QVariant& arguments)
{
    Writer w;
    w.byte(kString);
    w.text(method);
    w.value(arguments, 0);
    return w.out;
}

// Fills `*method` before the arguments are read, so the outputs may already have changed when this
// throws; use them only after it returns.
void decodeCall(const QByteArray& bytes, QString* method, QVariant* arguments)
{
    Reader r(bytes);
    if (r.byte() != kString) r.fail("a method call must begin with its name");
    *method = r.text();
    *arguments = r.value(0);
    r.end();
}

// An answer opens with a kind byte, 0 for success and 1 for error, which is separate from the
// value tags: success with no value is 00 00.
QByteArray encodeSuccess(const QVariant& value)
{
    Writer w;
    w.byte(0);
    w.value(value, 0);
    return w.out;
}

// Code and message are bare length-prefixed text without a string tag, so decodeEnvelope() must
// read them with text() and only the details with value().
QByteArray encodeError(const QString& code, const QString& message, const QVariant& details)
{
    Writer w;
    w.byte(1);
    w.text(code);
    w.text(message);
    w.value(details, 0);
    return w.out;
}

Envelope decodeEnvelope(const QByteArray& bytes)
{
    Reader r(bytes);
    Envelope e;
    const quint8 kind = r.byte();
    if (kind == 0) {
        e.ok = true;
        e.value = r.value(0);
    } else if (kind == 1) {
        e.ok = false;
        e.code = r.text();
        e.message = r.text();
        e.details = r.value(0);
    } else {
        r.fail("unknown answer kind");
    }
    r.end();
    return e;
}

// Encodes the whole value and drops the bytes, so it agrees with encode() and costs as much;
// nesting that is too deep or an integer that is too large also gives false.
bool isPlain(const QVariant& value)
{
    try {
        encode(value);
        return true;
    } catch (const CodecError&) {
        return false;
    }
}

}  // namespace velan::codec
