/*
 * Opens a card of choices that rises from the bottom of the window, as a route on the root
 * navigator. Both public functions differ only in the role they pass on; the route builds the
 * sheet, and a pressed row hands its choice back to it, which closes the route and then runs the
 * action. Sizes come from the design tokens: each change of look reads them again and places the
 * card anew, as do a resize and a layout request from the content. Content higher than the card's
 * limit scrolls inside it.
 */
#include "shell/ui/common/choice_sheet.h"

#include "components/overlay_scroll.h"
#include "components/screen_focus.h"
#include "settings/kit/settings_styles.h"
#include "shell/art/app_icon.h"
#include "shell/art/icons.h"
#include "shell/token_names.h"
#include "shell/ui/common/navigation.h"
#include "shell/ui/common/scope.h"
#include "shell/ui/common/text.h"
#include "tokens/names.h"
#include "tokens/view/exact_lines.h"
#include "tokens/view/theme.h"
#include "tokens/view/typography.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cmath>

namespace velan {

// The widget is translucent so that what lies behind shows outside the rounded corners.
SheetCard::SheetCard(QWidget* sheet) : QWidget(sheet)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

// In the card's own coordinates. Painting and the pressed rows' clip both use this path, so a
// highlight cannot spill past the corners.
QPainterPath SheetCard::shape() const
{
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    return path;
}

void SheetCard::setLook(QColor paper, double radius)
{
    m_paper = paper;
    m_radius = radius;
    update();
}

void SheetCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_paper);
    painter.drawPath(shape());
}

// The scroller becomes a child of the card and takes ownership of the content. Neither the
// viewport nor the content fills its background, otherwise they would cover the card's paper.
QScrollArea* sheetScroller(SheetCard* card, QWidget* content)
{
    auto* scroll = new QScrollArea(card);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    // The choices are the stops for Tab, brought into view as they are reached; the scroller is none.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setAttribute(Qt::WA_TranslucentBackground);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(content);
    content->setAutoFillBackground(false);  // the scroll area fills what it is given
    verrin::VerrinOverlayScrollBar::install(scroll);
    return scroll;
}

void SheetPlacement::read(const verrin::Tokens& t)
{
    side = t.space(3);
    bottom = t.space(3);
    maxWidth = t.lenOf(QStringLiteral("30rem"));
    spare = t.space(8);
    safeTop = t.lenOf(QStringLiteral("env(safe-area-inset-top, 0px)"));
    safeBottom = t.lenOf(QStringLiteral("env(safe-area-inset-bottom, 0px)"));
}

// With a sheet 800 high, a bottom inset of 34 and a spare of 32 the limit is 734. A window smaller
// than the reserved space gives 0, not a negative height.
double SheetPlacement::maxCardHeight(double sheetHeight) const
{
    return std::max(0.0, sheetHeight - safeTop - safeBottom - spare);
}

// The order matters: the width is fixed and the layout activated before the height is asked for,
// because wrapped text needs a different height at each width.
void SheetPlacement::place(const QWidget* sheet, QWidget* card, QScrollArea* scroll, QWidget* content) const
{
    // A sheet 390 wide with side margins of 12 gives a card of 366; one 1000 wide stops at the
    // maximum of 480.
    const int cardWidth = int(std::max(0.0, std::min(sheet->width() - 2 * side, maxWidth)));
    content->setFixedWidth(cardWidth);
    content->layout()->activate();
    // heightForWidth gives -1 when the height does not depend on the width; the size hint is used
    // then.
    const int wanted = content->heightForWidth(cardWidth) > 0 ? content->heightForWidth(cardWidth)
                                                             : content->sizeHint().height();
    const int cardHeight = int(std::min<double>(wanted, std::floor(maxCardHeight(sheet->height()))));
    // The scroller resizes its content to the viewport, and this minimum stops it from squeezing
    // the rows. With 900 wanted and a card of 700, the content stays 900 and scrolls.
    content->setMinimumHeight(wanted);
    const int x = (sheet->width() - cardWidth) / 2;
    // Counted up from the bottom edge: 800 high, margin 12, inset 34 and a card of 300 put the top
    // at 454.
    const int y = int(std::lround(sheet->height() - bottom - safeBottom - cardHeight));
    card->setGeometry(x, y, cardWidth, cardHeight);
    scroll->setGeometry(0, 0, cardWidth, cardHeight);
}

// One choice as a pressable line of icon, gap and label. It reaches the sheet's private choose and
// moveFocus as a friend, and keeps the card to clip its highlight.
class ChoiceRow : public verrin::VerrinPressable {
public:
    ChoiceRow(ChoiceSheet* sheet, const Choice& choice, SheetCard* card, QWidget* parent)
        : VerrinPressable(parent), m_sheet(sheet), m_card(card)
    {
        setHaptic(verrin::HapticKind::light);
        setButton(true);
        setFocusable(true);
        setPressScale(std::nullopt);
        verrin::ringOnKeyboardFocus(this, verrin::FocusRingStyle{8, -3, 2, std::nullopt});
        setLabel(choice.label);
        setAttribute(Qt::WA_OpaquePaintEvent, false);
        auto* line = new QHBoxLayout(this);
        line->setSpacing(0);
        // A choice without an icon still gets a hidden one, with the check as filler, so the look
        // callback can colour m_icon without testing for null.
        m_icon = new AppIcon(choice.icon ? *choice.icon : icons::check, verrin::token::iconXl, 2, true, this);
        m_icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_icon->setVisible(choice.icon != nullptr);
        m_text = new verrin::TextView(choice.label, {}, this);
        m_text->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(m_icon, 0, Qt::AlignVCenter);
        // The space after the icon is a widget of its own, so it can be hidden with the icon.
        // Hidden widgets take no room in the layout, and the label then starts at the row's
        // padding.
        m_gap = new QWidget(this);
        m_gap->setVisible(choice.icon != nullptr);
        line->addWidget(m_gap);
        line->addWidget(m_text, 1, Qt::AlignVCenter);
        // The choice is captured by value, since the constructor's reference need not outlive the
        // call.
        setOnPress([sheet, choice]() { sheet->choose(choice); });
        onLook(this, [this, line, danger = choice.danger](const verrin::Tokens& t) {
            const verrin::Color color =
                danger ? t.colorOf(QStringLiteral("#dd3a30")) : t.color(token::ink);
            m_icon->setColor(verrin::qcolorOf(color));
            PageTextOptions text;
            text.color = color;
            text.weight = QStringLiteral("medium");
            m_text->setStyle(pageText(t, t.fontSize(QStringLiteral("md")), text));
            m_pressed = verrin::qcolorOf(t.color(token::paper3));
            line->setContentsMargins(px(t.space(4)), px(t.space(3)), px(t.space(4)), px(t.space(3)));
            m_gap->setFixedWidth(px(t.space(3)));
            update();
        });
    }

    Semantics semantics() const override
    {
        Semantics s = VerrinPressable::semantics();
        if (m_sheet->role() == SheetRole::menu) s.role = QAccessible::MenuItem;
        return s;
    }

protected:
    // The keypad modifier is ignored, so arrows on the number pad work too. In a dialog, with
    // another modifier held, or when moveFocus finds no row, the key goes on to the base class.
    void keyPressEvent(QKeyEvent* event) override
    {
        // A menu's items follow one another under Up and Down, as in any menu.
        const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if (m_sheet->role() == SheetRole::menu && plain && (event->key() == Qt::Key_Down || event->key() == Qt::Key_Up)
            && m_sheet->moveFocus(this, event->key() == Qt::Key_Down ? 1 : -1)) {
            event->accept();
            return;
        }
        VerrinPressable::keyPressEvent(event);
    }

    // The card's outline is shifted into this row's coordinates. For a row 300 below the card's
    // top the path moves up by 300, and scrolling is included because mapTo uses the current
    // position.
    void paintFace(QPainter& painter, const QRectF& rect, const verrin::PressState& state) override
    {
        if (!state.pressed) return;
        // Kept inside the card's rounded corners.
        painter.setClipPath(m_card->shape().translated(-QPointF(mapTo(m_card, QPoint(0, 0)))));
        painter.fillRect(rect, m_pressed);
    }

private:
    ChoiceSheet* m_sheet;
    SheetCard* m_card;
    AppIcon* m_icon;
    verrin::TextView* m_text;
    QWidget* m_gap;
    QColor m_pressed;
};

// The column holds title, header and rows in that order. The look callback is registered last
// because restyle works on the card, column and scroller, which must exist by then.
ChoiceSheet::ChoiceSheet(QList<Choice> choices, std::optional<QString> title, QWidget* header, QWidget* parent,
                         SheetRole role)
    : QWidget(parent), m_choices(std::move(choices)), m_role(role), m_header(header)
{
    verrin::setAccessibleRole(this, role == SheetRole::menu ? QAccessible::PopupMenu : QAccessible::Dialog);
    setAttribute(Qt::WA_TranslucentBackground);
    auto* card = new SheetCard(this);
    m_card = card;
    m_content = new QWidget();
    m_content->setAttribute(Qt::WA_TranslucentBackground);
    m_column = new QVBoxLayout(m_content);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    if (title) {
        m_titleBox = new QWidget(m_content);
        auto* inset = new QVBoxLayout(m_titleBox);
        inset->setContentsMargins(0, 0, 0, 0);
        m_title = new ClampedText(*title, 14, m_titleBox);
        inset->addWidget(m_title);
        m_column->addWidget(m_titleBox);
    }
    // The layout makes the header a child of the content, so the sheet owns it from here on.
    if (header) m_column->addWidget(header);
    for (const Choice& choice : std::as_const(m_choices)) {
        auto* row = new ChoiceRow(this, choice, card, m_content);
        m_rows.append(row);
        m_column->addWidget(row);
    }
    m_column->addStretch(0);
    m_scroll = sheetScroller(card, m_content);
    m_content->installEventFilter(this);
    setAccessibleName(title.value_or(QString()));
    onLook(this, [this](const verrin::Tokens& tokens) { restyle(tokens); });
}

// The placement is read first and the card placed last, after the margins and text styles that
// decide how high the content wants to be.
void ChoiceSheet::restyle(const verrin::Tokens& t)
{
    m_placement.read(t);
    m_card->setLook(verrin::qcolorOf(t.color(token::paper2)), t.radius(QStringLiteral("xl")));
    m_column->setContentsMargins(0, 0, 0, px(t.space(2)));
    if (m_title) {
        PageTextOptions text;
        text.color = t.color(token::ink3);
        text.height = 1.4;
        m_title->setStyle(pageText(t, t.fontSize(QStringLiteral("sm")), text));
        m_titleBox->layout()->setContentsMargins(px(t.space(4)), px(t.space(4)), px(t.space(4)), px(t.space(2)));
    }
    place();
}

double ChoiceSheet::maxCardHeight() const
{
    return m_placement.maxCardHeight(height());
}

double ChoiceSheet::travel() const
{
    return m_placement.travel(m_card->height());
}

// The flag keeps a layout request that arrives during place from starting it again. The event is
// only observed and still goes to the base class.
bool ChoiceSheet::eventFilter(QObject* watched, QEvent* event)
{
    // The rows settle their looks after the sheet: the card follows what they need.
    if (watched == m_content && event->type() == QEvent::LayoutRequest && !m_placing) place();
    return QWidget::eventFilter(watched, event);
}

void ChoiceSheet::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

// The guard resets the flag however the function is left; if it stayed set, later layout requests
// would be ignored.
void ChoiceSheet::place()
{
    m_placing = true;
    const auto done = qScopeGuard([this] { m_placing = false; });
    m_placement.place(this, m_card, m_scroll, m_content);
}

// Closes first and acts second, so that a page the action opens is not the one taken off by pop. A
// sheet that stands in no route only runs the action.
void ChoiceSheet::choose(const Choice& choice)
{
    // Copied before closing, because the choice lives in the row's press callback and might not
    // outlast the sheet.
    const std::function<void()> action = choice.action;
    if (Route* route = Route::of(this); route && route->navigator()) {
        if (route->isCurrent()) {
            route->navigator()->pop();
        } else {
            // Something else lies on top, and pop would close that instead, so this route is
            // removed by itself.
            route->navigator()->removeRoute(route);
        }
    }
    // The sheet has been told to close; the action runs while it leaves.
    if (action) action();
}

// Only visible, enabled rows count, so the focus skips the others. A row outside that list gives
// false, and the caller handles the key in the usual way.
bool ChoiceSheet::moveFocus(const QWidget* row, qsizetype by)
{
    QList<verrin::VerrinPressable*> rows;
    for (verrin::VerrinPressable* r : std::as_const(m_rows))
        if (r->isVisible() && r->isPressEnabled()) rows.append(r);
    const qsizetype at = rows.indexOf(row);
    if (at < 0 || rows.isEmpty()) return false;
    const qsizetype n = rows.size();
    // The second remainder wraps negative steps, since % keeps the sign: with 4 rows, going up
    // from 0 gives -1, then 3, the last row.
    rows[((at + by) % n + n) % n]->setFocus(Qt::TabFocusReason);
    return true;
}

RouteOptions sheetRouteOptions(QString name, std::function<double(const QWidget* page)> travel)
{
    RouteOptions options;
    options.opaque = false;
    // The top byte is the alpha: 0x66 is 102 of 255, so the barrier is black at 40 percent.
    options.barrier = QColor::fromRgba(0x66000000);
    options.barrierDismissible = true;
    options.enterMs = kSheetEnterMs;
    options.exitMs = kSheetExitMs;
    // The clamp keeps the input of the curve within 0 and 1. The page is moved down by the part
    // still to go: with a travel of 312 and t at 0.75 it stands 78 below its place. The travel is
    // asked for on each call, so it follows a card whose height changes.
    options.transition = [travel = std::move(travel)](double value, bool, const QWidget* page) {
        // Opening and closing run along the same curve.
        const double t = easeOutCubic().transform(std::clamp(value, 0.0, 1.0));
        return RoutePose{QPointF(0, (1 - t) * travel(page)), 1};
    };
    options.name = std::move(name);
    return options;
}

namespace {

Future<QVariant> openChoiceSheet(QWidget* context, QList<Choice> choices, std::optional<QString> title, QWidget* header,
                                 SheetRole role)
{
    Navigator* root = Navigator::rootOf(context);
    // The route knows its page only as a QWidget, hence the cast; a page of another type gets 0
    // and does not move.
    RouteOptions options = sheetRouteOptions(QStringLiteral("choices"), [](const QWidget* page) {
        const auto* sheet = qobject_cast<const ChoiceSheet*>(page);
        return sheet ? sheet->travel() : 0.0;
    });
    // The builder owns copies of the choices and title, so the sheet can be built after this
    // function has returned. The host it is given becomes the sheet's parent.
    auto* route = new Route([choices = std::move(choices), title = std::move(title), header,
                             role](QWidget* host) { return new ChoiceSheet(choices, title, header, host, role); },
                            std::move(options));
    return root->push(route);
}

}  // namespace

Future<QVariant> showChoices(QWidget* context, QList<Choice> choices, std::optional<QString> title, QWidget* header)
{
    return openChoiceSheet(context, std::move(choices), std::move(title), header, SheetRole::dialog);
}

// The menu role changes three things: the sheet reports itself as a popup menu, its rows as menu
// items, and Up and Down move the focus between them.
Future<QVariant> showMenu(QWidget* context, QList<Choice> choices, std::optional<QString> title, QWidget* header)
{
    return openChoiceSheet(context, std::move(choices), std::move(title), header, SheetRole::menu);
}

}  // namespace velan
