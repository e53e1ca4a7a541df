// The QR encoder the pairing code is drawn with, opened when the first code is drawn instead of at
// the program's start: a new user's first screen asks only for the way to connect. Hidden, and
// outside the unity batches: these stubs serve App's own calls only.
#include "desktop/link/link_log.h"
#include "velan/lazy_library.h"

#include <atomic>

#pragma GCC visibility push(hidden)
#include <qrencode.h>

namespace velan::qr_library_parts {

LazyLibrary libqrencode("libqrencode.so.4");

void* symbol(const char* name, std::atomic<void*>& cached)
{
    return libqrencode.symbol(name, cached, lcLink(), "the pairing code cannot be drawn:");
}

}  // namespace velan::qr_library_parts

#define VELAN_QR(name, failed, ...) VELAN_LAZY_FORWARD(velan::qr_library_parts::symbol, name, failed, __VA_ARGS__)

extern "C" {

QRcode* QRcode_encodeString8bit(const char* string, int version, QRecLevel level)
{
    VELAN_QR(QRcode_encodeString8bit, nullptr, string, version, level)
}

void QRcode_free(QRcode* qrcode) { VELAN_QR(QRcode_free, , qrcode) }

}  // extern "C"

#pragma GCC visibility pop
