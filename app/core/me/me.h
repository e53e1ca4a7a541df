#pragma once
// The user's identity in the account directory: a username others can find,
// a display name and bio, accounts on other networks, a verified number, the
// watched handles and the watched people who have joined.
//
// The phone build reaches the directory over its own hub carrier and keeps
// the identity in its preferences. This program has neither: once the Me pane
// calls `followPhone`, every directory request is passed to the phone, which
// answers for the directory.

#include "velan/clock.h"
#include "velan/error.h"
#include "velan/future.h"
#include "velan/broadcast.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <map>
#include <optional>

#include <qcoro/qcorotask.h>

namespace velan {

class AppState;
class HubCarrier;

// A directory request that failed; its message is what the user is shown.
class MeError : public Error {
public:
    explicit MeError(const QString& message) : Error(message) {}
    const QString& message() const { return text(); }
};

// Put before every handle key; the directory hashes with the same 16 bytes.
inline constexpr char handleKeyPrefix[] = "velan-handle-v1|";
static_assert(sizeof(handleKeyPrefix) - 1 == 16);

// Trimmed, lower-cased, every leading "@" removed.
QString tidyHandle(const QString& text);
// "+" and digits, "+1" in front of ten bare digits; the empty text for anything else than a number.
QString tidyNumber(const QString& text);
bool numberFits(const QString& number);
// "+1 (555) 010-1234" for a North American number; anything else unchanged.
QString showNumber(const QString& number);
bool handleFits(const QString& network, const QString& handle);
// The 64 lower-case hex digits under which a handle travels to the directory.
QString handleKey(const QString& network, const QString& handle);

// A handle watched on another network.
struct Watched {
    QString p;  // the network id
    QString handle;

    QString text() const { return p + QLatin1Char(':') + handle; }
    QString key() const { return handleKey(p, handle); }
    bool operator==(const Watched& other) const { return text() == other.text(); }
};
inline size_t qHash(const Watched& w, size_t seed = 0)
{
    return qHash(w.text(), seed);
}

// A watched person who has joined.
struct Joined {
    QString p;
    QString h;
    QDateTime at;
    bool seen = false;
};

// The identity kept between runs, as read back from its stored JSON texts:
// "me_links" (an object of texts), "me_watch" (an array of "network:handle")
// and "me_joined" (an array of {"p", "h", "at", "seen"}). What does not read is
// left out; a text that is no JSON, or past the bounds of what is stored, reads
// as nothing kept.
struct MeKept {
    QMap<QString, QString> links;
    QList<Watched> watched;
    QList<Joined> joined;
};
MeKept readMeKept(const QString& links, const QString& watch, const QString& joined);

// A network whose accounts can be linked.
struct Network {
    QString id;
    QString label;
    QString hue;
    QString letter;
    bool signIn = false;     // linked by signing in there; otherwise by a code put in the profile
    QString placeholder;     // a hint of what a handle looks like
    QString proofPlace;      // where the proof code goes
    bool comingSoon = false;

    // The https address of a handle's profile page; nothing for a handle that does not fit.
    std::optional<QString> profile(const QString& handle) const;
};

// The six networks, in their order.
const QList<Network>& networks();
// Those not marked "coming soon".
QList<Network> openNetworks();
// The network with that id; Discord when there is none.
const Network& networkOf(const QString& id);

// Where the identity is kept.
class MeStore {
public:
    virtual ~MeStore() = default;
    virtual QString choice(const QString& key, const QString& fallback) const = 0;
    virtual void set(const QString& key, const QString& text) = 0;
    virtual void setFlag(const QString& key, bool on) = 0;
};

// The identity kept in the app's preferences.
class AppMeStore : public MeStore {
public:
    explicit AppMeStore(AppState* state);
    QString choice(const QString& key, const QString& fallback) const override;
    void set(const QString& key, const QString& text) override;
    void setFlag(const QString& key, bool on) override;

private:
    QPointer<AppState> m_state;
};

// Who owns a username: a network id and its public key.
struct WhoIs {
    QString id;
    QString key;
};

class Me : public QObject {
    Q_OBJECT
public:
    // Passes one directory request to the phone and answers the phone's map.
    using Ask = std::function<QCoro::Task<QVariantMap>(QVariantMap)>;

    static constexpr int maxWatched = 5000;
    static constexpr int watchBatch = 400;
    static constexpr qint64 defaultWaitMs = 25'000;

    explicit Me(QObject* parent = nullptr);
    ~Me() override;
    static Me& instance();

    // ---- the phone build's attachments; none of them on this program ----
    // Reads the kept identity back from the store.
    void attachStore(MeStore* store);
    void attachHub(HubCarrier* hub);
    void setWakeHook(std::function<void(bool)> hook) { m_wakeHook = std::move(hook); }

    // ---- state ----
    bool awake() const { return m_awake; }
    bool ready() const { return m_ready; }
    bool listed() const { return m_listed; }
    bool following() const { return bool(m_follow); }
    const std::optional<QString>& problem() const { return m_problem; }
    const QMap<QString, QString>& links() const { return m_links; }
    const QMap<QString, QString>& ways() const { return m_ways; }
    const QList<Watched>& watched() const { return m_watched; }
    const QList<Joined>& joined() const { return m_joined; }

    std::optional<QString> username() const;
    QString displayName() const;
    QString bio() const;
    std::optional<QString> number() const;
    QMap<QString, QString> accounts() const;
    bool reachable() const;
    bool texts() const;
    int unseen() const;

    // ---- helpers the screens share ----
    static bool goodUsername(const QString& text);
    static QStringList split(const QString& text);

    // ---- directory requests ----
    QCoro::Task<std::optional<WhoIs>> whois(QString name);
    QCoro::Task<> claimUsername(QString name);
    QCoro::Task<> releaseUsername();
    QCoro::Task<QString> textCode(QString number);
    QCoro::Task<QVariantMap> tryCode(QString number, QString code);
    QCoro::Task<QVariantMap> check(QString network, QString handle);
    QCoro::Task<QString> proofCode(QString network, QString handle);
    QCoro::Task<QString> signInAddress(QString network);
    // Never fails: a request the directory did not take is remembered in "me_dropped".
    QCoro::Task<> unlink(QString network);
    QCoro::Task<int> importFollows(QString network);
    // Clears everything here even when the request fails, then raises the failure.
    QCoro::Task<> forgetEverything();

    // Follows the phone for good; asks it for the state now.
    QCoro::Task<> followPhone(Ask ask);
    void wake();
    QCoro::Task<> setListed(bool on);
    int addWatch(const QString& network, const QStringList& handles);
    void removeWatch(const Watched& watched);
    void markSeen();
    void setProfile(std::optional<QString> displayName = std::nullopt, std::optional<QString> bio = std::nullopt);

    // The words of a failure for the user: the message alone of a host-channel error.
    static QString words(const std::exception_ptr& failure);

Q_SIGNALS:
    void changed();

private:
    struct Pending {
        Completer<QVariantMap> done;
        Clock* clock = nullptr;  // the clock its wait runs on
        Clock::TimerId timer = 0;
        void stopWaiting() const
        {
            if (Clock::isAlive(clock)) clock->cancel(timer);
        }
    };

    QCoro::Task<QVariantMap> ask(QVariantMap map, QString reply, qint64 waitMs = defaultWaitMs);
    void answered(const QVariantMap& answer);
    void write();
    void flagUsed(bool on);

    MeStore* m_store = nullptr;
    QPointer<HubCarrier> m_hub;
    Subscription m_directory;
    std::function<void(bool)> m_wakeHook;
    bool m_awake = false;
    bool m_ready = false;
    QMap<QString, QString> m_links;
    QMap<QString, QString> m_ways;
    bool m_listed = false;
    QList<Watched> m_watched;
    QList<Joined> m_joined;
    std::map<QString, std::shared_ptr<Pending>> m_asks;
    std::function<QCoro::Task<QVariantMap>(QVariantMap)> m_follow;
    std::optional<QString> m_problem;
};

}  // namespace velan
