// The program from the keyboard alone, in-process and offscreen: pairing in the
// wizard, opening a conversation from the list, sending a text, reacting to a
// message, opening the settings and joining a voice channel the phone lists,
// with key presses only (Tab, the arrows, Enter), each sent to the widget that
// has the focus. The call runs on the engine's test device, through the tests'
// hub on loopback.

#include "desktop/desktop_main.h"

#include "chat/list/compose_screen.h"
#include "chat/list/conversations_screen.h"
#include "chat/list/list_view.h"
#include "chat/view/composer.h"
#include "chat/view/message_popover.h"
#include "chat/view/message_view.h"
#include "chat/view/thread_screen.h"
#include "components/input.h"
#include "components/pressable.h"
#include "desktop/desk.h"
#include "desktop/desk_store.h"
#include "desktop/link/phone_link.h"
#include "desktop/ui/desk_shell.h"
#include "desktop/ui/pair_wizard.h"
#include "engine_maker.h"
#include "link/calls_fixture.h"
#include "paired_start.h"
#include "plugins/list_controls.h"
#include "run_task.h"
#include "settings/settings_screen.h"
#include "shell/ui/common/choice_sheet.h"
#include "shell/ui/nav_bar/nav_pill.h"
#include "shell/ui/shell/app_shell.h"
#include "shell/ui/shell/shell_state.h"
#include "voice/ui/voice_screen.h"
#include "voice/voice.h"

#include <QAccessible>
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>

using namespace velan;
using namespace velan::test;

namespace keyboard_end_to_end_test {

// Runs the desktop and a scripted phone in one process and drives the program by sending keys to
// whichever widget has the focus. SetUp fills a small phone book and swaps in a test call engine.
// A test then either pairs by hand through the wizard or calls pairedList, and both install the
// same answers through serveBook. Those answers read the fixture's members at the time of each
// request, so the book, the contacts and the channels are shared between the test and the phone.
// From there tabTo walks to a control by predicate, while the free functions below check whole
// rounds of Tab and their reading order.
class KeyboardEndToEnd : public DesktopEndToEnd {
protected:
    void SetUp() override
    {
        phone.setName(QStringLiteral("Ada’s phone"));
        DesktopEndToEnd::SetUp();
        // A fatal failure inside the base SetUp only returns from that function, so it has to be
        // asked for here before the rest builds on a half-made fixture.
        if (HasFatalFailure()) return;
        // Conversation 2 carries the higher time and comes first, which is why Home in the list is
        // expected to land on it. Its messages run newest first, 12 before 11, and a sent text is
        // prepended to keep that order.
        book.list = {conv(2, 2'000'000, {QStringLiteral("+15550102")}), conv(1, 1'000'000)};
        book.threads[2] = {msg(12, 1'000'012), msg(11, 1'000'011)};
        book.caps = {QStringLiteral("voice")};
        // The engine maker is set for the whole process, not for this fixture, so it stays in
        // force until TearDown replaces it with an empty one.
        rtc::provideEngine([] {
            rtc::EngineOptions options;
            options.audio = rtc::EngineOptions::Audio::pulsedNoise;
            options.loopback = true;
            return rtc::makeEngine(options);
        });
    }

    void TearDown() override
    {
        // The voice controller is the process's: the call ends with the test.
        if (Voice::instance().session()) runTask(Voice::instance().leave(), 30000);
        // The call has been left by now, with up to 30 seconds allowed for it, so the base takes
        // its parts down with no session running and the engine maker goes last.
        DesktopEndToEnd::TearDown();
        rtc::provideEngine({});
    }

    // The phone's answers once it is paired: what it holds, and a text it is sent becomes its newest message.
    void serveBook()
    {
        // The handler holds the fixture itself rather than copies, so a change to the book, the
        // contacts or the channels shows in the next answer without installing it again.
        phone.answerWith([this](const PhoneRequest& r) {
            if (r.name == QLatin1String("send")) {
                // Counted before the message is built, so the first text becomes message 101 with
                // time 2'000'101, above the 1'000'012 of the newest message already there. The
                // tests wait for it under the key "sms:101". Whatever conversation the request
                // names, the text is stored in conversation 2 and answered with that number.
                ++sent;
                QVariantMap m = msg(100 + sent, 2'000'100 + sent);
                m.insert("body", r.args.value("body"));
                m.insert("outgoing", true);
                book.threads[2].prepend(m);
                return PhoneAnswer::result(QVariantMap{{"thread", 2}});
            }
            if (r.name == QLatin1String("e2e")) return PhoneAnswer::result(QVariantMap{{"state", "none"}});
            if (r.name == QLatin1String("searchContacts")) return PhoneAnswer::result(contacts);
            if (r.name == QLatin1String("voice")) return voiceAnswer(r, channels);
            const PhoneAnswer answer = book.serve(r);
            // Whatever the book answers with an error goes back as an empty result, so a request
            // it cannot serve does not reach the desktop as a failure. A test that needs to see an
            // error has to answer that request before this point.
            if (answer.kind == PhoneAnswer::Kind::Error) return PhoneAnswer::result(QVariant());
            return answer;
        });
    }

    // The desktop started paired with the phone, which serves its book, once the list shows `rows` of it.
    ConversationsScreen* pairedList(qsizetype rows = 2)
    {
        // The answers are in place before the desktop starts, so its first requests after
        // connecting already find the book.
        serveBook();
        Desktop* desktop = startPairedWith(phone, root.get(), tmp.path());
        // ASSERT_NE cannot be used in a function that returns a value, so the failure is recorded
        // here and null is returned. Callers assert on the result before they use it.
        EXPECT_NE(desktop, nullptr);
        if (!desktop) return nullptr;
        // Qt reports a focus widget only for the active window. Without this focused() could stay
        // null and the keys would go to the root.
        root->activateWindow();
        ConversationsScreen* list = nullptr;
        waitUntil(
            [&] {
                frames(1);
                list = root->findChild<ConversationsScreen*>(QStringLiteral("conversations"));
                // The count is a minimum: a test with 40 conversations can ask for 20 and go on
                // before the others are shown.
                return list && list->shownRows().size() >= rows;
            },
            10000, "the list");
        return list;
    }

    static QWidget* focused() { return QApplication::focusWidget(); }

    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // The focus is read again for each key, because the key before may have moved it. With no
        // focus the key goes to the root window, which lets a first Tab start from nothing.
        QWidget* target = focused() ? focused() : root.get();
        QTest::keyClick(target, Qt::Key(k), mods);
        frames(2);
    }

    // Tab (or Shift+Tab) until the focus is where it is wanted; each control is met at most once on the way.
    bool tabTo(const std::function<bool(QWidget*)>& wanted, bool back = false)
    {
        // The wanted control is tested before a key is pressed, so a focus that is already right
        // costs no Tab. The cap of 80 presses ends the walk on a screen where the focus keeps
        // landing on new widgets or on none.
        QList<QWidget*> met;
        for (int i = 0; i < 80; ++i) {
            if (focused() && wanted(focused())) return true;
            // One press that leaves the focus on the starting control is tolerated. From A, a Tab
            // that stays on A finds one entry in the list and goes on; a second that stays finds
            // two and gives up. On a normal round A, B, A the walk ends at the second A.
            if (focused() && met.contains(focused()) && met.size() > 1) return false;  // round the screen once
            if (focused()) met << focused();
            // Qt delivers Shift+Tab as its own key, Key_Backtab, with the Shift modifier still
            // set, so both are sent.
            key(back ? Qt::Key_Backtab : Qt::Key_Tab, back ? Qt::ShiftModifier : Qt::NoModifier);
        }
        return false;
    }

public:
    // Public because the free functions below use it in their messages. It gives the name a screen
    // reader would read, or an empty string when there is no accessible interface, which includes
    // a null widget, so it can be called on focused() without a check.
    static QString nameOf(QWidget* widget)
    {
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(widget);
        return node ? node->text(QAccessible::Name) : QString();
    }

protected:
    // Null until the root holds a DesktopApp, so it is called only after the desktop has been
    // started. What content() returns changes from the wizard to the shell during pairing, so it
    // is asked for afresh.
    DeskHome* home() const
    {
        auto* app = root->findChild<DesktopApp*>();
        return app ? app->home() : nullptr;
    }

    PhoneBook book;
    // The people the phone finds for any search.
    QVariantList contacts{QVariantMap{{"name", "Ann Lee"}, {"address", "+15550101"}},
                          QVariantMap{{"name", "Bo Chen"}, {"address", "+15550102"}}};
    // Texts taken by serveBook so far; it also numbers the messages made from them, starting at
    // 101.
    int sent = 0;
    // The voice channels the phone lists.
    QList<VoiceChannel> channels{VoiceChannel::make(QStringLiteral("Kitchen")),
                                 VoiceChannel::make(QStringLiteral("Garden"))};
};

// Every control a screen shows that Tab can reach, by the widget that takes the focus.
QList<QWidget*> tabStops(QWidget* root)
{
    QList<QWidget*> out;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        // A widget with a focus proxy is left out because the proxy takes the focus in its place
        // and is the one Tab reports. The root itself is not listed, only what lies below it.
        if (!(w->focusPolicy() & Qt::TabFocus) || w->focusProxy() || !w->isEnabled() || !w->isVisibleTo(root)) continue;
        if (w->visibleRegion().isEmpty() && w->isVisible()) continue;  // shown but covered or outside
        out << w;
    }
    return out;
}

// Tab from the current focus once round the screen: every stop once, and back to the start.
void expectTabVisitsEveryControlOnce(QWidget* root, const std::function<void()>& step)
{
    // The round starts wherever the focus is, so the caller must have put it on the screen first,
    // by tabTo or one extra Tab.
    QWidget* first = QApplication::focusWidget();
    ASSERT_NE(first, nullptr);
    QList<QWidget*> met{first};
    // A round that has not closed after 200 steps falls out of the loop and fails the check that
    // the focus is back at the start.
    for (int i = 0; i < 200; ++i) {
        step();
        QWidget* now = QApplication::focusWidget();
        ASSERT_NE(now, nullptr);
        if (now == first) break;
        EXPECT_FALSE(met.contains(now)) << "met twice: " << now->metaObject()->className() << " "
                                        << now->objectName().toStdString();
        // Meeting a control other than the first again means Tab is caught in a smaller circle,
        // such as A, B, C, B. Going on would repeat the same failure up to the cap, so the walk
        // stops at the first one.
        if (met.contains(now)) return;
        met << now;
    }
    EXPECT_EQ(QApplication::focusWidget(), first) << "Tab comes back round";
    // The stops are gathered after the round, with the focus back at its start, so a control
    // scrolled out of view at that moment is not demanded. Only controls below `root` are asked
    // for, even if the walk also passed others.
    for (QWidget* stop : tabStops(root))
        EXPECT_TRUE(met.contains(stop)) << "never reached: " << stop->metaObject()->className() << " "
                                        << stop->objectName().toStdString() << " "
                                        << KeyboardEndToEnd::nameOf(stop).toStdString();
}

// One session carried through seven stages, each starting from the screen and focus the one before
// left behind. The waits between them matter as much as the keys: a key sent before the next
// screen has its rows or its focus would go to the old one.
TEST_F(KeyboardEndToEnd, PairsOpensAConversationSendsReactsAndOpensTheSettingsFromTheKeys)
{
    Desktop* desktop = startWithTheTestsPhone(phone, root.get(), tmp.path());
    ASSERT_NE(desktop, nullptr);
    PhoneLink& link = *desktop->link;
    root->activateWindow();

    // Pairing: Tab to "Show the pairing code", Enter; the phone scans; Tab to "They match", Enter.
    auto* wizard = qobject_cast<PairWizard*>(home()->content());
    ASSERT_NE(wizard, nullptr);
    waitUntil([&] { return wizard->relayText().isEmpty(); }, 10000, "the saved empty relay");
    ASSERT_TRUE(tabTo([](QWidget* w) { return nameOf(w) == QLatin1String("Show the pairing code"); }));
    key(Qt::Key_Return);
    waitUntil([&] { return wizard->stage() == PairWizard::Stage::showing; }, 10000, "the showing stage");
    // The phone is given the text behind the code, so the step depends on the offer itself and not
    // on reading a picture.
    ASSERT_TRUE(phone.readOffer(wizard->qrView()->text()));
    waitUntil(
        [&] {
            frames(1);
            return wizard->stage() == PairWizard::Stage::comparing;
        },
        10000, "the six digits");
    frames(2);
    ASSERT_TRUE(tabTo([](QWidget* w) { return nameOf(w) == QLatin1String("They match"); }));
    // This button is pressed with Space where the one before took Enter, so both of the usual keys
    // for a button are covered.
    key(Qt::Key_Space);
    waitUntil([&] { return link.attempt() && link.attempt()->deskConfirmed; }, 10000, "this side's confirmation");
    // The book is served before the phone confirms, because its confirmation is what completes the
    // pairing and the desktop may ask for its list straight after.
    serveBook();
    phone.sendEvent(QStringLiteral("confirmed"));
    waitUntil([&] { return qobject_cast<DeskShell*>(home()->content()) != nullptr; }, 10000, "the shell");
    waitUntil(
        [&] {
            frames(1);
            return link.online();
        },
        10000, "the session");

    // The list: Tab reaches it, the arrows find the conversation, Enter opens it.
    ConversationsScreen* list = nullptr;
    waitUntil(
        [&] {
            frames(1);
            list = root->findChild<ConversationsScreen*>(QStringLiteral("conversations"));
            return list && list->shownRows().size() == 2;
        },
        10000, "the list");
    ConversationListView* view = list->list();
    ASSERT_TRUE(tabTo([&](QWidget* w) { return w == view; }));
    key(Qt::Key_Home);
    // A row's key is "swipe-" and the conversation's number; this is conversation 2, the newer of
    // the two.
    EXPECT_EQ(view->currentKey(), QStringLiteral("swipe-2"));
    key(Qt::Key_Return);
    ThreadScreen* thread = nullptr;
    waitUntil(
        [&] {
            frames(1);
            thread = root->findChild<ThreadScreen*>();
            // Having the messages is not enough, since the next keys need rows on the screen. A
            // row counts as laid out once its rectangle is no longer empty.
            return thread && thread->state()->messages()
                   && !thread->list()->rowRect(QStringLiteral("sms:12")).isEmpty();
        },
        10000, "the thread opened");
    EXPECT_EQ(thread->state()->thread(), 2);

    // Send: Tab to the composer, type, Enter.
    ASSERT_TRUE(tabTo([&](QWidget* w) { return w == thread->composer()->field(); }));
    QTest::keyClicks(focused(), QStringLiteral("On my way"));
    key(Qt::Key_Return);
    waitUntil(
        [&] {
            frames(1);
            return phone.sentTexts().size() == 1;
        },
        10000, "the text sent");
    EXPECT_EQ(phone.sentTexts().first().args.value("body"), QVariant(QStringLiteral("On my way")));

    // React: Tab to the messages, Up finds the newest, Enter opens its popover, Tab reaches a reaction.
    waitUntil(
        [&] {
            frames(1);
            // Message 101 is the text just sent. Without this wait Up could still find message 12
            // as the newest, and the reaction would go to the wrong one.
            return !thread->list()->rowRect(QStringLiteral("sms:101")).isEmpty();
        },
        10000, "the sent text shown");
    ASSERT_TRUE(tabTo([&](QWidget* w) { return w == thread->list(); }));
    key(Qt::Key_Up);
    key(Qt::Key_Return);
    settledChild<MessagePopover>("the message's popover");
    ASSERT_TRUE(tabTo([](QWidget* w) { return nameOf(w).startsWith(QStringLiteral("React ")); }))
        << "the reactions are reached from the keys";
    key(Qt::Key_Return);
    waitUntil(
        [&] {
            frames(1);
            // A reaction leaves as another text, so the count goes from 1 to 2; that its body
            // differs from the first shows the text was not simply sent twice.
            return phone.sentTexts().size() == 2;
        },
        10000, "the reaction sent");
    EXPECT_NE(phone.sentTexts().last().args.value("body").toString(), QStringLiteral("On my way"))
        << "the reaction goes as a reaction text";

    // Settings: Tab to the navigation's "Settings", Enter, then the menu's first choice with Enter.
    frames(30);
    ASSERT_TRUE(tabTo([](QWidget* w) { return nameOf(w) == QLatin1String("Settings"); }));
    key(Qt::Key_Return);
    frames(30);
    // The Settings entry may open the screen at once or a menu first. The second Enter is sent
    // only when the screen is not there yet, as it would otherwise press whatever has the focus
    // inside the settings.
    if (!root->findChild<SettingsScreen*>()) {
        key(Qt::Key_Return);  // the menu that opened: its first choice
        frames(30);
    }
    waitUntil(
        [&] {
            frames(1);
            return root->findChild<SettingsScreen*>() != nullptr;
        },
        10000, "the settings");

    // Voice: the phone lists its channels. Tab to the list's tabs, the arrows to "Voice", Tab to the
    // list, the arrows to the garden's channel, Enter joins it and shows its call.
    Voice& voice = Voice::instance();
    // The voice controller lives as long as the process, so it may still hold the hub of an
    // earlier test. Only the voice part is skipped then; the stages above have already been
    // checked. With no hub yet the test goes on, and the address is asserted after the syncs.
    if (voice.hub() && voice.hub()->address() != processHub().url())
        GTEST_SKIP() << "this process's voice controller was started by an earlier test, on another hub";
    // A pass under way may have asked before the phone said it lists channels: one more after it.
    runTask(voice.syncNow());
    runTask(voice.syncNow());
    waitUntil([&] { return voice.channels().size() == 2 && voice.route(); }, 10000, "the phone's channels");
    ASSERT_EQ(voice.hub()->address(), processHub().url());
    ASSERT_TRUE(tabTo([](QWidget* w) { return nameOf(w) == QLatin1String("Messages"); }));
    key(Qt::Key_Return);
    waitUntil(
        [&] {
            frames(1);
            list = root->findChild<ConversationsScreen*>(QStringLiteral("conversations"));
            return list && list->isVisible();
        },
        10000, "the list again");
    // The list was looked up again above, so its view is too: the pointer from the start of the
    // test may belong to a screen that has since been replaced.
    view = list->list();
    auto* tabs = list->findChild<SectionTabs*>();
    ASSERT_NE(tabs, nullptr);
    ASSERT_TRUE(tabTo([&](QWidget* w) { return tabs->isAncestorOf(w); }));
    // Tab enters the row of tabs at one of them and the arrows move between them. The limit of six
    // turns a missing Voice tab into the failed assertion below instead of an endless loop.
    for (int i = 0; i < 6 && !nameOf(focused()).startsWith(QStringLiteral("Voice")); ++i) key(Qt::Key_Right);
    ASSERT_TRUE(nameOf(focused()).startsWith(QStringLiteral("Voice"))) << nameOf(focused()).toStdString();
    // Channel 1 is the Garden. Its row is found by this key and not by position, so the order of
    // the channels in the list does not matter.
    const QString garden = QStringLiteral("voice-") + channels[1].room();
    waitUntil(
        [&] {
            frames(1);
            return view->indexOf(garden) >= 0;
        },
        10000, "the channels in the list");
    ASSERT_TRUE(tabTo([&](QWidget* w) { return w == view; }));
    // Home gives the arrows a known start, wherever the current row was. The loop stops on the
    // garden's row or after four steps, and the assertion then tells which.
    key(Qt::Key_Home);
    for (int i = 0; i < 4 && view->currentKey() != garden; ++i) key(Qt::Key_Down);
    ASSERT_EQ(view->currentKey(), garden);
    // A voice channel's row has no menu: the Menu key opens none, and the row stays current.
    key(Qt::Key_Menu);
    frames(30);
    // A sheet may exist hidden in the widget tree, so what counts is whether one is visible, not
    // whether one is found.
    for (ChoiceSheet* sheet : root->findChildren<ChoiceSheet*>())
        EXPECT_FALSE(sheet->isVisible()) << "a menu opened: " << sheet->accessibleName().toStdString();
    ASSERT_EQ(view->currentKey(), garden);
    key(Qt::Key_Return);
    waitUntil(
        [&] {
            frames(1);
            // Both ends have to agree: the desktop has a session and its own member id, and the
            // hub lists that id in the garden's room. The session is dereferenced right after, so
            // it has to be part of the condition.
            return voice.session() && voice.me() && processHub().membersOf(channels[1].room()).contains(*voice.me());
        },
        30000, "in the garden's call");
    EXPECT_EQ(voice.session()->channel().room(), channels[1].room());
    waitUntil(
        [&] {
            frames(1);
            auto* page = root->findChild<VoiceScreen*>();
            return page && page->panel() && page->isVisible();
        },
        10000, "the call's page");
    // The call's page: Tab meets each of its controls once, each with a name.
    frames(30);
    // Opening the page may leave nothing on it focused, and the round needs a control to start
    // from.
    key(Qt::Key_Tab);
    expectTabVisitsEveryControlOnce(root.get(), [&] { key(Qt::Key_Tab); });
    for (QWidget* stop : tabStops(root.get()))
        EXPECT_FALSE(nameOf(stop).isEmpty()) << "unnamed: " << stop->metaObject()->className();
}

// Walks the wizard as it stands just after the start, before any pairing; the list's own round is
// in the test that follows.
TEST_F(KeyboardEndToEnd, TabVisitsEveryControlOfTheWizardAndOfTheListOnce)
{
    Desktop* desktop = startWithTheTestsPhone(phone, root.get(), tmp.path());
    ASSERT_NE(desktop, nullptr);
    root->activateWindow();
    auto* wizard = qobject_cast<PairWizard*>(home()->content());
    ASSERT_NE(wizard, nullptr);
    waitUntil([&] { return wizard->relayText().isEmpty(); }, 10000, "the saved empty relay");
    frames(10);
    key(Qt::Key_Tab);
    expectTabVisitsEveryControlOnce(root.get(), [&] { key(Qt::Key_Tab); });
}

// Takes five screens in one session: the list, a thread, a message's popover, a settings pane and
// the voice page. A round that closes leaves the focus where it began, and the next step relies on
// that.
TEST_F(KeyboardEndToEnd, TabVisitsEveryControlOfTheListAThreadASettingsPaneAndTheVoicePageOnce)
{
    ConversationsScreen* list = pairedList();
    ASSERT_NE(list, nullptr);
    frames(30);
    ASSERT_TRUE(tabTo([&](QWidget* w) { return w == list->list(); }));
    expectTabVisitsEveryControlOnce(root.get(), [&] { key(Qt::Key_Tab); });

    // An open thread, with its composer.
    key(Qt::Key_Home);
    // The list still has the focus because the round above began and ended on it, so Home and
    // Enter reach its rows without another search.
    key(Qt::Key_Return);
    ThreadScreen* thread = nullptr;
    waitUntil(
        [&] {
            frames(1);
            thread = root->findChild<ThreadScreen*>();
            return thread && thread->state()->messages()
                   && !thread->list()->rowRect(QStringLiteral("sms:12")).isEmpty();
        },
        10000, "the thread opened");
    frames(30);
    ASSERT_TRUE(tabTo([&](QWidget* w) { return w == thread->composer()->field(); }));
    expectTabVisitsEveryControlOnce(root.get(), [&] { key(Qt::Key_Tab); });

    // A message's popover, opened from the keys; Escape closes it.
    ASSERT_TRUE(tabTo([&](QWidget* w) { return w == thread->list(); }));
    key(Qt::Key_End);
    key(Qt::Key_Return);
    MessagePopover* popover = settledChild<MessagePopover>("the message's popover");
    key(Qt::Key_Tab);
    // The popover is the root here, so only its own controls have to be met, not those of the
    // thread behind it.
    expectTabVisitsEveryControlOnce(popover, [&] { key(Qt::Key_Tab); });
    key(Qt::Key_Escape);
    waitUntil(
        [&] {
            frames(1);
            auto* open = root->findChild<MessagePopover*>();
            // Either outcome counts as closed: the popover is gone from the tree, or it is still
            // there but hidden.
            return !open || !open->isVisible();
        },
        10000, "the popover closed");

    // The settings with the voice section's pane open.
    AppShellState* shell = AppShell::maybeOf(list);
    ASSERT_NE(shell, nullptr);
    shell->settings(QStringLiteral("voice"));
    settledChild<SettingsScreen>("the settings");
    // The Microphone control belongs to the voice section, so reaching it shows that the pane is
    // open as well as giving the round its start.
    ASSERT_TRUE(tabTo([](QWidget* w) { return nameOf(w) == QLatin1String("Microphone"); }));
    expectTabVisitsEveryControlOnce(root.get(), [&] { key(Qt::Key_Tab); });

    // The voice page with the phone's channels.
    voicePageWith(shell, 2);
    ASSERT_TRUE(tabTo([](QWidget* w) { return nameOf(w).startsWith(QStringLiteral("Kitchen, voice channel")); }));
    expectTabVisitsEveryControlOnce(root.get(), [&] { key(Qt::Key_Tab); });
}

// Tab from the first control of `page` in reading order meets each of its controls once, never going
// up or back along a line; Shift+Tab meets them again in the reverse order.
void expectTabInReadingOrder(QWidget* page, const std::function<void(bool back)>& step, const char* screen)
{
    // Every control of the page, those a list has scrolled out of view too: Tab brings them in. The
    // page's scrolling parts start at their tops, where reading starts.
    for (QAbstractScrollArea* area : page->findChildren<QAbstractScrollArea*>())
        if (area->verticalScrollBar()) area->verticalScrollBar()->setValue(0);
    QList<QWidget*> stops;
    for (QWidget* w : page->findChildren<QWidget*>())
        if ((w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() && w->isEnabled() && w->isVisibleTo(page)) stops << w;
    // At least two controls are needed for an order to exist, and the search for the topmost below
    // dereferences its result, which an empty list would not allow.
    ASSERT_GT(stops.size(), 1) << screen;
    // Worked out afresh on each call, in the page's coordinates, because a Tab can scroll the page
    // and move the controls between two steps.
    auto place = [page](QWidget* w) { return QRect(w->mapTo(page, QPoint(0, 0)), w->size()); };
    auto reads = [&](QWidget* a, QWidget* b) {
        const QRect ra = place(a), rb = place(b);
        // Two controls share a line when their heights overlap. For a control from 10 to 29, one
        // whose top is 20 is on the same line and must not start further left; one whose top is 40
        // is below and may start anywhere; one from 0 to 5 is above and fails.
        const bool sameLine = rb.top() < ra.bottom() && ra.top() < rb.bottom();
        return sameLine ? rb.left() >= ra.left() : rb.top() >= ra.bottom() - 1;
    };
    // The first: the leftmost on the top line.
    QWidget* top = *std::min_element(stops.cbegin(), stops.cend(),
                                     [&](QWidget* a, QWidget* b) { return place(a).top() < place(b).top(); });
    QWidget* first = top;
    for (QWidget* w : std::as_const(stops)) {
        const QRect r = place(w), t = place(top);
        // Each control is compared with the topmost one and not with the best so far, so the line
        // cannot creep downwards. With the topmost at height 8 and left 200, one at height 12 and
        // left 16 overlaps it and becomes the first.
        if (r.top() < t.bottom() && t.top() < r.bottom() && r.left() < place(first).left()) first = w;
    }
    first->setFocus(Qt::TabFocusReason);
    QList<QWidget*> met{first};
    // One step fewer than there are controls: the first already has the focus, and the step that
    // would wrap round is not taken. If the steps stay on the page and repeat nothing, each
    // control has been met.
    for (qsizetype i = 1; i < stops.size(); ++i) {
        step(false);
        QWidget* now = QApplication::focusWidget();
        // Leaving the page early ends the check, with what was met, in order, and what was not, so
        // the message shows where the chain of focus breaks.
        if (!now || !stops.contains(now)) {
            QStringList left;
            for (QWidget* w : std::as_const(stops))
                if (!met.contains(w))
                    left << QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ')
                                + KeyboardEndToEnd::nameOf(w);
            QStringList order;
            for (QWidget* w : std::as_const(met))
                order << QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ')
                             + KeyboardEndToEnd::nameOf(w);
            FAIL() << screen << ": Tab left the screen after " << order.join(", ").toStdString() << ", " << met.size()
                   << " of " << stops.size() << " controls at " << (now ? now->metaObject()->className() : "nothing")
                   << " " << (now ? KeyboardEndToEnd::nameOf(now).toStdString() : std::string()) << "; never met "
                   << left.join(", ").toStdString();
        }
        EXPECT_FALSE(met.contains(now)) << screen << ": met twice: " << KeyboardEndToEnd::nameOf(now).toStdString();
        // Compared with the control just before it, so the control is added to the list only after
        // this check.
        EXPECT_TRUE(reads(met.last(), now))
            << screen << ": Tab goes from " << KeyboardEndToEnd::nameOf(met.last()).toStdString() << " back to "
            << KeyboardEndToEnd::nameOf(now).toStdString();
        met << now;
    }
    // The focus is on the last control met, so the way back starts at the one before it. With four
    // controls that is three steps, expecting 2, 1 and 0.
    for (qsizetype i = met.size() - 2; i >= 0; --i) {
        step(true);
        EXPECT_EQ(QApplication::focusWidget(), met[i])
            << screen << ": Shift+Tab from " << KeyboardEndToEnd::nameOf(met[i + 1]).toStdString();
        // After one wrong step the later ones would be off as well, so only the first is reported.
        if (QApplication::focusWidget() != met[i]) return;
    }
}

TEST_F(KeyboardEndToEnd, TabGoesThroughTheListAndAThreadInReadingOrderAndShiftTabBack)
{
    ConversationsScreen* list = pairedList();
    ASSERT_NE(list, nullptr);
    frames(30);
    auto step = [&](bool back) {
        key(back ? Qt::Key_Backtab : Qt::Key_Tab, back ? Qt::ShiftModifier : Qt::NoModifier);
    };
    expectTabInReadingOrder(list, step, "the list");

    // The walk back ended on the page's first control, so the focus is put on the list itself
    // before the keys that open a conversation.
    list->list()->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Home);
    key(Qt::Key_Return);
    ThreadScreen* thread = nullptr;
    waitUntil(
        [&] {
            frames(1);
            thread = root->findChild<ThreadScreen*>();
            return thread && thread->state()->messages()
                   && !thread->list()->rowRect(QStringLiteral("sms:12")).isEmpty();
        },
        10000, "the thread opened");
    frames(30);
    expectTabInReadingOrder(thread, step, "the thread");
    // The first pass has moved the focus and may have scrolled the thread; the second shows that
    // the order holds after that too.
    expectTabInReadingOrder(thread, step, "the thread, a second pass");
}

TEST_F(KeyboardEndToEnd, TabGoesThroughTheSettingsAPaneTheVoicePageAndANewMessageInReadingOrderAndShiftTabBack)
{
    ConversationsScreen* list = pairedList();
    ASSERT_NE(list, nullptr);
    AppShellState* shell = AppShell::maybeOf(list);
    ASSERT_NE(shell, nullptr);
    auto step = [&](bool back) {
        key(back ? Qt::Key_Backtab : Qt::Key_Tab, back ? Qt::ShiftModifier : Qt::NoModifier);
    };

    // The settings' sections beside the voice section's pane.
    shell->settings(QStringLiteral("voice"));
    auto* settings = settledChild<SettingsScreen>("the settings");
    expectTabInReadingOrder(settings, step, "the settings' sections");
    SectionPage* pane = nullptr;
    // Several section pages can exist at once, so the visible one is taken. It is walked on its
    // own, apart from the sections beside it, because each column reads from its own top.
    for (SectionPage* page : root->findChildren<SectionPage*>())
        if (page->isVisible()) pane = page;
    ASSERT_NE(pane, nullptr) << "the voice section's pane";
    expectTabInReadingOrder(pane, step, "the voice section's pane");

    // The voice page with the phone's channels.
    VoiceScreen* page = voicePageWith(shell, 2);
    expectTabInReadingOrder(page, step, "the voice page");

    // A new message, once the phone has found people for it.
    auto* compose = composeWith(shell, 2);
    expectTabInReadingOrder(compose, step, "the new message");
}

TEST_F(KeyboardEndToEnd, DownFromTheToFieldGoesIntoThePeopleFoundAndEnterAddsOne)
{
    ConversationsScreen* list = pairedList();
    ASSERT_NE(list, nullptr);
    AppShellState* shell = AppShell::maybeOf(list);
    ASSERT_NE(shell, nullptr);
    auto* compose = composeWith(shell, 2);
    // The focus may sit on the field or on a widget inside it, so both are accepted here and after
    // the focus is set again.
    EXPECT_TRUE(focused() && (focused() == compose->field() || compose->field()->isAncestorOf(focused())))
        << "the To field has the focus as the page opens, not "
        << (focused() ? focused()->metaObject()->className() : "nothing") << " "
        << (focused() ? nameOf(focused()).toStdString() : std::string());
    compose->field()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(focused() && (focused() == compose->field() || compose->field()->isAncestorOf(focused())));
    key(Qt::Key_Down);
    ASSERT_EQ(focused(), compose->results()) << "Down from the To field goes into the people found";
    // The people come in the order of `contacts`: 0 is Ann Lee and 1 is Bo Chen, so one more Down
    // and Enter must add Bo Chen.
    EXPECT_EQ(compose->results()->current(), 0) << "on the first of them";
    key(Qt::Key_Down);
    EXPECT_EQ(compose->results()->current(), 1);
    key(Qt::Key_Return);
    ASSERT_EQ(compose->recipients().size(), 1);
    EXPECT_EQ(compose->recipients()[0].name(), QStringLiteral("Bo Chen"));

    // Down with a modifier stays in the field: it is the field's own key then.
    compose->field()->setFocus(Qt::TabFocusReason);
    // The widget that really took the focus, which may be one inside the field; the comparison
    // after the key needs that exact one.
    QWidget* field = focused();
    key(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(focused(), field);
}

TEST_F(KeyboardEndToEnd, DownFromTheSearchReachesTheListWhoseCurrentRowPagesInViewClearOfThePill)
{
    // The book is replaced before pairing, as the list is read from it then. Numbers run from 40
    // down to 1 with times to match, newest first, and give enough rows for several pages.
    book.list.clear();
    for (int i = 40; i >= 1; --i) book.list << conv(i, 1'000'000 + i);
    ConversationsScreen* list = pairedList(20);
    ASSERT_NE(list, nullptr);
    frames(30);
    auto* search = list->findChild<verrin::VerrinSearchField*>();
    ASSERT_NE(search, nullptr);
    search->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(search->isAncestorOf(focused()) || focused() == search);
    key(Qt::Key_Down);
    ConversationListView* view = list->list();
    ASSERT_EQ(focused(), view) << "Down from the search field goes into its results";
    EXPECT_FALSE(view->currentKey().isEmpty()) << "and lands on a row";

    auto* shell = root->findChild<AppShell*>();
    ASSERT_NE(shell, nullptr);
    const QRect pill(shell->pill()->mapTo(root.get(), QPoint(0, 0)), shell->pill()->size());
    const QRect viewport(view->viewport()->mapTo(root.get(), QPoint(0, 0)), view->viewport()->size());
    // The later checks mean something only if the pill does cover part of the list, so this is
    // made certain first.
    ASSERT_TRUE(viewport.intersects(pill)) << "the pill floats over the list's foot";
    for (int page = 0; page < 3; ++page) {
        key(Qt::Key_PageDown);
        frames(10);
        const QRectF row = view->itemRect(view->indexOf(view->currentKey()));
        // The row's rectangle is relative to the viewport, so it is mapped to the root, where the
        // pill and the viewport were measured. It is taken again after each page because the list
        // has scrolled; the other two stay put.
        const QRect shown(view->viewport()->mapTo(root.get(), row.topLeft().toPoint()), row.size().toSize());
        EXPECT_TRUE(viewport.contains(shown)) << "page " << page << ": the current row is in view";
        EXPECT_FALSE(shown.intersects(pill)) << "page " << page << ": the current row is under the pill";
    }
}

TEST_F(KeyboardEndToEnd, EndInTheSettingsSectionsBringsTheLastIntoViewClearOfThePill)
{
    ConversationsScreen* list = pairedList();
    ASSERT_NE(list, nullptr);
    AppShellState* shell = AppShell::maybeOf(list);
    ASSERT_NE(shell, nullptr);
    shell->settings();
    settledChild<SettingsScreen>("the settings");
    QList<SettingsSectionRow*> rows;
    for (SettingsSectionRow* row : root->findChildren<SettingsSectionRow*>())
        if (row->isVisible()) rows << row;
    ASSERT_GT(rows.size(), 2);
    auto place = [&](QWidget* w) { return QRect(w->mapTo(root.get(), QPoint(0, 0)), w->size()); };
    // The tree lists the rows in the order they were created or parented, which need not be their
    // order on the screen, so they are sorted by height before first and last are used.
    std::sort(rows.begin(), rows.end(), [&](QWidget* a, QWidget* b) { return place(a).top() < place(b).top(); });
    QScrollArea* scroll = nullptr;
    // Climbs from the last row and stops at the nearest scroll area around it, the one whose
    // viewport decides whether the row can be seen.
    for (QWidget* up = rows.last()->parentWidget(); up && !scroll; up = up->parentWidget())
        scroll = qobject_cast<QScrollArea*>(up);
    ASSERT_NE(scroll, nullptr);
    auto* app = root->findChild<AppShell*>();
    ASSERT_NE(app, nullptr);
    const QRect view = place(scroll->viewport());
    const QRect pill = place(app->pill());
    // The viewport and the pill are measured once, but the row is placed anew on each call, since
    // End and Home scroll it.
    auto shown = [&](QWidget* row) { return view.contains(place(row)) && !place(row).intersects(pill); };
    // If the last row were already in view, End could pass without scrolling anything, so the
    // start is checked too.
    ASSERT_FALSE(shown(rows.last())) << "the last section starts out of view, or under the pill";

    rows.first()->setFocus(Qt::TabFocusReason);
    key(Qt::Key_End);
    frames(10);
    ASSERT_EQ(focused(), rows.last());
    EXPECT_TRUE(shown(rows.last())) << "End brings the last section into view, clear of the pill";
    key(Qt::Key_Home);
    frames(10);
    ASSERT_EQ(focused(), rows.first());
    EXPECT_TRUE(shown(rows.first()));
}

}  // namespace keyboard_end_to_end_test
