#include "core/emoji_sets.h"

namespace velan {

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

}  // namespace velan
