/*
 * Builds the page that makes a new voice channel and the page that shares an existing one, and
 * runs the work their taps start. Each opener pushes a route whose builder creates the screen
 * around a guarded voice pointer. The new-channel page keeps the typed name and the ids of the
 * switched-on friends; its call row hands copies of both to a coroutine that makes the channel,
 * shares it, toasts the outcome, joins and then navigates. The share page sends its channel to one
 * friend per tap. Both coroutines check their guarded pointers after waiting, since a page may
 * close meanwhile.
 */
#include "voice/ui/channel_screens.h"

#include "components/input.h"
#include "components/switch.h"
#include "core/friends/buddies.h"
#include "settings/kit/pane_body.h"
#include "settings/kit/settings_rows.h"
#include "settings/kit/settings_styles.h"
#include "shell/art/app_icon.h"
#include "shell/art/icons.h"
#include "shell/ui/common/navigation.h"
#include "shell/ui/common/page.h"
#include "shell/ui/common/scope.h"
#include "shell/ui/shell/app_shell.h"
#include "shell/ui/shell/shell_state.h"
#include "voice/ui/voice_look.h"
#include "voice/ui/voice_screen.h"
#include "voice/voice.h"
#include "voice/voice_log.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace velan {

namespace {

// Call this after the last section is in the column: the stretch added here keeps the sections at
// the top of a tall viewport, and a section added later would land below it.
QScrollArea* channelScroll(QWidget* content, QVBoxLayout* column)
{
    column->addStretch(1);
    onLook(content, [column](const verrin::Tokens& t) {
        const int side = px(t.space(4));
        column->setContentsMargins(side, px(t.space(2)), side, px(t.space(6)));
        column->setSpacing(px(t.space(4)));
    });
    return voice_look::scroll(content);
}

QString channelBuddyTitle(const Buddy& buddy)
{
    return buddy.name().isEmpty() ? QStringLiteral("@") + buddy.username() : buddy.name();
}

// The screen must not have a layout yet, because Qt refuses a second one. Zero margins let the
// page reach the screen's edges.
QWidget* channelPageFor(QWidget* screen, VelanPage* page)
{
    auto* column = new QVBoxLayout(screen);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(page);
    return screen;
}

// What the toasts add when the friend network took the channel to nobody: on this program it has no routes.
QString channelUnsent()
{
    return QStringLiteral(", but it couldn't be sent from this computer");
}

}  // namespace

QString sharedText(const QString& channelName, int picked, int reached)
{
    // Nobody picked has to be tested first: reached is 0 then too, and the unsent ending would be
    // added to a channel that was never meant to be sent. With a channel "Den" and 3 picked,
    // reached 0 gives "Den shared with 3" plus that ending, while reached 1 gives plain "Den
    // shared with 3".
    if (picked == 0) return channelName + QStringLiteral(" made");
    const QString text = channelName + QStringLiteral(" shared with ") + QString::number(picked);
    return reached == 0 ? text + channelUnsent() : text;
}

QString sharedWithText(const QString& shown, int reached)
{
    const QString text = QStringLiteral("Shared with ") + shown;
    return reached == 0 ? text + channelUnsent() : text;
}

void openNewChannel(QWidget* context, Voice& voice)
{
    // The route's builder may run after the controller is gone, so it holds a guarded pointer and
    // answers with an empty widget in that case.
    QPointer<Voice> v(&voice);
    push(context, [v](QWidget* host) -> QWidget* {
        if (!v) return new QWidget(host);
        return new NewChannelScreen(*v, host);
    });
}

void openShareChannel(QWidget* context, Voice& voice, const VoiceChannel& channel)
{
    QPointer<Voice> v(&voice);
    // The channel is captured by value, since the caller's reference need not live until the
    // builder runs.
    push(context, [v, channel](QWidget* host) -> QWidget* {
        if (!v) return new QWidget(host);
        return new ShareChannelScreen(*v, channel, host);
    });
}

// ---- new channel

NewChannelScreen::NewChannelScreen(Voice& voice, QWidget* parent) : QWidget(parent), m_voice(&voice)
{
    // Created without a parent; the scroll area made in channelScroll() takes ownership.
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    m_finder = new SettingsFinder(content);
    m_scope = new SettingsPaneScope(content, m_finder, false, std::nullopt);

    verrin::VerrinInputOptions field;
    field.size = verrin::VerrinFieldSize::md;
    field.placeholder = QStringLiteral("Hangout");
    field.capitalization = verrin::TextCapitalization::words;
    field.autofocus = true;
    field.semanticLabel = QStringLiteral("Channel name");
    // make() reads m_name, not the field, so this callback is what carries the typed text over.
    // Without an edit the name stays empty and goes to Voice::make() that way.
    field.onChanged = [this](const QString& text) { m_name = text; };
    auto* input = new verrin::VerrinInput(field);
    m_field = input;
    column->addWidget(new PaneSection({QStringLiteral("Name"), nullptr, nullptr, {new SettingRowBox(input)}}));

    // The friends are read once, when the page is built.
    const QList<Buddy> friends = voiceBuddies().friends();
    m_hint = friends.isEmpty()
                 ? QStringLiteral("Add friends by username (Settings › Me › Friends) to share channels with them.")
                 : QStringLiteral("They can see who's in it and hop in any time.");
    QList<QWidget*> friendRows;
    for (const Buddy& buddy : friends) {
        const QString title = channelBuddyTitle(buddy);
        auto* toggle = new verrin::VerrinSwitch();
        toggle->setLabel(title);
        toggle->setValue(false);
        const QString id = buddy.id();
        // The switch and the chosen set are updated together, so what the row shows and what
        // make() will share agree. The id is a copy because the list being looped over is gone
        // once the constructor returns.
        toggle->setOnChanged([this, toggle, id](bool on) {
            toggle->setValue(on);
            choose(id, on);
        });
        SettingRow::Options options;
        options.icon = new AppIcon(icons::userRound, 18, 2, true);
        options.title = title;
        options.trailing = toggle;
        auto* row = new SettingRow(options);
        m_friendRows.append(row);
        friendRows.append(row);
    }
    column->addWidget(new PaneSection({QStringLiteral("Share with"), voice_look::note(m_hint, 6), nullptr, friendRows}));

    SettingRow::Options start;
    start.icon = new AppIcon(icons::phoneCall, 18, 2, true);
    start.title = QStringLiteral("Start the call");
    start.onTap = [this]() { make(); };
    m_start = new SettingRow(start);
    column->addWidget(new PaneSection({std::nullopt, nullptr, nullptr, {m_start}}));

    m_page = new VelanPage({QStringLiteral("Voice call"), nullptr, channelScroll(content, column), true, {}}, this);
    channelPageFor(this, m_page);
}

// Changes only the set that make() reads; called from outside, it leaves the friend's switch as it
// was. Repeating a call with the same arguments changes nothing.
void NewChannelScreen::choose(const QString& id, bool on)
{
    if (on) m_chosen.insert(id);
    else m_chosen.remove(id);
}

void NewChannelScreen::make()
{
    // A second tap while the first is under way would make a second channel.
    if (m_making || !m_voice) return;
    m_making = true;
    QPointer<NewChannelScreen> self(this);
    // The lambda captures nothing and takes everything by value: parameters are copied into the
    // coroutine's frame, whereas captures would die with the lambda object when make() returns.
    auto making = [](QPointer<NewChannelScreen> self, QPointer<Voice> voice, QString name,
                     QSet<QString> chosen) -> QCoro::Task<> {
        auto madeTask = voice->make(name);
        const VoiceChannel channel = co_await std::move(madeTask);
        QList<Buddy> picked;
        // The friends are read again after the wait, so a chosen id that is no longer a friend
        // drops out. With two chosen and one gone meanwhile, picked holds one and the toast counts
        // one.
        for (const Buddy& b : voiceBuddies().friends()) {
            if (chosen.contains(b.id())) picked.append(b);
        }
        int reached = 0;
        if (!picked.isEmpty() && voice) {
            auto sharing = voice->share(channel, picked);
            reached = co_await std::move(sharing);
        }
        // If the page was closed during the waits, the channel stays made and shared but is not
        // joined.
        if (!self || !voice) co_return;
        voiceToast(self, sharedText(channel.name(), int(picked.size()), reached));
        // Handlers are tried in order, so JoinFailed stands before the general one to stay without
        // a second toast. Either way the flow goes on to the navigation below, even though the
        // join failed.
        try {
            auto joining = voice->join(channel);
            co_await std::move(joining);
        } catch (const JoinFailed&) {
            // The controller told the user already.
        } catch (const std::exception&) {
            const QString text = errorText(std::current_exception());
            if (self) voiceToast(self, QStringLiteral("Couldn't join: ") + text, true);
        }
        if (!self || !voice) co_return;
        // Cleared only after the join has ended, so the call row stays blocked through making,
        // sharing and joining.
        self->m_making = false;
        // Inside the app shell the voice section is selected and no route is pushed; the rest
        // serves a page that stands on a plain navigator.
        if (AppShellState* shell = AppShell::maybeOf(self)) {
            shell->go(QStringLiteral("voice"));
            co_return;
        }
        Navigator* navigator = Navigator::maybeOf(self);
        Route* mine = Route::of(self);
        if (!navigator || !mine) co_return;
        QPointer<Voice> v = voice;
        // The predicate holds for the first route that isn't this page's, so only this page is
        // taken away and the one beneath stays. The route pointer is compared there, never
        // followed.
        navigator->pushAndRemoveUntil(new Route(
                                          [v](QWidget* host) -> QWidget* {
                                              if (!v) return new QWidget(host);
                                              return new VoiceScreen(*v, host);
                                          },
                                          RouteOptions{true, std::nullopt, false, 0, 0, {}, QStringLiteral("voice")}),
                                      [mine](const Route* r) { return r != mine; });
    };
    // The name and the chosen ids are copied at the tap, so edits made while the channel is being
    // made don't affect it.
    spawn(making(self, m_voice, m_name, m_chosen));
}

// ---- share

ShareChannelScreen::ShareChannelScreen(Voice& voice, VoiceChannel channel, QWidget* parent)
    : QWidget(parent), m_voice(&voice), m_channel(std::move(channel))
{
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    QList<QWidget*> rows;
    const QList<Buddy> friends = voiceBuddies().friends();
    // Without friends the page shows one disabled row, which is also in m_rows, so rows() then has
    // one entry and not zero.
    if (friends.isEmpty()) {
        SettingRow::Options none;
        none.title = QStringLiteral("No friends added by username yet");
        none.disabled = true;
        auto* row = new SettingRow(none);
        m_rows.append(row);
        rows.append(row);
    }
    for (const Buddy& buddy : friends) {
        SettingRow::Options options;
        options.icon = new AppIcon(icons::userRound, 18, 2, true);
        options.title = channelBuddyTitle(buddy);
        options.value = QStringLiteral("Share");
        options.onTap = [this, buddy]() { share(buddy); };
        auto* row = new SettingRow(options);
        m_rows.append(row);
        rows.append(row);
    }
    column->addWidget(new PaneSection({std::nullopt, nullptr, nullptr, rows}));
    m_page = new VelanPage({QStringLiteral("Share ") + m_channel.name(), nullptr, channelScroll(content, column), true,
                            {}},
                           this);
    channelPageFor(this, m_page);
}

// Each tap starts its own task with no lock between them, so shares with different friends can
// overlap. The channel and the buddy are copied into the task, which lets it finish after the page
// has closed; only the toast is dropped then.
void ShareChannelScreen::share(const Buddy& buddy)
{
    if (!m_voice) return;
    QPointer<ShareChannelScreen> self(this);
    auto sharing = [](QPointer<ShareChannelScreen> self, QPointer<Voice> voice, VoiceChannel channel,
                      Buddy buddy) -> QCoro::Task<> {
        auto task = voice->share(channel, {buddy});
        const int reached = co_await std::move(task);
        if (!self) co_return;
        voiceToast(self, sharedWithText(buddy.shown(), reached));
    };
    spawn(sharing(self, m_voice, m_channel, buddy));
}

}  // namespace velan
