// The conversation list as the shell places it: what the pane's threads ask of
// the phone, and the shell's link line under the search field.

#include "chat/list/conversations_screen.h"
#include "list_fixture.h"
#include "ui/shell/app_shell_fixture.h"

#include <QAccessible>

namespace velan::test {
namespace {

class ListInShellTest : public AppShellFixture {
protected:
    ListInShellTest()
    {
        ListPhone::serve(*calls, 8);
        ConversationsScreen::registerScreen();
    }
    // The pages of the main list asked so far (the shell reads the archive's itself).
    int listPages() const
    {
        int n = 0;
        for (const auto& call : calls->callsTo("conversationsPage")) n += call->arg("archived").toBool() ? 0 : 1;
        return n;
    }
    ConversationsScreen* list() const
    {
        return window->findChild<ConversationsScreen*>(QStringLiteral("conversations"));
    }
    void loaded()
    {
        waitUntil(
            [&] {
                frames(1);
                return list() && list()->state()->conversations() && !list()->state()->loading();
            },
            5000, "the list's first load");
    }
};

TEST_F(ListInShellTest, OpeningThreadsOneAfterAnotherAsksNoConversationPage)
{
    sized(900);
    loaded();
    const int pages = listPages();
    for (qint64 id = 8; id > 3; --id) {
        state().openThread(id, {Person(QStringLiteral("+1444%1").arg(id, 7, 10, QChar('0')))});
        settle(400);
        ASSERT_EQ(state().paneThread(), id);
    }
    state().close();
    settle(400);
    EXPECT_EQ(listPages(), pages);
}

TEST_F(ListInShellTest, MarkingTheArchiveReadReadsTheListAgain)
{
    calls->on("conversationsPage").answerWith([](const FakeCalls::Call& call) {
        if (call.arg("archived").toBool()) return QVariant(QVariantMap{{"items", QVariantList{archivedRow(20, true)}}});
        return QVariant(QVariantMap{{"items", QVariantList{ListPhone::conversation(1)}}});
    });
    sized(900);
    loaded();
    const int pages = listPages();
    const Future<void> marking = state().markArchiveRead();
    waitUntil([&] { return marking.isReady(); }, 5000, "the archive marked read");
    settle(400);
    EXPECT_GT(listPages(), pages);
}

}  // namespace
}  // namespace velan::test
