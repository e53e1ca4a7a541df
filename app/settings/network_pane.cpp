/*
 * Builds the network settings pane from the present state of Net and its Switchboard, and carries
 * out what its rows ask for. The pane is a snapshot: texts and switch positions are read once
 * while the cards are made, and later presses go through guarded pointers back to Net. Work that
 * takes time, such as switching a route, testing a peer or saving a relay address, is spawned as a
 * coroutine, and tests and address changes report their outcome in a toast. The relay address has
 * its own field widget, which saves itself on blur and on submit.
 */
#include "settings/network_pane.h"

#include "components/input.h"
#include "core/net/net_texts.h"
#include "settings/settings_calls.h"
#include "shell/art/icons.h"
#include "shell/ui/common/choice_sheet.h"
#include "shell/ui/common/navigation.h"
#include "shell/ui/common/toast.h"
#include "shell/ui/shell/app_shell.h"
#include "shell/ui/shell/shell_log.h"
#include "shell/ui/shell/shell_screens.h"
#include "shell/ui/shell/shell_state.h"

#include "velan/clock.h"
#include "velan/error.h"
#include "velan/future.h"
#include "velan/log_line.h"

#include <QVBoxLayout>

namespace velan {

namespace network_pane_parts {

const QString kNetworkInvite = QStringLiteral(
    "Join me on Velan Zududaviv: calls and private chats straight between our "
    "phones. Get it at https://zududaviv.net");
// The most log entries the "Lately" card shows.
constexpr int kNetworkLately = 8;

// Falls back to the bare id when there is no switchboard or it has no such carrier, so a log entry
// naming an absent route still reads as something.
QString networkRouteName(const Net& net, const QString& id)
{
    if (Switchboard* board = net.switchboard()) {
        if (Carrier* carrier = board->carrier(id)) return carrier->name();
    }
    return id;
}

const LucideIcon& networkRouteIcon(const QString& id)
{
    if (id == QLatin1String("hub")) return icons::globe;
    if (id == QLatin1String("sms")) return icons::messageSquare;
    if (id == QLatin1String("lan")) return icons::wifi;
    return icons::network;
}

// The order is the rule: being switched off, for this route or the whole network, wins over having
// nobody to reach, and that wins over the carrier's own state. A carrier that is up with an empty
// people list therefore reads "Waiting until there is someone to reach". The switchboard is used
// without a null check, so call this only when there is one.
QString networkRouteStatus(const Net& net, const Carrier& carrier)
{
    if (net.switchboard()->switchedOff().contains(carrier.id()) || !net.on()) return QStringLiteral("Off");
    if (net.people().isEmpty()) return QStringLiteral("Waiting until there is someone to reach");
    switch (carrier.state()) {
    case CarrierState::off: return QStringLiteral("Off");
    case CarrierState::connecting: return QStringLiteral("Connecting…");
    case CarrierState::up: return QStringLiteral("Ready");
    // Leaves the switch so that the carrier's own problem text is used, with a general one where
    // it gives none.
    case CarrierState::down: break;
    }
    return carrier.problem().value_or(QStringLiteral("Not working now"));
}

// An empty name or address counts as missing, which leaves the first eight characters of the id as
// the last resort.
QString networkPeerTitle(const NetPeer& peer)
{
    if (peer.name && !peer.name->isEmpty()) return *peer.name;
    if (peer.address && !peer.address->isEmpty()) return *peer.address;
    return peer.id.left(8);
}

// The peer and route are taken by value and the widget and Net as QPointers, because the coroutine
// goes on after its caller has returned and either object may be destroyed during the wait. A
// given `only` is passed on to the test to name a single route.
QCoro::Task<> networkTesting(QPointer<QWidget> context, QPointer<Net> net, NetPeer peer, std::optional<QString> only)
{
    if (!net) co_return;
    std::pair<Delivery, qint64> outcome;
    try {
        auto testing = net->test(peer, only);
        outcome = co_await std::move(testing);
    } catch (...) {
        toastWhileShown(context, QStringLiteral("Couldn't send it: ") + errorText(std::current_exception()), true);
        co_return;
    }
    // Checked again because the wait may have outlasted either one, and Net is still needed below
    // to name the route.
    if (!context || !net) co_return;
    const Delivery& delivery = outcome.first;
    // No `via` means that no route took the message; the notes then make up the reason, joined
    // with semicolons.
    if (!delivery.via) {
        toastWhileShown(context, QStringLiteral("Couldn't send it: ") + delivery.notes.join(QStringLiteral("; ")),
                        true);
        co_return;
    }
    const QString route = networkRouteName(*net, *delivery.via);
    // An acknowledgement is looked at first, so an acked delivery shows its time in milliseconds
    // whatever `handed` says. Being held at the relay comes next, and what is left counts as sent
    // but not confirmed.
    if (delivery.acked) {
        toastWhileShown(context, QStringLiteral("Reached them by ") + route + QStringLiteral(" in ")
                                     + QString::number(outcome.second) + QStringLiteral(" ms"));
    } else if (delivery.handed == Handed::held) {
        toastWhileShown(context, QStringLiteral("They are away: the relay server is keeping it for them"));
    } else {
        toastWhileShown(context, QStringLiteral("Sent by ") + route
                                     + QStringLiteral(". Their phone shows it under Settings › Network."));
    }
}

// An empty text is handed to Net as it is and stands for the built-in relay, which is why the
// closing toast then says "Using ours" instead of naming an address.
QCoro::Task<> hubSaving(QPointer<QWidget> field, QPointer<Net> net, QString text)
{
    if (!net) co_return;
    try {
        auto setting = net->setHub(text);
        co_await std::move(setting);
    } catch (...) {
        toastWhileShown(field, QStringLiteral("Couldn't use it: ") + errorText(std::current_exception()), true);
        co_return;
    }
    toastWhileShown(field, text.isEmpty() ? QStringLiteral("Using ours") : QStringLiteral("Using ") + text);
}

// Prefers the shell around the widget, which can open the composer itself. Without one it pushes
// the registered compose screen with the same words, and with neither it only logs a warning.
void networkInvite(QWidget* context)
{
    if (AppShellState* shell = AppShell::maybeOf(context)) {
        shell->compose(kNetworkInvite);
        return;
    }
    const auto compose = ShellScreens::current().compose;
    if (!compose) {
        qCWarning(lcShell) << "no screen is registered for a new message so nothing opens";
        return;
    }
    push(context, [compose](QWidget* host) { return compose(host, {}, kNetworkInvite); });
}

}  // namespace network_pane_parts

using namespace network_pane_parts;

// The first thing that keeps the network from working is the whole summary: a set-up problem, then
// being off, then having nobody to reach. Otherwise both counts are shown, so two people and one
// carrier that is up give "2 people · 1 route ready".
QString networkSummary(const Net& net)
{
    if (net.setUpProblem()) return QStringLiteral("Not set up");
    if (!net.on()) return QStringLiteral("Off");
    const qsizetype people = net.people().size();
    if (people == 0) return QStringLiteral("Nobody to reach yet");
    // Stays at zero without a switchboard, which reads as "0 routes ready".
    qsizetype up = 0;
    if (Switchboard* board = net.switchboard()) {
        for (const Carrier* carrier : board->carriers())
            if (carrier->state() == CarrierState::up) ++up;
    }
    return (people == 1 ? QStringLiteral("1 person") : QString::number(people) + QStringLiteral(" people"))
           + QStringLiteral(" · ")
           + (up == 1 ? QStringLiteral("1 route") : QString::number(up) + QStringLiteral(" routes"))
           + QStringLiteral(" ready");
}

// Whole-number division rounds down: 60 seconds gives "1 min ago", 3599 gives "59 min ago" and
// 7199 gives "1 h ago". Hours are the largest unit, so two days read "48 h ago". A time ahead of
// the clock gives a negative age and falls under "just now".
QString networkAge(const QDateTime& at)
{
    const qint64 seconds = (Clock::current().nowMs() - at.toMSecsSinceEpoch()) / 1000;
    if (seconds <= 59) return QStringLiteral("just now");
    if (seconds > 3599) return QString::number(seconds / 3600) + QStringLiteral(" h ago");
    return QString::number(seconds / 60) + QStringLiteral(" min ago");
}

// Returns without waiting for the test, whose result comes later as a toast.
void testNetworkPeer(QWidget* context, Net& net, const NetPeer& peer, std::optional<QString> only)
{
    spawn(networkTesting(context, &net, peer, std::move(only)));
}

SettingsPane networkPane(QWidget* context, Net& net)
{
    // The callbacks below can run long after this function returns, so they hold these QPointers
    // and do nothing once the widget or Net is gone. The raw `board` and carrier pointers serve
    // only while the pane is being built.
    const QPointer<QWidget> shown = context;
    const QPointer<Net> held = &net;
    Switchboard* board = net.switchboard();
    SettingsPane out;
    out << PaneItem::card(
        {},
        {PaneItem::toggle(&icons::network, QStringLiteral("Reach other phones with the app directly"),
                          QStringLiteral("For calls, and for what a text cannot carry."), net.on(),
                          [held](bool on) {
                              if (!held) return;
                              spawn(runLogged([held, on] { return held->setOn(on); }, "switching the network"));
                          })},
        {},
        QStringLiteral("It works with the people encryption is on with: exchanging keys by text is "
                       "what introduces two phones. Nothing is sent anywhere until there is one. "
                       "Everything that crosses is sealed between the two phones."));
    // The switch above and the cards below are still built when set-up failed; this one only adds
    // the reason.
    if (net.setUpProblem()) {
        out << PaneItem::card(QStringLiteral("Not set up"),
                              {PaneItem::row(&icons::circleAlert, QStringLiteral("The routes could not be set up"),
                                             *net.setUpProblem())});
    }
    if (board) {
        QList<PaneItem> routes;
        for (Carrier* carrier : board->carriers()) {
            // Copied out so that the switch's callback names the route by id and holds no pointer
            // to the carrier.
            const QString id = carrier->id();
            // The switch shows the choice for this route alone, while the status line also counts
            // the main switch. With the network off, a route can be switched on here and still
            // read "Off".
            routes << PaneItem::toggle(
                &networkRouteIcon(id), carrier->name(),
                networkRouteStatus(net, *carrier) + QLatin1Char('\n') + carrier->about(),
                !board->switchedOff().contains(id), [held, id](bool on) {
                    if (!held) return;
                    spawn(runLogged([held, id, on] { return held->setRoute(id, on); }, "switching a route"));
                });
        }
        out << PaneItem::card(QStringLiteral("Routes"), routes,
                              QStringLiteral("The ways this phone reaches another, tried from the top. One that fails "
                                             "or gets no answer gives way to the next."),
                              QStringLiteral("A route over the local network and a peer-to-peer one, with no server, "
                                             "are being made: they will be listed here, and the relay server can then "
                                             "be switched off."));
        // The address field appears only while Net has a hub.
        if (net.hub()) {
            out << PaneItem::card(
                QStringLiteral("Relay server"),
                {PaneItem::views(QStringLiteral("hub"),
                                 [held](QWidget*) {
                                     if (!held) return QList<QWidget*>();
                                     return QList<QWidget*>{new HubField(*held)};
                                 })},
                {},
                QStringLiteral("Ours is used where this is empty. It sees which phones talk and when, "
                               "never what they say. Anyone can run their own and put its address "
                               "here; both phones need not use the same one for SMS or the local "
                               "network, only for this route."));
        }
    }
    out << PaneItem::card(QStringLiteral("Invite"),
                          {PaneItem::row(&icons::userPlus, QStringLiteral("Invite someone by text"),
                                         QStringLiteral("Opens a new chat with an invitation written. Choose who, "
                                                        "change the words if you like, and send it as any text."),
                                         [shown] {
                                             if (shown) networkInvite(shown);
                                         })},
                          {},
                          QStringLiteral("Once they have the app and you text each other, it offers to turn "
                                         "encryption on between you. From then they are someone the routes reach."));
    if (!net.people().isEmpty()) {
        QList<PaneItem> people;
        for (const NetPeer& peer : net.people()) {
            // Stays empty without a switchboard. With one, it lists the carriers in the order the
            // switchboard gives them, or reads "By no route now" when it gives none.
            QString by;
            if (board) {
                QStringList names;
                for (Carrier* carrier : board->routes(peer, true, std::nullopt, 0)) names << carrier->name();
                by = QStringLiteral("By ")
                     + (names.isEmpty() ? QStringLiteral("no route now") : names.join(QStringLiteral(", ")));
            }
            // The peer is captured by value, so the row keeps working on its own copy even if
            // Net's list of people changes after the pane was built.
            people << PaneItem::row(&icons::userRound, networkPeerTitle(peer), by, [shown, held, peer] {
                if (!shown || !held) return;
                QList<Choice> choices{{QStringLiteral("Send a test"), &icons::send, [shown, held, peer] {
                                           if (held) testNetworkPeer(shown, *held, peer);
                                       }}};
                // Asked for anew at the press, so the single-route choices follow the carriers
                // that exist then and not those seen when the pane was built. "Send a test" is
                // offered regardless and names no route.
                Switchboard* routes = held->switchboard();
                if (routes && routes->carrier(QStringLiteral("hub")))
                    choices << Choice{QStringLiteral("By the relay server only"), &icons::globe, [shown, held, peer] {
                                          if (held) testNetworkPeer(shown, *held, peer, QStringLiteral("hub"));
                                      }};
                if (routes && routes->carrier(QStringLiteral("sms")))
                    choices << Choice{QStringLiteral("By SMS only (one text on your plan)"), &icons::messageSquare,
                                      [shown, held, peer] {
                                          if (held) testNetworkPeer(shown, *held, peer, QStringLiteral("sms"));
                                      }};
                // Follows the same order as networkPeerTitle but ends in "them", since a piece of
                // an id would read badly in the sheet's title.
                const QString whom = peer.name && !peer.name->isEmpty()         ? *peer.name
                                     : peer.address && !peer.address->isEmpty() ? *peer.address
                                                                                : QStringLiteral("them");
                showChoices(shown, choices, QStringLiteral("Test the way to ") + whom);
            });
        }
        out << PaneItem::card(QStringLiteral("People you can reach"), people,
                              QStringLiteral("Press one to send a test and see which route carries it."));
    }
    if (!net.log().isEmpty()) {
        QList<PaneItem> lately;
        // Takes the entries from the front of the log, or the whole log when it holds fewer than
        // the limit.
        for (const NetEvent& event : net.log().mid(0, kNetworkLately)) {
            const QString route = event.route ? networkRouteName(net, *event.route) + QStringLiteral(" · ") : QString();
            lately << PaneItem::row(&icons::clock, event.text, route + networkAge(event.at));
        }
        out << PaneItem::card(QStringLiteral("Lately"), lately);
    }
    if (const std::optional<QString>& id = net.ownId()) {
        // Shows the first sixteen characters in two groups of eight, so an id beginning
        // 0123456789abcdef reads "01234567 89abcdef".
        out << PaneItem::card(QStringLiteral("This phone"),
                              {PaneItem::row(&icons::keyRound, id->left(8) + QLatin1Char(' ') + id->mid(8, 8))}, {},
                              QStringLiteral("A name made from this phone's encryption key. A relay server and the "
                                             "other phones know this phone by it, and learn no number or name from "
                                             "it."));
    }
    return out;
}

// The field starts empty when the built-in address is in use, and the placeholder shows that
// address instead. An address of the user's own is filled in as text.
HubField::HubField(Net& net, QWidget* parent)
    : QWidget(parent), m_net(&net),
      m_controller(new verrin::VerrinTextController(
          net.hubUrl() == QLatin1String(net::builtInHubUrl) ? QString() : net.hubUrl(), this))
{
    verrin::VerrinInputOptions options;
    options.size = verrin::VerrinFieldSize::md;
    options.type = verrin::VerrinInputType::text;
    options.keyboardType = verrin::TextInputType::url;
    options.controller = m_controller;
    options.placeholder = QString::fromLatin1(net::builtInHubUrl);
    options.semanticLabel = QStringLiteral("Relay server address");
    // Enter and leaving the field both save, so one edit can call save twice; the second call ends
    // early if Net already reports the wanted address.
    options.onBlur = [this] { save(); };
    options.onSubmitted = [this](const QString&) { save(); };
    m_input = new verrin::VerrinInput(std::move(options), this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_input);
}

HubField::~HubField() = default;

// Compares before it validates, so leaving the field unchanged neither sets the relay again nor
// shows a toast.
void HubField::save()
{
    if (!m_net) return;
    const QString text = m_controller->text().trimmed();
    // An empty field stands for the built-in address in the comparison: clearing it while the
    // built-in relay is in use changes nothing, while clearing it after a custom address goes on
    // to the saving step.
    const QString wanted = text.isEmpty() ? QString::fromLatin1(net::builtInHubUrl) : text;
    if (wanted == m_net->hubUrl()) return;
    if (!text.isEmpty() && !text.startsWith(QLatin1String("wss://")) && !text.startsWith(QLatin1String("ws://"))) {
        toastWhileShown(this, QStringLiteral("A relay server's address starts with wss://"), true);
        return;
    }
    // Passes the trimmed text and not `wanted`, because hubSaving tells a return to the built-in
    // relay by the text being empty.
    spawn(hubSaving(this, m_net, text));
}

}  // namespace velan
