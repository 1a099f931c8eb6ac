#include "Services/Transfer/TransferPlan.h"

#include "Models/Paths.h"
#include "Services/Transfer/TransferError.h"
#include "Services/Transfer/TransferMeter.h"

#include <QScopeGuard>
#include <QStringList>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

class Walker {
public:
    Walker(TransferPlan &plan, const std::optional<TransferPlan::ItemId> &skip, const std::function<bool()> &isCancelled)
        : m_plan(plan), m_skip(skip), m_isCancelled(isCancelled)
    {
    }

    // Adds the contents of the folder entry `index`, open as `fd` (taken over).
    void addContents(int index, int fd)
    {
        DIR *dir = ::fdopendir(fd);
        if (!dir) {
            const int error = errno;
            ::close(fd);
            throw TransferError::system(error, m_plan.innerPath(index));
        }
        const auto closeDir = qScopeGuard([dir] { ::closedir(dir); });
        // The files of a folder come first and together, so that they can be copied side by
        // side; its subfolders follow, each with its contents.
        std::vector<TransferPlan::Entry> folders;
        for (;;) {
            errno = 0;
            const dirent *d = ::readdir(dir);
            if (!d) {
                if (errno)
                    throw TransferError::system(errno, m_plan.innerPath(index));
                break;
            }
            if (d->d_name[0] == '.' && (d->d_name[1] == 0 || (d->d_name[1] == '.' && d->d_name[2] == 0)))
                continue;
            if (m_isCancelled && (++m_seen & 255) == 0 && m_isCancelled())
                throw TransferCancelled();
            TransferPlan::Entry entry;
            entry.name = QByteArray(d->d_name);
            entry.parent = index;
            if (::fstatat(::dirfd(dir), d->d_name, &entry.status, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT)
                    continue; // gone since the folder was read
                const int error = errno;
                m_plan.entries.push_back(std::move(entry));
                throw TransferError::system(error, m_plan.innerPath(int(m_plan.entries.size()) - 1));
            }
            if (!TransferPlan::isFolder(entry.status))
                add(std::move(entry));
            else if (!m_skip || TransferPlan::ItemId(entry.status.st_dev, entry.status.st_ino) != *m_skip)
                folders.push_back(std::move(entry));
        }
        for (TransferPlan::Entry &folder : folders) {
            const QByteArray name = folder.name;
            const int child = add(std::move(folder));
            const int childFd = ::openat(::dirfd(dir), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (childFd < 0)
                throw TransferError::system(errno, m_plan.innerPath(child));
            addContents(child, childFd);
        }
    }

    int add(TransferPlan::Entry entry)
    {
        if (!TransferPlan::isFolder(entry.status)) {
            ++m_plan.files;
            if (S_ISREG(entry.status.st_mode))
                m_plan.bytes += entry.status.st_size;
        }
        m_plan.entries.push_back(std::move(entry));
        return int(m_plan.entries.size()) - 1;
    }

private:
    TransferPlan &m_plan;
    const std::optional<TransferPlan::ItemId> &m_skip;
    const std::function<bool()> &m_isCancelled;
    unsigned m_seen = 0;
};

} // namespace

TransferPlan TransferPlan::walk(const LocalPath &source, const std::optional<ItemId> &skip,
                                const std::function<bool()> &isCancelled)
{
    TransferPlan plan;
    Walker walker(plan, skip, isCancelled);
    Entry root;
    root.name = Paths::toNative(source.lastComponent());
    if (::lstat(source.native().constData(), &root.status) != 0)
        throw TransferError::system(errno);
    const bool folder = isFolder(root.status);
    walker.add(std::move(root));
    if (folder) {
        const int fd = ::open(source.native().constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            throw TransferError::system(errno);
        walker.addContents(0, fd);
    }
    return plan;
}

QString TransferPlan::innerPath(int index) const
{
    QStringList names;
    for (int i = index; i > 0; i = entries[size_t(i)].parent)
        names.prepend(Paths::fromNative(entries[size_t(i)].name));
    return names.join(QLatin1Char('/'));
}

QByteArray TransferPlan::nativePath(const QByteArray &source, int index) const
{
    QByteArray path;
    for (int i = index; i > 0; i = entries[size_t(i)].parent)
        path.prepend(entries[size_t(i)].name).prepend('/');
    return source + path;
}
