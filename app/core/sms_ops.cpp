// The typed wrapper of every phone operation: its argument map and the reading of its answer.
//
// Each call is started in a statement of its own and then awaited: GCC 12 miscompiles
// string literals and conditional temporaries inside an awaited expression.

#include "core/plain.h"
#include "core/core_log.h"
#include "core/sms.h"
#include "core/version.h"
#include "velan/log_line.h"

namespace velan {

using namespace plain;

namespace {


QString op(const char* method)
{
    return QString::fromLatin1(method);
}

QVariant texts(const QStringList& list)
{
    QVariantList out;
    out.reserve(list.size());
    for (const QString& s : list) out.append(s);
    return out;
}

QVariant ints(const QList<qint64>& list)
{
    QVariantList out;
    out.reserve(list.size());
    for (qint64 i : list) out.append(i);
    return out;
}

QVariant textOrNull(const std::optional<QString>& text)
{
    return text ? QVariant(*text) : QVariant();
}

template <typename R>
QList<R> recordsOf(const QVariant& answer, const char* method)
{
    QList<R> out;
    for (const QVariant& item : listOrEmpty(answer, answerTo(method)))
        out.append(R::from(toMap(item, QStringLiteral("an element of ") + answerTo(method))));
    return out;
}

}  // namespace

// --- Reading conversations and messages ---

QCoro::Task<ConversationPage> Sms::conversationsPage(qint64 limit, qint64 offset, bool pinned, bool archived)
{
    auto sent = call(Expect::Map, op("conversationsPage"),
                     QVariantMap{{"limit", limit}, {"offset", offset}, {"pinned", pinned}, {"archived", archived}});
    const QVariant answer = co_await std::move(sent);
    const QVariantMap map = mapOrEmpty(answer, answerTo("conversationsPage"));
    QList<Conversation> items;
    for (const QVariant& item : listOrEmpty(map.value("items"), QStringLiteral("\"items\"")))
        items.append(Conversation::from(toMap(item, QStringLiteral("an item"))));
    co_return ConversationPage(items, intOrNothing(map.value("next"), QStringLiteral("\"next\"")));
}

QCoro::Task<std::optional<Conversation>> Sms::conversation(qint64 thread)
{
    auto sent = call(Expect::Map, op("conversation"), QVariantMap{{"thread", thread}});
    const QVariant answer = co_await std::move(sent);
    if (isNothing(answer)) co_return std::nullopt;
    co_return Conversation::from(toMap(answer, answerTo("conversation")));
}

QCoro::Task<QList<Message>> Sms::messages(qint64 thread, qint64 limit)
{
    auto sent = call(Expect::List, op("messages"), QVariantMap{{"thread", thread}, {"limit", limit}});
    const QVariant answer = co_await std::move(sent);
    co_return recordsOf<Message>(answer, "messages");
}

QCoro::Task<QList<Person>> Sms::people(qint64 thread)
{
    auto sent = call(Expect::List, op("people"), QVariantMap{{"thread", thread}});
    const QVariant answer = co_await std::move(sent);
    co_return recordsOf<Person>(answer, "people");
}

QCoro::Task<std::optional<QString>> Sms::draft(qint64 thread)
{
    auto sent = call(Expect::Text, op("draft"), QVariantMap{{"thread", thread}});
    const QVariant answer = co_await std::move(sent);
    co_return textOrNothing(answer, answerTo("draft"));
}

QCoro::Task<qint64> Sms::archivedCount()
{
    auto sent = call(Expect::Int, op("archivedCount"), std::nullopt);
    const QVariant answer = co_await std::move(sent);
    co_return intOrNothing(answer, answerTo("archivedCount")).value_or(0);
}

QCoro::Task<MmsStatus> Sms::mmsStatus()
{
    auto sent = call(Expect::Map, op("mmsStatus"), std::nullopt);
    const QVariant answer = co_await std::move(sent);
    co_return MmsStatus::from(mapOrEmpty(answer, answerTo("mmsStatus")));
}

// --- Changing conversations and messages ---

QCoro::Task<> Sms::markRead(qint64 thread)
{
    auto sent = call(Expect::Nothing, op("markRead"), QVariantMap{{"thread", thread}});
    co_await std::move(sent);
}

QCoro::Task<> Sms::setDraft(qint64 thread, QString text)
{
    auto sent = call(Expect::Nothing, op("setDraft"), QVariantMap{{"thread", thread}, {"text", text}});
    co_await std::move(sent);
}

QCoro::Task<> Sms::setOpenThread(std::optional<qint64> thread)
{
    auto sent = call(Expect::Nothing, op("setOpenThread"), QVariantMap{{"thread", thread.value_or(-1)}});
    co_await std::move(sent);
}

QCoro::Task<qint64> Sms::send(QStringList addresses, QString body, QStringList attachments)
{
    auto sent = call(Expect::Int, op("send"),
                     QVariantMap{{"addresses", texts(addresses)}, {"body", body}, {"attachments", texts(attachments)}});
    const QVariant answer = co_await std::move(sent);
    co_return toInt(answer, answerTo("send"));
}

QCoro::Task<qint64> Sms::sendSticker(QStringList addresses, QByteArray picture, QString name)
{
    auto sent = call(Expect::Int, op("sendSticker"),
                     QVariantMap{{"addresses", texts(addresses)}, {"picture", picture}, {"name", name}});
    const QVariant answer = co_await std::move(sent);
    co_return toInt(answer, answerTo("sendSticker"));
}

QCoro::Task<qint64> Sms::threadFor(QStringList addresses)
{
    auto sent = call(Expect::Int, op("threadFor"), QVariantMap{{"addresses", texts(addresses)}});
    const QVariant answer = co_await std::move(sent);
    co_return toInt(answer, answerTo("threadFor"));
}

QCoro::Task<> Sms::threadFlag(QString name, qint64 thread, bool on)
{
    auto sent = call(Expect::Nothing, op("threadFlag"), QVariantMap{{"name", name}, {"thread", thread}, {"on", on}});
    co_await std::move(sent);
}

QCoro::Task<> Sms::setThreadName(qint64 thread, QString name)
{
    auto sent = call(Expect::Nothing, op("threadName"), QVariantMap{{"thread", thread}, {"name", name}});
    co_await std::move(sent);
}

QCoro::Task<> Sms::archive(qint64 thread, bool archived)
{
    auto sent = call(Expect::Nothing, op("archive"), QVariantMap{{"thread", thread}, {"archived", archived}});
    co_await std::move(sent);
}

QCoro::Task<> Sms::deleteThread(qint64 thread)
{
    auto sent = call(Expect::Nothing, op("deleteThread"), QVariantMap{{"thread", thread}});
    co_await std::move(sent);
}

QCoro::Task<> Sms::deleteThreads(QList<qint64> threads)
{
    auto sent = call(Expect::Nothing, op("deleteThreads"), QVariantMap{{"threads", ints(threads)}});
    co_await std::move(sent);
}

QCoro::Task<> Sms::deleteMessage(Message message)
{
    auto sent = call(Expect::Nothing, op("deleteMessage"), QVariantMap{{"kind", message.kind()}, {"id", message.id()}});
    co_await std::move(sent);
}

QCoro::Task<> Sms::editMessage(Message message, QString body)
{
    auto sent = call(Expect::Nothing, op("editMessage"),
                     QVariantMap{{"kind", message.kind()}, {"id", message.id()}, {"body", body}});
    co_await std::move(sent);
}

QCoro::Task<> Sms::resendMms(qint64 id, std::optional<QString> body)
{
    auto sent = call(Expect::Nothing, op("resendMms"), QVariantMap{{"id", id}, {"body", textOrNull(body)}});
    co_await std::move(sent);
}

QCoro::Task<> Sms::retryDownload(Message message)
{
    auto sent = call(Expect::Nothing, op("retryDownload"), QVariantMap{{"id", message.id()}});
    co_await std::move(sent);
}

QCoro::Task<qint64> Sms::mmsRetry()
{
    auto sent = call(Expect::Int, op("mmsRetry"), std::nullopt);
    const QVariant answer = co_await std::move(sent);
    co_return intOrNothing(answer, answerTo("mmsRetry")).value_or(0);
}

// --- Pictures, contacts and blocking ---

QCoro::Task<QStringList> Sms::pickImages()
{
    auto sent = call(Expect::List, op("pickImages"), std::nullopt);
    const QVariant answer = co_await std::move(sent);
    QStringList out;
    for (const QVariant& item : listOrEmpty(answer, answerTo("pickImages")))
        out.append(toText(item, QStringLiteral("a picked picture")));
    co_return out;
}

QCoro::Task<Person> Sms::contact(QString address)
{
    auto sent = call(Expect::Map, op("contact"), QVariantMap{{"address", address}});
    const QVariant answer = co_await std::move(sent);
    co_return Person::from(toMap(answer, answerTo("contact")));
}

QCoro::Task<QList<ContactFields>> Sms::searchContacts(QString query)
{
    auto sent = call(Expect::List, op("searchContacts"), QVariantMap{{"query", query}});
    const QVariant answer = co_await std::move(sent);
    QList<ContactFields> out;
    for (const QVariant& item : listOrEmpty(answer, answerTo("searchContacts"))) {
        const QVariantMap map = toMap(item, QStringLiteral("a contact"));
        ContactFields fields;
        for (auto it = map.constBegin(); it != map.constEnd(); ++it)
            fields.insert(it.key(), textOrNothing(it.value(), QLatin1Char('"') + it.key() + QLatin1Char('"')));
        out.append(fields);
    }
    co_return out;
}

QCoro::Task<QList<Person>> Sms::blockedNumbers()
{
    auto sent = call(Expect::List, op("blockedNumbers"), std::nullopt);
    const QVariant answer = co_await std::move(sent);
    co_return recordsOf<Person>(answer, "blockedNumbers");
}

QCoro::Task<> Sms::setBlocked(QString address, bool blocked)
{
    auto sent = call(Expect::Nothing, op("setBlocked"), QVariantMap{{"address", address}, {"blocked", blocked}});
    co_await std::move(sent);
}

// --- Chat backgrounds and sharing ---

QCoro::Task<bool> Sms::velanPeers(QStringList addresses)
{
    auto sent = call(Expect::Bool, op("velanPeers"), QVariantMap{{"addresses", texts(addresses)}});
    const QVariant answer = co_await std::move(sent);
    co_return boolOrNothing(answer, answerTo("velanPeers")).value_or(false);
}

QCoro::Task<> Sms::shareBackground(QStringList addresses, qint64 thread, QString raw)
{
    auto sent = call(Expect::Nothing, op("shareBackground"),
                     QVariantMap{{"addresses", texts(addresses)}, {"thread", thread}, {"raw", raw}});
    co_await std::move(sent);
}

QCoro::Task<std::optional<QString>> Sms::importBackground(QString uri, QString name)
{
    auto sent = call(Expect::Text, op("importBackground"), QVariantMap{{"uri", uri}, {"name", name}});
    const QVariant answer = co_await std::move(sent);
    co_return textOrNothing(answer, answerTo("importBackground"));
}

QCoro::Task<> Sms::deleteBackground(QString name)
{
    auto sent = call(Expect::Nothing, op("deleteBackground"), QVariantMap{{"name", name}});
    co_await std::move(sent);
}

QCoro::Task<std::optional<QString>> Sms::summarize(QString text)
{
    if (!onPhone()) co_return std::nullopt;
    try {
        auto sent = call(Expect::Text, op("summarize"), QVariantMap{{"text", text}});
        const QVariant answer = co_await std::move(sent);
        co_return textOrNothing(answer, answerTo("summarize"));
    } catch (...) {
        logLine(lcPhone(), QtWarningMsg, QStringLiteral("a summary could not be made: ") + errorText(std::current_exception()));
        co_return std::nullopt;
    }
}

// --- Voice messages, video parts and the emoji panel ---

QCoro::Task<std::optional<qint64>> Sms::startVoice()
{
    auto sent = call(Expect::Map, op("voiceStart"), std::nullopt);
    const QVariant answer = co_await std::move(sent);
    if (isNothing(answer)) co_return std::nullopt;
    const QVariantMap map = toMap(answer, answerTo("voiceStart"));
    if (!field::flag(map, "ok")) co_return std::nullopt;  // the microphone was not allowed
    co_return field::numberOr(map, "seconds", 60);
}

QCoro::Task<double> Sms::voiceLevel()
{
    auto sent = call(Expect::Number, op("voiceLevel"), std::nullopt);
    const QVariant answer = co_await std::move(sent);
    co_return realOrNothing(answer, answerTo("voiceLevel")).value_or(0.0);
}

QCoro::Task<> Sms::cancelVoice()
{
    auto sent = call(Expect::Nothing, op("voiceCancel"), std::nullopt);
    co_await std::move(sent);
}

QCoro::Task<qint64> Sms::sendVoice(QStringList addresses)
{
    auto sent = call(Expect::Map, op("voiceSend"), QVariantMap{{"addresses", texts(addresses)}});
    const QVariant answer = co_await std::move(sent);
    co_return field::requiredNumber(toMap(answer, answerTo("voiceSend")), "thread");
}

QCoro::Task<> Sms::playVoice(qint64 part)
{
    auto sent = call(Expect::Nothing, op("voicePlay"), QVariantMap{{"part", part}});
    co_await std::move(sent);
}

QCoro::Task<> Sms::pauseVoice()
{
    auto sent = call(Expect::Nothing, op("voicePause"), std::nullopt);
    co_await std::move(sent);
}

QCoro::Task<> Sms::stopVoice()
{
    auto sent = call(Expect::Nothing, op("voiceStop"), std::nullopt);
    co_await std::move(sent);
}

QCoro::Task<> Sms::playVideo(Attachment attachment)
{
    auto sent = call(Expect::Nothing, op("videoPlay"),
                     QVariantMap{{"part", attachment.id()},
                                 {"type", attachment.type()},
                                 {"ending", attachment.ending()},
                                 {"name", textOrNull(attachment.name())}});
    co_await std::move(sent);
}

QCoro::Task<> Sms::emojiPanel()
{
    auto sent = call(Expect::Nothing, op("emoji"), std::nullopt);
    co_await std::move(sent);
}

QCoro::Task<QVariantMap> Sms::voiceSync(QVariantMap what)
{
    auto sent = call(Expect::Map, op("voice"), QVariantMap{{"what", std::move(what)}});
    const QVariant answer = co_await std::move(sent);
    co_return mapOrEmpty(answer, answerTo("voice"));
}

// --- End-to-end encryption ---

QCoro::Task<E2eState> Sms::e2e(QString address)
{
    auto sent = call(Expect::Map, op("e2e"), QVariantMap{{"address", address}});
    const QVariant answer = co_await std::move(sent);
    co_return E2eState::from(toMap(answer, answerTo("e2e")));
}

QCoro::Task<QList<E2eState>> Sms::e2eList()
{
    auto sent = call(Expect::List, op("e2eList"), std::nullopt);
    const QVariant answer = co_await std::move(sent);
    co_return recordsOf<E2eState>(answer, "e2eList");
}

QCoro::Task<std::optional<QString>> Sms::e2eMine()
{
    auto sent = call(Expect::Text, op("e2eMine"), std::nullopt);
    const QVariant answer = co_await std::move(sent);
    co_return textOrNothing(answer, answerTo("e2eMine"));
}

QCoro::Task<E2eState> Sms::e2eOffer(QString address)
{
    auto sent = call(Expect::Map, op("e2eOffer"), QVariantMap{{"address", address}});
    const QVariant answer = co_await std::move(sent);
    co_return E2eState::from(toMap(answer, answerTo("e2eOffer")));
}

QCoro::Task<> Sms::e2eOff(QString address)
{
    auto sent = call(Expect::Nothing, op("e2eOff"), QVariantMap{{"address", address}});
    co_await std::move(sent);
}

QCoro::Task<> Sms::e2eVerify(QString address, bool verified)
{
    auto sent = call(Expect::Nothing, op("e2eVerify"), QVariantMap{{"address", address}, {"verified", verified}});
    co_await std::move(sent);
}

QCoro::Task<> Sms::e2ePlainSeen(QString address)
{
    auto sent = call(Expect::Nothing, op("e2ePlainSeen"), QVariantMap{{"address", address}});
    co_await std::move(sent);
}

QCoro::Task<> Sms::e2eReset()
{
    auto sent = call(Expect::Nothing, op("e2eReset"), std::nullopt);
    co_await std::move(sent);
}

QCoro::Task<> Sms::friendSet(QString address, QString state)
{
    auto sent = call(Expect::Nothing, op("friendSet"), QVariantMap{{"address", address}, {"state", state}});
    co_await std::move(sent);
}

// --- The friend network's records on the phone ---

QCoro::Task<NetIdentity> Sms::netIdentity()
{
    auto sent = call(Expect::Map, op("netIdentity"), std::nullopt);
    const QVariant answer = co_await std::move(sent);
    const QVariantMap map = toMap(answer, answerTo("netIdentity"));
    NetIdentity identity;
    identity.id = toText(map.value("id"), QStringLiteral("\"id\""));
    const QString key = toText(map.value("key"), QStringLiteral("\"key\""));
    const auto decoded = QByteArray::fromBase64Encoding(key.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || key.size() % 4 != 0) throw TypeError(QStringLiteral("Unexpected answer: \"key\" is not base64"));
    identity.key = *decoded;
    co_return identity;
}

QCoro::Task<QList<NetPeerRow>> Sms::netPeers()
{
    auto sent = call(Expect::List, op("netPeers"), std::nullopt);
    const QVariant answer = co_await std::move(sent);
    QList<NetPeerRow> out;
    for (const QVariant& item : listOrEmpty(answer, answerTo("netPeers"))) {
        const QVariantMap map = toMap(item, QStringLiteral("a peer"));
        out.append({toText(map.value("address"), QStringLiteral("\"address\"")),
                    toText(map.value("id"), QStringLiteral("\"id\"")),
                    toBytes(map.value("key"), QStringLiteral("\"key\""))});
    }
    co_return out;
}

QCoro::Task<qint64> Sms::netTextOut(QString address, QString body)
{
    auto sent = call(Expect::Int, op("netTextOut"), QVariantMap{{"address", address}, {"body", body}});
    const QVariant answer = co_await std::move(sent);
    co_return toInt(answer, answerTo("netTextOut"));
}

QCoro::Task<> Sms::netTextState(qint64 id, QString state)
{
    auto sent = call(Expect::Nothing, op("netTextState"), QVariantMap{{"id", id}, {"state", state}});
    co_await std::move(sent);
}

QCoro::Task<> Sms::netTextDrop(qint64 id)
{
    auto sent = call(Expect::Nothing, op("netTextDrop"), QVariantMap{{"id", id}});
    co_await std::move(sent);
}

QCoro::Task<QString> Sms::groupDraft(QString id, QString name, QStringList addresses)
{
    auto sent =
        call(Expect::Text, op("groupDraft"), QVariantMap{{"id", id}, {"name", name}, {"addresses", texts(addresses)}});
    const QVariant answer = co_await std::move(sent);
    co_return toText(answer, answerTo("groupDraft"));
}

QCoro::Task<QString> Sms::groupMember(QString address)
{
    auto sent = call(Expect::Text, op("groupMember"), QVariantMap{{"address", address}});
    const QVariant answer = co_await std::move(sent);
    co_return toText(answer, answerTo("groupMember"));
}

QCoro::Task<> Sms::groupNote(QString id, QString body)
{
    auto sent = call(Expect::Nothing, op("groupNote"), QVariantMap{{"id", id}, {"body", body}});
    co_await std::move(sent);
}

QCoro::Task<QVariantMap> Sms::groupSave(QString state)
{
    auto sent = call(Expect::Map, op("groupSave"), QVariantMap{{"state", state}});
    const QVariant answer = co_await std::move(sent);
    co_return toMap(answer, answerTo("groupSave"));
}

QCoro::Task<qint64> Sms::groupTextOut(QString id, QString body)
{
    auto sent = call(Expect::Int, op("groupTextOut"), QVariantMap{{"id", id}, {"body", body}});
    const QVariant answer = co_await std::move(sent);
    co_return toInt(answer, answerTo("groupTextOut"));
}

QCoro::Task<> Sms::groupTextState(qint64 row, QString state)
{
    auto sent = call(Expect::Nothing, op("groupTextState"), QVariantMap{{"row", row}, {"state", state}});
    co_await std::move(sent);
}

QCoro::Task<> Sms::buddiesKeep(QString json)
{
    if (!onPhone()) co_return;
    auto sent = call(Expect::Nothing, op("buddiesKeep"), QVariantMap{{"json", json}});
    co_await std::move(sent);
}

QCoro::Task<QVariantMap> Sms::me(QVariantMap what)
{
    auto sent = call(Expect::Map, op("me"), QVariantMap{{"what", std::move(what)}});
    const QVariant answer = co_await std::move(sent);
    co_return mapOrEmpty(answer, answerTo("me"));
}

// --- The phone, its permissions and system screens ---

QCoro::Task<SmsStatus> Sms::status()
{
    auto sent = call(Expect::Map, op("status"), std::nullopt);
    const QVariant answer = co_await std::move(sent);
    co_return SmsStatus::from(toMap(answer, answerTo("status")));
}

QCoro::Task<SmsStatus> Sms::requestPermissions()
{
    auto sent = call(Expect::Map, op("requestPermissions"), std::nullopt);
    const QVariant answer = co_await std::move(sent);
    co_return SmsStatus::from(toMap(answer, answerTo("requestPermissions")));
}

QCoro::Task<bool> Sms::requestDefault()
{
    auto sent = call(Expect::Bool, op("requestDefault"), std::nullopt);
    const QVariant answer = co_await std::move(sent);
    co_return boolOrNothing(answer, answerTo("requestDefault")).value_or(false);
}

QCoro::Task<Arriving> Sms::arriving()
{
    auto sent = call(Expect::Map, op("arriving"), std::nullopt);
    const QVariant answer = co_await std::move(sent);
    if (!isMap(answer)) co_return Arriving();
    co_return Arriving::from(answer.toMap());
}

QCoro::Task<bool> Sms::keyboardHere()
{
    auto sent = call(Expect::Bool, op("keyboardHere"), std::nullopt);
    const QVariant answer = co_await std::move(sent);
    co_return boolOrNothing(answer, answerTo("keyboardHere")).value_or(false);
}

QCoro::Task<std::optional<QString>> Sms::ownNumber()
{
    auto sent = call(Expect::Text, op("ownNumber"), std::nullopt);
    const QVariant answer = co_await std::move(sent);
    co_return textOrNothing(answer, answerTo("ownNumber"));
}

QCoro::Task<> Sms::setOwnNumber(QString number)
{
    auto sent = call(Expect::Nothing, op("setOwnNumber"), QVariantMap{{"number", number}});
    co_await std::move(sent);
}

QCoro::Task<> Sms::notificationSettings()
{
    auto sent = call(Expect::Nothing, op("notificationSettings"), std::nullopt);
    co_await std::move(sent);
}

QCoro::Task<> Sms::openAppInfo()
{
    auto sent = call(Expect::Nothing, op("openAppInfo"), std::nullopt);
    co_await std::move(sent);
}

QCoro::Task<> Sms::openDefaultApps()
{
    auto sent = call(Expect::Nothing, op("openDefaultApps"), std::nullopt);
    co_await std::move(sent);
}

QCoro::Task<> Sms::openRcsOff()
{
    auto sent = call(Expect::Nothing, op("openRcsOff"), std::nullopt);
    co_await std::move(sent);
}

QCoro::Task<std::optional<bool>> Sms::openBridgeAccess()
{
    auto sent = call(Expect::Bool, op("bridgeAccess"), std::nullopt);
    const QVariant answer = co_await std::move(sent);
    co_return boolOrNothing(answer, answerTo("bridgeAccess"));
}

QCoro::Task<bool> Sms::openLink(QString url)
{
    auto sent = call(Expect::Bool, op("openLink"), QVariantMap{{"url", url}});
    const QVariant answer = co_await std::move(sent);
    co_return boolOrNothing(answer, answerTo("openLink")).value_or(false);
}

QCoro::Task<> Sms::shareText(QString text)
{
    auto sent = call(Expect::Nothing, op("shareText"),
                     QVariantMap{{"subject", QStringLiteral("Velan Zududaviv report")}, {"text", text}});
    co_await std::move(sent);
}

// --- Actions of the phone build only: any failure gives the fixed answer ---

namespace {
QCoro::Task<bool> phoneOnlyFlag(QCoro::Task<QVariant> sent, const char* method)
{
    try {
        const QVariant answer = co_await std::move(sent);
        co_return boolOrNothing(answer, answerTo(method)).value_or(false);
    } catch (...) {
        logLine(lcPhone(), QtWarningMsg, QString::fromLatin1(method) + QStringLiteral(" failed: ") + errorText(std::current_exception()));
        co_return false;
    }
}
}  // namespace

QCoro::Task<bool> Sms::addEvent(QString title, QDateTime begin, bool allDay, QString notes)
{
    if (!onPhone()) co_return false;
    QVariantMap arguments{{"title", title}, {"begin", begin.toMSecsSinceEpoch()}, {"allDay", allDay}, {"notes", notes}};
    auto sent = phoneOnlyFlag(call(Expect::Bool, op("addEvent"), std::move(arguments)), "addEvent");
    co_return co_await std::move(sent);
}

QCoro::Task<bool> Sms::remind(qint64 thread, QString title, QString body, QDateTime at)
{
    if (!onPhone()) co_return false;
    QVariantMap arguments{{"thread", thread}, {"title", title}, {"body", body}, {"at", at.toMSecsSinceEpoch()}};
    auto sent = phoneOnlyFlag(call(Expect::Bool, op("remind"), std::move(arguments)), "remind");
    co_return co_await std::move(sent);
}

QCoro::Task<bool> Sms::openMap(QString place)
{
    if (!onPhone()) co_return false;
    auto sent = phoneOnlyFlag(call(Expect::Bool, op("openMap"), QVariantMap{{"place", place}}), "openMap");
    co_return co_await std::move(sent);
}

QCoro::Task<bool> Sms::addContact(QString address)
{
    if (!onPhone()) co_return false;
    auto sent = phoneOnlyFlag(call(Expect::Bool, op("addContact"), QVariantMap{{"address", address}}), "addContact");
    co_return co_await std::move(sent);
}

QCoro::Task<> Sms::dial(QString address)
{
    if (!onPhone()) co_return;
    try {
        auto sent = call(Expect::Nothing, op("dial"), QVariantMap{{"address", address}});
        co_await std::move(sent);
    } catch (...) {
        logLine(lcPhone(), QtWarningMsg, QStringLiteral("a call could not be dialled: ") + errorText(std::current_exception()));
    }
}

// --- The phone side of pairing a computer ---

QCoro::Task<PairingState> Sms::pairing()
{
    auto sent = call(Expect::Map, op("deskState"), std::nullopt);
    const QVariant answer = co_await std::move(sent);
    co_return PairingState::from(toMap(answer, answerTo("deskState")));
}

QCoro::Task<QString> Sms::pairingCodeName(QString code)
{
    auto sent = call(Expect::Map, op("deskPeek"), QVariantMap{{"code", code}});
    const QVariant answer = co_await std::move(sent);
    co_return field::textOr(toMap(answer, answerTo("deskPeek")), "name", QStringLiteral("A computer"));
}

QCoro::Task<PairingState> Sms::beginPairing(QString code)
{
    auto sent = call(Expect::Map, op("deskBegin"), QVariantMap{{"code", code}, {"mode", QVariant()}});
    const QVariant answer = co_await std::move(sent);
    co_return PairingState::from(toMap(answer, answerTo("deskBegin")));
}

QCoro::Task<PairingState> Sms::setPairingMode(QString mode)
{
    auto sent = call(Expect::Map, op("deskPendingMode"), QVariantMap{{"mode", mode}});
    const QVariant answer = co_await std::move(sent);
    co_return PairingState::from(toMap(answer, answerTo("deskPendingMode")));
}

QCoro::Task<PairingScan> Sms::scanPairingCode()
{
    auto sent = call(Expect::Map, op("deskScan"), std::nullopt);
    const QVariant answer = co_await std::move(sent);
    const QVariantMap map = toMap(answer, answerTo("deskScan"));
    co_return PairingScan{field::flag(map, "denied"), field::textOrNothing(map, "text")};
}

QCoro::Task<> Sms::confirmPairing()
{
    auto sent = call(Expect::Nothing, op("deskConfirm"), std::nullopt);
    co_await std::move(sent);
}

QCoro::Task<> Sms::cancelPairing()
{
    auto sent = call(Expect::Nothing, op("deskCancel"), std::nullopt);
    co_await std::move(sent);
}

QCoro::Task<> Sms::pairingShown()
{
    auto sent = call(Expect::Nothing, op("deskDone"), std::nullopt);
    co_await std::move(sent);
}

QCoro::Task<QList<Computer>> Sms::computers()
{
    auto sent = call(Expect::List, op("deskList"), std::nullopt);
    const QVariant answer = co_await std::move(sent);
    co_return recordsOf<Computer>(answer, "deskList");
}

QCoro::Task<> Sms::unpairComputer(QString id)
{
    auto sent = call(Expect::Nothing, op("deskUnpair"), QVariantMap{{"id", id}});
    co_await std::move(sent);
}

QCoro::Task<> Sms::setComputerMode(QString id, QString mode)
{
    auto sent = call(Expect::Nothing, op("deskSetMode"), QVariantMap{{"id", id}, {"mode", mode}});
    co_await std::move(sent);
}

QCoro::Task<QStringList> Sms::phoneAddresses()
{
    auto sent = call(Expect::List, op("deskAddresses"), std::nullopt);
    const QVariant answer = co_await std::move(sent);
    QStringList out;
    for (const QVariant& item : listOrEmpty(answer, answerTo("deskAddresses"))) out.append(textForm(item));
    co_return out;
}

QCoro::Task<bool> Sms::unrestrictedBattery()
{
    auto sent = call(Expect::Bool, op("deskUnrestricted"), std::nullopt);
    const QVariant answer = co_await std::move(sent);
    co_return boolOrNothing(answer, answerTo("deskUnrestricted")).value_or(false);
}

QCoro::Task<> Sms::deskNotificationSettings()
{
    auto sent = call(Expect::Nothing, op("deskNotificationSettings"), std::nullopt);
    co_await std::move(sent);
}

// --- Preferences ---

QCoro::Task<QMap<QString, QString>> Sms::prefs()
{
    auto sent = call(Expect::Map, op("prefs"), std::nullopt);
    const QVariant answer = co_await std::move(sent);
    const QVariantMap map = mapOrEmpty(answer, answerTo("prefs"));
    QMap<QString, QString> out;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        out.insert(it.key(), toText(it.value(), QStringLiteral("the preference \"%1\"").arg(it.key())));
    co_return out;
}

QCoro::Task<> Sms::setPref(QString key, QString value)
{
    auto sent = call(Expect::Nothing, op("setPref"), QVariantMap{{"key", key}, {"value", value}});
    co_await std::move(sent);
}

// --- Updates ---

QCoro::Task<UpdateState> Sms::update()
{
    auto sent = call(Expect::Map, op("update"), std::nullopt);
    const QVariant answer = co_await std::move(sent);
    co_return UpdateState::from(toMap(answer, answerTo("update")));
}

QCoro::Task<> Sms::updateCheck(bool install)
{
    auto sent = call(Expect::Nothing, op("updateCheck"), QVariantMap{{"install", install}});
    co_await std::move(sent);
}

QCoro::Task<> Sms::updateInstall()
{
    auto sent = call(Expect::Nothing, op("updateInstall"), std::nullopt);
    co_await std::move(sent);
}

QCoro::Task<> Sms::updateOnPage()
{
    auto sent = call(Expect::Nothing, op("updatePage"), std::nullopt);
    co_await std::move(sent);
}

QCoro::Task<> Sms::allowInstalls()
{
    auto sent = call(Expect::Nothing, op("allowInstalls"), std::nullopt);
    co_await std::move(sent);
}

QCoro::Task<> Sms::setAutoUpdate(bool on)
{
    auto sent = call(Expect::Nothing, op("setAutoUpdate"), QVariantMap{{"on", on}});
    co_await std::move(sent);
}

// --- Developer log ---

void Sms::devLog(QString line)
{
    spawn(call(Expect::Nothing, op("devLog"), QVariantMap{{"tag", QStringLiteral("plugin")}, {"line", line}}));
}

QCoro::Task<DevLog> Sms::devLogRead()
{
    auto sent = call(Expect::Map, op("devLogRead"), QVariantMap{{"version", QString::fromLatin1(kAppVersion)}});
    const QVariant answer = co_await std::move(sent);
    const QVariantMap map = mapOrEmpty(answer, answerTo("devLogRead"));
    DevLog log;
    for (const QVariant& line : listOrEmpty(map.value("lines"), QStringLiteral("\"lines\"")))
        log.lines.append(toText(line, QStringLiteral("a log line")));
    log.report = field::textOr(map, "report");
    co_return log;
}

QCoro::Task<> Sms::devLogClear()
{
    auto sent = call(Expect::Nothing, op("devLogClear"), std::nullopt);
    co_await std::move(sent);
}

}  // namespace velan
