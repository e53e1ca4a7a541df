// The computer's settings pages against a real link to the tests' phone: the
// summaries, the rate-limited count of what is kept, the phone's address field,
// the unpair and clear sheets, and the updates pages of a real updater.

#include "link/calls_fixture.h"

#include "chat/accent_sheets.h"
#include "components/input.h"
#include "components/pill_progress.h"
#include "components/toast.h"
#include "core/app_state.h"
#include "chat/view/background_views.h"
#include "desktop/ui/desk_settings.h"
#include "desktop/ui/desk_settings_parts.h"
#include "settings/kit/settings_panes.h"
#include "desktop/ui/update_line.h"
#include "settings/kit/pane_view.h"
#include "settings/kit/settings_pick.h"
#include "settings/kit/settings_rows.h"
#include "settings/kit/settings_styles.h"
#include "settings/pairing_controls.h"
#include "settings/settings_search.h"
#include "shell/art/app_icon.h"
#include "shell/art/icons.h"
#include "shell/ui/common/choice_sheet.h"
#include "shell/ui/common/dates.h"
#include "shell/ui/common/text.h"
#include "shell/ui/navigator.h"
#include "test_http.h"
#include "tokens/view/exact_lines.h"
#include "tokens/view/theme.h"
#include "tokens/view/typography.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLineEdit>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace velan;
using namespace velan::test;

namespace {

// The sheet is built on the first call and shared by each later test, since a function's static is
// initialised once. A test that changed it would change it for the tests after it, which is why it
// is handed out as const.
std::shared_ptr<const verrin::TokenSheet> deskSettingsSheet()
{
    static const std::shared_ptr<const verrin::TokenSheet> sheet = [] {
        auto sheets = AccentSheets::load();
        // The settings styles go in while the sheet can still be written to. Handed out before
        // this step, it would reach the themes without the styles the settings rows and cards are
        // drawn with.
        installSettingsStyles(sheets->base());
        return std::shared_ptr<const verrin::TokenSheet>(sheets->base());
    }();
    return sheet;
}

// Reads the line under a row's title. The subtitle option is a widget, so one that is absent or is
// no TextView reads as "(none)", which no test takes for a real line. The row itself must not be
// null: look it up and check it first where it may be missing.
QString deskSubtitleOf(SettingRow* row)
{
    auto* text = qobject_cast<verrin::TextView*>(row->options().subtitle);
    return text ? text->text() : QStringLiteral("(none)");
}

// The rows of every card of a page that are standard rows: title and value.
QStringList deskRowsOf(const QList<QWidget*>& page)
{
    QStringList out;
    for (QWidget* view : page) {
        auto* section = qobject_cast<PaneSection*>(view);
        // Views that are no cards are passed over without a trace, so a test that needs to know
        // how many views a page has checks the list's size itself.
        if (!section) continue;
        for (QWidget* row : section->rows()) {
            // isHidden() is the row's own flag, not whether it is on screen. Rows of a page whose
            // window was never shown are therefore still listed, while a row the page has put
            // away, such as the download's bar once a release is ready, drops out.
            if (row->isHidden()) continue;
            // A row with a value reads "Space used = 1.0 MB" and one without reads "Space used"
            // alone, so one string comparison checks the titles, the values and their order
            // together.
            if (auto* setting = qobject_cast<SettingRow*>(row))
                out << setting->options().title + (setting->options().value.isEmpty()
                                                       ? QString()
                                                       : QStringLiteral(" = ") + setting->options().value);
            else
                out << QStringLiteral("(box)");
        }
    }
    return out;
}

// Gives the first row with exactly this title, in page order, or null. Unlike deskRowsOf it does
// not skip hidden rows. The row belongs to its page, so a test that expects it to outlive a change
// holds it in a QPointer.
SettingRow* deskRowTitled(const QList<QWidget*>& page, const QString& title)
{
    for (QWidget* view : page)
        if (auto* section = qobject_cast<PaneSection*>(view))
            for (QWidget* row : section->rows())
                if (auto* setting = qobject_cast<SettingRow*>(row); setting && setting->options().title == title)
                    return setting;
    return nullptr;
}

// Plays the system's side for a real MacUpdates: it names the installed version, answers an
// install with "ready" at once and counts the restarts asked for without restarting anything.
class DeskSettingsUpdateHost : public UpdateHost {
public:
    QCoro::Task<std::optional<InstalledMac>> installed() override
    {
        co_return std::optional<InstalledMac>(installedAnswer);
    }
    QCoro::Task<QString> install(QString, qint64, QString) override { co_return QStringLiteral("ready"); }
    QCoro::Task<QString> restart() override
    {
        ++restarts;
        co_return QStringLiteral("restarting");
    }

    // Set this before MacUpdates::start(). Left empty, the updater has no installed version to
    // show, and the settings hide their updates section.
    std::optional<InstalledMac> installedAnswer;
    int restarts = 0;
};

// Puts a DeskSettings over a real link to the tests' phone. SetUp builds the window and an empty
// page; a test then calls startPaired or startWith, asks the settings for a page's views, and
// hands them to place(). Until one of the start calls has run, link, state, model and settings are
// not there to use.
class DeskSettingsTest : public CallsFixture {
protected:
    void SetUp() override
    {
        CallsFixture::SetUp();
        window = std::make_unique<QWidget>();
        // The theme is put on the window before any child exists, with platform and theme fixed,
        // so the colours and sizes a test reads come from the same tokens on each run.
        new verrin::VerrinTheme(window.get(), deskSettingsSheet(), {{"platform", "desktop"}, {"theme", "light"}},
                                nullptr, &media);
        window->resize(560, 900);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // The navigator sits inside the toast provider, so toasts are shown over pages and sheets
        // alike. The tests reach toasts through provider and sheets through root.
        provider = new verrin::VerrinToastProvider(nullptr, window.get());
        layout->addWidget(provider);
        root = new Navigator();
        provider->setChild(root);
        // This bottom route stays for the whole test, and sheets are pushed over it. Its builder
        // is what sets page, so the push has to come before anything that takes page as a parent.
        root->push(new Route([this](QWidget* host) {
            page = new QWidget(host);
            new QVBoxLayout(page);
            return page;
        }));
    }

    void TearDown() override
    {
        // Users go before what they use: the settings, then the widgets, then the model built on
        // *state, then the state. Events left over from these deletions are delivered while the
        // base fixture still stands; after its TearDown they could reach objects that are gone.
        settings.reset();
        window.reset();
        model.reset();
        state.reset();
        drainEvents();
        CallsFixture::TearDown();
    }

    // The calls and the link as start-up makes them, with the static addresses given.
    void startWith(QList<Peer> peers, MacUpdates* updates = nullptr)
    {
        // The same address list goes to the link here and to DeskSettings below. The settings need
        // it to tell the addresses given at start-up from the one saved in the preferences, which
        // is added and taken away later.
        link = std::make_unique<PhoneLink>(nullptr, peers, kDeskName, store.get());
        calls = std::make_shared<LinkCalls>(link.get(), store.get());
        runTask(calls->init());
        // The calls are ready and set as the ones Sms uses before the state and the model are
        // made, so whatever those two ask for goes to this test's link.
        Sms::setCalls(calls);
        state = std::make_unique<AppState>();
        runTask(state->load());
        model = std::make_unique<SettingsModel>(*state);
        settings = std::make_unique<DeskSettings>(calls.get(), peers, link.get(), updates);
        // The link starts last, when the settings built on it already exist, so they hear of its
        // first change as they hear of later ones.
        runTask(link->start());
    }

    void startPaired(QList<Peer> peers, MacUpdates* updates = nullptr)
    {
        // The pairing is stored first because the start-up below is what reads it; stored
        // afterwards, the link would begin unpaired. The argument is not the pairing's mode: a
        // test below finds the mode "both" after this call.
        storePairing(QStringLiteral("local"));
        startWith(peers, updates);
    }

    void place(const QList<QWidget*>& views)
    {
        // Adding a view to the layout makes it a child of page, which then owns it and deletes it
        // with the window. Views that are never placed stay the test's own affair, as where
        // pairedLine deletes its own.
        for (QWidget* view : views) page->layout()->addWidget(view);
        // Only the first call shows the window, and later ones just add to it. The wait matters
        // because focus, clicks and visibility are checked by the tests, and those need a window
        // that is really up.
        if (!window->isVisible()) {
            window->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        }
        // Lets queued work finish, which includes the answer to anything the page asked for while
        // it was being built, such as the count on the kept page.
        drainEvents();
    }

    // Null when the top route is no choice sheet, so it also tells that a sheet has been
    // dismissed. Call settle() after a click first, as a sheet comes and goes over an animation.
    ChoiceSheet* sheet() const
    {
        Route* top = root->current();
        return top ? qobject_cast<ChoiceSheet*>(top->page()) : nullptr;
    }

    // Lets the sheet rise: its animation runs on the test clock.
    void settle()
    {
        // Thirty steps of 16 ms make 480 ms on the test clock. They are taken frame by frame
        // rather than in one jump, so the animation runs through its steps as it would on screen.
        for (int i = 0; i < 30; ++i) clock.advance(16);
        drainEvents();
    }

    // The text of the toast shown now, or "(none)".
    QString toastText() const
    {
        // Events are drained first, so a toast asked for by the call just made has its card by the
        // time it is read.
        drainEvents();
        auto* card = provider->currentCard();
        auto* label = card ? qobject_cast<QLabel*>(card->message()) : nullptr;
        return label ? label->text() : QStringLiteral("(none)");
    }

    std::optional<verrin::VerrinToastTone> toastTone() const
    {
        const auto entries = provider->entries();
        // The list can still hold an entry that is no longer visible. Only the newest one counts,
        // and only while it shows; otherwise there is no tone to tell.
        if (entries.isEmpty() || !entries.last().visible) return std::nullopt;
        return entries.last().tone;
    }

    // Writes a file into the cache folder as if the program had kept it there. Opening it for
    // writing empties it first, so a second call with the same name replaces the size: "t5" goes
    // from 0 to 1'048'576 bytes in one test. The content is filler, since these tests look at
    // sizes and names only.
    void putKept(const QString& name, qint64 bytes)
    {
        QDir().mkpath(tmp.path() + QStringLiteral("/cache"));
        QFile file(cacheFile(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(bytes, 'x'));
    }

    // Counts now and waits for the record.
    DeskCache::Size countNow()
    {
        // The argument true passes over the three-second limit, so a test may count as often as it
        // changes the files. If no record came, the expectation fails and -1 is returned, a size
        // no real count gives, instead of reading an empty optional.
        settings->countKept(true);
        drainEvents();
        EXPECT_TRUE(settings->kept().has_value());
        return settings->kept().value_or(DeskCache::Size{-1, -1});
    }

    // The theme on the window is given this object's address, so it is declared before the window:
    // members are destroyed in reverse order and it outlives the window even without TearDown.
    verrin::MediaSource media;
    std::unique_ptr<QWidget> window;
    // These three raw pointers are owned by the window's widget tree. They point at nothing valid
    // once the window is reset.
    verrin::VerrinToastProvider* provider = nullptr;
    Navigator* root = nullptr;
    QWidget* page = nullptr;
    std::unique_ptr<AppState> state;
    std::unique_ptr<SettingsModel> model;
    std::unique_ptr<DeskSettings> settings;
};

// ---- sections

TEST_F(DeskSettingsTest, TheSectionsComeInTheirPlacesWithTheirGroups)
{
    startPaired({phonePeer()});
    QStringList shown;
    // Key, title, group and hue are joined into one string, so a section that changes in any of
    // them, or moves, shows in a single comparison.
    for (const SettingsSection& s : settings->first())
        shown << s.key + QLatin1Char('|') + s.title + QLatin1Char('|') + s.group + QLatin1Char('|') + s.hue;
    for (const SettingsSection& s : settings->after())
        shown << s.key + QLatin1Char('|') + s.title + QLatin1Char('|') + s.group + QLatin1Char('|') + s.hue;
    // The tests below pick sections by place and rely on this order: first() begins with the
    // phone, and in after() place 0 is what is kept, 1 the updates and 2 the about page.
    EXPECT_EQ(shown, (QStringList{"phone|Your phone|computer|blue", "kept|Kept on this computer|app|slate",
                                  "mac-updates|Updates|app|mint", "mac-about|About|app|graphite"}));
    for (const SettingsSection& s : settings->first() + settings->after())
        EXPECT_EQ(s.where, SettingsWhere::computer) << s.key.toStdString();
    EXPECT_EQ(settingsGroupLabel(QStringLiteral("app")), QStringLiteral("This computer"));
    EXPECT_EQ(settings->after().at(2).summary(*model), QStringLiteral("Velan Zududaviv for Linux 0.7.25"));
    // These are the objects whose changes have the settings drawn again. With no updater there are
    // two; the test of an updater without a version expects it as the third.
    EXPECT_EQ(settings->watch(), (QList<QObject*>{static_cast<QObject*>(settings.get()), link.get()}));
}

// ---- the phone

TEST_F(DeskSettingsTest, ThePhoneSummaryFollowsTheLinkOnTheLocalNetwork)
{
    startPaired({phonePeer()});
    // The section is taken once and asked again after each change: its summary is worked out from
    // the link at the time of the call, not when the section was made.
    const SettingsSection phone = settings->first().first();
    waitUntil([&] { return via("local"); });
    const QString name = link->paired()->name;  // as the phone told it
    EXPECT_EQ(phone.summary(*model), name + QStringLiteral(" · local network"));

    goAway();
    EXPECT_EQ(phone.summary(*model), name + QStringLiteral(" · not connected"));

    // The unpairing is started but not waited for, since it pauses on the test clock. The summary
    // and the page already treat the phone as gone in the meantime; advancing 1000 ms afterwards
    // lets the pause end, so the task finishes before the test does.
    const Future<void> unpairing = share(link->unpair());
    EXPECT_EQ(phone.summary(*model), QStringLiteral("Not paired"));
    EXPECT_TRUE(settings->phonePage(page, *model).isEmpty());
    clock.advance(1000);
    await(unpairing);
}

TEST_F(DeskSettingsTest, ThePhoneSummaryTellsTheRelayAndAForgottenPairing)
{
    storePairing(QStringLiteral("relay"), relay.base());
    // The phone refuses the pairing as unknown, which the link takes as the phone having forgotten
    // it. No name was ever received in this run, so the summary shows the stored one, "Old name".
    phone.refuse(QStringLiteral("unknown"));
    phone.joinRelay(relay.base());
    // No addresses are given and the pairing was stored with the relay's, so the relay is the way
    // to the phone that this test follows.
    startWith({});
    const SettingsSection section = settings->first().first();
    waitUntil([&] { return link->phoneForgot(); });
    EXPECT_EQ(section.summary(*model), QStringLiteral("Old name · no longer paired"));

    phone.refuse({});
    // The refusal is lifted, but the link tries again only when its next look is due, so the clock
    // has to move by a whole period. Once connected, the name is the one the phone told.
    clock.advance(PhoneLink::lookEveryMs);
    waitUntil([&] { return via("relay"); });
    EXPECT_EQ(section.summary(*model), link->paired()->name + QStringLiteral(" · through the relay"));
}

// Texts sent while the phone is away join the count on the phone page as they join the outbox.
TEST_F(DeskSettingsTest, TheWaitingTextsFollowTheOutbox)
{
    book.list = {conv(1, 100)};
    startPaired({phonePeer()});
    waitUntil([&] { return via("local"); });
    call(QStringLiteral("conversations"));
    goAway();
    const auto pairedLine = [&] {
        // Builds the page anew for each reading and deletes it afterwards, so the line shows the
        // count as it stands now. Everything from " · paired " on is cut off, because the date has
        // no part in this test.
        const QList<QWidget*> views = settings->phonePage(page, *model);
        const QString line = deskSubtitleOf(deskRowTitled(views, link->paired()->name));
        qDeleteAll(views);
        return line.section(QStringLiteral(" · paired "), 0, 0);
    };
    EXPECT_EQ(pairedLine(), QStringLiteral("Waiting for your phone"));

    QSignalSpy changed(settings.get(), &DeskSettings::changed);
    const QVariantMap text{{"addresses", QVariantList{"+15550000001"}}, {"body", "hello"}};
    call(QStringLiteral("send"), text);
    // One queued text gives exactly one change. None would leave an open page with an old count,
    // and more would draw it again for nothing.
    EXPECT_EQ(changed.size(), 1) << "the open pages are drawn again";
    EXPECT_EQ(pairedLine(), QStringLiteral("Waiting for your phone · 1 text waiting"));
    call(QStringLiteral("send"), text);
    EXPECT_EQ(pairedLine(), QStringLiteral("Waiting for your phone · 2 texts waiting"));

    // Sent once the phone is back: they leave the count.
    ASSERT_EQ(phone.listen(port), port);
    // Up to five looks are tried, each a full period on the test clock followed by at most two
    // seconds of real time, since the connection itself runs over real sockets. A look that comes
    // to nothing throws TimedOut, which only moves on to the next; the assertion after the loop
    // decides.
    for (int i = 0; i < 5 && calls->waiting() > 0; ++i) {
        clock.advance(PhoneLink::lookEveryMs);
        try {
            waitUntil([&] { return calls->waiting() == 0; }, 2000, "the texts sent");
        } catch (const TimedOut&) {
            continue;  // the next look finds the phone
        }
    }
    ASSERT_EQ(calls->waiting(), 0);
    // Two changes came from the texts joining the queue and at least one more from their leaving
    // it. The exact number is left open, as the link's own changes on reconnecting may add to it.
    EXPECT_GE(changed.size(), 3);
    EXPECT_EQ(pairedLine(), QStringLiteral("Connected over the local network"));
}

// A pairing the computer could not store says so, and why, beside the phone.
TEST_F(DeskSettingsTest, APairingForThisRunOnlySaysWhyOnThePhonePage)
{
    // Nothing is stored beforehand: the pairing is made here, step by step, as a person would make
    // it on both sides.
    startWith({phonePeer()});
    auto a = link->beginPairing(QStringLiteral("local"), QString());
    ASSERT_TRUE(phone.readOffer(a->offer.link()));
    waitUntil([&] { return a->state == PairingAttempt::stateCode; });
    // Key writes are refused only now, after the code is shown and before the computer confirms,
    // so the pairing itself succeeds and it is the storing that fails. The attempt still ends as
    // done, and notKept() carries the reason the page shows.
    host.refuseKeyWrites(true);
    phone.sendEvent(QStringLiteral("confirmed"));
    link->confirmPairing();
    waitUntil([&] { return a->state == PairingAttempt::stateDone; });
    ASSERT_TRUE(link->notKept().has_value());

    const QList<QWidget*> views = settings->phonePage(page, *model);
    place(views);
    SettingRow* row = deskRowTitled(views, QStringLiteral("Only until Velan Zududaviv closes"));
    ASSERT_TRUE(row);
    EXPECT_EQ(deskSubtitleOf(row), *link->notKept());
}

TEST_F(DeskSettingsTest, ThePhonePageShowsThePairingTheWaitingTextsAndTheMode)
{
    startPaired({phonePeer()});
    waitUntil([&] { return via("local"); });
    const QList<QWidget*> views = settings->phonePage(page, *model);
    place(views);
    // The four views, in order: the paired phone, the choice of connection, the address field and
    // the unpairing. The indexes below depend on it.
    ASSERT_EQ(views.size(), 4);
    auto* paired = qobject_cast<PaneSection*>(views[0]);
    ASSERT_TRUE(paired);
    EXPECT_EQ(paired->title(), QStringLiteral("Paired with"));
    auto* row = qobject_cast<SettingRow*>(paired->rows().first());
    EXPECT_EQ(row->options().title, link->paired()->name);
    EXPECT_EQ(deskSubtitleOf(row), QStringLiteral("Connected over the local network · paired ") +
                                   listWhen(QDateTime::fromMSecsSinceEpoch(1'600'000'000'000)));

    auto* choice = qobject_cast<ConnectionChoice*>(views[1]);
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->title(), QStringLiteral("How to connect"));
    ASSERT_EQ(choice->picks().size(), 3);
    // The pairing's mode is picked; choosing another stores it in the pairing.
    ASSERT_EQ(link->paired()->mode, QStringLiteral("both"));
    // The picks stand in the order both, local, relay, so the mode "both" selects the first. A
    // click on the second therefore has to end in the mode "local", and it is waited for because
    // the new mode is stored before it shows.
    EXPECT_EQ((QList<bool>{choice->picks()[0]->isSelected(), choice->picks()[1]->isSelected(),
                           choice->picks()[2]->isSelected()}),
              (QList<bool>{true, false, false}));
    QTest::mouseClick(choice->picks()[1], Qt::LeftButton);
    waitUntil([&] { return link->paired()->mode == QLatin1String("local"); });

    auto* address = qobject_cast<PaneSection*>(views[2]);
    EXPECT_EQ(address->title(), QStringLiteral("If the phone isn't found"));
    QStringList texts;
    for (verrin::TextView* text : address->findChildren<verrin::TextView*>()) texts << text->text();
    EXPECT_TRUE(texts.contains(QStringLiteral(
        "The phone announces itself on the network and this computer looks for it. Where a network keeps the two from "
        "finding each other, give the phone's address: it is on the phone under Settings › Computers.")));
    // The connection picks are listed like other rows, so they are rows of a card too. The "(box)"
    // is the address field, which is no standard row.
    EXPECT_EQ(deskRowsOf(views), (QStringList{link->paired()->name, "Local network, then relay", "Local network only", "Relay only",
                                          "(box)", "Unpair this phone"}));

    // The waiting part, singular and plural.
    EXPECT_EQ(deskWaitingText(0), QString());
    EXPECT_EQ(deskWaitingText(1), QStringLiteral(" · 1 text waiting"));
    EXPECT_EQ(deskWaitingText(3), QStringLiteral(" · 3 texts waiting"));
}

// The page stays while the link changes under it: the paired row's line follows
// on the same row, and the address field being typed in keeps its text, caret and
// selection.
TEST_F(DeskSettingsTest, ThePhonePageFollowsTheLinkWhereItStands)
{
    startPaired({phonePeer()});
    waitUntil([&] { return via("local"); });
    const QList<QWidget*> views = settings->phonePage(page, *model);
    place(views);
    // Keeps the very row widget. After the phone goes away the new line is read from this pointer,
    // which shows that the row was updated and not built again.
    auto* row = qobject_cast<SettingRow*>(qobject_cast<PaneSection*>(views[0])->rows().first());
    ASSERT_TRUE(row);
    EXPECT_TRUE(deskSubtitleOf(row).startsWith(QStringLiteral("Connected over the local network")));
    auto* input = page->findChild<verrin::VerrinInput*>();
    ASSERT_TRUE(input);
    input->editor()->setFocus();
    QTest::keyClicks(input->editor(), QStringLiteral("10.0.0.7:4000"));
    input->editor()->setSelection(3, 4);
    drainEvents();

    goAway();
    drainEvents();
    EXPECT_TRUE(deskSubtitleOf(row).startsWith(QStringLiteral("Waiting for your phone"))) << deskSubtitleOf(row).toStdString();
    EXPECT_EQ(page->findChild<verrin::VerrinInput*>(), input);
    EXPECT_TRUE(input->editor()->hasFocus());
    EXPECT_EQ(input->editor()->text(), QStringLiteral("10.0.0.7:4000"));
    EXPECT_EQ(input->editor()->selectionStart(), 3);
    EXPECT_EQ(input->editor()->selectedText(), QStringLiteral("0.0."));
    // A change of the link is no change of the page's structure, nor is another
    // mode: the same card moves its pick.
    const SettingsSection section = settings->first().first();
    // The signature stands for the page's structure. It is taken before the mode changes and must
    // be the same after it; the check for an empty one keeps two blanks from passing as equal.
    const QString structure = section.pane(nullptr, *model).first().signature();
    EXPECT_FALSE(structure.isEmpty());
    // Held in a QPointer so that, if the card were replaced, the wait below would see null and
    // time out instead of reading a deleted widget.
    const QPointer<ConnectionChoice> choice = qobject_cast<ConnectionChoice*>(views[1]);
    ASSERT_TRUE(choice);
    const QList<Pick*> picks = choice->picks();
    // Started without waiting for its end, so the wait that follows sees the card move its pick by
    // the link's change, as an open page would.
    spawn(link->setMode(QStringLiteral("local")));
    // The link tells its change once the pairing is stored.
    waitUntil([&] { return choice && choice->picks()[1]->isSelected(); });
    EXPECT_EQ(link->paired()->mode, QStringLiteral("local"));
    EXPECT_EQ(section.pane(nullptr, *model).first().signature(), structure);
    EXPECT_EQ(choice->picks(), picks);
    EXPECT_EQ((QList<bool>{picks[0]->isSelected(), picks[1]->isSelected(), picks[2]->isSelected()}),
              (QList<bool>{false, true, false}));
    EXPECT_EQ(choice->relay(), link->paired()->relay);
}

// ---- the address field

struct DeskAddressCase {
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores.
    const char* name;
    QString stored;  // "peer" before
    QString typed;
    QString storedAfter;
    // "(none)" means that no toast may be shown, which is also what toastText() gives for that.
    QString toast;
    bool danger;
    bool addsThePhone;  // the phone's own address joins the candidates
};

class DeskAddressSave : public DeskSettingsTest, public ::testing::WithParamInterface<DeskAddressCase> {};

TEST_P(DeskAddressSave, SavesOnlyAnAddressThatParses)
{
    const DeskAddressCase c = GetParam();
    const Peer given{QStringLiteral("127.0.0.1"), 1};  // refused at once: looks find nothing there
    startPaired({given});
    if (!c.stored.isEmpty()) {
        // An empty stored value in the table means the preference is never set, which reads back
        // as "(unset)". That is not the same as a stored empty string, the result of emptying the
        // field.
        state->set(QStringLiteral("peer"), c.stored);
        drainEvents();
    }
    // A bare widget is enough to bring the window up for the toasts. The address is handed to
    // saveAddress directly, so the field itself is left to the next test.
    place({new QWidget()});
    const QString phoneAddress = phonePeer().text();
    // The phone's port is known only at run time, so the table writes PHONE where its address
    // belongs, in what is typed and in what should be stored.
    const QString typed = QString(c.typed).replace(QStringLiteral("PHONE"), phoneAddress);
    const QString storedAfter = QString(c.storedAfter).replace(QStringLiteral("PHONE"), phoneAddress);
    const QList<Peer> before = link->staticPeers();

    settings->saveAddress(page, *state, typed);
    EXPECT_EQ(toastText(), c.toast);
    if (!c.toast.startsWith(QLatin1Char('('))) {
        EXPECT_EQ(toastTone(), c.danger ? verrin::VerrinToastTone::danger : verrin::VerrinToastTone::neutral);
    }
    EXPECT_EQ(state->choice(QStringLiteral("peer"), QStringLiteral("(unset)")), storedAfter);
    // An address equal to the stored one and an address that is refused both leave the link's
    // addresses untouched.
    if (c.toast == QLatin1String("(none)") || c.danger) {
        EXPECT_EQ(link->staticPeers(), before);
    } else if (c.addsThePhone) {
        // The saved address is added after the ones given at start-up and does not replace them.
        EXPECT_EQ(link->staticPeers(), (QList<Peer>{given, phonePeer()}));
        // The look starts at once: the phone is found without waiting for the next period.
        waitUntil([&] { return via("local"); });
    } else {
        // Emptying the field takes the saved address out again, and the one given at start-up
        // stays.
        EXPECT_EQ(link->staticPeers(), QList<Peer>{given});
    }
    // What was stored goes through to the preference file.
    waitUntil([&] {
        // The write to the file ends some time after the state has changed, so the file is read
        // again until it agrees. A value never set must stay absent there as well, which the same
        // "(unset)" shows.
        return runTask(store->prefs()).value(QStringLiteral("peer"), QStringLiteral("(unset)")) == storedAfter;
    });
}

INSTANTIATE_TEST_SUITE_P(
    Table, DeskAddressSave,
    ::testing::Values(
        DeskAddressCase{"same", "10.0.0.9:4000", "  10.0.0.9:4000 ", "10.0.0.9:4000", "(none)", false, false},
        DeskAddressCase{"noPort", "10.0.0.9:4000", "phone.local", "10.0.0.9:4000",
                    "That isn't an address and a port, like 192.168.1.20:47811", true, false},
        DeskAddressCase{"portTooHigh", "", "10.0.0.9:70000", "(unset)",
                    "That isn't an address and a port, like 192.168.1.20:47811", true, false},
        DeskAddressCase{"bareIpv6", "", "fe80::1:80", "(unset)",
                    "That isn't an address and a port, like 192.168.1.20:47811", true, false},
        DeskAddressCase{"emptied", "10.0.0.9:4000", "   ", "", "The phone is looked for by itself", false, false},
        DeskAddressCase{"good", "", " PHONE ", "PHONE", "Saved. Trying it now.", false, true}),
    [](const ::testing::TestParamInfo<DeskAddressCase>& info) { return std::string(info.param.name); });

TEST_F(DeskSettingsTest, TheAddressFieldStartsFromThePreferenceAndSavesOnSubmitAndOnBlur)
{
    startPaired({});
    // Set before the page is built, because the field takes its first text from the preference at
    // that point.
    state->set(QStringLiteral("peer"), QStringLiteral("10.0.0.9:4000"));
    drainEvents();
    place(settings->phonePage(page, *model));
    auto* input = page->findChild<verrin::VerrinInput*>();
    ASSERT_TRUE(input);
    EXPECT_EQ(input->controller()->text(), QStringLiteral("10.0.0.9:4000"));
    EXPECT_EQ(input->inputOptions().placeholder, QStringLiteral("192.168.1.20:47811"));
    EXPECT_EQ(input->inputOptions().semanticLabel, QStringLiteral("The phone's address and port"));

    input->editor()->setFocus();
    input->controller()->setText(QStringLiteral("10.0.0.10:4001"));
    QTest::keyClick(input->editor(), Qt::Key_Return);
    EXPECT_EQ(state->choice(QStringLiteral("peer"), {}), QStringLiteral("10.0.0.10:4001"));
    EXPECT_EQ(toastText(), QStringLiteral("Saved. Trying it now."));

    input->editor()->setFocus();
    input->controller()->setText(QStringLiteral("10.0.0.11:4002"));
    // A second field to take the focus: leaving the address field has to save just as Return does,
    // without another key.
    auto* elsewhere = new QLineEdit(page);
    elsewhere->show();
    elsewhere->setFocus();
    drainEvents();
    EXPECT_EQ(state->choice(QStringLiteral("peer"), {}), QStringLiteral("10.0.0.11:4002"));
    EXPECT_EQ(link->staticPeers(), (QList<Peer>{Peer{QStringLiteral("10.0.0.11"), 4002}}));
}

// ---- unpairing

TEST_F(DeskSettingsTest, UnpairingAsksFirstThenStopsTheSessionAndForgetsWhatIsKept)
{
    book.list = {conv(1, 100)};
    startPaired({phonePeer()});
    waitUntil([&] { return via("local"); });
    call(QStringLiteral("conversations"));
    // The list is written to the cache only after a delay on the test clock. Waiting for its file
    // makes sure there is something for the unpairing to remove.
    clock.advance(LinkCalls::listSaveDelayMs);
    waitUntil([&] { return QFile::exists(cacheFile(QStringLiteral("list"))); });

    const QList<QWidget*> views = settings->phonePage(page, *model);
    place(views);
    SettingRow* unpair = deskRowTitled(views, QStringLiteral("Unpair this phone"));
    ASSERT_TRUE(unpair);
    EXPECT_EQ(deskSubtitleOf(unpair),
              QStringLiteral("This computer stops showing the phone's texts, and the key is deleted from both."));

    // Dismissed: nothing happens.
    QTest::mouseClick(unpair->pressable(), Qt::LeftButton);
    settle();
    ASSERT_TRUE(sheet());
    // Ten pixels below the sheet page's top edge, in the middle, lies outside its choices, so the
    // click dismisses it.
    QTest::mouseClick(sheet(), Qt::LeftButton, {}, QPoint(sheet()->width() / 2, 10));
    settle();
    EXPECT_FALSE(sheet());
    EXPECT_TRUE(link->paired().has_value());
    EXPECT_TRUE(via("local"));

    QTest::mouseClick(unpair->pressable(), Qt::LeftButton);
    settle();
    ChoiceSheet* s = sheet();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->title()->text(), QStringLiteral("Unpair ") + link->paired()->name +
                                      QStringLiteral("? Its conversations leave this computer, and the key the two "
                                                     "share is deleted."));
    ASSERT_EQ(s->rows().size(), 1);
    auto* label = s->rows().first()->findChild<verrin::TextView*>();
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), QStringLiteral("Unpair"));
    const QColor labelColour = verrin::qcolorOf(*label->style().color);
    // Danger is told by the colour alone: red more than twice the green. This holds for any
    // clearly red tone, so a small change of the token does not break the test.
    EXPECT_GT(labelColour.red(), 2 * labelColour.green()) << "a danger choice";

    QTest::mouseClick(s->rows().first(), Qt::LeftButton);
    drainEvents();
    // The pairing, the session and the held list go at once, within the click's own events. The
    // cache folder and the message to the phone follow later, so those are waited for.
    EXPECT_FALSE(link->paired().has_value());
    EXPECT_FALSE(link->via().has_value()) << "the session stopped";
    EXPECT_FALSE(calls->heldList().has_value());
    waitUntil([&] { return !QFileInfo::exists(tmp.path() + QStringLiteral("/cache")); });
    clock.advance(1000);  // the goodbye's pause
    // Exactly one event: the phone is told, and told once, although the computer has already
    // dropped the pairing.
    waitUntil([&] { return phoneEvents(QStringLiteral("unpaired")) == 1; });
    EXPECT_FALSE(runTask(store->load()).has_value());
}

// ---- what is kept

TEST_F(DeskSettingsTest, KeptSummaries)
{
    struct Case {
        std::optional<DeskCache::Size> kept;
        QString summary;
    };
    // No bytes read as nothing, whatever the number of conversations. Kilobytes are rounded up: 1
    // byte gives 1 KB, 1024 still 1 KB and 1025 gives 2 KB. From 1'048'576 bytes on it is
    // megabytes with one decimal, so one byte less still reads 1024 KB and 1'572'864 gives 1.5 MB.
    const QList<Case> cases = {
        {std::nullopt, "Nothing yet"},
        {DeskCache::Size{0, 4}, "Nothing yet"},
        {DeskCache::Size{1, 1}, "1 conversation · 1 KB"},
        {DeskCache::Size{1024, 0}, "0 conversations · 1 KB"},
        {DeskCache::Size{1025, 2}, "2 conversations · 2 KB"},
        {DeskCache::Size{1'048'575, 2}, "2 conversations · 1024 KB"},
        {DeskCache::Size{1'048'576, 2}, "2 conversations · 1.0 MB"},
        {DeskCache::Size{1'572'864, 30}, "30 conversations · 1.5 MB"},
    };
    for (const Case& c : cases) {
        const std::string what = c.kept ? std::to_string(c.kept->bytes) : "none";
        EXPECT_EQ(deskKeptSummary(c.kept), c.summary) << what;
    }
}

// The page is built once: its rows follow each count where they stand.
TEST_F(DeskSettingsTest, TheKeptPageFollowsTheCountAndDisablesClearingWithNothingKept)
{
    startPaired({phonePeer()});
    const SettingsSection kept = settings->after().first();
    // No record yet: empty values, nothing to clear.
    const QList<QWidget*> views = settings->keptPage(page, model.get());
    EXPECT_EQ(deskRowsOf(views), (QStringList{"Conversations kept", "Space used", "Clear what is kept"}));
    // Held weakly so the test can tell, after several counts, that the first widgets are still the
    // ones on the page.
    const QPointer<SettingRow> conversations = deskRowTitled(views, QStringLiteral("Conversations kept"));
    const QPointer<SettingRow> space = deskRowTitled(views, QStringLiteral("Space used"));
    const QPointer<SettingRow> clear = deskRowTitled(views, QStringLiteral("Clear what is kept"));
    EXPECT_TRUE(clear->isOff());
    const QString structure = kept.pane(nullptr, *model).first().signature();
    // The count the page asked for comes while it stands: an empty cache.
    place(views);
    EXPECT_EQ(deskRowsOf(views), (QStringList{"Conversations kept = 0", "Space used = None", "Clear what is kept"}));

    // Conversations on file but no bytes in them still read as nothing.
    putKept(QStringLiteral("t5"), 0);
    putKept(QStringLiteral("t6"), 0);
    EXPECT_EQ(countNow().conversations, 2);
    EXPECT_EQ(kept.summary(*model), QStringLiteral("Nothing yet"));
    EXPECT_EQ(deskRowsOf(views), (QStringList{"Conversations kept = 2", "Space used = None", "Clear what is kept"}));
    EXPECT_TRUE(clear->isOff());
    // The row is off, so a click on it must not bring up the sheet.
    QTest::mouseClick(clear, Qt::LeftButton, {}, clear->rect().center());
    settle();
    EXPECT_FALSE(sheet());

    // The list adds to the space but is no conversation: 2000 and 1'048'576 bytes make 1'050'576,
    // shown as 1.0 MB, and the count stays at two for "t5" and "t6".
    putKept(QStringLiteral("list"), 2000);
    putKept(QStringLiteral("t5"), 1'048'576);
    countNow();
    EXPECT_EQ(kept.summary(*model), QStringLiteral("2 conversations · 1.0 MB"));
    EXPECT_EQ(deskRowsOf(views), (QStringList{"Conversations kept = 2", "Space used = 1.0 MB", "Clear what is kept"}));
    EXPECT_FALSE(clear->isOff());
    // The same rows, and what they show on screen.
    ASSERT_TRUE(conversations && space);
    EXPECT_EQ(deskRowTitled(views, QStringLiteral("Space used")), space.data());
    // The option holds what the row was told and the value view what it draws. Both are checked,
    // as one could change without the other.
    EXPECT_EQ(qobject_cast<verrin::TextView*>(space->valueView())->text(), QStringLiteral("1.0 MB"));
    EXPECT_TRUE(space->valueView()->isVisible());
    EXPECT_EQ(kept.pane(nullptr, *model).first().signature(), structure);

    // A change the settings hear asks for a count, no more than once in three seconds.
    putKept(QStringLiteral("t7"), 1'048'576);
    // The last count was a moment ago on the test clock, so without this step the count asked for
    // by the change of preference would be dropped. Any preference would do; the theme has nothing
    // to do with the cache.
    clock.advance(DeskSettings::kCountEveryMs);
    state->set(QStringLiteral("theme"), QStringLiteral("dark"));
    drainEvents();
    EXPECT_EQ(conversations->options().value, QStringLiteral("3"));
}

TEST_F(DeskSettingsTest, ClearingAsksThenEmptiesTheCacheCountsAgainAndSaysSo)
{
    startPaired({phonePeer()});
    waitUntil([&] { return via("local"); });
    putKept(QStringLiteral("t1"), 5000);
    // Counted before the page is built, so the clear row is on from the start. The spy comes after
    // it and so sees only the change that the clearing makes.
    countNow();
    QSignalSpy told(settings.get(), &DeskSettings::changed);
    const QList<QWidget*> views = settings->keptPage(page);
    place(views);
    SettingRow* clear = deskRowTitled(views, QStringLiteral("Clear what is kept"));
    ASSERT_FALSE(clear->isOff());

    QTest::mouseClick(clear->pressable(), Qt::LeftButton);
    settle();
    ChoiceSheet* s = sheet();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->title()->text(), QStringLiteral("Clear the conversations and messages kept on this computer? They are "
                                                 "read from your phone again as you open them."));
    ASSERT_EQ(s->rows().size(), 1);
    EXPECT_EQ(s->rows().first()->findChild<verrin::TextView*>()->text(), QStringLiteral("Clear what is kept"));
    // Starting up may already have announced changes under -1, so only a rise above this number
    // shows that the clearing made one of its own.
    const auto announced = changes.count(-1);

    QTest::mouseClick(s->rows().first(), Qt::LeftButton);
    waitUntil([&] { return toastText() == QLatin1String("Cleared"); });
    EXPECT_FALSE(QFileInfo::exists(tmp.path() + QStringLiteral("/cache")));
    EXPECT_GT(changes.count(-1), announced);
    EXPECT_EQ(settings->kept()->bytes, 0);
    // Emptying the cache and counting it again reach the open pages as a single change.
    EXPECT_EQ(told.count(), 1);
    EXPECT_EQ(settings->after().first().summary(*model), QStringLiteral("Nothing yet"));
}

TEST_F(DeskSettingsTest, CountingScansAtMostOnceInThreeSecondsAndTellsOnlyChanges)
{
    startPaired({phonePeer()});
    QSignalSpy told(settings.get(), &DeskSettings::changed);
    putKept(QStringLiteral("t1"), 10);
    settings->countKept();
    EXPECT_FALSE(settings->kept().has_value()) << "it returns at once";
    drainEvents();
    EXPECT_EQ(settings->kept()->bytes, 10);
    EXPECT_EQ(told.count(), 1);

    putKept(QStringLiteral("t2"), 20);
    const SettingsSection kept = settings->after().first();
    // Asking for the summary starts a count as a side effect. That is why the limit is needed:
    // each redraw asks for one.
    kept.summary(*model);  // a redraw asks again
    settings->countKept();
    // One millisecond short of the limit. A request that comes too early is dropped and not put
    // off, so the next count needs a request of its own after the limit has passed; it then finds
    // 10 and 20 bytes, 30 in all.
    clock.advance(DeskSettings::kCountEveryMs - 1);
    settings->countKept();
    drainEvents();
    EXPECT_EQ(settings->kept()->bytes, 10) << "asked within three seconds: dropped";

    clock.advance(1);
    settings->countKept();
    drainEvents();
    EXPECT_EQ(settings->kept()->bytes, 30);
    EXPECT_EQ(told.count(), 2);

    // Asked at once, the same record tells nobody.
    settings->countKept(true);
    drainEvents();
    EXPECT_EQ(told.count(), 2);
}

TEST_F(DeskSettingsTest, ACountArrivingAfterDisposeIsDropped)
{
    startPaired({phonePeer()});
    QSignalSpy told(settings.get(), &DeskSettings::changed);
    putKept(QStringLiteral("t1"), 10);
    settings->countKept();
    // Disposed between asking and the answer. The late record must neither be stored nor
    // announced, and a forced count asked for afterwards does nothing either.
    settings->dispose();
    drainEvents();
    EXPECT_FALSE(settings->kept().has_value());
    EXPECT_EQ(told.count(), 0);
    clock.advance(DeskSettings::kCountEveryMs);
    settings->countKept(true);
    drainEvents();
    EXPECT_FALSE(settings->kept().has_value());
}

// ---- updates and about

TEST_F(DeskSettingsTest, UpdatesSummaries)
{
    struct Case {
        MacUpdatePhase phase;
        bool checked;
        QString summary;
    };
    // Whether a look has been made matters only while idle, where it tells "Not looked for yet"
    // from "Up to date". The version appears in the phases that are about a certain release.
    const QList<Case> cases = {
        {MacUpdatePhase::idle, false, "Not looked for yet"},
        {MacUpdatePhase::idle, true, "Up to date"},
        {MacUpdatePhase::checking, true, "Looking…"},
        {MacUpdatePhase::downloading, true, "Getting 1.5.0"},
        {MacUpdatePhase::ready, true, "1.5.0 is ready"},
        {MacUpdatePhase::restarting, true, "Restarting…"},
        {MacUpdatePhase::manual, true, "1.5.0 is out"},
        {MacUpdatePhase::failed, true, "Couldn't update"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(deskUpdatesSummary(c.phase, QStringLiteral("1.5.0"), c.checked), c.summary) << int(c.phase);
}

TEST_F(DeskSettingsTest, WithoutAnUpdaterOrItsVersionTheUpdatesSectionIsHidden)
{
    startPaired({phonePeer()});
    EXPECT_FALSE(settings->after().at(1).shownWith(*model));
    EXPECT_TRUE(settings->updatesPage().isEmpty());
    EXPECT_TRUE(settings->after().at(0).shownWith(*model));

    // An updater whose host cannot tell the installed version.
    auto host = std::make_shared<DeskSettingsUpdateHost>();
    // The host's answer is empty, so the updater starts without a version. The section stays
    // hidden although there is an updater.
    MacUpdates updates(QUrl(QStringLiteral("http://127.0.0.1:9/feed.json")), host);
    runTask(updates.start());
    // A second DeskSettings over the same calls and link, beside the fixture's own. It is declared
    // after the updater it points at and is therefore destroyed before it.
    DeskSettings withUpdater(calls.get(), {}, link.get(), &updates);
    EXPECT_FALSE(withUpdater.after().at(1).shownWith(*model));
    EXPECT_TRUE(withUpdater.updatesPage().isEmpty());
    EXPECT_EQ(withUpdater.watch(), (QList<QObject*>{static_cast<QObject*>(&withUpdater), link.get(), &updates}));
}

TEST_F(DeskSettingsTest, AReadyUpdateOffersTheRestart)
{
    TestHttp http;
    const QByteArray body(1'100'000, 'u');  // a release is at least a megabyte
    // The feed gives the hash and the size of the very body served below, since a download that
    // does not match them would not become ready. Its code 47 against the installed 46 is what
    // makes it an update.
    const QString sha = QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex());
    http.serve(QStringLiteral("/feed.json"),
               200,
               QStringLiteral(R"({"version": "1.5.0", "versionCode": 47, "sha256": "%1", "bytes": %2, "url": "/r.zip"})")
                   .arg(sha)
                   .arg(body.size())
                   .toUtf8());
    http.serve(QStringLiteral("/r.zip"), 200, body);
    QTemporaryDir downloads;
    auto host = std::make_shared<DeskSettingsUpdateHost>();
    host->installedAnswer = InstalledMac{QStringLiteral("1.4.0"), 46, downloads.path()};
    MacUpdates updates(http.url(QStringLiteral("/feed.json")), host);
    runTask(updates.start());
    waitUntil([&] { return updates.phase() == MacUpdatePhase::ready; });

    startPaired({phonePeer()}, &updates);
    const SettingsSection section = settings->after().at(1);
    EXPECT_TRUE(section.shownWith(*model));
    EXPECT_EQ(section.summary(*model), QStringLiteral("1.5.0 is ready"));
    const QList<QWidget*> views = settings->updatesPage();
    place(views);
    ASSERT_EQ(views.size(), 1);
    auto* card = qobject_cast<PaneSection*>(views.first());
    EXPECT_EQ(card->title(), QStringLiteral("Velan Zududaviv for Linux"));
    EXPECT_EQ(deskRowsOf(views), (QStringList{"This version = 1.4.0 (46)", "Restart to update"}));
    SettingRow* action = deskRowTitled(views, QStringLiteral("Restart to update"));
    EXPECT_EQ(deskSubtitleOf(action), updateLine(updates));
    EXPECT_FALSE(action->isOff());
    const QString structure = section.pane(nullptr, *model).first().signature();
    const QPointer<SettingRow> kept(action);
    // Kept across the click: the same icon widget must change its picture in place. The pictures
    // are compared by address, so this asks for the very definition and not for one that looks
    // alike.
    const auto* icon = qobject_cast<AppIcon*>(action->options().icon);
    ASSERT_TRUE(icon);
    EXPECT_EQ(&icon->icon(), &icons::rotateCcw);
    QTest::mouseClick(action->pressable(), Qt::LeftButton);
    waitUntil([&] { return host->restarts == 1; });
    EXPECT_EQ(updates.phase(), MacUpdatePhase::restarting);

    // While restarting the same row waits, its title, icon and line moved on.
    ASSERT_TRUE(kept);
    EXPECT_EQ(deskRowsOf(views), (QStringList{"This version = 1.4.0 (46)", "Look for an update"}));
    EXPECT_EQ(deskRowTitled(views, QStringLiteral("Look for an update")), kept.data());
    // The row is off while the program restarts, so a second click cannot ask the host for another
    // restart.
    EXPECT_TRUE(kept->isOff());
    EXPECT_EQ(&icon->icon(), &icons::download);
    EXPECT_EQ(deskSubtitleOf(kept), updateLine(updates));
    EXPECT_EQ(qobject_cast<verrin::TextView*>(kept->titleView())->text(), QStringLiteral("Look for an update"));
    EXPECT_EQ(section.summary(*model), QStringLiteral("Restarting…"));
    EXPECT_EQ(section.pane(nullptr, *model).first().signature(), structure);
}

// The page is built once: the download's bar shows while a release comes in and
// goes when it is ready, the rows around it the same widgets.
TEST_F(DeskSettingsTest, TheDownloadsBarComesAndGoesOnTheSamePage)
{
    TestHttp http;
    const QByteArray body(1'100'000, 'u');
    const QString sha = QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex());
    http.serve(QStringLiteral("/feed.json"),
               200,
               QStringLiteral(R"({"version": "1.5.0", "versionCode": 47, "sha256": "%1", "bytes": %2, "url": "/r.zip"})")
                   .arg(sha)
                   .arg(body.size())
                   .toUtf8());
    std::shared_ptr<TestHttp::Exchange> held;
    http.route(QStringLiteral("/r.zip"), [&](std::shared_ptr<TestHttp::Exchange> ex) {
        // Announces the full length but sends only half, 550'000 of 1'100'000 bytes, and keeps the
        // exchange. The progress rests at about 0.5, above the 0.4 waited for below, until the
        // test sends the remainder.
        ex->head(200, body.size());
        ex->write(body.left(body.size() / 2));
        held = ex;
    });
    QTemporaryDir downloads;
    auto host = std::make_shared<DeskSettingsUpdateHost>();
    host->installedAnswer = InstalledMac{QStringLiteral("1.4.0"), 46, downloads.path()};
    MacUpdates updates(http.url(QStringLiteral("/feed.json")), host);
    runTask(updates.start());
    startPaired({phonePeer()}, &updates);
    const SettingsSection section = settings->after().at(1);
    const QString structure = section.pane(nullptr, *model).first().signature();
    const QList<QWidget*> views = settings->updatesPage();
    place(views);
    auto* card = qobject_cast<PaneSection*>(views.first());
    ASSERT_TRUE(card);
    const QList<QWidget*> rows = card->rows();
    const auto bar = [&]() { return card->findChild<verrin::VerrinProgressBar*>(); };
    // The bar is part of the card from the start, shown or not, so the card never has to gain or
    // lose a row.
    ASSERT_TRUE(bar());

    waitUntil([&] { return updates.phase() == MacUpdatePhase::downloading && updates.progress() > 0.4; });
    // Asks whether the bar would show if the card did, so the answer does not depend on the
    // window.
    EXPECT_TRUE(bar()->isVisibleTo(card));
    EXPECT_EQ(deskRowsOf(views), (QStringList{"This version = 1.4.0 (46)", "Look for an update", "(box)"}));
    EXPECT_TRUE(deskRowTitled(views, QStringLiteral("Look for an update"))->isOff());
    // One flag for each row, telling whether a dividing line stands above it. The first row has
    // none; the third has one only while the bar shows, or a line would be left hanging at the
    // card's end.
    EXPECT_EQ(card->rules(), (QList<bool>{false, true, true}));
    EXPECT_EQ(section.pane(nullptr, *model).first().signature(), structure);

    ASSERT_TRUE(held);
    held->write(body.mid(body.size() / 2));
    held->finish();
    waitUntil([&] { return updates.phase() == MacUpdatePhase::ready; });
    EXPECT_FALSE(bar()->isVisibleTo(card));
    // rows() still includes the hidden bar, so the list is the same as before the download ended,
    // while deskRowsOf below leaves it out.
    EXPECT_EQ(card->rows(), rows);
    EXPECT_EQ(card->rules(), (QList<bool>{false, true, false}));
    EXPECT_EQ(deskRowsOf(views), (QStringList{"This version = 1.4.0 (46)", "Restart to update"}));
    EXPECT_EQ(section.pane(nullptr, *model).first().signature(), structure);
}

// The computer's own pages are found row by row, and every row the search
// knows of is on the page it opens, where the seek can light it.
TEST_F(DeskSettingsTest, TheSearchFindsTheRowsOfTheComputersOwnPages)
{
    startPaired({phonePeer()});
    const QList<SettingsSection> sections = settings->first() + settings->after();
    const auto hits = [&](const QString& query) {
        QStringList out;
        // A hit on a section as a whole carries no label and reads "-", so it cannot pass for a
        // hit on one of its rows.
        for (const SettingsHit& hit : searchSettings(nullptr, *model, sections, query))
            out << hit.section.key + QLatin1Char(':') + hit.label.value_or(QStringLiteral("-"));
        return out;
    };
    // The hits must match in number and order. The words may stand in a row's text and not in its
    // title, as with "relay sealed". The updates row is found even though this test has no
    // updater: the search looks through the sections it is handed.
    const QList<QPair<QString, QStringList>> table = {
        {"unpair", {"phone:Unpair this phone"}},
        {"space", {"kept:Space used"}},
        {"clear", {"kept:Clear what is kept", "mac-about:What this computer keeps"}},
        {"relay sealed", {"mac-about:Your phone sends and receives"}},
        {"look update", {"mac-updates:Look for an update"}},
        {"openssl", {"mac-about:OpenSSL 3"}},
    };
    for (const auto& [query, want] : table) EXPECT_EQ(hits(query), want) << query.toStdString();

    for (const SettingsSection& section : sections) {
        if (section.key == QStringLiteral("mac-updates")) continue;  // hidden without an updater
        const SettingsPane pane = section.pane(nullptr, *model);
        // Rendered through the same view the settings use, so what is compared is what a person
        // would find on the page.
        const QList<QWidget*> views{new SettingsPaneView(pane, page)};
        place(views);
        QStringList shown;
        for (QWidget* view : views) {
            // A list of its own: a range over `findChildren() << view` reads a temporary already gone.
            QList<PaneSection*> cards = view->findChildren<PaneSection*>();
            cards << qobject_cast<PaneSection*>(view);
            for (auto* card : cards)
                if (card && card->title()) shown << *card->title();
            for (auto* row : view->findChildren<SettingRow*>()) shown << row->options().title;
        }
        // What the search can name on this page. A title listed here but not drawn would lead
        // someone to a page where nothing can be lit.
        const auto entries = pageEntries(pane);
        EXPECT_FALSE(entries.isEmpty()) << section.key.toStdString();
        for (const auto& entry : entries)
            EXPECT_TRUE(shown.contains(entry.first)) << section.key.toStdString() << ": " << entry.first.toStdString();
        for (QWidget* view : views) delete view;
    }
}

TEST_F(DeskSettingsTest, TheAboutPageSaysWhatThisComputerKeepsAndEndsWithTheLicences)
{
    startPaired({phonePeer()});
    const SettingsSection about = settings->after().at(2);
    auto* pane = new SettingsPaneView(about.pane(nullptr, *model), nullptr);
    place({pane});
    QList<QWidget*> views;
    // The pane's view keeps its cards by part. They are put into one list here so that the row
    // helpers can go through them in order.
    for (const QList<QWidget*>& part : pane->parts()) views += part;
    ASSERT_EQ(views.size(), 2);
    EXPECT_EQ(qobject_cast<PaneSection*>(views[0])->title(), QStringLiteral("Velan Zududaviv for Linux"));
    EXPECT_EQ(qobject_cast<PaneSection*>(views[1])->title(), QStringLiteral("Licences"));
    const QStringList rows = deskRowsOf(views);
    // Only the first seven rows are pinned. The other licences follow them and may change without
    // touching this test.
    EXPECT_EQ(rows.mid(0, 7), (QStringList{"Version = 0.7.25", "Your phone sends and receives",
                                           "What this computer keeps", "Emoji sets", "Icons", "Fonts",
                                           "Noise suppression"}));
    const QString keeps = deskSubtitleOf(deskRowTitled(views, QStringLiteral("What this computer keeps")));
    // Only what is true: the preferences are a private file, not sealed.
    EXPECT_TRUE(keeps.startsWith(QStringLiteral("The pairing and the conversations you have read, sealed")));
    EXPECT_TRUE(keeps.contains(QStringLiteral("your choices here, in a file only your account can open")));
}

TEST_F(DeskSettingsTest, TheAppearancePaneShowsTheChatsSwatchesAndSampleWithAStoredWallpaperAsWhite)
{
    startPaired({phonePeer()});
    // Must run before a pane is looked up by its key below, as it sets up the computer's parts of
    // the settings pages.
    startDeskSettingsParts();
    state->setBubble(QStringLiteral("wallpaper"));
    auto* pane = new SettingsPaneView(SettingsPanes::pane(QStringLiteral("appearance"))(page, *model), page);
    place({pane});
    auto* swatches = pane->findChild<BubbleSwatches*>();
    ASSERT_TRUE(swatches);
    EXPECT_FALSE(swatches->same());
    EXPECT_FALSE(swatches->ids().contains(QStringLiteral("wallpaper")));
    // The wallpaper bubble is not among the swatches here, so the page marks white in its place.
    // The stored choice is left as it is: opening the page must not change it.
    EXPECT_EQ(swatches->selected(), QStringLiteral("white"));
    EXPECT_EQ(state->bubble(), QStringLiteral("wallpaper")) << "showing white stores nothing";
    auto* preview = pane->findChild<BackgroundPreview*>();
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->background(), ChatBackground::everyChat(*state));

    // Sends the signal a click on a swatch would send. The choice is stored first, and the
    // selection follows from the stored value once events have run.
    Q_EMIT swatches->picked(QStringLiteral("velan"));
    drainEvents();
    EXPECT_EQ(state->bubble(), QStringLiteral("velan"));
    EXPECT_EQ(swatches->selected(), QStringLiteral("velan"));
}

}  // namespace
