#pragma once
// The link previews' world in a test: a plain and a TLS server of the test's own
// on loopback, reached by made-up names through the fetch's test seam; the test
// clock for every time-out; nothing kept from an earlier test.

#include "fake_clock.h"
#include "plugins/embed_pictures.h"
#include "plugins/embeds.h"
#include "plugins/link_fetch.h"
#include "run_task.h"
#include "test_http.h"
#include "test_images.h"
#include "test_tls.h"

#include <QUrlQuery>
#include <gtest/gtest.h>
#include <memory>

namespace velan::test {

// The test clock, counting the timers started on it: a fetch starts its timer
// again after every piece it reads, so a test can tell when one was read.
class CountingClock : public FakeClock {
public:
    TimerId schedule(qint64 ms, std::function<void()> fn) override
    {
        ++m_scheduled;
        return FakeClock::schedule(ms, std::move(fn));
    }
    int scheduled() const { return m_scheduled; }

private:
    int m_scheduled = 0;
};

class EmbedsFixture : public ::testing::Test {
protected:
    // The names the servers answer to; the certificate covers these (and not
    // "stranger.test" or "www.site.test", which reach the servers too).
    static QStringList serverNames()
    {
        return {QStringLiteral("site.test"),        QStringLiteral("secure.test"),
                QStringLiteral("other.test"),       QStringLiteral("www.youtube.com"),
                QStringLiteral("youtube.com"),      QStringLiteral("open.spotify.com"),
                QStringLiteral("publish.twitter.com"), QStringLiteral("x.com"),
                QStringLiteral("music.youtube.com"), QStringLiteral("cdn.test")};
    }

    EmbedsFixture() : tls(TestTls::make(serverNames())), secure(tls.serverConfiguration())
    {
        for (const QString& name : serverNames()) seam.hosts.insert(name, {QHostAddress(QHostAddress::LocalHost)});
        seam.hosts.insert(QStringLiteral("stranger.test"), {QHostAddress(QHostAddress::LocalHost)});
        seam.hosts.insert(QStringLiteral("www.site.test"), {QHostAddress(QHostAddress::LocalHost)});
        // Names that the resolver would answer with addresses that are never fetched.
        seam.hosts.insert(QStringLiteral("intranet.test"), {QHostAddress(QStringLiteral("10.0.0.7"))});
        seam.hosts.insert(QStringLiteral("mixed.test"),
                          {QHostAddress(QStringLiteral("93.184.216.34")), QHostAddress(QStringLiteral("192.168.0.2"))});
        seam.hosts.insert(QStringLiteral("inside.test"), {QHostAddress(QStringLiteral("fd12::7"))});
        seam.plainPort = plain.port();
        seam.securePort = secure.port();
        seam.roots = {tls.root};
        installLinkFetchSeam(seam);
        Embeds::forgetKept();
        EmbedPictures::forgetKept();
    }

    ~EmbedsFixture() override
    {
        // Whatever is still running ends before the servers go.
        drainEvents();
        installLinkFetchSeam(std::nullopt);
        Embeds::forgetKept();
        EmbedPictures::forgetKept();
    }

    static QUrl at(const QString& address) { return QUrl(address); }

    static FetchLimits pageLimits()
    {
        FetchLimits limits;
        limits.accept = LinkFetch::pageAccept;
        return limits;
    }

    // Fetches within real time; the test clock stays where it is.
    static Fetched fetch(const QString& address, FetchLimits limits = pageLimits())
    {
        return runTask(LinkFetch::get(QUrl(address), std::move(limits)));
    }

    // The failure's text, or "" when the fetch did not fail.
    static QString failure(const QString& address, FetchLimits limits = pageLimits())
    {
        try {
            fetch(address, std::move(limits));
        } catch (const LinkFetchError& error) {
            return error.text();
        }
        return {};
    }

    static Embeds::Answer preview(const QString& link, bool others = true)
    {
        return await(Embeds::of(link, others));
    }

    // A page with these meta tags and title.
    static QByteArray page(const QByteArray& head)
    {
        return "<!doctype html><html><head>" + head + "</head><body><p>Body</p></body></html>";
    }

    CountingClock clock;
    TestTls tls;
    TestHttp plain;
    TestHttp secure;
    LinkFetchSeam seam;  // as installed
};

}  // namespace velan::test
