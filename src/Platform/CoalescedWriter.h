// Runs one write function on a thread of its own, a fixed delay after it is first asked for:
// every request made until then is served by that one write, so the write runs at most once per
// delay however often it is asked for. Pending work is run by flush() (at quit) or dropped.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class CoalescedWriter {
public:
    CoalescedWriter(std::function<void()> write, std::chrono::milliseconds delay);
    // Drops a pending write and waits for a running one.
    ~CoalescedWriter();
    CoalescedWriter(const CoalescedWriter &) = delete;
    CoalescedWriter &operator=(const CoalescedWriter &) = delete;

    void request();
    // Runs a pending write now on the calling thread, after a running one has ended; when nothing
    // is pending it only waits for the running one.
    void flush();
    // Drops a pending write and waits for a running one.
    void cancel();
    void setDelay(std::chrono::milliseconds delay);

private:
    void run();

    std::function<void()> m_write;
    // Held while the write runs, taken before m_mutex: a flush never overlaps a running write.
    std::mutex m_writing;
    std::mutex m_mutex; // guards the fields below
    std::condition_variable m_wake;
    std::chrono::milliseconds m_delay;
    std::chrono::steady_clock::time_point m_due;
    bool m_pending = false;
    bool m_stopping = false;
    std::thread m_thread; // started by the first request
};
