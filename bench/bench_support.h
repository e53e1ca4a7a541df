#pragma once
// What the benchmarks share: a plain C++ peer on loopback (the floor of a trip over
// the network), the tests' phone on a thread of its own, and waiting on the event
// loop without polling.

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <functional>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#ifdef VELAN_BENCH_TEST_PEERS
#include "test_phone.h"
#endif

namespace velan::bench {

// Runs the event loop until `done` holds, waking only for events (and every `ms` at most, in
// case nothing posts one).
inline void runUntil(const std::function<bool()>& done, int ms = 50)
{
    while (!done()) {
        QEventLoop loop;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, &loop, &QEventLoop::quit);
        tick.start(ms);
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    }
}

// Blocking loopback TCP, the way a plain C++ program would talk.
class PlainSocket {
public:
    explicit PlainSocket(int fd = -1) : m_fd(fd) {}
    PlainSocket(PlainSocket&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    PlainSocket& operator=(PlainSocket&& other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    ~PlainSocket()
    {
        if (m_fd >= 0) ::close(m_fd);
    }

    int fd() const { return m_fd; }

    bool writeAll(const char* data, size_t n) const
    {
        while (n > 0) {
            const ssize_t sent = ::send(m_fd, data, n, MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR) continue;
            if (sent <= 0) return false;
            data += sent;
            n -= size_t(sent);
        }
        return true;
    }

    bool readAll(char* data, size_t n) const
    {
        while (n > 0) {
            const ssize_t got = ::recv(m_fd, data, n, 0);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            data += got;
            n -= size_t(got);
        }
        return true;
    }

    static void noDelay(int fd)
    {
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }

    // A listening socket on 127.0.0.1 and its port.
    static PlainSocket listenOnLoopback(quint16& port)
    {
        PlainSocket s(::socket(AF_INET, SOCK_STREAM, 0));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(s.fd(), reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(s.fd(), 1) != 0)
            throw std::runtime_error("no loopback socket");
        ::getsockname(s.fd(), reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        return s;
    }

    static PlainSocket connectToLoopback(quint16 port)
    {
        PlainSocket s(::socket(AF_INET, SOCK_STREAM, 0));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        if (::connect(s.fd(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            throw std::runtime_error("no loopback connection");
        noDelay(s.fd());
        return s;
    }

private:
    int m_fd;
};

// A peer on its own thread that answers each request of `requestBytes` with the next of
// `answers` (round and round). An empty answer list echoes the request.
class PlainPeer {
public:
    // With `connectClient` off, a client of the caller's own connects to `port()`.
    PlainPeer(size_t requestBytes, std::vector<std::string> answers, bool connectClient = true)
        : m_requestBytes(requestBytes), m_answers(std::move(answers))
    {
        m_listener = PlainSocket::listenOnLoopback(m_port);
        m_thread = std::thread([this] { serve(); });
        if (connectClient) m_client = PlainSocket::connectToLoopback(m_port);
    }
    ~PlainPeer()
    {
        if (m_client.fd() >= 0) ::shutdown(m_client.fd(), SHUT_RDWR);
        ::shutdown(m_listener.fd(), SHUT_RDWR);
        m_thread.join();
    }

    const PlainSocket& client() const { return m_client; }
    quint16 port() const { return m_port; }

private:
    void serve()
    {
        PlainSocket far(::accept(m_listener.fd(), nullptr, nullptr));
        if (far.fd() < 0) return;
        PlainSocket::noDelay(far.fd());
        std::string request(m_requestBytes, '\0');
        size_t next = 0;
        while (far.readAll(request.data(), request.size())) {
            const std::string& answer = m_answers.empty() ? request : m_answers[next++ % m_answers.size()];
            if (!far.writeAll(answer.data(), answer.size())) break;
        }
    }

    size_t m_requestBytes;
    std::vector<std::string> m_answers;
    quint16 m_port = 0;
    PlainSocket m_listener;
    PlainSocket m_client;
    std::thread m_thread;
};

#ifdef VELAN_BENCH_TEST_PEERS
// The tests' phone with an event loop of its own, so that its work runs beside the computer's
// as a real phone's would. Everything it is told runs on its thread.
class PhoneOnThread {
public:
    PhoneOnThread()
    {
        m_thread.start();
        m_phone = new test::TestPhone();
        m_phone->moveToThread(&m_thread);
    }
    ~PhoneOnThread()
    {
        run([this] { delete m_phone; });
        m_thread.quit();
        m_thread.wait();
    }

    void run(const std::function<void()>& fn)
    {
        QMetaObject::invokeMethod(m_phone, fn, Qt::BlockingQueuedConnection);
    }
    void post(std::function<void()> fn) { QMetaObject::invokeMethod(m_phone, std::move(fn), Qt::QueuedConnection); }

    test::TestPhone& phone() { return *m_phone; }

private:
    QThread m_thread;
    test::TestPhone* m_phone;
};
#endif

}  // namespace velan::bench
