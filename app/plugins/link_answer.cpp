#include "plugins/link_answer.h"

#include <algorithm>

namespace velan {

namespace {

// Where the head ends (past its empty line), or -1; a bare line feed ends a line as CR LF does.
qsizetype linkHeadEnd(const QByteArray& buffer, qsizetype searched)
{
    // The last bytes searched may begin the empty line that the new ones end.
    for (qsizetype at = buffer.indexOf('\n', std::max<qsizetype>(0, searched - 3)); at >= 0;
         at = buffer.indexOf('\n', at + 1)) {
        if (at + 1 < buffer.size() && buffer[at + 1] == '\n') return at + 2;
        if (at + 2 < buffer.size() && buffer[at + 1] == '\r' && buffer[at + 2] == '\n') return at + 3;
    }
    return -1;
}

// One line from the front of `raw` without its ending, when a whole one is there.
std::optional<QByteArray> linkTakeLine(QByteArray& raw, qsizetype most)
{
    const qsizetype end = raw.indexOf('\n');
    if (end < 0) {
        if (raw.size() > most) throw LinkAnswerError(QStringLiteral("a line of the answer is too long"));
        return std::nullopt;
    }
    if (end > most) throw LinkAnswerError(QStringLiteral("a line of the answer is too long"));
    QByteArray line = raw.left(end);
    raw.remove(0, end + 1);
    if (line.endsWith('\r')) line.chop(1);
    return line;
}

LinkAnswerHead linkParseHead(const QByteArray& text)
{
    QList<QByteArray> lines = text.split('\n');
    for (QByteArray& line : lines) {
        if (line.endsWith('\r')) line.chop(1);
    }
    const QByteArray& statusLine = lines.front();
    // "HTTP/1.1 200 OK": the version, three digits, a reason that may be empty.
    if (!statusLine.startsWith("HTTP/1.") || statusLine.size() < 12 || statusLine[8] != ' '
        || (statusLine.size() > 12 && statusLine[12] != ' '))
        throw LinkAnswerError(QStringLiteral("the answer is not HTTP"));
    int status = 0;
    for (int i = 9; i < 12; ++i) {
        const char digit = statusLine[i];
        if (digit < '0' || digit > '9') throw LinkAnswerError(QStringLiteral("the answer is not HTTP"));
        status = status * 10 + (digit - '0');
    }
    if (status < 100) throw LinkAnswerError(QStringLiteral("the answer is not HTTP"));
    LinkAnswerHead head;
    head.status = status;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        if (line.isEmpty()) continue;
        // A folded line goes on the field before it, as one space.
        if ((line.front() == ' ' || line.front() == '\t') && !head.fields.isEmpty()) {
            head.fields.back().second = (head.fields.back().second + ' ' + line.trimmed()).trimmed();
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        // A name of blanks alone (a stray carriage return before the colon) is no name either.
        const QByteArray name = colon < 0 ? QByteArray() : line.left(colon).trimmed().toLower();
        if (name.isEmpty()) throw LinkAnswerError(QStringLiteral("a header of the answer has no name"));
        if (head.fields.size() == LinkAnswerHead::kMostFields)
            throw LinkAnswerError(
                QStringLiteral("the answer has more than %1 headers").arg(LinkAnswerHead::kMostFields));
        head.fields.append({name, line.mid(colon + 1).trimmed()});
    }
    return head;
}

}  // namespace

QByteArray LinkAnswerHead::field(const QByteArray& lowerName) const
{
    for (const auto& [name, value] : fields) {
        if (name == lowerName) return value;
    }
    return {};
}

std::optional<LinkAnswerHead> LinkAnswerHead::take(QByteArray& buffer, qsizetype searched)
{
    for (;;) {
        const qsizetype end = linkHeadEnd(buffer, searched);
        if (end < 0 ? buffer.size() > kMostBytes : end > kMostBytes)
            throw LinkAnswerError(QStringLiteral("the answer's head is longer than %1 bytes").arg(kMostBytes));
        if (end < 0) return std::nullopt;
        LinkAnswerHead head = linkParseHead(buffer.left(end));
        buffer.remove(0, end);
        searched = 0;
        // "Continue" and its kin come before the answer itself.
        if (head.status >= 200 || head.status == 101) return head;
    }
}

LinkAnswerBody::LinkAnswerBody(const LinkAnswerHead& head)
{
    if (head.status == 204 || head.status == 304 || head.status < 200) {
        m_kind = Kind::Length;
        m_ended = true;
        return;
    }
    const QByteArray coding = head.field("transfer-encoding").toLower();
    if (!coding.isEmpty() && coding != "identity") {
        // Chunked is the last coding, or the body runs to the connection's end.
        if (coding.endsWith("chunked")) m_kind = Kind::Chunked;
        return;
    }
    const QByteArray length = head.field("content-length");
    if (length.isEmpty()) return;
    bool ok = false;
    const qint64 value = length.toLongLong(&ok);
    if (!ok || value < 0) throw LinkAnswerError(QStringLiteral("the answer's length is not a number"));
    m_kind = Kind::Length;
    m_left = value;
    m_ended = value == 0;
}

void LinkAnswerBody::take(QByteArray& raw, QByteArray& out, qsizetype room)
{
    switch (m_kind) {
    case Kind::UntilClose: {
        const qsizetype n = std::min(room, raw.size());
        out += raw.left(n);
        raw.remove(0, n);
        return;
    }
    case Kind::Length: {
        const qsizetype n = qsizetype(std::min<qint64>({room, raw.size(), m_left}));
        out += raw.left(n);
        raw.remove(0, n);
        m_left -= n;
        if (m_left == 0) {
            m_ended = true;
            raw.clear();  // nothing is read past the body
        }
        return;
    }
    case Kind::Chunked: break;
    }
    while (!m_ended && room > 0) {
        switch (m_chunk) {
        case Chunk::Size: {
            const std::optional<QByteArray> line = linkTakeLine(raw, kMostLine);
            if (!line) return;
            const qsizetype semicolon = line->indexOf(';');
            const QByteArray digits = (semicolon < 0 ? *line : line->left(semicolon)).trimmed();
            bool ok = !digits.isEmpty() && digits.size() <= 15;
            const qint64 size = ok ? digits.toLongLong(&ok, 16) : 0;
            if (!ok || size < 0) throw LinkAnswerError(QStringLiteral("a chunk of the answer has no size"));
            m_left = size;
            m_chunk = size == 0 ? Chunk::Trailer : Chunk::Data;
            break;
        }
        case Chunk::Data: {
            const qsizetype n = qsizetype(std::min<qint64>({room, raw.size(), m_left}));
            if (n == 0) return;
            out += raw.left(n);
            raw.remove(0, n);
            room -= n;
            m_left -= n;
            if (m_left == 0) m_chunk = Chunk::DataEnd;
            break;
        }
        case Chunk::DataEnd: {
            const std::optional<QByteArray> line = linkTakeLine(raw, 2);
            if (!line) return;
            if (!line->isEmpty()) throw LinkAnswerError(QStringLiteral("a chunk of the answer runs past its size"));
            m_chunk = Chunk::Size;
            break;
        }
        case Chunk::Trailer: {
            const std::optional<QByteArray> line = linkTakeLine(raw, kMostLine);
            if (!line) return;
            m_trailerBytes += line->size() + 2;
            if (m_trailerBytes > LinkAnswerHead::kMostBytes)
                throw LinkAnswerError(QStringLiteral("the answer's trailer is too long"));
            if (line->isEmpty()) {
                m_ended = true;
                raw.clear();
            }
            break;
        }
        }
    }
}

}  // namespace velan
