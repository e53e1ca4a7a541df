// The message model: reading rules, defaults, derived values and merging.

#include "core/conversation_pages.h"
#include "core/model.h"
#include "core/plain.h"

#include <gtest/gtest.h>

#include <functional>

using namespace velan;

namespace {

// Times are built in the machine's own zone, so the dates written out in the expected report hold
// wherever the tests run.
qint64 localMs(int y, int mo, int d, int h, int mi)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::LocalTime).toMSecsSinceEpoch();
}

// The extra entries go in last and replace those of the same key, so they could also override the
// id or the date.
QVariantMap conversationMap(qint64 id, qint64 date, QVariantMap extra = {})
{
    QVariantMap m{{"id", id}, {"date", date}};
    for (auto it = extra.cbegin(); it != extra.cend(); ++it) m.insert(it.key(), it.value());
    return m;
}

// Without a name the key is still there and holds an invalid value, which has to read the same as
// a missing key.
QVariantMap personMap(const QString& address, const QVariant& name = {})
{
    return {{"address", address}, {"name", name}};
}

}  // namespace

TEST(Records, EveryRecordFillsMissingKeysWithItsDefaults)
{
    const qint64 t = localMs(2024, 5, 1, 14, 3);

    const Person person = Person::from({});
    EXPECT_EQ(person.address(), "");
    EXPECT_FALSE(person.name());
    EXPECT_FALSE(person.photo());

    // The id and the date have no default and must be given; leaving either out is a type error,
    // as the table of wrong values shows.
    const Conversation c = Conversation::from({{"id", 7}, {"date", t}});
    EXPECT_EQ(c.id(), 7);
    EXPECT_EQ(c.date().toMSecsSinceEpoch(), t);
    // The time is handed out as local time, ready to be shown, while the map holds milliseconds
    // since the epoch.
    EXPECT_EQ(c.date().timeSpec(), Qt::LocalTime);
    EXPECT_TRUE(c.people().isEmpty());
    EXPECT_EQ(c.snippet(), "");
    EXPECT_FALSE(c.unread() || c.error() || c.archived() || c.pinned() || c.muted() || c.blocked() || c.encrypted());
    // These are optional values, so this asks whether they are there at all and not whether they
    // are empty.
    EXPECT_FALSE(c.heard() || c.draft() || c.name() || c.group());

    // A message needs its kind besides the id and the date, since the kind is part of its key.
    const Message m = Message::from({{"id", 11}, {"kind", "sms"}, {"date", t}});
    EXPECT_EQ(m.address(), "");
    EXPECT_EQ(m.body(), "");
    // A message that says nothing of its state counts as sent.
    EXPECT_EQ(m.state(), "sent");
    EXPECT_TRUE(m.parts().isEmpty());
    EXPECT_FALSE(m.outgoing() || m.edited() || m.encrypted());
    EXPECT_FALSE(m.original() || m.notice() || m.why() || m.via());

    const E2eState e = E2eState::from({});
    EXPECT_EQ(e.address(), "");
    EXPECT_EQ(e.state(), "none");
    EXPECT_FALSE(e.verified() || e.changed() || e.hasVelan() || e.declined());
    EXPECT_FALSE(e.safety() || e.person());
    EXPECT_EQ(e.plain(), 0);
    EXPECT_EQ(e.friendState(), "");

    const SmsStatus s = SmsStatus::from({});
    // The conditions are joined, so a failure says that one of the flags is on but not which.
    EXPECT_FALSE(s.isDefault() || s.contacts() || s.notifications() || s.phone() || s.gmInstalled() || s.bridge() ||
                 s.sms());

    const MmsStatus mms = MmsStatus::from({});
    // The settings here are optional: false means that nothing was said, which the report writes
    // as "not said", and not that the answer was no.
    EXPECT_FALSE(mms.dataOn() || mms.carrier() || mms.allowed() || mms.maxBytes() || mms.lastSend() ||
                 mms.lastDownload());
    // Unlike the others, a SIM is taken to be there until the phone says otherwise.
    EXPECT_TRUE(mms.sim());
    EXPECT_EQ(mms.waiting(), 0);

    // An attempt needs its time. Without "ok" it counts as failed, so a success has to be stated.
    const MmsAttempt attempt = MmsAttempt::from({{"at", t}});
    EXPECT_FALSE(attempt.ok());
    EXPECT_EQ(attempt.detail(), "");

    // A record made without a map must agree with one read from an empty map, so code can hold the
    // first until the phone has answered.
    for (const Arriving& a : {Arriving(), Arriving::from({})}) {
        EXPECT_FALSE(a.old() || a.oldLabel() || a.texts() || a.recentTexts() || a.pictures() || a.lastReceived() ||
                     a.samsungChats());
        EXPECT_FALSE(a.oldInstalled() || a.oldHasRcs() || a.sideloaded());
    }

    const PairingState p = PairingState::from({});
    EXPECT_EQ(p.phase(), "none");
    EXPECT_EQ(p.name(), "");
    EXPECT_EQ(p.mode(), "both");
    EXPECT_EQ(p.offered(), "both");
    EXPECT_EQ(p.relay(), "");
    EXPECT_FALSE(p.code() || p.error() || p.mine() || p.theirs());

    const Computer computer = Computer::from({});
    EXPECT_EQ(computer.id(), "");
    // A computer without a name gets words that can be shown in its place.
    EXPECT_EQ(computer.name(), "A computer");
    EXPECT_EQ(computer.mode(), "both");
    EXPECT_EQ(computer.relay(), "");
    EXPECT_FALSE(computer.since() || computer.seen() || computer.via());

    const UpdateState u = UpdateState::from({});
    EXPECT_EQ(u.phase(), "idle");
    EXPECT_EQ(u.current(), "");
    EXPECT_FALSE(u.available() || u.progress() || u.error());
    // Both switches are on until they are turned off by name.
    EXPECT_TRUE(u.isAuto());
    EXPECT_TRUE(u.canInstall());
    EXPECT_EQ(u.source(), "");

    // The default record, an empty map and an invalid value all mean that there is no preview, and
    // none of them is an error.
    for (const VideoPreview& v : {VideoPreview(), VideoPreview::from(QVariantMap()), VideoPreview::from(QVariant())}) {
        EXPECT_TRUE(v.empty());
        EXPECT_FALSE(v.picture());
        EXPECT_EQ(v.length().count(), 0);
        EXPECT_EQ(v.width() + v.height() + v.videoWidth() + v.videoHeight() + v.bytes(), 0);
        EXPECT_FALSE(v.facts());
    }

    const VoicePlayback play = VoicePlayback::from({});
    // -1 stands for no part, so the default cannot be mistaken for a part whose id is 0.
    EXPECT_EQ(play.part(), -1);
    EXPECT_EQ(play.position().count(), 0);
    EXPECT_EQ(play.duration().count(), 0);
    EXPECT_FALSE(play.playing());
}

TEST(Records, ReadEveryFieldOfAFullMap)
{
    const qint64 t = localMs(2024, 5, 1, 14, 3);
    const Conversation c = Conversation::from(conversationMap(7, t,
                                                              {{"people", QVariantList{personMap("+1555", "Ann")}},
                                                               {"snippet", "hi"},
                                                               {"unread", true},
                                                               {"error", true},
                                                               {"archived", true},
                                                               {"pinned", true},
                                                               {"muted", true},
                                                               {"heard", "  hi "},
                                                               {"blocked", true},
                                                               {"draft", "dr"},
                                                               {"encrypted", true},
                                                               {"name", "Team"},
                                                               {"group", "g1"}}));
    EXPECT_EQ(c.people().size(), 1);
    // With a name the label is the name; the titles further down show the address standing in
    // where there is none.
    EXPECT_EQ(c.people()[0].label(), "Ann");
    EXPECT_TRUE(c.unread() && c.error() && c.archived() && c.pinned() && c.muted() && c.blocked() && c.encrypted());
    EXPECT_EQ(c.heard(), "  hi ");  // kept as given, not trimmed
    EXPECT_EQ(c.draft(), "dr");
    EXPECT_EQ(c.group(), "g1");

    const Message m = Message::from(
        {{"id", 42.9},
         {"kind", "mms"},
         {"address", "+1555"},
         {"body", "look"},
         {"date", t},
         {"outgoing", true},
         {"state", "failed"},
         {"parts",
          QVariantList{QVariantMap{{"id", 5}, {"type", "image/png"}, {"name", "a.png"}}, QVariantMap{{"id", 6}}}},
         {"edited", true},
         {"original", "lok"},
         {"why", "no signal"},
         {"via", "net"}});
    EXPECT_EQ(m.id(), 42);  // numbers are truncated
    // The kind goes before the id, so a text and a picture message with the same number have
    // different keys.
    EXPECT_EQ(m.key(), "mms:42");
    // Asserted because the lines below index the list.
    ASSERT_EQ(m.parts().size(), 2);
    EXPECT_EQ(m.parts()[0].type(), "image/png");
    EXPECT_EQ(m.parts()[0].name(), "a.png");
    // The type of a part falls back to an empty text while its name stays absent, so the two have
    // to be tested in different ways.
    EXPECT_EQ(m.parts()[1].type(), "");
    EXPECT_FALSE(m.parts()[1].name());
    EXPECT_EQ(m.why(), "no signal");

    // 3.0 is accepted for a whole number: numbers may come as doubles and are cut to integers.
    const E2eState e = E2eState::from(
        {{"address", "+1"}, {"state", "on"}, {"person", personMap("+1", "Bo")}, {"plain", 3.0}, {"friend", "yes"}});
    ASSERT_TRUE(e.person());
    EXPECT_EQ(e.person()->label(), "Bo");
    EXPECT_EQ(e.plain(), 3);

    const UpdateState u = UpdateState::from({{"progress", 0.25}, {"auto", false}, {"canInstall", "no"}});
    EXPECT_EQ(u.progress(), 0.25);
    EXPECT_FALSE(u.isAuto());
    EXPECT_TRUE(u.canInstall());  // only the boolean false turns it off

    // The text "yes" turns nothing on here, just as the text "no" turned nothing off above. A
    // value that is not a boolean leaves such a flag at its default.
    const Arriving a = Arriving::from({{"old", "old.app"}, {"texts", 120}, {"lastReceived", t}, {"sideloaded", "yes"}});
    EXPECT_EQ(a.old(), "old.app");
    EXPECT_EQ(a.texts(), 120);
    EXPECT_EQ(a.lastReceived()->toMSecsSinceEpoch(), t);
    EXPECT_FALSE(a.sideloaded());  // only the boolean true counts

    const VoicePlayback play =
        VoicePlayback::from({{"part", 5}, {"position", 1200}, {"duration", 3000.7}, {"playing", true}});
    EXPECT_EQ(play.part(), 5);
    EXPECT_EQ(play.position().count(), 1200);
    // 3000.7 is cut to 3000 and not rounded up to 3001.
    EXPECT_EQ(play.duration().count(), 3000);
    EXPECT_TRUE(play.playing());
}

TEST(Records, ValuesOfTheWrongKindFailWithATypeError)
{
    const qint64 t = localMs(2024, 5, 1, 14, 3);
    // The reading is wrapped in a function so that the exception is thrown inside EXPECT_THROW and
    // not while the table is being built.
    struct Row {
        const char* what;
        std::function<void()> read;
    };
    // Three kinds of mistakes are covered: a needed key that is missing, a value of another type,
    // and a mistake inside a nested record, which has to come out through the outer one.
    const Row rows[] = {
        {"conversation without id",
         [&] {
             Conversation::from({{"date", t}});
         }},
        {"conversation without date",
         [&] {
             Conversation::from({{"id", 1}});
         }},
        {"conversation id as text",
         [&] {
             // Text is not turned into a number, even when it holds nothing but digits.
             Conversation::from({{"id", "1"}, {"date", t}});
         }},
        {"conversation people not a list",
         [&] {
             Conversation::from(conversationMap(1, t, {{"people", "Ann"}}));
         }},
        {"conversation person not a map",
         [&] {
             // A person who cannot be read fails the whole conversation instead of being left out
             // of its list.
             Conversation::from(conversationMap(1, t, {{"people", QVariantList{"Ann"}}}));
         }},
        {"message without kind",
         [&] {
             Message::from({{"id", 1}, {"date", t}});
         }},
        {"message without date",
         [&] {
             Message::from({{"id", 1}, {"kind", "sms"}});
         }},
        {"message part without id",
         [&] {
             // The part is an empty map. Its id is the one thing it cannot do without.
             Message::from({{"id", 1}, {"kind", "sms"}, {"date", t}, {"parts", QVariantList{QVariantMap()}}});
         }},
        {"person name as number",
         [] {
             Person::from({{"name", 5}});
         }},
        {"e2e person not a map",
         [] {
             E2eState::from({{"person", "Ann"}});
         }},
        {"mms data as text",
         [] {
             // Stricter than a flag such as "sideloaded", where "yes" reads as false: this one
             // tells on, off and not said apart, so a wrong value has no default to fall back on.
             MmsStatus::from({{"dataOn", "yes"}});
         }},
        {"mms attempt without time",
         [] {
             // The outer record needs no keys at all, yet once "lastSend" is there it has to be a
             // whole attempt with its time.
             MmsStatus::from({{"lastSend", QVariantMap{{"ok", true}}}});
         }},
        {"computer since as text",
         [] {
             Computer::from({{"since", "today"}});
         }},
        {"update progress as text",
         [] {
             UpdateState::from({{"progress", "half"}});
         }},
        {"preview from a list", [] { VideoPreview::from(QVariant(QVariantList{})); }},
        {"preview picture as text",
         [] {
             // The picture has to come as bytes; text is refused rather than encoded.
             VideoPreview::from(QVariantMap{{"picture", "png"}});
         }},
        {"a time that is not finite",
         [] {
             // Infinity is a number by its type but has no whole milliseconds, and casting it to
             // an integer would be undefined.
             Message::from({{"id", 1}, {"kind", "sms"}, {"date", qInf()}});
         }},
    };
    for (const Row& row : rows) EXPECT_THROW(row.read(), TypeError) << row.what;
}

TEST(Records, ConversationTitles)
{
    const qint64 t = localMs(2024, 5, 1, 14, 3);
    struct Row {
        QVariantList people;
        QVariant name;
        QString title;
    };
    // One person is shown by the full label, several by the first word of each, so "Home Phone"
    // and "Work" give "Home, Work". Someone without a name, or with an empty one, is labelled by
    // the address, and "+1 555" is cut to "+1" by the same rule. A name of the conversation's own
    // comes before all of this.
    const Row rows[] = {
        {{}, {}, "Unknown"},
        {{personMap("+1", "Home Phone")}, {}, "Home Phone"},
        {{personMap("+1", "Home Phone"), personMap("+2", "Work")}, {}, "Home, Work"},
        {{personMap("+1 555", QVariant()), personMap("+2", "")}, {}, "+1, +2"},
        {{personMap("+1", "Home Phone")}, "Team", "Team"},
        {{personMap("+1", "Home Phone")}, "", ""},  // an empty name is answered as it is
    };
    for (const Row& row : rows) {
        QVariantMap extra{{"people", row.people}};
        // An invalid name is left out of the map, so the table can tell a missing name from the
        // empty one in its last row.
        if (row.name.isValid()) extra.insert("name", row.name);
        EXPECT_EQ(Conversation::from(conversationMap(1, t, extra)).title(), row.title) << row.title.toStdString();
    }
}

TEST(Records, HeardIsKeptOnlyWhenItHoldsMoreThanBlanks)
{
    const qint64 t = localMs(2024, 5, 1, 14, 3);
    // Blanks alone read as nothing heard, so code that shows the text has to test just whether it
    // is there.
    EXPECT_FALSE(Conversation::from(conversationMap(1, t, {{"heard", " \t "}})).heard());
    EXPECT_FALSE(Conversation::from(conversationMap(1, t, {{"heard", ""}})).heard());
    EXPECT_EQ(Conversation::from(conversationMap(1, t, {{"heard", "  hi "}})).heard(), "  hi ");
}

TEST(Records, CopyWithReplacesOnlyTheGivenFlags)
{
    const Conversation c = Conversation::from(
        conversationMap(1, localMs(2024, 5, 1, 14, 3), {{"unread", true}, {"muted", true}, {"snippet", "s"}}));
    // The arguments are archived, pinned and unread in this order. An empty optional keeps the old
    // value, while false sets the flag to false, as it does for unread here.
    const Conversation copy = c.copyWith(true, std::nullopt, false);
    EXPECT_TRUE(copy.archived());
    EXPECT_FALSE(copy.pinned());
    EXPECT_FALSE(copy.unread());
    EXPECT_TRUE(copy.muted());
    EXPECT_EQ(copy.snippet(), "s");
    EXPECT_TRUE(c.unread());  // the original stays as it was
}

TEST(Records, AttachmentEndings)
{
    struct Row {
        std::optional<QString> name;
        QString type;
        QString ending;
    };
    // The ending of the name is used when it is made of letters and digits and is neither too
    // short nor too long: "mov" passes, while "m", "backup" and "jp-g" do not. Otherwise the type
    // decides, so "clip.backup" with video/webm gives "webm". Audio/ogg gives "m4a", and with
    // neither a name nor a type the ending is "mp4".
    const Row rows[] = {
        {"clip.MOV", "", "mov"},         {"clip.backup", "video/webm", "webm"}, {std::nullopt, "audio/ogg", "m4a"},
        {std::nullopt, "", "mp4"},       {"voice.amr", "audio/amr", "amr"},     {"a.b.Mp3", "", "mp3"},
        {"no-dot", "video/3gpp", "3gp"}, {"x.", "audio/3gpp", "3gp"},           {"x.m", "video/quicktime", "mov"},
        {"x.jp-g", "audio/amr", "amr"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Attachment(1, row.type, row.name).ending(), row.ending) << row.name.value_or("-").toStdString();
}

TEST(Records, EncryptionStateDerivedValues)
{
    // Four answers worked out from the same map, side by side, so that a row shows how one key
    // affects each of them.
    struct Row {
        QVariantMap map;
        bool on, offerable, isFriend, plainWarning;
    };
    // Encryption can be offered when the other side has the app and has not declined. Being a
    // friend and the warning about plain messages both need the state "on" as well: the last row
    // has "friend" and two plain messages but is off, so both are false.
    const Row rows[] = {
        {{}, false, false, false, false},
        {{{"hasVelan", true}}, false, true, false, false},
        {{{"hasVelan", true}, {"declined", true}}, false, false, false, false},
        {{{"state", "on"}, {"friend", "yes"}}, true, false, true, false},
        {{{"state", "on"}, {"plain", 2}}, true, false, false, true},
        {{{"state", "off"}, {"plain", 2}, {"friend", "yes"}}, false, false, false, false},
    };
    for (const Row& row : rows) {
        const E2eState e = E2eState::from(row.map);
        EXPECT_EQ(e.on(), row.on);
        EXPECT_EQ(e.offerable(), row.offerable);
        EXPECT_EQ(e.isFriend(), row.isFriend);
        EXPECT_EQ(e.plainWarning(), row.plainWarning);
    }
}

TEST(Records, PictureMessageReport)
{
    // An empty status still gives every line of the report, with words for what is not known, so
    // two reports can be laid side by side.
    EXPECT_EQ(MmsStatus::from({}).report(),
              "Velan Zududaviv 0.7.25, picture messages\n"
              "Carrier: not said\n"
              "SIM for texts: yes\n"
              "Mobile data: not said\n"
              "Allowed by the carrier's settings: not said\n"
              "Largest message: not said\n"
              "Last sent: none yet\n"
              "Last fetched: none yet\n"
              "Waiting to be fetched: 0");

    const qint64 sent = localMs(2024, 5, 1, 14, 3);
    const qint64 fetched = localMs(2024, 12, 31, 9, 5);
    // 614399 bytes are one short of 600 × 1024, so the size is cut down to 599 KB and never claims
    // more than the carrier allows. The download has no "ok" and is therefore reported as failed.
    const MmsStatus full =
        MmsStatus::from({{"dataOn", false},
                         {"carrier", "Net One"},
                         {"sim", false},
                         {"allowed", true},
                         {"maxBytes", 614399},
                         {"lastSend", QVariantMap{{"at", sent}, {"ok", true}, {"detail", "sent 40 KB"}}},
                         {"lastDownload", QVariantMap{{"at", fetched}, {"detail", "timeout"}}},
                         {"waiting", 2}});
    // The detail stands between the outcome and the time. Months, days and hours are padded to two
    // digits, in local time.
    EXPECT_EQ(full.report(),
              "Velan Zududaviv 0.7.25, picture messages\n"
              "Carrier: Net One\n"
              "SIM for texts: none\n"
              "Mobile data: off\n"
              "Allowed by the carrier's settings: yes\n"
              "Largest message: 599 KB\n"
              "Last sent: worked: sent 40 KB (2024-05-01 14:03)\n"
              "Last fetched: failed: timeout (2024-12-31 09:05)\n"
              "Waiting to be fetched: 2");
}

TEST(Records, VideoPreviewFacts)
{
    struct Row {
        QVariantMap map;
        std::optional<QString> facts;
    };
    // Sizes count in thousands here, unlike the 1024 of the report above. The unit is chosen
    // before rounding, so 999999 bytes become "1000 KB" and not "1.0 MB". 1500 rounds up to 2 KB,
    // and a single byte still shows as 1 KB. 2550000 gives "2.5 MB" because the double nearest to
    // 2.55 lies just below it. A width without a height is left out, and with nothing left to say
    // there are no facts.
    const Row rows[] = {
        {{{"bytes", 1000000}}, "1.0 MB"},
        {{{"bytes", 999999}}, "1000 KB"},
        {{{"bytes", 1500}}, "2 KB"},
        {{{"bytes", 2550000}}, "2.5 MB"},
        {{{"videoWidth", 1920}, {"videoHeight", 1080}, {"bytes", 1}}, "1920 × 1080 · 1 KB"},
        {{{"videoWidth", 1920}, {"videoHeight", 0}}, std::nullopt},
        {{{"videoWidth", 640}, {"videoHeight", 480}}, "640 × 480"},
        {{}, std::nullopt},
    };
    for (const Row& row : rows) EXPECT_EQ(VideoPreview::from(row.map).facts(), row.facts);

    // A picture alone, or a length alone as in the next line, is enough for a preview not to be
    // empty.
    EXPECT_FALSE(VideoPreview::from(QVariantMap{{"picture", QByteArray("png")}}).empty());
    EXPECT_FALSE(VideoPreview::from(QVariantMap{{"millis", 20}}).empty());
    EXPECT_EQ(VideoPreview::from(QVariantMap{{"millis", 2500.9}}).length().count(), 2500);
}

TEST(Records, ComputerTimesOfZeroAreNothing)
{
    const qint64 t = localMs(2024, 5, 1, 14, 3);
    // Zero is a valid number but stands for a time that never was. Without this rule the computer
    // would seem to have been linked in 1970.
    const Computer c = Computer::from({{"since", 0}, {"seen", t}});
    EXPECT_FALSE(c.since());
    ASSERT_TRUE(c.seen());
    EXPECT_EQ(c.seen()->toMSecsSinceEpoch(), t);
}

TEST(Records, MergingConversationLists)
{
    const qint64 monday = localMs(2024, 5, 6, 12, 0);
    const qint64 tuesday = localMs(2024, 5, 7, 12, 0);
    const qint64 wednesday = localMs(2024, 5, 8, 12, 0);
    // The snippet tells which of two records with the same id came through the merge.
    auto conv = [](qint64 id, qint64 date, const char* snippet = "") {
        return Conversation::from(conversationMap(id, date, {{"snippet", snippet}}));
    };
    auto ids = [](const QList<Conversation>& list) {
        QList<qint64> out;
        for (const Conversation& c : list) out.append(c.id());
        return out;
    };
    // Conversation 1 is in both lists, and its date moves from Monday to Wednesday in the newer
    // one.
    const QList<Conversation> older{conv(1, monday, "old"), conv(2, tuesday)};
    const QList<Conversation> newer{conv(1, wednesday, "new")};

    const QList<Conversation> merged = mergeConversations(older, newer);
    // The result is ordered by date, newest first: 1 on Wednesday, then 2 on Tuesday. The record
    // from the newer list took the place of the held one.
    EXPECT_EQ(ids(merged), (QList<qint64>{1, 2}));
    EXPECT_EQ(merged[0].snippet(), "new");
    // The set limits the result to its ids, whichever list they come from, so 1 goes even though
    // it has just been read.
    EXPECT_EQ(ids(mergeConversations(older, newer, QSet<qint64>{2})), (QList<qint64>{2}));
    // No held list is the same as an empty one. The page is still put in order, so 2 on Tuesday
    // comes before 1 on Monday.
    EXPECT_EQ(ids(mergeConversations(std::nullopt, older)), (QList<qint64>{2, 1}));
    // Equal dates: the larger id first.
    EXPECT_EQ(ids(mergeConversations(std::nullopt, {conv(3, monday), conv(9, monday), conv(5, monday)})),
              (QList<qint64>{9, 5, 3}));
}

// A list read again keeps the texts it held where they say the same, whatever else changed, so
// that what was made from them (the search's folded texts, the shaped rows) stands.
TEST(Records, MergingAListReadAgainKeepsTheTextsThatSayTheSame)
{
    // Two people, one of them without a name, shared by the records that do not bring their own,
    // so a difference between two of them comes from the extra entries or the date.
    const QVariantMap people{{"people", QVariantList{personMap("+15550001", "Ada"), personMap("+15550002")}}};
    auto conv = [&](qint64 date, QVariantMap extra) {
        QVariantMap m = people;
        m.insert(extra);
        return Conversation::from(conversationMap(1, date, m));
    };
    // The record already in the list. Each case below merges a second reading of the same
    // conversation into it.
    const Conversation held = conv(100, {{"snippet", "See you"}, {"unread", true}});
    // The last field says whether the held texts must survive the merge: yes when just the flags
    // or the date differ, no as soon as a snippet, a draft, a name or a person does.
    const struct {
        const char* what;
        Conversation again;
        bool kept;
    } cases[] = {
        {"the same", conv(100, {{"snippet", "See you"}, {"unread", true}}), true},
        {"read since", conv(100, {{"snippet", "See you"}, {"unread", false}}), true},
        {"a later date", conv(200, {{"snippet", "See you"}, {"unread", true}}), true},
        {"another snippet", conv(200, {{"snippet", "On my way"}}), false},
        {"a draft", conv(100, {{"snippet", "See you"}, {"draft", "Bring"}}), false},
        {"a name of its own", conv(100, {{"snippet", "See you"}, {"name", "Trip"}}), false},
        {"a person renamed",
         Conversation::from(
             conversationMap(1, 100,
                             {{"snippet", "See you"},
                              {"people", QVariantList{personMap("+15550001", "Ada L."), personMap("+15550002")}}})),
         false},
        {"a person fewer",
         Conversation::from(conversationMap(
             1, 100, {{"snippet", "See you"}, {"people", QVariantList{personMap("+15550001", "Ada")}}})),
         false},
    };
    for (const auto& c : cases) {
        // One conversation on each side with the same id, so the merged list has to hold exactly
        // one.
        const QList<Conversation> merged = mergeConversations(QList<Conversation>{held}, {c.again});
        ASSERT_EQ(merged.size(), 1) << c.what;
        const Conversation& now = merged[0];
        // This asks whether the two records hold the very same texts, not whether the texts read
        // alike; equal copies would not do for what was built from the old ones.
        EXPECT_EQ(now.sharesTexts(held), c.kept) << c.what;
        // The version has to change together with the texts. If it stayed the same after a change,
        // whatever is kept under it would go on showing the old words.
        EXPECT_EQ(now.textVersion() == held.textVersion(), c.kept) << c.what;
        // The newer record's own facts always win.
        EXPECT_EQ(now.unread(), c.again.unread()) << c.what;
        EXPECT_EQ(now.ms(), c.again.ms()) << c.what;
        EXPECT_EQ(now.snippet(), c.again.snippet()) << c.what;
        EXPECT_EQ(now.draft(), c.again.draft()) << c.what;
        // The title is made from the name and the people, so a stale one would show that held
        // texts were kept by mistake.
        EXPECT_EQ(now.title(), c.again.title()) << c.what;
    }
    // Texts few conversations have are compared as the others are.
    const QVariantMap rare{{"snippet", "See you"}, {"name", "Trip"}, {"group", "g1"}, {"heard", "hi"}};
    // The name, the group and the heard text are set together here, so a comparison that passes
    // over one of them shows up below.
    const Conversation named = conv(100, rare);
    QVariantMap regrouped = rare;
    // Just the group changes, which no title or snippet would reveal.
    regrouped.insert("group", "g2");
    EXPECT_TRUE(mergeConversations(QList<Conversation>{named}, {conv(200, rare)})[0].sharesTexts(named));
    const Conversation moved = mergeConversations(QList<Conversation>{named}, {conv(200, regrouped)})[0];
    // One differing text is enough to take over all the texts of the newer record; the rest are
    // checked below to have come along with it.
    EXPECT_FALSE(moved.sharesTexts(named));
    EXPECT_EQ(moved.group(), "g2");
    EXPECT_EQ(moved.name(), "Trip");
    EXPECT_EQ(moved.heard(), "hi");
}

// A next page of conversations not held yet lands where the whole merge would put it.
TEST(Records, AppendingAPageOfNewConversationsOrdersAsMerging)
{
    // The snippet is left out because the order depends just on the id and the date.
    auto conv = [](qint64 id, qint64 date) { return Conversation::from(conversationMap(id, date)); };
    auto ids = [](const QList<Conversation>& list) {
        QList<qint64> out;
        for (const Conversation& c : list) out.append(c.id());
        return out;
    };
    // No id of a page is among the held ones, which is what appendConversations() needs. The third
    // case cannot simply be put at the end: 7 with date 95 belongs above 9 with date 90, giving 7,
    // 9, 8, 6. In the last case the equal dates put 5 and 3 above the held 2.
    const struct {
        const char* what;
        QList<Conversation> held, page;
    } cases[] = {
        {"in order", {conv(9, 90), conv(8, 80)}, {conv(7, 70), conv(6, 60)}},
        {"onto nothing", {}, {conv(7, 70), conv(6, 60)}},
        {"newer than the held ones", {conv(9, 90), conv(8, 80)}, {conv(7, 95), conv(6, 60)}},
        {"equal dates", {conv(2, 50)}, {conv(5, 50), conv(3, 50)}},
    };
    for (const auto& c : cases) {
        // A copy, since appendConversations() changes the list it is given and the held one is
        // still needed for the whole merge.
        QList<Conversation> appended = c.held;
        appendConversations(appended, c.page);
        EXPECT_EQ(ids(appended), ids(mergeConversations(c.held, c.page))) << c.what;
    }
}

// A page merged into a long list in place gives the list, the records and the texts the whole merge
// gives, and leaves the dates it keeps saying where each conversation stands.
TEST(Records, MergingAPageInPlaceGivesWhatTheWholeMergeGives)
{
    // The default snippet is the same for held and newly read records, so a page can repeat a
    // conversation word for word and the texts already held must then be kept.
    auto conv = [](qint64 id, qint64 date, const char* snippet = "held", bool unread = false) {
        return Conversation::from(conversationMap(id, date, {{"snippet", snippet}, {"unread", unread}}));
    };
    // Ten held conversations, 10 newest (date 100) to 1 (date 10), in the merge's order.
    QList<Conversation> ten;
    for (qint64 id = 10; id >= 1; --id) ten.append(conv(id, id * 10));
    // Each case is run both ways and just the agreement is checked, so no expected order is
    // written down. For example, 8 with its new date 15 has to land between 2 at 20 and 1 at 10.
    // The set for the last page also names 99, which neither side has and which therefore adds
    // nothing. The final case begins with a list that is not in the merge's order.
    const struct {
        const char* what;
        QList<Conversation> held;
        QList<Conversation> page;
        std::optional<QSet<qint64>> only;
    } cases[] = {
        {"a next page below the held ones", ten, {conv(-1, 5), conv(-2, 4)}, std::nullopt},
        {"a first page onto nothing", {}, {conv(3, 30), conv(9, 90), conv(5, 50)}, std::nullopt},
        {"the held ones read again, some read since",
         ten,
         {conv(10, 100), conv(9, 90, "held", true), conv(8, 80, "moved on")},
         std::nullopt},
        {"a held one moves to the top", ten, {conv(3, 200, "new")}, std::nullopt},
        {"a held one moves down", ten, {conv(8, 15)}, std::nullopt},
        {"new ones among the held ones", ten, {conv(20, 55), conv(21, 95), conv(22, 1)}, std::nullopt},
        {"equal dates: the larger id first", ten, {conv(4, 50), conv(6, 50), conv(30, 50)}, std::nullopt},
        {"several move both ways and new ones come",
         ten,
         {conv(2, 300), conv(9, 25), conv(40, 60), conv(5, 5), conv(41, 0)},
         std::nullopt},
        {"the same conversation twice in a page", ten, {conv(50, 70, "one"), conv(50, 35, "two")}, std::nullopt},
        {"a held one twice in a page", ten, {conv(7, 70, "held"), conv(7, 500, "later", true)}, std::nullopt},
        {"the last page keeps only what the phone still has",
         ten,
         {conv(2, 20), conv(-5, 1)},
         QSet<qint64>{10, 7, 2, -5, 99}},
        {"only, with an empty page", ten, {}, QSet<qint64>{3, 4}},
        {"a list out of the merge's order", {conv(1, 10), conv(2, 20), conv(3, 30)}, {conv(2, 25)}, std::nullopt},
    };
    for (const auto& c : cases) {
        // The whole merge is the measure. It is made from the untouched held list before the merge
        // in place begins.
        const QList<Conversation> whole = mergeConversations(c.held, c.page, c.only);
        QList<Conversation> list = c.held;
        // The dates must describe the list as it is before the merge, since they are how the held
        // place of a conversation is found.
        QHash<qint64, qint64> dates = conversationDates(list);
        mergeConversationPage(list, dates, c.page, c.only);
        // A different length would make the index in the loop below run past the end of one of the
        // lists.
        ASSERT_EQ(list.size(), whole.size()) << c.what;
        for (qsizetype i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list[i].id(), whole[i].id()) << c.what << " at " << i;
            EXPECT_EQ(list[i].ms(), whole[i].ms()) << c.what << " at " << i;
            // Flags come from the page even where the texts are kept, as for the conversation that
            // was read since.
            EXPECT_EQ(list[i].unread(), whole[i].unread()) << c.what << " at " << i;
            EXPECT_EQ(list[i].snippet(), whole[i].snippet()) << c.what << " at " << i;
            // The texts held where the page says the same, as the whole merge keeps them.
            EXPECT_TRUE(list[i].sharesTexts(whole[i])) << c.what << " at " << i;
        }
        // The dates are carried along and used for the next page, so conversations that moved,
        // came or were dropped have to be right in them too.
        EXPECT_EQ(dates, conversationDates(whole)) << c.what;
    }
}

// Dates that do not tell the list's conversations (left behind by a change made without them)
// still give the whole merge's list, and are made again.
TEST(Records, MergingAPageWithDatesOutOfStepTakesTheListWhole)
{
    auto conv = [](qint64 id, qint64 date) { return Conversation::from(conversationMap(id, date)); };
    QList<Conversation> list{conv(3, 30), conv(2, 20), conv(1, 10)};
    // Three ways to be out of step: no dates at all, one that differs by a single unit, and one
    // too many. The second has the right ids and the right count, so counting alone would not find
    // it.
    const struct {
        const char* what;
        QHash<qint64, qint64> dates;
    } cases[] = {
        {"none", {}},
        {"another date", {{3, 30}, {2, 21}, {1, 10}}},
        {"one too many", {{3, 30}, {2, 20}, {1, 10}, {7, 70}}},
    };
    for (const auto& c : cases) {
        // Each case begins from the same list and its own dates, since the merge changes both.
        QList<Conversation> merged = list;
        QHash<qint64, qint64> dates = c.dates;
        // Conversation 2 moves to date 40 and so to the top, and the new 4 with date 15 goes
        // between 3 at 30 and 1 at 10, which gives 2, 3, 4, 1.
        mergeConversationPage(merged, dates, {conv(2, 40), conv(4, 15)});
        QList<qint64> ids;
        for (const Conversation& m : merged) ids.append(m.id());
        EXPECT_EQ(ids, (QList<qint64>{2, 3, 4, 1})) << c.what;
        // Afterwards the dates match the list again, so the next page can be merged in place.
        EXPECT_EQ(dates, conversationDates(merged)) << c.what;
    }
}
