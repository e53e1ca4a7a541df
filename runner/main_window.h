#pragma once
// The main window: hosts App and wires every host channel before App's first frame.

#include <QMainWindow>

namespace velan::host {

class AppView;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr, const QString& appLibraryPath = {});
    ~MainWindow() override;

    AppView* view() const { return m_view; }

    static constexpr int kMinWidth = 760;
    static constexpr int kMinHeight = 520;

private:
    AppView* m_view = nullptr;
};

}  // namespace velan::host
