// A link preview's answer as the server sends it: any bytes, in any pieces, give a head within its bounds
// or the answer's own error, and a body never larger than the room asked for, the same whether the bytes
// come in one piece or many.

#include "fuzz_support.h"
#include "plugins/link_answer.h"

#include <cstdlib>
#include <optional>

namespace {

struct AnswerRead {
    std::optional<int> status;
    QByteArray body;
    bool failed = false;
    bool ended = false;
};

AnswerRead answerFuzzRead(const QByteArray& bytes, qsizetype pieceSize, qsizetype room)
{
    AnswerRead read;
    QByteArray raw;
    std::optional<velan::LinkAnswerHead> head;
    std::optional<velan::LinkAnswerBody> body;
    try {
        for (qsizetype at = 0; at < bytes.size() && !read.ended; at += pieceSize) {
            const qsizetype searched = raw.size();
            raw += bytes.mid(at, pieceSize);
            if (!head) {
                head = velan::LinkAnswerHead::take(raw, searched);
                if (!head) {
                    if (raw.size() > velan::LinkAnswerHead::kMostBytes + pieceSize) std::abort();
                    continue;
                }
                if (head->status < 100 || head->status > 999) std::abort();
                if (head->fields.size() > velan::LinkAnswerHead::kMostFields) std::abort();
                for (const auto& field : head->fields) {
                    if (field.first.isEmpty() || field.first != field.first.toLower()) std::abort();
                }
                read.status = head->status;
                body.emplace(*head);
            }
            // A little at a time, as the fetch reads it.
            for (;;) {
                QByteArray out;
                body->take(raw, out, room);
                if (out.size() > room) std::abort();
                read.body += out;
                if (out.isEmpty()) break;
            }
            read.ended = body->ended();
        }
    } catch (const velan::LinkAnswerError& e) {
        if (e.text().isEmpty()) std::abort();
        read.failed = true;
    }
    return read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    // The first byte cuts the answer into pieces, the second sets the room of each read; the rest is the answer.
    const qsizetype pieceSize = qsizetype(data[0]) + 1;
    const qsizetype room = qsizetype(data[1]) + 1;
    const QByteArray bytes = velan::fuzz::bytesOf(data + 2, size - 2);
    const AnswerRead whole = answerFuzzRead(bytes, bytes.size() + 1, room);
    const AnswerRead pieces = answerFuzzRead(bytes, pieceSize, room);
    // Where both read to the same end, they read the same answer.
    if (!whole.failed && !pieces.failed) {
        if (whole.status != pieces.status || whole.ended != pieces.ended) std::abort();
        if (whole.ended && whole.body != pieces.body) std::abort();
        const QByteArray& shorter = whole.body.size() < pieces.body.size() ? whole.body : pieces.body;
        const QByteArray& longer = whole.body.size() < pieces.body.size() ? pieces.body : whole.body;
        if (!longer.startsWith(shorter)) std::abort();
    }
    return 0;
}
