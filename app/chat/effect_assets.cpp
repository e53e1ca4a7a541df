/*
 * Finds and decodes the image files of screen effects on worker threads and hands them back
 * through futures. Reading starts from one sorted list of asset paths, read once per object:
 * sprites wait for that list and are picked from it by name, while a full-screen picture is opened
 * straight from its built path. The static read and load functions use no member state, so workers
 * can run them on copies of the root and paths. Their results come back on the object's own
 * thread, where m_pictures is filled. A failed load arrives as a null pointer, so callers need no
 * other error path.
 */
#include "chat/effect_assets.h"

#include "chat/chat_log.h"
#include "velan/own_pools.h"

#include <QDirIterator>
#include <QFile>
#include <QFutureWatcher>
#include <QImageReader>
#include <QPointer>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace velan {

namespace {

const QString kEffectAssetsFolder = QStringLiteral("assets/effects/");
const QString kEffectAssetsSuffix = QStringLiteral(".webp");

// Runs `work` on a worker thread and hands its result to `apply` on the
// context's thread, unless the context is gone by then.
template <typename T, typename Work>
void effectAssetsOnWorker(QObject* context, Work work, std::function<void(T)> apply)
{
    // The watcher is a child of the context. If the context is destroyed first, the watcher goes
    // with it and `apply` is never called, so a Completer held by `apply` is not completed from
    // here. The work still runs to its end, so it must capture copies and not the context.
    auto* watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, apply = std::move(apply)]() {
        apply(watcher->result());
        watcher->deleteLater();
    });
    // Set only after the connection is made, so that work finishing at once cannot finish unheard.
    watcher->setFuture(QtConcurrent::run(&ownPool(OwnPool::media), std::move(work)));
}

// Numbers as whole numbers of any length: fewer digits is smaller.
bool effectAssetsNumberLess(const QString& a, const QString& b)
{
    auto digits = [](const QString& n) {
        // Leading zeros are skipped but the last digit always stays: "007" becomes "7" and "000"
        // becomes "0".
        qsizetype zeros = 0;
        while (zeros + 1 < n.size() && n.at(zeros) == QLatin1Char('0')) ++zeros;
        return QStringView(n).mid(zeros);
    };
    const QStringView x = digits(a), y = digits(b);
    // Without leading zeros a longer number is the larger one, so "9" comes before "10". At equal
    // length, comparing characters from the left is the same as comparing values. "01" and "1" are
    // equal here, and nothing is converted to an integer that could overflow.
    if (x.size() != y.size()) return x.size() < y.size();
    return x < y;
}

std::optional<QImage> effectAssetsDecodeSprite(const QString& root, const QString& path)
{
    QFile file(root + path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcChat) << "effect sprite cannot be opened:" << path;
        return std::nullopt;
    }
    // The checks go from cheap to costly: file size first, then the dimensions the reader reports,
    // and only then the pixels. A file outside the limits is refused before memory for its image
    // is taken.
    if (file.size() > EffectAssets::kMaxSpriteFileBytes) {
        qCWarning(lcChat) << "effect sprite is too large:" << path;
        return std::nullopt;
    }
    QImageReader reader(&file);
    const QSize size = reader.size();
    // An invalid size also covers formats or damaged files for which the reader cannot tell the
    // dimensions.
    if (!size.isValid() || size.width() > EffectAssets::kMaxSpriteSide ||
        size.height() > EffectAssets::kMaxSpriteSide) {
        qCWarning(lcChat) << "effect sprite has no size within the limits:" << path;
        return std::nullopt;
    }
    QImage image = reader.read();
    if (image.isNull()) {
        qCWarning(lcChat) << "effect sprite does not decode:" << path << reader.errorString();
        return std::nullopt;
    }
    // Premultiplied ARGB is the format QPainter blends fastest, so the conversion is paid once
    // here and not on every frame.
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace

QRectF EffectSprite::at(int index, double seconds) const
{
    int frame = 0;
    if (frames > 1) {
        // For a strip of 6 frames, index 4 at 0.5 seconds gives step 4 + floor(0.5 * 8) = 8, and 8
        // % 6 is frame 2. The second modulo is for negative steps, where C++ leaves a negative
        // remainder: step -1 becomes frame 5.
        const qint64 step = qint64(index) + qint64(std::floor(seconds * kFramesPerSecond));
        frame = int(((step % frames) + frames) % frames);
    }
    const double w = image.width(), h = image.height();
    // The edges are computed in doubles, so a width that does not divide evenly gives fractional
    // edges: in a strip 100 wide with 6 frames, frame 1 runs from 16.67 to 33.33. A still gets the
    // whole picture.
    return QRectF(QPointF(frame * w / frames, 0), QPointF((frame + 1) * w / frames, h));
}

namespace {

QRegularExpression effectSpritePattern(ScreenEffect effect)
{
    // Both ends are anchored and the folder and name are escaped, so only this effect's sprite
    // files match. A full-screen picture's path has no letter and number and does not match.
    return QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(kEffectAssetsFolder) +
                              QRegularExpression::escape(effectName(effect)) +
                              QStringLiteral("-([hpa])([0-9]+)\\.webp$"));
}

std::optional<EffectSpriteFile> effectSpriteMatch(const QRegularExpression& pattern, const QString& assetPath)
{
    const QRegularExpressionMatch match = pattern.match(assetPath);
    if (!match.hasMatch()) return std::nullopt;
    return EffectSpriteFile{match.captured(1).at(0), match.captured(2)};
}

}  // namespace

std::optional<EffectSpriteFile> effectSpriteFile(ScreenEffect effect, const QString& assetPath)
{
    return effectSpriteMatch(effectSpritePattern(effect), assetPath);
}

// Works in passes over one sorted list. From h1, h2, a2, a3 and p1 the heroes become h1 with 1
// frame, a2 with 6 frames in the place of h2, then a3; the only particle is p1.
EffectSpriteFiles effectSpriteFiles(ScreenEffect effect, const QStringList& manifest)
{
    struct Found {
        QString path;
        EffectSpriteFile file;
    };
    QList<Found> found;
    // One pattern for the whole list: making one costs far more than matching it.
    const QRegularExpression pattern = effectSpritePattern(effect);
    for (const QString& path : manifest)
        if (const auto file = effectSpriteMatch(pattern, path)) found.append({path, *file});
    // Files with the same whole number keep the order of the list.
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return effectAssetsNumberLess(a.file.number, b.file.number);
    });

    auto numbered = [&](QChar letter) {
        QSet<QString> numbers;
        for (const Found& f : found)
            if (f.file.letter == letter) numbers.insert(f.file.number);
        return numbers;
    };
    // Stills and strips are paired by the number's text, not its value: a02 does not replace h2,
    // but is added as a hero of its own.
    const QSet<QString> stills = numbered(QLatin1Char('h'));
    QHash<QString, QString> strips;  // number as written to path
    for (const Found& f : found)
        if (f.file.letter == QLatin1Char('a') && !strips.contains(f.file.number)) strips.insert(f.file.number, f.path);

    EffectSpriteFiles files;
    for (const Found& f : found) {
        if (f.file.letter != QLatin1Char('h')) continue;
        if (strips.contains(f.file.number))
            files.heroes.append({strips.value(f.file.number), EffectSprite::kStripFrames});
        else
            files.heroes.append({f.path, 1});
    }
    // Strips without a still follow all the entries above, even when their number is smaller: h2
    // and a1 give h2, then a1.
    for (const Found& f : found)
        if (f.file.letter == QLatin1Char('a') && !stills.contains(f.file.number))
            files.heroes.append({f.path, EffectSprite::kStripFrames});
    for (const Found& f : found)
        if (f.file.letter == QLatin1Char('p')) files.particles.append({f.path, 1});
    return files;
}

QString effectPicturePath(ScreenEffect effect)
{
    return kEffectAssetsFolder + effectName(effect) + kEffectAssetsSuffix;
}

const QImage& EffectPicture::frameAt(qint64 ms) const
{
    // An empty image with static lifetime, so that a reference can be returned even without
    // frames. The other references point into this picture and last only as long as it does.
    static const QImage none;
    if (frames.isEmpty()) return none;
    qint64 total = 0;
    for (int delay : delays) total += delay;
    // Guards the modulo below against a zero total.
    if (total <= 0) return frames.first();
    // With delays of 100 and 50 the total is 150. A time of -20 wraps to 130, passes the first
    // frame with 30 left, and lands in the second.
    qint64 at = ((ms % total) + total) % total;
    for (int i = 0; i < frames.size(); ++i) {
        // value() gives 0 for an index without a delay, so such a frame is passed over instead of
        // reading out of range.
        if (at < delays.value(i)) return frames.at(i);
        at -= delays.value(i);
    }
    return frames.last();
}

EffectAssets& EffectAssets::instance()
{
    // The object belongs to the thread of the first call, and its worker results are delivered
    // there.
    static EffectAssets* assets = new EffectAssets(QStringLiteral(":/"));  // lives for the process
    return *assets;
}

EffectAssets::EffectAssets(QString root, QObject* parent) : QObject(parent), m_root(std::move(root))
{
    // Asset paths are appended to the root as they are, so it must end with a slash.
    if (!m_root.endsWith(QLatin1Char('/'))) m_root += QLatin1Char('/');
}

Future<QStringList> EffectAssets::manifest()
{
    if (m_manifest) return *m_manifest;
    Completer<QStringList> done;
    // Stored before the worker starts, so later calls share this future whether the list is
    // pending or read.
    m_manifest = done.future();
    effectAssetsOnWorker<QStringList>(this, [root = m_root] { return readManifest(root); },
                                      [this, done](QStringList paths) mutable {
                                          QSet<QString> pictures;
                                          for (const QString& path : paths)
                                              if (path.startsWith(kEffectAssetsFolder) &&
                                                  path.endsWith(kEffectAssetsSuffix))
                                                  pictures.insert(path);
                                          // Set before the future completes, so code that was
                                          // waiting for the list already finds pictures() filled.
                                          m_pictures = std::move(pictures);
                                          done.complete(std::move(paths));
                                      });
    return *m_manifest;
}

// Keeps the list in order of last use. With A, B and C held, asking for A gives B, C, A, and
// asking for D then drops B. Dropping an entry only ends this list's hold: shared pointers already
// handed out keep their sprites alive.
Future<EffectSpritesPtr> EffectAssets::sprites(ScreenEffect effect)
{
    std::optional<Future<EffectSpritesPtr>> entry;
    for (qsizetype i = 0; i < m_held.size(); ++i) {
        if (m_held.at(i).first != effect) continue;
        entry = m_held.takeAt(i).second;
        break;
    }
    if (!entry) entry = startSprites(effect);
    m_held.append({effect, *entry});
    while (m_held.size() > kHeldSprites) m_held.removeFirst();
    return *entry;
}

Future<EffectSpritesPtr> EffectAssets::startSprites(ScreenEffect effect)
{
    Completer<EffectSpritesPtr> done;
    const Future<QStringList> list = manifest();
    // The list's callback may run after this object is gone, so it holds a guarded pointer and not
    // `this`.
    QPointer<EffectAssets> self(this);
    list.onReady([self, done, effect, list]() mutable {
        if (!self) return;
        const QStringList paths = list.peek();
        // Most effects have no files: nothing to hand to a worker.
        if (effectSpriteFiles(effect, paths).isEmpty()) {
            done.complete(nullptr);
            return;
        }
        // The root and paths are copied into the work, because the worker may outlive the object
        // and must not read its members.
        effectAssetsOnWorker<EffectSpritesPtr>(
            self.data(), [root = self->m_root, effect, paths] { return loadSprites(root, effect, paths); },
            [done](EffectSpritesPtr sprites) mutable { done.complete(std::move(sprites)); });
    });
    return done.future();
}

Future<EffectPicturePtr> EffectAssets::picture(ScreenEffect effect)
{
    Completer<EffectPicturePtr> done;
    effectAssetsOnWorker<EffectPicturePtr>(
        this, [root = m_root, path = effectPicturePath(effect)] { return loadPicture(root, path); },
        [done](EffectPicturePtr picture) mutable { done.complete(std::move(picture)); });
    return done.future();
}

QStringList EffectAssets::readManifest(const QString& root)
{
    // Entries are stored relative to the root by cutting its length off the front:
    // ":/assets/effects/velans.webp" becomes "assets/effects/velans.webp". Subfolders are not
    // entered, and a missing folder gives an empty list.
    QStringList paths;
    const QString base = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    // Read by their names alone: a filter on what an entry is (a file, hidden, readable) asks each
    // file, which for the program's own assets reads the first bytes of its data, and the pictures
    // of every effect would come into memory with the first thread opened.
    QDirIterator it(base + kEffectAssetsFolder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    while (it.hasNext()) paths.append(it.next().mid(base.size()));
    // QString compares by UTF-16 code units: one order wherever the files come from.
    std::sort(paths.begin(), paths.end());
    return paths;
}

EffectSpritesPtr EffectAssets::loadSprites(const QString& root, ScreenEffect effect, const QStringList& manifest)
{
    const EffectSpriteFiles files = effectSpriteFiles(effect, manifest);
    if (files.isEmpty()) return nullptr;
    auto sprites = std::make_shared<EffectSprites>();
    // Stops at the first failure, and particles are not tried once a hero has failed. Sprites
    // decoded up to then are freed with the unfinished set.
    auto decode = [&](const QList<EffectSpriteFiles::Entry>& entries, QList<EffectSprite>& into) {
        for (const EffectSpriteFiles::Entry& entry : entries) {
            std::optional<QImage> image = effectAssetsDecodeSprite(root, entry.path);
            if (!image) return false;
            into.append({std::move(*image), entry.frames});
        }
        return true;
    };
    // One file that does not decode leaves the effect without sprites.
    if (!decode(files.heroes, sprites->heroes) || !decode(files.particles, sprites->particles)) return nullptr;
    return sprites;
}

EffectPicturePtr EffectAssets::loadPicture(const QString& root, const QString& path)
{
    QFile file(root + path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcChat) << "effect picture cannot be opened:" << path;
        return nullptr;
    }
    if (file.size() > kMaxPictureFileBytes) {
        qCWarning(lcChat) << "effect picture is too large:" << path;
        return nullptr;
    }
    QImageReader reader(&file);
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kMaxSpriteSide || size.height() > kMaxSpriteSide) {
        qCWarning(lcChat) << "effect picture has no size within the limits:" << path;
        return nullptr;
    }
    auto picture = std::make_shared<EffectPicture>();
    qint64 bytes = 0;
    // An animation longer than kMaxPictureFrames is cut there without a warning, while one over
    // the byte limit is refused as a whole.
    while (picture->frames.size() < kMaxPictureFrames) {
        QImage frame = reader.read();
        // A frame that fails after others were read ends the picture there and keeps those; only a
        // failure on the first one makes the load fail.
        if (frame.isNull()) break;
        frame.convertTo(QImage::Format_ARGB32_Premultiplied);
        // Counts decoded memory, which a small file can hugely exceed. A frame of 4096 by 4096
        // takes 64 MiB at 4 bytes a pixel, so six fill the 384 MiB exactly and a seventh is
        // refused.
        bytes += frame.sizeInBytes();
        if (bytes > kMaxPictureBytes) {
            qCWarning(lcChat) << "effect picture is too large once decoded:" << path;
            return nullptr;
        }
        // Frames without a delay stay a tenth of a second, as elsewhere on the desktop.
        const int delay = reader.nextImageDelay();
        picture->frames.append(std::move(frame));
        // A delay of 10 or less, including the reader's negative value for an error, becomes 100,
        // while 11 stays 11. No stored delay is therefore zero.
        picture->delays.append(delay > 10 ? delay : 100);
        if (!reader.canRead()) break;
    }
    if (picture->frames.isEmpty()) {
        qCWarning(lcChat) << "effect picture does not decode:" << path << reader.errorString();
        return nullptr;
    }
    return picture;
}

}  // namespace velan
