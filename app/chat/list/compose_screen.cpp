/*
 * Lets the user gather recipients for a new message and then opens their thread. The page owns the
 * chosen people, the typed text and the last contacts found; changed() derives the chips, the rows
 * and the state of "Next" from them and must follow every change to them. The two painted widgets
 * keep copies and report presses by index, leaving the decision to the page. Typing restarts a
 * timer that leads to a contact search, whose answer comes back through changed(). Both coroutines
 * hold a QPointer to the page, because it may be destroyed while they wait.
 */
#include "chat/list/compose_screen.h"

#include "chat/chat_log.h"
#include "chat/list/list_paint.h"
#include "components/input.h"
#include "components/overlay_scroll.h"
#include "components/pressable.h"
#include "components/screen_focus.h"
#include "core/sms.h"
#include "settings/kit/settings_styles.h"
#include "shell/art/icons.h"
#include "shell/token_names.h"
#include "shell/ui/common/scope.h"
#include "shell/ui/navigator.h"
#include "shell/ui/shell/app_shell.h"
#include "shell/ui/shell/shell_screens.h"
#include "shell/ui/shell/shell_state.h"
#include "tokens/tokens.h"
#include "tokens/view/typography.h"
#include "velan/future.h"
#include "velan/log_line.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace velan {

namespace {

// "Next": a pressable word, muted while it cannot be pressed.
class ComposeNext : public verrin::VerrinPressable {
public:
    explicit ComposeNext(QWidget* parent) : verrin::VerrinPressable(parent)
    {
        setLabel(QStringLiteral("Next"));
        setHaptic(verrin::HapticKind::light);
        // Everything that depends on the tokens is read here and kept, so painting looks nothing
        // up.
        onLook(this, [this](const verrin::Tokens& t) {
            PageTextOptions text;
            text.weight = QStringLiteral("semibold");
            m_font = verrin::fontOf(pageText(t, t.fontSize(QStringLiteral("md")), text));
            m_accent = verrin::qcolorOf(t.color(token::accent));
            m_muted = verrin::qcolorOf(t.color(token::ink4));
            const QFontMetricsF metrics(m_font);
            // The word plus one space(2) on each side, rounded up so that it is not clipped: a
            // width of 31.4 with a space of 8 gives 48.
            setFixedSize(int(std::ceil(metrics.horizontalAdvance(label()) + 2 * t.space(2))),
                         int(std::ceil(metrics.height() + 2 * t.space(2))));
            update();
        });
    }

protected:
    void paintFace(QPainter& painter, const QRectF& rect, const verrin::PressState& state) override
    {
        painter.setFont(m_font);
        QColor ink = state.disabled ? m_muted : m_accent;
        if (state.pressed) ink.setAlphaF(0.6f);
        painter.setPen(ink);
        painter.drawText(rect, Qt::AlignCenter, label());
    }

private:
    QFont m_font;
    QColor m_accent, m_muted;
};

// Three or more characters, each a digit, a blank, a dot, a plus, a hyphen or a parenthesis: "555
// 0100" matches, "12" and "555a" do not. The static keeps the expression compiled between
// keystrokes.
const QRegularExpression& composeNumberPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^[+()\\-\\s0-9.]{3,}$"));
    return pattern;
}

const QRegularExpression& composeMailPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    return pattern;
}

// Unlike a row title, this falls back to the address for an empty name too, so the label always
// says who would be removed if there is an address.
QString composeChipLabel(const Person& person)
{
    const std::optional<QString>& name = person.name();
    return QStringLiteral("Remove ") + (name && !name->isEmpty() ? *name : person.address());
}

// The title of a result row: the name whenever there is one, even an empty one.
QString composeRowTitle(const Person& person)
{
    return person.name() ? *person.name() : person.address();
}

// The rows of a search answer, in its order.
QList<ComposeRow> composeRowsOf(const QList<ContactFields>& answer)
{
    QList<ComposeRow> rows;
    // The order here is the order in the subtitle.
    const QStringList subtitleKeys{QStringLiteral("label"), QStringLiteral("address")};
    for (const ContactFields& fields : answer) {
        const Person person(fields.value(QStringLiteral("address")).value_or(QString()),
                            fields.value(QStringLiteral("name")), fields.value(QStringLiteral("photo")));
        QStringList parts;
        for (const QString& key : subtitleKeys) {
            const std::optional<QString> value = fields.value(key);
            // Skipping missing and empty values avoids a dangling separator: "mobile" and "555
            // 0100" give "mobile · 555 0100", the number alone gives just "555 0100".
            if (value && !value->isEmpty()) parts << *value;
        }
        rows.append({person, parts.join(QStringLiteral(" · "))});
    }
    return rows;
}

}  // namespace

// --- Chips ---

ComposeChips::ComposeChips(QWidget* parent) : QWidget(parent)
{
    installComposeAccess();
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setFocusPolicy(Qt::StrongFocus);
    onLook(this, [this](const verrin::Tokens& t) {
        m_tokens = t.shared_from_this();
        m_font = verrin::fontOf(
            t.textAt(t.color(token::ink), QStringLiteral("medium"), t.fontSize(QStringLiteral("sm"))));
        m_paper = verrin::qcolorOf(t.color(token::paper2));
        m_ink = verrin::qcolorOf(t.color(token::ink));
        m_ink3 = verrin::qcolorOf(t.color(token::ink3));
        // Has to come after the font is set, since the chip widths are measured with it. A new
        // font can change the number of lines, so the parent layout is told as well.
        m_rects = layoutFor(width());
        updateGeometry();
        update();
    });
}

void ComposeChips::setPeople(const QList<Person>& people)
{
    m_people = people;
    // Keeps the current chip in range after a removal. With nobody left it becomes -1, and a -1
    // stays as it is.
    m_current = std::min(m_current, int(m_people.size()) - 1);
    m_rects = layoutFor(width());
    setAccessibleName(labels().join(QStringLiteral(", ")));
    updateGeometry();
    update();
}

QStringList ComposeChips::labels() const
{
    QStringList out;
    for (const Person& p : m_people) out << composeChipLabel(p);
    return out;
}

// Places the chips from left to right and wraps them into lines of equal height. It changes
// nothing, so heightForWidth() can try any width with it.
QList<QRectF> ComposeChips::layoutFor(double width) const
{
    QList<QRectF> out;
    const double rem = m_tokens ? m_tokens->lenOf(QStringLiteral("1rem")) : 16;
    const double gap = m_tokens ? m_tokens->space(1) : 4;
    const double height = 1.5 * rem + 2 * gap;
    const QFontMetricsF metrics(m_font);
    double x = 0, y = 0;
    for (const Person& p : m_people) {
        // Room for the avatar, the name, the 14 pixel cross and the gaps around them; paintEvent()
        // places its parts by the same measures. With a rem of 16 and a gap of 4 that is the name
        // plus 66, so a name of 100 takes 166. A chip never gets wider than the line, and its name
        // is then elided.
        const double w = std::min(std::max(1.0, width), gap + 1.5 * rem + 2 * gap + metrics.horizontalAdvance(p.label())
                                                            + 2 * gap + 14 + 2 * gap);
        // The first chip of a line is never wrapped, or a chip as wide as the line would leave an
        // empty line above it. At width 300, after chips of 166 and 120, x is 294, so another of
        // 120 starts the next line.
        if (x > 0 && x + w > width) {
            x = 0;
            y += height + gap;
        }
        out.append(QRectF(x, y, w, height));
        x += w + gap;
    }
    return out;
}

int ComposeChips::heightForWidth(int width) const
{
    const QList<QRectF> rects = layoutFor(width);
    // The last chip is on the lowest line and all chips are equally high, so its bottom is the
    // height of the whole.
    return rects.isEmpty() ? 0 : int(std::ceil(rects.last().bottom()));
}

QSize ComposeChips::sizeHint() const
{
    // Depends on the current width and on the people, which is why setPeople() calls
    // updateGeometry().
    return {width(), heightForWidth(width())};
}

QRectF ComposeChips::chipRect(int index) const
{
    // value() gives an empty rectangle for an index out of range.
    return m_rects.value(index);
}

void ComposeChips::resizeEvent(QResizeEvent*)
{
    m_rects = layoutFor(width());
}

void ComposeChips::paintEvent(QPaintEvent*)
{
    if (!m_tokens) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double rem = m_tokens->lenOf(QStringLiteral("1rem"));
    const double gap = m_tokens->space(1);
    const QFontMetricsF metrics(m_font);
    for (int i = 0; i < m_people.size() && i < m_rects.size(); ++i) {
        const QRectF r = m_rects[i];
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_paper);
        // A radius of half the height makes the ends round.
        painter.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        const QRectF face(r.left() + gap, r.top() + gap, 1.5 * rem, 1.5 * rem);
        paintListAvatar(painter, face, {m_people[i]}, *m_tokens);
        const QRectF cross(r.right() - 2 * gap - 14, r.center().y() - 7, 14, 14);
        // The name gets what is left between the avatar and the cross. In a chip 166 wide with a
        // gap of 4 it starts at 36, the cross at 144, and 104 pixels remain for a name measured at
        // 100.
        const double textLeft = face.right() + 2 * gap;
        painter.setFont(m_font);
        painter.setPen(m_ink);
        painter.drawText(
            QRectF(textLeft, r.top(), std::max(1.0, cross.left() - gap - textLeft), r.height()),
            Qt::AlignLeft | Qt::AlignVCenter,
            metrics.elidedText(m_people[i].label(), Qt::ElideRight, std::max(1.0, cross.left() - gap - textLeft)));
        paintListIcon(painter, icons::x, cross, m_ink3, 2);
    }
    paintCurrent(painter);
}

void ComposeChips::mouseReleaseEvent(QMouseEvent* event)
{
    for (int i = 0; i < m_rects.size(); ++i)
        if (m_rects[i].contains(event->position())) {
            // A release anywhere on the chip counts, not just on the cross. The loop has to end
            // here, because the page replaces m_rects while it handles the signal.
            emit removeWanted(i);
            return;
        }
}

// --- Results ---

ComposeResults::ComposeResults(QWidget* parent) : QAbstractScrollArea(parent)
{
    installComposeAccess();
    // The list starts empty; setRows() lets it take focus once it has rows.
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    verrin::VerrinOverlayScrollBar::install(this);
    setObjectName(QStringLiteral("compose results"));
    onLook(this, [this](const verrin::Tokens& t) {
        m_tokens = t.shared_from_this();
        m_titleFont = verrin::fontOf(
            t.textAt(t.color(token::ink), QStringLiteral("semibold"), t.fontSize(QStringLiteral("md"))));
        m_subFont = verrin::fontOf(
            t.textAt(t.color(token::ink), QStringLiteral("regular"), t.fontSize(QStringLiteral("sm"))));
        m_ink = verrin::qcolorOf(t.color(token::ink));
        m_ink3 = verrin::qcolorOf(t.color(token::ink3));
        m_pressedPaper = verrin::qcolorOf(t.color(token::paper2));
        // One fixed height for all rows, so that rowRect() and rowAt() can work by plain
        // arithmetic. With a rem of 16 and a space(2) of 8 it is 40 + 16 + 2 = 58.
        m_rowHeight = std::ceil(2.5 * t.lenOf(QStringLiteral("1rem")) + 2 * t.space(2) + 2);
        relayout();
    });
}

void ComposeResults::setRows(const QList<ComposeRow>& rows)
{
    m_rows = rows;
    // A row held down may now be somebody else; forgetting it makes the coming release do nothing.
    m_pressed = -1;
    m_current = std::min(m_current, int(m_rows.size()) - 1);
    // An empty list draws nothing: no stop for Tab or Down until someone is found.
    setFocusPolicy(m_rows.isEmpty() ? Qt::NoFocus : Qt::StrongFocus);
    relayout();
}

void ComposeResults::relayout()
{
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(24);
    // The scroll range is what does not fit: 20 rows of 58 in a viewport 400 high give 0 to 760.
    // It is 0 when all rows fit.
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(m_rowHeight * m_rows.size())) - viewport()->height()));
    viewport()->update();
}

QRectF ComposeResults::rowRect(int index) const
{
    // In viewport coordinates, so a row scrolled out above has a negative top: at scroll value 100
    // row 1 starts at -42.
    return QRectF(0, index * m_rowHeight - verticalScrollBar()->value(), viewport()->width(), m_rowHeight);
}

int ComposeResults::rowAt(const QPoint& point) const
{
    // The inverse of rowRect(), looking at the height alone: y 30 at scroll value 100 is 130 / 58,
    // hence row 2. Below the last row the answer is -1.
    const int at = int(std::floor((point.y() + verticalScrollBar()->value()) / m_rowHeight));
    return at >= 0 && at < m_rows.size() ? at : -1;
}

QStringList ComposeResults::shownTexts(int index) const
{
    // The index is not checked here, so callers must pass a row that exists.
    const ComposeRow& row = m_rows[index];
    QStringList out{composeRowTitle(row.person)};
    // A named person gets a second text even when it is empty, which keeps the title in the upper
    // line; without a name and a subtitle the title stands alone in the middle.
    if (row.person.name() || !row.subtitle.isEmpty()) out << row.subtitle;
    return out;
}

void ComposeResults::paintEvent(QPaintEvent*)
{
    if (!m_tokens) return;
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    const double side = m_tokens->space(4);
    const double face = 2.5 * m_tokens->lenOf(QStringLiteral("1rem"));
    const QFontMetricsF title(m_titleFont), sub(m_subFont);
    // rowAt() gives -1 for an empty list; the loop then starts at 0 and ends at once. Otherwise
    // painting starts at the first visible row and stops below the viewport.
    const int first = std::max(0, rowAt(QPoint(0, 0)));
    for (int i = first; i < m_rows.size(); ++i) {
        const QRectF r = rowRect(i);
        if (r.top() > viewport()->height()) break;
        if (i == m_pressed) painter.fillRect(r, m_pressedPaper);
        const QRectF avatar(side, r.center().y() - face / 2, face, face);
        paintListAvatar(painter, avatar, {m_rows[i].person}, *m_tokens);
        const double left = avatar.right() + m_tokens->space(3);
        const double width = std::max(1.0, r.right() - side - left);
        const QStringList texts = shownTexts(i);
        const double total = title.height() + (texts.size() > 1 ? sub.height() + 2 : 0);
        // Centres the text block in the row: a title of 20 and a subtitle of 16 with 2 between
        // make 38, so it starts 10 below the top of a 58 high row. Drawing at a point means the
        // baseline, hence the added ascent.
        double y = r.center().y() - total / 2;
        painter.setFont(m_titleFont);
        painter.setPen(m_ink);
        painter.drawText(QPointF(left, y + title.ascent()), title.elidedText(texts[0], Qt::ElideRight, width));
        if (texts.size() > 1) {
            y += title.height() + 2;
            painter.setFont(m_subFont);
            painter.setPen(m_ink3);
            painter.drawText(QPointF(left, y + sub.ascent()), sub.elidedText(texts[1], Qt::ElideRight, width));
        }
    }
    // Last, so that no row is painted over the ring.
    paintCurrent(painter);
}

void ComposeResults::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The scroll range depends on the viewport's height.
    relayout();
}

void ComposeResults::scrollContentsBy(int, int)
{
    // The rows take their place from the scroll bar when painted, so a repaint is all that
    // scrolling needs.
    viewport()->update();
}

void ComposeResults::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return;
    // Touching the list puts the keyboard away.
    if (QWidget* focused = window()->focusWidget()) focused->clearFocus();
    m_pressed = rowAt(event->position().toPoint());
    viewport()->update();
}

void ComposeResults::mouseReleaseEvent(QMouseEvent* event)
{
    // Taken out and cleared before the signal, because the page replaces the rows while handling
    // it. Sliding to another row before letting go cancels the press.
    const int pressed = m_pressed;
    m_pressed = -1;
    viewport()->update();
    if (pressed >= 0 && event->button() == Qt::LeftButton && rowAt(event->position().toPoint()) == pressed)
        emit rowPressed(pressed);
}

// --- The page ---

ComposeScreen::ComposeScreen(std::optional<QString> body, QList<Person> recipients, QWidget* parent)
    : VelanPage({QStringLiteral("New message"), nullptr, new QWidget(), true}, parent), m_body(std::move(body)),
      m_controller(new verrin::VerrinTextController(QString(), this)),
      m_focus(new verrin::VerrinFocusNode(QStringLiteral("To"), this))
{
    setObjectName(QStringLiteral("compose"));
    // An address is chosen at most once; the first person with it stays. add() keeps the same
    // rule.
    for (const Person& p : recipients)
        if (std::none_of(m_recipients.cbegin(), m_recipients.cend(),
                         [&](const Person& q) { return q.address() == p.address(); }))
            m_recipients.append(p);

    QWidget* page = options().body;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* top = new QWidget(page);
    auto* topColumn = new QVBoxLayout(top);
    m_chips = new ComposeChips(top);
    topColumn->addWidget(m_chips);
    verrin::VerrinInputOptions field;
    field.controller = m_controller;
    field.focusNode = m_focus;
    field.autofocus = true;
    field.semanticLabel = QStringLiteral("To");
    field.textInputAction = verrin::TextInputAction::next;
    field.onSubmitted = [this](const QString&) { submit(); };
    m_field = new verrin::VerrinInput(field, top);
    topColumn->addWidget(m_field);
    column->addWidget(top);
    m_results = new ComposeResults(page);
    verrin::downMovesInto(m_field, m_results);
    column->addWidget(m_results, 1);
    onLook(top, [topColumn](const verrin::Tokens& t) {
        const int side = int(std::lround(t.space(4)));
        topColumn->setContentsMargins(side, int(std::lround(t.space(1))), side, int(std::lround(t.space(2))));
        topColumn->setSpacing(int(std::lround(t.space(2))));
    });

    m_next = new ComposeNext(nullptr);
    m_next->setObjectName(QStringLiteral("next"));
    setActions({m_next});

    m_timer.setSingleShot(true);
    // Each search gets the next number, by which runSearch() later tells whether its answer is
    // still the latest one asked for.
    connect(&m_timer, &Timer::timeout, this, [this] { spawn(runSearch(m_pending, ++m_asked)); });
    connect(m_controller, &verrin::VerrinTextController::changed, this, [this] {
        // The row for a typed address and "Next" react at once; just the contact search waits for
        // the pause.
        changed();
        search(m_controller->text());
    });
    connect(m_chips, &ComposeChips::removeWanted, this, &ComposeScreen::removeAt);
    connect(m_results, &ComposeResults::rowPressed, this, [this](int index) {
        // The index counts the rows as shown, including the one for a typed address. The local
        // copy also keeps the person alive while add() rebuilds the lists.
        const QList<ComposeRow> shown = rows();
        if (index >= 0 && index < shown.size()) add(shown[index].person);
    });
    // First, so that m_hadRecipients is right when changed() compares with it. The empty search
    // then asks for the contacts to show before anything is typed.
    syncField();
    changed();
    search(QString());
}

ComposeScreen::~ComposeScreen()
{
    // No new search may start while the page is being taken down; one already waiting finds its
    // QPointer null.
    m_timer.stop();
}

bool ComposeScreen::isAddress(const QString& text)
{
    const QString trimmed = text.trimmed();
    return composeNumberPattern().match(trimmed).hasMatch() || composeMailPattern().match(trimmed).hasMatch();
}

bool ComposeScreen::typedNumber() const
{
    // True for a mail address as well, not just for a number.
    return isAddress(m_controller->text());
}

QString ComposeScreen::text() const
{
    return m_controller->text();
}

void ComposeScreen::setText(const QString& text)
{
    m_controller->setText(text);
}

QList<ComposeRow> ComposeScreen::rows() const
{
    QList<ComposeRow> out;
    // The typed address goes first, so typing "555 0100" puts "Send to 555 0100" at index 0 and
    // moves the contacts found down by one.
    if (typedNumber()) {
        const QString address = m_controller->text().trimmed();
        out.append({Person(address), QStringLiteral("Send to ") + address});
    }
    out.append(m_found);
    return out;
}

bool ComposeScreen::canGoOn() const
{
    // A typed address is enough, because next() adds it to the recipients itself.
    return !m_recipients.isEmpty() || typedNumber();
}

void ComposeScreen::changed()
{
    m_chips->setPeople(m_recipients);
    m_chips->setVisible(!m_recipients.isEmpty());
    m_results->setRows(rows());
    // An emptied list would keep the keyboard with nothing to move to, so the field takes it back.
    // This has to follow setRows(), whose result it looks at.
    if (m_results->hasFocus() && m_results->rows().isEmpty()) m_focus->requestFocus();
    if (canGoOn())
        m_next->setOnPress([this] { spawn(next()); });
    else
        m_next->setOnPress(nullptr);
    // The placeholder changes just when the first recipient comes or the last one goes, so the
    // field's options are not set again on each keystroke.
    if (m_hadRecipients != !m_recipients.isEmpty()) syncField();
}

void ComposeScreen::syncField()
{
    m_hadRecipients = !m_recipients.isEmpty();
    // Starts from the field's present options so that all but the placeholder stay as they are.
    verrin::VerrinInputOptions options = m_field->inputOptions();
    options.placeholder = m_hadRecipients ? QStringLiteral("Add someone else") : QStringLiteral("Name or number");
    m_field->setInputOptions(options);
}

void ComposeScreen::search(const QString& text)
{
    // Each call starts the pause anew and replaces the pending text, so quick typing leads to one
    // search for the last text.
    m_timer.stop();
    m_pending = text;
    m_timer.start(kSearchPauseMs);
}

QCoro::Task<> ComposeScreen::runSearch(QString text, int ask)
{
    // The text is taken by value and the page watched by a QPointer, since both the caller and the
    // page may be gone when the answer arrives.
    QPointer<ComposeScreen> self(this);
    QList<ContactFields> answer;
    try {
        auto asking = Sms::instance().searchContacts(text);
        answer = co_await std::move(asking);
    } catch (...) {
        // The rows of the previous answer stay.
        logLine(lcChat(), QtInfoMsg, QStringLiteral("A contact search failed"));
        co_return;
    }
    // An answer to an older query would overwrite the newer one's rows.
    if (!self || ask != m_asked) co_return;
    m_found = composeRowsOf(answer);
    changed();
}

void ComposeScreen::add(const Person& person)
{
    // Somebody already chosen is not added again, but the field is still cleared and ready for the
    // next name.
    if (std::none_of(m_recipients.cbegin(), m_recipients.cend(),
                     [&](const Person& p) { return p.address() == person.address(); }))
        m_recipients.append(person);
    m_controller->clear();
    changed();
    search(QString());
    m_focus->requestFocus();
}

void ComposeScreen::removeAt(int index)
{
    if (index < 0 || index >= m_recipients.size()) return;
    m_recipients.removeAt(index);
    // The typed text and the contacts found stay; just the chips, the rows and "Next" are
    // refreshed.
    changed();
}

void ComposeScreen::submit()
{
    // Enter on a typed address turns it into a chip and stays on the page, so more people can
    // follow. Enter on any other text goes on with those already chosen.
    if (typedNumber()) {
        add(Person(m_controller->text().trimmed()));
        return;
    }
    spawn(next());
}

QCoro::Task<> ComposeScreen::next()
{
    QPointer<ComposeScreen> self(this);
    // Pressing "Next" with an address still in the field must not lose it. If nobody is chosen
    // even then, nothing happens.
    if (typedNumber()) add(Person(m_controller->text().trimmed()));
    if (m_recipients.isEmpty()) co_return;
    QStringList addresses;
    for (const Person& p : std::as_const(m_recipients)) addresses << p.address();
    // The recipients can change during the wait; this copy matches the addresses the thread was
    // asked for.
    const QList<Person> people = m_recipients;
    qint64 thread = 0;
    try {
        auto asking = Sms::instance().threadFor(addresses);
        thread = co_await std::move(asking);
    } catch (...) {
        // The recipients stay chosen; "Next" can be pressed again.
        logLine(lcChat(), QtWarningMsg, QStringLiteral("The thread of the chosen recipients could not be found"));
        co_return;
    }
    if (!self) co_return;
    // Inside the shell the thread opens there, and the navigator is left alone.
    if (AppShellState* shell = AppShell::maybeOf(this)) {
        shell->openThread(thread, people, m_body);
        co_return;
    }
    Navigator* navigator = Navigator::maybeOf(this);
    Route* mine = Route::of(this);
    if (!navigator || !mine) co_return;
    const auto build = ShellScreens::current().thread;
    if (!build) {
        logLine(lcChat(), QtWarningMsg, QStringLiteral("No screen is registered for a thread, so nothing opens"));
        co_return;
    }
    RouteOptions fade;
    fade.enterMs = 200;
    fade.exitMs = 200;
    fade.transition = [](double value, bool, const QWidget*) { return RoutePose{QPointF(), value}; };
    // A copy for the route's builder, which must not reach into this page: the page is about to be
    // removed.
    const std::optional<QString> draft = m_body;
    auto* route = new Route(
        [build, thread, people, draft](QWidget* host) { return build(host, thread, people, draft); }, std::move(fade));
    // The test is false for this page's route alone, so the page is removed with the push and
    // going back from the thread does not return to it.
    navigator->pushAndRemoveUntil(route, [mine](const Route* r) { return r != mine; });
}

void ComposeScreen::registerScreen()
{
    // Callers open the page through this entry without knowing its class. They pass bare
    // addresses, so these recipients start without a name or photo.
    ShellScreens::current().compose = [](QWidget* parent, const QStringList& recipients,
                                         const std::optional<QString>& body) -> QWidget* {
        QList<Person> people;
        for (const QString& address : recipients) people.append(Person(address));
        return new ComposeScreen(body, people, parent);
    };
}

}  // namespace velan
