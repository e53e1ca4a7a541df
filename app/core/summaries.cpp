#include "core/plain.h"
#include "core/summaries.h"

#include "core/app_state.h"
#include "core/core_log.h"
#include "core/sms.h"
#include "velan/future.h"
#include "velan/log_line.h"

#include <QRegularExpression>

namespace velan {
namespace {


QString keyOf(qint64 id)
{
    return K("summary_") + QString::number(id);
}

}  // namespace

Summaries::Summaries(QObject* parent) : QObject(parent) {}

Summaries& Summaries::instance()
{
    static Summaries* summaries = new Summaries();  // lives for the process
    return *summaries;
}

bool Summaries::chosen(const AppState& store)
{
    return store.flag(K("summaries"), true);
}

std::optional<Summaries::Record> Summaries::kept(qint64 id)
{
    const auto it = m_records.constFind(id);
    if (it != m_records.constEnd()) return *it;
    if (!m_store) return std::nullopt;
    const QString value = m_store->choice(keyOf(id), QString());
    const qsizetype tab = value.indexOf(QLatin1Char('\t'));
    if (tab < 1) return std::nullopt;
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    const QString time = value.left(tab);
    bool ok = false;
    const qint64 madeAt = time.toLongLong(&ok);
    if (!ok || !integer.match(time).hasMatch()) return std::nullopt;
    const QString text = value.mid(tab + 1);
    Record record{madeAt, text.isEmpty() ? std::nullopt : std::optional<QString>(text)};
    m_records.insert(id, record);
    return record;
}

std::optional<QString> Summaries::of(const Conversation& conversation)
{
    if (!m_store || !conversation.unread() || !chosen(*m_store)) return std::nullopt;
    const auto record = kept(conversation.id());
    if (record && record->madeAt == conversation.ms()) return record->text;
    return std::nullopt;
}

void Summaries::want(const Conversation& conversation)
{
    if (!m_store || m_state != QLatin1String("available") || !conversation.unread() || !chosen(*m_store)) return;
    const auto record = kept(conversation.id());
    if (record && record->madeAt == conversation.ms()) return;
    if (m_queued.contains(conversation.id())) return;
    m_queued.insert(conversation.id());
    m_queue.push_back(conversation);
    spawn(work());
}

QCoro::Task<> Summaries::work()
{
    if (m_working) co_return;  // the running worker takes the new entry
    m_working = true;
    QPointer<Summaries> self(this);
    try {
        while (self && !m_queue.empty()) {
            const Conversation conversation = m_queue.front();
            m_queue.pop_front();
            m_queued.remove(conversation.id());
            // Asked again while its summary was being made: it is there now.
            const auto record = kept(conversation.id());
            if (record && record->madeAt == conversation.ms()) continue;
            auto made = make(conversation);
            const std::optional<QString> text = co_await std::move(made);
            if (!self) co_return;
            const qint64 madeAt = conversation.ms();
            m_records.insert(conversation.id(), Record{madeAt, text});
            if (m_store) m_store->set(keyOf(conversation.id()), QString::number(madeAt) + QLatin1Char('\t') + text.value_or(QString()));
            if (text) Q_EMIT changed();
        }
    } catch (...) {
        if (self) m_working = false;
        throw;
    }
    if (self) m_working = false;
}

QCoro::Task<std::optional<QString>> Summaries::make(Conversation conversation)
{
    QList<Message> messages;
    try {
        auto read = Sms::instance().messages(conversation.id(), messagesRead);
        messages = co_await std::move(read);
    } catch (...) {
        logLine(lcPhone(), QtWarningMsg, QStringLiteral("the messages to summarise could not be read: ") + errorText(std::current_exception()));
        co_return std::nullopt;
    }
    const auto text = conversationFor(messages, conversation.people());
    if (!text) co_return std::nullopt;
    try {
        auto summary = Sms::instance().summarize(*text);
        co_return co_await std::move(summary);
    } catch (...) {
        logLine(lcPhone(), QtWarningMsg, QStringLiteral("a summary could not be made: ") + errorText(std::current_exception()));
        co_return std::nullopt;
    }
}

std::optional<QString> Summaries::conversationFor(const QList<Message>& messages, const QList<Person>& people)
{
    QList<Message> taken;
    for (const Message& m : messages) {
        if (m.outgoing()) break;
        if (!m.body().trimmed().isEmpty()) taken.append(m);
    }
    if (taken.isEmpty()) return std::nullopt;
    if (taken.size() == 1 && taken.first().body().trimmed().size() < 180) return std::nullopt;

    // Only a conversation with one person may lend that person's name to a sender it cannot place.
    std::optional<QString> onlyName;
    if (people.size() == 1) {
        const QString name = people.first().name().value_or(QString()).trimmed();
        if (!name.isEmpty()) onlyName = name;
    }
    auto nameOf = [&](const Message& m) {
        for (const Person& p : people) {
            const QString name = p.name().value_or(QString()).trimmed();
            if (p.address() == m.address() && !name.isEmpty()) return name;
        }
        return onlyName.value_or(K("Them"));
    };

    QStringList lines;
    for (auto it = taken.crbegin(); it != taken.crend(); ++it) {
        QString body = it->body();
        body.replace(QLatin1Char('\n'), QLatin1Char(' '));
        lines.append(nameOf(*it) + K(": ") + body.trimmed());
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace velan
