// The system channel's own methods: name, keychain, pictures, emoji, unknown names.

#include "desk_channels.h"
#include "host_media.h"
#include "run_task.h"
#include "test_services.h"

#include "velan/app_entry.h"
#include "velan/method_channel.h"

#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <qt6keychain/keychain.h>

using velan::host::DeskChannels;
using namespace velan;

namespace {

// Sends method calls from the app side of a messenger to a real DeskChannels on its host side, so
// a test sees the answer just as App would. The keychain and picture fixtures build on it and add
// a test keyring or a folder of images. The messenger is declared first because the desk and the
// channel are attached to it and must be gone before it is.
class SystemChannel : public ::testing::Test {
protected:
    // Runs the call to its end before returning; a call that fails throws from here, which the
    // test of unknown names relies on.
    QVariant call(const QString& method, const QVariant& args = {}) { return test::runTask(system.invoke(method, args)); }

    Messenger messenger;
    DeskChannels desk{messenger.hostSide()};
    MethodChannel system{channel_names::kSystem, messenger.appSide()};
};

TEST_F(SystemChannel, NamesOutsideTheTableAreNotImplemented)
{
    // Names must match in full and in case: Name is not name, and browseNow is not browse.
    for (const char* name : {"Name", "KEYREAD", "browseNow", "voice", ""}) {
        EXPECT_THROW(call(name), NotImplemented) << name;
    }
}

TEST_F(SystemChannel, EmojiAnswersThatThisSystemHasNoPalette)
{
    EXPECT_EQ(call("emoji"), QVariant(false));
}

TEST_F(SystemChannel, StoppingSoundBeforeAnyPlayedAnswersDoneWithoutOpeningTheMediaLibrary)
{
    // The opened media library belongs to the process, so a test that ran earlier may have opened
    // it already and this one could prove nothing.
    if (host::openedHostMedia()) GTEST_SKIP() << "an earlier test of this process opened sound and video";
    for (const char* name : {"voiceHalt", "voicePause", "voiceCancel"}) {
        EXPECT_EQ(call(name), QVariant()) << name;
    }
    // Checked after the three calls, to show that they answered without opening the library
    // themselves.
    EXPECT_EQ(host::openedHostMedia(), nullptr);
}

TEST_F(SystemChannel, NameIsTheComputersName)
{
    const QVariant name = call("name");
    // The type is checked first because toString would also turn other types, such as a number,
    // into text.
    ASSERT_EQ(name.typeId(), QMetaType::QString);
    EXPECT_EQ(name.toString(), DeskChannels::computerName());
    EXPECT_FALSE(name.toString().isEmpty());
}

TEST(ComputerName, ThePrettyNameComesFirstElseTheHostName)
{
    QTemporaryDir dir;
    // Covers double quotes, single quotes, a backslash escape without quotes, and the key on a
    // later line. An empty value counts like a missing key: both give the host name.
    const struct {
        const char* content;
        const char* expected;  // nullptr: the host name
    } cases[] = {
        {"PRETTY_HOSTNAME=\"Ada’s Laptop\"\nCHASSIS=laptop\n", "Ada’s Laptop"},
        {"CHASSIS=laptop\nPRETTY_HOSTNAME='Work desk'\n", "Work desk"},
        {"PRETTY_HOSTNAME=Study\\ room\n", "Study room"},
        {"PRETTY_HOSTNAME=\"\"\n", nullptr},
        {"CHASSIS=desktop\n", nullptr},
    };
    for (const auto& c : cases) {
        const QString path = dir.filePath("machine-info");
        QFile f(path);
        // The same path is used for each case, so the old content has to be cut off.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.content);
        // Closing writes out the buffered text before computerName opens the file for itself.
        f.close();
        EXPECT_EQ(DeskChannels::computerName(path),
                  c.expected ? QString::fromUtf8(c.expected) : QSysInfo::machineHostName())
            << c.content;
    }
    EXPECT_EQ(DeskChannels::computerName(dir.filePath("missing")), QSysInfo::machineHostName());
}

// ---- keychain, against a real Secret Service on a private bus

class Keychain : public SystemChannel {
protected:
    // The reason returned is empty when the test keyring is ready; otherwise it becomes the skip
    // message.
    void SetUp() override
    {
        const QString why = test::useTestKeyring();
        if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();
    }
    QVariantMap account(const QString& name) { return {{"account", name}}; }
};

TEST_F(Keychain, WriteReadReplaceAndDelete)
{
    EXPECT_EQ(call("keyWrite", QVariantMap{{"account", "pairing-key"}, {"value", "first secret"}}), true);
    EXPECT_EQ(call("keyRead", account("pairing-key")), "first secret");
    // A second write to the same account replaces the value, and the check mark shows that text
    // beyond ASCII survives the round trip.
    EXPECT_EQ(call("keyWrite", QVariantMap{{"account", "pairing-key"}, {"value", "second ✓"}}), true);
    EXPECT_EQ(call("keyRead", account("pairing-key")), "second ✓");
    EXPECT_EQ(call("keyDelete", account("pairing-key")), true);
    EXPECT_FALSE(call("keyRead", account("pairing-key")).isValid());
}

TEST_F(Keychain, MissingItemsReadAsNothingAndDeleteAsDone)
{
    EXPECT_EQ(call("keyDelete", account("never-written")), true);
    EXPECT_FALSE(call("keyRead", account("never-written")).isValid());
    EXPECT_FALSE(call("keyRead").isValid()) << "no account reads the empty name";
    // An account that is a number and not text is answered with nothing, not with an error.
    EXPECT_FALSE(call("keyRead", QVariantMap{{"account", qint64(7)}}).isValid());
}

TEST_F(Keychain, AnItemThatIsNotUtf8ReadsAsNothing)
{
    // The item is written with QKeychain directly, as the test needs raw bytes in place of text.
    // It uses the desk's own service name so that keyRead finds it. The job deletes itself after
    // finishing, hence the plain new.
    auto* job = new QKeychain::WritePasswordJob(DeskChannels::service());
    job->setKey("binary");
    // The length is given because the data holds a zero byte, where a plain C string would end: 3
    // bytes and 9 characters make 12. The byte 0xff never occurs in UTF-8.
    job->setBinaryData(QByteArray("\xff\xfe\x00 not text", 12));
    bool done = false;
    QObject::connect(job, &QKeychain::Job::finished, [&] { done = true; });
    job->start();
    test::waitUntil([&] { return done; });
    EXPECT_FALSE(call("keyRead", account("binary")).isValid());
    // Removes the item so that it does not stay in the keyring for later tests.
    call("keyDelete", account("binary"));
}

// ---- pictures

QFileDialog* openDialog()
{
    QFileDialog* found = nullptr;
    // The dialog appears only once events are processed, so this polls for the active modal window
    // until it is a file dialog.
    test::waitUntil([&] {
        found = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        return found != nullptr;
    });
    return found;
}

class Pictures : public SystemChannel {
protected:
    void SetUp() override
    {
        // Seven files are two more than the limit of five, enough to see the surplus dropped.
        for (int i = 1; i <= 7; ++i) {
            QImage img(4, 4, QImage::Format_RGB32);
            img.fill(Qt::red);
            ASSERT_TRUE(img.save(dir.filePath(QString("p%1.png").arg(i))));
        }
    }
    // Asks for pictures, then chooses `names` in the panel (none: cancel).
    QVariant pick(const QVariant& args, const QStringList& names, QFileDialog::FileMode* mode = nullptr)
    {
        // The answer must not be awaited yet: it comes only after the dialog closes, and closing
        // it is up to the code below.
        Future<QVariant> answer = share(system.invoke("pickPictures", args));
        QFileDialog* dialog = openDialog();
        if (mode) *mode = dialog->fileMode();
        EXPECT_EQ(dialog->windowTitle(), "Choose pictures");
        EXPECT_EQ(dialog->labelText(QFileDialog::Accept), "Add");
        if (names.isEmpty()) {
            dialog->reject();
        } else {
            dialog->setDirectory(dir.path());
            QStringList quoted;
            // Several names are typed as "p2.png" "p3.png", the quoted form Qt's file dialog
            // splits into files; a single name goes in bare.
            for (const QString& n : names) quoted << '"' + n + '"';
            // fileNameEdit is the object name of the input line in Qt's own dialog, so this works
            // only while the dialog is not a native one.
            dialog->findChild<QLineEdit*>("fileNameEdit")->setText(names.size() == 1 ? names[0] : quoted.join(' '));
            // accept is protected in QFileDialog, so it is called by name through the meta-object.
            QMetaObject::invokeMethod(dialog, "accept");
        }
        return test::await(answer);
    }
    QStringList paths(std::initializer_list<int> numbers)
    {
        QStringList out;
        for (int n : numbers) out << dir.filePath(QString("p%1.png").arg(n));
        return out;
    }
    QTemporaryDir dir;
    QStringList seven{"p1.png", "p2.png", "p3.png", "p4.png", "p5.png", "p6.png", "p7.png"};
};

TEST_F(Pictures, AnswersTheFirstOnesUpToTheLimit)
{
    QFileDialog::FileMode mode;
    // Seven are chosen and the limit is 5, so p6 and p7 are left out and the order of choice is
    // kept.
    EXPECT_EQ(pick(QVariantMap{{"most", qint64(5)}}, seven, &mode).toStringList(), paths({1, 2, 3, 4, 5}));
    EXPECT_EQ(mode, QFileDialog::ExistingFiles);
    EXPECT_EQ(pick(QVariant(), {"p2.png", "p3.png"}).toStringList(), paths({2, 3})) << "the default limit is 5";
}

TEST_F(Pictures, ALimitOfOneOrLessAllowsOnePicture)
{
    // Limits of 1, 0 and -3 behave alike: the dialog lets one existing file be chosen, and that
    // file is still answered.
    for (qint64 most : {1, 0, -3}) {
        QFileDialog::FileMode mode;
        EXPECT_EQ(pick(QVariantMap{{"most", most}}, {"p4.png"}, &mode).toStringList(), paths({4})) << most;
        EXPECT_EQ(mode, QFileDialog::ExistingFile) << most;
    }
}

TEST_F(Pictures, CancellingAnswersAnEmptyList)
{
    const QVariant answer = pick(QVariantMap{{"most", qint64(5)}}, {});
    // Cancelling gives a list without entries and not a null value, so the caller can treat both
    // outcomes as a list.
    EXPECT_EQ(answer.typeId(), QMetaType::QVariantList);
    EXPECT_TRUE(answer.toList().isEmpty());
}

TEST(PictureDialog, OffersPicturesOnly)
{
    std::unique_ptr<QFileDialog> dialog(DeskChannels::makePictureDialog(nullptr, 5));
    const QStringList filters = dialog->nameFilters();
    // With a single filter the dialog has no second choice, such as one for all files, that would
    // let other types in.
    ASSERT_EQ(filters.size(), 1);
    for (const char* glob : {"*.png", "*.jpg", "*.jpeg", "*.gif", "*.heic", "*.webp"})
        EXPECT_TRUE(filters[0].contains(glob)) << glob;
    for (const char* glob : {"*.txt", "*.pdf", "*.mp4"}) EXPECT_FALSE(filters[0].contains(glob)) << glob;
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
}

}  // namespace
