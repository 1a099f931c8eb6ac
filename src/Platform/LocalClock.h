// A moment's calendar fields in the system's time zone, for stamps written by the thousand (a ZIP
// member's DOS date, a Trash entry's deletion date). Qt's conversion to local time has the C
// library look at /etc/localtime again on each call; these read the zone once per refresh().
#pragma once

#include <ctime>

namespace LocalClock {

// Reads the zone again (a batch calls it once at its start, so a change of zone is seen by the
// next batch).
void refresh();

// The local fields of `seconds` since the epoch.
std::tm fields(std::time_t seconds);

} // namespace LocalClock
