#include "core/stickers.h"

#include <QDir>
#include <QDirIterator>
#include <algorithm>

namespace velan {

namespace {

struct PackEntry {
    const char* id;
    const char* label;
};

constexpr PackEntry kPacks[] = {
    {"velan", "Velan"}, {"love", "Love"}, {"party", "Party"}, {"sweet", "Sweet"}, {"mischief", "Mischief"},
};

}  // namespace

QList<StickerPack> readStickerPacks(const QString& root)
{
    QString base = root;
    if (!base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
    QStringList assets;
    QDirIterator it(base + QStringLiteral("assets"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) assets.append(it.next().mid(base.size()));

    QList<StickerPack> packs;
    for (const PackEntry& entry : kPacks) {
        const QString id = QString::fromLatin1(entry.id);
        const QString prefix = QStringLiteral("assets/stickers/") + id + QLatin1Char('/');
        QStringList pictures;
        for (const QString& path : assets) {
            if (path.startsWith(prefix) &&
                (path.endsWith(QLatin1String(".webp")) || path.endsWith(QLatin1String(".png"))))
                pictures.append(path);
        }
        if (pictures.isEmpty()) continue;
        // QString compares by UTF-16 code units.
        std::sort(pictures.begin(), pictures.end());
        packs.append({id, QString::fromLatin1(entry.label), pictures});
    }
    return packs;
}

Future<QList<StickerPack>> stickerPacks()
{
    static const Future<QList<StickerPack>> packs = ready(readStickerPacks(QStringLiteral(":/")));
    return packs;
}

QString assetFile(const QString& path)
{
    return QStringLiteral(":/") + path;
}

QString stickerName(const QString& path)
{
    const QStringList segments = path.split(QLatin1Char('/'));
    QString last = segments.last();
    last.remove(QStringLiteral(".webp")).remove(QStringLiteral(".png"));
    const QString pack = segments.size() >= 2 ? segments.at(segments.size() - 2) : QString();
    return pack + QLatin1Char('-') + last;
}

}  // namespace velan
