/*
 * Finds settings by comparing the query's words with the beginnings of words in section and row
 * texts. searchSettings walks the sections in order, builds a readable pane through its section's
 * callback, and has pageEntries flatten it to label and text pairs. Query and candidate go through
 * the same word splitter, so both are folded alike before they are compared. Nothing is kept
 * between searches.
 */
#include "settings/settings_search.h"

#include "settings/kit/settings_styles.h"

#include <QSet>

namespace velan {

namespace {

// Walks the tree depth first, so a card's title comes before its rows. An untitled card adds only
// its rows, and a views item only what it contains.
void settingsEntriesOf(const QList<PaneItem>& items, QList<QPair<QString, QString>>& out)
{
    for (const PaneItem& item : items) {
        switch (item.kind) {
        case PaneItem::Kind::card:
            if (!item.title.isEmpty()) out.append({item.title, QString()});
            settingsEntriesOf(item.rows, out);
            break;
        case PaneItem::Kind::row: out.append({item.title, item.text}); break;
        case PaneItem::Kind::views: settingsEntriesOf(item.rows, out); break;
        }
    }
}

}  // namespace

QStringList settingsWords(const QString& text)
{
    const QString folded = fold(text);
    QStringList words;
    qsizetype start = -1;
    qsizetype i = 0;
    // The pass at i == size counts as a gap and so closes a word that runs to the end: "wi-fi 6"
    // gives wi, fi and, at i == 7, 6.
    while (i <= folded.size()) {
        // Letters and digits of any script make words; a surrogate pair is one code point.
        qsizetype width = 1;
        bool inWord = false;
        if (i < folded.size()) {
            const QChar c = folded.at(i);
            if (c.isHighSurrogate() && i + 1 < folded.size() && folded.at(i + 1).isLowSurrogate()) {
                width = 2;
                inWord = QChar::isLetterOrNumber(QChar::surrogateToUcs4(c, folded.at(i + 1)));
            } else {
                inWord = c.isLetterOrNumber();
            }
        }
        if (inWord && start < 0) start = i;
        if (!inWord && start >= 0) {
            words.append(folded.mid(start, i - start));
            start = -1;
        }
        i += width;
    }
    return words;
}

bool settingsMatch(const QString& query, const QString& text)
{
    const QStringList wanted = settingsWords(query);
    // A query of punctuation alone has no words; without this test the loop below would accept
    // every text.
    if (wanted.isEmpty()) return false;
    const QStringList words = settingsWords(text);
    for (const QString& want : wanted) {
        bool found = false;
        for (const QString& word : words) {
            if (word.startsWith(want)) {
                found = true;
                break;
            }
        }
        if (!found) return false;
    }
    return true;
}

QList<QPair<QString, QString>> pageEntries(const SettingsPane& pane)
{
    QList<QPair<QString, QString>> out;
    settingsEntriesOf(pane, out);
    return out;
}

QList<SettingsHit> searchSettings(QWidget* context, SettingsModel& model, const QList<SettingsSection>& sections,
                                  const QString& query)
{
    QList<SettingsHit> sectionHits;
    QList<SettingsHit> rowHits;
    QSet<QString> seen;
    for (const SettingsSection& section : sections) {
        if (settingsMatch(query, section.title + QLatin1Char(' ') + section.summaryFor(model)))
            sectionHits.append({section, std::nullopt});
        if (section.page || !section.pane) continue;
        for (const auto& [label, text] : pageEntries(section.pane(context, model))) {
            if (label == section.title) continue;
            // The section key keeps equal labels in different sections apart, while a repeat
            // within one section is passed over.
            const QString key = section.key + QLatin1Char('|') + label;
            if (seen.contains(key)) continue;
            seen.insert(key);
            if (settingsMatch(query, label + QLatin1Char(' ') + text + QLatin1Char(' ') + section.title))
                rowHits.append({section, label});
        }
    }
    QList<SettingsHit> hits = sectionHits + rowHits;
    // The cut follows the join, so rows go first: 5 sections and 50 rows leave 5 sections and 35
    // rows.
    if (hits.size() > kSettingsHitsAtMost) hits.resize(kSettingsHitsAtMost);
    return hits;
}

}  // namespace velan
