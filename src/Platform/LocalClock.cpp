#include "Platform/LocalClock.h"

#include <mutex>

namespace LocalClock {

namespace {

std::once_flag &firstRead()
{
    static std::once_flag once;
    return once;
}

} // namespace

void refresh()
{
    ::tzset();
}

std::tm fields(std::time_t seconds)
{
    // localtime_r reads the zone only when it has never been read; tzset makes sure it was.
    std::call_once(firstRead(), [] { ::tzset(); });
    std::tm out{};
    ::localtime_r(&seconds, &out);
    return out;
}

} // namespace LocalClock
