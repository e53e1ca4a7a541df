#pragma once
// The art of screen effects among the app's assets: full-screen animated
// pictures ("assets/effects/velans.webp") and sprite files
// ("assets/effects/velans-h1.webp", "-a2", "-p1"). None is required: an effect
// without art is painted from code. The list of assets is read once; pictures
// and sprites are decoded on worker threads and handed back on the UI thread.

#include "chat/effects.h"
#include "velan/future.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace velan {

// One sprite picture: a still, or a strip of `frames` frames of equal width,
// left to right.
struct EffectSprite {
    static constexpr int kStripFrames = 6;
    static constexpr int kFramesPerSecond = 8;

    QImage image;
    int frames = 1;

    // Where in the picture the frame for the particle `index` is, `seconds`
    // into the run: strips play at 8 frames a second, each particle starting
    // at the frame its index gives.
    QRectF at(int index, double seconds) const;
};

// The sprites of an effect: heroes are drawn large and few, particles small
// and many. An effect without sprite files has none of these, never one with
// two empty lists.
struct EffectSprites {
    QList<EffectSprite> heroes;
    QList<EffectSprite> particles;
};
using EffectSpritesPtr = std::shared_ptr<const EffectSprites>;

// A sprite file's letter ('h' a hero still, 'a' a hero strip, 'p' a particle)
// and its number as written.
struct EffectSpriteFile {
    QChar letter;
    QString number;
};
// The sprite file an asset path names for the effect, or none.
std::optional<EffectSpriteFile> effectSpriteFile(ScreenEffect effect, const QString& assetPath);

// The files to decode for an effect's sprites, in order, with their frame
// counts. A strip takes the place of the hero still with the same number as
// written; numbers order as whole numbers.
struct EffectSpriteFiles {
    struct Entry {
        QString path;
        int frames = 1;
        bool operator==(const Entry&) const = default;
    };
    QList<Entry> heroes;
    QList<Entry> particles;
    bool isEmpty() const { return heroes.isEmpty() && particles.isEmpty(); }
};
EffectSpriteFiles effectSpriteFiles(ScreenEffect effect, const QStringList& manifest);

// "assets/effects/" + the effect's name + ".webp".
QString effectPicturePath(ScreenEffect effect);

// A full-screen animated picture, decoded frame by frame.
struct EffectPicture {
    QList<QImage> frames;
    QList<int> delays;  // milliseconds each frame stays
    // The frame shown `ms` after the picture started; it plays in a loop.
    const QImage& frameAt(qint64 ms) const;
};
using EffectPicturePtr = std::shared_ptr<const EffectPicture>;

class EffectAssets : public QObject {
    Q_OBJECT
public:
    // How many effects keep their sprites decoded.
    static constexpr int kHeldSprites = 3;
    // Limits on what is decoded, art being files like any other.
    static constexpr qint64 kMaxSpriteFileBytes = 8 * 1024 * 1024;
    static constexpr int kMaxSpriteSide = 4096;
    static constexpr qint64 kMaxPictureFileBytes = 32 * 1024 * 1024;
    static constexpr int kMaxPictureFrames = 600;
    static constexpr qint64 kMaxPictureBytes = 384LL * 1024 * 1024;

    // The app's own art, for the whole process.
    static EffectAssets& instance();
    // Art below `root`, which holds the "assets" folder (":/" for the app's own).
    explicit EffectAssets(QString root, QObject* parent = nullptr);

    const QString& root() const { return m_root; }

    // The paths of the effects' art below the root ("assets/effects/velans.webp"), sorted.
    // Read once, on a worker; empty when it cannot be read.
    Future<QStringList> manifest();
    // The full-screen picture paths among the assets: none until the list has
    // been read, then the paths that begin with "assets/effects/" and end with
    // ".webp".
    const std::optional<QSet<QString>>& pictures() const { return m_pictures; }
    // The effect's sprites (null: it has none, or they did not decode). The 3
    // effects asked for last keep theirs, a pending load is shared, and a
    // failed one is kept like a success.
    Future<EffectSpritesPtr> sprites(ScreenEffect effect);
    // The effect's full-screen picture, decoded anew on every call (it is
    // large); null when it does not decode within the limits.
    Future<EffectPicturePtr> picture(ScreenEffect effect);

    // The same work done where it is called, for workers and benchmarks.
    static QStringList readManifest(const QString& root);
    static EffectSpritesPtr loadSprites(const QString& root, ScreenEffect effect, const QStringList& manifest);
    static EffectPicturePtr loadPicture(const QString& root, const QString& path);

private:
    Future<EffectSpritesPtr> startSprites(ScreenEffect effect);

    QString m_root;
    std::optional<Future<QStringList>> m_manifest;
    std::optional<QSet<QString>> m_pictures;
    QList<std::pair<ScreenEffect, Future<EffectSpritesPtr>>> m_held;  // oldest first
};

}  // namespace velan
