#pragma once
// Encryption with one person: the line that says where it stands, and the choice
// sheet from which the user sends a key, accepts or declines one, checks the
// safety number or turns it off. The sheet is opened from the settings' list of
// people and from a conversation; each opener passes what to run after a change.
//
//     showEncryptionChoices(header, person, state, [this] { reload(); });

#include "core/model.h"

#include <QColor>
#include <QFont>
#include <QStringList>
#include <QWidget>
#include <functional>

namespace velan {

class ClampedText;

// What a state says in a row: "On · verified", "Off" and the like.
QString stateLine(const E2eState& state);

// The sheet's title for a person's label and the state it opens with.
QString encryptionChoicesTitle(const QString& label, const E2eState& state);

// Opens the choice sheet for `person` by `state` (the state as it is now; the
// sheet does not follow later changes). Returns at once; after an action, done
// or failed, `onChanged` runs.
void showEncryptionChoices(QWidget* context, const Person& person, const E2eState& state,
                           std::function<void()> onChanged);

// The sheet of the safety number, with one row to mark it verified or not.
void showSafetyNumber(QWidget* context, const Person& person, const E2eState& state, std::function<void()> onChanged);

// The groups of a safety number: its text split at single blanks, empty pieces dropped.
QStringList safetyGroups(const QString& safety);
// The lines shown: the first three groups, then the rest, each joined by two blanks.
QStringList safetyLines(const QString& safety);

// The safety number in its box, with how to compare it under it.
class SafetyNumber : public QWidget {
    Q_OBJECT
public:
    explicit SafetyNumber(const QString& safety, QWidget* parent = nullptr);

    const QStringList& lines() const { return m_lines; }
    QWidget* box() const { return m_box; }
    ClampedText* caption() const { return m_caption; }

private:
    QStringList m_lines;
    QWidget* m_box;
    ClampedText* m_caption;
};

}  // namespace velan
