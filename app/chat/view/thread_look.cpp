/*
 * Builds the set of sizes, fonts and colours that the painted message list draws with, from the
 * design tokens, the conversation's inputs and the view's width. `make` works out everything
 * except avatar colours at once and stamps the result with a fresh generation, which the elements
 * compare with the one they were laid out for. Avatar colours are found on first request and kept
 * in a hash that copies of one look share, so even a const look can fill it.
 */
#include "chat/view/thread_look.h"

#include "settings/kit/settings_rows.h"
#include "shell/ui/common/avatar.h"
#include "settings/kit/settings_styles.h"
#include "shell/token_names.h"
#include "tokens/names.h"
#include "tokens/tokens.h"
#include "tokens/view/typography.h"

#include <QFontMetricsF>
#include <atomic>
#include <cmath>

namespace velan {

namespace {

// Incremented before it is read, so the first look has generation 1. That leaves 0 free for
// `ThreadElement::invalidate`, which uses it to mean stale under every look.
std::atomic<quint64> threadLookGenerations{0};

LookFont threadLookFont(const verrin::Tokens& tokens, double size, const QString& weight, double height,
                        bool italic = false)
{
    PageTextOptions options;
    options.weight = weight;
    options.height = height;
    LookFont out;
    out.font = verrin::fontOf(pageText(tokens, size, options));
    out.font.setItalic(italic);
    // The line pitch is a whole number of pixels: a size of 12 at a height of 1.4 gives 16.8, kept
    // as 17.
    out.pitch = std::round(size * height);
    out.average = QFontMetricsF(out.font).averageCharWidth();
    return out;
}

QColor threadLookMix(const QColor& a, double share, const QColor& b)
{
    // `share` is the part taken from `a`: 0.18 of a red of 1.0 over a red of 0.5 gives 0.18 + 0.41
    // = 0.59. Alpha is not mixed, so the result is opaque.
    return QColor::fromRgbF(float(a.redF() * share + b.redF() * (1 - share)),
                            float(a.greenF() * share + b.greenF() * (1 - share)),
                            float(a.blueF() * share + b.blueF() * (1 - share)));
}

}  // namespace

ThreadLook ThreadLook::make(const verrin::Tokens& tokens, const ThreadLookInputs& inputs, double width)
{
    ThreadLook look;
    look.generation = ++threadLookGenerations;
    look.inputs = inputs;
    look.disableAnimations = tokens.disableAnimations();
    // The look shares ownership because `avatarColors` derives child scopes long after this call
    // returns. The tokens must therefore already be held by a shared pointer.
    look.tokens = tokens.shared_from_this();
    look.m_avatars = std::make_shared<QHash<QString, std::pair<QColor, QColor>>>();

    const double factor = BubbleMeasures::textFactor;
    look.width = width;
    look.maxContent = std::floor(BubbleMeasures::contentShare * width);
    look.large = tokens.lenOf(QStringLiteral("1rem"));
    look.small = tokens.lenOf(QStringLiteral("0.3rem"));
    look.space1 = tokens.len(verrin::token::space1);
    look.space2 = tokens.len(verrin::token::space2);
    look.space3 = tokens.len(verrin::token::space3);
    look.space4 = tokens.len(verrin::token::space4);
    look.padX = look.space3;
    look.padY = look.space2 - 2;
    look.avatarColumn = tokens.lenOf(QStringLiteral("1.75rem"));
    look.chipRoom = tokens.lenOf(QStringLiteral("1.45rem"));
    // Capped for narrow views: with 16 pixels to the rem the side would be 152, but a view 200
    // wide allows only 124.
    look.stickerSide = std::min(tokens.lenOf(QStringLiteral("9.5rem")), look.maxContent);
    look.pillRadius = tokens.lenOf(QStringLiteral("1rem"));
    look.undeliveredWidth = std::min(tokens.lenOf(QStringLiteral("14rem")), look.maxContent);
    look.iconSmall = tokens.lenOf(QStringLiteral("0.8rem"));
    look.rem = tokens.lenOf(QStringLiteral("1rem"));
    look.voiceWidth = tokens.lenOf(QStringLiteral("14rem"));
    look.voiceButton = tokens.lenOf(QStringLiteral("2.25rem"));
    look.voiceTrack = tokens.lenOf(QStringLiteral("1.25rem"));

    // A scale of zero or less counts as 1. Only the message text and the italic text follow it;
    // labels, chips and big emoji keep their size.
    const double scale = inputs.textScale > 0 ? inputs.textScale : 1;
    const QString regular = QStringLiteral("regular");
    const QString medium = QStringLiteral("medium");
    const QString semibold = QStringLiteral("semibold");
    const double xs = tokens.fontSize(QStringLiteral("xs"));
    const double sm = tokens.fontSize(QStringLiteral("sm"));
    const double md = tokens.fontSize(QStringLiteral("md"));
    look.body = threadLookFont(tokens, md * scale * factor, regular, 1.35);
    look.italic = threadLookFont(tokens, sm * scale * factor, regular, 1.35, true);
    look.emojiOne = threadLookFont(tokens, tokens.lenOf(QStringLiteral("3.2rem")) * factor, regular, 1.2);
    look.emojiFew = threadLookFont(tokens, tokens.lenOf(QStringLiteral("2.5rem")) * factor, regular, 1.2);
    look.xs = threadLookFont(tokens, xs, regular, 1.4);
    look.xsMedium = threadLookFont(tokens, xs, medium, 1.4);
    look.xsSemibold = threadLookFont(tokens, xs, semibold, 1.4);
    look.sm = threadLookFont(tokens, sm, regular, 1.3);
    look.smMedium = threadLookFont(tokens, sm, medium, 1.3);
    look.chip = threadLookFont(tokens, tokens.lenOf(QStringLiteral("1.2rem")), regular, 1.15);
    look.avatarFont = threadLookFont(tokens, 0.38 * look.avatarColumn, semibold, 1.2);

    auto colour = [&](const verrin::TokenName& name) { return verrin::qcolorOf(tokens.color(name)); };
    look.ink = colour(token::ink);
    look.ink2 = colour(token::ink2);
    look.ink3 = colour(token::ink3);
    look.rule = colour(token::rule);
    look.paper = colour(token::paper);
    look.paper2 = colour(token::paper2);
    look.ground = colour(verrin::token::bg);
    look.onBackground = OnBackgroundLook::of(tokens);
    const BubblePaint mine = inputs.mine.value_or(bubbleOf(tokens, QStringLiteral("white")));
    look.mineFill = mine.fill;
    look.mineInk = mine.ink;
    look.theirsFill = theirBubble(tokens, inputs.hasBackground);
    // Needs `paper2` from above; `danger` already has its value from the struct's own initializer.
    look.failedFill = threadLookMix(look.danger, 0.18, look.paper2);
    return look;
}

std::pair<QColor, QColor> ThreadLook::avatarColors(const QString& address) const
{
    if (!tokens || !m_avatars) return {paper2, ink3};
    // The cache is keyed by hue, not by address, so people whose addresses give the same hue share
    // one entry and one child scope.
    const QString hue = hueFor(address);
    if (auto hit = m_avatars->constFind(hue); hit != m_avatars->constEnd()) return *hit;
    const auto scope = tokens->child({{QStringLiteral("hue"), hue}});
    const std::pair<QColor, QColor> colours{verrin::qcolorOf(settingsHueWash(*scope)),
                                            verrin::qcolorOf(settingsHue(*scope))};
    m_avatars->insert(hue, colours);
    return colours;
}

}  // namespace velan
