/*
 * Runs the in-app update from the checked download to the swapped bundle, answering the app with
 * short texts. An install request is hashed and unpacked on a worker thread, and its result is
 * kept on the main thread until a restart request or the program's end swaps it in. A restart also
 * leaves a shell helper behind, which opens the new version and waits for the marker file that
 * each start writes. The next start consumes the pending record to learn whether the update took
 * hold. Channel calls wait in a queue until that start-up step is done, because it may delete the
 * staging folder.
 */
#include "updates_channel.h"

#include "host_log.h"
#include "velan/app_entry.h"
#include "velan/host_methods.h"
#include "velan/method_channel.h"
#include "velan/method_table.h"
#include "velan/own_pools.h"
#include "velan/private_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QProcess>
#include <QRunnable>
#include <QThreadPool>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <openssl/crypto.h>
#include <sys/stat.h>

namespace velan::host {

using namespace update;

namespace {

const QString kNothingStaged = QStringLiteral("nothing is in place to restart into");



// Swaps two existing paths in one atomic step, so neither name is ever absent; returns 0 or the
// errno. It fails when either path is missing or the file system cannot exchange, and swap() then
// falls back to separate moves.
int exchangePaths(const QString& a, const QString& b)
{
    return ::renameat2(AT_FDCWD, native(a).constData(), AT_FDCWD, native(b).constData(), RENAME_EXCHANGE) == 0
               ? 0
               : errno;
}

// A move that never replaces what is already there.
int movePath(const QString& from, const QString& to)
{
    if (::renameat2(AT_FDCWD, native(from).constData(), AT_FDCWD, native(to).constData(), RENAME_NOREPLACE) == 0)
        return 0;
    // EINVAL is how a file system reports that it does not know the flag; other errors, such as
    // EEXIST for an occupied target, are final and must not reach the plain rename below.
    if (errno != EINVAL) return errno;
    // File systems without the flag: the same, checked first.
    struct stat st;
    // The plain rename could replace an existing file or empty folder, so an occupied name is
    // refused first. lstat also counts a dangling link as occupied.
    if (lstat(native(to).constData(), &st) == 0) return EEXIST;
    return ::rename(native(from).constData(), native(to).constData()) == 0 ? 0 : errno;
}

// A value of the pending record in its plain text form.
QString plainText(const QJsonValue& v)
{
    if (v.isString()) return v.toString();
    if (v.isBool()) return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (v.isDouble()) {
        const double d = v.toDouble();
        // toInteger returns the given default when the number is no whole 64-bit value, so the
        // minimum serves as the "not an integer" mark: 12 prints as "12", while 12.5 falls through
        // to the double form.
        const qint64 i = v.toInteger(std::numeric_limits<qint64>::min());
        return i != std::numeric_limits<qint64>::min() ? QString::number(i) : QString::number(d);
    }
    if (v.isNull()) return QStringLiteral("null");
    if (v.isArray()) return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    if (v.isObject()) return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    return QStringLiteral("?");
}

QString fileIn(const QString& folder, const QString& name)
{
    return QDir(folder).filePath(name);
}

}  // namespace

// With Settling::AtOnce the start-up work is done before the handler exists, so no call has to
// queue. Otherwise it waits for the first call or for the program's end, whichever comes first.
UpdatesChannel::UpdatesChannel(BinaryMessenger* messenger, Places places, QObject* parent, Settling settling)
    : QObject(parent), m_places(std::move(places))
{
    m_hooks.exchange = exchangePaths;
    m_hooks.move = movePath;
    // The timer is bound to the application and not to this object, so the quit still happens if
    // the channel is destroyed in the meantime.
    m_hooks.quitLater = [](int ms) { QTimer::singleShot(ms, qApp, [] { QCoreApplication::quit(); }); };
    if (settling == Settling::AtOnce) settle();
    m_channel = std::make_unique<MethodChannel>(QString::fromLatin1(channel_names::kUpdates), messenger);
    QPointer<UpdatesChannel> self(this);
    m_channel->setMethodCallHandler([self](const MethodCall& call, std::shared_ptr<MethodResult> result) {
        if (!self) {
            // A call that arrives after this object is gone still gets an empty answer, so the
            // caller is not left waiting.
            result->success();
            return;
        }
        self->asked(call, std::move(result));
    });
    connect(qApp, &QCoreApplication::aboutToQuit, this, &UpdatesChannel::quitting);
}

// The handler stays installed and holds this object weakly: the messenger may already be gone here.
UpdatesChannel::~UpdatesChannel() = default;

// Functions left empty keep the ones already set, so a caller can replace just one; the remaining
// fields are taken over as given, defaults included.
void UpdatesChannel::setHooks(Hooks hooks)
{
    if (!hooks.exchange) hooks.exchange = m_hooks.exchange;
    if (!hooks.move) hooks.move = m_hooks.move;
    if (!hooks.quitLater) hooks.quitLater = m_hooks.quitLater;
    m_hooks = std::move(hooks);
}

// ---- start-up

void UpdatesChannel::settle()
{
    if (m_settled) return;
    m_settled = true;
    // If a worker already has the job, get() blocks until it is done instead of running it a
    // second time; this matters when the program quits while the worker is still busy. The list
    // below is emptied before the answers go out, and calls are answered in the order they came.
    m_justUpdated = m_settling.valid() ? m_settling.get() : settle(m_places);
    for (Waiting& waiting : std::exchange(m_waiting, {})) answer(waiting.call, std::move(waiting.result));
}

// Does the start-up work on the slow pool. The future doubles as the "already started" flag, so
// later calls that queue up do not start it again.
void UpdatesChannel::settleAway()
{
    if (m_settled || m_settling.valid()) return;
    auto done = std::make_shared<std::promise<bool>>();
    m_settling = done->get_future().share();
    QPointer<UpdatesChannel> self(this);
    // The worker gets its own copy of the places and touches this object only through the queued
    // call on the main thread. The promise is fulfilled before that call is posted, so settle()
    // finds the value ready.
    ownPool(OwnPool::slow).start(QRunnable::create([self, places = m_places, done] {
        done->set_value(settle(places));
        QMetaObject::invokeMethod(
            qApp, [self] { if (self) self->settle(); }, Qt::QueuedConnection);
    }));
}

// Returns true only when a readable pending record names the build that is now running. It uses no
// object state, which is what lets it run on a worker.
bool UpdatesChannel::settle(const Places& places)
{
    const std::optional<QString> install = places.installFolder();
    if (!install) return false;
    ensurePrivateFolder(*install);
    // Writes of earlier runs that a kill cut short.
    files::sweepLeftovers(*install);
    const qint64 own = places.ownBuild();
    // The helper script waits for this file to learn that the new version opened, so it is written
    // before the pending record is read and on every start that has an install folder, whether or
    // not an update is pending.
    writeAtomically(fileIn(*install, QStringLiteral("launched-%1").arg(own)),
                    QByteArray::number(QCoreApplication::applicationPid()) + '\n');

    QFile file(fileIn(*install, QStringLiteral("pending.json")));
    if (!file.open(QIODevice::ReadOnly)) return false;
    // A record is a line; anything longer is no record.
    const QByteArray bytes = file.read(64 * 1024 + 1);
    file.close();
    // One byte more than the limit is requested above, so a file of 65537 bytes or more is
    // recognised as too long instead of being cut off and parsed.
    if (bytes.size() > 64 * 1024) return false;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    // A corrupt record stays for the next staging to replace.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return false;
    const QJsonObject record = doc.object();
    // The record is used once: the start after this one finds none and reports no update.
    QFile::remove(file.fileName());

    const QJsonValue folder = record.value(QLatin1String("folder"));
    if (folder.isString()) {
        // Only this copy's own staging folder is ever removed.
        const QString recorded = QDir::cleanPath(QFileInfo(folder.toString()).absoluteFilePath());
        // After a swap the old version lies inside the staging folder, so this also clears it away
        // when the swap happened at quit and no helper was there to do so. The path comes from a
        // file, hence the exact comparison before a whole tree is deleted.
        if (!folder.toString().isEmpty() && recorded == QDir::cleanPath(places.stagingFolder())) removeTree(recorded);
    }

    const QJsonValue build = record.value(QLatin1String("build"));
    const qint64 sentinel = std::numeric_limits<qint64>::min();
    const QString version = places.ownVersion();
    // A fractional or oversized build yields the sentinel and counts as a mismatch, so it cannot
    // pass for the running build.
    if (build.isDouble() && build.toInteger(sentinel) != sentinel && build.toInteger(sentinel) == own) {
        log(places, QStringLiteral("opened as %1 (%2), the version put in place").arg(version).arg(own));
        return true;
    }
    const QString recorded = record.contains(QLatin1String("build")) ? plainText(build) : QStringLiteral("?");
    log(places,
        QStringLiteral("opened as %1 (%2), not the %3 put in place: it was left").arg(version).arg(own).arg(recorded));
    return false;
}

// ---- the channel

void UpdatesChannel::asked(const MethodCall& call, std::shared_ptr<MethodResult> result)
{
    // Until start-up is settled, "updated" is not known and a fresh staging could collide with the
    // removal of the old one, so every call is held back, whatever its method.
    if (!m_settled) {
        m_waiting.append({call, std::move(result)});
        settleAway();
        return;
    }
    answer(call, std::move(result));
}

void UpdatesChannel::answer(const MethodCall& call, std::shared_ptr<MethodResult> result)
{
    using namespace updates_methods;
    using Result = std::shared_ptr<MethodResult>;
    // Built once and shared: the handlers capture nothing and receive the object as a parameter.
    static const MethodTable<UpdatesChannel> table{
        {kInstalled,
         [](UpdatesChannel& updates, const MethodCall&, Result result) { result->success(updates.installed()); }},
        {kInstall,
         [](UpdatesChannel& updates, const MethodCall& call, Result result) {
             const QVariantMap args = call.argumentMap();
             const QVariant path = args.value(QStringLiteral("path"));
             const QVariant sha256 = args.value(QStringLiteral("sha256"));
             const QVariant bytes = args.value(QStringLiteral("bytes"));
             // The types are checked strictly because QVariant would convert silently: a size sent
             // as the text "123" is refused here. Both integer types are accepted, since a number
             // may arrive as either.
             const bool whole = path.typeId() == QMetaType::QString && sha256.typeId() == QMetaType::QString
                                && (bytes.typeId() == QMetaType::LongLong || bytes.typeId() == QMetaType::Int);
             if (!whole) {
                 result->success(QStringLiteral("no file"));
                 return;
             }
             updates.install(path.toString(), sha256.toString(), bytes.toLongLong(), std::move(result));
         }},
        {kRestart,
         [](UpdatesChannel& updates, const MethodCall&, Result result) { result->success(updates.restart()); }},
    };
    table.dispatch(*this, call, std::move(result));
}

// An empty answer means there is no cache folder to download into. "updated" is reliable here
// because calls are answered only after settling.
QVariant UpdatesChannel::installed() const
{
    if (!m_places.cache) return {};
    return QVariantMap{{QStringLiteral("version"), m_places.ownVersion()},
                       {QStringLiteral("versionCode"), m_places.ownBuild()},
                       {QStringLiteral("dir"), m_places.downloadFolder().value_or(QString())},
                       {QStringLiteral("updated"), m_justUpdated}};
}

// Each outcome, failures included, is sent as a plain text through success(): "ready", a text
// starting with "manual: ", or the reason for the refusal.
void UpdatesChannel::install(const QString& path, const QString& sha256, qint64 bytes,
                             std::shared_ptr<MethodResult> result)
{
    QPointer<UpdatesChannel> self(this);
    const Places places = m_places;
    // Hashing and unpacking take a while; the answer comes back to the main thread.
    ownPool(OwnPool::slow).start(QRunnable::create([self, places, path, sha256, bytes, result] {
        std::optional<QString> failure;
        Staging staging;
        try {
            Download download(path);
            // Thrown so that a bad size or digest takes the same way out as the refusals from
            // stage(), and nothing is unpacked from such a file.
            if (const std::optional<QString> refused = download.refused(sha256, bytes)) throw Refusal(*refused);
            staging = stage(download, places);
        } catch (const Error& e) {
            failure = e.text();
        } catch (const std::exception& e) {
            failure = QString::fromLocal8Bit(e.what());
        }
        // The hash's per-thread state goes with the task, not later with the pool's thread,
        // which may still be ending when the program does.
        OPENSSL_thread_stop();
        QMetaObject::invokeMethod(
            qApp,
            [self, places, failure, staging, result] {
                if (failure) {
                    qCWarning(lcHostUpdate).noquote() << "an update was not put in place:" << *failure;
                    log(places, QStringLiteral("not put in place: ") + *failure);
                    result->success(*failure);
                } else if (!staging.ready) {
                    result->success(QStringLiteral("manual: ") + staging.manual);
                } else {
                    // Set on the main thread, where swap() and restart() read it, so no lock is
                    // needed. A later successful install replaces the earlier one.
                    if (self) self->m_staged = staging.ready;
                    result->success(QStringLiteral("ready"));
                }
            },
            Qt::QueuedConnection);
    }));
}

// ---- putting it in place

UpdatesChannel::Swapped UpdatesChannel::swap()
{
    // Puts the staged bundle at the target and returns where the old one now lies, or a refusal
    // text. It tries the atomic exchange first, then two moves with a way back.
    if (!m_staged) return {std::nullopt, kNothingStaged};
    const QString target = m_places.bundle;
    const Staged staged = *m_staged;
    struct stat st;
    if (lstat(native(staged.app).constData(), &st) != 0)
        return {std::nullopt, QStringLiteral("the new version is gone from %1").arg(staged.folder)};
    // From here on the staged copy is spent, whatever happens: a failed move is never tried again.
    m_staged.reset();
    // Read while the old bundle is still at the target; the record written after a failed way back
    // needs both values.
    const QString oldVersion = m_places.ownVersion();
    const qint64 oldBuild = m_places.ownBuild();

    if (m_hooks.exchange(staged.app, target) == 0) {
        log(m_places, QStringLiteral("swapped in %1 (%2); the old version is kept at %3")
                          .arg(staged.version)
                          .arg(staged.build)
                          .arg(staged.app));
        // The exchange left the old version under the staged bundle's former path, so that path is
        // the one to restore from.
        return {staged.app, QString()};
    }
    // Kept inside the staging folder, so removing that folder later removes the old version too.
    const QString previous = fileIn(staged.folder, QStringLiteral("previous.app"));
    // If this first move fails, the target is untouched and the running version stays in place.
    if (const int e = m_hooks.move(target, previous))
        return {std::nullopt, QStringLiteral("the old version could not be moved aside (%1)").arg(systemText(e))};
    const int in = m_hooks.move(staged.app, target);
    if (in == 0) {
        log(m_places, QStringLiteral("moved in %1 (%2); the old version is kept at %3")
                          .arg(staged.version)
                          .arg(staged.build)
                          .arg(previous));
        return {previous, QString()};
    }
    const QString notIn = QStringLiteral("the new version could not be moved in (%1)").arg(systemText(in));
    // The target name is empty at this point, so the old version goes back before the failure is
    // reported.
    const int back = m_hooks.move(previous, target);
    if (back == 0) return {std::nullopt, notIn};

    // Nothing is at the target now: the log and the pending record say where the old version is.
    const QString lost =
        QStringLiteral("the old version could not be moved back from %1 (%2)").arg(previous, systemText(back));
    log(m_places, lost);
    if (const std::optional<QString> install = m_places.installFolder()) {
        QJsonObject pending;
        pending.insert(QStringLiteral("build"), oldBuild);
        pending.insert(QStringLiteral("version"), oldVersion);
        // This names the old copy itself and not the staging folder, so the comparison in settle()
        // does not match and the only remaining old version is not deleted.
        pending.insert(QStringLiteral("folder"), previous);
        writeAtomically(fileIn(*install, QStringLiteral("pending.json")),
                        QJsonDocument(pending).toJson(QJsonDocument::Compact));
    }
    return {std::nullopt, notIn + QStringLiteral(", and ") + lost};
}

// The order matters: the script is written, the bundles are swapped, the helper is started, and
// only then is the quit scheduled. Each failure returns a text and leaves the program running.
QString UpdatesChannel::restart()
{
    const std::optional<QString> install = m_places.installFolder();
    if (!m_staged || !install) return kNothingStaged;
    const Staged staged = *m_staged;

    // The script is written before anything moves: without it the update stays staged.
    const QString script = fileIn(*install, QStringLiteral("install.sh"));
    QString error;
    if (!ensurePrivateFolder(*install))
        error = QStringLiteral("%1 is not a private folder").arg(*install);
    else
        writeAtomically(script, helper(m_hooks.waits).toUtf8(), &error);
    if (!error.isEmpty()) {
        const QString text = QStringLiteral("no helper: ") + error;
        log(m_places, text);
        return text;
    }

    const Swapped swapped = swap();
    if (!swapped.old) return swapped.refusal;

    QProcess process;
    process.setProgram(m_hooks.shell);
    const qint64 pid = m_hooks.pid > 0 ? m_hooks.pid : QCoreApplication::applicationPid();
    // The order must match $1 to $6 in the script. The marker carries the staged build: for build
    // 42 the helper waits for "launched-42", the name that build writes in settle().
    process.setArguments({script, QString::number(pid), m_places.bundle, *swapped.old, staged.folder,
                          fileIn(*install, QStringLiteral("launched-%1").arg(staged.build)),
                          fileIn(*install, QStringLiteral("install.log"))});
    // The helper outlives this process, so it is detached from its streams; the script sends its
    // own output to the log.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (!process.startDetached()) {
        // The new version is in place for the next start; this one keeps running.
        const QString text = QStringLiteral("the helper did not start: ") + process.errorString();
        log(m_places, text);
        return text;
    }
    // The answer reaches App before the program ends.
    m_hooks.quitLater(400);
    return QStringLiteral("restarting");
}

void UpdatesChannel::quitting()
{
    // Finishes a start-up step still running on the worker first, since it may remove the staging
    // folder that the swap works in.
    settle();
    // Without a restart request the update goes in silently and opens at the next start. After
    // restart() nothing is staged any more, which keeps a second exchange from bringing the old
    // version back.
    if (m_staged) swap();
}

QString UpdatesChannel::helper()
{
    return helper(Waits());
}

// Builds the script from a template. Paths are passed as arguments and quoted there, so they need
// no escaping here. The old marker is deleted before the launch, so one left by an earlier start
// of the same build does not count as success. If no new marker appears, the new bundle is moved
// aside and the old one is put back and launched.
QString UpdatesChannel::helper(const Waits& waits)
{
    // Arguments: the old process's id, the target, the old copy, the staging
    // folder, the marker the new version writes at its start, the log.
    QString text = QStringLiteral(R"sh(#!/bin/sh
# Velan Zududaviv's install helper: waits for the old version to end, starts
# the new one, and puts the old one back when the new one does not start.
pid=$1
target=$2
old=$3
folder=$4
marker=$5
log=$6
exec >>"$log" 2>&1 </dev/null

say() {
    printf '%s %s\n' "$(date -u +%Y-%m-%dT%H:%M:%SZ)" "$1"
}

launch() {
    [ -x "$1/@EXECUTABLE@" ] || return 1
    "$1/@EXECUTABLE@" </dev/null >/dev/null 2>&1 &
}

say "waiting for $pid to quit"
count=0
while kill -0 "$pid" 2>/dev/null; do
    count=$((count + 1))
    if [ "$count" -ge @QUIT_TRIES@ ]; then
        say "it did not quit in a minute: the new version stays in place, unopened"
        exit 1
    fi
    sleep @QUIT_PAUSE@
done

rm -f -- "$marker"
launch "$target" || say "open did not start it"

count=0
while [ ! -f "$marker" ]; do
    count=$((count + 1))
    if [ "$count" -ge @OPEN_TRIES@ ]; then
        say "the new version did not open in two minutes: putting the old one back"
        if mv -- "$target" "$folder/did-not-open.app"; then
            if mv -- "$old" "$target"; then
                launch "$target"
            fi
        fi
        exit 1
    fi
    sleep @OPEN_PAUSE@
done

say "the new version opened; the old one is removed"
rm -rf -- "$folder"
exit 0
)sh");
    text.replace(QStringLiteral("@EXECUTABLE@"), QString::fromLatin1(kExecutable));
    // Each loop counts before it sleeps, so the limit is the number of failed checks: with 3 tries
    // the script gives up at the third check, after two pauses.
    text.replace(QStringLiteral("@QUIT_TRIES@"), QString::number(waits.quitTries));
    text.replace(QStringLiteral("@QUIT_PAUSE@"), waits.quitPause);
    text.replace(QStringLiteral("@OPEN_TRIES@"), QString::number(waits.openTries));
    text.replace(QStringLiteral("@OPEN_PAUSE@"), waits.openPause);
    return text;
}

}  // namespace velan::host
