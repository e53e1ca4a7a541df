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

// Registers the emoji font App ships for this set, once, and makes the set's family name draw with
// it. Needs the GUI application. Only the chosen set's font is ever read: each is megabytes.
void loadEmojiFont(const EmojiSet& set);
// Whether the set's own font was loaded and draws its family (false for the "system" set).
bool emojiFontLoaded(const EmojiSet& set);

}  // namespace velan
