// The conversation list as the shell places it: what the pane's threads ask of
// the phone, and the shell's link line under the search field.

#include "chat/list/conversations_screen.h"
#include "components/input.h"
#include "list_fixture.h"
#include "ui/shell/app_shell_fixture.h"

#include <QAccessible>
#include <QLabel>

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

// What assistive tools read of a widget and everything in it that shows.
QStringList spokenIn(QWidget* widget)
{
    QStringList out;
    std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* node, int depth) {
        if (!node || depth > 64) return;
        if (!node->state().invisible && !node->text(QAccessible::Name).isEmpty()) out << node->text(QAccessible::Name);
        for (int i = 0; i < node->childCount(); ++i) walk(node->child(i), depth + 1);
    };
    walk(QAccessible::queryAccessibleInterface(widget), 0);
    return out;
}

// The link line shows under the field of the list on top: the archived list's too, then the main list's again.
TEST_F(ListInShellTest, TheArchivedListShowsTheLinkLineToo)
{
    auto* waiting = new QLabel(QStringLiteral("Waiting for your phone"));
    AppShell::Options options;
    options.status = waiting;
    build(options);
    sized(900);
    loaded();
    EXPECT_TRUE(spokenIn(list()).contains(waiting->text()));

    state().go(QStringLiteral("archive"));
    settle(400);
    ASSERT_TRUE(state().archiveRoute());
    auto* archived = qobject_cast<ConversationsScreen*>(state().archiveRoute()->page());
    ASSERT_TRUE(archived);
    EXPECT_TRUE(spokenIn(archived).contains(waiting->text()));
    const QRect field(archived->search()->mapTo(archived, QPoint()), archived->search()->size());
    EXPECT_GE(waiting->mapTo(archived, QPoint()).y(), field.bottom()) << "under the archived list's field";

    QPointer<ConversationsScreen> gone = archived;
    state().go(QStringLiteral("messages"));
    settle(400);
    EXPECT_FALSE(state().archiveRoute());
    waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return gone.isNull();
    });
    EXPECT_TRUE(list()->isAncestorOf(waiting));
    EXPECT_TRUE(spokenIn(list()).contains(waiting->text())) << "back under the main list's field";
    shell->setStatus(nullptr);
    delete waiting;
}

}  // namespace
}  // namespace velan::test
