/*
 * Builds the card of blocked numbers and carries out an unblock. blockedPane turns the model's
 * blocked people into rows; pressing one opens a choice sheet, and only the choice there spawns
 * blockedUnblock. That task asks Sms to lift the block, tells the outcome in a toast and refreshes
 * the model. The callbacks run long after blockedPane has returned, so page and model are held
 * through QPointer and tested before use.
 */
#include "settings/blocked_pane.h"

#include "core/sms.h"
#include "shell/art/icons.h"
#include "shell/ui/common/choice_sheet.h"
#include "shell/ui/common/toast.h"
#include "shell/ui/shell/shell_log.h"
#include "velan/error.h"
#include "velan/log_line.h"

#include <QPointer>

namespace velan {

namespace blocked_pane_parts {

void blockedToast(const QPointer<QWidget>& context, const QString& text, bool danger)
{
    // Hidden counts like destroyed: the phone's answer may come after the page was left.
    if (!context || !context->isVisible()) return;
    // An exception must not leave here: blockedUnblock calls this outside its own try, and the
    // model's refresh after it would be skipped.
    try {
        toast(context, text, danger ? verrin::VerrinToastTone::danger : verrin::VerrinToastTone::neutral);
    } catch (const std::exception& error) {
        qCDebug(lcShell) << "a blocked-numbers toast had nowhere to show:" << error.what();
    }
}

// The arguments are taken by value because the task goes on after its caller has returned.
QCoro::Task<> blockedUnblock(QPointer<QWidget> context, QPointer<SettingsModel> model, QString address)
{
    // Doubles as the outcome: still empty after the try means the phone accepted the change.
    std::optional<QString> failure;
    try {
        auto unblocking = Sms::instance().setBlocked(address, false);
        co_await std::move(unblocking);
    } catch (...) {
        failure = errorText(std::current_exception());
        logLine(lcShell(), QtDebugMsg, QStringLiteral("a number could not be unblocked: ") + *failure);
    }
    if (failure) {
        blockedToast(context, QStringLiteral("Couldn't unblock: ") + *failure, true);
    } else {
        blockedToast(context, QStringLiteral("Unblocked"), false);
    }
    // The phone's list as it is now, whichever way it went.
    if (model) model->refresh();
}

}  // namespace blocked_pane_parts

SettingsPane blockedPane(QWidget* context, SettingsModel& model, bool onPhone)
{
    using blocked_pane_parts::blockedUnblock;
    const QPointer<QWidget> page(context);
    const QPointer<SettingsModel> held(&model);
    QList<PaneItem> rows;
    // The strings are copied out of each person, so a row keeps its number even if the model's
    // list is replaced before the press.
    for (const Person& person : model.blocked) {
        const QString name = person.name().value_or(QString());
        const QString label = person.label();
        const QString address = person.address();
        // With a name, the name is the title and the number the second line; without one, the
        // number moves up and the second line is empty.
        rows << PaneItem::row(&icons::ban, name.isEmpty() ? address : name, name.isEmpty() ? QString() : address,
                              [page, held, label, address]() {
                                  if (!page) return;
                                  showChoices(page,
                                              {Choice{QStringLiteral("Unblock"), &icons::check,
                                                      [page, held, address]() {
                                                          spawn(blockedUnblock(page, held, address));
                                                      },
                                                      false}},
                                              QStringLiteral("Unblock ") + label +
                                                  QStringLiteral("? Their texts and calls will reach you again."));
                              });
    }
    const QString header =
        onPhone ? QStringLiteral("Android's own list: it stops a number's texts and calls before any app sees them. "
                                 "Block one from a conversation's long press.")
                : QStringLiteral("Your phone's own list: it stops a number's texts and calls before any app sees them. "
                                 "Block one from a conversation's menu.");
    return {PaneItem::card(QStringLiteral("Blocked"), rows, header,
                           rows.isEmpty() ? QStringLiteral("No numbers are blocked.")
                                          : QStringLiteral("Tap a number to unblock it."))};
}

}  // namespace velan
