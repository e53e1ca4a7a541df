/*
 * Builders for conversations and messages as variant maps, a scripted phone that answers requests
 * out of them, and a fixture that runs LinkCalls against that phone. A test fills `book`, calls
 * start(), then works through call(), begin() or failure() and compares the answers with what the
 * phone recorded. `changes` collects what Sms announces, and one more -1 in it is the sign that a
 * ready signal has been handled. goAway() stores the port that reach() and comeBack() listen on
 * again, so it has to run before them.
 */
#pragma once
// The remote calls over a real link to the tests' phone, which serves a
// scripted conversation list and threads.

#include "core/phone_errors.h"
#include "core/plain.h"
#include "core/sms.h"
#include "desktop/desk_cache.h"
#include "desktop/link/link_calls.h"
#include "desktop/link/link_labels.h"
#include "fake_calls.h"
#include "link/link_fixture.h"

#include <QFile>
#include <algorithm>

namespace velan::test {

// A conversation as the phone sends it.
inline QVariantMap conv(qint64 id, qint64 date, const QStringList& addresses = {}, QVariantMap extra = {})
{
    QVariantList people;
    for (const QString& a : addresses) people.append(QVariantMap{{"address", a}});
    // A conversation without addresses still gets one person, with a number made from the id
    // padded to four digits: id 7 gives +15550000007.
    if (people.isEmpty()) people.append(QVariantMap{{"address", QStringLiteral("+1555000%1").arg(id, 4, 10, QLatin1Char('0'))}});
    QVariantMap m{{"id", id}, {"date", date}, {"people", people}, {"snippet", QStringLiteral("about %1").arg(id)}};
    // The extra values go in last, so they replace a default of the same name, even `id` or
    // `people`.
    for (auto it = extra.constBegin(); it != extra.constEnd(); ++it) m.insert(it.key(), it.value());
    return m;
}

inline QVariantMap msg(qint64 id, qint64 date, const QString& kind = QStringLiteral("sms"))
{
    return {{"kind", kind}, {"id", id}, {"date", date}, {"body", QStringLiteral("message %1").arg(id)}};
}

// `count` messages of a thread, newest first, ids and dates counting down from `newest`.
inline QVariantList messagesDown(qint64 newest, int count)
{
    QVariantList out;
    // messagesDown(5, 3) gives ids 5, 4, 3 with dates 1000005, 1000004, 1000003, so the order by
    // id and the order by date agree.
    for (int i = 0; i < count; ++i) out.append(msg(newest - i, 1'000'000 + newest - i));
    return out;
}

inline qint64 idOf(const QVariant& v)
{
    return v.toMap().value("id").toLongLong();
}

inline QList<qint64> idsOf(const QVariant& list)
{
    QList<qint64> out;
    for (const QVariant& v : list.toList()) out.append(idOf(v));
    return out;
}

// What the phone holds and how it answers the reading operations.
struct PhoneBook {
    QVariantList list;  // newest first
    QHash<qint64, QVariantList> threads;
    QVariantList caps;

    PhoneAnswer serve(const PhoneRequest& r) const
    {
        const QString& n = r.name;
        if (n == QLatin1String("ping")) return PhoneAnswer::result(true);
        if (n == QLatin1String("caps")) return PhoneAnswer::result(caps);
        if (n == QLatin1String("conversationsPage")) {
            const qint64 offset = r.args.value("offset").toLongLong();
            const qint64 limit = r.args.value("limit").toLongLong();
            const QVariantList items = list.mid(offset, limit);
            // A null `next` marks the last page. With five conversations and a limit of 2, offset
            // 2 gives the third and fourth and next = 4; offset 4 gives the fifth and, as 6 < 5 is
            // false, no next.
            const QVariant next = offset + limit < list.size() ? QVariant(offset + limit) : QVariant();
            return PhoneAnswer::result(QVariantMap{{"items", items}, {"next", next}});
        }
        if (n == QLatin1String("messages")) {
            const qint64 thread = r.args.value("thread").toLongLong();
            // The cut is made from the front, so a thread has to be stored newest first for the
            // limit to keep its newest messages. A thread that is not in the map gives an empty
            // list, not an error.
            return PhoneAnswer::result(threads.value(thread).mid(0, r.args.value("limit").toLongLong()));
        }
        if (n == QLatin1String("conversation")) {
            const qint64 thread = r.args.value("thread").toLongLong();
            for (const QVariant& c : list)
                if (idOf(c) == thread) return PhoneAnswer::result(c);
            // An unknown thread is a successful answer holding null, which the caller has to tell
            // apart from a failed call.
            return PhoneAnswer::result(QVariant());
        }
        return PhoneAnswer::error(QStringLiteral("unknown operation"));
    }
};

class CallsFixture : public LinkFixture {
protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        SmsTestPeer::reset();
        changesSub = Sms::instance().changes().listen([this](const qint64& t) { changes << t; });
        // The book is read at the time of each request, so a test may change it at any moment,
        // even while the link is up.
        phone.answerWith([this](const PhoneRequest& r) { return book.serve(r); });
    }

    void TearDown() override
    {
        // LinkCalls was given bare pointers to the link and the store, so it is taken away from
        // Sms and released before the base class cleans up.
        Sms::setCalls(nullptr);
        calls.reset();
        LinkFixture::TearDown();
        SmsTestPeer::reset();
    }

    // As the start-up does it: the calls start before the link. With `reach`, the phone is
    // found and the first ready signal is handled.
    void start(bool reach = true)
    {
        // A test that has already stored a pairing keeps it; the default is stored just when there
        // is no key yet.
        if (key.isEmpty()) storePairing(QStringLiteral("local"));
        link = std::make_unique<PhoneLink>(nullptr, QList<Peer>{phonePeer()}, kDeskName, store.get());
        QObject::connect(link.get(), &PhoneLink::pairingReset, [this]() { ++resets; });
        readySub = link->ready().listen([this](const Nothing&) { ++readies; });
        if (!reach) phone.stopListening();
        calls = std::make_shared<LinkCalls>(link.get(), store.get());
        runTask(calls->init());
        Sms::setCalls(calls);
        // Counted after the calls are set and before the link starts, so that a -1 announced
        // earlier is not taken for the one of the ready signal.
        const auto announced = changes.count(-1);
        runTask(link->start());
        if (reach) waitForMinusOne(announced);
    }

    // Something announced -1 after `before` announcements of it (the ready signal's comes last).
    void waitForMinusOne(qsizetype before)
    {
        waitUntil([&] { return changes.count(-1) > before; }, 10000, "an announcement of -1");
        drainEvents();
    }

    void goAway()
    {
        port = phone.port();
        phone.stopListening();
        phone.dropAll();
        // The link learns of the dropped connections through the event loop, so a test may not
        // count on it being offline before this wait is over.
        waitUntil([&] { return !link->online(); });
    }

    void comeBack()
    {
        const auto announced = changes.count(-1);
        reach();
        waitForMinusOne(announced);
    }

    // The phone listens again where it was, and the link's next look finds it.
    void reach()
    {
        const int before = readies;
        ASSERT_EQ(phone.listen(port), port);
        // A look is due by the fake clock but its answer comes in real time, so each round moves
        // the clock by one interval and then waits up to two seconds. A round that times out is no
        // failure yet: after five of them the assertion below decides.
        for (int i = 0; i < 5 && readies == before; ++i) {
            clock.advance(PhoneLink::lookEveryMs);
            try {
                waitUntil([&] { return readies > before; }, 2000, "a look");
            } catch (const TimedOut&) {
            }
        }
        ASSERT_GT(readies, before);
    }

    QVariant call(const QString& op, QVariantMap args = {})
    {
        return runTask(calls->invokeMethod(Expect::Nothing, op, std::move(args)));
    }

    Future<QVariant> begin(const QString& op, QVariantMap args = {})
    {
        // The shared future lets a test act while the operation is under way and ask for its state
        // more than once.
        return share(calls->invokeMethod(Expect::Nothing, op, std::move(args)));
    }

    // The text of the failure of an operation, or "no failure".
    QString failure(const QString& op, QVariantMap args = {})
    {
        try {
            call(op, std::move(args));
        } catch (const Error& e) {
            return e.text();
        }
        return QStringLiteral("no failure");
    }

    // The phone's requests after the first `from`, pings left out.
    QList<PhoneRequest> sentSince(qsizetype from) const
    {
        // `from` is an index into the unfiltered requests, so it has to be an earlier
        // phone.requests().size(), pings included, and not the size of a list returned here.
        QList<PhoneRequest> out;
        for (qsizetype i = from; i < phone.requests().size(); ++i)
            if (phone.requests().at(i).name != QLatin1String("ping")) out.append(phone.requests().at(i));
        return out;
    }

    int asked(const QString& name) const
    {
        return int(std::count_if(phone.requests().begin(), phone.requests().end(),
                                 [&](const PhoneRequest& r) { return r.name == name; }));
    }

    QList<PhoneRequest> requestsOf(const QString& name) const
    {
        QList<PhoneRequest> out;
        for (const PhoneRequest& r : phone.requests())
            if (r.name == name) out.append(r);
        return out;
    }

    // The cache as the calls see it, under the pairing's key.
    std::unique_ptr<DeskCache> ownCache()
    {
        // The key is derived now and held by value, so a cache made before `key` changes keeps
        // working with the old one.
        const QByteArray cacheKey = DeskCrypto::derive(key, link_labels::cacheLabel);
        return std::make_unique<DeskCache>(tmp.path() + QStringLiteral("/cache"),
                                           [cacheKey]() -> std::optional<QByteArray> { return cacheKey; });
    }

    QString cacheFile(const QString& name) const { return tmp.path() + QStringLiteral("/cache/") + name + ".bin"; }

    PhoneBook book;
    quint16 port = 0;
    std::shared_ptr<LinkCalls> calls;
    QList<qint64> changes;
    Subscription changesSub;
};

}  // namespace velan::test
