#pragma once
// The host's side of "velan_desktop/system" and "velan_desktop/bonjour" for
// App's tests. It installs itself as App's host messenger for its life.
//
//   FakeHost host;
//   host.refuseKeyWrites(true);             // "keyWrite" answers false, the old item stays
//   host.answer("voiceLength", 1234.9);     // a fixed answer for one method
//   host.unserve("voicePlay");              // the method has no handler
//   host.publish({service(...)});           // the bonjour list the host reports
//   host.sendVoice({{"part", 3}, ...});     // the host's "voice" call back to App

#include "velan/messenger.h"
#include "velan/method_channel.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

namespace velan {
class EventSink;
}

namespace velan::test {

class FakeHost : public QObject {
    Q_OBJECT
public:
    explicit FakeHost(QObject* parent = nullptr);
    ~FakeHost() override;

    Messenger& messenger() { return m_messenger; }

    // ---- the system channel
    // The answer to "name"; invalid answers nothing.
    void setName(QVariant name) { m_name = std::move(name); }

    // The keychain, in memory, by account.
    QHash<QString, QString>& keychain() { return m_keychain; }
    std::optional<QString> key(const QString& account = QStringLiteral("pairing-key")) const;
    // Writes (and deletes) answer false and change nothing.
    void refuseKeyWrites(bool refuse) { m_refuseWrites = refuse; }
    // Reads answer nothing, as a locked keyring does.
    void lockKeychain(bool locked) { m_locked = locked; }

    // A fixed answer, an error answer, or no handler at all for one method.
    void answer(const QString& method, QVariant value);
    void fail(const QString& method, const QString& code, const QString& message = {});
    void unserve(const QString& method);
    // Every method: the host has no handler for the channel.
    void unserveAll(bool none) { m_unserveAll = none; }
    // Holds the answers to one method until release().
    void hold(const QString& method) { m_held.insert(method); }
    void release(const QString& method);

    // The host's "voice" call to App; the answer App gave arrives later in voiceAnswers().
    void sendVoice(const QVariant& arguments, const QString& method = QStringLiteral("voice"));
    const QList<QVariant>& voiceAnswers() const { return m_voiceAnswers; }

    // What App called, in order.
    const QList<MethodCall>& calls() const { return m_calls; }
    int count(const QString& method) const;
    std::optional<MethodCall> last(const QString& method) const;

    // ---- the bonjour channel
    // The whole list of resolved services; it goes to the listener now and to every later one.
    void publish(const QVariant& services);
    void publishRaw(const QVariant& event);  // sent as it is, not kept
    void publishError(const QString& code);
    int listens() const { return m_listens; }
    bool hasListener() const { return bool(m_sink); }

    // One service as the host reports it.
    static QVariantMap service(const QString& name, qint64 port, const QStringList& addresses);

private:
    class Stream;
    void handle(const MethodCall& call, std::shared_ptr<MethodResult> result);

    Messenger m_messenger;
    BinaryMessenger* m_previous = nullptr;
    QVariant m_name = QStringLiteral("Test computer");
    QHash<QString, QString> m_keychain;
    bool m_refuseWrites = false;
    bool m_locked = false;
    bool m_unserveAll = false;
    QHash<QString, QVariant> m_answers;
    QHash<QString, QPair<QString, QString>> m_failures;
    QSet<QString> m_unserved;
    QSet<QString> m_held;
    QList<QPair<MethodCall, std::shared_ptr<MethodResult>>> m_waiting;
    QList<MethodCall> m_calls;
    QList<QVariant> m_voiceAnswers;
    std::shared_ptr<EventSink> m_sink;
    QVariant m_services = QVariantList();
    int m_listens = 0;
};

}  // namespace velan::test
