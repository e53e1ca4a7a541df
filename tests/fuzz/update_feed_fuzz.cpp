// What the updater reads from outside: the release feed, a bundle's manifest and
// its signed file list. Any bytes are a release (or list) that keeps every rule,
// or none.

#include "desktop/mac_release.h"
#include "fuzz_support.h"
#include "update_files.h"

#include <QRegularExpression>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    velan::fuzz::needApplication();
    const QByteArray bytes = velan::fuzz::bytesOf(data, size);
    static const QUrl feed(QStringLiteral("https://updates.example/desk/mac.json"));
    if (const auto release = velan::MacRelease::parse(bytes, feed)) {
        if (release->url.host() != feed.host() || release->url.scheme() != feed.scheme()) std::abort();
        if (release->bytes < velan::MacRelease::kLeastBytes || release->bytes > velan::MacRelease::kMostBytes) std::abort();
        if (release->versionCode <= 0 || release->sha256.size() != 64) std::abort();
    }
    if (const auto manifest = velan::host::update::manifestOf(bytes)) {
        (void)velan::host::update::buildOf(manifest->value(QLatin1String("build")));
        (void)velan::host::update::safeId(manifest->value(QLatin1String("id")));
    }
    (void)velan::host::update::fileListOf(bytes);
    return 0;
}
