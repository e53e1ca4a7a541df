#include "main_window.h"

#include "app_view.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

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
}  // namespace

MainWindow::MainWindow(QWidget* parent, const QString& appLibraryPath) : QMainWindow(parent)
{
    const QRect frame(0, 0, 1100, 720);
    // The view starts App; its calls wait in the event loop until the channels below are served.
    m_view = new AppView(this, appLibraryPath);
    setCentralWidget(m_view);
    resize(frame.size());
    setMinimumSize(kMinWidth, kMinHeight);
    setWindowTitle(QStringLiteral("Velan Zududaviv"));
    applyDarkLook();
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);
}

MainWindow::~MainWindow() = default;

}  // namespace velan::host
