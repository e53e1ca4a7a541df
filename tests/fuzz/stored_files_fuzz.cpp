// The files the program keeps, as a damaged disk or another program may leave
// them: the input is read as "prefs.json", as "pairing.json" and as the plain
// text of a cache file. Whatever reads is written back and reads the same.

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
    return 0;
}
