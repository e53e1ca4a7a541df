#pragma once
// Chat backgrounds turned into pixels, for a thread and for the settings:
//
//     auto* layer = new ChatBackgroundLayer(page);      // under the message list
//     layer->setBackground(ChatBackground::of(state, thread));
//     auto* heading = new OnBackground(label, card);    // a line over a busy background
//     heading->setBusy(background.busy());
//     auto* preview = new BackgroundPreview(card);      // a sample thread on a background
//     preview->setBackground(background);
//     preview->setThread(thread);                        // none: every chat's bubble colour
//     auto* swatches = new BubbleSwatches(card);
//     swatches->setSame(true);
//     connect(swatches, &BubbleSwatches::picked, card, [&](const QString& id) { store it; });
//     swatches->setSelected(bubbleChoice);
//
// Every view is built once and follows its setters and the theme; a picture
// background is decoded away from the UI thread and the previous picture stays
// on screen until the new one is ready. Painted lists draw their pills with
// `OnBackground::paintPill` rather than a widget per line.

#include "chat/chat_background.h"

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace verrin {
class Tokens;
}

namespace velan {

// How a chat background is painted into a rectangle: the gradient of its
// colours, or its picture scaled to cover and a veil of the page ground.
class BackgroundPainter : public QObject {
    Q_OBJECT
public:
    explicit BackgroundPainter(QObject* parent = nullptr);
    ~BackgroundPainter() override;

    void setBackground(const ChatBackground& background);
    const ChatBackground& background() const { return m_background; }

    // Paints into `area`; `ratio` is the device's pixel ratio. A picture not yet
    // decoded for this size starts decoding and `changed` follows when it is ready.
    void paint(QPainter& painter, const QRectF& area, const verrin::Tokens& tokens, double ratio);
    // The picture on screen (null while none has been decoded or the file cannot be read).
    const QImage& picture() const { return m_picture; }
    // A picture is being decoded.
    bool decoding() const { return m_decoding; }

Q_SIGNALS:
    // A picture came (or turned out to be unreadable): paint again.
    void changed();

private:
    void decode(const QSize& cover);

    ChatBackground m_background;
    QImage m_picture;       // kept while a new one decodes
    QString m_picturePath;  // the file `m_picture` came from
    QSize m_wanted;         // the size last asked for, in device pixels
    quint64 m_request = 0;  // answers of older requests are dropped
    bool m_decoding = false;
};

// A chat background filling the whole widget: nothing for "none", a gradient
// for colours, a picture under a veil for "image". It takes no input.
class ChatBackgroundLayer : public QWidget {
    Q_OBJECT
public:
    explicit ChatBackgroundLayer(QWidget* parent = nullptr);

    void setBackground(const ChatBackground& background);
    const ChatBackground& background() const { return m_painter->background(); }
    BackgroundPainter* painter() const { return m_painter; }

Q_SIGNALS:
    void backgroundChanged(const ChatBackground& background);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    BackgroundPainter* m_painter;
    std::shared_ptr<const verrin::Tokens> m_tokens;
};

// The soft pill behind a line drawn over a busy background.
struct OnBackgroundLook {
    QColor fill;      // the page ground, mostly opaque
    double padX = 0;  // inner space left and right
    double padY = 2;  // above and below
    double radius = 0;
    static OnBackgroundLook of(const verrin::Tokens& tokens);
};

// A line of thread text that gets a pill when the background is busy; with a
// quiet background it is the child as it is, without any room around it.
class OnBackground : public QWidget {
    Q_OBJECT
public:
    // Takes `child` as its own.
    explicit OnBackground(QWidget* child, QWidget* parent = nullptr);

    void setBusy(bool busy);
    bool busy() const { return m_busy; }
    QWidget* child() const { return m_child; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The pill around content in `content`.
    static QRectF pill(const QRectF& content, const OnBackgroundLook& look);
    // Paints the pill around `content`; the caller paints the line itself.
    static void paintPill(QPainter& painter, const QRectF& content, const OnBackgroundLook& look);

Q_SIGNALS:
    void busyChanged(bool busy);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    QWidget* m_child;
    bool m_busy = false;
    std::optional<OnBackgroundLook> m_look;
};

// A small sample thread on a background, in my bubble colour and the other
// side's: one element for assistive technology, "How it looks: " and the
// background's name. It follows the preferences and the theme by itself and
// keeps what it drew, so a page repainting around it does not draw it again.
class BackgroundPreview : public QWidget {
    Q_OBJECT
public:
    explicit BackgroundPreview(QWidget* parent = nullptr);
    ~BackgroundPreview() override;

    void setBackground(const ChatBackground& background);
    const ChatBackground& background() const { return m_painter->background(); }
    // The conversation whose bubble colour it shows; none: every chat's.
    void setThread(std::optional<qint64> thread);
    std::optional<qint64> thread() const { return m_thread; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    // How many times the sample was drawn anew (not taken from what it kept).
    int drawings() const { return m_drawings; }
    // Where the heading's text and the bubbles lie at the current width.
    QRectF headingRect() const;
    QList<QRectF> bubbleRects() const;

Q_SIGNALS:
    void backgroundChanged(const ChatBackground& background);
    void threadChanged(std::optional<qint64> thread);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Sample;
    Sample sample(int width) const;
    void relabel();

    BackgroundPainter* m_painter;
    std::optional<qint64> m_thread;
    std::shared_ptr<const verrin::Tokens> m_tokens;
    QImage m_kept;
    QString m_keptKey;
    int m_drawings = 0;
};

// The row of bubble colours to choose from, wrapping onto more lines when narrow.
class BubbleSwatches : public QWidget {
    Q_OBJECT
public:
    explicit BubbleSwatches(QWidget* parent = nullptr);

    // The chosen colour's id; the empty text is "Same".
    void setSelected(const QString& id);
    const QString& selected() const { return m_selected; }
    // Offer "Same" (follow every chat's colour) first.
    void setSame(bool same);
    bool same() const { return m_same; }

    // The entries' ids in order ("" for "Same") and their labels as read out.
    QStringList ids() const;
    QStringList spokenLabels() const;
    // The entry of an id, or none.
    QWidget* entry(const QString& id) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void selectedChanged(const QString& id);
    void sameChanged(bool same);
    // An entry was pressed; storing the choice is the caller's.
    void picked(const QString& id);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void place();
    struct Metrics {
        double column = 0, circle = 0, gap = 0, across = 0, between = 0, label = 0;
    };
    Metrics metrics() const;
    QList<QPoint> positions(int width, int* height) const;

    QString m_selected;
    bool m_same = false;
    std::vector<QPointer<QWidget>> m_entries;
    std::shared_ptr<const verrin::Tokens> m_tokens;
};

}  // namespace velan
