#pragma once
// What every screen calls the same way: the app's toast, the bottom choice sheet
// with its rows, the standard push of a page sliding in from the right, and the
// three ways the program writes a time or a date, in fixed English forms.

#include "components/toast.h"
#include "shell/art/lucide_icon.h"
#include "shell/ui/navigator.h"
#include "velan/future.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

namespace velan {

// Shows `text` as a toast of the provider above `context`. Fails with the kit's
// error where there is none.
void toast(QWidget* context, const QString& text, verrin::VerrinToastTone tone = verrin::VerrinToastTone::neutral,
           std::optional<verrin::VerrinToastAction> action = std::nullopt);

// One row of a choice sheet; the action runs after the sheet has closed.
struct Choice {
    QString label;
    const LucideIcon* icon = nullptr;
    std::function<void()> action;
    bool danger = false;
};

// Opens the choice sheet over the whole window (on the root navigator); the future
// completes once the sheet has been closed, by a row or otherwise.
Future<QVariant> showChoices(QWidget* context, QList<Choice> choices, std::optional<QString> title,
                             QWidget* header = nullptr);

// Timings of the sheet and of pushed pages.
inline constexpr qint64 kSheetEnterMs = 220;
inline constexpr qint64 kSheetExitMs = 180;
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

// 12-hour time: 12:05 AM, 1:07 PM.
QString clock(const QDateTime& time);
// The short date of list rows: the time today, "Yesterday", a weekday, Jan 5, or 1/5/24.
QString listWhen(const QDateTime& time);
// The day heading of a thread: "Today", "Yesterday", a weekday, Mon, Jan 5, or Jan 5, 2024.
QString dayHeading(const QDateTime& time);
// Calendar days from the time's local date to today's (negative for a later day).
qint64 daysAgo(const QDateTime& time);

}  // namespace velan
