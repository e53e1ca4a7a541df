#pragma once
// One pairing attempt, from the offer shown to "done" or "failed". The phone
// link runs it (phone_link.h); its steps are in pairing.cpp.

#include "desktop/link/desk_crypto.h"

#include <QString>
#include <optional>

namespace velan {

class PhoneLink;

// One pairing attempt, from the offer shown to "done" or "failed".
struct PairingAttempt {
    static inline const QString stateShowing = QStringLiteral("showing");
    static inline const QString stateCode = QStringLiteral("code");
    static inline const QString stateDone = QStringLiteral("done");
    static inline const QString stateFailed = QStringLiteral("failed");

    DeskOffer offer;
    DeskKeyPair keys;  // its public key is the offer's k
    qint64 created = 0;  // on the monotonic clock
    QString state = stateShowing;
    std::optional<QString> code;  // the six-digit comparison code while in "code"
    QString phoneName;
    QString mode;  // what the pairing will store; the phone may change it while comparing
    bool deskConfirmed = false;
    bool phoneConfirmed = false;
    std::optional<QString> error;

    // "showing" or "code": the link works for the attempt, not for a paired phone.
    bool inProgress() const { return state == stateShowing || state == stateCode; }
    bool expired() const;
    // Both sides confirmed; the paired phone is being stored.
    bool saving() const { return finishing; }

private:
    friend class PhoneLink;
    bool finishing = false;  // both confirmed; the pairing is being stored
};

}  // namespace velan
