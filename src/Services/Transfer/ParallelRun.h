// Runs independent work items (the files of one folder) on the calling thread and on a few
// helper jobs of the io lane, which join when the lane has a thread for them. The calling thread
// never waits for a helper that has not begun, so the run cannot starve however busy the lane
// is. Progress and cancelling stay on the calling thread: `poll` runs there between its items
// and while it waits for the helpers, and stops the run by returning false.
#pragma once

#include <functional>

namespace ParallelRun {

// `item(index, worker)` for every index below `count`; `worker` is 0 on the calling thread and
// 1 to `helpers` on the helpers, so that each may keep its own buffers. The first exception an
// item throws stops the run and is thrown again here once every begun item has ended.
void run(int count, int helpers, const std::function<void(int index, int worker)> &item, const std::function<bool()> &poll);

} // namespace ParallelRun
