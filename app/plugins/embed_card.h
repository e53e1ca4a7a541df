#pragma once
// The preview cards under a message: `EmbedCard` asks for a link's preview and
// shows nothing until there is one; `EmbedView` is the card itself, with the
// picture, the service's mark and the source, the title and the description. A
// press opens the link on the phone.

#include "components/pressable.h"
#include "motion/motion.h"
#include "plugins/embeds.h"

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

class QGraphicsOpacityEffect;
class QVBoxLayout;

namespace velan {

class ClampedText;

// A filled mark of a 24-unit square, drawn at any size in one colour.
class MarkPainter {
public:
    MarkPainter() = default;
    MarkPainter(QString path, QColor colour) : m_path(std::move(path)), m_colour(std::move(colour)) {}

    // Fills the parsed path in the box (0, 0, size); data that does not parse draws nothing.
    void paint(QPainter& painter, const QSizeF& size) const;
    bool shouldRepaint(const MarkPainter& old) const { return old.m_path != m_path || old.m_colour != m_colour; }

    const QString& path() const { return m_path; }
    const QColor& colour() const { return m_colour; }

private:
    QString m_path;
    QColor m_colour;
};

class EmbedView : public verrin::VerrinPressable {
    Q_OBJECT
public:
    static constexpr double kWidthShare = 0.72;
    static constexpr int kLeastWidth = 220;
    static constexpr int kMostWidth = 320;
    static constexpr int kMarkSide = 13;
    static constexpr int kBadgeSide = 44;
    static constexpr int kPlaySide = 20;
    static constexpr double kPressedOpacity = 0.8;
    static constexpr qint64 kFadeMs = 90;

    explicit EmbedView(Embed embed, QWidget* parent = nullptr);
    ~EmbedView() override;

    const Embed& embed() const { return m_embed; }
    // What assistive tools read: the source, ": " and the title, else the link.
    QString accessibleLabel() const;

    // The card's width for a window this wide.
    static int widthFor(int windowWidth);
    // The picture's box; empty without a picture.
    QRect pictureRect() const;
    // The picture as loaded; null while loading and after a failure.
    const QImage& picture() const { return m_picture; }
    bool pictureFailed() const { return m_pictureFailed; }
    double opacity() const { return m_opacity.value(); }
    const MarkPainter& markPainter() const { return m_mark; }

    ClampedText* sourceText() const { return m_source; }
    ClampedText* titleText() const { return m_title; }
    ClampedText* descriptionText() const { return m_description; }

    Semantics semantics() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintFace(QPainter& painter, const QRectF& rect, const verrin::PressState& state) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void restyle(const verrin::Tokens& tokens);
    void fit();
    void watchWindow();
    void askPicture();
    void fade();
    void arrange();
    int textHeight(int width) const;
    int pictureHeight(int width) const;

    Embed m_embed;
    ClampedText* m_source = nullptr;
    ClampedText* m_title = nullptr;
    ClampedText* m_description = nullptr;
    MarkPainter m_mark;
    QImage m_picture;
    bool m_pictureAsked = false;
    bool m_pictureFailed = false;
    QPointer<QWidget> m_window;
    verrin::TimedMotion m_opacity{1};
    QGraphicsOpacityEffect* m_effect = nullptr;
    struct Look {
        QColor paper, rule, well;
        double radius = 12;
        double hairline = 1;
        int pad = 12;
        int gap = 4;
    } m_look;
};

class EmbedCard : public QWidget {
    Q_OBJECT
public:
    EmbedCard(QString link, bool others, QWidget* parent = nullptr);

    // Asks again only when the link or the flag differs.
    void setLink(const QString& link, bool others);
    const QString& link() const { return m_link; }
    bool others() const { return m_others; }
    // The card once there is a preview; null before and when there is none.
    EmbedView* view() const { return m_view; }
    // Whether the answer came, and how many times the card asked.
    bool isAnswered() const { return m_answered; }
    int asked() const { return m_asked; }

Q_SIGNALS:
    void answered();

private:
    void ask();

    QString m_link;
    bool m_others;
    QVBoxLayout* m_column = nullptr;
    EmbedView* m_view = nullptr;
    bool m_answered = false;
    int m_asked = 0;
    int m_generation = 0;
};

}  // namespace velan
