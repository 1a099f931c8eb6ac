#include "Platform/TimeBox.h"

#include <QMutex>
#include <QSet>

namespace TimeBox {

namespace {
struct Running {
    QMutex lock; // guards keys
    QSet<QString> keys;
};
// Never destroyed: a thread stranded on a dead mount may still release its key at exit.
Running &running()
{
    static Running *r = new Running;
    return *r;
}
} // namespace

bool claim(const QString &key)
{
    Running &r = running();
    QMutexLocker locker(&r.lock);
    if (r.keys.contains(key))
        return false;
    r.keys.insert(key);
    return true;
}

void release(const QString &key)
{
    Running &r = running();
    QMutexLocker locker(&r.lock);
    r.keys.remove(key);
}

} // namespace TimeBox
