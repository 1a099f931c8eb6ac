#include "Services/Transfer/TransferWriter.h"

#include "Models/Paths.h"
#include "Services/Transfer/ItemAttributesCopy.h"
#include "Services/Transfer/ParallelRun.h"
#include "Services/Transfer/TransferError.h"
#include "Services/Transfer/TransferMeter.h"
#include "Services/Transfer/TreeRemoval.h"

#include <QScopeGuard>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>

namespace {
constexpr int openFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int newFileFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
// Fewer files than this are not worth waking a helper for.
constexpr int parallelRunLength = 8;
} // namespace

TransferWriter::TransferWriter(const TransferPlan &plan, TransferContext &context)
    : m_plan(plan), m_context(context)
{
    const int workers = 1 + qMax(0, context.hooks().helpers);
    for (int i = 0; i < workers; ++i)
        m_data.push_back(std::make_unique<FileDataCopy>());
    std::map<TransferPlan::ItemId, int> firsts;
    for (size_t i = 0; i < plan.entries.size(); ++i) {
        const struct stat &st = plan.entries[i].status;
        if (!S_ISREG(st.st_mode) || st.st_nlink < 2)
            continue;
        const auto [first, added] = firsts.emplace(TransferPlan::ItemId{st.st_dev, st.st_ino}, int(i));
        if (added)
            continue;
        if (m_firstName.empty()) {
            m_firstName.assign(plan.entries.size(), -1);
            m_copiedFrom.assign(plan.entries.size(), TransferPlan::ItemId{});
        }
        m_firstName[i] = first->second;
    }
}

TransferWriter::~TransferWriter() = default;

QByteArray TransferWriter::write(const QByteArray &source, int destination)
{
    QByteArray name; // empty until the item exists under its temporary name
    try {
        const int count = int(m_plan.entries.size());
        if (TransferPlan::isFolder(m_plan.entries[0].status)) {
            writeFolder(0, AT_FDCWD, source.constData(), destination, name);
            m_destination = destination;
            m_topName = name;
        } else {
            writeItem(0, AT_FDCWD, source.constData(), destination, name, 0);
            if (!m_specials.empty()) {
                // The item itself became a special file since the walk.
                if (m_context.hooks().specialSkipped)
                    m_context.hooks().specialSkipped(QString());
                return {};
            }
            if (!poll())
                throw TransferCancelled();
        }
        for (int i = 1; i < count;) {
            const TransferPlan::Entry &entry = m_plan.entries[size_t(i)];
            while (m_open.back().entry != entry.parent)
                closeFolder();
            m_context.checkCancelled();
            if (TransferPlan::isFolder(entry.status)) {
                QByteArray childName = entry.name;
                writeFolder(i, m_open.back().source.get(), entry.name.constData(), m_open.back().target.get(), childName);
                ++i;
                continue;
            }
            // The walk lists the files of a folder together, before its subfolders.
            int last = i + 1;
            while (last < count && m_plan.entries[size_t(last)].parent == entry.parent &&
                   !TransferPlan::isFolder(m_plan.entries[size_t(last)].status))
                ++last;
            writeRun(i, last);
            i = last;
        }
        while (!m_open.empty())
            closeFolder();
    } catch (...) {
        m_open.clear();
        if (!name.isEmpty())
            TreeRemoval::removeTree(destination, name.constData(), true);
        throw;
    }
    return name;
}

void TransferWriter::writeFolder(int index, int sourceFolder, const char *sourceName, int targetFolder, QByteArray &targetName)
{
    // Writable until its contents are in; its own mode comes last.
    const auto make = [&](const char *name) { return ::mkdirat(targetFolder, name, 0700); };
    const int made = index == 0 ? TransferNames::createUnique(targetName, make) : (make(targetName.constData()) ? errno : 0);
    if (made)
        fail(made, index);
    OpenFolder folder{index, UniqueFd(::openat(sourceFolder, sourceName, openFolderFlags)),
                      UniqueFd(::openat(targetFolder, targetName.constData(), openFolderFlags))};
    if (!folder.source || !folder.target)
        fail(errno, index);
    if (const int error = ItemAttributesCopy::copyUserAttributes(folder.source.get(), folder.target.get()))
        fail(error, index);
    m_open.push_back(std::move(folder));
}

void TransferWriter::writeRun(int first, int last)
{
    const int sourceFolder = m_open.back().source.get();
    const int targetFolder = m_open.back().target.get();
    // Further names of a file wait until the run's own files are in: the first name may be one of them.
    std::vector<int> files, furtherNames;
    for (int index = first; index < last; ++index)
        (!m_firstName.empty() && m_firstName[size_t(index)] >= 0 ? furtherNames : files).push_back(index);
    const int count = int(files.size());
    const int helpers = count >= parallelRunLength ? int(m_data.size()) - 1 : 0;
    m_runBytes = 0;
    m_runFiles = 0;
    const auto report = qScopeGuard([&] {
        std::vector<int> specials;
        {
            std::lock_guard guard(m_lock);
            specials.swap(m_specials);
        }
        for (int index : specials)
            if (m_context.hooks().specialSkipped)
                m_context.hooks().specialSkipped(m_plan.innerPath(index));
    });
    ParallelRun::run(
        count, helpers,
        [&](int offset, int worker) {
            const int index = files[size_t(offset)];
            QByteArray name = m_plan.entries[size_t(index)].name;
            writeItem(index, sourceFolder, name.constData(), targetFolder, name, worker);
        },
        [this] { return poll(); });
    for (int index : furtherNames) {
        if (!poll())
            throw TransferCancelled();
        writeHardLink(index, sourceFolder, targetFolder);
    }
    if (!poll())
        throw TransferCancelled();
    m_bytesBefore += m_runBytes;
    m_filesBefore += m_runFiles;
    m_runBytes = 0;
    m_runFiles = 0;
}

void TransferWriter::writeItem(int index, int sourceFolder, const char *sourceName, int targetFolder,
                               QByteArray &targetName, int worker)
{
    const struct stat &status = m_plan.entries[size_t(index)].status;
    if (S_ISREG(status.st_mode))
        writeFile(index, sourceFolder, sourceName, targetFolder, targetName, worker);
    else if (S_ISLNK(status.st_mode))
        writeLink(index, sourceFolder, sourceName, targetFolder, targetName);
    else
        noteSpecial(index); // never opened
}

void TransferWriter::writeFile(int index, int sourceFolder, const char *sourceName, int targetFolder,
                               QByteArray &targetName, int worker)
{
    // Non-blocking, so that a file that became a FIFO since the walk cannot hold the copy.
    UniqueFd in(::openat(sourceFolder, sourceName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!in)
        fail(errno, index);
    struct stat now;
    if (::fstat(in.get(), &now) != 0)
        fail(errno, index);
    if (!S_ISREG(now.st_mode)) {
        noteSpecial(index);
        return;
    }
    const auto make = [&](const char *name) { return ::openat(targetFolder, name, newFileFlags, 0600); };
    UniqueFd out;
    if (index == 0) {
        int fd = -1;
        if (const int error = TransferNames::createUnique(targetName, [&](const char *name) {
                fd = make(name);
                return fd < 0 ? -1 : 0;
            }))
            fail(error, index);
        out.reset(fd);
    } else {
        out.reset(make(targetName.constData()));
    }
    if (!out)
        fail(errno, index);

    noteStarted(index);
    if (!m_copiedFrom.empty())
        m_copiedFrom[size_t(index)] = {now.st_dev, now.st_ino}; // each worker its own entries
    qint64 reported = 0;
    const int copied = m_data[size_t(worker)]->copy(in.get(), out.get(), now.st_size, [&](qint64 done) {
        m_runBytes += done - reported;
        reported = done;
        return worker == 0 ? poll() : !m_cancelled;
    });
    if (copied == ECANCELED)
        throw TransferCancelled();
    if (copied)
        fail(copied, index);
    int error = ItemAttributesCopy::copyUserAttributes(in.get(), out.get());
    if (!error)
        error = ItemAttributesCopy::copyAccessControlLists(in.get(), out.get(), false);
    if (!error)
        error = ItemAttributesCopy::applyOwnerAndMode(out.get(), now, index != 0);
    if (!error)
        error = ItemAttributesCopy::applyTimes(out.get(), now);
    if (!error)
        error = out.close();
    if (error)
        fail(error, index);
}

void TransferWriter::writeLink(int index, int sourceFolder, const char *sourceName, int targetFolder, QByteArray &targetName)
{
    const struct stat &status = m_plan.entries[size_t(index)].status;
    QByteArray destination(qMax<qint64>(status.st_size, 64) + 1, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::readlinkat(sourceFolder, sourceName, destination.data(), size_t(destination.size()));
        if (n < 0)
            fail(errno, index);
        if (n < destination.size()) {
            destination.truncate(n);
            break;
        }
        destination.resize(destination.size() * 2);
    }
    const auto make = [&](const char *name) { return ::symlinkat(destination.constData(), targetFolder, name); };
    const int made = index == 0 ? TransferNames::createUnique(targetName, make) : (make(targetName.constData()) ? errno : 0);
    if (made)
        fail(made, index);
    noteStarted(index);
    if (const int error = ItemAttributesCopy::applyToLink(targetFolder, targetName.constData(), status))
        fail(error, index);
}

void TransferWriter::writeHardLink(int index, int sourceFolder, int targetFolder)
{
    const TransferPlan::Entry &entry = m_plan.entries[size_t(index)];
    const int first = m_firstName[size_t(index)];
    struct stat now;
    // The source may have changed since the walk: only the very file the first copy was made
    // from is linked.
    if (::fstatat(sourceFolder, entry.name.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(now.st_mode) &&
        m_copiedFrom[size_t(first)] == TransferPlan::ItemId{now.st_dev, now.st_ino}) {
        // Reached from the item's top: the first name's folder may be closed by now.
        const QByteArray firstCopy = m_plan.nativePath(m_topName, first);
        if (::linkat(m_destination, firstCopy.constData(), targetFolder, entry.name.constData(), 0) == 0) {
            noteStarted(index);
            m_runBytes += qint64(entry.status.st_size);
            return;
        }
    }
    QByteArray name = entry.name;
    writeItem(index, sourceFolder, name.constData(), targetFolder, name, 0);
}

void TransferWriter::noteStarted(int index)
{
    ++m_runFiles;
    const QString name = Paths::fromNative(m_plan.entries[size_t(index)].name);
    std::lock_guard guard(m_lock);
    m_runName = name;
}

void TransferWriter::noteSpecial(int index)
{
    std::lock_guard guard(m_lock);
    m_specials.push_back(index);
}

bool TransferWriter::poll()
{
    LocalTransfer::Progress &p = m_context.progress;
    p.completed = m_bytesBefore + m_runBytes;
    if (p.isFolder)
        p.file = m_filesBefore + m_runFiles;
    {
        std::lock_guard guard(m_lock);
        if (!m_runName.isEmpty())
            p.name = m_runName;
    }
    m_context.report(false);
    if (m_context.cancelled())
        m_cancelled = true;
    return !m_cancelled;
}

void TransferWriter::closeFolder()
{
    OpenFolder folder = std::move(m_open.back());
    m_open.pop_back();
    const struct stat &status = m_plan.entries[size_t(folder.entry)].status;
    int error = ItemAttributesCopy::copyAccessControlLists(folder.source.get(), folder.target.get(), true);
    if (!error)
        error = ItemAttributesCopy::applyOwnerAndMode(folder.target.get(), status, folder.entry != 0);
    if (!error)
        error = ItemAttributesCopy::applyTimes(folder.target.get(), status);
    if (error)
        fail(error, folder.entry);
}

void TransferWriter::fail(int error, int index) const
{
    throw TransferError::system(error, m_plan.innerPath(index));
}
