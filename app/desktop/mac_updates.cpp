/*
 * Finds a newer release, downloads it and has the host install it. Once the installed copy is
 * known, a check runs and a timer repeats it: it reads the feed, compares version codes, fetches
 * the file and lets the host's answer decide the phase. Both network steps go through Transfer,
 * which turns a reply's signals and one timer into awaitable steps taken in order: the head first,
 * then pieces until an empty one. Failures on the way end in check as a phase and a text, and the
 * changed signal tells the listeners.
 */
#include "desktop/mac_updates.h"

#include "core/core_log.h"
#include "core/host_messenger.h"
#include "core/plain.h"
#include "core/sms.h"
#include "core/version.h"

#include "velan/app_entry.h"
#include "velan/clock.h"
#include "velan/future.h"
#include "velan/host_methods.h"
#include "velan/log_line.h"
#include "velan/method_channel.h"
#include "velan/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUrlQuery>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace velan {

const QString ChannelUpdateHost::channelName = QString::fromLatin1(channel_names::kUpdates);
const QUrl MacUpdates::defaultFeed = QUrl(QStringLiteral("https://updates.zududaviv.net/mac.json"));

namespace mac_updates_parts {

constexpr qint64 kPiece = 1024 * 1024;

const QString kUnreachable = QStringLiteral("The update could not be reached (%1)");

// Plain http is for a feed on this computer only (tests, local mirrors).
bool secureEnough(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return true;
    if (scheme != QLatin1String("http")) return false;
    QHostAddress address;
    // setAddress reads only a literal IP address and looks no name up, so http with the host
    // written as localhost is refused while a numeric loopback address passes.
    return address.setAddress(url.host()) && address.isLoopback();
}

// One GET with the updater's time-outs, all on the current clock: connecting,
// then the response head, then the time between two pieces of the body.
class Transfer {
public:
    Transfer(const QUrl& url, qint64 idleMs) : m_idleMs(idleMs), m_nam(std::make_unique<QNetworkAccessManager>())
    {
        QNetworkRequest request(url);
        // A redirect may not lead away from the feed's own origin.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        m_reply = m_nam->get(request);
        // With a bounded buffer Qt stops reading from the socket while it is full, so a slow disk
        // slows the sender instead of filling memory.
        m_reply->setReadBufferSize(kPiece);
        auto poke = [this] { m_wakeup.wake(); };
        // This signal can come more than once for a request. Once the head is in, the idle limit
        // is running and must not be replaced by this one.
        QObject::connect(m_reply, &QNetworkReply::requestSent, &m_context, [this] {
            if (!m_headArrived) arm(MacUpdates::kHeadMs, QStringLiteral("no answer came within 20 s"));
        });
        QObject::connect(m_reply, &QNetworkReply::metaDataChanged, &m_context, poke);
        QObject::connect(m_reply, &QIODevice::readyRead, &m_context, poke);
        QObject::connect(m_reply, &QNetworkReply::finished, &m_context, poke);
        QObject::connect(m_reply, &QNetworkReply::errorOccurred, &m_context, poke);
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &Timer::timeout, &m_context, [this] {
            m_timedOut = m_armedText;
            m_wakeup.wake();
        });
        arm(MacUpdates::kConnectMs, QStringLiteral("no connection within 15 s"));
    }

    ~Transfer()
    {
        m_timer.stop();
        // abort makes the reply emit its last signals, so the handlers are cut off first;
        // otherwise they would wake a coroutine on a transfer that is going away.
        QObject::disconnect(m_reply, nullptr, &m_context, nullptr);
        m_reply->abort();
        // Closing the client does not wait for its connections.
        m_nam.reset();
    }

    // The status of the response head, or why none came.
    struct Head {
        int status = 0;
        std::optional<QString> failure;
    };
    // A status wins over the reply's error, because Qt also reports an HTTP answer such as 404 as
    // an error: callers get 404 as a status, and a failure only when no final head came.
    QCoro::Task<Head> answer()
    {
        for (;;) {
            if (m_timedOut) co_return Head{0, *m_timedOut};
            const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            // A redirect that is being followed is not the head yet.
            const bool redirecting = status.isValid() && status.toInt() / 100 == 3 && !m_reply->isFinished();
            if (status.isValid() && !redirecting) {
                m_headArrived = true;
                arm(m_idleMs, QStringLiteral("nothing arrived for %1 s").arg(m_idleMs / 1000));
                co_return Head{status.toInt(), std::nullopt};
            }
            if (m_reply->isFinished()) co_return Head{0, m_reply->errorString()};
            auto waiting = m_wakeup.next();
            co_await std::move(waiting);
        }
    }

    // The status of the response head; fails when none came.
    QCoro::Task<int> head()
    {
        auto answering = answer();
        const Head got = co_await std::move(answering);
        if (got.failure) throw Error(*got.failure);
        co_return got.status;
    }

    // The next piece of the body; empty at its end.
    QCoro::Task<QByteArray> piece(bool careless = false)
    {
        for (;;) {
            // Buffered bytes go first, before the end and the time limit are looked at, because a
            // finished reply can still hold unread data that would be lost.
            if (m_reply->bytesAvailable() > 0) {
                QByteArray bytes = m_reply->read(kPiece);
                arm(m_idleMs, QStringLiteral("nothing arrived for %1 s").arg(m_idleMs / 1000));
                co_return bytes;
            }
            if (m_reply->isFinished()) {
                // Only a careless reader takes a failed reply for the end; for the others an empty
                // result means that the body ended without a network error.
                if (!careless && m_reply->error() != QNetworkReply::NoError) throw Error(m_reply->errorString());
                m_timer.stop();
                co_return QByteArray();
            }
            if (m_timedOut) throw Error(*m_timedOut);
            auto waiting = m_wakeup.next();
            co_await std::move(waiting);
        }
    }

    // Reads the body to its end and drops it.
    QCoro::Task<> discard()
    {
        for (;;) {
            // Careless, because the answers dropped here have error statuses, for which Qt sets an
            // error on the reply; a time-out still throws.
            auto reading = piece(true);
            const QByteArray bytes = co_await std::move(reading);
            if (bytes.isEmpty()) co_return;
        }
    }

private:
    void arm(qint64 ms, const QString& text)
    {
        // One timer serves every stage, so the text of the limit now running is kept beside it for
        // the time-out handler to copy.
        m_armedText = text;
        m_timer.start(ms);
    }

    qint64 m_idleMs;
    std::unique_ptr<QNetworkAccessManager> m_nam;
    // Owned by m_nam as its child, so it goes with the manager and is not deleted on its own.
    QNetworkReply* m_reply = nullptr;
    Timer m_timer;
    QString m_armedText;
    std::optional<QString> m_timedOut;
    Wakeup m_wakeup;
    bool m_headArrived = false;
    QObject m_context;  // goes first, so no signal reaches a half-destroyed transfer
};

// Removes the updater's own earlier downloads from its folder; nothing else is touched.
void clearOwnDownloads(const QString& folder)
{
    // Matches the names that fileName gives, so the two must change together: update-43.zip goes,
    // update-43.zip.bak stays.
    static const QRegularExpression own(QStringLiteral("^update-[0-9]+\\.zip$"));
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        if (!own.match(name).hasMatch()) continue;
        const QByteArray path = QFile::encodeName(QDir(folder).filePath(name));
        struct stat st;
        // A link goes itself, never what it points at.
        if (lstat(path.constData(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(path.constData());
    }
}

QCoro::Task<QVariant> invokeUpdates(BinaryMessenger* given, QString method, QVariant arguments = {})
{
    BinaryMessenger* messenger = given ? given : hostMessenger();
    // Having no messenger is reported like a channel without a handler, so callers deal with one
    // case.
    if (!messenger) throw NotImplemented(ChannelUpdateHost::channelName, method);
    const MethodChannel channel(ChannelUpdateHost::channelName, messenger);
    auto answer = channel.invoke(method, arguments);
    co_return co_await std::move(answer);
}

QString textAnswer(const QVariant& answer, const QString& method)
{
    if (plain::isNothing(answer)) return QStringLiteral("no answer");
    return plain::toText(answer, QStringLiteral("the answer to \"%1\"").arg(method));
}

}  // namespace mac_updates_parts

using namespace mac_updates_parts;

// ---- the host channel

QCoro::Task<std::optional<InstalledMac>> ChannelUpdateHost::installed()
{
    QVariant answer;
    try {
        auto asking = invokeUpdates(m_messenger, updates_methods::kInstalled);
        answer = co_await std::move(asking);
    } catch (const NotImplemented&) {
        co_return std::nullopt;
    } catch (const ChannelError& refused) {
        // A refusal is logged and then treated like an absent host: start stops at nothing, so no
        // check runs and the period timer stays off.
        logLine(lcUpdate(), QtWarningMsg, QStringLiteral("the host could not tell the installed release: ") + refused.text());
        co_return std::nullopt;
    }
    if (plain::isNothing(answer)) co_return std::nullopt;
    const QVariantMap map = plain::toMap(answer, QStringLiteral("the answer to \"installed\""));
    InstalledMac installed;
    installed.version = field::textOr(map, QStringLiteral("version"));
    // 0 ranks below every release, since parse refuses codes under 1, so a copy with code 0 is
    // offered whatever release the feed holds.
    installed.versionCode = field::numberOr(map, QStringLiteral("versionCode"), 0);
    installed.dir = field::textOr(map, QStringLiteral("dir"));
    co_return installed;
}

QCoro::Task<QString> ChannelUpdateHost::install(QString path, qint64 bytes, QString sha256)
{
    QVariant answer;
    // Only a missing handler becomes a text here. A ChannelError passes on to check, whose last
    // catch turns it into a failed phase.
    try {
        const QVariantMap arguments{{QStringLiteral("path"), path},
                                    {QStringLiteral("sha256"), sha256},
                                    {QStringLiteral("bytes"), bytes}};
        auto asking = invokeUpdates(m_messenger, updates_methods::kInstall, arguments);
        answer = co_await std::move(asking);
    } catch (const NotImplemented&) {
        co_return QStringLiteral("no installer");
    }
    co_return textAnswer(answer, QStringLiteral("install"));
}

QCoro::Task<QString> ChannelUpdateHost::restart()
{
    QVariant answer;
    try {
        auto asking = invokeUpdates(m_messenger, updates_methods::kRestart);
        answer = co_await std::move(asking);
    } catch (const NotImplemented&) {
        co_return QStringLiteral("no installer");
    }
    co_return textAnswer(answer, QStringLiteral("restart"));
}

// ---- the updater

std::unique_ptr<MacUpdates> MacUpdates::fromEnvironment(const QProcessEnvironment& environment,
                                                        std::shared_ptr<UpdateHost> host)
{
    const QString raw = environment.value(QStringLiteral("VELAN_DESK_UPDATES")).trimmed();
    if (raw == QLatin1String("off")) return nullptr;
    std::optional<QUrl> feed;
    if (!raw.isEmpty()) {
        const QUrl url(raw, QUrl::StrictMode);
        // A value without a scheme or host, such as a bare file name, is dropped and the product's
        // feed is used. An http address is taken here, but read refuses it unless its host is a
        // loopback address.
        if (url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty()) feed = url;
    }
    const bool now = environment.value(QStringLiteral("VELAN_DESK_UPDATE_RESTART")) == QLatin1String("now");
    return std::make_unique<MacUpdates>(feed, std::move(host), now);
}

MacUpdates::MacUpdates(std::optional<QUrl> feed, std::shared_ptr<UpdateHost> host, bool restartNow, QObject* parent)
    : QObject(parent),
      m_feed(feed.value_or(defaultFeed)),
      m_host(host ? std::move(host) : std::make_shared<ChannelUpdateHost>()),
      m_restartNow(restartNow),
      m_period(new Timer(this))
{
    // Set up but not started: start runs it only after the host has named an installed copy, and
    // before that check would return at once.
    m_period->setSingleShot(false);
    m_period->setInterval(kPeriodMs);
    connect(m_period, &Timer::timeout, this, [this] { spawn(check()); });
}

MacUpdates::~MacUpdates() = default;

QString MacUpdates::fileName(qint64 versionCode)
{
    return QStringLiteral("update-%1.zip").arg(versionCode);
}

void MacUpdates::set(MacUpdatePhase phase, std::optional<QString> problem)
{
    // Phase and problem are both stored before the signal, since a directly connected listener
    // reads them during the emit. Leaving out the problem clears the last one, so an old error
    // does not outlive the next step.
    m_phase = phase;
    m_problem = std::move(problem);
    emit changed();
}

QCoro::Task<> MacUpdates::start()
{
    auto asking = m_host->installed();
    m_installed = co_await std::move(asking);
    if (!m_installed) co_return;
    emit changed();
    spawn(check());
    m_period->start();
}

QCoro::Task<> MacUpdates::check()
{
    // One check at a time: a timer tick during a long download is dropped. A ready, restarting or
    // manual release also ends checking, while failed does not, so the next tick tries again.
    if (!m_installed || m_busy || m_phase == MacUpdatePhase::ready || m_phase == MacUpdatePhase::restarting
        || m_phase == MacUpdatePhase::manual)
        co_return;
    m_busy = true;
    set(MacUpdatePhase::checking);
    // UpdateProblem is caught first because its text is already meant for the user; any other
    // failure is wrapped in kUnreachable. The timer spawns this with nobody awaiting it, so
    // failures have to be shown through the phase.
    try {
        auto reading = read();
        const FeedRead feed = co_await std::move(reading);
        if (feed.unreachable) {
            set(MacUpdatePhase::failed, kUnreachable.arg(*feed.unreachable));
            m_busy = false;
            co_return;
        }
        const std::optional<MacRelease>& release = feed.release;
        // Also set when the feed answered 404, but not when it was unreachable or its document was
        // refused.
        m_checkedAt = Clock::current().now();
        // Equal codes count as up to date: with 43 installed, a release of 43 or 42 ends here and
        // 44 goes on.
        if (!release || m_installed->versionCode >= release->versionCode) {
            m_available.reset();
            set(MacUpdatePhase::idle);
            m_busy = false;
            co_return;
        }
        m_available = release;
        // Both go back to 0: an m_toldProgress of 1 left from an earlier download would hold back
        // every progress signal of this one.
        m_progress = 0;
        m_toldProgress = 0;
        set(MacUpdatePhase::downloading);
        auto fetching = fetch(*release, *m_installed);
        const QString file = co_await std::move(fetching);
        auto installing = m_host->install(file, release->bytes, release->sha256);
        const QString answer = co_await std::move(installing);
        // The prefix is 8 characters long, so "manual: no rights" gives the problem "no rights".
        // An answer of neither form is taken whole as the reason of the failure.
        if (answer == QLatin1String("ready")) {
            set(MacUpdatePhase::ready);
            if (m_restartNow) spawn(restart());
        } else if (answer.startsWith(QLatin1String("manual: "))) {
            set(MacUpdatePhase::manual, answer.mid(8));
        } else {
            set(MacUpdatePhase::failed, answer);
        }
    } catch (const UpdateProblem& problem) {
        set(MacUpdatePhase::failed, problem.text());
    } catch (...) {
        set(MacUpdatePhase::failed, kUnreachable.arg(errorText(std::current_exception())));
    }
    // The early returns inside the try clear this themselves; a path that left it set would block
    // all later checks.
    m_busy = false;
}

QCoro::Task<> MacUpdates::restart()
{
    if (m_phase != MacUpdatePhase::ready) co_return;
    set(MacUpdatePhase::restarting);
    QString answer;
    try {
        auto asking = m_host->restart();
        answer = co_await std::move(asking);
    } catch (...) {
        answer = errorText(std::current_exception());
    }
    // On success the phase stays restarting. Any other answer ends in failed, from which the next
    // check may start over and download again.
    if (answer != QLatin1String("restarting")) set(MacUpdatePhase::failed, answer);
}

QCoro::Task<MacUpdates::FeedRead> MacUpdates::read()
{
    if (!secureEnough(m_feed)) throw UpdateProblem(QStringLiteral("The update feed must be an https address"));
    QUrl url = m_feed;
    QUrlQuery query(url);
    // A fresh address each time, so that no cache answers.
    query.removeAllQueryItems(QStringLiteral("t"));
    query.addQueryItem(QStringLiteral("t"), QString::number(Clock::current().nowMs()));
    url.setQuery(query);

    Transfer transfer(url, kFeedIdleMs);
    auto answering = transfer.answer();
    const Transfer::Head head = co_await std::move(answering);
    if (head.failure) co_return FeedRead{std::nullopt, head.failure};
    const int status = head.status;
    // 404 means that no release is published: the empty FeedRead sends check to idle without a
    // problem.
    if (status == 404) {
        auto dropping = transfer.discard();
        co_await std::move(dropping);
        co_return FeedRead{};
    }
    if (status != 200) {
        auto dropping = transfer.discard();
        co_await std::move(dropping);
        throw UpdateProblem(QStringLiteral("%1 answered %2").arg(m_feed.host()).arg(status));
    }
    QByteArray body;
    for (;;) {
        auto reading = transfer.piece();
        const QByteArray piece = co_await std::move(reading);
        if (piece.isEmpty()) break;
        body += piece;
        // Tested after each piece, so the body overshoots by at most one piece: 65,536 bytes pass,
        // 65,537 do not.
        if (body.size() > kMostFeedBytes)
            throw UpdateProblem(QStringLiteral("The release's description is too long to be one"));
    }
    std::optional<MacRelease> release = MacRelease::parse(body, m_feed);
    if (!release) throw UpdateProblem(QStringLiteral("The release's description could not be read"));
    co_return FeedRead{std::move(release), std::nullopt};
}

QCoro::Task<QString> MacUpdates::fetch(MacRelease release, InstalledMac installed)
{
    const QString folder = installed.dir;
    if (folder.isEmpty() || QDir::isRelativePath(folder))
        throw UpdateProblem(QStringLiteral("The download has no folder to go to"));
    if (!secureEnough(release.url)) throw UpdateProblem(QStringLiteral("The update feed must be an https address"));
    // Must run before the open below: NewOnly fails on an existing file, and an earlier download
    // whose install failed has left one, under the same name if the version is the same.
    clearOwnDownloads(folder);
    // Owner-only, like every folder the program keeps: what lands here is run at the next start.
    if (const files::Failure f = files::makePrivateDir(folder))
        throw Error(QStringLiteral("%1: %2").arg(f.path, qt_error_string(f.error)));
    const QString path = QDir(folder).filePath(fileName(release.versionCode));

    QFile file(path);
    // Declared outside the try so that the catch can end it, but empty until the file is open,
    // because constructing a Transfer sends the request.
    std::optional<Transfer> transfer;
    bool made = false;
    try {
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            throw Error(file.errorString());
        made = true;
        transfer.emplace(release.url, kDownloadIdleMs);
        auto heading = transfer->head();
        const int status = co_await std::move(heading);
        if (status != 200) {
            auto dropping = transfer->discard();
            co_await std::move(dropping);
            throw UpdateProblem(QStringLiteral("%1 answered %2 for the download").arg(release.url.host()).arg(status));
        }
        qint64 total = 0;
        for (;;) {
            auto reading = transfer->piece();
            const QByteArray piece = co_await std::move(reading);
            if (piece.isEmpty()) break;
            total += piece.size();
            // Tested before the write, so the file never grows past the announced size.
            if (total > release.bytes) throw UpdateProblem(QStringLiteral("The download is larger than the release says"));
            if (file.write(piece) != piece.size()) throw Error(file.errorString());
            m_progress = double(total) / double(release.bytes);
            // After a signal at 0.25, 0.255 stays quiet and 0.262 signals again; one signal for
            // every small piece would flood the listeners.
            if (m_progress - m_toldProgress >= 0.01) {
                m_toldProgress = m_progress;
                emit changed();
            }
        }
        // QFile buffers its writes, so a full disk may show only at the flush or the close; both
        // are tested before the file counts as written.
        if (!file.flush()) throw Error(file.errorString());
        file.close();
        if (file.error() != QFileDevice::NoError) throw Error(file.errorString());
        // A larger body has thrown above, so this catches a short one. Only the length is compared
        // here; check passes the digest to the host with the file.
        if (total != release.bytes) throw UpdateProblem(QStringLiteral("The download stopped before it was whole"));
    } catch (...) {
        file.close();
        // Only a file this download made goes; NewOnly refused anything already there.
        if (made) QFile::remove(path);
        transfer.reset();
        throw;
    }
    transfer.reset();
    // Set outright, since the last pieces may have added less than 1% and sent no signal.
    m_progress = 1;
    m_toldProgress = 1;
    emit changed();
    co_return path;
}

// ---- the update state

QString phaseText(MacUpdatePhase phase)
{
    switch (phase) {
    case MacUpdatePhase::idle: return QStringLiteral("idle");
    case MacUpdatePhase::checking: return QStringLiteral("checking");
    case MacUpdatePhase::downloading: return QStringLiteral("downloading");
    case MacUpdatePhase::ready: return QStringLiteral("ready");
    case MacUpdatePhase::restarting: return QStringLiteral("installing");
    case MacUpdatePhase::manual: return QStringLiteral("available");
    case MacUpdatePhase::failed: return QStringLiteral("failed");
    }
    // Reached only by a value outside the enum; the switch has no default, so a compiler can warn
    // when a new phase has no name.
    return QStringLiteral("idle");
}

QVariantMap macUpdateState(const MacUpdates* updates)
{
    if (!updates || !updates->installed())
        return {{QStringLiteral("phase"), QStringLiteral("disabled")},
                {QStringLiteral("current"), QString::fromLatin1(kAppVersion)}};
    const MacUpdatePhase phase = updates->phase();
    // The keys are always present and hold a null value where they do not apply. The available
    // version outlives a failed check, because check clears it only when nothing newer is found.
    return {
        {QStringLiteral("phase"), phaseText(phase)},
        {QStringLiteral("current"), updates->installed()->version},
        {QStringLiteral("available"), updates->available() ? QVariant(updates->available()->version) : QVariant()},
        {QStringLiteral("progress"),
         phase == MacUpdatePhase::downloading ? QVariant(updates->progress()) : QVariant()},
        {QStringLiteral("error"), updates->problem() ? QVariant(*updates->problem()) : QVariant()},
        {QStringLiteral("auto"), true},
        {QStringLiteral("canInstall"), phase != MacUpdatePhase::manual},
        {QStringLiteral("source"), updates->feed().host()},
    };
}

void publishUpdates(MacUpdates* updates)
{
    // The updater is also the connection's context, so the connection ends with it and the
    // lambda's raw pointer is not used afterwards. Connecting publishes nothing by itself, so this
    // belongs before start if the first change is to be seen.
    QObject::connect(updates, &MacUpdates::changed, updates,
                     [updates] { Sms::instance().updates().add(UpdateState::from(macUpdateState(updates))); });
}

}  // namespace velan
