#include "main_window.h"

#include "app_view.h"
#include "capture_processing.h"
#include "desk_channels.h"
#include "desk_voice_fx.h"
#include "host_media.h"
#include "media_folder.h"
#include "program_icon.h"
#include "updates_channel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPalette>
#include <QStyleFactory>
#include <QTimer>
#include <QWindow>

namespace velan::host {

namespace {
void applyDarkLook()
{
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette p;
    p.setColor(QPalette::Window, Qt::black);
    p.setColor(QPalette::WindowText, QColor(0xf2, 0xf2, 0xf2));
    p.setColor(QPalette::Base, QColor(0x12, 0x12, 0x12));
    p.setColor(QPalette::AlternateBase, QColor(0x1c, 0x1c, 0x1c));
    p.setColor(QPalette::Text, QColor(0xf2, 0xf2, 0xf2));
    p.setColor(QPalette::Button, QColor(0x1c, 0x1c, 0x1c));
    p.setColor(QPalette::ButtonText, QColor(0xf2, 0xf2, 0xf2));
    p.setColor(QPalette::ToolTipBase, QColor(0x2a, 0x2a, 0x2a));
    p.setColor(QPalette::ToolTipText, QColor(0xf2, 0xf2, 0xf2));
    p.setColor(QPalette::PlaceholderText, QColor(0x8a, 0x8a, 0x8a));
    p.setColor(QPalette::Highlight, QColor(0x3a, 0x6e, 0xe8));
    p.setColor(QPalette::HighlightedText, Qt::white);
    QApplication::setPalette(p);
}

// At termination the sweep also takes this process's own folder.
void sweepAtTermination()
{
    static bool registered = false;
    if (registered) return;
    registered = true;
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [] { media_folder::sweep(); });
}
}  // namespace

MainWindow::MainWindow(QWidget* parent, const QString& appLibraryPath) : QMainWindow(parent)
{
    // The view starts App; its calls wait in the event loop until the channels below are served.
    m_view = new AppView(this, appLibraryPath);
    start();
}

MainWindow::MainWindow(VelanAppEntry entry, QWidget* parent) : QMainWindow(parent)
{
    m_view = new AppView(entry, this);
    start();
}

void MainWindow::start()
{
    // Installing the content must not change the window's frame.
    const QRect frame(0, 0, 1100, 720);
    resize(frame.size());
    setCentralWidget(m_view);
    resize(frame.size());
    setMinimumSize(kMinWidth, kMinHeight);
    setWindowTitle(QStringLiteral("Velan Zududaviv"));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);
    applyDarkLook();
    media_folder::sweep();
    sweepAtTermination();
    m_desk = std::make_unique<DeskChannels>(m_view->messenger(), this);
    CapturePostProcessing::shared().attachToEngine();
    DeskVoiceFx::shared().registerWith(m_view->messenger());
    // The previous update is settled once the first frame is on screen, or by App's first call on it.
    m_updates = std::make_unique<UpdatesChannel>(m_view->messenger(), update::Places::ofThisProcess(), nullptr,
                                                 UpdatesChannel::Settling::AtFirstNeed);
}

// The channel objects go before the view that owns the messenger they serve.
MainWindow::~MainWindow()
{
    m_updates.reset();
    m_desk.reset();
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!m_warmed && windowHandle()) windowHandle()->installEventFilter(this);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The previous update's settling waits until the window has been on screen once: its first frame is painted
    // right after this event. Sound and video start when App first asks for them.
    if (!m_warmed && watched == windowHandle() && event->type() == QEvent::Expose && windowHandle()->isExposed()) {
        m_warmed = true;
        watched->removeEventFilter(this);
        QTimer::singleShot(0, this, [this] {
            if (m_updates) m_updates->settleAway();
            // The icon's pictures are read on a worker, never before the first frame. The window takes the
            // program's icon as its own: every size goes to the window system once, not a second time for
            // the window.
            programIconAway(this, [](const QIcon& icon) { QApplication::setWindowIcon(icon); });
        });
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Players go first, so closing the main window always ends the program.
    if (HostMedia* media = openedHostMedia()) media->closeAll();
    QMainWindow::closeEvent(event);
}

}  // namespace velan::host
