#pragma once
// Ten signs of spam in a text from a stranger, and the verdict: a text that shows
// two of them is spam; one that holds a sign-in code needs one more, and so does
// one from a short code.

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace velan {

struct MessageFacts;

struct SpamRule {
    QString id;
    QString title;        // the settings row's title
    QString noun;         // the rule as the verdict names it
    QString explanation;  // the settings row's text
    std::optional<QString> textPattern;
    std::optional<QString> senderPattern;
};

// The ten rules, in the order of judging.
const QList<SpamRule>& spamRules();

struct SpamVerdict {
    QList<const SpamRule*> matched;  // in table order
    int threshold = 2;

    bool holds() const { return matched.size() >= threshold; }
    // The matched rules' nouns joined with ", ".
    QString why() const;
};

// A short code: four to six digits once blanks and hyphens are gone.
bool isShortCode(const QString& sender);

// Reads only the senders and the text: whether a sender is a contact is the callers' test.
SpamVerdict judgeSpam(const MessageFacts& facts);
SpamVerdict judgeSpam(const QStringList& senders, const QString& text);

}  // namespace velan
