// Sending from the thread, sending again, and edits, against a phone whose
// answers the tests complete or fail.

#include "thread_fixture.h"

#include <QClipboard>
#include <QGuiApplication>

using namespace velan;
using namespace velan::test;

namespace {

using TM = ThreadMessages;

// Drives a ThreadScreenState through sends, retries and edits, and checks the calls that reach the
// fake phone, the composer and the toasts. A test opens a state, prepares the phone's next answer,
// clears the recorded calls and then runs the action, so that the counts cover the action and not
// the opening. To look at the state halfway, a test holds an answer, starts the task with spawn
// and, once the answer is given, lets drainEvents carry the result back. Choice sheets arrive as a
// signal and are kept in `asked`, from which the tests run a choice themselves.
class ThreadSendingTest : public ThreadFixture {
protected:
    // The choice sheet the state asked for last.
    struct Asked {
        std::optional<QString> title;
        // Kept whole, with their actions, so that a test can pick one by calling action() after
        // the signal has passed.
        QList<Choice> choices;
        QStringList labels() const
        {
            QStringList out;
            for (const Choice& c : choices) out.append(c.label);
            return out;
        }
    };

    // The signal is connected after open() has returned, so a sheet asked for during the opening
    // would not be recorded. The lambda writes into the fixture, which outlives the state a test
    // holds as a local; the connection ends with the state.
    std::unique_ptr<ThreadScreenState> openAsking(QList<Person> people = {ann()})
    {
        auto state = open(std::move(people));
        QObject::connect(state.get(), &ThreadScreenState::choicesWanted,
                         [this](const std::optional<QString>& title, const QList<Choice>& choices) {
                             // A later sheet replaces the earlier one. A test that loops has to
                             // reset `asked` before each case, or a sheet from the case before
                             // would still be there.
                             asked = Asked{title, choices};
                         });
        return state;
    }

    // The operations called, without the reads and draft saves around them.
    QStringList actions() const
    {
        QStringList seen = calls->methods();
        // Removes each occurrence and keeps the order of the rest: setDraft, send, deleteMessage,
        // messages becomes send, deleteMessage. Tests compare this with an exact list, so an
        // unexpected extra operation fails them too.
        for (const char* around : {"messages", "e2e", "conversation", "setDraft"}) seen.removeAll(around);
        return seen;
    }

    // Empty until a sheet is asked for, which is how the tests prove that a path asked nothing.
    std::optional<Asked> asked;
};

TEST_F(ThreadSendingTest, ASendEmptiesTheComposerAtOnceAndRefusesASecondMeanwhile)
{
    auto state = open({ann(), bob()});
    state->setText("  see you at six  ");
    state->addAttachments({"/tmp/a.png"});
    // Held so that the checks below see the state between the call and its answer. It must be
    // prepared before the send starts.
    calls->next("send").hold();
    // Clears the record but not the prepared answer: the next send is still held. Without it the
    // calls made while opening would be counted below.
    calls->forgetCalls();
    QSignalSpy sending(state.get(), &ThreadScreenState::sendingChanged);

    // spawn starts the task and returns while it waits. The send cannot finish before its held
    // answer is given further down.
    spawn(state->send());
    EXPECT_TRUE(state->sending());
    EXPECT_EQ(state->text(), "");
    EXPECT_TRUE(state->attachments().isEmpty());
    // The clock has not moved since the typing, so this save comes from the send itself and not
    // from the half-second draft timer.
    ASSERT_EQ(calls->count("setDraft"), 1);
    EXPECT_EQ(calls->last("setDraft")->arg("text").toString(), "");
    const auto send = calls->last("send");
    ASSERT_TRUE(send);
    // The first address goes out with its brackets and spaces, so a send does not reduce addresses
    // to digits, while the body next to it is trimmed.
    EXPECT_EQ(send->arg("addresses").toStringList(), (QStringList{"+1 (555) 010-1", "+15550102"}));
    EXPECT_EQ(send->arg("body").toString(), "see you at six");
    EXPECT_EQ(send->arg("attachments").toStringList(), QStringList{"/tmp/a.png"});

    // The composer can be used while a send is out. This change starts a new draft timer, which
    // accounts for the second setDraft at the end, although the send below is refused.
    state->setText("again");
    runTask(state->send());
    EXPECT_EQ(calls->count("send"), 1);

    send->answer(7);
    drainEvents();
    EXPECT_FALSE(state->sending());
    // One change to true at the start and one to false at the end. The refused second send must
    // not add a pair of its own.
    EXPECT_EQ(sending.count(), 2);
    EXPECT_TRUE(toasts.isEmpty());
    EXPECT_EQ(calls->count("messages"), 1);  // the page is read again
    clock.advance(1000);                      // the cleared draft's timer was stopped
    drainEvents();
    EXPECT_EQ(calls->count("setDraft"), 1 + 1);  // only the one for "again"
}

// A send needs at least one person, and either text that is more than spaces or a picture. With a
// picture the body may be empty: three spaces are trimmed to "" and still go out.
TEST_F(ThreadSendingTest, NothingToSendOrNobodyToSendToDoesNothing)
{
    struct Case {
        const char* name;
        QList<Person> people;
        QString text;
        QStringList pictures;
        int sends;
        // Compared when the case sends; the cases that send nothing leave it null.
        QString body;
    };
    const Case cases[] = {
        {"only spaces", {ann()}, "   ", {}, 0, {}},
        {"spaces and a picture", {ann()}, "   ", {"/tmp/a.png"}, 1, ""},
        {"nobody", {}, "hello", {}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A thread opened without people takes them from this call, so it has to answer with
        // nobody for the third case to stay without a recipient.
        calls->on("people").answer(QVariantList{});
        auto state = open(c.people);
        state->setText(c.text);
        state->addAttachments(c.pictures);
        calls->forgetCalls();
        runTask(state->send());
        EXPECT_EQ(calls->count("send"), c.sends);
        if (c.sends) {
            EXPECT_EQ(calls->last("send")->arg("body").toString(), c.body);
        } else {
            EXPECT_EQ(state->text(), c.text);  // the composer keeps its text
        }
    }
}

TEST_F(ThreadSendingTest, AFailedSendGivesBackTheTrimmedTextAndThePictures)
{
    auto state = open();
    state->setText("  running late ");
    state->addAttachments({"/tmp/a.png", "/tmp/b.png"});
    calls->next("send").hold();
    spawn(state->send());
    // Attaching is not blocked while a send is out. These four come after the two that are on
    // their way, so a failure has six pictures to fit in.
    state->addAttachments({"/tmp/c.png", "/tmp/d.png", "/tmp/e.png", "/tmp/f.png"});
    calls->last("send")->fail(LinkDown("Your phone isn't reachable"));
    drainEvents();
    EXPECT_EQ(state->text(), "running late");
    // The returned pictures go first and the list stops at five: a and b come back, then c, d and
    // e of the newer ones, and f falls off the end.
    EXPECT_EQ(state->attachments(), (QStringList{"/tmp/a.png", "/tmp/b.png", "/tmp/c.png", "/tmp/d.png", "/tmp/e.png"}));
    EXPECT_EQ(toasts, QStringList{"Couldn't send: Your phone isn't reachable"});
    // A failure has to end the sending state as well, or the next send would be refused like a
    // second one meanwhile.
    EXPECT_FALSE(state->sending());

    // What was typed while the send was out is kept after the text that came back.
    state->setText("first");
    calls->next("send").hold();
    spawn(state->send());
    state->setText("second");
    calls->last("send")->fail(PhoneError("no service"));
    drainEvents();
    // Returned text first, then a line break, then the newer text, so neither overwrites the
    // other.
    EXPECT_EQ(state->text(), "first\nsecond");
}

TEST_F(ThreadSendingTest, FriendGroupTextsGoThroughTheGroupOrNowhere)
{
    struct Case {
        const char* name;
        bool phone;
        bool gone;
        QString toast;
    };
    // Having left the group is reported even on the phone, ahead of the question of where the
    // group can be written in. The last case gets past both of those checks and stops at the
    // missing connection.
    const Case cases[] = {
        {"here", false, false, "Couldn't send: Write in this group from your phone for now."},
        {"left", true, true, "Couldn't send: You are no longer in this group."},
        {"phone, unreachable group", true, false, "Couldn't send: no connection. A group of friends needs the internet"},
    };
    // Each case gets a thread of its own, 41 to 43, so that a group made for one case is not found
    // by the next.
    qint64 thread = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        toasts.clear();
        phone = c.phone;
        makeGroup(++thread, c.gone);
        auto state = open({ann()}, QString(), thread);
        state->setText("hi all");
        calls->forgetCalls();
        runTask(state->send());
        // There is no falling back to the phone's own send, even though the thread has Ann as a
        // person: a text meant for the group must not go out to her as an ordinary message.
        EXPECT_EQ(calls->count("send"), 0);
        EXPECT_EQ(toasts, QStringList{c.toast});
        // The refused text is in the composer at the end, just as after a failed send.
        EXPECT_EQ(state->text(), "hi all");
    }
}

TEST_F(ThreadSendingTest, OnThePhoneATextToAFriendGoesOverTheFriendNetwork)
{
    phone = true;
    // The same address as the person opened below, and set before the refresh, so that the
    // friendship is in place when the thread sends.
    friendsPort->friendsWith = {"+15550101"};
    friends->setLoaded(true);
    runTask(friends->refresh());
    auto state = open({Person("+15550101", QStringLiteral("Ann"))});
    state->setText("over the internet");
    runTask(state->send());
    EXPECT_EQ(friendsPort->sent, QStringList{"over the internet"});
    // Exactly one of the two routes is used. A call here would mean that Ann gets the text twice.
    EXPECT_EQ(calls->count("send"), 0);

    // With a picture it is a picture message through the phone.
    state->setText("with a picture");
    state->addAttachments({"/tmp/a.png"});
    runTask(state->send());
    // The record was not cleared in between, so this 1 covers both sends: none for the plain text
    // and one for the picture message.
    EXPECT_EQ(calls->count("send"), 1);
}

// A text is sent again as a new message and its failed copy deleted afterwards. In the other order
// a second failure would leave the user with neither copy. A picture message is one resendMms
// call, with no deletion to follow.
TEST_F(ThreadSendingTest, RetryingSendsAgainFirstAndDeletesTheFailedCopyOnlyAfter)
{
    struct Case {
        const char* name;
        QVariantMap message;
        // With no value the message's own text is sent again; with one, this text takes its place.
        std::optional<QString> body;
        const char* fails;  // the operation that fails, or nullptr
        QStringList calls;
        QString toast;
    };
    const qint64 t = TM::at(0, 9, 0);
    const QVariantMap text = TM::mine(5, t, {{"state", "failed"}, {"body", "on my way"}});
    const QVariantMap picture = TM::mine(6, t, {{"state", "failed"}, {"kind", "mms"}, {"body", "look"}});
    // A text has two steps and so two places to fail. If the send fails, nothing is deleted and
    // the toast speaks of sending. If the deletion fails, the new copy is already out, the old one
    // stays beside it, and the toast speaks of deleting.
    const Case cases[] = {
        {"a text", text, std::nullopt, nullptr, {"send", "deleteMessage"}, {}},
        {"a text with a new body", text, "on my way!", nullptr, {"send", "deleteMessage"}, {}},
        {"a text that fails again", text, std::nullopt, "send", {"send"},
         "Couldn't send: Your phone isn't reachable"},
        {"a text whose old copy stays", text, std::nullopt, "deleteMessage", {"send", "deleteMessage"},
         "Couldn't delete: Your phone isn't reachable"},
        {"a picture message", picture, std::nullopt, nullptr, {"resendMms"}, {}},
        {"a picture message that fails", picture, "new words", "resendMms", {"resendMms"},
         "Couldn't send: Your phone isn't reachable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        toasts.clear();
        auto state = open();
        // What the user is typing meanwhile stays as it is, whatever the retry's end.
        state->setText("half a thought");
        // Applies to the next call of that name and no later one, so a hidden second attempt would
        // succeed and show up as an extra entry in actions().
        if (c.fails) calls->next(c.fails).fail(LinkDown("Your phone isn't reachable"));
        calls->forgetCalls();
        runTask(state->retry(TM::message(c.message), c.body));
        drainEvents();
        EXPECT_EQ(actions(), c.calls);
        EXPECT_EQ(toasts, c.toast.isEmpty() ? QStringList() : QStringList{c.toast});
        EXPECT_EQ(state->text(), "half a thought");
        // The page is read once more whatever the end, after a failure as well as after a success.
        EXPECT_EQ(calls->count("messages"), 1);
        // The exact list above has settled which operations ran; this and the two blocks below
        // check the arguments of those that did.
        if (auto sent = calls->last("send")) {
            EXPECT_EQ(sent->arg("body").toString(), c.body.value_or("on my way"));
        }
        if (auto del = calls->last("deleteMessage")) {
            EXPECT_EQ(del->arg("id").toLongLong(), 5);
            EXPECT_EQ(del->arg("kind").toString(), "sms");
        }
        if (auto resent = calls->last("resendMms")) {
            EXPECT_EQ(resent->arg("id").toLongLong(), 6);
            // Without a new body the argument is an invalid QVariant and not an empty string,
            // which keeps "leave the words as they are" apart from "make them empty".
            EXPECT_EQ(resent->arg("body"), c.body ? QVariant(*c.body) : QVariant());
        }
    }
}

TEST_F(ThreadSendingTest, ARetryInAClosedFriendGroupDeletesNothing)
{
    makeGroup(50, false);
    auto state = open({ann()}, QString(), 50);
    calls->forgetCalls();
    // The deletion hangs on a successful send, so the refusal of the closed group has to stop both
    // steps.
    runTask(state->retry(TM::message(TM::mine(5, TM::at(0, 9, 0), {{"state", "failed"}}))));
    EXPECT_EQ(calls->count("deleteMessage"), 0);
    EXPECT_EQ(calls->count("send"), 0);
    EXPECT_EQ(toasts, QStringList{"Couldn't send: Write in this group from your phone for now."});
    EXPECT_EQ(state->text(), "");  // there is no composer to give it back to
}

TEST_F(ThreadSendingTest, ADownloadRetryFailureSaysSo)
{
    auto state = open();
    calls->next("retryDownload").fail(PhoneError("Mobile data is off"));
    runTask(state->retryDownload(TM::message(TM::incoming(3, TM::at(0, 9, 0), {{"state", "pending_download"}}))));
    EXPECT_EQ(calls->last("retryDownload")->arg("id").toLongLong(), 3);
    // Downloads have a lead-in of their own, "Couldn't try again", where the send paths say
    // "Couldn't send".
    EXPECT_EQ(toasts, QStringList{"Couldn't try again: Mobile data is off"});
}

TEST_F(ThreadSendingTest, OnlyMyTextsThatAreNotUnderWayCanBeEdited)
{
    struct Case {
        QVariantMap message;
        bool editable;
    };
    const qint64 t = TM::at(0, 9, 0);
    // A failed or waiting message can be edited, while one that is moving (sending,
    // pending_download, downloading) cannot. The empty body is tried without naming a state, like
    // the editable first case, so the missing text alone decides it.
    const Case cases[] = {
        {TM::mine(1, t), true},
        {TM::mine(1, t, {{"state", "delivered"}}), true},
        {TM::mine(1, t, {{"state", "read"}}), true},
        {TM::mine(1, t, {{"state", "waiting"}}), true},
        {TM::mine(1, t, {{"state", "failed"}}), true},
        {TM::mine(1, t, {{"state", "sending"}}), false},
        {TM::mine(1, t, {{"state", "pending_download"}}), false},
        {TM::mine(1, t, {{"state", "downloading"}}), false},
        {TM::mine(1, t, {{"body", ""}}), false},
        {TM::incoming(1, t), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ThreadScreenState::canEdit(TM::message(c.message)), c.editable)
            << c.message.value("state").toString().toStdString() << " " << c.message.value("body").toString().toStdString();
    }
}

// Starting an edit puts the composer's text aside and saveEdit brings it back, here through the
// two endings that change nothing: the same words and no words.
TEST_F(ThreadSendingTest, AnEditHoldsTheComposerAndGivesItsEarlierTextBack)
{
    auto state = openAsking();
    state->setText("unfinished");
    QSignalSpy focus(state.get(), &ThreadScreenState::focusWanted);
    const Message first = TM::message(TM::mine(1, TM::at(0, 9, 0), {{"body", "first"}}));
    state->startEdit(first);
    EXPECT_EQ(state->text(), "first");
    EXPECT_EQ(focus.count(), 1);
    // A second edit takes over from the first without saving it. It must not put "first" aside as
    // the earlier text, or "unfinished" would be lost.
    state->startEdit(TM::message(TM::mine(2, TM::at(0, 9, 1), {{"body", "second"}})));
    EXPECT_EQ(state->editing()->id(), 2);

    // The same text with other spaces ends the edit without asking.
    state->setText("  second ");
    runTask(state->saveEdit());
    EXPECT_FALSE(state->editing());
    EXPECT_EQ(state->text(), "unfinished");  // the text before the first edit
    EXPECT_FALSE(asked);

    // An emptied text ends it too.
    state->startEdit(first);
    state->setText(" ");
    runTask(state->saveEdit());
    EXPECT_FALSE(state->editing());
    // The record was not cleared in this test, so this covers both endings: neither reached the
    // phone.
    EXPECT_EQ(calls->count("editMessage"), 0);
}

// Saving an edit of a failed message takes the path of a retry with a new body: a text is sent and
// its old copy deleted, a picture message is resent. No correction is offered.
TEST_F(ThreadSendingTest, EditingAFailedMessageSendsItAgainWithoutAsking)
{
    struct Case {
        const char* name;
        QVariantMap message;
        QStringList calls;
    };
    const qint64 t = TM::at(0, 9, 0);
    const Case cases[] = {
        {"a text", TM::mine(1, t, {{"state", "failed"}, {"body", "helo"}}), {"send", "deleteMessage"}},
        {"a picture message", TM::mine(2, t, {{"state", "failed"}, {"kind", "mms"}, {"body", "helo"}}),
         {"resendMms"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        asked.reset();
        auto state = openAsking();
        state->startEdit(TM::message(c.message));
        state->setText("hello");
        calls->forgetCalls();
        runTask(state->saveEdit());
        EXPECT_EQ(actions(), c.calls);
        EXPECT_FALSE(asked);
        // A text goes out as send and a picture message as resendMms, so the one that was made is
        // picked for the common check of the body.
        const auto sent = calls->last("send") ? calls->last("send") : calls->last("resendMms");
        EXPECT_EQ(sent->arg("body").toString(), "hello");
    }
}

TEST_F(ThreadSendingTest, AChangedTextAsksWhetherToSendACorrection)
{
    struct Case {
        const char* name;
        // The index into the sheet's choices: 0 sends a correction, 1 changes the message here
        // only.
        int choice;
        const char* fails;
        QStringList calls;
        QString toast;
    };
    const Case cases[] = {
        {"change here only", 1, nullptr, {"editMessage"}, {}},
        {"send a correction", 0, nullptr, {"editMessage", "send"}, {}},
        {"the edit fails", 0, "editMessage", {"editMessage"}, "Couldn't edit: The phone could not do that"},
        {"the correction fails", 0, "send", {"editMessage", "send"},
         "Changed here, but couldn't send the correction: The phone could not do that"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        asked.reset();
        toasts.clear();
        auto state = openAsking();
        state->setText("what I was typing");
        QSignalSpy blur(state.get(), &ThreadScreenState::blurWanted);
        state->startEdit(TM::message(TM::mine(4, TM::at(0, 9, 0), {{"body", "see you at 6"}})));
        state->setText("see you at 7 ");
        calls->forgetCalls();
        // saveEdit finishes with the sheet still open; it does not wait for a choice. The rest of
        // the work happens in the choice's action.
        runTask(state->saveEdit());
        ASSERT_TRUE(asked);
        EXPECT_EQ(blur.count(), 1);
        EXPECT_EQ(asked->title, "Texts can't be changed on the other person's phone. Send them the change?");
        EXPECT_EQ(asked->labels(), (QStringList{"Send correction", "Change on this phone only"}));
        EXPECT_TRUE(state->editing());  // dismissing the sheet would leave the edit going
        // The phone hears nothing until a choice is made, so dismissing the sheet costs nothing.
        EXPECT_TRUE(calls->methods().isEmpty());

        // An error without words of its own, for which the toasts below fall back to "The phone
        // could not do that".
        if (c.fails) calls->next(c.fails).fail(PhoneError(QString()));
        asked->choices[c.choice].action();
        drainEvents();
        EXPECT_FALSE(state->editing());
        // The earlier text comes back after a failed edit or correction too: a choice ends the
        // edit, however its calls turn out.
        EXPECT_EQ(state->text(), "what I was typing");
        // The edit goes first and the correction follows only if it succeeded, so a failed edit
        // sends nobody a correction for a text that still stands here.
        EXPECT_EQ(actions(), c.calls);
        // Trimmed: the composer held "see you at 7 " with a space at the end.
        EXPECT_EQ(calls->last("editMessage")->arg("body").toString(), "see you at 7");
        EXPECT_EQ(calls->last("editMessage")->arg("id").toLongLong(), 4);
        if (auto sent = calls->last("send")) {
            EXPECT_EQ(sent->arg("body").toString(), "Correction: see you at 7");
        }
        EXPECT_EQ(toasts, c.toast.isEmpty() ? QStringList() : QStringList{c.toast});
        EXPECT_EQ(calls->count("messages"), 1);
    }
}

TEST_F(ThreadSendingTest, TheOriginalTextCanBeCopied)
{
    auto state = openAsking();
    state->showOriginal(TM::message(TM::mine(4, TM::at(0, 9, 0), {{"edited", true}, {"original", "see you at 6"}})));
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->title, "First sent as:\nsee you at 6");
    EXPECT_EQ(asked->labels(), QStringList{"Copy original"});
    // Picking the choice does the copying; showing the sheet leaves the clipboard alone until
    // then.
    asked->choices[0].action();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "see you at 6");
    EXPECT_EQ(toasts, QStringList{"Copied"});

    // An edited message that carries no original still opens the sheet, with nothing after the
    // heading, and does not fail.
    state->showOriginal(TM::message(TM::mine(5, TM::at(0, 9, 0), {{"edited", true}})));
    EXPECT_EQ(asked->title, "First sent as:\n");
}

}  // namespace
