/*
 * Shows the message entry area of a thread and turns what the user does there into calls on
 * ThreadScreenState. That state owns the draft, the attachments, the edit in progress and the
 * recording and sending flags; its change signals lead to refresh(), which sets the widgets from
 * it again. Typed text runs the other way, from the field into the state, and m_syncing keeps the
 * two directions from feeding each other. Work that waits, such as picking pictures or sending a
 * sticker, runs in coroutines that check through a QPointer, once the wait is over, whether the
 * composer or the thread is still there.
 */
#include "chat/view/composer.h"

#include "chat/chat_log.h"
#include "chat/thread_state.h"
#include "chat/view/emoji/emoji_panel.h"
#include "chat/view/sticker_sheet.h"
#include "chat/view/voice_message.h"
#include "components/layer.h"
#include "components/pressable.h"
#include "core/app_state.h"
#include "core/sms.h"
#include "core/stickers.h"
#include "settings/kit/encryption_choices.h"
#include "settings/kit/settings_styles.h"
#include "shell/art/app_icon.h"
#include "shell/art/icons.h"
#include "shell/token_names.h"
#include "shell/ui/common/icon_tap.h"
#include "shell/ui/common/scope.h"
#include "shell/ui/common/text.h"
#include "shell/ui/common/toast.h"
#include "tokens/tokens.h"
#include "tokens/view/typography.h"
#include "velan/future.h"
#include "velan/log_line.h"
#include "velan/outside_pictures.h"

#include <QBuffer>
#include <QContextMenuEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLineF>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace velan {

// ---- Counting texts

ComposerCount composerCount(const QString& text, bool encrypted)
{
    // The result has the length that is sent and the number of texts it takes. An empty draft
    // still counts as one text, because a length of 0 falls under the single limit.
    ComposerCount count;
    bool wide = false;
    // With encryption the length is that of the encrypted form, and wide stays false whatever the
    // user typed, so the limits of 160 and 153 hold even for a draft full of emoji.
    if (encrypted) {
        // Trimmed and measured in UTF-8 bytes, not characters: a letter with an accent weighs 2
        // here and most emoji weigh 4.
        const qint64 bytes = text.trimmed().toUtf8().size();
        // Five bytes give (5 + 28) * 4 / 3 = 44, plus 9 is 53. The longest draft that fits one
        // text has 85 bytes: 113 * 4 / 3 rounds up to 151, plus 9 is exactly 160. With 86 bytes
        // the length is 161 and a second text is needed.
        count.length = qint64(std::ceil(double(bytes + 28) * 4.0 / 3.0)) + 9;
    } else {
        // QString counts UTF-16 units, so an emoji outside the basic plane adds 2 to the length.
        count.length = text.size();
        // Walked by code point, so that a surrogate pair is judged as one character. A single one
        // above 127 moves the whole draft to the smaller limits, which is why the loop may stop at
        // the first.
        for (const char32_t c : text.toUcs4())
            if (c > 127) {
                wide = true;
                break;
            }
    }
    // A text that stands alone has more room than one that is part of a series, since the parts of
    // a long text message carry a header that joins them again.
    const qint64 single = wide ? 70 : 160;
    const qint64 part = wide ? 67 : 153;
    // Integer division rounded up. 306 plain characters give (306 + 152) / 153 = 2 and 307 give 3;
    // a wide draft of 71 gives (71 + 66) / 67 = 2.
    count.texts = count.length <= single ? 1 : (count.length + part - 1) / part;
    return count;
}

// Gives no line while the draft fits in one text, and refresh() hides the label then. 200 plain
// letters read "200 · 2 texts". The encrypted line leaves the length out, because that number
// measures the encrypted form and would not match what the user sees in the field.
std::optional<QString> composerCountLine(const QString& text, bool encrypted)
{
    const ComposerCount count = composerCount(text, encrypted);
    if (count.texts <= 1) return std::nullopt;
    if (encrypted) return QString::number(count.texts) + QStringLiteral(" texts once encrypted");
    return QString::number(count.length) + QStringLiteral(" · ") + QString::number(count.texts)
           + QStringLiteral(" texts");
}

// Puts the menu's left edge 120 to the left of the tap, at least 8 from the window's left side
// and, where there is room, 248 from its right side. In a window 400 wide a tap at 200 gives 80,
// one at 390 gives 152 and one at 50 gives 8.
int composerMenuLeft(int anchorX, int width)
{
    // Written as a clamp this has no answer in a window narrower than 256; the left inset wins there.
    return std::max(8, std::min(anchorX - 120, width - 248));
}

// ---- Parts of the composer

namespace {

// onTap may be empty: several buttons are made that way, and refreshInput() gives them their
// handler, or takes it away, as the state changes.
IconTap::Options composerTap(const LucideIcon* icon, const QString& label, std::function<void()> onTap)
{
    IconTap::Options options;
    options.icon = icon;
    options.label = label;
    options.onTap = std::move(onTap);
    return options;
}

QColor composerColor(const verrin::Tokens& tokens, const verrin::TokenName& name)
{
    return verrin::qcolorOf(tokens.color(name));
}

// The colour is passed as a function rather than a value, so it is worked out from the tokens
// handed over by onLook and follows them. The line starts empty and its owner decides when it
// shows.
ClampedText* composerSmallLine(QWidget* parent, std::function<QColor(const verrin::Tokens&)> color)
{
    auto* text = new ClampedText(QString(), 4, parent);
    onLook(text, [text, color](const verrin::Tokens& t) {
        PageTextOptions options;
        const QColor c = color(t);
        // QColor's fractions from 0 to 1 are carried over one by one, since the text options take
        // the tokens' own colour type.
        options.color = verrin::Color{c.redF(), c.greenF(), c.blueF(), c.alphaF()};
        text->setStyle(pageText(t, t.fontSize(QStringLiteral("xs")), options));
    });
    return text;
}

// A rounded box filled with a token colour.
class ComposerBox : public QWidget {
public:
    ComposerBox(QWidget* parent, verrin::TokenName fill, QString radius)
        : QWidget(parent), m_token(fill), m_radiusName(radius)
    {
        onLook(this, [this](const verrin::Tokens& t) {
            m_fill = composerColor(t, m_token);
            // The radius name has two forms: a length such as "1.375rem" is measured with lenOf(),
            // anything else is looked up as a named radius such as "md".
            m_radius = m_radiusName.endsWith(QLatin1String("rem")) ? t.lenOf(m_radiusName) : t.radius(m_radiusName);
            update();
        });
    }

    // A tap anywhere on the box, beside its field too, asks the field for the keyboard; a drag does nothing.
    void setTapTarget(QWidget* field) { m_tapTarget = field; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_fill);
        p.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        // Without a tap target the box leaves the event to QWidget. With one it accepts the press,
        // which is what makes Qt deliver the matching release to this widget.
        if (!m_tapTarget) return QWidget::mousePressEvent(event);
        m_tapDown = event->position();
        event->accept();
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (!m_tapTarget) return QWidget::mouseReleaseEvent(event);
        // Straight-line distance decides between tap and drag: from (10, 10) to (20, 20) is about
        // 14 and counts as a tap, to (10, 30) is 20 and does not.
        if (m_tapDown && QLineF(*m_tapDown, event->position()).length() < 18)
            m_tapTarget->setFocus(Qt::MouseFocusReason);
        m_tapDown.reset();
        event->accept();
    }

private:
    verrin::TokenName m_token;
    QString m_radiusName;
    QColor m_fill;
    double m_radius = 0;
    // A QPointer, so a field that is destroyed before the box reads as null and the box goes back
    // to plain event handling.
    QPointer<QWidget> m_tapTarget;
    std::optional<QPointF> m_tapDown;
};

// One picked picture: its bytes from the phone, or the paper until they come.
class ComposerPicture : public QWidget {
public:
    // Starts two steps that end later: fetching the bytes, then decoding them. The widget can be
    // shown at once and paints only its paper until an image has arrived.
    ComposerPicture(const QString& path, std::function<void()> remove, QWidget* parent) : QWidget(parent)
    {
        setFixedSize(72, 72);
        setAccessibleName(path);
        auto* close = new IconTap(composerTap(&icons::x, QStringLiteral("Remove picture"), std::move(remove)), this);
        close->setFixedSize(22, 22);
        // Leaves 2 pixels to the top and right edges: 72 - 22 - 2 puts the button's left side at
        // 48.
        close->move(72 - 22 - 2, 2);
        onLook(this, [this](const verrin::Tokens& t) {
            m_paper = composerColor(t, token::paper2);
            m_radius = t.radius(QStringLiteral("md"));
            update();
        });
        // Both answers can come after the strip has dropped this picture, so the callbacks hold
        // this pointer and test it before they touch the widget.
        QPointer<ComposerPicture> self(this);
        Future<std::optional<QByteArray>> bytes = picturesBytes(path);
        bytes.onReady([self, bytes] {
            // A failed fetch and a fetch that found no picture end alike: nothing is logged and
            // the paper stays.
            if (!self || bytes.hasFailed() || !bytes.peek()) return;
            // A picked file may be as large or as hostile as any picture from outside: the one bounded
            // reader takes it, on a worker, in the formats the program sends, for the square it shows in.
            const Future<OutsidePicture> decoded = decodeOutsidePictureAway(
                *bytes.peek(), OutsideRequest(QSize(216, 216), OutsideFit::cover));
            // The decoding is a second wait, so the widget must be tested again; that it was there
            // when the bytes came says nothing about now. The size asked for, 216, is three times
            // the side of the square.
            decoded.onReady([self, decoded] {
                if (!self || decoded.hasFailed()) return;
                if (decoded.peek().image.isNull()) {
                    qCWarning(lcChat) << "a picked picture is not shown: the reader refused it, reason"
                                      << int(decoded.peek().why);
                    return;
                }
                self->m_image = decoded.peek().image;
                self->update();
            });
        });
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), m_radius, m_radius);
        // The clip has to be in place before anything is drawn, as it rounds the corners of both
        // the paper and the picture.
        p.setClipPath(clip);
        p.fillRect(rect(), m_paper);
        if (m_image.isNull()) return;
        // Cropped to cover the square.
        const QSize scaled = m_image.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
        // The scaled picture overlaps the square on one axis and is centred, so both sides lose
        // the same amount. One of 400 by 200 scales to 144 by 72 and starts at x = (72 - 144) / 2
        // = -36.
        const QRect target((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled.width(),
                           scaled.height());
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, m_image);
    }

private:
    static Future<std::optional<QByteArray>> picturesBytes(const QString& path)
    {
        // On the computer a picked path is a file of its own disk, which the photo operation reads
        // off the window's thread within the limit of a picture that can be sent.
        return Sms::instance().photo(path);
    }

    QImage m_image;
    QColor m_paper;
    double m_radius = 8;
};

// A banner's small dark pill button.
class ComposerPill : public verrin::VerrinPressable {
public:
    ComposerPill(const QString& label, std::function<void()> action, QWidget* parent) : VerrinPressable(parent)
    {
        setLabel(label);
        setOnPress(std::move(action));
        setHaptic(verrin::HapticKind::light);
        m_text = label;
        onLook(this, [this](const verrin::Tokens& t) {
            m_ink = composerColor(t, token::ink);
            m_ink2 = composerColor(t, token::ink2);
            m_paper = composerColor(t, token::paper);
            m_font = verrin::fontOf(pageText(t, t.fontSize(QStringLiteral("sm")), {}));
            m_font.setWeight(QFont::DemiBold);
            // The size hint is computed from the font just set, so the layout must be told to ask
            // for it again.
            updateGeometry();
            update();
        });
    }
    // Room for the label plus 12 on the left and right and 6 above and below: a label 60 wide and
    // 17 high asks for 84 by 29.
    QSize sizeHint() const override
    {
        const QFontMetrics m(m_font);
        return {m.horizontalAdvance(m_text) + 24, m.height() + 12};
    }

protected:
    void paintFace(QPainter& p, const QRectF& r, const verrin::PressState& state) override
    {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(state.pressed ? m_ink2 : m_ink);
        // A corner radius of half the height makes the two ends half circles at any font size.
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        p.setPen(m_paper);
        p.setFont(m_font);
        p.drawText(r, Qt::AlignCenter, m_text);
    }

private:
    QString m_text;
    QColor m_ink, m_ink2, m_paper;
    QFont m_font;
};

// The friendship and encryption banner.
class ComposerBar : public verrin::VerrinPressable {
public:
    // tap, action and dismiss are each optional, and what is absent leaves no trace in the row: no
    // press handler, no pill, no "Not now" button. The text wraps up to 6 lines, so the mark is
    // aligned to the top while the buttons stay centred.
    ComposerBar(const QString& text, const LucideIcon* icon, bool warning, std::function<void()> tap,
                std::optional<std::pair<QString, std::function<void()>>> action, std::function<void()> dismiss,
                QWidget* parent)
        : VerrinPressable(parent)
    {
        setObjectName(QStringLiteral("banner"));
        setLabel(text);
        setHaptic(verrin::HapticKind::light);
        if (tap) setOnPress(std::move(tap));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 8, 8, 8);
        // A warning overrides whatever icon was passed, and a null icon falls back to the lock.
        auto* mark = new AppIcon(warning ? icons::triangleAlert : (icon ? *icon : icons::lock), 18, 2, false, this);
        if (warning) mark->setColor(QColor(0xc2, 0x7c, 0x00));
        row->addWidget(mark, 0, Qt::AlignTop);
        m_text = new ClampedText(text, 6, this);
        onLook(m_text,
               [this](const verrin::Tokens& t) { m_text->setStyle(pageText(t, t.fontSize(QStringLiteral("sm")))); });
        row->addWidget(m_text, 1);
        if (action) row->addWidget(new ComposerPill(action->first, action->second, this), 0, Qt::AlignVCenter);
        if (dismiss) {
            IconTap::Options o = composerTap(&icons::x, QStringLiteral("Not now"), std::move(dismiss));
            o.size = 32;
            row->addWidget(new IconTap(o, this), 0, Qt::AlignVCenter);
        }
        onLook(this, [this](const verrin::Tokens& t) {
            m_paper2 = composerColor(t, token::paper2);
            m_paper3 = composerColor(t, token::paper3);
            m_radius = t.radius(QStringLiteral("lg"));
            update();
        });
    }
    QString text() const { return m_text->text(); }

protected:
    void paintFace(QPainter& p, const QRectF& r, const verrin::PressState& state) override
    {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(state.pressed ? m_paper3 : m_paper2);
        p.drawRoundedRect(r, m_radius, m_radius);
    }

private:
    ClampedText* m_text;
    QColor m_paper2, m_paper3;
    double m_radius = 12;
};

// The field's own menu: its items as one dark pill.
class ComposerMenuPill : public QWidget {
public:
    // Takes over the actions of a menu without owning them; the caller must keep them alive for as
    // long as the pill exists. As a Qt popup it closes when the user clicks outside it.
    ComposerMenuPill(const QList<QAction*>& actions, QWidget* parent)
        : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint)
    {
        // Closing also frees the pill, and with it whatever was made its child.
        setAttribute(Qt::WA_DeleteOnClose);
        // Lets what lies behind show at the corners, outside the rounded shape that paintEvent()
        // draws.
        setAttribute(Qt::WA_TranslucentBackground);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(6, 4, 6, 4);
        for (QAction* action : actions) {
            // Only what can be done now gets an item, so the pill is shorter than the menu it came
            // from, for example when nothing is selected to cut or copy.
            if (action->isSeparator() || !action->isEnabled()) continue;
            // Qt marks the shortcut letter with an ampersand and sets the key sequence behind a
            // tab. "&Copy" followed by a tab and "Ctrl+C" becomes "Copy". text() returns a copy,
            // so the action keeps its own wording.
            QString label = action->text().remove(u'&');
            if (label.contains(u'\t')) label = label.left(label.indexOf(u'\t'));
            if (label.isEmpty()) label = QStringLiteral("…");
            auto* item = new ComposerPillItem(
                label,
                [this, action] {
                    // The popup leaves the screen before the action runs. close() only schedules
                    // the deletion for the event loop, so the action still exists on the next
                    // line.
                    close();
                    action->trigger();
                },
                this);
            row->addWidget(item);
            m_items.append(label);
        }
        onLook(this, [this](const verrin::Tokens& t) {
            m_ink = composerColor(t, token::ink);
            m_radius = t.radius(QStringLiteral("md"));
            update();
        });
    }
    const QStringList& items() const { return m_items; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_ink);
        p.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
    }

private:
    // One word of the pill. It draws nothing but its label, because the dark ground belongs to the
    // pill as a whole. The constructor above can use this class before its definition, since
    // member bodies are compiled once the outer class is complete.
    class ComposerPillItem : public verrin::VerrinPressable {
    public:
        ComposerPillItem(const QString& label, std::function<void()> run, QWidget* parent)
            : VerrinPressable(parent), m_label(label)
        {
            setLabel(label);
            setOnPress(std::move(run));
            setHaptic(verrin::HapticKind::light);
            onLook(this, [this](const verrin::Tokens& t) {
                m_paper = composerColor(t, token::paper);
                m_font = verrin::fontOf(pageText(t, t.fontSize(QStringLiteral("sm")), {}));
                m_font.setWeight(QFont::Medium);
                updateGeometry();
            });
        }
        QSize sizeHint() const override
        {
            const QFontMetrics m(m_font);
            return {m.horizontalAdvance(m_label) + 20, m.height() + 14};
        }

    protected:
        void paintFace(QPainter& p, const QRectF& r, const verrin::PressState&) override
        {
            p.setPen(m_paper);
            p.setFont(m_font);
            p.drawText(r, Qt::AlignCenter, m_label);
        }

    private:
        QString m_label;
        QColor m_paper;
        QFont m_font;
    };

    QStringList m_items;
    QColor m_ink;
    double m_radius = 8;
};

}  // namespace

// ---- The field

ComposerField::ComposerField(QWidget* parent) : QPlainTextEdit(parent)
{
    setObjectName(QStringLiteral("composer-field"));
    setFrameShape(QFrame::NoFrame);
    // Needed because fitLines() stops the growth at 6 lines; longer drafts scroll inside the
    // field.
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab moves on to the next control instead of putting a tab character into the message.
    setTabChangesFocus(true);
    // The field and its viewport each have a background of their own, and both must be off for the
    // rounded box behind them to show.
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    // The layout may stretch the width only. The height belongs to fitLines(), which fixes it by
    // the number of lines.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Listening to the document also catches text set by code, such as a draft put in by the
    // composer, which no key event reports.
    connect(document(), &QTextDocument::contentsChanged, this, &ComposerField::fitLines);
    onLook(this, [this](const verrin::Tokens& t) {
        PageTextOptions options;
        options.height = 1.3;
        setFont(verrin::fontOf(pageText(t, t.fontSize(QStringLiteral("md")), options)));
        QPalette p = palette();
        p.setColor(QPalette::Text, composerColor(t, token::ink));
        p.setColor(QPalette::PlaceholderText, composerColor(t, token::ink3));
        setPalette(p);
        fitLines();
    });
}

// Called on every refresh, thus on every typed letter as well, so both values are compared first
// and set only when they differ.
void ComposerField::setPlaceholder(const QString& text)
{
    if (placeholderText() != text) setPlaceholderText(text);
    // A screen reader names the field by what it asks for, as a sighted user reads it.
    if (accessibleName() != text) setAccessibleName(text);
}

// The height is the line pitch times the current line count, plus the document margin above and
// below and 2 more. A pitch of 20 with 3 lines and a margin of 4 gives 60 + 8 + 2 = 70. It relies
// on m_lines being up to date.
QSize ComposerField::sizeHint() const
{
    const QFontMetricsF m(font());
    const double pitch = m.lineSpacing();
    return {120, int(std::ceil(pitch * m_lines + 2 * document()->documentMargin() + 2))};
}

// Counts lines as they are laid out, wrapping included, and a block without a layout or without
// lines counts as one. A paragraph wrapped over 3 lines and an empty one after it make 4. The
// result is kept between 1 and 6.
void ComposerField::fitLines()
{
    int lines = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    lines = std::clamp(lines, 1, 6);
    // Most keystrokes leave the count as it was, and stopping here spares the surrounding layout a
    // pass for each of them.
    if (lines == m_lines) return;
    // Must be stored before the height is set, because sizeHint() reads it.
    m_lines = lines;
    setFixedHeight(sizeHint().height());
    updateGeometry();
}

void ComposerField::keyPressEvent(QKeyEvent* event)
{
    const bool ret = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // With the setting on, a bare Return is consumed here and leaves no line break in the draft.
    // With Shift held it goes on to the base class, which breaks the line.
    if (ret && m_enterSends && event->modifiers() == Qt::NoModifier) {
        Q_EMIT submitted();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
    fitLines();
}

// Lets Qt build its standard menu, which already knows what can be done at this spot, but shows
// its actions in a pill instead of the menu itself.
void ComposerField::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* standard = createStandardContextMenu(event->pos());
    QWidget* window = this->window();
    auto* pill = new ComposerMenuPill(standard->actions(), this);
    standard->setParent(pill, Qt::Widget);  // the actions live as long as the pill
    standard->hide();
    pill->adjustSize();
    const QPoint anchor = mapTo(window, event->pos());
    // Placed 56 above the tap and never higher than 8 from the window's top: a tap at y = 200 puts
    // it at 144, one at y = 30 at 8.
    const QPoint at(composerMenuLeft(anchor.x(), window->width()), std::max(anchor.y() - 56, 8));
    // The position was worked out inside the window, but a popup is a top-level widget and is
    // moved in screen coordinates.
    pill->move(window->mapToGlobal(at));
    pill->show();
    m_pill = pill;
    event->accept();
}

void ComposerField::mousePressEvent(QMouseEvent* event)
{
    m_tapDown = event->position();
    QPlainTextEdit::mousePressEvent(event);
}

void ComposerField::mouseReleaseEvent(QMouseEvent* event)
{
    // A tap (not a drag) asks for the keyboard.
    if (m_tapDown && QLineF(*m_tapDown, event->position()).length() < 18) setFocus(Qt::MouseFocusReason);
    // Cleared after each release, so that a later release without a press of its own is not
    // measured against an old point.
    m_tapDown.reset();
    QPlainTextEdit::mouseReleaseEvent(event);
}

// ---- The composer

struct Composer::Bar {
    QString text;
    // Null stands for the lock, and a warning shows its own mark whatever is set here.
    const LucideIcon* icon = nullptr;
    bool warning = false;
    // Runs when the banner itself is pressed; empty for a banner that only informs.
    std::function<void()> tap;
    // The label and handler of the pill button.
    std::optional<std::pair<QString, std::function<void()>>> action;
    // Its presence is what puts the "Not now" button on the banner.
    std::function<void()> dismiss;
};

// The thread state is kept by reference and must outlive all use of it here. m_stateAlive exists
// for the destructor, which cannot learn from a reference whether the object is still there. The
// widgets are built first, the signals connected next and refresh() comes last, since it touches
// nearly every widget made here.
Composer::Composer(ThreadScreenState& state, QWidget* parent) : QWidget(parent), m_state(state), m_stateAlive(&state)
{
    setObjectName(QStringLiteral("composer"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(12, 6, 12, 10);
    m_column->setSpacing(6);

    m_banners = new QWidget(this);
    auto* bannerColumn = new QVBoxLayout(m_banners);
    bannerColumn->setContentsMargins(0, 0, 0, 0);
    bannerColumn->setSpacing(6);
    m_column->addWidget(m_banners);

    m_notes = new QWidget(this);
    auto* noteColumn = new QVBoxLayout(m_notes);
    noteColumn->setContentsMargins(4, 0, 4, 0);
    m_mmsNote = composerSmallLine(m_notes, [](const verrin::Tokens&) { return QColor(0xdd, 0x3a, 0x30); });
    m_pictureNote = composerSmallLine(m_notes, [](const verrin::Tokens& t) { return composerColor(t, token::ink3); });
    noteColumn->addWidget(m_mmsNote);
    noteColumn->addWidget(m_pictureNote);
    m_column->addWidget(m_notes);

    m_strip = new QWidget(this);
    // The same height as one picture, so the row does not move when pictures come or go within it.
    m_strip->setFixedHeight(72);
    auto* stripRow = new QHBoxLayout(m_strip);
    stripRow->setContentsMargins(0, 0, 0, 0);
    stripRow->setSpacing(8);
    // Takes up the rest of the row and keeps the pictures to the left; refreshStrip() inserts them
    // in front of it.
    stripRow->addStretch(1);
    m_column->addWidget(m_strip);

    m_editRow = new QWidget(this);
    auto* editLine = new QHBoxLayout(m_editRow);
    editLine->setContentsMargins(4, 0, 0, 0);
    editLine->addWidget(new AppIcon(icons::pencil, 16, 2, false, m_editRow));
    m_editText = new ClampedText(QString(), 1, m_editRow);
    onLook(m_editText,
           [this](const verrin::Tokens& t) { m_editText->setStyle(pageText(t, t.fontSize(QStringLiteral("sm")))); });
    editLine->addWidget(m_editText, 1);
    // Only the state is told. The row goes away when the state reports that editing has ended and
    // refreshEditRow() runs.
    IconTap::Options stop = composerTap(&icons::x, QStringLiteral("Stop editing"), [this] { m_state.cancelEdit(); });
    stop.size = 32;
    m_stopEdit = new IconTap(stop, m_editRow);
    editLine->addWidget(m_stopEdit);
    m_column->addWidget(m_editRow);

    m_inputRow = new QWidget(this);
    auto* input = new QHBoxLayout(m_inputRow);
    input->setContentsMargins(0, 0, 0, 0);
    input->setSpacing(6);
    m_attach = new IconTap(composerTap(&icons::plus, QStringLiteral("Add an attachment"), {}), m_inputRow);
    input->addWidget(m_attach, 0, Qt::AlignBottom);
    // The radius is half of the minimum height of 2.75rem set further down, so a box of one line
    // has fully round ends, and a taller one keeps the same corners.
    m_box = new ComposerBox(m_inputRow, token::paper2, QStringLiteral("1.375rem"));
    auto* boxRow = new QHBoxLayout(m_box);
    boxRow->setContentsMargins(14, 4, 4, 4);
    boxRow->setSpacing(0);
    m_field = new ComposerField(m_box);
    // Makes the margins around the field, and the space beside it, behave as part of the field.
    static_cast<ComposerBox*>(m_box)->setTapTarget(m_field);
    boxRow->addWidget(m_field, 1, Qt::AlignVCenter);
    // Makes a button inside the box, without a handler. All five are created once and stay;
    // refreshInput() chooses which of them show. Aligned to the bottom, they keep beside the last
    // line while the field grows.
    auto inBox = [this, boxRow](const LucideIcon* icon, const QString& label, bool accent) {
        IconTap::Options o = composerTap(icon, label, {});
        o.size = 36;
        o.filled = accent;
        o.iconSize = accent ? verrin::token::iconSm : verrin::token::iconMd;
        auto* tap = new IconTap(o, m_box);
        if (!accent) tap->setColorToken(token::ink2);
        boxRow->addWidget(tap, 0, Qt::AlignBottom);
        return tap;
    };
    m_emoji = inBox(&icons::smile, QStringLiteral("Emoji"), false);
    m_sticker = inBox(&icons::sticker, QStringLiteral("Stickers"), false);
    m_mic = inBox(&icons::mic, QStringLiteral("Record a voice message"), false);
    m_save = inBox(&icons::check, QStringLiteral("Save edit"), true);
    m_send = inBox(&icons::send, QStringLiteral("Send"), true);
    input->addWidget(m_box, 1);
    m_column->addWidget(m_inputRow);
    onLook(m_box, [this](const verrin::Tokens& t) {
        m_box->setMinimumHeight(int(std::lround(t.lenOf(QStringLiteral("2.75rem")))));
    });

    m_count = composerSmallLine(this, [](const verrin::Tokens& t) { return composerColor(t, token::ink3); });
    m_count->setAlignment(Qt::AlignRight);
    m_column->addWidget(m_count);

    m_emoji->setOnTap([this] {
        // The button works as a switch for the composer's own panel: a tap while it is open only
        // closes it.
        if (m_emojiLayer && m_emojiLayer->isOpen()) {
            closeEmojiPanel();
            return;
        }
        // The field takes the focus before the system is asked for its panel.
        m_field->setFocus(Qt::OtherFocusReason);
        // The lambda captures nothing on purpose: it is a temporary, gone before the coroutine
        // continues, while its parameters live on in the coroutine's own frame.
        spawn([](QPointer<Composer> self) -> QCoro::Task<> {
            // Starts as true so that an exception ends with the log line alone. The composer's
            // panel opens only on a plain answer of false.
            bool opened = true;
            try {
                auto task = Sms::instance().emojiPanel();
                opened = co_await std::move(task);
            } catch (...) {
                logLine(lcChat(), QtInfoMsg, QStringLiteral("The emoji panel did not open"));
            }
            // A system without a palette of its own gets the composer's.
            if (!opened && self) self->openEmojiPanel();
        }(QPointer<Composer>(this)));
    });

    // Put in before the connections below are made, so the first text is not reported back to the
    // state as typing.
    m_field->setPlainText(m_state.text());
    connect(m_field, &QPlainTextEdit::textChanged, this, [this] {
        if (m_syncing) return;
        m_state.setText(m_field->toPlainText());
    });
    connect(m_field, &QPlainTextEdit::cursorPositionChanged, this, [this] {
        if (!m_syncing) m_state.selectionMoved();
    });
    connect(m_field, &ComposerField::submitted, this, &Composer::submit);
    // For text the state sets itself, not the user. The flag stays up over both calls, since each
    // can make the field report a change that would otherwise be written straight back.
    // setPlainText() leaves the cursor at the start, hence the move to the end.
    connect(&m_state, &ThreadScreenState::textReplaced, this, [this](const QString& text) {
        m_syncing = true;
        m_field->setPlainText(text);
        m_field->moveCursor(QTextCursor::End);
        m_syncing = false;
        refresh();
    });
    connect(&m_state, &ThreadScreenState::focusWanted, this, [this] { m_field->setFocus(Qt::OtherFocusReason); });
    connect(&m_state, &ThreadScreenState::blurWanted, this, [this] { m_field->clearFocus(); });
    for (auto signal : {&ThreadScreenState::textChanged}) connect(&m_state, signal, this, [this] { refresh(); });
    connect(&m_state, &ThreadScreenState::attachmentsChanged, this, &Composer::refresh);
    connect(&m_state, &ThreadScreenState::sendingChanged, this, &Composer::refresh);
    connect(&m_state, &ThreadScreenState::recordingChanged, this, &Composer::refresh);
    // Has to come before refresh(), because refreshInput() connects the recorder strip to the
    // object made here.
    followVoice();
    connect(&m_state, &ThreadScreenState::editingChanged, this, &Composer::refresh);
    connect(&m_state, &ThreadScreenState::detailsChanged, this, &Composer::refresh);
    connect(&m_state, &ThreadScreenState::peopleChanged, this, &Composer::refresh);
    // A thread may have no preferences. refreshInput() then treats Enter as not sending, and
    // bars() treats the offer of encryption as not dismissed.
    if (AppState* prefs = m_state.prefs()) connect(prefs, &AppState::changed, this, &Composer::refresh);
    refresh();
}

bool Composer::appGroup() const
{
    return m_state.isVelan();
}

// Outside Velan threads, a group counts as a picture message even without a picture, and so does a
// single conversation as soon as one is attached.
bool Composer::pictureMessage() const
{
    return !appGroup() && (m_state.group() || !m_state.attachments().isEmpty());
}

// Attaching a picture turns this false although encryption is on for the thread; the placeholder
// then changes, and refreshNotes() says why.
bool Composer::encrypted() const
{
    return m_state.e2e().state() == QLatin1String("on") && !pictureMessage();
}

// While editing only the text counts, so an edit cannot be saved empty. Otherwise a picture alone
// is enough, but nothing goes while a send is running. A draft of spaces counts as empty in both
// cases.
bool Composer::canSend() const
{
    const QString trimmed = m_state.text().trimmed();
    if (m_state.editing()) return !trimmed.isEmpty();
    return (!trimmed.isEmpty() || !m_state.attachments().isEmpty()) && !m_state.sending();
}

// The microphone takes the place of the send button while there is nothing to send. The text is
// not trimmed here, so one typed space is enough to bring the send button back.
bool Composer::showsVoice() const
{
    return Sms::can(QStringLiteral("sendVoice")) && !appGroup() && !m_state.editing() && !m_state.people().isEmpty()
           && m_state.text().isEmpty() && m_state.attachments().isEmpty();
}

// Finds a button by its label at any depth and skips hidden ones. Visibility is judged relative to
// the composer, so the answer holds even while the composer itself is not on screen.
IconTap* Composer::button(const QString& label) const
{
    for (IconTap* tap : findChildren<IconTap*>())
        if (tap->options().label == label && tap->isVisibleTo(const_cast<Composer*>(this))) return tap;
    return nullptr;
}

QStringList Composer::bannerTexts() const
{
    QStringList out;
    for (QObject* child : m_banners->children())
        if (auto* bar = dynamic_cast<ComposerBar*>(child)) out.append(bar->text());
    return out;
}

// Reads each note's own hidden flag, which refreshNotes() sets, rather than whether it is on
// screen.
QStringList Composer::noteTexts() const
{
    QStringList out;
    for (ClampedText* note : {m_mmsNote, m_pictureNote})
        if (!note->isHidden()) out.append(note->text());
    return out;
}

std::optional<QString> Composer::countLine() const
{
    if (m_count->isHidden()) return std::nullopt;
    return m_count->text();
}

// Counts what the strip was last built for, not what the state holds at this moment.
int Composer::pictureCount() const
{
    return int(m_stripShown.size());
}

// The one place that brings the widgets in line with the state. It takes no hint about what
// changed, so each step must give the same result when it is run again with nothing new.
void Composer::refresh()
{
    refreshBanners();
    refreshNotes();
    refreshStrip();
    refreshEditRow();
    refreshInput();
    // A picture message is not split into texts, and an edit shows no count either.
    const bool counts = !pictureMessage() && !m_state.editing();
    const std::optional<QString> line = counts ? composerCountLine(m_state.text(), encrypted()) : std::nullopt;
    m_count->setHidden(!line);
    if (line) m_count->setText(*line);
}

// Works out the banners that apply now, in the order they appear from top to bottom. More than one
// can apply at once. Nothing is kept between calls; refreshBanners() compares the outcome with
// what is shown.
QList<Composer::Bar> Composer::bars()
{
    QList<Bar> out;
    const bool phone = m_state.phoneBuild();
    const E2eState& e2e = m_state.e2e();
    const QList<Person>& people = m_state.people();
    // True only for a conversation with one known person. Most banners name that person, and the
    // label is empty while nobody is known.
    const bool single = !m_state.group() && !people.isEmpty();
    const QString label = people.isEmpty() ? QString() : people.first().label();
    const QString thread = QString::number(m_state.thread());
    AppState* prefs = m_state.prefs();
    ThreadScreenState* state = &m_state;
    // Turns one of the state's coroutines into a plain handler that starts it on each press.
    auto spawnOn = [state](QCoro::Task<> (ThreadScreenState::*fn)()) { return [state, fn] { spawn((state->*fn)()); }; };
    auto choices = [this] { openEncryptionChoices(); };
    if (phone && single && e2e.state() == QLatin1String("on") && e2e.friendState() == QLatin1String("invited")) {
        out.append(
            {label
                 + QStringLiteral(
                     " wants to add you as a friend. Friends chat over the internet, encrypted, not by text."),
             &icons::userPlus,
             false,
             {},
             std::pair{QStringLiteral("Accept"), std::function<void()>([state] { spawn(state->answerFriend(true)); })},
             [state] { spawn(state->answerFriend(false)); }});
    }
    // Kept in a variable because the offer of encryption further down gives way to this one: both
    // open with the same words about the same person.
    const bool friendBar = m_state.offersFriend();
    if (friendBar) {
        out.append(
            {label
                 + QStringLiteral(" has Velan Zududaviv too. Friends chat over the internet, encrypted, not by text."),
             &icons::userPlus,
             false,
             {},
             std::pair{QStringLiteral("Add friend"), std::function<void()>(spawnOn(&ThreadScreenState::addFriend))},
             [prefs, thread] {
                 // The refusal is remembered for this thread alone: thread 42 writes
                 // "friend_banner_42". Without preferences nothing is stored.
                 if (prefs) prefs->set(QStringLiteral("friend_banner_") + thread, QStringLiteral("off"));
             }});
    }
    // Both states read the same to the user. The banner has no button, and as it does not depend
    // on single it needs the fallback "them".
    if (e2e.friendState() == QLatin1String("want") || e2e.friendState() == QLatin1String("asked")) {
        out.append({QStringLiteral("Friend request sent. Waiting for ")
                        + (people.isEmpty() ? QStringLiteral("them") : label) + QStringLiteral(" to accept."),
                    &icons::userCheck,
                    false,
                    {},
                    std::nullopt,
                    {}});
    }
    const bool bannerOn = !prefs || prefs->flag(QStringLiteral("e2e_banner_") + thread);
    // All of these must hold: no friend banner, a system that can offer encryption, a single known
    // person, a state that allows the offer, and no earlier "Not now" for this thread.
    if (!friendBar && Sms::can(QStringLiteral("e2eOffer")) && single && e2e.offerable() && bannerOn) {
        out.append({label + QStringLiteral(" has Velan Zududaviv too. Encrypt this conversation for better security?"),
                    &icons::lock, false, choices,
                    std::pair{QStringLiteral("Turn on"), std::function<void()>(spawnOn(&ThreadScreenState::e2eStart))},
                    [prefs, thread] {
                        if (prefs) prefs->set(QStringLiteral("e2e_banner_") + thread, QStringLiteral("off"));
                    }});
    }
    if (single && e2e.plainWarning()) {
        const bool canOff = Sms::can(QStringLiteral("e2eOff"));
        const qint64 n = e2e.plain();
        // One text reads "last text", three read "last 3 texts".
        QString text = label + QStringLiteral("'s ")
                       + (n == 1 ? QStringLiteral("last text") : QStringLiteral("last %1 texts").arg(n))
                       + QStringLiteral(" came without encryption. They may have turned it off or changed phones, and "
                                        "then can't read what you send.");
        if (!canOff) text += QStringLiteral(" Turn it off from the phone.");
        std::function<void()> dismiss;
        if (Sms::can(QStringLiteral("e2ePlainSeen"))) {
            // Copied now, so the handler marks the person this banner was about even if the
            // thread's people have changed by the time it is pressed.
            const QString address = people.first().address();
            QPointer<ThreadScreenState> guard(state);
            dismiss = [guard, address] {
                spawn([](QPointer<ThreadScreenState> s, QString a) -> QCoro::Task<> {
                    try {
                        auto task = Sms::instance().e2ePlainSeen(a);
                        co_await std::move(task);
                    } catch (...) {
                        logLine(lcChat(), QtInfoMsg, QStringLiteral("The plain texts could not be marked seen"));
                    }
                    // Reached after a failure too, as the exception has been dealt with above. The
                    // thread may have gone during the wait, hence the test.
                    if (s) s->e2eChanged();
                }(guard, address));
            };
        }
        std::optional<std::pair<QString, std::function<void()>>> action;
        if (canOff)
            action = std::pair{QStringLiteral("Turn off"), std::function<void()>(spawnOn(&ThreadScreenState::e2eStop))};
        // Where encryption cannot be turned off, the banner loses both its press and its button,
        // and the sentence added above points to the phone instead.
        out.append(
            {text, nullptr, true, canOff ? std::function<void()>(choices) : std::function<void()>(), action, dismiss});
    }
    const bool pending = e2e.state() == QLatin1String("pending");
    // An offer with any friend state beside it shows no waiting line here; for a friend request
    // that is under way, the banner further up already says so.
    const bool offered = e2e.state() == QLatin1String("offered") && e2e.friendState().isEmpty();
    if (Sms::can(QStringLiteral("e2eOffer")) && single && (pending || offered)) {
        // A changed key is told apart from a first request. Its button only opens the choices,
        // whereas the one for a first request accepts at once.
        if (pending && e2e.changed()) {
            out.append({label + QStringLiteral(" sent a NEW encryption key"),
                        &icons::lock,
                        false,
                        choices,
                        std::pair{QStringLiteral("Review"), std::function<void()>(choices)},
                        {}});
        } else if (pending) {
            out.append(
                {label + QStringLiteral(" wants to encrypt this conversation"),
                 &icons::lock,
                 false,
                 choices,
                 std::pair{QStringLiteral("Turn on"), std::function<void()>(spawnOn(&ThreadScreenState::e2eAccept))},
                 {}});
        } else {
            out.append({QStringLiteral("Waiting for ") + label + QStringLiteral(" to accept encryption"),
                        &icons::lock,
                        false,
                        choices,
                        std::nullopt,
                        {}});
        }
    }
    return out;
}

void Composer::refreshBanners()
{
    const QList<Bar> list = bars();
    QString signature;
    // One line per banner, made of what can differ in structure: text, button label, and a letter
    // each for dismiss and tap. A banner with the text "A", a "Turn on" button and both handlers
    // gives "ATurn onxt". Icon and warning are not included, so a banner that varies in those
    // alone would need them added.
    for (const Bar& bar : list)
        signature += bar.text + (bar.action ? bar.action->first : QString()) + (bar.dismiss ? u'x' : u'-')
                     + (bar.tap ? u't' : u'-') + u'\n';
    // Refreshes come with every typed letter, and rebuilding then would replace a banner while the
    // user is pressing it.
    if (signature == m_bannerSignature) return;
    m_bannerSignature = signature;
    // Only the banners' own structure changed: they alone are made again.
    for (QObject* child : m_banners->children())
        if (auto* bar = dynamic_cast<ComposerBar*>(child)) {
            bar->hide();
            bar->setParent(nullptr);
            bar->deleteLater();
        }
    auto* column = static_cast<QVBoxLayout*>(m_banners->layout());
    for (const Bar& bar : list)
        column->addWidget(
            new ComposerBar(bar.text, bar.icon, bar.warning, bar.tap, bar.action, bar.dismiss, m_banners));
    m_banners->setHidden(list.isEmpty());
}

void Composer::refreshNotes()
{
    std::optional<QString> mms;
    const std::optional<MmsStatus>& status = m_state.mms();
    // Sending conditions matter only for a message that goes as a picture message, and nothing is
    // said while the status is not known. The first condition that holds supplies the text, so a
    // missing SIM hides the remark about mobile data.
    if (pictureMessage() && !m_state.editing() && status) {
        if (!status->sim()) {
            mms = QStringLiteral("There is no SIM for texts.");
        } else if (status->allowed() == false) {
            mms = QStringLiteral("The carrier has picture messaging switched off for this SIM.");
        } else if (status->dataOn() == false) {
            mms = QStringLiteral("Mobile data is off. Picture messages need it, even on Wi-Fi.");
        }
    }
    m_mmsNote->setHidden(!mms);
    if (mms) m_mmsNote->setText(*mms);
    // Independent of the note above: with encryption on, a picture attached and mobile data off,
    // both lines show.
    const bool pictureNote = m_state.e2e().state() == QLatin1String("on") && !m_state.attachments().isEmpty();
    m_pictureNote->setHidden(!pictureNote);
    if (pictureNote)
        m_pictureNote->setText(QStringLiteral("Pictures aren't encrypted. This goes as an ordinary picture message."));
    // The holder is hidden as well, or the column would keep its spacing around an empty row.
    m_notes->setHidden(!mms && !pictureNote);
}

void Composer::refreshStrip()
{
    const QStringList& paths = m_state.attachments();
    // Set before the comparison below, so the row is right even on the first refresh, when there
    // may be nothing to rebuild.
    m_strip->setHidden(paths.isEmpty());
    if (paths == m_stripShown) return;
    m_stripShown = paths;
    auto* row = static_cast<QHBoxLayout*>(m_strip->layout());
    for (QObject* child : m_strip->children())
        if (auto* picture = dynamic_cast<ComposerPicture*>(child)) {
            picture->hide();
            picture->setParent(nullptr);
            picture->deleteLater();
        }
    int at = 0;
    for (const QString& path : paths) {
        // Each picture removes itself by its path and not by its place in the row, which shifts
        // when another is taken out.
        ThreadScreenState* state = &m_state;
        row->insertWidget(at++, new ComposerPicture(
                                    path, [state, path] { state->removeAttachment(path); }, m_strip));
    }
}

void Composer::refreshEditRow()
{
    const std::optional<Message>& editing = m_state.editing();
    m_editRow->setHidden(!editing);
    // A message that failed has not gone out, so its line says that it will be sent again rather
    // than only changed.
    if (editing)
        m_editText->setText(editing->state() == QLatin1String("failed") ? QStringLiteral("Edit, then send again")
                                                                        : QStringLiteral("Editing message"));
}

void Composer::refreshInput()
{
    const bool recording = m_state.recording().has_value();
    // Made once, when a recording begins. The refreshes that follow leave the running strip alone.
    if (recording && !m_recorder) {
        const QString note = m_state.e2e().state() == QLatin1String("on")
                                 ? QStringLiteral("Voice messages aren't encrypted. This goes as an ordinary message.")
                                 : QString();
        auto* strip = new VoiceRecorder(*m_state.recording(), note, this);
        strip->setObjectName(QStringLiteral("recorder"));
        connect(strip, &VoiceRecorder::discardWanted, m_voice, &VoiceRecording::discard);
        // If another send has begun in the meantime, the recording is thrown away instead of sent.
        // The recipients are read at the moment of sending.
        connect(strip, &VoiceRecorder::sendWanted, this, [this] {
            if (m_state.sending())
                m_voice->discard();
            else
                m_voice->send(m_state.recipients());
        });
        m_recorder = strip;
        // Sits directly below the input row, which is hidden further down, and so appears in its
        // place.
        m_column->insertWidget(m_column->indexOf(m_inputRow) + 1, m_recorder);
    } else if (!recording && m_recorder) {
        m_recorder->hide();
        // Deleted later and not at once, because a signal of this very strip can lead here: its
        // send button ends the recording, and that triggers a refresh.
        m_recorder->deleteLater();
        m_recorder = nullptr;
    }
    m_inputRow->setHidden(recording);

    const bool group = appGroup();
    const bool editing = m_state.editing().has_value();
    const bool busy = m_state.sending();
    m_attach->setVisible(Sms::can(QStringLiteral("sendPictures")) && !group);
    // While editing, or with the attachments at their limit, the button stays where it is but has
    // no handler.
    if (!editing && m_state.attachments().size() < ThreadScreenState::kMaxAttachments)
        m_attach->setOnTap([this] { spawn(attach()); });
    else
        m_attach->setOnTap({});
    m_emoji->setVisible(!m_state.phoneBuild());
    m_sticker->setVisible(Sms::can(QStringLiteral("sendSticker")) && !group && !editing && m_state.text().isEmpty()
                          && m_state.attachments().isEmpty());
    // During a send the handler is taken away and the button stays visible, so the row does not
    // jump; the microphone is treated the same way.
    m_sticker->setOnTap(busy ? std::function<void()>() : [this] { spawn(sticker()); });
    const bool voice = showsVoice();
    m_mic->setVisible(voice);
    m_mic->setOnTap(busy ? std::function<void()>() : [this] { m_voice->start(); });
    const bool can = canSend();
    // Exactly one of microphone, save and send is visible: showsVoice() is false while editing,
    // and when it is false the edit decides between the other two.
    m_save->setVisible(!voice && editing);
    m_save->setOnTap(can ? [this] { submit(); } : std::function<void()>());
    m_send->setVisible(!voice && !editing);
    m_send->setOnTap(can ? [this] { submit(); } : std::function<void()>());

    // The order matters. Velan threads come first, and a picture outranks encryption, so an
    // encrypted conversation with a picture attached reads "Picture message".
    if (group) {
        m_placeholder = QStringLiteral("Message");
    } else if (pictureMessage()) {
        m_placeholder = QStringLiteral("Picture message");
    } else if (encrypted()) {
        m_placeholder = QStringLiteral("Encrypted message");
    } else {
        m_placeholder = QStringLiteral("Text message");
    }
    m_field->setPlaceholder(m_placeholder);
    const bool enterSends = m_state.prefs() && m_state.prefs()->flag(QStringLiteral("enter_sends"), false);
    m_field->setEnterSends(enterSends);
}

void Composer::openEmojiPanel()
{
    // The layer is made on first use and kept. Its anchor is the emoji button, from whose top end
    // it opens.
    if (!m_emojiLayer) {
        m_emojiLayer = new verrin::VerrinAnchoredLayer(m_emoji);
        m_emojiLayer->setPlacement(verrin::Placement::topEnd);
        m_emojiLayer->setBuilder([this](QWidget* box) {
            auto* panel = new EmojiPanel(box);
            connect(panel, &EmojiPanel::picked, this, &Composer::insertEmoji);
            connect(panel, &EmojiPanel::closeWanted, this, &Composer::closeEmojiPanel);
            return panel;
        });
        m_emojiLayer->setOnDismiss([this] { closeEmojiPanel(); });
        m_emojiLayer->setOnBack([this] { closeEmojiPanel(); });
    }
    m_emojiLayer->setOpen(true);
    // The panel can only be asked for once the layer is open; before that emojiPanel() returns
    // null.
    if (EmojiPanel* panel = emojiPanel()) panel->focusSearch();
}

void Composer::closeEmojiPanel()
{
    // Several ways lead here: the button, the panel, a dismissal and the back action. Whichever
    // comes after the layer has closed stops at this line and does not pull the focus to the field
    // again.
    if (!m_emojiLayer || !m_emojiLayer->isOpen()) return;
    m_emojiLayer->setOpen(false);
    m_field->setFocus(Qt::OtherFocusReason);
}

EmojiPanel* Composer::emojiPanel() const
{
    return m_emojiLayer && m_emojiLayer->isOpen() ? qobject_cast<EmojiPanel*>(m_emojiLayer->panel()) : nullptr;
}

void Composer::insertEmoji(const QString& emoji)
{
    // At the field's cursor, which stays where the user left it while the panel has the keys.
    QTextCursor cursor = m_field->textCursor();
    // Replaces the selection if there is one. The field then reports the change as it does for
    // typing, so the state learns of it by the usual path.
    cursor.insertText(emoji);
    // textCursor() returns a copy, so the moved cursor has to be handed back to the field.
    m_field->setTextCursor(cursor);
}

// Shared by the send button, the save button and the Return key; whether an edit is open decides
// what it means. The call returns at once and the coroutine goes on by itself.
void Composer::submit()
{
    if (m_state.editing()) {
        spawn(m_state.saveEdit());
    } else {
        spawn(m_state.send());
    }
}

void Composer::openEncryptionChoices()
{
    // first() below needs at least one person in the list.
    if (m_state.people().isEmpty()) return;
    // The choices may report back after the thread has gone.
    QPointer<ThreadScreenState> state(&m_state);
    showEncryptionChoices(this, m_state.people().first(), m_state.e2e(), [state] {
        if (state) state->e2eChanged();
    });
}

// Ties the recording to the thread state. The recorder strip is not made here: the state is told,
// and its signal leads to refreshInput(), which shows or removes the strip.
void Composer::followVoice()
{
    m_voice = new VoiceRecording(this);
    connect(m_voice, &VoiceRecording::stateChanged, this, [this](VoiceRecording::State now) {
        if (!m_state.isOpen()) return;
        // The recording's limit also serves as the sign that one is running; any other state
        // clears it.
        m_state.setRecording(now == VoiceRecording::recording ? m_voice->limit() : std::nullopt);
        // Busy holds from here until sendEnded, and for that time canSend() refuses a second send.
        if (now == VoiceRecording::sending) m_state.setBusy(true);
    });
    connect(m_voice, &VoiceRecording::sendEnded, this, [this] {
        if (!m_state.isOpen()) return;
        m_state.setBusy(false);
        m_state.refreshPage();
    });
    connect(m_voice, &VoiceRecording::toastWanted, this, [this](const QString& text, bool danger) {
        if (m_state.isOpen()) Q_EMIT m_state.toastWanted(text, danger);
    });
}

Composer::~Composer()
{
    // Comes first, because the recording is a child and is only destroyed after this body has run.
    // A signal from it in between would reach a composer that is partly gone.
    m_voice->disconnect(this);
    // Closing, the thread throws a running recording away itself (and it closes before it goes).
    if (!m_stateAlive || !m_state.isOpen()) {
        // m_stateAlive is asked before m_state, as the reference may no longer lead to anything.
        // In this branch the state is not touched again.
        m_voice->forget();
        return;
    }
    // Gone while the thread stays open: the recording cancels itself, and the thread has none left to drop.
    m_state.disconnect(this);
    // The composer is already disconnected from the state at this point, so clearing the recording
    // does not start a refresh in the middle of the destruction.
    if (m_voice->state() == VoiceRecording::recording) m_state.setRecording(std::nullopt);
}

void Composer::toastDanger(const QString& text)
{
    Q_EMIT m_state.toastWanted(text, true);
}

// Opens the picture picker and adds what was chosen. The user can leave the thread while the
// picker is open, so nothing of the composer is used after the wait except through self.
QCoro::Task<> Composer::attach()
{
    QPointer<Composer> self(this);
    QStringList picked;
    try {
        auto task = Sms::instance().pickImages();
        picked = co_await std::move(task);
    } catch (...) {
        if (self)
            self->toastDanger(
                ThreadScreenState::failureText(QStringLiteral("Couldn't add pictures: "), std::current_exception()));
        co_return;
    }
    // An empty list means that nothing was chosen, and ends without a message.
    if (!self || picked.isEmpty() || !self->m_state.isOpen()) co_return;
    self->m_state.addAttachments(picked);
}

QCoro::Task<> Composer::sticker()
{
    QPointer<Composer> self(this);
    // Taken before the picker opens, so the sticker goes to the people the thread had when the
    // button was pressed.
    const QStringList to = m_state.recipients();
    if (to.isEmpty() || m_state.sending()) co_return;
    auto picking = pickSticker(this, m_state.e2e().state() == QLatin1String("on"));
    const std::optional<QString> path = co_await std::move(picking);
    // No path means that the picker was left without a choice.
    if (!path || !self || !self->m_state.isOpen()) co_return;
    // From here on only the thread matters. If the composer is destroyed while the sticker is on
    // its way, the open thread still gets its busy flag cleared and its page refreshed.
    QPointer<ThreadScreenState> state(&self->m_state);
    state->setBusy(true);
    // Kept for later, so that success and failure share the check for a closed thread and the
    // clean-up at the end.
    std::exception_ptr failure;
    try {
        QFile file(assetFile(*path));
        // Thrown inside the try block, so a file that cannot be opened is reported to the user in
        // the same way as a failed send.
        if (!file.open(QIODevice::ReadOnly)) throw Error(QStringLiteral("the sticker's picture is missing"));
        const QByteArray bytes = file.readAll();
        auto task = Sms::instance().sendSticker(to, bytes, stickerName(*path));
        co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!state || !state->isOpen()) co_return;
    if (failure)
        Q_EMIT state->toastWanted(
            ThreadScreenState::failureText(QStringLiteral("Couldn't send the sticker: "), failure), true);
    // Cleared after a failure as well, or the thread would go on refusing to send.
    state->setBusy(false);
    state->refreshPage();
}

}  // namespace velan
