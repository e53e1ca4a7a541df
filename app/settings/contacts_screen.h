#pragma once
// The people picker behind the pill's contacts item: friends first, under
// "On Velan Zududaviv", then the phone's contacts for the search typed at the
// top. The phone searches its contacts; the screen filters the friends itself.
// Only the newest search's answer is used; tapping a person opens the
// conversation with them, once.

#include "core/model.h"
#include "core/sms.h"
#include "shell/ui/common/page.h"

#include <QPointer>
#include <functional>
#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace velan {

class Friends;
class Timer;

// One row of the list: a heading, or a person (a friend or a contact).
struct ContactRow {
    std::optional<QString> heading;
    std::optional<Person> person;
    std::optional<QString> label;  // the phone's short label of the number
    bool friendRow = false;

    bool operator==(const ContactRow&) const;
};

// The rows for the friends, the phone's answer and the query: friends (kept by
// name or number when there is a query) sorted by name, then the contacts that
// are not friends. Headings only when there are friends.
QList<ContactRow> contactRows(const QList<E2eState>& friends, const QList<ContactFields>& results, const QString& query,
                              const std::function<bool(const QString& address)>& isFriend);

struct ContactsScreenOptions {
    Friends* friends = nullptr;     // none: the app's
    std::function<bool()> onPhone;  // none: whether the phone's own channel is installed
};

class ContactsScreen : public VelanPage {
    Q_OBJECT
public:
    static constexpr qint64 pauseMs = 150;

    using Options = ContactsScreenOptions;

    explicit ContactsScreen(Options options = {}, QWidget* parent = nullptr);
    ~ContactsScreen() override;

    // What the content shows now.
    enum class Shows { reading, failed, empty, list };
    Shows shows() const { return m_shows; }
    const QList<ContactRow>& rows() const { return m_rows; }
    // The row views, in order (headings and people), and the closing note; null when not shown.
    QList<QWidget*> rowViews() const { return m_rowViews; }
    QWidget* closingNote() const { return m_note; }
    QWidget* content() const { return m_content; }
    QWidget* searchField() const { return m_search; }
    // The "New group" row; null while it is not offered.
    QWidget* newGroupRow() const { return m_newGroup; }
    int asked() const { return m_asked; }
    bool opening() const { return m_opening; }

    // The search field's change handler.
    void typed(const QString& text);
    // Opens the conversation with `person`.
    void open(const Person& person);

private:
    void look(const QString& query);
    void answered(int asked, std::optional<QList<ContactFields>> results, std::optional<QString> error);
    void opened(std::optional<qint64> thread, const Person& person, std::optional<QString> error);
    void rebuild();
    void showContent(Shows shows);
    void fillList();
    QWidget* personView(const ContactRow& row);
    QWidget* headingView(const QString& text, bool first);
    bool phone() const;

    Friends* m_friends;
    std::function<bool()> m_onPhone;
    std::optional<QList<ContactFields>> m_results;
    std::optional<QString> m_error;
    QString m_query;
    Timer* m_debounce;
    int m_asked = 0;
    bool m_opening = false;
    QList<ContactRow> m_rows;
    std::optional<QList<ContactRow>> m_listed;  // the rows the list was built for
    std::optional<bool> m_noteShown;
    Shows m_shows = Shows::reading;
    std::optional<QString> m_emptyFor;  // the query the empty state was built for

    QVBoxLayout* m_column;
    QWidget* m_search;
    QWidget* m_newGroupSlot;
    QWidget* m_newGroup = nullptr;
    QWidget* m_content = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_listColumn = nullptr;
    QList<QWidget*> m_rowViews;
    QWidget* m_note = nullptr;
};

}  // namespace velan
