// The TCP link's frame reader, fed the input in chunks whose sizes the input picks.

#include "desktop/link/frame_transport.h"
#include "fuzz_support.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    // The first byte sets the chunk size, so one input is read in many ways.
    const qsizetype chunk = 1 + data[0] * 37;
    const QByteArray stream = velan::fuzz::bytesOf(data + 1, size - 1);
    velan::FrameReader reader;
    QList<QByteArray> frames;
    for (qsizetype at = 0; at < stream.size(); at += chunk) {
        if (!reader.feed(stream.mid(at, chunk), frames)) {
            // A refused length clears what was held.
            if (reader.buffered() != 0) std::abort();
            break;
        }
        if (reader.buffered() > qsizetype(velan::FrameReader::maxFrame) + 4 + chunk) std::abort();
    }
    for (const QByteArray& frame : frames) {
        if (frame.isEmpty() || frame.size() > qsizetype(velan::FrameReader::maxFrame)) std::abort();
        // What is read is what was written.
        velan::FrameReader again;
        QList<QByteArray> back;
        if (!again.feed(velan::FrameReader::prefixed(frame), back) || back != QList<QByteArray>{frame}) std::abort();
    }
    return 0;
}
