#pragma once
// The small pieces every screen shares: the person avatar with its colour-coded
// initials or photo (and the two-person form of a group), the loading spinner,
// the app's logo tile and the round icon button. `hueFor` gives every contact a
// stable colour name and `initials` a short monogram.

#include "components/pressable.h"
#include "core/model.h"
#include "motion/motion.h"
#include "shell/art/lucide_icon.h"

#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;

namespace velan {

class AppIcon;
class ClampedText;

// The hue name of a person, from the address: the last ten ASCII letters and
// digits, hashed; "blue" for an empty text.
QString hueFor(const QString& text);

// The first letters of the first and last words that begin with an ASCII letter, upper-cased.
QString initials(const QString& name);

// Contact photos come from outside: they are decoded within these bounds, scaled
// as they are read. A picture past them, or one that fails, gives a null image.
struct PictureLimits {
    static constexpr qint64 maxBytes = 16 * 1024 * 1024;
    static constexpr qint64 maxPixels = 40'000'000;  // as the file declares them, before decoding
    static constexpr int maxSide = 16384;
};
// Decodes `bytes` scaled to cover `cover` (device pixels) and cut to it, centred.
QImage decodePicture(const QByteArray& bytes, const QSize& cover);

// One person's face: the initials on the hue wash, the person icon when there are
// none, or the photo once it has arrived.
class AvatarFace : public QWidget {
    Q_OBJECT
public:
    AvatarFace(Person person, double size, QWidget* parent = nullptr);

    const Person& person() const { return m_person; }
    void setPerson(const Person& person);
    double faceSize() const { return m_size; }
    bool showsPhoto() const { return !m_photo.isNull(); }
    QString shownInitials() const;
    AppIcon* icon() const { return m_icon; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void restyle(const verrin::Tokens& tokens);
    void askPhoto();

    Person m_person;
    double m_size;
    AppIcon* m_icon;
    QColor m_wash;
    QColor m_ink;
    verrin::TextStyle m_text;
    QPixmap m_photo;
    QString m_asked;      // the photo reference last asked for
    int m_generation = 0;
};

class Avatar : public QWidget {
    Q_OBJECT
public:
    Avatar(QList<Person> people, double size, QWidget* parent = nullptr);

    void setPeople(const QList<Person>& people);
    QList<AvatarFace*> faces() const { return m_faces; }
    double avatarSize() const { return m_size; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void arrange();

    QList<Person> m_people;
    double m_size;
    QList<AvatarFace*> m_faces;
    QColor m_ring;
};

class VelanSpinner : public QWidget {
    Q_OBJECT
public:
    explicit VelanSpinner(double size, std::optional<QString> label = std::nullopt, QWidget* parent = nullptr);
    ~VelanSpinner() override;

    double turn() const { return m_turn.progress(); }
    bool isTurning() const { return m_turn.isAnimating(); }
    QWidget* drawing() const { return m_drawing; }

    // What assistive tools read: the label, or "Loading".
    QString liveText() const;

private:
    friend class SpinnerDrawing;
    void sync();

    double m_size;
    std::optional<QString> m_label;
    QWidget* m_drawing;
    ClampedText* m_text = nullptr;
    verrin::LoopMotion m_turn;
    QColor m_track;
    QColor m_arc;
};

class VelanLogo : public QWidget {
    Q_OBJECT
public:
    explicit VelanLogo(std::optional<double> size = std::nullopt, QWidget* parent = nullptr);

    double logoSize() const;
    QSize sizeHint() const override;

    // The product's mark as an image asset.
    static QImage mark();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<double> m_size;
    double m_default = 44;
    QColor m_border;
};

// The round icon button of headers, banners and composers.
class IconTap : public verrin::VerrinPressable {
    Q_OBJECT
public:
    struct Options {
        const LucideIcon* icon = nullptr;
        QString label;
        std::function<void()> onTap;  // none: disabled
        double iconSize = 20;
        std::optional<QColor> color;   // plain buttons only
        bool filled = false;
        std::optional<double> size;    // none: 2.75rem
    };

    explicit IconTap(Options options, QWidget* parent = nullptr);

    void setOnTap(std::function<void()> onTap);
    const Options& options() const { return m_options; }
    double diameter() const;
    // What the face draws now.
    QColor fill(const verrin::PressState& state) const;
    QColor glyph(const verrin::PressState& state) const;
    double glyphOpacity() const;
    double faceScale() const { return m_scale.value(); }
    verrin::VerrinFocusRing* focusRing() const { return m_ring; }

    QSize sizeHint() const override;

protected:
    void paintFace(QPainter& painter, const QRectF& rect, const verrin::PressState& state) override;

private:
    void restyle(const verrin::Tokens& tokens);
    void sync();

    Options m_options;
    double m_default = 44;
    verrin::TimedMotion m_scale{1};
    verrin::VerrinFocusRing* m_ring;
    struct Colors {
        QColor accent, ink4, paper3, onAccent, ink, ink3;
    } m_colors;
};

}  // namespace velan
