// The conversation list end to end, in-process and offscreen: the program starts
// paired with the tests' phone holding 5,000 conversations, shows the newest 40
// once the phone has answered one request, then every conversation as the older
// pages come, and opens the one that is clicked.

#include "desktop/desktop_main.h"

#include "chat/list/conversations_screen.h"
#include "chat/list/list_view.h"
#include "chat/view/message_view.h"
#include "chat/view/thread_screen.h"
#include "fake_clock.h"
#include "fake_host.h"
#include "link/calls_fixture.h"
#include "paired_start.h"
#include "run_task.h"

#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>

using namespace velan;
using namespace velan::test;

namespace list_end_to_end_test {

constexpr int kHeld = 5000;
constexpr qint64 kOlderPagesAfterMs = 500;

class ListEndToEnd : public DesktopEndToEnd {
protected:
    void SetUp() override
    {
        DesktopEndToEnd::SetUp();
        if (HasFatalFailure()) return;
        for (qint64 id = kHeld; id >= 1; --id) book.list.append(conv(id, 1'000'000'000 + id));
        book.threads[kHeld - 2] = {msg(31, 2'000'031), msg(30, 2'000'030)};
        phone.answerWith([this](const PhoneRequest& r) {
            PhoneAnswer answer = book.serve(r);
            if (answer.kind == PhoneAnswer::Kind::Error) return PhoneAnswer::result(QVariant());
            // Older pages wait on the test clock, so the first page is seen alone. The computer's
            // own read of the whole list (pages on multiples of 250) is answered sooner than the
            // list's pages, so it ends while the list is still paging.
            const qint64 offset = r.args.value("offset").toLongLong();
            if (r.name == QLatin1String("conversationsPage") && offset > 0)
                return answer.after(offset % 250 == 0 ? kOlderPagesAfterMs / 5 : kOlderPagesAfterMs);
            return answer;
        });
    }

    // The list, once the phone's first page of 40 shows.
    ConversationsScreen* firstPageShown()
    {
        ConversationsScreen* list = nullptr;
        waitUntil(
            [&] {
                frames(1);
                list = root->findChild<ConversationsScreen*>(QStringLiteral("conversations"));
                return list && list->shownRows().size() >= 40;
            },
            10000, "the first page");
        return list;
    }

    int firstPagesAnswered() const
    {
        int n = 0;
        for (const PhoneRequest& r : phone.requests())
            n += r.name == QLatin1String("conversationsPage") && r.args.value("limit").toLongLong() == 40 ? 1 : 0;
        return n;
    }

    // The threads whose messages the phone was asked for, in order.
    QList<qint64> threadsRead() const
    {
        QList<qint64> out;
        for (const PhoneRequest& r : phone.requests())
            if (r.name == QLatin1String("messages")) out.append(r.args.value("thread").toLongLong());
        return out;
    }

    PhoneBook book;
};

TEST_F(ListEndToEnd, ShowsTheNewest40AfterOneTripThenAll5000AndOpensOne)
{
    Desktop* desktop = startPairedWith(phone, root.get(), tmp.path());
    ASSERT_NE(desktop, nullptr);

    // The newest 40, once the phone has answered one request of 40. (A read tried before the
    // session was up failed; the change the session announces reads again after its pause.)
    ConversationsScreen* list = firstPageShown();
    EXPECT_EQ(list->bodyShown(), QStringLiteral("rows"));
    EXPECT_EQ(list->shownRows().size(), 40);
    EXPECT_EQ(firstPagesAnswered(), 1);
    EXPECT_EQ(list->shownRows().first().id(), kHeld);
    EXPECT_EQ(list->shownRows().last().id(), kHeld - 39);
    EXPECT_TRUE(list->list()
                    ->shownTexts(list->list()->indexOf(QStringLiteral("older")))
                    .contains(QStringLiteral("Loading older conversations…")));

    // Then every one, as the older pages come in; none shown leaves on the way, and the list's
    // paging ends with all of them, though the computer's own read ended first.
    int most = 0;
    int dropped = 0;
    std::optional<int> atEnd;
    const auto seen = [&] {
        const int now = int(list->state()->conversations().value_or(QList<Conversation>()).size());
        if (now < most) dropped = std::max(dropped, most - now);
        most = std::max(most, now);
        if (!atEnd && !list->state()->more()) atEnd = now;
    };
    // Pages show as they come; the last one with the load's end.
    QObject::connect(list->state(), &ConversationListState::listChanged, list, seen);
    QObject::connect(list->state(), &ConversationListState::changed, list, seen);
    waitUntil(
        [&] {
            clock.advance(kOlderPagesAfterMs / 5);
            drainEvents();
            return list->shownRows().size() == kHeld && !list->state()->more() && !list->state()->loading();
        },
        60000, "every conversation");
    EXPECT_EQ(list->shownRows().last().id(), 1);
    EXPECT_EQ(list->list()->indexOf(QStringLiteral("older")), -1);
    EXPECT_EQ(dropped, 0);
    EXPECT_EQ(atEnd, kHeld);
    EXPECT_FALSE(list->state()->error().has_value());

    // A click on the third row opens its thread with the phone's messages.
    ConversationListView* view = list->list();
    const QString third = QStringLiteral("swipe-%1").arg(kHeld - 2);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->itemRect(view->indexOf(third)).center().toPoint());
    ThreadScreen* thread = nullptr;
    waitUntil(
        [&] {
            frames(1);
            thread = root->findChild<ThreadScreen*>();
            return thread && thread->state()->messages()
                   && !thread->list()->rowRect(QStringLiteral("sms:31")).isEmpty();
        },
        10000, "the thread opened");
    EXPECT_EQ(thread->state()->thread(), kHeld - 2);
}

// With nothing kept on this computer, the newest threads are read ahead from the first page, while
// the older pages are still coming, rather than after the last of them.
TEST_F(ListEndToEnd, WithNothingKeptTheNewestThreadsAreReadAheadWhileOlderPagesCome)
{
    Desktop* desktop = startPairedWith(phone, root.get(), tmp.path());
    ASSERT_NE(desktop, nullptr);
    ConversationsScreen* list = firstPageShown();
    // The older pages wait on the test clock, which does not move here.
    waitUntil([&] { return threadsRead().size() >= LinkCalls::fetchAheadCount; }, 10000, "the newest threads read");
    EXPECT_TRUE(list->state()->more());
    QList<qint64> newest;
    for (qint64 id = kHeld; id > kHeld - LinkCalls::fetchAheadCount; --id) newest.append(id);
    EXPECT_EQ(threadsRead(), newest);
}

// The list's paging and the computer's own read of the list share their pages: the phone is
// asked each page of the list once.
TEST_F(ListEndToEnd, ThePhoneIsAskedEachPageOnce)
{
    Desktop* desktop = startPairedWith(phone, root.get(), tmp.path());
    ASSERT_NE(desktop, nullptr);
    ConversationsScreen* list = nullptr;
    waitUntil(
        [&] {
            clock.advance(kOlderPagesAfterMs / 5);
            drainEvents();
            list = root->findChild<ConversationsScreen*>(QStringLiteral("conversations"));
            return list && list->shownRows().size() == kHeld && !list->state()->more() && !list->state()->loading();
        },
        60000, "every conversation");
    frames(60);

    QMap<QString, int> asked;
    for (const PhoneRequest& r : phone.requests()) {
        if (r.name != QLatin1String("conversationsPage")) continue;
        const QString page = QStringLiteral("offset %1%2")
                                 .arg(r.args.value("offset").toLongLong())
                                 .arg(r.args.value("archived").toBool() ? QStringLiteral(", archived") : QString());
        ++asked[page];
        if (r.args.value("offset").toLongLong() == 0) {
            EXPECT_EQ(r.args.value("limit").toLongLong(), 40);
        }
    }
    ASSERT_FALSE(asked.isEmpty());
    for (auto it = asked.cbegin(); it != asked.cend(); ++it) EXPECT_EQ(it.value(), 1) << it.key().toStdString();
    EXPECT_EQ(asked.size(), 1 + (kHeld - 40 + 249) / 250) << "the first screenful, then pages of 250";
}

}  // namespace list_end_to_end_test
