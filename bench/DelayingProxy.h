// A TCP proxy on 127.0.0.1 in front of a real server, handing on everything the server sends a
// set time late, as a server some distance away answers: each reply costs the client a round
// trip. What the client sends goes on at once. Data connections that the server's replies point
// to (PASV, EPSV) go to the server directly; only the control connection pays the delay.
#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

class DelayingProxy {
public:
    DelayingProxy(const QString &host, int port, std::chrono::milliseconds delay);
    ~DelayingProxy();
    DelayingProxy(const DelayingProxy &) = delete;
    DelayingProxy &operator=(const DelayingProxy &) = delete;

    // The port it listens on; 0 when it could not listen.
    int port() const { return m_port; }

private:
    void acceptLoop();

    QString m_host;
    int m_upstreamPort;
    std::chrono::milliseconds m_delay;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptor;
};
