// Toasts under a test clock: the time each tone stays, one visible toast and one
// timer, an action that runs once, presses on the card and its close button, the
// exit before removal, placement, reduced motion, and controllers that outlive
// their provider.

#include "components/toast.h"
#include "kit_fixture.h"
#include "tokens/names.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace verrin;
using verrin::test::KitFixture;

namespace {

// Asks for a toast while it is being painted.
class PaintingToaster : public QWidget {
public:
    using QWidget::QWidget;
    // Set before the toast is asked for, so later paints, including any the toast itself causes,
    // do not ask again.
    bool asked = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (asked) return;
        asked = true;
        VerrinToast::of(this).toast(new QLabel(QStringLiteral("From a paint")));
    }
};

// The provider wraps a plain button, `content`, and tests reach it the way an application would,
// through VerrinToast::of() on a widget inside it. Toasts appear only once events are processed,
// and time moves by the fixture's clock, so each test decides when a toast shows and when it
// expires.
class ToastTest : public KitFixture {
protected:
    ToastTest()
    {
        auto* layout = new QVBoxLayout(window.get());
        // Without margins the provider fills the window, so a card's geometry can be used directly
        // as a position in a shot of the window.
        layout->setContentsMargins(0, 0, 0, 0);
        content = new QPushButton(QStringLiteral("Content"));
        provider = new VerrinToastProvider(content, window.get());
        layout->addWidget(provider);
    }

    void toast(const QString& text, VerrinToastTone tone = VerrinToastTone::neutral,
               std::optional<VerrinToastAction> action = std::nullopt)
    {
        VerrinToast::of(content).toast(new QLabel(text), tone, std::move(action));
        // A toast shows after the current event, not during the call, so events are drained before
        // the caller looks for its card.
        velan::test::drainEvents();
    }

    // The current card is gone as soon as a toast is dismissed, while entries() goes on listing it
    // until its exit has played. The tests use the two to tell hidden from removed.
    bool anyVisible() const { return provider->currentCard() != nullptr; }

    QPushButton* content;
    VerrinToastProvider* provider;
};

TEST(VerrinToastOf, FailsWithoutAProvider)
{
    QWidget lone;
    // A try block instead of EXPECT_THROW, because the message is checked as well as the type.
    try {
        VerrinToast::of(&lone);
        FAIL() << "no error";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "VerrinToast.of must be used within a VerrinToastProvider");
    }
}

TEST_F(ToastTest, EachToneStaysItsTime)
{
    show();
    struct Case {
        VerrinToastTone tone;
        qint64 ms;
    };
    for (const Case c : {Case{VerrinToastTone::neutral, 4500}, Case{VerrinToastTone::info, 4500},
                         Case{VerrinToastTone::success, 3500}, Case{VerrinToastTone::warning, 4500},
                         Case{VerrinToastTone::danger, 7000}}) {
        SCOPED_TRACE(int(c.tone));
        EXPECT_EQ(toastDuration(c.tone).count(), c.ms);
        toast(QStringLiteral("Saved"), c.tone);
        // Stopping one millisecond short and then adding it pins the deadline exactly: a success
        // toast is up at 3499 and gone at 3500.
        clock.advance(c.ms - 1);
        EXPECT_TRUE(anyVisible());
        clock.advance(1);
        EXPECT_FALSE(anyVisible());
        // The exit has to finish before the next round, so that each tone starts with an empty
        // list.
        settle();
        EXPECT_TRUE(provider->entries().isEmpty());
    }
}

TEST_F(ToastTest, OnlyTheNewestIsVisibleAndOnlyItsTimerRuns)
{
    show();
    // The controller is called directly because the toast() helper drains events after each call,
    // which would let the first toast show.
    auto controller = VerrinToast::of(content);
    // Two in a row: the first never got to show and leaves at once.
    controller.toast(new QLabel(QStringLiteral("First")), VerrinToastTone::danger);
    controller.toast(new QLabel(QStringLiteral("Second")), VerrinToastTone::success);
    velan::test::drainEvents();
    ASSERT_EQ(provider->entries().size(), 1);
    // The first toast used up id 1 even though it never appeared.
    EXPECT_EQ(provider->entries()[0].id, 2);
    EXPECT_TRUE(provider->isTimerActive());
    // 3500 is the success tone's time; the first toast's 7000 left no timer behind.
    EXPECT_EQ(provider->timerInterval(), 3500);
    clock.advance(3500);
    EXPECT_FALSE(anyVisible());
    settle();

    // One that did show plays its exit while the next rises.
    toast(QStringLiteral("Neutral"));
    settle(300);
    clock.advance(3700);
    // The neutral toast is still within its 4500 here, so it is the newcomer that sends it off,
    // not its own timer.
    toast(QStringLiteral("Danger"), VerrinToastTone::danger);
    const auto entries = provider->entries();
    ASSERT_EQ(entries.size(), 2);
    // Entries run from oldest to newest: the outgoing toast first, then its replacement.
    EXPECT_FALSE(entries[0].visible);
    EXPECT_TRUE(entries[1].visible);
    EXPECT_EQ(provider->timerInterval(), 7000);
    // These two frames use up part of the danger toast's 7000, which is why 2 * kFrameMs is
    // subtracted below. The total then stands at 6999, and one more millisecond ends it.
    frames(2);
    EXPECT_EQ(provider->entries().size(), 2);
    // The neutral toast's 4.5 s pass without touching the danger toast, which keeps its own 7 s.
    clock.advance(6999 - 2 * kFrameMs);
    EXPECT_TRUE(anyVisible());
    EXPECT_EQ(provider->entries().size(), 1);
    clock.advance(1);
    EXPECT_FALSE(anyVisible());
}

TEST_F(ToastTest, TheActionRunsOnceAndDismisses)
{
    show();
    int undone = 0;
    toast(QStringLiteral("Archived"), VerrinToastTone::neutral,
          VerrinToastAction{QStringLiteral("Undo"), [&]() { ++undone; }});
    settle(300);
    // The pointer is kept because currentCard() is null after the first press, while the card
    // still exists for its exit and can be pressed again.
    VerrinToast* card = provider->currentCard();
    ASSERT_TRUE(card);
    ASSERT_TRUE(card->actionButton());
    QTest::mouseClick(card->actionButton(), Qt::LeftButton);
    EXPECT_EQ(undone, 1);
    EXPECT_FALSE(anyVisible());
    EXPECT_FALSE(provider->isTimerActive());
    // The card on its way out takes no second press.
    QTest::mouseClick(card->actionButton(), Qt::LeftButton);
    EXPECT_EQ(undone, 1);
}

TEST_F(ToastTest, PressingTheCardOrItsCloseButtonDismisses)
{
    show();
    int undone = 0;
    // The action is attached to show that dismissing by the card or its close button does not run
    // it.
    const VerrinToastAction undo{QStringLiteral("Undo"), [&]() { ++undone; }};
    toast(QStringLiteral("Archived"), VerrinToastTone::info, undo);
    settle(300);
    QTest::mouseClick(provider->currentCard()->message(), Qt::LeftButton);
    EXPECT_FALSE(anyVisible());
    EXPECT_EQ(undone, 0);

    toast(QStringLiteral("Archived"), VerrinToastTone::info, undo);
    settle(300);
    VerrinPressable* close = provider->currentCard()->closeButton();
    EXPECT_EQ(close->label(), "Dismiss");
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_FALSE(anyVisible());
    EXPECT_EQ(undone, 0);
}

TEST_F(ToastTest, AHiddenToastStaysUntilItsExitHasPlayed)
{
    show();
    toast(QStringLiteral("Saved"));
    settle();
    // The QPointer turns null when the card is deleted, which the end of the test relies on.
    QPointer<VerrinToast> card = provider->currentCard();
    const QRect rest = card->geometry();
    provider->dismiss();
    frames(2);
    ASSERT_EQ(provider->entries().size(), 1);
    EXPECT_FALSE(provider->entries()[0].visible);
    // The exit goes downwards, so y grows past the resting place.
    EXPECT_GT(card->y(), rest.y());
    // A leaving card lets mouse presses through to what lies beneath it.
    EXPECT_TRUE(card->testAttribute(Qt::WA_TransparentForMouseEvents));
    settle();
    velan::test::drainEvents();
    EXPECT_TRUE(provider->entries().isEmpty());
    EXPECT_FALSE(card);
    // Nothing comes back after a dismissal.
    clock.advance(10000);
    EXPECT_FALSE(anyVisible());
}

TEST_F(ToastTest, RisesToTheBottomCentre)
{
    show();
    toast(QStringLiteral("Saved"));
    frames(1);
    VerrinToast* card = provider->currentCard();
    const int early = card->y();
    settle();
    const QRect rest = card->geometry();
    EXPECT_GT(early, rest.y());
    // QRect's bottom() is one less than top + height, so 1 is added to get the real edge.
    EXPECT_EQ(rest.bottom() + 1, provider->height() - 24);  // verrin-space-6
    // QRect's center() is rounded to whole pixels, hence the tolerance.
    EXPECT_NEAR(rest.center().x(), provider->width() / 2.0, 1);
    EXPECT_LE(rest.width(), provider->width() - 32);
    EXPECT_EQ(provider->animationValue(provider->entries()[0].id), 1);
}

TEST_F(ToastTest, WithReducedMotionTheCardNeitherMovesNorLingers)
{
    reducedMotion(true);
    show();
    toast(QStringLiteral("Saved"));
    VerrinToast* card = provider->currentCard();
    ASSERT_TRUE(card);
    // No frame has run, yet the rise is already complete; this is the provider's first toast, so
    // its id is 1.
    EXPECT_EQ(provider->animationValue(1), 1);
    EXPECT_EQ(card->geometry().bottom() + 1, provider->height() - 24);
    provider->dismiss();
    // Even without motion the entry is not removed inside dismiss(). It goes when events are next
    // processed, with no frame or clock time needed.
    ASSERT_EQ(provider->entries().size(), 1);
    velan::test::drainEvents();
    EXPECT_TRUE(provider->entries().isEmpty());
}

TEST_F(ToastTest, AToastAskedForDuringAPaintShowsAfterIt)
{
    // The toaster is a child of `content`, so its lookup from within the paint finds this
    // provider.
    auto* toaster = new PaintingToaster(content);
    toaster->setGeometry(0, 0, 20, 20);
    show();
    (void)shot();
    EXPECT_TRUE(toaster->asked);
    velan::test::drainEvents();
    ASSERT_EQ(provider->entries().size(), 1);

    // Called directly, it shows after the current event, not during it.
    VerrinToast::of(content).toast(new QLabel(QStringLiteral("Later")));
    // The second request is still waiting and not yet listed, so the last entry is the one from
    // the paint.
    EXPECT_EQ(provider->entries().last().id, 1);
    velan::test::drainEvents();
    EXPECT_EQ(provider->entries().last().id, 2);
}

TEST_F(ToastTest, AControllerKeptAfterItsProviderIsGoneDoesNothing)
{
    show();
    const VerrinToastController kept = VerrinToast::of(content);
    QPointer<QLabel> pending = new QLabel(QStringLiteral("Pending"));
    // Events are deliberately not drained: the label is handed over but not shown when the
    // provider is deleted.
    kept.toast(pending);
    delete provider;
    EXPECT_FALSE(pending);  // went with its provider
    EXPECT_FALSE(kept.provider());
    QPointer<QLabel> late = new QLabel(QStringLiteral("Late"));
    kept.toast(late);
    // toast() takes over the label even when there is no provider left, and deletes it at once
    // instead of leaking it.
    EXPECT_FALSE(late);
    // Runs whatever the first request left queued, which must not reach the deleted provider.
    velan::test::drainEvents();
}

TEST_F(ToastTest, ADangerToastShowsItsTonesColours)
{
    show();
    toast(QStringLiteral("Couldn't send: no route"), VerrinToastTone::danger);
    settle();
    const auto tokens = VerrinTheme::of(content);
    const auto colors = VerrinToast::colorsOf(*tokens, VerrinToastTone::danger);
    EXPECT_EQ(colors.background, tokens->color(verrin::token::dangerSoft));
    EXPECT_EQ(colors.text, tokens->color(verrin::token::dangerText));
    EXPECT_EQ(VerrinToast::colorsOf(*tokens, VerrinToastTone::neutral).background,
              tokens->color(verrin::token::surfaceRaised));
    // The card's tint shows where the card is, and not beside it.
    VerrinToast* card = provider->currentCard();
    const QImage image = shot();
    const qreal ratio = image.devicePixelRatio();
    // One point is 10 pixels in from the card's left edge, the other 2 from the window's at the
    // same height. The card is centred and leaves at least 32 free in all, about 16 on each side,
    // so the second point is clear of it.
    const QPoint inside = card->geometry().topLeft() + QPoint(10, card->height() / 2);
    const QPoint beside(2, card->geometry().center().y());
    EXPECT_NE(image.pixelColor(inside * ratio), image.pixelColor(beside * ratio));
    // More red than blue shows that the danger tint itself was painted, not just some other colour
    // than the one beside it.
    EXPECT_GT(image.pixelColor(inside * ratio).redF(), image.pixelColor(inside * ratio).blueF());
}

}  // namespace
