/*
 * Keeps the listing wait in one atomic, so one thread may read it while another sets it.
 */
#include "State/ListingWait.h"

#include <atomic>

namespace ListingWait {

namespace {
std::atomic<std::chrono::milliseconds::rep> waitMilliseconds{standard.count()};
} // namespace

std::chrono::milliseconds current()
{
    return std::chrono::milliseconds(waitMilliseconds.load());
}

void setForTesting(std::chrono::milliseconds wait)
{
    waitMilliseconds = wait.count();
}

} // namespace ListingWait
