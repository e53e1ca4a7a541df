#pragma once
// The person avatar with its colour-coded initials or photo, and the two-person
// form of a group. `hueFor` gives every contact a stable colour name and
// `initials` a short monogram.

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

// Contact photos come from outside: they are decoded by the one reader of outside
// pictures (`decodeOutsidePicture`) within these bounds, scaled as they are read.
// A picture past them, of a format not read from outside, or one that fails,
// gives a null image.
struct PictureLimits {
    static constexpr qint64 maxBytes = 16 * 1024 * 1024;
    static constexpr qint64 maxPixels = 40'000'000;  // as the file declares them, before decoding
    static constexpr int maxSide = 16384;
};
// Decodes `bytes` scaled to cover `cover` (device pixels) and cut to it, centred,
// on the calling thread: only from a worker thread.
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

}  // namespace velan
