/*
 * Runs a write callback later, on a thread that the first request starts. A request sets a flag
 * and a due time under m_mutex; the thread sleeps until that time, then clears the flag and
 * writes. Flushing and cancelling compete for the same flag, so whoever clears it first decides
 * what becomes of that write.
 */
#include "Platform/CoalescedWriter.h"

CoalescedWriter::CoalescedWriter(std::function<void()> write, std::chrono::milliseconds delay)
    : m_write(std::move(write)), m_delay(delay)
{
}

CoalescedWriter::~CoalescedWriter()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_pending = false;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void CoalescedWriter::request()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping || m_pending)
            return;
        m_pending = true;
        m_due = std::chrono::steady_clock::now() + m_delay;
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }
    m_wake.notify_all();
}

void CoalescedWriter::flush()
{
    std::lock_guard writing(m_writing);
    {
        std::lock_guard lock(m_mutex);
        if (!m_pending)
            return;
        m_pending = false;
    }
    m_write();
}

void CoalescedWriter::cancel()
{
    std::lock_guard writing(m_writing);
    std::lock_guard lock(m_mutex);
    m_pending = false;
}

void CoalescedWriter::setDelay(std::chrono::milliseconds delay)
{
    {
        std::lock_guard lock(m_mutex);
        // The deadline still counts from the request: asked at 0 ms with a delay of 500, a change
        // to 200 moves it from 500 to 200.
        if (m_pending)
            m_due += delay - m_delay;
        m_delay = delay;
    }
    m_wake.notify_all();
}

void CoalescedWriter::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || m_pending; });
        if (m_stopping)
            return;
        if (std::chrono::steady_clock::now() < m_due) {
            m_wake.wait_until(lock, m_due);
            continue;
        }
        // m_mutex is released first because flush() and cancel() take m_writing before it; the
        // opposite order here could deadlock.
        lock.unlock();
        {
            std::lock_guard writing(m_writing);
            lock.lock();
            // A flush or a cancel may have taken the work while this thread waited for m_writing.
            const bool due = m_pending && !m_stopping;
            // Cleared before the write, so a request arriving while it runs schedules another one.
            m_pending = false;
            lock.unlock();
            if (due)
                m_write();
        }
        lock.lock();
    }
}
