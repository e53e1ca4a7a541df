#pragma once
// The entries of the settings list and the registry through which the desktop
// shell puts its own sections before and after the app's. Sources are asked
// afresh every time the list is assembled; sections meant for the other
// platform are dropped then.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QWidget;

namespace velan {

class AppState;
struct LucideIcon;

enum class SettingsWhere { everywhere, phone, computer };

// The shared model of the values the settings pages show. Made on its own it
// fetches nothing; until disposed it tells its listeners of every preference
// change and of every change of the objects watched when it was made.
class SettingsModel : public QObject {
    Q_OBJECT
public:
    explicit SettingsModel(AppState& state, QObject* parent = nullptr);
    ~SettingsModel() override;

    AppState& state() const;
    bool isDisposed() const { return m_disposed; }
    // Ends it: no listener hears from it again.
    void dispose();

Q_SIGNALS:
    void changed();

private Q_SLOTS:
    void watchedChanged();

private:
    QPointer<AppState> m_state;
    bool m_disposed = false;
};

struct SettingsSection {
    SettingsWhere where = SettingsWhere::everywhere;
    // None: always listed.
    std::function<bool(const SettingsModel&)> visible;
    QString key;
    QString title;
    const LucideIcon* icon = nullptr;
    QString hue;
    QString group;
    std::function<QString(const SettingsModel&)> summary;
    // The views of the section's page, built for `context`.
    std::function<QList<QWidget*>(QWidget* context, SettingsModel& model)> pane;
    // When given, shown instead of the standard section page.
    std::function<QWidget*(QWidget* context, SettingsModel& model)> page;
    // When given, the page is bound: its views follow what they show by themselves,
    // and the page is built again only when this key (its structure) changes.
    std::function<QString(const SettingsModel&)> structure;

    bool shownWith(const SettingsModel& model) const { return !visible || visible(model); }
};

// A function giving sections. Two sources are the same when they have the same
// owner and name, the way a method bound to one object is the same method.
struct SettingsSource {
    const void* owner = nullptr;
    QString name;
    std::function<QList<SettingsSection>()> sections;

    bool sameAs(const SettingsSource& other) const { return owner == other.owner && name == other.name; }
};

class SettingsSources {
public:
    // Registers `source` (once: an earlier registration is dropped first) before
    // the app's sections when `first`, else after them. A non-empty `watch` lists
    // objects whose changed() signal should refresh the settings screens.
    static void add(SettingsSource source, bool first = false, QList<QObject*> watch = {});
    static void remove(const SettingsSource& source);
    // The first sources' sections, `own`, then the after sources' sections, keeping
    // those meant for everywhere or for this platform.
    static QList<SettingsSection> around(const QList<SettingsSection>& own);
    // The watch lists joined in registration order, duplicates kept.
    static QList<QObject*> watched();
};

// The app's own section table; its sections come with the settings screens.
QList<SettingsSection> ownSettingsSections();
// The full settings list: `SettingsSources::around` of the app's own table.
QList<SettingsSection> settingsSections();
// The heading of a group of sections.
QString settingsGroupLabel(const QString& group);

}  // namespace velan
