#pragma once
// What the painted message list draws with: the sizes, fonts and colours of
// bubbles, lines and chips, read once per theme, width and preference change.
// Elements compare the generation to know when their layout is stale.

#include "chat/chat_background.h"
#include "chat/view/background_views.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QString>
#include <memory>

namespace verrin {
class Tokens;
}

namespace velan {

// What the page knows about the conversation's look and preferences.
struct ThreadLookInputs {
    std::optional<BubblePaint> mine;  // none: the app's default bubble colour ("white")
    bool hasBackground = false;       // the chat background is not "none"
    bool busy = false;                // lines over the background need a pill
    double textScale = 1;
    bool bigEmoji = true;
    bool operator==(const ThreadLookInputs&) const = default;
};

// A font with the distance from one line to the next.
struct LookFont {
    QFont font;
    double pitch = 0;
    double average = 0;  // an average character's advance, for guessing heights
};

struct ThreadLook {
    // Made from the tokens for a view `width` logical pixels wide.
    static ThreadLook make(const verrin::Tokens& tokens, const ThreadLookInputs& inputs, double width);

    quint64 generation = 0;  // differs whenever anything below may differ
    ThreadLookInputs inputs;
    bool disableAnimations = false;

    double width = 0;
    double maxContent = 0;  // the widest a bubble's content may be
    double large = 0;       // corner radii
    double small = 0;
    double padX = 0;
    double padY = 0;
    double space1 = 0, space2 = 0, space3 = 0, space4 = 0;
    double avatarColumn = 0;
    double chipRoom = 0;       // the room under content that holds reactions
    double stickerSide = 0;
    double pillRadius = 0;
    double undeliveredWidth = 0;
    double iconSmall = 0;
    double rem = 16;
    double voiceWidth = 0;    // a voice bubble's box
    double voiceButton = 0;
    double voiceTrack = 0;

    LookFont body;       // message text
    LookFont italic;     // undecryptable text
    LookFont emojiOne;   // one big emoji
    LookFont emojiFew;   // two or three
    LookFont xs;         // sender, edited, status
    LookFont xsMedium;
    LookFont xsSemibold;
    LookFont sm;         // pills, undelivered
    LookFont smMedium;
    LookFont chip;       // reaction emoji

    QColor mineFill, mineInk;
    QColor theirsFill;
    QColor failedFill;
    QColor ink, ink2, ink3;
    QColor rule;
    QColor paper, paper2;
    QColor ground;       // the kit's ground colour, for rims
    OnBackgroundLook onBackground;  // the pill behind lines over a busy background
    QColor danger{0xdd, 0x3a, 0x30};
    QColor chosen{0x4f, 0x5b, 0xd5};

    // The wash and ink of a person's avatar, by address.
    std::shared_ptr<const verrin::Tokens> tokens;
    std::pair<QColor, QColor> avatarColors(const QString& address) const;
    LookFont avatarFont;

private:
    std::shared_ptr<QHash<QString, std::pair<QColor, QColor>>> m_avatars;
};

// The values that differ between this program and the phone build.
struct BubbleMeasures {
    static constexpr double textFactor = 0.88;
    static constexpr double contentShare = 0.62;  // of the window's width
};

}  // namespace velan
