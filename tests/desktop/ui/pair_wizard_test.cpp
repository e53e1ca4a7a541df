// The pairing wizard over a real phone link, against the tests' phone and a
// loopback web server for the relay probe: every stage with its texts, the
// saved relay and mode, the probe's rest and dropped late answers, the copied
// offer on the clipboard, the QR code read back, and the link's one-line state.

#include "desktop/ui/pair_wizard.h"
#include "tokens/names.h"

#include "../../shell/ui/shell_fixture.h"
#include "components/input.h"
#include "core/app_state.h"
#include "core/sms.h"
#include "desk_fixture.h"
#include "desktop/desk_scope.h"
#include "desktop/link/link_calls.h"
#include "settings/kit/settings_pick.h"
#include "settings/pairing_controls.h"
#include "shell/art/icons.h"
#include "test_http.h"
#include "tokens/view/exact_lines.h"
#include "tokens/view/typography.h"
#include "velan/clock.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>
#include <QVBoxLayout>

#include <zbar.h>

using namespace velan;
using namespace velan::test;

namespace {

// What a phone's camera would read from a picture: the texts of its QR codes.
QStringList readQrCodes(const QImage& picture)
{
    using namespace zbar;
    // The scan below works on one brightness byte per pixel, so colour is dropped first; the Y800
    // format named further down describes exactly this layout.
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    QByteArray pixels;
    // QImage pads each row to a multiple of four bytes, while the scanner expects rows packed end
    // to end. Only the first width() bytes of a row are copied: a picture 301 pixels wide has rows
    // of 304 bytes, and taking those 3 extra bytes would slant the picture and break the reading.
    for (int y = 0; y < grey.height(); ++y)
        pixels.append(reinterpret_cast<const char*>(grey.constScanLine(y)), grey.width());
    zbar_image_scanner_t* scanner = zbar_image_scanner_create();
    zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
    // The bytes as stored, rather than the reader's guess at their character set.
    zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_BINARY, 1);
    zbar_image_t* image = zbar_image_create();
    zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(image, unsigned(grey.width()), unsigned(grey.height()));
    // The null handler means the image does not free these bytes. They stay owned by `pixels`,
    // which therefore has to live until the image is destroyed.
    zbar_image_set_data(image, pixels.constData(), unsigned(pixels.size()), nullptr);
    zbar_scan_image(scanner, image);
    QStringList out;
    // The symbols belong to the image, so their text is copied into strings before it is
    // destroyed. The explicit length keeps a zero byte inside the data from cutting the text
    // short. A picture without a readable code gives an empty list.
    for (const zbar_symbol_t* s = zbar_image_first_symbol(image); s; s = zbar_symbol_next(s))
        out << QString::fromUtf8(zbar_symbol_get_data(s), int(zbar_symbol_get_data_length(s)));
    zbar_image_destroy(image);
    zbar_image_scanner_destroy(scanner);
    return out;
}

// The view drawn on a white sheet with room around it.
QImage onPaper(QWidget* view)
{
    // The extra 40 pixels are a margin of 20 on each side, matching the offset given to render():
    // a view of 260 pixels lands in the middle of a sheet of 300.
    QImage image(view->size() + QSize(40, 40), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // DrawChildren alone leaves out the window background, so whatever the view does not paint
    // itself shows the white sheet. Render also works on a view that was never shown, which lets
    // the QR test do without a window.
    view->render(&painter, QPoint(20, 20), QRegion(), QWidget::DrawChildren);
    return image;
}

TEST(QrCode, ReadsBackAsExactlyTheTextAtTheSmallestSize)
{
    // A long link, a text with a typographic apostrophe (three bytes in UTF-8) and a single
    // character: together they cover a larger code, the byte handling and the smallest code.
    const QStringList texts{
        QStringLiteral("velanmsg://pair/eyJrIjoiQTJWbWF6R2l4dmRIQ0NHUlRZb0ZXVm5kd0VtcVpRQVZQWlZ2cHo1WkRRdkYiLCJzIjoiIn0"),
        QStringLiteral("Ada’s computer"),
        QStringLiteral("x"),
    };
    for (const QString& text : texts) {
        QrView view(text, 260);
        view.resize(view.sizeHint());
        EXPECT_EQ(view.size(), QSize(260, 260));
        // Comparing with a list of one text also fails if the scanner finds no code or a second
        // one.
        EXPECT_EQ(readQrCodes(onPaper(&view)), QStringList{text}) << text.toStdString();
        // Level M: 14 bytes fit version 1; the side is 4 × version + 17 modules.
        EXPECT_EQ((view.modules().count - 17) % 4, 0);
    }
    EXPECT_EQ(QrModules::encode(QStringLiteral("x")).count, 21);
    EXPECT_EQ(QrModules::encode(QString(14, QLatin1Char('a'))).count, 21);
    // One byte more than fits version 1 moves to version 2, with 4 × 2 + 17 = 25 modules a side.
    // The lower-case letters matter: QR's denser alphanumeric mode has none, so the limit of 14
    // bytes applies.
    EXPECT_EQ(QrModules::encode(QString(15, QLatin1Char('a'))).count, 25);

    // The quiet zone and the rounded corners stay white; the finder pattern is black.
    QrView view(texts[0], 260);
    view.resize(260, 260);
    const QImage image = onPaper(&view);
    // Width of one module in pixels: the code plus four quiet modules on either side share the 260
    // pixels. With 21 modules this would be 260 / 29, about 8.97.
    const double w = 260.0 / (view.modules().count + 8);
    // Two modules in is the middle of the four-module quiet zone; 4.5 modules in is the centre of
    // the first real module, the finder pattern's corner. The 20 is the paper's margin.
    EXPECT_EQ(image.pixelColor(20 + int(2 * w), 20 + int(2 * w)), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(20 + int(4.5 * w), 20 + int(4.5 * w)), QColor(Qt::black));
    EXPECT_EQ(view.accessibleName(), QStringLiteral("The pairing code, as a QR code"));
}

class PairWizardTest : public DeskFixture {
protected:
    // The preferences as an earlier run left them, then the wizard as start-up shows it.
    void open(std::optional<QMap<QString, QString>> prefs = std::nullopt,
              std::shared_ptr<PrefsBackend> backend = nullptr)
    {
        // Without a map nothing is saved, and the wizard falls back to its default relay. A map
        // with an empty relay is a different case: it means that no relay is wanted. Saving comes
        // first so that what is built below starts from these values.
        if (prefs) runTask(store->savePrefs(*prefs));
        makeCalls({phonePeer()});
        // A given backend replaces the fixture's AppState, so the wizard reads and writes through
        // it and no longer through the store. It is loaded before any widget exists, because the
        // wizard takes its first relay and mode from the state.
        if (backend) {
            state = std::make_unique<AppState>(std::move(backend));
            runTask(state->load());
        }
        window = std::make_unique<QWidget>();
        new verrin::VerrinTheme(window.get(), appSheet(), {{"platform", "desktop"}, {"theme", "light"}}, nullptr,
                                &media);
        auto* fill = new QVBoxLayout(window.get());
        fill->setContentsMargins(0, 0, 0, 0);
        // The window's widget tree owns the wizard through the two scopes around it. The fixture
        // keeps only a plain pointer, null until open() has run.
        wizard = new PairWizard();
        auto* desk = new DeskScope(link.get(), calls.get(), store.get(), nullptr, {}, wizard);
        fill->addWidget(new AppScope(state.get(), desk));
        window->resize(720, 900);
        window->show();
        // An ASSERT in a helper leaves only that helper, and the test calling it runs on. The same
        // holds for press() and reachComparing().
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        drainEvents();
    }

    // A relay address on the loopback server. The probe asks for the same path with a slash at its
    // end: the relay "/a" is requested as "/a/", which is why the tests serve paths in that form.
    QString relayAt(const QString& path) const { return QStringLiteral("ws://127.0.0.1:%1%2").arg(http.port()).arg(path); }
    // Host and port as the wizard's notes name them, without scheme or path.
    QString hostOfHttp() const { return QStringLiteral("127.0.0.1:%1").arg(http.port()); }

    // The texts a person sees, top to bottom: every shown text view, then the buttons' labels.
    QStringList texts() const
    {
        QList<std::pair<int, QString>> found;
        for (auto* view : wizard->findChildren<verrin::TextView*>()) {
            // Visibility is judged relative to the wizard, so a text inside a hidden part is left
            // out while the window's own state does not matter.
            if (!view->isVisibleTo(wizard) || view->text().isEmpty()) continue;
            found.append({view->mapTo(wizard, QPoint(0, 0)).y(), view->text()});
        }
        // findChildren follows the widget tree, not the screen, hence the sort by height within
        // the wizard. It is stable, so texts at the same height keep their tree order and
        // comparisons of whole lists stay repeatable.
        std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        QStringList out;
        for (const auto& [y, text] : found) out << text;
        return out;
    }

    QStringList buttons() const
    {
        QStringList out;
        // Label and rank go into one string, so a single list comparison checks the buttons'
        // wording, order and emphasis.
        for (PairButton* b : wizard->buttons()) out << b->label() + (b->isSecondary() ? " (secondary)" : "");
        return out;
    }

    void press(const QString& label)
    {
        for (PairButton* b : wizard->buttons()) {
            if (b->label() != label) continue;
            ASSERT_TRUE(b->isVisibleTo(window.get())) << label.toStdString();
            // A real click at the button's centre goes through the same path as a person's, so a
            // disabled button does not react. Events are drained before returning, but work that
            // waits for a file or the phone may still be under way; such callers use waitUntil().
            QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
            drainEvents();
            // The click may have changed the stage and with it the buttons, so the loop ends here
            // without looking at another one.
            return;
        }
        FAIL() << "no button " << label.toStdString();
    }

    void type(const QString& text)
    {
        // Keys go in at the caret, which the tests rely on being at the end: "b" typed after "/a"
        // gives "/ab".
        QTest::keyClicks(wizard->relayField()->core()->editor(), text);
        drainEvents();
    }

    void clearField()
    {
        auto* editor = wizard->relayField()->core()->editor();
        // The caret goes to the end first, since Backspace removes only what lies before it. The
        // loop watches the wizard's own text, so it ends once the wizard, and not just the editor,
        // has become empty.
        QTest::keyClick(editor, Qt::Key_End);
        while (!wizard->relayText().isEmpty()) QTest::keyClick(editor, Qt::Key_Backspace);
        drainEvents();
    }

    QList<bool> usable() const
    {
        // In the order of the picks: both, local, relay. An empty relay therefore reads as false,
        // true, false.
        QList<bool> out;
        for (Pick* pick : wizard->connectionChoice()->picks()) out << !pick->isDisabled();
        return out;
    }

    QString selected() const
    {
        // The picks carry no id here; their position is matched with ConnectionMode::all(), so the
        // two must keep the same order. The result is empty if no pick is selected. It is what the
        // card shows, which can differ from wizard->mode() while there is no relay.
        const auto picks = wizard->connectionChoice()->picks();
        for (int i = 0; i < picks.size(); ++i)
            if (picks[i]->isSelected()) return ConnectionMode::all()[i].id;
        return {};
    }

    // The phone has read the offer: the link's next tries reach it and the digits come up.
    void reachComparing()
    {
        // Each round waits up to 1500 ms for the digits. If they don't come, the test clock jumps
        // past the hello's time limit so that the link gives up on that hello and tries again. Six
        // rounds bound the wait, and the assertion after the loop reports a link that did not get
        // there.
        for (int i = 0; i < 6 && wizard->stage() != PairWizard::Stage::comparing; ++i) {
            try {
                waitUntil([&] { return wizard->stage() == PairWizard::Stage::comparing; }, 1500, "the six digits");
            } catch (const TimedOut&) {
                // The first hello went out before the phone had read the offer.
                clock.advance(PhoneLink::helloTimeoutMs);
            }
        }
        ASSERT_EQ(wizard->stage(), PairWizard::Stage::comparing);
        drainEvents();
    }

    // Reads the store rather than the state's values in memory, so it shows what has really been
    // saved. Tests with a backend of their own look at that backend instead.
    QMap<QString, QString> savedPrefs() { return runTask(store->prefs()); }

    verrin::MediaSource media;
    TestHttp http;
    PairWizard* wizard = nullptr;
};

// Preferences whose writes finish when the test says so.
class HeldPrefs : public PrefsBackend {
public:
    QCoro::Task<QMap<QString, QString>> load() override
    {
        // Any test using this backend starts with an empty relay and no saved mode, whatever it
        // put into the store.
        QMap<QString, QString> stored;
        stored.insert(QStringLiteral("relay"), QString());
        co_return stored;
    }
    void store(const QString& key, const QString& value) override { written.append(key + "=" + value); }
    // The arguments are taken by value because the coroutine outlives the call: a reference could
    // dangle while the write is being held.
    QCoro::Task<> write(QString key, QString value) override
    {
        // Noted before the wait, so `written` lists the writes that have begun, finished or not.
        written.append(key + "=" + value);
        Completer<void> done;
        // The list keeps a copy of the completer, and completing that copy ends the wait on the
        // future taken below.
        pending.append(done);
        auto waiting = done.future();
        co_await std::move(waiting);
    }
    void finishAll()
    {
        // The list is emptied before anything completes, because a finished write can lead its
        // caller to start the next one. That new write lands in `pending` and stays held until the
        // next call, so each call lets through one step.
        const QList<Completer<void>> finishing = std::exchange(pending, {});
        for (Completer<void> done : finishing) done.complete();
        drainEvents();
    }

    QStringList written;
    QList<Completer<void>> pending;
};

// Written out here rather than taken from the wizard, so a change of its wording has to be made in
// both places.
const QString kChoosingTitle = QStringLiteral("Your texts, on your computer");
const QString kChoosingText = QStringLiteral(
    "Pair this computer with Velan Zududaviv on your phone. The phone stays the only thing that sends and receives "
    "texts; the computer shows your conversations and sends through it. Everything between the two is sealed with a "
    "key only they hold.");
const QString kNoRelayNote = QStringLiteral("With no relay address, only the local network can be used.");

TEST_F(PairWizardTest, StartsWithTheDefaultRelayAndBoth)
{
    // Nothing is saved, as at a first start. The clock is not advanced in this test, so the rest
    // before a probe does not run out and the default relay is not asked.
    open();
    EXPECT_EQ(wizard->stage(), PairWizard::Stage::choosing);
    EXPECT_EQ(wizard->relayText(), PairWizard::kDefaultRelay);
    EXPECT_TRUE(PairWizard::kDefaultRelay.startsWith(QStringLiteral("wss://")));
    EXPECT_TRUE(PairWizard::kDefaultRelay.endsWith(QStringLiteral("/relay")));
    EXPECT_EQ(wizard->relayField()->inputOptions().placeholder, PairWizard::kDefaultRelay);
    EXPECT_EQ(wizard->relayField()->inputOptions().semanticLabel, QStringLiteral("The relay's address"));
    EXPECT_EQ(selected(), QStringLiteral("both"));
    EXPECT_EQ(usable(), (QList<bool>{true, true, true}));
    // The note names the host as soon as the wizard opens, before any request goes out.
    const QString host = relayHost(PairWizard::kDefaultRelay);
    EXPECT_EQ(texts().mid(0, 2), (QStringList{kChoosingTitle, kChoosingText}));
    EXPECT_TRUE(texts().contains(QStringLiteral("Asking ") + host + QStringLiteral("…")));
    EXPECT_EQ(buttons(), QStringList{"Show the pairing code"});

    // The mark is drawn above the title: a black tile.
    const QImage image = window->grab().toImage();
    // The grabbed picture is in device pixels and widget positions are in logical ones, so each
    // point below is multiplied by this ratio.
    const double ratio = image.devicePixelRatio();
    auto* title = wizard->findChild<verrin::TextView*>(QStringLiteral("title"));
    ASSERT_TRUE(title);
    const QPoint titleAt = title->mapTo(window.get(), QPoint(0, 0));
    const int markSide = int(verrin::VerrinTheme::of(wizard)->lenOf(QStringLiteral("4rem")));
    // The mark stands one space(5) above the title. Going up by that gap and half the mark's side
    // reaches its middle height, and 3 pixels in from the left edge hits the tile itself rather
    // than what is drawn at its centre.
    const QPoint inMark(titleAt.x() + 3, titleAt.y() - markSide / 2 - int(verrin::VerrinTheme::of(wizard)->space(5)));
    EXPECT_LT(image.pixelColor(inMark * ratio).lightness(), 30);
    // Beside the mark, the list shows the window's own background, not a fill of its own.
    const QColor bg = verrin::qcolorOf(verrin::VerrinTheme::of(wizard)->color(verrin::token::bg));
    // For a tile of 64 pixels this point is 3 + 64 + 24 = 91 pixels from its left edge, so 27
    // pixels past its right one.
    const QColor beside = image.pixelColor(QPoint(inMark.x() + markSide + 24, inMark.y()) * ratio);
    EXPECT_EQ(beside.rgb(), bg.rgb()) << beside.name().toStdString() << " instead of " << bg.name().toStdString();
    // The whole content stays within 560 pixels, centred.
    EXPECT_LE(wizard->connectionChoice()->width(), 560);
    const QPoint choiceAt = wizard->connectionChoice()->mapTo(wizard, QPoint(0, 0));
    // The two pixels allow for halving odd widths in whole numbers. In a wizard 720 pixels wide, a
    // card of 560 would start at 80, and 80 + 280 is the middle, 360.
    EXPECT_NEAR(choiceAt.x() + wizard->connectionChoice()->width() / 2, wizard->width() / 2, 2);
}

TEST_F(PairWizardTest, ASavedEmptyRelayLeavesOnlyTheLocalNetworkAndPairsThere)
{
    open(QMap<QString, QString>{{"relay", ""}, {"mode", "relay"}});
    EXPECT_EQ(wizard->relayText(), QString());
    // The saved mode is still remembered as it was; only the card falls back to local, because
    // without a relay nothing else can work.
    EXPECT_EQ(wizard->mode(), QStringLiteral("relay"));
    EXPECT_EQ(selected(), QStringLiteral("local"));
    EXPECT_EQ(usable(), (QList<bool>{false, true, false}));
    EXPECT_EQ(wizard->choiceNote(), kNoRelayNote);
    EXPECT_TRUE(texts().contains(kNoRelayNote));
    // Nothing to probe.
    clock.advance(PairWizard::kProbeRestMs * 2);
    EXPECT_TRUE(http.targets().isEmpty());

    press(QStringLiteral("Show the pairing code"));
    ASSERT_EQ(wizard->stage(), PairWizard::Stage::showing);
    EXPECT_EQ(link->attempt()->offer.m, QStringLiteral("local"));
    EXPECT_EQ(link->attempt()->offer.r, QString());
    // The mode kept is the one the pairing uses.
    waitUntil([&] { return savedPrefs().value("mode") == QLatin1String("local"); });
    // The fallback "absent" tells a relay saved as empty from one that was not saved at all.
    EXPECT_EQ(savedPrefs().value("relay", "absent"), QString());
    // The running program's state has to agree with the store, or its next write could bring the
    // old mode back.
    EXPECT_EQ(state->values().value("mode"), QStringLiteral("local"));
}

TEST_F(PairWizardTest, ModesAndRelayAreKeptThroughTheOneOwnerOfThePreferences)
{
    http.serve(QStringLiteral("/relay/"), 200, kRelayBanner);
    open(QMap<QString, QString>{{"relay", relayAt("/relay")}, {"theme", "dark"}});
    EXPECT_EQ(wizard->mode(), QStringLiteral("both"));
    // Choosing a mode moves the pick on the same card and saves nothing yet.
    const QPointer<ConnectionChoice> choice = wizard->connectionChoice();
    QTest::mouseClick(choice->picks()[2], Qt::LeftButton);
    drainEvents();
    EXPECT_EQ(wizard->connectionChoice(), choice.data());
    EXPECT_EQ(selected(), QStringLiteral("relay"));
    EXPECT_FALSE(savedPrefs().contains("mode"));

    press(QStringLiteral("Show the pairing code"));
    ASSERT_EQ(wizard->stage(), PairWizard::Stage::showing);
    EXPECT_EQ(link->attempt()->offer.m, QStringLiteral("relay"));
    EXPECT_EQ(link->attempt()->offer.r, relayAt("/relay"));
    // A later change of another preference does not write an old relay or mode back.
    state->set(QStringLiteral("theme"), QStringLiteral("light"));
    waitUntil([&] { return savedPrefs().value("theme") == QLatin1String("light"); });
    const auto prefs = savedPrefs();
    EXPECT_EQ(prefs.value("mode"), QStringLiteral("relay"));
    EXPECT_EQ(prefs.value("relay"), relayAt("/relay"));
}

TEST_F(PairWizardTest, TheCodeShowsOnlyOnceTheRelayAndModeAreKept)
{
    // Shared with the AppState, so the test can go on inspecting and releasing the writes.
    auto prefs = std::make_shared<HeldPrefs>();
    open(QMap<QString, QString>{{"relay", ""}}, prefs);
    press(QStringLiteral("Show the pairing code"));
    // The relay's write is still held, and the mode's has not begun: the two go one after the
    // other, relay first.
    EXPECT_EQ(prefs->written, QStringList{"relay="});
    EXPECT_EQ(wizard->stage(), PairWizard::Stage::choosing);
    EXPECT_FALSE(link->attempt());
    // A second press while saving starts nothing more.
    ASSERT_EQ(wizard->buttons().size(), 1);
    EXPECT_FALSE(wizard->buttons().first()->isEnabled());
    QTest::mouseClick(wizard->buttons().first(), Qt::LeftButton);
    drainEvents();
    EXPECT_EQ(prefs->written, QStringList{"relay="});

    prefs->finishAll();
    // Finishing the first write only lets the second begin. The mode written is local, the one
    // that will be used, although none was saved before. Still no pairing exists; only the second
    // finishAll() lets it start.
    EXPECT_EQ(prefs->written, (QStringList{"relay=", "mode=local"}));
    EXPECT_FALSE(link->attempt());
    prefs->finishAll();
    ASSERT_EQ(wizard->stage(), PairWizard::Stage::showing);
    EXPECT_EQ(link->attempt()->offer.m, QStringLiteral("local"));
}

TEST_F(PairWizardTest, ChoicesThatCannotBeSavedAreShownAndNoPairingStarts)
{
    open(QMap<QString, QString>{{"relay", ""}});
    // The preferences' file cannot be replaced: a folder stands in its place.
    ASSERT_TRUE(QFile::remove(tmp.path() + QStringLiteral("/prefs.json")));
    ASSERT_TRUE(QDir(tmp.path()).mkpath(QStringLiteral("prefs.json")));
    press(QStringLiteral("Show the pairing code"));
    // The button is disabled while saving, so its coming back marks the end of the attempt,
    // whether it worked or not.
    waitUntil([&] { return wizard->buttons().first()->isEnabled(); });
    drainEvents();
    EXPECT_EQ(wizard->stage(), PairWizard::Stage::choosing);
    EXPECT_FALSE(link->attempt());
    auto* line = wizard->findChild<verrin::TextView*>(QStringLiteral("failure"));
    ASSERT_TRUE(line);
    const QString failure = line->text();
    EXPECT_TRUE(texts().contains(failure));
    EXPECT_TRUE(
        failure.startsWith(QStringLiteral("The relay and the way to connect couldn't be saved on this computer: ")))
        << failure.toStdString();
    // The fixed opening is 69 characters long, so more than 75 means that at least 7 characters of
    // reason come after it.
    EXPECT_GT(failure.size(), 75) << "the reason follows";

    // Once the file can be written, the next press pairs and the failure is gone.
    ASSERT_TRUE(QDir(tmp.path()).rmdir(QStringLiteral("prefs.json")));
    press(QStringLiteral("Show the pairing code"));
    waitUntil([&] { return wizard->stage() == PairWizard::Stage::showing; });
    // Going back returns to the stage that showed the failure, the place where a leftover line
    // would be seen.
    press(QStringLiteral("Back"));
    waitUntil([&] { return wizard->stage() == PairWizard::Stage::choosing; });
    drainEvents();
    EXPECT_FALSE(texts().contains(failure));
}

TEST_F(PairWizardTest, ProbesOnlyAnAddressThatRestedAndDropsLateAnswers)
{
    // The server's answers are kept here unsent, so the test decides when and in which order they
    // arrive. The handlers refer to this map, so requests have to come while the test body is
    // running. "/a/" has a route too, so that a probe sent too early would be noticed.
    QHash<QString, std::shared_ptr<TestHttp::Exchange>> held;
    for (const QString& path : {QStringLiteral("/a/"), QStringLiteral("/ab/"), QStringLiteral("/abc/")})
        http.route(path, [&held, path](std::shared_ptr<TestHttp::Exchange> ex) { held.insert(path, ex); });
    open(QMap<QString, QString>{{"relay", relayAt("/a")}});
    const QString asking = QStringLiteral("Asking ") + hostOfHttp() + QStringLiteral("…");
    EXPECT_EQ(wizard->choiceNote(), asking);

    // A second character within 500 ms: only the longer address is asked.
    clock.advance(300);
    type(QStringLiteral("b"));
    EXPECT_EQ(wizard->relayText(), relayAt("/ab"));
    // Typing starts the rest anew. With a rest of 500 ms, the first address would have been asked
    // at 500; "b" came at 300, so at 799 nothing has been sent yet, and the next millisecond, 800,
    // sends "/ab/".
    clock.advance(PairWizard::kProbeRestMs - 1);
    drainEvents();
    EXPECT_TRUE(http.targets().isEmpty());
    clock.advance(1);
    waitUntil([&] { return held.contains("/ab/"); });

    // The address changes while that probe is out; its late answer is ignored.
    type(QStringLiteral("c"));
    clock.advance(PairWizard::kProbeRestMs);
    waitUntil([&] { return held.contains("/abc/"); });
    // This answer would count as a relay's, so accepting it would turn the state to yes for an
    // address that is no longer in the field.
    held["/ab/"]->reply(200, kRelayBanner);
    // Nothing is meant to change, so there is no condition to wait for; the events just get time
    // to bring the answer in.
    drainEvents(60);
    EXPECT_EQ(wizard->relayAnswer(), PairWizard::RelayAnswer::unknown);
    EXPECT_EQ(wizard->choiceNote(), asking);
    EXPECT_TRUE(texts().contains(asking));

    held["/abc/"]->reply(404, "not a relay");
    waitUntil([&] { return wizard->relayAnswer() != PairWizard::RelayAnswer::unknown; });
    const QString no = QStringLiteral("No relay is answering at ") + hostOfHttp()
                       + QStringLiteral(" yet. The local network works without it, and the relay is used from the day "
                                        "it is there.");
    EXPECT_EQ(wizard->choiceNote(), no);
    EXPECT_TRUE(texts().contains(no));
    // The full list of requests, in order: the first address, replaced before it had rested, was
    // not asked.
    EXPECT_EQ(http.targets(), (QList<QByteArray>{"/ab/", "/abc/"}));
    // No probe timer is left once answered.
    const auto timers = wizard->findChildren<Timer*>();
    EXPECT_TRUE(std::none_of(timers.begin(), timers.end(), [](Timer* t) { return t->isActive(); }));
}

TEST_F(PairWizardTest, NotesThatARelayAnswersAndWhenTheFieldIsEmptied)
{
    // The banner stands inside other markup here, so it has to be found within the answer rather
    // than be the whole of it.
    http.serve(QStringLiteral("/relay/"), 200, "<p>" + kRelayBanner + "</p>");
    open(QMap<QString, QString>{{"relay", relayAt("/relay")}, {"mode", "relay"}});
    clock.advance(PairWizard::kProbeRestMs);
    waitUntil([&] { return wizard->relayAnswer() == PairWizard::RelayAnswer::yes; });
    const QString yes = QStringLiteral("A relay is answering at ") + hostOfHttp()
                        + QStringLiteral(". It passes sealed data between the two while both are connected, and keeps "
                                         "none of it.");
    EXPECT_TRUE(texts().contains(yes));
    EXPECT_EQ(selected(), QStringLiteral("relay"));
    const QPointer<ConnectionChoice> choice = wizard->connectionChoice();
    // The picks are kept by pointer, so the comparison at the end shows that they are the same
    // widgets and not equal-looking new ones.
    const QList<Pick*> picks = choice->picks();

    // Emptied, the field leaves only the local network; the chosen mode comes back with an address.
    clearField();
    // The choice of relay is only set aside. Typing an address below brings it back without a
    // click on the card.
    EXPECT_EQ(selected(), QStringLiteral("local"));
    EXPECT_EQ(usable(), (QList<bool>{false, true, false}));
    EXPECT_TRUE(texts().contains(kNoRelayNote));
    // The clock stands still from here on, so this address is shown as being asked but no request
    // goes to it.
    type(QStringLiteral("wss://relay.example.org:8443/relay"));
    EXPECT_EQ(selected(), QStringLiteral("relay"));
    EXPECT_EQ(usable(), (QList<bool>{true, true, true}));
    EXPECT_TRUE(texts().contains(QStringLiteral("Asking relay.example.org:8443…")));
    // All along the card changed where it stands.
    EXPECT_EQ(wizard->connectionChoice(), choice.data());
    EXPECT_EQ(choice->picks(), picks);
}

TEST_F(PairWizardTest, WalksThroughShowingAndComparingToAPairing)
{
    // The name comes from the phone and turns up in the question of the comparing stage,
    // apostrophe included.
    phone.setName(QStringLiteral("Ada’s phone"));
    open(QMap<QString, QString>{{"relay", ""}});
    press(QStringLiteral("Show the pairing code"));
    ASSERT_EQ(wizard->stage(), PairWizard::Stage::showing);
    const auto attempt = link->attempt();
    EXPECT_EQ(texts(), (QStringList{
                           "Scan this with your phone",
                           "Point the phone's camera at it and open the link in Velan Zududaviv. Or, in Velan "
                           "Zududaviv on the phone: Settings › Computers › Pair a computer.",
                           "Waiting for the phone, on this network",
                       }));
    EXPECT_EQ(buttons(), (QStringList{"Copy the code, to paste on the phone (secondary)", "Back (secondary)"}));
    // The QR code on screen carries the offer's link.
    ASSERT_TRUE(wizard->qrView());
    EXPECT_EQ(wizard->qrView()->size(), QSize(260, 260));
    const QImage screen = window->grab().toImage();
    // Read from the whole window, so the theme and everything around the code are part of what the
    // scanner has to cope with.
    EXPECT_EQ(readQrCodes(screen), QStringList{attempt->offer.link()});

    // Copied: the offer's text, marked secret; "Copied" lasts 2 s from the first press.
    press(QStringLiteral("Copy the code, to paste on the phone"));
    QClipboard* clipboard = QGuiApplication::clipboard();
    EXPECT_EQ(clipboard->text(), attempt->offer.text());
    ASSERT_TRUE(clipboard->mimeData());
    // Clipboard managers that know this hint, such as KDE's, keep the entry out of their history.
    EXPECT_EQ(clipboard->mimeData()->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));
    EXPECT_EQ(buttons().first(), QStringLiteral("Copied (secondary)"));
    // Compared by address: the button has to hand out the shared icon itself, not a copy.
    EXPECT_EQ(&wizard->buttons().first()->icon(), &icons::check);
    clock.advance(1000);
    press(QStringLiteral("Copied"));
    // The second press came at 1000 ms. This step reaches kCopiedMs - 1, so the label is still
    // there, and one millisecond later it is gone. Had the second press started the time anew, it
    // would have stayed for another second.
    clock.advance(PairWizard::kCopiedMs - 1000 - 1);
    EXPECT_TRUE(wizard->copied());
    clock.advance(1);
    EXPECT_FALSE(wizard->copied());
    EXPECT_EQ(buttons().first(), QStringLiteral("Copy the code, to paste on the phone (secondary)"));

    // The phone reads the offer: the six digits to compare.
    ASSERT_TRUE(phone.readOffer(attempt->offer.text()));
    reachComparing();
    EXPECT_EQ(texts(), (QStringList{
                           "Does Ada’s phone show the same six digits?",
                           "They are made from the key the two just agreed on. The same on both means nobody is in "
                           "the middle. From then on they connect by local network, then relay, as chosen on the "
                           "phone.",
                       }));
    auto* code = wizard->findChild<PairingCode*>();
    ASSERT_TRUE(code);
    // The phone works out its digits on its own side, so equal codes show that both ends agreed on
    // one key.
    EXPECT_EQ(code->code(), phone.code());
    EXPECT_EQ(buttons(), (QStringList{"They match", "They don't match (secondary)"}));

    press(QStringLiteral("They match"));
    EXPECT_TRUE(link->attempt()->deskConfirmed);
    EXPECT_TRUE(texts().contains(QStringLiteral("Now press \"They match\" on the phone")));
    // Confirming removes only its own button; a person can still call the pairing off while the
    // phone has not confirmed.
    EXPECT_EQ(buttons(), QStringList{"They don't match (secondary)"});

    // Both confirmed: the pairing is kept and the offer leaves the clipboard.
    phone.sendEvent(QStringLiteral("confirmed"));
    waitUntil([&] { return link->paired().has_value(); });
    drainEvents();
    // The attempt is over once the pairing is kept, so the wizard stands at its first stage again.
    EXPECT_EQ(wizard->stage(), PairWizard::Stage::choosing);
    EXPECT_NE(clipboard->text(), attempt->offer.text());
}

// Both confirmed: the wizard says it is saving while the keyring is asked, and a pairing the keyring
// would not keep is said to last until the program closes, with why, before the shell comes.
TEST_F(PairWizardTest, SavingIsSaidAndAPairingForThisRunOnlyTellsWhy)
{
    open(QMap<QString, QString>{{"relay", ""}});
    press(QStringLiteral("Show the pairing code"));
    ASSERT_TRUE(phone.readOffer(link->attempt()->offer.text()));
    reachComparing();
    // Both settings must be in place before the second confirmation, since that one starts the
    // save. The hold keeps the write waiting so the saving text can be seen; once released, the
    // write is refused.
    host.refuseKeyWrites(true);
    host.hold(QStringLiteral("keyWrite"));
    phone.sendEvent(QStringLiteral("confirmed"));
    // The phone's confirmation has to arrive first, so that the press below is the last one
    // missing and leads straight to saving.
    waitUntil([&] { return link->attempt()->phoneConfirmed; });
    press(QStringLiteral("They match"));
    EXPECT_TRUE(texts().contains(QStringLiteral("Saving the pairing on this computer…")));
    EXPECT_FALSE(texts().contains(QStringLiteral("Now press \"They match\" on the phone")));

    host.release(QStringLiteral("keyWrite"));
    // The link counts as paired although the keyring refused the key; notKept() carries the reason
    // and lets the wizard stay.
    waitUntil([&] { return link->paired().has_value(); });
    drainEvents();
    EXPECT_EQ(wizard->stage(), PairWizard::Stage::pairedForNow);
    ASSERT_TRUE(link->notKept().has_value());
    EXPECT_EQ(texts(), (QStringList{"Paired until Velan Zududaviv closes", *link->notKept()}));
    EXPECT_TRUE(link->notKept()->contains(QStringLiteral("keyring")));
    EXPECT_EQ(buttons(), QStringList{"Continue"});
    EXPECT_EQ(DeskHome::choose(*link).screen, DeskHomeChoice::Screen::wizard) << "the wizard stays until then";

    press(QStringLiteral("Continue"));
    // Continue drops the attempt but not the pairing, and with that the choice of screen moves on
    // to the shell.
    EXPECT_FALSE(link->attempt());
    EXPECT_EQ(DeskHome::choose(*link).screen, DeskHomeChoice::Screen::shell);
}

TEST_F(PairWizardTest, BackAndNoMatchReturnToTheChoiceAsItWas)
{
    open(QMap<QString, QString>{{"relay", ""}, {"mode", "local"}});
    press(QStringLiteral("Show the pairing code"));
    ASSERT_EQ(wizard->stage(), PairWizard::Stage::showing);
    press(QStringLiteral("Copy the code, to paste on the phone"));
    const QString offer = link->attempt()->offer.text();
    press(QStringLiteral("Back"));
    // Giving up an offer is not finished when the click returns, hence the wait before the texts
    // are read.
    waitUntil([&] { return wizard->stage() == PairWizard::Stage::choosing; });
    drainEvents();
    EXPECT_EQ(texts().mid(0, 2), (QStringList{kChoosingTitle, kChoosingText}));
    EXPECT_EQ(wizard->relayText(), QString());
    // An offer given up is taken off the clipboard too.
    EXPECT_NE(QGuiApplication::clipboard()->text(), offer);

    press(QStringLiteral("Show the pairing code"));
    // The phone is given the link here and the plain text in other tests; it reads both forms.
    ASSERT_TRUE(phone.readOffer(link->attempt()->offer.link()));
    reachComparing();
    press(QStringLiteral("They don't match"));
    waitUntil([&] { return wizard->stage() == PairWizard::Stage::choosing; });
    EXPECT_FALSE(link->attempt());
    // Rejecting the digits ends the attempt on both sides: the phone is told, and told once.
    EXPECT_EQ(phoneEvents(QStringLiteral("cancel")), 1);
}

TEST_F(PairWizardTest, AnOfferThatRanOutIsReportedAndTriedAgain)
{
    open(QMap<QString, QString>{{"relay", ""}});
    press(QStringLiteral("Show the pairing code"));
    // One look interval beyond the offer's life, so that a look of the link falls after the end
    // and notices it.
    clock.advance(PhoneLink::pairingLifeMs + PhoneLink::lookEveryMs);
    waitUntil([&] { return wizard->stage() == PairWizard::Stage::failed; });
    drainEvents();
    EXPECT_EQ(texts(), (QStringList{"Not paired", "The code ran out. Show a new one."}));
    EXPECT_EQ(buttons(), QStringList{"Try again"});
    press(QStringLiteral("Try again"));
    EXPECT_EQ(wizard->stage(), PairWizard::Stage::choosing);
    EXPECT_FALSE(link->attempt());
    EXPECT_EQ(wizard->relayText(), QString());
    // With the relay still empty, the card falls back to local again after the failure, just as it
    // did at the start.
    EXPECT_EQ(selected(), QStringLiteral("local"));
}

TEST_F(PairWizardTest, TheLinkLineFollowsTheLink)
{
    open(QMap<QString, QString>{{"relay", ""}});
    EXPECT_EQ(linkLine(*link), QStringLiteral("Waiting for your phone"));
    press(QStringLiteral("Show the pairing code"));
    ASSERT_TRUE(phone.readOffer(link->attempt()->offer.text()));
    reachComparing();
    // Confirmed on the link directly, since this test is about the line and not the buttons.
    link->confirmPairing();
    phone.sendEvent(QStringLiteral("confirmed"));
    // Being paired and being connected are separate facts. The line names the route, so the test
    // waits for both.
    waitUntil([&] { return link->paired().has_value() && link->via().has_value(); });
    EXPECT_EQ(linkLine(*link), QStringLiteral("Connected over the local network"));
}

// A resize and a light/dark switch restyle the wizard where it stands: the same
// widgets, and the relay field keeps its caret and selection.
TEST_F(PairWizardTest, AResizeAndAThemeSwitchKeepTheWidgetsAndTheCaret)
{
    open();
    auto* editor = wizard->relayField()->core()->editor();
    editor->setFocus();
    editor->setSelection(6, 5);
    drainEvents();
    auto* field = wizard->relayField();
    auto* choice = wizard->connectionChoice();
    auto* title = wizard->findChild<verrin::TextView*>(QStringLiteral("title"));
    const QList<PairButton*> buttons = wizard->buttons();
    // A style without a colour gives an invalid QColor here, which differs from any valid one, so
    // the later comparison still works.
    const QColor lightTitle = title->style().color ? verrin::qcolorOf(*title->style().color) : QColor();

    window->resize(900, 700);
    drainEvents();
    auto* theme = window->findChild<verrin::VerrinTheme*>();
    ASSERT_TRUE(theme);
    // The whole set of attributes is given again, with the platform as before, so that only the
    // theme changes.
    theme->setAttributes({{"platform", "desktop"}, {"theme", "dark"}});
    drainEvents();

    // The same pointers before and after mean that nothing was rebuilt; a new editor would have
    // lost the caret, the selection and the focus checked below.
    EXPECT_EQ(wizard->relayField(), field);
    EXPECT_EQ(wizard->relayField()->core()->editor(), editor);
    EXPECT_EQ(wizard->connectionChoice(), choice);
    EXPECT_EQ(wizard->findChild<verrin::TextView*>(QStringLiteral("title")), title);
    EXPECT_EQ(wizard->buttons(), buttons);
    EXPECT_EQ(editor->selectionStart(), 6);
    EXPECT_EQ(editor->selectedText(), PairWizard::kDefaultRelay.mid(6, 5));
    EXPECT_TRUE(editor->hasFocus());
    // Restyled, not merely kept: the title now reads light on dark.
    ASSERT_TRUE(title->style().color);
    EXPECT_NE(verrin::qcolorOf(*title->style().color), lightTitle);
    // Lightness runs from 0 to 255, so above 200 is clearly a light text.
    EXPECT_GT(verrin::qcolorOf(*title->style().color).lightness(), 200);
}

// At the window's least size the code shows whole, with its quiet zone, and reads
// back as the offer; every button of the stage lies inside the window.
TEST_F(PairWizardTest, TheCodeIsWholeAtTheWindowsLeastSize)
{
    open(QMap<QString, QString>{{"relay", ""}});
    // Resized while still choosing, so the code's stage is laid out in the small window from the
    // beginning.
    window->resize(760, 520);
    drainEvents();
    press(QStringLiteral("Show the pairing code"));
    ASSERT_EQ(wizard->stage(), PairWizard::Stage::showing);
    drainEvents();
    QrView* qr = wizard->qrView();
    ASSERT_TRUE(qr);
    const QRect shown(qr->mapTo(window.get(), QPoint(0, 0)), qr->size());
    EXPECT_TRUE(window->rect().contains(shown)) << shown.y() << "+" << shown.height();
    // Lying inside the window is not enough, as a parent can still cut a widget off. The visible
    // region leaves out such parts, so its bounds equal the whole view only if none of its edges
    // is clipped.
    EXPECT_EQ(qr->visibleRegion().boundingRect(), qr->rect());
    EXPECT_EQ(readQrCodes(window->grab().toImage()), QStringList{link->attempt()->offer.link()});
    for (PairButton* button : wizard->buttons()) {
        // Moved into window coordinates first, because a button's own position is relative to its
        // parent.
        const QRect at(button->mapTo(window.get(), QPoint(0, 0)), button->size());
        EXPECT_TRUE(window->rect().contains(at)) << button->text().toStdString();
    }
}

}  // namespace
