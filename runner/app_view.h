#pragma once
// The content of the main window: owns the messenger and runs App inside itself.

#include "velan/app_entry.h"
#include "velan/messenger.h"

#include <QString>
#include <QWidget>

namespace velan::host {

class AppView : public QWidget {
    Q_OBJECT
public:
    // Loads App from `libraryPath` (empty: beside this program) and runs its entry.
    explicit AppView(QWidget* parent = nullptr, const QString& libraryPath = {});
    // Runs an entry that is already loaded.
    AppView(VelanAppEntry entry, QWidget* parent = nullptr);
    ~AppView() override;

    // The host's end of the channels.
    BinaryMessenger* messenger() const { return m_messenger->hostSide(); }
    // Why App could not start, or empty.
    QString failure() const { return m_failure; }

    static QString defaultLibraryPath();

private:
    void run(VelanAppEntry entry);
    void showFailure(const QString& text);
    Messenger* m_messenger;
    QString m_failure;
};

}  // namespace velan::host
