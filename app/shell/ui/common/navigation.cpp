#include "shell/ui/common/navigation.h"

#include "settings/kit/settings_styles.h"
#include "shell/art/app_icon.h"
#include "shell/ui/common/choice_sheet.h"
#include "shell/ui/common/scope.h"
#include "velan/clock.h"

#include <QLabel>

namespace velan {

namespace {

const char* const kShortDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const char* const kLongDays[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

QDateTime nowHere()
{
    return Clock::current().now().toLocalTime();
}

QString shortDay(const QDate& date)
{
    return QString::fromLatin1(kShortDays[date.dayOfWeek() - 1]);
}

QString monthDay(const QDate& date)
{
    return QStringLiteral("%1 %2").arg(QLatin1String(kMonths[date.month() - 1])).arg(date.day());
}

}  // namespace

void toast(QWidget* context, const QString& text, verrin::VerrinToastTone tone,
           std::optional<verrin::VerrinToastAction> action)
{
    const verrin::VerrinToastController controller = verrin::VerrinToast::of(context);
    // No style of its own: the card gives it its font and colour.
    auto* message = new QLabel(text);
    message->setWordWrap(true);
    controller.toast(message, tone, std::move(action));
}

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

Future<QVariant> showChoices(QWidget* context, QList<Choice> choices, std::optional<QString> title, QWidget* header)
{
    Navigator* root = Navigator::rootOf(context);
    RouteOptions options;
    options.opaque = false;
    options.barrier = QColor::fromRgba(0x66000000);
    options.barrierDismissible = true;
    options.enterMs = kSheetEnterMs;
    options.exitMs = kSheetExitMs;
    options.transition = [](double value, bool, const QWidget* page) {
        // Opening and closing run along the same curve.
        const double t = easeOutCubic().transform(std::clamp(value, 0.0, 1.0));
        const auto* sheet = qobject_cast<const ChoiceSheet*>(page);
        return RoutePose{QPointF(0, (1 - t) * (sheet ? sheet->travel() : 0)), 1};
    };
    options.name = QStringLiteral("choices");
    auto* route = new Route(
        [choices = std::move(choices), title = std::move(title), header](QWidget* host) {
            return new ChoiceSheet(choices, title, header, host);
        },
        std::move(options));
    return root->push(route);
}

qint64 daysAgo(const QDateTime& time)
{
    return time.toLocalTime().date().daysTo(nowHere().date());
}

QString clock(const QDateTime& time)
{
    const QTime at = time.toLocalTime().time();
    const int hour = at.hour();
    const int twelve = hour % 12 == 0 ? 12 : hour % 12;
    return QStringLiteral("%1:%2 %3")
        .arg(twelve)
        .arg(at.minute(), 2, 10, QLatin1Char('0'))
        .arg(hour < 12 ? QLatin1String("AM") : QLatin1String("PM"));
}

QString listWhen(const QDateTime& time)
{
    const qint64 n = daysAgo(time);
    const QDate date = time.toLocalTime().date();
    if (n < 1) return clock(time);
    if (n == 1) return QStringLiteral("Yesterday");
    if (n <= 6) return shortDay(date);
    if (date.year() == nowHere().date().year()) return monthDay(date);
    return QStringLiteral("%1/%2/%3").arg(date.month()).arg(date.day()).arg(date.year() % 100);
}

QString dayHeading(const QDateTime& time)
{
    const qint64 n = daysAgo(time);
    const QDate date = time.toLocalTime().date();
    if (n < 1) return QStringLiteral("Today");
    if (n == 1) return QStringLiteral("Yesterday");
    if (n <= 6) return QString::fromLatin1(kLongDays[date.dayOfWeek() - 1]);
    if (date.year() == nowHere().date().year()) return shortDay(date) + QStringLiteral(", ") + monthDay(date);
    return QStringLiteral("%1, %2").arg(monthDay(date)).arg(date.year());
}

}  // namespace velan
