// Lowers this process's open-file limit (ulimit -n) to the descriptors open now and `more`: an
// open beyond fails with EMFILE ("Too many open files"). Restored when the fixture ends.
#pragma once

#include <QDir>
#include <sys/resource.h>

class OpenFileLimit {
public:
    explicit OpenFileLimit(rlim_t more)
    {
        ::getrlimit(RLIMIT_NOFILE, &m_previous);
        rlimit limit = m_previous;
        limit.rlim_cur = rlim_t(QDir(QStringLiteral("/proc/self/fd")).count()) + more;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    ~OpenFileLimit() { ::setrlimit(RLIMIT_NOFILE, &m_previous); }
    OpenFileLimit(const OpenFileLimit &) = delete;
    OpenFileLimit &operator=(const OpenFileLimit &) = delete;

private:
    rlimit m_previous{};
};
