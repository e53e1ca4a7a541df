#pragma once
// Which conversations the list shows, in which order, and the search. The
// folded texts a search compares are kept per conversation and made again only
// when that conversation's record is read anew (its text version changes), so a keystroke over thousands of
// conversations folds nothing that was folded before.
//
//     ListSearch search;
//     const QList<Conversation> rows = shownConversations({all, archived, tab, query, &plugins}, search);

#include "core/model.h"
#include "shell/ui/shell/voice_rows.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace velan {

class ListPlugins;

// A query as the search compares it: folded and trimmed, and its digits.
struct ListQuery {
    QString folded;
    QString digits;
    bool isEmpty() const { return folded.isEmpty(); }
    static ListQuery of(const QString& raw);
};

class ListSearch {
public:
    // Whether a conversation matches a query that is not empty: its snippet, its
    // draft, a person's label, or (three digits or more) a person's address digits.
    bool matches(const Conversation& conversation, const ListQuery& query);
    // Forgets conversations no longer listed.
    void keepOnly(const QList<Conversation>& conversations);
    int kept() const { return int(m_folded.size()); }

private:
    struct Folded {
        std::optional<quint64> version;  // the text version of the record they were folded from
        QString snippet;
        std::optional<QString> draft;
        QStringList labels;
        QStringList digits;
    };
    const Folded& folded(const Conversation& conversation);
    QHash<qint64, Folded> m_folded;
};

struct ShownInput {
    const QList<Conversation>& conversations;
    bool archived = false;
    std::optional<QString> tab;  // none: Messages
    QString query;               // as typed
    const ListPlugins* plugins = nullptr;  // none: no plugin sections
};

// The conversations shown for the view, the tab and the query, in order.
QList<Conversation> shownConversations(const ShownInput& input, ListSearch& search);
// The unarchived conversations a tab holds, ignoring the search.
QList<Conversation> tabConversations(const QList<Conversation>& conversations, const std::optional<QString>& tab,
                                     const ListPlugins* plugins);
// The voice channels, most recently active first.
QList<VoiceRowFacts> sortedVoices(QList<VoiceRowFacts> channels);

}  // namespace velan
