/*
 * Implements the plugin host for tests by noting each request in a public list or counter and
 * carrying out none of them. The coroutine methods record and finish without awaiting anything, so
 * nothing is left pending. The const methods take their answers from memory: preferences from
 * `state`, listed threads from `listing`, which a test fills beforehand.
 */
#pragma once
// A plugin host that only notes what an action asked of it, with the acting
// plugin's preferences kept in memory.

#include "plugin_fixture.h"
#include "plugins/plugin_host.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QStringList>
#include <memory>
#include <optional>

namespace velan::test {

class RecordingHost : public PluginHost {
public:
    explicit RecordingHost(QString pluginId = QStringLiteral("test")) : m_pluginId(std::move(pluginId)) {}

    PluginPrefs prefs() const override { return PluginPrefs(AppStore(*state), m_pluginId); }
    void say(const QString& text) override { said.append(text); }
    void copy(const QString& text, const QString& saidText) override
    {
        // A copy leaves two traces, the text in `copied` and its confirmation in `said`, so a
        // check on the whole of `said` has to expect both kinds.
        copied.append(text);
        say(saidText);
    }
    QCoro::Task<> markRead(qint64 thread) override
    {
        read.append(thread);
        co_return;
    }
    void move(qint64 thread, std::optional<QString> sectionId) override { moved.append({thread, sectionId}); }
    void present(Builder builder) override
    {
        ++presented;
        lastBuilder = std::move(builder);
    }
    QCoro::Task<> deleteThread(qint64 thread) override
    {
        deleted.append(thread);
        co_return;
    }
    QCoro::Task<> reload() override
    {
        ++reloads;
        co_return;
    }
    std::optional<ListedThread> listed(qint64 thread) const override
    {
        // A thread that was never put into `listing` gives nullopt, not a default ListedThread.
        const auto found = listing.constFind(thread);
        return found == listing.constEnd() ? std::nullopt : std::optional<ListedThread>(*found);
    }

    std::unique_ptr<AppState> state = std::make_unique<AppState>(std::make_shared<MemoryPrefs>());
    QStringList said;
    QStringList copied;
    QList<qint64> read;
    QList<QPair<qint64, std::optional<QString>>> moved;
    QList<qint64> deleted;
    int presented = 0;
    Builder lastBuilder;  // of the last `present`
    int reloads = 0;
    QHash<qint64, ListedThread> listing;  // what `listed` answers

private:
    QString m_pluginId;
};

}  // namespace velan::test
