/*
 * Lets a desktop widget find the shared objects by walking up the widgets above it, and finds out
 * whether a relay answers at an address. For the second, relayAnswers turns the address into a web
 * page's URL and holds a RelayPageProbe while it waits for the answer. The probe starts its
 * request on construction, and the reply's signals and one timer then drive it through connecting,
 * head and body. Whichever stage settles the matter, the result goes through end().
 */
#include "desktop/desk_scope.h"

#include "desktop/link/link_log.h"
#include "shell/ui/common/scope.h"
#include "velan/clock.h"
#include "velan/future.h"
#include "velan/log_line.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <QVBoxLayout>
#include <memory>
#include <optional>
#include <stdexcept>

namespace velan {

DeskScope::DeskScope(PhoneLink* link, LinkCalls* calls, DeskStore* store, MacUpdates* updates, QList<Peer> peers,
                     QWidget* child, QWidget* parent)
    : QWidget(parent), m_link(link), m_calls(calls), m_store(store), m_updates(updates), m_peers(std::move(peers))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Comes after the layout is made, since setChild adds the child through layout().
    setChild(child);
}

// Passing the current child again must do nothing, or it would be deleted while still shown. Null
// leaves the scope empty. The old child goes by deleteLater, so a handler of its own may ask for
// the change.
void DeskScope::setChild(QWidget* child)
{
    if (child == m_child) return;
    if (m_child) {
        layout()->removeWidget(m_child);
        m_child->deleteLater();
    }
    m_child = child;
    if (child) layout()->addWidget(child);
}

// The search starts at `context` itself, so a scope finds itself; a null `context` gives null.
DeskScope* DeskScope::maybeOf(const QWidget* context)
{
    for (const QWidget* w = context; w; w = widgetAbove(w)) {
        if (auto* scope = qobject_cast<DeskScope*>(const_cast<QWidget*>(w))) return scope;
    }
    return nullptr;
}

DeskScope& DeskScope::of(const QWidget* context)
{
    if (DeskScope* scope = maybeOf(context)) return *scope;
    throw std::logic_error("DeskScope::of() needs a DeskScope above the widget");
}

namespace desk_scope_parts {

// The page of a relay's address, or none when the address is not a relay's ("ws" or "wss" with a host).
std::optional<QUrl> relayPageOf(const QString& address)
{
    // For example, "wss" with port 8443, path "/r" and query "k=1" becomes "https" with port 8443,
    // path "/r/" and the same query.
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("ws") && scheme != QLatin1String("wss")) return std::nullopt;
    QUrl page;
    page.setScheme(scheme == QLatin1String("wss") ? QStringLiteral("https") : QStringLiteral("http"));
    page.setHost(url.host());
    // Without a port this passes -1, which leaves the page on its scheme's default.
    page.setPort(url.port());
    QString path = url.path(QUrl::FullyEncoded);
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    // The path is already percent-encoded; setPath's default mode would encode it again, turning
    // "%20" into "%2520".
    page.setPath(path, QUrl::TolerantMode);
    if (url.hasQuery()) page.setQuery(url.query(QUrl::FullyEncoded), QUrl::TolerantMode);
    return page;
}

// One GET of a relay's page. Every stage has its own limit on the current clock;
// the answer comes once, and the client is closed with it.
class RelayPageProbe : public QObject {
public:
    explicit RelayPageProbe(const QUrl& page)
    {
        QNetworkRequest request(page);
        // The address itself must answer: a redirect is not followed.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        m_reply = m_nam.get(request);
        m_reply->setReadBufferSize(kRelayProbeMostBytes);
        // This signal can come more than once, so a late one must not replace the body's limit.
        connect(m_reply, &QNetworkReply::requestSent, this, [this] {
            if (!m_headSeen) m_limit.start(kRelayProbeAnswerMs);
        });
        connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] { onHead(); });
        connect(m_reply, &QIODevice::readyRead, this, [this] { onBody(); });
        // Takes in a status or last bytes not handled yet; the closing end(false) has no effect if
        // they already settled the answer.
        connect(m_reply, &QNetworkReply::finished, this, [this] {
            onHead();
            onBody();
            end(false);
        });
        m_limit.setSingleShot(true);
        connect(&m_limit, &Timer::timeout, this, [this] { end(false); });
        m_limit.start(kRelayProbeConnectMs);
    }

    ~RelayPageProbe() override { close(); }

    Future<bool> answer() const { return m_answer.future(); }

private:
    void onHead()
    {
        if (m_done || m_headSeen) return;
        const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Without a status the head has not arrived or the request failed; finished or the timer
        // then decides.
        if (!status.isValid()) return;
        m_headSeen = true;
        if (status.toInt() != 200) return end(false);
        m_limit.start(kRelayProbeBodyMs);
    }

    void onBody()
    {
        if (m_done || !m_headSeen) return;
        // The banner must lie wholly within the first 8192 bytes: its 21 bytes may start at offset
        // 8171 at the latest.
        const qint64 room = kRelayProbeMostBytes - m_body.size();
        if (room > 0) m_body += m_reply->read(room);
        // Searched as bytes, so a character split between two pieces does not matter.
        if (m_body.contains(kRelayBanner)) return end(true);
        if (m_body.size() >= kRelayProbeMostBytes) end(false);
    }

    void end(bool answers)
    {
        if (m_done) return;
        m_done = true;
        close();
        m_answer.complete(answers);
    }

    // Disconnecting comes before abort(), which emits finished at once and would re-enter the
    // handlers. Clearing m_reply makes the destructor's later call harmless.
    void close()
    {
        m_limit.stop();
        if (!m_reply) return;
        disconnect(m_reply, nullptr, this, nullptr);
        // Forcibly: the connection is dropped, not kept for another request.
        if (!m_reply->isFinished()) m_reply->abort();
        m_reply->deleteLater();
        m_reply = nullptr;
    }

    QNetworkAccessManager m_nam;
    QNetworkReply* m_reply = nullptr;
    Timer m_limit;
    QByteArray m_body;
    bool m_headSeen = false;
    bool m_done = false;
    Completer<bool> m_answer;
};

}  // namespace desk_scope_parts

using namespace desk_scope_parts;

// The address is taken by value so that the coroutine's frame keeps its own copy.
QCoro::Task<bool> relayAnswers(QString address)
{
    const std::optional<QUrl> page = relayPageOf(address);
    if (!page) co_return false;
    try {
        auto probe = std::make_unique<RelayPageProbe>(*page);
        Future<bool> answer = probe->answer();
        const bool answers = co_await answer;
        co_return answers;
    } catch (...) {
        logLine(lcLink(), QtDebugMsg, QStringLiteral("a relay's page could not be asked: ") + errorText(std::current_exception()));
        co_return false;
    }
}

}  // namespace velan
