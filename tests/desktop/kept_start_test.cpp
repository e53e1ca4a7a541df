// A second start, in-process and offscreen: the list an earlier run kept shows
// in the window's first frame while the link to the phone opens beside it, and
// a phone that takes the connection and never answers holds nothing up.

#include "desktop/desktop_main.h"

#include "chat/list/conversations_screen.h"
#include "chat/list/list_view.h"
#include "desktop/desk_cache.h"
#include "desktop/link/link_labels.h"
#include "link/calls_fixture.h"
#include "paired_start.h"

#include <QAccessible>
#include <QDir>
#include <gtest/gtest.h>

using namespace velan;
using namespace velan::test;

namespace kept_start_test {

constexpr int kKept = 300;

class KeptStart : public DesktopEndToEnd {
protected:
    // Paired with the tests' phone, and the list of an earlier run sealed in the data folder.
    void keepEarlierRun(int count = kKept)
    {
        const QByteArray key = DeskCrypto::randomBytes(32);
        phone.pairWith(key);
        PairedPhone paired;
        paired.key = key;
        paired.id = DeskCrypto::id(key);
        paired.name = QStringLiteral("Ada’s phone");
        paired.mode = QStringLiteral("local");
        paired.since = QDateTime::fromMSecsSinceEpoch(1'600'000'000'000);
        ASSERT_TRUE(runTask(DeskStore(tmp.path()).save(paired)));
        QVariantList kept;
        for (qint64 id = count; id >= 1; --id) kept.append(conv(id, 1'000'000'000 + id));
        const QByteArray cacheKey = DeskCrypto::derive(key, link_labels::cacheLabel);
        DeskCache cache(QDir(tmp.path()).filePath(QStringLiteral("cache")),
                        [cacheKey]() -> std::optional<QByteArray> { return cacheKey; });
        await(cache.saveConversations(kept));
    }

    // The conversation list's node for assistive tools, once the list shows.
    QAccessibleInterface* listNode() const
    {
        auto* screen = root->findChild<ConversationsScreen*>(QStringLiteral("conversations"));
        return screen ? QAccessible::queryAccessibleInterface(screen->list()) : nullptr;
    }
};

TEST_F(KeptStart, TheKeptListIsInTheFirstFrameWhileThePhoneHasNotAnswered)
{
    keepEarlierRun();
    ASSERT_FALSE(HasFatalFailure());
    phone.ignoreHellos(true);

    Desktop* desktop = startWithTheTestsPhone(phone, root.get(), tmp.path());
    ASSERT_NE(desktop, nullptr);
    EXPECT_FALSE(desktop->link->online());
    auto* screen = root->findChild<ConversationsScreen*>(QStringLiteral("conversations"));
    ASSERT_NE(screen, nullptr);
    EXPECT_NE(screen->bodyShown(), QStringLiteral("loading")) << "nothing waits to be read at the first frame";

    frames(1);
    EXPECT_EQ(screen->bodyShown(), QStringLiteral("rows"));
    QAccessibleInterface* list = listNode();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->childCount(), kKept);
    EXPECT_TRUE(list->child(0)->text(QAccessible::Name).contains(QStringLiteral("about %1").arg(kKept)))
        << list->child(0)->text(QAccessible::Name).toStdString();

    // The link went to the phone meanwhile; the phone still says nothing, and the list stays.
    waitUntil([&] { return phone.isConnected(); }, 10000, "the link's connection");
    frames(2);
    EXPECT_FALSE(desktop->link->online());
    EXPECT_EQ(listNode()->childCount(), kKept);
}

TEST_F(KeptStart, AKeptListOfThousandsShowsItsNewestRowsInTheFirstFrameAndTheRestFollows)
{
    constexpr int kThousands = 3000;
    keepEarlierRun(kThousands);
    ASSERT_FALSE(HasFatalFailure());
    phone.ignoreHellos(true);

    Desktop* desktop = startWithTheTestsPhone(phone, root.get(), tmp.path());
    ASSERT_NE(desktop, nullptr);
    auto* screen = root->findChild<ConversationsScreen*>(QStringLiteral("conversations"));
    ASSERT_NE(screen, nullptr);
    EXPECT_NE(screen->bodyShown(), QStringLiteral("loading")) << "nothing waits to be read at the first frame";

    frames(1);
    EXPECT_EQ(screen->bodyShown(), QStringLiteral("rows"));
    QAccessibleInterface* list = listNode();
    ASSERT_NE(list, nullptr);
    // The first screenful at least, newest first: the rest of a long list may still be on its way.
    ASSERT_GE(list->childCount(), int(LinkCalls::firstPageSize));
    for (int row = 0; row < int(LinkCalls::firstPageSize); ++row)
        ASSERT_TRUE(list->child(row)->text(QAccessible::Name).contains(QStringLiteral("about %1").arg(kThousands - row)))
            << row << ": " << list->child(row)->text(QAccessible::Name).toStdString();

    // Every kept row, without a word from the phone, in order.
    waitUntil([&] {
        frames(1);
        return listNode()->childCount() == kThousands;
    }, 10000, "the rest of the kept list");
    EXPECT_FALSE(desktop->link->online());
    list = listNode();
    EXPECT_TRUE(list->child(kThousands - 1)->text(QAccessible::Name).contains(QStringLiteral("about 1")))
        << list->child(kThousands - 1)->text(QAccessible::Name).toStdString();
}

}  // namespace kept_start_test
