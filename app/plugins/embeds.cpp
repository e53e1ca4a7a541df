/*
 * Finds link previews and keeps the answers in one process-wide cache ordered by last use.
 * Embeds::of() returns a kept answer or starts find(), whose failures embedsQuietly() turns into
 * an empty answer, so one shared future serves the callers asking for the same link. When that
 * future is ready, the cache notes the time if it came back empty, and a later call uses this to
 * decide whether to ask again. A real preview does not go stale; it leaves only by eviction or
 * forgetKept().
 */
#include "plugins/embeds.h"

#include "plugins/plugins_log.h"
#include "velan/clock.h"

#include <QHash>
#include <list>

namespace velan {

namespace {

// The kept answers: the links asked for most recently, each with its shared
// answer and, for one without a preview, when that was known.
class KeptEmbeds {
public:
    struct Entry {
        Future<Embeds::Answer> answer;
        std::optional<qint64> emptySince;  // elapsed ms at which the answer came back empty
        std::list<QString>::iterator place;
    };

    static KeptEmbeds& instance()
    {
        static KeptEmbeds kept;
        return kept;
    }

    // A hit also counts as a use and moves the link to the newest end. The pointer leads into the
    // hash, so it must not be used after an entry is added or removed.
    Entry* find(const QString& link)
    {
        const auto it = m_entries.find(link);
        if (it == m_entries.end()) return nullptr;
        m_order.splice(m_order.end(), m_order, it->place);  // now the newest
        return &it.value();
    }

    void put(const QString& link, Future<Embeds::Answer> answer)
    {
        // Asking again for a stale link replaces the answer within its entry, so nothing is
        // evicted and the link is not listed twice. The old empty time goes too, as it belonged to
        // the old answer.
        if (Entry* old = find(link)) {
            old->answer = std::move(answer);
            old->emptySince.reset();
            return;
        }
        // Evicts from the front, the link unused for longest, until there is room for one more.
        while (m_entries.size() >= Embeds::kMostKept) {
            m_entries.remove(m_order.front());
            m_order.pop_front();
        }
        m_order.push_back(link);
        m_entries.insert(link, Entry{std::move(answer), std::nullopt, std::prev(m_order.end())});
    }

    // Notes when the answer still kept for the link came back empty.
    void answered(const QString& link, const Future<Embeds::Answer>& answer)
    {
        const auto it = m_entries.find(link);
        // While an answer was on its way, its link may have been evicted, forgotten or asked
        // again. Only the very answer still kept may set the time, or a late old one would make
        // its successor look empty.
        if (it == m_entries.end() || !it->answer.sameAs(answer)) return;
        if (!answer.hasFailed() && !answer.peek()) it->emptySince = Clock::current().elapsedMs();
    }

    int size() const { return int(m_entries.size()); }
    bool contains(const QString& link) const { return m_entries.contains(link); }
    void clear()
    {
        m_entries.clear();
        m_order.clear();
    }

private:
    QHash<QString, Entry> m_entries;
    std::list<QString> m_order;  // oldest first
};

// Any failure of finding a preview is no preview.
QCoro::Task<Embeds::Answer> embedsQuietly(QCoro::Task<Embeds::Answer> finding)
{
    // Failures become an empty answer, so they are retried after the same kAskAgainMs as a page
    // without a preview.
    try {
        co_return co_await std::move(finding);
    } catch (...) {
        qCInfo(lcPlugins).noquote() << "embeds: no preview:" << errorText(std::current_exception());
    }
    co_return std::nullopt;
}

FetchLimits embedsPageLimits()
{
    FetchLimits limits;
    limits.maxBytes = LinkFetch::kPageBytes;
    limits.accept = LinkFetch::pageAccept;
    return limits;
}

}  // namespace

// The answer does not depend on `others`, which only decides whether a link without a service is
// looked up at all, so the link alone is enough as the cache key.
Future<Embeds::Answer> Embeds::of(const QString& link, bool others)
{
    const EmbedService* service = EmbedService::of(link);
    if (!service && !others) return ready<Answer>(std::nullopt);
    KeptEmbeds& kept = KeptEmbeds::instance();
    if (KeptEmbeds::Entry* entry = kept.find(link)) {
        // An answer that came back empty at 5,000 ms is shared until 604,999 ms and asked for
        // again from 605,000 ms. One still on its way has no empty time and is shared.
        const bool stale = entry->emptySince && Clock::current().elapsedMs() - *entry->emptySince >= kAskAgainMs;
        if (!stale) return entry->answer;
    }
    Future<Answer> answer = share(embedsQuietly(find(link, service)));
    kept.put(link, answer);
    // Has to come after put(), since answered() ignores a link that is not kept.
    answer.onReady([link, answer] { KeptEmbeds::instance().answered(link, answer); });
    return answer;
}

int Embeds::keptCount()
{
    return KeptEmbeds::instance().size();
}

bool Embeds::isKept(const QString& link)
{
    return KeptEmbeds::instance().contains(link);
}

void Embeds::forgetKept()
{
    KeptEmbeds::instance().clear();
}

// A known service with an endpoint is asked first. Another status than 200, JSON that is no
// object, or an answer with nothing worth showing leads on to the page itself. An exception, such
// as unreadable JSON, ends the search without trying the page.
QCoro::Task<Embeds::Answer> Embeds::find(QString link, const EmbedService* service)
{
    if (service && !service->oembed.isEmpty()) {
        auto asking = LinkFetch::get(service->oembedRequest(link), embedsPageLimits());
        const Fetched answer = co_await std::move(asking);
        if (answer.status == 200) {
            const OEmbedAnswer read = readOEmbed(decode(answer.body, answer.contentType, false));
            if (read.isObject) {
                Embed embed;
                embed.link = link;
                embed.service = service;
                embed.title = clean(read.title);
                // The markup's text stands in only when cleaning leaves no title.
                if (!embed.title) embed.title = textOf(read.html);
                embed.description = clean(read.authorName);
                embed.picture = read.thumbnailUrl;
                if (embed.worthShowing()) co_return embed;
            }
        }
    }
    const QUrl page(link, QUrl::StrictMode);
    if (!page.isValid() || page.isRelative()) throw EmbedFormatError(QStringLiteral("the link is no valid address"));
    auto asking = LinkFetch::get(page, embedsPageLimits());
    const Fetched answer = co_await std::move(asking);
    if (answer.status != 200) co_return std::nullopt;
    Embed embed = fromPage(link, decode(answer.body, answer.contentType, true), service);
    if (!embed.worthShowing()) co_return std::nullopt;
    co_return embed;
}

}  // namespace velan
