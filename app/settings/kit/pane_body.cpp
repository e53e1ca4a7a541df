/*
 * Builds a settings pane a few sections per frame, raises sections into place, and lets a setting
 * be found by its label, scrolled to and lit. SettingsPaneScope attaches a finder to a host
 * widget; marks below that host enroll themselves once they are polished, shown or moved, and
 * withdraw when destroyed. PaneBody reads the same scope to decide whether to build everything at
 * once, because seekSetting looks a label up only two frames later and finds just the marks
 * enrolled by then. A map from host to scope, shared by all panes, links the generic scope value
 * to its SettingsPaneScope.
 */
#include "settings/kit/pane_body.h"

#include "motion/motion.h"
#include "settings/kit/settings_styles.h"
#include "shell/ui/common/navigation.h"
#include "shell/ui/common/scope.h"
#include "tokens/guard.h"
#include "tokens/names.h"
#include "tokens/view/theme.h"
#include "tokens/view/typography.h"

#include <QGraphicsOpacityEffect>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cmath>

namespace velan {

namespace {

const char* const kPaneScope = "settings-pane";
const char* const kPanePosition = "pane-position";

// Leads from the host a ScopeValue reports back to the SettingsPaneScope that made it. A host has
// one entry, so a later scope on the same host takes the place of an earlier one.
QHash<const QWidget*, SettingsPaneScope*>& paneScopes()
{
    static QHash<const QWidget*, SettingsPaneScope*> map;
    return map;
}

// The value dependants compare: the finder's address and the label, with an absent label held as
// an invalid variant. The seeking flag is not part of it, so changing that flag alone leaves the
// value equal.
QVariant scopeKey(SettingsFinder* finder, const std::optional<QString>& seek)
{
    return QVariantList{QVariant::fromValue(quintptr(finder)), seek ? QVariant(*seek) : QVariant()};
}

// Both the registered label and the text sought pass through here, so that find() can compare them
// with plain equality.
QString folded(const QString& text)
{
    return fold(text).trimmed();
}

}  // namespace

// FoundSetting and the finder

QWidget* FoundSetting::place() const
{
    // Defined here because the header has only a forward declaration of the mark at that point,
    // and turning it into a QWidget pointer needs the full type.
    return m_mark;
}

void FoundSetting::light() const
{
    if (m_mark) m_mark->light();
}

std::shared_ptr<FoundSetting> SettingsFinder::find(const QString& text) const
{
    const QString wanted = folded(text);
    for (const auto& entry : m_entries) {
        // With duplicate labels the earliest registered wins, but an entry whose mark is gone is
        // passed over and does not hide a live one behind it.
        if (entry->label() == wanted && entry->place()) return entry;
    }
    return nullptr;
}

void SettingsFinder::add(std::shared_ptr<FoundSetting> entry)
{
    m_entries.append(std::move(entry));
}

void SettingsFinder::remove(const std::shared_ptr<FoundSetting>& entry)
{
    // Compares shared pointers, not labels, so another mark with the same label stays registered.
    m_entries.removeAll(entry);
}

// The pane scope

SettingsPaneScope::SettingsPaneScope(QWidget* host, SettingsFinder* finder, bool seeking, std::optional<QString> seek)
    : QObject(host), m_host(host), m_finder(finder), m_seeking(seeking), m_seek(std::move(seek))
{
    m_value = new ScopeValue(host, kPaneScope, scopeKey(finder, m_seek));
    paneScopes().insert(host, this);
}

SettingsPaneScope::~SettingsPaneScope()
{
    // Removes the entry only if it is still this scope's own, since a newer scope may have taken
    // over the host. The host pointer serves purely as a key here: the scope is its child and can
    // be deleted during the host's own destruction.
    if (paneScopes().value(m_host) == this) paneScopes().remove(m_host);
}

void SettingsPaneScope::set(SettingsFinder* finder, bool seeking, std::optional<QString> seek)
{
    m_finder = finder;
    m_seeking = seeking;
    m_seek = std::move(seek);
    // Set last, so that a dependant reacting to the new value already reads the new finder and
    // label from the fields above.
    m_value->setValue(scopeKey(finder, m_seek));
}

SettingsPaneScope* SettingsPaneScope::maybeOf(QWidget* reader)
{
    // Called for its side effect of making the reader a dependant; the value itself is dropped and
    // the scope is looked up through the map.
    ScopeValue::read(reader, kPaneScope);
    return nearest(reader);
}

SettingsPaneScope* SettingsPaneScope::nearest(const QWidget* widget)
{
    ScopeValue* value = ScopeValue::nearest(widget, kPaneScope);
    return value ? paneScopes().value(value->host()) : nullptr;
}

std::optional<int> panePosition(QWidget* reader)
{
    const QVariant value = ScopeValue::read(reader, kPanePosition);
    if (!value.isValid()) return std::nullopt;
    return value.toInt();
}

// Positions 2 to 6 give steps 1 to 5; a missing position or one further down gives 0, so late
// sections do not wait. Position 4, for example, gives step 3, which start() turns into 120 ms of
// delay.
int riseIndexFor(std::optional<int> position)
{
    if (position && *position >= 2 && *position <= 6) return *position - 1;
    return 0;
}

// SettingsRise

SettingsRise::SettingsRise(QWidget* child, QWidget* parent) : QWidget(parent), m_child(child)
{
    setAttribute(Qt::WA_TranslucentBackground);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(child && child->hasHeightForWidth());
    setSizePolicy(policy);
    // Shown with the rise, not before: a child shown early would be polished before it has its place.
    if (child) child->setParent(this);
    m_value.setOnFrame([this]() { apply(); });
}

void SettingsRise::start(int index)
{
    // Set before the theme is looked at, so a rise skipped for lack of animation also counts as
    // started and is not played later.
    if (m_started) return;
    m_started = true;
    m_index = index;
    const auto tokens = verrin::VerrinTheme::maybeOf(this);
    if (!tokens || tokens->disableAnimations()) {
        m_value.jumpTo(1);
        apply();
        return;
    }
    // One run over delay and rise together: an interval curve that waits, then eases out.
    const double delay = index * 40.0;
    const double total = delay + 360.0;
    const verrin::Curve ease = verrin::tokenOr<verrin::Curve>(
        verrin::Curve::cubic(0.2, 0.8, 0.2, 1), [&] { return tokens->curve(verrin::token::easeOut); });
    // The child is put into its hidden state right away, so it does not stand fully visible until
    // the first frame of the run.
    m_value.jumpTo(0);
    apply();
    // The share of the linear run spent waiting. For index 3 the delay is 120 ms of 480 ms in all,
    // so the share is 0.25.
    m_delay = delay / total;
    m_ease = ease;
    m_value.animateTo(1, verrin::MotionTiming{std::chrono::microseconds(qint64(total * 1000)), verrin::Curve()});
}

double SettingsRise::visible() const
{
    const double t = std::clamp(m_value.value(), 0.0, 1.0);
    if (t >= 1) return 1;
    if (t <= m_delay) return 0;
    // Stretches what is left after the wait back to 0 to 1 before easing. With a wait of 0.25, a
    // raw value of 0.625 enters the curve as 0.5.
    return std::clamp(m_ease.transform((t - m_delay) / (1 - m_delay)), 0.0, 1.0);
}

double SettingsRise::offset() const
{
    return (1 - visible()) * 8;
}

// Puts the child where the current progress wants it; called for each frame, resize and layout
// request, so it must give the same result when repeated. The child keeps the full size of this
// widget and is only shifted down, by 6 pixels when it is a quarter visible.
void SettingsRise::apply()
{
    if (!m_child) return;
    const double v = visible();
    m_child->setGeometry(0, int(std::lround(offset())), width(), height());
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(m_child->graphicsEffect());
    if (v < 1) {
        if (!fade) {
            fade = new QGraphicsOpacityEffect(m_child);
            m_child->setGraphicsEffect(fade);
        }
        fade->setOpacity(v);
    } else if (fade) {
        // Qt deletes the effect when it is replaced by null. At full opacity the child thus paints
        // directly again, without the offscreen step an effect needs.
        m_child->setGraphicsEffect(nullptr);
    }
}

QSize SettingsRise::sizeHint() const
{
    return m_child ? m_child->sizeHint() : QSize();
}

QSize SettingsRise::minimumSizeHint() const
{
    return m_child ? m_child->minimumSizeHint() : QSize();
}

bool SettingsRise::hasHeightForWidth() const
{
    return m_child && m_child->hasHeightForWidth();
}

int SettingsRise::heightForWidth(int width) const
{
    // Minus one is Qt's answer for a widget whose height does not depend on its width.
    return m_child ? m_child->heightForWidth(width) : -1;
}

bool SettingsRise::event(QEvent* event)
{
    // The child is placed by hand: a change of its size is passed on up.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        apply();
    }
    return QWidget::event(event);
}

void SettingsRise::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    apply();
}

// SettingsFindableMark

SettingsFindableMark::SettingsFindableMark(std::optional<QString> label, QWidget* child, QWidget* parent)
    : QWidget(parent), m_label(std::move(label)), m_child(child), m_easeOut(verrin::Curve::cubic(0.2, 0.8, 0.2, 1))
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child) layout->addWidget(child);
    // Each frame of the highlight only repaints; the strength is worked out from the motion's
    // progress in paintEvent().
    m_lit.setOnFrame([this]() { update(); });
    onLook(this, [this](const verrin::Tokens& tokens) {
        m_reduced = tokens.disableAnimations();
        m_radius = tokens.radius(QStringLiteral("lg"));
        m_easeOut = tokens.curve(verrin::token::easeOut);
        update();
    });
}

SettingsFindableMark::~SettingsFindableMark()
{
    withdraw();
}

void SettingsFindableMark::setLabel(std::optional<QString> label)
{
    if (label == m_label) return;
    m_label = std::move(label);
    // The old entry has to go first: enroll() returns early while an entry with the same finder
    // exists, and would keep the old label.
    withdraw();
    enroll();
}

bool SettingsFindableMark::event(QEvent* event)
{
    const QEvent::Type type = event->type();
    // Shown counts too: a mark polished before it was placed finds its pane then.
    if (type == QEvent::Polish || type == QEvent::Show || type == scopeChangedEvent()
        || (type == QEvent::ParentChange && testAttribute(Qt::WA_WState_Polished))) {
        enroll();
    }
    return QWidget::event(event);
}

// Brings the registration in line with the scope now around the mark, and can be called
// repeatedly: the same finder with an entry in place changes nothing. Moving to another pane
// withdraws from the old finder before joining the new one. Without a label or a finder the mark
// stays unregistered.
void SettingsFindableMark::enroll()
{
    SettingsPaneScope* scope = SettingsPaneScope::maybeOf(this);
    SettingsFinder* finder = scope ? scope->finder() : nullptr;
    if (finder == m_finder && m_entry) return;
    withdraw();
    if (!finder || !m_label) return;
    m_finder = finder;
    m_entry = std::make_shared<FoundSetting>(folded(*m_label), this);
    finder->add(m_entry);
}

void SettingsFindableMark::withdraw()
{
    // The finder is held weakly and may be destroyed before the mark; then only the local entry is
    // dropped.
    if (m_entry && m_finder) m_finder->remove(m_entry);
    m_entry.reset();
    m_finder = nullptr;
}

void SettingsFindableMark::light()
{
    if (!parentWidget()) return;
    // Starting from 0 again lets a second find replay the highlight in full while the first is
    // still running.
    m_lit.jumpTo(0);
    m_lit.animateTo(1, verrin::MotionTiming{std::chrono::milliseconds(lightMs), verrin::Curve()});
    update();
}

// Holds 18 percent for the first 0.35 of the run, which is 560 ms of 1600, then eases to 0 over
// the rest. At v = 0.675 the curve gets 0.5.
double SettingsFindableMark::percentAt(double v, const verrin::Curve& easeOut)
{
    if (v <= 0.35) return 18;
    return 18 * (1 - easeOut.transform(std::clamp((v - 0.35) / 0.65, 0.0, 1.0)));
}

double SettingsFindableMark::percent() const
{
    if (!m_lit.isAnimating()) return 0;
    // With reduced motion the wash keeps a steady 12 percent and vanishes when the run ends,
    // instead of fading.
    return m_reduced ? 12 : percentAt(m_lit.value(), m_easeOut);
}

QString SettingsFindableMark::washText(double percent)
{
    return QStringLiteral("color-mix(in srgb, var(--hue, var(--verrin-text)) %1%, transparent)")
        .arg(percent, 0, 'f', 3);
}

void SettingsFindableMark::paintEvent(QPaintEvent*)
{
    if (!m_lit.isAnimating()) return;
    const auto tokens = verrin::VerrinTheme::maybeOf(this);
    if (!tokens) return;
    const QColor color = verrin::qcolorOf(verrin::tokenOr<verrin::Color>(
        verrin::Color{}, [&] { return tokens->colorOf(washText(percent())); }));
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
}

// PaneBody

PaneBody::PaneBody(QList<Builder> children, QWidget* parent) : QWidget(parent), m_builders(std::move(children))
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    onLook(this, [this](const verrin::Tokens& tokens) { restyle(tokens); });
}

void PaneBody::setChildren(QList<Builder> children)
{
    // Positions past the new end go; the rest are built again from the new list.
    m_builders = std::move(children);
    for (QWidget* slot : std::as_const(m_slots)) delete slot;
    m_slots.clear();
    // Keeps the progress made so far, but at least 2 and no more than the new list holds. Having
    // built 6 of 8, a new list of 5 is built at once, while one of 10 starts with 6 and goes on by
    // twos.
    if (m_placed) m_built = std::min<int>(std::max(m_built, 2), int(m_builders.size()));
    rebuild();
}

int PaneBody::shownCount() const
{
    return std::min<int>(m_built, int(m_slots.size()));
}

QWidget* PaneBody::childAt(int position) const
{
    if (position < 0 || position >= m_slots.size()) return nullptr;
    QLayout* layout = m_slots[position]->layout();
    return layout && layout->count() ? layout->itemAt(0)->widget() : nullptr;
}

bool PaneBody::event(QEvent* event)
{
    // The start size is chosen once, at the first polish or show that finds the body visible, when
    // it has ancestors to search for a scope. Seven children appear as 2, 4, 6, then 7; when
    // seeking, all seven are built now so their marks can enroll in time.
    if ((event->type() == QEvent::Polish || event->type() == QEvent::Show) && !m_placed && isVisible()) {
        m_placed = true;
        const int n = int(m_builders.size());
        // Read without depending: a later change of the scope does not rebuild the body.
        SettingsPaneScope* scope = SettingsPaneScope::nearest(this);
        m_built = scope && scope->seeking() ? n : std::min(n, 2);
        rebuild();
    }
    return QWidget::event(event);
}

void PaneBody::restyle(const verrin::Tokens& tokens)
{
    static_cast<QVBoxLayout*>(layout())->setSpacing(px(tokens.space(4)));
}

// Creates slots from the end of those present up to the built count, then books one more frame if
// children remain. The pending flag keeps a second call, such as from setChildren(), from booking
// another chain.
void PaneBody::rebuild()
{
    auto* column = static_cast<QVBoxLayout*>(layout());
    const int n = int(m_builders.size());
    const int shown = std::min(m_built, n);
    while (m_slots.size() < shown) {
        const int position = int(m_slots.size());
        auto* slot = new QWidget(this);
        slot->setAttribute(Qt::WA_TranslucentBackground);
        auto* inner = new QVBoxLayout(slot);
        inner->setContentsMargins(0, 0, 0, 0);
        // The position is set on the slot before the builder runs, so the child finds it above
        // itself once added. A builder that gives null leaves an empty slot, and later children
        // keep their positions.
        new ScopeValue(slot, kPanePosition, position + 2);
        if (QWidget* child = m_builders[position] ? m_builders[position]() : nullptr) inner->addWidget(child);
        column->addWidget(slot);
        m_slots.append(slot);
        // Qt does not show a child added to a parent that is already visible.
        slot->show();
    }
    if (shown < n && !m_pending) {
        m_pending = true;
        afterFrame(this, [this]() {
            m_pending = false;
            // The size is read again because the list may have been replaced since the frame was
            // booked.
            m_built = std::min<int>(int(m_builders.size()), m_built + 2);
            rebuild();
        });
    }
}

// Finding a setting

namespace {

// Drives the vertical bar from one value to another and deletes itself at the end. Its object name
// is how scrollIntoView() finds and stops one still running.
class ScrollMotion : public QObject {
public:
    static constexpr const char* name = "settings-scroll-motion";

    ScrollMotion(QScrollArea* scroll, int from, int to, qint64 ms) : QObject(scroll), m_scroll(scroll), m_from(from), m_to(to)
    {
        setObjectName(QLatin1String(name));
        m_progress.setOnFrame([this]() { step(); });
        m_progress.animateTo(1, verrin::MotionTiming{std::chrono::milliseconds(ms), easeOutCubic()});
        // When the motion is already over after animateTo(), this one step puts the bar at its end
        // value.
        if (!m_progress.isAnimating()) step();
    }

private:
    void step()
    {
        if (!m_scroll) return;
        const double t = m_progress.value();
        m_scroll->verticalScrollBar()->setValue(int(std::lround(m_from + (m_to - m_from) * t)));
        if (t >= 1) deleteLater();
    }

    QPointer<QScrollArea> m_scroll;
    int m_from;
    int m_to;
    verrin::TimedMotion m_progress{0};
};

}  // namespace

void scrollIntoView(QScrollArea* scroll, QWidget* place, double alignment, qint64 ms)
{
    if (!scroll || !place || !scroll->widget()) return;
    // A new scroll replaces one still running.
    for (QObject* running : scroll->findChildren<QObject*>(QLatin1String(ScrollMotion::name), Qt::FindDirectChildrenOnly))
        delete running;
    // Read after the old motion is stopped, so the new one sets out from wherever the bar was
    // left.
    QScrollBar* bar = scroll->verticalScrollBar();
    const int top = place->mapTo(scroll->widget(), QPoint(0, 0)).y();
    const int viewport = scroll->viewport()->height();
    // Alignment shares out the free space around the place. With top 1000, viewport 600, height
    // 100 and alignment 0.25, the bar goes to 1000 - 500 * 0.25 = 875, then is held within its
    // range.
    const int target = std::clamp(int(std::lround(top - (viewport - place->height()) * alignment)), bar->minimum(),
                                  bar->maximum());
    if (target == bar->value()) return;
    new ScrollMotion(scroll, bar->value(), target, ms);
}

void seekSetting(QScrollArea* scroll, SettingsFinder* finder, const QString& seek)
{
    QPointer<QScrollArea> pane(scroll);
    QPointer<SettingsFinder> found(finder);
    afterFrame(scroll, [pane, found, seek]() {
        afterFrame(pane, [pane, found, seek]() {
            if (!pane || !found) return;
            const auto entry = found->find(seek);
            if (!entry || !entry->place()) return;
            scrollIntoView(pane, entry->place(), 0.25, 320);
            entry->light();
        });
    });
}

}  // namespace velan
