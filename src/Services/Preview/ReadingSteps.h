// The work of reading one frame's headers, in steps: a byte looked at, a unit, chunk, marker or
// header followed. Every reader takes steps linear in the bytes it is given, and counts them here;
// a frame whose reading takes more than a fixed number of steps for each of its bytes is refused,
// so no layout of bytes, however it is crafted, holds a streaming thread longer than that.
#pragma once

#include <QtGlobal>

namespace ReadingSteps {

// Steps a frame's reading may take for each of its bytes, beyond a few for any frame. The readers
// here take a few (an H.264 parameter set is taken apart and read up to two ways, twice in a frame
// that looks like codec data).
constexpr qint64 perByte = 16;
constexpr qint64 slack = 65536;

// Counts the steps of the readings on this thread while it lives: the reading of `bytes` bytes.
class Count {
public:
    explicit Count(qint64 bytes) : m_budget(perByte * bytes + slack), m_outer(current) { current = this; }
    ~Count() { current = m_outer; }
    Count(const Count &) = delete;
    Count &operator=(const Count &) = delete;

    qint64 taken() const { return m_taken; }
    // The reading went past its budget: it stopped where it was, and its frame is refused.
    bool exceeded() const { return m_taken > m_budget; }

    // `count` steps of the reading under way on this thread; false once it is past its budget, and
    // the reader then stops. With no count under way (a reader called on its own), always true.
    static bool step(qint64 count = 1)
    {
        if (!current)
            return true;
        current->m_taken += count;
        return !current->exceeded();
    }

private:
    qint64 m_taken = 0;
    qint64 m_budget;
    Count *m_outer;
    static inline thread_local Count *current = nullptr;
};

inline bool step(qint64 count = 1)
{
    return Count::step(count);
}

} // namespace ReadingSteps
