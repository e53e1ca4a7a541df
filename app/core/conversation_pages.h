#pragma once
// A long list read page by page: each page merges into the list in place, at the cost of the page
// and of the records it moves, not of the whole list, giving what the whole merge would give.
//
//     QHash<qint64, qint64> dates = conversationDates(list);
//     mergeConversationPage(list, dates, page.items());   // each page as it arrives
//     mergeConversationPage(list, dates, last.items(), seen);   // the last keeps only what the phone has

#include "core/model.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <optional>

namespace velan {

// The date of each conversation of a list in the merge's order, by id; none for a list out of it.
QHash<qint64, qint64> conversationDates(const QList<Conversation>& list);

// Merges a page into a list in place, giving what mergeConversations(list, page, only) gives, where
// `dates` holds the date of each of the list's conversations by id (as conversationDates gives it)
// and is kept so. A conversation that keeps its date is replaced where it stands; only the records
// from the first place that changes on are moved, so a page costs in proportion to itself and to
// what lies below it (`only` alone reads the list whole). Dates that do not tell the list merge it whole.
void mergeConversationPage(QList<Conversation>& list, QHash<qint64, qint64>& dates, const QList<Conversation>& page,
                           const std::optional<QSet<qint64>>& only = std::nullopt);

}  // namespace velan
