#pragma once
// The rows of the painted message list as elements: each lays itself out for
// the look's width and keeps its height until its row or the look changes,
// paints itself at its own origin and says what lies under a point.

#include "chat/bubble_entrance.h"
#include "chat/thread_rows.h"
#include "chat/view/linked_text.h"
#include "chat/view/message_pictures.h"
#include "chat/view/reaction_chip.h"
#include "chat/view/thread_look.h"
#include "chat/view/video_message.h"
#include "chat/view/voice_message.h"

#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QPainter;

namespace velan {

class AvatarPhotos;

// What a press at a point would act on.
struct ThreadHit {
    enum Kind {
        none,
        content,        // a bubble's content (or a notice's band): a tap retries or reveals
        link,           // `url`
        picture,        // `part`
        chip,           // the reaction chip
        status,         // the status line
        edited,         // the edited label
        retryDownload,  // "Try again" under a picture that did not arrive
        voice,          // a voice message's play button, `part`
        video,          // a video message's tile, `part`
    };
    Kind kind = none;
    QString key;   // the row's
    QString url;
    qint64 part = -1;
    QRectF rect;   // the content the menu opens at, in element coordinates
};

// A part of a row that assistive tools reach and press, in element coordinates.
struct ThreadControl {
    enum Kind { link, chip, picture, sticker, play, track, video, retryDownload, edited };
    Kind kind = link;
    QString name;
    QRectF rect;
    ThreadHit hit;  // what a press runs; `none` for a part that is only read (the track)
};

// What elements share while they lay out and paint.
struct ThreadElementContext {
    const ThreadLook* look = nullptr;
    MessagePictures* pictures = nullptr;
    // People's photos; none draws their initials.
    AvatarPhotos* photos = nullptr;
    double pixelRatio = 1;
    // Asked to paint again (an entrance moved).
    std::function<void()> repaint;
    // Runs after the frame being painted.
    std::function<void(std::function<void()>)> afterFrame;
    // The reaction chip being pressed and how far it has grown (0 to 1).
    QString pressedChip;
    double chipGrow = 0;
    // What voice and video messages show; none draws them as they are before anything is known.
    VoiceMessages* voices = nullptr;
    VideoMessages* videos = nullptr;
    // The voice or video part whose control is held.
    qint64 pressedPart = -1;
    // The plugins' rows under a message: made for the row (aligned to its side) in a
    // column at most `width` wide; their size, or an empty size when there are none.
    std::function<QSizeF(const ThreadRow& row, double width)> under;
};

class ThreadElement {
public:
    explicit ThreadElement(ThreadRow row) : m_row(std::move(row)) {}
    virtual ~ThreadElement() = default;

    static std::unique_ptr<ThreadElement> make(const ThreadRow& row);

    const ThreadRow& row() const { return m_row; }
    // Takes the row's new state; the layout is made again only when what it shows changed.
    void setRow(const ThreadRow& row);
    // The height at the look's width, laid out again only when stale.
    double layout(const ThreadElementContext& context);
    // A cheap height for a row far from view: the exact one when laid out, else a guess
    // from the text's length and the look. Nothing but the height is known until `layout`.
    double estimate(const ThreadLook& look);
    double height() const { return m_height; }
    void invalidate() { m_generation = 0; }
    bool stale(const ThreadLook& look) const { return m_generation != look.generation; }

    virtual void paint(QPainter& painter, const ThreadElementContext& context) = 0;
    virtual ThreadHit hit(const QPointF& point) const;
    // The picture parts it shows.
    virtual QList<qint64> parts() const { return {}; }
    // What a screen reader says of the laid-out row, and the parts it can press.
    virtual QString spoken() const { return m_row.text; }
    virtual QList<ThreadControl> controls() const { return {}; }

    // Whether two rows draw the same.
    static bool drawsSame(const ThreadRow& a, const ThreadRow& b);

protected:
    virtual double measure(const ThreadElementContext& context) = 0;
    virtual double guess(const ThreadLook& look) const = 0;
    virtual void rowChanged() {}

    ThreadRow m_row;
    quint64 m_generation = 0;
    double m_height = 0;
};

// A rounded rectangle with its own radius at each corner.
QPainterPath cornerPath(const QRectF& box, double topLeft, double topRight, double bottomRight, double bottomLeft);
// Paints a line icon in one colour into `box`.
void paintThreadIcon(QPainter& painter, const LucideIcon& icon, const QRectF& box, const QColor& color);

// A message's bubble: its attachments, text, reactions, edited label and status.
class BubbleElement : public ThreadElement {
public:
    // Of a longer text, the bubble lays out and shows only the beginning (emoji count more).
    static constexpr qsizetype kMostShownChars = 4000;

    explicit BubbleElement(ThreadRow row);
    ~BubbleElement() override;

    void paint(QPainter& painter, const ThreadElementContext& context) override;
    ThreadHit hit(const QPointF& point) const override;
    QList<qint64> parts() const override;
    QString spoken() const override;
    QList<ThreadControl> controls() const override;

    // What the layout found, for tests and the view.
    bool mine() const;
    bool inkHidden() const;
    int bigEmoji() const { return m_bigEmoji; }
    QRectF contentRect() const { return m_content; }
    QRectF chipRect() const { return m_chipRect; }
    const LinkedText& text() const { return m_text; }
    // The rectangle of each picture or sticker, in element coordinates.
    QList<QRectF> pictureRects() const;
    // The voice or video part's box (a voice bubble, a video tile with its facts), in element coordinates.
    QRectF partRect(qint64 part) const;
    // The voice or video parts it shows.
    QList<qint64> mediaParts() const;
    bool coverCached() const { return !m_cover.isNull(); }
    // Where the plugins' rows stand under the bubble, in element coordinates; empty without any.
    QRectF underRect() const { return m_under; }

protected:
    double measure(const ThreadElementContext& context) override;
    double guess(const ThreadLook& look) const override;
    void rowChanged() override;

private:
    struct Item;
    struct Corners {
        double tl, tr, br, bl;
    };
    Corners corners(const ThreadLook& look) const;
    void paintContent(QPainter& painter, const ThreadElementContext& context);
    void paintItem(QPainter& painter, const Item& item, const ThreadElementContext& context);
    void paintCover(QPainter& painter, const ThreadElementContext& context);
    void paintLines(QPainter& painter, const ThreadElementContext& context);
    QString shownText() const;

    std::vector<Item> m_items;
    LinkedText m_text;
    int m_bigEmoji = 0;
    QRectF m_content;
    QRectF m_avatar;
    QRectF m_senderRect;
    QRectF m_editedRect;
    QRectF m_statusRect;
    QRectF m_chipRect;
    QRectF m_under;
    double m_underHeight = 0;  // the last measured, kept for guesses
    ReactionChipText m_chip;
    QString m_body;
    QColor m_fill, m_ink;
    bool m_rim = false;
    std::optional<BubbleEffect> m_effect;
    std::shared_ptr<BubbleEntrance> m_entrance;
    QPointF m_textOffset;  // where the text starts inside its box
    // The blurred content under invisible ink, for one width and pixel ratio.
    QImage m_cover;
    double m_coverWidth = -1;
    double m_coverRatio = 0;
    quint64 m_coverGeneration = 0;
};

// A notice, a day heading, the empty thread's hello or the older-messages line.
class LineElement : public ThreadElement {
public:
    using ThreadElement::ThreadElement;

    void paint(QPainter& painter, const ThreadElementContext& context) override;
    ThreadHit hit(const QPointF& point) const override;

protected:
    double measure(const ThreadElementContext& context) override;
    double guess(const ThreadLook& look) const override;

private:
    QRectF m_text;
    QRectF m_line;  // the icon and the text
    QRectF m_pill;
    QRectF m_icon;
    QStringList m_lines;
    LookFont m_font;
    QColor m_color;
};

}  // namespace velan
