#include "app_view.h"
#include "main_window.h"
#include "run_task.h"

#include <QImage>
#include <QLabel>
#include <gtest/gtest.h>

using velan::host::AppView;
using velan::host::MainWindow;

TEST(MainWindow, OpensTitledDarkAndNoSmallerThanItsMinimum)
{
    MainWindow window;
    window.show();
    velan::test::drainEvents();
    EXPECT_EQ(window.windowTitle(), "Velan Zududaviv");
    EXPECT_EQ(window.minimumSize(), QSize(760, 520));
    window.resize(400, 300);
    velan::test::drainEvents();
    EXPECT_GE(window.width(), 760);
    EXPECT_GE(window.height(), 520);

    // App was loaded and drew into the window.
    EXPECT_TRUE(window.view()->failure().isEmpty()) << window.view()->failure().toStdString();
    auto* placeholder = window.findChild<QLabel*>("placeholder");
    ASSERT_NE(placeholder, nullptr);

    const QImage shot = window.grab().toImage();
    const QColor corner = shot.pixelColor(2, shot.height() - 3);
    EXPECT_LT(corner.lightness(), 40) << "the window is dark";
}

TEST(AppView, AMissingAppLibraryShowsWhyInsteadOfExiting)
{
    AppView view(nullptr, "/nonexistent/libvelan_app.so");
    EXPECT_TRUE(view.failure().contains("could not load"));
    auto* label = view.findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), view.failure());
}
