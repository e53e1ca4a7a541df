// The start of the remote calls, the phone's capabilities, the routing of every
// operation and the operations handled on this computer.

#include "desktop/link/link_calls.h"
#include "desktop/link/link_calls_args.h"
#include "desktop/link/calls_log.h"

#include "core/phone_errors.h"
#include "core/plain.h"
#include "core/sms.h"
#include "desktop/desk_cache.h"
#include "desktop/desk_store.h"
#include "desktop/link/link_json.h"
#include "desktop/link/link_labels.h"
#include "desktop/link/phone_link.h"
#include "desktop/mac_platform.h"
#include "desktop/mac_updates.h"
#include "velan/clock.h"
#include "velan/freed_memory.h"
#include "velan/log_line.h"
#include "velan/method_table.h"
#include "velan/own_pools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace velan {

using namespace plain;

// The refusal invokeMethod throws for a name that has no route. An operation missing from the
// table therefore fails with this sentence and never reaches the phone.
const QString LinkCalls::refused = QStringLiteral("That is done on the phone.");

namespace link_calls_parts {

// Thrown by the "voice" route when the phone does not list that operation among its capabilities.
// kNoNumberCheck below plays the same part for "me".
const QString kNoVoiceChannels =
    QStringLiteral("Update Velan Zududaviv on your phone to see its voice channels here.");
const QString kNoNumberCheck = QStringLiteral("Update Velan Zududaviv on your phone to verify your number from here.");
// Used by voiceStart when the host neither started recording, nor reported a denial, nor gave a
// non-empty error text of its own.
const QString kNoMicrophone = QStringLiteral("The microphone could not be started");
const QString kVoiceAway =
    QStringLiteral("Your phone isn't reachable, and the voice message is on it. Try again when it is back.");
const QString kVideoAway = QStringLiteral("Your phone isn't reachable, and the video is on it. Try again when it is back.");
// A prefix, not a whole sentence: voicePlay and videoPlay append the host's reason and a full
// stop. A reason of "no audio device" becomes "Couldn't play it: no audio device."
const QString kCouldNotPlay = QStringLiteral("Couldn't play it: ");
// The system's opener of web addresses on Linux.
const QString kOpener = QStringLiteral("xdg-open");

using link_args::kAsk;
using link_args::key;

// A route's answer once `task` is done: nothing.
template <typename T>
QCoro::Task<QVariant> answeringNothing(QCoro::Task<T> task)
{
    // The result is dropped, but an exception is not: it passes through this await to the caller,
    // so a route built on this still reports a failed request.
    co_await std::move(task);
    co_return QVariant();
}

// Wraps a value that is already known in a task, so that routes with nothing to wait for have the
// same return type as those that ask the phone. The value is taken by copy and lives in the
// coroutine's frame, which lets callers pass locals.
QCoro::Task<QVariant> answered(QVariant value)
{
    co_return value;
}

// The text form of an argument, or `fallback` when it is absent.
using link_args::textArg;

// A picture file of this computer, read on a worker thread: its bytes when it is a file of at most
// `most` bytes, else none. A large or slow file never stalls the window.
QFuture<std::optional<QByteArray>> readPictureFile(QString path, qint64 most)
{
    // The path and the limit are captured by value because the worker may run after the caller's
    // variables are gone.
    return QtConcurrent::run(&ownPool(OwnPool::reads), [path, most]() -> std::optional<QByteArray> {
        const QFileInfo info(path);
        // Rejects folders, missing files and files already too large before anything is opened or
        // read into memory.
        if (!info.isFile() || info.size() > most) return std::nullopt;
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
        // Reads one byte past the limit to notice a file that grew after the size check. With a
        // limit of 10 and a file that is now 12 bytes long, 11 bytes come back and the picture is
        // refused rather than cut short. A file of exactly 10 bytes passes.
        QByteArray bytes = f.read(most + 1);
        if (bytes.size() > most || f.error() != QFileDevice::NoError) return std::nullopt;
        return bytes;
    });
}

}  // namespace link_calls_parts

using namespace link_calls_parts;

// Reads a required number. An absent key gives an invalid QVariant, so a missing argument and one
// of the wrong kind end in the same ArgumentError, which names the key. Routes call this before
// moving the argument map into a request, since the map is no longer usable afterwards.
qint64 LinkCalls::intArg(const QVariantMap& args, const char* name)
{
    const QVariant v = args.value(QString::fromLatin1(name));
    if (!isNumber(v))
        throw ArgumentError(QStringLiteral("\"%1\" is missing or not a number").arg(QString::fromLatin1(name)));
    return toInt(v, QString::fromLatin1(name));
}

// The lenient form of intArg: an absent or non-numeric value gives none instead of an error.
// onEvent relies on this for events that name no thread.
std::optional<qint64> LinkCalls::optionalInt(const QVariantMap& args, const char* name)
{
    const QVariant v = args.value(QString::fromLatin1(name));
    if (!isNumber(v)) return std::nullopt;
    return toInt(v, QString::fromLatin1(name));
}

LinkCalls::LinkCalls(PhoneLink* link, DeskStore* store, QObject* parent)
    : QObject(parent), m_link(link), m_store(store), m_listSaveTimer(new Timer(this))
{
    // Single shot, so one start of the timer leads to one save. The handler saves whatever list is
    // held when the timer fires, not the one held when it was started.
    m_listSaveTimer->setSingleShot(true);
    connect(m_listSaveTimer, &Timer::timeout, this, [this]() {
        if (!m_heldList) return;
        // Writing it out made a text of the whole list: once written, that and the pages read
        // before it leave free pages the system may have back.
        Future<void> saved = cache().saveConversations(*m_heldList);
        // Set as soon as the save has been started, without waiting for it to finish; only the
        // return of freed memory waits for the end of the write.
        m_heldAsKept = true;
        saved.onReady([] { returnFreedMemorySoon(); });
    });
}

// Ends both link subscriptions along with the object. The listeners also test a QPointer, which
// covers coroutines that are still suspended when the object goes.
LinkCalls::~LinkCalls()
{
    m_eventsSub.cancel();
    m_readySub.cancel();
}

// False both when the link object is gone and when it exists without a pairing.
bool LinkCalls::phonePaired() const
{
    return m_link && m_link->paired().has_value();
}

QString LinkCalls::cacheFolder(const QString& dir)
{
    return QDir(dir).filePath(QStringLiteral("cache"));
}

// The cache gets a key derived from the pairing key under its own label, so the pairing key itself
// is not what the cache is given. The same pairing key yields the same cache key, which keeps the
// cache readable across restarts, while another pairing yields a different one.
QByteArray LinkCalls::cacheKey(const QByteArray& pairKey)
{
    return DeskCrypto::derive(pairKey, link_labels::cacheLabel);
}

// Creates the cache on first use. The key is not captured: the callback looks up the current
// pairing whenever it is called, so it follows a new pairing and gives none once the link or the
// pairing is gone. The QPointer lets the cache outlive the link without a dangling pointer.
DeskCache& LinkCalls::cache()
{
    if (!m_cache) {
        const QPointer<PhoneLink> link(m_link);
        m_cache = std::make_unique<DeskCache>(cacheFolder(m_store->dir()), [link]() -> std::optional<QByteArray> {
            if (!link || !link->paired()) return std::nullopt;
            return cacheKey(link->paired()->key);
        });
    }
    return *m_cache;
}

// ---- start and the ready signal

QCoro::Task<> LinkCalls::init()
{
    if (m_initialised) co_return;
    // Set before the first await, so a second call made while the preferences are still loading
    // returns at once and the listeners below are not registered twice. That second call does not
    // wait for the first one to finish.
    m_initialised = true;
    QPointer<LinkCalls> self(this);
    auto reading = m_store->prefs();
    QMap<QString, QString> prefs = co_await std::move(reading);
    // The object may have been destroyed while the preferences were read. No member may be touched
    // after an await until this check has passed; the other coroutines here follow the same rule.
    if (!self) co_return;
    m_prefs = std::move(prefs);
    // Fills in the default in memory only. It reaches the store when setPref next saves the whole
    // map, and a stored choice is left alone.
    if (!m_prefs.contains(QStringLiteral("enter_sends"))) m_prefs.insert(QStringLiteral("enter_sends"), QStringLiteral("on"));

    m_eventsSub = m_link->events().listen([self](const LinkEvent& e) {
        if (self) self->onEvent(e.name, e.args);
    });
    m_readySub = m_link->ready().listen([self](const Nothing&) {
        if (self) spawn(self->onReady());
    });
    connect(m_link, &PhoneLink::pairingReset, this, &LinkCalls::pairingReset);
    // A link that is already up is asked now instead of waiting for its next ready signal.
    if (m_link->online()) spawn(askCaps());
}

// Each step stands on its own: whatever one of them meets, the new generation and the
// announcement still come.
QCoro::Task<> LinkCalls::onReady()
{
    QPointer<LinkCalls> self(this);
    try {
        auto asking = askCaps();
        co_await std::move(asking);
    } catch (...) {
        logLine(lcCalls(), QtWarningMsg, QStringLiteral("the phone's capabilities could not be asked: ") + errorText(std::current_exception()));
    }
    if (!self) co_return;
    try {
        auto sending = flush();
        co_await std::move(sending);
    } catch (...) {
        logLine(lcCalls(), QtWarningMsg, QStringLiteral("the outbox could not be sent: ") + errorText(std::current_exception()));
    }
    if (!self) co_return;
    // Comes after the capabilities and the outbox have been dealt with, so whoever reacts to the
    // announcement below finds the new capabilities and a list already marked as not current.
    ++m_generation;
    m_listCurrent = false;
    announce(-1);
}

// Asks the phone which operations it supports and replaces the kept set only when the answer
// differs. The new set is built in a local, so routes that run during the wait still see the old
// one.
QCoro::Task<> LinkCalls::askCaps()
{
    QPointer<LinkCalls> self(this);
    QSet<QString> fresh;
    try {
        auto asking = ask(QStringLiteral("caps"), std::nullopt, LinkSession::requestTimeoutMs);
        const QVariant answer = co_await std::move(asking);
        for (const QVariant& item : listOrEmpty(answer, QStringLiteral("the answer to \"caps\"")))
            fresh.insert(textForm(item));
    } catch (const LinkDown&) {
        // A lost link says nothing about what the phone can do, so the earlier set stays.
        co_return;
    } catch (...) {
        logLine(lcCalls(), QtWarningMsg, QStringLiteral("the phone's capabilities could not be read: ") + errorText(std::current_exception()));
        // Any other failure counts as a phone without capabilities. Clearing also discards names
        // gathered before the error, so a half-read set is never taken over.
        fresh.clear();
    }
    if (!self) co_return;
    // Equal size plus containment means the sets are equal. {a, b} against {a, c} has equal sizes
    // but fails the containment test, so it counts as a change. Without this return, each
    // reconnect would announce a change even when nothing differed.
    if (fresh.size() == m_capabilities.size() && fresh.contains(m_capabilities)) co_return;
    m_capabilities = std::move(fresh);
    announce(-1);
}

// Only "changed" events matter here; others are ignored. An event with thread 7 leads to
// changedOnPhone(7), one without a usable thread to changedOnPhone(-1), where -1 stands for no
// particular thread.
void LinkCalls::onEvent(const QString& name, const QVariantMap& args)
{
    if (name != QLatin1String("changed")) return;
    const std::optional<qint64> thread = optionalInt(args, "thread");
    spawn(changedOnPhone(thread.value_or(-1)));
}

// Publishes a change on the application-wide stream of Sms. Callers in this class pass -1 when the
// change is not tied to one thread.
void LinkCalls::announce(qint64 thread)
{
    Sms::instance().changes().add(thread);
}

void LinkCalls::pairingReset()
{
    // What was held came from the old pairing, and the outbox was meant for it.
    forgetKept();
    m_drafts.clear();
    m_outbox.clear();
    outboxChanged();
    m_recentParts.clear();
    announce(-1);
}

// Unlike pairingReset, this also clears the cache on disk and announces nothing. Drafts, outbox
// and recent parts are emptied in both, so a new member holding phone data needs clearing in both
// places.
void LinkCalls::forget()
{
    forgetKept();
    cache().clear();
    m_drafts.clear();
    m_outbox.clear();
    outboxChanged();
    m_recentParts.clear();
}

// ---- updates

void LinkCalls::attachUpdates(MacUpdates* updates)
{
    // Cuts the connections of the previous updater first. Otherwise attaching the same one twice
    // would publish each change twice, and a replaced one would go on publishing. Null detaches
    // without attaching anything.
    if (m_updates) disconnect(m_updates, nullptr, this, nullptr);
    m_updates = updates;
    if (!updates) return;
    connect(updates, &MacUpdates::changed, this,
            [this]() { Sms::instance().updates().add(UpdateState::from(updateState())); });
}

QVariantMap LinkCalls::updateState() const
{
    return macUpdateState(m_updates.data());
}

// ---- the requests

QCoro::Task<QVariant> LinkCalls::ask(QString method, std::optional<QVariantMap> args, qint64 timeoutMs)
{
    if (!m_link) throw LinkDown(LinkDown::unreachable());
    auto asking = m_link->request(std::move(method), std::move(args), timeoutMs);
    co_return co_await std::move(asking);
}

QCoro::Task<QVariant> LinkCalls::forward(QString method, QVariantMap args, qint64 timeoutMs)
{
    // An operation with arguments always has all its keys, so an empty map is one that came without
    // any, and the phone gets none either.
    std::optional<QVariantMap> sent;
    // An empty map leaves the optional unset, so the phone sees a request without arguments. A map
    // such as {"thread": 7} is sent whole.
    if (!args.isEmpty()) sent = std::move(args);
    if (!m_link) throw LinkDown(LinkDown::unreachable());
    auto asking = m_link->request(std::move(method), std::move(sent), timeoutMs);
    co_return co_await std::move(asking);
}

// The entry point for operations by name. The route table is static, so the pointer to the route
// stays valid across the await. Absent arguments become an empty map, which forward turns back
// into none. Errors thrown by a route before it returns its task, such as a bad argument, surface
// through this coroutine like later ones.
QCoro::Task<QVariant> LinkCalls::invokeMethod(Expect, QString method, std::optional<QVariantMap> arguments)
{
    const Route* route = routes().find(method);
    if (!route) throw PhoneError(refused);
    QVariantMap args;
    if (arguments) args = std::move(*arguments);
    auto answering = (*route)(*this, std::move(method), std::move(args));
    co_return co_await std::move(answering);
}

// Forwards an operation that alters data on the phone, then has this computer read its lists
// again. A failed request throws past the reread, so it runs only after the phone has answered.
// The answer is still returned if this object has gone in the meantime.
QCoro::Task<QVariant> LinkCalls::changeOnPhone(QString method, QVariantMap args)
{
    QPointer<LinkCalls> self(this);
    auto asking = forward(std::move(method), std::move(args), kAsk);
    const QVariant answer = co_await std::move(asking);
    if (self) reread();
    co_return answer;
}

// Every operation this computer answers, by name; any other is refused. A route's handler
// lives as long as the table, so a coroutine handler may keep its own parameters only.
const NameTable<LinkCalls::Route>& LinkCalls::routes()
{
    // Built once, on the first call, and shared by all instances. This is why handlers receive the
    // LinkCalls as a parameter and must not capture one.
    static const NameTable<Route> table = [] {
        NameTable<Route> t;
        const auto constant = [](QVariant value) -> Route {
            return [value](LinkCalls&, QString, QVariantMap) { return answered(value); };
        };

        // Held on this computer, read from the phone.
        t.add({"conversations"}, [](LinkCalls& c, QString, QVariantMap) { return c.conversations(); });
        t.add({"conversationsPage"},
              [](LinkCalls& c, QString, QVariantMap args) { return c.conversationsPage(std::move(args)); });
        t.add({"conversation"},
              [](LinkCalls& c, QString, QVariantMap args) { return c.conversation(std::move(args)); });
        t.add({"archivedCount"}, [](LinkCalls& c, QString, QVariantMap) { return c.archivedCount(); });
        t.add({"messages"}, [](LinkCalls& c, QString, QVariantMap args) { return c.messages(std::move(args)); });
        t.add({"people"}, [](LinkCalls& c, QString, QVariantMap args) { return c.people(std::move(args)); });
        t.add({"markRead"}, [](LinkCalls& c, QString, QVariantMap args) { return c.markRead(std::move(args)); });

        // Sending and parts.
        t.add({"send"}, [](LinkCalls& c, QString, QVariantMap args) -> QCoro::Task<QVariant> {
            // Attachments are looked at before the map is moved on. Absent or empty attachments
            // take the plain send, while a single entry is enough to choose sendPictures.
            const QVariantList attachments = listOrEmpty(args.value(key("attachments")),
                                                         QStringLiteral("\"attachments\""));
            if (attachments.isEmpty()) {
                auto sending = c.send(std::move(args));
                co_return co_await std::move(sending);
            }
            auto sending = c.sendPictures(std::move(args));
            co_return co_await std::move(sending);
        });
        t.add({"sendSticker"}, [](LinkCalls& c, QString, QVariantMap args) { return c.sendSticker(std::move(args)); });
        t.add({"voiceSend"}, [](LinkCalls& c, QString, QVariantMap args) { return c.voiceSend(std::move(args)); });
        t.add({"part"}, [](LinkCalls& c, QString, QVariantMap args) -> QCoro::Task<QVariant> {
            auto fetching = c.part(intArg(args, "id"));
            const std::optional<QByteArray> bytes = co_await std::move(fetching);
            // A part without bytes is answered with a null value, which keeps it distinct from a
            // part that exists but is empty.
            co_return bytes ? QVariant(*bytes) : QVariant();
        });
        t.add({"photo"}, [](LinkCalls& c, QString, QVariantMap args) { return c.photo(std::move(args)); });

        // Sent to the phone as they are.
        t.add({"threadFor", "searchContacts"}, [](LinkCalls& c, QString method, QVariantMap args) {
            return c.forward(std::move(method), std::move(args), kAsk);
        });
        // These answer nothing and cause no reread. Operations that should refresh what this
        // computer shows belong in the changeOnPhone groups below.
        t.add({"threadFlag", "threadName", "archive"}, [](LinkCalls& c, QString method, QVariantMap args) {
            return answeringNothing(c.forward(std::move(method), std::move(args), kAsk));
        });
        t.add({"deleteMessage", "editMessage", "setBlocked", "e2eOff", "e2eVerify", "e2ePlainSeen"},
              [](LinkCalls& c, QString method, QVariantMap args) {
                  return answeringNothing(c.changeOnPhone(std::move(method), std::move(args)));
              });
        // Same path as the group above, but the phone's answer is passed back to the caller
        // instead of being dropped.
        t.add({"deleteThreads", "resendMms", "e2eOffer"}, [](LinkCalls& c, QString method, QVariantMap args) {
            return c.changeOnPhone(std::move(method), std::move(args));
        });
        t.add({"deleteThread"}, [](LinkCalls& c, QString, QVariantMap args) {
            // The phone is sent the plural operation with a list of one: thread 7 becomes
            // {"threads": [7]}. A missing thread throws here, before anything is sent.
            const QVariantMap threads{{key("threads"), QVariantList{intArg(args, "thread")}}};
            return answeringNothing(c.changeOnPhone(QStringLiteral("deleteThreads"), threads));
        });

        // Sent to the phone, with what this computer answers while it is away.
        t.add({"draft"}, [](LinkCalls& c, QString method, QVariantMap args) -> QCoro::Task<QVariant> {
            QPointer<LinkCalls> self(&c);
            const qint64 thread = intArg(args, "thread");
            try {
                auto asking = c.forward(std::move(method), std::move(args), kAsk);
                co_return co_await std::move(asking);
            } catch (const LinkDown& down) {
                logLine(lcCalls(), QtDebugMsg,
                        QStringLiteral("a draft is answered from what this computer keeps: ") + down.text());
            }
            // Only a lost link gets this far; other errors from the phone go to the caller. The
            // kept drafts belong to the LinkCalls, so they may be read only while it still exists.
            if (!self) co_return QVariant();
            const auto kept = c.m_drafts.constFind(thread);
            co_return kept == c.m_drafts.constEnd() ? QVariant() : QVariant(*kept);
        });
        t.add({"setDraft"}, [](LinkCalls& c, QString method, QVariantMap args) -> QCoro::Task<QVariant> {
            const qint64 thread = intArg(args, "thread");
            // Stored before the request, so the text survives any failure of it and the "draft"
            // route can answer with it while the phone is away. The route reports success even
            // when the phone did not get the draft.
            c.m_drafts.insert(thread, textArg(args, "text"));
            try {
                auto asking = c.forward(std::move(method), std::move(args), kAsk);
                co_await std::move(asking);
            } catch (...) {
                logLine(lcCalls(), QtWarningMsg,
                        QStringLiteral("a draft is kept on this computer only: ")
                            + errorText(std::current_exception()));
            }
            co_return QVariant();
        });
        t.add({"contact"}, [](LinkCalls& c, QString method, QVariantMap args) -> QCoro::Task<QVariant> {
            // Copied out first, because the map is moved into the request and the fallback answer
            // needs the address. Only LinkDown leads to the fallback; a refusal by the phone still
            // reaches the caller.
            const QVariant address = args.value(key("address"));
            try {
                auto asking = c.forward(std::move(method), std::move(args), kAsk);
                co_return co_await std::move(asking);
            } catch (const LinkDown& down) {
                logLine(lcCalls(), QtDebugMsg,
                        QStringLiteral("a contact is answered by its address alone: ") + down.text());
            }
            co_return QVariantMap{{key("address"), address}};
        });
        t.add({"e2e"}, [](LinkCalls& c, QString method, QVariantMap args) -> QCoro::Task<QVariant> {
            const QVariant address = args.value(key("address"));
            try {
                auto asking = c.forward(std::move(method), std::move(args), kAsk);
                co_return co_await std::move(asking);
            } catch (...) {
                // Catches every error, not just a lost link as "contact" does, so a caller always
                // gets a state. When the real one cannot be had, that state is "none".
                logLine(lcCalls(), QtWarningMsg,
                        QStringLiteral("an encryption state is answered as none: ")
                            + errorText(std::current_exception()));
            }
            co_return QVariantMap{{key("address"), address}, {key("state"), QStringLiteral("none")}};
        });

        // Sent only when the phone says it can; else, and while it is away, answered empty.
        const auto gated = [](QVariant empty) -> Route {
            // The handler is not a coroutine: it copies the empty answer into a parameter of
            // askIfCapable, so nothing captured has to survive the wait.
            return [empty](LinkCalls& c, QString method, QVariantMap args) {
                return c.askIfCapable(std::move(method), std::move(args), empty);
            };
        };
        t.add({"e2eList", "blockedNumbers"}, gated(QVariantList()));
        t.add({"mmsStatus"}, gated(QVariantMap()));
        t.add({"ownNumber"}, [](LinkCalls& c, QString method, QVariantMap) -> QCoro::Task<QVariant> {
            if (!c.supports(method)) co_return QVariant();
            try {
                // Any arguments that came with the call are ignored and none are sent. A null
                // answer means the number is unknown, whether the phone lacks the operation or is
                // away.
                auto asking = c.ask(method, std::nullopt, kAsk);
                co_return co_await std::move(asking);
            } catch (const LinkDown& down) {
                logLine(lcCalls(), QtDebugMsg, QStringLiteral("the own number is answered as unknown: ") + down.text());
            }
            co_return QVariant();
        });
        // Sent only when the phone says it can; else refused with what to do.
        t.add({"voice"}, [](LinkCalls& c, QString method, QVariantMap args) {
            if (!c.supports(method)) throw PhoneError(kNoVoiceChannels);
            return c.forward(std::move(method), std::move(args), voiceTimeoutMs);
        });
        t.add({"me"}, [](LinkCalls& c, QString method, QVariantMap args) {
            if (!c.supports(method)) throw PhoneError(kNoNumberCheck);
            return c.forward(std::move(method), std::move(args), meTimeoutMs);
        });

        // This computer's own preferences and state.
        t.add({"prefs"}, [](LinkCalls& c, QString, QVariantMap) {
            QVariantMap out;
            for (auto it = c.m_prefs.constBegin(); it != c.m_prefs.constEnd(); ++it) out.insert(it.key(), it.value());
            return answered(out);
        });
        t.add({"setPref"}, [](LinkCalls& c, QString, QVariantMap args) {
            // The change counts in memory at once, before the save is done. The whole map is then
            // written, not just this key. A missing key or value is stored as the text "null".
            c.m_prefs.insert(textArg(args, "key", QStringLiteral("null")),
                             textArg(args, "value", QStringLiteral("null")));
            return answeringNothing(c.m_store->savePrefs(c.m_prefs));
        });
        t.add({"status"}, constant(QVariantMap{{key("isDefault"), true},
                                               {key("contacts"), true},
                                               {key("notifications"), true},
                                               {key("phone"), true}}));
        t.add({"openLink"}, [](LinkCalls& c, QString, QVariantMap args) { return c.openLink(std::move(args)); });

        // The host's pictures, recorder and players.
        t.add({"pickImages"}, [](LinkCalls& c, QString, QVariantMap) -> QCoro::Task<QVariant> {
            QPointer<LinkCalls> self(&c);
            auto picking = MacPlatform::pickPictures();
            const QStringList paths = co_await std::move(picking);
            QVariantList out;
            for (const QString& p : paths) {
                out.append(p);
                // Records the picked paths, because the "photo" route reads a local file only if
                // its path is in this set. A path picked elsewhere and not added here would be
                // answered as having no picture.
                if (self) c.m_handedOut.insert(p);
            }
            co_return out;
        });
        t.add({"emoji"}, [](LinkCalls&, QString, QVariantMap) -> QCoro::Task<QVariant> {
            auto opening = MacPlatform::emoji();
            const bool opened = co_await std::move(opening);
            // Null stands for success and false for a picker that did not open.
            co_return opened ? QVariant() : QVariant(false);
        });
        t.add({"voiceStart"}, [](LinkCalls& c, QString, QVariantMap) { return c.voiceStart(); });
        t.add({"voiceLevel"}, [](LinkCalls&, QString, QVariantMap) -> QCoro::Task<QVariant> {
            auto asking = MacPlatform::voiceLevel();
            const QVariantMap level = co_await std::move(asking);
            // The level poll also carries the signal that the recording has reached its limit, so
            // that signal is noticed only while something keeps asking for the level.
            if (field::flag(level, key("full"))) Sms::instance().recordingFull().add();
            const QVariant v = level.value(key("level"));
            // A reading without a usable level counts as silence, 0.0, so the caller always
            // receives a number.
            co_return isNumber(v) ? v.toDouble() : 0.0;
        });
        t.add({"voiceCancel"},
              [](LinkCalls&, QString, QVariantMap) { return answeringNothing(MacPlatform::voiceCancel()); });
        t.add({"voicePlay"}, [](LinkCalls& c, QString, QVariantMap args) { return c.voicePlay(std::move(args)); });
        t.add({"voicePause"},
              [](LinkCalls&, QString, QVariantMap) { return answeringNothing(MacPlatform::voicePause()); });
        t.add({"voiceStop"},
              [](LinkCalls&, QString, QVariantMap) { return answeringNothing(MacPlatform::voiceHalt()); });
        t.add({"voiceLength"}, [](LinkCalls& c, QString, QVariantMap args) { return c.voiceLength(std::move(args)); });
        t.add({"videoPreview"},
              [](LinkCalls& c, QString, QVariantMap args) { return c.videoPreview(std::move(args)); });
        t.add({"videoPlay"}, [](LinkCalls& c, QString, QVariantMap args) { return c.videoPlay(std::move(args)); });

        // The computer's updater.
        t.add({"update"}, [](LinkCalls& c, QString, QVariantMap) { return answered(c.updateState()); });
        t.add({"updateCheck"}, [](LinkCalls& c, QString, QVariantMap args) -> QCoro::Task<QVariant> {
            if (!c.m_updates) co_return QVariant();
            // A restart needs both the install flag and an update that is ready. With the flag set
            // but nothing ready yet, the call falls through to an ordinary check.
            if (field::flag(args, key("install")) && c.m_updates->phase() == MacUpdatePhase::ready) {
                auto restarting = c.m_updates->restart();
                co_await std::move(restarting);
                co_return QVariant();
            }
            // A check asked for by hand is not held back by the interval, but it does restart it,
            // so opening the update page soon afterwards does not check again.
            c.m_lastUpdateLook = Clock::current().nowMs();
            spawn(c.m_updates->check());
            co_return QVariant();
        });
        t.add({"updateInstall"}, [](LinkCalls& c, QString, QVariantMap) {
            if (!c.m_updates) return answered(QVariant());
            return answeringNothing(c.m_updates->restart());
        });
        t.add({"updatePage", "updateBackground"}, [](LinkCalls& c, QString, QVariantMap) {
            const qint64 now = Clock::current().nowMs();
            // Limits these two operations to one check per updateLookMs, however often they are
            // called. The check is spawned, so the answer does not wait for it; its outcome
            // arrives through the changed signal connected in attachUpdates.
            if (c.m_updates && now - c.m_lastUpdateLook >= updateLookMs) {
                c.m_lastUpdateLook = now;
                spawn(c.m_updates->check());
            }
            return answered(QVariant());
        });

        // Asked of a phone, with nothing to do on a computer.
        t.add({"arriving"}, constant(QVariantMap()));
        t.add({"perfOn", "keyboardHere", "velanPeers", "deskUnrestricted"}, constant(false));
        t.add({"deskList"}, constant(QVariantList()));
        t.add({"deskState"}, constant(QVariantMap{{key("phase"), QStringLiteral("none")}}));
        t.add({"setOpenThread", "openRequest", "systemPalette", "e2eMine", "setAutoUpdate"}, constant(QVariant()));
        return t;
    }();
    return table;
}

// Answers with the given empty value when the phone lacks the operation or the link is down. Other
// errors go through to the caller. The method name is copied into the request, not moved, because
// the log line in the handler still needs it.
QCoro::Task<QVariant> LinkCalls::askIfCapable(QString method, QVariantMap args, QVariant empty)
{
    if (!supports(method)) co_return empty;
    try {
        auto asking = forward(method, std::move(args), kAsk);
        co_return co_await std::move(asking);
    } catch (const LinkDown& down) {
        logLine(lcCalls(), QtDebugMsg, method + QStringLiteral(" is answered empty: ") + down.text());
    }
    co_return empty;
}

// ---- on this computer

QCoro::Task<QVariant> LinkCalls::voiceStart()
{
    // The phone sets the limits, so recording cannot begin without it: a lost link throws here,
    // before the microphone is touched. The byte limit goes to the recorder, while the seconds are
    // only handed back to the caller.
    auto asking = ask(QStringLiteral("voiceLimit"), std::nullopt, LinkSession::requestTimeoutMs);
    const QVariant answer = co_await std::move(asking);
    const QVariantMap limit = toMap(answer, QStringLiteral("the answer to \"voiceLimit\""));
    const qint64 bytes = field::requiredNumber(limit, key("bytes"));
    const qint64 seconds = field::requiredNumber(limit, key("seconds"));
    auto starting = MacPlatform::voiceStart(bytes);
    const QVariantMap host = co_await std::move(starting);
    if (field::flag(host, key("ok"))) co_return QVariantMap{{key("ok"), true}, {key("seconds"), seconds}};
    // A denied microphone is an ordinary answer, not an error, so the caller can tell it apart
    // from a failed start, which throws below.
    if (field::flag(host, key("denied"))) co_return QVariantMap{{key("ok"), false}, {key("denied"), true}};
    const QVariant error = host.value(key("error"));
    throw PhoneError(isText(error) && !error.toString().isEmpty() ? error.toString() : kNoMicrophone);
}

QCoro::Task<QVariant> LinkCalls::voicePlay(QVariantMap args)
{
    const qint64 id = intArg(args, "part");
    auto fetching = playable(id, kVoiceAway);
    const QByteArray bytes = co_await std::move(fetching);
    auto playing = MacPlatform::voicePlay(id, bytes);
    const std::optional<QString> refusal = co_await std::move(playing);
    if (refusal) throw PhoneError(kCouldNotPlay + *refusal + QLatin1Char('.'));
    co_return QVariant();
}

QCoro::Task<QVariant> LinkCalls::voiceLength(QVariantMap args)
{
    const qint64 id = intArg(args, "part");
    // Voice messages are fetched through the same call as videos. If there are no bytes the length
    // is 0; a lost link is not caught here, unlike in videoPreview.
    auto fetching = video(id);
    const std::optional<QByteArray> bytes = co_await std::move(fetching);
    if (!bytes) co_return qint64(0);
    auto measuring = MacPlatform::voiceLength(*bytes);
    const qint64 ms = co_await std::move(measuring);
    co_return ms;
}

QCoro::Task<QVariant> LinkCalls::videoPreview(QVariantMap args)
{
    const qint64 id = intArg(args, "part");
    const QString ending = textArg(args, "ending", QStringLiteral("mp4"));
    std::optional<QByteArray> bytes;
    try {
        auto fetching = video(id);
        bytes = co_await std::move(fetching);
    } catch (const LinkDown&) {
        // Not kept by the facade either way: the next showing asks again.
    }
    // Reached without bytes both when the link was down and when the part gave none. Either way
    // the answer is null and no error is shown for a missing preview.
    if (!bytes) co_return QVariant();
    auto previewing = MacPlatform::videoPreview(id, *bytes, ending);
    const std::optional<QVariantMap> preview = co_await std::move(previewing);
    if (!preview) co_return QVariant();
    QVariantMap out = *preview;
    // The size is that of the whole video, added here to what the host returned about the preview.
    out.insert(key("bytes"), qint64(bytes->size()));
    co_return out;
}

QCoro::Task<QVariant> LinkCalls::videoPlay(QVariantMap args)
{
    const qint64 id = intArg(args, "part");
    const QString ending = textArg(args, "ending", QStringLiteral("mp4"));
    auto fetching = playable(id, kVideoAway);
    const QByteArray bytes = co_await std::move(fetching);
    auto playing = MacPlatform::videoPlay(id, bytes, ending);
    const std::optional<QString> refusal = co_await std::move(playing);
    if (refusal) throw PhoneError(kCouldNotPlay + *refusal + QLatin1Char('.'));
    co_return QVariant();
}

// A local path is read only when this program handed it out itself: the phone, which sends
// the uris of its pictures, must not choose which file of this computer is read.
QCoro::Task<QVariant> LinkCalls::photo(QVariantMap args)
{
    const QString uri = textArg(args, "uri");
    // A leading slash marks a path on this computer, and this branch always returns, so such a
    // path is never forwarded to the phone. Every other uri is the phone's to resolve.
    if (uri.startsWith(QLatin1Char('/'))) {
        if (!m_handedOut.contains(uri)) co_return QVariant();
        auto reading = readPictureFile(uri, mostPictureBytes);
        const std::optional<QByteArray> bytes = co_await std::move(reading);
        co_return bytes ? QVariant(*bytes) : QVariant();
    }
    try {
        auto asking = forward(QStringLiteral("photo"), std::move(args), LinkSession::requestTimeoutMs);
        const QVariant answer = co_await std::move(asking);
        // The phone sends the picture as base64 text. An answer of another kind, or text that does
        // not decode, counts as no photo and not as an error.
        if (!isText(answer)) co_return QVariant();
        std::optional<QByteArray> decoded = link_json::bytesOfBase64(answer.toString());
        if (!decoded) co_return QVariant();
        co_return std::move(*decoded);
    } catch (const LinkDown&) {
        throw;  // asked again once the phone is back
    } catch (...) {
        logLine(lcCalls(), QtDebugMsg, QStringLiteral("a photo is answered as none: ") + errorText(std::current_exception()));
        co_return QVariant();
    }
}

QCoro::Task<QVariant> LinkCalls::openLink(QVariantMap args)
{
    const QUrl url(textArg(args, "url"));
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty())
        co_return false;

    Completer<bool> done;
    auto* process = new QProcess();
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, process,
                     [process, done](int code, QProcess::ExitStatus status) mutable {
                         // True only for a normal exit with code 0. A crash also arrives here, as
                         // CrashExit, and gives false.
                         done.complete(status == QProcess::NormalExit && code == 0);
                         process->deleteLater();
                     });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, done](QProcess::ProcessError e) mutable {
        // A program that could not start never emits finished, so this handler must complete the
        // answer and delete the process itself. Other errors, such as a crash, are left to the
        // finished handler; acting on them here would complete the answer twice.
        if (e != QProcess::FailedToStart) return;
        done.complete(false);
        process->deleteLater();
    });
    // No shell: the address is the program's only argument.
    process->start(kOpener, {url.toString(QUrl::FullyEncoded)});
    const Future<bool> finished = done.future();
    // Waits for the opener program to exit, not for the page to load. The process object deletes
    // itself in the handlers above, so this coroutine must not use the pointer after this point.
    const bool opened = co_await finished;
    co_return opened;
}

}  // namespace velan
