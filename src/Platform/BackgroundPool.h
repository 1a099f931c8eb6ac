// The io lane's thread pool, for the state's work not yet moved onto Jobs::run. New work goes
// through the job runtime; sharing its pool means shutdown at quit drains this work as well.
#pragma once

class QThreadPool;

namespace BackgroundPool {
QThreadPool &io();
} // namespace BackgroundPool
