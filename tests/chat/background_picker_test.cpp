// The background page for every chat and for one conversation: which choice is
// marked, what each stores and where, and a picture picked through the host's
// file dialog, copied whole into the program's own folder and worn from there.

#include "chat/background_pictures.h"
#include "chat/settings/background_copies.h"
#include "chat/view/background_views.h"
#include "components/color_picker.h"
#include "components/switch.h"
#include "settings/kit/settings_pick.h"
#include "tokens/view/theme.h"

#include "chat_settings_fixture.h"
#include "fake_host.h"
#include "phone_build.h"
#include "test_names.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

using namespace velan;
using velan::test::drainEvents;

namespace {

// Gives each test a background page over stored preferences, a file dialog answered by the fake
// host and a folder of its own for copies. The folder is only named here, not created: one test
// makes it beforehand, another puts a plain file in its place.
class BackgroundPickerTest : public test::ChatSettingsFixture {
protected:
    BackgroundPickerTest()
    {
        // BackgroundPictures is one instance for the whole process, so the old folder is kept
        // before it is replaced; otherwise later tests would inherit a path inside a deleted
        // directory.
        previousFolder = BackgroundPictures::instance().folder();
        folder = QDir(dir.path()).filePath("data/backgrounds");
        BackgroundPictures::instance().setFolder(folder);
    }
    // The destructor's body runs before the members go, so the instance has left this folder by
    // the time QTemporaryDir removes it.
    ~BackgroundPickerTest() override { BackgroundPictures::instance().setFolder(previousFolder); }

    // Opens the page for thread 7 unless told otherwise, which makes chat_bg_7 its key and t7 the
    // name its copies carry; std::nullopt opens the page for every chat, with chat_bg and all.
    BackgroundPicker* openPicker(std::optional<qint64> thread = 7, std::optional<QString> other = std::nullopt)
    {
        return place<BackgroundPicker>([this, thread, other](QWidget* host) {
            BackgroundPickerOptions o;
            o.thread = thread;
            o.other = other;
            o.prefs = &prefs;
            o.onPhone = [this] { return onPhone; };
            return new BackgroundPicker(o, host);
        });
    }

    // The text (absent) tells a key that was never stored from one stored as an empty string,
    // which is what choosing Same leaves behind.
    QString stored(const QString& key) const { return prefs.choice(key, QStringLiteral("(absent)")); }

    // What is marked: "same", "none", a preset id or a colour text.
    static QStringList marked(BackgroundPicker* picker)
    {
        // An empty list is a valid result: a picture or a mixed colour has no square to mark.
        // Returning a list instead of the first hit lets a test notice two marks at once.
        QStringList out;
        if (picker->samePick() && picker->samePick()->isSelected()) out << "same";
        if (picker->nonePick()->isSelected()) out << "none";
        // The index gives the name: washes() runs in step with chatPresets(), and colors() below
        // with fixedColors().
        for (int i = 0; i < picker->washes().size(); ++i)
            if (picker->washes()[i]->isSelected()) out << chatPresets()[i].id;
        for (int i = 0; i < picker->colors().size(); ++i)
            if (picker->colors()[i]->isSelected()) out << BackgroundPicker::fixedColors()[i];
        return out;
    }

    QString picture(const QString& name, const QSize& size = {40, 30}, QColor colour = Qt::red)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        // save() takes the format from the ending of the name, so beach.jpg really holds JPEG
        // data. The file lands outside the backgrounds folder, so the page has to copy it before
        // it can be drawn.
        const QString path = QDir(dir.path()).filePath(name);
        EXPECT_TRUE(image.save(path));
        return path;
    }

    // Hidden and system files are listed too, so a temporary file left under any name shows up. A
    // folder that does not exist gives an empty list.
    QStringList copies() const { return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System); }

    void pick(BackgroundPicker* picker, const QVariantList& paths)
    {
        host.answer(QStringLiteral("pickPictures"), paths);
        picker->pickPicture();
        // Gives the host's answer time to arrive and the copy time to start. Without this wait
        // busy() could still be false because nothing had begun, and the wait below would end too
        // early.
        settle(200);
        // The copy is made on a worker.
        test::waitUntil([picker] { return !picker->busy(); }, 10000, "the copy");
        settle(200);
    }

    QTemporaryDir dir;
    QString folder;
    QString previousFolder;
    test::FakeHost host;
};

TEST_F(BackgroundPickerTest, EveryChatHasNoSameRowAndOffersSharedBackgrounds)
{
    BackgroundPicker* picker = openPicker(std::nullopt);
    EXPECT_EQ(picker->title(), QStringLiteral("Chat background"));
    EXPECT_FALSE(picker->sameRow());
    ASSERT_TRUE(picker->acceptRow());
    EXPECT_TRUE(picker->acceptSwitch()->value()) << "on while never set";
    EXPECT_EQ(marked(picker), QStringList{"none"}) << "every chat wears none when nothing is stored";

    picker->nonePick()->activate();
    EXPECT_EQ(stored("chat_bg"), QStringLiteral("none"));
    picker->acceptSwitch()->activate();
    EXPECT_EQ(stored("bg_accept"), QStringLiteral("off"));
    EXPECT_FALSE(picker->acceptSwitch()->value());

    QStringList labels;
    for (BackgroundSwatch* wash : picker->washes()) labels << wash->caption();
    // Other tests reach washes by position and rely on this order: 0 is Velan, 2 is Sky and 4 is
    // Rose.
    EXPECT_EQ(labels, (QStringList{"Velan", "Mist", "Sky", "Dusk", "Rose", "Dawn", "Sand", "Mint"}));
    EXPECT_EQ(picker->colors().first()->label(), QStringLiteral("Colour #DCE8FB"));
    EXPECT_TRUE(picker->colors().first()->caption().isEmpty());
}

TEST_F(BackgroundPickerTest, AConversationWithoutItsOwnFollowsEveryChatAndMarksOnlySame)
{
    // Only the shared key is set and chat_bg_7 stays absent. The page therefore shows and previews
    // Rose but marks Same, with Rose named in that row's subtitle, since the conversation itself
    // has chosen nothing.
    prefs.set("chat_bg", "preset:rose");
    BackgroundPicker* picker = openPicker(7, QStringLiteral("Ann"));
    EXPECT_EQ(picker->title(), QStringLiteral("Background with Ann"));
    EXPECT_FALSE(picker->acceptRow());
    EXPECT_EQ(marked(picker), QStringList{"same"}) << "not the rose square every chat wears";
    EXPECT_EQ(picker->shown(), ChatBackground::parse("preset:rose"));
    EXPECT_EQ(picker->preview()->background(), ChatBackground::parse("preset:rose"));
    EXPECT_EQ(picker->preview()->thread(), std::optional<qint64>(7));
    EXPECT_EQ(test::ChatSettingsFixture::subtitle(picker->sameRow()), QStringLiteral("Rose"));
}

// Each choice on a conversation's page: what it stores there and what is marked then.
struct PickerChoiceCase {
    const char* name;
    std::function<void(BackgroundPicker*)> choose;
    // An empty string here means the key exists and holds nothing, not that it is absent.
    QString stored;
    QStringList marked;
};

class BackgroundPickerChoiceTest : public BackgroundPickerTest,
                                   public ::testing::WithParamInterface<PickerChoiceCase> {};

TEST_P(BackgroundPickerChoiceTest, TheChoiceIsStoredForThisConversationAloneAndMarked)
{
    const PickerChoiceCase& c = GetParam();
    // The three keys start with three different values, and the value of thread 7 is none of the
    // outcomes in the table. A choice that wrote to the wrong key, or wrote nothing, would fail.
    prefs.set("chat_bg", "preset:rose");
    prefs.set("chat_bg_8", "preset:mint");
    prefs.set("chat_bg_7", "color:#1B2433");
    BackgroundPicker* picker = openPicker();
    c.choose(picker);
    drainEvents();
    EXPECT_EQ(stored("chat_bg_7"), c.stored);
    EXPECT_EQ(marked(picker), c.marked);
    EXPECT_EQ(picker->preview()->background(), picker->shown());
    EXPECT_EQ(stored("chat_bg"), QStringLiteral("preset:rose")) << "every chat keeps its own";
    EXPECT_EQ(stored("chat_bg_8"), QStringLiteral("preset:mint")) << "another conversation keeps its own";
}

// Squares are taken by position: washes()[2] is sky and colors()[11] is #12261F. Same is the one
// case that empties the key instead of writing a value, and the mixed colour is the one that
// leaves nothing marked.
INSTANTIATE_TEST_SUITE_P(
    Choices, BackgroundPickerChoiceTest,
    ::testing::Values(
        PickerChoiceCase{"same", [](BackgroundPicker* p) { p->samePick()->activate(); }, "", {"same"}},
        PickerChoiceCase{"none", [](BackgroundPicker* p) { p->nonePick()->activate(); }, "none", {"none"}},
        PickerChoiceCase{"wash", [](BackgroundPicker* p) { p->washes()[2]->activate(); }, "preset:sky", {"sky"}},
        PickerChoiceCase{"colour", [](BackgroundPicker* p) { p->colors()[11]->activate(); }, "color:#12261F",
                         {"#12261F"}},
        PickerChoiceCase{"mixed", [](BackgroundPicker* p) {
                             // Mixing is turned on first because colorPicker() is null until then.
                             p->setMixing(true);
                             p->colorPicker()->options().onChanged("#123456");
                         },
                         "color:#123456", {}}),
    test::NamedBy<&PickerChoiceCase::name>());

TEST_F(BackgroundPickerTest, MixingStartsFromTheColourWornAndStoresOnlyWhatThePickerReports)
{
    // The first fixed square is #DCE8FB. Marks compare the text as written, so the same colour in
    // small letters matches no square.
    prefs.set("chat_bg_7", "color:#dce8fb");
    BackgroundPicker* picker = openPicker();
    EXPECT_TRUE(marked(picker).isEmpty()) << "a colour written otherwise marks no square";
    EXPECT_FALSE(picker->colorPicker());
    picker->mixSwitch()->activate();
    drainEvents();
    ASSERT_TRUE(picker->colorPicker());
    EXPECT_EQ(picker->colorPicker()->options().value, QStringLiteral("#dce8fb"));
    picker->mixSwitch()->activate();
    drainEvents();
    EXPECT_FALSE(picker->colorPicker());

    // A preset is no single colour to start from, so the mixer opens at #DCE8FB. That is neither
    // end of the sky wash, which runs from #E3F1FD to #D3E5FB, and the capitals show it is not the
    // earlier #dce8fb either.
    prefs.set("chat_bg_7", "preset:sky");
    picker->setMixing(true);
    drainEvents();
    ASSERT_TRUE(picker->colorPicker());
    EXPECT_EQ(picker->colorPicker()->options().value, QStringLiteral("#DCE8FB"));
    EXPECT_EQ(stored("chat_bg_7"), QStringLiteral("preset:sky")) << "opening the mixer stores nothing";
    picker->colorPicker()->options().onChanged("#0A84FF");
    EXPECT_EQ(stored("chat_bg_7"), QStringLiteral("color:#0A84FF"));
}

TEST_F(BackgroundPickerTest, InTheDarkThemeTheWashesShowTheirDarkPairs)
{
    // The page is opened in the light theme and stays open across the switch, so the swatch has to
    // change its colours in place.
    BackgroundPicker* picker = openPicker();
    EXPECT_EQ(picker->washes()[2]->top(), QColor("#E3F1FD"));
    theme->setAttributes({{"platform", "desktop"}, {"theme", "dark"}});
    settle(100);
    EXPECT_EQ(picker->washes()[2]->top(), QColor("#0B1929"));
    EXPECT_EQ(picker->washes()[2]->bottom(), QColor("#10243D"));
}

TEST_F(BackgroundPickerTest, APickedPictureIsCopiedWholeIntoTheOwnFolderAndWornFromThere)
{
    // A copy an ended run left half-written.
    ASSERT_TRUE(QDir().mkpath(folder));
    // The name begins with t7 as this conversation's own copies do and ends in .tmp. It exists
    // before the page is used, so the pick below has to clear it away along with making the new
    // copy.
    QFile leftover(folder + "/t7-1a2b.png.3.tmp");
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.close();
    BackgroundPicker* picker = openPicker();
    EXPECT_EQ(picker->pictureRow()->options().title, QStringLiteral("Choose a picture"));
    const QString source = picture("holiday.png");
    pick(picker, {source});

    auto asked = host.last(QStringLiteral("pickPictures"));
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->arguments, QVariant(QVariantMap{{"most", qint64(1)}}));
    const ChatBackground worn = ChatBackground::parse(stored("chat_bg_7"));
    ASSERT_EQ(worn.kind(), ChatBackground::image);
    EXPECT_TRUE(isBackgroundCopy(worn.value(), "t7", folder)) << worn.value().toStdString();
    EXPECT_TRUE(worn.value().endsWith(".png"));
    EXPECT_EQ(copies(), QStringList{QFileInfo(worn.value()).fileName()}) << "the leftover is swept";
    QFile copy(worn.value());
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    QFile original(source);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    // Equal bytes mean the file was copied as it is, not decoded and saved again.
    EXPECT_EQ(copy.readAll(), original.readAll());
    EXPECT_EQ(copy.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther), 0);
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup), 0);
    EXPECT_FALSE(BackgroundPictures::instance().picture(worn.value(), {20, 20}).isNull()) << "the layer can draw it";
    EXPECT_EQ(picker->preview()->background(), worn) << "the preview shows the copy";
    EXPECT_EQ(picker->pictureRow()->options().title, QStringLiteral("Choose another picture"));
    EXPECT_TRUE(marked(picker).isEmpty());

    // The original may go: the copy stays.
    QFile::remove(source);
    EXPECT_FALSE(BackgroundPictures::instance().picture(worn.value(), {20, 20}).isNull());

    // Another picture replaces the copy; another kind of background drops it.
    pick(picker, {picture("beach.jpg", {30, 30}, Qt::blue)});
    const QString second = ChatBackground::parse(stored("chat_bg_7")).value();
    EXPECT_TRUE(second.endsWith(".jpg"));
    EXPECT_EQ(copies(), QStringList{QFileInfo(second).fileName()});
    // A wash needs no file, so the copy goes once it is no longer worn; events are drained in case
    // that happens later in the loop.
    picker->washes()[0]->activate();
    drainEvents();
    EXPECT_TRUE(copies().isEmpty());
    EXPECT_EQ(picker->pictureRow()->options().title, QStringLiteral("Choose a picture"));
}

TEST_F(BackgroundPickerTest, EveryChatsPictureAndAConversationsAreKeptApart)
{
    // Copies for every chat carry the name all, those of thread 7 carry t7. Both lie in one
    // folder, so clean-up on one page has to go by name and leave the other's file alone.
    BackgroundPicker* every = openPicker(std::nullopt);
    pick(every, {picture("all.png")});
    const QString everyCopy = ChatBackground::parse(stored("chat_bg")).value();
    EXPECT_TRUE(isBackgroundCopy(everyCopy, "all", folder));
    EXPECT_EQ(stored("chat_bg_7"), QStringLiteral("(absent)"));

    BackgroundPicker* one = openPicker(7);
    EXPECT_EQ(marked(one), QStringList{"same"});
    pick(one, {picture("one.png")});
    one->nonePick()->activate();
    drainEvents();
    EXPECT_EQ(stored("chat_bg_7"), QStringLiteral("none"));
    EXPECT_EQ(copies(), QStringList{QFileInfo(everyCopy).fileName()}) << "every chat's copy stays";
    EXPECT_EQ(ChatBackground::parse(stored("chat_bg")).value(), everyCopy);
}

// A pick that cannot become a background: what is said, and that nothing is stored or left.
struct PictureFailureCase {
    const char* name;
    // Run inside the test with its temporary directory, because the files cannot be made when the
    // table is built. Returns the paths the host's dialog will answer with.
    std::function<QVariantList(const QString& dir)> picked;
    QString toast;  // empty: nothing is said
    // Puts a plain file where the copies' folder belongs, so the folder cannot be made.
    bool folderIsAFile = false;
};

class BackgroundPictureFailureTest : public BackgroundPickerTest,
                                     public ::testing::WithParamInterface<PictureFailureCase> {};

TEST_P(BackgroundPictureFailureTest, NothingIsStoredAndNothingIsLeftBehind)
{
    const PictureFailureCase& c = GetParam();
    prefs.set("chat_bg_7", "preset:sky");
    if (c.folderIsAFile) {
        QDir().mkpath(QFileInfo(folder).path());
        QFile file(folder);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    BackgroundPicker* picker = openPicker();
    pick(picker, c.picked(dir.path()));
    EXPECT_EQ(stored("chat_bg_7"), QStringLiteral("preset:sky"));
    EXPECT_EQ(toastText(), c.toast);
    if (!c.toast.isEmpty()) {
        EXPECT_EQ(provider->entries().last().tone, verrin::VerrinToastTone::danger);
    }
    if (!c.folderIsAFile) {
        EXPECT_TRUE(copies().isEmpty());
    }
    EXPECT_FALSE(picker->busy());
}

QString pictureFailureFile(const QString& dir, const QString& name, const QByteArray& bytes)
{
    // Writes the bytes whatever the name's ending claims. The file is flushed and closed when the
    // QFile goes out of scope on return, before the page reads it.
    const QString path = QDir(dir).filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

// Files that are no usable picture still end in .png, so the name alone must not let them in. A
// dialog that gives back nothing is the one silent case: no toast is shown.
INSTANTIATE_TEST_SUITE_P(
    Failures, BackgroundPictureFailureTest,
    ::testing::Values(
        PictureFailureCase{"nothing_picked", [](const QString&) { return QVariantList(); }, ""},
        PictureFailureCase{"no_picture",
                           [](const QString& d) { return QVariantList{pictureFailureFile(d, "notes.png", "just text")}; },
                           "That picture couldn't be read."},
        PictureFailureCase{"gone", [](const QString& d) { return QVariantList{d + "/missing.png"}; },
                           "That picture couldn't be read."},
        // A drawing is no picture read from outside, whatever its name says.
        PictureFailureCase{"drawing_named_as_a_picture",
                           [](const QString& d) {
                               return QVariantList{pictureFailureFile(
                                   d, "drawing.png",
                                   "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\">"
                                   "<rect width=\"8\" height=\"8\" fill=\"red\"/></svg>")};
                           },
                           "That picture couldn't be read."},
        PictureFailureCase{"tiff",
                           [](const QString& d) {
                               QImage image(8, 8, QImage::Format_RGB32);
                               image.fill(Qt::green);
                               // The explicit format wins over the ending, giving TIFF data under
                               // a .png name.
                               image.save(d + "/scan.png", "tiff");
                               return QVariantList{d + "/scan.png"};
                           },
                           "That picture couldn't be read."},
        PictureFailureCase{"too_large",
                           [](const QString& d) {
                               // One byte over the limit. The content is no picture either, so the
                               // toast shows that size is reported ahead of readability.
                               return QVariantList{pictureFailureFile(
                                   d, "huge.png", QByteArray(BackgroundPictures::maxFileBytes + 1, 'x'))};
                           },
                           "Couldn't use that picture: it is larger than 12 MB"},
        PictureFailureCase{"no_folder",
                           [](const QString& d) {
                               // This picture is good in itself, so the failure can only come from
                               // the folder, as the system's words in the toast say.
                               QImage image(8, 8, QImage::Format_RGB32);
                               image.fill(Qt::green);
                               image.save(d + "/fine.png");
                               return QVariantList{d + "/fine.png"};
                           },
                           "Couldn't use that picture: Not a directory", true}),
    test::NamedBy<&PictureFailureCase::name>());

TEST_F(BackgroundPickerTest, OnThePhoneThePhoneKeepsThePictureAndDropsItWhenNoLongerWorn)
{
    onPhone = true;
    // Here the phone does the work: it picks, imports and deletes, while the page passes on the
    // address and the name t7 and stores the path that comes back. The test does not go through
    // pick(), which answers the host's dialog.
    calls->on("pickImages").answer(QVariantList{"content://pictures/1"});
    calls->on("importBackground").answer("/data/backgrounds/t7");
    BackgroundPicker* picker = openPicker();
    ASSERT_TRUE(picker->wallpaperRow());
    EXPECT_TRUE(picker->wallpaperRow()->isOff()) << "no phone palette reaches this program";
    picker->pickPicture();
    settle(100);
    EXPECT_EQ(calls->last("importBackground")->arguments,
              (QVariantMap{{"uri", "content://pictures/1"}, {"name", "t7"}}));
    EXPECT_EQ(stored("chat_bg_7"), QStringLiteral("image:/data/backgrounds/t7"));
    EXPECT_EQ(host.count(QStringLiteral("pickPictures")), 0);

    picker->nonePick()->activate();
    drainEvents();
    ASSERT_TRUE(calls->last("deleteBackground"));
    EXPECT_EQ(calls->last("deleteBackground")->arguments, (QVariantMap{{"name", "t7"}}));

    // An answer without a value stands for an import that failed. The stored none has to survive
    // it.
    calls->on("importBackground").answer();
    picker->pickPicture();
    settle(100);
    EXPECT_EQ(toastText(), QStringLiteral("That picture couldn't be read."));
    EXPECT_EQ(stored("chat_bg_7"), QStringLiteral("none"));
}

// ---- Syncing a conversation's background with its people, on the phone

class BackgroundSyncTest : public BackgroundPickerTest {
protected:
    // The page of thread 7 with `people`, whether it runs on the phone left to the phone facade.
    BackgroundPicker* openWith(QList<Person> people)
    {
        return place<BackgroundPicker>([this, people](QWidget* host) {
            BackgroundPickerOptions o;
            o.thread = 7;
            o.people = people;
            o.prefs = &prefs;
            return new BackgroundPicker(o, host);
        });
    }
    // Leaves the page, as its back arrow does, and lets it go.
    void leave()
    {
        root->pop();
        settle(600);
        // Plain processEvents() leaves deferred deletes waiting, so they are sent by hand. After
        // this the page is gone, and anything it set off has to finish without it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        settle(100);
    }
    static QString caption(BackgroundPicker* picker) { return picker->syncCaption()->text(); }
};

Person syncAnn()
{
    return Person(QStringLiteral("+15550101"), QStringLiteral("Ann Lee"));
}

Person syncBob()
{
    return Person(QStringLiteral("+15550102"), QStringLiteral("Bob"));
}

struct SyncCase {
    const char* name;
    QList<Person> people;
    bool peers;
    QString row;
    QString caption;
};

class BackgroundSyncCaptionTest : public BackgroundSyncTest, public ::testing::WithParamInterface<SyncCase> {};

TEST_P(BackgroundSyncCaptionTest, TheSectionSaysWhoGetsWhatTheConversationWears)
{
    const SyncCase& c = GetParam();
    // Has to exist before the page opens: without it the page takes itself to be on a computer and
    // has no sync section.
    test::PhoneBuild phone;
    phone.answers.insert("velanPeers", c.peers);
    BackgroundPicker* picker = openWith(c.people);
    ASSERT_TRUE(picker->syncSection());
    QVariantList addresses;
    for (const Person& p : c.people) addresses << p.address();
    ASSERT_EQ(phone.callsTo("velanPeers").size(), 1);
    EXPECT_EQ(phone.callsTo("velanPeers")[0].argumentMap().value("addresses").toList(), addresses);
    EXPECT_EQ(picker->syncRow()->options().title, c.row);
    EXPECT_EQ(caption(picker), c.caption);
    EXPECT_EQ(picker->syncSwitch()->value(), c.peers) << "until switched, syncing follows whether they have the app";
    EXPECT_FALSE(picker->syncRow()->options().subtitle);
}

INSTANTIATE_TEST_SUITE_P(
    People, BackgroundSyncCaptionTest,
    ::testing::Values(
        SyncCase{"one_with_the_app",
                 {syncAnn()},
                 true,
                 "Sync with Ann Lee",
                 "When you leave this page, what this conversation wears is sent to Ann Lee as a text, and their "
                 "Velan Zududaviv wears it too. What they choose comes back the same way."},
        SyncCase{"one_not_known",
                 {syncAnn()},
                 false,
                 "Sync with Ann Lee",
                 "Ann Lee isn't known to have Velan Zududaviv yet. It is known once a key or a background has come "
                 "from them. To anyone without the app, the background arrives as a text of letters."},
        SyncCase{"two_not_known",
                 {syncAnn(), syncBob()},
                 false,
                 "Sync with everyone here",
                 "Not everyone here is known to have Velan Zududaviv yet. It is known once a key or a background has "
                 "come from them. To anyone without the app, the background arrives as a text of letters."}),
    test::NamedBy<&SyncCase::name>());

TEST_F(BackgroundSyncTest, LeavingAfterAChangeSendsWhatTheConversationWearsOnce)
{
    test::PhoneBuild phone;
    // Ann is not known to have the app, so syncing starts off and the test has to switch it on,
    // which stores the decision.
    phone.answers.insert("velanPeers", false);
    phone.answers.insert("shareBackground", QVariant());
    BackgroundPicker* picker = openWith({ann()});
    EXPECT_FALSE(picker->syncSwitch()->value()) << "not known to have the app";
    picker->syncSwitch()->activate();
    EXPECT_EQ(stored("chat_bg_sync_7"), QStringLiteral("on"));
    picker->colors().first()->activate();
    drainEvents();
    // Leaving is what sends. The raw text is the stored choice itself, here color:#DCE8FB from the
    // first square.
    leave();
    const auto shares = phone.callsTo("shareBackground");
    ASSERT_EQ(shares.size(), 1);
    EXPECT_EQ(shares[0].arguments,
              QVariant(QVariantMap{{"addresses", QVariantList{"+15550101"}}, {"thread", 7}, {"raw", "color:#DCE8FB"}}));
    EXPECT_EQ(toastText(), QStringLiteral("Background sent to Ann Lee"));

    // Nothing chosen this time, or what it wears went out already: nothing is sent.
    openWith({ann()});
    leave();
    // The record of what was last sent is set by hand to rose, and washes()[4] is rose, so the
    // page ends up wearing what went out already.
    prefs.set("chat_bg_synced_7", "preset:rose");
    openWith({ann()})->washes()[4]->activate();
    leave();
    EXPECT_EQ(phone.callsTo("shareBackground").size(), 1);

    // Syncing switched off keeps a change here.
    picker = openWith({ann()});
    picker->syncSwitch()->activate();
    picker->colors()[1]->activate();
    leave();
    EXPECT_EQ(phone.callsTo("shareBackground").size(), 1);
}

TEST_F(BackgroundSyncTest, AFailedSendIsToastedAfterThePageHasGone)
{
    test::PhoneBuild phone;
    phone.answers.insert("velanPeers", true);
    phone.failing.insert("shareBackground", "No signal");
    prefs.set("chat_bg_7", "image:/data/backgrounds/t7");
    BackgroundPicker* picker = openWith({ann()});
    ASSERT_TRUE(picker->syncRow()->options().subtitle);
    EXPECT_EQ(test::ChatSettingsFixture::subtitle(picker->syncRow()),
              QStringLiteral("A picture goes as a picture message, at the size your carrier allows."));
    picker->colors().first()->activate();
    drainEvents();
    EXPECT_FALSE(picker->syncRow()->options().subtitle) << "no picture worn any more";
    // The page is destroyed in here while the send fails, so the toast cannot depend on the page
    // still being there.
    leave();
    EXPECT_EQ(toastText(), QStringLiteral("Couldn't send the background: No signal"));
}

TEST_F(BackgroundSyncTest, TheComputerHasNoSyncSection)
{
    // No PhoneBuild is made, so the page behaves as on a computer: a change followed by leaving
    // neither asks about people nor shares anything.
    BackgroundPicker* picker = openWith({ann()});
    EXPECT_FALSE(picker->syncSection());
    picker->colors().first()->activate();
    leave();
    EXPECT_EQ(calls->count("shareBackground"), 0);
    EXPECT_EQ(calls->count("velanPeers"), 0);
}

}  // namespace
