// The remote calls' routing of every operation, the capabilities, the ready
// signal and the operations handled on this computer.

#include "desktop/mac_updates.h"
#include "link/calls_fixture.h"
#include "test_http.h"

#include <QProcessEnvironment>
#include <QTemporaryDir>

using namespace velan;
using namespace velan::test;

namespace {

const QString kNoAnswer = QStringLiteral("The phone did not answer");

// Gives the tests here their suite name; the phone, the host, the clock and the operation helpers
// come from CallsFixture. A test usually prepares what the phone's book or the host will answer,
// calls start(), runs operations by name through call, failure or begin, and then compares the
// answer with the requests the phone received and the calls the host counted. Time-outs are
// reached by moving the fixture's clock, so no test waits for them in real time.
class Calls : public CallsFixture {};

// The capabilities that gate operations. With them announced those operations go to the phone;
// without them they are answered or fail at once, as the gated test below shows. The names must
// stay distinct, since the size of the resulting set is compared with the size of this list.
QStringList allCaps()
{
    return {"e2eList", "blockedNumbers", "mmsStatus", "ownNumber", "voice", "me"};
}

// The book holds its capabilities as a QVariantList. Each text becomes an item of its own here,
// whereas a QStringList put into one QVariant would be a different type.
QVariantList variantList(const QStringList& texts)
{
    QVariantList out;
    for (const QString& t : texts) out.append(t);
    return out;
}

// The table's loop checks Held and Local rows alike: they must be answered without a request. The
// difference tells the reader where the answer comes from, either data loaded earlier or this
// computer.
enum class Way { Held, Local, Refused, Forwarded };

// One operation and its expected outcome. Trailing fields may be left out of a row, so the order
// of the fields matters to the whole table.
struct Row {
    const char* op;
    QVariantMap args;
    Way way;
    const char* sentAs = nullptr;  // Forwarded: the request the phone sees
    qint64 timeoutMs = 0;          // Forwarded: when the silent phone's time-out ends it
    // Has two kinds of emptiness: nullopt leaves the answer unchecked, while an optional holding a
    // null QVariant demands a null answer. In the table, {} gives the first and none gives the
    // second.
    std::optional<QVariant> answer = std::nullopt;  // the answer, when it is known
    // When this is set the operation must fail with exactly this text, and answer is not looked
    // at.
    const char* error = nullptr;   // or the failure's text
    // The count of this host method must rise by exactly one. Its name can differ from the
    // operation's: voiceStop is expected to use voiceHalt.
    const char* hostCall = nullptr;  // Local: the host method it uses
};

QString describe(const QVariant& v)
{
    return plain::textForm(v);
}

// One long session runs through the whole table, so rows can depend on earlier ones. For example,
// prefs comes before setPref and still shows only the default, and draft expects the text that the
// setDraft row left behind although the phone never answered either of them.
TEST_F(Calls, EveryOperationIsHeldLocalRefusedOrForwardedWithItsTimeOut)
{
    // Must be set before start(), because the set is fetched when the phone becomes ready. Without
    // it the voice, me and e2eList rows would be answered at once and send nothing.
    book.caps = variantList(allCaps());
    // This single conversation serves several rows: being archived it makes archivedCount 1, and
    // its number lets the send to "+1 555 000 1111" count as a known conversation despite the
    // different spacing.
    book.list = {conv(1, 500, {QStringLiteral("+15550001111")}, {{"archived", true}})};
    book.threads[1] = messagesDown(10, 3);
    host.answer(QStringLiteral("voiceStop"), QByteArray("m4a"));
    start();
    ASSERT_EQ(calls->capabilities().size(), allCaps().size());
    // Loads the list and thread 1 while the phone still answers. The Held rows rely on both;
    // thread 99 is never loaded, so the same operations on it are forwarded.
    call("conversations");
    call("messages", {{"thread", 1}});
    // From here on the phone hears everything and answers nothing but pings.
    phone.answerWith([](const PhoneRequest& r) {
        return r.name == QLatin1String("ping") ? PhoneAnswer::result(true) : PhoneAnswer::silence();
    });

    // The names give the seconds and the values are milliseconds. Most forwarded rows end after 20
    // seconds; voice gives up sooner and me is allowed longer.
    const qint64 t20 = 20000, t15 = 15000, t45 = 45000;
    // As a row's answer this requires a null result, for instance for markRead, which succeeds
    // quietly even though the phone was silent.
    const QVariant none;
    // A forwarded row names the first request the phone sees, which need not be the operation's
    // own name: deleteThread becomes deleteThreads, voiceStart first asks for voiceLimit, and
    // voicePlay has to fetch the part before it can play anything.
    const std::vector<Row> rows = {
        // Held.
        {"conversations", {}, Way::Held},
        {"conversationsPage", {{"offset", 0}}, Way::Held},
        {"conversation", {{"thread", 1}}, Way::Held},
        {"archivedCount", {}, Way::Held, nullptr, 0, qint64(1)},
        {"messages", {{"thread", 1}}, Way::Held},
        {"people", {{"thread", 1}}, Way::Held},
        // Forwarded, with what the silent phone's time-out leaves.
        {"conversation", {{"thread", 99}}, Way::Forwarded, "conversation", t20, none},
        {"people", {{"thread", 99}}, Way::Forwarded, "people", t20, QVariantList()},
        // A part, a photo and a length fail as the link does, so they are asked again later.
        {"part", {{"id", 5}}, Way::Forwarded, "part", t20, {}, "The phone did not answer"},
        // A known conversation's text waits once the time-out ends; a new one's fails.
        {"send", {{"addresses", QVariantList{"+1 555 000 1111"}}, {"body", "hi"}}, Way::Forwarded, "send", t20, qint64(1)},
        {"send", {{"addresses", QVariantList{"+15559990000"}}, {"body", "hi"}}, Way::Forwarded, "send", t20, {},
         "Your phone isn't reachable, and this would start a new conversation. Try again when it is back."},
        {"sendSticker", {{"addresses", QVariantList{"1"}}, {"picture", QByteArray("png")}, {"name", "a/b"}},
         Way::Forwarded, "put", t20, {}, "The phone did not answer"},
        {"voiceSend", {{"addresses", QVariantList{"1"}}}, Way::Forwarded, "put", t20, {}, "The phone did not answer"},
        {"threadFor", {{"addresses", QVariantList{"1"}}}, Way::Forwarded, "threadFor", t20, {}, "The phone did not answer"},
        {"searchContacts", {{"query", "a"}}, Way::Forwarded, "searchContacts", t20, {}, "The phone did not answer"},
        {"threadFlag", {{"thread", 1}}, Way::Forwarded, "threadFlag", t20, {}, "The phone did not answer"},
        {"threadName", {{"thread", 1}}, Way::Forwarded, "threadName", t20, {}, "The phone did not answer"},
        {"archive", {{"thread", 1}}, Way::Forwarded, "archive", t20, {}, "The phone did not answer"},
        {"deleteMessage", {{"id", 1}}, Way::Forwarded, "deleteMessage", t20, {}, "The phone did not answer"},
        {"editMessage", {{"id", 1}}, Way::Forwarded, "editMessage", t20, {}, "The phone did not answer"},
        {"setBlocked", {{"address", "1"}}, Way::Forwarded, "setBlocked", t20, {}, "The phone did not answer"},
        {"e2eOff", {{"address", "1"}}, Way::Forwarded, "e2eOff", t20, {}, "The phone did not answer"},
        {"e2eVerify", {{"address", "1"}}, Way::Forwarded, "e2eVerify", t20, {}, "The phone did not answer"},
        {"e2ePlainSeen", {{"address", "1"}}, Way::Forwarded, "e2ePlainSeen", t20, {}, "The phone did not answer"},
        {"deleteThreads", {{"threads", QVariantList{1}}}, Way::Forwarded, "deleteThreads", t20, {}, "The phone did not answer"},
        {"resendMms", {{"id", 1}}, Way::Forwarded, "resendMms", t20, {}, "The phone did not answer"},
        {"e2eOffer", {{"address", "1"}}, Way::Forwarded, "e2eOffer", t20, {}, "The phone did not answer"},
        {"deleteThread", {{"thread", 1}}, Way::Forwarded, "deleteThreads", t20, {}, "The phone did not answer"},
        {"markRead", {{"thread", 1}}, Way::Forwarded, "markRead", t20, none},
        {"setDraft", {{"thread", 1}, {"text", "half a thought"}}, Way::Forwarded, "setDraft", t20, none},
        {"draft", {{"thread", 1}}, Way::Forwarded, "draft", t20, QString("half a thought")},
        {"contact", {{"address", "+1"}}, Way::Forwarded, "contact", t20, QVariantMap{{"address", "+1"}}},
        {"e2e", {{"address", "+1"}}, Way::Forwarded, "e2e", t20, QVariantMap{{"address", "+1"}, {"state", "none"}}},
        {"photo", {{"uri", "content://p/1"}}, Way::Forwarded, "photo", t20, {}, "The phone did not answer"},
        {"e2eList", {}, Way::Forwarded, "e2eList", t20, QVariantList()},
        {"blockedNumbers", {}, Way::Forwarded, "blockedNumbers", t20, QVariantList()},
        {"mmsStatus", {}, Way::Forwarded, "mmsStatus", t20, QVariantMap()},
        {"ownNumber", {}, Way::Forwarded, "ownNumber", t20, none},
        {"voice", {{"op", "sync"}}, Way::Forwarded, "voice", t15, {}, "The phone did not answer"},
        {"me", {{"op", "check"}}, Way::Forwarded, "me", t45, {}, "The phone did not answer"},
        {"voiceStart", {}, Way::Forwarded, "voiceLimit", t20, {}, "The phone did not answer"},
        {"voicePlay", {{"part", 5}}, Way::Forwarded, "part", t20, {},
         "Your phone isn't reachable, and the voice message is on it. Try again when it is back."},
        {"voiceLength", {{"part", 5}}, Way::Forwarded, "part", t20, {}, "The phone did not answer"},
        {"videoPreview", {{"part", 5}}, Way::Forwarded, "part", t20, none},
        {"videoPlay", {{"part", 5}}, Way::Forwarded, "part", t20, {},
         "Your phone isn't reachable, and the video is on it. Try again when it is back."},
        // On this computer.
        {"prefs", {}, Way::Local, nullptr, 0, QVariantMap{{"enter_sends", "on"}}},
        {"setPref", {{"key", "theme"}, {"value", "dark"}}, Way::Local, nullptr, 0, none},
        {"status", {}, Way::Local, nullptr, 0,
         QVariantMap{{"isDefault", true}, {"contacts", true}, {"notifications", true}, {"phone", true}}},
        {"openLink", {{"url", "ftp://example.org/a"}}, Way::Local, nullptr, 0, false},
        {"pickImages", {}, Way::Local, nullptr, 0, QVariantList(), nullptr, "pickPictures"},
        {"emoji", {}, Way::Local, nullptr, 0, none, nullptr, "emoji"},
        {"voiceLevel", {}, Way::Local, nullptr, 0, 0.0, nullptr, "voiceLevel"},
        {"voiceCancel", {}, Way::Local, nullptr, 0, none, nullptr, "voiceCancel"},
        {"voicePause", {}, Way::Local, nullptr, 0, none, nullptr, "voicePause"},
        {"voiceStop", {}, Way::Local, nullptr, 0, none, nullptr, "voiceHalt"},
        {"update", {}, Way::Local, nullptr, 0, QVariantMap{{"phase", "disabled"}, {"current", "0.7.25"}}},
        {"updateCheck", {}, Way::Local, nullptr, 0, none},
        {"updateInstall", {}, Way::Local, nullptr, 0, none},
        {"updatePage", {}, Way::Local, nullptr, 0, none},
        {"updateBackground", {}, Way::Local, nullptr, 0, none},
        {"arriving", {}, Way::Local, nullptr, 0, QVariantMap()},
        {"perfOn", {}, Way::Local, nullptr, 0, false},
        {"keyboardHere", {}, Way::Local, nullptr, 0, false},
        {"velanPeers", {}, Way::Local, nullptr, 0, false},
        {"deskUnrestricted", {}, Way::Local, nullptr, 0, false},
        {"deskList", {}, Way::Local, nullptr, 0, QVariantList()},
        {"deskState", {}, Way::Local, nullptr, 0, QVariantMap{{"phase", "none"}}},
        {"setOpenThread", {{"thread", 1}}, Way::Local, nullptr, 0, none},
        {"openRequest", {}, Way::Local, nullptr, 0, none},
        {"systemPalette", {}, Way::Local, nullptr, 0, none},
        {"e2eMine", {}, Way::Local, nullptr, 0, none},
        {"setAutoUpdate", {{"on", true}}, Way::Local, nullptr, 0, none},
    };
    // Operations that must fail without reaching the phone or being handled here. An operation
    // that gains support has to move from this list to the table above.
    const char* refusedNames[] = {
        "addContact", "addEvent", "allowInstalls", "bridgeAccess", "buddiesKeep", "deleteBackground",
        "deskAddresses", "deskBegin", "deskCancel", "deskConfirm", "deskDone", "deskNotificationSettings",
        "deskPeek", "deskPendingMode", "deskScan", "deskSetMode", "deskUnpair", "devLog", "devLogClear",
        "devLogRead", "dial", "e2eReset", "friendSet", "groupDraft", "groupMember", "groupNote", "groupSave",
        "groupTextOut", "groupTextState", "importBackground", "mmsRetry", "netIdentity", "netPeers",
        "netTextDrop", "netTextOut", "netTextState", "notificationSettings", "openAppInfo", "openDefaultApps",
        "openMap", "openRcsOff", "remind", "requestDefault", "requestPermissions", "retryDownload",
        "setOwnNumber", "shareBackground", "shareText", "summarize",
        // Names that differ from handled ones only in case, and the link's own.
        "Send", "MESSAGES", "caps", "ping", ""};

    for (const Row& row : rows) {
        const QString op = QString::fromLatin1(row.op);
        // Taken before the operation begins, so that sentSince shows only what this row caused and
        // not the requests of earlier rows.
        const auto sentBefore = phone.requests().size();
        const int hostBefore = row.hostCall ? host.count(QString::fromLatin1(row.hostCall)) : 0;
        if (row.way != Way::Forwarded) {
            const Future<QVariant> answer = begin(op, row.args);
            // The clock is not moved for these rows, so an operation that secretly waited for the
            // phone would stay unanswered and fail here.
            waitUntil([&] { return answer.isReady(); }, 5000, row.op);
            ASSERT_FALSE(answer.hasFailed()) << row.op << ": " << errorText(answer.error()).toStdString();
            if (row.answer) {
                EXPECT_EQ(answer.peek(), *row.answer) << row.op << " gave " << describe(answer.peek()).toStdString();
            }
            // An answer may be ready before a request queued alongside it has gone out. Handling
            // the pending events first keeps the check for no request from passing too early.
            drainEvents();
            EXPECT_TRUE(sentSince(sentBefore).isEmpty()) << row.op << " asked the phone";
            if (row.hostCall) {
                EXPECT_EQ(host.count(QString::fromLatin1(row.hostCall)), hostBefore + 1) << row.op;
            }
            continue;
        }
        const Future<QVariant> answer = begin(op, row.args);
        // The request has to be out before the clock moves. Otherwise the advance would fall
        // before the start of the time-out and the exact check below would mean nothing.
        waitUntil([&] { return !sentSince(sentBefore).isEmpty(); }, 5000, row.op);
        EXPECT_EQ(sentSince(sentBefore).first().name, QString::fromLatin1(row.sentAs)) << row.op;
        // Pins the time-out to the millisecond: for a 20000 ms row the answer must still be open
        // at 19999 and arrive with one more. Because the total advance is exactly one time-out, a
        // silent second attempt inside the operation would also be noticed.
        clock.advance(row.timeoutMs - 1);
        drainEvents();
        EXPECT_FALSE(answer.isReady()) << row.op << " ended before its time-out";
        clock.advance(1);
        waitUntil([&] { return answer.isReady(); }, 5000, row.op);
        // The two outcomes after a time-out: operations that need the phone fail with a text,
        // while those with a sensible fallback succeed, such as people with an empty list or
        // contact with just the address it was given.
        if (row.error) {
            ASSERT_TRUE(answer.hasFailed()) << row.op;
            EXPECT_EQ(errorText(answer.error()), QString::fromUtf8(row.error)) << row.op;
        } else {
            ASSERT_FALSE(answer.hasFailed()) << row.op << ": " << errorText(answer.error()).toStdString();
            if (row.answer) {
                EXPECT_EQ(answer.peek(), *row.answer) << row.op << " gave " << describe(answer.peek()).toStdString();
            }
        }
    }

    // A refusal is recognised by its fixed text, and the phone must not have been asked. Upper and
    // lower case count, so "Send" is refused although "send" is handled.
    for (const char* name : refusedNames) {
        const auto sentBefore = phone.requests().size();
        EXPECT_EQ(failure(QString::fromLatin1(name)), LinkCalls::refused) << name;
        EXPECT_TRUE(sentSince(sentBefore).isEmpty()) << name;
    }
}

// The gated operations fall into two groups. Voice and me fail with a text that tells the user to
// update the phone; the others give an empty value of their usual type, so a screen can show them
// as having nothing.
TEST_F(Calls, WithoutTheCapabilityTheGatedOperationsAnswerAtOnce)
{
    start();
    // Rules out the other explanation for an answer without a request, namely that the phone is
    // away.
    ASSERT_TRUE(link->online());
    EXPECT_EQ(failure(QStringLiteral("voice")),
              QStringLiteral("Update Velan Zududaviv on your phone to see its voice channels here."));
    EXPECT_EQ(failure(QStringLiteral("me")),
              QStringLiteral("Update Velan Zududaviv on your phone to verify your number from here."));
    EXPECT_EQ(call(QStringLiteral("e2eList")), QVariant(QVariantList()));
    EXPECT_EQ(call(QStringLiteral("blockedNumbers")), QVariant(QVariantList()));
    EXPECT_EQ(call(QStringLiteral("mmsStatus")), QVariant(QVariantMap()));
    EXPECT_EQ(call(QStringLiteral("ownNumber")), QVariant());
    EXPECT_EQ(asked("voice") + asked("me") + asked("e2eList") + asked("mmsStatus") + asked("ownNumber"), 0);
    EXPECT_FALSE(Sms::can(QStringLiteral("voice")));
}

TEST_F(Calls, AnOperationWithoutArgumentsReachesThePhoneWithoutAMap)
{
    book.caps = variantList(allCaps());
    start();
    // Replaces the book's answers after the start. Pings and capabilities still go to the book to
    // keep the session working, and everything else gets a null result, since only the form of the
    // request matters in this test.
    phone.answerWith([this](const PhoneRequest& r) {
        return r.name == QLatin1String("ping") || r.name == QLatin1String("caps") ? book.serve(r)
                                                                                  : PhoneAnswer::result(QVariant());
    });
    const struct {
        const char* op;
        // A function rather than a ready task, so that the facade is not called until the loop
        // runs the row, after the earlier requests have been counted.
        std::function<QCoro::Task<>()> ask;
        bool hasArgs;
    } rows[] = {
        {"mmsStatus",
         []() -> QCoro::Task<> {
             auto asking = Sms::instance().mmsStatus();
             co_await std::move(asking);
         },
         false},
        {"blockedNumbers",
         []() -> QCoro::Task<> {
             auto asking = Sms::instance().blockedNumbers();
             co_await std::move(asking);
         },
         false},
        {"ownNumber",
         []() -> QCoro::Task<> {
             auto asking = Sms::instance().ownNumber();
             co_await std::move(asking);
         },
         false},
        {"threadFlag",
         []() -> QCoro::Task<> {
             auto asking = Sms::instance().threadFlag(QStringLiteral("pinned"), 1, true);
             co_await std::move(asking);
         },
         true},
    };
    for (const auto& row : rows) {
        const QString op = QString::fromLatin1(row.op);
        const int before = asked(op);
        runTask(row.ask());
        // An assertion and not an expectation, because the next line takes the last matching
        // request and a list without one has no last item.
        ASSERT_EQ(asked(op), before + 1) << row.op;
        EXPECT_EQ(requestsOf(op).last().hasArgs, row.hasArgs) << row.op;
    }
}

// A false from the host has to pass unchanged through the operation and the facade, so the caller
// can tell that no palette opened. In the operations table the host's emoji call gives null
// instead.
TEST_F(Calls, AHostWithoutAnEmojiPaletteIsAnsweredAsSuch)
{
    start();
    host.answer(QStringLiteral("emoji"), false);
    EXPECT_EQ(call(QStringLiteral("emoji")), QVariant(false));
    EXPECT_FALSE(runTask(Sms::instance().emojiPanel()));
}

// The value -1 in the recorded changes stands for a general announcement. A reconnection always
// brings one for the ready signal, and a second one only if the set of capabilities differs from
// the one held before.
TEST_F(Calls, TheCapabilitiesAnnounceOnlyAChange)
{
    book.caps = {"voice", "e2eList"};
    start();
    EXPECT_TRUE(Sms::can(QStringLiteral("voice")));
    EXPECT_EQ(changes.count(-1), 2);  // the new set, then the ready signal

    // Each step is compared with the one before it, so the order is part of the test. The number 7
    // turns {e2eList} into {e2eList, 7} and gives two announcements; the text "7" that follows
    // makes the same set and gives one.
    const struct {
        QVariantList caps;
        int announcements;
    } steps[] = {
        {{"e2eList", "voice"}, 1},      // the same set in another order: only the ready signal
        {{"e2eList"}, 2},               // smaller
        {{"e2eList", qint64(7)}, 2},    // an item that is not a text counts as its text form
        {{"e2eList", "7"}, 1},
    };
    for (const auto& step : steps) {
        book.caps = step.caps;
        // Counted before the phone goes away, so that the whole round of leaving, returning and
        // fetching the capabilities falls within the difference.
        const auto before = changes.count(-1);
        goAway();
        comeBack();
        drainEvents();
        EXPECT_EQ(changes.count(-1) - before, step.announcements) << plain::textForm(step.caps).toStdString();
    }
    EXPECT_EQ(calls->capabilities(), (QSet<QString>{"e2eList", "7"}));

    // A refusal empties the set; a phone that is away leaves it as it was.
    phone.answer(QStringLiteral("caps"), PhoneAnswer::error(QStringLiteral("no")));
    goAway();
    comeBack();
    EXPECT_TRUE(calls->capabilities().isEmpty());
}

// The ready signal must not depend on its steps succeeding. If a silent phone could hold it back
// for good, the list loaded before the interruption would go on being taken as current.
TEST_F(Calls, AReadySignalStartsANewGenerationEvenWhenItsStepsFail)
{
    book.list = {conv(1, 500)};
    start();
    call(QStringLiteral("conversations"));
    ASSERT_TRUE(calls->listCurrent());
    const qint64 generation = calls->generation();

    // The capabilities are not answered this time: the step ends with its time-out.
    phone.answer(QStringLiteral("caps"), PhoneAnswer::silence());
    const auto before = changes.count(-1);
    goAway();
    reach();
    drainEvents();
    // The signal is held back while the capabilities request is open; it follows only when that
    // request's time-out has passed.
    EXPECT_EQ(changes.count(-1), before);
    clock.advance(LinkSession::requestTimeoutMs);
    waitForMinusOne(before);
    // Exactly one generation further, although the capabilities never came. The list loaded in the
    // previous generation then no longer counts as current.
    EXPECT_EQ(calls->generation(), generation + 1);
    EXPECT_FALSE(calls->listCurrent());
}

// Runs without the phone, since preferences belong to this computer. An unset enter_sends is
// reported as on, although nothing has been stored for it.
TEST_F(Calls, EnterSendsIsOnUntilSetAndPreferencesAreSaved)
{
    start(false);
    EXPECT_EQ(call(QStringLiteral("prefs")), QVariant(QVariantMap{{"enter_sends", "on"}}));
    // A value that is not a text is stored in its text form, so this false is read back as "false"
    // below.
    call(QStringLiteral("setPref"), QVariantMap{{"key", "enter_sends"}, {"value", false}});
    call(QStringLiteral("setPref"), QVariantMap{{"key", "theme"}, {"value", "dark"}});
    // Reads the store directly, which shows that the values were really written and not just
    // remembered by the calls.
    const QMap<QString, QString> saved = runTask(store->prefs());
    EXPECT_EQ(saved.value(QStringLiteral("enter_sends")), QStringLiteral("false"));
    EXPECT_EQ(saved.value(QStringLiteral("theme")), QStringLiteral("dark"));
    // Through the facade, as the screens use it.
    const QMap<QString, QString> read = runTask(Sms::instance().prefs());
    EXPECT_EQ(read.value(QStringLiteral("theme")), QStringLiteral("dark"));
}

// A whole number argument must really be a number. A missing one, a null, a boolean and even
// digits in a text such as "4" raise ArgumentError instead of being converted, so no request goes
// out for a thread or part the caller did not clearly name.
TEST_F(Calls, AMissingWholeNumberArgumentFailsBeforeAnythingIsSent)
{
    start();
    const auto sent = phone.requests().size();
    const struct {
        const char* op;
        QVariantMap args;
    } cases[] = {
        {"messages", {}},
        {"conversation", {{"thread", "seven"}}},
        {"markRead", {{"thread", QVariant()}}},
        {"part", {{"id", true}}},
        {"voicePlay", {}},
        {"draft", {{"thread", "1"}}},
        {"deleteThread", {}},
        {"deleteThread", {{"thread", "4"}}},
    };
    for (const auto& c : cases) {
        // Catches the error by its type, where failure() would give only a text. Any other
        // exception leaves the loop and fails the test.
        try {
            call(QString::fromLatin1(c.op), c.args);
            ADD_FAILURE() << c.op << " did not fail";
        } catch (const ArgumentError&) {
        }
    }
    drainEvents();
    EXPECT_EQ(phone.requests().size(), sent);
}

// The held flag follows the phone. While it is away markRead gives null and no failure, but the
// conversation stays unread in the held list until the phone has confirmed the change.
TEST_F(Calls, MarkingReadClearsTheHeldFlagOnlyWhenThePhoneDidIt)
{
    book.list = {conv(4, 100, {}, {{"unread", true}})};
    phone.answer(QStringLiteral("markRead"), PhoneAnswer::result());
    start();
    call(QStringLiteral("conversations"));
    goAway();
    EXPECT_EQ(call(QStringLiteral("markRead"), QVariantMap{{"thread", 4}}), QVariant());
    EXPECT_EQ(calls->heldList()->first().toMap().value("unread"), QVariant(true));

    comeBack();
    // Counted after the phone is back, so that the wait at the end looks for an announcement made
    // by the marking and not for the earlier ready signal.
    const auto before = changes.count(-1);
    // A fraction is cut off, so 4.7 means thread 4, and arguments the operation does not know are
    // dropped: the phone sees only the thread.
    call(QStringLiteral("markRead"), QVariantMap{{"thread", 4.7}, {"other", 1}});
    EXPECT_EQ(requestsOf(QStringLiteral("markRead")).last().args, (QVariantMap{{"thread", 4}}));
    EXPECT_EQ(calls->heldList()->first().toMap().value("unread"), QVariant(false));
    waitForMinusOne(before);
}

TEST_F(Calls, MarkingReadAThreadThatIsReadLeavesTheHeldListUncopied)
{
    book.list = {conv(4, 100, {}, {{"unread", true}}), conv(5, 90)};
    phone.answer(QStringLiteral("markRead"), PhoneAnswer::result());
    start();
    call(QStringLiteral("conversations"));
    // This copy shares its data with the held list. Any write to the held list, even one that
    // stores the same value again, would separate the two, and isSharedWith would then report it.
    const QVariantList held = *calls->heldList();
    call(QStringLiteral("markRead"), QVariantMap{{"thread", 5}});
    EXPECT_TRUE(calls->heldList()->isSharedWith(held)) << "opening a read thread copies thousands of conversations";

    // Here something does change, so the held list has to separate from the copy. The copy keeps
    // unread as true, which protects a reader still working through an older list.
    call(QStringLiteral("markRead"), QVariantMap{{"thread", 4}});
    EXPECT_EQ(calls->heldList()->first().toMap().value("unread"), QVariant(false));
    EXPECT_EQ(held.first().toMap().value("unread"), QVariant(true)) << "a list handed out earlier stays as it was";
}

// Shows what works with the phone away from the start: a draft is kept for its own thread and no
// other, and a contact is reduced to its address. Finding a thread has no such fallback and fails
// at once as unreachable.
TEST_F(Calls, ADraftSetWhileThePhoneIsAwayIsKept)
{
    start(false);
    call(QStringLiteral("setDraft"), QVariantMap{{"thread", 3}, {"text", "see you"}});
    EXPECT_EQ(call(QStringLiteral("draft"), QVariantMap{{"thread", 3}}), QVariant("see you"));
    EXPECT_EQ(call(QStringLiteral("draft"), QVariantMap{{"thread", 4}}), QVariant());
    EXPECT_EQ(call(QStringLiteral("contact"), QVariantMap{{"address", "+1 555"}}),
              QVariant(QVariantMap{{"address", "+1 555"}}));
    EXPECT_EQ(failure(QStringLiteral("threadFor"), {{"addresses", QVariantList{"1"}}}), kUnreachable);
}

TEST_F(Calls, APhotoPathIsReadOnlyWhenThisProgramHandedItOut)
{
    QTemporaryDir pictures;
    // Makes a file of the given size and gives back its full path. The file is closed, and so
    // completely written, when the function returns.
    const auto write = [&](const QString& name, qint64 size) {
        QFile f(pictures.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'p'));
        return f.fileName();
    };
    // Exactly at the size limit, which is still accepted; the 13,000,000 byte file is over it and
    // gives null even after being handed out. The third file is small enough but is never handed
    // out.
    const QString exact = write(QStringLiteral("exact.png"), LinkCalls::mostPictureBytes);
    const QString large = write(QStringLiteral("large.png"), 13'000'000);
    const QString other = write(QStringLiteral("other.png"), 10);
    host.answer(QStringLiteral("pickPictures"), QVariantList{exact, large});
    phone.answer(QStringLiteral("photo"), PhoneAnswer::result(QString::fromLatin1(QByteArray("jpeg!").toBase64())));
    start();

    const auto photo = [&](const QString& uri) { return call(QStringLiteral("photo"), QVariantMap{{"uri", uri}}); };
    // The same path gives null here and its bytes after pickImages has returned it, so handing a
    // path out is what makes it readable.
    EXPECT_EQ(photo(exact), QVariant());  // not handed out yet
    EXPECT_EQ(call(QStringLiteral("pickImages")), QVariant(QVariantList{exact, large}));
    EXPECT_EQ(photo(exact).toByteArray().size(), LinkCalls::mostPictureBytes);
    EXPECT_EQ(photo(large), QVariant());
    EXPECT_EQ(photo(other), QVariant());
    EXPECT_EQ(photo(QStringLiteral("/etc/passwd")), QVariant());
    EXPECT_EQ(asked(QStringLiteral("photo")), 0);

    // A content address belongs to the phone, which sends the picture as base64 text. Asking for
    // the same address again brings a new answer each time below, so these calls keep no photo; a
    // number or a text that is not base64 gives null.
    EXPECT_EQ(photo(QStringLiteral("content://contacts/9")), QVariant(QByteArray("jpeg!")));
    phone.answer(QStringLiteral("photo"), PhoneAnswer::result(qint64(3)));
    EXPECT_EQ(photo(QStringLiteral("content://contacts/9")), QVariant());
    phone.answer(QStringLiteral("photo"), PhoneAnswer::result(QStringLiteral("*not base64*")));
    EXPECT_EQ(photo(QStringLiteral("content://contacts/9")), QVariant());
}

// While the phone is away a photo, a part and a voice message's length fail as the link does, so
// the facade keeps no empty answer and asks again once the phone is back.
TEST_F(Calls, WhatOnlyThePhoneHoldsIsAskedForAgainOnceItIsBack)
{
    phone.answer(QStringLiteral("photo"), PhoneAnswer::result(QString::fromLatin1(QByteArray("jpeg!").toBase64())));
    // The total equals the length of the decoded data, five bytes, so this one answer completes
    // the part.
    phone.answer(
        QStringLiteral("part"),
        PhoneAnswer::result(QVariantMap{{"total", 5}, {"data", QString::fromLatin1(QByteArray("m4a!!").toBase64())}}));
    host.answer(QStringLiteral("voiceLength"), qint64(1234));
    start();
    goAway();
    Sms& sms = Sms::instance();
    const QString uri = QStringLiteral("content://contacts/9");
    // Gives back the finished future instead of its value, so that a failure can be examined
    // without being thrown.
    const auto awaitFuture = [](auto future) {
        waitUntil([&] { return future.isReady(); }, 5000, "the facade's answer");
        return future;
    };

    const auto photoAway = awaitFuture(sms.photo(uri));
    ASSERT_TRUE(photoAway.hasFailed());
    EXPECT_EQ(errorText(photoAway.error()), kUnreachable);
    const auto partAway = awaitFuture(sms.part(7));
    ASSERT_TRUE(partAway.hasFailed());
    EXPECT_EQ(errorText(partAway.error()), kUnreachable);
    // Unlike the photo and the part, the facade gives a length of zero instead of a failure. That
    // zero must not be kept, or the real 1234 ms would never appear once the phone is back.
    EXPECT_EQ(awaitFuture(sms.voiceLength(8)).peek(), Millis(0)) << "nothing to show meanwhile";
    EXPECT_EQ(asked(QStringLiteral("photo")) + asked(QStringLiteral("part")), 0);

    comeBack();
    EXPECT_EQ(awaitFuture(sms.photo(uri)).peek(), std::optional<QByteArray>("jpeg!"));
    EXPECT_EQ(awaitFuture(sms.part(7)).peek(), std::optional<QByteArray>("m4a!!"));
    EXPECT_EQ(awaitFuture(sms.voiceLength(8)).peek(), Millis(1234));
    // Kept now: asked once each.
    EXPECT_EQ(awaitFuture(sms.photo(uri)).peek(), std::optional<QByteArray>("jpeg!"));
    EXPECT_EQ(asked(QStringLiteral("photo")), 1);
    // One request for part 7 and one for part 8, which the voice length needs. The photo was read
    // twice after the return but asked for once, because the facade keeps a successful answer.
    EXPECT_EQ(asked(QStringLiteral("part")), 2);
}

// Puts a script named xdg-open first in PATH, so the test can see whether the opener ran, how many
// arguments it got and how its exit status is reported.
TEST_F(Calls, OpenLinkRunsTheOpenerOnlyForWebAddresses)
{
    QTemporaryDir bin;
    const QString seen = bin.filePath(QStringLiteral("seen"));
    QFile script(bin.filePath(QStringLiteral("xdg-open")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // Appends the argument count and the first argument, without a line break. The last command
    // sets the exit status: the script fails for the fail.example address and succeeds for the
    // others.
    script.write(QStringLiteral("#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" >> '%1'\n[ \"$1\" != 'https://fail.example/' ]\n")
                     .arg(seen)
                     .toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    // The script's folder goes in front so that it is found before an installed opener; the rest
    // of PATH stays because the shell script needs the system. PATH belongs to the whole process,
    // so the old value is put back at the end.
    qputenv("PATH", QFile::encodeName(bin.path()) + ':' + path);
    start(false);

    const auto open = [&](const QString& url) { return call(QStringLiteral("openLink"), QVariantMap{{"url", url}}); };
    EXPECT_EQ(open(QStringLiteral("ftp://example.org/file")), QVariant(false));
    EXPECT_EQ(open(QStringLiteral("https://")), QVariant(false));
    EXPECT_EQ(open(QStringLiteral("file:///etc/passwd")), QVariant(false));
    EXPECT_EQ(open(QStringLiteral("javascript:alert(1)")), QVariant(false));
    EXPECT_EQ(call(QStringLiteral("openLink"), QVariantMap()), QVariant(false));
    EXPECT_FALSE(QFile::exists(seen));

    // Spaces are encoded and the address stays one argument; the semicolon has no special effect,
    // as the leading 1 in the log confirms.
    EXPECT_EQ(open(QStringLiteral("https://example.org/a b?q=1;rm -rf")), QVariant(true));
    EXPECT_EQ(open(QStringLiteral("https://fail.example/")), QVariant(false));
    QFile log(seen);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // Both runs are in one unbroken text: the first ends in "rm%20-rf" and the 1 right after it is
    // the argument count of the second run. The failing run is logged too, so its false came from
    // the exit status.
    EXPECT_EQ(QString::fromUtf8(log.readAll()),
              QStringLiteral("1|https://example.org/a%20b?q=1;rm%20-rf1|https://fail.example/"));
    qputenv("PATH", path);
}

TEST_F(Calls, RecordingStartsWithThePhonesLimitAndReportsTheHost)
{
    // The limit is fetched before the host starts recording. The bytes are handed to the host, and
    // the seconds go to the caller cut to a whole number, 120.9 becoming 120.
    phone.answer(QStringLiteral("voiceLimit"), PhoneAnswer::result(QVariantMap{{"bytes", 3'000'000}, {"seconds", 120.9}}));
    start();
    // A denied microphone is an ordinary answer, so the caller can react to it. Other failures
    // throw the host's text, or a general one when the host gave no reason.
    const struct {
        QVariant host;
        std::optional<QVariant> answer;
        const char* error;
    } cases[] = {
        {QVariantMap{{"ok", true}}, QVariantMap{{"ok", true}, {"seconds", 120}}, nullptr},
        {QVariantMap{{"ok", false}, {"denied", true}}, QVariantMap{{"ok", false}, {"denied", true}}, nullptr},
        {QVariantMap{{"ok", false}, {"error", "The microphone is busy"}}, std::nullopt, "The microphone is busy"},
        {QVariantMap{{"ok", false}}, std::nullopt, "The microphone could not be started"},
    };
    for (const auto& c : cases) {
        host.answer(QStringLiteral("voiceStart"), c.host);
        if (c.answer) {
            EXPECT_EQ(call(QStringLiteral("voiceStart")), *c.answer);
        } else {
            EXPECT_EQ(failure(QStringLiteral("voiceStart")), QString::fromUtf8(c.error));
        }
        EXPECT_EQ(host.last(QStringLiteral("voiceStart"))->argumentMap().value("bytes"), QVariant(qint64(3'000'000)));
    }

    int full = 0;
    const Subscription sub = Sms::instance().recordingFull().listen([&](const Nothing&) { ++full; });
    // One host answer feeds two paths: the level becomes the operation's result, while full is
    // announced separately through the facade's recordingFull stream.
    host.answer(QStringLiteral("voiceLevel"), QVariantMap{{"level", 0.5}, {"full", true}});
    EXPECT_EQ(call(QStringLiteral("voiceLevel")), QVariant(0.5));
    waitUntil([&] { return full == 1; });
}

TEST_F(Calls, PlaybackUsesTheFetchedPartAndSaysWhyItCannotPlay)
{
    const QByteArray audio(1000, 'a');
    // The total matches the 1000 bytes of audio, so a single request brings the whole part.
    phone.answer(QStringLiteral("part"),
                 PhoneAnswer::result(QVariantMap{{"total", 1000}, {"data", QString::fromLatin1(audio.toBase64())}}));
    host.answer(QStringLiteral("videoPreview"), QVariantMap{{"millis", 4000}});
    start();
    EXPECT_EQ(call(QStringLiteral("voicePlay"), QVariantMap{{"part", 8}}), QVariant());
    EXPECT_EQ(host.last(QStringLiteral("voicePlay"))->argumentMap().value("bytes").toByteArray(), audio);
    // The preview is the host's own map with the size of the fetched part added. No ending was
    // given, so the host is told mp4.
    EXPECT_EQ(call(QStringLiteral("videoPreview"), QVariantMap{{"part", 8}}),
              QVariant(QVariantMap{{"millis", 4000}, {"bytes", 1000}}));
    EXPECT_EQ(host.last(QStringLiteral("videoPreview"))->argumentMap().value("ext"), QVariant("mp4"));
    EXPECT_EQ(asked(QStringLiteral("part")), 1);  // kept for the next use

    // A text from the host means that playing failed and is placed inside the message shown to the
    // user; with no answer set, as in the first voicePlay above, playing counts as successful.
    host.answer(QStringLiteral("voicePlay"), QStringLiteral("the sound is off"));
    EXPECT_EQ(failure(QStringLiteral("voicePlay"), {{"part", 8}}), QStringLiteral("Couldn't play it: the sound is off."));
    host.answer(QStringLiteral("videoPlay"), QStringLiteral("no screen"));
    EXPECT_EQ(failure(QStringLiteral("videoPlay"), {{"part", 8}, {"ending", "mov"}}),
              QStringLiteral("Couldn't play it: no screen."));
    EXPECT_EQ(host.last(QStringLiteral("videoPlay"))->argumentMap().value("ext"), QVariant("mov"));
}

TEST_F(Calls, TheUpdaterIsAskedThroughTheUpdateOperations)
{
    // Stands in for the installed program: it reports a fixed version in a temporary folder, and
    // installing or restarting only returns a phase name without doing anything.
    class Host : public UpdateHost {
    public:
        QCoro::Task<std::optional<InstalledMac>> installed() override
        {
            co_return std::optional<InstalledMac>(InstalledMac{QStringLiteral("0.7.25"), 25, dir});
        }
        QCoro::Task<QString> install(QString, qint64, QString) override { co_return QStringLiteral("ready"); }
        QCoro::Task<QString> restart() override { co_return QStringLiteral("restarting"); }
        QString dir;
    };
    QTemporaryDir downloads;
    auto updateHost = std::make_shared<Host>();
    updateHost->dir = downloads.path();
    TestHttp http;
    MacUpdates updates(http.url(QStringLiteral("/mac.json")), updateHost);
    start(false);
    // Before an updater is attached the operation still answers, with the phase disabled, so
    // screens need no special case.
    EXPECT_EQ(call(QStringLiteral("update")).toMap().value("phase"), QVariant("disabled"));

    QList<QString> phases;
    // Listening begins before the updater is attached and started, because the phase checking
    // passes quickly and would be missed later.
    const Subscription sub = Sms::instance().updates().listen([&](const UpdateState& s) { phases << s.phase(); });
    calls->attachUpdates(&updates);
    runTask(updates.start());
    // Both conditions are needed: the count shows that the look has reached the server, and busy
    // turning false shows that its answer has been dealt with. Continuing earlier could let the
    // next operation meet a look still under way.
    waitUntil([&] { return http.count(QStringLiteral("/mac.json")) == 1 && !updates.busy(); });
    waitUntil([&] { return phases.contains(QStringLiteral("idle")); });
    EXPECT_TRUE(phases.contains(QStringLiteral("checking")));
    EXPECT_EQ(call(QStringLiteral("update")).toMap().value("source"), QVariant("127.0.0.1"));

    // The page looks at most every five minutes; asking to check always checks.
    const auto looks = [&] { return http.count(QStringLiteral("/mac.json")); };
    // The look made by start() does not count towards the page's interval, so the first visit to
    // the page looks again.
    call(QStringLiteral("updatePage"));
    waitUntil([&] { return looks() == 2 && !updates.busy(); });
    call(QStringLiteral("updateBackground"));
    // One second short of the interval, so the page must not look. The count staying at 2 also
    // shows that updateBackground starts no look of its own.
    clock.advance(LinkCalls::updateLookMs - 1000);
    call(QStringLiteral("updatePage"));
    drainEvents();
    EXPECT_EQ(looks(), 2);
    call(QStringLiteral("updateCheck"));
    waitUntil([&] { return looks() == 3 && !updates.busy(); });
    // A full interval from here makes the page due again, whether or not the explicit check just
    // before restarted the waiting time.
    clock.advance(LinkCalls::updateLookMs);
    call(QStringLiteral("updatePage"));
    waitUntil([&] { return looks() == 4 && !updates.busy(); });
}

}  // namespace
