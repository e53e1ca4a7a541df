// The host channels' codec: any bytes decode to a plain value or a clean error,
// and what decodes encodes back to the same bytes.

#include "fuzz_support.h"
#include "velan/codec.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = velan::fuzz::bytesOf(data, size);
    try {
        const QVariant value = velan::codec::decode(bytes);
        if (!velan::codec::isPlain(value)) std::abort();
        if (velan::codec::encode(value) != bytes) {
            // Maps come back in key order: a second round trip is stable.
            const QByteArray once = velan::codec::encode(value);
            if (velan::codec::encode(velan::codec::decode(once)) != once) std::abort();
        }
    } catch (const velan::CodecError&) {
    }
    try {
        const velan::codec::Envelope envelope = velan::codec::decodeEnvelope(bytes);
        (void)envelope;
    } catch (const velan::CodecError&) {
    }
    try {
        QString method;
        QVariant arguments;
        velan::codec::decodeCall(bytes, &method, &arguments);
    } catch (const velan::CodecError&) {
    }
    return 0;
}
