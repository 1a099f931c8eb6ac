// Work over many rows split among a few plain threads, for the steps of a big listing whose
// parts are independent. (Plain threads: a listing runs inside a pooled job, and waiting on the
// pool from inside it could starve it.)
#pragma once

#include <QThread>
#include <algorithm>
#include <thread>
#include <vector>

namespace SplitAmongThreads {

// Runs work(begin, end) over [0, count) in `parts` stretches, the first on the calling thread.
template <typename Work>
void run(qsizetype count, qsizetype parts, Work work)
{
    std::vector<std::thread> helpers;
    for (qsizetype p = 1; p < parts; ++p)
        helpers.emplace_back([&, p] { work(count * p / parts, count * (p + 1) / parts); });
    work(0, count / parts);
    for (std::thread &helper : helpers)
        helper.join();
}

// How many threads `count` rows are worth: one for each 2,048 rows, as many as the machine has
// cores, up to eight.
inline qsizetype threadsFor(qsizetype count)
{
    constexpr qsizetype itemsPerThread = 2048;
    constexpr qsizetype maxThreads = 8;
    return std::clamp<qsizetype>(std::min<qsizetype>(count / itemsPerThread, QThread::idealThreadCount()), 1,
                                 maxThreads);
}

} // namespace SplitAmongThreads
