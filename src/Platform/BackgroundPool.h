// The thread pool for blocking background work (file system, tools, network). Never the global
// pool: blocking I/O there would starve Qt's own users of it.
#pragma once

class QThreadPool;

namespace BackgroundPool {
QThreadPool &io();
} // namespace BackgroundPool
