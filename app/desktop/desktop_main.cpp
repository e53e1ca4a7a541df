#include "desktop/desktop_main.h"

#include "chat/accent_sheets.h"
#include "chat/background_pictures.h"
#include "chat/list/compose_screen.h"
#include "chat/list/conversation_row.h"
#include "chat/list/conversations_screen.h"
#include "chat/view/thread_screen.h"
#include "components/field_core.h"
#include "core/app_state.h"
#include "core/host_messenger.h"
#include "core/sms.h"
#include "desktop/desk.h"
#include "desktop/desk_cache.h"
#include "desktop/desk_store.h"
#include "desktop/desk_thread_voice.h"
#include "desktop/link/calls_log.h"
#include "desktop/link/link_calls.h"
#include "desktop/link/phone_link.h"
#include "desktop/mac_platform.h"
#include "desktop/mac_updates.h"
#include "desktop/store/data_lock.h"
#include "desktop/ui/desk_settings_parts.h"
#include "plugins/tag_store.h"
#include "settings/kit/settings_styles.h"
#include "settings/people_screens.h"
#include "tokens/names.h"
#include "tokens/view/typography.h"
#include "voice/engine_media.h"
#include "voice/ui/voice_screens.h"
#include "voice/voice.h"
#include "voice/voice_log.h"

#include "velan/error.h"
#include "velan/future.h"
#include "velan/log_line.h"
#include "velan/loop_turns.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QHostAddress>
#include <QLabel>
#include <QLayout>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

namespace velan {

namespace {

void deskStep(const DesktopStart& start, const char* name, const Desktop& desktop)
{
    if (start.onStep) start.onStep(QString::fromLatin1(name), desktop);
}

// The voice identity's keychain item, through the host's system channel.
class DeskVoiceKeychain : public VoiceKeychain {
public:
    QCoro::Task<std::optional<QString>> read(QString account) override
    {
        auto reading = MacPlatform::keyRead(account);
        co_return co_await std::move(reading);
    }
    QCoro::Task<bool> write(QString account, QString value) override
    {
        auto writing = MacPlatform::keyWrite(value, account);
        co_return co_await std::move(writing);
    }
};

}  // namespace

// Kept in coroutine frames, so named (see ARCHITECTURE.md).
namespace desktop_main_parts {

// The kept list as read at the very start, for the phone the pairing names then: its first screenful
// when there is more (none otherwise), and the whole as it comes.
struct KeptEarly {
    QString phone;
    std::optional<QVariantList> head;
    std::optional<Future<std::optional<QVariantList>>> whole;
};

QCoro::Task<KeptEarly> readKeptEarly(DeskStore& store)
{
    const QString folder = LinkCalls::cacheFolder(store.dir());
    try {
        auto loading = store.load();
        const std::optional<PairedPhone> paired = co_await std::move(loading);
        if (!paired) co_return KeptEarly();
        const DeskCache::HeadFirst reading = DeskCache::conversationsIn(
            folder, LinkCalls::cacheKey(paired->key), LinkCalls::firstPageSize, LinkCalls::keptHeadFrom);
        std::optional<QVariantList> head = co_await reading.head;
        co_return KeptEarly{paired->id, std::move(head), reading.whole};
    } catch (...) {
        // The link reads the pairing again, and the kept list with it.
        logLine(lcCalls(), QtInfoMsg,
                QStringLiteral("the kept list was not read early: ") + errorText(std::current_exception()));
    }
    co_return KeptEarly();
}

}  // namespace desktop_main_parts

using namespace desktop_main_parts;

namespace {

// The root area holds one view at a time: start-up's own, or the failure.
void fillStartArea(QWidget* root, QWidget* view)
{
    QLayout* layout = root->layout();
    if (!layout) {
        layout = new QVBoxLayout(root);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    layout->addWidget(view);
    view->show();
}

// What Qt lays out and draws by itself (a line edit's first layout, its menus, a tooltip) is set in the
// program's face at its fields' size: it opens and shapes no other face, and looks like the rest.
void useProgramFace(const std::shared_ptr<verrin::TokenSheet>& sheet)
{
    const std::shared_ptr<verrin::Tokens> tokens = verrin::Tokens::root(sheet, {});
    if (tokens->families(verrin::token::fontSans).isEmpty()) return;
    QApplication::setFont(
        verrin::fontOf(verrin::kitFont(*tokens, verrin::Color(), tokens->fontSize(QStringLiteral("sm")))));
}

QCoro::Task<> runDeskStart(QPointer<QWidget> root, DesktopStart start)
{
    try {
        auto starting = startDesktop(root, std::move(start));
        co_await std::move(starting);
    } catch (const AlreadyRunning&) {
        // The first start was asked to come forward: this one has nothing to show and ends at once, as it
        // should. It is queued, so the host's own start finishes first and its event loop is what ends.
        qInfo().noquote() << "Velan Zududaviv is already running on this data folder.";
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    } catch (...) {
        const QString why = errorText(std::current_exception());
        qWarning().noquote() << "Velan Zududaviv could not start:" << why;
        if (root) showStartFailure(root, why);
    }
}

}  // namespace

Desktop::Desktop(QObject* parent) : QObject(parent) {}

Desktop::~Desktop()
{
    // The screens go first, while everything they read still stands.
    delete app;
    if (calls && Sms::calls() == std::static_pointer_cast<SmsCalls>(calls)) Sms::setCalls(nullptr);
    calls.reset();
    updates.reset();
    link.reset();
}

const QString deskBackgroundFolder = QStringLiteral("backgrounds");

QString deskDataDir(const QProcessEnvironment& environment)
{
    const QString dir = environment.value(QStringLiteral("VELAN_DESK_DIR"));
    return dir.isEmpty() ? DeskStore::defaultDir() : dir;
}

QList<Peer> deskPeers(const QString& text)
{
    QList<Peer> peers;
    for (const QString& piece : text.split(QLatin1Char(','))) {
        if (const auto peer = Peer::parse(piece)) peers.append(*peer);
    }
    return peers;
}

bool deskWantsFinder(const QProcessEnvironment& environment)
{
    return environment.value(QStringLiteral("VELAN_DESK_BONJOUR")) != QLatin1String("off");
}

QString deskHubUrl(const QProcessEnvironment& environment)
{
    const QString raw = environment.value(QStringLiteral("VELAN_DESK_HUB")).trimmed();
    const QString builtIn = VoiceStart().hubUrl;
    if (raw.isEmpty()) return builtIn;
    const QUrl url(raw, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    QHostAddress host;
    // Plain ws is for a hub on this computer only (tests, a local hub).
    const bool secure = scheme == QLatin1String("wss") && !url.host().isEmpty();
    const bool local = scheme == QLatin1String("ws") && host.setAddress(url.host()) && host.isLoopback();
    if (url.isValid() && (secure || local)) return url.toString();
    voiceWarning(QStringLiteral("The voice hub's address from the environment is not a wss address (or ws on this "
                                "computer); the built-in hub is used"));
    return builtIn;
}

namespace {

void showStartNote(QWidget* root, const QString& text)
{
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("start-failure"));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setMargin(24);
    fillStartArea(root, label);
}

// The window that holds the area comes to the front, restored when minimised.
void bringForward(QWidget* area)
{
    QWidget* window = area->window();
    if (window->isMinimized()) window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace

void showStartFailure(QWidget* root, const QString& why)
{
    showStartNote(root, QStringLiteral("Velan Zududaviv could not start.\n\n") + why);
}

QCoro::Task<Desktop*> startDesktop(QWidget* root, DesktopStart start)
{
    QPointer<QWidget> area = root;
    // Lives with the root area; the objects it holds live as long.
    QPointer<Desktop> desktop = new Desktop(root);

    if (start.messenger) setHostMessenger(start.messenger);
    ConversationsScreen::registerScreen();
    ComposeScreen::registerScreen();
    ThreadScreen::registerScreen();
    deskStep(start, "binding", *desktop);

    // One copy of the environment for every step.
    const QProcessEnvironment environment = start.environment;
    deskStep(start, "environment", *desktop);

    desktop->dataDir = deskDataDir(environment);
    // Picture backgrounds are read only from here, or from a file picked in this run.
    BackgroundPictures::instance().setFolder(QDir(desktop->dataDir).filePath(deskBackgroundFolder));
    deskStep(start, "data folder", *desktop);

    // Nothing reads or writes the folder before this start holds it.
    desktop->lock = DataFolderLock::take(desktop->dataDir);
    QObject::connect(desktop->lock.get(), &DataFolderLock::forwardAsked, desktop, [area] {
        if (area) bringForward(area);
    });
    deskStep(start, "lock", *desktop);

    desktop->store = std::make_unique<DeskStore>(desktop->dataDir);
    // The kept list is opened and parsed on a worker from the moment the pairing is read, while the
    // steps below run: it is ready, or nearly, when the window is built.
    const Future<KeptEarly> keptEarly = share(readKeptEarly(*desktop->store));
    deskStep(start, "store", *desktop);

    desktop->peers = deskPeers(environment.value(QStringLiteral("VELAN_DESK_PEERS")));
    deskStep(start, "peers", *desktop);

    auto reading = desktop->store->prefs();
    QMap<QString, QString> prefs = co_await std::move(reading);
    if (!desktop) throw Error(QStringLiteral("The window closed while starting."));
    desktop->prefs = prefs;
    deskStep(start, "prefs", *desktop);

    auto naming = MacPlatform::computerName();
    QString name = co_await std::move(naming);
    if (!desktop) throw Error(QStringLiteral("The window closed while starting."));
    desktop->computerName = name;
    deskStep(start, "name", *desktop);

    if (deskWantsFinder(environment)) desktop->finder = std::make_unique<BonjourFinder>();
    deskStep(start, "finder", *desktop);

    desktop->candidates = desktop->peers;
    if (const auto saved = Peer::parse(desktop->prefs.value(QStringLiteral("peer")))) desktop->candidates.append(*saved);
    deskStep(start, "candidates", *desktop);

    desktop->link = std::make_unique<PhoneLink>(desktop->finder.get(), desktop->candidates, desktop->computerName,
                                                desktop->store.get());
    deskStep(start, "link", *desktop);

    desktop->calls = std::make_shared<LinkCalls>(desktop->link.get(), desktop->store.get());
    auto initialising = desktop->calls->init();
    co_await std::move(initialising);
    if (!desktop) throw Error(QStringLiteral("The window closed while starting."));
    deskStep(start, "calls", *desktop);

    MacPlatform::listenToVoice(
        [](const QVariantMap& map) { Sms::instance().playback().add(VoicePlayback::from(map)); });
    deskStep(start, "voice listener", *desktop);

    Sms::setCalls(desktop->calls);
    deskStep(start, "sms calls", *desktop);

    desktop->state = std::make_unique<AppState>();
    deskStep(start, "app state", *desktop);

    // The sheets are the program's own resources and parse at once; the preferences
    // come through the calls installed above.
    desktop->sheets = AccentSheets::load();
    auto loading = desktop->state->load();
    co_await std::move(loading);
    if (!desktop) throw Error(QStringLiteral("The window closed while starting."));
    deskStep(start, "sheets and preferences", *desktop);

    installSettingsStyles(desktop->sheets->base());
    useProgramFace(desktop->sheets->base());
    registerPeopleScreens();
    startDeskSettingsParts();
    deskStep(start, "settings styles", *desktop);

    auto linking = desktop->link->start();
    co_await std::move(linking);
    if (!desktop) throw Error(QStringLiteral("The window closed while starting."));
    deskStep(start, "link start", *desktop);

    // The link looks for the phone from here on; what is kept of the list is read meanwhile,
    // off the event loop, so the first frame shows it without waiting for the phone.
    if (desktop->link->paired()) {
        // While what is kept is read, the faces its rows are drawn in are opened.
        warmRowFaces(verrin::Tokens::root(desktop->sheets->base(), {}));
        const KeptEarly early = co_await keptEarly;
        if (!desktop) throw Error(QStringLiteral("The window closed while starting."));
        // Read for the pairing the link holds, else the recall reads it again for that one. The window
        // waits for the list's first screenful; the rest comes while it is built and shown.
        if (early.phone == desktop->link->paired()->id && early.whole)
            desktop->calls->keptListReadEarly(early.head, *early.whole);
        auto recalling = desktop->calls->recallKeptList();
        co_await std::move(recalling);
        if (!desktop) throw Error(QStringLiteral("The window closed while starting."));
    }
    deskStep(start, "kept list", *desktop);

    VoiceStart voice;
    voice.keychain = std::make_shared<DeskVoiceKeychain>();
    voice.hubUrl = deskHubUrl(environment);
    // The program's call engine is made by the first call or device list, not at start-up.
    voice.makeMedia = [](const VoiceSettings& settings, const QList<IceServer>& ice) -> std::shared_ptr<RtcMedia> {
        std::shared_ptr<rtc::Engine> engine = rtc::processEngine();
        if (!engine) return nullptr;
        return std::make_shared<EngineMedia>(settings, ice, std::move(engine));
    };
    voice.devices = [](QString kind) { return EngineMedia::devices(rtc::processEngine(), std::move(kind)); };
    // The calls installed when a pass runs, whichever start installed them; calls of another kind are asked.
    voice.phonePaired = [] {
        const auto calls = std::dynamic_pointer_cast<LinkCalls>(Sms::calls());
        return !calls || calls->phonePaired();
    };
    startVoice(desktop->state.get(), std::move(voice));
    registerVoiceScreens(Voice::instance());
    installThreadVoice(Voice::instance());
    deskStep(start, "voice", *desktop);

    desktop->updates = MacUpdates::fromEnvironment(environment);
    if (desktop->updates) {
        desktop->calls->attachUpdates(desktop->updates.get());
        spawn(desktop->updates->start());
    }
    deskStep(start, "updates", *desktop);

    if (!area) throw Error(QStringLiteral("The window closed while starting."));
    DesktopApp::Parts parts;
    parts.state = desktop->state.get();
    parts.link = desktop->link.get();
    parts.calls = desktop->calls.get();
    parts.store = desktop->store.get();
    parts.peers = desktop->peers;
    parts.updates = desktop->updates.get();
    parts.sheets = desktop->sheets;
    auto* app = new DesktopApp(std::move(parts));
    desktop->app = app;
    // The list reads in the turn after its screen is built (a kept list answers at once); the screens
    // show after that, so that the first frame holds its rows, and neither turn holds the window long.
    const Future<void> built = nextTurn();
    co_await built;
    if (!desktop || !area) throw Error(QStringLiteral("The window closed while starting."));
    fillStartArea(area, app);
    deskStep(start, "root", *desktop);
    co_return desktop.data();
}

int desktopMain(BinaryMessenger* messenger, QWidget* root)
{
    DesktopStart start;
    start.messenger = messenger;
    // The list's classifiers run over thousands of texts: on a worker, never in the window's turns.
    TagStore::setAwayByDefault(true);
    spawn(runDeskStart(root, std::move(start)));
    return 0;
}

}  // namespace velan
