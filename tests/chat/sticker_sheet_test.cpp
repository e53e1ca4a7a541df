// The sticker sheet: which pack opens, its tabs, its grid and what it answers.

#include "thread_screen_fixture.h"

#include "shell/ui/common/choice_sheet.h"
#include "test_names.h"

namespace velan::test {
namespace {

// Ids and names count from zero, so a count of 3 gives p0 to p2, "Pack 0" to "Pack 2", each with
// two stickers. A count of 0 gives an empty list.
QList<StickerPack> stickerSheetPacks(int count)
{
    QList<StickerPack> packs;
    for (int i = 0; i < count; ++i) {
        const QString id = QStringLiteral("p%1").arg(i);
        packs.append({id,
                      QStringLiteral("Pack %1").arg(i),
                      {QStringLiteral("assets/stickers/%1/a.webp").arg(id),
                       QStringLiteral("assets/stickers/%1/b.webp").arg(id)}});
    }
    return packs;
}

class StickerSheetTest : public ThreadScreenFixture {
protected:
    // The window is the parent and owns each sheet, so the tests keep plain pointers and delete
    // nothing. A second call in one test puts another sheet beside the first. The geometry is set
    // by hand to fill the window, and the events are drained so that packs which are already ready
    // have arrived before the caller looks.
    StickerSheet* sheetOf(Future<QList<StickerPack>> packs, bool encrypted = false)
    {
        auto* sheet = new StickerSheet(std::move(packs), encrypted, &prefs, window.get());
        sheet->setGeometry(0, 0, window->width(), window->height());
        if (!window->isVisible()) window->show();
        drainEvents();
        return sheet;
    }
};

TEST_F(StickerSheetTest, OpensTheStoredPackOrElseTheFirst)
{
    prefs.set(QStringLiteral("sticker_pack"), QStringLiteral("p1"));
    EXPECT_EQ(sheetOf(ready(stickerSheetPacks(3)))->openPack(), "p1");
    // "gone" is none of p0 to p2, so the stored choice can't be met and the first pack has to open
    // instead. The labels below count stickers from 1.
    prefs.set(QStringLiteral("sticker_pack"), QStringLiteral("gone"));
    StickerSheet* sheet = sheetOf(ready(stickerSheetPacks(3)));
    EXPECT_EQ(sheet->openPack(), "p0");
    EXPECT_EQ(sheet->cellLabels(), (QStringList{"Pack 0 sticker 1", "Pack 0 sticker 2"}));
}

TEST_F(StickerSheetTest, ATabOpensItsPackAndIsRemembered)
{
    StickerSheet* sheet = sheetOf(ready(stickerSheetPacks(3)));
    EXPECT_EQ(sheet->tabLabels(), (QStringList{"Pack 0 stickers", "Pack 1 stickers", "Pack 2 stickers"}));
    // The cast is unchecked: the id must belong to a tab that exists and is a pressable.
    static_cast<verrin::VerrinPressable*>(sheet->tab(QStringLiteral("p2")))->activate();
    drainEvents();
    EXPECT_EQ(sheet->openPack(), "p2");
    EXPECT_EQ(sheet->cellLabels().first(), "Pack 2 sticker 1");
    // The fallback passed here is empty, so "p2" can only come from the stored choice.
    EXPECT_EQ(prefs.choice(QStringLiteral("sticker_pack"), QString()), "p2");
}

TEST_F(StickerSheetTest, IsBlankWhileLoadingAndSaysSoWithoutPacks)
{
    // The completer holds the answer back, which lets the first two checks see the sheet before it
    // knows whether there are packs. Only an answer that is empty brings up the sentence.
    Completer<QList<StickerPack>> later;
    StickerSheet* sheet = sheetOf(later.future());
    EXPECT_EQ(sheet->openPack(), std::nullopt);
    EXPECT_EQ(sheet->bodyText(), "");
    later.complete({});
    drainEvents();
    EXPECT_EQ(sheet->bodyText(), "No stickers in this copy of the app.");
    EXPECT_TRUE(sheet->tabLabels().isEmpty());
}

struct StripCase {
    const char* name;
    int packs;
    bool scrolls;
};

class StickerStripTest : public StickerSheetTest, public ::testing::WithParamInterface<StripCase> {};

TEST_P(StickerStripTest, FourPacksShareTheWidthAndMoreScroll)
{
    // Stores the last pack, p3 of four or p4 of five, so that the strip opens at its far end.
    prefs.set(QStringLiteral("sticker_pack"), QStringLiteral("p%1").arg(GetParam().packs - 1));
    StickerSheet* sheet = sheetOf(ready(stickerSheetPacks(GetParam().packs)));
    drainEvents();
    EXPECT_EQ(sheet->tabsScroll(), GetParam().scrolls);
    if (!GetParam().scrolls) {
        // One pixel of difference is allowed, since a width that doesn't divide by four leaves a
        // remainder.
        EXPECT_NEAR(sheet->tab("p0")->width(), sheet->tab(QStringLiteral("p%1").arg(GetParam().packs - 1))->width(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, StickerStripTest,
                         ::testing::Values(StripCase{"Four", 4, false}, StripCase{"Five", 5, true}),
                         NamedBy<&StripCase::name>());

TEST_F(StickerSheetTest, SaysStickersAreNotEncryptedOnlyInAnEncryptedThread)
{
    EXPECT_TRUE(sheetOf(ready(stickerSheetPacks(1)), true)->showsNote());
    EXPECT_FALSE(sheetOf(ready(stickerSheetPacks(1)), false)->showsNote());
}

TEST_F(StickerSheetTest, AnswersTheChosenStickerOrNothingWhenDismissed)
{
    window->show();
    drainEvents();
    // The outer optional tells whether the task has finished, the inner one what it answered. A
    // dismissed sheet is thus a set outer value holding an empty inner one, which differs from no
    // answer yet.
    std::optional<std::optional<QString>> answer;
    // The pointers go in as parameters because a coroutine keeps its parameters in its frame,
    // while captures would die with the temporary lambda. What they point to must outlive the
    // task.
    spawn([](QWidget* context, AppState* prefs, std::optional<std::optional<QString>>* out) -> QCoro::Task<> {
        auto task = pickSticker(context, false, prefs);
        *out = co_await std::move(task);
    }(root, &prefs, &answer));
    settle();
    auto* sheet = shown<StickerSheet>();
    ASSERT_NE(sheet, nullptr);
    ASSERT_NE(sheet->cell(0), nullptr);
    static_cast<verrin::VerrinPressable*>(sheet->cell(0))->activate();
    settle();
    ASSERT_TRUE(answer.has_value());
    ASSERT_TRUE(answer->has_value());
    EXPECT_TRUE((*answer)->startsWith("assets/stickers/"));

    // Without the reset the first answer would still be there, and the check below would pass even
    // if the second task never finished.
    answer.reset();
    spawn([](QWidget* context, AppState* prefs, std::optional<std::optional<QString>>* out) -> QCoro::Task<> {
        auto task = pickSticker(context, false, prefs);
        *out = co_await std::move(task);
    }(root, &prefs, &answer));
    settle();
    root->maybePop();
    settle();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, std::nullopt);
}

// ---- Where the message popover stands

struct PlaceCase {
    const char* name;
    QRectF anchor;
    QSizeF panel;
    bool outgoing;
    QPointF at;
};

class PopoverPlaceTest : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(PopoverPlaceTest, StandsBesideTheBubble)
{
    // Only the area is set; the other fields of the room keep their defaults, and the expected
    // points depend on them.
    PopoverRoom room;
    room.area = QSizeF(400, 600);
    const PlaceCase& c = GetParam();
    EXPECT_EQ(popoverPlace(room, c.anchor, c.panel, c.outgoing), c.at);
}

// The points follow from a gap and an inset of 8. Outgoing: the right edges meet at 392, so x is
// 392 - 300 = 92, and y is 100 + 40 + 8 = 148. Near the bottom, 548 + 200 passes 600, so the panel
// goes above at 500 - 8 - 200 = 292. When above would be -58 as well, it rests at 600 - 8 - 300 =
// 292. A height of 700 would make that -108, so the top inset wins.
INSTANTIATE_TEST_SUITE_P(
    Cases, PopoverPlaceTest,
    ::testing::Values(PlaceCase{"OutgoingLinesUpRight", {200, 100, 192, 40}, {300, 200}, true, {92, 148}},
                      PlaceCase{"IncomingLinesUpLeft", {8, 100, 150, 40}, {300, 200}, false, {8, 148}},
                      PlaceCase{"TooWideIsPushedToTheInset", {20, 100, 100, 40}, {300, 200}, true, {8, 148}},
                      PlaceCase{"NearTheBottomGoesAbove", {8, 500, 150, 40}, {300, 200}, false, {8, 292}},
                      PlaceCase{"FitsNeitherWaySitsOnTheBottomInset", {8, 250, 150, 100}, {300, 300}, false, {8, 292}},
                      PlaceCase{"TallerThanTheAreaSitsOnTheTopInset", {8, 250, 150, 100}, {300, 700}, false, {8, 8}}),
    NamedBy<&PlaceCase::name>());

}  // namespace
}  // namespace velan::test
