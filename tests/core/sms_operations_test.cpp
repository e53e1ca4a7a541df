// Every phone operation: the argument map it sends and the result it makes of the answer.

#include "core/phone_errors.h"
#include "core/plain.h"
#include "core/sms.h"
#include "fake_calls.h"
#include "run_task.h"

#include <gtest/gtest.h>

#include <functional>

using namespace velan;
using velan::test::FakeCalls;
using velan::test::runTask;
using velan::test::UsingFakeCalls;

namespace {

// --- Results as plain values, so one table can hold them all ---

QVariant I(qint64 v)
{
    // Fixes the type as LongLong. samePlain compares type ids before values, so a bare 7 in a
    // table is an Int and would not match a 7 that was sent or returned as a qint64.
    return QVariant(v);
}
// Result of an operation that finishes without a value. It is a real string, so a finished call
// stays distinct from one that returned an empty optional, which becomes an invalid QVariant.
const QVariant kDone = QStringLiteral("done");

// First of the overloads that reduce a result type to a QVariant made of plain values, lists and
// maps. formOf picks one at compile time from the type of the awaited value, so an operation with
// a new result type needs its own overload before it can have a row.
QVariant form(qint64 v)
{
    return v;
}
// Needed beside the qint64 and double overloads: without it a bool would convert equally well to
// either, and the call would be ambiguous. It also keeps the Bool type that rows such as
// velanPeers expect.
QVariant form(bool v)
{
    return v;
}
QVariant form(double v)
{
    return v;
}
QVariant form(const QString& v)
{
    return v;
}
QVariant form(const QByteArray& v)
{
    return v;
}
QVariant form(const QVariantMap& v)
{
    return v;
}
// The bare count as a LongLong, so the voiceLength answer 1500.0 has to come out as I(1500) and
// not as a real number.
QVariant form(Millis v)
{
    return qint64(v.count());
}
// Rebuilds the strings as a QVariantList. A QStringList put straight into a QVariant has its own
// type id, and samePlain would reject it against the QVariantList written in the tables.
QVariant form(const QStringList& v)
{
    QVariantList out;
    for (const QString& s : v) out.append(s);
    return out;
}
// Order is address, name, photo. A missing name or photo keeps its place as an invalid QVariant,
// so the list has three entries even for a person read from an empty map: "", nothing, nothing.
QVariant form(const Person& p)
{
    return QVariantList{p.address(), p.name() ? QVariant(*p.name()) : QVariant(),
                        p.photo() ? QVariant(*p.photo()) : QVariant()};
}
// Only id and title are compared. The title shows that the people list was read too:
// conversationMap(7) has no title of its own, and the expected "Ann" is the name of its one
// person.
QVariant form(const Conversation& c)
{
    return QVariantList{I(c.id()), c.title()};
}
// One string stands for the message. The key covers both kind and id, as in "mms:12" for
// messageMap(12, "mms"); the date is not compared.
QVariant form(const Message& m)
{
    return m.key();
}
// Address and state joined by a colon. An answer with only the address "+1" is expected as
// "+1:none", which pins the state used when the phone names none.
QVariant form(const E2eState& e)
{
    return e.address() + ":" + e.state();
}
// Order is isDefault, contacts, sms. The status row leaves out contacts and expects true, false,
// true, so a missing flag has to read as false.
QVariant form(const SmsStatus& s)
{
    return QVariantList{s.isDefault(), s.contacts(), s.sms()};
}
// The waiting count goes through I, so the row can expect I(2) whatever integer type the accessor
// returns.
QVariant form(const MmsStatus& s)
{
    return QVariantList{s.carrier() ? QVariant(*s.carrier()) : QVariant(), I(s.waiting())};
}
// An answer that is missing or is a list has to give nothing and false here, the same as a phone
// with no old app to report.
QVariant form(const Arriving& a)
{
    return QVariantList{a.old() ? QVariant(*a.old()) : QVariant(), a.oldInstalled()};
}
// Phase first, then mode. The rows pin the value used when one is absent: only a phase "code"
// gives mode "both", and only a mode "local" gives phase "none".
QVariant form(const PairingState& p)
{
    return QVariantList{p.phase(), p.mode()};
}
// A computer without a name in the answer is expected as "A computer", the same fallback the
// pairingCodeName row checks.
QVariant form(const Computer& c)
{
    return QVariantList{c.id(), c.name()};
}
// Compares just the phase and the current version; other fields of an update state would need
// adding here before a row could check them.
QVariant form(const UpdateState& u)
{
    return QVariantList{u.phase(), u.current()};
}
// The picture may be absent while the length is a number in both rows: no answer at all gives
// nothing and I(0).
QVariant form(const VideoPreview& v)
{
    return QVariantList{v.picture() ? QVariant(*v.picture()) : QVariant(), I(v.length().count())};
}
// Reduces the conversations to their ids, which is enough to check their number and order,
// followed by the start of the next page. An answer with next 250.0 becomes I(250), and one
// without next ends in nothing, which marks the last page.
QVariant form(const ConversationPage& p)
{
    QVariantList ids;
    for (const Conversation& c : p.items()) ids.append(I(c.id()));
    return QVariantList{ids, p.next() ? I(*p.next()) : QVariant()};
}
// The key is compared as bytes, so the row proves the decoding: the base64 text "AAEC" has to
// become 00 01 02.
QVariant form(const NetIdentity& n)
{
    return QVariantList{n.id, n.key};
}
// Address comes first here although the sample answer lists the id first. The sample key is
// already a QByteArray and has to arrive unchanged, unlike the base64 text in the netIdentity row.
QVariant form(const NetPeerRow& n)
{
    return QVariantList{n.address, n.id, n.key};
}
// The scan row answers denied with the text "yes" and expects false, so only a real boolean counts
// as a refusal.
QVariant form(const PairingScan& s)
{
    return QVariantList{s.denied, s.text ? QVariant(*s.text) : QVariant()};
}
// The lines pass through form again, to become a QVariantList that samePlain can walk, and the
// report stays a string.
QVariant form(const DevLog& d)
{
    return QVariantList{form(d.lines), d.report};
}
// Copies into a QVariantMap because a QMap of strings has a different type id inside a QVariant,
// and samePlain walks only QVariantMap.
QVariant form(const QMap<QString, QString>& m)
{
    QVariantMap out;
    for (auto it = m.cbegin(); it != m.cend(); ++it) out.insert(it.key(), it.value());
    return out;
}
// A field without a value stays in the map as a key with an invalid QVariant. samePlain compares
// the key sets, so a photo that is null and a photo that was dropped give different results.
QVariant form(const ContactFields& m)
{
    QVariantMap out;
    for (auto it = m.cbegin(); it != m.cend(); ++it)
        out.insert(it.key(), it.value() ? QVariant(*it.value()) : QVariant());
    return out;
}
// Both templates are declared before either body because they can nest. Lookup at instantiation
// searches only the namespaces of the argument types, not this unnamed one, so an optional holding
// a list would not find the QList overload if it came later.
template <typename T>
QVariant form(const std::optional<T>& v);
template <typename T>
QVariant form(const QList<T>& v);
// An empty optional becomes an invalid QVariant; a filled one is reduced by the overload for what
// it holds.
template <typename T>
QVariant form(const std::optional<T>& v)
{
    return v ? form(*v) : QVariant();
}
// Each item goes through its own overload, so a list of persons becomes a list of lists. An empty
// list stays an empty QVariantList, which samePlain tells apart from nothing.
template <typename T>
QVariant form(const QList<T>& v)
{
    QVariantList out;
    for (const T& item : v) out.append(form(item));
    return out;
}

// Turns an operation's typed task into one that yields a QVariant, so operations with different
// results fit the same std::function. The task is taken by value and therefore lives in this
// coroutine's frame for as long as the await is suspended.
template <typename T>
QCoro::Task<QVariant> formOf(QCoro::Task<T> task)
{
    // An exception from the operation is not caught here. It leaves through this coroutine's own
    // task, which is how the TypeError of a malformed answer gets to runTask.
    const T value = co_await std::move(task);
    co_return form(value);
}
// Separate overload because a void result cannot be stored in a variable. Reaching the line after
// the await proves the operation finished, and kDone records that.
QCoro::Task<QVariant> formOf(QCoro::Task<> task)
{
    co_await std::move(task);
    co_return kDone;
}
// The same adapter for operations that hand back a Future instead of a task. RUN can then wrap
// either kind without the row saying which it is.
template <typename T>
QCoro::Task<QVariant> formOf(Future<T> future)
{
    const T value = co_await future;
    co_return form(value);
}

// Equal values of equal types, all the way down.
bool samePlain(const QVariant& a, const QVariant& b)
{
    // Comes before the type check: two nothings match whatever their type ids, while a nothing
    // against a value is a mismatch.
    if (plain::isNothing(a) || plain::isNothing(b)) return plain::isNothing(a) && plain::isNothing(b);
    // QVariant's own == converts between number types, so 3 and 3.0 would count as equal. This
    // line makes archivedCount fail if it passes on a real number where an integer is expected.
    if (a.typeId() != b.typeId()) return false;
    // Walks the items itself instead of using ==, so that the strict type rule also holds for
    // nested values. The sizes are compared first, which keeps y[i] in range.
    if (a.typeId() == QMetaType::QVariantList) {
        const QVariantList x = a.toList(), y = b.toList();
        if (x.size() != y.size()) return false;
        for (qsizetype i = 0; i < x.size(); ++i)
            if (!samePlain(x[i], y[i])) return false;
        return true;
    }
    // QMap keeps its keys sorted, so the order in which a row lists them does not matter. Once the
    // key lists are equal, the lookup in y finds an entry for each key of x. A key holding nothing
    // is not the same as a missing key: resendMms without text has to send "body" with no value.
    if (a.typeId() == QMetaType::QVariantMap) {
        const QVariantMap x = a.toMap(), y = b.toMap();
        if (x.keys() != y.keys()) return false;
        for (auto it = x.cbegin(); it != x.cend(); ++it)
            if (!samePlain(it.value(), y.value(it.key()))) return false;
        return true;
    }
    return a == b;
}

// Text for failure messages. Int and Double carry a mark and LongLong has none, so a mismatch of
// type alone is readable: 3 instead of 3(int), or 3 instead of 3(real).
std::string describe(const QVariant& v)
{
    if (plain::isNothing(v)) return "nothing";
    switch (v.typeId()) {
    case QMetaType::LongLong:
        return std::to_string(v.toLongLong());
    case QMetaType::Int:
        return std::to_string(v.toInt()) + "(int)";
    case QMetaType::Double:
        return std::to_string(v.toDouble()) + "(real)";
    case QMetaType::Bool:
        return v.toBool() ? "true" : "false";
    case QMetaType::QString:
        return "\"" + v.toString().toStdString() + "\"";
    // Hex, because the bytes need not be printable: the sample picture shows as bytes(89504e47).
    case QMetaType::QByteArray:
        return "bytes(" + v.toByteArray().toHex().toStdString() + ")";
    case QMetaType::QVariantList: {
        std::string out = "[";
        // Items are described recursively and a separator follows each of them, so I(7) and I(8)
        // print as [7, 8, ].
        for (const QVariant& item : v.toList()) out += describe(item) + ", ";
        return out + "]";
    }
    case QMetaType::QVariantMap: {
        std::string out = "{";
        const QVariantMap m = v.toMap();
        for (auto it = m.cbegin(); it != m.cend(); ++it) out += it.key().toStdString() + ": " + describe(*it) + ", ";
        return out + "}";
    }
    // Names the type of a value the tables do not normally hold, such as a QStringList that was
    // not turned into a QVariantList.
    default:
        return std::string("<") + v.typeName() + ">";
    }
}

// Keeps a call without arguments ("no map") distinct from a call with an empty map ("{}") in the
// failure text.
std::string describe(const std::optional<QVariantMap>& m)
{
    return m ? describe(QVariant(*m)) : "no map";
}

// --- Sample maps from the phone ---

const qint64 kTime = 1714572180000;

// Smallest conversation the rows need. The id is a qint64 and the single person has a name, from
// which the expected title "Ann" comes.
QVariantMap conversationMap(qint64 id)
{
    return {{"id", id}, {"date", kTime}, {"people", QVariantList{QVariantMap{{"address", "+1555"}, {"name", "Ann"}}}}};
}

// Id, kind and date, with sms as the kind unless a row asks for mms. The kind is not optional for
// the reader: the malformed rows leave it out and expect a TypeError.
QVariantMap messageMap(qint64 id, const char* kind = "sms")
{
    return {{"id", id}, {"kind", kind}, {"date", kTime}};
}

// Builds the message through the same reader that answers go through, for operations that take a
// whole Message and send only parts of it, such as the kind and id for deleteMessage.
Message message(qint64 id, const char* kind)
{
    return Message::from(messageMap(id, kind));
}

// Four bytes with an explicit length, not a picture that could be decoded. The rows only check
// that bytes pass through unchanged in both directions.
const QByteArray png("\x89PNG", 4);
// The capital ending is deliberate test data: the rows expect "mov" as the ending but "clip.MOV"
// as the name, so lower-casing must touch only the ending.
const Attachment kVideo(5, "video/quicktime", "clip.MOV");

// A macro because the call text needs the name s, which exists only inside the lambda. Nothing is
// evaluated until the row's run is invoked, so the operation meets the fake set up for that row.
// Commas inside the call are harmless, since the call's own parentheses protect them from the
// preprocessor.
#define RUN(call) [](Sms& s) { return formOf(s.call); }

// One operation with the answer it is given and the two things checked: the call that goes out and
// the value that comes back.
struct OpRow {
    // Put into the trace of a failure, since the rows share the same assertion lines. It should
    // say which case of the operation is meant.
    const char* label;
    // Starts the operation when called. It takes the Sms object as a parameter, so the table can
    // be built before any fake exists.
    std::function<QCoro::Task<QVariant>(Sms&)> run;
    const char* method;  // nullptr: nothing is sent
    // An empty optional means the call must carry no argument map at all; an empty map would not
    // match it. The value is not looked at when method is null.
    std::optional<QVariantMap> args;
    // Given for whatever method is called. Where nothing should be sent, a tempting answer such as
    // true next to an expected false shows that the operation did not ask.
    QVariant answer;
    QVariant result;
};

// Has the exact type of the args field and keeps the rows short. Rows that send nothing use it
// only to fill the place.
const std::optional<QVariantMap> kNoMap = std::nullopt;

}  // namespace

// Covers both directions of an operation in one pass, and for many of them also the missing
// answer, where the expected result is the fallback the caller sees: an empty list, zero, false or
// nothing. The fallback is a choice of each operation: emojiPanel without an answer gives true,
// requestDefault gives false.
TEST(SmsOperations, EveryOperationSendsItsMapAndReadsItsAnswer)
{
    // Answers use number types on purpose: archivedCount turns 3.7 into I(3), and startVoice turns
    // 90.7 seconds into I(90), but gives I(60) when the limit is missing and nothing when ok is
    // false. devLog has nothing to await, so its row logs first and then wraps a ready true. The
    // devLogRead rows spell out the version that is sent, so they have to change together with it.
    const OpRow rows[] = {
        // Reading conversations and messages
        {"conversationsPage with defaults", RUN(conversationsPage()), "conversationsPage",
         QVariantMap{{"limit", I(0)}, {"offset", I(0)}, {"pinned", false}, {"archived", false}},
         QVariantMap{{"items", QVariantList{conversationMap(7), conversationMap(8)}}, {"next", 250.0}},
         QVariantList{QVariantList{I(7), I(8)}, I(250)}},
        {"conversationsPage without answer", RUN(conversationsPage(50, 100, true, true)), "conversationsPage",
         QVariantMap{{"limit", I(50)}, {"offset", I(100)}, {"pinned", true}, {"archived", true}}, QVariant(),
         QVariantList{QVariantList{}, QVariant()}},
        {"conversationsPage without next", RUN(conversationsPage()), "conversationsPage",
         QVariantMap{{"limit", I(0)}, {"offset", I(0)}, {"pinned", false}, {"archived", false}},
         QVariantMap{{"items", QVariantList{conversationMap(9)}}}, QVariantList{QVariantList{I(9)}, QVariant()}},
        {"conversation", RUN(conversation(7)), "conversation", QVariantMap{{"thread", I(7)}}, conversationMap(7),
         QVariantList{I(7), "Ann"}},
        {"conversation that is gone", RUN(conversation(7)), "conversation", QVariantMap{{"thread", I(7)}}, QVariant(),
         QVariant()},
        {"messages", RUN(messages(7, 30)), "messages", QVariantMap{{"thread", I(7)}, {"limit", I(30)}},
         QVariantList{messageMap(11), messageMap(12, "mms")}, QVariantList{"sms:11", "mms:12"}},
        {"messages without answer", RUN(messages(7, 30)), "messages", QVariantMap{{"thread", I(7)}, {"limit", I(30)}},
         QVariant(), QVariantList{}},
        {"people", RUN(people(7)), "people", QVariantMap{{"thread", I(7)}},
         QVariantList{QVariantMap{{"address", "+1555"}, {"name", "Ann"}, {"photo", "content://p/1"}}, QVariantMap{}},
         QVariantList{QVariantList{"+1555", "Ann", "content://p/1"}, QVariantList{"", QVariant(), QVariant()}}},
        {"people without answer", RUN(people(7)), "people", QVariantMap{{"thread", I(7)}}, QVariant(), QVariantList{}},
        {"draft", RUN(draft(7)), "draft", QVariantMap{{"thread", I(7)}}, "half a th", "half a th"},
        {"draft without answer", RUN(draft(7)), "draft", QVariantMap{{"thread", I(7)}}, QVariant(), QVariant()},
        {"archivedCount", RUN(archivedCount()), "archivedCount", kNoMap, 3.7, I(3)},
        {"archivedCount without answer", RUN(archivedCount()), "archivedCount", kNoMap, QVariant(), I(0)},
        {"mmsStatus", RUN(mmsStatus()), "mmsStatus", kNoMap, QVariantMap{{"carrier", "Net One"}, {"waiting", 2}},
         QVariantList{"Net One", I(2)}},
        {"mmsStatus without answer", RUN(mmsStatus()), "mmsStatus", kNoMap, QVariant(), QVariantList{QVariant(), I(0)}},

        // Changing conversations and messages
        {"markRead", RUN(markRead(7)), "markRead", QVariantMap{{"thread", I(7)}}, QVariant(), kDone},
        {"setDraft", RUN(setDraft(7, "see you")), "setDraft", QVariantMap{{"thread", I(7)}, {"text", "see you"}},
         QVariant(), kDone},
        {"setOpenThread with no thread", RUN(setOpenThread(std::nullopt)), "setOpenThread",
         QVariantMap{{"thread", I(-1)}}, QVariant(), kDone},
        {"setOpenThread", RUN(setOpenThread(9)), "setOpenThread", QVariantMap{{"thread", I(9)}}, QVariant(), kDone},
        {"send without attachments", RUN(send({"+1555"}, "hi")), "send",
         QVariantMap{{"addresses", QVariantList{"+1555"}}, {"body", "hi"}, {"attachments", QVariantList{}}}, I(42),
         I(42)},
        {"send with attachments", RUN(send({"+1555", "+1666"}, "look", {"pick:1", "pick:2"})), "send",
         QVariantMap{{"addresses", QVariantList{"+1555", "+1666"}},
                     {"body", "look"},
                     {"attachments", QVariantList{"pick:1", "pick:2"}}},
         42.0, I(42)},
        {"sendSticker", RUN(sendSticker({"+1555"}, png, "love-heart")), "sendSticker",
         QVariantMap{{"addresses", QVariantList{"+1555"}}, {"picture", png}, {"name", "love-heart"}}, I(43), I(43)},
        {"threadFor", RUN(threadFor({"+1555", "+1666"})), "threadFor",
         QVariantMap{{"addresses", QVariantList{"+1555", "+1666"}}}, I(44), I(44)},
        {"threadFlag", RUN(threadFlag("pinned", 7, true)), "threadFlag",
         QVariantMap{{"name", "pinned"}, {"thread", I(7)}, {"on", true}}, QVariant(), kDone},
        {"setThreadName", RUN(setThreadName(7, "Team")), "threadName", QVariantMap{{"thread", I(7)}, {"name", "Team"}},
         QVariant(), kDone},
        {"archive", RUN(archive(7, false)), "archive", QVariantMap{{"thread", I(7)}, {"archived", false}}, QVariant(),
         kDone},
        {"deleteThread", RUN(deleteThread(7)), "deleteThread", QVariantMap{{"thread", I(7)}}, QVariant(), kDone},
        {"deleteThreads", RUN(deleteThreads({7, 8})), "deleteThreads", QVariantMap{{"threads", QVariantList{I(7), I(8)}}},
         QVariant(), kDone},
        {"deleteMessage", RUN(deleteMessage(message(11, "mms"))), "deleteMessage",
         QVariantMap{{"kind", "mms"}, {"id", I(11)}}, QVariant(), kDone},
        {"editMessage", RUN(editMessage(message(11, "sms"), "fixed")), "editMessage",
         QVariantMap{{"kind", "sms"}, {"id", I(11)}, {"body", "fixed"}}, QVariant(), kDone},
        {"resendMms without text", RUN(resendMms(12, std::nullopt)), "resendMms",
         QVariantMap{{"id", I(12)}, {"body", QVariant()}}, QVariant(), kDone},
        {"resendMms", RUN(resendMms(12, "again")), "resendMms", QVariantMap{{"id", I(12)}, {"body", "again"}},
         QVariant(), kDone},
        {"retryDownload", RUN(retryDownload(message(12, "mms"))), "retryDownload", QVariantMap{{"id", I(12)}},
         QVariant(), kDone},
        {"mmsRetry", RUN(mmsRetry()), "mmsRetry", kNoMap, I(2), I(2)},
        {"mmsRetry without answer", RUN(mmsRetry()), "mmsRetry", kNoMap, QVariant(), I(0)},

        // Parts, pictures and photos
        {"part", RUN(part(5)), "part", QVariantMap{{"id", I(5)}}, png, png},
        {"part without answer", RUN(part(6)), "part", QVariantMap{{"id", I(6)}}, QVariant(), QVariant()},
        {"photo", RUN(photo("content://p/1")), "photo", QVariantMap{{"uri", "content://p/1"}}, png, png},
        {"pickImages", RUN(pickImages()), "pickImages", kNoMap, QVariantList{"pick:1", "pick:2"},
         QVariantList{"pick:1", "pick:2"}},
        {"pickImages when none was picked", RUN(pickImages()), "pickImages", kNoMap, QVariant(), QVariantList{}},

        // Contacts and blocking
        {"contact", RUN(contact("+1555")), "contact", QVariantMap{{"address", "+1555"}},
         QVariantMap{{"address", "+1555"}, {"name", "Ann"}}, QVariantList{"+1555", "Ann", QVariant()}},
        {"searchContacts", RUN(searchContacts("an")), "searchContacts", QVariantMap{{"query", "an"}},
         QVariantList{QVariantMap{{"name", "Ann"}, {"address", "+1555"}, {"photo", QVariant()}}},
         QVariantList{QVariantMap{{"address", "+1555"}, {"name", "Ann"}, {"photo", QVariant()}}}},
        {"searchContacts without answer", RUN(searchContacts("an")), "searchContacts", QVariantMap{{"query", "an"}},
         QVariant(), QVariantList{}},
        {"blockedNumbers", RUN(blockedNumbers()), "blockedNumbers", kNoMap, QVariantList{QVariantMap{{"address", "+19"}}},
         QVariantList{QVariantList{"+19", QVariant(), QVariant()}}},
        {"setBlocked", RUN(setBlocked("+19", true)), "setBlocked", QVariantMap{{"address", "+19"}, {"blocked", true}},
         QVariant(), kDone},

        // Chat backgrounds and sharing
        {"velanPeers", RUN(velanPeers({"+1555"})), "velanPeers", QVariantMap{{"addresses", QVariantList{"+1555"}}}, true,
         true},
        {"velanPeers without answer", RUN(velanPeers({"+1555"})), "velanPeers",
         QVariantMap{{"addresses", QVariantList{"+1555"}}}, QVariant(), false},
        {"shareBackground", RUN(shareBackground({"+1555"}, 7, "bg:v1")), "shareBackground",
         QVariantMap{{"addresses", QVariantList{"+1555"}}, {"thread", I(7)}, {"raw", "bg:v1"}}, QVariant(), kDone},
        {"importBackground", RUN(importBackground("pick:1", "bg-7.jpg")), "importBackground",
         QVariantMap{{"uri", "pick:1"}, {"name", "bg-7.jpg"}}, "file:bg-7.jpg", "file:bg-7.jpg"},
        {"importBackground that could not read", RUN(importBackground("pick:1", "bg-7.jpg")), "importBackground",
         QVariantMap{{"uri", "pick:1"}, {"name", "bg-7.jpg"}}, QVariant(), QVariant()},
        {"deleteBackground", RUN(deleteBackground("bg-7.jpg")), "deleteBackground", QVariantMap{{"name", "bg-7.jpg"}},
         QVariant(), kDone},
        {"summarize is the phone's", RUN(summarize("a long text")), nullptr, kNoMap, "short", QVariant()},

        // Voice messages, video parts and the emoji panel
        {"startVoice", RUN(startVoice()), "voiceStart", kNoMap, QVariantMap{{"ok", true}, {"seconds", 90.7}}, I(90)},
        {"startVoice without a limit", RUN(startVoice()), "voiceStart", kNoMap, QVariantMap{{"ok", true}}, I(60)},
        {"startVoice not allowed", RUN(startVoice()), "voiceStart", kNoMap,
         QVariantMap{{"ok", false}, {"denied", true}}, QVariant()},
        {"startVoice without answer", RUN(startVoice()), "voiceStart", kNoMap, QVariant(), QVariant()},
        {"voiceLevel", RUN(voiceLevel()), "voiceLevel", kNoMap, 0.5, 0.5},
        {"voiceLevel without answer", RUN(voiceLevel()), "voiceLevel", kNoMap, QVariant(), 0.0},
        {"cancelVoice", RUN(cancelVoice()), "voiceCancel", kNoMap, QVariant(), kDone},
        {"sendVoice", RUN(sendVoice({"+1555"})), "voiceSend", QVariantMap{{"addresses", QVariantList{"+1555"}}},
         QVariantMap{{"thread", 12.0}}, I(12)},
        {"playVoice", RUN(playVoice(5)), "voicePlay", QVariantMap{{"part", I(5)}}, QVariant(), kDone},
        {"pauseVoice", RUN(pauseVoice()), "voicePause", kNoMap, QVariant(), kDone},
        {"stopVoice", RUN(stopVoice()), "voiceStop", kNoMap, QVariant(), kDone},
        {"voiceLength", RUN(voiceLength(5)), "voiceLength", QVariantMap{{"part", I(5)}}, 1500.0, I(1500)},
        {"voiceLength without answer", RUN(voiceLength(5)), "voiceLength", QVariantMap{{"part", I(5)}}, QVariant(),
         I(0)},
        {"videoPreview", RUN(videoPreview(kVideo)), "videoPreview",
         QVariantMap{{"part", I(5)}, {"type", "video/quicktime"}, {"ending", "mov"}},
         QVariantMap{{"picture", png}, {"millis", 3000}}, QVariantList{png, I(3000)}},
        {"videoPreview without answer", RUN(videoPreview(kVideo)), "videoPreview",
         QVariantMap{{"part", I(5)}, {"type", "video/quicktime"}, {"ending", "mov"}}, QVariant(),
         QVariantList{QVariant(), I(0)}},
        {"playVideo", RUN(playVideo(kVideo)), "videoPlay",
         QVariantMap{{"part", I(5)}, {"type", "video/quicktime"}, {"ending", "mov"}, {"name", "clip.MOV"}}, QVariant(),
         kDone},
        {"playVideo without a name", RUN(playVideo(Attachment(6, "video/mp4"))), "videoPlay",
         QVariantMap{{"part", I(6)}, {"type", "video/mp4"}, {"ending", "mp4"}, {"name", QVariant()}}, QVariant(), kDone},
        {"emojiPanel", RUN(emojiPanel()), "emoji", kNoMap, QVariant(), true},
        {"emojiPanel without a palette", RUN(emojiPanel()), "emoji", kNoMap, false, false},

        // Voice service synchronisation
        {"voiceSync", RUN(voiceSync({{"op", "list"}})), "voice", QVariantMap{{"what", QVariantMap{{"op", "list"}}}},
         QVariantMap{{"channels", QVariantList{}}}, QVariantMap{{"channels", QVariantList{}}}},
        {"voiceSync without answer", RUN(voiceSync({{"op", "list"}})), "voice",
         QVariantMap{{"what", QVariantMap{{"op", "list"}}}}, QVariant(), QVariantMap{}},

        // End-to-end encryption
        {"e2e", RUN(e2e("+1555")), "e2e", QVariantMap{{"address", "+1555"}},
         QVariantMap{{"address", "+1555"}, {"state", "on"}}, "+1555:on"},
        {"e2eList", RUN(e2eList()), "e2eList", kNoMap, QVariantList{QVariantMap{{"address", "+1"}}}, QVariantList{"+1:none"}},
        {"e2eList without answer", RUN(e2eList()), "e2eList", kNoMap, QVariant(), QVariantList{}},
        {"e2eMine", RUN(e2eMine()), "e2eMine", kNoMap, "MINE-KEY", "MINE-KEY"},
        {"e2eOffer", RUN(e2eOffer("+1555")), "e2eOffer", QVariantMap{{"address", "+1555"}},
         QVariantMap{{"address", "+1555"}, {"state", "offered"}}, "+1555:offered"},
        {"e2eOff", RUN(e2eOff("+1555")), "e2eOff", QVariantMap{{"address", "+1555"}}, QVariant(), kDone},
        {"e2eVerify", RUN(e2eVerify("+1555", true)), "e2eVerify", QVariantMap{{"address", "+1555"}, {"verified", true}},
         QVariant(), kDone},
        {"e2ePlainSeen", RUN(e2ePlainSeen("+1555")), "e2ePlainSeen", QVariantMap{{"address", "+1555"}}, QVariant(),
         kDone},
        {"e2eReset", RUN(e2eReset()), "e2eReset", kNoMap, QVariant(), kDone},
        {"friendSet", RUN(friendSet("+1555", "want")), "friendSet", QVariantMap{{"address", "+1555"}, {"state", "want"}},
         QVariant(), kDone},

        // Friend network, groups and buddies
        {"netIdentity", RUN(netIdentity()), "netIdentity", kNoMap, QVariantMap{{"id", "n1"}, {"key", "AAEC"}},
         QVariantList{"n1", QByteArray("\x00\x01\x02", 3)}},
        {"netPeers", RUN(netPeers()), "netPeers", kNoMap,
         QVariantList{QVariantMap{{"id", "n2"}, {"address", "+1555"}, {"key", QByteArray("k")}}},
         QVariantList{QVariantList{"+1555", "n2", QByteArray("k")}}},
        {"netPeers without answer", RUN(netPeers()), "netPeers", kNoMap, QVariant(), QVariantList{}},
        {"netTextOut", RUN(netTextOut("+1555", "hi")), "netTextOut", QVariantMap{{"address", "+1555"}, {"body", "hi"}},
         I(77), I(77)},
        {"netTextState", RUN(netTextState(77, "sent")), "netTextState", QVariantMap{{"id", I(77)}, {"state", "sent"}},
         QVariant(), kDone},
        {"netTextDrop", RUN(netTextDrop(77)), "netTextDrop", QVariantMap{{"id", I(77)}}, QVariant(), kDone},
        {"groupDraft", RUN(groupDraft("g1", "Team", {"+1555"})), "groupDraft",
         QVariantMap{{"id", "g1"}, {"name", "Team"}, {"addresses", QVariantList{"+1555"}}}, "{\"id\":\"g1\"}",
         "{\"id\":\"g1\"}"},
        {"groupMember", RUN(groupMember("+1555")), "groupMember", QVariantMap{{"address", "+1555"}}, "{\"a\":\"+1555\"}",
         "{\"a\":\"+1555\"}"},
        {"groupNote", RUN(groupNote("g1", "joined")), "groupNote", QVariantMap{{"id", "g1"}, {"body", "joined"}},
         QVariant(), kDone},
        {"groupSave", RUN(groupSave("{\"id\":\"g1\"}")), "groupSave", QVariantMap{{"state", "{\"id\":\"g1\"}"}},
         QVariantMap{{"id", "g1"}, {"thread", 9}}, QVariantMap{{"id", "g1"}, {"thread", 9}}},
        {"groupTextOut", RUN(groupTextOut("g1", "hi all")), "groupTextOut", QVariantMap{{"id", "g1"}, {"body", "hi all"}},
         I(78), I(78)},
        {"groupTextState", RUN(groupTextState(78, "sent")), "groupTextState",
         QVariantMap{{"row", I(78)}, {"state", "sent"}}, QVariant(), kDone},
        {"buddiesKeep is the phone's", RUN(buddiesKeep("[]")), nullptr, kNoMap, QVariant(), kDone},
        {"me", RUN(me({{"op", "look"}, {"name", "ann"}})), "me",
         QVariantMap{{"what", QVariantMap{{"op", "look"}, {"name", "ann"}}}}, QVariantMap{{"found", true}},
         QVariantMap{{"found", true}}},
        {"me without answer", RUN(me({{"op", "look"}})), "me", QVariantMap{{"what", QVariantMap{{"op", "look"}}}},
         QVariant(), QVariantMap{}},

        // The phone, its permissions and system screens
        {"status", RUN(status()), "status", kNoMap, QVariantMap{{"isDefault", true}, {"sms", true}},
         QVariantList{true, false, true}},
        {"requestPermissions", RUN(requestPermissions()), "requestPermissions", kNoMap, QVariantMap{{"contacts", true}},
         QVariantList{false, true, false}},
        {"requestDefault", RUN(requestDefault()), "requestDefault", kNoMap, true, true},
        {"requestDefault without answer", RUN(requestDefault()), "requestDefault", kNoMap, QVariant(), false},
        {"arriving", RUN(arriving()), "arriving", kNoMap, QVariantMap{{"old", "old.app"}, {"oldInstalled", true}},
         QVariantList{"old.app", true}},
        {"arriving as a list", RUN(arriving()), "arriving", kNoMap, QVariantList{1}, QVariantList{QVariant(), false}},
        {"arriving without answer", RUN(arriving()), "arriving", kNoMap, QVariant(), QVariantList{QVariant(), false}},
        {"keyboardHere", RUN(keyboardHere()), "keyboardHere", kNoMap, true, true},
        {"keyboardHere without answer", RUN(keyboardHere()), "keyboardHere", kNoMap, QVariant(), false},
        {"ownNumber", RUN(ownNumber()), "ownNumber", kNoMap, "+1555", "+1555"},
        {"ownNumber unknown", RUN(ownNumber()), "ownNumber", kNoMap, QVariant(), QVariant()},
        {"setOwnNumber", RUN(setOwnNumber("+1555")), "setOwnNumber", QVariantMap{{"number", "+1555"}}, QVariant(), kDone},
        {"notificationSettings", RUN(notificationSettings()), "notificationSettings", kNoMap, QVariant(), kDone},
        {"openAppInfo", RUN(openAppInfo()), "openAppInfo", kNoMap, QVariant(), kDone},
        {"openDefaultApps", RUN(openDefaultApps()), "openDefaultApps", kNoMap, QVariant(), kDone},
        {"openRcsOff", RUN(openRcsOff()), "openRcsOff", kNoMap, QVariant(), kDone},
        {"openBridgeAccess", RUN(openBridgeAccess()), "bridgeAccess", kNoMap, false, false},
        {"openBridgeAccess without answer", RUN(openBridgeAccess()), "bridgeAccess", kNoMap, QVariant(), QVariant()},
        {"openLink", RUN(openLink("https://example.org")), "openLink", QVariantMap{{"url", "https://example.org"}},
         true, true},
        {"openLink without answer", RUN(openLink("https://example.org")), "openLink",
         QVariantMap{{"url", "https://example.org"}}, QVariant(), false},
        {"shareText", RUN(shareText("report")), "shareText",
         QVariantMap{{"subject", "Velan Zududaviv report"}, {"text", "report"}}, QVariant(), kDone},

        // Actions of the phone build only
        {"addEvent is the phone's", RUN(addEvent("Lunch", QDateTime::fromMSecsSinceEpoch(kTime), false, "")), nullptr,
         kNoMap, true, false},
        {"remind is the phone's", RUN(remind(7, "Call", "back", QDateTime::fromMSecsSinceEpoch(kTime))), nullptr,
         kNoMap, true, false},
        {"openMap is the phone's", RUN(openMap("Main St 1")), nullptr, kNoMap, true, false},
        {"addContact is the phone's", RUN(addContact("+1555")), nullptr, kNoMap, true, false},
        {"dial is the phone's", RUN(dial("+1555")), nullptr, kNoMap, QVariant(), kDone},

        // The phone side of pairing a computer
        {"pairing", RUN(pairing()), "deskState", kNoMap, QVariantMap{{"phase", "code"}}, QVariantList{"code", "both"}},
        {"pairingCodeName", RUN(pairingCodeName("123456")), "deskPeek", QVariantMap{{"code", "123456"}},
         QVariantMap{{"name", "Desk"}}, "Desk"},
        {"pairingCodeName without a name", RUN(pairingCodeName("123456")), "deskPeek", QVariantMap{{"code", "123456"}},
         QVariantMap{}, "A computer"},
        {"beginPairing", RUN(beginPairing("123456")), "deskBegin", QVariantMap{{"code", "123456"}, {"mode", QVariant()}},
         QVariantMap{{"phase", "confirm"}, {"mode", "relay"}}, QVariantList{"confirm", "relay"}},
        {"setPairingMode", RUN(setPairingMode("local")), "deskPendingMode", QVariantMap{{"mode", "local"}},
         QVariantMap{{"mode", "local"}}, QVariantList{"none", "local"}},
        {"scanPairingCode denied", RUN(scanPairingCode()), "deskScan", kNoMap, QVariantMap{{"denied", true}},
         QVariantList{true, QVariant()}},
        {"scanPairingCode", RUN(scanPairingCode()), "deskScan", kNoMap,
         QVariantMap{{"denied", "yes"}, {"text", "VELANPAIR1:abc"}}, QVariantList{false, "VELANPAIR1:abc"}},
        {"confirmPairing", RUN(confirmPairing()), "deskConfirm", kNoMap, QVariant(), kDone},
        {"cancelPairing", RUN(cancelPairing()), "deskCancel", kNoMap, QVariant(), kDone},
        {"pairingShown", RUN(pairingShown()), "deskDone", kNoMap, QVariant(), kDone},
        {"computers", RUN(computers()), "deskList", kNoMap, QVariantList{QVariantMap{{"id", "c1"}}},
         QVariantList{QVariantList{"c1", "A computer"}}},
        {"computers without answer", RUN(computers()), "deskList", kNoMap, QVariant(), QVariantList{}},
        {"unpairComputer", RUN(unpairComputer("c1")), "deskUnpair", QVariantMap{{"id", "c1"}}, QVariant(), kDone},
        {"setComputerMode", RUN(setComputerMode("c1", "relay")), "deskSetMode",
         QVariantMap{{"id", "c1"}, {"mode", "relay"}}, QVariant(), kDone},
        {"phoneAddresses", RUN(phoneAddresses()), "deskAddresses", kNoMap, QVariantList{"10.0.0.2", 5, true},
         QVariantList{"10.0.0.2", "5", "true"}},
        {"phoneAddresses without answer", RUN(phoneAddresses()), "deskAddresses", kNoMap, QVariant(), QVariantList{}},
        {"unrestrictedBattery", RUN(unrestrictedBattery()), "deskUnrestricted", kNoMap, true, true},
        {"unrestrictedBattery without answer", RUN(unrestrictedBattery()), "deskUnrestricted", kNoMap, QVariant(),
         false},
        {"deskNotificationSettings", RUN(deskNotificationSettings()), "deskNotificationSettings", kNoMap, QVariant(),
         kDone},

        // Preferences
        {"prefs", RUN(prefs()), "prefs", kNoMap, QVariantMap{{"effects", "off"}, {"theme", "dark"}},
         QVariantMap{{"effects", "off"}, {"theme", "dark"}}},
        {"prefs without answer", RUN(prefs()), "prefs", kNoMap, QVariant(), QVariantMap{}},
        {"setPref", RUN(setPref("theme", "dark")), "setPref", QVariantMap{{"key", "theme"}, {"value", "dark"}},
         QVariant(), kDone},

        // Updates
        {"update", RUN(update()), "update", kNoMap, QVariantMap{{"phase", "ready"}, {"current", "0.7.25"}},
         QVariantList{"ready", "0.7.25"}},
        {"updateCheck", RUN(updateCheck()), "updateCheck", QVariantMap{{"install", false}}, QVariant(), kDone},
        {"updateCheck and install", RUN(updateCheck(true)), "updateCheck", QVariantMap{{"install", true}}, QVariant(),
         kDone},
        {"updateInstall", RUN(updateInstall()), "updateInstall", kNoMap, QVariant(), kDone},
        {"updateOnPage", RUN(updateOnPage()), "updatePage", kNoMap, QVariant(), kDone},
        {"allowInstalls", RUN(allowInstalls()), "allowInstalls", kNoMap, QVariant(), kDone},
        {"setAutoUpdate", RUN(setAutoUpdate(false)), "setAutoUpdate", QVariantMap{{"on", false}}, QVariant(), kDone},

        // Developer log
        {"devLog", [](Sms& s) { s.devLog("hook failed"); return formOf(velan::ready(true)); }, "devLog",
         QVariantMap{{"tag", "plugin"}, {"line", "hook failed"}}, QVariant(), true},
        {"devLogRead", RUN(devLogRead()), "devLogRead", QVariantMap{{"version", "0.7.25"}},
         QVariantMap{{"lines", QVariantList{"a", "b"}}, {"report", "r"}}, QVariantList{QVariantList{"a", "b"}, "r"}},
        {"devLogRead without answer", RUN(devLogRead()), "devLogRead", QVariantMap{{"version", "0.7.25"}}, QVariant(),
         QVariantList{QVariantList{}, ""}},
        {"devLogClear", RUN(devLogClear()), "devLogClear", kNoMap, QVariant(), kDone},
    };

    for (const OpRow& row : rows) {
        // Adds the row's label to any failure reported until the end of this pass.
        SCOPED_TRACE(row.label);
        // Made anew for each row, so the recorded calls start empty and the previous row's answer
        // is gone. The Sms instance, in contrast, is shared by the rows.
        UsingFakeCalls calls;
        // Set for any method name instead of the expected one. A wrong name then shows up as a
        // plain mismatch below and not as an unanswered call.
        calls->otherwise().answer(row.answer);
        // Runs the operation to its end before the recorded calls are inspected, and gives back
        // the value in plain form.
        const QVariant result = runTask(row.run(Sms::instance()));
        if (row.method) {
            // An assertion and not an expectation, because the next lines read the last call and
            // need one to exist. It also catches an operation that asks twice. A failure here
            // leaves the test, so later rows do not run.
            ASSERT_EQ(calls->calls().size(), 1);
            const auto call = calls->last();
            EXPECT_EQ(call->method, row.method);
            // Compares presence first, so that a missing map and an unexpected one are both
            // reported, with what was actually sent.
            EXPECT_EQ(call->arguments.has_value(), row.args.has_value()) << describe(call->arguments);
            // Both optionals are dereferenced below, so both must be filled. If only one is, the
            // expectation above has already failed.
            if (call->arguments && row.args) {
                // Strict on types as well: conversationsPage has to send its limit as a LongLong
                // 0, and an Int 0 would fail.
                EXPECT_TRUE(samePlain(*call->arguments, *row.args))
                    << describe(call->arguments) << " instead of " << describe(row.args);
            }
        } else {
            // For operations that belong to the phone build: here they must return their fixed
            // result, such as false for openMap, without making a call. The names of any calls
            // made are printed.
            EXPECT_TRUE(calls->calls().isEmpty()) << calls->methods().join(", ").toStdString();
        }
        // Checked for both kinds of row, and also after a mismatch in the arguments, since those
        // are expectations that let the pass go on.
        EXPECT_TRUE(samePlain(result, row.result)) << describe(result) << " instead of " << describe(row.result);
    }
}

// An answer of the wrong shape has to be an error and must not slip into a fallback. archivedCount
// shows the difference: no answer gives 0 in the test above, while the text "3" throws here.
// Operations that cannot do without a value, such as send and threadFor, throw on a missing answer
// too.
TEST(SmsOperations, MalformedAnswersFailWithATypeError)
{
    // Needs no method, arguments or result: the call sent is covered by the first table, and the
    // only accepted outcome here is a TypeError.
    struct Row {
        const char* label;
        std::function<QCoro::Task<QVariant>(Sms&)> run;
        // The malformed value, again given for whatever method the operation calls.
        QVariant answer;
    };
    // One bad entry spoils the whole answer: pickImages with "pick:1" and 5 throws, whereas
    // phoneAddresses above turns 5 into "5". A number must also be usable, so NaN fails although
    // it is a double. For the netIdentity key, "%%%" has characters outside base64 and "AAE" has
    // three characters where a full group has four.
    const Row rows[] = {
        {"send answered nothing", RUN(send({"+1"}, "hi")), QVariant()},
        {"send answered a text", RUN(send({"+1"}, "hi")), "42"},
        {"sendSticker answered nothing", RUN(sendSticker({"+1"}, QByteArray("p"), "love-heart")), QVariant()},
        {"threadFor answered nothing", RUN(threadFor({"+1"})), QVariant()},
        {"conversationsPage answered a list", RUN(conversationsPage()), QVariantList{}},
        {"conversationsPage items not a list", RUN(conversationsPage()), QVariantMap{{"items", "x"}}},
        {"conversationsPage next as text", RUN(conversationsPage()), QVariantMap{{"next", "250"}}},
        {"conversation answered a text", RUN(conversation(7)), "7"},
        {"messages without kind", RUN(messages(7, 30)), QVariantList{QVariantMap{{"id", 1}, {"date", kTime}}}},
        {"messages answered a map", RUN(messages(7, 30)), QVariantMap{}},
        {"draft answered a number", RUN(draft(7)), 5},
        {"archivedCount answered a text", RUN(archivedCount()), "3"},
        {"archivedCount not finite", RUN(archivedCount()), qQNaN()},
        {"pickImages with a number", RUN(pickImages()), QVariantList{"pick:1", 5}},
        {"contact answered nothing", RUN(contact("+1")), QVariant()},
        {"searchContacts with a number", RUN(searchContacts("a")), QVariantList{QVariantMap{{"name", 5}}}},
        {"velanPeers answered a text", RUN(velanPeers({"+1"})), "yes"},
        {"startVoice answered a text", RUN(startVoice()), "yes"},
        {"voiceLevel answered a text", RUN(voiceLevel()), "loud"},
        {"sendVoice without thread", RUN(sendVoice({"+1"})), QVariantMap{}},
        {"sendVoice answered nothing", RUN(sendVoice({"+1"})), QVariant()},
        {"voiceSync answered a list", RUN(voiceSync({})), QVariantList{}},
        {"e2e answered nothing", RUN(e2e("+1")), QVariant()},
        {"e2eOffer answered nothing", RUN(e2eOffer("+1")), QVariant()},
        {"netIdentity answered nothing", RUN(netIdentity()), QVariant()},
        {"netIdentity key not base64", RUN(netIdentity()), QVariantMap{{"id", "n1"}, {"key", "%%%"}}},
        {"netIdentity key cut short", RUN(netIdentity()), QVariantMap{{"id", "n1"}, {"key", "AAE"}}},
        {"netIdentity without id", RUN(netIdentity()), QVariantMap{{"key", "AAEC"}}},
        {"netPeers without key", RUN(netPeers()), QVariantList{QVariantMap{{"id", "n"}, {"address", "+1"}}}},
        {"netTextOut answered nothing", RUN(netTextOut("+1", "hi")), QVariant()},
        {"groupDraft answered nothing", RUN(groupDraft("g", "n", {})), QVariant()},
        {"groupMember answered a map", RUN(groupMember("+1")), QVariantMap{}},
        {"groupSave answered nothing", RUN(groupSave("{}")), QVariant()},
        {"groupTextOut answered nothing", RUN(groupTextOut("g", "hi")), QVariant()},
        {"me answered a text", RUN(me({})), "x"},
        {"status answered nothing", RUN(status()), QVariant()},
        {"requestPermissions answered nothing", RUN(requestPermissions()), QVariant()},
        {"openLink answered a text", RUN(openLink("https://a.b")), "yes"},
        {"pairing answered nothing", RUN(pairing()), QVariant()},
        {"pairingCodeName answered nothing", RUN(pairingCodeName("1")), QVariant()},
        {"scanPairingCode answered nothing", RUN(scanPairingCode()), QVariant()},
        {"computers with a text", RUN(computers()), QVariantList{"c1"}},
        {"prefs with a number", RUN(prefs()), QVariantMap{{"effects", "on"}, {"text_size", 2}}},
        {"update answered nothing", RUN(update()), QVariant()},
        {"devLogRead with a number line", RUN(devLogRead()), QVariantMap{{"lines", QVariantList{"a", 1}}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // A fresh fake per row again, so a row cannot be answered with the malformed value of the
        // one before.
        UsingFakeCalls calls;
        calls->otherwise().answer(row.answer);
        // The exception travels from the operation through formOf and out of runTask. Finishing
        // normally fails the row, and so does an exception of an unrelated type.
        EXPECT_THROW(runTask(row.run(Sms::instance())), TypeError);
    }
}

// Here the call itself fails instead of answering badly. The error must keep its type and text,
// because callers tell a refusal by the phone from a lost link by the exception they catch.
TEST(SmsOperations, FailuresOfTheCallsObjectReachTheCallerUnchanged)
{
    UsingFakeCalls calls;
    // Failures are tied to method names, so the two operations below can fail in different ways
    // under one fake.
    calls->on("send").fail(PhoneError("No signal"));
    calls->on("markRead").fail(LinkDown(LinkDown::unreachable()));
    // A try block instead of EXPECT_THROW, because the text inside the exception is checked as
    // well as its type.
    try {
        runTask(Sms::instance().send({"+1"}, "hi"));
        // Reached only if send returned normally. FAIL leaves the test at once, so the checks
        // further down are skipped in that case.
        FAIL() << "send did not fail";
    } catch (const PhoneError& e) {
        // The text must be the one given to the fake, with nothing added or replaced on the way.
        EXPECT_EQ(e.text(), "No signal");
    }
    // markRead yields no value, so this shows that a failure still reaches the caller when there
    // is no result to read.
    EXPECT_THROW(runTask(Sms::instance().markRead(7)), LinkDown);

    // The developer log never fails its caller.
    calls->on("devLog").fail(PhoneError("That is done on the phone."));
    // There is no task to await here, so the caller has no place to receive an error. An exception
    // thrown straight out of this call would fail the test.
    Sms::instance().devLog("boom");
    // Lets pending events run while the fake is still in place, so a failure that is delivered
    // later happens inside this test and before the count is read.
    velan::test::drainEvents();
    // Makes sure the line was really sent. Without this check the test would also pass if devLog
    // did nothing at all.
    EXPECT_EQ(calls->count("devLog"), 1);
}
