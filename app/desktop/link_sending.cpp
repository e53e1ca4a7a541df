// Sending through the phone: texts with the offline outbox, the chunked
// fetch of message parts and the few parts kept for playback.

#include "core/phone_errors.h"
#include "core/plain.h"
#include "desktop/link/link_session.h"
#include "desktop/link/phone_link.h"
#include "desktop/link_calls.h"

#include <algorithm>

namespace velan {

using namespace plain;

namespace {

constexpr qint64 kAsk = LinkSession::requestTimeoutMs;

QString key(const char* name)
{
    return QString::fromLatin1(name);
}

// Each text is wrapped in its own QVariant, because the list travels as one value inside the
// request's QVariantMap.
QVariantList textList(const QStringList& texts)
{
    QVariantList out;
    out.reserve(texts.size());
    for (const QString& t : texts) out.append(t);
    return out;
}

}  // namespace

// Gives an outbox entry the form of a message map, always outgoing, with no address and no parts.
// Only the state varies: "failed" once the phone has refused the text, "waiting" until then.
QVariantMap LinkCalls::Waiting::message() const
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("kind"), QStringLiteral("waiting")},
            {QStringLiteral("address"), QString()},
            {QStringLiteral("body"), body},
            {QStringLiteral("date"), time},
            {QStringLiteral("outgoing"), true},
            {QStringLiteral("state"), failed ? QStringLiteral("failed") : QStringLiteral("waiting")},
            {QStringLiteral("parts"), QVariantList()}};
}

// Refused entries stay in the outbox but do not count, so three entries with one refused give 2.
int LinkCalls::waiting() const
{
    return int(std::count_if(m_outbox.begin(), m_outbox.end(), [](const Waiting& w) { return !w.failed; }));
}

// ---- the outbox

QCoro::Task<> LinkCalls::flush()
{
    // One pass at a time. A call that arrives while another pass is suspended returns at once, so
    // two passes cannot send the same entry twice.
    if (m_flushing) co_return;
    m_flushing = true;
    QPointer<LinkCalls> self(this);
    // The loop walks a copy because m_outbox can change during each await, which would leave its
    // iterators invalid. Entries are found again by id whenever the live list is needed.
    const QList<Waiting> entries = m_outbox;
    for (const Waiting& entry : entries) {
        const auto find = [this, &entry]() {
            return std::find_if(m_outbox.begin(), m_outbox.end(), [&](const Waiting& w) { return w.id == entry.id; });
        };
        // Forgotten or refused since the copy was taken.
        if (find() == m_outbox.end() || find()->failed) continue;
        bool refusedByPhone = false;
        try {
            // The key is stored with the entry, so a text tried again after a lost link goes out
            // under the same key as before.
            const QVariantMap args{{key("key"), entry.key},
                                   {key("addresses"), textList(entry.addresses)},
                                   {key("body"), entry.body}};
            auto sending = ask(QStringLiteral("send"), args, kAsk);
            co_await std::move(sending);
        } catch (const PhoneError&) {
            refusedByPhone = true;
        } catch (const LinkDown&) {
            // The entry stays unrefused and the remaining ones are not tried; a later flush takes
            // them up. The flag is cleared only if the object outlived the await.
            if (self) m_flushing = false;
            co_return;
        } catch (...) {
            if (self) m_flushing = false;
            throw;
        }
        if (!self) co_return;
        // The entry may have been removed during the await, so the earlier lookup cannot be relied
        // on.
        const auto it = find();
        if (it != m_outbox.end()) {
            if (refusedByPhone) {
                it->failed = true;
            } else {
                m_outbox.erase(it);
                // The text is in the thread now, no longer in the outbox: read it from the phone.
                stale(entry.thread);
                m_mustReread.insert(entry.thread);
            }
        }
        announce(entry.thread);
    }
    m_flushing = false;
}

// ---- parts

QCoro::Task<std::optional<QByteArray>> LinkCalls::part(qint64 id)
{
    QPointer<LinkCalls> self(this);
    QByteArray received;
    // Minus one means the size is not known yet, which forces the first request. With a total of
    // 250 and chunks of 100, the offsets asked for are 0, 100 and 200.
    qint64 total = -1;
    try {
        while (total < 0 || received.size() < total) {
            const QVariantMap args{{key("id"), id}, {key("offset"), qint64(received.size())}};
            auto asking = ask(QStringLiteral("part"), args, kAsk);
            const QVariant answer = co_await std::move(asking);
            if (!self || !isMap(answer)) co_return std::nullopt;
            const QVariantMap chunk = answer.toMap();
            const qint64 told = toInt(chunk.value(key("total")), QStringLiteral("\"total\""));
            if (told < 0 || told > mostPartBytes) co_return std::nullopt;
            const QVariant data = chunk.value(key("data"));
            QByteArray decoded;
            if (!isNothing(data)) {
                // A stray character makes decoding fail instead of being skipped, which would
                // shift the bytes after it.
                const auto bytes = QByteArray::fromBase64Encoding(toText(data, QStringLiteral("\"data\"")).toLatin1(),
                                                                  QByteArray::AbortOnBase64DecodingErrors);
                if (!bytes) co_return std::nullopt;
                decoded = *bytes;
            }
            total = told;
            // Without this break an empty chunk would leave the offset unchanged and the same
            // request would repeat forever.
            if (decoded.isEmpty()) break;
            received.append(decoded);
            if (received.size() > total) co_return std::nullopt;
        }
    } catch (...) {
        co_return std::nullopt;
    }
    // A part that ends early is broken, not short.
    if (received.size() < total) co_return std::nullopt;
    co_return received;
}

QCoro::Task<std::optional<QByteArray>> LinkCalls::video(qint64 id)
{
    QPointer<LinkCalls> self(this);
    std::optional<QByteArray> bytes;
    // A hit is taken out here and appended again below, which keeps the list in order of last use.
    // With parts 1, 2 and 3 kept, asking for 1 leaves 2, 3, 1, so 2 is dropped first.
    for (qsizetype i = 0; i < m_recentParts.size(); ++i) {
        if (m_recentParts.at(i).first == id) {
            bytes = m_recentParts.takeAt(i).second;
            break;
        }
    }
    if (!bytes) {
        auto fetching = part(id);
        bytes = co_await std::move(fetching);
    }
    if (!self || !bytes || bytes->isEmpty()) co_return std::nullopt;
    m_recentParts.append({id, *bytes});
    while (m_recentParts.size() > recentPartCount) m_recentParts.removeFirst();
    co_return bytes;
}

}  // namespace velan
