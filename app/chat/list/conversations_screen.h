#pragma once
// The conversation list's page: the header, the search field, the progress
// bar, and the body in each of its states (first load, failure, empty, rows),
// drawn from `ConversationListState`. Built once; each change of the state
// updates the painted list in place or replaces only the empty page's text.

#include "chat/list/list_shown.h"
#include "chat/list/list_state.h"
#include "plugins/list_plugins.h"
#include "shell/ui/common/page.h"

#include <QHash>
#include <QPointer>

class QStackedLayout;

namespace verrin {
class VerrinSearchField;
}

namespace velan {

class ConversationListView;
class VelanSpinner;

class ConversationsScreen : public VelanPage {
    Q_OBJECT
public:
    ConversationsScreen(ListOpening opening, QWidget* parent = nullptr);
    ~ConversationsScreen() override;

    ConversationListState* state() const { return m_state; }
    ConversationListView* list() const { return m_list; }
    verrin::VerrinSearchField* search() const { return m_search; }
    // Which body shows: "loading", "failed", "empty" or "rows".
    QString bodyShown() const;
    QWidget* emptyPage() const { return m_empty; }

    // Registers the page as the shell's conversation list.
    static void registerScreen();

private:
    void rebuild();
    void showEmpty(const QString& key, const QString& title, const QString& text, bool failure);
    void open(const Conversation& conversation);
    void openVoice(const QString& room);

    ConversationListState* m_state;
    ListSearch m_searchCache;
    verrin::VerrinSearchField* m_search;
    QWidget* m_bar;
    QStackedLayout* m_stack;
    QWidget* m_loading;
    QWidget* m_emptyHolder;
    QWidget* m_empty = nullptr;
    QString m_emptyKey;
    ConversationListView* m_list;
    // Plugin looks by conversation, kept while the tags stay the same.
    QHash<qint64, std::optional<ListRowLook>> m_looks;
    qint64 m_looksAt = -1;
};

}  // namespace velan
