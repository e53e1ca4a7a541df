/*
 * Turns the background and bubble preferences into colours that can be painted. A stored
 * background text goes through `parse`, which checks it against the preset table and the hex
 * reader, and `colors` later turns the kept kind and value into a gradient for the light or dark
 * theme. Bubble ids take a shorter path: a table lookup gives a fixed fill, and its luminance
 * picks the text colour. For both, a conversation's own preference is read first and the one for
 * every chat stands in when it is empty. The tables are built on first use and stay constant.
 */
#include "chat/chat_background.h"

#include "components/color_picker.h"
#include "core/app_state.h"
#include "shell/token_names.h"
#include "tokens/tokens.h"
#include "tokens/view/typography.h"

#include <algorithm>
#include <cmath>

namespace velan {

namespace {

// `fromRgb` ignores the alpha byte, so six-digit literals such as 0x10151C come out fully opaque.
QColor backgroundHex(QRgb rgb)
{
    return QColor::fromRgb(rgb);
}

// Without a phone palette the wallpaper takes these colours.
BackgroundColors backgroundWallpaperWash(bool dark)
{
    return dark ? BackgroundColors{backgroundHex(0x10151C), backgroundHex(0x182230)}
                : BackgroundColors{backgroundHex(0xEEF2F7), backgroundHex(0xDFE7F1)};
}

const QColor& backgroundDarkInk()
{
    static const QColor ink = backgroundHex(0x16181D);
    return ink;
}

// Undoes the sRGB curve for one channel from 0 to 1, because luminance weights apply to linear
// light: 0.5 becomes about 0.214. Near black the curve is a straight line.
double backgroundChannel(double c)
{
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

std::optional<QColor> readHex(const QString& text)
{
    const auto color = verrin::readHexColor(text);
    if (!color) return std::nullopt;
    return verrin::qcolorOf(*color);
}

double relativeLuminance(const QColor& color)
{
    const QColor rgb = color.toRgb();
    return 0.2126 * backgroundChannel(rgb.redF()) + 0.7152 * backgroundChannel(rgb.greenF())
         + 0.0722 * backgroundChannel(rgb.blueF());
}

double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    // Taking the larger over the smaller makes the argument order irrelevant. The 0.05 keeps the
    // divisor above zero for black: white on black gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

const QList<ChatPreset>& chatPresets()
{
    // The first row doubles as the fallback of `chatPreset`, so its position matters. Ids are part
    // of the stored text: if one is renamed, a background saved under the old id parses as "none".
    static const QList<ChatPreset> presets{
        {"velan", "Velan", backgroundHex(0xE2FAFA), backgroundHex(0xD0F1F4), backgroundHex(0x001F1E),
         backgroundHex(0x062B30)},
        {"mist", "Mist", backgroundHex(0xEEF2F7), backgroundHex(0xDCE5F0), backgroundHex(0x0F141B),
         backgroundHex(0x172230)},
        {"sky", "Sky", backgroundHex(0xE3F1FD), backgroundHex(0xD3E5FB), backgroundHex(0x0B1929),
         backgroundHex(0x10243D)},
        {"dusk", "Dusk", backgroundHex(0xF2E9F8), backgroundHex(0xE1DCF6), backgroundHex(0x191326),
         backgroundHex(0x241B3A)},
        {"rose", "Rose", backgroundHex(0xFDE9EF), backgroundHex(0xF7DBE8), backgroundHex(0x28121A),
         backgroundHex(0x321526)},
        {"dawn", "Dawn", backgroundHex(0xFFEFE2), backgroundHex(0xFBE0E6), backgroundHex(0x291712),
         backgroundHex(0x2C1420)},
        {"sand", "Sand", backgroundHex(0xF8F1E2), backgroundHex(0xEEE5D0), backgroundHex(0x201B11),
         backgroundHex(0x2A2214)},
        {"mint", "Mint", backgroundHex(0xE6F6EE), backgroundHex(0xD6EFF0), backgroundHex(0x0C1E19),
         backgroundHex(0x0E262A)},
    };
    return presets;
}

const ChatPreset& chatPreset(const QString& id)
{
    for (const ChatPreset& preset : chatPresets()) {
        if (preset.id == id) return preset;
    }
    return chatPresets().first();
}

// ChatBackground

ChatBackground ChatBackground::parse(const QString& text)
{
    // The two kinds without a value have no colon, so they must be matched before the colon test
    // below rejects them.
    if (text.isEmpty() || text == none) return {};
    if (text == wallpaper) return {wallpaper, {}};
    // Only the first colon splits, so a picture path may contain more of them. "preset:sky" splits
    // at 6 into "preset" and "sky"; a missing or leading colon means "none".
    const qsizetype colon = text.indexOf(u':');
    if (colon <= 0) return {};
    const QString kind = text.left(colon);
    const QString value = text.mid(colon + 1);
    // The table is searched here rather than through `chatPreset`, which would turn an unknown id
    // into the first preset instead of "none".
    if (kind == preset) {
        for (const ChatPreset& p : chatPresets()) {
            if (p.id == value) return {kind, value};
        }
    }
    if (kind == color && readHex(value)) return {kind, value};
    if (kind == wash) {
        // `split` keeps empty parts, so a doubled comma still counts as a part and then fails the
        // hex check.
        const QStringList parts = value.split(u',');
        const auto reads = [](const QString& part) { return readHex(part).has_value(); };
        if (parts.size() == 4 && std::all_of(parts.begin(), parts.end(), reads)) return {kind, value};
    }
    if (kind == image && !value.isEmpty()) return {kind, value};
    return {};
}

ChatBackground ChatBackground::everyChat(const AppState& state)
{
    return parse(state.choice(QStringLiteral("chat_bg"), QString(none)));
}

QString ChatBackground::threadKey(qint64 thread)
{
    return QStringLiteral("chat_bg_") + QString::number(thread);
}

std::optional<ChatBackground> ChatBackground::own(const AppState& state, qint64 thread)
{
    const QString text = state.choice(threadKey(thread), QString());
    // Empty means the conversation follows every chat. A stored "none", or text that does not
    // read, still gives an engaged optional, so `of` does not fall back for it.
    if (text.isEmpty()) return std::nullopt;
    return parse(text);
}

ChatBackground ChatBackground::of(const AppState& state, qint64 thread)
{
    return own(state, thread).value_or(everyChat(state));
}

QString ChatBackground::raw() const
{
    // For anything `parse` returned, parsing this text again gives an equal background.
    if (m_kind == none || m_kind == wallpaper) return m_kind;
    return m_kind + u':' + m_value;
}

QString ChatBackground::label() const
{
    if (m_kind == wallpaper) return QStringLiteral("My wallpaper's colours");
    if (m_kind == preset) return chatPreset(m_value).label;
    if (m_kind == color) return QStringLiteral("A colour");
    if (m_kind == image) return QStringLiteral("A picture");
    if (m_kind == wash) return QStringLiteral("Shared colours");
    return QStringLiteral("None");
}

bool ChatBackground::busy() const
{
    return m_kind == image || m_kind == color;
}

std::optional<BackgroundColors> ChatBackground::colors(bool dark) const
{
    if (m_kind == preset) {
        const ChatPreset& p = chatPreset(m_value);
        return dark ? BackgroundColors{p.darkTop, p.darkBottom} : BackgroundColors{p.lightTop, p.lightBottom};
    }
    if (m_kind == color) {
        const auto flat = readHex(m_value);
        // The public constructor accepts any kind and value, so a text that `parse` would have
        // refused can still arrive here.
        if (!flat) return std::nullopt;
        return BackgroundColors{*flat, *flat};
    }
    if (m_kind == wash) {
        const QStringList parts = m_value.split(u',');
        if (parts.size() != 4) return std::nullopt;
        QList<QColor> read;
        for (const QString& part : parts) {
            const auto c = readHex(part);
            if (!c) return std::nullopt;
            read.append(*c);
        }
        // The four colours run light top, light bottom, dark top, dark bottom.
        return dark ? BackgroundColors{read[2], read[3]} : BackgroundColors{read[0], read[1]};
    }
    if (m_kind == wallpaper) return backgroundWallpaperWash(dark);
    return std::nullopt;
}

std::optional<ChatBackground> ChatBackground::shareable() const
{
    if (m_kind == wallpaper) return std::nullopt;
    return *this;
}

// Bubble colours

const QList<BubbleColor>& bubbleColors()
{
    static const QList<BubbleColor> table{
        {"velan", "Velan", std::nullopt},
        {"ink", "Ink", std::nullopt},
        {"wallpaper", "Wallpaper", std::nullopt},
        {"white", "White", backgroundHex(0xFFFFFF)},
        {"silver", "Silver", backgroundHex(0xD9DBE0)},
        {"gray", "Gray", backgroundHex(0x8A8D93)},
        {"graphite", "Graphite", backgroundHex(0x3A3D42)},
        {"blue", "Blue", backgroundHex(0x0A84FF)},
        {"indigo", "Indigo", backgroundHex(0x4F5BD5)},
        {"purple", "Purple", backgroundHex(0x9A45C9)},
        {"pink", "Pink", backgroundHex(0xE0457B)},
        {"red", "Red", backgroundHex(0xDD3A30)},
        {"orange", "Orange", backgroundHex(0xE8730C)},
        {"yellow", "Yellow", backgroundHex(0xF2C200)},
        {"green", "Green", backgroundHex(0x2A9D4B)},
        {"mint", "Mint", backgroundHex(0x1F9E8F)},
    };
    return table;
}

const BubbleColor& bubbleColor(const QString& id)
{
    for (const BubbleColor& row : bubbleColors()) {
        if (row.id == id) return row;
    }
    return bubbleColors().first();
}

QString bubbleKey(qint64 thread)
{
    return QStringLiteral("bubble_") + QString::number(thread);
}

QString bubbleChoice(const AppState& state, std::optional<qint64> thread)
{
    if (thread) {
        const QString own = state.choice(bubbleKey(*thread), QString());
        if (!own.isEmpty()) return own;
    }
    return state.bubble();
}

BubblePaint tealPair(bool dark)
{
    return dark ? BubblePaint{backgroundHex(0x51FCFB), backgroundHex(0x00302F)}
                : BubblePaint{backgroundHex(0x008B8A), backgroundHex(0xFFFFFF)};
}

BubblePaint bubbleOf(const verrin::Tokens& tokens, const QString& id)
{
    // Ink follows the theme's tokens, so it cannot be a fixed table row and is answered before the
    // lookup.
    if (id == QLatin1String("ink")) {
        return {verrin::qcolorOf(tokens.color(token::ink)),
                verrin::qcolorOf(tokens.color(token::paper))};
    }
    // "wallpaper" would take the phone palette's pair; this computer has none.
    if (id != QLatin1String("velan")) {
        // An unknown id gets the first row, which has no colour, and so ends at the teal pair like
        // "wallpaper". "blue" has a luminance of about 0.24 and gets white text.
        if (const auto& fixed = bubbleColor(id).color) return {*fixed, inkOn(*fixed)};
    }
    return tealPair(tokens.isDark());
}

BubblePaint myBubble(const verrin::Tokens& tokens, const AppState& state, std::optional<qint64> thread)
{
    return bubbleOf(tokens, bubbleChoice(state, thread));
}

QColor theirBubble(const verrin::Tokens& tokens, bool onBackground)
{
    // The dark theme uses one shade whatever lies behind; `onBackground` matters in the light
    // theme only.
    const verrin::TokenName& name = tokens.isDark() ? token::paper3 : onBackground ? token::paper : token::paper2;
    return verrin::qcolorOf(tokens.color(name));
}

QColor inkOn(const QColor& color)
{
    // Yellow 0xF2C200 has a luminance of about 0.57 and takes the dark ink; exactly 0.5 still
    // takes white.
    return relativeLuminance(color) > 0.5 ? backgroundDarkInk() : QColor(Qt::white);
}

bool bubbleNeedsRim(const QColor& fill, const QColor& ground)
{
    // Compares plain luminance difference, not contrast ratio. A white bubble on 0xEEF2F7 (about
    // 0.88) differs by about 0.116 and gets a rim.
    return std::abs(relativeLuminance(fill) - relativeLuminance(ground)) < 0.12;
}

}  // namespace velan
