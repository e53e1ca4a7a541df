// Tables of handlers by name: each name reaches its own handler, others answer
// "not implemented", and a name given twice never silently replaces another.

#include "run_task.h"
#include "velan/method_channel.h"
#include "velan/method_table.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace velan;
using velan::test::runTask;

namespace {

struct TableOwner {
    int asked = 0;
};

TEST(MethodTable, EachNameReachesItsOwnHandlerAndOtherNamesAreNotImplemented)
{
    using Result = std::shared_ptr<MethodResult>;
    // The handlers get their owner at dispatch, so the table itself holds none and can be const;
    // ++c.asked counts in whichever owner was passed.
    const MethodTable<TableOwner> table{
        {"first", [](TableOwner& c, const MethodCall&, Result r) { r->success(QStringLiteral("one:%1").arg(++c.asked)); }},
        {"second", [](TableOwner&, const MethodCall& call, Result r) { r->success(call.argumentMap().value("n")); }},
    };
    TableOwner counter;
    Messenger m;
    MethodChannel host("t/table", m.hostSide());
    // The lambda holds table and counter by reference, so both are declared before the channel and
    // outlive it.
    host.setMethodCallHandler([&](const MethodCall& call, Result r) { table.dispatch(counter, call, std::move(r)); });
    MethodChannel app("t/table", m.appSide());

    EXPECT_EQ(runTask(app.invoke("first")), "one:1");
    EXPECT_EQ(runTask(app.invoke("second", QVariantMap{{"n", qint64(7)}})), qint64(7));
    // Names match whole and by case: a changed capital, a missing last letter and an empty name
    // all miss.
    for (const char* name : {"First", "firs", "third", ""}) {
        EXPECT_THROW(runTask(app.invoke(name)), NotImplemented) << name;
    }
    // Only the one call of "first" reached a handler that counts.
    EXPECT_EQ(counter.asked, 1);
}

TEST(NameTable, ANameGivenTwiceIsRefusedAndTheFirstHandlerStays)
{
    NameTable<int> table;
    table.add({"a", "b"}, 1);
    // "b" is taken, so this add throws and "b" still gives 1, not 2.
    EXPECT_THROW(table.add({"c", "b"}, 2), std::logic_error);
    ASSERT_NE(table.find("a"), nullptr);
    EXPECT_EQ(*table.find("b"), 1);
    EXPECT_EQ(table.find("B"), nullptr);
    EXPECT_THROW(MethodTable<TableOwner>({{"x", {}}, {"x", {}}}), std::logic_error);
}

}  // namespace
