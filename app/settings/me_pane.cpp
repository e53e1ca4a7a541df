/*
 * Turns the state of Me, the user's own number and accounts, into the "me" and "friends-joining"
 * panes and their one-line summaries. registerMePanes hands the builders to SettingsPanes; each
 * build reads Me afresh and returns rows whose taps open screens, show choice sheets or spawn the
 * coroutines at the top. Those change Me and then report in a toast. Both panes begin with a
 * MeWake item, which starts the directory work once the page is on screen. Callbacks hold the page
 * and Me through QPointer, since either may be gone by the time of a tap or an answer.
 */
#include "settings/me_pane.h"

#include "core/core_log.h"
#include "core/friends/buddies.h"
#include "core/sms.h"
#include "settings/account_screens.h"
#include "settings/kit/settings_panes.h"
#include "settings/kit/settings_pick.h"
#include "settings/me_routes.h"
#include "settings/network_mark.h"
#include "shell/art/app_icon.h"
#include "shell/art/icons.h"
#include "shell/ui/common/choice_sheet.h"
#include "shell/ui/common/scope.h"
#include "tokens/view/exact_lines.h"
#include "velan/error.h"
#include "velan/future.h"
#include "velan/log_line.h"

#include <QMetaObject>
#include <algorithm>

namespace velan {

namespace me_pane_parts {

// The parameters are taken by value so that they live in the coroutine's frame: the row or sheet
// that started it may be gone when it resumes. Me is checked before the wait and not touched after
// it. If the awaited call throws, the toast is skipped.
QCoro::Task<> meUnlinkNumber(QPointer<QWidget> context, QPointer<Me> me)
{
    if (!me) co_return;
    auto unlinking = me->unlink(QStringLiteral("phone"));
    co_await std::move(unlinking);
    accountToast(context, QStringLiteral("Number no longer verified"));
}

// The id and label are copies for the same reason, as the label is needed after the wait, when the
// callback's Network may no longer exist.
QCoro::Task<> meUnlinkNetwork(QPointer<QWidget> context, QPointer<Me> me, QString id, QString label)
{
    if (!me) co_return;
    auto unlinking = me->unlink(id);
    co_await std::move(unlinking);
    accountToast(context, label + QStringLiteral(" unlinked"));
}

QCoro::Task<> meSignIn(QPointer<QWidget> context, QPointer<Me> me, QString id, QString label)
{
    if (!me) co_return;
    // Two results are kept apart: `failure` holds the words of an error from either step, while
    // `opened` stays false when the address came but nothing would open it. Exactly one of the
    // three toasts follows.
    std::optional<QString> failure;
    bool opened = false;
    try {
        auto asking = me->signInAddress(id);
        const QString address = co_await std::move(asking);
        auto opening = Sms::instance().openLink(address);
        opened = co_await std::move(opening);
    } catch (...) {
        failure = Me::words(std::current_exception());
    }
    if (failure) accountToast(context, *failure, true);
    else if (opened)
        accountToast(context, QStringLiteral("Sign in with ") + label +
                                  QStringLiteral(" in your browser. This page updates when it's done."));
    else accountToast(context, QStringLiteral("No browser could be opened."), true);
}

QCoro::Task<> meForget(QPointer<QWidget> context, QPointer<Me> me)
{
    if (!me) co_return;
    // An error is logged and changes only the wording. The message relies on forgetEverything
    // clearing this phone before it can throw; an earlier throw there would make the text untrue.
    bool failed = false;
    try {
        auto forgetting = me->forgetEverything();
        co_await std::move(forgetting);
    } catch (...) {
        logLine(lcFriendNet(), QtDebugMsg,
                QStringLiteral("the directory was not told to forget: ") + errorText(std::current_exception()));
        failed = true;
    }
    if (failed)
        accountToast(context, QStringLiteral("Cleared on this phone. The relay server will be told when it next answers."),
                     true);
    else accountToast(context, QStringLiteral("Removed"));
}

QCoro::Task<> meListed(QPointer<Me> me, bool on)
{
    if (!me) co_return;
    auto setting = me->setListed(on);
    co_await std::move(setting);
}

// Starts the directory work after its first frame; may mark the joined seen as it goes.
class MeWake : public QWidget {
public:
    MeWake(MeFacts facts, bool markSeen) : m_facts(std::move(facts)), m_markSeen(markSeen)
    {
        // It takes no room: the widget exists only for its lifetime, which marks when the page is
        // shown and when it goes.
        setFixedSize(0, 0);
        afterFrame(this, [this]() { wakeNow(); });
    }
    ~MeWake() override
    {
        // Marking happens at the end, so new entries still count as unseen while the page is open.
        // The call is queued so that whatever markSeen sets off does not run inside a widget's
        // destruction, and the guarded pointer covers Me ending before the queue is reached.
        if (!m_markSeen || !m_facts.me) return;
        QPointer<Me> me = m_facts.me;
        QMetaObject::invokeMethod(
            me.data(), [me]() { if (me) me->markSeen(); }, Qt::QueuedConnection);
    }

private:
    void wakeNow()
    {
        Me* me = m_facts.me.data();
        if (!me) return;
        // The phone does the directory work itself. Any other device follows the phone, and is
        // given the function that carries each question there through Sms.
        if (m_facts.phone) {
            me->wake();
            return;
        }
        spawn(me->followPhone([](QVariantMap what) { return Sms::instance().me(std::move(what)); }));
    }

    MeFacts m_facts;
    bool m_markSeen;
};

QString meCallout(const Me& me, bool phone)
{
    // An empty result means no callout: on the phone that is the normal, ready state. Elsewhere a
    // ready Me still gets a text, because linking has to be done on the phone.
    if (phone) {
        if (me.ready()) return {};
        return me.reachable() ? QStringLiteral("Asking the relay server…")
                              : QStringLiteral("Linking an account needs the relay server, which isn't connected "
                                               "right now (Settings › Network).");
    }
    if (me.ready())
        return QStringLiteral(
            "Accounts are linked on your phone. Your number can be verified from here: the code is texted to your "
            "phone.");
    // A known problem is shown in its own words; the waiting text stands only while there is none.
    return me.problem().value_or(QStringLiteral("Asking your phone…"));
}

PaneItem meCalloutItem(const QString& text)
{
    // The text is part of the shape because a page keeps views whose shape is unchanged. With a
    // fixed shape, "Asking the relay server…" would stay up after the state had moved on.
    return PaneItem::views(QStringLiteral("callout ") + text, [text](QWidget*) {
        return QList<QWidget*>{new SettingsCallout(new AppIcon(icons::info, 18, 2, true), new verrin::TextView(text, {}))};
    });
}

QString mePlural(qsizetype n, const char* one, const char* many)
{
    // Only 1 takes the singular: 0 gives "0 friends", 1 gives "1 friend". The words are read as
    // Latin-1, so other characters would come out wrong.
    return QString::number(n) + QLatin1Char(' ') + QString::fromLatin1(n == 1 ? one : many);
}

// A sheet of the choices for a handle: its profile when it has one, copying it, and `danger`.
void meHandleSheet(QWidget* context, const Network& network, const QString& handle, const QString& title,
                   const QString& openLabel, Choice danger)
{
    QList<Choice> choices;
    // Without a profile address the sheet starts at "Copy handle". The address is copied out
    // because `url` ends with this block while the choice waits for a tap.
    if (const std::optional<QString> url = network.profile(handle)) {
        const QString address = *url;
        choices << Choice{openLabel, &icons::externalLink, [address]() { accountOpen(address); }};
    }
    QPointer<QWidget> at(context);
    choices << Choice{QStringLiteral("Copy handle"), &icons::copy,
                      [at, handle]() { accountCopy(at, handle, QStringLiteral("Copied")); }};
    // The destructive choice goes last, after the harmless ones.
    choices << std::move(danger);
    showChoices(context, choices, title);
}

}  // namespace me_pane_parts

using namespace me_pane_parts;

QString meSummary(const Me& me)
{
    QStringList parts;
    if (me.number()) parts << QStringLiteral("Number verified");
    const QMap<QString, QString> accounts = me.accounts();
    // Walking networks() gives the names a fixed order, whatever the map's own. A verified number
    // and one linked account read "Number verified, " and the network's label; an account whose id
    // is not among the networks is not named.
    for (const Network& network : networks()) {
        if (accounts.contains(network.id)) parts << network.label;
    }
    return parts.isEmpty() ? QStringLiteral("Link your accounts") : parts.join(QStringLiteral(", "));
}

QString friendsSummary(const Me& me)
{
    // News comes first: with 2 unseen the text is "2 new", whatever else is true. With none
    // unseen, 5 watched and 2 joined it is "Watching for 5 · 2 here", and the second half is
    // dropped when nobody has joined.
    if (const int unseen = me.unseen(); unseen > 0) return QString::number(unseen) + QStringLiteral(" new");
    if (me.watched().isEmpty()) return QStringLiteral("Hear when people you know join");
    QString out = QStringLiteral("Watching for ") + QString::number(me.watched().size());
    if (!me.joined().isEmpty()) out += QStringLiteral(" · ") + QString::number(me.joined().size()) + QStringLiteral(" here");
    return out;
}

PaneItem meWake(const MeFacts& facts, bool markSeen)
{
    // Both shapes are constants, so a page keeps its MeWake through every refresh. The work is
    // then started once per visit, and the joined are marked seen when the page goes, not each
    // time the pane is rebuilt.
    return PaneItem::views(markSeen ? QStringLiteral("wake, then mark seen") : QStringLiteral("wake"),
                           [facts, markSeen](QWidget*) { return QList<QWidget*>{new MeWake(facts, markSeen)}; });
}

PaneItem meNumberRow(QWidget* context, const std::optional<QString>& ownNumber, const MeFacts& facts)
{
    // The raw pointer is only for reading while the row is built; the callbacks take the guarded
    // `held`.
    Me* me = facts.me.data();
    const QPointer<QWidget> at(context);
    const QPointer<Me> held(me);
    PaneItem row = PaneItem::row(&icons::phone, QStringLiteral("Number"));
    // A verified number wins over the one the phone reports, even if they differ, and its row
    // returns before any of the unverified cases.
    if (me && me->number()) {
        const QString number = *me->number();
        row.text = QStringLiteral("Verified");
        row.value = showNumber(number);
        row.onTap = [at, held, number]() {
            if (!at) return;
            showChoices(at,
                        {Choice{QStringLiteral("Copy number"), &icons::copy,
                                [at, number]() { accountCopy(at, number, QStringLiteral("Copied")); }},
                         Choice{QStringLiteral("Remove verification"), &icons::unlink,
                                [at, held]() { spawn(meUnlinkNumber(at, held)); }, true}},
                        showNumber(number) + QStringLiteral(" is verified: a code texted to it reached this phone."));
        };
        return row;
    }
    row.text = QStringLiteral("Not verified");
    // A number that was never fetched and one that came back empty are treated alike, as "Not
    // known".
    const QString own = ownNumber.value_or(QString());
    if (own.isEmpty()) {
        row.value = QStringLiteral("Not known");
    } else {
        const QString tidy = tidyNumber(own);
        // Formatting is used only when the tidied number passes numberFits; otherwise the text is
        // shown just as it was reported, so nothing is lost from it.
        row.value = numberFits(tidy) ? showNumber(tidy) : own;
    }
    // Verifying needs a ready Me on the phone and the computer alike. Until then the row shows the
    // number but cannot be tapped.
    if (me && me->ready()) {
        const MeFacts kept = facts;
        row.onTap = [at, kept, ownNumber]() {
            if (at) openNumberScreen(at, kept, ownNumber);
        };
    } else {
        row.disabled = true;
    }
    return row;
}

PaneItem meLinkRow(QWidget* context, const Network& network, const MeFacts& facts)
{
    Me* me = facts.me.data();
    const QPointer<QWidget> at(context);
    const QPointer<Me> held(me);
    PaneItem row = PaneItem::row(nullptr, network.label);
    row.iconView = [network]() -> QWidget* { return new NetworkMark(network); };
    // With no Me, or no entry for this network, the handle is empty and the row falls through to
    // the unlinked cases.
    const QString handle = me ? me->links().value(network.id) : QString();
    // Checked before everything else, so a linked account can be opened, copied or unlinked even
    // if its network is marked as coming soon or Me is not ready.
    if (!handle.isEmpty()) {
        row.value = QLatin1Char('@') + handle;
        row.onTap = [at, held, network, handle]() {
            if (!at) return;
            meHandleSheet(at, network, handle, QLatin1Char('@') + handle + QStringLiteral(" on ") + network.label,
                          QStringLiteral("Open profile"),
                          Choice{QStringLiteral("Unlink"), &icons::unlink,
                                 [at, held, network]() { spawn(meUnlinkNetwork(at, held, network.id, network.label)); },
                                 true});
        };
        return row;
    }
    if (network.comingSoon) {
        row.text = QStringLiteral("Coming soon");
        row.disabled = true;
        return row;
    }
    if (facts.phone && me && me->ready()) {
        // A network that signs in needs the relay server to list "signin" for it. An id missing
        // from ways() gives an empty string, which also counts as not set up.
        if (network.signIn && me->ways().value(network.id) != QLatin1String("signin")) {
            row.text = QStringLiteral("Signing in with ") + network.label +
                       QStringLiteral(" isn't set up on the relay server yet.");
            row.disabled = true;
        } else if (network.signIn) {
            row.text = QStringLiteral("Sign in with ") + network.label + QStringLiteral(" to link it");
            row.onTap = [at, held, network]() { spawn(meSignIn(at, held, network.id, network.label)); };
        } else {
            // What remains are networks without sign-in, where the proof is a code placed in the
            // profile.
            row.text = QStringLiteral("Link with a code in your profile");
            const MeFacts kept = facts;
            row.onTap = [at, kept, network]() {
                if (at) openProofScreen(at, kept, network);
            };
        }
        return row;
    }
    // Reached on a computer, without a Me, or before Me is ready: the network is listed but cannot
    // be linked from here.
    row.text = QStringLiteral("Not linked");
    row.disabled = true;
    return row;
}

SettingsPane mePane(QWidget* context, SettingsModel& model, const MeFacts& facts)
{
    // The wake item comes before the check for Me, so a pane without one still has this single
    // item and no cards.
    SettingsPane out{meWake(facts, false)};
    Me* me = facts.me.data();
    if (!me) return out;
    const QPointer<QWidget> at(context);
    // The profile card is for the phone only; a computer's pane goes straight to "You".
    if (facts.phone) {
        const std::optional<QString> username = me->username();
        PaneItem name = PaneItem::row(
            &icons::atSign, username ? QLatin1Char('@') + *username : QStringLiteral("Choose a username"),
            !username                        ? QStringLiteral("So friends can find and add you")
            : !me->displayName().isEmpty() ? me->displayName()
                                             : QStringLiteral("Add your name and a line about you"),
            [at]() {
                if (at) openProfileScreen(at);
            });
        // Open requests take precedence over the count of friends: 2 requests and 5 friends read
        // "2 asked you", and the 5 appears once the requests are gone.
        const qsizetype asked = Buddies::instance().requests().size();
        const qsizetype friends = Buddies::instance().friends().size();
        PaneItem buddies = PaneItem::row(
            &icons::users, QStringLiteral("Friends"),
            asked > 0     ? QString::number(asked) + QStringLiteral(" asked you")
            : friends > 0 ? mePlural(friends, "friend", "friends")
                          : QStringLiteral("Add friends by username"),
            [at]() {
                if (at) openBuddiesScreen(at);
            });
        out << PaneItem::card(QStringLiteral("Profile"), {name, buddies});
    }
    PaneItem key = PaneItem::row(&icons::keyRound, QStringLiteral("Encryption key"));
    // A key not yet fetched and an empty one both show the placeholder.
    key.value = model.e2eMine && !model.e2eMine->isEmpty() ? *model.e2eMine : QStringLiteral("Made when first used");
    out << PaneItem::card(QStringLiteral("You"), {meNumberRow(context, model.ownNumber, facts), key});

    if (const QString callout = meCallout(*me, facts.phone); !callout.isEmpty()) out << meCalloutItem(callout);

    QList<PaneItem> links;
    for (const Network& network : networks()) links << meLinkRow(context, network, facts);
    out << PaneItem::card(QStringLiteral("Linked accounts"), links,
                          QStringLiteral("Show that an account is yours. Friends who asked to hear about that account "
                                         "are then told you're on Velan Zududaviv, if you turn that on below."));

    // The count only picks the words: 1 gives "your account", 3 gives "one of your accounts". With
    // 0 the row asks for a link first but is not disabled for it.
    const qsizetype accounts = me->accounts().size();
    const QPointer<Me> held(me);
    PaneItem found = PaneItem::toggle(
        &icons::megaphone, QStringLiteral("Tell friends I'm here"),
        accounts == 0 ? QStringLiteral("Link an account first.")
                      : QStringLiteral("People watching for ") +
                            (accounts == 1 ? QStringLiteral("your account") : QStringLiteral("one of your accounts")) +
                            QStringLiteral(" hear that you joined."),
        me->listed(), [held](bool on) { spawn(meListed(held, on)); });
    // On the phone the switch stays usable before Me is ready; elsewhere it waits for that.
    found.disabled = !facts.phone && !me->ready();
    out << PaneItem::card(
        QStringLiteral("Being found"), {found}, {},
        QStringLiteral("Off, nobody is told anything. On, someone who already knows one of your linked handles, and "
                       "asked to hear about it, is told that it is on Velan Zududaviv. They are not given your "
                       "number, your name or your other accounts, and nobody is told about your number, verified or "
                       "not. The relay server keeps a scrambled form of each linked handle, never the handle itself."));

    // One watched handle, one link or the switch being on is enough to offer the removal, provided
    // Me is ready.
    const bool nothing = me->links().isEmpty() && me->watched().isEmpty() && !me->listed();
    PaneItem remove = PaneItem::row(
        &icons::trash, QStringLiteral("Remove everything about me"),
        QStringLiteral("Unlinks every account and your number, and clears the people you watch for, on this phone and "
                       "on the relay server."),
        [at, held]() {
            if (!at) return;
            // The tap only asks; the erasing starts from the choice inside the sheet.
            showChoices(at,
                        {Choice{QStringLiteral("Remove everything"), &icons::trash,
                                [at, held]() { spawn(meForget(at, held)); }, true}},
                        QStringLiteral("Unlink every account and clear your watch list? Friends will no longer be "
                                       "told you're here."));
        });
    remove.disabled = !me->ready() || nothing;
    out << PaneItem::card(QStringLiteral("Your data"), {remove});
    return out;
}

SettingsPane friendsPane(QWidget* context, SettingsModel&, const MeFacts& facts)
{
    // Unlike the other pane this one asks for marking as seen, since this is where the joined are
    // listed.
    SettingsPane out{meWake(facts, true)};
    Me* me = facts.me.data();
    if (!me) return out;
    const QPointer<QWidget> at(context);

    QList<PaneItem> joined;
    for (const Joined& entry : me->joined()) joined << joinedRow(context, entry, facts);
    // A placeholder row keeps the card from standing empty.
    if (joined.isEmpty())
        joined << PaneItem::row(nullptr, QStringLiteral("Nobody yet"),
                                QStringLiteral("When someone you watch for links their account and chooses to be "
                                               "found, they show here."));
    out << PaneItem::card(QStringLiteral("On Velan Zududaviv"), joined);

    const qsizetype watched = me->watched().size();
    QList<PaneItem> rows;
    const MeFacts kept = facts;
    PaneItem add = PaneItem::row(&icons::plus, QStringLiteral("Add handles"),
                                 QStringLiteral("Type or paste as many as you like."), [at, kept]() {
                                     if (at) openAddWatchScreen(at, kept);
                                 });
    // Handles are added on the phone; a computer shows the row but cannot use it.
    add.disabled = !facts.phone;
    rows << add;
    const QMap<QString, QString> accounts = me->accounts();
    for (const Network& network : networks()) {
        // Importing is offered only for a network that is linked by a code in the profile, is
        // already available and has an account linked here.
        if (!network.signIn && !network.comingSoon && accounts.contains(network.id))
            rows << importRow(context, network, facts);
    }
    for (const Network& network : networks()) {
        // Entries are matched by network id, and a network with no match gets no row. With 3
        // handles on one network and none on another, the first shows "3" and the second is left
        // out, in the order of networks().
        const qsizetype count = std::count_if(me->watched().begin(), me->watched().end(),
                                              [&network](const Watched& w) { return w.p == network.id; });
        if (count == 0) continue;
        PaneItem row = PaneItem::row(nullptr, network.label, {}, [at, kept, network]() {
            if (at) openWatchListScreen(at, kept, network);
        });
        row.iconView = [network]() -> QWidget* { return new NetworkMark(network); };
        row.value = QString::number(count);
        rows << row;
    }
    // The caption counts the handles of all networks together, while each row above it counts its
    // own.
    out << PaneItem::card(
        QStringLiteral("Watching for"), rows,
        QStringLiteral("The handles you want to hear about. Discord, Telegram and X don't let an app read your friends "
                       "or followers, so add those yourself."),
        watched > 0 ? mePlural(watched, "handle", "handles") +
                          QStringLiteral(". The relay server holds a scrambled form of each, never the handle itself.")
                    : QStringLiteral("The relay server is given a scrambled form of each handle, never the handle "
                                     "itself."));
    return out;
}

void registerMePanes()
{
    // liveMeFacts is called inside the callback, so each build works from the facts of that
    // moment, not those at registration.
    SettingsPanes::setPane(QStringLiteral("me"), [](QWidget* context, SettingsModel& model) {
        return mePane(context, model, liveMeFacts());
    });
    // The summary reads Me directly and leaves the model unused, so it needs none of the model's
    // fetched values.
    SettingsPanes::setSummary(QStringLiteral("me"), [](const SettingsModel&) { return meSummary(Me::instance()); });
    SettingsPanes::setPane(QStringLiteral("friends-joining"), [](QWidget* context, SettingsModel& model) {
        return friendsPane(context, model, liveMeFacts());
    });
    SettingsPanes::setSummary(QStringLiteral("friends-joining"),
                              [](const SettingsModel&) { return friendsSummary(Me::instance()); });
}

}  // namespace velan
