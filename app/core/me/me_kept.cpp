/*
 * Reads three stored JSON texts back into one MeKept. Each is parsed alone, so a broken text costs
 * only its own part of the result. Items are tested for their JSON type before they are read, and
 * one that does not fit is skipped.
 */
#include "core/me/me.h"

#include "core/plain.h"
#include "velan/json_bounds.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include <nlohmann/json.hpp>

namespace velan {
namespace {

using Json = nlohmann::ordered_json;

Json meKeptJson(const QString& text)
{
    return json::parse(text.toUtf8(), json::kStored).value_or(Json());
}

QString meKeptText(const std::string& text)
{
    return QString::fromStdString(text);
}

// When a watched person joined, in ms since the epoch: whole numbers past the range at its nearest end, a
// fraction cut off, anything else the start of the epoch.
qint64 meKeptMs(const Json& at)
{
    if (at.is_number_unsigned()) {
        const auto u = at.get<std::uint64_t>();
        return u > std::uint64_t(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max() : qint64(u);
    }
    // Must come after the unsigned test: the library counts unsigned numbers as integers too, and
    // one past the qint64 range would turn negative here.
    if (at.is_number_integer()) return at.get<std::int64_t>();
    if (!at.is_number_float()) return 0;
    const double d = at.get<double>();
    if (!std::isfinite(d)) return 0;
    // The bound is 2^63, one more than the largest qint64, which a double cannot hold exactly;
    // casting 2^63 itself would be undefined, hence >=.
    if (d >= 9.2233720368547758e18) return std::numeric_limits<qint64>::max();
    if (d <= -9.2233720368547758e18) return std::numeric_limits<qint64>::min();
    return qint64(std::trunc(d));
}

}  // namespace

MeKept readMeKept(const QString& links, const QString& watch, const QString& joined)
{
    MeKept out;
    const Json linkMap = meKeptJson(links);
    if (linkMap.is_object()) {
        for (auto it = linkMap.begin(); it != linkMap.end(); ++it) {
            if (it.value().is_string())
                out.links.insert(meKeptText(it.key()), meKeptText(it.value().get<std::string>()));
        }
    }
    const Json watchList = meKeptJson(watch);
    if (watchList.is_array()) {
        for (const Json& item : watchList) {
            if (!item.is_string()) continue;
            const QString text = meKeptText(item.get<std::string>());
            const qsizetype colon = text.indexOf(QLatin1Char(':'));
            // Only the first colon splits: "a:b:c" gives network "a" and handle "b:c", while ":b"
            // is dropped for its empty network.
            if (colon > 0) out.watched.append(Watched{text.left(colon), text.mid(colon + 1)});
        }
    }
    const Json joinedList = meKeptJson(joined);
    if (joinedList.is_array()) {
        for (const Json& item : joinedList) {
            // Guards the item["p"] and item["h"] reads below too, which on a const object need the
            // key to be there.
            if (!item.is_object() || !item.value("p", Json()).is_string() || !item.value("h", Json()).is_string())
                continue;
            const Json at = item.value("at", Json());
            const Json seen = item.value("seen", Json());
            out.joined.append(Joined{meKeptText(item["p"].get<std::string>()), meKeptText(item["h"].get<std::string>()),
                                     plain::localTime(meKeptMs(at)), seen.is_boolean() && seen.get<bool>()});
        }
    }
    return out;
}

}  // namespace velan
