#pragma once
// The main window: hosts App and wires every host channel before App's first frame.

#include "velan/app_entry.h"

#include <QMainWindow>
#include <memory>

namespace velan::host {

class AppView;
class DeskChannels;
class UpdatesChannel;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr, const QString& appLibraryPath = {});
    // Starts an App entry that is already loaded.
    explicit MainWindow(VelanAppEntry entry, QWidget* parent = nullptr);
    ~MainWindow() override;

    AppView* view() const { return m_view; }
    DeskChannels* desk() const { return m_desk.get(); }
    UpdatesChannel* updates() const { return m_updates.get(); }

    static constexpr int kMinWidth = 760;
    static constexpr int kMinHeight = 520;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void start();

    AppView* m_view = nullptr;
    std::unique_ptr<DeskChannels> m_desk;
    std::unique_ptr<UpdatesChannel> m_updates;
    bool m_warmed = false;
};

}  // namespace velan::host
