/*
 * Describes the phone's settings pages as cards of rows and registers them by key. A pane function
 * reads what SettingsModel and AppState hold at that moment and returns data; taps on its rows
 * start coroutines that talk to the phone through Sms. Switches kept in AppState write to it
 * directly, while requests made through phoneAsk refresh the model once the phone has answered.
 * Coroutines and closures can outlast a page, so they hold the model and the widgets in a QPointer
 * and test it after waiting. The number field, the log view and the progress bar listen to
 * SettingsModel::changed, because the rows around them are fixed when the pane is built.
 */
#include "settings/phone_panes.h"

#include "components/input.h"
#include "components/pill_progress.h"
#include "core/app_state.h"
#include "core/sms.h"
#include "settings/about_licences.h"
#include "settings/computer_screens.h"
#include "settings/kit/settings_panes.h"
#include "settings/kit/settings_styles.h"
#include "settings/network_pane.h"
#include "settings/settings_calls.h"
#include "shell/art/icons.h"
#include "shell/token_names.h"
#include "shell/ui/common/dates.h"
#include "shell/ui/common/scope.h"
#include "shell/ui/common/toast.h"
#include "shell/ui/shell/shell_log.h"
#include "tokens/view/exact_lines.h"

#include "velan/error.h"
#include "velan/future.h"
#include "velan/log_line.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QVBoxLayout>
#include <cmath>

namespace velan {

namespace phone_panes_parts {

// The phone app's update server when the phone names none.
const QString kPhoneUpdateHost = QStringLiteral("updates.zududaviv.net");
// Where the keyboard app is found.
const QString kKeyboardAddress = QStringLiteral("zududaviv.net/keyboard");
// The newest lines the developer pane draws of the log.
constexpr int kShownLogLines = DevLogView::kShownLines;

// Asks the phone something, then refreshes the settings without waiting for the refresh.
QCoro::Task<> phoneAskThenRefresh(std::function<QCoro::Task<>()> ask, QPointer<SettingsModel> model, const char* what)
{
    // A failed request is logged under `what` and ends here, so the settings are not read again
    // for it.
    try {
        auto asking = ask();
        co_await std::move(asking);
    } catch (...) {
        logFailed(what);
        co_return;
    }
    // The model may have been destroyed while the phone was answering.
    if (model) model->refresh();
}

// Builds the closure for a row's tap; nothing is asked until it is called, and each call starts a
// run of its own. Only the pointer `what` is kept, so it has to be a string literal or something
// that lives as long.
std::function<void()> phoneAsk(std::function<QCoro::Task<>()> ask, SettingsModel* model, const char* what)
{
    const QPointer<SettingsModel> held = model;
    return [ask = std::move(ask), held, what]() { spawn(phoneAskThenRefresh(ask, held, what)); };
}

// Asks the phone something whose answer the settings do not wait for.
std::function<void()> phoneOpen(std::function<QCoro::Task<>()> open, const char* what)
{
    return [open = std::move(open), what]() { spawn(runLogged(open, what)); };
}

// The phone operations whose answers these panes do not read.
QCoro::Task<> phoneAskPermissions()
{
    // Waits for the answer and drops it, which gives phoneAsk the plain task it takes.
    auto asking = Sms::instance().requestPermissions();
    co_await std::move(asking);
}

QCoro::Task<> phoneAskDefault()
{
    auto asking = Sms::instance().requestDefault();
    co_await std::move(asking);
}

QCoro::Task<> phoneOpenBridge()
{
    auto opening = Sms::instance().openBridgeAccess();
    co_await std::move(opening);
}

// Saves the callers from setting `value` apart. With an empty onTap the row only informs.
PaneItem phoneRow(const LucideIcon& icon, const QString& title, const QString& subtitle = {},
                  std::function<void()> onTap = {}, const QString& value = {})
{
    PaneItem row = PaneItem::row(&icon, title, subtitle, std::move(onTap));
    row.value = value;
    return row;
}

// Takes the getter to ask as a member pointer, so one function serves every permission. Without a
// status the value is empty and not "Off", because the phone has not answered yet.
QString phoneAllowed(const std::optional<SmsStatus>& status, bool (SmsStatus::*field)() const)
{
    if (!status) return {};
    return ((*status).*field)() ? QStringLiteral("Allowed") : QStringLiteral("Off");
}

// 0 gives "0 texts", 1 gives "1 text" and 1200 gives "1,200 texts".
QString phoneCounted(qint64 n, const QString& one, const QString& many)
{
    return thousands(n) + QLatin1Char(' ') + (n == 1 ? one : many);
}

// Unlike phoneAskThenRefresh, this waits for the refresh, so the log on the page has been read
// again before the toast says it is cleared. A failure in either step is logged and shows no
// toast.
QCoro::Task<> devLogClearing(QPointer<SettingsModel> model, QPointer<QWidget> context)
{
    try {
        auto clearing = Sms::instance().devLogClear();
        co_await std::move(clearing);
        // Without a model there is nothing to refresh, but the log has been cleared all the same
        // and the toast still follows.
        if (model) {
            const Future<void> refreshed = model->refresh();
            co_await refreshed;
        }
    } catch (...) {
        logFailed("clearing the log");
        co_return;
    }
    toastWhileShown(context, QStringLiteral("Log cleared"));
}

// The phone answers with the number of messages it asked for again: 3 gives "Asking for 3 again",
// and 0 means there was nothing left to ask for.
QCoro::Task<> mmsRetrying(QPointer<QWidget> context)
{
    qint64 asked = 0;
    try {
        auto retrying = Sms::instance().mmsRetry();
        asked = co_await std::move(retrying);
    } catch (...) {
        logFailed("asking again for picture messages");
        co_return;
    }
    toastWhileShown(context, asked == 0
                                 ? QStringLiteral("Already being fetched")
                                 : QStringLiteral("Asking for ") + QString::number(asked) + QStringLiteral(" again"));
}

// The clipboard is filled first, so the text is copied even when the page that would show the
// toast is gone.
void phoneCopy(const QString& text, const QPointer<QWidget>& context, const QString& said)
{
    QGuiApplication::clipboard()->setText(text);
    toastWhileShown(context, said);
}

// A missing label and an empty one are treated alike. The fallback starts in lower case because
// the callers put it in the middle of a sentence.
QString phoneOldLabel(const Arriving& arriving)
{
    return arriving.oldLabel() && !arriving.oldLabel()->isEmpty() ? *arriving.oldLabel()
                                                                  : QStringLiteral("your old texting app");
}

// The outcome picks both the icon and the first word, giving "Went: ", the phone's detail, a dot
// and the time of the attempt.
PaneItem mmsAttemptRow(const MmsAttempt& attempt, const QString& title, const QString& worked, const QString& failed)
{
    return phoneRow(attempt.ok() ? icons::check : icons::circleAlert, title,
                    (attempt.ok() ? worked : failed) + QStringLiteral(": ") + attempt.detail() + QStringLiteral(" · ")
                        + listWhen(attempt.at()));
}

// The number is taken by value because the coroutine runs on after the field's handler has
// returned, perhaps after the field itself is gone.
QCoro::Task<> ownNumberSaving(QString number, bool toastSaved, QPointer<QWidget> field, QPointer<SettingsModel> model)
{
    try {
        auto saving = Sms::instance().setOwnNumber(number);
        co_await std::move(saving);
    } catch (...) {
        // The typed number stays in the field for the next try.
        logFailed("storing the phone's number");
        co_return;
    }
    // The model is refreshed last, so that the other settings see the stored number too.
    if (toastSaved) toastWhileShown(field, QStringLiteral("Saved"));
    if (model) model->refresh();
}

}  // namespace phone_panes_parts

using namespace phone_panes_parts;

// Works on the printed digits instead of negating the number, since the smallest qint64 has no
// positive counterpart.
QString thousands(qint64 n)
{
    const bool negative = n < 0;
    QString digits = QString::number(n);
    // The sign is taken off before grouping. Left in, -123456 would count as seven characters and
    // come out as "-,123,456".
    if (negative) digits.remove(0, 1);
    // Going from right to left keeps the positions still to come valid: 1234567 becomes "1234,567"
    // and then "1,234,567". Three digits or fewer get no comma.
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, QLatin1Char(','));
    return negative ? QLatin1Char('-') + digits : digits;
}

// ---- receipts and notifications

SettingsPane receiptsPane(SettingsModel& model)
{
    // The switches keep this plain pointer in their closures, so the app state has to outlive the
    // page.
    AppState* state = &model.state();
    // One key serves both the starting value and the write, so a switch cannot read one flag and
    // set another.
    const auto flagSwitch = [state](const LucideIcon& icon, const QString& title, const QString& subtitle,
                                    const QString& key) {
        return PaneItem::toggle(&icon, title, subtitle, state->flag(key),
                                [state, key](bool on) { state->setFlag(key, on); });
    };
    return {
        PaneItem::card(QStringLiteral("Ask for"),
                       {flagSwitch(icons::check, QStringLiteral("Delivery reports"),
                                   QStringLiteral("On every message you send."), QStringLiteral("delivery_reports")),
                        PaneItem::toggle(&icons::checkCheck, QStringLiteral("Read receipts"),
                                         QStringLiteral("On picture and group messages."), state->readReports(),
                                         [state](bool on) { state->setReadReports(on); })},
                       {},
                       QStringLiteral("Delivered is your carrier saying the message reached the other phone. Read "
                                      "exists only for picture and group messages, and only from phones that answer; a "
                                      "plain text has no way to say it was read.")),
        PaneItem::card(
            QStringLiteral("The ticks"),
            {phoneRow(icons::clock, QStringLiteral("A clock"), QStringLiteral("Sending.")),
             phoneRow(icons::check, QStringLiteral("One tick"), QStringLiteral("Sent.")),
             phoneRow(icons::checkCheck, QStringLiteral("Two ticks"), QStringLiteral("Delivered. In colour: read.")),
             phoneRow(icons::lock, QStringLiteral("A lock"),
                      QStringLiteral("It went encrypted (Settings › Encryption)."))}),
    };
}

SettingsPane notificationsPane(QWidget* context, SettingsModel& model)
{
    // The parameter stays because this function is registered directly as a pane, and that form
    // takes a context.
    Q_UNUSED(context);
    AppState* state = &model.state();
    PaneItem notifications = phoneRow(icons::bell, QStringLiteral("Notifications"), {}, {},
                                      phoneAllowed(model.status, &SmsStatus::notifications));
    // The explanation and the tap appear only on a definite no. While the status is unknown the
    // row has neither, and its value is empty.
    if (model.status && !model.status->notifications()) {
        notifications.text = QStringLiteral("Android isn't letting this app notify you. Tap to allow it.");
        // Goes through phoneAsk, so the status is read again after Android's question has been
        // answered.
        notifications.onTap = phoneAsk(phoneAskPermissions, &model, "asking for permissions");
    }
    return {
        PaneItem::card(
            QStringLiteral("Android"),
            {notifications, phoneRow(icons::vibrate, QStringLiteral("Sound and vibration"),
                                     QStringLiteral("Android's own page for this app: the sound, vibration, the lock "
                                                    "screen and Do Not Disturb."),
                                     phoneOpen([] { return Sms::instance().notificationSettings(); },
                                               "opening the notification page"))}),
        PaneItem::card(
            QStringLiteral("What a notification shows"),
            {PaneItem::toggle(&icons::eye, QStringLiteral("Message previews"),
                              QStringLiteral("The message's words. Off, a notification says \"New message\" and who "
                                             "it is from."),
                              state->flag(QStringLiteral("notif_preview")),
                              [state](bool on) { state->setFlag(QStringLiteral("notif_preview"), on); }),
             PaneItem::toggle(&icons::copy, QStringLiteral("Copy code button"),
                              QStringLiteral("A text with a sign-in code gets a button that copies it."),
                              state->flag(QStringLiteral("notif_code")),
                              [state](bool on) { state->setFlag(QStringLiteral("notif_code"), on); })},
            {}, QStringLiteral("A conversation you muted arrives without a notification (long press it in the list).")),
    };
}

// ---- the phone's own number

OwnNumberField::OwnNumberField(SettingsModel* model, QWidget* parent)
    : QWidget(parent), m_model(model),
      m_controller(new verrin::VerrinTextController(model && model->ownNumber ? *model->ownNumber : QString(), this))
{
    // The field and this widget share one controller, which text, follow and save read or write.
    // It starts with the number the model knows, or empty when there is no model or no number.
    verrin::VerrinInputOptions options;
    options.size = verrin::VerrinFieldSize::md;
    options.type = verrin::VerrinInputType::tel;
    options.keyboardType = verrin::TextInputType::phone;
    options.controller = m_controller;
    options.placeholder = QStringLiteral("+1 555 123 4567");
    options.semanticLabel = QStringLiteral("This phone's number");
    // Leaving the field stores the number quietly, and submitting it stores it with a toast.
    // Submitting and then leaving stores the same number twice, the second time without a word.
    options.onBlur = [this] { save(false); };
    options.onSubmitted = [this](const QString&) { save(true); };
    m_input = new verrin::VerrinInput(std::move(options), this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_input);
    // The phone may report its number only after the page is open, so the field keeps listening.
    if (model) connect(model, &SettingsModel::changed, this, &OwnNumberField::follow);
}

OwnNumberField::~OwnNumberField() = default;

QString OwnNumberField::text() const
{
    return m_controller->text();
}

void OwnNumberField::follow()
{
    // A number the phone says later fills an empty field; what was typed stays.
    if (!m_model || !m_controller->text().isEmpty()) return;
    // A field the user has emptied looks the same as an untouched one, so the next change of the
    // model fills it again if the model still has a number.
    if (m_model->ownNumber && !m_model->ownNumber->isEmpty()) m_controller->setText(*m_model->ownNumber);
}

// Trims the text but does not check its form: blanks alone are stored as an empty number. The
// QPointer lets the coroutine finish when the page is closed meanwhile, which is common, as
// closing it also takes the focus away.
void OwnNumberField::save(bool toastSaved)
{
    spawn(ownNumberSaving(m_controller->text().trimmed(), toastSaved, QPointer<QWidget>(this), m_model));
}

SettingsPane numberPane(SettingsModel& model)
{
    // An empty number counts as unknown, the same rule as in OwnNumberField::follow.
    const bool known = model.ownNumber && !model.ownNumber->isEmpty();
    PaneItem number = PaneItem::row(&icons::phone, QStringLiteral("Your number"));
    number.stacked = true;
    const QPointer<SettingsModel> held = &model;
    // The field is made when the page is built, not when the pane is described. If the model is
    // gone by then, the field gets a null model, which its constructor accepts.
    number.make = [held](QWidget*) { return QList<QWidget*>{new OwnNumberField(held)}; };
    return {PaneItem::card(QStringLiteral("This phone"), {number},
                           known ? QStringLiteral("Used to leave you out of a group message's list of people.")
                                 : QStringLiteral("Android didn't say this phone's number. Type it here so group "
                                                  "picture messages don't list you as one of the people."))};
}

// ---- Android

SettingsPane androidPane(QWidget* context, SettingsModel& model)
{
    const QPointer<QWidget> shown = context;
    const std::optional<SmsStatus>& status = model.status;
    const Arriving& arriving = model.arriving;
    const MmsStatus& mms = model.mmsStatus;
    const QString old = phoneOldLabel(arriving);
    // True when this app is not the default but can read both the texts and the notifications, so
    // it works next to the default app. An unknown status gives false.
    const bool beside = status && !status->isDefault() && status->bridge() && status->sms();
    SettingsPane out;

    // Wider than `beside`: with notification access off the card still appears if the other
    // messaging app is installed, and then its first row is the warning. That case leaves `beside`
    // false, so the card about the old app can appear as well.
    if (status && !status->isDefault() && ((status->bridge() && status->sms()) || status->gmInstalled())) {
        const auto bridge = phoneOpen(phoneOpenBridge, "opening notification access");
        // Both forms of the row open the same Android page, so access can be turned off there as
        // well as on.
        PaneItem reading =
            status->bridge()
                ? phoneRow(
                    icons::circleCheck, QStringLiteral("Reading Google Messages' notifications"),
                    QStringLiteral("Only Google Messages' notifications are read. Every other app's are ignored."),
                    bridge)
                : phoneRow(icons::triangleAlert, QStringLiteral("Notification access is off"),
                           QStringLiteral("Without it RCS chats don't reach Velan. Turn it on for Velan Zududaviv."),
                           bridge);
        out << PaneItem::card(
            QStringLiteral("Beside Google Messages"),
            {reading,
             phoneRow(icons::rotateCcw, QStringLiteral("Make Velan the default instead"),
                      QStringLiteral("Everything then goes through Velan, pictures and group chats too, and RCS is "
                                     "turned off for your number."),
                      phoneOpen([] { return Sms::instance().openDefaultApps(); }, "opening the default apps"))},
            QStringLiteral("Google Messages is the default SMS app and keeps RCS. Velan reads your texts from Android "
                           "and RCS chats from Google Messages' notifications, and replies through it."),
            QStringLiteral("Not seen: chats muted in Google Messages, or open there when a message comes. RCS chats "
                           "from before aren't brought over, and RCS pictures stay in Google Messages. New group chats "
                           "and pictures open Google Messages to send."));
    }

    // Left out while `beside` holds: its advice is to turn RCS off, whereas the card above
    // describes an arrangement that keeps it.
    if (arriving.oldInstalled() && arriving.oldHasRcs() && !beside) {
        QString chats = QStringLiteral("RCS chats are kept inside ") + old
                        + QStringLiteral(", where Android lets no other app read them. They are not deleted: they show "
                                         "again whenever ")
                        + old
                        + QStringLiteral(" is the default. Texts and picture messages are Android's, and all of "
                                         "them show here.");
        // A count that is missing or zero adds no sentence; 1200 is written as "1,200".
        if (arriving.samsungChats() && *arriving.samsungChats() >= 1)
            chats += QStringLiteral(" Samsung Messages is keeping ") + thousands(*arriving.samsungChats())
                     + QStringLiteral(" RCS chat messages.");
        out << PaneItem::card(
            QStringLiteral("Coming from ") + old,
            {phoneRow(icons::triangleAlert, QStringLiteral("Texts from some people not arriving"),
                      QStringLiteral("While RCS chats are on in ") + old
                          + QStringLiteral(", people who use RCS keep sending you chats there, not texts. They never "
                                           "reach this app. Turn RCS chats off one of the two ways below.")),
             phoneRow(icons::keyRound, QStringLiteral("Turn RCS off with a code"),
                      QStringLiteral("Google's page asks for your number and texts you a six-digit code. The text "
                                     "arrives here. Type the code there and RCS is off for your number. No need to "
                                     "switch apps."),
                      phoneOpen([] { return Sms::instance().openRcsOff(); }, "opening the RCS page")),
             phoneRow(icons::rotateCcw, QStringLiteral("Or turn it off in ") + old,
                      QStringLiteral("Make ") + old
                          + QStringLiteral(" the default SMS app again here, open its settings, switch off RCS chats, "
                                           "then come back and make Velan Zududaviv the default."),
                      phoneOpen([] { return Sms::instance().openDefaultApps(); }, "opening the default apps")),
             phoneRow(icons::messageSquare, QStringLiteral("Your old chats"), chats)},
            QStringLiteral("Android can't tell this app whether RCS chats are on for your number. ") + old
                + QStringLiteral(" is on this phone, and RCS chats are on there unless you turned them off."),
            QStringLiteral("After RCS is off, people's phones go back to sending you texts. It can take a few minutes "
                           "to a few hours for their phones to notice."));
    }

    // Picture messages.
    QList<PaneItem> pictures;
    // Both answers have three states, and only a definite no counts against sending. An unreported
    // answer passes, which is why they are compared with an optional holding false instead of
    // being tested for truth.
    const bool good = mms.sim() && mms.allowed() != std::optional<bool>(false)
                      && mms.dataOn() != std::optional<bool>(false);
    if (good) {
        // Here dataOn only tells whether there is an answer: a definite no has already been ruled
        // out by `good`, so an answer means on.
        QString line = QStringLiteral("Mobile data is ")
                       + (mms.dataOn() ? QStringLiteral("on") : QStringLiteral("not reported"));
        if (mms.carrier()) line += QStringLiteral(" with ") + *mms.carrier();
        // Whole-number division rounds down: 300000 bytes are shown as 292 KB.
        if (mms.maxBytes())
            line += QStringLiteral(", which carries up to ") + QString::number(*mms.maxBytes() / 1024)
                    + QStringLiteral(" KB a message");
        pictures << phoneRow(icons::image, QStringLiteral("Nothing seen to stop them"), line + QLatin1Char('.'));
    } else {
        // Follows the same three tests as `good`, the most basic first. With a SIM present and the
        // carrier not refusing, switched-off data is the one cause left, so the last branch needs
        // no test.
        const QString why = !mms.sim() ? QStringLiteral("There is no SIM for texts")
                            : mms.allowed() == std::optional<bool>(false)
                                ? QStringLiteral("The carrier has picture messaging switched off for this SIM")
                                : QStringLiteral("Mobile data is off. Picture messages need it, even on Wi-Fi");
        pictures << phoneRow(icons::triangleAlert, QStringLiteral("They can't go just now"), why + QLatin1Char('.'));
    }
    // These rows exist only once there has been an attempt in that direction.
    if (mms.lastSend())
        pictures << mmsAttemptRow(*mms.lastSend(), QStringLiteral("Last one sent"), QStringLiteral("Went"),
                                  QStringLiteral("Did not go"));
    if (mms.lastDownload())
        pictures << mmsAttemptRow(*mms.lastDownload(), QStringLiteral("Last one received"), QStringLiteral("Came"),
                                  QStringLiteral("Did not come"));
    // The tap captures only the page for its toast, so the number in the title stays until the
    // pane is built again.
    if (mms.waiting() > 0)
        pictures << phoneRow(icons::rotateCcw,
                             QString::number(mms.waiting()) + QStringLiteral(" waiting to be fetched"),
                             QStringLiteral("Announced by the carrier and not yet fetched. They are asked for again "
                                            "each time the app opens; tap to ask now."),
                             [shown] { spawn(mmsRetrying(shown)); });
    // Copied now, so the button gives the report that belongs to the lines on the page, even if
    // the model has changed since.
    const QString report = mms.report();
    pictures << phoneRow(icons::copy, QStringLiteral("Copy a report"),
                         QStringLiteral("The lines above as text. No messages, names or numbers are in it."),
                         [shown, report] { phoneCopy(report, shown, QStringLiteral("Report copied")); });
    out << PaneItem::card(QStringLiteral("Picture messages"), pictures,
                          QStringLiteral("Pictures, stickers and group messages travel as picture messages (MMS), over "
                                         "mobile data even when the phone is on Wi-Fi."),
                          QStringLiteral("A picture message that fails says why under it in the conversation. If they "
                                         "keep failing, copy the report and send it to whoever is helping."));

    // Android's store of texts.
    QString held = QStringLiteral("Android hasn't said. It says once this is the default SMS app.");
    // The other counts are added only when the number of texts is known. With 1234 texts, 1
    // picture message and 40 recent texts the line reads "1,234 texts, 1 picture message · 40 in
    // the last 30 days".
    if (arriving.texts()) {
        held = phoneCounted(*arriving.texts(), QStringLiteral("text"), QStringLiteral("texts"));
        if (arriving.pictures())
            held += QStringLiteral(", ") + thousands(*arriving.pictures()) + QStringLiteral(" picture ")
                    + (*arriving.pictures() == 1 ? QStringLiteral("message") : QStringLiteral("messages"));
        if (arriving.recentTexts())
            held += QStringLiteral(" · ") + thousands(*arriving.recentTexts()) + QStringLiteral(" in the last 30 days");
    }
    QList<PaneItem> store{phoneRow(icons::archive, QStringLiteral("Held on this phone"), held)};
    if (arriving.lastReceived()) {
        const QString day = listWhen(*arriving.lastReceived());
        const QString time = clock(*arriving.lastReceived());
        // listWhen can return the bare clock time, and then the time is shown once instead of
        // twice with a comma between.
        store << phoneRow(icons::clock, QStringLiteral("Last text received"), {}, {},
                          day == time ? day : day + QStringLiteral(", ") + time);
    }
    // Needs a reported count: 9 or fewer recent texts, zero included, while an RCS-capable old app
    // is still installed. A missing count says nothing about how many there were and keeps the
    // ordinary note.
    const bool fewTexts = arriving.recentTexts() && *arriving.recentTexts() < 10 && arriving.oldInstalled()
                          && arriving.oldHasRcs();
    out << PaneItem::card(QStringLiteral("Android's store of texts"), store,
                          fewTexts ? QStringLiteral("Few of your recent messages are texts, so most of your chats were "
                                                    "probably RCS. Those are in ")
                                         + old + QLatin1Char('.')
                                   : QStringLiteral("What this app reads and shows. If these numbers are right and the "
                                                    "list is not, pull the list down to read it again."));

    if (arriving.sideloaded()) {
        out << PaneItem::card(
            QStringLiteral("Until it is on the Play Store"),
            {phoneRow(icons::shieldCheck, QStringLiteral("Allow restricted settings"),
                      QStringLiteral("If Android says a setting is restricted or unavailable (the default SMS app, a "
                                     "permission), open Android's page for Velan Zududaviv, tap ⋮ at the top, and "
                                     "choose Allow restricted settings. Then try again."),
                      phoneOpen([] { return Sms::instance().openAppInfo(); }, "opening the app's page"))},
            QStringLiteral("Android does this to every app installed from a file. It is asked once."));
    }

    // What Android has allowed.
    const auto permissions = phoneAsk(phoneAskPermissions, &model, "asking for permissions");
    PaneItem isDefault = phoneRow(
        icons::messageSquare, QStringLiteral("Default SMS app"),
        QStringLiteral("Only the default app may send texts and is handed the ones that "
                       "arrive."),
        {}, status ? (status->isDefault() ? QStringLiteral("Yes") : QStringLiteral("No")) : QString());
    // The row can be tapped only when the phone has said that another app is the default. When
    // this app is the default already, or the status is unknown, there is nothing to ask.
    if (status && !status->isDefault())
        isDefault.onTap = phoneAsk(phoneAskDefault, &model, "asking to be the default SMS app");
    PaneItem contacts = phoneRow(icons::users, QStringLiteral("Contacts"),
                                 QStringLiteral("Names and photos in place of numbers."), {},
                                 phoneAllowed(status, &SmsStatus::contacts));
    // As above, only a definite no makes the row a button.
    if (status && !status->contacts()) contacts.onTap = permissions;
    PaneItem phone = phoneRow(icons::phone, QStringLiteral("Phone number"),
                              QStringLiteral("So Android can say this phone's number, for group messages."), {},
                              phoneAllowed(status, &SmsStatus::phone));
    if (status && !status->phone()) phone.onTap = permissions;
    out << PaneItem::card(QStringLiteral("What Android has allowed"), {isDefault, contacts, phone}, {},
                          QStringLiteral("Your messages are kept by Android, not by this app: every one is still there "
                                         "if you make another app the default."));
    return out;
}

// ---- the phone app's updates

QString updateHost(const UpdateState& state)
{
    // A phone that names no source gets the built-in host, so the texts that use this always have
    // a name to show.
    if (state.source().isEmpty()) return kPhoneUpdateHost;
    QString host = state.source();
    const qsizetype at = host.indexOf(QStringLiteral("https://"));
    if (at >= 0) host.remove(at, 8);
    return host;
}

// Tells a server that is not ready from other failures by words in the error. The text is lowered
// first, so the signs in the list have to be lower case to match. A missing error becomes an empty
// string and gives false.
bool updateNotServing(const UpdateState& state)
{
    const QString error = state.error().value_or(QString()).toLower();
    if (error == QLatin1String("notserving")) return true;
    // Matches anywhere in the text: an error such as "SSLHandshakeException" is caught by "ssl".
    for (const char* sign : {"ssl", "handshake", "certpath", "trust anchor", "answered 404", "unable to resolve host",
                             "failed to connect"}) {
        if (error.contains(QLatin1String(sign))) return true;
    }
    return false;
}

// The short form for the settings list; updateLine says the same phases in full sentences, so a
// new phase needs a branch in both.
QString updateSummary(const UpdateState& state)
{
    const QString& phase = state.phase();
    const QString available = state.available().value_or(QString());
    if (phase == QLatin1String("upToDate")) return QStringLiteral("Up to date");
    if (phase == QLatin1String("available") || phase == QLatin1String("ready"))
        return available + QStringLiteral(" is available");
    if (phase == QLatin1String("downloading")) return QStringLiteral("Downloading ") + available;
    if (phase == QLatin1String("installing")) return QStringLiteral("Installing ") + available;
    if (phase == QLatin1String("checking")) return QStringLiteral("Checking…");
    if (phase == QLatin1String("failed")) {
        // Being offline is tested before the server, because the fault then lies with the phone. A
        // missing error equals no text and falls through to the general words.
        if (state.error() == QStringLiteral("offline")) return QStringLiteral("Offline");
        if (updateNotServing(state)) return updateHost(state) + QStringLiteral(" isn't serving updates yet");
        return QStringLiteral("Couldn't update");
    }
    if (phase == QLatin1String("disabled")) return QStringLiteral("Off in debug builds");
    // Reached by any phase not named above, where the choice of automatic updates is the most
    // there is to say.
    return state.isAuto() ? QStringLiteral("Automatic") : QStringLiteral("Automatic updates off");
}

QString updateLine(const UpdateState& state)
{
    const QString& phase = state.phase();
    const QString available = state.available().value_or(QString());
    const QString error = state.error().value_or(QString());
    if (phase == QLatin1String("checking"))
        return QStringLiteral("Checking ") + updateHost(state) + QStringLiteral("…");
    if (phase == QLatin1String("upToDate")) return QStringLiteral("Up to date.");
    if (phase == QLatin1String("available")) return available + QStringLiteral(" is available.");
    if (phase == QLatin1String("downloading")) {
        QString line = QStringLiteral("Downloading ") + available;
        // The progress is a fraction: 0.426 is shown as 43%. Without one the line ends after the
        // version.
        if (state.progress())
            line += QStringLiteral(" · ") + QString::number(qRound64(*state.progress() * 100)) + QLatin1Char('%');
        return line;
    }
    if (phase == QLatin1String("ready")) {
        // The permission is missing when the phone says it cannot install, or when the last try
        // failed for that reason. updatesPane uses the opposite of this test to add the row that
        // grants it.
        if (state.canInstall() && error != QLatin1String("needsPermission"))
            return available + QStringLiteral(" is downloaded and ready.");
        return available
               + QStringLiteral(" is downloaded. Allow Velan Zududaviv to install its own updates, then tap "
                                "Update now.");
    }
    if (phase == QLatin1String("installing")) return QStringLiteral("Installing ") + available + QStringLiteral("…");
    if (phase == QLatin1String("failed")) {
        if (error == QLatin1String("offline"))
            return QStringLiteral("This phone is offline. It will look again the next time the app is in front.");
        // This test is case-sensitive and comes before the check for a server that is not ready,
        // as the cure is a different one: the release has to be installed by hand once.
        if (error.contains(QLatin1String("not signed by this app")))
            return QStringLiteral("This copy is a test build, signed differently from the release. Install the "
                                  "release from ")
                   + updateHost(state) + QStringLiteral(" once, and it updates itself from then on.");
        if (updateNotServing(state)) return updateHost(state) + QStringLiteral(" isn't serving updates yet.");
        return QStringLiteral("Couldn't update: ") + (state.error() ? error : QStringLiteral("something went wrong"));
    }
    if (phase == QLatin1String("disabled")) return QStringLiteral("Updates are off in debug builds.");
    // The resting state, and any phase without a branch of its own.
    return QStringLiteral("Looks for a new version whenever the app is in front.");
}

SettingsPane updatesPane(SettingsModel& model)
{
    const UpdateState& state = model.update;
    const QString& phase = state.phase();
    const QPointer<SettingsModel> held = &model;
    QList<PaneItem> rows;
    // The switch sends its new position to the phone and lets phoneAsk refresh the model. The
    // closure that phoneAsk returns is called at once by the last pair of brackets; without them
    // nothing would be sent.
    rows << PaneItem::toggle(&icons::download, QStringLiteral("Automatic updates"),
                             QStringLiteral("New versions from ") + updateHost(state)
                                 + QStringLiteral(", downloaded and installed by the app. It is the only connection "
                                                  "the app makes."),
                             state.isAuto(), [held](bool on) {
                                 // The switch shows what the phone then reports.
                                 phoneAsk([on] { return Sms::instance().setAutoUpdate(on); }, held,
                                          "switching automatic updates")();
                             });
    // The bar is part of the page only if a download was running when the pane was built; its
    // value then follows the model without a new page.
    if (phase == QLatin1String("downloading")) {
        rows << PaneItem::views(QStringLiteral("progress"), [held](QWidget*) {
            auto* bar = new verrin::VerrinProgressBar();
            bar->setMax(100);
            bar->setSize(verrin::VerrinProgressBarSize::md);
            bar->setTone(verrin::VerrinProgressBarTone::accent);
            bar->setLabel(QStringLiteral("Downloading the update"));
            // Reads the model anew on each call instead of the state captured with the pane. A
            // fraction of 0.4 sets 40 of 100, and a missing progress or model sets 0.
            const auto follow = [bar, held] {
                const std::optional<double> progress = held ? held->update.progress() : std::nullopt;
                bar->setValue(progress ? *progress * 100 : 0);
            };
            // Called once by hand, as the signal comes only with the next change.
            follow();
            // The bar is the connection's context, so deleting it also ends the calls that would
            // reach it.
            if (held) QObject::connect(held, &SettingsModel::changed, bar, follow);
            return QList<QWidget*>{bar};
        });
    }
    // The counterpart of the sentence in updateLine that asks for the permission.
    if (phase == QLatin1String("ready") && (!state.canInstall() || state.error() == QStringLiteral("needsPermission")))
        rows << phoneRow(icons::settings, QStringLiteral("Allow installing updates"), {},
                         phoneOpen([] { return Sms::instance().allowInstalls(); }, "allowing installs"));
    // A failed update is offered again, as long as the phone still names the version.
    const bool offers = phase == QLatin1String("available") || phase == QLatin1String("ready")
                        || phase == QLatin1String("failed");
    // Needs the version as well as the phase, because the row shows it. Any of the three phases
    // without a version falls through to the row that looks for one, so a failed check can be
    // repeated.
    if (offers && state.available()) {
        rows << phoneRow(icons::rotateCcw, QStringLiteral("Update now"), {},
                         phoneOpen([] { return Sms::instance().updateInstall(); }, "installing the update"),
                         *state.available());
    } else if (phase != QLatin1String("checking") && phase != QLatin1String("downloading")
               && phase != QLatin1String("installing") && phase != QLatin1String("disabled")) {
        // Phases in which the phone is already at work, and the disabled one, get neither button.
        rows << phoneRow(icons::refreshCw, QStringLiteral("Check for updates"), {},
                         phoneOpen([] { return Sms::instance().updateCheck(false); }, "looking for an update"));
    }
    return {PaneItem::card(QStringLiteral("Updates"), rows, {}, updateLine(state))};
}

// ---- keyboard and developer

SettingsPane keyboardPane(SettingsModel& model)
{
    // The switch is the same whether or not the keyboard is installed; only the note under it
    // changes.
    AppState* state = &model.state();
    const QString codes = QStringLiteral("Offer sign-in codes to Velan Keyboard");
    return {
        PaneItem::card(
            QStringLiteral("Sign-in codes"),
            {PaneItem::toggle(&icons::keyRound, codes,
                              QStringLiteral("When a text arrives with a code, like \"Your code is 482913\", Velan "
                                             "Keyboard shows the code above its keys to tap in. Only the code is "
                                             "handed over, for ten minutes, and only to Velan Keyboard, which is "
                                             "checked by its signature."),
                              state->flag(QStringLiteral("kbd_codes")),
                              [state](bool on) { state->setFlag(QStringLiteral("kbd_codes"), on); })},
            model.keyboardHere
                ? QStringLiteral("Velan Keyboard is on this phone. Its own switch is in its Settings › Row tools.")
                : QStringLiteral("Velan Keyboard isn't on this phone (") + kKeyboardAddress
                      + QStringLiteral("). Nothing is offered to any other app.")),
        PaneItem::card(QStringLiteral("Why"),
                       {phoneRow(icons::info, QStringLiteral("Android keeps codes from keyboards"),
                                 QStringLiteral("A keyboard needs Android's permission to receive texts, which newer "
                                                "versions refuse apps from outside a store, and Android 17 holds code "
                                                "texts back from every app but the default SMS app. This app is the "
                                                "default SMS app, so it has the code at once."))}),
    };
}

DevLogView::DevLogView(SettingsModel* model, QWidget* parent)
    : QWidget(parent), m_model(model), m_column(new QVBoxLayout(this))
{
    m_column->setContentsMargins(0, 0, 0, 0);
    // The theme callback fills both text styles and then sets m_styled, which lets restyle run.
    // show may be called before that and still sets up the lines.
    onLook(this, [this](const verrin::Tokens& t) {
        PageTextOptions quiet;
        quiet.color = t.color(token::ink3);
        m_emptyStyle = pageText(t, t.fontSize(QStringLiteral("sm")), quiet);
        PageTextOptions line;
        line.color = t.color(token::ink2);
        line.mono = true;
        line.height = 1.4;
        m_lineStyle = pageText(t, t.fontSize(QStringLiteral("xs")), line);
        m_gap = px(t.space(1));
        m_styled = true;
        restyle();
    });
    if (model)
        connect(model, &SettingsModel::changed, this, [this] { show(m_model ? m_model->logLines : QStringList()); });
    // The first fill; the later ones come through the signal. A null model leaves just the line
    // for an empty log.
    show(model ? model->logLines : QStringList());
}

DevLogView::~DevLogView() = default;

// Reads the views and not the model, so for an empty log it returns the sentence shown in its
// place.
QStringList DevLogView::shownLines() const
{
    QStringList out;
    for (const verrin::TextView* view : m_views) out << view->text();
    return out;
}

void DevLogView::show(const QStringList& lines)
{
    QStringList wanted;
    // The log has its newest line last, so it is walked backwards: a, b, c is shown as c, b, a.
    // Stopping at the limit drops the oldest lines.
    for (qsizetype i = lines.size() - 1; i >= 0 && wanted.size() < kShownLogLines; --i) wanted << lines[i];
    const bool empty = wanted.isEmpty();
    // The sentence takes the place of a log line, so there is always at least one view; `empty` is
    // noted first, because afterwards the list no longer tells the two cases apart.
    if (empty) wanted << QStringLiteral("Nothing has gone wrong that the app knows of.");
    while (m_views.size() > wanted.size()) delete m_views.takeLast();
    // Existing views are reused and only the difference in number is deleted or added, so a change
    // of the log does not rebuild the whole column. From here on views and lines match one to one.
    while (m_views.size() < wanted.size()) {
        auto* view = new verrin::TextView(QString(), {}, this);
        m_column->addWidget(view);
        m_views << view;
    }
    for (qsizetype i = 0; i < wanted.size(); ++i) m_views[i]->setText(wanted[i]);
    m_empty = empty;
    // Views added above have no style yet, and the switch between sentence and log lines changes
    // the style of the old ones.
    restyle();
}

void DevLogView::restyle()
{
    // Before the first look the styles are empty, and the theme callback calls this again once
    // they are filled.
    if (!m_styled) return;
    for (verrin::TextView* view : m_views) view->setStyle(m_empty ? m_emptyStyle : m_lineStyle);
    m_column->setSpacing(m_empty ? 0 : m_gap);
}

SettingsPane developerPane(QWidget* context, SettingsModel& model)
{
    const QPointer<QWidget> shown = context;
    const QPointer<SettingsModel> held = &model;
    // The copy and share buttons both use the report as it was when the pane was built.
    const QString report = model.logReport;
    const qsizetype count = model.logLines.size();
    PaneItem clear = phoneRow(icons::trash, QStringLiteral("Clear the log"));
    // With nothing in the log the row stays visible but does nothing.
    if (count > 0) clear.onTap = [held, shown] { spawn(devLogClearing(held, shown)); };
    // This view follows the model while the page is open; the count in the card's title is fixed
    // with the pane.
    PaneItem lines = PaneItem::views(QStringLiteral("log"),
                                     [held](QWidget*) { return QList<QWidget*>{new DevLogView(held)}; });
    return {
        PaneItem::card(
            QStringLiteral("Report"),
            {phoneRow(icons::copy, QStringLiteral("Copy the report"), {},
                      [shown, report] { phoneCopy(report, shown, QStringLiteral("Report copied")); }),
             phoneRow(icons::send, QStringLiteral("Share the report"),
                      QStringLiteral("To an email, a note or another app."),
                      phoneOpen([report] { return Sms::instance().shareText(report); }, "sharing the report")),
             clear},
            QStringLiteral("What this phone is, how picture messages stand, and the log below, as text."),
            QStringLiteral("It holds no message's words, and anything that looks like a phone number is "
                           "struck out. It leaves the phone only if you copy or share it.")),
        PaneItem::card(count == 0 ? QStringLiteral("Log")
                                  : QStringLiteral("Log · ") + QString::number(count)
                                        + (count == 1 ? QStringLiteral(" line") : QStringLiteral(" lines"))
                                        + QStringLiteral(", newest first"),
                       {lines}, {},
                       QStringLiteral("Errors, and each picture message: what it was made into, how large, and what "
                                      "the carrier answered. The last 300 lines are kept.")),
    };
}

SettingsPane aboutPane(SettingsModel& model)
{
    const QString installed = model.update.current();
    PaneItem version = PaneItem::row(&icons::velan, QStringLiteral("Version"));
    // The phone names the installed version; the fixed text is shown only while it has named none.
    version.value = installed.isEmpty() ? QStringLiteral("0.7.25") : installed;
    return {PaneItem::card(
                QStringLiteral("Velan Zududaviv"),
                {version,
                 PaneItem::row(&icons::info, QStringLiteral("Texts and picture messages"),
                               QStringLiteral("SMS and MMS through your carrier. RCS and iMessage aren't available to "
                                              "apps other than Google's and Apple's own.")),
                 PaneItem::row(&icons::lock, QStringLiteral("Nothing leaves the phone"),
                               QStringLiteral("No account and no server of ours. The app connects to ") +
                                   updateHost(model.update) +
                                   QStringLiteral(" for its own updates and to nothing else."))},
                {},
                QStringLiteral("Your messages stay in Android's own message store, so they're all still there if you "
                               "switch back to another app.")),
            aboutLicences()};
}

// The keys have to equal those of the settings sections, which find their bodies by them. Panes
// that take a context and the model are registered as they are, and the others through a lambda
// that drops what they don't use. A later call for the same key is meant for the same page, so
// this belongs in the start-up.
void registerPhonePanes()
{
    SettingsPanes::setPane(QStringLiteral("about"), [](QWidget*, SettingsModel& m) { return aboutPane(m); });
    SettingsPanes::setPane(QStringLiteral("receipts"), [](QWidget*, SettingsModel& m) { return receiptsPane(m); });
    SettingsPanes::setPane(QStringLiteral("notifications"), notificationsPane);
    SettingsPanes::setPane(QStringLiteral("number"), [](QWidget*, SettingsModel& m) { return numberPane(m); });
    SettingsPanes::setPane(QStringLiteral("android"), androidPane);
    SettingsPanes::setPane(QStringLiteral("updates"), [](QWidget*, SettingsModel& m) { return updatesPane(m); });
    // A summary is computed from the model it is given, so the list can show the update state
    // without building the page.
    SettingsPanes::setSummary(QStringLiteral("updates"),
                              [](const SettingsModel& m) { return updateSummary(m.update); });
    SettingsPanes::setPane(QStringLiteral("keyboard"), [](QWidget*, SettingsModel& m) { return keyboardPane(m); });
    SettingsPanes::setPane(QStringLiteral("developer"), developerPane);
    SettingsPanes::setPane(QStringLiteral("computers"), computersPane);
    // The network page reads the shared Net object and ignores the model; its summary below uses
    // the same object, so the two agree.
    SettingsPanes::setPane(QStringLiteral("network"),
                           [](QWidget* context, SettingsModel&) { return networkPane(context, Net::instance()); });
    SettingsPanes::setSummary(QStringLiteral("network"),
                              [](const SettingsModel&) { return networkSummary(Net::instance()); });
}

}  // namespace velan
