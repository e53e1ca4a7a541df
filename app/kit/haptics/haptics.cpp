/*
 * Keeps each mark as a dynamic property on the widget itself, so it needs no registry and goes
 * when the widget does.
 */
#include "haptics/haptics.h"

#include <QVariant>
#include <QWidget>

namespace verrin {
namespace {
// -1: a mark without a kind; otherwise the kind's index.
constexpr const char* kMarkProperty = "_verrin_haptic";
}  // namespace

void HapticTarget::mark(QWidget* widget, HapticKind kind, bool enabled)
{
    if (!widget) return;
    widget->setProperty(kMarkProperty, enabled ? int(kind) : -1);
}

std::optional<HapticMark> HapticTarget::markOf(const QWidget* widget)
{
    if (!widget) return std::nullopt;
    const QVariant value = widget->property(kMarkProperty);
    // An unmarked widget has no such property, which differs from a stored -1.
    if (!value.isValid()) return std::nullopt;
    const int kind = value.toInt();
    if (kind < 0) return HapticMark{};
    return HapticMark{HapticKind(kind)};
}

}  // namespace verrin
