#pragma once
// The services some host tests need, started by the scripts in tests/support/services.

#include <QString>

namespace velan::test {

// A private session bus with an unlocked keyring, made the process's session bus
// for the rest of its life. Empty when ready, else why it could not start.
QString useTestKeyring();

// The system bus and a loopback-only Avahi daemon. Empty when ready, else why not.
QString useTestAvahi();

}  // namespace velan::test
