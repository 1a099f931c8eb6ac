#include "Platform/ProcessOwner.h"

#include <QFile>
#include <QList>
#include <optional>
#include <unistd.h>

namespace ProcessOwner {

namespace {

// The start time of a process in clock ticks after boot (field 22 of /proc/<pid>/stat); none
// when the process does not exist, empty when it cannot be told.
std::optional<QByteArray> startTimeOf(const QByteArray &pid)
{
    QFile stat(QByteArray("/proc/") + pid + "/stat");
    if (!stat.open(QIODevice::ReadOnly))
        return stat.exists() ? std::optional(QByteArray()) : std::nullopt;
    const QByteArray text = stat.readAll();
    // The command name in parentheses may hold spaces and parentheses itself.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 1).simplified().split(' ');
    // After the name: state is field 3, the start time field 22.
    return fields.size() > 19 ? fields[19] : QByteArray();
}

} // namespace

QByteArray self()
{
    static const QByteArray owner = [] {
        const QByteArray pid = QByteArray::number(qint64(::getpid()));
        return pid + '-' + startTimeOf(pid).value_or(QByteArray()) + '-';
    }();
    return owner;
}

bool selfIsKnown()
{
    return !self().endsWith("--");
}

bool runs(const QByteArray &owned)
{
    const QList<QByteArray> parts = owned.split('-');
    if (parts.size() != 3)
        return true;
    bool pidOk = false, startOk = false;
    const qint64 pid = parts[0].toLongLong(&pidOk);
    parts[1].toULongLong(&startOk);
    if (!pidOk || !startOk || pid <= 0)
        return true;
    const std::optional<QByteArray> start = startTimeOf(parts[0]);
    if (!start)
        return false;
    // A process of that id that began at another time took a free id over.
    return start->isEmpty() || *start == parts[1];
}

qsizetype ownerLength(QByteArrayView text)
{
    qsizetype at = 0;
    for (int field = 0; field < 2; ++field) {
        const qsizetype begin = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
            ++at;
        // A process id and a start time in clock ticks: neither has twenty digits.
        if (at == begin || at - begin > 20 || at >= text.size() || text[at] != '-')
            return -1;
        ++at;
    }
    return at;
}

} // namespace ProcessOwner
