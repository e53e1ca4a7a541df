#include "desktop/desk_store.h"

#include "desktop/link/link_log.h"
#include "desktop/store/desk_files.h"
#include "desktop/link/desk_crypto.h"
#include "desktop/mac_platform.h"
#include "velan/data_folder.h"
#include "velan/future.h"
#include "velan/private_files.h"
#include "velan/log_line.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

namespace velan {

const QString DeskStore::pairingFile = QStringLiteral("pairing.json");
const QString DeskStore::prefsFile = QStringLiteral("prefs.json");

namespace {
Future<void> finished()
{
    Completer<void> c;
    c.complete();
    return c.future();
}
}  // namespace

struct DeskStore::State {
    QString dir;
    Future<void> tail = finished();  // the last write asked for

    QString path(const QString& name) const { return dir + QLatin1Char('/') + name; }
};

namespace desk_store_parts {

// Finishes a turn in the chain of writes however the write ends.
struct TurnDone {
    Completer<void> done;
    ~TurnDone() { done.complete(); }
};

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Every missing folder on the way is made owner-only.
void makeDir(const QString& dir)
{
    if (const files::Failure f = files::makePrivateDir(dir)) {
        if (f.error == ENOTDIR) throw StoreError(QStringLiteral("%1 is not a folder").arg(f.path));
        throw StoreError(QStringLiteral("Couldn't make the folder %1: %2").arg(f.path, systemError(f.error)));
    }
}

// The file is owner-only from its creation on, complete on disk before the rename, and only then
// takes the target's place. A failure leaves the target as it was.
void writeFile(DeskStore::State& st, const QString& name, const QByteArray& bytes)
{
    makeDir(st.dir);
    if (const files::Failure f = files::writePrivateFile(st.path(name), bytes))
        throw StoreError(QStringLiteral("Couldn't save %1: %2").arg(name, systemError(f.error)));
}

// Runs `op` once every earlier write of the store has finished, whether it succeeded or not.
// `op` is a std::function: the coroutine's frame keeps it, and a frame needs types with linkage.
template <typename T>
QCoro::Task<T> inTurn(std::shared_ptr<DeskStore::State> st,
                      std::function<QCoro::Task<T>(std::shared_ptr<DeskStore::State>)> op)
{
    const Future<void> before = st->tail;
    TurnDone turn;
    st->tail = turn.done.future();
    co_await before;
    auto work = op(st);
    co_return co_await std::move(work);
}

std::optional<QByteArray> decodeKey(const QString& text)
{
    auto key = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!key || (*key).size() != 32) return std::nullopt;
    return *key;
}

QCoro::Task<bool> saveInTurn(std::shared_ptr<DeskStore::State> st, PairedPhone phone, QByteArray record)
{
    auto reading = MacPlatform::keyRead();
    const std::optional<QString> before = co_await std::move(reading);
    auto writing = MacPlatform::keyWrite(QString::fromLatin1(phone.key.toBase64()));
    const bool stored = co_await std::move(writing);
    if (!stored) co_return false;
    std::exception_ptr failure;
    try {
        writeFile(*st, DeskStore::pairingFile, record);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return true;
    // The file still names the earlier pairing: keep its key beside it.
    if (before) {
        auto restoring = MacPlatform::keyWrite(*before);
        co_await std::move(restoring);
    } else {
        auto removing = MacPlatform::keyDelete();
        co_await std::move(removing);
    }
    std::rethrow_exception(failure);
}

QCoro::Task<bool> saveRecord(std::shared_ptr<DeskStore::State> st, PairedPhone phone)
{
    QByteArray record = desk_files::pairingText(phone);  // taken as it is now, not when its turn comes
    auto task = inTurn<bool>(st, [phone = std::move(phone), record = std::move(record)](auto s) {
        return saveInTurn(std::move(s), phone, record);
    });
    co_return co_await std::move(task);
}

QCoro::Task<std::optional<PairedPhone>> loadRecord(std::shared_ptr<DeskStore::State> st)
{
    const auto bytes = desk_files::readFile(st->path(DeskStore::pairingFile), desk_files::kPairingBounds.bytes);
    if (!bytes) co_return std::nullopt;
    std::optional<desk_files::PairingRecord> read = desk_files::readPairing(*bytes);
    if (!read) co_return std::nullopt;
    desk_files::PairingRecord r = std::move(*read);
    std::optional<QString> keyText = r.fileKey;
    if (!keyText) {
        auto reading = MacPlatform::keyRead();
        keyText = co_await std::move(reading);
    }
    if (!keyText) co_return std::nullopt;
    const auto key = decodeKey(*keyText);
    // A key that is not the one the record names (a write cut short between the two) is no pairing.
    if (!key || DeskCrypto::id(*key) != r.phone.id) co_return std::nullopt;
    r.phone.key = *key;
    if (r.fileKey) {
        // An earlier release kept the key in the file: it moves into the keychain now.
        try {
            auto moving = saveRecord(st, r.phone);
            co_await std::move(moving);
        } catch (...) {
            // Still in the file; the next start tries again.
            logLine(lcLink(), QtWarningMsg, QStringLiteral("the pairing's key could not move into the keychain: ") + errorText(std::current_exception()));
        }
    }
    co_return r.phone;
}

}  // namespace desk_store_parts

using namespace desk_store_parts;

DeskStore::DeskStore(QString dir) : m_state(std::make_shared<State>())
{
    m_state->dir = QDir(dir).absolutePath();
    // What writes of earlier runs left behind when they were cut short.
    files::sweepLeftovers(m_state->dir);
}

DeskStore::~DeskStore() = default;

QString DeskStore::defaultDir()
{
    return data_folder::defaultDir();
}

QString DeskStore::dataDir()
{
    const QString fromEnvironment = qEnvironmentVariable("VELAN_DESK_DIR");
    return fromEnvironment.isEmpty() ? defaultDir() : fromEnvironment;
}

const QString& DeskStore::dir() const
{
    return m_state->dir;
}

QCoro::Task<std::optional<PairedPhone>> DeskStore::load()
{
    return loadRecord(m_state);
}

QCoro::Task<bool> DeskStore::save(PairedPhone phone)
{
    return saveRecord(m_state, std::move(phone));
}

QCoro::Task<> DeskStore::clear()
{
    return inTurn<void>(m_state, [](std::shared_ptr<State> st) -> QCoro::Task<> {
        auto removing = MacPlatform::keyDelete();
        co_await std::move(removing);
        QFile::remove(st->path(pairingFile));
    });
}

QCoro::Task<QMap<QString, QString>> DeskStore::prefs()
{
    std::shared_ptr<State> st = m_state;
    const QString path = st->path(prefsFile);
    const qsizetype most = desk_files::kPrefsBounds.bytes;
    bool missing = false;
    const auto bytes = desk_files::readFile(path, most, &missing);
    std::optional<QMap<QString, QString>> prefs;
    if (bytes) prefs = desk_files::readPrefs(*bytes);
    if (!prefs) {
        if (!missing) {
            // Kept aside for the user, and so that the next save does not write over it.
            auto aside = inTurn<void>(st, [path, most](std::shared_ptr<State>) -> QCoro::Task<> {
                bool gone = false;
                const auto again = desk_files::readFile(path, most, &gone);
                if (!gone && !(again && desk_files::readPrefs(*again))) {
                    const QString bad = path + QStringLiteral(".bad");
                    ::rename(QFile::encodeName(path).constData(), QFile::encodeName(bad).constData());
                }
                co_return;
            });
            co_await std::move(aside);
        }
        co_return QMap<QString, QString>();
    }
    co_return std::move(*prefs);
}

QCoro::Task<> DeskStore::savePrefs(QMap<QString, QString> prefs)
{
    QByteArray text = desk_files::prefsText(prefs);
    return inTurn<void>(m_state, [text = std::move(text)](std::shared_ptr<State> st) -> QCoro::Task<> {
        writeFile(*st, prefsFile, text);
        co_return;
    });
}

}  // namespace velan
