/*
 * Turns the held conversations into the rows on screen by narrowing them in a fixed order:
 * archived or not, the tab's pick, pinned to the front, then the search. The search comes last, so
 * it folds the rows that are left rather than the whole list. Its folded texts live in a
 * ListSearch that the caller keeps between calls; a new one each time would fold them all again.
 */
#include "chat/list/list_shown.h"

#include "plugins/list_plugins.h"
#include "settings/kit/settings_styles.h"

#include <algorithm>

namespace velan {

namespace {

// Keeps ASCII digits alone, so that punctuation does not matter: "(555) 01-9" becomes "555019".
QString listShownDigits(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (c >= u'0' && c <= u'9') out.append(c);
    return out;
}

// Without plugins no tab has any rows, while Messages holds them all.
QList<Conversation> listShownPick(const QList<Conversation>& conversations, const std::optional<QString>& tab,
                                  bool searching, const ListPlugins* plugins)
{
    if (plugins) return plugins->pick(conversations, tab, searching);
    return tab ? QList<Conversation>() : conversations;
}

}  // namespace

// Trimmed before folding, so a query of spaces is empty and counts as no search.
ListQuery ListQuery::of(const QString& raw)
{
    ListQuery q;
    q.folded = fold(raw.trimmed());
    q.digits = listShownDigits(q.folded);
    return q;
}

const ListSearch::Folded& ListSearch::folded(const Conversation& c)
{
    // A new entry has no version, which equals no number, so it is folded below. The returned
    // reference points into the hash and holds until the next insert or removal.
    Folded& f = m_folded[c.id()];
    if (f.version == c.textVersion()) return f;
    f.snippet = fold(c.snippet());
    f.draft = c.draft() ? std::optional<QString>(fold(*c.draft())) : std::nullopt;
    f.labels.clear();
    f.digits.clear();
    for (const Person& p : c.people()) {
        f.labels.append(fold(p.label()));
        f.digits.append(listShownDigits(p.address()));
    }
    f.version = c.textVersion();
    return f;
}

// An empty query would match everything, since any text contains the empty one; callers test for
// that first.
bool ListSearch::matches(const Conversation& conversation, const ListQuery& query)
{
    const Folded& f = folded(conversation);
    if (f.snippet.contains(query.folded)) return true;
    if (f.draft && f.draft->contains(query.folded)) return true;
    for (const QString& label : f.labels)
        if (label.contains(query.folded)) return true;
    // One or two digits occur in too many addresses to be useful. Digits are taken from mixed text
    // as well: "sam 555" also finds an address with 555 in it.
    if (query.digits.size() >= 3)
        for (const QString& digits : f.digits)
            if (digits.contains(query.digits)) return true;
    return false;
}

void ListSearch::keepOnly(const QList<Conversation>& conversations)
{
    // A cheap way out: forgotten ids may linger while the hash is no larger than the list. They
    // cost memory but not correctness, as lookups go by id.
    if (m_folded.size() <= conversations.size()) return;
    QSet<qint64> ids;
    for (const Conversation& c : conversations) ids.insert(c.id());
    m_folded.removeIf([&](const auto& it) { return !ids.contains(it.key()); });
}

QList<Conversation> shownConversations(const ShownInput& input, ListSearch& search)
{
    const auto other = [&](const Conversation& c) { return c.archived() != input.archived; };
    // A list of one kind (most of the main list) is shared, not copied record by record.
    QList<Conversation> rows;
    if (std::none_of(input.conversations.cbegin(), input.conversations.cend(), other)) {
        rows = input.conversations;
    } else {
        rows.reserve(input.conversations.size());
        for (const Conversation& c : input.conversations)
            if (!other(c)) rows.append(c);
    }
    const ListQuery query = ListQuery::of(input.query);
    if (!input.archived) rows = listShownPick(rows, input.tab, !query.isEmpty(), input.plugins);
    // Applies to Messages and the archive; another tab keeps the order its pick gave. The stable
    // move keeps the order within both groups: a, B, c, D with B and D pinned becomes B, D, a, c.
    const auto pinned = [](const Conversation& c) { return c.pinned(); };
    // Pinned first: moved only when some are not there yet, and then the list is copied once.
    if ((!input.tab || input.archived) && !std::is_partitioned(rows.cbegin(), rows.cend(), pinned))
        std::stable_partition(rows.begin(), rows.end(), pinned);
    if (query.isEmpty()) return rows;
    QList<Conversation> found;
    for (const Conversation& c : std::as_const(rows))
        if (search.matches(c, query)) found.append(c);
    return found;
}

// Leaves pinned conversations where they are, so use it for what a tab holds, not for row order.
QList<Conversation> tabConversations(const QList<Conversation>& conversations, const std::optional<QString>& tab,
                                     const ListPlugins* plugins)
{
    QList<Conversation> rows;
    for (const Conversation& c : conversations)
        if (!c.archived()) rows.append(c);
    return listShownPick(rows, tab, false, plugins);
}

QList<VoiceRowFacts> sortedVoices(QList<VoiceRowFacts> channels)
{
    // Channels with equal times keep the order they came in.
    std::stable_sort(channels.begin(), channels.end(),
                     [](const VoiceRowFacts& a, const VoiceRowFacts& b) { return a.lastMs > b.lastMs; });
    return channels;
}

}  // namespace velan
