#include "plugins/link_inflater.h"

#include <algorithm>

namespace velan {

LinkInflater::LinkInflater()
{
    // 15 + 32: the largest window, and either wrapper found by its header.
    m_ready = inflateInit2(&m_stream, 15 + 32) == Z_OK;
}

LinkInflater::~LinkInflater()
{
    if (m_ready) inflateEnd(&m_stream);
}

bool LinkInflater::take(const QByteArray& in, qint64 room)
{
    if (!m_ready) return false;
    m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
    m_stream.avail_in = uInt(in.size());
    while (!m_ended && room > 0 && (m_stream.avail_in > 0 || m_pending)) {
        const qint64 chunk = std::min<qint64>(room, 64 * 1024);
        const qsizetype at = m_out.size();
        m_out.resize(at + chunk);
        m_stream.next_out = reinterpret_cast<Bytef*>(m_out.data() + at);
        m_stream.avail_out = uInt(chunk);
        const int result = inflate(&m_stream, Z_NO_FLUSH);
        const qint64 made = chunk - m_stream.avail_out;
        m_out.resize(at + made);
        room -= made;
        // Output filled up: more may wait inside even with no input left.
        m_pending = m_stream.avail_out == 0;
        if (result == Z_STREAM_END)
            m_ended = true;
        else if (result == Z_BUF_ERROR && made == 0)
            break;
        else if (result != Z_OK)
            return false;
    }
    // zlib keeps no pointer into the input between calls that matter, but let it hold none at all.
    m_stream.next_in = nullptr;
    m_stream.avail_in = 0;
    return true;
}

}  // namespace velan
