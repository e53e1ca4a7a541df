/*
 * Supplies the page transition: push bundles the timings and the slide into a route for the
 * nearest navigator, and the route's pose is worked out from its progress.
 */
#include "shell/ui/common/navigation.h"

#include <algorithm>

namespace velan {

const verrin::Curve& easeOutCubic()
{
    static const verrin::Curve curve = verrin::Curve::cubic(0.215, 0.61, 0.355, 1.0);
    return curve;
}

const verrin::Curve& easeInCubic()
{
    static const verrin::Curve curve = verrin::Curve::cubic(0.55, 0.055, 0.675, 0.19);
    return curve;
}

RoutePose slideFromRight(double value, bool leaving, const QWidget* page)
{
    // Progress 0 is one full width to the right and 1 is at rest: with t at 0.75, a 400 wide page
    // sits at x 100.
    const double t = (leaving ? easeInCubic() : easeOutCubic()).transform(std::clamp(value, 0.0, 1.0));
    const double width = page ? page->width() : 0;
    return {QPointF((1 - t) * width, 0), 1};
}

Future<QVariant> push(QWidget* context, Route::Builder builder)
{
    RouteOptions options;
    options.opaque = true;
    options.enterMs = kPushEnterMs;
    options.exitMs = kPushExitMs;
    options.transition = slideFromRight;
    options.name = QStringLiteral("page");
    return Navigator::of(context)->push(new Route(std::move(builder), std::move(options)));
}

}  // namespace velan
