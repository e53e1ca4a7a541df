/*
 * Draws a person as a coloured circle holding a photo, initials or a plain icon, and two people as
 * a pair of smaller overlapping circles. The address picks the hue, which reaches the colours
 * through a token scope placed on the face. A photo takes two asynchronous steps, fetch and then
 * decode, and a generation number taken at the request decides whether the result may still be
 * shown. Initials or icon stand in meanwhile. The outer widget paints nothing itself: it builds,
 * reuses and places the faces.
 */
#include "shell/ui/common/avatar.h"

#include "core/sms.h"
#include "settings/kit/settings_rows.h"
#include "settings/kit/settings_styles.h"
#include "shell/art/app_icon.h"
#include "shell/art/icons.h"
#include "shell/ui/common/scope.h"
#include "shell/ui/common/text.h"
#include "shell/ui/shell/shell_log.h"
#include "tokens/names.h"
#include "tokens/view/theme.h"
#include "tokens/view/typography.h"
#include "velan/outside_pictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <cmath>
#include <numbers>

namespace velan {

namespace {

// The position in this table is the hash result, so reordering or resizing it recolours existing
// contacts. The modulus in hueFor has to match the number of names.
const char* const kAvatarHues[] = {"blue", "purple", "coral", "green", "amber", "indigo",
                             "orange", "cyan", "rose", "mint", "magenta", "slate"};

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

}  // namespace

// Formatting marks are dropped before hashing, so "+1 (555) 010" and "1555010" get the same hue.
// Keeping only the last ten characters also makes a number hash alike with and without its prefix,
// once ten digits follow it.
QString hueFor(const QString& text)
{
    QString kept;
    for (QChar c : text) {
        if (isAsciiLetter(c) || (c >= u'0' && c <= u'9')) kept.append(c);
    }
    if (kept.size() > 10) kept = kept.right(10);
    // The remainder keeps the hash below 2^31 at each step, so the multiplication cannot overflow
    // and the index is not negative. For "ab": 97, then 97 * 31 + 98 = 3105, and 3105 % 12 = 9
    // gives "mint".
    qint64 hash = 0;
    for (QChar c : std::as_const(kept)) hash = (hash * 31 + c.unicode()) % (qint64(1) << 31);
    return QString::fromLatin1(kAvatarHues[hash % 12]);
}

QString initials(const QString& name)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    QStringList words;
    // Empty parts are skipped, which makes word.front() valid. Words starting with a digit, a sign
    // or a non-ASCII letter do not count: "Anna 2 Berg" gives "AB", "anna" gives "A" and "42"
    // gives nothing.
    for (const QString& word : name.trimmed().split(blanks, Qt::SkipEmptyParts)) {
        if (isAsciiLetter(word.front())) words.append(word);
    }
    if (words.isEmpty()) return {};
    if (words.size() == 1) return words.front().left(1).toUpper();
    return (words.front().left(1) + words.back().left(1)).toUpper();
}

namespace {

// Both decoding paths build their request here, so the blocking and the asynchronous one keep the
// same limits.
OutsideRequest avatarPhotoRequest(const QSize& cover)
{
    return OutsideRequest{cover, OutsideFit::cover,
                          OutsideLimits{PictureLimits::maxBytes, PictureLimits::maxPixels, PictureLimits::maxSide}};
}

}  // namespace

QImage decodePicture(const QByteArray& bytes, const QSize& cover)
{
    return decodeOutsidePicture(bytes, avatarPhotoRequest(cover)).image;
}

// AvatarFace

AvatarFace::AvatarFace(Person person, double size, QWidget* parent)
    : QWidget(parent), m_person(std::move(person)), m_size(size)
{
    setAttribute(Qt::WA_TranslucentBackground);
    const int side = int(std::ceil(size));
    setFixedSize(side, side);
    // The scope must sit on this widget, because setPerson looks it up again with TokenScope::at
    // and casts it to this type to change the hue.
    new verrin::VerrinScope(this, {{QStringLiteral("hue"), hueFor(m_person.address())}});
    m_icon = new AppIcon(icons::userRound, size * 0.5, 2, true, this);
    m_icon->move(int(std::lround((size - m_icon->width()) / 2)), int(std::lround((size - m_icon->height()) / 2)));
    m_icon->setVisible(initials(m_person.name().value_or(QString())).isEmpty());
    setAccessibleName(m_person.label());
    onLook(this, [this](const verrin::Tokens& tokens) { restyle(tokens); });
    askPhoto();
}

// The hues are compared before m_person is overwritten, and the scope is touched only when they
// differ.
void AvatarFace::setPerson(const Person& person)
{
    const bool hueMoved = hueFor(person.address()) != hueFor(m_person.address());
    m_person = person;
    setAccessibleName(person.label());
    m_icon->setVisible(shownInitials().isEmpty() && m_photo.isNull());
    if (hueMoved) {
        auto* scope = static_cast<verrin::VerrinScope*>(verrin::TokenScope::at(this));
        scope->setAttributes({{QStringLiteral("hue"), hueFor(person.address())}});
    }
    // Without a photo the remembered reference is cleared, so the same photo can be asked for
    // again later. Raising the generation makes an answer still under way stale, so it cannot
    // bring the old picture back.
    if (!person.photo()) {
        m_asked.clear();
        ++m_generation;
        m_photo = {};
        m_icon->setVisible(shownInitials().isEmpty());
    }
    askPhoto();
    update();
}

QString AvatarFace::shownInitials() const
{
    return initials(m_person.name().value_or(QString()));
}

QSize AvatarFace::sizeHint() const
{
    const int side = int(std::ceil(m_size));
    return {side, side};
}

void AvatarFace::restyle(const verrin::Tokens& tokens)
{
    const verrin::Color ink = settingsHue(tokens);
    m_wash = verrin::qcolorOf(settingsHueWash(tokens));
    m_ink = verrin::qcolorOf(ink);
    PageTextOptions options;
    options.weight = QStringLiteral("semibold");
    options.color = ink;
    m_text = pageText(tokens, 0.38 * m_size, options);
    m_icon->setColor(m_ink);
    update();
}

// Asks once per reference: a repeated setPerson with the same photo returns at the first line. The
// reference stays remembered after a failure too.
void AvatarFace::askPhoto()
{
    if (!m_person.photo() || *m_person.photo() == m_asked) return;
    m_asked = *m_person.photo();
    // Each request takes a new number. If photo A was asked as 1 and photo B as 2, A's late answer
    // carries 1, no longer matches and is dropped.
    const int generation = ++m_generation;
    const Future<std::optional<QByteArray>> answer = Sms::instance().photo(m_asked);
    // The face can be deleted before the answer comes, so the callbacks hold a guarded pointer and
    // test it first.
    QPointer<AvatarFace> self(this);
    // A picture that does not come, or does not decode, shows the initials.
    const auto show = [self, generation](const QImage& picture, double ratio) {
        // Checked again here because decoding is a second wait, during which the person may have
        // changed or the face gone.
        if (!self || self->m_generation != generation) return;
        self->m_photo = picture.isNull() ? QPixmap() : QPixmap::fromImage(picture);
        if (!self->m_photo.isNull()) self->m_photo.setDevicePixelRatio(ratio);
        self->m_icon->setVisible(self->m_photo.isNull() && self->shownInitials().isEmpty());
        self->update();
    };
    answer.onReady([self, generation, answer, show]() {
        if (!self || self->m_generation != generation) return;
        if (answer.hasFailed() || !answer.peek() || answer.peek()->isEmpty()) {
            if (answer.hasFailed()) qCDebug(lcShell) << "a contact photo could not be fetched";
            show(QImage(), 1);
            return;
        }
        // The picture is decoded in device pixels: a face of 45 at ratio 1.5 needs 67.5, so 68.
        // The ratio travels on to show, which marks the pixmap with the value it was decoded for,
        // even if the widget's ratio changes meanwhile.
        const double ratio = std::max(1.0, self->devicePixelRatioF());
        const int side = int(std::ceil(self->m_size * ratio));
        const Future<OutsidePicture> decoded = decodeOutsidePictureAway(*answer.peek(),
                                                                        avatarPhotoRequest(QSize(side, side)));
        decoded.onReady([decoded, show, ratio] {
            const OutsidePicture& picture = decoded.peek();
            if (picture.why != OutsidePicture::read)
                qCDebug(lcShell) << "a contact photo does not decode:" << picture.why;
            show(picture.image, ratio);
        });
    });
}

void AvatarFace::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The circle uses the exact size, while the widget's sides are rounded up to whole units.
    const QRectF circle(0, 0, m_size, m_size);
    if (!m_photo.isNull()) {
        QPainterPath clip;
        clip.addEllipse(circle);
        painter.setClipPath(clip);
        painter.drawPixmap(circle, m_photo, QRectF(QPointF(0, 0), m_photo.deviceIndependentSize()));
        return;
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_wash);
    painter.drawEllipse(circle);
    const QString text = shownInitials();
    // With no initials only the wash is painted here; the icon is a child widget and draws itself
    // on top.
    if (text.isEmpty()) return;
    painter.setFont(verrin::fontOf(m_text));
    painter.setPen(m_ink);
    painter.drawText(circle, Qt::AlignCenter, text);
}

// Avatar

namespace {

// The second face of a pair, inside a ring of the page colour.
class RingBox : public QWidget {
public:
    // Takes ownership of the face and leaves 2 units around it on each side. A face of 27.2 gives
    // a box of 32, since 31.2 is rounded up.
    RingBox(AvatarFace* face, QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TranslucentBackground);
        face->setParent(this);
        face->move(2, 2);
        const int side = int(std::ceil(face->faceSize() + 4));
        setFixedSize(side, side);
        onLook(this, [this](const verrin::Tokens& tokens) {
            m_ring = verrin::qcolorOf(tokens.color(verrin::token::bg));
            update();
        });
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_ring);
        painter.drawEllipse(QRectF(rect()));
    }

private:
    QColor m_ring;
};

}  // namespace

Avatar::Avatar(QList<Person> people, double size, QWidget* parent)
    : QWidget(parent), m_people(std::move(people)), m_size(size)
{
    setAttribute(Qt::WA_TranslucentBackground);
    const int side = int(std::ceil(size));
    setFixedSize(side, side);
    rebuild();
}

// One form serves zero or one person, the other two or more; people after the second are not
// shown. While the form stays the same the faces are reused, so they keep their photos, and a
// second face implies that people[1] exists.
void Avatar::setPeople(const QList<Person>& people)
{
    const bool sameForm = (people.size() >= 2) == (m_people.size() >= 2);
    m_people = people;
    if (sameForm && !m_faces.isEmpty()) {
        m_faces[0]->setPerson(people.isEmpty() ? Person() : people[0]);
        if (m_faces.size() > 1) m_faces[1]->setPerson(people[1]);
        return;
    }
    rebuild();
}

void Avatar::rebuild()
{
    qDeleteAll(children());
    // The child widgets own the faces and this list only points at them, so it is emptied along
    // with them.
    m_faces.clear();
    if (m_people.size() < 2) {
        m_faces.append(new AvatarFace(m_people.isEmpty() ? Person() : m_people[0], m_size, this));
    } else {
        const double small = 0.68 * m_size;
        m_faces.append(new AvatarFace(m_people[0], small, this));
        // Created without a parent because RingBox adopts it on the next line.
        auto* second = new AvatarFace(m_people[1], small);
        new RingBox(second, this);
        m_faces.append(second);
    }
    arrange();
    // Children added to a widget that is already visible stay hidden until shown, which happens
    // when setPeople changes the form. Showing the ring shows the face inside it.
    for (QObject* child : children()) {
        if (auto* widget = qobject_cast<QWidget*>(child)) widget->show();
    }
}

void Avatar::arrange()
{
    if (m_faces.size() < 2) {
        if (!m_faces.isEmpty()) m_faces[0]->move(0, 0);
        return;
    }
    m_faces[0]->move(0, 0);
    QWidget* ring = m_faces[1]->parentWidget();
    // The ring sticks out 2 units past the corner, so that the face, not its ring, ends there. At
    // size 40 the ring of 32 stands at 10 and the face inside it starts at 12.
    ring->move(width() - ring->width() + 2, height() - ring->height() + 2);
}

QSize Avatar::sizeHint() const
{
    const int side = int(std::ceil(m_size));
    return {side, side};
}

void Avatar::paintEvent(QPaintEvent*) {}

// The second face hangs on the bottom right corner, so a new size moves it.
void Avatar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrange();
}

}  // namespace velan
