#pragma once
// A screen reader beside the program: the AT-SPI reader (atspi_reader.py) started
// on this process, asked one request at a time while the event loop runs, so the
// program answers the bus as it does for a real reader. Only under
// tests/access/with-atspi.sh, which gives the X server, the buses and the reader.

#include "run_task.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <functional>
#include <optional>

namespace velan::test {

// One object as the reader meets it.
struct ReadNode {
    QList<int> path;
    QString role;
    QString name;
    QString description;
    QStringList states;
    QStringList actions;
    // What an object with text holds (a field's value); none for others.
    std::optional<QString> text;

    bool has(const QString& state) const { return states.contains(state); }
    // What a reader can land on or press.
    bool reachable() const { return has(QStringLiteral("focusable")) || !actions.isEmpty(); }
    QString said() const { return role + QStringLiteral(" \"") + name + QLatin1Char('"'); }
};

class ScreenReader {
public:
    // Why reading is not possible here, or empty when it is.
    static QString missing()
    {
        if (qEnvironmentVariableIsEmpty("VELAN_ATSPI_READER")) return QStringLiteral("not run by with-atspi.sh");
        if (QGuiApplication::platformName() != QLatin1String("xcb")) return QStringLiteral("not on an X server");
        return {};
    }

    ScreenReader() = default;
    ScreenReader(const ScreenReader&) = delete;
    ScreenReader& operator=(const ScreenReader&) = delete;
    ~ScreenReader()
    {
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }

    // Starts the reader and waits until it found this program on the accessibility bus.
    bool start()
    {
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(QStringLiteral("/usr/bin/python3"), {qEnvironmentVariable("VELAN_ATSPI_READER"),
                                                             QString::number(QCoreApplication::applicationPid())});
        const QJsonObject first = answer(30000, "the reader on the accessibility bus");
        m_error = first.value(QStringLiteral("error")).toString();
        return first.contains(QStringLiteral("ready"));
    }
    const QString& error() const { return m_error; }

    // Every object shown, depth first; with `hidden`, also those not shown.
    QList<ReadNode> tree(bool hidden = false)
    {
        QList<ReadNode> out;
        const QJsonObject reply = ask({{"ask", "tree"}, {"hidden", hidden}});
        for (const QJsonValue& value : reply.value(QStringLiteral("nodes")).toArray()) out << nodeOf(value.toObject());
        return out;
    }

    // The object that holds the focus, as a reader meets it when the focus lands; none when nothing does.
    std::optional<ReadNode> focus()
    {
        const QJsonValue node = ask({{"ask", "focus"}}).value(QStringLiteral("node"));
        if (!node.isObject()) return std::nullopt;
        return nodeOf(node.toObject());
    }

    // Runs an action of an object as a reader's user asks it; false when it could not.
    bool act(const ReadNode& node, const QString& action)
    {
        QJsonArray path;
        for (int i : node.path) path.append(i);
        const QJsonObject reply = ask({{"ask", "do"}, {"path", path}, {"action", action}});
        m_error = reply.value(QStringLiteral("error")).toString();
        return reply.value(QStringLiteral("done")).toBool();
    }

private:
    static ReadNode nodeOf(const QJsonObject& o)
    {
        ReadNode node;
        for (const QJsonValue& i : o.value(QStringLiteral("path")).toArray()) node.path << i.toInt();
        node.role = o.value(QStringLiteral("role")).toString();
        node.name = o.value(QStringLiteral("name")).toString();
        node.description = o.value(QStringLiteral("description")).toString();
        for (const QJsonValue& s : o.value(QStringLiteral("states")).toArray()) node.states << s.toString();
        for (const QJsonValue& a : o.value(QStringLiteral("actions")).toArray()) node.actions << a.toString();
        if (o.value(QStringLiteral("text")).isString()) node.text = o.value(QStringLiteral("text")).toString();
        return node;
    }

    QJsonObject ask(const QJsonObject& request)
    {
        m_process.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
        return answer(60000, "the reader's answer");
    }

    // The next line the reader writes, while the program's event loop runs to answer it.
    QJsonObject answer(int ms, const char* what)
    {
        waitUntil([&] { return m_process.canReadLine() || m_process.state() == QProcess::NotRunning; }, ms, what);
        if (!m_process.canReadLine()) {
            return {{"error",
                     QStringLiteral("the reader stopped: ") + QString::fromUtf8(m_process.readAllStandardError())}};
        }
        return QJsonDocument::fromJson(m_process.readLine()).object();
    }

    QProcess m_process;
    QString m_error;
};

}  // namespace velan::test
