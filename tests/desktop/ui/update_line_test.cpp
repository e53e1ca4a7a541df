// The updates page's line about the computer's updater, for every phase.

#include "desktop/ui/update_line.h"

#include <gtest/gtest.h>

#include <QUrl>

using namespace velan;

namespace {

// Rows fill this by position, so a changed member order must be matched in every row of the table.
struct UpdateLineCase {
    MacUpdatePhase phase;
    QString version;
    // A fraction, not a percentage: while downloading, 0.125 must read as 13%, so 12.5 rounds up,
    // and 1 switches to the "in place" wording instead of showing 100%.
    double progress;
    // With nullopt, a failed update says "no reason given", while a manual one just drops the
    // closing sentence.
    std::optional<QString> problem;
    // Tells the two idle rows apart: false gives "Not looked for yet", true "Up to date".
    bool checked;
    QString line;
};

TEST(UpdateLine, ForEveryPhase)
{
    using P = MacUpdatePhase;
    const UpdateLineCase cases[] = {
        {P::idle, "", 0, std::nullopt, false, "Not looked for yet"},
        {P::idle, "", 0, std::nullopt, true, "Up to date"},
        {P::checking, "", 0, std::nullopt, true, "Looking for a newer version…"},
        {P::downloading, "1.3", 0.125, std::nullopt, true, "Getting Velan Zududaviv 1.3 · 13%"},
        {P::downloading, "1.3", 0, std::nullopt, true, "Getting Velan Zududaviv 1.3 · 0%"},
        {P::downloading, "1.3", 1, std::nullopt, true, "Putting Velan Zududaviv 1.3 in place…"},
        {P::ready, "1.3", 1, std::nullopt, true, "Velan Zududaviv 1.3 is ready"},
        {P::restarting, "1.3", 1, std::nullopt, true, "Restarting as Velan Zududaviv 1.3…"},
        {P::manual, "1.3", 0, QStringLiteral("Move it to a folder you own."), true,
         "Velan Zududaviv 1.3 is out, and this copy can't update itself. Move it to a folder you own."},
        {P::manual, "1.3", 0, std::nullopt, true, "Velan Zududaviv 1.3 is out, and this copy can't update itself."},
        {P::failed, "", 0, QStringLiteral("The signature did not match"), true,
         "The update didn't come: The signature did not match. It is tried again later."},
        {P::failed, "", 0, std::nullopt, true, "The update didn't come: no reason given. It is tried again later."},
    };
    for (const UpdateLineCase& c : cases) {
        // All rows share one expectation, so the trace names the failing row by its expected line.
        SCOPED_TRACE(c.line.toStdString());
        EXPECT_EQ(updateLine(c.phase, c.version, c.progress, c.problem, c.checked), c.line);
    }
    // An updater that has not looked yet, read whole.
    MacUpdates updates(QUrl(QStringLiteral("https://127.0.0.1:9/feed.json")));
    // This overload takes the updater itself; freshly built, it must match the idle, unchecked
    // row.
    EXPECT_EQ(updateLine(updates), QStringLiteral("Not looked for yet"));
}

}  // namespace
