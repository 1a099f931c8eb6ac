#include "Services/Transfer/TransferPlan.h"

#include "Models/Paths.h"
#include "Services/Transfer/DescriptorBudget.h"
#include "Services/Transfer/ParallelRun.h"
#include "Services/Transfer/TransferError.h"
#include "Services/Transfer/TransferMeter.h"
#include "Services/Transfer/TransferSupport.h"

#include <QScopeGuard>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <deque>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <unistd.h>

namespace {

using Entry = TransferPlan::Entry;

// A path below the source, as the program shows it.
QString below(const QString &folder, const QByteArray &name)
{
    const QString shown = Paths::fromNative(name);
    return folder.isEmpty() ? shown : folder + QLatin1Char('/') + shown;
}

// What one folder holds, in the order the folder gives it.
struct Contents {
    std::vector<Entry> files; // everything that is not a folder
    std::vector<Entry> folders;
};

int append(TransferPlan &plan, Entry entry)
{
    if (!TransferPlan::isFolder(entry.status)) {
        ++plan.files;
        if (S_ISREG(entry.status.st_mode))
            plan.bytes += entry.status.st_size;
    }
    plan.entries.push_back(std::move(entry));
    return int(plan.entries.size()) - 1;
}

class Reader {
public:
    // `stop` is asked now and then; true ends the walk with TransferCancelled.
    Reader(const std::optional<TransferPlan::ItemId> &skip, std::function<bool()> stop)
        : m_skip(skip), m_stop(std::move(stop))
    {
    }

    // Reads the open folder whose path below the source `folder` gives.
    Contents read(DIR *dir, const std::function<QString()> &folder)
    {
        Contents contents;
        for (;;) {
            errno = 0;
            const dirent *d = ::readdir(dir);
            if (!d) {
                if (errno)
                    throw TransferError::system(errno, folder());
                break;
            }
            if (d->d_name[0] == '.' && (d->d_name[1] == 0 || (d->d_name[1] == '.' && d->d_name[2] == 0)))
                continue;
            if (m_stop && (++m_seen & 255) == 0 && m_stop())
                throw TransferCancelled();
            Entry entry;
            entry.name = QByteArray(d->d_name);
            if (::fstatat(::dirfd(dir), d->d_name, &entry.status, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT)
                    continue; // gone since the folder was read
                const int error = errno;
                throw TransferError::system(error, below(folder(), entry.name));
            }
            if (!TransferPlan::isFolder(entry.status))
                contents.files.push_back(std::move(entry));
            else if (!m_skip || TransferPlan::ItemId(entry.status.st_dev, entry.status.st_ino) != *m_skip)
                contents.folders.push_back(std::move(entry));
        }
        return contents;
    }

private:
    const std::optional<TransferPlan::ItemId> &m_skip;
    const std::function<bool()> m_stop;
    unsigned m_seen = 0;
};

// Walks a folder and everything below it into a plan. Of its way down it keeps the first
// `kept` folders open; a deeper one is closed while the walk is below it and opened again
// through ".." from the folder it comes back from.
class Walker {
public:
    // `prefix` is the path below the source of the plan's first entry, for the names in errors.
    Walker(TransferPlan &plan, const std::optional<TransferPlan::ItemId> &skip, std::function<bool()> stop,
           int kept, QString prefix = {})
        : m_plan(plan), m_reader(skip, std::move(stop)), m_kept(kept), m_prefix(std::move(prefix))
    {
    }

    // Adds the contents of the folder entry `index`, open as `folder`, `depth` folders below
    // the walk's first one; returns that folder open again.
    UniqueFd addContents(int index, UniqueFd folder, int depth = 0)
    {
        Contents contents;
        {
            // Read through a descriptor of its own: `folder` stays for opening the subfolders.
            const int listed = ::dup(folder.get());
            DIR *dir = listed < 0 ? nullptr : ::fdopendir(listed);
            if (!dir) {
                const int error = errno;
                if (listed >= 0)
                    ::close(listed);
                throw TransferError::system(error, path(index));
            }
            const auto closeDir = qScopeGuard([dir] { ::closedir(dir); });
            // The files of a folder come first and together, so that they can be copied side by
            // side; its subfolders follow, each with its contents.
            contents = m_reader.read(dir, [&] { return path(index); });
        }
        for (Entry &file : contents.files) {
            file.parent = index;
            append(m_plan, std::move(file));
        }
        for (Entry &sub : contents.folders) {
            const QByteArray name = sub.name;
            sub.parent = index;
            const int child = append(m_plan, std::move(sub));
            UniqueFd childFd(::openat(folder.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!childFd)
                throw TransferError::system(errno, path(child));
            if (depth >= m_kept)
                folder.reset();
            const UniqueFd back = addContents(child, std::move(childFd), depth + 1);
            if (!folder) {
                folder.reset(DescriptorBudget::openParent(back.get(), m_plan.entries[size_t(index)].status));
                if (!folder)
                    throw TransferError::system(errno, path(index));
            }
        }
        return folder;
    }

private:
    QString path(int index) const
    {
        const QString inner = m_plan.innerPath(index);
        if (m_prefix.isEmpty() || inner.isEmpty())
            return m_prefix.isEmpty() ? inner : m_prefix;
        return m_prefix + QLatin1Char('/') + inner;
    }

    TransferPlan &m_plan;
    Reader m_reader;
    const int m_kept;
    const QString m_prefix;
};

// A walk shared out: the calling thread reads the first folders, one level after the other, until
// there are subfolders enough for every worker; each of those is then walked whole, on a helper or
// on the calling thread, and the parts are put together in the order one walk would have met them.
class SharedWalk {
public:
    SharedWalk(const std::optional<TransferPlan::ItemId> &skip, const std::function<bool()> &isCancelled, int helpers,
               int folders)
        : m_skip(skip), m_isCancelled(isCancelled), m_helpers(helpers),
          // The folders read first stay open for the whole walk; each worker's walk keeps what is left.
          m_mostRead(std::clamp(folders / 2, 1, 16)),
          m_kept(std::clamp((folders - m_mostRead) / (helpers + 1) - 3, 1, DescriptorBudget::keptDepth))
    {
    }

    // Walks the contents of the plan's first entry, open as `fd` (taken over).
    void walk(TransferPlan &plan, int fd)
    {
        m_folders.emplace_back(plan.entries[0], QString(), -1);
        m_sourceFd.reset(fd);
        readFirstFolders();
        std::vector<int> parts;
        for (int i = 0; i < int(m_folders.size()); ++i)
            if (!m_folders[size_t(i)].read)
                parts.push_back(i);
        ParallelRun::run(
            int(parts.size()), m_helpers,
            [&](int offset, int worker) { walkWhole(m_folders[size_t(parts[size_t(offset)])], worker); },
            [this] { return !stopped(true); });
        if (m_stop)
            throw TransferCancelled();
        put(plan, 0, 0);
    }

private:
    struct CloseDir {
        void operator()(DIR *dir) const { ::closedir(dir); }
    };
    struct Folder {
        Folder(Entry entry, QString path, int parent) : entry(std::move(entry)), path(std::move(path)), parent(parent) {}

        Entry entry;
        QString path; // below the source, for the names in errors
        int parent;   // -1 for the source
        bool read = false; // by the calling thread; else walked whole
        std::unique_ptr<DIR, CloseDir> dir; // once read: open for its subfolders
        std::exception_ptr failure; // the first thing the walk met in this folder's contents
        std::vector<Entry> files;
        std::vector<int> folders;
        std::optional<TransferPlan> whole; // walked whole: it and everything below it
    };

    bool stopped(bool callingThread)
    {
        if (callingThread && !m_stop && m_isCancelled && m_isCancelled())
            m_stop = true;
        return m_stop;
    }

    // The folder opened from its parent, which is read and open (the source: its descriptor, once);
    // -1 with errno set on failure.
    int open(const Folder &folder)
    {
        if (folder.parent < 0)
            return m_sourceFd.release();
        const Folder &parent = m_folders[size_t(folder.parent)];
        return ::openat(::dirfd(parent.dir.get()), folder.entry.name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }

    void readFirstFolders()
    {
        // Folders read stay open until the walk ends, so that their subfolders can be opened.
        const size_t enough = size_t(4 * (m_helpers + 1));
        Reader reader(m_skip, [this] { return stopped(true); });
        std::deque<int> unread{0};
        for (int read = 0; !unread.empty() && unread.size() < enough && read < m_mostRead; ++read) {
            const int index = unread.front();
            unread.pop_front();
            Folder &folder = m_folders[size_t(index)];
            folder.read = true;
            const int fd = open(folder);
            DIR *dir = fd < 0 ? nullptr : ::fdopendir(fd);
            if (!dir) {
                folder.failure = std::make_exception_ptr(TransferError::system(errno, folder.path));
                if (fd >= 0)
                    ::close(fd);
                continue;
            }
            folder.dir.reset(dir);
            try {
                Contents contents = reader.read(dir, [&] { return folder.path; });
                folder.files = std::move(contents.files);
                for (Entry &entry : contents.folders) {
                    const int child = int(m_folders.size());
                    QString path = below(folder.path, entry.name);
                    m_folders.emplace_back(std::move(entry), std::move(path), index);
                    folder.folders.push_back(child);
                    unread.push_back(child);
                }
            } catch (const TransferCancelled &) {
                throw;
            } catch (...) {
                folder.failure = std::current_exception();
            }
        }
    }

    void walkWhole(Folder &folder, int worker)
    {
        try {
            UniqueFd fd(open(folder));
            if (!fd)
                throw TransferError::system(errno, folder.path);
            folder.whole.emplace();
            append(*folder.whole, folder.entry);
            Walker walker(*folder.whole, m_skip, [this, worker] { return stopped(worker == 0); }, m_kept, folder.path);
            walker.addContents(0, std::move(fd));
        } catch (...) {
            folder.failure = std::current_exception();
        }
    }

    // Appends the contents of folder `index`, which is entry `at` of the plan.
    void put(TransferPlan &plan, int index, int at)
    {
        Folder &folder = m_folders[size_t(index)];
        if (folder.failure)
            std::rethrow_exception(folder.failure);
        if (folder.whole) {
            const int offset = int(plan.entries.size()) - 1;
            for (size_t i = 1; i < folder.whole->entries.size(); ++i) {
                Entry &entry = folder.whole->entries[i];
                entry.parent = entry.parent == 0 ? at : entry.parent + offset;
                plan.entries.push_back(std::move(entry));
            }
            plan.bytes += folder.whole->bytes;
            plan.files += folder.whole->files;
            return;
        }
        for (Entry &file : folder.files) {
            file.parent = at;
            append(plan, std::move(file));
        }
        for (int child : folder.folders) {
            Entry entry = m_folders[size_t(child)].entry;
            entry.parent = at;
            put(plan, child, append(plan, std::move(entry)));
        }
    }

    const std::optional<TransferPlan::ItemId> &m_skip;
    const std::function<bool()> &m_isCancelled;
    const int m_helpers;
    const int m_mostRead;
    const int m_kept;
    UniqueFd m_sourceFd;
    std::deque<Folder> m_folders; // [0] is the source
    std::atomic<bool> m_stop{false};
};

} // namespace

TransferPlan TransferPlan::walk(const LocalPath &source, const std::optional<ItemId> &skip,
                                const std::function<bool()> &isCancelled, int helpers, int folders)
{
    TransferPlan plan;
    Entry root;
    root.name = Paths::toNative(source.lastComponent());
    if (::lstat(source.native().constData(), &root.status) != 0)
        throw TransferError::system(errno);
    const bool folder = isFolder(root.status);
    append(plan, std::move(root));
    if (folder) {
        const int fd = ::open(source.native().constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            throw TransferError::system(errno);
        if (helpers > 0) {
            SharedWalk(skip, isCancelled, helpers, folders).walk(plan, fd);
        } else {
            const int kept = std::clamp(folders - 3, 1, DescriptorBudget::keptDepth);
            Walker(plan, skip, isCancelled, kept).addContents(0, UniqueFd(fd));
        }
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
