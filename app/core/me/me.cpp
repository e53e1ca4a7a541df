/*
 * Holds the user's own identity for the friend network: linked accounts, watched handles, friends
 * who joined, and the requests that change them. A request goes through ask(), which hands it to
 * the phone once followPhone() has set m_follow, and otherwise to the hub's directory, whose
 * answer returns through answered() and is matched by its "dir" and "p" texts. attachStore() loads
 * the kept state; later changes are made in memory and put back whole by write(), which also
 * announces them. Coroutines that touch members after a wait check a QPointer first, because the
 * object may be gone by then.
 */
#include "core/me/me.h"

#include "core/app_state.h"
#include "core/core_log.h"
#include "core/net/hub_carrier.h"
#include "core/net/net_crypto.h"
#include "core/plain.h"
#include "velan/json_bounds.h"
#include "velan/log_line.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <nlohmann/json.hpp>

namespace velan {
namespace {

using Json = nlohmann::ordered_json;


// Lower case only, so a handle has to pass through tidyHandle() before it is matched.
const QString plainPattern = QStringLiteral("^[a-z0-9._-]{1,64}$");
const QString hostPattern =
    QStringLiteral("^[a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?(\\.[a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?)*\\.[a-z]{2,24}$");

bool matches(const QString& pattern, const QString& text)
{
    const QRegularExpression re(pattern);
    return re.match(text).hasMatch();
}


QString fromUtf8(const std::string& text)
{
    return QString::fromStdString(text);
}

// The texts of a map of texts; entries of any other kind are left out.
QMap<QString, QString> textMap(const QVariant& value)
{
    QMap<QString, QString> out;
    if (!plain::isMap(value)) return out;
    const QVariantMap map = value.toMap();
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (plain::isText(it.value())) out.insert(it.key(), it.value().toString());
    }
    return out;
}

// Null text stands for a missing or wrongly typed field, so answers can be read without checking
// each field first.
QString textOf(const QVariant& value)
{
    return plain::isText(value) ? value.toString() : QString();
}

// Silent means the request was sent and ended unanswered; away means it was not sent at all.
const QString relaySilent = QStringLiteral("The relay server did not answer.");
const QString relayAway = QStringLiteral("The relay server can't be reached right now.");
const QString phoneAway = QStringLiteral("Your phone can't reach the relay server right now.");

// Every failure of the phone becomes a MeError with the words the user is shown.
QCoro::Task<QVariantMap> followAsk(Me::Ask ask, QVariantMap map)
{
    std::exception_ptr failure;
    try {
        auto task = ask(std::move(map));
        co_return co_await std::move(task);
    } catch (const MeError&) {
        // Already in the user's words, so it passes on unchanged instead of going through
        // Me::words() again.
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    throw MeError(Me::words(failure));
}

}  // namespace

// ---- normalisers ----

QString tidyHandle(const QString& text)
{
    QString out = text.trimmed().toLower();
    qsizetype at = 0;
    while (at < out.size() && out.at(at) == QLatin1Char('@')) ++at;
    return out.mid(at);
}

// Brings a typed number to "+" and digits where the country is clear: "(212) 555-0142" has ten
// digits and becomes "+12125550142", and eleven digits starting with 1 just gain the plus. Other
// numbers without a plus stay bare digits, which numberFits() then refuses. Text with any other
// character gives an empty result.
QString tidyNumber(const QString& text)
{
    const QString trimmed = text.trimmed();
    static const QRegularExpression shape(QStringLiteral("^\\+?[0-9 ().\\-]+$"));
    if (!shape.match(trimmed).hasMatch()) return {};
    QString digits;
    for (QChar c : trimmed) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits.append(c);
    }
    if (trimmed.startsWith(QLatin1Char('+'))) return QLatin1Char('+') + digits;
    if (digits.size() == 10) return QStringLiteral("+1") + digits;
    if (digits.size() == 11 && digits.startsWith(QLatin1Char('1'))) return QLatin1Char('+') + digits;
    return digits;
}

namespace {
// Ten digits after +1, the first of them 2 to 9. showNumber() relies on this fixed length when it
// cuts the number up.
bool northAmerican(const QString& number)
{
    static const QRegularExpression form(QStringLiteral("^\\+1[2-9][0-9]{9}$"));
    return form.match(number).hasMatch();
}
}  // namespace

// Takes the form tidyNumber() makes: a plus and 8 to 15 digits without a leading zero. Numbers
// under +1 must also meet the stricter form, so "+11234567890" is refused although its length is
// fine.
bool numberFits(const QString& number)
{
    static const QRegularExpression form(QStringLiteral("^\\+[1-9][0-9]{7,14}$"));
    if (!form.match(number).hasMatch()) return false;
    return !number.startsWith(QStringLiteral("+1")) || northAmerican(number);
}

// The cuts count from the plus sign: "+12125550142" gives 212 at 2, 555 at 5 and the last four,
// shown as "+1 (212) 555-0142". Other numbers are shown as they are.
QString showNumber(const QString& number)
{
    if (!northAmerican(number)) return number;
    return QStringLiteral("+1 (") + number.mid(2, 3) + QStringLiteral(") ") + number.mid(5, 3) + QLatin1Char('-') +
           number.right(4);
}

// Expects a handle already tidied. An id that is neither Mastodon nor Bluesky is held to the plain
// form.
bool handleFits(const QString& network, const QString& handle)
{
    if (network == QLatin1String("mastodon")) {
        const qsizetype at = handle.indexOf(QLatin1Char('@'));
        // Refuses both a handle without an @ and one with nothing before it. A second @ would land
        // in the host half, where hostPattern refuses it.
        if (at < 1) return false;
        return matches(plainPattern, handle.left(at)) && matches(hostPattern, handle.mid(at + 1));
    }
    if (network == QLatin1String("bluesky")) return matches(hostPattern, handle);
    return matches(plainPattern, handle);
}

// The handle is tidied before hashing, so "@Ann" and "ann" share a key, and the network is part of
// the text, so the same name on two networks does not. Changing the prefix, the separator or the
// tidying changes every key.
QString handleKey(const QString& network, const QString& handle)
{
    const QByteArray bytes =
        QByteArray(handleKeyPrefix) + (network + QLatin1Char('|') + tidyHandle(handle)).toUtf8();
    return NetCrypto::hex(NetCrypto::sha256(bytes));
}

// ---- networks ----

const QList<Network>& networks()
{
    static const QList<Network> all{
        {K("discord"), K("Discord"), K("indigo"), K("D"), true, K("username"), QString(), false},
        {K("telegram"), K("Telegram"), K("cyan"), K("T"), true, K("username"), QString(), false},
        {K("x"), K("X"), K("graphite"), K("X"), true, K("username"), QString(), false},
        {K("bluesky"), K("Bluesky"), K("blue"), K("B"), false, K("you.bsky.social"),
         QStringLiteral("your Bluesky bio (Edit profile \u203a Description)"), true},
        {K("mastodon"), K("Mastodon"), K("purple"), K("M"), false, K("you@mastodon.social"),
         K("your Mastodon bio, or one of its profile fields (Edit profile)"), true},
        {K("github"), K("GitHub"), K("slate"), K("G"), false, K("username"), QStringLiteral("your GitHub bio (Edit profile \u203a Bio)"),
         true},
    };
    return all;
}

QList<Network> openNetworks()
{
    QList<Network> out;
    for (const Network& n : networks()) {
        if (!n.comingSoon) out.append(n);
    }
    return out;
}

// An unknown id gets the first entry rather than an error, so a caller that must tell the two
// apart has to compare the id itself.
const Network& networkOf(const QString& id)
{
    for (const Network& n : networks()) {
        if (n.id == id) return n;
    }
    return networks().first();
}

std::optional<QString> Network::profile(const QString& handle) const
{
    // Only a handle of the network's own shape goes into an address, and it goes in as one
    // percent-encoded path segment, so nothing in it can steer the address's host or path.
    const QString h = tidyHandle(handle);
    if (!handleFits(id, h)) return std::nullopt;
    const auto segment = [](const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); };
    QString host;
    QString path;
    if (id == QLatin1String("telegram")) {
        host = K("t.me");
        path = segment(h);
    } else if (id == QLatin1String("x")) {
        host = K("x.com");
        path = segment(h);
    } else if (id == QLatin1String("github")) {
        host = K("github.com");
        path = segment(h);
    } else if (id == QLatin1String("bluesky")) {
        host = K("bsky.app");
        path = K("profile/") + segment(h);
    } else if (id == QLatin1String("mastodon")) {
        const qsizetype at = h.indexOf(QLatin1Char('@'));
        if (at < 0) return std::nullopt;
        host = h.mid(at + 1);
        if (!matches(hostPattern, host)) return std::nullopt;
        path = QLatin1Char('@') + segment(h.left(at));
    } else {
        // A network with no branch above, such as Discord, has no profile address to offer.
        return std::nullopt;
    }
    QUrl url;
    url.setScheme(K("https"));
    url.setHost(host, QUrl::StrictMode);
    url.setPath(QLatin1Char('/') + path, QUrl::StrictMode);
    // QUrl can refuse or normalise a host, so the address is given out only when the host came
    // through exactly as chosen above.
    if (!url.isValid() || url.host() != host) return std::nullopt;
    return url.toString(QUrl::FullyEncoded);
}

// ---- the app's store ----

AppMeStore::AppMeStore(AppState* state) : m_state(state) {}

// Without an AppState reads answer the fallback, and the two setters below drop what they are
// given.
QString AppMeStore::choice(const QString& key, const QString& fallback) const
{
    return m_state ? m_state->choice(key, fallback) : fallback;
}

void AppMeStore::set(const QString& key, const QString& text)
{
    if (m_state) m_state->set(key, text);
}

void AppMeStore::setFlag(const QString& key, bool on)
{
    if (m_state) m_state->setFlag(key, on);
}

// ---- Me ----

Me::Me(QObject* parent) : QObject(parent) {}

// Ends each request still waiting on the hub with an error, so its caller isn't left waiting for
// an answer that can no longer be matched.
Me::~Me()
{
    for (auto& [key, pending] : m_asks) {
        pending->stopWaiting();
        pending->done.failWith(MeError(relaySilent));
    }
}

Me& Me::instance()
{
    static Me* me = new Me();  // lives for the process
    return *me;
}

// Null detaches the store: the state in memory stays as it is, and later writes are skipped. A
// store replaces the links, the watch list, the joined list and the listed flag together.
void Me::attachStore(MeStore* store)
{
    m_store = store;
    if (!store) return;
    MeKept kept = readMeKept(store->choice(K("me_links"), K("{}")), store->choice(K("me_watch"), K("[]")),
                             store->choice(K("me_joined"), K("[]")));
    m_links = std::move(kept.links);
    m_watched = std::move(kept.watched);
    m_joined = std::move(kept.joined);
    m_listed = store->choice(K("me_listed"), K("off")) == QLatin1String("on");
    Q_EMIT changed();
}

void Me::attachHub(HubCarrier* hub)
{
    m_hub = hub;
    // The old subscription ends first, so answers of a replaced hub no longer reach answered().
    // With a null hub nothing is subscribed, and requests not routed to the phone fail.
    m_directory.cancel();
    if (hub) {
        QPointer<Me> self(this);
        m_directory = hub->directory().listen([self](const QVariantMap& answer) {
            if (self) self->answered(answer);
        });
    }
}

std::optional<QString> Me::username() const
{
    if (!m_store) return std::nullopt;
    const QString name = m_store->choice(K("me_username"), QString());
    // releaseUsername() stores an empty text, which is read here as having no username.
    if (name.isEmpty()) return std::nullopt;
    return name;
}

QString Me::displayName() const
{
    return m_store ? m_store->choice(K("me_display"), QString()) : QString();
}

QString Me::bio() const
{
    return m_store ? m_store->choice(K("me_bio"), QString()) : QString();
}

// The phone number shares m_links with the network accounts, under "phone"; accounts() takes it
// out again.
std::optional<QString> Me::number() const
{
    const auto it = m_links.find(K("phone"));
    if (it == m_links.end()) return std::nullopt;
    return *it;
}

QMap<QString, QString> Me::accounts() const
{
    QMap<QString, QString> out = m_links;
    out.remove(K("phone"));
    return out;
}

bool Me::reachable() const
{
    return m_hub && m_hub->state() == CarrierState::up;
}

// m_ways is filled from the phone's state answer in followPhone(), so this is false until that
// answer has come.
bool Me::texts() const
{
    return m_ways.value(K("phone")) == QLatin1String("text");
}

int Me::unseen() const
{
    return int(std::count_if(m_joined.begin(), m_joined.end(), [](const Joined& j) { return !j.seen; }));
}

// Judges the tidied text, so a typed "@Ann.b" passes as "ann.b". The length is 3 to 20, and two
// dots in a row are refused separately because the pattern alone would let "a..b" through.
bool Me::goodUsername(const QString& text)
{
    const QString name = tidyHandle(text);
    static const QRegularExpression form(QStringLiteral("^[a-z0-9][a-z0-9._]{2,19}$"));
    return form.match(name).hasMatch() && !name.contains(QStringLiteral(".."));
}

// Duplicates are found after tidying, and the first place is kept: "@Ann, bob;ann" gives "ann",
// "bob". A word of only @ signs tidies to nothing and is left out.
QStringList Me::split(const QString& text)
{
    static const QRegularExpression separators(QStringLiteral("[\\s,;]+"));
    QStringList out;
    for (const QString& word : text.split(separators, Qt::SkipEmptyParts)) {
        const QString tidy = tidyHandle(word);
        if (!tidy.isEmpty() && !out.contains(tidy)) out.append(tidy);
    }
    return out;
}

QString Me::words(const std::exception_ptr& failure)
{
    const QString text = errorText(failure);
    // A host-channel error: kind(code, message, details), possibly broken over lines.
    static const QRegularExpression form(QStringLiteral("^\\s*\\w+\\s*\\(.*, .*, .*\\)\\s*$"),
                                         QRegularExpression::DotMatchesEverythingOption);
    if (!form.match(text).hasMatch()) return text;
    // The message lies between the first two ", " separators: "Failure(relay, No answer, null)"
    // gives "No answer". The pattern above guarantees that both are there.
    const qsizetype first = text.indexOf(QStringLiteral(", "));
    const qsizetype next = text.indexOf(QStringLiteral(", "), first + 2);
    return text.mid(first + 2, next - first - 2).trimmed();
}

// ---- asking ----

QCoro::Task<QVariantMap> Me::ask(QVariantMap map, QString reply, qint64 waitMs)
{
    // The phone's route wins whenever it is set, even with a hub attached; `reply` and `waitMs`
    // play no part in it.
    if (m_follow) {
        // The copy keeps the callable alive through the wait, even if followPhone() replaces
        // m_follow meanwhile.
        const auto follow = m_follow;
        auto task = follow(std::move(map));
        co_return co_await std::move(task);
    }
    if (m_hub && m_hub->sayHandles(map)) {
        // Reached only when the hub took the request; a refused one falls through to the error at
        // the end.
        flagUsed(true);
        // The key must equal what answered() builds from the answer: a check of a GitHub handle
        // waits under "linked:github", and a claim, which has no "p", under "claim:".
        const QString key = reply + QLatin1Char(':') + textOf(map.value(K("p")));
        // A later request under the same key takes its place; the earlier one ends by its time-out.
        auto pending = std::make_shared<Pending>();
        m_asks[key] = pending;
        QPointer<Me> self(this);
        pending->clock = &Clock::current();
        pending->timer = pending->clock->schedule(waitMs, [self, key, pending]() {
            if (self) {
                const auto it = self->m_asks.find(key);
                // The entry is compared as well as the key, because a later request may hold the
                // key by now, and this time-out must not remove it.
                if (it != self->m_asks.end() && it->second == pending) self->m_asks.erase(it);
            }
            pending->done.failWith(MeError(relaySilent));
        });
        const Future<QVariantMap> answer = pending->done.future();
        co_return co_await answer;
    }
    throw MeError(relayAway);
}

void Me::answered(const QVariantMap& answer)
{
    const QString key = textOf(answer.value(K("dir"))) + QLatin1Char(':') + textOf(answer.value(K("p")));
    const auto it = m_asks.find(key);
    // Nobody waits under this key: the answer came after its time-out or was not asked for by
    // ask().
    if (it == m_asks.end()) return;
    const std::shared_ptr<Pending> pending = it->second;
    // Out of the map before it is completed, so a new request started by the resumed waiter can
    // use the same key. The shared pointer copied above keeps the entry alive.
    m_asks.erase(it);
    pending->stopWaiting();
    pending->done.complete(answer);
}

void Me::flagUsed(bool on)
{
    if (m_store) m_store->setFlag(K("me_used"), on);
}

// Writes all four values whole, in the form attachStore() reads back. The signal goes out even
// without a store, since the state in memory has changed.
void Me::write()
{
    if (m_store) {
        Json links = Json::object();
        for (auto it = m_links.begin(); it != m_links.end(); ++it) links[utf8(it.key())] = utf8(it.value());
        Json watch = Json::array();
        for (const Watched& w : m_watched) watch.push_back(utf8(w.text()));
        Json joined = Json::array();
        for (const Joined& j : m_joined) {
            Json item = Json::object();
            item["p"] = utf8(j.p);
            item["h"] = utf8(j.h);
            item["at"] = j.at.toMSecsSinceEpoch();
            item["seen"] = j.seen;
            joined.push_back(std::move(item));
        }
        m_store->set(K("me_links"), fromUtf8(links.dump()));
        m_store->set(K("me_watch"), fromUtf8(watch.dump()));
        m_store->set(K("me_joined"), fromUtf8(joined.dump()));
        m_store->setFlag(K("me_listed"), m_listed);
    }
    Q_EMIT changed();
}

// ---- requests ----

QCoro::Task<std::optional<WhoIs>> Me::whois(QString name)
{
    const QVariantMap map{{K("dir"), K("whois")}, {K("name"), tidyHandle(name)}};
    auto task = ask(map, K("whois"));
    const QVariantMap answer = co_await std::move(task);
    const QVariant none = answer.value(K("none"));
    const QVariant id = answer.value(K("id"));
    const QVariant key = answer.value(K("key"));
    // An answer without a text id and key counts as nobody found, just like an explicit "none";
    // only a failed request throws.
    if ((plain::isBool(none) && none.toBool()) || !plain::isText(id) || !plain::isText(key)) co_return std::nullopt;
    co_return WhoIs{id.toString(), key.toString()};
}

QCoro::Task<> Me::claimUsername(QString name)
{
    const QString tidy = tidyHandle(name);
    const QVariantMap map{{K("dir"), K("claim")}, {K("name"), tidy}};
    QPointer<Me> self(this);
    auto task = ask(map, K("claim"));
    const QVariantMap answer = co_await std::move(task);
    const QVariant ok = answer.value(K("ok"));
    if (plain::isBool(ok) && ok.toBool()) {
        if (!self) co_return;
        // Saved in its tidied form, the same text the request carried, and only once the directory
        // has agreed.
        if (m_store) m_store->set(K("me_username"), tidy);
        Q_EMIT changed();
        co_return;
    }
    // "taken" is the one refusal with its own words; other answers without a true "ok" get the
    // general message.
    if (answer.value(K("err")) == QVariant(K("taken"))) throw MeError(QLatin1Char('@') + tidy + K(" is taken."));
    throw MeError(K("That username can't be used."));
}

QCoro::Task<> Me::releaseUsername()
{
    const QVariantMap map{{K("dir"), K("release")}};
    QPointer<Me> self(this);
    // The answer's "dir" is "released", not "release", so that is the text to wait for. If the
    // request fails, the exception leaves before the stored name is cleared.
    auto task = ask(map, K("released"));
    co_await std::move(task);
    if (!self) co_return;
    if (m_store) m_store->set(K("me_username"), QString());
    Q_EMIT changed();
}

QCoro::Task<QString> Me::textCode(QString number)
{
    const QVariantMap map{{K("dir"), K("text")}, {K("p"), K("phone")}, {K("handle"), tidyNumber(number)}};
    auto task = ask(map, K("text"), 30'000);
    const QVariantMap answer = co_await std::move(task);
    // Empty when the answer carries no handle as text.
    co_return textOf(answer.value(K("handle")));
}

QCoro::Task<QVariantMap> Me::tryCode(QString number, QString code)
{
    const QVariantMap map{
        {K("dir"), K("code")}, {K("p"), K("phone")}, {K("handle"), tidyNumber(number)}, {K("code"), code}};
    QPointer<Me> self(this);
    // Read before the wait, so the answer is judged by the route in use when the request began.
    const bool viaPhone = following();
    auto task = ask(map, K("linked"), 30'000);
    const QVariantMap answer = co_await std::move(task);
    if (!self) co_return answer;
    const QVariant handle = answer.value(K("handle"));
    // The link is stored here only when the request went by the phone and the answer confirms it
    // with a handle. In other cases the caller just gets the answer, refusals included, and
    // m_links stays unchanged.
    if (viaPhone && textOf(answer.value(K("dir"))) == QLatin1String("linked") && plain::isText(handle)) {
        m_links.insert(K("phone"), handle.toString());
        write();
    }
    co_return answer;
}

QCoro::Task<QVariantMap> Me::check(QString network, QString handle)
{
    const QVariantMap map{{K("dir"), K("check")}, {K("p"), network}, {K("handle"), tidyHandle(handle)}};
    // Waits under the same "linked" reply as tryCode(), but the network in "p" keeps the two
    // apart. The answer goes back as it came, and nothing is stored here.
    auto task = ask(map, K("linked"), 40'000);
    co_return co_await std::move(task);
}

QCoro::Task<QString> Me::proofCode(QString network, QString handle)
{
    const QVariantMap map{{K("dir"), K("proof")}, {K("p"), network}, {K("handle"), tidyHandle(handle)}};
    auto task = ask(map, K("proof"));
    const QVariantMap answer = co_await std::move(task);
    co_return textOf(answer.value(K("code")));
}

QCoro::Task<QString> Me::signInAddress(QString network)
{
    const QVariantMap map{{K("dir"), K("link")}, {K("p"), network}};
    auto task = ask(map, K("link"));
    const QVariantMap answer = co_await std::move(task);
    co_return textOf(answer.value(K("url")));
}

// The link goes from memory and store before the directory is asked, so the user sees it gone even
// when the relay is out of reach. A failed request is not thrown but remembered in "me_dropped".
QCoro::Task<> Me::unlink(QString network)
{
    m_links.remove(network);
    write();
    const QVariantMap map{{K("dir"), K("unlink")}, {K("p"), network}};
    QPointer<Me> self(this);
    bool failed = false;
    try {
        auto task = ask(map, K("unlinked"), 8'000);
        co_await std::move(task);
    } catch (...) {
        // Told to the directory later.
        logLine(lcFriendNet(), QtDebugMsg, QStringLiteral("the directory was not told of an unlinked network: ") + errorText(std::current_exception()));
        failed = true;
    }
    if (!failed || !self || !m_store) co_return;
    // Told to the directory later, by whoever reads "me_dropped".
    QStringList dropped = m_store->choice(K("me_dropped"), QString()).split(QLatin1Char(','), Qt::SkipEmptyParts);
    // The list is comma-separated and holds a network once, however often unlinking it fails.
    if (!dropped.contains(network)) dropped.append(network);
    m_store->set(K("me_dropped"), dropped.join(QLatin1Char(',')));
}

QCoro::Task<int> Me::importFollows(QString network)
{
    // The follows are asked for by the user's own linked handle, so an account has to be linked
    // first.
    const QString own = m_links.value(network);
    if (own.isEmpty()) throw MeError(K("Link your ") + networkOf(network).label + K(" account first."));
    const QVariantMap map{{K("dir"), K("follows")}, {K("p"), network}, {K("handle"), own}};
    QPointer<Me> self(this);
    auto task = ask(map, K("follows"), 90'000);
    const QVariantMap answer = co_await std::move(task);
    if (!self) co_return 0;
    QStringList handles;
    const QVariant list = answer.value(K("handles"));
    if (plain::isList(list)) {
        for (const QVariant& h : list.toList()) {
            if (plain::isText(h)) handles.append(h.toString());
        }
    }
    // The result counts only the handles newly watched; addWatch() leaves out the ones that don't
    // fit or are already known.
    co_return addWatch(network, handles);
}

QCoro::Task<> Me::forgetEverything()
{
    const QVariantMap map{{K("dir"), K("forget")}};
    QPointer<Me> self(this);
    std::exception_ptr failure;
    try {
        auto task = ask(map, K("forgotten"), 8'000);
        co_await std::move(task);
    } catch (...) {
        // Held back until the local state is cleared, then rethrown: the user's data here goes
        // even when the directory could not be told, and the caller still learns of the failure.
        failure = std::current_exception();
    }
    if (self) {
        m_links.clear();
        m_watched.clear();
        m_joined.clear();
        m_listed = false;
        // Has to come after the request, because ask() sets this flag when it sends by the hub.
        flagUsed(false);
        write();
    }
    if (failure) std::rethrow_exception(failure);
}

// ---- following the phone ----

QCoro::Task<> Me::followPhone(Ask ask)
{
    // From here on ask() goes to the phone. The wrapper turns each failure into a MeError, so
    // callers can show its text directly.
    m_follow = [ask](QVariantMap map) { return followAsk(ask, std::move(map)); };
    const auto follow = m_follow;
    QPointer<Me> self(this);
    std::exception_ptr failure;
    QVariantMap answer;
    try {
        auto task = follow(QVariantMap{{K("dir"), K("state")}});
        answer = co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        // A failure leaves the links, ways and listed flag as they were; only readiness and the
        // problem text change.
        m_ready = false;
        m_problem = words(failure);
    } else {
        m_ways = textMap(answer.value(K("ways")));
        // The phone's links replace the local ones whole, and an answer without a map of links
        // empties them. This changes memory only, as write() is not called.
        m_links = textMap(answer.value(K("links")));
        const QVariant listed = answer.value(K("listed"));
        // Without a proper yes or no from the phone, the earlier value stays.
        if (plain::isBool(listed)) m_listed = listed.toBool();
        const QVariant ready = answer.value(K("ready"));
        m_ready = plain::isBool(ready) && ready.toBool();
        m_problem = m_ready ? std::nullopt : std::optional<QString>(phoneAway);
    }
    Q_EMIT changed();
}

// The hello goes out only while m_ready is false, and a hub that refuses it is not reported.
void Me::wake()
{
    m_awake = true;
    if (m_wakeHook) m_wakeHook(true);
    if (!m_ready && m_hub) m_hub->sayHandles(QVariantMap{{K("dir"), K("hello")}});
}

QCoro::Task<> Me::setListed(bool on)
{
    const QVariantMap map{{K("dir"), K("listed")}, {K("on"), on}};
    if (m_follow) {
        const bool old = m_listed;
        // Shown at once, before the phone has answered; `old` is kept for going back if the
        // request fails.
        m_listed = on;
        Q_EMIT changed();
        const auto follow = m_follow;
        QPointer<Me> self(this);
        std::exception_ptr failure;
        QVariantMap answer;
        try {
            auto task = follow(map);
            answer = co_await std::move(task);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) co_return;
        if (failure) {
            m_listed = old;
            m_problem = words(failure);
        } else {
            const QVariant told = answer.value(K("on"));
            // The phone has the last word: if on was asked for and it answers {"on": false}, the
            // flag ends up off. Without a usable answer the wish stands.
            m_listed = plain::isBool(told) ? told.toBool() : on;
            m_problem = std::nullopt;
        }
        Q_EMIT changed();
        co_return;
    }
    if (m_store) m_store->setFlag(K("me_listed_chosen"), true);
    m_listed = on;
    flagUsed(true);
    // By the hub route the choice is saved before it is sent, and no answer is awaited, so it
    // holds locally even without a hub.
    write();
    if (m_hub) m_hub->sayHandles(map);
}

int Me::addWatch(const QString& network, const QStringList& handles)
{
    const QString own = tidyHandle(m_links.value(network));
    const QSet<Watched> old(m_watched.begin(), m_watched.end());
    QList<Watched> fresh;
    QSet<Watched> freshSet;
    for (const QString& handle : handles) {
        const QString tidy = tidyHandle(handle);
        // The user's own handle is skipped, since there is no point in watching oneself.
        if (!handleFits(network, tidy) || tidy == own) continue;
        const Watched w{network, tidy};
        // `old` covers what is already watched and `freshSet` repeats within this call, so neither
        // is counted or sent twice.
        if (old.contains(w) || freshSet.contains(w)) continue;
        // Checked after the duplicates, so known handles don't end the loop early. Once the list
        // is full, the remaining handles are left out.
        if (fresh.size() + m_watched.size() >= maxWatched) break;
        fresh.append(w);
        freshSet.insert(w);
    }
    if (fresh.isEmpty()) return 0;
    // New entries go in front, in the order given.
    m_watched = fresh + m_watched;
    flagUsed(true);
    write();
    if (m_hub) {
        // Sent in pieces of at most watchBatch keys; with a batch of 100, 250 new entries would go
        // as 100, 100 and 50.
        for (qsizetype start = 0; start < fresh.size(); start += watchBatch) {
            QVariantList keys;
            for (qsizetype i = start; i < std::min(fresh.size(), start + watchBatch); ++i) keys.append(fresh[i].key());
            // A refused piece ends the sending, but the entries stay watched locally and are still
            // counted in the result.
            if (!m_hub->sayHandles(QVariantMap{{K("dir"), K("watch")}, {K("add"), keys}})) break;
        }
    }
    return int(fresh.size());
}

void Me::removeWatch(const Watched& watched)
{
    m_watched.removeAll(watched);
    // The joined entry goes too, so a handle no longer watched leaves no unseen mark behind.
    m_joined.removeIf([&](const Joined& j) { return j.p == watched.p && j.h == watched.handle; });
    write();
    if (m_hub) m_hub->sayHandles(QVariantMap{{K("dir"), K("watch")}, {K("remove"), QVariantList{watched.key()}}});
}

void Me::markSeen()
{
    // Avoids a needless store write and changed() signal when everything is already seen.
    if (unseen() == 0) return;
    for (Joined& j : m_joined) j.seen = true;
    write();
}

// An unset value leaves the stored one alone, while an empty text clears it. Both stay in the
// store; nothing is sent from here.
void Me::setProfile(std::optional<QString> displayName, std::optional<QString> bio)
{
    if (m_store) {
        if (displayName) m_store->set(K("me_display"), displayName->trimmed());
        if (bio) m_store->set(K("me_bio"), bio->trimmed());
    }
    Q_EMIT changed();
}

}  // namespace velan
