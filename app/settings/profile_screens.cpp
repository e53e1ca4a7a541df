/*
 * Builds the profile and friends screens as descriptions: pane() reads the models together with
 * the screen's own m_busy and m_error and returns a fresh list of items, which refresh() hands to
 * the view made in the constructor. A request sets the busy flag, redraws, and spawns a coroutine
 * that holds weak pointers, because the screen may be closed before the answer comes. The
 * coroutine reports through a callback that stores the error, clears the flag and redraws again.
 * Typed text lives in controllers owned by the screen, outside the panes, so a redraw does not
 * reset it.
 */
#include "settings/profile_screens.h"

#include "components/input.h"
#include "core/friends/buddies.h"
#include "core/me/me.h"
#include "settings/kit/pane_body.h"
#include "settings/kit/pane_view.h"
#include "settings/kit/settings_pick.h"
#include "settings/kit/settings_styles.h"
#include "settings/settings_calls.h"
#include "shell/art/app_icon.h"
#include "shell/art/icons.h"
#include "shell/ui/common/choice_sheet.h"
#include "shell/ui/common/page.h"
#include "shell/ui/common/scope.h"
#include "shell/ui/common/toast.h"
#include "shell/ui/shell/shell_log.h"
#include "tokens/view/exact_lines.h"

#include "velan/error.h"
#include "velan/future.h"
#include "velan/log_line.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace velan {

namespace profile_screens_parts {

// Adds the sign without looking for one, so the name must come bare: "sam" gives "@sam".
QString profileHandle(const QString& username)
{
    return QLatin1Char('@') + username;
}

// A field in a box row of its group.
PaneItem profileField(verrin::VerrinTextController* controller, const QString& hint, const QString& label,
                      verrin::TextCapitalization capitalization, std::function<void()> onSubmit = {})
{
    return PaneItem::views(QStringLiteral("field ") + label,
                           [controller, hint, label, capitalization, onSubmit](QWidget*) {
                               // A call makes a new input around the same controller, which is how
                               // the text carries over. The controller is captured as a bare
                               // pointer and must outlive the pane.
                               verrin::VerrinInputOptions options;
                               options.size = verrin::VerrinFieldSize::md;
                               options.type = verrin::VerrinInputType::text;
                               options.controller = controller;
                               options.placeholder = hint;
                               options.semanticLabel = label;
                               options.capitalization = capitalization;
                               // The submitted text is dropped because the handlers read it from
                               // the controller. Name and About pass no handler and leave this
                               // option alone.
                               if (onSubmit) options.onSubmitted = [onSubmit](const QString&) { onSubmit(); };
                               return QList<QWidget*>{new verrin::VerrinInput(std::move(options))};
                           });
}

// A group's failed request, in the danger red, under the group.
PaneItem profileError(const std::optional<QString>& error)
{
    // The message goes into the item's first string as well, so two different errors give two
    // differently named items.
    const QString text = error.value_or(QString());
    return PaneItem::views(QStringLiteral("error ") + text, [text](QWidget*) {
        auto* view = new verrin::TextView(text, {});
        // Colour and size come from the tokens, so they are set in the look callback and not once
        // at creation.
        onLook(view, [view](const verrin::Tokens& t) {
            PageTextOptions options;
            options.color = t.colorOf(QStringLiteral("#dd3a30"));  // the danger red of account pages
            view->setStyle(pageText(t, t.fontSize(QStringLiteral("sm")), options));
        });
        return QList<QWidget*>{view};
    });
}

// The page frame both screens share: a pane of their own under the settings look.
SettingsPaneView* profilePage(QWidget* screen, const QString& title, SettingsPane pane)
{
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    new SettingsPaneScope(content, new SettingsFinder(content), false, std::nullopt);
    auto* view = new SettingsPaneView(std::move(pane), screen);
    column->addWidget(view);
    // Takes the spare height, so a short pane stays at the top instead of being stretched.
    column->addStretch(1);
    onLook(content, [column](const verrin::Tokens& t) {
        const int edge = px(t.space(4));
        column->setContentsMargins(edge, edge, edge, edge);
    });
    auto* page = new VelanPage({title, nullptr, settingsScrollArea(content), true});
    auto* frame = new QVBoxLayout(screen);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(page);
    // The frame around the view is built once and stays; the caller keeps the view to give it new
    // panes.
    return view;
}

// The arguments are taken by value because the coroutine outlives the call that starts it, and
// references to the caller's locals would dangle. If the account object is there at the start and
// the screen is there at the end, `done` gets the error text, or an empty optional on success.
QCoro::Task<> profileClaiming(QPointer<ProfileScreen> screen, QPointer<Me> me, QString name,
                              std::function<void(std::optional<QString>)> done)
{
    if (!me) co_return;
    std::optional<QString> failure;
    try {
        // Starting the call and waiting for it both sit in the try, so an immediate throw is
        // handled like a failure that arrives later.
        auto claiming = me->claimUsername(name);
        co_await std::move(claiming);
    } catch (...) {
        // The text has to be taken inside the handler, since there is no current exception after
        // it.
        failure = errorText(std::current_exception());
    }
    // The screen may have closed during the wait. The claim itself has run its course by then, and
    // just the toast and the callback are skipped.
    if (!screen) co_return;
    if (!failure) toastWhileShown(QPointer<QWidget>(screen.data()), QStringLiteral("You're ") + profileHandle(name));
    done(failure);
}

// A failure shows a red toast and skips `released`, so the username field keeps its text. On
// success the callback runs if the screen still exists.
QCoro::Task<> profileReleasing(QPointer<QWidget> screen, QPointer<Me> me, std::function<void()> released)
{
    if (!me) co_return;
    try {
        auto releasing = me->releaseUsername();
        co_await std::move(releasing);
    } catch (...) {
        toastWhileShown(screen, errorText(std::current_exception()), true);
        co_return;
    }
    if (screen) released();
}

// Knows nothing of the screen, so the callback must check for itself that the screen still exists.
// After a failure `added` is still empty, because the assignment was not reached, and that is how
// add() tells the two outcomes apart.
QCoro::Task<> buddiesAdding(QPointer<Buddies> buddies, QString name,
                            std::function<void(std::optional<Buddy>, std::optional<QString>)> done)
{
    if (!buddies) co_return;
    std::optional<Buddy> added;
    std::optional<QString> failure;
    try {
        auto adding = buddies->add(name);
        added = co_await std::move(adding);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    done(added, failure);
}

// Wraps accept() in a plain task so that it fits the function type the friends pane uses for its
// changes; a result of accept() is dropped. The buddy is copied into the coroutine, while the
// reference must stay valid until the task ends.
QCoro::Task<> buddyAccepting(Buddies& buddies, Buddy buddy)
{
    auto accepting = buddies.accept(buddy);
    co_await std::move(accepting);
}

}  // namespace profile_screens_parts

using namespace profile_screens_parts;

// The fallback is used when both the name and the bio are empty. For a buddy with a name, "sam"
// with the bio "Hi" gives "@sam · Hi", and without a bio "@sam". Without a name the handle is left
// out, and the bio alone is shown if there is one.
QString buddySubtitle(const Buddy& buddy, const QString& fallback)
{
    if (!buddy.name().isEmpty())
        return profileHandle(buddy.username())
               + (buddy.bio().isEmpty() ? QString() : QStringLiteral(" · ") + buddy.bio());
    return buddy.bio().isEmpty() ? fallback : buddy.bio();
}

// ---- the profile

ProfileScreen::ProfileScreen(Me& me, Buddies& buddies, QWidget* parent)
    : QWidget(parent), m_me(&me), m_buddies(&buddies),
      m_username(new verrin::VerrinTextController(me.username().value_or(QString()), this)),
      m_name(new verrin::VerrinTextController(me.displayName(), this)),
      m_about(new verrin::VerrinTextController(me.bio(), this))
{
    // pane() runs here already, so the three controllers it refers to must exist first, which the
    // initialiser list sees to. They are filled from the account this once; later changes redraw
    // the pane without overwriting what the user typed.
    m_view = profilePage(this, QStringLiteral("Profile"), pane());
    connect(&me, &Me::changed, this, &ProfileScreen::refresh);
}

ProfileScreen::~ProfileScreen() = default;

void ProfileScreen::refresh()
{
    if (m_view) m_view->setPane(pane());
}

SettingsPane ProfileScreen::pane() const
{
    // With the account object gone there is nothing to describe, so the page goes empty.
    if (!m_me) return {};
    // Describing is const, but the rows' callbacks act on the screen, hence the cast. The weak
    // pointer makes a callback that outlives the screen do nothing.
    const QPointer<ProfileScreen> self = const_cast<ProfileScreen*>(this);
    const std::optional<QString> username = m_me->username();
    const bool ready = m_me->ready();
    // Busy is tested first, so "Checking…" wins whether or not there is a username yet.
    PaneItem claimRow = PaneItem::row(&icons::atSign,
                                      m_busy      ? QStringLiteral("Checking…")
                                      : !username ? QStringLiteral("Claim this username")
                                                  : QStringLiteral("Change my username"),
                                      {}, [self] {
                                          if (self) self->claim();
                                      });
    // Disabling the row does not stop a submit from the field above, which calls claim() too;
    // claim() therefore has its own busy check.
    claimRow.disabled = m_busy || !ready;
    QList<PaneItem> rows{profileField(m_username, QStringLiteral("username"), QStringLiteral("Username"),
                                      verrin::TextCapitalization::none,
                                      [self] {
                                          if (self) self->claim();
                                      }),
                         claimRow};
    if (!ready) {
        // Purely a notice: it has no action and is disabled so that it does not offer one.
        PaneItem away = PaneItem::row(nullptr,
                                      QStringLiteral("The relay server isn't connected (Settings › Network)."));
        away.disabled = true;
        rows << away;
    }
    SettingsPane out{
        PaneItem::card(QStringLiteral("Username"), rows,
                       username ? QStringLiteral("People add you as ") + profileHandle(*username) + QLatin1Char('.')
                                : QStringLiteral("How people find you to add you as a friend. Nobody "
                                                 "sees your number."))};
    // Stands directly under the username card because claim() is what sets the error.
    if (m_error) out << profileError(m_error);
    out << PaneItem::card(QStringLiteral("What friends see"),
                          {profileField(m_name, QStringLiteral("Your name"), QStringLiteral("Name"),
                                        verrin::TextCapitalization::sentences),
                           profileField(m_about, QStringLiteral("A line about you"), QStringLiteral("About"),
                                        verrin::TextCapitalization::sentences),
                           PaneItem::row(&icons::check, QStringLiteral("Save"), {},
                                         [self] {
                                             if (self) self->saveProfile();
                                         })},
                          QStringLiteral("Sent to your friends only, never to the relay server."));
    if (username) {
        // The handle is captured with the row, so the question names the username that was on the
        // row when it was tapped, even if the account changes while the sheet is open.
        const QString handle = profileHandle(*username);
        const QPointer<Me> me = m_me;
        out << PaneItem::card(
            {}, {PaneItem::row(&icons::trash, QStringLiteral("Give up ") + handle,
                               QStringLiteral("Anyone can take it after. Your friends stay your friends."),
                               [self, me, handle] {
                                   if (!self || !me) return;
                                   const QPointer<QWidget> shown = self.data();
                                   showChoices(self,
                                               {Choice{QStringLiteral("Give it up"), &icons::trash,
                                                       [shown, me, self] {
                                                           // Checked again because the sheet can stay open long
                                                           // after the tap that showed it.
                                                           if (!me) return;
                                                           spawn(profileReleasing(shown, me, [self] {
                                                               // Runs after the name was given up; clearing the
                                                               // field keeps the old name from being offered for
                                                               // claiming again.
                                                               if (self) self->m_username->clear();
                                                           }));
                                                       },
                                                       true}},
                                               QStringLiteral("Give up ") + handle + QLatin1Char('?'));
                               })});
    }
    return out;
}

// Checks the typed name, marks the screen busy and starts the request; the answer comes back
// through the callback below. While a request is running, a second press or submit returns at
// once, so two claims do not overlap.
void ProfileScreen::claim()
{
    if (!m_me || m_busy) return;
    const QString name = tidyHandle(m_username->text());
    // Refused here without a request. The busy flag is still false, so the user can correct the
    // name and try again.
    if (!Me::goodUsername(name)) {
        m_error = QStringLiteral("A username is 3 to 20 letters, numbers, dots or underscores.");
        refresh();
        return;
    }
    // The name is already theirs, so there is nothing to ask for.
    if (m_me->username() == name) return;
    m_busy = true;
    m_error.reset();
    // Redrawn before the request starts, so the row reads "Checking…" and is disabled while
    // waiting, and an earlier error disappears.
    refresh();
    const QPointer<ProfileScreen> self = this;
    spawn(profileClaiming(self, m_me, name, [self](std::optional<QString> failure) {
        if (!self) return;
        // Both fields are set before refresh(), because pane() reads them to choose the label and
        // the error line.
        self->m_error = std::move(failure);
        self->m_busy = false;
        self->refresh();
    }));
}

void ProfileScreen::saveProfile()
{
    if (!m_me) return;
    const QString name = m_name->text().trimmed();
    const QString about = m_about->text().trimmed();
    // Compared after trimming: with "Sam" stored, typing " Sam " counts as no change and neither
    // saves nor toasts.
    if (name == m_me->displayName() && about == m_me->bio()) return;
    // Stored before sharing, as shareProfile() takes no arguments and so cannot be handed the new
    // texts from here.
    m_me->setProfile(name, about);
    // Not waited for: the toast below appears at once, and a failure to share goes to the log.
    if (m_buddies) spawn(runLogged([buddies = m_buddies] { return buddies->shareProfile(); }, "sharing the profile"));
    toastWhileShown(this, QStringLiteral("Saved. Your friends will see it."));
}

// ---- friends

BuddiesScreen::BuddiesScreen(Buddies& buddies, Me& me, QWidget* parent)
    : QWidget(parent), m_buddies(&buddies), m_me(&me), m_username(new verrin::VerrinTextController(QString(), this))
{
    // The first pane is described here, so the controller must exist by now. Two models are
    // followed: one supplies the lists, the other decides by its username whether a friend can be
    // added.
    m_view = profilePage(this, QStringLiteral("Friends"), pane());
    connect(&buddies, &Buddies::changed, this, &BuddiesScreen::refresh);
    connect(&me, &Me::changed, this, &BuddiesScreen::refresh);
}

BuddiesScreen::~BuddiesScreen() = default;

void BuddiesScreen::refresh()
{
    if (m_view) m_view->setPane(pane());
}

SettingsPane BuddiesScreen::pane() const
{
    if (!m_me || !m_buddies) return {};
    const QPointer<BuddiesScreen> self = const_cast<BuddiesScreen*>(this);
    const QPointer<Buddies> buddies = m_buddies;
    SettingsPane out;
    // Without a username the callout takes the place of the add card. The lists further down are
    // still built, so existing friends stay reachable.
    if (!m_me->username()) {
        out << PaneItem::views(QStringLiteral("no username"), [](QWidget*) {
            return QList<QWidget*>{new SettingsCallout(
                new AppIcon(icons::info, 18, 2, true),
                new verrin::TextView(
                    QStringLiteral("Choose a username first (Settings › Me › Profile), so friends know it's you."),
                    {}))};
        });
    } else {
        PaneItem ask = PaneItem::row(
            &icons::userPlus, m_busy ? QStringLiteral("Asking…") : QStringLiteral("Send a friend request"), {}, [self] {
                if (self) self->add();
            });
        // As on the profile screen, a submit from the field bypasses this row, and add() checks
        // the flag itself.
        ask.disabled = m_busy;
        out << PaneItem::card(QStringLiteral("Add a friend"),
                              {profileField(m_username, QStringLiteral("@username"), QStringLiteral("Their username"),
                                            verrin::TextCapitalization::none,
                                            [self] {
                                                if (self) self->add();
                                            }),
                               ask});
        if (m_error) out << profileError(m_error);
    }
    // Makes a row that opens a sheet of choices. The icon is passed on by address and so must
    // outlive the pane, while the choices are copied into the callback.
    const auto sheetRow = [self](const LucideIcon& icon, const QString& title, const QString& subtitle,
                                 const QString& sheetTitle, QList<Choice> choices) {
        return PaneItem::row(&icon, title, subtitle, [self, sheetTitle, choices] {
            if (self) showChoices(self, choices, sheetTitle);
        });
    };
    // Turns a change to the friend list into the action of a choice. The outer call happens while
    // the pane is described, the inner one when the choice is made, so the weak pointer is tested
    // at that later moment.
    const auto run = [buddies](std::function<QCoro::Task<>(Buddies&)> change) {
        return [buddies, change] {
            // The sheet does not wait for these and says nothing of a failure.
            if (buddies) spawn(runLogged([buddies, change] { return change(*buddies); }, "changing a friend"));
        };
    };
    QList<PaneItem> requests;
    // The callbacks hold their own copy of the buddy, since the list may have changed by the time
    // a choice is made.
    for (const Buddy& buddy : m_buddies->requests()) {
        requests << sheetRow(icons::userPlus, buddy.shown(),
                             buddySubtitle(buddy, QStringLiteral("Wants to be friends")),
                             buddy.shown() + QStringLiteral(" wants to be friends."),
                             {Choice{QStringLiteral("Accept"), &icons::check,
                                     run([buddy](Buddies& b) { return buddyAccepting(b, buddy); })},
                              Choice{QStringLiteral("Decline"), &icons::x,
                                     run([buddy](Buddies& b) { return b.decline(buddy); }), true}});
    }
    // A group with no rows gets no card, so no bare heading is left standing; the two groups below
    // do the same.
    if (!requests.isEmpty()) out << PaneItem::card(QStringLiteral("Asked you"), requests);
    QList<PaneItem> friends;
    for (const Buddy& buddy : m_buddies->friends()) {
        friends << sheetRow(icons::userRound, buddy.shown(), buddySubtitle(buddy, QStringLiteral("Friends")),
                            buddy.shown(),
                            {Choice{QStringLiteral("Remove friend"), &icons::userX,
                                    run([buddy](Buddies& b) { return b.remove(buddy); }), true}});
    }
    if (!friends.isEmpty()) out << PaneItem::card(QStringLiteral("Friends"), friends);
    QList<PaneItem> waiting;
    // Listed by handle instead of by shown name. Taking a request back uses the same remove() as
    // ending a friendship.
    for (const Buddy& buddy : m_buddies->asked()) {
        const QString handle = profileHandle(buddy.username());
        waiting << sheetRow(icons::clock, handle, QStringLiteral("Asked"),
                            QStringLiteral("Take back your request to ") + handle + QLatin1Char('?'),
                            {Choice{QStringLiteral("Take it back"), &icons::x,
                                    run([buddy](Buddies& b) { return b.remove(buddy); }), true}});
    }
    if (!waiting.isEmpty()) out << PaneItem::card(QStringLiteral("Waiting for them"), waiting);
    return out;
}

// Follows the same steps as claiming a username: refuse while busy, check the name locally, redraw
// as busy, then send.
void BuddiesScreen::add()
{
    if (!m_buddies || m_busy) return;
    const QString name = tidyHandle(m_username->text());
    if (!Me::goodUsername(name)) {
        m_error = QStringLiteral("Type their username, like ") + QString::fromLatin1(kExampleHandle) + QLatin1Char('.');
        refresh();
        return;
    }
    m_busy = true;
    m_error.reset();
    refresh();
    const QPointer<BuddiesScreen> self = this;
    spawn(buddiesAdding(m_buddies, name, [self](std::optional<Buddy> added, std::optional<QString> failure) {
        if (!self) return;
        if (added) {
            // Cleared after a success so that another name can be typed; after a failure the text
            // stays to be corrected.
            self->m_username->clear();
            const QString handle = profileHandle(added->username());
            // The state "yes" means the two are friends at once. With another state the request is
            // still open, so the toast says just that it was asked.
            toastWhileShown(self.data(), added->state() == QLatin1String("yes")
                                             ? QStringLiteral("You and ") + handle + QStringLiteral(" are friends")
                                             : QStringLiteral("Asked ") + handle);
        } else {
            self->m_error = std::move(failure);
        }
        // Reset on both outcomes, and before the redraw, or the row would go on reading "Asking…".
        self->m_busy = false;
        self->refresh();
    }));
}

}  // namespace velan
