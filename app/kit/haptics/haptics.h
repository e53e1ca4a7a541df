#pragma once
// Haptic marks: the kind of feedback a press should give, carried on the widget
// that takes the press. Nothing on this platform plays them; they stay as
// metadata for a host that could.

#include <optional>

class QWidget;

namespace verrin {

enum class HapticKind { selection, light };

// The mark on a hit region: the kind, or nothing when the region gives no feedback.
struct HapticMark {
    std::optional<HapticKind> kind;
    bool operator==(const HapticMark&) const = default;
};

// Annotates a widget's hit region with a haptic mark; it takes no part in hit-testing.
class HapticTarget {
public:
    static void mark(QWidget* widget, HapticKind kind, bool enabled);
    // The mark on `widget`, or none when it carries none.
    static std::optional<HapticMark> markOf(const QWidget* widget);
};

}  // namespace verrin
