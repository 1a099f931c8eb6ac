// Runs independent work items (the members of an archive) on the calling thread and on a few
// helper jobs of the io lane, which join when the lane has a thread for them. The calling thread
// never waits for a helper that has not begun, so the run cannot starve however busy the lane
// is. Progress and cancelling stay on the calling thread: `poll` runs there between its items
// and while it waits for the helpers, and stops the run by returning false.
#pragma once

#include <functional>
#include <memory>

namespace ParallelRun {

// `item(index, worker)` for every index below `count`; `worker` is 0 on the calling thread and
// 1 to `helpers` on the helpers, so that each may keep its own buffers. The first exception an
// item throws stops the run and is thrown again here once every begun item has ended.
void run(int count, int helpers, const std::function<void(int index, int worker)> &item, const std::function<bool()> &poll);

// Work items handed out one by one while the calling thread finds the next ones (the files of
// one folder while the walk makes the next folder), so that items of different folders run side
// by side. Items run on helper jobs of the io lane and, when enough of them wait, on the calling
// thread, which therefore never waits for a helper that has not begun. A helper gives its thread
// back to the lane after each item and queues itself again behind what else waits there, so a
// long stream does not hold the lane from other work. `poll` runs on the calling thread between
// the items it runs and while it waits, and stops the stream by returning false.
class Stream {
public:
    // `item(worker)`: `worker` is 0 on the calling thread and 1 to `helpers` on the helpers.
    using Item = std::function<void(int worker)>;

    Stream(int helpers, std::function<bool()> poll);
    // Stops handing out items and waits for the begun ones, without polling.
    ~Stream();
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;

    // Queues an item; while the stream is full, the calling thread runs waiting items itself or
    // waits for one to end. False when `poll` has stopped the stream; the first exception an
    // item threw is thrown again here. Either way every begun item has ended by then.
    bool add(Item item);
    // Runs a waiting item on the calling thread, or else waits a little for a begun one to end;
    // returns and throws as add.
    bool step();
    // Runs or waits for every queued item; returns and throws as add.
    bool drain();
    // Whether the stream was stopped (an item threw, or `poll` said so): long items may end early.
    bool stopped() const;
    // Whether no item waits or runs.
    bool idle() const;

private:
    struct Shared;
    bool settle();

    const int m_helpers;
    const std::function<bool()> m_poll;
    std::shared_ptr<Shared> m_shared;
};

} // namespace ParallelRun
