#pragma once
// Every fully-qualified emoji in Unicode's own order, with its name and group,
// skin-tone forms as Unicode lists them. Written at build time from Unicode's
// emoji-test.txt (emoji_table.cmake); nothing is read at run time.
//
//     for (const EmojiGroup& group : emojiGroups())
//         for (const EmojiEntry& e : emojiEntries().subspan(group.first, group.count)) ...

#include <span>

namespace velan {

struct EmojiEntry {
    const char* text;  // UTF-8
    const char* name;  // Unicode's name: "grinning face", "waving hand: medium skin tone"
    int group;         // an index into emojiGroups()
};

struct EmojiGroup {
    const char* name;  // "Smileys & Emotion"
    int first;         // the group's entries are emojiEntries()[first, first + count)
    int count;
};

std::span<const EmojiGroup> emojiGroups();
std::span<const EmojiEntry> emojiEntries();

}  // namespace velan
