#pragma once
// Nine kinds of texts from strangers (debt collectors, political texts, sales,
// likely scams, payment reminders, food delivery, deliveries, appointments and
// notifications), each found by word patterns: one strong fragment, or two
// different weak words.

#include "shell/art/lucide_icon.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

namespace velan {

struct MessageFacts;
class PatternSubject;

class TextKind {
public:
    QString id;            // the section's id and the detail of its tag
    QString title;
    QString noun;          // "Not " + noun
    const LucideIcon* icon = nullptr;
    QString description;
    QStringList strong;    // any one found
    QStringList weak;      // two different ones found
    bool hiddenByDefault = false;
    bool notWhenSpam = false;  // taken only when the text is not judged spam

    bool matches(const QString& text) const;
    bool matches(const PatternSubject& text) const;

private:
    friend const QList<TextKind>& textKinds();
    struct Patterns;
    std::shared_ptr<Patterns> m_patterns;
};

// The nine kinds, in the order they are tried.
const QList<TextKind>& textKinds();

// The first kind that takes the facts: none for a saved contact's text, a text of
// mine, an empty one, or one that no kind takes (six kinds step aside for a text
// judged spam, which is judged at most once and only when such a kind matches).
const TextKind* textKindOf(const MessageFacts& facts);

}  // namespace velan
