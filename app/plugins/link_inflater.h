#pragma once
// A link preview's compressed body, decoded as it comes and never more of it than the caller has room
// for: a small bomb costs the room, not what it would unpack to. Reads zlib's and gzip's wrappers,
// whichever the body begins with ("deflate" is zlib's by the standard).

#include <QByteArray>
#include <QtGlobal>
#include <utility>
#include <zlib.h>

namespace velan {

class LinkInflater {
public:
    LinkInflater();
    ~LinkInflater();
    LinkInflater(const LinkInflater&) = delete;
    LinkInflater& operator=(const LinkInflater&) = delete;

    // Decodes `in` onto what `takeOut` gives, adding at most `room` bytes; false when the body is damaged.
    // Input past the end of the stream, or past the room, is dropped.
    bool take(const QByteArray& in, qint64 room);
    QByteArray takeOut() { return std::exchange(m_out, QByteArray()); }
    bool ended() const { return m_ended; }

private:
    z_stream m_stream{};
    bool m_ready = false;
    bool m_ended = false;
    bool m_pending = false;
    QByteArray m_out;
};

}  // namespace velan
