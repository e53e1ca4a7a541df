// Sending through the remote calls: the offline outbox and its flush, texts,
// pictures, stickers and voice messages uploaded in chunks, the refusals, and
// message parts fetched in chunks and kept for playback.

#include "link/calls_fixture.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace velan;
using namespace velan::test;

namespace {

// Expected when the phone is away and no known conversation has exactly the given people. The
// tests compare the text whole, so a change of wording has to be made here too.
const QString kAway = QStringLiteral("Your phone isn't reachable, and this would start a new conversation. Try again when it is back.");
// The limit in bytes is 12 × 1,048,576 = 12,582,912; the upload test below sends exactly that much
// and then one byte more.
const QString kTooLarge = QStringLiteral("That is too large to send (12 MB at most)");

// Takes only a QString variant, so a byte array or a number fails even if it would convert. The
// length counts characters: 24 of them stand for 12 bytes. Capital A to F do not pass.
bool isHex(const QVariant& v, int length)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]+$"));
    return v.typeId() == QMetaType::QString && v.toString().size() == length && hex.match(v.toString()).hasMatch();
}

// Byte i is (31 × i + 7) mod 256, so the content starts 7, 38, 69 and repeats every 256 bytes. Any
// test can build the same bytes again from the size alone and compare them with what the phone
// received.
QByteArray pattern(qint64 size)
{
    QByteArray out(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i) out[i] = char((i * 31 + 7) & 0xff);
    return out;
}

// Sets up two known conversations and a phone that accepts every kind of sending, so a test states
// only what differs: who is written to, what is refused, or when the phone is away.
class Sending : public CallsFixture {
protected:
    void SetUp() override
    {
        CallsFixture::SetUp();
        // The thread numbers expected throughout come from here: 4 has one person, 5 has two. The
        // numbers are written with spaces and brackets on purpose of matching: text() writes the
        // same person as 555-123-4567, and both must lead to thread 4.
        book.list = {conv(4, 100, {QStringLiteral("+1 (555) 123-4567")}),
                     conv(5, 90, {QStringLiteral("+15550002222"), QStringLiteral("+15550003333")})};
        // The handler calls serve() anew for each request, so a test can set or clear `refuse`
        // later without installing anything again.
        phone.answerWith([this](const PhoneRequest& r) { return serve(r); });
    }

    // Picks the answer by the request's name, and the order matters: a refusal is tried first,
    // then the sending calls, then chunks, and what is left goes to the book. A sending is
    // answered with thread 4 whatever its addresses are.
    PhoneAnswer serve(const PhoneRequest& r)
    {
        static const QStringList sends{"send", "sendPictures", "sendSticker", "sendVoice"};
        // Only plain texts can be refused this way; pictures, stickers and voice messages go past
        // this line.
        if (refuse && r.name == QLatin1String("send") && refuse(r)) return PhoneAnswer::error(QStringLiteral("refused"));
        if (sends.contains(r.name)) return PhoneAnswer::result(QVariantMap{{"thread", 4}});
        if (r.name == QLatin1String("put")) return PhoneAnswer::result(true);
        return book.serve(r);
    }

    // Arguments for a text to one person. The default address has no country code, unlike the one
    // in the book, so a test that gets thread 4 while the phone is away also shows that the two
    // forms match.
    QVariantMap text(const QString& body, const QString& address = QStringLiteral("555-123-4567"))
    {
        return {{"addresses", QVariantList{address}}, {"body", body}};
    }

    // Writes the pattern to a file in the temporary folder and returns its full path. The file is
    // closed when `f` goes out of scope, so the content is complete before the path is used.
    QString file(const QString& name, qint64 size)
    {
        QFile f(pictures.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(pattern(size));
        return f.fileName();
    }

    // Keeps the order of the requests, which lets a test check the order of sending as well as the
    // texts.
    QStringList bodies(const QList<PhoneRequest>& requests) const
    {
        QStringList out;
        for (const PhoneRequest& r : requests) out << r.args.value("body").toString();
        return out;
    }

    // Reads the thread through the same call the tests use for ordinary messages and keeps the
    // entries of kind "waiting". A text the phone refused is also of that kind and differs only in
    // its "state".
    QList<QVariantMap> waitingShown(qint64 thread)
    {
        QList<QVariantMap> out;
        for (const QVariant& m : call(QStringLiteral("messages"), {{"thread", thread}}).toList())
            if (m.toMap().value("kind") == QLatin1String("waiting")) out << m.toMap();
        return out;
    }

    // Empty unless a test sets it, and serve() checks for that before calling it. Returning true
    // refuses the text.
    std::function<bool(const PhoneRequest&)> refuse;
    // The folder and the files in it are removed together with the fixture.
    QTemporaryDir pictures;
};

TEST_F(Sending, ATextWaitsWhileThePhoneIsAwayAndIsSentOnceWhenItComesBack)
{
    start();
    // The conversations are read while the phone is still there. Once it is away, the address of a
    // text can be matched only against what was read before.
    call(QStringLiteral("conversations"));
    goAway();
    changes.clear();
    EXPECT_EQ(call(QStringLiteral("send"), text(QStringLiteral("first"))), QVariant(4));
    // The spaces around the number and its country code must not matter: its last ten digits are
    // 5551234567, as in the first text.
    EXPECT_EQ(call(QStringLiteral("send"), text(QStringLiteral("second"), QStringLiteral(" +15551234567 "))), QVariant(4));
    EXPECT_EQ(calls->waiting(), 2);
    // Each text put in the outbox announces its thread once, so two are expected. The
    // announcements may come after the calls have returned, hence the wait.
    waitUntil([&] { return changes.count(4) == 2; });

    const QList<QVariantMap> shown = waitingShown(4);
    ASSERT_EQ(shown.size(), 2);
    // The newest comes first. Waiting texts have negative ids that count down, -1 for the first
    // and -2 for the second, so they cannot be taken for the positive ids used for the phone's
    // messages here.
    EXPECT_EQ(shown[0], (QVariantMap{{"id", -2}, {"kind", "waiting"}, {"address", ""}, {"body", "second"},
                                     {"date", clock.nowMs()}, {"outgoing", true}, {"state", "waiting"},
                                     {"parts", QVariantList()}}));
    EXPECT_EQ(shown[1].value("id"), QVariant(-1));
    // Nothing has reached the phone yet; the thread number returned above was found on the
    // computer.
    EXPECT_EQ(asked(QStringLiteral("send")), 0);

    // The new session empties the outbox in the order of writing, the reverse of the order in
    // which the texts are shown.
    comeBack();
    EXPECT_EQ(bodies(phone.sentTexts()), (QStringList{"first", "second"}));
    for (const PhoneRequest& r : phone.sentTexts()) {
        // Each text carries a key of its own. The key lets a repeated request be told from a new
        // text, as the next test shows.
        EXPECT_TRUE(isHex(r.args.value("key"), 24));
        EXPECT_EQ(r.args.value("addresses").toList().size(), 1);
    }
    EXPECT_NE(phone.sentTexts()[0].args.value("key"), phone.sentTexts()[1].args.value("key"));
    EXPECT_EQ(calls->waiting(), 0);
    EXPECT_TRUE(waitingShown(4).isEmpty());

    // A later session sends nothing again.
    goAway();
    comeBack();
    // The count covers the whole test, so 2 means that the second return of the phone added no
    // request.
    EXPECT_EQ(asked(QStringLiteral("send")), 2);
}

TEST_F(Sending, ATextThatTimesOutWaitsAndItsResendIsNotSentTwice)
{
    // The phone sends it, but its answer comes too late.
    phone.answer(QStringLiteral("send"), PhoneAnswer::result(QVariantMap{{"thread", 4}}).after(25000));
    start();
    call(QStringLiteral("conversations"));
    const Future<QVariant> sent = begin(QStringLiteral("send"), text(QStringLiteral("slow")));
    // The clock must not move before the phone has the request. Otherwise the time could run out
    // on a text that was never on its way, which is a different case.
    waitUntil([&] { return asked(QStringLiteral("send")) == 1; });
    // The answer is set for 25,000 ms of the fake clock, so it is still outstanding when the time
    // limit is reached here.
    clock.advance(LinkSession::requestTimeoutMs);
    // To the caller, running out of time is no failure: the text moves to the outbox and the
    // conversation is returned as usual.
    EXPECT_EQ(await(sent), QVariant(4));
    EXPECT_EQ(calls->waiting(), 1);

    // Replaces the delayed answer, so that the resend after the reconnect is answered at once and
    // can leave the outbox.
    phone.answer(QStringLiteral("send"), PhoneAnswer::result(QVariantMap{{"thread", 4}}));
    goAway();
    comeBack();
    const QList<PhoneRequest> sends = requestsOf(QStringLiteral("send"));
    // Two requests arrive with one key, but the phone counts a single text. A new key for the
    // resend would make the person receive the text twice.
    ASSERT_EQ(sends.size(), 2);
    EXPECT_EQ(sends[0].args.value("key"), sends[1].args.value("key"));
    EXPECT_EQ(phone.sentTexts().size(), 1);
    EXPECT_EQ(calls->waiting(), 0);
}

TEST_F(Sending, ANewConversationWhileThePhoneIsAwayFailsWithItsText)
{
    start();
    call(QStringLiteral("conversations"));
    goAway();
    EXPECT_EQ(failure(QStringLiteral("send"), text(QStringLiteral("hi"), QStringLiteral("+15559999999"))), kAway);
    // Only exactly the people of a conversation find it.
    EXPECT_EQ(failure(QStringLiteral("send"), text(QStringLiteral("hi"), QStringLiteral("+15550002222"))), kAway);
    // The people of thread 5, in the other order and in other forms. Reduced to 5550003333 and
    // 5550002222 they are the same two, so the text can wait there.
    EXPECT_EQ(call(QStringLiteral("send"), {{"addresses", QVariantList{"(555) 000-3333", "+1 555 000 2222"}},
                                             {"body", "all of us"}}),
              QVariant(5));
    // Only the group's text is waiting; the two that failed left nothing behind in the outbox.
    EXPECT_EQ(calls->waiting(), 1);
}

TEST_F(Sending, AWaitingTextThePhoneRefusesIsMarkedFailedAndTheRestIsSent)
{
    start();
    call(QStringLiteral("conversations"));
    goAway();
    call(QStringLiteral("send"), text(QStringLiteral("first")));
    call(QStringLiteral("send"), text(QStringLiteral("second")));
    // Set while the phone is away, so it is in place before the outbox is sent on the return.
    refuse = [](const PhoneRequest& r) { return r.args.value("body") == QLatin1String("first"); };
    changes.clear();
    comeBack();
    // A refusal does not stop the flush: the second text goes out although the one before it
    // failed.
    EXPECT_EQ(bodies(phone.sentTexts()), (QStringList{"second"}));
    EXPECT_EQ(calls->waiting(), 0);
    EXPECT_GE(changes.count(4), 2);  // both were announced
    // The sent text is gone from the waiting entries, while the refused one stays visible as
    // "failed" so its words are not lost. It no longer counts in waiting(), which is 0 above.
    const QList<QVariantMap> shown = waitingShown(4);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].value("body"), QVariant("first"));
    EXPECT_EQ(shown[0].value("state"), QVariant("failed"));

    // From here the phone would accept the text. That the count stays at 2 therefore shows that no
    // attempt was made, not that one was refused again.
    refuse = nullptr;
    goAway();
    comeBack();
    EXPECT_EQ(asked(QStringLiteral("send")), 2);  // a failed text is never sent again
}

TEST_F(Sending, UnpairingEmptiesTheOutbox)
{
    start();
    call(QStringLiteral("conversations"));
    goAway();
    call(QStringLiteral("send"), text(QStringLiteral("never")));
    ASSERT_EQ(calls->waiting(), 1);
    // Unpairing is started first and awaited last, with the fake clock moved in between, so that a
    // step in it that waits for time can end.
    const Future<void> unpairing = share(link->unpair());
    clock.advance(1000);
    await(unpairing);
    EXPECT_EQ(calls->waiting(), 0);
    EXPECT_TRUE(waitingShown(4).isEmpty());
}

TEST_F(Sending, ASentTextHasItsThreadReadAgainAtOnce)
{
    // The thread starts with the ids 3, 2, 1, newest first.
    book.threads[4] = messagesDown(3, 3);
    start();
    call(QStringLiteral("messages"), {{"thread", 4}});
    ASSERT_EQ(asked(QStringLiteral("messages")), 1);
    // The new message is on the phone before the text is sent, but the computer has not been told
    // of it. Only a fresh read can return it; the earlier result would still begin with 3.
    book.threads[4].prepend(msg(4, 1'000'004));
    changes.clear();
    EXPECT_EQ(call(QStringLiteral("send"), text(QStringLiteral("hi"))), QVariant(4));
    // The announcement is awaited before reading, as a window would do: it is the sign that the
    // thread has to be read again.
    waitUntil([&] { return changes.contains(4); });
    EXPECT_EQ(idsOf(call(QStringLiteral("messages"), {{"thread", 4}})), (QList<qint64>{4, 3, 2, 1}));
    // One read before the sending and one after it. The announcement and the call share the second
    // read instead of asking twice.
    EXPECT_EQ(asked(QStringLiteral("messages")), 2);
}

TEST_F(Sending, APictureTravelsIn393216ByteChunksAndArrivesWhole)
{
    // The ending is in capitals to show that the type is still found, while the name is passed on
    // as it is written.
    const QString path = file(QStringLiteral("photo.JPG"), 1'048'576);
    start();
    changes.clear();
    EXPECT_EQ(call(QStringLiteral("send"), {{"addresses", QVariantList{"+15551234567"}},
                                             {"body", "look"},
                                             {"attachments", QVariantList{path}}}),
              QVariant(4));
    const QList<PhoneRequest> puts = requestsOf(QStringLiteral("put"));
    // 1,048,576 bytes make two full chunks of 393,216 and a rest of 262,144. A full chunk is
    // divisible by 3, so it becomes exactly 524,288 Base64 characters without padding.
    ASSERT_EQ(puts.size(), 3);
    const QVariant upload = puts[0].args.value("upload");
    EXPECT_TRUE(isHex(upload, 16));
    const qint64 offsets[] = {0, 393'216, 786'432};
    const qint64 sizes[] = {393'216, 393'216, 262'144};
    for (int i = 0; i < 3; ++i) {
        // All chunks carry the same upload id, and each states its offset and the full size, so
        // the phone can put them together and tell when the file is complete.
        EXPECT_EQ(puts[i].args.value("upload"), upload);
        EXPECT_EQ(puts[i].args.value("offset"), QVariant(offsets[i]));
        EXPECT_EQ(puts[i].args.value("total"), QVariant(1'048'576));
        EXPECT_EQ(QByteArray::fromBase64(puts[i].args.value("data").toString().toLatin1()).size(), sizes[i]);
    }
    EXPECT_EQ(phone.uploaded(upload.toString()), pattern(1'048'576));

    // value(0) gives an empty request if none was made, so the checks below fail with a message
    // instead of reading past the end of the list.
    const PhoneRequest sent = requestsOf(QStringLiteral("sendPictures")).value(0);
    EXPECT_TRUE(isHex(sent.args.value("key"), 24));
    EXPECT_EQ(sent.args.value("body"), QVariant("look"));
    EXPECT_EQ(sent.args.value("addresses"), QVariant(QVariantList{"+15551234567"}));
    // The file is named by the upload id only; its bytes are not sent a second time with the
    // message.
    EXPECT_EQ(sent.args.value("files"),
              QVariant(QVariantList{QVariantMap{{"upload", upload}, {"name", "photo.JPG"}, {"type", "image/jpeg"}}}));
    waitUntil([&] { return changes.contains(4); });
    // A message with pictures takes its text along in "body"; no separate text is sent for it.
    EXPECT_EQ(asked(QStringLiteral("send")), 0);
}

TEST_F(Sending, UploadsAreCutAtTheChunkSizeAndRefusedAbove12MB)
{
    start();
    const struct {
        qint64 size;
        QList<qint64> offsets;  // empty: refused
        const char* refusal;
    } cases[] = {
        {393'216, {0}, nullptr},
        {393'217, {0, 393'216}, nullptr},
        {12'582'912, {}, nullptr},  // 32 chunks, checked below
        {12'582'913, {}, "That is too large to send (12 MB at most)"},
        {0, {}, "There is nothing in that to send"},
    };
    for (const auto& c : cases) {
        // The phone keeps all requests of the test. Remembering the count here lets each case look
        // only at its own.
        const auto from = phone.requests().size();
        const QVariantMap args{{"addresses", QVariantList{"+15551234567"}},
                               {"picture", pattern(c.size)},
                               {"name", "party/cake"}};
        // Whether a case is a refusal is decided by this text, not by the empty list: the case of
        // 12,582,912 bytes has no offsets listed and is still sent. The size is checked before the
        // first chunk, so a refused case leaves no request at all.
        if (c.refusal) {
            EXPECT_EQ(failure(QStringLiteral("sendSticker"), args), QString::fromLatin1(c.refusal)) << c.size;
            EXPECT_TRUE(sentSince(from).isEmpty()) << c.size;
            continue;
        }
        EXPECT_EQ(call(QStringLiteral("sendSticker"), args), QVariant(4)) << c.size;
        QList<qint64> offsets;
        QString upload;
        for (const PhoneRequest& r : sentSince(from))
            if (r.name == QLatin1String("put")) {
                offsets << r.args.value("offset").toLongLong();
                upload = r.args.value("upload").toString();
            }
        // 32 × 393,216 is exactly 12,582,912, so the largest allowed size has no shorter last
        // chunk and no empty one after it.
        if (c.size == 12'582'912) {
            EXPECT_EQ(offsets.size(), 32);
        } else {
            EXPECT_EQ(offsets, c.offsets) << c.size;
        }
        EXPECT_EQ(phone.uploaded(upload), pattern(c.size)) << c.size;
        // The sticker itself must be the last request, after its chunks, because it refers to an
        // upload that has to be complete.
        const PhoneRequest sticker = sentSince(from).last();
        EXPECT_EQ(sticker.name, QStringLiteral("sendSticker"));
        // A map's keys come sorted, so this compares the exact set of fields and not the order in
        // which they were written.
        EXPECT_EQ(sticker.args.keys(), (QStringList{"addresses", "key", "name", "upload"}));
        EXPECT_EQ(sticker.args.value("name"), QVariant("party/cake"));
        EXPECT_EQ(sticker.args.value("upload"), QVariant(upload));
    }
    // The last chunk of 393,217 bytes is one byte.
}

TEST_F(Sending, EveryRefusalSaysWhyAndSendsNothing)
{
    const QString notes = file(QStringLiteral("notes.txt"), 10);
    const QString empty = file(QStringLiteral("empty.gif"), 0);
    const QString good = file(QStringLiteral("good.png"), 100);
    QFile big(pictures.filePath(QStringLiteral("big.webp")));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // Resizing gives the file a size one byte over the limit without writing 12 MB of content.
    ASSERT_TRUE(big.resize(LinkCalls::mostPictureBytes + 1));
    big.close();
    // The folder has a picture's ending, so it passes the check of the name and must be caught
    // when it is read.
    QDir(pictures.path()).mkdir(QStringLiteral("folder.png"));
    start();

    const struct {
        QString path;
        QString refusal;
    } cases[] = {
        {notes, QStringLiteral("notes.txt isn't a picture. Only pictures can be sent from here for now.")},
        {pictures.filePath(QStringLiteral("missing.png")), QStringLiteral("missing.png couldn't be read.")},
        {pictures.filePath(QStringLiteral("folder.png")), QStringLiteral("folder.png couldn't be read.")},
        {big.fileName(), kTooLarge},
        {empty, QStringLiteral("There is nothing in that to send")},
    };
    for (const auto& c : cases) {
        // Every case must be refused before anything leaves the computer, so the requests are
        // counted from here.
        const auto from = phone.requests().size();
        EXPECT_EQ(failure(QStringLiteral("send"), {{"addresses", QVariantList{"+1"}}, {"attachments", QVariantList{c.path}}}),
                  c.refusal);
        EXPECT_TRUE(sentSince(from).isEmpty()) << c.path.toStdString();
    }

    // Pictures uploaded before a refused one stay unsent.
    EXPECT_EQ(failure(QStringLiteral("send"), {{"addresses", QVariantList{"+1"}}, {"attachments", QVariantList{good, notes}}}),
              cases[0].refusal);
    // The pictures are handled one after the other: good.png, at 100 bytes, goes up as a single
    // chunk before notes.txt is refused. The message that would name the upload is then never
    // sent, so nobody receives half of it.
    EXPECT_EQ(asked(QStringLiteral("put")), 1);
    EXPECT_EQ(asked(QStringLiteral("sendPictures")), 0);

    // A recording that gives nothing.
    for (const QVariant& recording : {QVariant(), QVariant(QByteArray())}) {
        // No value and an empty recording are treated alike, both as too short.
        host.answer(QStringLiteral("voiceStop"), recording);
        EXPECT_EQ(failure(QStringLiteral("voiceSend"), {{"addresses", QVariantList{"+1"}}}),
                  QStringLiteral("That was too short to send"));
    }
    // Still the one chunk of good.png from above: the two empty recordings added none.
    EXPECT_EQ(asked(QStringLiteral("put")), 1);
    EXPECT_EQ(calls->waiting(), 0);
}

TEST_F(Sending, AVoiceMessageIsTheRecordingUploadedAsVoiceM4a)
{
    // 500,000 bytes are more than one chunk holds, so the recording travels as 393,216 and 106,784
    // bytes and must be joined again.
    const QByteArray recording = pattern(500'000);
    host.answer(QStringLiteral("voiceStop"), recording);
    start();
    EXPECT_EQ(call(QStringLiteral("voiceSend"), {{"addresses", QVariantList{"+15551234567"}}}),
              QVariant(QVariantMap{{"thread", 4}, {"millis", 0}}));
    // Sending the voice message is what stops the recording; the caller does not stop it first.
    EXPECT_EQ(host.count(QStringLiteral("voiceStop")), 1);
    const PhoneRequest voice = requestsOf(QStringLiteral("sendVoice")).value(0);
    EXPECT_EQ(voice.args.value("name"), QVariant("voice.m4a"));
    EXPECT_TRUE(isHex(voice.args.value("key"), 24));
    EXPECT_EQ(phone.uploaded(voice.args.value("upload").toString()), recording);
    // Through the facade, as the composer sends it.
    EXPECT_EQ(runTask(Sms::instance().sendVoice({QStringLiteral("+15551234567")})), 4);
}

TEST_F(Sending, NothingIsLostWhenTheLinkDropsMidUpload)
{
    const QString path = file(QStringLiteral("photo.png"), 1'048'576);
    // The phone goes away while the second chunk is on its way, without answering it.
    bool dropping = true;
    // `dropping` is shared by reference between this handler and the test, so the fault happens
    // once and the later attempt runs through serve().
    phone.answerWith([&](const PhoneRequest& r) {
        // An offset above 0 picks the second chunk, at 393,216; the first has been answered by
        // then, so the upload is truly half done.
        if (dropping && r.name == QLatin1String("put") && r.args.value("offset").toLongLong() > 0) {
            dropping = false;
            // The drop is queued and runs after this handler has returned. Closing the connection
            // right here would take it away while the phone is still handling a request on it.
            QMetaObject::invokeMethod(
                &phone,
                [&] {
                    // The port is noted before listening stops, so that the phone can be found at
                    // the same place when it comes back.
                    port = phone.port();
                    phone.stopListening();
                    phone.dropAll();
                },
                Qt::QueuedConnection);
            return PhoneAnswer::silence();
        }
        return serve(r);
    });
    start();
    const QVariantMap args{{"addresses", QVariantList{"+15551234567"}}, {"attachments", QVariantList{path}}};
    EXPECT_EQ(failure(QStringLiteral("send"), args), kUnreachable);
    EXPECT_EQ(asked(QStringLiteral("sendPictures")), 0);
    EXPECT_EQ(calls->waiting(), 0);  // pictures never wait

    comeBack();
    // The same call is simply made again. The message then names an upload that holds the whole
    // file, whatever was left over from the broken attempt.
    EXPECT_EQ(call(QStringLiteral("send"), args), QVariant(4));
    const QList<PhoneRequest> sent = requestsOf(QStringLiteral("sendPictures"));
    ASSERT_EQ(sent.size(), 1);
    const QString upload = sent[0].args.value("files").toList().value(0).toMap().value("upload").toString();
    EXPECT_EQ(phone.uploaded(upload), pattern(1'048'576));
}

// Only what follows the last dot counts, in any case of letters: "a.png.zip" is no picture, and
// "png" without a dot has no ending. A name that is nothing but an ending, ".png", does count.
TEST(SendingRules, PictureTypesComeFromTheEnding)
{
    const struct {
        const char* name;
        const char* type;
    } cases[] = {
        {"IMG_1.HEIF", "image/heic"}, {"a.heic", "image/heic"}, {"b.JPG", "image/jpeg"}, {"c.jpeg", "image/jpeg"},
        {"d.png", "image/png"},       {"e.Gif", "image/gif"},   {"f.webp", "image/webp"}, {"g.bmp", "image/bmp"},
        {".png", "image/png"},        {"notes.txt", nullptr},   {"png", nullptr},         {"a.png.zip", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        // A name that is no picture gives no value at all rather than an empty type, so the caller
        // has to check before using it.
        const auto type = LinkCalls::pictureType(QString::fromLatin1(c.name));
        EXPECT_EQ(type.has_value(), c.type != nullptr) << c.name;
        if (type) {
            EXPECT_EQ(*type, QString::fromLatin1(c.type)) << c.name;
        }
    }
}

// Digits are taken out of the number and cut from the left: +44 20 7946 0958 has twelve, of which
// 2079460958 remain. Shorter numbers stay whole. An address with letters is not reduced to digits
// but trimmed and put in lower case.
TEST(SendingRules, AddressesCompareByTheirLastTenDigits)
{
    const struct {
        const char* address;
        const char* key;
    } cases[] = {
        {"+1 (555) 123-4567", "5551234567"},
        {"555-123-4567", "5551234567"},
        {"+44 20 7946 0958", "2079460958"},
        {"123-4567", "1234567"},
        {"  Short.Code 12 ", "short.code 12"},
        {"246810", "246810"},
        {"Ada@Example.org", "ada@example.org"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LinkCalls::digits(QString::fromUtf8(c.address)), QString::fromUtf8(c.key)) << c.address;
}

// Adds message parts to the phone, with the chunk size chosen per part and a way to spoil single
// answers.
class Parts : public Sending {
protected:
    // Part `id` holds `bytes` and is handed out `chunk` bytes at a time.
    void servePart(qint64 id, QByteArray bytes, qint64 chunk, std::function<QVariantMap(qint64, QVariantMap)> edit = {})
    {
        // Stored under its id, so a test can offer several parts by calling this repeatedly. The
        // handler installed below looks the id up for each request, so installing it again does no
        // harm.
        parts[id] = {std::move(bytes), chunk, std::move(edit)};
        phone.answerWith([this](const PhoneRequest& r) {
            if (r.name != QLatin1String("part")) return serve(r);
            const qint64 id = r.args.value("id").toLongLong();
            const qint64 offset = r.args.value("offset").toLongLong();
            // An id that was never stored gets an empty entry here, which answers with a total of
            // 0 and no data.
            const Part& p = parts[id];
            QVariantMap answer{{"total", qint64(p.bytes.size())},
                               {"data", QString::fromLatin1(p.bytes.mid(offset, p.chunk).toBase64())}};
            // The edit receives the offset and the correct answer and returns what is sent in its
            // place. A test can thus spoil one field, or only the later chunks.
            if (p.edit) answer = p.edit(offset, answer);
            // The key "not a map" is a marker between test and fixture: if an edit adds it, the
            // phone answers with a plain string instead.
            return answer.contains("not a map") ? PhoneAnswer::result(QStringLiteral("odd")) : PhoneAnswer::result(answer);
        });
    }

    struct Part {
        QByteArray bytes;
        qint64 chunk = 0;
        std::function<QVariantMap(qint64, QVariantMap)> edit;
    };
    QHash<qint64, Part> parts;
};

TEST_F(Parts, APartIsFetchedInChunksAndPutTogether)
{
    servePart(9, pattern(1'000'000), 300'000);
    start();
    EXPECT_EQ(call(QStringLiteral("part"), {{"id", 9}}), QVariant(pattern(1'000'000)));
    QList<qint64> offsets;
    for (const PhoneRequest& r : requestsOf(QStringLiteral("part"))) {
        offsets << r.args.value("offset").toLongLong();
        EXPECT_EQ(r.args.value("id"), QVariant(9));
    }
    // Each offset is the sum of the bytes received so far, so the phone decides the chunk size.
    // The last request, at 900,000, brings the remaining 100,000 bytes, and no further one is made
    // because the total is reached.
    EXPECT_EQ(offsets, (QList<qint64>{0, 300'000, 600'000, 900'000}));
}

TEST_F(Parts, APartThatEndsEarlyOrCannotBeReadIsNone)
{
    // Makes an edit that overwrites one field in every answer and leaves the others correct, so
    // each case below has a single fault.
    const auto with = [](const char* key, QVariant value) {
        return [key, value](qint64, QVariantMap m) {
            m.insert(QString::fromLatin1(key), value);
            return m;
        };
    };
    servePart(1, QByteArray(), 10);  // "total" 0 and no data: an empty part
    servePart(2, pattern(10), 5, [](qint64 offset, QVariantMap m) {
        if (offset > 0) m.insert("data", "");  // the phone stops at 5 of 10
        return m;
    });
    // One byte above the limit. The part is given up because of the size it claims, although only
    // 10 bytes are there.
    servePart(3, pattern(10), 10, with("total", LinkCalls::mostPartBytes + 1));
    servePart(4, pattern(10), 10, with("not a map", true));
    servePart(5, pattern(10), 10, with("data", "*?*"));
    servePart(6, pattern(10), 10, with("total", 4));  // more data than it says there is
    servePart(7, pattern(10), 10, with("total", "ten"));
    start();

    const QVariant empty = call(QStringLiteral("part"), {{"id", 1}});
    // An empty part is still a value of bytes. It must differ from the invalid variant, which
    // means that the part could not be had.
    EXPECT_TRUE(plain::isBytes(empty) && empty.toByteArray().isEmpty());
    for (qint64 id = 2; id <= 7; ++id) EXPECT_EQ(call(QStringLiteral("part"), {{"id", id}}), QVariant()) << id;
    // This fixed answer takes the place of the parts served above.
    phone.answer(QStringLiteral("part"), PhoneAnswer::error(QStringLiteral("no such part")));
    EXPECT_EQ(call(QStringLiteral("part"), {{"id", 8}}), QVariant());

    // Playback treats an empty part as one it cannot have.
    phone.answer(QStringLiteral("part"), PhoneAnswer::result(QVariantMap{{"total", 0}, {"data", ""}}));
    EXPECT_EQ(call(QStringLiteral("voiceLength"), {{"part", 1}}), QVariant(qint64(0)));
    // With no bytes to measure, the length is 0 and the host is not asked.
    EXPECT_EQ(host.count(QStringLiteral("voiceLength")), 0);
    EXPECT_EQ(failure(QStringLiteral("voicePlay"), {{"part", 1}}),
              QStringLiteral("Your phone isn't reachable, and the voice message is on it. Try again when it is back."));
}

TEST_F(Parts, AFifthPartPlayedEvictsTheOneUsedLongestAgo)
{
    // Part id holds 100 + id bytes, so the sizes 101 to 105 tell which part was handed on.
    for (qint64 id = 1; id <= 5; ++id) servePart(id, pattern(100 + id), 1000);
    host.answer(QStringLiteral("voiceLength"), qint64(1234));
    start();
    const auto length = [&](qint64 id) { return call(QStringLiteral("voiceLength"), {{"part", id}}); };
    const auto fetches = [&](qint64 id) {
        int n = 0;
        // The comparison adds 1 for a request with this id and 0 otherwise. These parts fit in one
        // chunk, so one request is one fetch.
        for (const PhoneRequest& r : requestsOf(QStringLiteral("part"))) n += r.args.value("id").toLongLong() == id;
        return n;
    };
    for (qint64 id = 1; id <= 4; ++id) EXPECT_EQ(length(id), QVariant(qint64(1234)));
    // Part 1 was fetched first. Without this use it would be the oldest, and part 5 would push it
    // out; with it the order of age is 2, 3, 4, 1.
    length(1);  // used again: now the newest
    length(5);  // evicts 2
    EXPECT_EQ(fetches(1), 1);
    // Fetched anew, which in turn pushes out 3. Kept are then 4, 1, 5 and 2, so asking for 1 again
    // needs no request.
    length(2);
    EXPECT_EQ(fetches(2), 2);
    length(1);
    EXPECT_EQ(fetches(1), 1);
    // What the host was given last is the kept copy of part 1, with its 101 bytes unchanged.
    EXPECT_EQ(host.last(QStringLiteral("voiceLength"))->argumentMap().value("bytes").toByteArray(), pattern(101));
}

}  // namespace
