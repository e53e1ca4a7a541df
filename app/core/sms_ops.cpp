// The phone operations: each one line naming the operation, its argument map and the kind of
// its answer (core/sms_answer.h); the answers that need more reading than a kind gives are read
// by the kinds of this file.

#include "core/core_log.h"
#include "core/plain.h"
#include "core/sms.h"
#include "core/sms_answer.h"
#include "core/version.h"
#include "velan/log_line.h"

namespace velan {

using namespace plain;
using namespace sms_answer;

// Named rather than anonymous: the coroutine frames of `forward` keep these kinds.
namespace sms_ops_parts {

// Wraps each string in a QVariant of its own, so the argument map holds a list of plain values
// instead of a QStringList. Order and duplicates are kept, and an empty input becomes an empty
// list, not a null value.
QVariant texts(const QStringList& list)
{
    QVariantList out;
    out.reserve(list.size());
    for (const QString& s : list) out.append(s);
    return out;
}

// The counterpart of `texts` for numbers: each element goes in as a 64-bit integer variant, so
// large ids are not narrowed on the way.
QVariant ints(const QList<qint64>& list)
{
    QVariantList out;
    out.reserve(list.size());
    for (qint64 i : list) out.append(i);
    return out;
}

// Keeps "no text" and "empty text" apart: no text becomes an invalid QVariant, while an empty
// string stays a valid one. The caller can therefore put the key in the map in both cases.
QVariant textOrNull(const std::optional<QString>& text)
{
    return text ? QVariant(*text) : QVariant();
}

// Reads one page of conversations. When nothing answered, the map is empty, both lookups yield
// invalid variants, and the result is a page without items and without a next value.
struct Page : Kind<ConversationPage, Expect::Map> {
    static ConversationPage read(const QVariant& a, const QString& what)
    {
        const QVariantMap map = mapOrEmpty(a, what);
        const QVariantList list = listOrEmpty(map.value(QStringLiteral("items")), QStringLiteral("\"items\""));
        QList<Conversation> items;
        items.reserve(list.size());
        // Strict for each item: one element that is not a map fails the whole page instead of
        // being skipped.
        for (const QVariant& item : list) items.append(Conversation::from(toMap(item, QStringLiteral("an item"))));
        // `next` stays optional up to the caller, so a page that names no next value differs from
        // one whose next value is 0.
        return ConversationPage(std::move(items), intOrNothing(map.value(QStringLiteral("next")), QStringLiteral("\"next\"")));
    }
};

// Nothing answered gives an empty list. Each element must be text, and a single wrong one fails
// the whole read, so the caller never gets a partly filled list.
struct PickedPictures : Kind<QStringList, Expect::List> {
    static QStringList read(const QVariant& a, const QString& what)
    {
        QStringList out;
        for (const QVariant& item : listOrEmpty(a, what)) out.append(toText(item, QStringLiteral("a picked picture")));
        return out;
    }
};

// Turns each contact map into a set of named fields without a fixed list of keys: whatever keys
// arrive are passed on under their own names.
struct ContactHits : Kind<QList<ContactFields>, Expect::List> {
    static QList<ContactFields> read(const QVariant& a, const QString& what)
    {
        QList<ContactFields> out;
        for (const QVariant& item : listOrEmpty(a, what)) {
            const QVariantMap map = toMap(item, QStringLiteral("a contact"));
            ContactFields fields;
            // A key whose value is nothing is still inserted, with an empty optional. The caller
            // can tell a field that came without a value from one that did not come. The key
            // itself serves as the name in a type error.
            for (auto it = map.constBegin(); it != map.constEnd(); ++it)
                fields.insert(it.key(), textOrNothing(it.value(), QLatin1Char('"') + it.key() + QLatin1Char('"')));
            out.append(fields);
        }
        return out;
    }
};

// The recording's limit in seconds; none when the microphone was not allowed.
struct VoiceLimit : Kind<std::optional<qint64>, Expect::Map> {
    static std::optional<qint64> read(const QVariant& a, const QString& what)
    {
        // This test has to come before `toMap`, which requires a map; an absent answer is an
        // expected outcome here and not a type error.
        if (isNothing(a)) return std::nullopt;
        const QVariantMap map = toMap(a, what);
        // A refusal is reported inside the map, so it is checked before the limit; any `seconds`
        // sent beside it is ignored.
        if (!field::flag(map, "ok")) return std::nullopt;
        // An allowed recording always gets a limit: `ok` with `seconds` 30 gives 30, and `ok`
        // alone gives 60. An empty result therefore means only that no recording was allowed.
        return field::numberOr(map, "seconds", 60);
    }
};

// Has no fallback, unlike `VoiceLimit`: the caller uses the number as a thread, and an invented
// one could point at some other conversation.
struct VoiceThread : Kind<qint64, Expect::Map> {
    static qint64 read(const QVariant& a, const QString& what)
    {
        return field::requiredNumber(toMap(a, what), "thread");
    }
};

// Here the key arrives as base64 text and is decoded before it is handed on, whereas `PeerRows`
// receives its keys as bytes already.
struct Identity : Kind<NetIdentity, Expect::Map> {
    static NetIdentity read(const QVariant& a, const QString& what)
    {
        const QVariantMap map = toMap(a, what);
        NetIdentity identity;
        identity.id = toText(map.value("id"), QStringLiteral("\"id\""));
        const QString key = toText(map.value("key"), QStringLiteral("\"key\""));
        // The strict flag matters: by default Qt skips characters that are not base64 and decodes
        // the rest, which would turn a damaged key into a different one without any error.
        const auto decoded = QByteArray::fromBase64Encoding(key.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        // The decoder accepts text whose padding is left off, so the length is checked as well. A
        // 32-byte key is 44 characters with its `=`; the same key cut to 43 would decode, but 43 %
        // 4 is 3 and it is refused.
        if (!decoded || key.size() % 4 != 0)
            throw TypeError(QStringLiteral("Unexpected answer: \"key\" is not base64"));
        identity.key = *decoded;
        return identity;
    }
};

// Every row needs all three values in the right kind; one bad row fails the whole list.
struct PeerRows : Kind<QList<NetPeerRow>, Expect::List> {
    static QList<NetPeerRow> read(const QVariant& a, const QString& what)
    {
        QList<NetPeerRow> out;
        for (const QVariant& item : listOrEmpty(a, what)) {
            const QVariantMap map = toMap(item, QStringLiteral("a peer"));
            // The braces fill the row by position, so the order address, id, key must follow the
            // order of the fields in `NetPeerRow`. Address and id are both text, and the compiler
            // would not notice if they were swapped.
            out.append({toText(map.value("address"), QStringLiteral("\"address\"")),
                        toText(map.value("id"), QStringLiteral("\"id\"")),
                        toBytes(map.value("key"), QStringLiteral("\"key\""))});
        }
        return out;
    }
};

// Anything but a map reads as nothing arriving.
struct ArrivingNow : Kind<Arriving, Expect::Map> {
    static Arriving read(const QVariant& a, const QString&)
    {
        // Tests the kind itself instead of calling `toMap`, so a text or a number gives a default
        // `Arriving` where the other kinds would throw. That is why the name for type errors is
        // not used.
        return isMap(a) ? Arriving::from(a.toMap()) : Arriving();
    }
};

// The answer must be a map, but the name in it may be missing: an empty map reads as "A computer".
struct CodeName : Kind<QString, Expect::Map> {
    static QString read(const QVariant& a, const QString& what)
    {
        return field::textOr(toMap(a, what), "name", QStringLiteral("A computer"));
    }
};

// Carries the refusal and the scanned text separately, so a caller can tell a denied scan from one
// that ended without a text.
struct Scan : Kind<PairingScan, Expect::Map> {
    static PairingScan read(const QVariant& a, const QString& what)
    {
        const QVariantMap map = toMap(a, what);
        return PairingScan{field::flag(map, "denied"), field::textOrNothing(map, "text")};
    }
};

// Elements go through `textForm` and not through `toText`, which `PickedPictures` uses for its
// strict reading.
struct Addresses : Kind<QStringList, Expect::List> {
    static QStringList read(const QVariant& a, const QString& what)
    {
        QStringList out;
        for (const QVariant& item : listOrEmpty(a, what)) out.append(textForm(item));
        return out;
    }
};

// Preferences are text on both sides: `setPref` sends only strings, and a value of another kind
// here fails the whole map. The error carries the key, for instance the preference "theme", so the
// bad entry can be found.
struct Prefs : Kind<QMap<QString, QString>, Expect::Map> {
    static QMap<QString, QString> read(const QVariant& a, const QString& what)
    {
        const QVariantMap map = mapOrEmpty(a, what);
        QMap<QString, QString> out;
        for (auto it = map.constBegin(); it != map.constEnd(); ++it)
            out.insert(it.key(), toText(it.value(), QStringLiteral("the preference \"%1\"").arg(it.key())));
        return out;
    }
};

// A missing answer, or a map without `lines`, reads as a log with no lines; a line that is not
// text fails the whole read.
struct Log : Kind<DevLog, Expect::Map> {
    static DevLog read(const QVariant& a, const QString& what)
    {
        const QVariantMap map = mapOrEmpty(a, what);
        DevLog log;
        for (const QVariant& line : listOrEmpty(map.value("lines"), QStringLiteral("\"lines\"")))
            log.lines.append(toText(line, QStringLiteral("a log line")));
        log.report = field::textOr(map, "report");
        return log;
    }
};

// An operation of the phone build only. Here it answers at once without a call; there a
// failure is logged and answers the same.
template <typename Answer>
QCoro::Task<typename Answer::Value> phoneOnly(const char* method, QVariantMap arguments)
{
    // The value-initialised result is the fixed answer: false for `FlagOrFalse`, an empty optional
    // for `MaybeText`. With `Done` the expression is `void()`, which a coroutine may return, so
    // one body serves all kinds.
    if (!Sms::onPhone()) co_return typename Answer::Value();
    try {
        auto sent = forward<Answer>(method, std::move(arguments));
        // The await has to stay inside the `try`. A failure of `forward`, whether from the call or
        // from reading its answer, is stored in the task and thrown only here; returning the task
        // unawaited would carry it past the handler.
        co_return co_await std::move(sent);
    } catch (...) {
        // Must run inside the handler, because `std::current_exception()` is null once the handler
        // is left.
        logLine(lcPhone(), QtWarningMsg,
                QString::fromLatin1(method) + QStringLiteral(" failed on the phone: ")
                    + errorText(std::current_exception()));
    }
    // Reached only after a failure, and gives the same value as the early return above, so callers
    // cannot tell a failed operation from one that was not available.
    co_return typename Answer::Value();
}

}  // namespace sms_ops_parts

using namespace sms_ops_parts;

// --- Reading conversations and messages ---

QCoro::Task<ConversationPage> Sms::conversationsPage(qint64 limit, qint64 offset, bool pinned, bool archived)
{
    // Like most methods below, this is a plain function that returns the task of `forward`. The
    // map is moved into that coroutine's frame, so nothing refers to these parameters after the
    // return. The name is kept only as a pointer and is read again after the await, so it must be
    // a string literal or live as long.
    return forward<Page>("conversationsPage",
                         QVariantMap{{"limit", limit}, {"offset", offset}, {"pinned", pinned}, {"archived", archived}});
}

QCoro::Task<std::optional<Conversation>> Sms::conversation(qint64 thread)
{
    // Nothing answered gives an empty optional, while an answer that is not a map still fails.
    return forward<RecordOrNone<Conversation>>("conversation", QVariantMap{{"thread", thread}});
}

QCoro::Task<QList<Message>> Sms::messages(qint64 thread, qint64 limit)
{
    return forward<Records<Message>>("messages", QVariantMap{{"thread", thread}, {"limit", limit}});
}

QCoro::Task<QList<Person>> Sms::people(qint64 thread)
{
    return forward<Records<Person>>("people", QVariantMap{{"thread", thread}});
}

QCoro::Task<std::optional<QString>> Sms::draft(qint64 thread)
{
    return forward<MaybeText>("draft", QVariantMap{{"thread", thread}});
}

QCoro::Task<qint64> Sms::archivedCount()
{
    // Nothing answered counts as 0 here; `send` and `threadFor` use the strict `Int` instead.
    return forward<IntOrZero>("archivedCount");
}

QCoro::Task<MmsStatus> Sms::mmsStatus()
{
    // Nothing answered is read as an empty map, so the caller gets the status that
    // `MmsStatus::from` builds from no values.
    return forward<RecordOrDefaults<MmsStatus>>("mmsStatus");
}

// --- Changing conversations and messages ---

QCoro::Task<> Sms::markRead(qint64 thread)
{
    return forward<Done>("markRead", QVariantMap{{"thread", thread}});
}

QCoro::Task<> Sms::setDraft(qint64 thread, QString text)
{
    return forward<Done>("setDraft", QVariantMap{{"thread", thread}, {"text", text}});
}

QCoro::Task<> Sms::setOpenThread(std::optional<qint64> thread)
{
    // "No open thread" is sent as -1 under the same key, so the key is always present: thread 12
    // sends 12, none sends -1. A caller passing -1 itself would mean the same.
    return forward<Done>("setOpenThread", QVariantMap{{"thread", thread.value_or(-1)}});
}

QCoro::Task<qint64> Sms::send(QStringList addresses, QString body, QStringList attachments)
{
    // Read with the strict `Int`, so an answer without a number fails instead of being taken for
    // the id 0.
    return forward<Int>(
        "send", QVariantMap{{"addresses", texts(addresses)}, {"body", body}, {"attachments", texts(attachments)}});
}

QCoro::Task<qint64> Sms::sendSticker(QStringList addresses, QByteArray picture, QString name)
{
    // The picture travels as the bytes themselves, not as a path or an encoded text.
    return forward<Int>("sendSticker",
                        QVariantMap{{"addresses", texts(addresses)}, {"picture", picture}, {"name", name}});
}

QCoro::Task<qint64> Sms::threadFor(QStringList addresses)
{
    return forward<Int>("threadFor", QVariantMap{{"addresses", texts(addresses)}});
}

QCoro::Task<> Sms::threadFlag(QString name, qint64 thread, bool on)
{
    return forward<Done>("threadFlag", QVariantMap{{"name", name}, {"thread", thread}, {"on", on}});
}

QCoro::Task<> Sms::setThreadName(qint64 thread, QString name)
{
    // The operation is called `threadName`, not after the method. Several operations in this file
    // differ like this, so renaming a method must leave its string alone.
    return forward<Done>("threadName", QVariantMap{{"thread", thread}, {"name", name}});
}

QCoro::Task<> Sms::archive(qint64 thread, bool archived)
{
    return forward<Done>("archive", QVariantMap{{"thread", thread}, {"archived", archived}});
}

QCoro::Task<> Sms::deleteThread(qint64 thread)
{
    return forward<Done>("deleteThread", QVariantMap{{"thread", thread}});
}

QCoro::Task<> Sms::deleteThreads(QList<qint64> threads)
{
    return forward<Done>("deleteThreads", QVariantMap{{"threads", ints(threads)}});
}

QCoro::Task<> Sms::deleteMessage(Message message)
{
    // The message is named by kind and id together, as in `editMessage`; `retryDownload` sends the
    // id alone.
    return forward<Done>("deleteMessage", QVariantMap{{"kind", message.kind()}, {"id", message.id()}});
}

QCoro::Task<> Sms::editMessage(Message message, QString body)
{
    return forward<Done>("editMessage", QVariantMap{{"kind", message.kind()}, {"id", message.id()}, {"body", body}});
}

QCoro::Task<> Sms::resendMms(qint64 id, std::optional<QString> body)
{
    // `body` is always in the map: null when no new text was given, and an empty string when the
    // text was deliberately emptied.
    return forward<Done>("resendMms", QVariantMap{{"id", id}, {"body", textOrNull(body)}});
}

QCoro::Task<> Sms::retryDownload(Message message)
{
    return forward<Done>("retryDownload", QVariantMap{{"id", message.id()}});
}

QCoro::Task<qint64> Sms::mmsRetry()
{
    return forward<IntOrZero>("mmsRetry");
}

// --- Pictures, contacts and blocking ---

QCoro::Task<QStringList> Sms::pickImages()
{
    return forward<PickedPictures>("pickImages");
}

QCoro::Task<Person> Sms::contact(QString address)
{
    return forward<Record<Person>>("contact", QVariantMap{{"address", address}});
}

QCoro::Task<QList<ContactFields>> Sms::searchContacts(QString query)
{
    return forward<ContactHits>("searchContacts", QVariantMap{{"query", query}});
}

QCoro::Task<QList<Person>> Sms::blockedNumbers()
{
    return forward<Records<Person>>("blockedNumbers");
}

QCoro::Task<> Sms::setBlocked(QString address, bool blocked)
{
    return forward<Done>("setBlocked", QVariantMap{{"address", address}, {"blocked", blocked}});
}

// --- Chat backgrounds and sharing ---

QCoro::Task<bool> Sms::velanPeers(QStringList addresses)
{
    return forward<FlagOrFalse>("velanPeers", QVariantMap{{"addresses", texts(addresses)}});
}

QCoro::Task<> Sms::shareBackground(QStringList addresses, qint64 thread, QString raw)
{
    return forward<Done>("shareBackground",
                         QVariantMap{{"addresses", texts(addresses)}, {"thread", thread}, {"raw", raw}});
}

QCoro::Task<std::optional<QString>> Sms::importBackground(QString uri, QString name)
{
    return forward<MaybeText>("importBackground", QVariantMap{{"uri", uri}, {"name", name}});
}

QCoro::Task<> Sms::deleteBackground(QString name)
{
    return forward<Done>("deleteBackground", QVariantMap{{"name", name}});
}

QCoro::Task<std::optional<QString>> Sms::summarize(QString text)
{
    // An empty result has three possible causes: not the phone build, a logged failure, or a phone
    // that answered nothing.
    return phoneOnly<MaybeText>("summarize", QVariantMap{{"text", text}});
}

// --- Voice messages, video parts and the emoji panel ---

QCoro::Task<std::optional<qint64>> Sms::startVoice()
{
    return forward<VoiceLimit>("voiceStart");
}

QCoro::Task<double> Sms::voiceLevel()
{
    // Nothing answered reads as level 0.0, so a caller that polls needs no special case.
    return forward<RealOrZero>("voiceLevel");
}

QCoro::Task<> Sms::cancelVoice()
{
    return forward<Done>("voiceCancel");
}

QCoro::Task<qint64> Sms::sendVoice(QStringList addresses)
{
    return forward<VoiceThread>("voiceSend", QVariantMap{{"addresses", texts(addresses)}});
}

QCoro::Task<> Sms::playVoice(qint64 part)
{
    return forward<Done>("voicePlay", QVariantMap{{"part", part}});
}

QCoro::Task<> Sms::pauseVoice()
{
    return forward<Done>("voicePause");
}

QCoro::Task<> Sms::stopVoice()
{
    return forward<Done>("voiceStop");
}

QCoro::Task<> Sms::playVideo(Attachment attachment)
{
    // Only the name may be missing, and it is then sent as null under its key.
    return forward<Done>("videoPlay", QVariantMap{{"part", attachment.id()},
                                                  {"type", attachment.type()},
                                                  {"ending", attachment.ending()},
                                                  {"name", textOrNull(attachment.name())}});
}

QCoro::Task<bool> Sms::emojiPanel()
{
    // Asks with `MaybeFlag` because `FlagOrFalse` would turn a missing answer into false before
    // the default below could apply.
    auto asking = forward<MaybeFlag>("emoji");
    const std::optional<bool> opened = co_await std::move(asking);
    // Only an explicit false counts as not opened; nothing answered counts as opened, the opposite
    // of the other flags here.
    co_return opened.value_or(true);
}

QCoro::Task<QVariantMap> Sms::voiceSync(QVariantMap what)
{
    // The caller's map is nested under the single key `what`, so its own keys cannot collide with
    // argument names.
    return forward<MapOrEmpty>("voice", QVariantMap{{"what", std::move(what)}});
}

// --- End-to-end encryption ---

QCoro::Task<E2eState> Sms::e2e(QString address)
{
    return forward<Record<E2eState>>("e2e", QVariantMap{{"address", address}});
}

QCoro::Task<QList<E2eState>> Sms::e2eList()
{
    return forward<Records<E2eState>>("e2eList");
}

QCoro::Task<std::optional<QString>> Sms::e2eMine()
{
    return forward<MaybeText>("e2eMine");
}

QCoro::Task<E2eState> Sms::e2eOffer(QString address)
{
    return forward<Record<E2eState>>("e2eOffer", QVariantMap{{"address", address}});
}

QCoro::Task<> Sms::e2eOff(QString address)
{
    return forward<Done>("e2eOff", QVariantMap{{"address", address}});
}

QCoro::Task<> Sms::e2eVerify(QString address, bool verified)
{
    return forward<Done>("e2eVerify", QVariantMap{{"address", address}, {"verified", verified}});
}

QCoro::Task<> Sms::e2ePlainSeen(QString address)
{
    return forward<Done>("e2ePlainSeen", QVariantMap{{"address", address}});
}

QCoro::Task<> Sms::e2eReset()
{
    return forward<Done>("e2eReset");
}

QCoro::Task<> Sms::friendSet(QString address, QString state)
{
    return forward<Done>("friendSet", QVariantMap{{"address", address}, {"state", state}});
}

// --- The friend network's records on the phone ---

QCoro::Task<NetIdentity> Sms::netIdentity()
{
    return forward<Identity>("netIdentity");
}

QCoro::Task<QList<NetPeerRow>> Sms::netPeers()
{
    return forward<PeerRows>("netPeers");
}

QCoro::Task<qint64> Sms::netTextOut(QString address, QString body)
{
    return forward<Int>("netTextOut", QVariantMap{{"address", address}, {"body", body}});
}

QCoro::Task<> Sms::netTextState(qint64 id, QString state)
{
    return forward<Done>("netTextState", QVariantMap{{"id", id}, {"state", state}});
}

QCoro::Task<> Sms::netTextDrop(qint64 id)
{
    return forward<Done>("netTextDrop", QVariantMap{{"id", id}});
}

QCoro::Task<QString> Sms::groupDraft(QString id, QString name, QStringList addresses)
{
    return forward<Text>("groupDraft", QVariantMap{{"id", id}, {"name", name}, {"addresses", texts(addresses)}});
}

QCoro::Task<QString> Sms::groupMember(QString address)
{
    return forward<Text>("groupMember", QVariantMap{{"address", address}});
}

QCoro::Task<> Sms::groupNote(QString id, QString body)
{
    return forward<Done>("groupNote", QVariantMap{{"id", id}, {"body", body}});
}

QCoro::Task<QVariantMap> Sms::groupSave(QString state)
{
    // Uses the strict `Map`, so a missing answer fails; `me` and `voiceSync` read it as an empty
    // map.
    return forward<Map>("groupSave", QVariantMap{{"state", state}});
}

QCoro::Task<qint64> Sms::groupTextOut(QString id, QString body)
{
    return forward<Int>("groupTextOut", QVariantMap{{"id", id}, {"body", body}});
}

QCoro::Task<> Sms::groupTextState(qint64 row, QString state)
{
    return forward<Done>("groupTextState", QVariantMap{{"row", row}, {"state", state}});
}

// The phone build only; unlike the actions below, a failure reaches the caller.
QCoro::Task<> Sms::buddiesKeep(QString json)
{
    // Outside the phone build the task finishes successfully without a call, so success here does
    // not prove that anything was kept.
    if (!onPhone()) co_return;
    auto sent = forward<Done>("buddiesKeep", QVariantMap{{"json", json}});
    co_await std::move(sent);
}

QCoro::Task<QVariantMap> Sms::me(QVariantMap what)
{
    return forward<MapOrEmpty>("me", QVariantMap{{"what", std::move(what)}});
}

// --- The phone, its permissions and system screens ---

QCoro::Task<SmsStatus> Sms::status()
{
    return forward<Record<SmsStatus>>("status");
}

QCoro::Task<SmsStatus> Sms::requestPermissions()
{
    return forward<Record<SmsStatus>>("requestPermissions");
}

QCoro::Task<bool> Sms::requestDefault()
{
    return forward<FlagOrFalse>("requestDefault");
}

QCoro::Task<Arriving> Sms::arriving()
{
    return forward<ArrivingNow>("arriving");
}

QCoro::Task<bool> Sms::keyboardHere()
{
    return forward<FlagOrFalse>("keyboardHere");
}

QCoro::Task<std::optional<QString>> Sms::ownNumber()
{
    return forward<MaybeText>("ownNumber");
}

QCoro::Task<> Sms::setOwnNumber(QString number)
{
    return forward<Done>("setOwnNumber", QVariantMap{{"number", number}});
}

QCoro::Task<> Sms::notificationSettings()
{
    return forward<Done>("notificationSettings");
}

QCoro::Task<> Sms::openAppInfo()
{
    return forward<Done>("openAppInfo");
}

QCoro::Task<> Sms::openDefaultApps()
{
    return forward<Done>("openDefaultApps");
}

QCoro::Task<> Sms::openRcsOff()
{
    return forward<Done>("openRcsOff");
}

QCoro::Task<std::optional<bool>> Sms::openBridgeAccess()
{
    // Keeps three outcomes apart: true, false and no answer. The caller must handle the empty one.
    return forward<MaybeFlag>("bridgeAccess");
}

QCoro::Task<bool> Sms::openLink(QString url)
{
    return forward<FlagOrFalse>("openLink", QVariantMap{{"url", url}});
}

QCoro::Task<> Sms::shareText(QString text)
{
    return forward<Done>("shareText",
                         QVariantMap{{"subject", QStringLiteral("Velan Zududaviv report")}, {"text", text}});
}

// --- Actions of the phone build only: any failure gives the fixed answer ---

QCoro::Task<bool> Sms::addEvent(QString title, QDateTime begin, bool allDay, QString notes)
{
    // The start is sent as milliseconds since the epoch in UTC, also for an all-day event;
    // `allDay` is the only thing that marks it as one.
    return phoneOnly<FlagOrFalse>(
        "addEvent",
        QVariantMap{{"title", title}, {"begin", begin.toMSecsSinceEpoch()}, {"allDay", allDay}, {"notes", notes}});
}

QCoro::Task<bool> Sms::remind(qint64 thread, QString title, QString body, QDateTime at)
{
    // The moment is converted to UTC milliseconds, so the zone of the QDateTime does not travel: 2
    // January 1970, 00:00 UTC, is sent as 86400000.
    return phoneOnly<FlagOrFalse>(
        "remind", QVariantMap{{"thread", thread}, {"title", title}, {"body", body}, {"at", at.toMSecsSinceEpoch()}});
}

QCoro::Task<bool> Sms::openMap(QString place)
{
    return phoneOnly<FlagOrFalse>("openMap", QVariantMap{{"place", place}});
}

QCoro::Task<bool> Sms::addContact(QString address)
{
    return phoneOnly<FlagOrFalse>("addContact", QVariantMap{{"address", address}});
}

QCoro::Task<> Sms::dial(QString address)
{
    // The result carries no value, so a failed dial shows only in the log and the caller sees a
    // normal finish.
    return phoneOnly<Done>("dial", QVariantMap{{"address", address}});
}

// --- The phone side of pairing a computer ---

QCoro::Task<PairingState> Sms::pairing()
{
    return forward<Record<PairingState>>("deskState");
}

QCoro::Task<QString> Sms::pairingCodeName(QString code)
{
    return forward<CodeName>("deskPeek", QVariantMap{{"code", code}});
}

QCoro::Task<PairingState> Sms::beginPairing(QString code)
{
    // The mode goes out as a null value under its key and is not left out; `setPairingMode` is the
    // call that sends an actual mode.
    return forward<Record<PairingState>>("deskBegin", QVariantMap{{"code", code}, {"mode", QVariant()}});
}

QCoro::Task<PairingState> Sms::setPairingMode(QString mode)
{
    return forward<Record<PairingState>>("deskPendingMode", QVariantMap{{"mode", mode}});
}

QCoro::Task<PairingScan> Sms::scanPairingCode()
{
    return forward<Scan>("deskScan");
}

QCoro::Task<> Sms::confirmPairing()
{
    return forward<Done>("deskConfirm");
}

QCoro::Task<> Sms::cancelPairing()
{
    return forward<Done>("deskCancel");
}

QCoro::Task<> Sms::pairingShown()
{
    return forward<Done>("deskDone");
}

QCoro::Task<QList<Computer>> Sms::computers()
{
    return forward<Records<Computer>>("deskList");
}

QCoro::Task<> Sms::unpairComputer(QString id)
{
    return forward<Done>("deskUnpair", QVariantMap{{"id", id}});
}

QCoro::Task<> Sms::setComputerMode(QString id, QString mode)
{
    return forward<Done>("deskSetMode", QVariantMap{{"id", id}, {"mode", mode}});
}

QCoro::Task<QStringList> Sms::phoneAddresses()
{
    return forward<Addresses>("deskAddresses");
}

QCoro::Task<bool> Sms::unrestrictedBattery()
{
    return forward<FlagOrFalse>("deskUnrestricted");
}

QCoro::Task<> Sms::deskNotificationSettings()
{
    return forward<Done>("deskNotificationSettings");
}

// --- Preferences ---

QCoro::Task<QMap<QString, QString>> Sms::prefs()
{
    return forward<Prefs>("prefs");
}

QCoro::Task<> Sms::setPref(QString key, QString value)
{
    return forward<Done>("setPref", QVariantMap{{"key", key}, {"value", value}});
}

// --- Updates ---

QCoro::Task<UpdateState> Sms::update()
{
    return forward<Record<UpdateState>>("update");
}

QCoro::Task<> Sms::updateCheck(bool install)
{
    return forward<Done>("updateCheck", QVariantMap{{"install", install}});
}

QCoro::Task<> Sms::updateInstall()
{
    return forward<Done>("updateInstall");
}

QCoro::Task<> Sms::updateOnPage()
{
    return forward<Done>("updatePage");
}

QCoro::Task<> Sms::allowInstalls()
{
    return forward<Done>("allowInstalls");
}

QCoro::Task<> Sms::setAutoUpdate(bool on)
{
    return forward<Done>("setAutoUpdate", QVariantMap{{"on", on}});
}

// --- Developer log ---

void Sms::devLog(QString line)
{
    // Nobody waits for this call, so the task is handed to `spawn` instead of being returned. The
    // method returns nothing, and callers cannot learn whether the line was written.
    spawn(forward<Done>("devLog", QVariantMap{{"tag", QStringLiteral("plugin")}, {"line", line}}));
}

QCoro::Task<DevLog> Sms::devLogRead()
{
    // The app's own version goes along with the request, since the phone side gets it from no
    // other argument.
    return forward<Log>("devLogRead", QVariantMap{{"version", QString::fromLatin1(kAppVersion)}});
}

QCoro::Task<> Sms::devLogClear()
{
    return forward<Done>("devLogClear");
}

}  // namespace velan
