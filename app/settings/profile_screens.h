#pragma once
// The phone build's own friend list by username: the profile screen claims,
// changes and gives up the username and edits what friends see; the friends
// screen sends requests and lists requests, friends and requests still waiting.
// Both follow `Me` and `Buddies` as they change; what was typed survives that.

#include "settings/kit/settings_sections.h"

#include <QPointer>
#include <QWidget>
#include <optional>

namespace verrin {
class VerrinTextController;
}  // namespace verrin

namespace velan {

class Buddies;
class Buddy;
class Me;
class SettingsPaneView;

// An example of a username, as the friends screen shows one.
inline constexpr char kExampleHandle[] = "@sam.rivera";

class ProfileScreen : public QWidget {
    Q_OBJECT
public:
    ProfileScreen(Me& me, Buddies& buddies, QWidget* parent = nullptr);
    ~ProfileScreen() override;

    // What the screen shows now, as a description.
    SettingsPane pane() const;
    verrin::VerrinTextController* usernameText() const { return m_username; }
    verrin::VerrinTextController* nameText() const { return m_name; }
    verrin::VerrinTextController* aboutText() const { return m_about; }
    const std::optional<QString>& error() const { return m_error; }
    bool busy() const { return m_busy; }

    void claim();
    void saveProfile();

private:
    void refresh();

    QPointer<Me> m_me;
    QPointer<Buddies> m_buddies;
    verrin::VerrinTextController* m_username;
    verrin::VerrinTextController* m_name;
    verrin::VerrinTextController* m_about;
    std::optional<QString> m_error;
    bool m_busy = false;
    SettingsPaneView* m_view = nullptr;
};

class BuddiesScreen : public QWidget {
    Q_OBJECT
public:
    BuddiesScreen(Buddies& buddies, Me& me, QWidget* parent = nullptr);
    ~BuddiesScreen() override;

    SettingsPane pane() const;
    verrin::VerrinTextController* usernameText() const { return m_username; }
    const std::optional<QString>& error() const { return m_error; }
    bool busy() const { return m_busy; }

    void add();

private:
    void refresh();

    QPointer<Buddies> m_buddies;
    QPointer<Me> m_me;
    verrin::VerrinTextController* m_username;
    std::optional<QString> m_error;
    bool m_busy = false;
    SettingsPaneView* m_view = nullptr;
};

// The line under a request or a friend: the handle and the line about them, or the fallback.
QString buddySubtitle(const Buddy& buddy, const QString& fallback);

}  // namespace velan
