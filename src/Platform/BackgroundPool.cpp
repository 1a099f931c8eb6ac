/*
 * Hands out the job runtime's own io pool by reference.
 */
#include "Platform/BackgroundPool.h"

#include "Platform/JobRuntime.h"

namespace BackgroundPool {

QThreadPool &io()
{
    return Jobs::detail::ioPool();
}

} // namespace BackgroundPool
