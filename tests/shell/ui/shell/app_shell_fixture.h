#pragma once
// The shell on a root navigator inside a toast provider and an app scope, with
// the screens the desktop registers (the conversation list, a thread, a new
// message, contacts, a new group, voice, a new voice channel and the settings
// pages) and a few settings sections of its own.

#include "chat/list/compose_screen.h"
#include "chat/list/conversations_screen.h"
#include "chat/view/thread_screen.h"
#include "components/layer.h"
#include "components/toast.h"
#include "core/app_state.h"
#include "core/phone_errors.h"
#include "fake_calls.h"
#include "settings/kit/settings_sections.h"
#include "settings/people_screens.h"
#include "settings/settings_screen.h"
#include "shell/art/icons.h"
#include "shell/ui/common/choice_sheet.h"
#include "shell/ui/common/page.h"
#include "shell/ui/common/text.h"
#include "shell/ui/nav_bar/nav_pill.h"
#include "shell/ui/shell/app_shell.h"
#include "shell/ui/shell/shell_screens.h"
#include "shell/ui/update_banner/update_banner.h"
#include "ui/shell_fixture.h"
#include "voice/ui/voice_screens.h"
#include "voice/voice.h"

#include <QAccessible>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>


namespace velan::test {

// The sections the tests' settings list holds, registered before the app's own.
inline QList<SettingsSection> testSections()
{
    auto section = [](QString key, QString title, QString group) {
        SettingsSection s;
        s.where = SettingsWhere::everywhere;
        s.key = std::move(key);
        s.title = std::move(title);
        s.group = std::move(group);
        s.icon = &icons::settings;
        return s;
    };
    SettingsSection hidden = section(QStringLiteral("hidden"), QStringLiteral("Hidden"), QStringLiteral("computer"));
    hidden.visible = [](const SettingsModel&) { return false; };
    SettingsSection onPhone = section(QStringLiteral("phone-only"), QStringLiteral("Phone only"), QStringLiteral("phone"));
    onPhone.where = SettingsWhere::phone;
    SettingsSection updates = section(QStringLiteral("mac-updates"), QStringLiteral("Updates"), QStringLiteral("app"));
    updates.visible = [](const SettingsModel&) { return true; };
    return {hidden,
            onPhone,
            section(QStringLiteral("phone"), QStringLiteral("Your phone"), QStringLiteral("computer")),
            section(QStringLiteral("appearance"), QStringLiteral("Appearance"), QStringLiteral("look")),
            section(QStringLiteral("background"), QStringLiteral("Background"), QStringLiteral("look")),
            section(QStringLiteral("kept"), QStringLiteral("Kept on this computer"), QStringLiteral("app")),
            updates};
}

// The screens the shell opens, registered as the desktop registers them as it starts.
inline void registerDesktopScreens()
{
    ShellScreens::current() = {};
    ConversationsScreen::registerScreen();
    ComposeScreen::registerScreen();
    ThreadScreen::registerScreen();
    registerPeopleScreens();
    startSettingsScreens();
    // The tests' sections alone in the settings.
    SettingsSources::setOwn({});
    // The process's voice controller, never started: no channel, no call.
    registerVoiceScreens(Voice::instance());
}

inline QVariantMap archivedRow(qint64 id, bool unread)
{
    return {{"id", id}, {"date", qint64(1'700'000'000'000)}, {"unread", unread}, {"archived", true}};
}

class AppShellFixture : public ShellFixture {
protected:
    AppShellFixture()
    {
        registerDesktopScreens();
        // A phone with no conversations yet; tests that need some serve their own.
        calls->on("conversationsPage").answer(QVariantMap{{"items", QVariantList{}}});
        SettingsSources::add(source(), true);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        provider = new verrin::VerrinToastProvider();
        layout->addWidget(new AppScope(&prefs, provider));
        root = new Navigator();
        provider->setChild(root);
    }

    // The shell on the root navigator's first page, as the desktop places it.
    void build(AppShell::Options options)
    {
        root->push(new Route([this, options](QWidget* host) {
            shell = new AppShell(options, host);
            return shell;
        }));
    }

    ~AppShellFixture() override
    {
        window.reset();
        SettingsSources::remove(source());
        ShellScreens::current() = {};
    }

    SettingsSource source() { return {this, QStringLiteral("first"), [] { return testSections(); }}; }

    void sized(int width, int height = 640)
    {
        if (!shell) {
            AppShell::Options options;
            options.observers = {&watch};
            build(options);
        }
        window->resize(width, height);
        show();
        settle(400);
    }

    AppShellState& state() { return *shell->state(); }

    static QStringList names(Navigator* navigator)
    {
        QStringList out;
        for (Route* route : navigator->routes()) out << route->options().name;
        return out;
    }
    QStringList side() { return names(state().sideNavigator()); }
    // Archived conversations for the archived list to read.
    void serveArchived(const QList<qint64>& ids)
    {
        calls->on("conversationsPage").answerWith([ids](const FakeCalls::Call& call) {
            QVariantList items;
            if (call.arg("archived").toBool())
                for (qint64 id : ids) items.append(archivedRow(id, false));
            return QVariant(QVariantMap{{"items", items}});
        });
    }
    // The conversations a route's list has selected, in the order of their ids.
    static QList<qint64> selectedOn(Route* route)
    {
        auto* list = route ? qobject_cast<ConversationsScreen*>(route->page()) : nullptr;
        if (!list) return {-1};
        QList<qint64> ids = list->state()->selected();
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    // The conversation list the side column shows first, as the program builds it.
    ConversationsScreen* list()
    {
        return qobject_cast<ConversationsScreen*>(screenOf(state().sideNavigator()->routes().first()));
    }
    QStringList pane() { return names(state().paneNavigator()); }
    // The title the page on a route reads as to assistive tools: its first heading.
    static std::optional<QString> headingOn(Route* route)
    {
        if (!route || !route->page()) return std::nullopt;
        std::optional<QString> found;
        std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* node, int depth) {
            if (!node || found || depth > 64 || node->state().invisible) return;
            if (node->role() == QAccessible::Heading) {
                found = node->text(QAccessible::Name);
                return;
            }
            for (int i = 0; i < node->childCount(); ++i) walk(node->child(i), depth + 1);
        };
        walk(QAccessible::queryAccessibleInterface(route->page()), 0);
        // A thread says its title once, as the first part of its header button's name.
        if (!found) {
            if (auto* header = route->page()->findChild<QWidget*>(QStringLiteral("thread-heading"))) {
                if (QAccessibleInterface* node = QAccessible::queryAccessibleInterface(header))
                    found = node->text(QAccessible::Name).section(QStringLiteral(", "), 0, 0);
            }
        }
        return found;
    }
    // The screen on a route: the page itself, or inside a pane page.
    static QWidget* screenOf(Route* route)
    {
        if (!route || !route->page()) return nullptr;
        if (auto* page = qobject_cast<VelanPage*>(route->page())) return page;
        return route->page()->findChild<VelanPage*>();
    }

    // The toast on show now: its text and tone.
    std::optional<std::pair<QString, verrin::VerrinToastTone>> toastShown()
    {
        drainEvents();
        verrin::VerrinToast* card = provider->currentCard();
        if (!card) return std::nullopt;
        auto* label = qobject_cast<QLabel*>(card->message());
        return std::make_pair(label ? label->text() : QString(), card->tone());
    }

    UsingFakeCalls calls;
    AppState prefs;
    UpdateWatch watch;
    verrin::VerrinToastProvider* provider;
    Navigator* root;
    AppShell* shell = nullptr;
};

}  // namespace velan::test
