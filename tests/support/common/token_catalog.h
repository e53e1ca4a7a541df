#pragma once
// Every token name the kit and the app read, with how it is read. The sheet
// self-check and the token benchmark evaluate all of them.

#include <QString>
#include <vector>

namespace velan::test {

enum class TokenKind { Length, Number, Weight, Families, Duration, Curve, Shadows, Colour, Tracking };

struct TokenName {
    QString name;
    TokenKind kind;
};

inline const std::vector<TokenName>& tokenCatalog()
{
    static const std::vector<TokenName> names = [] {
        std::vector<TokenName> out;
        auto add = [&](TokenKind kind, std::initializer_list<const char*> list) {
            for (const char* n : list) out.push_back({QString::fromLatin1(n), kind});
        };
        using K = TokenKind;
        add(K::Length, {"verrin-space-1", "verrin-space-2", "verrin-space-3", "verrin-space-4", "verrin-space-5",
                        "verrin-space-6", "verrin-space-8", "verrin-space-10", "verrin-space-12"});
        add(K::Length, {"verrin-radius-sm", "verrin-radius-md", "verrin-radius-lg", "verrin-radius-xl",
                        "verrin-radius-full"});
        add(K::Length, {"verrin-font-size-xs", "verrin-font-size-sm", "verrin-font-size-md", "verrin-font-size-lg",
                        "verrin-font-size-xl", "verrin-font-size-2xl"});
        // Steps that text() is called with: xs and sm, and the segmented control's xs, sm and md.
        add(K::Number, {"verrin-leading-xs", "verrin-leading-sm", "verrin-leading-md"});
        add(K::Tracking, {"verrin-tracking-xs", "verrin-tracking-sm", "verrin-tracking-md"});
        add(K::Weight, {"regular", "medium", "semibold", "bold"});
        add(K::Families, {"verrin-font-sans", "verrin-font-mono"});
        add(K::Duration, {"verrin-duration-fast", "verrin-duration-normal"});
        add(K::Curve, {"verrin-ease-out", "verrin-ease-in-out", "verrin-ease-spring", "verrin-ease-exit"});
        add(K::Length, {"verrin-control-height-sm", "verrin-control-height-md", "verrin-control-height-lg",
                        "verrin-control-radius", "verrin-hairline", "verrin-blur-sm", "verrin-blur-lg"});
        add(K::Number, {"verrin-glass-saturate"});
        add(K::Shadows, {"verrin-shadow-2", "verrin-shadow-3", "verrin-shadow-4"});
        add(K::Colour, {"verrin-bg", "verrin-surface", "verrin-surface-raised", "verrin-surface-sunken",
                        "verrin-text", "verrin-text-muted", "verrin-text-subtle", "verrin-border",
                        "verrin-border-strong", "verrin-border-subtle", "verrin-hover", "verrin-active",
                        "verrin-selection", "verrin-focus-ring", "verrin-gray-9"});
        add(K::Colour, {"verrin-accent-solid", "verrin-accent-soft", "verrin-accent-text", "verrin-accent-contrast",
                        "verrin-success-solid", "verrin-warning-solid", "verrin-danger-solid"});
        for (const char* tone : {"info", "success", "warning", "danger"}) {
            for (const char* part : {"soft", "border", "text"}) {
                out.push_back({QStringLiteral("verrin-%1-%2").arg(QLatin1String(tone), QLatin1String(part)),
                               K::Colour});
            }
        }
        add(K::Colour, {"verrin-segment-track", "verrin-segment-thumb", "verrin-glass-border", "verrin-glass-thick",
                        "verrin-glass-highlight"});
        add(K::Colour, {"app-accent", "app-on-accent", "app-ink", "app-ink-2", "app-ink-3", "app-ink-4", "app-paper",
                        "app-paper-2", "app-paper-3", "app-rule"});
        add(K::Length, {"app-ring", "app-line"});
        add(K::Tracking, {"app-tracking-caps"});
        return out;
    }();
    return names;
}

}  // namespace velan::test
