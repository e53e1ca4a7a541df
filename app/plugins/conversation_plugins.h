#pragma once
// The plugins in the thread screen: elements under a message bubble, entries of
// a message's menu, buttons of the thread's header and elements above the
// composer. Unlike the list, the thread classifies on demand, each time one of
// these is built; nothing is cached here. Every call reads the preferences of
// the `AppScope` above its context.
//
//     ConversationPlugins plugins(thread, [this] { return m_people; });
//     new PluginThread(page, [this](const QString& text) { writeIn(text); });
//     for (QWidget* card : plugins.under(bubble, message)) column->addWidget(card);

#include "core/model.h"
#include "plugins/plugin_facts.h"
#include "plugins/plugin_registry.h"
#include "shell/ui/common/choice_sheet.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace velan {

class IconTap;

class ConversationPlugins {
public:
    using People = std::function<QList<Person>()>;

    // `people` gives the thread's people as they are now.
    ConversationPlugins(qint64 thread, People people, PluginRegistry& registry = PluginRegistry::instance());

    qint64 thread() const { return m_thread; }

    // Under one message (the thread shows it for messages that are neither sending nor waiting).
    QList<QWidget*> under(QWidget* context, const Message& message) const;
    // The plugins' entries of a message's menu.
    QList<Choice> message(QWidget* context, const Message& message) const;
    // The header's buttons, from the newest loaded message (none when nothing is loaded).
    QList<IconTap*> header(QWidget* context, const std::optional<Message>& newest) const;
    // Above the composer: the newest message that is no notice, as `lastIncoming` or as
    // `lastMine`; the composer's text; the thread's title.
    QList<QWidget*> aboveComposer(QWidget* context, const std::optional<QString>& lastIncoming,
                                  const std::optional<QString>& lastMine, const QString& draft,
                                  const QString& name) const;

    // The facts of the whole thread: its people as senders and contacts, the text,
    // date and direction of the newest message.
    MessageFacts threadFacts(const std::optional<Message>& newest) const;

private:
    qint64 m_thread;
    People m_people;
    PluginRegistry& m_registry;
};

// Lets plugin elements write into the thread's composer: the thread screen makes
// one on its page. Lives as long as that page.
class PluginThread : public QObject {
    Q_OBJECT
public:
    // `writeIn` replaces the composer's text, puts the cursor at its end and focuses the field.
    using WriteIn = std::function<void(const QString& text)>;

    PluginThread(QWidget* page, WriteIn writeIn);

    void writeIn(const QString& text) const;

    // The nearest one at or above `widget`; none outside a thread.
    static PluginThread* of(const QWidget* widget);

private:
    WriteIn m_writeIn;
};

}  // namespace velan
