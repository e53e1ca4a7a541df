#pragma once
// What the conversation list does to its conversations: the row menu and the
// actions on one conversation (pin, archive with undo, delete, block, mute, mark
// read), the tab menu, the Filter's rows, marking a tab read, and the bulk
// actions on the selection. Each asks the phone through `Sms`, shows the change
// at once where it can, and reads the list again; a failure is toasted as
// "Couldn't …: " and its text. Choices are offered only when the phone supports
// the operation they call.
//
//     auto* actions = new ListActions(state, page, [page](const Conversation& c) { page->open(c); });
//     connect(view, &ConversationListView::menuWanted, actions, &ListActions::menu);

#include "chat/list/list_state.h"
#include "components/menu.h"
#include "components/toast.h"
#include "shell/ui/common/choice_sheet.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace velan {

struct PluginSection;

class ListActions : public QObject {
    Q_OBJECT
public:
    using Open = std::function<void(const Conversation&)>;

    // Tabs with at least this many unread conversations show the progress of marking them read.
    static constexpr int kProgressFrom = 20;

    ListActions(ConversationListState* state, QWidget* context, Open open = {});

    // n, a space, then "conversation" or "conversations".
    static QString count(int n);

    // --- One conversation ---
    QString menuTitle(const Conversation& conversation) const;
    QList<Choice> menuChoices(const Conversation& conversation);
    void menu(const Conversation& conversation);
    QCoro::Task<> pin(Conversation conversation);
    QCoro::Task<> archive(Conversation conversation);
    QCoro::Task<> markRead(Conversation conversation);
    QCoro::Task<> mute(Conversation conversation);
    void confirmDelete(const Conversation& conversation);
    QCoro::Task<> deleteNow(Conversation conversation);
    void confirmBlock(const Conversation& conversation);
    QCoro::Task<> setBlocked(Conversation conversation, bool on);
    // One person, no group id, and the phone can block.
    static bool canBlock(const Conversation& conversation);

    // --- Tabs and the Filter ---
    QString tabMenuTitle(const std::optional<QString>& tab);
    QList<Choice> tabMenuChoices(const std::optional<QString>& tab);
    void tabMenu(const std::optional<QString>& tab);
    QCoro::Task<> markAllRead(std::optional<QString> tab);
    // The rows of the Filter menu for these kinds.
    QList<verrin::VerrinMenuEntry> filterRows(const QList<PluginSection>& kinds);

    // --- The selection ---
    // Adds every conversation now shown, keeping those already selected.
    void selectShown(const QList<Conversation>& shown);
    QCoro::Task<> archiveSelected();
    void confirmDeleteSelected();
    QCoro::Task<> deleteSelected(QList<qint64> ids);

Q_SIGNALS:
    // After every toast this object asked for: its text and whether it is a danger toast.
    void toasted(const QString& text, bool danger);

private:
    bool shown() const;
    void say(const QString& text, verrin::VerrinToastTone tone = verrin::VerrinToastTone::neutral,
             std::optional<verrin::VerrinToastAction> action = std::nullopt);
    // Toasts "Couldn't <what>: " + the failure's text in the danger tone; reloads when asked.
    void failed(const QString& what, const std::exception_ptr& failure, bool reload);
    QList<Conversation> of(const std::optional<QString>& tab);
    AppState* preferences() const;
    QCoro::Task<> undoArchive(Conversation conversation, bool archived);
    QCoro::Task<> archiveEach(QList<qint64> ids, bool archived, bool undoing);

    QPointer<ConversationListState> m_state;
    QPointer<QWidget> m_context;
    Open m_open;
};

}  // namespace velan
