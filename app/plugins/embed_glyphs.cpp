/*
 * Finds a service's mark by its id in a hash filled from the static glyph table on the first call;
 * an id without an entry gives nullopt.
 */
#include "plugins/brands/brand_glyphs.h"
#include "plugins/embed_card.h"

#include <QHash>

namespace velan {

std::optional<QString> embedGlyph(const QString& serviceId)
{
    static const QHash<QString, QString> glyphs = [] {
        QHash<QString, QString> all;
        for (const brands::ServiceGlyph& glyph : brands::serviceGlyphs)
            all.insert(QString::fromLatin1(glyph.service), QString::fromLatin1(glyph.path));
        return all;
    }();
    const auto found = glyphs.constFind(serviceId);
    if (found == glyphs.constEnd()) return std::nullopt;
    return *found;
}

}  // namespace velan
