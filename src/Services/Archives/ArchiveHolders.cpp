#include "Services/Archives/ArchiveHolders.h"

#include "Models/AppLanguage.h"
#include "Models/PathDisplay.h"

#include <QByteArray>
#include <QStringList>

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ArchiveHolders {

namespace {

constexpr int namedAtMost = 3;

bool isNumber(const char *name)
{
    if (!*name)
        return false;
    for (const char *c = name; *c; ++c)
        if (*c < '0' || *c > '9')
            return false;
    return true;
}

QByteArray fileText(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    char buffer[1024];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    return n > 0 ? QByteArray(buffer, qsizetype(n)) : QByteArray();
}

} // namespace

Scan of(dev_t device, ino_t inode, int exceptHere)
{
    Scan scan;
    const pid_t self = ::getpid();
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return scan;
    while (const dirent *entry = ::readdir(proc)) {
        if (!isNumber(entry->d_name))
            continue;
        const pid_t pid = pid_t(std::atol(entry->d_name));
        const QByteArray process = QByteArray("/proc/") + entry->d_name;
        DIR *fds = ::opendir((process + "/fd").constData());
        if (!fds)
            continue; // another user's, or gone meanwhile
        bool holds = false;
        while (const dirent *fd = ::readdir(fds)) {
            if (!isNumber(fd->d_name) || (pid == self && std::atoi(fd->d_name) == exceptHere))
                continue;
            struct stat st;
            if (::stat((process + "/fd/" + fd->d_name).constData(), &st) == 0 && st.st_dev == device &&
                st.st_ino == inode) {
                holds = true;
                break;
            }
        }
        ::closedir(fds);
        if (!holds)
            continue;
        if (pid == self) {
            scan.heldHere = true;
            continue;
        }
        QString program = VisibleText::line(QString::fromUtf8(fileText(process + "/comm")).trimmed());
        scan.others.append({pid, program.isEmpty() ? QStringLiteral("?") : program});
    }
    ::closedir(proc);
    std::sort(scan.others.begin(), scan.others.end(), [](const Holder &a, const Holder &b) { return a.pid < b.pid; });
    return scan;
}

bool runs(pid_t pid)
{
    // The state follows the program's name in parentheses, which may hold any character.
    const QByteArray stat = fileText("/proc/" + QByteArray::number(pid) + "/stat");
    const qsizetype end = stat.lastIndexOf(')');
    if (end < 0 || end + 2 >= stat.size())
        return false;
    const char state = stat.at(end + 2);
    return state != 'Z' && state != 'X';
}

QString named(const QList<Holder> &holders)
{
    QStringList names;
    for (const Holder &h : holders.first(std::min<qsizetype>(holders.size(), namedAtMost)))
        names << AppLanguages::localized(QStringLiteral("zip.holder")).arg(h.program, QString::number(h.pid));
    if (holders.size() > namedAtMost)
        names << QStringLiteral("…");
    return names.join(QStringLiteral(", "));
}

} // namespace ArchiveHolders
