#pragma once
// What the desktop's files say, read and written as bytes: "pairing.json",
// "prefs.json" and the plain text of a cache file. Every reader is bounded in
// length and nesting; a file past the bounds reads as unreadable.

#include "desktop/link/paired_phone.h"
#include "velan/json_bounds.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVariantMap>
#include <optional>

namespace velan::desk_files {

inline constexpr json::Bounds kPairingBounds{64 * 1024};
inline constexpr json::Bounds kPrefsBounds = json::kStored;
inline constexpr json::Bounds kCacheBounds{64 << 20};

// The pairing record without its key, and the key an earlier release kept in the file.
struct PairingRecord {
    PairedPhone phone;
    std::optional<QString> fileKey;
};

// None when the text is no pairing record.
std::optional<PairingRecord> readPairing(const QByteArray& text);
// Everything but the key, which never goes into the file.
QByteArray pairingText(const PairedPhone& phone);

// None when the text is no preference object; values that are not text read as their JSON.
std::optional<QMap<QString, QString>> readPrefs(const QByteArray& text);
QByteArray prefsText(const QMap<QString, QString>& prefs);

// The object a cache file holds once opened; none when it is not one.
std::optional<QVariantMap> readCache(const QByteArray& plain);

// The bytes of a file no longer than `most`; none when it is missing (`*missing` is then
// set), unreadable or longer.
std::optional<QByteArray> readFile(const QString& path, qsizetype most, bool* missing = nullptr);

}  // namespace velan::desk_files
