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
#include "desktop/link/link_labels.h"
#include "desktop/link/phone_link.h"
#include "desktop/mac_platform.h"
#include "desktop/mac_updates.h"
#include "velan/clock.h"
#include "velan/log_line.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace velan {

using namespace plain;

const QString LinkCalls::refused = QStringLiteral("That is done on the phone.");

namespace link_calls_parts {

const QString kNoVoiceChannels =
    QStringLiteral("Update Velan Zududaviv on your phone to see its voice channels here.");
const QString kNoNumberCheck = QStringLiteral("Update Velan Zududaviv on your phone to verify your number from here.");
const QString kNoMicrophone = QStringLiteral("The microphone could not be started");
const QString kVoiceAway =
    QStringLiteral("Your phone isn't reachable, and the voice message is on it. Try again when it is back.");
const QString kVideoAway = QStringLiteral("Your phone isn't reachable, and the video is on it. Try again when it is back.");
const QString kCouldNotPlay = QStringLiteral("Couldn't play it: ");
// The system's opener of web addresses on Linux.
const QString kOpener = QStringLiteral("xdg-open");

using link_args::key;

// What each operation name is routed to.
enum class Route {
    conversations,
    conversationsPage,
    conversation,
    archivedCount,
    messages,
    people,
    send,
    sendSticker,
    voiceSend,
    part,
    forward,              // the phone's answer
    forwardDropped,       // the phone's answer is dropped
    forwardRefresh,       // then refresh; answers none
    forwardRefreshAnswer, // then refresh; the phone's answer
    deleteThread,
    markRead,
    draft,
    setDraft,
    contact,
    e2e,
    photo,
    listWithCap,
    mapWithCap,
    ownNumber,
    voice,
    me,
    prefs,
    setPref,
    status,
    openLink,
    pickImages,
    emoji,
    voiceStart,
    voiceLevel,
    voiceCancel,
    voicePlay,
    voicePause,
    voiceStop,
    voiceLength,
    videoPreview,
    videoPlay,
    update,
    updateCheck,
    updateInstall,
    updatePage,
    emptyMap,
    no,
    emptyList,
    deskState,
    nothing,
};

const QHash<QString, Route>& routes()
{
    static const QHash<QString, Route> table = [] {
        QHash<QString, Route> t;
        const auto add = [&t](std::initializer_list<const char*> names, Route r) {
            for (const char* n : names) t.insert(QString::fromLatin1(n), r);
        };
        add({"conversations"}, Route::conversations);
        add({"conversationsPage"}, Route::conversationsPage);
        add({"conversation"}, Route::conversation);
        add({"archivedCount"}, Route::archivedCount);
        add({"messages"}, Route::messages);
        add({"people"}, Route::people);
        add({"send"}, Route::send);
        add({"sendSticker"}, Route::sendSticker);
        add({"voiceSend"}, Route::voiceSend);
        add({"part"}, Route::part);
        add({"threadFor", "searchContacts"}, Route::forward);
        add({"threadFlag", "threadName", "archive"}, Route::forwardDropped);
        add({"deleteMessage", "editMessage", "setBlocked", "e2eOff", "e2eVerify", "e2ePlainSeen"},
            Route::forwardRefresh);
        add({"deleteThreads", "resendMms", "e2eOffer"}, Route::forwardRefreshAnswer);
        add({"deleteThread"}, Route::deleteThread);
        add({"markRead"}, Route::markRead);
        add({"draft"}, Route::draft);
        add({"setDraft"}, Route::setDraft);
        add({"contact"}, Route::contact);
        add({"e2e"}, Route::e2e);
        add({"photo"}, Route::photo);
        add({"e2eList", "blockedNumbers"}, Route::listWithCap);
        add({"mmsStatus"}, Route::mapWithCap);
        add({"ownNumber"}, Route::ownNumber);
        add({"voice"}, Route::voice);
        add({"me"}, Route::me);
        add({"prefs"}, Route::prefs);
        add({"setPref"}, Route::setPref);
        add({"status"}, Route::status);
        add({"openLink"}, Route::openLink);
        add({"pickImages"}, Route::pickImages);
        add({"emoji"}, Route::emoji);
        add({"voiceStart"}, Route::voiceStart);
        add({"voiceLevel"}, Route::voiceLevel);
        add({"voiceCancel"}, Route::voiceCancel);
        add({"voicePlay"}, Route::voicePlay);
        add({"voicePause"}, Route::voicePause);
        add({"voiceStop"}, Route::voiceStop);
        add({"voiceLength"}, Route::voiceLength);
        add({"videoPreview"}, Route::videoPreview);
        add({"videoPlay"}, Route::videoPlay);
        add({"update"}, Route::update);
        add({"updateCheck"}, Route::updateCheck);
        add({"updateInstall"}, Route::updateInstall);
        add({"updatePage", "updateBackground"}, Route::updatePage);
        add({"arriving"}, Route::emptyMap);
        add({"perfOn", "keyboardHere", "velanPeers", "deskUnrestricted"}, Route::no);
        add({"deskList"}, Route::emptyList);
        add({"deskState"}, Route::deskState);
        add({"setOpenThread", "openRequest", "systemPalette", "e2eMine", "setAutoUpdate"}, Route::nothing);
        return t;
    }();
    return table;
}

// The text form of an argument, or `fallback` when it is absent.
using link_args::textArg;

}  // namespace link_calls_parts

using namespace link_calls_parts;

qint64 LinkCalls::intArg(const QVariantMap& args, const char* name)
{
    const QVariant v = args.value(QString::fromLatin1(name));
    if (!isNumber(v))
        throw ArgumentError(QStringLiteral("\"%1\" is missing or not a number").arg(QString::fromLatin1(name)));
    return toInt(v, QString::fromLatin1(name));
}

std::optional<qint64> LinkCalls::optionalInt(const QVariantMap& args, const char* name)
{
    const QVariant v = args.value(QString::fromLatin1(name));
    if (!isNumber(v)) return std::nullopt;
    return toInt(v, QString::fromLatin1(name));
}

LinkCalls::LinkCalls(PhoneLink* link, DeskStore* store, QObject* parent)
    : QObject(parent), m_link(link), m_store(store), m_listSaveTimer(new Timer(this))
{
    m_listSaveTimer->setSingleShot(true);
    connect(m_listSaveTimer, &Timer::timeout, this, [this]() {
        if (m_heldList) cache().saveConversations(*m_heldList);
    });
}

LinkCalls::~LinkCalls()
{
    m_eventsSub.cancel();
    m_readySub.cancel();
}

DeskCache& LinkCalls::cache()
{
    if (!m_cache) {
        const QPointer<PhoneLink> link(m_link);
        m_cache = std::make_unique<DeskCache>(
            QDir(m_store->dir()).filePath(QStringLiteral("cache")), [link]() -> std::optional<QByteArray> {
                if (!link || !link->paired()) return std::nullopt;
                return DeskCrypto::derive(link->paired()->key, link_labels::cacheLabel);
            });
    }
    return *m_cache;
}

// ---- start and the ready signal

QCoro::Task<> LinkCalls::init()
{
    if (m_initialised) co_return;
    m_initialised = true;
    QPointer<LinkCalls> self(this);
    auto reading = m_store->prefs();
    QMap<QString, QString> prefs = co_await std::move(reading);
    if (!self) co_return;
    m_prefs = std::move(prefs);
    if (!m_prefs.contains(QStringLiteral("enter_sends"))) m_prefs.insert(QStringLiteral("enter_sends"), QStringLiteral("on"));

    m_eventsSub = m_link->events().listen([self](const LinkEvent& e) {
        if (self) self->onEvent(e.name, e.args);
    });
    m_readySub = m_link->ready().listen([self](const Nothing&) {
        if (self) spawn(self->onReady());
    });
    connect(m_link, &PhoneLink::pairingReset, this, &LinkCalls::pairingReset);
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
    ++m_generation;
    m_listCurrent = false;
    announce(-1);
}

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
        co_return;
    } catch (...) {
        logLine(lcCalls(), QtWarningMsg, QStringLiteral("the phone's capabilities could not be read: ") + errorText(std::current_exception()));
        fresh.clear();
    }
    if (!self) co_return;
    if (fresh.size() == m_capabilities.size() && fresh.contains(m_capabilities)) co_return;
    m_capabilities = std::move(fresh);
    announce(-1);
}

void LinkCalls::onEvent(const QString& name, const QVariantMap& args)
{
    if (name != QLatin1String("changed")) return;
    const std::optional<qint64> thread = optionalInt(args, "thread");
    spawn(changedOnPhone(thread.value_or(-1)));
}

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
    auto asking = m_link->request(std::move(method), std::move(args), timeoutMs);
    co_return co_await std::move(asking);
}

QCoro::Task<QVariant> LinkCalls::forward(QString method, QVariantMap args, qint64 timeoutMs)
{
    auto asking = m_link->request(std::move(method), std::move(args), timeoutMs);
    co_return co_await std::move(asking);
}

QCoro::Task<QVariant> LinkCalls::invokeMethod(Expect, QString method, std::optional<QVariantMap> arguments)
{
    QVariantMap args;
    if (arguments) args = std::move(*arguments);
    auto answering = dispatch(std::move(method), std::move(args));
    co_return co_await std::move(answering);
}

QCoro::Task<QVariant> LinkCalls::dispatch(QString method, QVariantMap args)
{
    const auto found = routes().constFind(method);
    if (found == routes().constEnd()) throw PhoneError(refused);
    constexpr qint64 normal = LinkSession::requestTimeoutMs;
    QPointer<LinkCalls> self(this);

    switch (*found) {
    case Route::conversations: {
        auto t = conversations();
        co_return co_await std::move(t);
    }
    case Route::conversationsPage: {
        auto t = conversationsPage(std::move(args));
        co_return co_await std::move(t);
    }
    case Route::conversation: {
        auto t = conversation(std::move(args));
        co_return co_await std::move(t);
    }
    case Route::archivedCount: {
        auto t = archivedCount();
        co_return co_await std::move(t);
    }
    case Route::messages: {
        auto t = messages(std::move(args));
        co_return co_await std::move(t);
    }
    case Route::people: {
        auto t = people(std::move(args));
        co_return co_await std::move(t);
    }
    case Route::send: {
        const QVariantList attachments = listOrEmpty(args.value(key("attachments")), QStringLiteral("\"attachments\""));
        if (attachments.isEmpty()) {
            auto t = send(std::move(args));
            co_return co_await std::move(t);
        }
        auto t = sendPictures(std::move(args));
        co_return co_await std::move(t);
    }
    case Route::sendSticker: {
        auto t = sendSticker(std::move(args));
        co_return co_await std::move(t);
    }
    case Route::voiceSend: {
        auto t = voiceSend(std::move(args));
        co_return co_await std::move(t);
    }
    case Route::part: {
        const qint64 id = intArg(args, "id");
        auto t = part(id);
        const std::optional<QByteArray> bytes = co_await std::move(t);
        co_return bytes ? QVariant(*bytes) : QVariant();
    }

    case Route::forward: {
        auto t = forward(method, std::move(args), normal);
        co_return co_await std::move(t);
    }
    case Route::forwardDropped: {
        auto t = forward(method, std::move(args), normal);
        co_await std::move(t);
        co_return QVariant();
    }
    case Route::forwardRefresh:
    case Route::forwardRefreshAnswer: {
        auto t = forward(method, std::move(args), normal);
        const QVariant answer = co_await std::move(t);
        if (self) reread();
        co_return *found == Route::forwardRefresh ? QVariant() : answer;
    }
    case Route::deleteThread: {
        const QVariantMap sent{{key("threads"), QVariantList{intArg(args, "thread")}}};
        auto t = ask(QStringLiteral("deleteThreads"), sent, normal);
        co_await std::move(t);
        if (self) reread();
        co_return QVariant();
    }
    case Route::markRead: {
        auto t = markRead(std::move(args));
        co_return co_await std::move(t);
    }
    case Route::draft: {
        const qint64 thread = intArg(args, "thread");
        try {
            auto t = forward(method, std::move(args), normal);
            co_return co_await std::move(t);
        } catch (const LinkDown& down) {
            logLine(lcCalls(), QtDebugMsg, QStringLiteral("a draft is answered from what this computer keeps: ") + down.text());
        }
        if (!self) co_return QVariant();
        const auto kept = m_drafts.constFind(thread);
        co_return kept == m_drafts.constEnd() ? QVariant() : QVariant(*kept);
    }
    case Route::setDraft: {
        const qint64 thread = intArg(args, "thread");
        m_drafts.insert(thread, textArg(args, "text"));
        try {
            auto t = forward(method, std::move(args), normal);
            co_await std::move(t);
        } catch (...) {
            logLine(lcCalls(), QtWarningMsg, QStringLiteral("a draft is kept on this computer only: ") + errorText(std::current_exception()));
        }
        co_return QVariant();
    }
    case Route::contact: {
        const QVariant address = args.value(key("address"));
        try {
            auto t = forward(method, std::move(args), normal);
            co_return co_await std::move(t);
        } catch (const LinkDown& down) {
            logLine(lcCalls(), QtDebugMsg, QStringLiteral("a contact is answered by its address alone: ") + down.text());
        }
        co_return QVariantMap{{key("address"), address}};
    }
    case Route::e2e: {
        const QVariant address = args.value(key("address"));
        try {
            auto t = forward(method, std::move(args), normal);
            co_return co_await std::move(t);
        } catch (...) {
            logLine(lcCalls(), QtWarningMsg, QStringLiteral("an encryption state is answered as none: ") + errorText(std::current_exception()));
        }
        co_return QVariantMap{{key("address"), address}, {key("state"), QStringLiteral("none")}};
    }
    case Route::photo: {
        auto t = photo(std::move(args));
        co_return co_await std::move(t);
    }

    case Route::listWithCap:
    case Route::mapWithCap: {
        const QVariant fallback = *found == Route::listWithCap ? QVariant(QVariantList()) : QVariant(QVariantMap());
        if (!supports(method)) co_return fallback;
        try {
            auto t = forward(method, std::move(args), normal);
            co_return co_await std::move(t);
        } catch (const LinkDown& down) {
            logLine(lcCalls(), QtDebugMsg, method + QStringLiteral(" is answered empty: ") + down.text());
        }
        co_return fallback;
    }
    case Route::ownNumber: {
        if (!supports(method)) co_return QVariant();
        try {
            auto t = ask(method, std::nullopt, normal);
            co_return co_await std::move(t);
        } catch (const LinkDown& down) {
            logLine(lcCalls(), QtDebugMsg, QStringLiteral("the own number is answered as unknown: ") + down.text());
        }
        co_return QVariant();
    }
    case Route::voice: {
        if (!supports(method)) throw PhoneError(kNoVoiceChannels);
        auto t = forward(method, std::move(args), voiceTimeoutMs);
        co_return co_await std::move(t);
    }
    case Route::me: {
        if (!supports(method)) throw PhoneError(kNoNumberCheck);
        auto t = forward(method, std::move(args), meTimeoutMs);
        co_return co_await std::move(t);
    }

    case Route::prefs: {
        QVariantMap out;
        for (auto it = m_prefs.constBegin(); it != m_prefs.constEnd(); ++it) out.insert(it.key(), it.value());
        co_return out;
    }
    case Route::setPref: {
        m_prefs.insert(textArg(args, "key", QStringLiteral("null")), textArg(args, "value", QStringLiteral("null")));
        auto t = m_store->savePrefs(m_prefs);
        co_await std::move(t);
        co_return QVariant();
    }
    case Route::status:
        co_return QVariantMap{{key("isDefault"), true},
                              {key("contacts"), true},
                              {key("notifications"), true},
                              {key("phone"), true}};
    case Route::openLink: {
        auto t = openLink(std::move(args));
        co_return co_await std::move(t);
    }
    case Route::pickImages: {
        auto t = MacPlatform::pickPictures();
        const QStringList paths = co_await std::move(t);
        QVariantList out;
        for (const QString& p : paths) {
            out.append(p);
            if (self) m_handedOut.insert(p);
        }
        co_return out;
    }
    case Route::emoji: {
        auto t = MacPlatform::emoji();
        co_await std::move(t);
        co_return QVariant();
    }
    case Route::voiceStart: {
        auto t = voiceStart();
        co_return co_await std::move(t);
    }
    case Route::voiceLevel: {
        auto t = MacPlatform::voiceLevel();
        const QVariantMap level = co_await std::move(t);
        if (field::flag(level, key("full"))) Sms::instance().recordingFull().add();
        const QVariant v = level.value(key("level"));
        co_return isNumber(v) ? v.toDouble() : 0.0;
    }
    case Route::voiceCancel: {
        auto t = MacPlatform::voiceCancel();
        co_await std::move(t);
        co_return QVariant();
    }
    case Route::voicePlay: {
        auto t = voicePlay(std::move(args));
        co_return co_await std::move(t);
    }
    case Route::voicePause: {
        auto t = MacPlatform::voicePause();
        co_await std::move(t);
        co_return QVariant();
    }
    case Route::voiceStop: {
        auto t = MacPlatform::voiceHalt();
        co_await std::move(t);
        co_return QVariant();
    }
    case Route::voiceLength: {
        auto t = voiceLength(std::move(args));
        co_return co_await std::move(t);
    }
    case Route::videoPreview: {
        auto t = videoPreview(std::move(args));
        co_return co_await std::move(t);
    }
    case Route::videoPlay: {
        auto t = videoPlay(std::move(args));
        co_return co_await std::move(t);
    }

    case Route::update:
        co_return updateState();
    case Route::updateCheck: {
        if (!m_updates) co_return QVariant();
        if (field::flag(args, key("install")) && m_updates->phase() == MacUpdatePhase::ready) {
            auto t = m_updates->restart();
            co_await std::move(t);
            co_return QVariant();
        }
        m_lastUpdateLook = Clock::current().nowMs();
        spawn(m_updates->check());
        co_return QVariant();
    }
    case Route::updateInstall: {
        if (!m_updates) co_return QVariant();
        auto t = m_updates->restart();
        co_await std::move(t);
        co_return QVariant();
    }
    case Route::updatePage: {
        const qint64 now = Clock::current().nowMs();
        if (m_updates && now - m_lastUpdateLook >= updateLookMs) {
            m_lastUpdateLook = now;
            spawn(m_updates->check());
        }
        co_return QVariant();
    }

    case Route::emptyMap:
        co_return QVariantMap();
    case Route::no:
        co_return false;
    case Route::emptyList:
        co_return QVariantList();
    case Route::deskState:
        co_return QVariantMap{{key("phase"), QStringLiteral("none")}};
    case Route::nothing:
        co_return QVariant();
    }
    throw PhoneError(refused);
}

// ---- on this computer

QCoro::Task<QVariant> LinkCalls::voiceStart()
{
    auto asking = ask(QStringLiteral("voiceLimit"), std::nullopt, LinkSession::requestTimeoutMs);
    const QVariant answer = co_await std::move(asking);
    const QVariantMap limit = toMap(answer, QStringLiteral("the answer to \"voiceLimit\""));
    const qint64 bytes = field::requiredNumber(limit, key("bytes"));
    const qint64 seconds = field::requiredNumber(limit, key("seconds"));
    auto starting = MacPlatform::voiceStart(bytes);
    const QVariantMap host = co_await std::move(starting);
    if (field::flag(host, key("ok"))) co_return QVariantMap{{key("ok"), true}, {key("seconds"), seconds}};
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
    if (!bytes) co_return QVariant();
    auto previewing = MacPlatform::videoPreview(id, *bytes, ending);
    const std::optional<QVariantMap> preview = co_await std::move(previewing);
    if (!preview) co_return QVariant();
    QVariantMap out = *preview;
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
    if (uri.startsWith(QLatin1Char('/'))) {
        if (!m_handedOut.contains(uri)) co_return QVariant();
        const QFileInfo info(uri);
        if (!info.isFile() || info.size() > mostPictureBytes) co_return QVariant();
        QFile f(uri);
        if (!f.open(QIODevice::ReadOnly)) co_return QVariant();
        const QByteArray bytes = f.read(mostPictureBytes + 1);
        if (bytes.size() > mostPictureBytes || f.error() != QFileDevice::NoError) co_return QVariant();
        co_return bytes;
    }
    try {
        auto asking = forward(QStringLiteral("photo"), std::move(args), LinkSession::requestTimeoutMs);
        const QVariant answer = co_await std::move(asking);
        if (!isText(answer)) co_return QVariant();
        const auto decoded = QByteArray::fromBase64Encoding(answer.toString().toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) co_return QVariant();
        co_return *decoded;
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
                         done.complete(status == QProcess::NormalExit && code == 0);
                         process->deleteLater();
                     });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, done](QProcess::ProcessError e) mutable {
        if (e != QProcess::FailedToStart) return;
        done.complete(false);
        process->deleteLater();
    });
    // No shell: the address is the program's only argument.
    process->start(kOpener, {url.toString(QUrl::FullyEncoded)});
    const Future<bool> finished = done.future();
    const bool opened = co_await finished;
    co_return opened;
}

}  // namespace velan
