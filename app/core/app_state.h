#pragma once
// The preference store: every user setting as one flat map of text keys to
// text values, loaded once, written through on every change, observed by the
// screens. Flags are stored as "on" / "off".

#include <QMap>
#include <QObject>
#include <QString>
#include <QWidget>
#include <memory>

#include <qcoro/qcorotask.h>

namespace velan {

// Where the preferences are loaded from and written through to.
class PrefsBackend {
public:
    virtual ~PrefsBackend() = default;
    // Every stored preference; fails when they cannot be read.
    virtual QCoro::Task<QMap<QString, QString>> load() = 0;
    // Writes one value through; returns at once, and a failure is not reported.
    virtual void store(const QString& key, const QString& value) = 0;
    // Writes one value through and ends once it is stored; fails when it could not be. A backend
    // that cannot tell stores it and ends at once.
    virtual QCoro::Task<> write(QString key, QString value);
};

// The backend through the phone call interface ("prefs" and "setPref").
std::shared_ptr<PrefsBackend> smsPrefs();

class AppState : public QObject {
    Q_OBJECT
public:
    // An empty store, not yet loaded; without a backend it goes through `Sms`.
    explicit AppState(std::shared_ptr<PrefsBackend> backend = nullptr, QObject* parent = nullptr);

    // Copies the stored preferences in; never fails (on a failure the map stays as it is) and notifies nobody.
    QCoro::Task<> load();

    QString choice(const QString& key, const QString& fallback) const;
    // Absent: the fallback; present: true only for exactly "on".
    bool flag(const QString& key, bool fallback = true) const;
    void set(const QString& key, const QString& value);
    // Like `set`, but ends once the value is stored and fails, with the store's reason, when it could
    // not be; the value holds for this run either way.
    QCoro::Task<> keep(QString key, QString value);
    void setFlag(const QString& key, bool on);

    // Goes up by one each time a key that begins with "plugin" is set.
    int pluginGeneration() const { return m_pluginGeneration; }
    const QMap<QString, QString>& values() const { return m_values; }

    // The AppState of the nearest AppScope at or above `widget`; the widget is
    // repainted after every change. Without an AppScope above it, it throws.
    static AppState& of(QWidget* widget);

    // Keys this module owns.
    bool effects() const { return flag(QStringLiteral("effects")); }
    void setEffects(bool on) { setFlag(QStringLiteral("effects"), on); }
    bool foldReactions() const { return flag(QStringLiteral("fold_reactions")); }
    bool readReports() const { return flag(QStringLiteral("read_reports")); }
    void setReadReports(bool on) { setFlag(QStringLiteral("read_reports"), on); }
    bool bigEmoji() const { return flag(QStringLiteral("big_emoji")); }
    bool enterSends() const { return flag(QStringLiteral("enter_sends"), false); }
    QString emoji() const { return choice(QStringLiteral("emoji"), QStringLiteral("system")); }
    void setEmoji(const QString& id) { set(QStringLiteral("emoji"), id); }
    QString theme() const { return choice(QStringLiteral("theme"), QStringLiteral("system")); }
    void setTheme(const QString& theme) { set(QStringLiteral("theme"), theme); }
    QString bubble() const { return choice(QStringLiteral("bubble"), QStringLiteral("white")); }
    void setBubble(const QString& colour) { set(QStringLiteral("bubble"), colour); }
    QString textSize() const { return choice(QStringLiteral("text_size"), QStringLiteral("default")); }
    double textScale() const;

Q_SIGNALS:
    // After every change.
    void changed();

private:
    void hold(const QString& key, const QString& value);

    std::shared_ptr<PrefsBackend> m_backend;
    QMap<QString, QString> m_values;
    int m_pluginGeneration = 0;
};

// Makes one AppState reachable from every widget below it.
class AppScope : public QWidget {
    Q_OBJECT
public:
    // `child` is laid out to fill the scope.
    AppScope(AppState* state, QWidget* child, QWidget* parent = nullptr);

    AppState* state() const { return m_state; }
    // Changes with every change of the state, so dependants can tell they are stale.
    quint64 token() const { return m_token; }

Q_SIGNALS:
    void rebuilt();

private:
    AppState* m_state;
    quint64 m_token = 0;
};

}  // namespace velan
