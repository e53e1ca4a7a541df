#include "app_view.h"
#include "desk_channels.h"
#include "main_window.h"
#include "media_folder.h"
#include "private_runtime.h"
#include "run_task.h"
#include "update_fixture.h"

#include "velan/app_entry.h"
#include "velan/method_channel.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

using velan::host::AppView;
using velan::host::DeskChannels;
using velan::host::MainWindow;

namespace {

// What an App entry saw of the window while it ran, and the answers to the calls it made at once.
struct Seen {
    bool channelsServed = true;
    bool titled = true;
    bool staleFolderThere = false;
    QString staleFolder;
    QVariant name;
    QVariant modes;
    bool answered = false;
    bool modesAnswered = false;
};
Seen seen;

int watchingEntry(velan::BinaryMessenger* messenger, QWidget* root)
{
    auto* window = qobject_cast<MainWindow*>(root->parentWidget());
    seen.channelsServed = window && window->desk();
    seen.titled = window && !window->windowTitle().isEmpty();
    seen.staleFolderThere = QDir(seen.staleFolder).exists();
    // App asks at once; the answers come once the host has wired its channels.
    velan::MethodChannel(velan::channel_names::kSystem, messenger)
        .invokeMethod("name", {}, [](const velan::MethodOutcome& out) {
            seen.name = out.kind == velan::MethodOutcome::Success ? out.value : QVariant("(failed)");
            seen.answered = true;
        });
    velan::MethodChannel(velan::channel_names::kVoiceFx, messenger)
        .invokeMethod("modes", {}, [](const velan::MethodOutcome& out) {
            seen.modes = out.value;
            seen.modesAnswered = true;
        });
    return 0;
}


TEST(MainWindow, OpensTitledDarkAndNoSmallerThanItsMinimum)
{
    velan::test::PrivateRuntime runtime;
    // App starts for real: in a data folder of the test's own, with nothing to browse or fetch.
    QTemporaryDir data;
    const QList<QPair<const char*, QByteArray>> environment{
        {"VELAN_DESK_DIR", data.path().toLocal8Bit()}, {"VELAN_DESK_BONJOUR", "off"}, {"VELAN_DESK_UPDATES", "off"}};
    for (const auto& [name, value] : environment) qputenv(name, value);
    MainWindow window;
    for (const auto& [name, value] : environment) qunsetenv(name);
    window.show();
    velan::test::drainEvents();
    EXPECT_EQ(window.windowTitle(), "Velan Zududaviv");
    // The program's icon, in every size from the menu's to the switcher's: the dark logo tile. Its
    // pictures are read on a worker once the window has been on screen. The window system is handed
    // sizes up to 256; a larger one asked for is still drawn from the largest drawing.
    velan::test::waitUntil([&] { return !window.windowIcon().isNull(); }, 10000, "the program's icon");
    const QList<QSize> sizes = window.windowIcon().availableSizes();
    for (const int side : {16, 32, 48, 256}) EXPECT_TRUE(sizes.contains(QSize(side, side))) << side;
    EXPECT_FALSE(sizes.contains(QSize(512, 512)));
    EXPECT_EQ(window.windowIcon().pixmap(QSize(512, 512)).size(), QSize(512, 512));
    const QImage icon = window.windowIcon().pixmap(QSize(64, 64)).toImage();
    ASSERT_EQ(icon.size(), QSize(64, 64));
    EXPECT_EQ(icon.pixelColor(0, 0).alpha(), 0) << "the tile's rounded corner";
    EXPECT_LT(icon.pixelColor(32, 8).lightness(), 40) << "the black tile";
    EXPECT_GT(icon.pixelColor(32, 31).lightness(), 200) << "the white mark";
    EXPECT_EQ(window.windowIcon().pixmap(QSize(64, 64)).toImage(), icon) << "a size asked again is read again";
    EXPECT_EQ(window.minimumSize(), QSize(760, 520));
    EXPECT_EQ(window.size(), QSize(1100, 720)) << "installing App keeps the window's frame";
    window.resize(400, 300);
    velan::test::drainEvents();
    EXPECT_GE(window.width(), 760);
    EXPECT_GE(window.height(), 520);

    // App was loaded and drew into the window.
    EXPECT_TRUE(window.view()->failure().isEmpty()) << window.view()->failure().toStdString();
    velan::test::waitUntil([&] { return window.findChild<QWidget*>("desktopApp") != nullptr; }, 10000, "App's root");

    const QImage shot = window.grab().toImage();
    const QColor corner = shot.pixelColor(2, shot.height() - 3);
    EXPECT_LT(corner.lightness(), 40) << "the window is dark";
}

TEST(MainWindow, StartsAppFirstThenSweepsAndServesEveryChannelBeforeAppsCallsAreAnswered)
{
    velan::test::PrivateRuntime runtime;
    const QDir parent(runtime.path() + "/velan-messaging-video");
    seen = Seen();
    seen.staleFolder = parent.filePath(QString::number(velan::test::deadProcessId()));
    ASSERT_TRUE(velan::host::media_folder::place("x"));  // makes the private parent
    ASSERT_TRUE(QDir().mkpath(seen.staleFolder));

    MainWindow window(&watchingEntry);
    EXPECT_FALSE(seen.channelsServed) << "App's entry runs before the channels are made";
    EXPECT_FALSE(seen.titled);
    EXPECT_TRUE(seen.staleFolderThere) << "and before the sweep";

    EXPECT_NE(window.desk(), nullptr);
    EXPECT_FALSE(QDir(seen.staleFolder).exists()) << "the folder of an ended process is gone";
    velan::test::waitUntil([] { return seen.answered && seen.modesAnswered; });
    EXPECT_EQ(seen.name, DeskChannels::computerName());
    EXPECT_TRUE(seen.modes.toList().contains("rnnoise"));

    for (const char* channel : {velan::channel_names::kSystem, velan::channel_names::kBonjour,
                                velan::channel_names::kVoiceFx, velan::channel_names::kUpdates})
        EXPECT_TRUE(window.view()->messenger()->hasHandler(channel)) << channel;
}

TEST(MainWindow, TerminationRemovesThisProcesssMediaFolder)
{
    velan::test::PrivateRuntime runtime;
    MainWindow window(&watchingEntry);
    const QString mine = runtime.path() + "/velan-messaging-video/" + QString::number(getpid());
    ASSERT_TRUE(velan::host::media_folder::write("left.mp4", "x"));
    QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection);
    EXPECT_FALSE(QDir(mine).exists());
}

// App's objects and widgets hold the channels they listen on until they go: on the way out they still
// reach the messenger.
int messengerAliveWhenAppWent = 0;

int closingEntry(velan::BinaryMessenger*, QWidget* root)
{
    for (QObject* app : {new QObject(root), static_cast<QObject*>(new QWidget(root))})
        QObject::connect(app, &QObject::destroyed, root,
                         [root] { messengerAliveWhenAppWent += root->findChild<velan::Messenger*>() != nullptr; });
    return 0;
}

TEST(AppView, AppsObjectsGoBeforeTheMessengerTheyListenOn)
{
    messengerAliveWhenAppWent = 0;
    { AppView view(&closingEntry); }
    EXPECT_EQ(messengerAliveWhenAppWent, 2);
}

TEST(AppView, AMissingAppLibraryShowsWhyInsteadOfExiting)
{
    AppView view(nullptr, "/nonexistent/libvelan_app.so");
    EXPECT_TRUE(view.failure().contains("could not load"));
    auto* label = view.findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), view.failure());
}

}  // namespace
