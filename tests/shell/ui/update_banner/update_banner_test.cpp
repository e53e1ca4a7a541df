// The update banner for every phase of the shared update state, its two
// buttons and "Not now" per version, and the page watch that tells the updater
// of pages shown.

#include "core/app_state.h"
#include "core/phone_errors.h"
#include "fake_calls.h"
#include "shell/art/app_icon.h"
#include "shell/ui/common/icon_tap.h"
#include "shell/ui/common/text.h"
#include "shell/ui/update_banner/update_banner.h"
#include "ui/shell_fixture.h"

#include <QVBoxLayout>

using namespace velan;
using velan::test::drainEvents;

namespace {

UpdateState updateStateOf(QVariantMap map)
{
    return UpdateState::from(map);
}

// Hosts an UpdateCard in a column under an AppScope that carries prefs, where the dismissed
// version is kept. States reach the card as they would in the program, through the updates of the
// shared Sms, which the fake calls have renewed for each test.
class UpdateCardTest : public test::ShellFixture {
protected:
    UpdateCardTest()
    {
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        column = new QWidget();
        columnLayout = new QVBoxLayout(column);
        columnLayout->setContentsMargins(0, 0, 0, 0);
        columnLayout->setSpacing(0);
        layout->addWidget(new AppScope(&prefs, column));
    }

    // The scope holds a pointer to prefs, a member that dies before the base's window, so the
    // widget tree is torn down first.
    ~UpdateCardTest() override { window.reset(); }

    // Inserts a new card at the top of the column. The stretch below it takes the spare room, so
    // the card's height is its own and can be 0 when hidden. Replies for the card's first question
    // must be set before this call, because it also shows the window and runs the clock on by at
    // least 400 ms.
    UpdateCard* place()
    {
        auto* card = new UpdateCard();
        columnLayout->insertWidget(0, card);
        columnLayout->addStretch(1);
        show();
        settle(400);
        return card;
    }

    // Publishes a state and returns once the card has come to rest: the drain delivers it, then
    // the clock moves past the 220 ms height animation, so callers can compare final heights.
    void offer(QVariantMap map)
    {
        Sms::instance().updates().add(updateStateOf(std::move(map)));
        drainEvents();
        settle(400);
    }

    test::UsingFakeCalls calls;
    AppState prefs;
    QWidget* column;
    QVBoxLayout* columnLayout;
};

// The expected long and short wording for one state, where nullopt means there is no line to show.
struct BannerLineCase {
    QVariantMap state;
    std::optional<QString> full;
    std::optional<QString> brief;
};

TEST(UpdateCardLine, ByPhase)
{
    const BannerLineCase cases[] = {
        {{{"phase", "available"}, {"available", "1.3"}}, "Velan Zududaviv 1.3 is out", "1.3 is out"},
        {{{"phase", "ready"}, {"available", "1.3"}}, "Velan Zududaviv 1.3 is ready to install", "1.3 is ready to install"},
        {{{"phase", "downloading"}, {"available", "1.3"}, {"progress", 0.125}},
         "Getting Velan Zududaviv 1.3 · 13%", "Getting 1.3 · 13%"},
        {{{"phase", "downloading"}, {"available", "1.3"}}, "Getting Velan Zududaviv 1.3", "Getting 1.3"},
        {{{"phase", "installing"}, {"available", "1.3"}}, "Installing Velan Zududaviv 1.3…", "Installing 1.3…"},
        {{{"phase", "idle"}, {"available", "1.3"}}, std::nullopt, std::nullopt},
        {{{"phase", "checking"}, {"available", "1.3"}}, std::nullopt, std::nullopt},
        {{{"phase", "failed"}, {"available", "1.3"}}, std::nullopt, std::nullopt},
        {{{"phase", "ready"}, {"available", ""}}, std::nullopt, std::nullopt},
        {{{"phase", "ready"}}, std::nullopt, std::nullopt},
    };
    for (const BannerLineCase& c : cases) {
        SCOPED_TRACE(c.state.value("phase").toString().toStdString());
        EXPECT_EQ(UpdateCard::line(updateStateOf(c.state)), c.full);
        EXPECT_EQ(UpdateCard::line(updateStateOf(c.state), true), c.brief);
    }
}

// One state and what the card must look like in it. When shown is false, only the visibility and
// the zero height are compared, so the remaining fields of such a row have no effect.
struct BannerCardCase {
    const char* name;
    QVariantMap state;
    bool shown;
    QString text;
    QString action;  // empty: none
    const char* icon;
    std::optional<double> bar;
};

// A single card goes through all the rows in order, so each row also tests the change from the one
// before; the last one hides a card that was showing. The bar keeps the exact fraction, 0.125,
// where the text rounds to 13%, and unknown progress still draws a sliver of 0.04.
TEST_F(UpdateCardTest, TheCardForEveryPhase)
{
    const BannerCardCase cases[] = {
        {"idle", {{"phase", "idle"}, {"available", "1.3"}}, false, "", "", "sparkles", std::nullopt},
        {"checking", {{"phase", "checking"}, {"available", "1.3"}}, false, "", "", "sparkles", std::nullopt},
        {"failed", {{"phase", "failed"}, {"available", "1.3"}, {"error", "No disk"}}, false, "", "", "sparkles",
         std::nullopt},
        {"downloading",
         {{"phase", "downloading"}, {"available", "1.3"}, {"progress", 0.125}},
         true, "Getting Velan Zududaviv 1.3 · 13%", "", "download", 0.125},
        {"downloading, progress unknown",
         {{"phase", "downloading"}, {"available", "1.3"}},
         true, "Getting Velan Zududaviv 1.3", "", "download", 0.04},
        {"ready", {{"phase", "ready"}, {"available", "1.3"}}, true, "Velan Zududaviv 1.3 is ready to install",
         "Update now", "sparkles", std::nullopt},
        {"installing", {{"phase", "installing"}, {"available", "1.3"}}, true, "Installing Velan Zududaviv 1.3…", "",
         "download", std::nullopt},
        {"available", {{"phase", "available"}, {"available", "1.3"}}, true, "Velan Zududaviv 1.3 is out", "Update now",
         "sparkles", std::nullopt},
        {"manual, outside a shell",
         {{"phase", "available"}, {"available", "1.3"}, {"canInstall", false}, {"error", "The copy is read-only."}},
         true, "Velan Zududaviv 1.3 is out, and this copy can't update itself. The copy is read-only.", "", "sparkles",
         std::nullopt},
        {"ready without a version", {{"phase", "ready"}, {"available", ""}}, false, "", "", "sparkles", std::nullopt},
    };
    UpdateCard* card = place();
    for (const BannerCardCase& c : cases) {
        SCOPED_TRACE(c.name);
        offer(c.state);
        EXPECT_EQ(card->isShown(), c.shown);
        if (!c.shown) {
            EXPECT_EQ(card->height(), 0) << "a hidden banner takes no height";
            continue;
        }
        EXPECT_GT(card->height(), 0);
        EXPECT_EQ(card->text()->text(), c.text);
        // A missing button counts as an empty label, which lets rows without an action share this
        // comparison.
        EXPECT_EQ(card->action() ? card->action()->label() : QString(), c.action);
        EXPECT_STREQ(card->icon()->icon().name, c.icon);
        EXPECT_EQ(card->barFraction(), c.bar);
        EXPECT_TRUE(card->closeButton() && card->closeButton()->isVisible());
    }
}

TEST_F(UpdateCardTest, TheCardIsTheBannersGradientWithItsBar)
{
    UpdateCard* card = place();
    offer({{"phase", "downloading"}, {"available", "1.3"}, {"progress", 0.5}});
    const QImage image = shot();
    // Window coordinates, because the picture is taken of the whole window.
    const QRect box(card->card()->mapTo(window.get(), QPoint(0, 0)), card->card()->size());
    ASSERT_GT(box.height(), 10);
    // The box is in logical pixels but the image is in device pixels, so each coordinate is scaled
    // before reading: at a ratio of 2, x = 10 reads column 20.
    const qreal dpr = image.devicePixelRatio();
    auto at = [&](int x, int y) { return image.pixelColor(int(x * dpr), int(y * dpr)); };
    // Halfway down, the samples stay clear of the bar along the bottom edge.
    const int middle = box.top() + box.height() / 2;
    const QColor left = at(box.left() + 3, middle);
    const QColor right = at(box.right() - 1, middle);
    EXPECT_GT(left.blue(), left.red()) << "violet-blue on the left";
    EXPECT_GT(right.red(), right.blue()) << "pink on the right";
    // The bar: white along the bottom for half the width.
    EXPECT_EQ(at(box.left() + box.width() / 4, box.bottom() - 1), QColor(Qt::white));
    // With progress at 0.5 the bar ends at the middle, so a quarter of the way along is inside it
    // and three quarters is outside.
    EXPECT_NE(at(box.left() + box.width() * 3 / 4, box.bottom() - 1), QColor(Qt::white));
}

// The same button makes a different call in each phase: a ready version is installed directly,
// while an available one is asked for with a check that carries install = true. Calls add up over
// the test, so the zero count for updateCheck has to be read before the second offer.
TEST_F(UpdateCardTest, TheButtonInstallsAReadyVersionOrAsksForOne)
{
    UpdateCard* card = place();
    offer({{"phase", "ready"}, {"available", "1.3"}});
    QTest::mouseClick(card->action(), Qt::LeftButton);
    drainEvents();
    EXPECT_EQ(calls->count(QStringLiteral("updateInstall")), 1);
    EXPECT_EQ(calls->count(QStringLiteral("updateCheck")), 0);

    offer({{"phase", "available"}, {"available", "1.3"}});
    QTest::mouseClick(card->action(), Qt::LeftButton);
    drainEvents();
    ASSERT_EQ(calls->count(QStringLiteral("updateCheck")), 1);
    EXPECT_EQ(calls->last(QStringLiteral("updateCheck"))->arg(QStringLiteral("install")), QVariant(true));
}

// Dismissal is stored as a version in prefs, not as a flag, so 1.2 stays hidden while 1.3 shows.
TEST_F(UpdateCardTest, NotNowHoldsForThatVersionOnly)
{
    UpdateCard* card = place();
    offer({{"phase", "ready"}, {"available", "1.2"}});
    ASSERT_TRUE(card->isShown());
    QTest::mouseClick(card->closeButton(), Qt::LeftButton);
    settle(400);
    EXPECT_EQ(prefs.choice(QStringLiteral("update_dismissed"), QString()), QStringLiteral("1.2"));
    EXPECT_FALSE(card->isShown());
    EXPECT_EQ(card->height(), 0);

    offer({{"phase", "ready"}, {"available", "1.3"}});
    EXPECT_TRUE(card->isShown()) << "a newer version shows the banner again";

    // After a restart of the program, 1.2 stays dismissed.
    prefs.set(QStringLiteral("update_dismissed"), QStringLiteral("1.2"));
    delete card;
    // The new card asks for the state itself, and this standing reply has to be in place before it
    // does.
    calls->on(QStringLiteral("update")).answer(QVariantMap{{"phase", "ready"}, {"available", "1.2"}});
    UpdateCard* again = place();
    // One question from each of the two cards.
    EXPECT_EQ(calls->count(QStringLiteral("update")), 2);
    // Shows that the answer did arrive, so the card is hidden by the stored dismissal and not for
    // lack of a state.
    EXPECT_EQ(again->state().available(), std::optional<QString>(QStringLiteral("1.2")));
    EXPECT_FALSE(again->isShown());
}

// Builds the card by hand because place() would run the clock past the animation, and the height
// has to be seen partway.
TEST_F(UpdateCardTest, TheStartingAnswerShowsAndTheHeightGrows)
{
    calls->on(QStringLiteral("update")).answer(QVariantMap{{"phase", "ready"}, {"available", "2.0"}});
    auto* card = new UpdateCard();
    columnLayout->insertWidget(0, card);
    columnLayout->addStretch(1);
    show();
    // The clock has not moved yet, so the height is still 0 whether or not the answer is in.
    EXPECT_EQ(card->height(), 0);
    drainEvents();
    ASSERT_TRUE(card->isShown()) << "the answer to the first question";
    // Four frames end inside the 220 ms of growth; the later settle goes beyond it.
    frames(4);
    const int partway = card->height();
    settle(400);
    const int full = card->height();
    EXPECT_GT(partway, 0);
    EXPECT_LT(partway, full) << "the height grows over 220 ms";

    offer({{"phase", "idle"}});
    EXPECT_EQ(card->height(), 0);
}

// The fixture's 480 px leaves room for the long line. Only the width changes after that, with no
// new state, so the card must choose its wording again on a resize.
TEST_F(UpdateCardTest, ANarrowCardUsesTheShortLine)
{
    UpdateCard* card = place();
    offer({{"phase", "ready"}, {"available", "1.3"}});
    EXPECT_EQ(card->text()->text(), QStringLiteral("Velan Zududaviv 1.3 is ready to install"));
    window->resize(320, 640);  // below 24rem
    settle(100);
    EXPECT_EQ(card->text()->text(), QStringLiteral("1.3 is ready to install"));
}

// An error on the first question leaves the card hidden but still listening, so a state published
// later shows it.
TEST_F(UpdateCardTest, AFailedFirstQuestionWaitsForTheStream)
{
    calls->on(QStringLiteral("update")).fail(PhoneError(QStringLiteral("nope")));
    UpdateCard* card = place();
    EXPECT_FALSE(card->isShown());
    offer({{"phase", "available"}, {"available", "1.4"}});
    EXPECT_TRUE(card->isShown());
}

class UpdateWatchTest : public test::ShellFixture {
protected:
    UpdateWatchTest()
    {
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        navigator = new Navigator();
        layout->addWidget(navigator);
        navigator->addObserver(&watch);
    }
    // The watch is destroyed before the navigator, which belongs to the base's window, so it must
    // be taken off the observers here.
    ~UpdateWatchTest() override { navigator->removeObserver(&watch); }

    static Route* page(const QString& name)
    {
        RouteOptions options;
        options.name = name;
        return new Route([](QWidget* host) { return new QWidget(host); }, options);
    }
    // The running total of updatePage calls since the test began, read after pending events have
    // run.
    int told()
    {
        drainEvents();
        return calls->count(QStringLiteral("updatePage"));
    }

    test::UsingFakeCalls calls;
    UpdateWatch watch;
    Navigator* navigator;
};

TEST_F(UpdateWatchTest, PushesAndPopsThatUncoverAPageAreTold)
{
    calls->on(QStringLiteral("updatePage")).fail(LinkDown(QStringLiteral("gone")));  // ignored
    show();
    navigator->push(page(QStringLiteral("home")));
    EXPECT_EQ(told(), 1) << "the first page counts";
    navigator->push(page(QStringLiteral("one")));
    EXPECT_EQ(told(), 2);
    // The predicate stops at the first route, so "one" is removed and the stack becomes home, two.
    // That is one more page shown, not two.
    navigator->pushAndRemoveUntil(page(QStringLiteral("two")), [](const Route* r) { return r->isFirst(); });
    EXPECT_EQ(told(), 3) << "the push counts, the removal under it does not";
    navigator->pop();
    EXPECT_EQ(told(), 4) << "the home page comes back up";
    settle(400);
    Route* lone = navigator->current();
    // Home is the only route left, so removing it uncovers no page and the total stays at 4.
    navigator->removeRoute(lone);
    EXPECT_EQ(told(), 4);
}

}  // namespace
