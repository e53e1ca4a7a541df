#include "velan/messenger.h"

#include "velan/future.h"

#include <QPointer>

namespace velan {

namespace {
QByteArray copyOf(const QByteArray& b)
{
    return QByteArray(b.constData(), b.size());
}
}  // namespace

class Messenger::Side : public BinaryMessenger {
public:
    Side(Messenger* owner) : m_owner(owner) {}
    Side* peer = nullptr;

    void send(const QString& channel, const QByteArray& message, Reply reply) override
    {
        QPointer<Messenger> owner = m_owner;
        Side* target = peer;
        QByteArray bytes = copyOf(message);
        // A message still on its way when the messenger goes is answered with nothing, as one no
        // handler took: its caller would otherwise wait forever.
        auto once = std::make_shared<ReplyOnce>();
        once->reply = std::move(reply);
        QMetaObject::invokeMethod(
            m_owner,
            [owner, target, channel, bytes = std::move(bytes), once]() {
                if (!owner) return;
                target->deliver(channel, bytes, once);
            },
            Qt::QueuedConnection);
    }

    void setHandler(const QString& channel, Handler handler) override
    {
        if (handler)
            m_handlers.insert(channel, std::make_shared<Handler>(std::move(handler)));
        else
            m_handlers.remove(channel);
    }

    bool hasHandler(const QString& channel) const override { return m_handlers.contains(channel); }

private:
    // Answers exactly once; a reply dropped unanswered counts as "no handler",
    // so a caller never waits forever on a handler that forgot it. The answer comes
    // through the application's loop, so it arrives even when the messenger has gone.
    struct ReplyOnce {
        Reply reply;
        bool sent = false;
        void answer(std::optional<QByteArray> bytes)
        {
            if (sent) return;
            sent = true;
            if (!reply) return;
            if (bytes) bytes = copyOf(*bytes);
            detail::postToLoop([r = std::move(reply), bytes = std::move(bytes)]() { r(bytes); });
        }
        ~ReplyOnce() { answer(std::nullopt); }
    };

    void deliver(const QString& channel, const QByteArray& bytes, const std::shared_ptr<ReplyOnce>& once)
    {
        auto it = m_handlers.constFind(channel);
        if (it == m_handlers.constEnd()) {
            once->answer(std::nullopt);
            return;
        }
        std::shared_ptr<Handler> handler = it.value();  // survives the handler clearing itself
        (*handler)(bytes, [once](std::optional<QByteArray> answer) { once->answer(std::move(answer)); });
    }

    Messenger* m_owner;
    QHash<QString, std::shared_ptr<Handler>> m_handlers;
};

Messenger::Messenger(QObject* parent)
    : QObject(parent), m_app(std::make_unique<Side>(this)), m_host(std::make_unique<Side>(this))
{
    m_app->peer = m_host.get();
    m_host->peer = m_app.get();
}

Messenger::~Messenger() = default;

BinaryMessenger* Messenger::appSide() const { return m_app.get(); }
BinaryMessenger* Messenger::hostSide() const { return m_host.get(); }

}  // namespace velan
