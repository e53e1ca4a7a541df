#pragma once
// The endpoint for named channels between the host and App.
//
// One `Messenger` joins two sides. A message sent on a channel from one side
// reaches the handler that the other side set for that channel name. Delivery
// and answers always go through the event loop (never inline), byte payloads
// are copied, and a channel the other side does not serve answers "no handler".

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace velan {

class BinaryMessenger {
public:
    // The answer: bytes, or nothing when no handler took the message.
    using Reply = std::function<void(std::optional<QByteArray>)>;
    using Handler = std::function<void(const QByteArray& message, Reply reply)>;

    virtual ~BinaryMessenger() = default;
    virtual void send(const QString& channel, const QByteArray& message, Reply reply = {}) = 0;
    // An empty handler clears it.
    virtual void setHandler(const QString& channel, Handler handler) = 0;
    virtual bool hasHandler(const QString& channel) const = 0;
};

class Messenger : public QObject {
    Q_OBJECT
public:
    explicit Messenger(QObject* parent = nullptr);
    ~Messenger() override;

    BinaryMessenger* appSide() const;
    BinaryMessenger* hostSide() const;

private:
    class Side;
    std::unique_ptr<Side> m_app;
    std::unique_ptr<Side> m_host;
};

}  // namespace velan
