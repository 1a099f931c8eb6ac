/*
 * Sets and reads the flag under its mutex; nothing resets it.
 */
#include "Services/PackageSizeFill.h"

void PackageSizeFill::cancel()
{
    QMutexLocker locker(&m_lock);
    m_cancelledFlag = true;
}

bool PackageSizeFill::isCancelled() const
{
    QMutexLocker locker(&m_lock);
    return m_cancelledFlag;
}
