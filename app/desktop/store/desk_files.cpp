/*
 * Turns the bytes of the desktop's stored files into values and back. The JSON readers hand their
 * text to a parser with bounds and answer none when it yields no object. The pairing reader then
 * takes its fields one by one through small helpers, which throw BadRecord on a wrong type, and
 * catches that itself. The writers go the other way, from values to compact JSON. The file reader
 * stands apart and returns raw bytes under a length the caller sets.
 */
#include "desktop/store/desk_files.h"

#include "desktop/link/link_json.h"

#include <QFile>
#include <algorithm>
#include <cmath>
#include <limits>

namespace velan::desk_files {

namespace {

using Json = nlohmann::ordered_json;

QString textOf(const Json& j)
{
    return QString::fromStdString(j.get<std::string>());
}

// A field of the pairing record: absent and null read as none; another type than asked for fails.
struct BadRecord {};

// The pointer leads into `o` itself, so it is good only while that object lives and stays
// unchanged.
const Json* field(const Json& o, const char* key)
{
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return nullptr;
    return &*it;
}

std::optional<QString> textField(const Json& o, const char* key)
{
    const Json* v = field(o, key);
    if (!v) return std::nullopt;
    if (!v->is_string()) throw BadRecord();
    return textOf(*v);
}

std::optional<qint64> numberField(const Json& o, const char* key)
{
    const Json* v = field(o, key);
    if (!v) return std::nullopt;
    // Before the signed test, which an unsigned number passes too: one past the signed range would wrap.
    if (v->is_number_unsigned()) {
        // The value is read unsigned first, so the comparison is made before anything is narrowed.
        const auto u = v->get<quint64>();
        if (u > quint64(std::numeric_limits<qint64>::max())) throw BadRecord();
        return qint64(u);
    }
    if (v->is_number_integer()) return v->get<qint64>();
    if (v->is_number_float()) {
        // Fractions are cut toward zero: 1.9 reads as 1 and -1.9 as -1.
        const double d = std::trunc(v->get<double>());
        // 9.0e18 lies below the signed limit of about 9.22e18, so the cast that follows can't
        // overflow.
        if (!std::isfinite(d) || std::fabs(d) > 9.0e18) throw BadRecord();
        return qint64(d);
    }
    // Text, booleans, arrays and objects end here: a port written as "47811" makes the whole
    // record unreadable.
    throw BadRecord();
}

}  // namespace

std::optional<PairingRecord> readPairing(const QByteArray& text)
{
    const std::optional<Json> parsed = json::parseObject(text, kPairingBounds);
    if (!parsed) return std::nullopt;
    const Json& o = *parsed;
    try {
        PairingRecord r;
        // The id is the one field a record must have; without the others it still reads, with
        // defaults or none.
        const auto id = textField(o, "id");
        if (!id) return std::nullopt;
        r.phone.id = *id;
        r.phone.name = textField(o, "name").value_or(QStringLiteral("Your phone"));
        r.phone.mode = textField(o, "mode").value_or(QStringLiteral("both"));
        r.phone.relay = textField(o, "relay").value_or(QString());
        const qint64 since = numberField(o, "since").value_or(0);
        // The range every date library agrees on: 100 million days either side of the epoch.
        if (since > 8'640'000'000'000'000LL || since < -8'640'000'000'000'000LL) return std::nullopt;
        r.phone.since = QDateTime::fromMSecsSinceEpoch(since);
        r.phone.host = textField(o, "host");
        // The clamp keeps the cast to int in range: 5000000000 becomes 2147483647.
        if (const auto port = numberField(o, "port"))
            r.phone.port = int(std::clamp<qint64>(*port, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
        r.fileKey = textField(o, "key");
        return r;
    } catch (const BadRecord&) {
        return std::nullopt;
    }
}

QByteArray pairingText(const PairedPhone& p)
{
    Json o;
    o["id"] = p.id.toStdString();
    o["name"] = p.name.toStdString();
    o["mode"] = p.mode.toStdString();
    o["relay"] = p.relay.toStdString();
    o["since"] = p.since.isValid() ? p.since.toMSecsSinceEpoch() : 0;
    // None goes out as null, which `field` reads back as none.
    o["host"] = p.host ? Json(p.host->toStdString()) : Json(nullptr);
    o["port"] = p.port ? Json(*p.port) : Json(nullptr);
    return QByteArray::fromStdString(o.dump());
}

std::optional<QMap<QString, QString>> readPrefs(const QByteArray& text)
{
    const std::optional<Json> parsed = json::parseObject(text, kPrefsBounds);
    if (!parsed) return std::nullopt;
    QMap<QString, QString> out;
    for (auto it = parsed->begin(); it != parsed->end(); ++it) {
        // Anything but text is kept as its JSON, so true reads as "true"; prefsText would write it
        // back as text.
        const Json& v = it.value();
        out.insert(QString::fromStdString(it.key()),
                   v.is_string() ? textOf(v)
                                 : QString::fromStdString(v.dump(-1, ' ', false, Json::error_handler_t::replace)));
    }
    return out;
}

QByteArray prefsText(const QMap<QString, QString>& prefs)
{
    // Made an object at once, so no preferences give {} where an untouched Json would give null.
    Json o = Json::object();
    for (auto it = prefs.cbegin(); it != prefs.cend(); ++it) o[it.key().toStdString()] = it.value().toStdString();
    return QByteArray::fromStdString(o.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::optional<QVariantMap> readCache(const QByteArray& plain)
{
    return link_json::parseMap(plain, kCacheBounds);
}

std::optional<QByteArray> readFile(const QString& path, qsizetype most, bool* missing)
{
    QFile file(path);
    const bool gone = !file.exists();
    if (missing) *missing = gone;
    if (gone || !file.open(QIODevice::ReadOnly)) return std::nullopt;
    if (file.size() > most) return std::nullopt;
    // Never more than the bound is read, even from a file that grows meanwhile.
    QByteArray bytes;
    for (;;) {
        // One byte past the bound is asked for, since that byte tells a longer file from one that
        // just fits: with a bound of 65536 the first read asks for 65537.
        const QByteArray piece = file.read(std::min<qint64>(most + 1 - bytes.size(), 1 << 20));
        // Tested before the empty piece, which a failed read returns as well as the end of the
        // file.
        if (file.error() != QFileDevice::NoError) return std::nullopt;
        if (piece.isEmpty()) return bytes;
        bytes += piece;
        if (bytes.size() > most) return std::nullopt;
    }
}

}  // namespace velan::desk_files
