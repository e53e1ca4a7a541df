/*
 * Holds the preferences in a map in memory and passes each change on to a backend, which by
 * default is the phone interface behind Sms. Reads are answered from the map alone, so before
 * load() has finished they give the fallbacks. Changes go into the map first, then to the backend,
 * then out as a signal. AppScope turns that signal into a repaint of the widgets that looked the
 * state up through it.
 */
#include "core/app_state.h"

#include "core/core_log.h"
#include "core/sms.h"

#include "velan/error.h"
#include "velan/future.h"
#include "velan/log_line.h"

#include <QVBoxLayout>
#include <stdexcept>

namespace velan {

namespace {

class SmsPrefs final : public PrefsBackend {
public:
    QCoro::Task<QMap<QString, QString>> load() override { co_return co_await Sms::instance().prefs(); }
    void store(const QString& key, const QString& value) override { spawn(Sms::instance().setPref(key, value)); }
    QCoro::Task<> write(QString key, QString value) override
    {
        auto writing = Sms::instance().setPref(key, value);
        co_await std::move(writing);
    }
};

}  // namespace

QCoro::Task<> PrefsBackend::write(QString key, QString value)
{
    store(key, value);
    co_return;
}

std::shared_ptr<PrefsBackend> smsPrefs()
{
    return std::make_shared<SmsPrefs>();
}

AppState::AppState(std::shared_ptr<PrefsBackend> backend, QObject* parent)
    : QObject(parent), m_backend(backend ? std::move(backend) : smsPrefs())
{
}

QCoro::Task<> AppState::load()
{
    QMap<QString, QString> stored;
    try {
        stored = co_await m_backend->load();
    } catch (...) {
        logLine(lcPhone(), QtWarningMsg, QStringLiteral("the preferences could not be read; the ones held stay: ") + errorText(std::current_exception()));
        co_return;  // the link, a refusal or a malformed value: keep what we have
    }
    // Merged key by key: a key held here but not stored survives. This path goes round hold(), so
    // loaded plugin keys leave the plugin generation alone.
    for (auto it = stored.constBegin(); it != stored.constEnd(); ++it) m_values.insert(it.key(), it.value());
}

QString AppState::choice(const QString& key, const QString& fallback) const
{
    const auto it = m_values.constFind(key);
    return it == m_values.constEnd() ? fallback : *it;
}

bool AppState::flag(const QString& key, bool fallback) const
{
    const auto it = m_values.constFind(key);
    return it == m_values.constEnd() ? fallback : *it == QLatin1String("on");
}

void AppState::set(const QString& key, const QString& value)
{
    // Held before the signal, so a listener that reads the key back gets the new value.
    hold(key, value);
    m_backend->store(key, value);
    Q_EMIT changed();
}

void AppState::hold(const QString& key, const QString& value)
{
    m_values.insert(key, value);
    if (key.startsWith(QLatin1String("plugin"))) ++m_pluginGeneration;
}

QCoro::Task<> AppState::keep(QString key, QString value)
{
    hold(key, value);
    // The task starts running here, but a failure only surfaces at the co_await, after listeners
    // have heard of the change.
    auto writing = m_backend->write(key, value);
    Q_EMIT changed();
    co_await std::move(writing);
}

void AppState::setFlag(const QString& key, bool on)
{
    set(key, on ? QStringLiteral("on") : QStringLiteral("off"));
}

double AppState::textScale() const
{
    const QString size = textSize();
    if (size == QLatin1String("small")) return 0.9;
    if (size == QLatin1String("large")) return 1.15;
    if (size == QLatin1String("larger")) return 1.3;
    return 1.0;
}

AppState& AppState::of(QWidget* widget)
{
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* scope = qobject_cast<AppScope*>(w)) {
            // A widget may call this on every paint; the unique connection keeps that to one
            // repaint per change.
            QObject::connect(scope, &AppScope::rebuilt, widget, qOverload<>(&QWidget::update), Qt::UniqueConnection);
            return *scope->state();
        }
    }
    throw std::logic_error("AppState::of() needs an AppScope above the widget");
}

AppScope::AppScope(AppState* state, QWidget* child, QWidget* parent) : QWidget(parent), m_state(state)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child) layout->addWidget(child);
    connect(state, &AppState::changed, this, [this] {
        // Raised before the signal, so whoever compares tokens in a rebuilt handler sees a new
        // one.
        ++m_token;
        Q_EMIT rebuilt();
    });
}

}  // namespace velan
