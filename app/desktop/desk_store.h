#pragma once
// What the computer keeps across starts: the paired phone ("pairing.json" in
// the data folder, its key in the keychain) and the desktop preferences
// ("prefs.json"). Writes run one after another in the order asked for, each
// through an owner-only temporary file renamed over its target, so a reader
// never sees half a file.

#include "desktop/link/paired_phone.h"
#include "velan/error.h"

#include <QMap>
#include <QString>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace velan {

// A file of the store could not be written.
class StoreError : public Error {
public:
    using Error::Error;
};

class DeskStore {
public:
    static const QString pairingFile;  // "pairing.json"
    static const QString prefsFile;    // "prefs.json"

    explicit DeskStore(QString dir);
    ~DeskStore();
    DeskStore(const DeskStore&) = delete;
    DeskStore& operator=(const DeskStore&) = delete;

    // The program's own XDG data folder.
    static QString defaultDir();
    // "VELAN_DESK_DIR" when set and not empty, else the default.
    static QString dataDir();

    const QString& dir() const;

    // The paired phone, or none. Never throws. A file of an earlier release that
    // still holds the key has the key moved into the keychain here.
    QCoro::Task<std::optional<PairedPhone>> load();
    // False when the keychain refused the key (nothing is then written); a failed
    // file write throws StoreError and leaves the keychain as it was.
    QCoro::Task<bool> save(PairedPhone phone);
    // Forgets the pairing (keychain item and file). Never throws.
    QCoro::Task<> clear();

    // The desktop preferences; empty when there are none. Never throws. A file
    // that cannot be read is moved aside as "prefs.json.bad", never overwritten.
    QCoro::Task<QMap<QString, QString>> prefs();
    // Throws StoreError when the file cannot be written.
    QCoro::Task<> savePrefs(QMap<QString, QString> prefs);

    // The store's own state, shared with its writes still under way.
    struct State;

private:
    std::shared_ptr<State> m_state;
};

}  // namespace velan
