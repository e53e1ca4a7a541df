#include "desktop/desk_store.h"

#include "velan/private_files.h"

#include "desktop/link/desk_crypto.h"
#include "desktop/mac_platform.h"
#include "velan/future.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>

namespace velan {

const QString DeskStore::pairingFile = QStringLiteral("pairing.json");
const QString DeskStore::prefsFile = QStringLiteral("prefs.json");

using Json = nlohmann::ordered_json;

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
    qint64 serial = 0;

    QString path(const QString& name) const { return dir + QLatin1Char('/') + name; }
};

namespace {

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
    const QString target = st.path(name);
    const QString temp = target + QLatin1Char('.') + QString::number(st.serial++) + QStringLiteral(".tmp");
    if (const files::Failure f = files::writePrivateFile(target, temp, bytes))
        throw StoreError(QStringLiteral("Couldn't save %1: %2").arg(name, systemError(f.error)));
}

// Runs `op` once every earlier write of the store has finished, whether it succeeded or not.
template <typename T, typename Op>
QCoro::Task<T> inTurn(std::shared_ptr<DeskStore::State> st, Op op)
{
    const Future<void> before = st->tail;
    TurnDone turn;
    st->tail = turn.done.future();
    co_await before;
    auto work = op(st);
    co_return co_await std::move(work);
}

std::optional<QByteArray> readFile(const QString& path, bool* missing)
{
    QFile file(path);
    *missing = !file.exists();
    if (*missing || !file.open(QIODevice::ReadOnly)) return std::nullopt;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    return bytes;
}

std::optional<Json> parseObject(const QByteArray& bytes)
{
    Json json = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    return json;
}

QString textOf(const Json& j)
{
    return QString::fromStdString(j.get<std::string>());
}

// A field of the pairing record: absent and null read as none; another type than asked for fails.
struct BadRecord {};

const Json* field(const Json& o, const char* key)
{
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return nullptr;
    return &*it;
}

std::optional<QString> textField(const Json& o, const char* key)
{
    const Json* v = field(o, key);
    if (!v) return std::nullopt;
    if (!v->is_string()) throw BadRecord();
    return textOf(*v);
}

std::optional<qint64> numberField(const Json& o, const char* key)
{
    const Json* v = field(o, key);
    if (!v) return std::nullopt;
    if (v->is_number_integer()) return v->get<qint64>();
    if (v->is_number_unsigned()) {
        const auto u = v->get<quint64>();
        if (u > quint64(std::numeric_limits<qint64>::max())) throw BadRecord();
        return qint64(u);
    }
    if (v->is_number_float()) {
        const double d = std::trunc(v->get<double>());
        if (!std::isfinite(d) || std::fabs(d) > 9.0e18) throw BadRecord();
        return qint64(d);
    }
    throw BadRecord();
}

struct ReadRecord {
    PairedPhone phone;
    std::optional<QString> fileKey;  // an earlier release kept the key in the file
};

// Everything but the key.
ReadRecord parseRecord(const Json& o)
{
    ReadRecord r;
    const auto id = textField(o, "id");
    if (!id) throw BadRecord();
    r.phone.id = *id;
    r.phone.name = textField(o, "name").value_or(QStringLiteral("Your phone"));
    r.phone.mode = textField(o, "mode").value_or(QStringLiteral("both"));
    r.phone.relay = textField(o, "relay").value_or(QString());
    const qint64 since = numberField(o, "since").value_or(0);
    // The range every date library agrees on: 100 million days either side of the epoch.
    if (std::llabs(since) > 8'640'000'000'000'000LL) throw BadRecord();
    r.phone.since = QDateTime::fromMSecsSinceEpoch(since);
    r.phone.host = textField(o, "host");
    if (const auto port = numberField(o, "port")) r.phone.port = int(std::clamp<qint64>(*port, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    r.fileKey = textField(o, "key");
    return r;
}

QByteArray encodeRecord(const PairedPhone& p)
{
    Json o;
    o["id"] = p.id.toStdString();
    o["name"] = p.name.toStdString();
    o["mode"] = p.mode.toStdString();
    o["relay"] = p.relay.toStdString();
    o["since"] = p.since.isValid() ? p.since.toMSecsSinceEpoch() : 0;
    o["host"] = p.host ? Json(p.host->toStdString()) : Json(nullptr);
    o["port"] = p.port ? Json(*p.port) : Json(nullptr);
    return QByteArray::fromStdString(o.dump());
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
    QByteArray record = encodeRecord(phone);  // taken as it is now, not when its turn comes
    auto task = inTurn<bool>(st, [phone = std::move(phone), record = std::move(record)](auto s) {
        return saveInTurn(std::move(s), phone, record);
    });
    co_return co_await std::move(task);
}

QCoro::Task<std::optional<PairedPhone>> loadRecord(std::shared_ptr<DeskStore::State> st)
{
    bool missing = false;
    const auto bytes = readFile(st->path(DeskStore::pairingFile), &missing);
    if (!bytes) co_return std::nullopt;
    const auto json = parseObject(*bytes);
    if (!json) co_return std::nullopt;
    ReadRecord r;
    try {
        r = parseRecord(*json);
    } catch (const BadRecord&) {
        co_return std::nullopt;
    }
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
        }
    }
    co_return r.phone;
}

QString prefText(const Json& v)
{
    return v.is_string() ? textOf(v) : QString::fromStdString(v.dump());
}

}  // namespace

DeskStore::DeskStore(QString dir) : m_state(std::make_shared<State>())
{
    m_state->dir = QDir(dir).absolutePath();
}

DeskStore::~DeskStore() = default;

QString DeskStore::defaultDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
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
    bool missing = false;
    const auto bytes = readFile(path, &missing);
    std::optional<Json> json;
    if (bytes) json = parseObject(*bytes);
    if (!json) {
        if (!missing) {
            // Kept aside for the user, and so that the next save does not write over it.
            auto aside = inTurn<void>(st, [path](std::shared_ptr<State>) -> QCoro::Task<> {
                bool gone = false;
                const auto again = readFile(path, &gone);
                if (!gone && !(again && parseObject(*again))) {
                    const QString bad = path + QStringLiteral(".bad");
                    ::rename(QFile::encodeName(path).constData(), QFile::encodeName(bad).constData());
                }
                co_return;
            });
            co_await std::move(aside);
        }
        co_return QMap<QString, QString>();
    }
    QMap<QString, QString> out;
    for (auto it = json->begin(); it != json->end(); ++it)
        out.insert(QString::fromStdString(it.key()), prefText(it.value()));
    co_return out;
}

QCoro::Task<> DeskStore::savePrefs(QMap<QString, QString> prefs)
{
    Json o = Json::object();
    for (auto it = prefs.cbegin(); it != prefs.cend(); ++it) o[it.key().toStdString()] = it.value().toStdString();
    QByteArray text = QByteArray::fromStdString(o.dump());
    return inTurn<void>(m_state, [text = std::move(text)](std::shared_ptr<State> st) -> QCoro::Task<> {
        writeFile(*st, prefsFile, text);
        co_return;
    });
}

}  // namespace velan
