#include "Platform/BackgroundPool.h"

#include <QThread>
#include <QThreadPool>

namespace BackgroundPool {

QThreadPool &io()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool; // lives for the whole process
        p->setMaxThreadCount(qMax(4, QThread::idealThreadCount() * 2));
        p->setObjectName(QStringLiteral("quorin-io"));
        return p;
    }();
    return *pool;
}

} // namespace BackgroundPool
