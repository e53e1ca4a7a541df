/*
 * Builds the pane of paired computers, the sheet that manages one, and the screen that pairs a new
 * one. The pane's rows are made from the model's data; their actions call Sms, and those that
 * change a computer refresh the model. PairComputerScreen keeps the latest PairingState it got
 * from Sms. step() picks the page from that state and from an unanswered offer, shape() sums up
 * what the page shows, and show() rebuilds it only when that sum differs. Replies come back in
 * coroutines that hold the screen by QPointer and test it before touching it.
 */
#include "settings/computer_screens.h"

#include "components/input.h"
#include "core/sms.h"
#include "settings/kit/pane_view.h"
#include "settings/kit/settings_pick.h"
#include "settings/kit/settings_styles.h"
#include "settings/own_sections.h"
#include "settings/pairing_controls.h"
#include "settings/settings_calls.h"
#include "shell/art/app_icon.h"
#include "shell/art/icons.h"
#include "shell/token_names.h"
#include "shell/ui/common/choice_sheet.h"
#include "shell/ui/common/dates.h"
#include "shell/ui/common/navigation.h"
#include "shell/ui/common/page.h"
#include "shell/ui/common/scope.h"
#include "shell/ui/common/spinner.h"
#include "shell/ui/common/toast.h"
#include "shell/ui/navigator.h"
#include "shell/ui/shell/shell_log.h"
#include "tokens/view/exact_lines.h"

#include "velan/clock.h"
#include "velan/error.h"
#include "velan/future.h"
#include "velan/log_line.h"
#include "velan/method_channel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velan {

namespace computer_screens_parts {

// The phone's refusal in its own words, or `fallback` when it gave none; any other failure's text.
QString computerRefusal(const std::exception_ptr& failure, const QString& fallback)
{
    try {
        // An exception_ptr can't be inspected directly, so it is thrown again here and sorted by
        // type. A ChannelError with an empty message gives the fallback; one with a message gives
        // that message unchanged.
        std::rethrow_exception(failure);
    } catch (const ChannelError& refused) {
        return refused.message().isEmpty() ? fallback : refused.message();
    } catch (...) {
        return errorText(std::current_exception());
    }
}

// True for a ChannelError alone. It may be called inside a catch block: the throw and catch in
// here are nested, and once they end the outer exception is current again, so the caller can still
// rethrow it with a bare throw.
bool computerRefused(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ChannelError&) {
        return true;
    } catch (...) {
        return false;
    }
}

// A state built from no fields. The screen holds it until the first reply arrives, and again()
// goes back to it.
PairingState idlePairing()
{
    return PairingState::from({});
}

// The heading of each pairing step: an icon (or a spinner while busy), a title and a line.
class PairLead : public QWidget {
public:
    PairLead(const LucideIcon& icon, const QString& title, const QString& text, bool busy)
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        // The spinner is given the title as its spoken label, while the plain icon gets none.
        QWidget* mark = busy ? static_cast<QWidget*>(new VelanSpinner(22, title, SpinnerLabel::spoken))
                             : new AppIcon(icon, 22, 2, false);
        row->addWidget(mark, 0, Qt::AlignTop);
        auto* words = new QVBoxLayout();
        words->setContentsMargins(0, 0, 0, 0);
        // Both texts start without a style; theirs is set in the onLook callback below, where the
        // tokens for sizes, colours and spacing are at hand.
        m_title = new verrin::TextView(title, {});
        m_text = new verrin::TextView(text, {});
        words->addWidget(m_title);
        words->addWidget(m_text);
        row->addLayout(words, 1);
        onLook(this, [this, row, words](const verrin::Tokens& t) {
            PageTextOptions heading;
            heading.weight = QStringLiteral("semibold");
            heading.height = 1.25;
            m_title->setStyle(pageText(t, t.fontSize(QStringLiteral("lg")), heading));
            PageTextOptions line;
            line.color = t.color(token::ink2);
            line.height = 1.45;
            m_text->setStyle(pageText(t, t.fontSize(QStringLiteral("sm")), line));
            row->setSpacing(px(t.space(3)));
            words->setSpacing(px(t.space(1)));
        });
        setAccessibleName(title);
    }

private:
    verrin::TextView* m_title;
    verrin::TextView* m_text;
};

// Sets how one paired computer connects. The strings and pointers are taken by value, since the
// sheet that started this may be gone before the phone answers.
QCoro::Task<> computerModeSetting(QString id, QString mode, QPointer<QWidget> context, QPointer<SettingsModel> model)
{
    try {
        auto setting = Sms::instance().setComputerMode(id, mode);
        co_await std::move(setting);
    } catch (...) {
        toastWhileShown(context, QStringLiteral("Couldn't change it: ") + errorText(std::current_exception()), true);
    }
    // Runs after a failure as well, so the pane shows the mode the phone really holds.
    if (model) model->refresh();
}

// Unpairs one computer and then says so. The computer is a copy because its name is still needed
// for the toast, after the refresh may have replaced the model's list.
QCoro::Task<> computerUnpairing(Computer computer, QPointer<QWidget> context, QPointer<SettingsModel> model)
{
    try {
        auto unpairing = Sms::instance().unpairComputer(computer.id());
        co_await std::move(unpairing);
        if (model) {
            // The refresh is awaited before the toast, so the list is up to date by the time the
            // message appears. The model isn't touched after this wait, during which it could be
            // destroyed.
            const Future<void> refreshed = model->refresh();
            co_await refreshed;
        }
    } catch (...) {
        // A failure is only logged, and returning here keeps the "is unpaired" toast from showing.
        logFailed("unpairing a computer");
        co_return;
    }
    toastWhileShown(context, computer.name() + QStringLiteral(" is unpaired"));
}

// Opens the pairing screen without an offer, so it begins at the start step unless the phone
// already has a pairing under way.
QCoro::Task<> computerPairing(QPointer<QWidget> context, QPointer<SettingsModel> model)
{
    const Future<QVariant> closed = push(
        context, [](QWidget* host) -> QWidget* { return new PairComputerScreen(std::nullopt, host); });
    try {
        // Waits until the pushed page is closed. How it was closed doesn't matter: the list of
        // computers is read again in either case, since a pairing may have been made meanwhile.
        co_await closed;
    } catch (...) {
        logFailed("the pairing screen");
    }
    if (model) model->refresh();
}

}  // namespace computer_screens_parts

using namespace computer_screens_parts;

// Shown on the start step when an offered code gives no computer name or reading it fails.
const QString PairComputerScreen::kNotACode = QStringLiteral("That link isn't a Velan Zududaviv pairing code.");

QString ago(const std::optional<QDateTime>& time)
{
    if (!time) return QStringLiteral("never");
    // Whole minutes, rounded down, and a time ahead of this clock counts as zero. So 119 seconds
    // is 1 minute and reads "just now", 125 minutes is 2 hours and reads "2 hours ago", and 1440
    // minutes is 24 hours, past the limit below, and is left to listWhen.
    const qint64 minutes = std::max<qint64>(0, (Clock::current().nowMs() - time->toMSecsSinceEpoch()) / 60000);
    if (minutes < 2) return QStringLiteral("just now");
    if (minutes < 60) return QString::number(minutes) + QStringLiteral(" minutes ago");
    const qint64 hours = minutes / 60;
    if (hours > 23) return listWhen(*time);
    if (hours == 1) return QStringLiteral("an hour ago");
    return QString::number(hours) + QStringLiteral(" hours ago");
}

QString computerLine(const Computer& computer)
{
    // A live connection goes before the last time seen. The test for a missing time comes before
    // the call to ago(), so its "never" doesn't appear in this line.
    if (computer.via() == QStringLiteral("local")) return QStringLiteral("Connected over the local network");
    if (computer.via() == QStringLiteral("relay")) return QStringLiteral("Connected through the relay");
    if (!computer.seen()) return QStringLiteral("Not seen yet");
    return QStringLiteral("Last seen ") + ago(computer.seen());
}

// Opens the sheet for one computer: a choice for each connection mode it can use, then "Unpair".
// The model may be null; the tasks started here then skip the refresh.
void manageComputer(QWidget* context, const Computer& computer, SettingsModel* model)
{
    const QPointer<QWidget> shown = context;
    const QPointer<SettingsModel> held = model;
    QList<Choice> choices;
    for (const ConnectionMode& mode : ConnectionMode::all()) {
        // Without a relay address a computer can be reached only locally, so the other modes are
        // left out. The current mode stays pressable and is marked by a tick.
        if (computer.relay().isEmpty() && mode.id != QLatin1String("local")) continue;
        const QString label = mode.label + (mode.id == computer.mode() ? QStringLiteral("  ✓") : QString());
        const QString id = computer.id();
        const QString modeId = mode.id;
        choices << Choice{label, mode.icon,
                          [id, modeId, shown, held] { spawn(computerModeSetting(id, modeId, shown, held)); }};
    }
    choices << Choice{
        QStringLiteral("Unpair"), &icons::unlink,
        [computer, shown, held] {
            // Unpairing asks a second time, in a sheet of its own, because it deletes the key. The
            // page is tested first since it can close between the two sheets.
            if (!shown) return;
            showChoices(shown,
                        {Choice{QStringLiteral("Unpair"), &icons::unlink,
                                [computer, shown, held] { spawn(computerUnpairing(computer, shown, held)); }, true}},
                        QStringLiteral("Unpair ") + computer.name()
                            + QStringLiteral("? It stops showing this phone's texts, and its key is "
                                             "deleted from this phone."));
        },
        true};
    const QString title = computer.name() + QLatin1Char('\n') + computerLine(computer) + QStringLiteral(" · paired ")
                          + (computer.since() ? listWhen(*computer.since()) : QString());
    showChoices(context, choices, title);
}

// Builds the whole pane from the model as it stands now. The texts are fixed at this point, so a
// later change shows only when the pane is built again.
SettingsPane computersPane(QWidget* context, SettingsModel& model)
{
    const QPointer<QWidget> shown = context;
    const QPointer<SettingsModel> held = &model;
    QList<PaneItem> paired;
    for (const Computer& computer : model.computers) {
        paired << PaneItem::row(&icons::laptop, computer.name(),
                                computerLine(computer) + QStringLiteral(" · ")
                                    + connectionLabel(computer.mode()).toLower(),
                                [shown, computer, held] {
                                    // The computer was copied into the closure, so the row works
                                    // even after a refresh replaces the list. The held model
                                    // converts to null if it is gone, which manageComputer
                                    // accepts.
                                    if (shown) manageComputer(shown, computer, held);
                                });
    }
    paired << PaneItem::row(&icons::qrCode, QStringLiteral("Pair a computer"),
                            QStringLiteral("Scan the code Velan Zududaviv shows on the computer."), [shown, held] {
                                if (shown) spawn(computerPairing(shown, held));
                            });
    SettingsPane out{
        PaneItem::card(QStringLiteral("Paired computers"), paired, {},
                       model.computers.isEmpty()
                           ? QStringLiteral("None yet. Velan Zududaviv on a computer shows this phone's conversations "
                                            "and sends texts through it. The phone stays the only thing that texts.")
                           : QString()),
        PaneItem::card(QStringLiteral("What it is"),
                       {PaneItem::row(&icons::lock, QStringLiteral("Sealed between the two"),
                                      QStringLiteral("Everything the phone and a paired computer say to each other is "
                                                     "sealed with a key only they hold, made when they pair. On the "
                                                     "local network it goes straight from one to the other. A relay "
                                                     "only ever carries the sealed data: it learns that the two are "
                                                     "paired, and nothing they say.")),
                        PaneItem::row(&icons::info, QStringLiteral("What a computer can do"), computerCanDoText())}),
    };
    // The card about staying reachable concerns computers already paired, so with none the pane
    // ends here.
    if (model.computers.isEmpty()) return out;
    QList<PaneItem> reachable{PaneItem::row(
        &icons::bell, QStringLiteral("The \"Paired with…\" notification"),
        QStringLiteral("Android stops an app minutes after the screen goes off unless it shows a notification, and "
                       "won't let the app hide it. It is as quiet as Android allows: one line at the foot of the "
                       "shade, no icon, no sound. Press to turn it off on Android's page; the computer still reaches "
                       "the phone."),
        [] {
            // This action holds neither page nor model: it only asks the phone to open one of its
            // own pages, and runLogged is given the words for the log.
            spawn(
                runLogged([] { return Sms::instance().deskNotificationSettings(); }, "opening the notification page"));
        })};
    // The row is left out when no address is known; several are joined by commas.
    if (!model.phoneAddresses.isEmpty())
        reachable << PaneItem::row(&icons::network, QStringLiteral("This phone's address"),
                                   model.phoneAddresses.join(QStringLiteral(", "))
                                       + QStringLiteral(". Only needed where a network keeps the computer from finding "
                                                        "the phone: it is typed in the computer's Settings."));
    reachable << PaneItem::row(
        &icons::hourglass, QStringLiteral("Battery use"),
        model.unrestrictedBattery
            ? QStringLiteral("Unrestricted: the computer can reach the phone in deep sleep too.")
            : QStringLiteral("Optimised. Set it to Unrestricted on Android's page for the app to be reachable in deep "
                             "sleep too."),
        [] { spawn(runLogged([] { return Sms::instance().openAppInfo(); }, "opening the app's page")); });
    out << PaneItem::card(QStringLiteral("Staying reachable"), reachable, {},
                          QStringLiteral("In deep sleep (still, unplugged, screen off for a long while) Android cuts "
                                         "every app's network. New texts still reach the computer, since Android lets "
                                         "them through. What you type on the computer waits there until the phone "
                                         "wakes, unless battery use is Unrestricted."));
    return out;
}

// ---- the pairing screen

PairComputerScreen::PairComputerScreen(std::optional<QString> offer, QWidget* parent)
    : QWidget(parent), m_offer(std::move(offer)), m_state(idlePairing()), m_timer(new Timer(this)),
      m_paste(new verrin::VerrinTextController(QString(), this))
{
    auto* content = new QWidget();
    m_column = new QVBoxLayout(content);
    // The stretch stays last in the column. show() inserts each step at index 0, above it, which
    // keeps the step at the top of the page.
    m_column->addStretch(1);
    onLook(content, [this](const verrin::Tokens& t) {
        m_column->setSpacing(px(t.space(4)));
        const int edge = px(t.space(4));
        m_column->setContentsMargins(edge, edge, edge, edge);
    });
    auto* page = new VelanPage({QStringLiteral("Pair a computer"), nullptr, settingsScrollArea(content), true});
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(page);

    // Listening starts before the first read, so a change that happens while that read is under
    // way brings another one. The timer reads at a fixed interval too, which covers a change that
    // came without an event.
    m_changes = Sms::instance().pairingChanges().listen([this](const Nothing&) { read(); });
    m_timer->setInterval(kReadEveryMs);
    connect(m_timer, &Timer::timeout, this, &PairComputerScreen::read);
    m_timer->start();
    read();
    if (m_offer) {
        const QPointer<PairComputerScreen> self = this;
        // The pointer and the code are parameters, not captures. A coroutine copies its parameters
        // into its frame, but captures stay in the lambda object, a temporary that is gone once
        // this statement ends, while the task may still be waiting.
        spawn([](QPointer<PairComputerScreen> screen, QString offered) -> QCoro::Task<> {
            std::optional<QString> name;
            try {
                auto naming = Sms::instance().pairingCodeName(offered);
                // A code that can't be read gives an empty name or throws. Both leave the name
                // unset and are handled alike below.
                name = co_await std::move(naming);
            } catch (...) {
                logFailed("reading a pairing offer");
            }
            if (!screen) co_return;
            if (name) {
                screen->m_offerName = *name;
            } else {
                // Marking the offer as handled makes step() return "start" in place of "question",
                // and the start step is the one that shows m_error.
                screen->m_offerHandled = true;
                screen->m_error = kNotACode;
            }
            screen->show();
        }(self, *m_offer));
    }
    // Draws the first step without waiting for a reply: the start step, or "Reading the code" when
    // there is an offer. If a reply has already drawn the same thing, the call changes nothing.
    show();
}

PairComputerScreen::~PairComputerScreen()
{
    // The subscription's callback uses this screen directly, so it is cancelled before anything
    // else.
    m_changes.cancel();
    m_timer->stop();
    // Leaving abandons a pairing under way and clears a finished one on the phone.
    const QString& phase = m_state.phase();
    // Decided by the last state this screen held. In any other phase nothing is sent. The spawned
    // calls don't refer to the screen, so they can finish after it is gone.
    if (phase == QLatin1String("waiting") || phase == QLatin1String("code")) {
        spawn(Sms::instance().cancelPairing());
    } else if (phase == QLatin1String("done") || phase == QLatin1String("failed")) {
        spawn(Sms::instance().pairingShown());
    }
}

// Names the page to show. The phone's phase goes first, so a pairing under way hides an offer's
// question. A phase that isn't listed here falls through to the question while the offer is
// unanswered, and otherwise to the start.
QString PairComputerScreen::step() const
{
    const QString& phase = m_state.phase();
    if (phase == QLatin1String("waiting")) return QStringLiteral("waiting");
    if (phase == QLatin1String("code")) return QStringLiteral("code");
    if (phase == QLatin1String("done") || phase == QLatin1String("failed")) return phase;
    if (m_offer && !m_offerHandled) return QStringLiteral("question");
    return QStringLiteral("start");
}

// Fetches the pairing state and redraws. It is called on each event, on each tick, at construction
// and after confirm(), so it must be cheap to repeat: show() does no rebuilding while the shape is
// unchanged. A failed read keeps the last state.
void PairComputerScreen::read()
{
    spawn([](QPointer<PairComputerScreen> screen) -> QCoro::Task<> {
        try {
            auto reading = Sms::instance().pairing();
            PairingState state = co_await std::move(reading);
            if (!screen) co_return;
            screen->m_state = std::move(state);
            screen->show();
        } catch (...) {
            // The next event or tick reads again.
            logFailed("reading the pairing state");
        }
    }(this));
}

void PairComputerScreen::scan()
{
    spawn([](QPointer<PairComputerScreen> screen) -> QCoro::Task<> {
        try {
            auto scanning = Sms::instance().scanPairingCode();
            const PairingScan scanned = co_await std::move(scanning);
            if (!screen) co_return;
            // Three outcomes: a refused camera explains itself on the start step, a scanned text
            // goes to begin(), and a result with neither leaves the screen as it was.
            if (scanned.denied) {
                screen->m_error = QStringLiteral("The camera was refused. Paste the code instead, or allow the camera "
                                                 "on Android's page for the app.");
                screen->show();
            } else if (scanned.text) {
                screen->begin(*scanned.text);
            }
        } catch (...) {
            logFailed("scanning a pairing code");
        }
    }(this));
}

void PairComputerScreen::paste()
{
    const QString text = QGuiApplication::clipboard()->text().trimmed();
    // Only text that starts like a pairing code is used at once. The first prefix must match in
    // case, the second in any case. Anything else in the clipboard is ignored, and the field opens
    // for typing the code.
    if (text.startsWith(QLatin1String("VELANPAIR1:")) || text.toLower().startsWith(QLatin1String("velanmsg://pair/"))) {
        m_paste->setText(text);
        begin(text);
        return;
    }
    m_pasteShown = true;
    show();
}

// The one way into a pairing for scanned, pasted, typed and offered codes. Success takes over the
// returned state and clears an old error; failure keeps the state and sets the error. Both end in
// show().
void PairComputerScreen::begin(const QString& text)
{
    spawn([](QPointer<PairComputerScreen> screen, QString code) -> QCoro::Task<> {
        try {
            auto beginning = Sms::instance().beginPairing(code);
            PairingState state = co_await std::move(beginning);
            if (!screen) co_return;
            screen->m_state = std::move(state);
            screen->m_error.reset();
        } catch (...) {
            if (!screen) co_return;
            screen->m_error = computerRefusal(std::current_exception(), QStringLiteral("That code could not be used."));
        }
        screen->show();
    }(this, text.trimmed()));
}

// Changes how the new pair will connect. In the waiting and code steps the returned mode is
// normally put into the existing ConnectionChoice, without rebuilding the step.
void PairComputerScreen::mode(const QString& mode)
{
    spawn([](QPointer<PairComputerScreen> screen, QString wanted) -> QCoro::Task<> {
        try {
            auto setting = Sms::instance().setPairingMode(wanted);
            PairingState state = co_await std::move(setting);
            if (!screen) co_return;
            screen->m_state = std::move(state);
            screen->show();
        } catch (...) {
            // Only the phone's refusal is told; anything else ends the task as it came.
            if (!computerRefused(std::current_exception())) throw;
            if (screen)
                toastWhileShown(QPointer<QWidget>(screen.data()),
                                computerRefusal(std::current_exception(), QStringLiteral("Couldn't change it")), true);
        }
    }(this, mode));
}

// Runs a call and then a follow-up on the screen. The follow-up is skipped if the call throws,
// which is logged, or if the screen has closed by then. The pointer in what is kept across the
// wait without a copy of its text, so pass a string literal.
void PairComputerScreen::after(std::function<QCoro::Task<>()> call, const char* what,
                               std::function<void(PairComputerScreen&)> then)
{
    spawn([](QPointer<PairComputerScreen> screen, std::function<QCoro::Task<>()> asked, const char* doing,
             std::function<void(PairComputerScreen&)> next) -> QCoro::Task<> {
        try {
            // The function object is a parameter and so lives in this coroutine's frame until the
            // call it made has finished.
            auto asking = asked();
            co_await std::move(asking);
        } catch (...) {
            logFailed(doing);
            co_return;
        }
        if (screen) next(*screen);
    }(this, std::move(call), what, std::move(then)));
}

namespace computer_screens_parts {

// "Try again": the result was seen, then the pairing service is made ready for another.
QCoro::Task<> pairingShownThenCancelled()
{
    // If this throws, the second call isn't made; after() logs it and the failed step stays, so
    // "Try again" can be pressed once more.
    auto shown = Sms::instance().pairingShown();
    co_await std::move(shown);
    auto cancelling = Sms::instance().cancelPairing();
    co_await std::move(cancelling);
}

}  // namespace computer_screens_parts

void PairComputerScreen::confirm()
{
    // The answer isn't assumed: after confirming, the state is read again, and it decides whether
    // the screen waits for the computer or is done.
    after([] { return Sms::instance().confirmPairing(); }, "confirming the digits",
          [](PairComputerScreen& screen) { screen.read(); });
}

void PairComputerScreen::noMatch()
{
    after([] { return Sms::instance().cancelPairing(); }, "cancelling the pairing",
          [](PairComputerScreen& screen) {
              // The failed state is made here from two fields so that it can tell the reason. It
              // appears only once the cancelling has succeeded.
              screen.m_state = PairingState::from(
                  {{"phase", "failed"},
                   {"error", QStringLiteral("The digits were different, so nothing was paired. Show a new code on the "
                                            "computer and scan it again.")}});
              screen.show();
          });
}

void PairComputerScreen::again()
{
    after(pairingShownThenCancelled, "starting the pairing again", [](PairComputerScreen& screen) {
        screen.m_state = idlePairing();
        screen.m_error.reset();
        screen.show();
    });
}

void PairComputerScreen::close()
{
    // Without a navigator above this screen nothing happens.
    if (Navigator* navigator = Navigator::maybeOf(this)) navigator->maybePop();
}

// A key for everything the current step draws, except the mode and relay that show() updates in
// place. A value newly drawn in a step has to be added here, or the step won't change with it. The
// relay is part of the waiting step's key because its text names the host, and the mode part of
// the done step's for the same reason.
QString PairComputerScreen::shape() const
{
    const QString s = step();
    QStringList parts{s, m_state.name()};
    if (s == QLatin1String("start")) parts << QString::number(m_pasteShown) << m_error.value_or(QString());
    if (s == QLatin1String("question")) parts << m_offerName.value_or(QStringLiteral("\x01"));
    if (s == QLatin1String("waiting")) parts << m_state.offered() << m_state.relay();
    if (s == QLatin1String("code")) parts << m_state.code().value_or(QString()) << QString::number(m_state.mine());
    if (s == QLatin1String("done")) parts << m_state.mode();
    if (s == QLatin1String("failed")) parts << m_state.error().value_or(QString());
    return parts.join(QChar(0x1f));
}

// Brings the page in line with the state. The name hides QWidget::show, so a call inside this
// class redraws the step and doesn't make the widget visible.
void PairComputerScreen::show()
{
    // A step is replaced only when what it shows changes; the mode and relay follow in place.
    const QString wanted = shape();
    if (m_step && wanted == m_shape) {
        // Only the waiting and code steps have a choice. Updating it in place keeps the step's
        // widgets from being replaced under the user's finger at every tick.
        if (m_choice) {
            m_choice->setMode(m_state.mode());
            m_choice->setRelay(m_state.relay());
        }
        return;
    }
    if (m_step) {
        m_column->removeWidget(m_step);
        // The old step may hold the button whose press led here, as when paste() opens the field,
        // so it is deleted later, from the event loop, and not at once.
        m_step->deleteLater();
    }
    m_shape = wanted;
    // The choice belonged to the old step. Steps without one must leave this null, or the next
    // call would reach into a deleted widget.
    m_choice = nullptr;
    m_step = new QWidget();
    auto* items = new QVBoxLayout(m_step);
    items->setContentsMargins(0, 0, 0, 0);
    onLook(m_step, [items](const verrin::Tokens& t) { items->setSpacing(px(t.space(4))); });
    const QString name = m_state.name();
    const auto button = [items](const QString& label, const LucideIcon& icon, std::function<void()> run,
                                bool secondary) {
        items->addWidget(new PairButton(label, icon, std::move(run), secondary));
    };
    const auto choice = [this, items] {
        m_choice = new ConnectionChoice(
            m_state.mode(), [this](const QString& picked) { mode(picked); }, m_state.relay(),
            QStringLiteral("From then on, connect by"));
        items->addWidget(m_choice);
    };
    const QString s = step();
    if (s == QLatin1String("start")) {
        items->addWidget(
            new PairLead(icons::laptop, QStringLiteral("Your texts on your computer"),
                         QStringLiteral("Open Velan Zududaviv on the computer. It shows a code to scan. The "
                                        "phone stays the only thing that sends and receives; the computer "
                                        "shows your conversations and sends through it, sealed between "
                                        "the two."),
                         false));
        button(
            QStringLiteral("Scan the code"), icons::qrCode, [this] { scan(); }, false);
        button(
            QStringLiteral("Paste the code instead"), icons::clipboardPaste, [this] { paste(); }, true);
        // The controller belongs to the screen and not to the step, so text already typed survives
        // when the step is rebuilt, for example to show an error.
        if (m_pasteShown) {
            verrin::VerrinInputOptions field;
            field.controller = m_paste;
            field.capitalization = verrin::TextCapitalization::none;
            field.placeholder = QStringLiteral("VELANPAIR1:…");
            field.semanticLabel = QStringLiteral("The pairing code");
            field.onSubmitted = [this](const QString&) { begin(m_paste->text()); };
            items->addWidget(new verrin::VerrinInput(std::move(field)));
            button(
                QStringLiteral("Pair with this code"), icons::link, [this] { begin(m_paste->text()); }, true);
        }
        if (m_error)
            items->addWidget(new SettingsCallout(new AppIcon(icons::triangleAlert, 18, 2, true),
                                                 new verrin::TextView(*m_error, {})));
    } else if (s == QLatin1String("question")) {
        // Until the name is known there is only the spinner and no button, so an offer can't be
        // accepted before the user sees whose it is.
        if (!m_offerName) {
            items->addWidget(
                new PairLead(icons::laptop, QStringLiteral("Reading the code"), QStringLiteral("A moment."), true));
        } else {
            const QString offered = *m_offerName;
            items->addWidget(new PairLead(
                icons::laptop, QStringLiteral("Pair with ") + offered + QLatin1Char('?'),
                QStringLiteral("It will show this phone's conversations and send texts through this phone. Go on only "
                               "if you are setting up Velan Zududaviv on your own computer right now, and it is "
                               "showing this code. You will compare six digits with it before anything is shared."),
                false));
            button(
                QStringLiteral("Pair with ") + offered, icons::link,
                [this] {
                    // Set before begin(), because a refused code leaves the phase as it was:
                    // step() must then go to the start, where the error is shown, and not ask the
                    // same question again.
                    m_offerHandled = true;
                    begin(*m_offer);
                },
                false);
            button(
                QStringLiteral("Not now"), icons::x, [this] { close(); }, true);
        }
    } else if (s == QLatin1String("waiting")) {
        const QString& offered = m_state.offered();
        // "local" and "relay" each name one way; any other value is told as both, the local
        // network first.
        const QString text = offered == QLatin1String("local") ? QStringLiteral(
                                 "It is being looked for on this network. Keep the phone and the computer on the same "
                                 "Wi-Fi.")
                             : offered == QLatin1String("relay")
                                 ? QStringLiteral("It is being reached through the relay (")
                                       + relayHost(m_state.relay()) + QStringLiteral(").")
                                 : QStringLiteral("On this network first, then through the relay (")
                                       + relayHost(m_state.relay()) + QStringLiteral(").");
        items->addWidget(new PairLead(icons::laptop, QStringLiteral("Looking for ") + name, text, true));
        choice();
        button(
            QStringLiteral("Cancel"), icons::x,
            [this] {
                // The page closes only after the cancelling has succeeded; if it fails, that is
                // logged and the waiting step stays.
                after([] { return Sms::instance().cancelPairing(); }, "cancelling the pairing",
                      [](PairComputerScreen& screen) { screen.close(); });
            },
            true);
    } else if (s == QLatin1String("code")) {
        items->addWidget(new PairLead(icons::shieldCheck,
                                      QStringLiteral("Does ") + name + QStringLiteral(" show the same six digits?"),
                                      QStringLiteral("They are made from the key the two just agreed on. The same on "
                                                     "both means nobody is in the middle."),
                                      false));
        items->addWidget(new PairingCode(m_state.code().value_or(QString())));
        choice();
        // Once this side has confirmed, "They match" gives way to a waiting line, so it can't be
        // pressed twice. "They don't match" stays available until the computer has answered too.
        if (m_state.mine()) {
            items->addWidget(new PairLead(icons::hourglass, QStringLiteral("Now say so on the computer"),
                                          QStringLiteral("Press \"They match\" there too."), true));
        } else {
            button(
                QStringLiteral("They match"), icons::check, [this] { confirm(); }, false);
        }
        button(
            QStringLiteral("They don't match"), icons::x, [this] { noMatch(); }, true);
    } else if (s == QLatin1String("done")) {
        items->addWidget(new PairLead(
            icons::circleCheck, QStringLiteral("Paired with ") + name,
            QStringLiteral("Your conversations are on it now, by ") + connectionLabel(m_state.mode()).toLower()
                + QStringLiteral(". A quiet notification stays while a computer is paired, so "
                                 "Android keeps the phone reachable."),
            false));
        button(
            QStringLiteral("Done"), icons::check, [this] { close(); }, false);
    } else {
        // Only "failed" is left here, since step() returns no other name than those tested above.
        items->addWidget(new PairLead(icons::triangleAlert, QStringLiteral("Not paired"),
                                      m_state.error().value_or(QStringLiteral("Something went wrong.")), false));
        button(
            QStringLiteral("Try again"), icons::rotateCcw, [this] { again(); }, false);
    }
    m_column->insertWidget(0, m_step);
}

}  // namespace velan
