#pragma once
// The standard push of a page sliding in from the right, the curves and timings
// of page transitions.

#include "motion/motion.h"
#include "shell/ui/navigator.h"
#include "velan/future.h"

#include <QVariant>

namespace velan {

// Timings of pushed pages.
inline constexpr qint64 kPushEnterMs = 260;
inline constexpr qint64 kPushExitMs = 220;

// The standard curves of page transitions.
const verrin::Curve& easeOutCubic();
const verrin::Curve& easeInCubic();

// A page sliding in from one full width to the right: ease-out cubic in, ease-in cubic out.
RoutePose slideFromRight(double value, bool leaving, const QWidget* page);

// Pushes a page built in the new route's widget on the nearest navigator; the
// future tells the value the page is popped with.
Future<QVariant> push(QWidget* context, Route::Builder builder);

}  // namespace velan
