#pragma once
// The settings page of one conversation: who it is with and how it is
// encrypted, the name of a group, a friend-network group's members and its
// admin's actions, the conversation's own background and bubble colour, and
// muting, pinning and archiving it. Pushed from a thread's header or a row:
//
//     pushChatSettings(header, thread, people);

#include "core/friends/groups.h"
#include "core/model.h"

#include "velan/broadcast.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

namespace verrin {
class TextView;
class VerrinInput;
class VerrinSwitch;
}  // namespace verrin

namespace velan {

class AppIcon;
class AppState;
class Avatar;
class BackgroundPreview;
class BubbleSwatches;
class ClampedText;
class Friends;
class PaneSection;
class SettingRow;
class SettingsFinder;
class SettingsPaneScope;
class VelanPage;

struct ChatSettingsOptions {
    qint64 thread = -1;
    QList<Person> people;            // as the thread knows them; may be empty
    Groups* groups = nullptr;        // none: the app's
    Friends* friends = nullptr;      // none: the app's
    AppState* prefs = nullptr;       // none: the app's, found above the page
    std::function<bool()> onPhone;   // unset: whether `Sms` runs on the phone's own channel
};

// Pushes the page of `thread` on the navigator nearest `from`.
void pushChatSettings(QWidget* from, qint64 thread, QList<Person> people);
// The same with the thread's people as the phone has them (none when it cannot say).
void pushChatSettings(QWidget* from, qint64 thread);

// The field that names a group: saved when submitted or left, unless the
// trimmed text is the name it already has.
class GroupNameField : public QWidget {
    Q_OBJECT
public:
    using Save = std::function<QCoro::Task<>(QString name)>;

    GroupNameField(std::optional<QString> name, QString placeholder, Save save, std::function<void()> onSaved,
                   QWidget* parent = nullptr);

    const std::optional<QString>& name() const { return m_name; }
    const QString& text() const { return m_text; }
    verrin::VerrinInput* input() const { return m_input; }
    void save();

private:
    std::optional<QString> m_name;
    QString m_text;
    std::optional<QString> m_saving;  // the name being saved now
    Save m_save;
    std::function<void()> m_onSaved;
    verrin::VerrinInput* m_input;
};

class ChatSettingsScreen : public QWidget {
    Q_OBJECT
public:
    using Options = ChatSettingsOptions;

    explicit ChatSettingsScreen(Options options, QWidget* parent = nullptr);
    ~ChatSettingsScreen() override;

    // The key of an address for comparing numbers however they are written.
    static QString phoneKey(const QString& address);
    // What a failed group action says.
    static QString groupFailure(const std::exception_ptr& failure);

    qint64 thread() const { return m_options.thread; }
    const std::optional<Conversation>& conversation() const { return m_conversation; }
    const E2eState& e2e() const { return m_e2e; }
    // The friend-network group of the thread, or none.
    std::optional<Group> velanGroup() const;
    bool isGroup() const;
    QString title() const;
    QString encryptionLine() const;
    QString privacyLine() const;

    // Reads the conversation and the encryption state again; never fails.
    QCoro::Task<> load();

    // The group's flows, as their rows run them.
    void memberMenu(const QString& memberId);
    void addPeople();
    void leave();

    // The parts, for tests.
    VelanPage* page() const { return m_page; }
    ClampedText* titleText() const { return m_title; }
    ClampedText* lockLine() const { return m_lockLine; }
    PaneSection* groupNameSection() const { return m_groupName; }
    GroupNameField* nameField() const { return m_nameField; }
    PaneSection* membersSection() const { return m_members; }
    verrin::TextView* membersCaption() const { return m_membersCaption; }
    const QList<SettingRow*>& memberRows() const { return m_memberRows; }
    SettingRow* addRow() const { return m_addRow; }
    SettingRow* leaveRow() const { return m_leaveRow; }
    PaneSection* peopleSection() const { return m_peopleSection; }
    const QList<SettingRow*>& personRows() const { return m_personRows; }
    PaneSection* lookSection() const { return m_look; }
    verrin::TextView* lookCaption() const { return m_lookCaption; }
    SettingRow* backgroundRow() const { return m_backgroundRow; }
    SettingRow* bubbleRow() const { return m_bubbleRow; }
    BubbleSwatches* swatches() const { return m_swatches; }
    BackgroundPreview* preview() const { return m_preview; }
    PaneSection* privacySection() const { return m_privacy; }
    SettingRow* encryptionRow() const { return m_encryptionRow; }
    // The phone build's friend row under the encryption, or null.
    SettingRow* friendRow() const { return m_friendRow; }
    SettingRow* muteRow() const { return m_muteRow; }
    verrin::VerrinSwitch* muteSwitch() const { return m_mute; }
    SettingRow* pinRow() const { return m_pinRow; }
    verrin::VerrinSwitch* pinSwitch() const { return m_pin; }
    SettingRow* archiveRow() const { return m_archiveRow; }

Q_SIGNALS:
    // After the page follows a new record, state, group or preference.
    void refreshed();

private:
    bool phone() const;
    Groups& groups() const;
    Friends& friends() const;
    void refresh();
    void placeGroup();
    void placeGroupName(const std::optional<QString>& name, bool velan);
    void placePrivacy();
    bool showsFriendRow() const;
    void friendTapped();
    // Runs a friendship change: toasts `done` (unless empty) or `failed` with the failure, then reads again.
    void befriend(std::function<QCoro::Task<>()> action, QString done, QString failed);
    void setFlag(const QString& name, bool on);
    void archive();
    void openBackground();
    void run(std::function<QCoro::Task<>()> action);
    void say(const QString& text, bool danger = false);

    Options m_options;
    QPointer<AppState> m_prefs;
    std::optional<Conversation> m_conversation;
    E2eState m_e2e;
    Subscription m_changes;

    VelanPage* m_page = nullptr;
    SettingsFinder* m_finder = nullptr;
    SettingsPaneScope* m_scope = nullptr;
    Avatar* m_avatar = nullptr;
    ClampedText* m_title = nullptr;
    QWidget* m_lock = nullptr;
    ClampedText* m_lockLine = nullptr;

    QWidget* m_groupSlot = nullptr;
    QString m_groupShape;  // what section A was built for
    PaneSection* m_members = nullptr;
    verrin::TextView* m_membersCaption = nullptr;
    QList<SettingRow*> m_memberRows;
    SettingRow* m_addRow = nullptr;
    SettingRow* m_leaveRow = nullptr;

    QWidget* m_nameSlot = nullptr;
    QString m_nameShape;   // which name field stands, for which name
    PaneSection* m_groupName = nullptr;
    GroupNameField* m_nameField = nullptr;

    PaneSection* m_peopleSection = nullptr;
    QList<SettingRow*> m_personRows;

    PaneSection* m_look = nullptr;
    verrin::TextView* m_lookCaption = nullptr;
    SettingRow* m_backgroundRow = nullptr;
    SettingRow* m_bubbleRow = nullptr;
    BubbleSwatches* m_swatches = nullptr;
    BackgroundPreview* m_preview = nullptr;

    QWidget* m_privacySlot = nullptr;
    int m_privacyShape = -1;  // whether the encryption row can act (1) and the friend row stands (2)
    PaneSection* m_privacy = nullptr;
    SettingRow* m_encryptionRow = nullptr;
    AppIcon* m_encryptionIcon = nullptr;
    verrin::TextView* m_encryptionText = nullptr;
    SettingRow* m_friendRow = nullptr;
    verrin::TextView* m_friendText = nullptr;

    SettingRow* m_muteRow = nullptr;
    verrin::VerrinSwitch* m_mute = nullptr;
    SettingRow* m_pinRow = nullptr;
    verrin::VerrinSwitch* m_pin = nullptr;
    SettingRow* m_archiveRow = nullptr;
    AppIcon* m_archiveIcon = nullptr;
};

}  // namespace velan
