/*
 * Draws icons and faces for rows that are repainted often, keeping in function statics what is
 * costly to make. The icon painter looks up a pixmap by a key of its looks and draws one on a
 * miss. The avatar painter gathers colours, letters and photos for up to two people, joins them
 * into a string key and hands the drawing to the picture cache as a callback. The readiness check
 * repeats the avatar's size rule, so that both ask for photos of the same size. The statics have
 * no lock, so painting has to stay on one thread.
 */
#include "chat/list/list_paint.h"

#include "chat/avatar_photos.h"
#include "settings/kit/settings_rows.h"
#include "settings/kit/settings_styles.h"
#include "shell/art/app_icon.h"
#include "shell/art/icons.h"
#include "shell/token_names.h"
#include "shell/ui/common/avatar.h"
#include "shell/ui/common/card_fill.h"
#include "tokens/tokens.h"
#include "tokens/view/typography.h"

#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <cmath>

namespace velan {

namespace {

// Sizes are kept as whole hundredths, so that equality and hash are exact where doubles could
// differ by a rounding error: a side of 16.004 and one of 16 both give 1600. The icon is compared
// by address, so it has to stay in place as long as the cache does.
struct ListIconKey {
    const LucideIcon* icon;
    int size100;
    QRgb color;
    int stroke100;
    bool fill;
    int dpr100;
    bool operator==(const ListIconKey&) const = default;
};

// Has to cover the same fields as the comparison: a field added to the key belongs here too, or
// keys that differ in it alone share a bucket.
size_t qHash(const ListIconKey& k, size_t seed = 0)
{
    return qHashMulti(seed, quintptr(k.icon), k.size100, k.color, k.stroke100, k.fill, k.dpr100);
}

// The colours of one hue, with their hex text made in advance so that a repaint only appends it.
struct ListFace {
    QColor wash;
    QColor ink;
    QString tag;  // the colours, as a picture's key names them
};

// Keeps the font's key text beside the font, since QFont builds that string anew on request.
struct ListFont {
    QFont font;
    QString key;
};

// Two people: the second face, small over the first's lower right, and the first as large.
constexpr double kListSmallFace = 0.62;

}  // namespace

// The icon is a square centred in the box, as wide as the shorter side: a box of 20 by 16 gives a
// side of 16, and at a pixel ratio of 1.5 a pixmap of 24 by 24.
void paintListIcon(QPainter& painter, const LucideIcon& icon, const QRectF& box, const QColor& color, double stroke,
                   bool fill)
{
    static QHash<ListIconKey, QPixmap> cache;
    const double dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const double side = std::min(box.width(), box.height());
    const ListIconKey key{&icon, int(std::lround(side * 100)), color.rgba(), int(std::lround(stroke * 100)), fill,
                          int(std::lround(dpr * 100))};
    auto found = cache.constFind(key);
    if (found == cache.constEnd()) {
        // Checked before the insert, so the cache holds at most 513 pixmaps and then starts again
        // from none.
        if (cache.size() > 512) cache.clear();
        QPixmap pixmap(int(std::ceil(side * dpr)), int(std::ceil(side * dpr)));
        // Set before the painter opens, so that the paths are drawn in logical units and still
        // fill the device pixels.
        pixmap.setDevicePixelRatio(dpr);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        QStringList paths;
        QStringList wash;
        for (const char* path : icon.paths) paths.append(QString::fromLatin1(path));
        if (fill)
            for (int index : icon.filled) wash.append(QString::fromLatin1(icon.paths[size_t(index)]));
        DrawnIconPainter(paths, wash, color, stroke).paint(p, QSizeF(side, side));
        // The painter lets go of the pixmap before the cache takes its copy, which shares the
        // pixels.
        p.end();
        // The clear above may have made the old iterator invalid; the insert gives a good one.
        found = cache.insert(key, pixmap);
    }
    const QRectF target(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    // The target is in logical units, the source in the pixmap's own pixels.
    painter.drawPixmap(target, *found, QRectF(found->rect()));
}

void paintListAvatar(QPainter& painter, const QRectF& box, const QList<Person>& people, const verrin::Tokens& tokens)
{
    // What every row's picture key is made of, worked out once: the list paints its rows each frame.
    static QHash<QString, ListFace> faces;
    // Colours and fonts come from the tokens, so another token object empties both. Letters depend
    // on the name alone and stay. The test is by address: tokens changed in place would keep the
    // old colours.
    static const verrin::Tokens* facesOf = nullptr;
    static QHash<int, ListFont> fonts;
    static QHash<QString, QString> lettersOf;
    if (facesOf != &tokens) {
        faces.clear();
        fonts.clear();
        facesOf = &tokens;
    }
    auto lettersFor = [&](const QString& name) {
        auto it = lettersOf.constFind(name);
        if (it == lettersOf.constEnd()) {
            if (lettersOf.size() > 1024) lettersOf.clear();
            it = lettersOf.insert(name, initials(name));
        }
        return *it;
    };
    // The hue follows from the address, not the name, so renaming a person keeps their colour, and
    // people with the same hue share one entry.
    auto faceOf = [&](const Person& person) {
        const QString hue = hueFor(person.address());
        auto it = faces.constFind(hue);
        if (it == faces.constEnd()) {
            const auto scoped = tokens.child({{QStringLiteral("hue"), hue}});
            const QColor wash = verrin::qcolorOf(settingsHueWash(*scoped));
            const QColor ink = verrin::qcolorOf(settingsHue(*scoped));
            it = faces.insert(hue,
                              {wash, ink, QStringLiteral(":%1:%2:").arg(wash.rgba(), 0, 16).arg(ink.rgba(), 0, 16)});
        }
        return *it;
    };
    // Letters are 0.38 of the circle's width: 15.2 for a circle of 40, and about 9.4 for one of
    // 24.8 in a pair.
    auto fontFor = [&](double width) {
        const int size100 = int(std::lround(width * 100));
        auto font = fonts.constFind(size100);
        if (font == fonts.constEnd()) {
            PageTextOptions options;
            options.weight = QStringLiteral("semibold");
            const QFont made = verrin::fontOf(pageText(tokens, 0.38 * width, options));
            font = fonts.insert(size100, {made, made.key()});
        }
        return *font;
    };
    struct Shown {
        ListFace face;
        QString letters;
        QImage photo;  // drawn in place of the letters once it has come
    };
    QList<Shown> shown;
    const double small = box.width() * kListSmallFace;
    const QColor ring = people.size() < 2 ? QColor() : verrin::qcolorOf(tokens.color(token::paper2));
    // Everything that changes the picture, so that it is drawn once and copied after.
    QString key = QStringLiteral("list-avatar:") + QString::number(ring.rgba(), 16);
    // Runs once or twice: nobody gives one blank person, and five people give the first two.
    for (qsizetype i = 0; i < std::min<qsizetype>(2, std::max<qsizetype>(1, people.size())); ++i) {
        const Person person = people.isEmpty() ? Person() : people[i];
        shown.append({faceOf(person), lettersFor(person.name().value_or(QString())),
                      avatarPhotoFor(painter, people.size() < 2 ? box.width() : small, person)});
        // Whatever the callback below draws from has to be in this key, or a stale picture is
        // copied. A photo that arrives later changes the key and so replaces the letters.
        key += shown.back().face.tag + shown.back().letters;
        if (!shown.back().photo.isNull())
            key += QStringLiteral(":photo:") + QString::number(shown.back().photo.cacheKey());
    }
    if (shown.size() < 2 && !shown.front().photo.isNull()) {
        // The photo is already cut and scaled for this size: no second copy.
        painter.drawImage(box, shown.front().photo);
        return;
    }
    key += QLatin1Char(':') + fontFor(people.size() < 2 ? box.width() : small).key;
    paintCachedPicture(painter, box, key, [&](QPainter& p, const QRectF& local) {
        auto paintFace = [&](const QRectF& circle, const Shown& face) {
            if (!face.photo.isNull()) {
                p.drawImage(circle, face.photo);
                return;
            }
            p.setPen(Qt::NoPen);
            p.setBrush(face.face.wash);
            p.drawEllipse(circle);
            if (face.letters.isEmpty()) {
                // Without letters a person icon stands in, inset by a quarter on each side: 20
                // wide in a circle of 40.
                paintListIcon(p, icons::userRound, circle.adjusted(circle.width() / 4, circle.height() / 4,
                                                                   -circle.width() / 4, -circle.height() / 4),
                              face.face.ink, 2, true);
                return;
            }
            p.setFont(fontFor(circle.width()).font);
            p.setPen(face.face.ink);
            p.drawText(circle, Qt::AlignCenter, face.letters);
        };
        p.setRenderHint(QPainter::Antialiasing);
        if (shown.size() < 2) {
            paintFace(local, shown.front());
        } else {
            // Two faces: the first large, the second small over its lower right.
            paintFace(QRectF(local.topLeft(), QSizeF(small, small)), shown[0]);
            // In a box of 40 both faces are 24.8 wide; the second starts at 15.2, so they overlap
            // by 9.6 each way.
            const QRectF second(local.right() - small, local.bottom() - small, small, small);
            p.setPen(Qt::NoPen);
            p.setBrush(ring);
            // Painted after the first face and before the second, so this disc cuts a gap of 2
            // between them.
            p.drawEllipse(second.adjusted(-2, -2, 2, 2));
            paintFace(second, shown[1]);
        }
    });
}

bool listAvatarReady(QPainter& painter, const QRectF& box, const QList<Person>& people)
{
    // Must match the width the avatar painter asks for, or the answer is about a photo of another
    // size.
    const double side = people.size() < 2 ? box.width() : box.width() * kListSmallFace;
    for (qsizetype i = 0; i < std::min<qsizetype>(2, people.size()); ++i) {
        const Person& person = people[i];
        // People without a photo never hold a row back, and an empty list counts as ready.
        if (person.photo() && !person.photo()->isEmpty() && avatarPhotoFor(painter, side, person).isNull())
            return false;
    }
    return true;
}

}  // namespace velan
