#pragma once
// Finding settings by words: whole sections by their title and summary, single
// rows by their label, their text and their section's title. Every query word
// must begin some word of the text, in any order, after folding case and
// typographic quotes. Panes are read as the pages show them, so whatever a page
// shows as a titled card or a row is found without an index of its own.

#include "settings/kit/settings_sections.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

namespace velan {

struct SettingsHit {
    SettingsSection section;
    // None: the section itself; else the found row's or card's label.
    std::optional<QString> label;
};

// At most this many hits, the sections first.
inline constexpr int kSettingsHitsAtMost = 40;

// `sections` are the shown sections in list order; `query` the trimmed search text.
QList<SettingsHit> searchSettings(QWidget* context, SettingsModel& model, const QList<SettingsSection>& sections,
                                  const QString& query);
// The (label, text) pairs of a pane: titled cards and their rows, in order.
QList<QPair<QString, QString>> pageEntries(const SettingsPane& pane);
// True when the query has a word and each of its words begins a word of the text.
bool settingsMatch(const QString& query, const QString& text);
// The folded text split at every run of what is neither letter nor digit.
QStringList settingsWords(const QString& text);

}  // namespace velan
