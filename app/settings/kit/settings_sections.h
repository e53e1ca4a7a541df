#pragma once
// The entries of the settings list, the registry through which the desktop
// shell puts its own sections before and after the app's, and the one shared
// model of the phone's values the settings pages show. Sources are asked
// afresh every time the list is assembled; sections meant for the other
// platform are dropped then.
//
// A pane is a plain description (cards, rows, views made when shown): building
// one makes no widget and starts nothing, so the search reads the same lists
// the page renders.
//
//     section.pane = [](QWidget*, SettingsModel& model) {
//         return SettingsPane{PaneItem::card(QStringLiteral("Writing"),
//             {PaneItem::toggle(&icons::keyboard, QStringLiteral("Enter sends"), {}, model.state().enterSends(),
//                               [&state = model.state()](bool on) { state.setFlag("enter_sends", on); })})};
//     };

#include "core/model.h"
#include "velan/broadcast.h"
#include "velan/future.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;

namespace velan {

class AppState;
class Timer;
struct LucideIcon;
enum class SettingRowLayout;

enum class SettingsWhere { everywhere, phone, computer };

// "SettingsWhere.everywhere" and so on.
QString settingsWhereText(SettingsWhere where);

// One element of a pane: a card of rows, a row, or views made only when shown.
struct PaneItem {
    enum class Kind { card, row, views };

    Kind kind = Kind::views;
    // A card's title (empty: none) or a row's title.
    QString title;
    // A row's subtitle; a card's header text above it.
    QString text;
    // A card's text below it.
    QString caption;
    // A card's rows; what a views item's views show, for the search.
    QList<PaneItem> rows;

    // A row's parts.
    const LucideIcon* icon = nullptr;
    // A row's icon drawn otherwise than from the line icons, in place of `icon`.
    std::function<QWidget*()> iconView;
    // A small view after a row's title.
    std::function<QWidget*()> badge;
    QString value;
    QString note;
    bool disabled = false;
    bool stacked = false;
    std::function<void()> onTap;
    // A switch at the row's end, and what turning it does.
    std::optional<bool> on;
    std::function<void(bool)> onToggle;
    // A row's control (made when shown; a second view stands under its subtitle) or the views of a
    // views item.
    std::function<QList<QWidget*>(QWidget* context)> make;
    // Names the structure of what `make` builds: a page keeps those views while
    // it stays the same, and replaces them when it changes.
    QString shape;

    static PaneItem card(QString title, QList<PaneItem> rows, QString header = {}, QString caption = {});
    static PaneItem row(const LucideIcon* icon, QString title, QString subtitle = {},
                        std::function<void()> onTap = {});
    static PaneItem toggle(const LucideIcon* icon, QString title, QString subtitle, bool on,
                           std::function<void(bool)> onToggle);
    // `found`: cards and rows saying what the views show, read by the search only.
    static PaneItem views(QString shape, std::function<QList<QWidget*>(QWidget* context)> make,
                          QList<PaneItem> found = {});
    // What identifies its structure: the same signature can be updated in place.
    QString signature() const;
};
using SettingsPane = QList<PaneItem>;

// The shared model of the values the settings pages show but do not own.
// Screens take it when they appear and give it back when they go; the last to
// give it back ends it. Made with the constructor alone it fetches nothing and
// only tells of preference changes: that is how the shell's menu judges which
// sections are shown.
class SettingsModel : public QObject {
    Q_OBJECT
public:
    // Change events come in bursts (every message is one): a refresh waits this
    // long after the last, and at most one runs while one more waits.
    static constexpr qint64 kRefreshAfterMs = 300;

    explicit SettingsModel(AppState& state, QObject* parent = nullptr);
    ~SettingsModel() override;

    // The live model when it serves `state`, one more holder counted; else a new one, started.
    static SettingsModel* take(AppState& state);
    // One holder fewer; the last ends it.
    void give();
    // The model `take` hands out now, or null.
    static SettingsModel* current();
    int users() const { return m_users; }

    AppState& state() const;
    bool isDisposed() const { return m_disposed; }
    // Ends it: no listener hears from it again.
    void dispose();

    // Fetches every value anew; one at a time, with at most one more waiting behind it.
    // Ends when the refresh that covers this ask has ended.
    Future<void> refresh();
    // A refresh after the quiet time, however many times this is called meanwhile.
    void refreshSoon();
    bool refreshing() const { return m_inFlight; }

    // Fetched values: each replaced only by its own successful fetch.
    std::optional<SmsStatus> status;
    std::optional<QString> ownNumber;
    UpdateState update;  // the idle state until fetched
    QList<E2eState> e2eList;
    std::optional<QString> e2eMine;
    QList<Person> blocked;
    qint64 archivedCount = 0;
    bool keyboardHere = false;
    Arriving arriving;
    QList<Computer> computers;
    bool unrestrictedBattery = false;
    QStringList phoneAddresses;
    MmsStatus mmsStatus;  // SIM present, nothing waiting, until fetched
    QStringList logLines;
    QString logReport;

Q_SIGNALS:
    void changed();

private Q_SLOTS:
    void say();

private:
    void start();
    // The burst's future, taken before any fetch runs: every fetch may end at once.
    Future<void> startBurst();
    void burstEnded();

    QPointer<AppState> m_state;
    bool m_disposed = false;
    int m_users = 0;
    Subscription m_updates;
    Subscription m_changes;
    Subscription m_pairing;
    QList<QPointer<QObject>> m_watched;
    Timer* m_soon = nullptr;
    bool m_inFlight = false;
    std::optional<Completer<void>> m_running;
    std::optional<Completer<void>> m_queued;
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
    // What the section's page shows; the search reads it too. Makes no widget.
    std::function<SettingsPane(QWidget* context, SettingsModel& model)> pane;
    // When given, shown instead of the standard section page; its rows are not searched.
    std::function<QWidget*(QWidget* context, SettingsModel& model)> page;

    bool shownWith(const SettingsModel& model) const { return !visible || visible(model); }
    QString summaryFor(const SettingsModel& model) const { return summary ? summary(model) : QString(); }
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
    // What `add` hands back; `remove` with it takes that registration away.
    struct Token {
        const void* owner = nullptr;
        QString name;
    };

    // Registers `source` (once: an earlier registration is dropped first) before
    // the app's sections when `first`, else after them. A non-empty `watch` lists
    // objects whose changed() signal should refresh the settings screens.
    static Token add(SettingsSource source, bool first = false, QList<QObject*> watch = {});
    static void remove(const Token& token);
    static void remove(const SettingsSource& source);
    // The first sources' sections, `own`, then the after sources' sections, keeping
    // those meant for everywhere or for this platform.
    static QList<SettingsSection> around(const QList<SettingsSection>& own);
    // The watch lists joined in registration order, duplicates kept.
    static QList<QObject*> watched();

    // The app's own table, set once by the area that builds it.
    static void setOwn(std::function<QList<SettingsSection>()> own);
};

// The app's own section table, new on every call.
QList<SettingsSection> ownSettingsSections();
// The full settings list: `SettingsSources::around` of the app's own table.
QList<SettingsSection> settingsSections();
// The shown sections for a model, in list order.
QList<SettingsSection> shownSettingsSections(const SettingsModel& model);
// The heading of a group of sections.
QString settingsGroupLabel(const QString& group);

}  // namespace velan
