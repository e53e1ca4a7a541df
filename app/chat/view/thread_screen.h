#pragma once
// The thread as a page: the header (the people, the title and a second line,
// which opens the conversation settings) with its buttons, the message list
// (a spinner before the first read) under the effect layer, and at the bottom
// the composer, or why there is none. Built once over `ThreadScreenState`;
// each change of the state updates the part that shows it.
//
//     ThreadScreen::registerScreen();  // the shell's thread screen from now on

#include "chat/chat_background.h"
#include "chat/effect_player.h"
#include "chat/thread_state.h"
#include "shell/ui/common/page.h"

#include <QPointer>
#include <optional>

#include <qcoro/qcorotask.h>

class QStackedLayout;
class QVBoxLayout;

namespace velan {

class ChatBackgroundLayer;
class ClampedText;
class Composer;
class EffectLayer;
class IconTap;
class MessageView;
class ThreadHeading;

class ThreadScreen : public VelanPage, public EffectPlayer {
    Q_OBJECT
public:
    ThreadScreen(ThreadOpening opening, ThreadServices services = {}, QWidget* parent = nullptr);
    ~ThreadScreen() override;

    ThreadScreenState* state() const { return m_state; }
    MessageView* list() const { return m_list; }
    EffectLayer* effectLayer() const { return m_layer; }
    // The composer, or null while the thread is closed to writing.
    Composer* composer() const;
    QWidget* body() const { return m_body; }
    ChatBackgroundLayer* backgroundLayer() const { return m_background; }
    bool showsSpinner() const;
    // Why nothing can be written here, while that shows.
    std::optional<QString> closedText() const;
    QList<QWidget*> aboveComposer() const { return m_pluginRows; }

    // What the header shows.
    QString title() const;
    std::optional<QString> subtitle() const;
    bool showsLock() const;
    ThreadHeading* heading() const { return m_heading; }
    QList<IconTap*> headerButtons() const { return m_buttons; }
    IconTap* headerButton(const QString& label) const;

    static QString titleOf(const ThreadScreenState& state);
    static std::optional<QString> subtitleOf(const ThreadScreenState& state);

    // The message's menu: beside the bubble as the popover when `at` (in this page's
    // coordinates) is given, else as a choice sheet.
    void openMessageMenu(const QString& key, std::optional<QRect> at);
    // Replaces the composer's text, puts the cursor at its end and focuses it.
    void writeIn(const QString& text);
    void openSettings();
    QCoro::Task<> callGroup();
    QCoro::Task<> joinVoice(Group group);

    // EffectPlayer
    bool onScreen() const override;
    void play(ScreenEffect effect, const QString& text) override;

    // Registers the page as the shell's thread screen.
    static void registerScreen();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refreshHeader();
    void refreshButtons();
    void refreshBody();
    void refreshBottom();
    void refreshPluginRows();
    // The plugins' settings and the day, which their rows follow.
    QString pluginsAt() const;
    void followPlugins();
    // Once a day, at midnight, for the plugins' day words.
    void followMidnight();
    void refreshLook();
    std::optional<Message> messageOf(const QString& key) const;

    ThreadScreenState* m_state;
    ThreadHeading* m_heading;
    QList<IconTap*> m_buttons;
    QStringList m_buttonSignature;
    QWidget* m_body;
    ChatBackgroundLayer* m_background;
    QStackedLayout* m_stack;
    QWidget* m_loading;
    MessageView* m_list;
    EffectLayer* m_layer;
    QWidget* m_bottom;
    QVBoxLayout* m_bottomColumn;
    ClampedText* m_closed;
    QWidget* m_pluginHolder;
    QList<QWidget*> m_pluginRows;
    QString m_pluginSignature;
    QString m_pluginsAt;
    Composer* m_composer = nullptr;
    std::optional<BubblePaint> m_mine;
    bool m_covered = false;  // a page stood over it (the conversation settings, say)
};

}  // namespace velan
