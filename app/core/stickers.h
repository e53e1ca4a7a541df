#pragma once
// The sticker packs that ship with the app, and the name a sent sticker carries.

#include "velan/future.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace velan {

struct StickerPack {
    QString id;
    QString label;
    QStringList pictures;  // asset paths ("assets/stickers/love/heart.png"), sorted
};

// The packs with pictures, in their fixed order. The first call reads the
// app's assets; every later call shares that result. A failure gives no packs.
Future<QList<StickerPack>> stickerPacks();

// The packs found among the assets below `root` (":/" for the app's own).
QList<StickerPack> readStickerPacks(const QString& root);

// The file that holds an asset path.
QString assetFile(const QString& path);

// "love-heart" for "assets/stickers/love/heart.webp".
QString stickerName(const QString& path);

}  // namespace velan
