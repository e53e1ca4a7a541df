#pragma once
// The thread's messages as one painted list: each row becomes an element that
// lays itself out for the width and keeps its height; only the rows in view are
// painted. Rows far from the view carry a guessed height and are laid out as
// they come within a few screens of it, or when one is asked for. The newest row stands at the bottom and stays there while the reader
// is at the bottom; otherwise the row at the top of the view keeps its place
// when rows come in above or below, change height or the width changes. A new
// set of rows moves, keeps or replaces elements by their keys; nothing is
// rebuilt that did not change.
//
// It draws and reports; the page acts:
//
//     auto* list = new MessageView(page);
//     connect(state, &ThreadScreenState::rowsChanged, list, [=] { list->setRows(state->rows()); });
//     connect(list, &MessageView::retryWanted, page, [=](const QString& key) { ... });
//     connect(list, &MessageView::menuWanted, page, [=](const QString& key, const QRect& at) { ... });
//     connect(list, &MessageView::scrolled, state, &ThreadScreenState::scrolled);
//
// A tap on a link opens it (a toast is asked for when it cannot be opened); a
// tap on a picture opens the picture viewer; a tap on invisible ink asks for
// the reveal; a tap on a voice message's button plays or pauses it and a tap on
// a video's tile opens it in the host's player; a secondary click opens what a
// long press opens. From the keyboard,
// Up and Down step through the rows that have a menu (bubbles and notices) and
// Enter, Space or the menu key open the stepped-on row's menu. Assistive tools
// reach the rows in view and the parts they can press (message_view_access.h).

#include "chat/thread_rows.h"
#include "chat/view/thread_elements.h"
#include "chat/view/thread_look.h"
#include "chat/view/video_message.h"
#include "chat/view/voice_message.h"
#include "motion/motion.h"

#include <QAbstractScrollArea>
#include <functional>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <memory>
#include <optional>
#include <vector>

namespace velan {

class AvatarPhotos;
class MessagePictures;
class PictureViewer;
class Timer;

class MessageView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr qint64 kLongPressMs = 500;

    // `pictures` and `photos` default to the app's.
    explicit MessageView(QWidget* parent = nullptr, MessagePictures* pictures = nullptr,
                         AvatarPhotos* photos = nullptr);
    ~MessageView() override;

    // The rows as `ThreadRows::build` makes them, bottom-up.
    void setRows(const QList<ThreadRow>& rows);
    // Makes the plugins' rows under a message, parented to `context`; none when no
    // plugin adds one. They are made for the rows near the view, stacked under the
    // bubble on its side, and let go of again when the rows are far from it.
    using UnderRows = std::function<QList<QWidget*>(QWidget* context, const Message& message)>;
    void setUnderRows(UnderRows make);
    // What holds a row's plugin rows while they are made, or none.
    QWidget* underOf(const QString& key) const;
    // The conversation's look and the preferences it draws with.
    void setLookInputs(const ThreadLookInputs& inputs);
    const ThreadLookInputs& lookInputs() const { return m_inputs; }

    qsizetype rowCount() const { return qsizetype(m_elements.size()); }
    // The element of a row, laid out, or none.
    ThreadElement* element(const QString& key);
    // Where a row is, in the viewport's coordinates; empty when it is unknown. A row
    // far from the view is laid out first; the reader's place holds.
    QRectF rowRect(const QString& key);
    // What lies under a point of the viewport.
    ThreadHit hitAt(const QPointF& point);
    // How far the content's top is above the view, and whether the newest row is in full view.
    double distanceToTop() const;
    bool atBottom() const;
    void scrollToBottom();
    // Rows painted by the last paint.
    int paintedRows() const { return m_painted; }
    double contentHeight() const { return m_total; }
    // Rows laid out at the current look; the others have a guessed height.
    qsizetype exactRows() const;
    // The viewer while one is open.
    PictureViewer* viewer() const;
    // What its voice and video messages show.
    VoiceMessages* voices() const { return m_voices; }
    VideoMessages* videos() const { return m_videos; }
    // The row the keyboard stands on, or the empty text.
    const QString& focusedRow() const { return m_focused; }

    // The rows in view, top to bottom, laid out.
    QStringList rowsInView();
    // Runs what a tap on `hit` runs, and opens a row's menu as a long press does
    // (assistive tools press through them).
    void press(const ThreadHit& hit);
    void openMenuOf(const QString& key) { openMenu(key); }

    // Paints the rows in view onto `painter` as the viewport would (for tests and measures).
    void paintRows(QPainter& painter, const QRectF& area);

Q_SIGNALS:
    void linkTapped(const QString& url);
    void reactionsTapped(const QString& key);
    void pictureOpened(const QString& key, qint64 part);
    void retryWanted(const QString& key);
    void retryDownloadWanted(const QString& key);
    void revealWanted(const QString& key);
    void originalWanted(const QString& key);
    // A long press or a secondary click: the row and its content's rectangle on the screen.
    void menuWanted(const QString& key, const QRect& globalRect);
    // After every vertical scroll, and after the rows are laid out anew.
    void scrolled(double distanceToTop);
    void toastWanted(const QString& text, bool danger);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Anchor {
        bool bottom = true;
        QString key;
        double top = 0;  // the row's top in the viewport
    };
    ThreadElementContext context();
    void restyle();
    void makeLook();
    // Guesses the heights of stale rows and lays out those near the view, keeping the reader's place.
    void relayout();
    void estimateAll();
    void sumHeights();
    // Lays out the stale rows within a few screens of the view, keeping the reader's place.
    void settle();
    // Lays out one row now, keeping the reader's place.
    void exact(qsizetype index);
    Anchor anchor() const;
    void restore(const Anchor& anchor);
    void syncBar();
    qsizetype indexOf(const QString& key) const;
    double topOf(qsizetype index) const;  // in content coordinates
    qsizetype indexAt(double contentY) const;
    double scrollValue() const;
    void tap(const ThreadHit& hit);
    void openMenu(const QString& key);
    // Steps the keyboard to the next row with a menu: up (older) or down (newer).
    void stepFocus(bool up);
    // Moves the keyboard's row as an arrow, Home, End, Page Up or Page Down key asks.
    void moveFocus(int key);
    void revealRow(qsizetype index);
    bool hasMenu(qsizetype index) const;
    void openViewer(const QString& key, qint64 part);
    void pictureChanged(qint64 part);
    void mediaChanged(qint64 part, bool resized);
    // Makes (or finds) the plugins' rows of a row for a column width; their size.
    QSizeF under(const ThreadRow& row, double width);
    // Moves the plugins' rows with their bubbles and lets go of those far from the view.
    void placeUnder();
    void dropUnder(const QString& key);
    void announceRows();
    static QSizeF underSize(QWidget* holder, double width);

    QPointer<MessagePictures> m_pictures;  // the app's unless a test gave its own
    AvatarPhotos* m_photos;
    ThreadLookInputs m_inputs;
    std::shared_ptr<const verrin::Tokens> m_tokens;
    std::optional<ThreadLook> m_look;
    std::vector<std::unique_ptr<ThreadElement>> m_elements;  // bottom-up, as the rows
    std::vector<double> m_below;                              // the heights of the rows below each
    QHash<QString, qsizetype> m_index;
    double m_total = 0;
    double m_fromBottom = 0;  // how far the reader scrolled up from the bottom
    bool m_syncing = false;
    int m_painted = 0;

    // A press on the list.
    struct Press {
        ThreadHit hit;
        QPointF at;
        bool done = false;
    };
    std::optional<Press> m_press;
    Timer* m_longPress;
    QString m_pressedChip;
    verrin::TimedMotion m_chipGrow;
    qint64 m_pressedPart = -1;
    VoiceMessages* m_voices;
    VideoMessages* m_videos;
    Timer* m_spin;  // turns the spinners of a video that is opening and of the earlier messages' line
    void syncSpin();
    QPointer<PictureViewer> m_viewer;
    QString m_focused;
    struct Under {
        QPointer<QWidget> holder;  // none when the plugins add nothing
        QSizeF size;
        double width = 0;
    };
    UnderRows m_underRows;
    QHash<QString, Under> m_under;  // rows near the view with plugin rows
    QSet<QString> m_underNone;      // rows the plugins add nothing under
    bool m_placing = false;
};

}  // namespace velan
