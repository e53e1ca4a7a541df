#pragma once
// Texts that wait for an answer: a "Needs a reply" tab, replies to choose from over
// the composer (written into it, never sent), and on the phone reminders to follow
// up, from a message's menu or after a text of one's own that promises something.

#include "plugins/velan_plugin.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>

class QScrollArea;

namespace velan {

class PluginChip;

// A time to be reminded at, with its label ("In an hour", "Tomorrow 9 AM", "Later").
struct ReminderChoice {
    QDateTime at;
    QString label;

    bool operator==(const ReminderChoice&) const = default;
};

// The text asks something: a question mark, a question word first, or "let me know" and the like.
bool asksSomething(const QString& text);
// Exactly three short replies to the text, in the order they are offered.
QStringList repliesFor(const QString& text);
// When to be reminded of a text of one's own that promises something; none when it promises nothing.
std::optional<ReminderChoice> promiseIn(const QString& text, const QDateTime& now);
// "In an hour", this or tomorrow's evening, "Tomorrow morning".
QList<ReminderChoice> remindTimes(const QDateTime& now);

// Three replies in a row that scrolls sideways; a press writes the reply into the
// composer of the thread above (`PluginThread`), and sends nothing.
class ReplyChips : public QWidget {
    Q_OBJECT
public:
    ReplyChips(const QStringList& replies, QWidget* parent = nullptr);

    const QList<PluginChip*>& chips() const { return m_chips; }
    QScrollArea* scroller() const { return m_scroll; }

private:
    QList<PluginChip*> m_chips;
    QScrollArea* m_scroll;
};

// The phone's offer after a promise: "You promised something · remind me …".
class PromiseChip : public QWidget {
    Q_OBJECT
public:
    PromiseChip(qint64 thread, QString name, QString text, ReminderChoice choice, QWidget* parent = nullptr);

    PluginChip* chip() const { return m_chip; }
    // Asks the phone for the reminder, as a press does.
    void remind();

private:
    qint64 m_thread;
    QString m_name;
    QString m_text;
    ReminderChoice m_choice;
    PluginChip* m_chip;
};

class RepliesPlugin final : public NamedPlugin {
public:
    RepliesPlugin();
    QList<PluginSetting> settings() const override;
    PluginSettingsPage settingsPage() const override;
    QList<ListSection> sections() const override;
    QList<Classifier> classifiers() const override;
    SlotFills fills() const override;

    // Asks the phone for a reminder of `text` at `at`, then says how it went.
    static QCoro::Task<> remind(std::shared_ptr<PluginHost> host, qint64 thread, QString text, QDateTime at,
                                QString label);
    // The current local time.
    static QDateTime now();
};

}  // namespace velan
