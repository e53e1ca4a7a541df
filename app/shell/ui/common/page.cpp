/*
 * Lays out a screen as one column of safe-area strip, banner, header, body, bottom bar and lower
 * band, and reports when the header's edge moves. The constructor builds the slots once; setters
 * swap their contents, and restyle refills the header row and sets sizes from the theme, the
 * keyboard and the pane scope. The scopes are values placed on a host widget and read by widgets
 * below it. HeaderEnd follows those scopes, its route and its ancestors, and sends every change to
 * one shared counter after a frame's delay.
 */
#include "shell/ui/common/page.h"

#include "components/pressable.h"
#include "settings/kit/settings_styles.h"
#include "shell/art/icons.h"
#include "shell/token_names.h"
#include "shell/ui/common/icon_tap.h"
#include "shell/ui/common/scope.h"
#include "shell/ui/common/text.h"
#include "shell/ui/navigator.h"
#include "tokens/names.h"
#include "tokens/view/heading.h"
#include "tokens/view/theme.h"
#include "tokens/view/typography.h"
#include "velan/clock.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputMethod>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>

namespace velan {

namespace {

const char* const kPaneRoot = "pane-root";
const char* const kHeaderCover = "header-cover";
const char* const kHeaderColumn = "header-column";

void placeValue(QWidget* host, const char* kind, const QVariant& value)
{
    // An existing scope of this kind is updated, so a host never gets a second one from here.
    if (ScopeValue* scope = ScopeValue::at(host, kind)) {
        scope->setValue(value);
    } else {
        new ScopeValue(host, kind, value);
    }
}

QList<HeaderEnd*>& registry()
{
    // Shared by all marks and built on first use; appending in the constructor gives the order
    // that marks() returns.
    static QList<HeaderEnd*> marks;
    return marks;
}

}  // namespace

void PaneRoot::place(QWidget* host, bool beside)
{
    placeValue(host, kPaneRoot, beside);
}

bool PaneRoot::beside(QWidget* reader)
{
    return ScopeValue::read(reader, kPaneRoot, false).toBool();
}

void HeaderCover::place(QWidget* host, bool covered)
{
    placeValue(host, kHeaderCover, covered);
}

bool HeaderCover::of(QWidget* reader)
{
    return ScopeValue::read(reader, kHeaderCover, false).toBool();
}

void HeaderColumn::place(QWidget* host, double left, double width)
{
    // Compared as values: an unbounded width is kept as -1, which no real width is.
    placeValue(host, kHeaderColumn, QVariantList{left, std::isinf(width) ? -1.0 : width});
}

// HeaderEnd

void HeaderEndCounter::raise()
{
    ++m_value;
    Q_EMIT changed(m_value);
}

HeaderEnd::HeaderEnd(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(0);
    registry().append(this);
}

HeaderEnd::~HeaderEnd()
{
    registry().removeAll(this);
    // The delayed call captures nothing of this mark, so it still runs once the mark is gone, and
    // listeners then find it already out of the registry.
    announce();
}

HeaderEndCounter& HeaderEnd::changed()
{
    static HeaderEndCounter* counter = new HeaderEndCounter();  // lives for the process
    return *counter;
}

QList<HeaderEnd*> HeaderEnd::marks()
{
    return registry();
}

void HeaderEnd::announce()
{
    // Not merged: every announcement counts once, after the frame.
    Timer::singleShot(verrin::kFrameMs, nullptr, []() { changed().raise(); });
}

void HeaderEnd::readDependencies()
{
    // Remembered so that a later reparenting can tell whether the route really changed.
    m_route = Route::of(this);
    // The results of these two reads are dropped on purpose: reading makes this mark a dependant,
    // which is how it gets the scope change event.
    HeaderCover::of(this);
    ScopeValue::read(this, kHeaderColumn);
    // Watch the way up, so a move of anything above counts as this mark moving.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        // This runs again on scope and parent changes; taking the filter off first keeps it to one
        // per ancestor.
        w->removeEventFilter(this);
        w->installEventFilter(this);
    }
}

bool HeaderEnd::event(QEvent* event)
{
    const QEvent::Type type = event->type();
    // Qt polishes a widget before it is first shown, when its ancestors are normally in place.
    // Until then m_read is false and reparenting during construction is ignored.
    if (type == QEvent::Polish) {
        m_read = true;
        readDependencies();
        announce();
    } else if (type == scopeChangedEvent()) {
        readDependencies();
        announce();
    } else if (type == QEvent::ParentChange && m_read) {
        // The old pointer is only compared, never followed, so it does not matter whether that
        // route still lives.
        QObject* before = m_route;
        readDependencies();
        // A new parent within the same route is not news in itself; if it shifts the mark,
        // checkPosition announces that.
        if (before != m_route.data()) announce();
    } else if (type == QEvent::Move || type == QEvent::Show) {
        checkPosition();
    }
    return QWidget::event(event);
}

bool HeaderEnd::eventFilter(QObject* watched, QEvent* event)
{
    Q_UNUSED(watched);
    if (event->type() == QEvent::Move || event->type() == QEvent::Paint) checkPosition();
    // The filter only observes; returning true would keep the ancestors from getting their own
    // events.
    return false;
}

void HeaderEnd::checkPosition()
{
    // Hidden marks keep their last height, so showing one again at the same place announces
    // nothing.
    if (!isVisible()) return;
    // Measured within the window, so dragging the window itself does not count as a move, nor does
    // a purely sideways shift.
    const int y = mapTo(window(), QPoint(0, 0)).y();
    // m_hasY makes the first reading count even when it is 0, the initial value of m_lastY.
    if (m_hasY && y == m_lastY) return;
    m_hasY = true;
    m_lastY = y;
    announce();
}

// VelanPage

namespace page_access {

const char* const kNamedByPage = "velanNamedByPage";
const char* const kRingedByPage = "velanRingedByPage";

// A scrolling body takes the focus, so the keys scroll it: a reader meets it by the page's title,
// and a sighted user by the kit's ring, inside its edges as the page around it cuts anything beyond.
void nameScrolling(QWidget* body, const QString& title)
{
    if (!body) return;
    QList<QScrollArea*> areas = body->findChildren<QScrollArea*>();
    // findChildren leaves out the body itself, which may be the scroll area.
    if (auto* own = qobject_cast<QScrollArea*>(body)) areas.prepend(own);
    for (QScrollArea* area : std::as_const(areas)) {
        if (area->focusPolicy() == Qt::NoFocus) continue;
        // setTitle runs this again for the same areas, so the property keeps a second ring from
        // being added.
        if (!area->property(kRingedByPage).toBool()) {
            verrin::ringOnKeyboardFocus(area, verrin::FocusRingStyle{0.0, -3, 2, std::nullopt});
            area->setProperty(kRingedByPage, true);
        }
        // A name set elsewhere is kept, while one given here is marked and so follows later title
        // changes.
        if (!area->accessibleName().isEmpty() && !area->property(kNamedByPage).toBool()) continue;
        area->setAccessibleName(title);
        area->setProperty(kNamedByPage, true);
    }
}

}  // namespace page_access

// The order of the addWidget calls is the order on screen, top to bottom. The strip and the band
// start at zero height and get their real one in restyle.
VelanPage::VelanPage(Options options, QWidget* parent) : QWidget(parent), m_options(std::move(options))
{
    setAutoFillBackground(true);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);

    m_top = new QWidget(this);
    m_top->setFixedHeight(0);
    m_column->addWidget(m_top);

    m_bannerSlot = new QWidget(this);
    auto* bannerLayout = new QVBoxLayout(m_bannerSlot);
    bannerLayout->setContentsMargins(0, 0, 0, 0);
    m_column->addWidget(m_bannerSlot);

    m_header = new QWidget(this);
    m_row = new QHBoxLayout(m_header);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
    m_back = new IconTap({&icons::arrowLeft, QStringLiteral("Back"),
                          [this]() {
                              if (Navigator* navigator = Navigator::maybeOf(this)) navigator->maybePop();
                          },
                          verrin::token::icon2xl, std::nullopt, false, std::nullopt},
                         m_header);
    m_title = new ClampedText(m_options.title, 1, m_header);
    verrin::setHeading(m_title);
    // Ignoring the text's own width keeps a long title from widening the page; it takes what the
    // arrow and actions leave over.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_column->addWidget(m_header);

    m_end = new HeaderEnd(this);
    m_column->addWidget(m_end);

    m_bodySlot = new QWidget(this);
    auto* bodyLayout = new QVBoxLayout(m_bodySlot);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    if (m_options.body) bodyLayout->addWidget(m_options.body);
    page_access::nameScrolling(m_options.body, m_options.title);
    // The only stretch in the column, so the body takes all the spare height.
    m_column->addWidget(m_bodySlot, 1);

    m_bottomSlot = new QWidget(this);
    auto* bottomLayout = new QVBoxLayout(m_bottomSlot);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    m_column->addWidget(m_bottomSlot);
    m_band = new QWidget(this);
    m_band->setFixedHeight(0);
    m_column->addWidget(m_band);

    // The setters see the same pointers already held in the options, so nothing is deleted and the
    // widgets are merely put in place. setActions ends in restyle, so every widget that uses must
    // exist by now.
    setBanner(m_options.banner);
    setBottom(m_options.bottom);
    setActions(m_options.actions);
    if (m_options.heading) m_options.heading->setParent(m_header);

    if (auto* input = QGuiApplication::inputMethod()) {
        // The band's height depends on the keyboard, so its coming, going or resizing needs a new
        // restyle.
        connect(input, &QInputMethod::keyboardRectangleChanged, this, [this]() { restyleNow(this); });
        connect(input, &QInputMethod::visibleChanged, this, [this]() { restyleNow(this); });
    }
    onLook(this, [this](const verrin::Tokens&) { restyle(); });
}

double VelanPage::bottomLift(double keyboardInset, double safeBottom)
{
    // One replaces the other, they are not added: a keyboard of 300 over a safe area of 34 lifts
    // by 300.
    return keyboardInset > 0 ? keyboardInset : safeBottom;
}

void VelanPage::setTitle(const QString& title)
{
    m_options.title = title;
    m_title->setText(title);
    page_access::nameScrolling(m_options.body, title);
}

void VelanPage::setBanner(QWidget* banner)
{
    auto* layout = static_cast<QVBoxLayout*>(m_bannerSlot->layout());
    // The page disposes of a banner once it is replaced, so callers must not reuse the old one.
    // Passing the current banner again keeps it, and the indexOf test below stops it being added
    // twice.
    if (m_options.banner && m_options.banner != banner) {
        layout->removeWidget(m_options.banner);
        m_options.banner->deleteLater();
    }
    m_options.banner = banner;
    if (banner && layout->indexOf(banner) < 0) layout->addWidget(banner);
    m_bannerSlot->setVisible(banner != nullptr);
}

void VelanPage::setBottom(QWidget* bottom)
{
    auto* layout = static_cast<QVBoxLayout*>(m_bottomSlot->layout());
    if (m_options.bottom && m_options.bottom != bottom) {
        layout->removeWidget(m_options.bottom);
        m_options.bottom->deleteLater();
    }
    m_options.bottom = bottom;
    if (bottom && layout->indexOf(bottom) < 0) layout->addWidget(bottom);
    m_bottomSlot->setVisible(bottom != nullptr);
    // Without a bottom bar the band goes too, and the body reaches the lower edge.
    m_band->setVisible(bottom != nullptr);
}

void VelanPage::setActions(const QList<QWidget*>& actions)
{
    for (QWidget* old : std::as_const(m_options.actions)) {
        // Actions present in both lists survive. Deferred deletion lets an old action finish its
        // own handler if that is what called this.
        if (!actions.contains(old)) old->deleteLater();
    }
    m_options.actions = actions;
    for (QWidget* action : actions) action->setParent(m_header);
    restyle();
}

void VelanPage::setBack(bool back)
{
    if (m_options.back == back) return;
    m_options.back = back;
    restyle();
}

IconTap* VelanPage::backArrow() const
{
    // Asked relative to the header, so the answer holds even while the whole page is hidden.
    return m_back->isVisibleTo(m_header) ? m_back : nullptr;
}

void VelanPage::restyle()
{
    const auto tokens = verrin::VerrinTheme::maybeOf(this);
    // The header row is laid out again in full: gaps, arrow, title, actions.
    while (QLayoutItem* item = m_row->takeAt(0)) delete item;
    // Reading the pane scope also makes the page a dependant of it, so it must be read on each
    // run, before the early return.
    const bool arrow = m_options.back && !PaneRoot::beside(this);
    m_back->setVisible(arrow);
    QWidget* title = m_options.heading ? m_options.heading : static_cast<QWidget*>(m_title);
    m_title->setVisible(!m_options.heading);

    // With no theme there are no lengths to lay out with, so the row stays empty until a run that
    // finds one.
    if (!tokens) return;
    const verrin::Tokens& t = *tokens;
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, verrin::qcolorOf(t.color(verrin::token::bg)));
    setPalette(palette);

    m_top->setFixedHeight(px(t.lenOf(QStringLiteral("env(safe-area-inset-top, 0px)"))));
    m_header->setFixedHeight(px(t.lenOf(QStringLiteral("3.5rem"))));
    m_row->addSpacing(px(arrow ? t.space(1) : t.space(4)));
    if (arrow) m_row->addWidget(m_back, 0, Qt::AlignVCenter);
    m_row->addWidget(title, 1, Qt::AlignVCenter);
    for (QWidget* action : std::as_const(m_options.actions)) {
        m_row->addWidget(action, 0, Qt::AlignVCenter);
        // Giving a widget a new parent hides it, so actions taken in by setActions must be shown
        // explicitly.
        action->show();
    }
    m_row->addSpacing(px(t.space(2)));

    PageTextOptions text;
    text.color = t.color(token::ink);
    // Beside an arrow the title is smaller and lighter, lg semibold; a page without one gets 2xl
    // bold.
    text.weight = arrow ? QStringLiteral("semibold") : QStringLiteral("bold");
    m_title->setStyle(pageText(t, t.fontSize(arrow ? QStringLiteral("lg") : QStringLiteral("2xl")), text));

    double keyboard = 0;
    // A hidden keyboard may still report a rectangle, so its height counts only while it is
    // visible.
    if (auto* input = QGuiApplication::inputMethod(); input && input->isVisible())
        keyboard = input->keyboardRectangle().height();
    const double safe = t.lenOf(QStringLiteral("env(safe-area-inset-bottom, 0px)"));
    m_band->setFixedHeight(px(bottomLift(keyboard, safe)));
}

}  // namespace velan
