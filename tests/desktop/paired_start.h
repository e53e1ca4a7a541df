#pragma once
// The program started as the end-to-end tests start it: paired with the tests'
// phone (its pairing stored in a fresh data folder, no relay), the phone on
// loopback its only peer, nothing found on the network and no updates, and the
// session with the phone open.

#include "desktop/desk.h"
#include "desktop/desk_store.h"
#include "desktop/desktop_main.h"
#include "desktop/link/desk_crypto.h"
#include "desktop/link/phone_link.h"
#include "run_task.h"
#include "test_phone.h"

#include <QDateTime>
#include <QWidget>

namespace velan::test {

// None when the pairing could not be stored or the program did not start.
inline Desktop* startPairedWith(TestPhone& phone, QWidget* root, const QString& dir)
{
    const QByteArray key = DeskCrypto::randomBytes(32);
    phone.pairWith(key);
    PairedPhone paired;
    paired.key = key;
    paired.id = DeskCrypto::id(key);
    paired.name = QStringLiteral("Ada’s phone");
    paired.mode = QStringLiteral("local");
    paired.since = QDateTime::fromMSecsSinceEpoch(1'600'000'000'000);
    if (!runTask(DeskStore(dir).save(paired))) return nullptr;
    runTask(DeskStore(dir).savePrefs({{"relay", ""}}));

    DesktopStart how;
    for (const auto& [name, value] :
         QList<QPair<QString, QString>>{{"VELAN_DESK_DIR", dir},
                                        {"VELAN_DESK_PEERS", QStringLiteral("127.0.0.1:%1").arg(phone.port())},
                                        {"VELAN_DESK_BONJOUR", "off"},
                                        {"VELAN_DESK_UPDATES", "off"}})
        how.environment.insert(name, value);
    Desktop* desktop = runTask(startDesktop(root, std::move(how)));
    if (desktop) waitUntil([&] { return desktop->link->online(); }, 10000, "the session");
    return desktop;
}

}  // namespace velan::test
