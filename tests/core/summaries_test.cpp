// Summaries of unread conversations: the text summarised, what is kept, and when the phone is asked.

#include "core/app_state.h"
#include "core/summaries.h"
#include "fake_calls.h"
#include "run_task.h"

#include <gtest/gtest.h>

using namespace velan;
using velan::test::UsingFakeCalls;

namespace {

// The date follows from the id, so a higher id is a newer message: id 5 is dated 5000, id 1 is
// dated 1000.
Message msg(qint64 id, const QString& body, bool outgoing = false, const QString& address = "+15550101")
{
    return Message::from({{"id", id}, {"kind", "sms"}, {"address", address}, {"body", body}, {"date", id * 1000},
                          {"outgoing", outgoing}});
}

// A null name becomes a person without a name, which differs from one whose name is blank. Both
// cases are used below.
QList<Person> people(std::initializer_list<std::pair<const char*, const char*>> list)
{
    QList<Person> out;
    for (const auto& [address, name] : list) out.append(Person(address, name ? std::optional<QString>(name) : std::nullopt));
    return out;
}

// Keeps settings in a public map, so a test can fill it before loading and look directly at what
// was stored afterwards.
class MemoryPrefs : public PrefsBackend {
public:
    explicit MemoryPrefs(QMap<QString, QString> values) : values(std::move(values)) {}
    QCoro::Task<QMap<QString, QString>> load() override { co_return values; }
    void store(const QString& key, const QString& value) override { values.insert(key, value); }
    QMap<QString, QString> values;
};

// The date marks the state of a conversation: the same id with a later date stands for one that
// has received a new message.
Conversation conversation(qint64 id, qint64 dateMs, bool unread = true)
{
    return Conversation::from({{"id", id},
                               {"date", dateMs},
                               {"unread", unread},
                               {"people", QVariantList{QVariantMap{{"address", "+15550101"}, {"name", "Ann"}}}}});
}

}  // namespace

TEST(Summaries, TheTextIsTheIncomingTextsAfterMyLastOneOldestFirst)
{
    // Read from the newest down: 5 is trimmed and its line break becomes a space, 4 is blank and
    // skipped, 3 and 2 are taken, and the outgoing 1 ends the search, so 0 is left out. The result
    // is then turned oldest first.
    const QList<Message> newestFirst{msg(5, "  third\nline  "), msg(4, "   "), msg(3, "second"), msg(2, "first"),
                                     msg(1, "mine", true), msg(0, "before mine")};
    EXPECT_EQ(Summaries::conversationFor(newestFirst, people({{"+15550101", " Ann "}})),
              "Ann: first\nAnn: second\nAnn: third line");
}

TEST(Summaries, NothingToSummariseWithoutEnoughIncomingText)
{
    const auto ann = people({{"+15550101", "Ann"}});
    EXPECT_EQ(Summaries::conversationFor({}, ann), std::nullopt);
    // My own message is the newest, so nothing is waiting after it, however long the earlier text
    // is.
    EXPECT_EQ(Summaries::conversationFor({msg(2, "mine", true), msg(1, QString(400, 'x'))}, ann), std::nullopt);
    EXPECT_EQ(Summaries::conversationFor({msg(1, QString(179, 'x'))}, ann), std::nullopt);
    // A blank message does not count as a second text, so this is still one text of 179
    // characters, one short of enough.
    EXPECT_EQ(Summaries::conversationFor({msg(2, "  "), msg(1, QString(179, 'x'))}, ann), std::nullopt);
    EXPECT_EQ(Summaries::conversationFor({msg(1, "  " + QString(180, 'x') + "  ")}, ann), "Ann: " + QString(180, 'x'));
    // Two texts are enough whatever their length. The 180 character minimum applies to a single
    // one.
    EXPECT_EQ(Summaries::conversationFor({msg(2, "b"), msg(1, "a")}, ann), "Ann: a\nAnn: b");
}

TEST(Summaries, SendersAreNamedFromThePeople)
{
    const QList<Message> group{msg(3, "who am I", false, "+15550199"), msg(2, "hi", false, "+15550102"),
                               msg(1, "hello", false, "+15550101")};
    EXPECT_EQ(Summaries::conversationFor(group, people({{"+15550101", "Ann"}, {"+15550102", "Bob"}})),
              "Ann: hello\nBob: hi\nThem: who am I");
    // A group where only one person has a name does not lend it to strangers.
    EXPECT_EQ(Summaries::conversationFor(group, people({{"+15550101", "Ann"}, {"+15550102", nullptr}})),
              "Ann: hello\nThem: hi\nThem: who am I");
    // One to one: the person's name, however the phone wrote the sender's number.
    const QList<Message> single{msg(2, "two", false, "5550101"), msg(1, "one", false, "+1 555 0101")};
    // Neither number is written as the person's is. With one person in the conversation the sender
    // needs no matching, unlike in the group above.
    EXPECT_EQ(Summaries::conversationFor(single, people({{"+15550101", "Ann"}})), "Ann: one\nAnn: two");
    EXPECT_EQ(Summaries::conversationFor(single, people({{"+15550101", "  "}})), "Them: one\nThem: two");
}

TEST(Summaries, OnThisProgramNothingIsSummarised)
{
    UsingFakeCalls calls;
    Summaries summaries;
    const Conversation c = conversation(7, 7000);
    // No store is attached and the model state was not set, so the request must end without a call
    // to the phone.
    summaries.want(c);
    // Lets queued work run first. Otherwise the check for no calls could pass just because nothing
    // had started yet.
    velan::test::drainEvents();
    EXPECT_EQ(summaries.of(c), std::nullopt);
    EXPECT_TRUE(calls->calls().isEmpty());
    EXPECT_EQ(summaries.modelState(), "unknown");
    EXPECT_EQ(&Summaries::instance(), &Summaries::instance());
}

TEST(Summaries, KeptSummariesShowForTheSameDateAndWhileChosen)
{
    // A kept entry is the conversation's date in milliseconds, a tab, then the summary. The others
    // are each broken or empty in one way: no tab, no date, a date that is not a number, and no
    // text.
    auto prefs = std::make_shared<MemoryPrefs>(QMap<QString, QString>{
        {"summary_1", "1000\tAnn asks about dinner"},
        {"summary_2", "no tab here"},
        {"summary_3", "\t3000 tab first"},
        {"summary_4", "soon\tnot a time"},
        {"summary_5", "5000\t"},
    });
    AppState store(prefs);
    velan::test::runTask(store.load());
    Summaries summaries;
    summaries.attachStore(&store);

    EXPECT_EQ(summaries.of(conversation(1, 1000)), "Ann asks about dinner");
    EXPECT_EQ(summaries.of(conversation(1, 1001)), std::nullopt);  // a newer message made it stale
    // Same date, but already read: a summary is shown for unread conversations.
    EXPECT_EQ(summaries.of(conversation(1, 1000, false)), std::nullopt);
    // Date 0 is chosen because a failed number conversion in Qt gives 0. An entry whose date
    // cannot be read must not match by that accident.
    EXPECT_EQ(summaries.of(conversation(2, 0)), std::nullopt);
    EXPECT_EQ(summaries.of(conversation(3, 3000)), std::nullopt);
    EXPECT_EQ(summaries.of(conversation(4, 0)), std::nullopt);
    // The date matches but the text is empty, so there is nothing to show.
    EXPECT_EQ(summaries.of(conversation(5, 5000)), std::nullopt);

    // Switching the setting off hides the summary without deleting it, so it is back as soon as
    // the setting is on again.
    store.setFlag("summaries", false);
    EXPECT_EQ(summaries.of(conversation(1, 1000)), std::nullopt);
    store.setFlag("summaries", true);
    EXPECT_EQ(summaries.of(conversation(1, 1000)), "Ann asks about dinner");
}

TEST(Summaries, OneRequestPerStateOfAConversation)
{
    UsingFakeCalls calls;
    // Two incoming texts, newest first, are just enough to summarise, so the request gets past the
    // check on the text.
    calls->on("messages").answer(QVariantList{
        QVariantMap{{"id", 2}, {"kind", "sms"}, {"address", "+15550101"}, {"body", "b"}, {"date", 2000}},
        QVariantMap{{"id", 1}, {"kind", "sms"}, {"address", "+15550101"}, {"body", "a"}, {"date", 1000}}});
    auto prefs = std::make_shared<MemoryPrefs>(QMap<QString, QString>{});
    AppState store(prefs);
    velan::test::runTask(store.load());
    Summaries summaries;
    summaries.attachStore(&store);
    // Needed for want() to do anything here: in the earlier test, with the state still "unknown",
    // no call was made.
    summaries.setModelState("available");

    const Conversation c = conversation(7, 7000);
    summaries.want(c);
    summaries.want(c);  // already queued
    // The work runs in the background and storing the outcome is the step that can be seen from
    // outside, so the test waits for that before counting calls.
    velan::test::waitUntil([&] { return prefs->values.contains("summary_7"); });
    ASSERT_EQ(calls->count("messages"), 1);
    EXPECT_EQ(calls->last("messages")->arguments, (QVariantMap{{"thread", 7}, {"limit", 30}}));
    // "summarize" is the phone build's: here no summary is made, and that is kept for this date.
    EXPECT_EQ(prefs->values.value("summary_7"), "7000\t");
    EXPECT_EQ(summaries.of(c), std::nullopt);

    // The empty result kept for 7000 counts as an answer. Without it, a conversation that yields
    // no summary would have its messages fetched on each want().
    summaries.want(c);
    velan::test::drainEvents();
    EXPECT_EQ(calls->count("messages"), 1);

    // A new message: asked again.
    summaries.want(conversation(7, 8000));
    // The later date no longer matches the kept entry, so the messages are fetched again and the
    // entry is overwritten with 8000.
    velan::test::waitUntil([&] { return prefs->values.value("summary_7") == "8000\t"; });
    EXPECT_EQ(calls->count("messages"), 2);
    // No "summarize" appears in the list, so that request did not reach the installed calls
    // object.
    EXPECT_EQ(calls->methods(), (QStringList{"messages", "messages"}));
}
