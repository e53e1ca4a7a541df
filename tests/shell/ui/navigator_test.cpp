// The page stack: transitions stepped by the test clock end where they should,
// results come back to whoever pushed, guards hold pops back, the barrier closes
// its route, and a back request of the program pops exactly one route.

#include "components/layer.h"
#include "shell/ui/common/navigation.h"
#include "shell/ui/navigator.h"
#include "ui/shell_fixture.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

using namespace velan;
using velan::test::drainEvents;

namespace {

// Turns each observer call into one line of text, so a test can compare both the order of calls
// and the routes they named with a plain string list.
class Recorder : public RouteObserver {
public:
    void didPush(Route* route, Route* previous) override { log << "push " + name(route) + " over " + name(previous); }
    void didPop(Route* route, Route* previous) override { log << "pop " + name(route) + " to " + name(previous); }
    void didRemove(Route* route, Route* previous) override
    {
        log << "remove " + name(route) + " under " + name(previous);
    }
    // A null route reads as "-", which is how the first push, with nothing under it, comes to log
    // "push home over -".
    static QString name(Route* route) { return route ? route->options().name : QStringLiteral("-"); }
    QStringList log;
};

// Puts one navigator in the fixture's window and records what it reports. Time moves by frames()
// and settle(), with a frame counting as 16 ms, so positions in mid-transition can be worked out
// exactly.
class NavigatorTest : public test::ShellFixture {
protected:
    NavigatorTest()
    {
        auto* layout = new QVBoxLayout(window.get());
        // Without margins the navigator fills the window, and its width is the full distance a
        // page slides.
        layout->setContentsMargins(0, 0, 0, 0);
        navigator = new Navigator(window.get());
        layout->addWidget(navigator);
        navigator->addObserver(&recorder);
    }

    // The recorder is a member of this class and is destroyed before the base class lets go of the
    // window that holds the navigator. Unregistering here keeps the navigator from calling a
    // recorder that is gone.
    ~NavigatorTest() override { navigator->removeObserver(&recorder); }

    // Builds a route whose page is a blank widget. The name replaces whatever name the options
    // carried, and the builder captures its own copy because it may run after this function has
    // returned.
    static Route* page(const QString& name, RouteOptions options = {})
    {
        options.name = name;
        return new Route(
            [name](QWidget* host) {
                auto* widget = new QWidget(host);
                widget->setObjectName(name);
                widget->setAutoFillBackground(true);
                return widget;
            },
            std::move(options));
    }

    // The entrance and the exit differ in length, 260 and 220 ms, so sums for a push can't be
    // reused for a pop.
    static RouteOptions sliding()
    {
        RouteOptions options;
        options.enterMs = kPushEnterMs;
        options.exitMs = kPushExitMs;
        options.transition = slideFromRight;
        return options;
    }

    // Whether a route's widget is shown.
    static bool shown(Route* route) { return route && route->host() && route->host()->isVisible(); }

    Navigator* navigator;
    Recorder recorder;
};

TEST_F(NavigatorTest, TheFirstRouteStandsAtOnce)
{
    show();
    // The sliding options ask for an entrance, yet the checks below run without a single frame
    // stepped: the first route has nothing to slide over and skips it.
    Route* home = page(QStringLiteral("home"), sliding());
    navigator->push(home);
    EXPECT_EQ(home->status(), RouteStatus::completed);
    EXPECT_EQ(home->page()->pos(), QPoint(0, 0));
    EXPECT_TRUE(home->isFirst());
    EXPECT_FALSE(navigator->canPop());
    EXPECT_EQ(recorder.log, QStringList{"push home over -"});
}

TEST_F(NavigatorTest, APushSlidesInAndCoversTheRouteBelow)
{
    show();
    Route* home = page(QStringLiteral("home"));
    navigator->push(home);
    Route* next = page(QStringLiteral("next"), sliding());
    navigator->push(next);
    const int width = navigator->width();

    EXPECT_EQ(next->status(), RouteStatus::forward);
    EXPECT_EQ(next->page()->x(), width);  // starts one full width to the right
    EXPECT_TRUE(shown(home));
    EXPECT_TRUE(navigator->canPop());

    frames(8);  // 128 ms of 260
    const double t = easeOutCubic().transform(128.0 / 260.0);
    // What is left of the way is 1 - t of the width. The tolerance of one pixel is there because
    // x() is a whole number.
    EXPECT_NEAR(next->page()->x(), (1 - t) * width, 1.0);
    EXPECT_TRUE(shown(home));

    // With the 8 frames before, this makes 18 frames or 288 ms, past the 260 ms of the entrance.
    frames(10);
    EXPECT_EQ(next->status(), RouteStatus::completed);
    EXPECT_EQ(next->page()->x(), 0);
    EXPECT_FALSE(shown(home)) << "an opaque route in place hides what lies below";
    EXPECT_EQ(navigator->current(), next);
}

TEST_F(NavigatorTest, APopHandsItsResultBackAndLeavesAfterItsExit)
{
    show();
    navigator->push(page(QStringLiteral("home")));
    // A QPointer, since the route is deleted once its exit is over and the test checks for that at
    // the end.
    QPointer<Route> next = page(QStringLiteral("next"), sliding());
    Future<QVariant> result = navigator->push(next);
    settle(400);
    Route* home = navigator->routes().first();

    ASSERT_TRUE(navigator->pop(QStringLiteral("chosen")));
    EXPECT_TRUE(shown(home)) << "the route below shows as soon as the pop starts";
    // routes() drops the popped route at once, while shownRoutes() keeps it until its exit has
    // run.
    EXPECT_EQ(navigator->routes(), QList<Route*>{home});
    EXPECT_EQ(next->status(), RouteStatus::reverse);
    // The leaving page must not take clicks while it slides away. Either the page or its host may
    // carry the attribute, as a transparent host covers its children too.
    EXPECT_TRUE(next->page()->testAttribute(Qt::WA_TransparentForMouseEvents)
                || next->host()->testAttribute(Qt::WA_TransparentForMouseEvents));
    frames(7);  // 112 ms of 220, along the ease-in curve
    // On the way out the value falls from 1 to 0: after 112 of 220 ms it stands at about 0.49, and
    // the curve is applied to that falling value.
    const double t = easeInCubic().transform(1 - 112.0 / 220.0);
    EXPECT_NEAR(next->page()->x(), (1 - t) * navigator->width(), 1.0);

    settle(300);
    EXPECT_EQ(navigator->shownRoutes().size(), 1);
    // Deferred deletes are not reliably handled by ordinary event processing outside a running
    // event loop, so they are sent by hand. A null receiver means those of all objects.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(next.isNull());
    ASSERT_TRUE(result.isReady());
    EXPECT_EQ(result.peek().toString(), QStringLiteral("chosen"));
    EXPECT_EQ(recorder.log.last(), QStringLiteral("pop next to home"));
}

TEST_F(NavigatorTest, APopHalfWayThroughTheEntranceReturnsFromWhereItIs)
{
    show();
    navigator->push(page(QStringLiteral("home")));
    QPointer<Route> next = page(QStringLiteral("next"), sliding());
    navigator->push(next);
    frames(8);
    const double value = next->value();
    // Makes sure that the route has come far enough for the way back to last several frames.
    ASSERT_GT(value, 0.3);
    navigator->pop();
    // The way back takes the part of the exit that the route has come.
    const int exitFrames = int(std::ceil(kPushExitMs * value / verrin::kFrameMs));
    // A value of 0.5, for example, leaves 110 of the 220 ms, which rounds up to 7 frames: after 6
    // the route is still on its way, and after 8 it is gone.
    frames(exitFrames - 1);
    ASSERT_FALSE(next.isNull());
    EXPECT_GT(next->value(), 0);
    frames(2);
    // If the route has been deleted by now, data() is null and the check still holds, since the
    // list has no null entry.
    EXPECT_FALSE(navigator->shownRoutes().contains(next.data()));
}

TEST_F(NavigatorTest, TheLastRouteIsNeverPopped)
{
    show();
    Route* home = page(QStringLiteral("home"));
    navigator->push(home);
    // Both ways of popping answer false and leave the stack alone, so a caller can tell that
    // nothing was popped.
    EXPECT_FALSE(navigator->pop());
    EXPECT_FALSE(navigator->maybePop());
    EXPECT_EQ(navigator->current(), home);
}

TEST_F(NavigatorTest, ABackRequestPopsExactlyOneRoute)
{
    show();
    navigator->push(page(QStringLiteral("home")));
    navigator->push(page(QStringLiteral("one"), sliding()));
    navigator->push(page(QStringLiteral("two"), sliding()));
    settle(400);
    ASSERT_EQ(navigator->routes().size(), 3);

    EXPECT_TRUE(verrin::VerrinBack::request());
    EXPECT_EQ(navigator->routes().size(), 2);
    EXPECT_EQ(navigator->current()->options().name, QStringLiteral("one"));

    // Escape that nothing took, then Alt+Left: one route each.
    settle(400);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Sent straight to the window, the key press reaches no page first, which stands for an Escape
    // that every page left alone.
    QCoreApplication::sendEvent(window.get(), &escape);
    EXPECT_EQ(navigator->routes().size(), 1);
    // The stack is down to its first route, so each further way of going back needs a fresh route
    // to pop.
    navigator->push(page(QStringLiteral("three"), sliding()));
    settle(400);
    QTest::keyClick(window.get(), Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(navigator->routes().size(), 1);
    // The mouse's back button too.
    navigator->push(page(QStringLiteral("four"), sliding()));
    settle(400);
    QTest::mouseClick(navigator->current()->page(), Qt::BackButton);
    EXPECT_EQ(navigator->routes().size(), 1);

    // With only the first route left the request goes on unanswered.
    EXPECT_FALSE(verrin::VerrinBack::request());
    EXPECT_EQ(navigator->routes().size(), 1);
}

TEST_F(NavigatorTest, OnlyTheOutermostNavigatorTakesBackRequests)
{
    show();
    // The route's page is itself a navigator, which nests one stack inside another.
    navigator->push(new Route([](QWidget* host) {
        auto* inner = new Navigator(host);
        inner->setObjectName(QStringLiteral("inner"));
        return inner;
    }));
    auto* inner = qobject_cast<Navigator*>(navigator->current()->page());
    ASSERT_TRUE(inner);
    inner->push(page(QStringLiteral("a")));
    inner->push(page(QStringLiteral("b")));
    EXPECT_FALSE(inner->takesBack());
    EXPECT_TRUE(navigator->takesBack());
    EXPECT_FALSE(verrin::VerrinBack::request()) << "the outer stack has one route; the inner is left alone";
    EXPECT_EQ(inner->routes().size(), 2);
    // From the same page, rootOf() climbs to the outermost navigator while of() stops at the
    // nearest.
    EXPECT_EQ(Navigator::rootOf(inner->current()->page()), navigator);
    EXPECT_EQ(Navigator::of(inner->current()->page()), inner);
    EXPECT_EQ(Route::of(inner->current()->page())->options().name, QStringLiteral("b"));
}

TEST_F(NavigatorTest, AGuardHoldsThePopAndHearsOfIt)
{
    show();
    navigator->push(page(QStringLiteral("home")));
    Route* form = page(QStringLiteral("form"), sliding());
    navigator->push(form);
    settle(400);
    bool allow = false;
    QList<bool> heard;
    // The first function is asked whether a pop may go ahead, the second is told the outcome. Both
    // read locals by reference, so flipping allow later changes the guard's answer.
    new BackGuard(form->page(), [&] { return allow; }, [&](bool didPop) { heard << didPop; });

    EXPECT_TRUE(verrin::VerrinBack::request()) << "a held request counts as taken";
    EXPECT_EQ(navigator->current(), form);
    EXPECT_EQ(heard, QList<bool>{false});

    allow = true;
    EXPECT_TRUE(navigator->maybePop());
    // The list has a comma inside its braces, which the macro would read as a further argument
    // without the outer parentheses.
    EXPECT_EQ(heard, (QList<bool>{false, true}));
    EXPECT_EQ(navigator->routes().size(), 1);
}

TEST_F(NavigatorTest, AGuardOnTheFirstRouteTakesTheRequest)
{
    // As the app shell does: it steps back in its own stacks instead.
    show();
    navigator->push(page(QStringLiteral("shell")));
    int held = 0;
    new BackGuard(navigator->current()->page(), [] { return false; }, [&](bool didPop) {
        if (!didPop) ++held;
    });
    // Without a guard a lone first route leaves the request unanswered; here the guard's refusal
    // makes it count as taken.
    EXPECT_TRUE(verrin::VerrinBack::request());
    EXPECT_EQ(held, 1);
    EXPECT_EQ(navigator->routes().size(), 1);
}

TEST_F(NavigatorTest, ADismissibleBarrierClosesItsRoute)
{
    show();
    navigator->push(page(QStringLiteral("home")));
    RouteOptions options;
    options.opaque = false;
    // fromRgba() keeps the alpha byte, which the plain QColor constructor for a QRgb would ignore.
    // 0x66 is 102 of 255, a black at 40 percent.
    options.barrier = QColor::fromRgba(0x66000000);
    options.barrierDismissible = true;
    options.enterMs = 200;
    options.exitMs = 200;
    options.name = QStringLiteral("sheet");
    int pressed = 0;
    auto* sheet = new Route(
        [&pressed](QWidget* host) {
            auto* page = new QWidget(host);
            auto* button = new QPushButton(QStringLiteral("Go"), page);
            // Kept well away from (20, 20), where the later click is meant to miss the button.
            button->setGeometry(100, 500, 120, 40);
            QObject::connect(button, &QPushButton::clicked, [&pressed] { ++pressed; });
            return page;
        },
        options);
    Future<QVariant> closed = navigator->push(sheet);
    settle(300);
    Route* home = navigator->routes().first();
    EXPECT_TRUE(shown(home)) << "a route that is not opaque leaves the one below in view";

    // The barrier dims what lies below.
    const QImage dimmed = shot();
    const QColor corner = dimmed.pixelColor(10, 10);
    // Over white the barrier gives about 255 * 0.6 = 153, clearly under 200.
    EXPECT_LT(corner.lightness(), 200);

    QTest::mouseClick(sheet->page()->findChild<QPushButton*>(), Qt::LeftButton);
    EXPECT_EQ(pressed, 1);
    EXPECT_EQ(navigator->current(), sheet);

    // A plain QWidget ignores mouse presses, so Qt passes this one on to its parents, and there it
    // counts as a click on the barrier.
    QTest::mouseClick(sheet->page(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(navigator->routes().size(), 1);
    drainEvents();
    EXPECT_TRUE(closed.isReady());
    // Dismissal completes the future with an invalid QVariant, so whoever pushed isn't left
    // waiting and can tell it from a real choice.
    EXPECT_FALSE(closed.peek().isValid());
}

TEST_F(NavigatorTest, PushAndRemoveUntilReplacesWhatIsAbove)
{
    show();
    navigator->push(page(QStringLiteral("base")));
    QPointer<Route> old = page(QStringLiteral("old"));
    Future<QVariant> oldResult = navigator->push(old);
    settle(400);
    recorder.log.clear();

    Route* fresh = page(QStringLiteral("fresh"), sliding());
    // Routes are removed from the top down to the first one the predicate accepts. Here that is
    // base, which stays, so old is the one to go.
    navigator->pushAndRemoveUntil(fresh, [](const Route* r) { return r->isFirst(); });
    EXPECT_EQ(navigator->routes().size(), 2);
    // The push is reported before the removal, so an observer doesn't see the stack without its
    // new top in between.
    EXPECT_EQ(recorder.log, (QStringList{"push fresh over old", "remove old under fresh"}));
    drainEvents();
    EXPECT_TRUE(oldResult.isReady());
    EXPECT_TRUE(navigator->canPop());
    // The replaced page stays under the new one until it is in place.
    ASSERT_FALSE(old.isNull());
    EXPECT_TRUE(shown(old));
    settle(400);
    // Base and fresh: a route covered by an opaque one still counts here, though its widget is
    // hidden.
    EXPECT_EQ(navigator->shownRoutes().size(), 2);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());
}

TEST_F(NavigatorTest, RemovingARouteTakesItOutAtOnce)
{
    show();
    navigator->push(page(QStringLiteral("base")));
    Route* middle = page(QStringLiteral("middle"));
    navigator->push(middle);
    navigator->push(page(QStringLiteral("top")));
    recorder.log.clear();
    // The route lies below the top, so there is no exit to wait for and the checks follow without
    // a frame stepped.
    navigator->removeRoute(middle);
    EXPECT_EQ(navigator->routes().size(), 2);
    EXPECT_EQ(recorder.log, QStringList{"remove middle under base"});
}

TEST_F(NavigatorTest, PushFromAPageUsesTheNearestNavigator)
{
    show();
    navigator->push(page(QStringLiteral("home")));
    // A widget deeper in the page, so that push() has to climb from it to find the navigator.
    QWidget* inside = new QWidget(navigator->current()->page());
    Future<QVariant> result = push(inside, [](QWidget* host) { return new QWidget(host); });
    EXPECT_EQ(navigator->routes().size(), 2);
    // The call gave no options, so these lengths come from push() itself.
    EXPECT_EQ(navigator->current()->options().enterMs, kPushEnterMs);
    EXPECT_EQ(navigator->current()->options().exitMs, kPushExitMs);
    settle(400);
    navigator->pop(42);
    // Delivers the result without stepping the exit: whoever pushed hears of it while the page is
    // still leaving.
    drainEvents();
    ASSERT_TRUE(result.isReady());
    EXPECT_EQ(result.peek().toInt(), 42);
}

}  // namespace
