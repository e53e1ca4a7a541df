#include "desk_channels.h"

#include "host_media.h"
#include "velan/app_entry.h"
#include "velan/event_channel.h"
#include "velan/host_methods.h"
#include "velan/method_args.h"
#include "velan/method_channel.h"
#include "velan/method_table.h"

#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMimeDatabase>
#include <QStringDecoder>
#include <QSysInfo>
#include <QTimer>
#include <netdb.h>
#include <sys/socket.h>

#include <qt6keychain/keychain.h>

namespace velan::host {

namespace {

const QString kServiceType = QStringLiteral("_velanmsg._tcp.");
const QString kDomain = QStringLiteral("local.");
// The program's identifier when the application does not name one.
const QString kFallbackService = QStringLiteral("velan-desktop");

// A shell-style value of /etc/machine-info: quoted or bare, with backslash escapes.
QString unquote(const QString& raw)
{
    QString out;
    QChar quote;
    for (int i = 0; i < raw.size(); ++i) {
        const QChar c = raw.at(i);
        if (quote.isNull() && (c == QLatin1Char('"') || c == QLatin1Char('\''))) {
            quote = c;
        } else if (!quote.isNull() && c == quote) {
            quote = QChar();
        } else if (c == QLatin1Char('\\') && quote != QLatin1Char('\'') && i + 1 < raw.size()) {
            out += raw.at(++i);
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

// The bonjour stream's handler; it holds the channel object weakly.
class DeskChannels::Stream : public StreamHandler {
public:
    explicit Stream(DeskChannels* owner) : m_owner(owner) {}
    std::optional<ChannelError> onListen(const QVariant&, std::shared_ptr<EventSink> sink) override
    {
        if (m_owner) {
            m_owner->m_sink = std::move(sink);
            m_owner->publish();  // a new listener hears the current list at once
        }
        return std::nullopt;
    }
    std::optional<ChannelError> onCancel(const QVariant&) override
    {
        if (m_owner) m_owner->m_sink.reset();
        return std::nullopt;
    }

private:
    QPointer<DeskChannels> m_owner;
};

DeskChannels::DeskChannels(BinaryMessenger* messenger, QWidget* window, ServiceBrowserFactory browsers)
    : m_system(std::make_unique<MethodChannel>(QString::fromLatin1(channel_names::kSystem), messenger)),
      m_found(std::make_unique<EventChannel>(QString::fromLatin1(channel_names::kBonjour), messenger)),
      m_browsers(std::move(browsers)),
      m_window(window)
{
    m_schedule = [this](int ms, std::function<void()> fn) { QTimer::singleShot(ms, this, std::move(fn)); };
    m_found->setStreamHandler(std::make_shared<Stream>(this));
    QPointer<DeskChannels> self(this);
    m_system->setMethodCallHandler([self](const MethodCall& call, std::shared_ptr<MethodResult> result) {
        if (!self) {
            result->success();
            return;
        }
        self->handle(call, std::move(result));
    });
}

// The handlers stay installed and hold this object weakly: the messenger may already be gone here.
DeskChannels::~DeskChannels() = default;

void DeskChannels::handle(const MethodCall& call, std::shared_ptr<MethodResult> result)
{
    using namespace system_methods;
    using Result = std::shared_ptr<MethodResult>;
    // The media library is opened on the first of them, off the main thread; calls made meanwhile are
    // answered once it is open, in the order they came.
    const auto toMedia = [](DeskChannels& desk, const MethodCall& call, Result result) {
        QPointer<DeskChannels> self(&desk);
        hostMediaAway([self, call, result](HostMedia* media) {
            if (!self || !media) {
                result->notImplemented();
                return;
            }
            self->hearMedia(media);
            media->answer(call, result);
        });
    };
    // Stopping what never started: with the library not opened nothing plays or records, and opening
    // it (GStreamer, its registry and threads) only to stop nothing would hold megabytes for good, on
    // every thread that closes. While it opens, a stop waits behind what it stops.
    const auto toOpenedMedia = [toMedia](DeskChannels& desk, const MethodCall& call, Result result) {
        if (!openedHostMedia() && !hostMediaOpening()) {
            result->success();
            return;
        }
        toMedia(desk, call, std::move(result));
    };
    static const MethodTable<DeskChannels> table{
        {kName, [](DeskChannels&, const MethodCall&, Result result) { result->success(computerName()); }},
        {kKeyRead,
         [](DeskChannels&, const MethodCall& call, Result result) {
             keychainRead(textArg(call.argumentMap(), "account"), [result](QVariant text) { result->success(text); });
         }},
        {kKeyWrite,
         [](DeskChannels&, const MethodCall& call, Result result) {
             const QVariantMap args = call.argumentMap();
             keychainWrite(textArg(args, "account"), textArg(args, "value"),
                           [result](bool ok) { result->success(ok); });
         }},
        {kKeyDelete,
         [](DeskChannels&, const MethodCall& call, Result result) {
             keychainDelete(textArg(call.argumentMap(), "account"), [result](bool ok) { result->success(ok); });
         }},
        {kPickPictures,
         [](DeskChannels& desk, const MethodCall& call, Result result) {
             desk.pickPictures(intArg(call.argumentMap(), "most", 5),
                               [result](QStringList paths) { result->success(QVariant(paths).toList()); });
         }},
        // Linux has no system-wide emoji palette: the answer says so, and App opens its own.
        {kEmoji, [](DeskChannels&, const MethodCall&, Result result) { result->success(false); }},
        // Sound and video are served by the host's media library, opened on the first of them.
        {kVoiceStart, toMedia},
        {kVoiceLevel, toMedia},
        {kVoiceCancel, toOpenedMedia},
        {kVoiceStop, toMedia},
        {kVoicePlay, toMedia},
        {kVoicePause, toOpenedMedia},
        {kVoiceHalt, toOpenedMedia},
        {kVoiceLength, toMedia},
        {kVideoPreview, toMedia},
        {kVideoPlay, toMedia},
        {kBrowse,
         [](DeskChannels& desk, const MethodCall&, Result result) {
             desk.browse();
             result->success();
         }},
        {kStopBrowsing,
         [](DeskChannels& desk, const MethodCall&, Result result) {
             desk.stopBrowsing();
             result->success();
         }},
    };
    table.dispatch(*this, call, std::move(result));
}

// ---- sound and video

void DeskChannels::hearMedia(HostMedia* media)
{
    if (m_heard) return;
    m_heard = true;
    // Playback progress goes back to App as "voice" calls while this object lives.
    QPointer<DeskChannels> self(this);
    media->setHeard([self](QVariantMap progress) {
        if (self) self->m_system->invokeMethod(QString::fromLatin1(system_methods::kVoice), progress);
    });
}

// ---- computer name

QString DeskChannels::computerName(const QString& machineInfo)
{
    QFile file(machineInfo);
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine()).trimmed();
            if (!line.startsWith(QLatin1String("PRETTY_HOSTNAME="))) continue;
            const QString pretty = unquote(line.mid(16)).trimmed();
            if (!pretty.isEmpty()) return pretty;
        }
    }
    return QSysInfo::machineHostName();
}

// ---- keychain

QString DeskChannels::service()
{
    static const QString name = [] {
        const QString id = QGuiApplication::desktopFileName();
        return id.isEmpty() ? kFallbackService : id;
    }();
    return name;
}

void DeskChannels::keychainRead(const QString& account, std::function<void(QVariant)> done)
{
    auto* job = new QKeychain::ReadPasswordJob(service());
    job->setAutoDelete(true);
    job->setKey(account);
    QObject::connect(job, &QKeychain::Job::finished, [done = std::move(done)](QKeychain::Job* j) {
        if (j->error() != QKeychain::NoError) {
            done(QVariant());
            return;
        }
        const QByteArray data = static_cast<QKeychain::ReadPasswordJob*>(j)->binaryData();
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = utf8.decode(data);
        done(utf8.hasError() ? QVariant() : QVariant(text));
    });
    job->start();
}

void DeskChannels::keychainWrite(const QString& account, const QString& value, std::function<void(bool)> done)
{
    // The Secret Service replaces an item with the same attributes in one step, so the old
    // key stays until the new one is stored: a refused write never loses the pairing.
    auto* job = new QKeychain::WritePasswordJob(service());
    job->setAutoDelete(true);
    job->setKey(account);
    job->setTextData(value);
    QObject::connect(job, &QKeychain::Job::finished,
                     [done = std::move(done)](QKeychain::Job* j) { done(j->error() == QKeychain::NoError); });
    job->start();
}

void DeskChannels::keychainDelete(const QString& account, std::function<void(bool)> done)
{
    auto* job = new QKeychain::DeletePasswordJob(service());
    job->setAutoDelete(true);
    job->setKey(account);
    QObject::connect(job, &QKeychain::Job::finished, [done = std::move(done)](QKeychain::Job* j) {
        done(j->error() == QKeychain::NoError || j->error() == QKeychain::EntryNotFound);
    });
    job->start();
}

// ---- pictures

QFileDialog* DeskChannels::makePictureDialog(QWidget* parent, qint64 most)
{
    auto* dialog = new QFileDialog(parent, QStringLiteral("Choose pictures"));
    dialog->setObjectName(QStringLiteral("pictureDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Add"));
    dialog->setFileMode(most > 1 ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    // Pictures only: every image type the system knows, in one filter.
    QStringList globs;
    for (const QMimeType& type : QMimeDatabase().allMimeTypes()) {
        if (!type.name().startsWith(QLatin1String("image/"))) continue;
        for (const QString& g : type.globPatterns())
            if (!globs.contains(g)) globs << g;
    }
    globs.sort();
    dialog->setNameFilter(QStringLiteral("Pictures (%1)").arg(globs.join(QLatin1Char(' '))));
    return dialog;
}

void DeskChannels::pickPictures(qint64 most, std::function<void(QStringList)> done)
{
    QFileDialog* dialog = makePictureDialog(m_window, most);
    const qsizetype keep = qsizetype(std::max<qint64>(most, 1));
    auto answered = std::make_shared<bool>(false);
    auto finish = [done = std::move(done), answered](QStringList paths) {
        if (*answered) return;
        *answered = true;
        done(paths);
    };
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, keep, finish](int code) {
        finish(code == QDialog::Accepted ? dialog->selectedFiles().mid(0, keep) : QStringList());
    });
    // A dialog closed with its window still answers.
    QObject::connect(dialog, &QObject::destroyed, [finish] { finish({}); });
    dialog->open();
}

// ---- DNS-SD

void DeskChannels::browse()
{
    if (m_browser) return;
    m_browser = m_browsers();
    if (m_browser) m_browser->start(kServiceType, kDomain, this);
}

void DeskChannels::stopBrowsing()
{
    m_browser.reset();
    m_services.clear();
}

void DeskChannels::serviceFound(const QString& key)
{
    m_services << key;
    m_browser->resolve(key, kResolveTimeoutMs);
}

void DeskChannels::serviceRemoved(const QString& key)
{
    m_services.removeAll(key);
    publish();
}

void DeskChannels::serviceResolved(const QString&) { publish(); }

void DeskChannels::serviceNotResolved(const QString& key)
{
    QPointer<DeskChannels> self(this);
    ServiceBrowser* browser = m_browser.get();
    m_schedule(kRetryMs, [self, browser, key] {
        // Only while the same search still lists it.
        if (!self || self->m_browser.get() != browser || !self->m_services.contains(key)) return;
        self->m_browser->resolve(key, kResolveTimeoutMs);
    });
}

QVariantMap DeskChannels::serviceMap(const ServiceBrowser::Facts& facts)
{
    if (facts.port <= 0) return {};
    QVariantList addresses;
    for (const QByteArray& sa : facts.addresses) {
        char host[1025];
        if (getnameinfo(reinterpret_cast<const sockaddr*>(sa.constData()), socklen_t(sa.size()), host, sizeof host,
                        nullptr, 0, NI_NUMERICHOST) != 0)
            continue;
        addresses << QString::fromUtf8(host);
    }
    if (addresses.isEmpty()) {
        if (facts.hostName.isEmpty()) return {};
        addresses << facts.hostName;
    }
    return QVariantMap{{QStringLiteral("name"), facts.name},
                       {QStringLiteral("port"), qint64(facts.port)},
                       {QStringLiteral("addresses"), addresses}};
}

void DeskChannels::publish()
{
    QVariantList list;
    if (m_browser) {
        for (const QString& key : std::as_const(m_services)) {
            const QVariantMap map = serviceMap(m_browser->facts(key));
            if (!map.isEmpty()) list << map;
        }
    }
    if (m_sink) m_sink->success(list);
}

}  // namespace velan::host
