#pragma once
// The HTTP/1.1 answer a link preview's fetch reads: its head, held to a size, and its body as it is
// framed (a length, chunks, or the connection's end). The bytes come from whoever the link points at,
// so nothing here grows past a bound the caller gives.

#include "velan/error.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <optional>

namespace velan {

// An answer that breaks HTTP's form, or a head past its size.
class LinkAnswerError : public Error {
public:
    using Error::Error;
};

struct LinkAnswerHead {
    static constexpr qsizetype kMostBytes = 64 * 1024;  // the status line and every header together
    static constexpr int kMostFields = 200;

    int status = 0;
    QList<QPair<QByteArray, QByteArray>> fields;  // names in lower case, values trimmed, as sent

    // The first field of that name (lower case), or empty.
    QByteArray field(const QByteArray& lowerName) const;

    // Reads a whole head from the start of `buffer` and removes it (an informational 1xx head before
    // it too); none while the head has not ended. Throws LinkAnswerError when the head is not HTTP's or
    // runs past kMostBytes. `searched`: the bytes at the front already known to hold no end of the head.
    static std::optional<LinkAnswerHead> take(QByteArray& buffer, qsizetype searched = 0);
};

// A body's framing: what it reads off the front of the bytes received, and when it has ended.
class LinkAnswerBody {
public:
    // The framing the head gives a GET's answer.
    explicit LinkAnswerBody(const LinkAnswerHead& head);

    // Moves what the body holds from the front of `raw` onto `out`, at most `room` bytes of it; throws
    // LinkAnswerError on a damaged chunk.
    void take(QByteArray& raw, QByteArray& out, qsizetype room);
    bool ended() const { return m_ended; }
    // The connection closed: fine where the end of the connection is the end of the body.
    bool endsWithConnection() const { return m_kind == Kind::UntilClose; }

private:
    enum class Kind { Length, Chunked, UntilClose };
    enum class Chunk { Size, Data, DataEnd, Trailer };
    static constexpr qsizetype kMostLine = 4 * 1024;  // a chunk's size line, a trailer's line

    Kind m_kind = Kind::UntilClose;
    Chunk m_chunk = Chunk::Size;
    qint64 m_left = 0;  // of the length, or of the chunk
    qsizetype m_trailerBytes = 0;
    bool m_ended = false;
};

}  // namespace velan
