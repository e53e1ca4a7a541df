#pragma once
// A conversation list against a scripted phone: the fake calls object answers
// pages out of a list of conversations the test keeps, and the test clock
// drives the pause after changes and the progress bar's delay.

#include "chat/list/list_state.h"
#include "core/sms.h"
#include "fake_calls.h"
#include "fake_clock.h"
#include "run_task.h"

#include <QVariantMap>
#include <gtest/gtest.h>

namespace velan::test {

struct ListPhone {
    // A conversation map: newer ids are newer.
    static QVariantMap conversation(qint64 id, QVariantMap extra = {})
    {
        QVariantMap m{{"id", id},
                      {"date", qint64(1'700'000'000'000) + id * 60'000},
                      {"people", QVariantList{QVariantMap{{"address", QStringLiteral("+1444%1").arg(id, 7, 10, QChar('0'))},
                                                          {"name", QStringLiteral("Person %1").arg(id)}}}},
                      {"snippet", QStringLiteral("text %1").arg(id)}};
        m.insert(extra);
        return m;
    }
    static Conversation record(qint64 id, QVariantMap extra = {}) { return Conversation::from(conversation(id, extra)); }

    // Answers pages out of `count` conversations, newest first, with a next offset until the end.
    static void serve(FakeCalls& calls, int count)
    {
        calls.on("conversationsPage").answerWith([count](const FakeCalls::Call& call) {
            const qint64 offset = call.arg("offset").toLongLong();
            qint64 limit = call.arg("limit").toLongLong();
            if (limit <= 0) limit = count;
            QVariantList items;
            for (qint64 i = offset; i < qMin<qint64>(count, offset + limit); ++i) items.append(conversation(count - i));
            QVariantMap page{{"items", items}};
            if (offset + limit < count) page.insert("next", offset + limit);
            return QVariant(page);
        });
        calls.on("archivedCount").answer(qint64(0));
    }
};

class ListTest : public ::testing::Test {
protected:
    void open(ListOpening opening = {})
    {
        state = std::make_unique<ConversationListState>(opening);
        state->start();
    }
    void TearDown() override { state.reset(); }

    FakeClock clock;
    UsingFakeCalls calls;
    std::unique_ptr<ConversationListState> state;
};

}  // namespace velan::test
