// A link preview's compressed body: any bytes, in any pieces, decode to at most the room given, the same
// whether they come in one piece or many, and stop at the first damage.

#include "fuzz_support.h"
#include "plugins/link_inflater.h"

#include <algorithm>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    // The first byte cuts the body into pieces, the second sets the room; the rest is the body.
    const qsizetype pieceSize = qsizetype(data[0]) + 1;
    const qint64 cap = (qint64(data[1]) + 1) * 512;
    const QByteArray body = velan::fuzz::bytesOf(data + 2, size - 2);

    velan::LinkInflater whole;
    const bool wholeRead = whole.take(body, cap);
    const QByteArray wholeOut = whole.takeOut();
    if (wholeOut.size() > cap) std::abort();

    velan::LinkInflater pieces;
    QByteArray out;
    bool piecesRead = true;
    for (qsizetype at = 0; at < body.size() && piecesRead && out.size() < cap && !pieces.ended(); at += pieceSize) {
        const qint64 room = cap - out.size();
        piecesRead = pieces.take(body.mid(at, pieceSize), room);
        const QByteArray added = pieces.takeOut();
        if (added.size() > room) std::abort();
        out += added;
    }
    if (out.size() > cap) std::abort();
    // Both read the same stream: one's output begins the other's, and where both read it all, they agree.
    const QByteArray& shorter = out.size() < wholeOut.size() ? out : wholeOut;
    const QByteArray& longer = out.size() < wholeOut.size() ? wholeOut : out;
    if (!longer.startsWith(shorter)) std::abort();
    if (wholeRead && piecesRead && whole.ended() && pieces.ended() && out != wholeOut) std::abort();
    if (whole.ended() != pieces.ended() && wholeRead && piecesRead && out.size() < cap && wholeOut.size() < cap)
        std::abort();
    // A stream that ended takes nothing more.
    if (pieces.ended()) {
        if (!pieces.take(QByteArray("more"), cap) || !pieces.takeOut().isEmpty()) std::abort();
    }
    return 0;
}
