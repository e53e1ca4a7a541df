#pragma once
// How a conversation looks: the background behind its messages, written in the
// preferences as text ("preset:sky", "color:#DCE8FB", ...), with its colours
// in the light and the dark theme, and the colour my bubbles and the other
// side's wear. Every choice is a preference; nothing here keeps state.

#include <QColor>
#include <QList>
#include <QLatin1String>
#include <QString>
#include <optional>

namespace verrin {
class Tokens;
}

namespace velan {

class AppState;

// A colour text: blanks at both ends and the first "#" wherever it stands are
// dropped, the rest must be six hexadecimal digits. The one reader of colour
// texts, shared with the kit's colour picker.
std::optional<QColor> readHex(const QString& text);

// WCAG 2 relative luminance of an sRGB colour, 0 to 1.
double relativeLuminance(const QColor& color);
// WCAG 2 contrast ratio of two colours, 1 to 21.
double contrastRatio(const QColor& a, const QColor& b);

// A vertical gradient, top to bottom; a flat fill has the same colour twice.
struct BackgroundColors {
    QColor top;
    QColor bottom;
    bool operator==(const BackgroundColors&) const = default;
};

struct ChatPreset {
    QString id;
    QString label;
    QColor lightTop;
    QColor lightBottom;
    QColor darkTop;
    QColor darkBottom;
};

// The preset backgrounds, in the order they are offered.
const QList<ChatPreset>& chatPresets();
// The preset with that id; the first ("velan") for any other id.
const ChatPreset& chatPreset(const QString& id);

class ChatBackground {
public:
    // The kinds.
    static constexpr QLatin1String none{"none"};
    static constexpr QLatin1String wallpaper{"wallpaper"};
    static constexpr QLatin1String preset{"preset"};  // the value is a preset id
    static constexpr QLatin1String color{"color"};    // the value is a colour text
    static constexpr QLatin1String wash{"wash"};      // four colour texts joined by ","
    static constexpr QLatin1String image{"image"};    // the value is a picture file's path

    ChatBackground() : m_kind(none) {}
    ChatBackground(QString kind, QString value) : m_kind(std::move(kind)), m_value(std::move(value)) {}

    // Never fails: whatever does not read is the "none" background. A value
    // is kept exactly as written.
    static ChatBackground parse(const QString& text);
    // The background of every chat ("chat_bg").
    static ChatBackground everyChat(const AppState& state);
    // "chat_bg_" and the thread id.
    static QString threadKey(qint64 thread);
    // The conversation's own background, or none when it follows every chat.
    // Its own may be the "none" background: it then explicitly has none.
    static std::optional<ChatBackground> own(const AppState& state, qint64 thread);
    // What the conversation wears: its own, else every chat's.
    static ChatBackground of(const AppState& state, qint64 thread);

    const QString& kind() const { return m_kind; }
    const QString& value() const { return m_value; }

    // The text form: "none" and "wallpaper" alone, else kind, ":" and value.
    QString raw() const;
    // What the settings call it ("A colour", the preset's label, ...).
    QString label() const;
    // Lines drawn over it need a pill to stay readable (pictures and colours).
    bool busy() const;
    bool isNone() const { return m_kind == none; }
    // The gradient for a theme; none for "none", pictures and unreadable values.
    std::optional<BackgroundColors> colors(bool dark) const;
    // The form sent to a conversation's people; none when it cannot be shared
    // (the wallpaper: this computer has no phone palette to turn it into colours).
    std::optional<ChatBackground> shareable() const;

    bool operator==(const ChatBackground&) const = default;

private:
    QString m_kind;
    QString m_value;
};

// One bubble colour; `color` is absent for the three that are worked out
// ("velan", "ink", "wallpaper").
struct BubbleColor {
    QString id;
    QString label;
    std::optional<QColor> color;
};

// A bubble's fill and the colour of its text.
struct BubblePaint {
    QColor fill;
    QColor ink;
    bool operator==(const BubblePaint&) const = default;
};

// The bubble colours, in the order they are offered.
const QList<BubbleColor>& bubbleColors();
// The row with that id; the first ("velan") for any other id.
const BubbleColor& bubbleColor(const QString& id);
// "bubble_" and the thread id.
QString bubbleKey(qint64 thread);
// The conversation's own bubble colour id when it has one, else every chat's
// ("bubble", "white" when not set).
QString bubbleChoice(const AppState& state, std::optional<qint64> thread);
// The app's teal: the colour of "velan" and of any colour that cannot be worked out.
BubblePaint tealPair(bool dark);
// The fill and ink of a bubble colour in the theme of `tokens`.
BubblePaint bubbleOf(const verrin::Tokens& tokens, const QString& id);
// My bubbles in a conversation (or in every chat without one).
BubblePaint myBubble(const verrin::Tokens& tokens, const AppState& state, std::optional<qint64> thread);
// The other side's bubbles; `onBackground`: the conversation's background is not "none".
QColor theirBubble(const verrin::Tokens& tokens, bool onBackground);
// Dark text on light colours (luminance above 0.5), white otherwise.
QColor inkOn(const QColor& color);
// The fill is too close to the ground to stand out without a rim.
bool bubbleNeedsRim(const QColor& fill, const QColor& ground);

}  // namespace velan
