#include "plugins/plugin_rows.h"

#include "core/reactions.h"
#include "plugins/company_table.h"
#include "plugins/plugins_log.h"
#include "shell/art/icons.h"
#include "shell/art/svg_path.h"
#include "shell/token_names.h"
#include "shell/ui/common/avatar.h"
#include "shell/ui/common/dates.h"
#include "shell/ui/common/icon_tap.h"
#include "shell/ui/common/logo.h"
#include "shell/ui/common/scope.h"
#include "shell/ui/common/text.h"
#include "tokens/names.h"
#include "tokens/view/typography.h"
#include "velan/clock.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <cmath>

#include <qcoro/qcorotask.h>

namespace velan {

namespace {

const QColor kRowsBlue(0x4f, 0x5b, 0xd5);
const QColor kRowsDarkInk(0x11, 0x11, 0x11);
constexpr qint64 kRowsLongPressMs = 500;

QCoro::Task<> rowsRunAction(PluginAction action, std::shared_ptr<PluginHost> host)
{
    try {
        if (action.run) {
            auto task = action.run(host);
            co_await std::move(task);
        }
    } catch (...) {
        qCWarning(lcPlugins).noquote() << "a row's action failed:" << errorText(std::current_exception());
    }
}

QString rowsOneLine(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    for (QChar& c : text) {
        if (c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029)) c = u' ';
    }
    return text;
}

}  // namespace

void paintRowSelectionMark(QPainter& painter, const QRectF& box, bool selected, const QColor& ring)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double d = std::min(box.width(), box.height()) - 2;
    const QRectF circle(box.center().x() - d / 2, box.center().y() - d / 2, d, d);
    if (!selected) {
        painter.setPen(QPen(ring, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(circle);
        painter.restore();
        return;
    }
    painter.setPen(QPen(kRowsBlue, 2));
    painter.setBrush(kRowsBlue);
    painter.drawEllipse(circle);
    // The check icon at 22 with a stroke of 2.6, centred.
    painter.translate(circle.center() - QPointF(11, 11));
    painter.scale(22.0 / 24, 22.0 / 24);
    QPen check(Qt::white, 2.6 * 24 / 22);
    check.setCapStyle(Qt::RoundCap);
    check.setJoinStyle(Qt::RoundJoin);
    painter.setPen(check);
    painter.setBrush(Qt::NoBrush);
    for (const char* data : icons::check.paths) {
        if (const SharedPath path = brandGlyphPath(QString::fromLatin1(data))) painter.drawPath(*path);
    }
    painter.restore();
}

verrin::TextStyle pluginRowText(const verrin::Tokens& tokens, const verrin::TokenName& color, const QString& weight,
                                const QString& size, std::optional<double> height, bool mono, double tracking)
{
    verrin::TextOptions options;
    options.height = height;
    options.mono = mono;
    options.tracking = tracking;
    return tokens.textAt(tokens.color(color), weight, tokens.fontSize(size), options);
}

QString pluginRowTitle(const Conversation& conversation, const RowLook& look)
{
    if (look.title) return *look.title;
    if (conversation.name() && !conversation.name()->isEmpty()) return *conversation.name();
    return Conversation::peopleTitle(conversation.people());
}

QString pluginRowSnippet(const Conversation& conversation)
{
    const QString& snippet = conversation.snippet();
    return rowsOneLine(reactionSnippet(snippet).value_or(snippet));
}

QString pluginRowLabel(const Conversation& conversation, const RowLook& look, PluginRowState state)
{
    const QString title = pluginRowTitle(conversation, look);
    if (state.selecting) return title + (state.selected ? QStringLiteral(", selected") : QStringLiteral(", not selected"));
    if (look.tap) {
        return title + QStringLiteral(", ") + look.headline.value_or(pluginRowSnippet(conversation)) + QStringLiteral(". ")
            + look.tap->label;
    }
    return {};
}

QList<Person> pluginRowPeople(const Conversation& conversation, const RowLook& look)
{
    QList<Person> people = conversation.people();
    if (look.title && people.size() == 1) people = {Person(people.front().address(), *look.title)};
    return people;
}

void runRowAction(const std::optional<PluginAction>& action, const std::shared_ptr<PluginHost>& host)
{
    if (!action) return;
    if (!host) {
        qCWarning(lcPlugins) << "a row's action has no host to run with";
        return;
    }
    rowsRunAction(*action, host);
}

// BrandFace

BrandFace::BrandFace(RowFace face, double size, QWidget* parent) : QWidget(parent), m_face(std::move(face)), m_size(size)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    const int side = int(std::ceil(size));
    setFixedSize(side, side);
    setAccessibleName(m_face.name);
    m_letterFont.setPixelSize(std::max(1, int(std::lround(0.44 * size))));
    m_letterFont.setWeight(QFont::Bold);
    onLook(this, [this](const verrin::Tokens& tokens) {
        m_rule = verrin::qcolorOf(tokens.color(token::rule));
        m_letterFont = letterFont(tokens, m_size);
        update();
    });
}

void BrandFace::setFace(const RowFace& face)
{
    if (face.name == m_face.name && face.color == m_face.color && face.domain == m_face.domain
        && face.glyph == m_face.glyph) {
        return;
    }
    m_face = face;
    setAccessibleName(m_face.name);
    update();
    Q_EMIT faceChanged();
}

QString BrandFace::letterOf(const QString& name)
{
    for (QChar c : name) {
        const char16_t u = c.unicode();
        if ((u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')) return QString(c);
        if (u >= u'a' && u <= u'z') return QString(QChar(u - u'a' + u'A'));
    }
    return QStringLiteral("?");
}

bool BrandFace::inkOn(quint32 rgb)
{
    auto linear = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    const double r = linear(((rgb >> 16) & 0xff) / 255.0);
    const double g = linear(((rgb >> 8) & 0xff) / 255.0);
    const double b = linear((rgb & 0xff) / 255.0);
    return 0.2126 * r + 0.7152 * g + 0.0722 * b > 0.5;
}

double BrandFace::markShare(const QString& path)
{
    const SharedPath parsed = brandGlyphPath(path);
    if (!parsed) return 0.56;
    const QRectF bounds = parsed->boundingRect();
    return bounds.height() < 0.5 * bounds.width() ? 0.78 : 0.56;
}

BrandFace::Shows BrandFace::shows() const
{
    if (m_face.domain == productDomain()) return Shows::productMark;
    if (m_face.glyph && brandGlyphPath(*m_face.glyph)) return Shows::glyph;
    return Shows::letter;
}

QColor BrandFace::ink() const
{
    return inkOn(m_face.color) ? kRowsDarkInk : QColor(Qt::white);
}

QSize BrandFace::sizeHint() const
{
    const int side = int(std::ceil(m_size));
    return {side, side};
}

void BrandFace::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, QRectF(0, 0, m_size, m_size), m_face, m_rule, m_letterFont);
}

QFont BrandFace::letterFont(const verrin::Tokens& tokens, double size)
{
    verrin::TextOptions letter;
    letter.height = 1.0;
    return verrin::fontOf(tokens.textAt(std::nullopt, QStringLiteral("bold"), 0.44 * size, letter));
}

void BrandFace::paint(QPainter& painter, const QRectF& box, const RowFace& face, const QColor& rule,
                      const QFont& letter)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(box.topLeft());
    const double s = std::min(box.width(), box.height());
    painter.setPen(QPen(rule.isValid() ? rule : QColor(0, 0, 0, 30), 1));
    painter.setBrush(QColor::fromRgb(QRgb(0xff000000u | (face.color & 0xffffffu))));
    painter.drawEllipse(QRectF(0.5, 0.5, s - 1, s - 1));
    const QColor ink = inkOn(face.color) ? kRowsDarkInk : QColor(Qt::white);
    const SharedPath glyph = face.glyph ? brandGlyphPath(*face.glyph) : nullptr;
    if (face.domain == productDomain()) {
        const double m = 0.62 * s;
        painter.drawImage(QRectF((s - m) / 2, (s - m) / 2, m, m), VelanLogo::mark());
    } else if (glyph) {
        const double side = markShare(*face.glyph) * s;
        painter.translate((s - side) / 2, (s - side) / 2);
        painter.scale(side / 24, side / 24);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        painter.drawPath(*glyph);
    } else {
        painter.setFont(letter);
        painter.setPen(ink);
        painter.drawText(QRectF(0, 0, s, s), Qt::AlignCenter, letterOf(face.name));
    }
    painter.restore();
}

// PluginNote

PluginNote::PluginNote(QString text, QWidget* parent) : QWidget(parent), m_text(std::move(text))
{
    auto* layout = new QVBoxLayout(this);
    m_label = new ClampedText(m_text, 1000, this);
    layout->addWidget(m_label);
    onLook(this, [this, layout](const verrin::Tokens& tokens) {
        m_label->setStyle(pluginRowText(tokens, token::ink3, QStringLiteral("regular"), QStringLiteral("sm"), 1.4));
        const int side = px(tokens.space(4));
        layout->setContentsMargins(side, px(tokens.space(1)), side, px(tokens.space(2)));
    });
}

void PluginNote::setText(const QString& text)
{
    if (text == m_text) return;
    m_text = text;
    m_label->setText(text);
}

// PluginRow

// The underlined text after the note: its own press runs the look's link.
class PluginRow::LinkText : public verrin::VerrinPressable {
public:
    explicit LinkText(QWidget* parent) : verrin::VerrinPressable(parent)
    {
        setPressScale(std::nullopt);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    void setLook(const QString& text, const verrin::TextStyle& style, QColor ink, QColor pressed)
    {
        m_text = text;
        m_font = verrin::fontOf(style);
        m_font.setUnderline(true);
        m_ink = ink;
        m_pressed = pressed;
        setLabel(text);
        const QFontMetricsF metrics(m_font);
        setFixedSize(int(std::ceil(metrics.horizontalAdvance(text))) + 1, int(std::ceil(metrics.height())));
        update();
    }
    const QString& text() const { return m_text; }

protected:
    void paintFace(QPainter& painter, const QRectF& rect, const verrin::PressState& state) override
    {
        painter.setFont(m_font);
        painter.setPen(state.pressed || state.hovered ? m_pressed : m_ink);
        painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, m_text);
    }

private:
    QString m_text;
    QFont m_font;
    QColor m_ink, m_pressed;
};

// The leading circle while the list is selecting.
class PluginRow::SelectionMark : public QWidget {
public:
    SelectionMark(bool selected, double side, QWidget* parent) : QWidget(parent), m_selected(selected)
    {
        setAttribute(Qt::WA_TranslucentBackground);
        const int s = int(std::ceil(side));
        setFixedSize(s, s);
        onLook(this, [this](const verrin::Tokens& tokens) {
            m_ring = verrin::qcolorOf(tokens.color(token::ink4));
            update();
        });
    }
    bool selected() const { return m_selected; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        paintRowSelectionMark(painter, rect(), m_selected, m_ring);
    }

private:
    bool m_selected;
    QColor m_ring;
};

PluginRow::PluginRow(Conversation conversation, RowLook look, std::shared_ptr<PluginHost> host,
                     std::function<void()> onTap, std::function<void()> onMenu, State state, QWidget* parent)
    : verrin::VerrinPressable(parent),
      m_conversation(std::move(conversation)),
      m_look(std::move(look)),
      m_host(std::move(host)),
      m_onTap(std::move(onTap)),
      m_onMenu(std::move(onMenu)),
      m_state(state)
{
    setPressScale(std::nullopt);
    setButton(true);
    setOnPress([this]() { press(); });
    auto* timer = new Timer(this);
    timer->setSingleShot(true);
    connect(timer, &Timer::timeout, this, [this]() {
        m_longPressed = true;
        openMenu();
    });
    m_longPress = timer;
    build();
    onLook(this, [this](const verrin::Tokens& tokens) { restyle(tokens); });
    sync();
}

PluginRow::~PluginRow() = default;

void PluginRow::build()
{
    auto* row = new QHBoxLayout(this);
    m_markSlot = new QWidget(this);
    m_markSlot->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* markLayout = new QHBoxLayout(m_markSlot);
    markLayout->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_markSlot, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* top = new QHBoxLayout;
    top->setSpacing(6);
    m_title = new ClampedText({}, 1, this);
    m_dot = new QWidget(this);
    m_dot->setFixedSize(9, 9);
    m_time = new ClampedText({}, 1, this);
    m_time->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    // The dot follows the title; a long title gives way before the time does.
    m_title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    top->addWidget(m_title, 0);
    top->addWidget(m_dot, 0, Qt::AlignVCenter);
    top->addStretch(1);
    top->addWidget(m_time, 0);
    column->addLayout(top);

    m_headline = new ClampedText({}, 1, this);
    m_body = new ClampedText({}, 2, this);
    column->addWidget(m_headline);
    column->addWidget(m_body);

    m_noteLine = new QWidget(this);
    auto* noteLayout = new QHBoxLayout(m_noteLine);
    noteLayout->setContentsMargins(0, 0, 0, 0);
    noteLayout->setSpacing(0);
    m_note = new ClampedText({}, 1, m_noteLine);
    m_separator = new ClampedText(QStringLiteral("  \u00b7  "), 1, m_noteLine);
    m_separator->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    m_link = new LinkText(m_noteLine);
    m_link->setOnPress([this]() { run(m_look.link); });
    noteLayout->addWidget(m_note, 0);
    noteLayout->addWidget(m_separator, 0);
    noteLayout->addWidget(m_link, 0, Qt::AlignVCenter);
    noteLayout->addStretch(1);
    column->addWidget(m_noteLine);
    row->addLayout(column, 1);

    IconTap::Options options;
    options.iconSize = verrin::token::iconRow;
    m_button = new IconTap(options, this);
    row->addWidget(m_button, 0, Qt::AlignVCenter);
}

verrin::VerrinPressable* PluginRow::linkText() const
{
    return m_link;
}

BrandFace* PluginRow::brandFace() const
{
    return qobject_cast<BrandFace*>(m_mark);
}

Avatar* PluginRow::avatar() const
{
    return qobject_cast<Avatar*>(m_mark);
}

QString PluginRow::title() const
{
    return pluginRowTitle(m_conversation, m_look);
}

QString PluginRow::snippet() const
{
    return pluginRowSnippet(m_conversation);
}

QString PluginRow::accessibleLabel() const
{
    return pluginRowLabel(m_conversation, m_look, m_state);
}

void PluginRow::setConversation(const Conversation& conversation, const RowLook& look)
{
    auto samePeople = [](const QList<Person>& a, const QList<Person>& b) {
        if (a.size() != b.size()) return false;
        for (qsizetype i = 0; i < a.size(); ++i) {
            if (a[i].address() != b[i].address() || a[i].name() != b[i].name() || a[i].photo() != b[i].photo())
                return false;
        }
        return true;
    };
    const bool markChanges = !samePeople(conversation.people(), m_conversation.people()) || look.title != m_look.title
        || look.face.has_value() != m_look.face.has_value();
    m_conversation = conversation;
    m_look = look;
    if (markChanges) rebuildMark();
    if (m_tokens) restyle(*m_tokens);
    sync();
}

void PluginRow::setState(State state)
{
    if (state == m_state) return;
    const bool markChanges = state.selecting != m_state.selecting || state.selected != m_state.selected;
    m_state = state;
    if (markChanges) rebuildMark();
    sync();
}

void PluginRow::rebuildMark()
{
    if (m_mark) {
        // A face bound to the same kind of look is only told the new face.
        if (auto* face = brandFace(); face && !m_state.selecting && m_look.face) {
            face->setFace(*m_look.face);
            return;
        }
        delete m_mark;
        m_mark = nullptr;
    }
    QWidget* mark = nullptr;
    if (m_state.selecting) {
        mark = new SelectionMark(m_state.selected, m_markSide, m_markSlot);
    } else if (m_look.face) {
        mark = new BrandFace(*m_look.face, m_markSide, m_markSlot);
    } else {
        mark = new Avatar(pluginRowPeople(m_conversation, m_look), m_markSide, m_markSlot);
    }
    m_markSlot->layout()->addWidget(mark);
    m_mark = mark;
    mark->show();
}

void PluginRow::restyle(const verrin::Tokens& tokens)
{
    m_tokens = tokens.shared_from_this();
    const double side = tokens.lenOf(QStringLiteral("3rem"));
    const bool sideChanged = !m_mark || std::abs(side - m_markSide) > 0.01;
    m_markSide = side;
    m_markSlot->setFixedSize(int(std::ceil(side)), int(std::ceil(side)));
    if (sideChanged) {
        delete m_mark;
        m_mark = nullptr;
        rebuildMark();
    }

    const bool unread = m_conversation.unread();
    const bool big = m_look.headline.has_value();
    m_title->setStyle(pluginRowText(tokens, big ? token::ink2 : token::ink,
                               unread ? QStringLiteral("bold") : QStringLiteral("semibold"),
                               big ? QStringLiteral("sm") : QStringLiteral("md")));
    m_time->setStyle(pluginRowText(tokens, unread ? token::ink : token::ink3,
                              unread ? QStringLiteral("semibold") : QStringLiteral("regular"), QStringLiteral("xs")));
    m_headline->setStyle(pluginRowText(tokens, token::ink, QStringLiteral("semibold"), QStringLiteral("2xl"),
                                  1.2, true, 2.0));
    if (big) {
        m_body->setStyle(pluginRowText(tokens, token::ink3, QStringLiteral("regular"), QStringLiteral("xs"), 1.35));
    } else {
        m_body->setStyle(pluginRowText(tokens, unread ? token::ink : token::ink2,
                                  unread ? QStringLiteral("medium") : QStringLiteral("regular"), QStringLiteral("sm"), 1.35));
    }
    const verrin::TextStyle small = pluginRowText(tokens, token::ink3, QStringLiteral("regular"), QStringLiteral("xs"));
    m_note->setStyle(small);
    m_separator->setStyle(small);
    m_link->setLook(m_look.link ? m_look.link->label : QString(),
                    pluginRowText(tokens, token::ink, QStringLiteral("semibold"), QStringLiteral("xs")),
                    verrin::qcolorOf(tokens.color(token::ink)),
                    verrin::qcolorOf(tokens.color(token::ink3)));

    m_paper = verrin::qcolorOf(tokens.color(token::paper2));
    m_paperHover = verrin::qcolorOf(tokens.color(token::paper3));
    m_border = verrin::qcolorOf(tokens.color(token::ink));
    // The border's 2 come off the inner spacing, so nothing moves when it shows.
    const int pad = std::max(0, px(tokens.space(3)) - 2);
    layout()->setContentsMargins(pad + 2, pad + 2, pad + 2, pad + 2);
    static_cast<QHBoxLayout*>(layout())->setSpacing(px(tokens.space(3)));
    m_dot->update();
    update();
}

void PluginRow::sync()
{
    if (!m_mark) rebuildMark();
    m_title->setText(title());
    m_dot->setVisible(m_conversation.unread());
    m_time->setText(listWhen(m_conversation.date()));
    m_time->setFixedWidth(m_time->sizeHint().width());
    m_headline->setVisible(m_look.headline.has_value());
    m_headline->setText(m_look.headline.value_or(QString()));
    m_body->setMaxLines(m_look.headline ? 1 : 2);
    m_body->setText(snippet());

    const bool showLink = m_look.link.has_value() && !m_state.selecting;
    m_noteLine->setVisible(m_look.note.has_value() || showLink);
    m_note->setVisible(m_look.note.has_value());
    m_note->setText(m_look.note.value_or(QString()));
    m_separator->setVisible(m_look.note.has_value() && showLink);
    m_separator->setFixedWidth(m_separator->sizeHint().width());
    m_note->setSizePolicy(showLink ? QSizePolicy::Preferred : QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_link->setVisible(showLink);

    const bool showButton = m_look.button.has_value() && !m_state.selecting;
    m_button->setVisible(showButton);
    if (m_look.button) {
        IconTap::Options options;
        options.icon = m_look.button->icon;
        options.label = m_look.button->label;
        options.iconSize = verrin::token::iconRow;
        options.color = m_tokens ? std::optional<QColor>(verrin::qcolorOf(m_tokens->color(token::ink2)))
                                 : std::nullopt;
        options.onTap = [this]() { run(m_look.button); };
        if (m_button->options().icon != options.icon || m_button->options().label != options.label
            || m_button->options().color != options.color) {
            auto* replaced = new IconTap(options, this);
            layout()->replaceWidget(m_button, replaced);
            delete m_button;
            m_button = replaced;
            m_button->setVisible(showButton);
        } else {
            m_button->setOnTap(options.onTap);
        }
        m_button->setToolTip(m_look.button->label);
    }

    const QString label = accessibleLabel();
    setLabel(label);
    setAccessibleName(label);
    update();
}

void PluginRow::press()
{
    // The release that ends a long press is no tap: the menu is open already.
    if (m_longPressed) return;
    if (m_state.selecting || !m_look.tap) {
        if (m_onTap) m_onTap();
        return;
    }
    run(m_look.tap);
}

void PluginRow::openMenu()
{
    if (m_onMenu) m_onMenu();
}

void PluginRow::run(const std::optional<PluginAction>& action)
{
    runRowAction(action, m_host);
}

void PluginRow::paintFace(QPainter& painter, const QRectF& rect, const verrin::PressState& state)
{
    painter.setRenderHint(QPainter::Antialiasing);
    const double radius = m_tokens ? m_tokens->lenOf(QStringLiteral("1rem")) : 16;
    painter.setBrush(state.hovered || state.pressed ? m_paperHover : m_paper);
    painter.setPen(m_state.selected ? QPen(m_border, 2) : Qt::NoPen);
    const QRectF card = m_state.selected ? rect.adjusted(1, 1, -1, -1) : rect;
    painter.drawRoundedRect(card, radius, radius);
    if (m_conversation.unread() && m_dot->isVisible()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(kRowsBlue);
        painter.drawEllipse(QRectF(m_dot->mapTo(this, QPoint(0, 0)), QSizeF(9, 9)));
    }
}

void PluginRow::mousePressEvent(QMouseEvent* event)
{
    m_longPressed = false;
    if (event->button() == Qt::LeftButton) static_cast<Timer*>(m_longPress)->start(kRowsLongPressMs);
    verrin::VerrinPressable::mousePressEvent(event);
}

void PluginRow::mouseReleaseEvent(QMouseEvent* event)
{
    static_cast<Timer*>(m_longPress)->stop();
    verrin::VerrinPressable::mouseReleaseEvent(event);
    m_longPressed = false;
}

void PluginRow::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept();
    openMenu();
}

}  // namespace velan
