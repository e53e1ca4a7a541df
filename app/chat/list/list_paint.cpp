#include "chat/list/list_paint.h"

#include "settings/kit/settings_rows.h"
#include "settings/kit/settings_styles.h"
#include "shell/art/app_icon.h"
#include "shell/art/icons.h"
#include "shell/token_names.h"
#include "shell/ui/common/avatar.h"
#include "tokens/tokens.h"
#include "tokens/view/typography.h"

#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <cmath>

namespace velan {

namespace {

struct ListIconKey {
    const LucideIcon* icon;
    int size100;
    QRgb color;
    int stroke100;
    bool fill;
    int dpr100;
    bool operator==(const ListIconKey&) const = default;
};

size_t qHash(const ListIconKey& k, size_t seed = 0)
{
    return qHashMulti(seed, quintptr(k.icon), k.size100, k.color, k.stroke100, k.fill, k.dpr100);
}

struct ListFace {
    QColor wash;
    QColor ink;
};

}  // namespace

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
        if (cache.size() > 512) cache.clear();
        QPixmap pixmap(int(std::ceil(side * dpr)), int(std::ceil(side * dpr)));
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
        p.end();
        found = cache.insert(key, pixmap);
    }
    const QRectF target(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    painter.drawPixmap(target, *found, QRectF(found->rect()));
}

void paintListAvatar(QPainter& painter, const QRectF& box, const QList<Person>& people, const verrin::Tokens& tokens)
{
    static QHash<QString, ListFace> faces;
    static const verrin::Tokens* facesOf = nullptr;
    static QHash<int, QFont> fonts;
    if (facesOf != &tokens) {
        faces.clear();
        fonts.clear();
        facesOf = &tokens;
    }
    auto faceOf = [&](const Person& person) {
        const QString hue = hueFor(person.address());
        auto it = faces.constFind(hue);
        if (it == faces.constEnd()) {
            const auto scoped = tokens.child({{QStringLiteral("hue"), hue}});
            it = faces.insert(hue, {verrin::qcolorOf(settingsHueWash(*scoped)), verrin::qcolorOf(settingsHue(*scoped))});
        }
        return *it;
    };
    auto paintFace = [&](const QRectF& circle, const Person& person) {
        const ListFace face = faceOf(person);
        painter.setPen(Qt::NoPen);
        painter.setBrush(face.wash);
        painter.drawEllipse(circle);
        const QString letters = initials(person.name().value_or(QString()));
        if (letters.isEmpty()) {
            paintListIcon(painter, icons::userRound, circle.adjusted(circle.width() / 4, circle.height() / 4,
                                                                     -circle.width() / 4, -circle.height() / 4),
                          face.ink, 2, true);
            return;
        }
        const int size100 = int(std::lround(circle.width() * 100));
        auto font = fonts.constFind(size100);
        if (font == fonts.constEnd()) {
            PageTextOptions options;
            options.weight = QStringLiteral("semibold");
            font = fonts.insert(size100, verrin::fontOf(pageText(tokens, 0.38 * circle.width(), options)));
        }
        painter.setFont(*font);
        painter.setPen(face.ink);
        painter.drawText(circle, Qt::AlignCenter, letters);
    };
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (people.size() < 2) {
        paintFace(box, people.isEmpty() ? Person() : people.front());
    } else {
        // Two faces: the first large, the second small over its lower right.
        const double small = box.width() * 0.62;
        paintFace(QRectF(box.topLeft(), QSizeF(small, small)), people[0]);
        const QRectF second(box.right() - small, box.bottom() - small, small, small);
        painter.setPen(Qt::NoPen);
        painter.setBrush(verrin::qcolorOf(tokens.color(token::paper2)));
        painter.drawEllipse(second.adjusted(-2, -2, 2, 2));
        paintFace(second, people[1]);
    }
    painter.restore();
}

}  // namespace velan
