#pragma once
// The emoji sets a user can choose (the preference "emoji").

#include <QList>
#include <QString>
#include <optional>

namespace velan {

struct EmojiSet {
    QString id;
    QString label;
    std::optional<QString> family;  // nothing: the platform's own emoji, no fallback font
    QString description;
};

// Every set, in the order they are offered.
const QList<EmojiSet>& emojiSets();
// The set with this id; an unknown id gives the "system" set.
const EmojiSet& emojiSet(const QString& id);

// Registers the emoji fonts App ships, once, and makes each set's family name draw with its font.
// Needs the GUI application. A set without a shipped font ("twemoji", "openmoji": none that Qt
// 6.4 draws) keeps a family nothing answers to, so the text's own fallback draws its emoji.
void loadEmojiFonts();
// Whether the set's own font was loaded and draws its family (false for the "system" set).
bool emojiFontLoaded(const EmojiSet& set);

}  // namespace velan
