/*
 * Builds the settings sections that belong to the computer: the paired phone, what is kept here,
 * updates and the about page. Each section carries lambdas for its summary and its page, and those
 * that need this object hold it through a guarded pointer. Pages that change are not rebuilt for
 * it: a `follow` lambda rewrites their rows when the link, the updater or this object signals. The
 * count of what is kept goes from a queued scan of the cache into a stored figure, and a new
 * figure is announced by `changed`. Unpairing and clearing run as coroutines, started from a
 * confirmation sheet.
 */
#include "desktop/ui/desk_settings.h"

#include "components/input.h"
#include "components/pill_progress.h"
#include "core/app_state.h"
#include "desktop/link/link_calls.h"
#include "desktop/link/link_log.h"
#include "desktop/link/phone_link.h"
#include "desktop/ui/pair_wizard.h"
#include "desktop/ui/update_line.h"
#include "settings/about_licences.h"
#include "settings/kit/settings_rows.h"
#include "settings/pairing_controls.h"
#include "shell/art/app_icon.h"
#include "shell/art/icons.h"
#include "shell/ui/common/choice_sheet.h"
#include "shell/ui/common/dates.h"
#include "shell/ui/common/toast.h"
#include "shell/ui/update_banner/update_banner.h"
#include "tokens/names.h"
#include "tokens/view/exact_lines.h"
#include "velan/clock.h"
#include "velan/error.h"
#include "velan/future.h"

#include <QVBoxLayout>

namespace velan {

namespace {

const QString kDeskProductLine = QStringLiteral("Velan Zududaviv for Linux");
const QString kDeskAddressExample = QStringLiteral("192.168.1.20:47811");
// The address field reads the preference under this key and saveAddress writes it, so another word
// here would leave an address already saved unread.
const QString kDeskPeerKey = QStringLiteral("peer");

// Texts both a page and what the search reads of it say.
const QString kDeskNotKept = QStringLiteral("Only until Velan Zududaviv closes");
const QString kDeskPairedWith = QStringLiteral("Paired with");
const QString kDeskNotFound = QStringLiteral("If the phone isn't found");
const QString kDeskUnpair = QStringLiteral("Unpair this phone");
const QString kDeskUnpairText =
    QStringLiteral("This computer stops showing the phone's texts, and the key is deleted from both.");
const QString kDeskHeld = QStringLiteral("Conversations and messages");
const QString kDeskKeptCount = QStringLiteral("Conversations kept");
const QString kDeskSpace = QStringLiteral("Space used");
const QString kDeskClear = QStringLiteral("Clear what is kept");
const QString kDeskThisVersion = QStringLiteral("This version");
const QString kDeskRestart = QStringLiteral("Restart to update");
const QString kDeskLookForUpdate = QStringLiteral("Look for an update");
const QString kDeskVersion = QStringLiteral("Version");
const QString kDeskSendsAndReceives = QStringLiteral("Your phone sends and receives");
const QString kDeskSendsText = QStringLiteral(
    "This computer shows what your phone has and sends through it, sealed between the two. A relay, where one is "
    "used, only ever carries sealed data.");
const QString kDeskWhatIsKept = QStringLiteral("What this computer keeps");
const QString kDeskWhatIsKeptText = QStringLiteral(
    "The pairing and the conversations you have read, sealed with the pairing's key so nothing else on it can read "
    "them, and your choices here, in a file only your account can open. Settings › Kept on this computer clears the "
    "conversations.");

// An entry for what the search reads of a page, not a row the page draws. The pages make their own
// rows with deskRow, so a text that both show has to stay the same in both places.
PaneItem deskFound(const QString& title, const QString& subtitle = {})
{
    return PaneItem::row(nullptr, title, subtitle);
}

QWidget* deskRowIcon(const LucideIcon& icon)
{
    return new AppIcon(icon, verrin::token::iconLg, 2, true);
}

QWidget* deskText(const QString& text)
{
    return new verrin::TextView(text, {});
}

// The subtitle is made only for text that isn't empty, and as a verrin::TextView: phonePage casts
// it back to that type to rewrite the line later, so another widget here would leave that line
// standing still.
SettingRow* deskRow(const LucideIcon& icon, const QString& title, const QString& subtitle = {},
                    const QString& value = {})
{
    SettingRow::Options row;
    row.icon = deskRowIcon(icon);
    row.title = title;
    if (!subtitle.isEmpty()) row.subtitle = deskText(subtitle);
    row.value = value;
    return new SettingRow(std::move(row));
}

// The phone page's address field: the preference "peer", saved when the field
// loses focus or is submitted.
class DeskAddressField : public QWidget {
public:
    // Opens with the stored address, or empty when there is none. Blur and submit both save; the
    // blur that follows a good submit finds the same text stored and does nothing more.
    DeskAddressField(DeskSettings* settings, AppState& state, QWidget* parent = nullptr)
        : QWidget(parent), m_settings(settings), m_state(&state),
          m_controller(new verrin::VerrinTextController(state.choice(kDeskPeerKey, QString()), this))
    {
        verrin::VerrinInputOptions options;
        options.size = verrin::VerrinFieldSize::md;
        options.type = verrin::VerrinInputType::text;
        options.controller = m_controller;
        options.placeholder = kDeskAddressExample;
        options.capitalization = verrin::TextCapitalization::none;
        options.autocorrect = false;
        options.onBlur = [this]() { save(); };
        options.onSubmitted = [this](const QString&) { save(); };
        options.semanticLabel = QStringLiteral("The phone's address and port");
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new verrin::VerrinInput(std::move(options), this));
    }

    // Focus leaves the field as the page goes: that is no edit to save.
    ~DeskAddressField() override { m_gone = true; }

private:
    void save()
    {
        if (m_gone || !m_settings || !m_state) return;
        m_settings->saveAddress(this, *m_state, m_controller->text());
    }

    // The field owns neither the settings nor the state, and a save comes from a later event, so
    // both are guarded and tested at that time.
    QPointer<DeskSettings> m_settings;
    QPointer<AppState> m_state;
    verrin::VerrinTextController* m_controller;
    bool m_gone = false;
};

// The session stops before anything is forgotten, so nothing the phone still
// sends lands in what was just cleared; the cache is cleared before the
// unpairing ends, so a new pairing cannot come in between.
// A failure of what the user pressed is shown where it was pressed, and logged.
void deskPressFailed(const QPointer<QWidget>& context, const char* what)
{
    // Has to run inside a catch block, as both callers do: elsewhere there is no current exception
    // to read the text from.
    const QString why = errorText(std::current_exception());
    qCWarning(lcLink).noquote() << what << why;
    // The wait may have outlasted the page, so the toast needs a context that still exists and is
    // on screen; the log line above is written either way.
    if (context && context->isVisible()) toast(context, why, verrin::VerrinToastTone::danger);
}

// The guards are taken by value because the coroutine's frame outlives the press that started it,
// and a reference could dangle after the wait.
QCoro::Task<> deskUnpair(QPointer<PhoneLink> link, QPointer<LinkCalls> calls, QPointer<QWidget> context)
{
    if (!link) co_return;
    // Its first step, taken before it returns, drops the session and the pairing.
    const Future<void> unpairing = share(link->unpair());
    // Comes after unpair has been called and before it is awaited: the session is already dropped,
    // and the cache is told to forget even if the rest of the unpairing fails.
    if (calls) calls->forget();
    try {
        co_await unpairing;
    } catch (...) {
        deskPressFailed(context, "Unpairing failed:");
    }
}

QCoro::Task<> deskClearKept(QPointer<DeskSettings> settings, QPointer<QWidget> context)
{
    if (!settings || !settings->calls()) co_return;
    try {
        auto clearing = settings->calls()->clearKept();
        co_await std::move(clearing);
    } catch (...) {
        deskPressFailed(context, "Clearing what is kept failed:");
        // Leaves before the recount and the toast, so a failure is never followed by "Cleared".
        co_return;
    }
    // The settings may have gone during the wait, so the guard is tested again. `true` passes over
    // the interval between counts; without it a count made just before the clearing could leave
    // the old figures standing.
    if (settings) settings->countKept(true);
    if (context && context->isVisible()) toast(context, QStringLiteral("Cleared"));
}

}  // namespace

// ---- texts

QString deskPhoneSummary(const PhoneLink& link)
{
    if (!link.paired()) return QStringLiteral("Not paired");
    QString state;
    // A phone that has forgotten the pairing is named first, whatever `via` says. No route, or a
    // word other than the two known ones, reads as "not connected".
    const std::optional<QString> via = link.via();
    if (link.phoneForgot())
        state = QStringLiteral("no longer paired");
    else if (via == QLatin1String("local"))
        state = QStringLiteral("local network");
    else if (via == QLatin1String("relay"))
        state = QStringLiteral("through the relay");
    else
        state = QStringLiteral("not connected");
    return link.paired()->name + QStringLiteral(" · ") + state;
}

QString deskConversationsText(qint64 count)
{
    // Only exactly one takes the singular: 0 gives "0 conversations" and 1 gives "1 conversation".
    return QString::number(count) + (count == 1 ? QStringLiteral(" conversation") : QStringLiteral(" conversations"));
}

QString deskSizeText(qint64 bytes)
{
    constexpr qint64 kilo = 1024;
    constexpr qint64 mega = 1024 * 1024;
    // Rounded up to whole kilobytes, so that a single byte shows as "1 KB" and not as "0 KB"; 1025
    // bytes give (1025 + 1023) / 1024 = 2.
    if (bytes < mega) return QString::number((bytes + kilo - 1) / kilo) + QStringLiteral(" KB");
    // From a full megabyte on, one decimal: 1572864 bytes give "1.5 MB".
    return QString::number(double(bytes) / double(mega), 'f', 1) + QStringLiteral(" MB");
}

QString deskKeptSummary(const std::optional<DeskCache::Size>& kept)
{
    // Not counted yet and counted as empty read the same here; the kept page tells them apart,
    // with a blank value for the first and "None" for the second.
    if (!kept || kept->bytes == 0) return QStringLiteral("Nothing yet");
    return deskConversationsText(kept->conversations) + QStringLiteral(" · ") + deskSizeText(kept->bytes);
}

QString deskWaitingText(int waiting)
{
    // The separator is part of the answer, so phoneLine can append it without a test: 2 gives " ·
    // 2 texts waiting", and 0 adds nothing at all.
    if (waiting < 1) return {};
    return QStringLiteral(" · ") + QString::number(waiting) +
           (waiting == 1 ? QStringLiteral(" text waiting") : QStringLiteral(" texts waiting"));
}

QString deskUpdatesSummary(MacUpdatePhase phase, const QString& version, bool checked)
{
    // `checked` matters only while idle, and `version` only while downloading, ready or manual;
    // the other phases ignore both.
    switch (phase) {
    case MacUpdatePhase::idle:
        return checked ? QStringLiteral("Up to date") : QStringLiteral("Not looked for yet");
    case MacUpdatePhase::checking:
        return QStringLiteral("Looking…");
    case MacUpdatePhase::downloading:
        return QStringLiteral("Getting ") + version;
    case MacUpdatePhase::ready:
        return version + QStringLiteral(" is ready");
    case MacUpdatePhase::restarting:
        return QStringLiteral("Restarting…");
    case MacUpdatePhase::manual:
        return version + QStringLiteral(" is out");
    case MacUpdatePhase::failed:
        return QStringLiteral("Couldn't update");
    }
    // A phase the switch doesn't list gives an empty text.
    return {};
}

QString deskUpdatesSummary(const MacUpdates& updates)
{
    // The version stays empty when no update is available, so the phase alone decides whether it
    // is shown.
    const QString version = updates.available() ? updates.available()->version : QString();
    return deskUpdatesSummary(updates.phase(), version, updates.checkedAt().has_value());
}

// ---- the object

DeskSettings::DeskSettings(LinkCalls* calls, QList<Peer> peers, PhoneLink* link, MacUpdates* updates, QObject* parent)
    : QObject(parent), m_calls(calls), m_peers(std::move(peers)), m_link(link), m_updates(updates)
{
    // The phone page counts the texts waiting to go.
    if (m_calls) {
        // Passed on as this object's own signal, so a listener to `changed` hears of the waiting
        // texts and of new counts alike.
        connect(m_calls, &LinkCalls::waitingChanged, this, [this]() {
            if (!m_disposed) Q_EMIT changed();
        });
    }
}

DeskSettings::~DeskSettings() = default;

QList<QObject*> DeskSettings::watch() const
{
    // The cast drops const only because the list holds plain QObject pointers; nothing is changed
    // here.
    QList<QObject*> out{const_cast<DeskSettings*>(this), m_link.data()};
    if (m_updates) out.append(m_updates.data());
    return out;
}

bool DeskSettings::updatesShown() const
{
    // Besides hiding the section, this is what updatesPage relies on before it uses the updater,
    // so both conditions have to stay.
    return m_updates && m_updates->installed().has_value();
}

// Asks for a fresh count without waiting for it; the result arrives later through `counted`. The
// kept summary calls this each time it is read, so calls inside the interval are dropped, not put
// off. With an interval of 3000 ms, a count at 10000 turns away a call at 12000 and lets one at
// 13000 through.
void DeskSettings::countKept(bool now)
{
    if (m_disposed || !m_calls) return;
    const qint64 at = Clock::current().elapsedMs();
    if (!now && m_countedAt && at - *m_countedAt < kCountEveryMs) return;
    // Noted when the scan is asked for, not when it ends, so calls that come while it runs are
    // held off as well.
    m_countedAt = at;
    // The scan runs from the event loop, so a summary being drawn is not held up by it.
    QMetaObject::invokeMethod(
        this,
        [this]() {
            // Tested again, because dispose may have been called, or the calls may have gone,
            // between the queuing and this turn of the event loop.
            if (m_disposed || !m_calls) return;
            QPointer<DeskSettings> self(this);
            auto scanning = m_calls->cache().size();
            // The guard and the scan go in as parameters, which are moved into the coroutine's
            // frame. Captures would stay in this temporary lambda, which is destroyed at the end
            // of the statement while the scan may still be running.
            spawn([](QPointer<DeskSettings> owner, QCoro::Task<DeskCache::Size> scan) -> QCoro::Task<> {
                const DeskCache::Size size = co_await std::move(scan);
                // The settings can be gone by the time the scan is done; its result is then
                // dropped.
                if (owner) owner->counted(size);
            }(self, std::move(scanning)));
        },
        Qt::QueuedConnection);
}

void DeskSettings::counted(const DeskCache::Size& size)
{
    if (m_disposed) return;
    // The same figures are not announced again: the kept summary asks for a count when it is read,
    // so a needless signal would have its listeners read it and count once more.
    if (m_kept && m_kept->bytes == size.bytes && m_kept->conversations == size.conversations) return;
    m_kept = size;
    Q_EMIT changed();
}

void DeskSettings::dispose()
{
    // Set before the listeners are dropped. From here on no scan starts, one still running has its
    // result ignored, and waiting texts are no longer passed on.
    m_disposed = true;
    disconnect(this, &DeskSettings::changed, nullptr, nullptr);
}

// Checks the typed address, stores it and has the link try it. Text that doesn't parse is neither
// stored nor passed on, so the former address stays in use.
void DeskSettings::saveAddress(QWidget* context, AppState& state, const QString& typed)
{
    const QString text = typed.trimmed();
    // Compared after trimming, so a space added at the end is no edit: leaving the field untouched
    // shows no toast and starts no search.
    if (text == state.choice(kDeskPeerKey, QString())) return;
    // An empty field is a valid answer and means no address of one's own; only text that is there
    // and doesn't parse is turned down below.
    const std::optional<Peer> peer = text.isEmpty() ? std::nullopt : Peer::parse(text);
    if (!text.isEmpty() && !peer) {
        toast(context, QStringLiteral("That isn't an address and a port, like ") + kDeskAddressExample,
              verrin::VerrinToastTone::danger);
        return;
    }
    state.set(kDeskPeerKey, text);
    if (m_link) {
        // Starts from the fixed peers each time, so an address typed earlier doesn't pile up: with
        // A fixed and B saved before, typing C gives A and C.
        QList<Peer> candidates = m_peers;
        if (peer) candidates.append(*peer);
        m_link->setStaticPeers(std::move(candidates));
        // After the peers are set, so that this search already knows the new address.
        spawn(m_link->look());
    }
    toast(context, text.isEmpty() ? QStringLiteral("The phone is looked for by itself")
                                  : QStringLiteral("Saved. Trying it now."));
}

// ---- sections

namespace {

// One of this program's own sections: shown on the computer only.
SettingsSection deskSection(const QString& key, const QString& title, const LucideIcon& icon, const QString& hue,
                            const QString& group)
{
    SettingsSection section;
    section.where = SettingsWhere::computer;
    section.key = key;
    section.title = title;
    // Only the address is kept, so the icon has to outlive the section. The callers pass the
    // lasting ones from `icons`; a temporary would leave the pointer dangling.
    section.icon = &icon;
    section.hue = hue;
    section.group = group;
    return section;
}

}  // namespace

QList<SettingsSection> DeskSettings::first()
{
    // Captured in place of `this`, since the section is handed out and its lambdas may be called
    // once these settings are gone.
    const QPointer<DeskSettings> self(this);
    SettingsSection phone = deskSection(QStringLiteral("phone"), QStringLiteral("Your phone"), icons::smartphone,
                                        QStringLiteral("blue"), QStringLiteral("computer"));
    phone.summary = [self](const SettingsModel&) {
        return self && self->m_link ? deskPhoneSummary(*self->m_link) : QString();
    };
    // The page follows the link itself, its mode and relay too; only another pairing builds it again.
    phone.pane = [self](QWidget*, SettingsModel& model) {
        // Made of what calls for a new page: a phone called "Desk phone" gives "Desk phone", and
        // "Desk phone|not kept" once the pairing can't be kept, because that adds a row. Mode,
        // relay and connection are left out, as the page rewrites those in place.
        QString shape;
        if (self && self->m_link && self->m_link->paired())
            shape = self->m_link->paired()->name + (self->m_link->notKept() ? QStringLiteral("|not kept") : QString());
        const QPointer<SettingsModel> held(&model);
        // Stays empty while no phone is paired, as phonePage gives no widgets then: the search
        // finds nothing that the page wouldn't show.
        QList<PaneItem> found;
        if (self && self->m_link && self->m_link->paired()) {
            QList<PaneItem> paired{deskFound(self->m_link->paired()->name)};
            if (const auto& why = self->m_link->notKept()) paired.append(deskFound(kDeskNotKept, *why));
            found = {PaneItem::card(kDeskPairedWith, paired), PaneItem::card(kDeskNotFound, {}),
                     PaneItem::card({}, {deskFound(kDeskUnpair, kDeskUnpairText)})};
        }
        return SettingsPane{PaneItem::views(
            shape,
            [self, held](QWidget* context) {
                return self && held ? self->phonePage(context, *held) : QList<QWidget*>();
            },
            found)};
    };
    return {phone};
}

QList<SettingsSection> DeskSettings::after()
{
    const QPointer<DeskSettings> self(this);
    SettingsSection kept = deskSection(QStringLiteral("kept"), QStringLiteral("Kept on this computer"),
                                       icons::hardDrive, QStringLiteral("slate"), QStringLiteral("app"));
    kept.summary = [self](const SettingsModel&) {
        if (!self) return QString();
        // Reading the summary also asks for a fresh count. It returns at once, so the text below
        // shows the last figure known, and `changed` tells of a newer one.
        self->countKept();
        return deskKeptSummary(self->m_kept);
    };
    // Built once: its rows follow the count.
    kept.pane = [self](QWidget*, SettingsModel& model) {
        const QPointer<SettingsModel> held(&model);
        return SettingsPane{PaneItem::views(
            QStringLiteral("kept"),
            [self, held](QWidget* context) { return self ? self->keptPage(context, held.data()) : QList<QWidget*>(); },
            {PaneItem::card(kDeskHeld, {deskFound(kDeskKeptCount), deskFound(kDeskSpace)}),
             PaneItem::card({}, {deskFound(kDeskClear)})})};
    };

    SettingsSection updates = deskSection(QStringLiteral("mac-updates"), QStringLiteral("Updates"), icons::download,
                                          QStringLiteral("mint"), QStringLiteral("app"));
    // Asked anew at each call, so the section can come and go with the updater's knowledge of an
    // installed version.
    updates.visible = [self](const SettingsModel&) { return self && self->updatesShown(); };
    updates.summary = [self](const SettingsModel&) {
        return self && self->m_updates ? deskUpdatesSummary(*self->m_updates) : QString();
    };
    // Built once: its rows follow the updater, the download's bar shown while there is one.
    updates.pane = [self](QWidget*, SettingsModel&) {
        // Read as the pane is made, so that the search finds the title the action row has in that
        // phase.
        const bool ready = self && self->m_updates && self->m_updates->phase() == MacUpdatePhase::ready;
        return SettingsPane{PaneItem::views(
            QStringLiteral("updates"), [self](QWidget*) { return self ? self->updatesPage() : QList<QWidget*>(); },
            {PaneItem::card(kDeskProductLine,
                            {deskFound(kDeskThisVersion), deskFound(ready ? kDeskRestart : kDeskLookForUpdate)})})};
    };

    SettingsSection about = deskSection(QStringLiteral("mac-about"), QStringLiteral("About"), icons::info,
                                        QStringLiteral("graphite"), QStringLiteral("app"));
    about.summary = [](const SettingsModel&) { return kDeskProductLine + QLatin1Char(' ') + PhoneLink::version; };
    // Nothing on it changes.
    about.pane = [self](QWidget*, SettingsModel&) {
        // Two items: this program's own page, then the licences, which are built elsewhere.
        return SettingsPane{
            PaneItem::views(
                QStringLiteral("about"), [self](QWidget*) { return self ? self->aboutPage() : QList<QWidget*>(); },
                {PaneItem::card(kDeskProductLine, {deskFound(kDeskVersion), deskFound(kDeskSendsAndReceives, kDeskSendsText),
                                                   deskFound(kDeskWhatIsKept, kDeskWhatIsKeptText)})}),
            aboutLicences()};
    };

    return {kept, updates, about};
}

// ---- pages

QList<QWidget*> DeskSettings::phonePage(QWidget*, SettingsModel& model)
{
    if (!m_link || !m_link->paired()) return {};
    // A reference into the link's pairing, for use only while the page is being built. The lambdas
    // below go back to the link instead, since the pairing may have ended by the time they run.
    const PairedPhone& phone = *m_link->paired();
    QList<QWidget*> out;

    // The row is kept by name because its subtitle is rewritten below; a paired phone gives
    // phoneLine some text, so the subtitle is there.
    auto* pairedRow = deskRow(icons::smartphone, phone.name, phoneLine());
    QList<QWidget*> pairedRows{pairedRow};
    if (const auto& why = m_link->notKept())
        pairedRows.append(deskRow(icons::triangleAlert, kDeskNotKept, *why));
    out.append(new PaneSection({kDeskPairedWith, nullptr, nullptr, pairedRows}));
    // The line follows the link and the texts waiting, on the same row.
    QPointer<verrin::TextView> line(qobject_cast<verrin::TextView*>(pairedRow->options().subtitle));
    const auto follow = [this, line]() {
        if (line && m_link && m_link->paired()) line->setText(phoneLine());
    };
    // The line is the context of both connections, so they end with it when the page goes. Two are
    // needed: the link tells of its own state, and this object of the texts waiting.
    connect(m_link, &PhoneLink::changed, line.data(), follow);
    connect(this, &DeskSettings::changed, line.data(), follow);

    const QPointer<PhoneLink> link(m_link);
    // The control only asks for a mode. What the link then holds comes back through the connection
    // below.
    auto* choice = new ConnectionChoice(
        phone.mode,
        [link](const QString& mode) {
            if (link) spawn(link->setMode(mode));
        },
        phone.relay, QStringLiteral("How to connect"));
    // Writes the link's own values back, so a relay or mode changed elsewhere shows here too.
    // Without a pairing there is neither to read, and the control stays as it was.
    connect(m_link, &PhoneLink::changed, choice, [link, choice]() {
        if (!link || !link->paired()) return;
        choice->setRelay(link->paired()->relay);
        choice->setMode(link->paired()->mode);
    });
    out.append(choice);

    out.append(new PaneSection(
        {kDeskNotFound, nullptr,
         deskText(QStringLiteral("The phone announces itself on the network and this computer looks for it. Where a "
                                 "network keeps the two from finding each other, give the phone's address: it is on "
                                 "the phone under Settings › Computers.")),
         {new SettingRowBox(new DeskAddressField(this, model.state()))}}));

    const QPointer<DeskSettings> self(this);
    SettingRow::Options unpair;
    unpair.icon = deskRowIcon(icons::unlink);
    unpair.title = kDeskUnpair;
    unpair.subtitle = deskText(kDeskUnpairText);
    // The sheet opens from the row itself, which exists only once it is built.
    const auto unpairRow = std::make_shared<QPointer<QWidget>>();
    // The handler has to exist before the row does, so both share a small holder that is filled
    // after the row is built. The pointer in it turns null with the row, and a late tap then does
    // nothing.
    unpair.onTap = [self, unpairRow]() {
        if (self && *unpairRow) self->confirmUnpair(*unpairRow);
    };
    auto* row = new SettingRow(std::move(unpair));
    *unpairRow = row;
    out.append(new PaneSection({std::nullopt, nullptr, nullptr, {row}}));
    return out;
}

QString DeskSettings::phoneLine() const
{
    if (!m_link || !m_link->paired()) return {};
    // Without the calls nothing can be waiting, and a zero adds no text to the line.
    const int waiting = m_calls ? m_calls->waiting() : 0;
    return linkLine(*m_link) + deskWaitingText(waiting) + QStringLiteral(" · paired ") +
           listWhen(m_link->paired()->since);
}

void DeskSettings::confirmUnpair(QWidget* context)
{
    // Asked again at the press: the pairing may have ended since the page was built, and the title
    // below reads the phone's name from it.
    if (!m_link || !m_link->paired()) return;
    const QString title = QStringLiteral("Unpair ") + m_link->paired()->name +
                          QStringLiteral("? Its conversations leave this computer, and the key the two share is deleted.");
    // Guarded copies, because the choice is made some time after this returns. They stand for the
    // link and the calls themselves, so the unpairing doesn't depend on these settings still being
    // there.
    const QPointer<PhoneLink> link(m_link);
    const QPointer<LinkCalls> calls(m_calls);
    const QPointer<QWidget> where(context);
    showChoices(context,
                {Choice{QStringLiteral("Unpair"), &icons::unlink,
                        [link, calls, where]() { spawn(deskUnpair(link, calls, where)); }, true}},
                title);
}

QList<QWidget*> DeskSettings::keptPage(QWidget*, SettingsModel* model)
{
    // The page opens with the last figures known, and this asks for newer ones; they reach the
    // rows through `follow`.
    countKept();
    SettingRow* conversations = deskRow(icons::messageSquare, kDeskKeptCount);
    SettingRow* space = deskRow(icons::hardDrive, kDeskSpace);
    auto* held = new PaneSection(
        {kDeskHeld,
         deskText(QStringLiteral("The list and the conversations you open are kept on this computer, sealed with "
                                 "your pairing's key, so they open at once and are there while your phone is away. "
                                 "Only what is new is fetched from your phone.")),
         nullptr, {conversations, space}});

    SettingRow::Options clear;
    clear.icon = deskRowIcon(icons::trash);
    clear.title = kDeskClear;
    // Filled once the row exists, as on the phone page, so the sheet can open from the row that
    // was pressed.
    const auto clearRow = std::make_shared<QPointer<QWidget>>();
    const QPointer<DeskSettings> self(this);
    // Pressed only while something is kept: the row is off otherwise.
    clear.onTap = [self, clearRow]() {
        if (self && *clearRow) self->confirmClear(*clearRow);
    };
    auto* row = new SettingRow(std::move(clear));
    *clearRow = row;
    auto* clearing = new PaneSection(
        {std::nullopt, nullptr,
         deskText(QStringLiteral("They are read from your phone again as you open them. Unpairing clears them too.")),
         {row}});

    // The rows follow the count where they stand.
    const QPointer<SettingRow> keptRows[] = {conversations, space, row};
    // Before the first count the values stay blank; after it, an empty cache shows "None". The
    // guards are copied into the lambda, so a row that has gone is passed over.
    const auto follow = [this, keptRows]() {
        const bool known = m_kept.has_value();
        const qint64 bytes = known ? m_kept->bytes : 0;
        if (keptRows[0]) keptRows[0]->setValue(known ? QString::number(m_kept->conversations) : QString());
        if (keptRows[1])
            keptRows[1]->setValue(known ? (bytes == 0 ? QStringLiteral("None") : deskSizeText(bytes)) : QString());
        // Zero also stands for not counted yet, so clearing is off until a count has found
        // something to clear.
        if (keptRows[2]) keptRows[2]->setDisabled(bytes == 0);
    };
    // Run once by hand: a count that matches the stored figures sends no signal, and the rows
    // would then stay blank.
    follow();
    // Tied to the section and not to a single row, so the connection lasts as long as the card
    // does.
    connect(this, &DeskSettings::changed, held, follow);
    // What the settings hear of counts again, at most once in three seconds.
    if (model) connect(model, &SettingsModel::changed, held, [this]() { countKept(); });
    return {held, clearing};
}

void DeskSettings::confirmClear(QWidget* context)
{
    // The clearing goes through these settings, which count again afterwards; if they have gone by
    // the time of the choice, deskClearKept leaves without doing anything.
    const QPointer<DeskSettings> self(this);
    const QPointer<QWidget> where(context);
    showChoices(context,
                {Choice{QStringLiteral("Clear what is kept"), &icons::trash,
                        [self, where]() { spawn(deskClearKept(self, where)); }, true}},
                QStringLiteral("Clear the conversations and messages kept on this computer? They are read from your "
                               "phone again as you open them."));
}

bool DeskSettings::updateDownloading() const
{
    return m_updates && m_updates->phase() == MacUpdatePhase::downloading;
}

QList<QWidget*> DeskSettings::updatesPage()
{
    // What follows uses the updater without a test, down to the connection at the end, so this has
    // to come first.
    if (!updatesShown()) return {};
    SettingRow* version = deskRow(icons::velan, kDeskThisVersion);
    QList<QWidget*> rows{version};

    // The icon and the line are kept by name because the options that take them are moved into the
    // row, while `follow` still has to change them.
    auto* actionIcon = new AppIcon(icons::download, verrin::token::iconLg, 2, true);
    auto* actionLine = new verrin::TextView(QString(), {});
    // No title is given here; `follow` sets it, as it depends on the phase.
    SettingRow::Options options;
    options.icon = actionIcon;
    options.subtitle = actionLine;
    // The handler and `follow` hold the updater itself and not this object, so neither needs these
    // settings once the page stands.
    const QPointer<MacUpdates> updater(m_updates);
    // What a press does is read when pressed: the row stays while the phase moves.
    options.onTap = [updater]() {
        if (!updater) return;
        if (updater->phase() == MacUpdatePhase::ready)
            spawn(updater->restart());
        else
            spawn(updater->check());
    };
    auto* action = new SettingRow(std::move(options));
    rows.append(action);

    auto* bar = new verrin::VerrinProgressBar();
    bar->setMax(100);
    bar->setSize(verrin::VerrinProgressBarSize::md);
    bar->setTone(verrin::VerrinProgressBarTone::accent);
    bar->setLabel(QStringLiteral("Getting the update"));
    auto* barRow = new SettingRowBox(bar);
    // Sets only the first state; from then on `follow` shows and hides the row through the
    // section.
    if (!updateDownloading()) barRow->hide();
    rows.append(barRow);

    auto* footer = new verrin::TextView(QString(), {});
    auto* section = new PaneSection({kDeskProductLine, nullptr, footer, rows});

    const QPointer<SettingRow> row(action), versionRow(version);
    const QPointer<AppIcon> icon(actionIcon);
    const QPointer<verrin::TextView> line(actionLine), foot(footer);
    const QPointer<verrin::VerrinProgressBar> progress(bar);
    const QPointer<QWidget> progressRow(barRow);
    const QPointer<PaneSection> card(section);
    const auto follow = [updater, row, versionRow, icon, line, foot, progress, progressRow, card]() {
        // Asked at each change, since the installed version is dereferenced right below and a
        // signal may come when there is none.
        if (!updater || !updater->installed()) return;
        const InstalledMac& installed = *updater->installed();
        const MacUpdatePhase phase = updater->phase();
        const bool ready = phase == MacUpdatePhase::ready;
        // The phases in which the row is off, so that a second press can't start another check or
        // restart. After a failure it is on again, and a press looks once more.
        const bool busy = phase == MacUpdatePhase::checking || phase == MacUpdatePhase::downloading ||
                          phase == MacUpdatePhase::restarting;
        if (versionRow)
            versionRow->setValue(installed.version + QStringLiteral(" (") + QString::number(installed.versionCode) +
                                 QLatin1Char(')'));
        if (icon) icon->setIcon(ready ? icons::rotateCcw : icons::download);
        if (row) {
            row->setTitle(ready ? kDeskRestart : kDeskLookForUpdate);
            row->setDisabled(busy);
        }
        if (line) line->setText(updateLine(*updater));
        // The bar runs to 100, so a progress of 0.42 stands at 42.
        if (progress) progress->setValue(updater->progress() * 100);
        if (card) card->setRowShown(progressRow, phase == MacUpdatePhase::downloading);
        if (foot)
            foot->setText(QStringLiteral("It updates itself from ") + updater->feed().host() +
                          QStringLiteral(": a newer version is fetched behind the screens and put in place when you "
                                         "restart, or the next time you quit."));
    };
    // Fills in the title, version, line and footer, which were all left empty above; without this
    // call they would stay so until the updater's next change.
    follow();
    // The section is the context, so the connection ends when the page is taken down.
    connect(m_updates, &MacUpdates::changed, section, follow);
    return {section};
}

QList<QWidget*> DeskSettings::aboutPage()
{
    // No row is kept and nothing is connected, since these texts are fixed for the whole run; the
    // version is the same constant that the section's summary shows.
    auto* product = new PaneSection(
        {kDeskProductLine, nullptr, nullptr,
         {deskRow(icons::velan, kDeskVersion, {}, PhoneLink::version),
          deskRow(icons::smartphone, kDeskSendsAndReceives, kDeskSendsText),
          deskRow(icons::lock, kDeskWhatIsKept, kDeskWhatIsKeptText)}});
    return {product};
}

}  // namespace velan
