/*
 * Turns the text of an update feed into a MacRelease, or into nothing as soon as one rule is
 * broken. Two small readers take strings and integers out of the JSON object by key, then each
 * value is held to its own pattern or range. The address comes last: it is resolved against the
 * feed's own and must keep the feed's origin, so a feed cannot send the download to another host.
 */
#include "desktop/mac_release.h"

#include "velan/json_bounds.h"

#include <QRegularExpression>
#include <limits>

namespace velan {

namespace {

// A port left out counts as the scheme's own, so an https address with :443 and one without it
// share an origin.
int releasePortOf(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1);
}

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme().toLower() == b.scheme().toLower() && a.host().toLower() == b.host().toLower()
           && releasePortOf(a) == releasePortOf(b);
}

}  // namespace

std::optional<MacRelease> MacRelease::parse(const QByteArray& text, const QUrl& feed)
{
    const std::optional<nlohmann::ordered_json> parsed = json::parseObject(text, json::Bounds{kMostFeedBytes});
    if (!parsed) return std::nullopt;
    const nlohmann::ordered_json& doc = *parsed;

    auto textAt = [&](const char* key) -> std::optional<QString> {
        const auto it = doc.find(key);
        if (it == doc.end() || !it->is_string()) return std::nullopt;
        return QString::fromStdString(it->get<std::string>());
    };
    auto integerAt = [&](const char* key) -> std::optional<qint64> {
        const auto it = doc.find(key);
        if (it == doc.end()) return std::nullopt;
        // The library also reports unsigned numbers as integers, so this test goes first: a value
        // over the qint64 maximum is refused here and does not wrap to a negative one.
        if (it->is_number_unsigned()) {
            const auto v = it->get<std::uint64_t>();
            if (v > std::uint64_t(std::numeric_limits<qint64>::max())) return std::nullopt;
            return qint64(v);
        }
        if (it->is_number_integer()) return it->get<std::int64_t>();
        return std::nullopt;
    };

    static const QRegularExpression versionRule(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]+(\\.[0-9]+){1,3}")));
    static const QRegularExpression digestRule(QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-fA-F]{64}")));

    const std::optional<QString> version = textAt("version");
    const std::optional<qint64> code = integerAt("versionCode");
    const std::optional<QString> sha256 = textAt("sha256");
    const std::optional<qint64> bytes = integerAt("bytes");
    const std::optional<QString> address = textAt("url");
    if (!version || !versionRule.match(*version).hasMatch()) return std::nullopt;
    if (!code || *code <= 0) return std::nullopt;
    if (!sha256 || !digestRule.match(*sha256).hasMatch()) return std::nullopt;
    if (!bytes || *bytes < kLeastBytes || *bytes > kMostBytes) return std::nullopt;
    if (!address || address->isEmpty()) return std::nullopt;
    const QUrl relative(*address);
    if (!relative.isValid()) return std::nullopt;
    const QUrl url = feed.resolved(relative);
    if (!url.isValid() || !sameOrigin(url, feed)) return std::nullopt;
    return MacRelease{*version, *code, sha256->toLower(), *bytes, url};
}

}  // namespace velan
