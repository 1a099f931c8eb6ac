/*
 * Listens on a loopback port and joins each accepted client to a connection of its own to the real
 * server. One acceptor thread makes the pairs and hands each to a detached relay thread, which
 * reads the server itself and starts two helpers: one passes client bytes up, the other writes
 * queued server bytes down when they fall due. Relays hold copies of the sockets and the delay,
 * not the proxy object, so they may outlive it. Destruction therefore stops only the accepting.
 */
#include "DelayingProxy.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>

namespace {

using Clock = std::chrono::steady_clock;

int connectTo(const QString &host, int port)
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (::getaddrinfo(host.toUtf8().constData(), QByteArray::number(port).constData(), &hints, &found) != 0)
        return -1;
    int s = -1;
    // Tries the resolved addresses in order until one connects. A failed connect resets s to -1,
    // which keeps the loop going and is also the result when none connects.
    for (addrinfo *a = found; a && s < 0; a = a->ai_next) {
        s = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (s >= 0 && ::connect(s, a->ai_addr, a->ai_addrlen) != 0) {
            ::close(s);
            s = -1;
        }
    }
    ::freeaddrinfo(found);
    return s;
}

// Without this, small writes could be held back to be merged with later ones, adding waits on top
// of the set delay.
void noDelay(int s)
{
    const int on = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

bool writeAll(int s, const char *data, size_t size)
{
    while (size > 0) {
        // send may take only part of the data, hence the loop: if 4096 of 10000 bytes go, 5904
        // remain. MSG_NOSIGNAL makes a closed peer an error return instead of a SIGPIPE that would
        // end the process.
        const ssize_t n = ::send(s, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// One client's control connection and its server's: the client's bytes go on at once; the
// server's are queued with the time they came and written `delay` after it, in their order.
void relay(int client, int server, std::chrono::milliseconds delay)
{
    struct Chunk {
        Clock::time_point due;
        std::string bytes;
    };
    std::mutex mutex;
    std::condition_variable more;
    std::deque<Chunk> queue;
    bool ended = false;

    std::thread writer([&] {
        std::unique_lock lock(mutex);
        for (;;) {
            // The end of the server's stream also wakes the writer, but it leaves only on an empty
            // queue, so chunks still waiting out their delay are delivered first.
            more.wait(lock, [&] { return ended || !queue.empty(); });
            if (queue.empty())
                break;
            const Clock::time_point due = queue.front().due;
            if (Clock::now() < due) {
                // The delay is the same for each chunk, so the front one is due first. With 50 ms,
                // chunks read at 0 and 5 ms go out at 50 and 55 ms, not 50 and 100: latency is
                // added without spacing the chunks out.
                more.wait_until(lock, due);
                continue;
            }
            Chunk chunk = std::move(queue.front());
            queue.pop_front();
            // The lock is released during the write, so a slow client does not keep the reader
            // from queuing and stamping new chunks.
            lock.unlock();
            const bool written = writeAll(client, chunk.bytes.data(), chunk.bytes.size());
            lock.lock();
            if (!written)
                break;
        }
        ::shutdown(client, SHUT_WR);
    });
    std::thread upward([&] {
        char buffer[16384];
        for (;;) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0 || !writeAll(server, buffer, size_t(n)))
                break;
        }
        ::shutdown(server, SHUT_WR);
    });
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::recv(server, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        std::lock_guard lock(mutex);
        queue.push_back({Clock::now() + delay, std::string(buffer, size_t(n))});
        more.notify_all();
    }
    {
        std::lock_guard lock(mutex);
        ended = true;
        more.notify_all();
    }
    // The order matters: the writer drains the queue first, then shutting down the reading side
    // wakes the upward thread from its recv. The sockets are closed only after both threads are
    // joined, since both still use them.
    writer.join();
    ::shutdown(client, SHUT_RD);
    upward.join();
    ::close(client);
    ::close(server);
}

} // namespace

DelayingProxy::DelayingProxy(const QString &host, int port, std::chrono::milliseconds delay)
    : m_host(host), m_upstreamPort(port), m_delay(delay)
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port is left at 0, so the system picks a free one and getsockname reads it back.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 64) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        ::close(m_listener);
        m_listener = -1;
        return;
    }
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] { acceptLoop(); });
}

DelayingProxy::~DelayingProxy()
{
    // The flag is set before the join, and the listener is closed after it, so the accept loop
    // never polls a closed socket.
    m_stopping = true;
    if (m_acceptor.joinable())
        m_acceptor.join();
    if (m_listener >= 0)
        ::close(m_listener);
}

void DelayingProxy::acceptLoop()
{
    while (!m_stopping) {
        pollfd waiting{m_listener, POLLIN, 0};
        // The 100 ms limit lets the loop look at m_stopping again even when no client comes.
        if (::poll(&waiting, 1, 100) <= 0)
            continue;
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        const int server = connectTo(m_host, m_upstreamPort);
        if (server < 0) {
            ::close(client);
            continue;
        }
        noDelay(client);
        noDelay(server);
        // Each connection relays until either side ends it; the bench's process ends the rest.
        std::thread(relay, client, server, m_delay).detach();
    }
}
