#pragma once
// App's start-up: the desktop objects made once, in a fixed order, then the
// root view put into the area of the window that the host gives.

#include "desktop/link/paired_phone.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QProcessEnvironment>
#include <QString>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

class QWidget;

namespace velan {
class AccentSheets;
class AppState;
class BinaryMessenger;
class BonjourFinder;
class DataFolderLock;
class DeskStore;
class DesktopApp;
class LinkCalls;
class MacUpdates;
class PhoneLink;

// Builds App inside `root`, talking to the host through `messenger`. Returns 0
// once start-up is under way; should it fail, `root` shows why.
int desktopMain(BinaryMessenger* messenger, QWidget* root);

// What start-up made. It lives as long as the root area it was started in;
// nothing in it is replaced.
class Desktop : public QObject {
    Q_OBJECT
public:
    explicit Desktop(QObject* parent = nullptr);
    ~Desktop() override;

    QString dataDir;
    std::unique_ptr<DataFolderLock> lock;  // held until the desktop goes
    std::unique_ptr<DeskStore> store;
    QList<Peer> peers;  // the environment's static addresses
    QMap<QString, QString> prefs;
    QString computerName;
    std::unique_ptr<BonjourFinder> finder;
    QList<Peer> candidates;  // the static addresses and the saved "peer"
    std::unique_ptr<PhoneLink> link;
    std::unique_ptr<MacUpdates> updates;
    std::shared_ptr<LinkCalls> calls;
    std::unique_ptr<AppState> state;
    std::shared_ptr<AccentSheets> sheets;
    QPointer<DesktopApp> app;
};

struct DesktopStart {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Set as App's host messenger first; none leaves the one in place.
    BinaryMessenger* messenger = nullptr;
    // Told after each step, by name, with what is made so far.
    std::function<void(const QString& step, const Desktop& desktop)> onStep;
};

// Every step of start-up in order, ending with the root view filling `root`.
QCoro::Task<Desktop*> startDesktop(QWidget* root, DesktopStart start);

// The program's own folder of picture backgrounds, inside the data folder.
extern const QString deskBackgroundFolder;  // "backgrounds"

// "VELAN_DESK_DIR" when set and not empty, used as it is; else the default folder.
QString deskDataDir(const QProcessEnvironment& environment);
// The pieces of a comma-separated list that read as addresses, in order, duplicates kept.
QList<Peer> deskPeers(const QString& text);
// False only for exactly "off".
bool deskWantsFinder(const QProcessEnvironment& environment);

// A plain view in `root` that says why App could not start.
void showStartFailure(QWidget* root, const QString& why);

}  // namespace velan
