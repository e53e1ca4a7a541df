#pragma once
// One-line summaries of unread conversations, made on the phone by its own
// language model. This chooses what to summarise, builds the text, runs one
// request at a time and keeps each summary in memory and in the preferences,
// so it is not made twice for the same state of a conversation.
//
// On this program no preference store is attached and the model's state
// stays "unknown", so nothing is summarised.

#include "core/model.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <deque>

#include <qcoro/qcorotask.h>

namespace velan {

class AppState;

class Summaries : public QObject {
    Q_OBJECT
public:
    explicit Summaries(QObject* parent = nullptr);
    static Summaries& instance();

    // The phone build attaches these; "available" is the only state in which summaries are made.
    void attachStore(AppState* store) { m_store = store; }
    void setModelState(const QString& state) { m_state = state; }
    const QString& modelState() const { return m_state; }

    // The switch "Summarize unread conversations".
    static bool chosen(const AppState& store);

    std::optional<QString> of(const Conversation& conversation);
    void want(const Conversation& conversation);

    // The text to summarise: the incoming texts after my last one, oldest first, one "name: text" a line.
    static std::optional<QString> conversationFor(const QList<Message>& messages, const QList<Person>& people);

    static constexpr int messagesRead = 30;

Q_SIGNALS:
    void changed();

private:
    struct Record {
        qint64 madeAt = 0;  // the conversation's date in ms when it was made
        std::optional<QString> text;
    };

    std::optional<Record> kept(qint64 id);
    QCoro::Task<> work();
    QCoro::Task<std::optional<QString>> make(Conversation conversation);

    QString m_state = QStringLiteral("unknown");
    QPointer<AppState> m_store;
    QHash<qint64, Record> m_records;
    std::deque<Conversation> m_queue;
    QSet<qint64> m_queued;
    bool m_working = false;
};

}  // namespace velan
