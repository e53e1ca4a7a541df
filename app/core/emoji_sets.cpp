#include "core/emoji_sets.h"

#include <QFont>
#include <QFontDatabase>
#include <QLoggingCategory>
#include <QResource>
#include <QSet>

namespace velan {

namespace {

Q_LOGGING_CATEGORY(lcEmojiFonts, "velan.core.emoji")

// The shipped fonts, by set (see core/fonts/emoji_fonts.cmake).
struct ShippedEmojiFont {
    const char* set;
    const char* resource;
};
constexpr ShippedEmojiFont kShippedEmojiFonts[] = {
    {"noto", ":/fonts/emoji/noto.ttf"},
    {"twemoji", ":/fonts/emoji/twemoji.ttf"},
    {"openmoji", ":/fonts/emoji/openmoji.ttf"},
    {"outline", ":/fonts/emoji/outline.ttf"},
};

// The fonts are megabytes: a font stored as it is in the library is read where it lies, so only the
// pages a glyph needs are ever brought in; a compressed one is read whole.
int emojiFontAdd(const QString& resource)
{
    const QResource stored(resource);
    if (stored.isValid() && stored.compressionAlgorithm() == QResource::NoCompression && stored.data())
        return QFontDatabase::addApplicationFontFromData(
            QByteArray::fromRawData(reinterpret_cast<const char*>(stored.data()), qsizetype(stored.size())));
    return QFontDatabase::addApplicationFont(resource);
}

}  // namespace

const QList<EmojiSet>& emojiSets()
{
    static const QList<EmojiSet> sets = {
        {QStringLiteral("system"), QStringLiteral("This phone's"), std::nullopt,
         QStringLiteral("What Android draws: Samsung's on a Galaxy, Google's on a Pixel.")},
        {QStringLiteral("noto"), QStringLiteral("Noto"), QStringLiteral("Velan Emoji Noto"),
         QStringLiteral("Google's, as on a Pixel and in Google Messages.")},
        {QStringLiteral("twemoji"), QStringLiteral("Twemoji"), QStringLiteral("Velan Emoji Twemoji"),
         QStringLiteral("Flat and bright, from Twitter and Discord.")},
        {QStringLiteral("openmoji"), QStringLiteral("OpenMoji"), QStringLiteral("Velan Emoji OpenMoji"),
         QStringLiteral("Hand-drawn outlines with flat colour.")},
        {QStringLiteral("outline"), QStringLiteral("Outline"), QStringLiteral("Velan Emoji Outline"),
         QStringLiteral("One colour, in the text's own ink.")},
    };
    return sets;
}

const EmojiSet& emojiSet(const QString& id)
{
    for (const EmojiSet& set : emojiSets())
        if (set.id == id) return set;
    return emojiSets().first();
}

void loadEmojiFont(const EmojiSet& set)
{
    // Each font once, whether it loaded or not.
    static QSet<QString> tried;
    if (!set.family || tried.contains(set.id)) return;
    tried.insert(set.id);
    for (const ShippedEmojiFont& font : kShippedEmojiFonts) {
        if (set.id != QLatin1String(font.set)) continue;
        const QString resource = QString::fromLatin1(font.resource);
        const int id = emojiFontAdd(resource);
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty()) {
            qCWarning(lcEmojiFonts) << "The emoji font" << resource << "could not be loaded";
            return;
        }
        // The set's own name stands for the font's: the font file keeps the name it was made with.
        QFont::insertSubstitution(*set.family, families.first());
    }
}

bool emojiFontLoaded(const EmojiSet& set)
{
    return set.family && !QFont::substitutes(*set.family).isEmpty();
}

}  // namespace velan
