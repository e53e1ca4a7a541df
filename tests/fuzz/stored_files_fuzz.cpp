// The files the program keeps, as a damaged disk or another program may leave
// them: the input is read as "prefs.json", as "pairing.json" and as the plain
// text of a cache file. Whatever reads is written back and reads the same, and the first items
// of a cache file's list read from its beginning are those the whole read holds.

#include "desktop/link/link_json.h"
#include "desktop/store/desk_files.h"
#include "fuzz_support.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace files = velan::desk_files;
    const QByteArray bytes = velan::fuzz::bytesOf(data, size);

    if (const auto prefs = files::readPrefs(bytes)) {
        if (files::readPrefs(files::prefsText(*prefs)) != prefs) std::abort();
    }
    if (const auto record = files::readPairing(bytes)) {
        const auto again = files::readPairing(files::pairingText(record->phone));
        if (!again || again->phone.id != record->phone.id || again->phone.port != record->phone.port) std::abort();
    }
    if (const auto cache = files::readCache(bytes)) (void)cache->value(QStringLiteral("items")).toList().size();
    // A kept list's first screenful, read from its beginning, is what the whole read holds first.
    namespace link_json = velan::link_json;
    if (const auto head = link_json::listHead(bytes, files::kCacheBounds, {"items", 2, 0})) {
        const auto whole = link_json::parseMapAfterHead(bytes, files::kCacheBounds, "items", *head);
        const auto plain = files::readCache(bytes);
        if (whole.has_value() != plain.has_value()) std::abort();
        if (whole && link_json::text(*whole) != link_json::text(*plain)) std::abort();
        if (plain
            && link_json::text(plain->value(QStringLiteral("items")).toList().mid(0, 2)) != link_json::text(*head))
            std::abort();
    }
    return 0;
}
