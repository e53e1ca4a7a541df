/*
 * Builds plain descriptions of settings panes, keeps one shared model of the phone values they
 * show, and gathers the sections from a process-wide registry. Screens borrow the model with
 * take() and return it with give(); the last give() disposes it. While live, it turns outside
 * change events into changed(), and fills its fields by bursts of parallel fetches that run one at
 * a time. Sections are collected on request: leading sources, the app's own, then trailing
 * sources, filtered by device and, for a shown list, by the model. Sources to be watched must be
 * registered before the model starts, as it reads them once.
 */
#include "settings/kit/settings_sections.h"

#include "core/app_state.h"
#include "core/core_log.h"
#include "core/me/me.h"
#include "core/net/net.h"
#include "core/sms.h"
#include "velan/clock.h"
#include "velan/error.h"
#include "velan/log_line.h"

#include <QHash>
#include <QMetaMethod>
#include <QSet>
#include <utility>

namespace velan {

namespace {

// The first and after lists hold the sources placed before and after the app's own sections.
// Watched objects sit in a separate list, which has entries only for sources that named some.
struct SettingsSourceRegistry {
    QList<SettingsSource> first;
    QList<SettingsSource> after;
    // Insertion-ordered, as the watch lists are read in registration order.
    QList<QPair<SettingsSource, QList<QPointer<QObject>>>> watch;
    std::function<QList<SettingsSection>()> own;
};

SettingsSourceRegistry& settingsSourceRegistry()
{
    // Built on first use, so a source registered from another file's static initialiser finds a
    // ready registry whatever the initialisation order.
    static SettingsSourceRegistry registry;
    return registry;
}

// Stops at the first match, which is enough because add() removes an equal source before it
// appends.
void dropSettingsSource(QList<SettingsSource>& list, const SettingsSource& source)
{
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i].sameAs(source)) {
            list.removeAt(i);
            return;
        }
    }
}

// The model that take() hands out again. It does not own the model: the user count decides when
// that is deleted.
QPointer<SettingsModel>& liveSettingsModel()
{
    static QPointer<SettingsModel> live;
    return live;
}

// What the update field holds until the update stream or the first burst writes it.
UpdateState idleUpdateState()
{
    return UpdateState::from({{QStringLiteral("phase"), QStringLiteral("idle")}});
}

}  // namespace

// ---- pane descriptions

QString settingsWhereText(SettingsWhere where)
{
    switch (where) {
    case SettingsWhere::everywhere: return QStringLiteral("SettingsWhere.everywhere");
    case SettingsWhere::phone: return QStringLiteral("SettingsWhere.phone");
    case SettingsWhere::computer: return QStringLiteral("SettingsWhere.computer");
    }
    // Reached only by a value outside the enum, such as one cast from a number.
    return {};
}

// The field named text serves two purposes: the header on a card and the subtitle on a row.
// signature() marks it 'h' for the first and 't' for the second.
PaneItem PaneItem::card(QString title, QList<PaneItem> rows, QString header, QString caption)
{
    PaneItem item;
    item.kind = Kind::card;
    item.title = std::move(title);
    item.rows = std::move(rows);
    item.text = std::move(header);
    item.caption = std::move(caption);
    return item;
}

PaneItem PaneItem::row(const LucideIcon* icon, QString title, QString subtitle, std::function<void()> onTap)
{
    PaneItem item;
    item.kind = Kind::row;
    item.icon = icon;
    item.title = std::move(title);
    item.text = std::move(subtitle);
    item.onTap = std::move(onTap);
    return item;
}

PaneItem PaneItem::toggle(const LucideIcon* icon, QString title, QString subtitle, bool on,
                          std::function<void(bool)> onToggle)
{
    PaneItem item = row(icon, std::move(title), std::move(subtitle));
    // Set even when the switch is off, because having a value is what makes the row a toggle. An
    // off toggle therefore still shows 's' in its signature.
    item.on = on;
    item.onToggle = std::move(onToggle);
    return item;
}

// The found items are stored in rows, which signature() reads only for cards. Two items of this
// kind with equal title and shape have equal signatures, so shape must tell different contents
// apart.
PaneItem PaneItem::views(QString shape, std::function<QList<QWidget*>(QWidget* context)> make,
                         QList<PaneItem> found)
{
    PaneItem item;
    item.kind = Kind::views;
    item.shape = std::move(shape);
    item.make = std::move(make);
    item.rows = std::move(found);
    return item;
}

// Optional parts count by presence, not content: a new subtitle text keeps the signature, while
// gaining or losing a subtitle changes it. A row with only a subtitle and a tap handler ends in
// "t--p----]". A card appends the signatures of its rows in order, so adding, removing or
// reordering differing rows changes the card's too.
QString PaneItem::signature() const
{
    // What cannot change on a built view: its kind, its titles, which parts it has.
    const auto mark = [](bool has, char yes) { return QLatin1Char(has ? yes : '-'); };
    QString out = QString::number(int(kind)) + QLatin1Char('[') + title + QLatin1Char('|') + shape + QLatin1Char('|');
    if (kind == Kind::row) {
        out += QString::number(quintptr(icon), 16);
        out += mark(!text.isEmpty(), 't');
        out += mark(!value.isEmpty(), 'v');
        out += mark(on.has_value(), 's');
        out += mark(bool(onTap), 'p');
        out += mark(stacked, 'k');
        out += mark(bool(make), 'm');
        out += mark(bool(iconView), 'i');
        out += mark(bool(badge), 'b');
    }
    if (kind == Kind::card) {
        out += mark(!text.isEmpty(), 'h');
        out += mark(!caption.isEmpty(), 'c');
        for (const PaneItem& row : rows) out += row.signature();
    }
    return out + QLatin1Char(']');
}

// ---- the model

SettingsModel::SettingsModel(AppState& state, QObject* parent)
    : QObject(parent), update(idleUpdateState()), mmsStatus(MmsStatus::from({})), m_state(&state)
{
    connect(&state, &AppState::changed, this, &SettingsModel::say);
}

SettingsModel::~SettingsModel()
{
    // Needed for a model destroyed without give(): the pointer clears itself only in the QObject
    // destructor, which runs after this body.
    if (liveSettingsModel() == this) liveSettingsModel() = nullptr;
}

// Each call adds a user and must be matched by one give(). The live model is reused only for the
// same AppState; otherwise a new one takes its place as live, and the old one lasts until its own
// users have given it back.
SettingsModel* SettingsModel::take(AppState& state)
{
    QPointer<SettingsModel>& live = liveSettingsModel();
    if (live && !live->m_disposed && live->m_state == &state) {
        ++live->m_users;
        return live;
    }
    // A model serving other preferences stays with its holders.
    auto* model = new SettingsModel(state);
    model->m_users = 1;
    // Set before start(), so that current() already finds this model if anything called during the
    // start asks for it.
    live = model;
    model->start();
    return model;
}

SettingsModel* SettingsModel::current() { return liveSettingsModel(); }

void SettingsModel::give()
{
    // After two calls of take(), the first give() leaves 1 and returns; the second reaches 0 and
    // ends the model.
    if (--m_users > 0) return;
    // A newer model for another state may be live by now, and that one must stay registered.
    if (liveSettingsModel() == this) liveSettingsModel() = nullptr;
    dispose();
    deleteLater();
}

AppState& SettingsModel::state() const { return *m_state; }

// The common target of every change source connected here. Once the model is disposed it stays
// silent, even if a late answer or event still gets through.
void SettingsModel::say()
{
    if (!m_disposed) Q_EMIT changed();
}

void SettingsModel::start()
{
    Sms& sms = Sms::instance();
    // The listeners hold a guarded pointer instead of this, so an event delivered after the
    // model's destruction finds null and does nothing.
    QPointer<SettingsModel> self(this);
    m_updates = sms.updates().listen([self](const UpdateState& state) {
        if (!self || self->m_disposed) return;
        self->update = state;
        self->say();
    });
    m_changes = sms.changes().listen([self](const qint64&) {
        if (self) self->refreshSoon();
    });
    connect(&Net::instance(), &Net::changed, this, &SettingsModel::say);
    connect(&Me::instance(), &Me::changed, this, &SettingsModel::say);
    // The watch lists as they stand now; an object listed twice is heard once.
    const QMetaMethod slot = staticMetaObject.method(staticMetaObject.indexOfSlot("say()"));
    QSet<QObject*> heard;
    for (QObject* object : SettingsSources::watched()) {
        if (heard.contains(object)) continue;
        heard.insert(object);
        m_watched.append(object);
        // The watched objects are plain QObjects here, so their signal is looked up by name at run
        // time. One without a changed() signal is kept in the list but not connected.
        const int signal = object->metaObject()->indexOfSignal("changed()");
        if (signal >= 0) connect(object, object->metaObject()->method(signal), this, slot);
    }
    m_pairing = sms.pairingChanges().listen([self](const Nothing&) {
        if (!self) return;
        // The model comes in as a parameter, not a capture: parameters live in the coroutine's
        // frame, while a capture would die with the temporary lambda at the first suspension. Only
        // the computers are read again, without a whole burst.
        spawn([](QPointer<SettingsModel> model) -> QCoro::Task<> {
            try {
                auto asked = Sms::instance().computers();
                QList<Computer> computers = co_await std::move(asked);
                if (!model || model->m_disposed) co_return;
                model->computers = std::move(computers);
                model->say();
            } catch (...) {
                logLine(lcPhone(), QtDebugMsg,
                        QStringLiteral("the paired computers could not be read: ") + errorText(std::current_exception()));
            }
        }(self));
    });
    m_soon = new Timer(this);
    m_soon->setSingleShot(true);
    connect(m_soon, &Timer::timeout, this, [this]() { refresh(); });
    refresh();
}

void SettingsModel::refreshSoon()
{
    // The timer is created near the end of start(), after the listeners, so a change arriving
    // earlier finds it null. Changes close together share the single-shot timer and lead to one
    // refresh.
    if (m_disposed || !m_soon) return;
    m_soon->start(kRefreshAfterMs);
}

Future<void> SettingsModel::refresh()
{
    if (m_disposed) {
        // A disposed model fetches nothing, so the caller gets a future that is already complete
        // instead of waiting forever.
        Completer<void> done;
        done.complete();
        return done.future();
    }
    if (m_inFlight) {
        // One waits behind the running one; asking again joins it.
        if (!m_queued) m_queued = Completer<void>();
        return m_queued->future();
    }
    return startBurst();
}

namespace settings_model_parts {

// One guarded fetch: its field is written when its own answer comes, a failure leaves it.
template <typename T>
QCoro::Task<> fetchInto(QPointer<SettingsModel> model, const char* what, QCoro::Task<T> asked,
                        std::function<void(SettingsModel&, T)> store, std::function<void()> ended)
{
    try {
        T value = co_await std::move(asked);
        if (model && !model->isDisposed()) store(*model, std::move(value));
    } catch (...) {
        logLine(lcPhone(), QtDebugMsg,
                QString::fromLatin1(what) + QStringLiteral(" kept its last value: ") +
                    errorText(std::current_exception()));
    }
    // Placed after the try block so that it runs on success and failure alike; a missed call would
    // leave the burst's count above zero and its future pending.
    ended();
}

}  // namespace settings_model_parts

Future<void> SettingsModel::startBurst()
{
    using settings_model_parts::fetchInto;
    m_inFlight = true;
    m_running = Completer<void>();
    // Taken before the fetches start, because burstEnded() resets m_running and could run before
    // this function returns if the answers come at once.
    Future<void> burst = m_running->future();
    const QPointer<SettingsModel> self(this);
    // Each fetch ends by counting down, whether or not the model is still there.
    const auto counter = std::make_shared<int>(14);
    // This copy lets the last fetch release those waiting on the burst even when the model has
    // been deleted.
    Completer<void> running = *m_running;
    std::function<void()> ended = [self, counter, running]() mutable {
        if (--*counter > 0) return;
        if (self) {
            self->burstEnded();
        } else if (!running.isCompleted()) {
            running.complete();
        }
    };
    Sms& sms = Sms::instance();
    // All fourteen are asked for before any answer is awaited.
    spawn(fetchInto<SmsStatus>(self, "status", sms.status(), [](SettingsModel& m, SmsStatus v) { m.status = v; }, ended));
    spawn(fetchInto<std::optional<QString>>(self, "ownNumber", sms.ownNumber(),
                    [](SettingsModel& m, std::optional<QString> v) { m.ownNumber = v; }, ended));
    spawn(fetchInto<UpdateState>(self, "update", sms.update(), [](SettingsModel& m, UpdateState v) { m.update = v; }, ended));
    spawn(fetchInto<QList<E2eState>>(self, "e2eList", sms.e2eList(), [](SettingsModel& m, QList<E2eState> v) { m.e2eList = v; },
                    ended));
    spawn(fetchInto<std::optional<QString>>(self, "e2eMine", sms.e2eMine(), [](SettingsModel& m, std::optional<QString> v) { m.e2eMine = v; },
                    ended));
    spawn(fetchInto<QList<Person>>(self, "blocked", sms.blockedNumbers(), [](SettingsModel& m, QList<Person> v) { m.blocked = v; },
                    ended));
    spawn(fetchInto<bool>(self, "keyboardHere", sms.keyboardHere(), [](SettingsModel& m, bool v) { m.keyboardHere = v; },
                    ended));
    spawn(fetchInto<Arriving>(self, "arriving", sms.arriving(), [](SettingsModel& m, Arriving v) { m.arriving = v; }, ended));
    spawn(fetchInto<QList<Computer>>(self, "computers", sms.computers(), [](SettingsModel& m, QList<Computer> v) { m.computers = v; },
                    ended));
    spawn(fetchInto<bool>(self, "unrestrictedBattery", sms.unrestrictedBattery(),
                    [](SettingsModel& m, bool v) { m.unrestrictedBattery = v; }, ended));
    spawn(fetchInto<QStringList>(self, "phoneAddresses", sms.phoneAddresses(),
                    [](SettingsModel& m, QStringList v) { m.phoneAddresses = v; }, ended));
    spawn(fetchInto<MmsStatus>(self, "mmsStatus", sms.mmsStatus(), [](SettingsModel& m, MmsStatus v) { m.mmsStatus = v; },
                    ended));
    spawn(fetchInto<DevLog>(self, "devLogRead", sms.devLogRead(),
                    [](SettingsModel& m, DevLog v) {
                        m.logLines = v.lines;
                        m.logReport = v.report;
                    },
                    ended));
    spawn(fetchInto<qint64>(self, "archivedCount", sms.archivedCount(),
                    [](SettingsModel& m, qint64 v) { m.archivedCount = v; }, ended));
    return burst;
}

void SettingsModel::burstEnded()
{
    m_inFlight = false;
    // Moved out before listeners are told, so that a refresh they start can set up its own
    // completer. The reset is needed because a moved-from optional still counts as holding a
    // value.
    std::optional<Completer<void>> done = std::move(m_running);
    m_running.reset();
    say();
    if (done) done->complete();
    if (m_queued && !m_disposed) {
        Completer<void> next = std::move(*m_queued);
        // m_queued is emptied before the next burst starts, so calls made during that burst queue
        // for a fresh one instead of joining this one.
        m_queued.reset();
        // Who waited on the queued one waits for the burst that now runs.
        Future<void> running = startBurst();
        running.onReady([next]() mutable { next.complete(); });
    } else if (m_queued) {
        m_queued->complete();
        m_queued.reset();
    }
}

// Can be called repeatedly; only the first call acts. A burst still running is not cancelled: its
// answers are dropped, but it counts down and completes its future.
void SettingsModel::dispose()
{
    if (m_disposed) return;
    m_disposed = true;
    if (m_state) disconnect(m_state, nullptr, this, nullptr);
    disconnect(&Net::instance(), nullptr, this, nullptr);
    disconnect(&Me::instance(), nullptr, this, nullptr);
    for (const QPointer<QObject>& object : std::as_const(m_watched)) {
        if (object) disconnect(object, nullptr, this, nullptr);
    }
    m_watched.clear();
    m_updates.cancel();
    m_changes.cancel();
    m_pairing.cancel();
    if (m_soon) m_soon->stop();
    // The queued burst will not run any more, so its waiters are released here.
    if (m_queued) {
        m_queued->complete();
        m_queued.reset();
    }
}

// ---- the sources

SettingsSources::Token SettingsSources::add(SettingsSource source, bool first, QList<QObject*> watch)
{
    remove(source);
    SettingsSourceRegistry& registry = settingsSourceRegistry();
    // Copied out first, because source is moved from when it has objects to watch.
    const Token token{source.owner, source.name};
    (first ? registry.first : registry.after).append(source);
    if (watch.isEmpty()) return token;
    QList<QPointer<QObject>> kept;
    for (QObject* object : std::as_const(watch)) kept.append(object);
    registry.watch.append({std::move(source), std::move(kept)});
    return token;
}

// The temporary source carries no sections; owner and name are all the token has to match with.
void SettingsSources::remove(const Token& token) { remove(SettingsSource{token.owner, token.name, {}}); }

void SettingsSources::remove(const SettingsSource& source)
{
    SettingsSourceRegistry& registry = settingsSourceRegistry();
    dropSettingsSource(registry.first, source);
    dropSettingsSource(registry.after, source);
    for (qsizetype i = 0; i < registry.watch.size(); ++i) {
        if (registry.watch[i].first.sameAs(source)) {
            registry.watch.removeAt(i);
            break;
        }
    }
}

// The device filter runs last and covers the given sections as well as those of the sources. On a
// computer, sections marked phone fall out and those marked everywhere stay, in unchanged order.
QList<SettingsSection> SettingsSources::around(const QList<SettingsSection>& own)
{
    const SettingsWhere here = Sms::onPhone() ? SettingsWhere::phone : SettingsWhere::computer;
    // Copies: a source must not change the registry, but a copy keeps a walk safe if one does.
    const QList<SettingsSource> first = settingsSourceRegistry().first;
    const QList<SettingsSource> after = settingsSourceRegistry().after;
    QList<SettingsSection> all;
    for (const SettingsSource& source : first) {
        if (source.sections) all += source.sections();
    }
    all += own;
    for (const SettingsSource& source : after) {
        if (source.sections) all += source.sections();
    }
    QList<SettingsSection> kept;
    for (const SettingsSection& section : std::as_const(all)) {
        if (section.where == SettingsWhere::everywhere || section.where == here) kept.append(section);
    }
    return kept;
}

// Objects destroyed since registration are skipped. One listed by two sources appears twice here,
// and start() removes the repeat.
QList<QObject*> SettingsSources::watched()
{
    QList<QObject*> out;
    for (const auto& entry : std::as_const(settingsSourceRegistry().watch)) {
        for (const QPointer<QObject>& object : entry.second) {
            if (object) out.append(object);
        }
    }
    return out;
}

void SettingsSources::setOwn(std::function<QList<SettingsSection>()> own)
{
    settingsSourceRegistry().own = std::move(own);
}

// Empty until setOwn() has supplied a function, so the sources' sections can still be listed
// without it.
QList<SettingsSection> ownSettingsSections()
{
    const auto& own = settingsSourceRegistry().own;
    return own ? own() : QList<SettingsSection>();
}

QList<SettingsSection> settingsSections()
{
    return SettingsSources::around(ownSettingsSections());
}

// Asks each section again on every call, so the result fits the model only as it is now and must
// be fetched anew after changed().
QList<SettingsSection> shownSettingsSections(const SettingsModel& model)
{
    QList<SettingsSection> shown;
    for (const SettingsSection& section : settingsSections()) {
        if (section.shownWith(model)) shown.append(section);
    }
    return shown;
}

QString settingsGroupLabel(const QString& group)
{
    static const QHash<QString, QString> labels = {
        {QStringLiteral("computer"), QStringLiteral("Phone")},
        {QStringLiteral("me"), QStringLiteral("You")},
        {QStringLiteral("look"), QStringLiteral("Look")},
        {QStringLiteral("messages"), QStringLiteral("Conversations")},
        {QStringLiteral("plugins"), QStringLiteral("Extras")},
        {QStringLiteral("privacy"), QStringLiteral("Privacy")},
        {QStringLiteral("phone"), QStringLiteral("This phone")},
    };
    // Kept out of the table because its label depends on the device. A group missing from the
    // table is shown under its own key, so "foo" gives "foo".
    if (group == QLatin1String("app")) return Sms::onPhone() ? QStringLiteral("App") : QStringLiteral("This computer");
    return labels.value(group, group);
}

}  // namespace velan
