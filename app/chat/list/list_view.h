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
#include "chat/list/swipe_actions.h"
#include "plugins/list_plugins.h"
#include "plugins/plugin_row_element.h"
#include "shell/ui/shell/voice_rows.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QSet>
#include <QStaticText>
#include <memory>
#include <optional>
#include <vector>

namespace verrin {
class TimedMotion;
class Tokens;
}

namespace velan {

class Timer;

struct ListItem {
    enum class Kind { conversation, voice, hiddenLine, archiveRow, older, spacer };
    Kind kind = Kind::conversation;
    QString key;
    std::optional<Conversation> conversation;
    std::optional<QString> summary;
    ConversationRowState state;
    // Held apart and shared (a plugin's look by every rebuild while its tags stay): most rows have
    // neither, and a row costs what the list holds for it thousands of times over.
    std::shared_ptr<const ListRowLook> look;  // drawn by its plugin
    std::shared_ptr<const VoiceRowFacts> voice;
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

// A row is dragged sideways (by the mouse or a touchpad's horizontal scroll) to
// pin, archive or delete its conversation; the list pulled down past its top by
// more than `kPullToRefresh` and let go asks for a refresh.
class ConversationListView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr double kPullToRefresh = 60;
    // A touchpad gesture ends after this long without a scroll event (some report no end).
    static constexpr qint64 kWheelQuietMs = 150;
    // A press held this long on a conversation opens its menu, as a secondary click does.
    static constexpr qint64 kLongPressMs = 500;
    // Rows are shaped only within this many screens above and below the view; the others
    // stand in with the height of the last row of their kind.
    static constexpr double kSettleScreens = 2;
    // Rows farther than this many screens let go of their shaped text; their heights stay.
    static constexpr double kKeepScreens = 4;
    // The rows' pictures of a scroll are let go once it stood still this long.
    static constexpr qint64 kShotsQuietMs = 200;
    // Shaping rows takes at most this much of a turn (at least one row when the turn has spent
    // none): rows in view left over are drawn a turn later, before those within reach.
    static constexpr qint64 kShapeSliceUs = 8000;

    explicit ConversationListView(QWidget* parent = nullptr);
    ~ConversationListView() override;

    void setItems(const QList<ListItem>& items);
    int count() const { return int(m_items.size()); }
    const ListItem& item(int index) const;
    QRectF itemRect(int index) const;
    int indexOf(const QString& key) const;
    const ListUpdate& lastUpdate() const { return m_update; }
    // Of the last update: the rows the list began with as before, left as they were, and the rows
    // placed (their places worked out again) since.
    int keptRows() const { return m_keptRows; }
    qsizetype placedRows() const { return m_placedRows; }
    // What an item shows, line by line (for readers and tests).
    QStringList shownTexts(int index) const;
    // The conversation row's element; null for another kind and for a row far from the view.
    const ConversationRowElement* rowElement(int index) const;
    // The swipe of a row; null while it was never dragged.
    const SwipeActions* swipe(int index) const;
    // What the sides of a conversation's swipe show.
    static SwipeSides swipeSidesOf(const Conversation& conversation);
    // How far the list is pulled down past its top, as shown.
    double pulled() const;
    // What a tap on an item does, and its menu (a conversation's), for readers and keys.
    void activate(int index);
    void openMenu(int index);
    // An item read aloud: what it shows and the marks drawn as pictures.
    QString spoken(int index) const;
    // The row the keys act on (its key), empty before the keyboard reached one.
    const QString& currentKey() const { return m_current; }
    // Whether an item can be pressed: rows, voice channels, the hidden line and the archive row.
    bool isPressable(int index) const;
    // The rows (their keys) the last paint copied from their pictures, for tests.
    const QStringList& pictured() const { return m_shot; }

Q_SIGNALS:
    void conversationTapped(const Conversation& conversation);
    void menuWanted(const Conversation& conversation);
    void voiceTapped(const QString& room);
    void hiddenTapped();
    void archiveTapped();
    // A row let go past a stage: its action is to run.
    void swiped(const Conversation& conversation, SwipeStage stage);
    // Pulled past the top by more than kPullToRefresh and let go.
    void refreshWanted();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    struct Entry;
    // The row at the top of the view and where it stands in it; no key at the very top.
    struct Anchor {
        QString key;
        double offset = 0;
    };
    void restyle(const verrin::Tokens& tokens);
    // Places every row (estimates for those not shaped at this width), then shapes those near the view.
    void relayout(std::optional<Anchor> kept = std::nullopt, size_t from = 0);
    // Places the rows from `from` on (all of them after a change of width).
    void place(size_t from = 0);
    void settle();
    // Shapes, in later turns, what is left in view (drawn as it comes), then what is within reach.
    void settleLater();
    // Shapes the rows within reach within the turn's slice; false when some are left.
    bool settleWithin(double screens);
    // Whether the turn's slice for shaping is spent; the time spent counts from the first call of a turn.
    bool sliceSpent();
    bool unshapedWithin(double screens) const;
    // Shapes one row now, keeping the reader's place.
    void exact(int index);
    Anchor anchor() const;
    void restore(const Anchor& kept);
    bool canLayOut() const;
    static bool shapesText(const Entry& entry);
    // Whether the entry is shaped at this width (with its row made, for a conversation).
    static bool ready(const Entry& entry, double width);
    void make(Entry& entry);
    void releaseFar();
    double estimate(const Entry& entry) const;
    double layoutEntry(Entry& entry, double width);
    void paintEntry(QPainter& painter, const Entry& entry, bool pressed) const;
    int itemAt(const QPoint& point) const;
    bool swipeable(int index) const;
    // Gestures: a row's swipe, the pull past the top.
    enum class Gesture { none, swipe, pull, scroll };
    void startSwipe(int index);
    void moveSwipe(double dx);
    void startPull();
    void endGesture();
    // Keys: the current row moves between pressable items and is kept in view.
    enum class Step { previous, next, first, last, pageUp, pageDown };
    void stepCurrent(Step step);
    void setCurrent(int index);
    void reveal(int index);
    void paintCurrent(QPainter& painter) const;
    void longPressed();

    std::vector<std::unique_ptr<Entry>> m_items;
    QHash<QString, Entry*> m_index;  // every row by its key
    quint64 m_updates = 0;
    ListUpdate m_update;
    int m_keptRows = 0;
    qsizetype m_placedRows = 0;
    std::shared_ptr<const verrin::Tokens> m_tokens;
    double m_total = 0;
    bool m_settling = false;
    bool m_reachAsked = false;  // the rows within reach are shaped in a later turn
    std::optional<qint64> m_sliceFrom;  // when this turn's shaping began
    bool m_painted = false;     // painted since last shown: its width and look are settled
    QSet<QString> m_made;     // keys of the entries whose rows are made
    double m_typicalAt = -1;  // the width the typical heights are of

    double m_releasedAt = -1e9;        // the view's top when far rows were last let go
    qsizetype m_madeAfterRelease = 0;  // and how many rows were made then
    std::optional<double> m_typicalRow, m_typicalPlugin;
    int m_pressed = -1;
    QPointF m_pressPoint;
    int m_pressIndex = -1;
    Gesture m_gesture = Gesture::none;
    bool m_fromWheel = false;
    QString m_swipeKey;
    double m_lastX = 0;
    double m_pull = 0;  // while pulling
    std::unique_ptr<verrin::TimedMotion> m_pullBack;
    std::unique_ptr<Timer> m_wheelQuiet;
    // While the list scrolls, rows in view are drawn once into pictures that each frame copies.
    bool m_shooting = false;
    QStringList m_shot;  // keys of the entries holding one
    std::unique_ptr<Timer> m_shotsQuiet;
    void dropShots();
    // Draws a row from its picture (made first when it has none for this size); false for a row
    // drawn as it is.
    bool paintShot(QPainter& painter, Entry& entry);
    std::unique_ptr<Timer> m_longPress;
    // Turns the spinner of the older conversations' line while it is in the list and the list shows.
    std::unique_ptr<Timer> m_turn;
    void syncTurn();
    bool m_longPressDone = false;  // the press held opened the menu; its release taps nothing
    QString m_current;
    bool m_ringShown = false;  // after the keyboard moved or reached the list, not after a pointer press
    SwipeColors m_swipeColors;
    struct Colors {
        QColor paper2, paper3, ink, ink2, ink3, ink4, rule;
    } m_colors;
    QFont m_lineFont, m_nameFont, m_smallFont;
};

}  // namespace velan
