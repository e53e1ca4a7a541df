/*
 * Hands values from a widget down to the widgets below it, and reruns a widget's styling callback
 * when its surroundings change. A ScopeValue enters itself in a shared map under its host and
 * kind; a reader walks upwards through that map, and the value it finds remembers the reader. A
 * changed value sends an event to those readers, and a LookWatcher filtering a widget's events
 * answers it by running the callback again. The maps hold plain pointers and take no lock, so this
 * belongs on the UI thread.
 */
#include "shell/ui/common/scope.h"

#include "motion/motion.h"
#include "tokens/guard.h"
#include "tokens/view/theme.h"
#include "velan/clock.h"

#include <QHash>
#include <cmath>

namespace velan {

namespace {

// Walks never take more steps than this, should openers form a loop by mistake.
constexpr int kMaxDepth = 4096;

using Key = QPair<const QWidget*, const char*>;

// Both halves of the key compare by address: a kind must be passed as the same pointer everywhere,
// since equal text stored elsewhere finds nothing.
QHash<Key, ScopeValue*>& values()
{
    static QHash<Key, ScopeValue*> map;
    return map;
}

class LookWatcher : public QObject {
public:
    LookWatcher(QWidget* widget, std::function<void(const verrin::Tokens&)> restyle)
        : QObject(widget), m_widget(widget), m_restyle(std::move(restyle))
    {
        widget->installEventFilter(this);
    }

    void run()
    {
        if (m_running) return;  // a restyle that reparents its own children
        const auto tokens = verrin::VerrinTheme::maybeOf(m_widget);
        if (!tokens) return;
        m_running = true;
        try {
            m_restyle(*tokens);
        } catch (const std::exception& error) {
            verrin::reportTokenFailure(error);
        }
        m_running = false;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_widget) return false;
        const QEvent::Type type = event->type();
        // A new parent before the first polish is ignored, as the Polish event still to come runs
        // the look.
        if (type == QEvent::Polish || type == QEvent::Show || type == verrin::tokensChangedEvent()
            || type == scopeChangedEvent()
            || (type == QEvent::ParentChange && m_widget->testAttribute(Qt::WA_WState_Polished))) {
            run();
        }
        return false;
    }

private:
    QWidget* m_widget;
    std::function<void(const verrin::Tokens&)> m_restyle;
    bool m_running = false;
};

QHash<const QWidget*, LookWatcher*>& watchers()
{
    static QHash<const QWidget*, LookWatcher*> map;
    return map;
}

}  // namespace

QEvent::Type scopeChangedEvent()
{
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

QWidget* widgetAbove(const QWidget* widget)
{
    if (QWidget* opener = verrin::openerOf(widget)) return opener;
    return widget->parentWidget();
}

ScopeValue::ScopeValue(QWidget* host, const char* kind, QVariant value)
    : QObject(host), m_host(host), m_kind(kind), m_value(std::move(value))
{
    Q_ASSERT(host);
    values().insert({host, kind}, this);
}

ScopeValue::~ScopeValue()
{
    const Key key{m_host, m_kind};
    // A second value for the same host and kind takes over the entry, so the older one must not
    // remove it when destroyed.
    if (values().value(key) == this) values().remove(key);
}

void ScopeValue::setValue(const QVariant& value)
{
    if (value == m_value) return;
    m_value = value;
    notifyDependants();
}

ScopeValue* ScopeValue::nearest(const QWidget* widget, const char* kind)
{
    const auto& map = values();
    int steps = 0;
    for (const QWidget* w = widget; w && steps < kMaxDepth; w = widgetAbove(w), ++steps) {
        if (ScopeValue* found = map.value({w, kind})) return found;
    }
    return nullptr;
}

ScopeValue* ScopeValue::at(const QWidget* widget, const char* kind)
{
    return values().value({widget, kind});
}

QVariant ScopeValue::read(QWidget* reader, const char* kind, const QVariant& fallback)
{
    ScopeValue* scope = nearest(reader, kind);
    if (!scope) return fallback;
    // Only a value that was found records the reader; returning the fallback leaves no link.
    scope->addDependant(reader);
    return scope->value();
}

void ScopeValue::addDependant(QWidget* widget)
{
    if (widget) m_dependants.insert(widget, widget);
}

void ScopeValue::notifyDependants()
{
    // Handlers may call read() and the loop drops entries, both changing m_dependants; iterating
    // over a copy stays valid.
    const auto snapshot = m_dependants;
    for (auto it = snapshot.begin(); it != snapshot.end(); ++it) {
        QWidget* widget = it.value();
        // A widget that moved under another value of this kind is no longer ours.
        if (!widget || nearest(widget, m_kind) != this) {
            // The key serves as a bare address here, so it can be removed even after its widget is
            // gone and the QPointer is null.
            m_dependants.remove(it.key());
            continue;
        }
        QEvent event(scopeChangedEvent());
        QCoreApplication::sendEvent(widget, &event);
    }
}

void onLook(QWidget* widget, std::function<void(const verrin::Tokens&)> restyle)
{
    auto* watcher = new LookWatcher(widget, std::move(restyle));
    watchers().insert(widget, watcher);
    QObject::connect(watcher, &QObject::destroyed, [widget, watcher]() {
        if (watchers().value(widget) == watcher) watchers().remove(widget);
    });
}

void restyleNow(QWidget* widget)
{
    if (LookWatcher* watcher = watchers().value(widget)) watcher->run();
}

void afterFrame(QObject* context, std::function<void()> fn)
{
    Timer::singleShot(verrin::kFrameMs, context, std::move(fn));
}

int px(double length)
{
    // Halves round away from zero: 2.5 gives 3, -2.5 gives -3.
    return int(std::lround(length));
}

}  // namespace velan
