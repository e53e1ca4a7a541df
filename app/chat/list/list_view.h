#pragma once
// The painted conversation list: a model of items (conversations, plugin rows,
// voice channels and the lines at the end) and a scrolling view that lays each
// item out once for its width, paints only what is visible and answers presses.
// `setItems` updates the model in place: items are matched by key, so rows are
// inserted, moved or changed, never all made anew, and the scroll place stays
// on the row it was on.
//
//     view->setItems(items);   // after each page, change or keystroke
//     connect(view, &ConversationListView::conversationTapped, ...);

#include "chat/list/conversation_row.h"
#include "plugins/list_plugins.h"
#include "plugins/plugin_row_element.h"
#include "shell/ui/shell/voice_rows.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QStaticText>
#include <memory>
#include <optional>
#include <vector>

namespace verrin {
class Tokens;
}

namespace velan {

struct ListItem {
    enum class Kind { conversation, voice, hiddenLine, archiveRow, older, spacer };
    Kind kind = Kind::conversation;
    QString key;
    std::optional<Conversation> conversation;
    std::optional<QString> summary;
    ConversationRowState state;
    std::optional<ListRowLook> look;     // drawn by its plugin
    std::optional<VoiceRowFacts> voice;
    int count = 0;                       // of the hidden line and the archive row
    double space = 0;                    // of the spacer
};

// How the last update changed the model.
struct ListUpdate {
    int inserted = 0;
    int removed = 0;
    int moved = 0;
    int changed = 0;
    bool operator==(const ListUpdate&) const = default;
};

class ConversationListView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit ConversationListView(QWidget* parent = nullptr);
    ~ConversationListView() override;

    void setItems(const QList<ListItem>& items);
    int count() const { return int(m_items.size()); }
    const ListItem& item(int index) const;
    QRectF itemRect(int index) const;
    int indexOf(const QString& key) const { return m_index.value(key, -1); }
    const ListUpdate& lastUpdate() const { return m_update; }
    // What an item shows, line by line (for readers and tests).
    QStringList shownTexts(int index) const;
    // The conversation row's element, or null for another kind.
    const ConversationRowElement* rowElement(int index) const;

Q_SIGNALS:
    void conversationTapped(const Conversation& conversation);
    void menuWanted(const Conversation& conversation);
    void voiceTapped(const QString& room);
    void hiddenTapped();
    void archiveTapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct Entry;
    void restyle(const verrin::Tokens& tokens);
    void relayout();
    double layoutEntry(Entry& entry, double width);
    void paintEntry(QPainter& painter, const Entry& entry, bool pressed) const;
    int itemAt(const QPoint& point) const;

    std::vector<std::unique_ptr<Entry>> m_items;
    QHash<QString, int> m_index;
    ListUpdate m_update;
    std::shared_ptr<const verrin::Tokens> m_tokens;
    double m_total = 0;
    int m_pressed = -1;
    struct Colors {
        QColor paper2, paper3, ink, ink2, ink3, ink4;
    } m_colors;
    QFont m_lineFont, m_nameFont, m_smallFont;
};

}  // namespace velan
