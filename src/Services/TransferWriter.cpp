/*
 * Turns the flat entry list of a plan back into a tree on disk, working relative to open folder
 * descriptors. write() takes the entries in order while m_open holds the chain of folders down to
 * the current entry's parent: writeFolder() pushes onto it, closeFolder() pops it and sets the
 * final attributes. This relies on a folder coming before its contents, and on those contents
 * standing together. Errors leave the helpers as exceptions, and write() alone removes the partial
 * tree.
 */
#include "Services/TransferWriter.h"

#include "Models/Paths.h"
#include "Services/ItemAttributesCopy.h"
#include "Services/TransferError.h"
#include "Services/TransferMeter.h"
#include "Services/TreeRemoval.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace {
constexpr int openFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// O_EXCL makes a name that is already there fail with EEXIST, so no existing file is opened and
// overwritten.
constexpr int newFileFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
} // namespace

QByteArray TransferWriter::write(const QByteArray &source, int destination)
{
    QByteArray name; // empty until the item exists under its temporary name
    try {
        for (int i = 0; i < int(m_plan.entries.size()); ++i) {
            const TransferPlan::Entry &entry = m_plan.entries[size_t(i)];
            // Folders that do not hold this entry are complete. With entries 0 top, 1 folder in 0,
            // 2 file in 1 and 3 file in 0, reaching 3 closes folder 1 and leaves 0 open.
            while (!m_open.empty() && m_open.back().entry != entry.parent)
                closeFolder();
            m_context.checkCancelled();
            if (i == 0) {
                writeEntry(0, AT_FDCWD, source.constData(), destination, name);
            } else {
                QByteArray childName = entry.name;
                writeEntry(i, m_open.back().source.get(), entry.name.constData(), m_open.back().target.get(), childName);
            }
        }
        while (!m_open.empty())
            closeFolder();
    } catch (...) {
        m_open.clear();
        if (!name.isEmpty())
            TreeRemoval::removeTree(destination, name.constData(), true);
        throw;
    }
    // Still empty when the top item was a special file and was skipped, so an empty name means
    // nothing was written.
    return name;
}

void TransferWriter::writeEntry(int index, int sourceFolder, const char *sourceName, int targetFolder, QByteArray &targetName)
{
    const struct stat &status = m_plan.entries[size_t(index)].status;
    if (TransferPlan::isFolder(status))
        writeFolder(index, sourceFolder, sourceName, targetFolder, targetName);
    else if (S_ISREG(status.st_mode))
        writeFile(index, sourceFolder, sourceName, targetFolder, targetName);
    else if (S_ISLNK(status.st_mode))
        writeLink(index, sourceFolder, sourceName, targetFolder, targetName);
    else if (m_context.hooks().specialSkipped)
        m_context.hooks().specialSkipped(m_plan.innerPath(index)); // never opened
}

void TransferWriter::writeFolder(int index, int sourceFolder, const char *sourceName, int targetFolder, QByteArray &targetName)
{
    // Writable until its contents are in; its own mode comes last.
    const auto make = [&](const char *name) { return ::mkdirat(targetFolder, name, 0700); };
    // Only the top item gets a generated name. Items below it keep their planned names, and a
    // clash there is an error.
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

void TransferWriter::writeFile(int index, int sourceFolder, const char *sourceName, int targetFolder, QByteArray &targetName)
{
    // Non-blocking, so that a file that became a FIFO since the walk cannot hold the copy.
    UniqueFd in(::openat(sourceFolder, sourceName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!in)
        fail(errno, index);
    struct stat now;
    // Type, size, mode and times are taken from the open descriptor, not from the plan, so they
    // belong to the very file being read.
    if (::fstat(in.get(), &now) != 0)
        fail(errno, index);
    if (!S_ISREG(now.st_mode)) {
        if (m_context.hooks().specialSkipped)
            m_context.hooks().specialSkipped(m_plan.innerPath(index));
        return;
    }
    const auto make = [&](const char *name) { return ::openat(targetFolder, name, newFileFlags, 0600); };
    UniqueFd out;
    if (index == 0) {
        int fd = -1;
        // The maker has to answer 0 or -1 as mkdirat() does, so the descriptor itself is handed
        // out through fd.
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

    m_context.beginFile(Paths::fromNative(m_plan.entries[size_t(index)].name));
    // The callback counts within this file: with 300 bytes of earlier files and 50 done here,
    // completed becomes 350.
    const int copied = m_data.copy(in.get(), out.get(), now.st_size, [this](qint64 done) {
        m_context.progress.completed = m_doneBefore + done;
        m_context.report(false);
        return !m_context.cancelled();
    });
    if (copied == ECANCELED)
        throw TransferCancelled();
    if (copied)
        fail(copied, index);
    m_doneBefore += now.st_size;
    int error = ItemAttributesCopy::copyUserAttributes(in.get(), out.get());
    if (!error)
        error = ItemAttributesCopy::applyOwnerAndMode(out.get(), now);
    if (!error)
        error = ItemAttributesCopy::applyTimes(out.get(), now);
    // Closing is a step that can fail too: some file systems report a failed write only here.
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
        // readlinkat() cuts a long target without saying so, so a full buffer counts as cut. With
        // st_size 10 the buffer has 65 bytes, and a result of 65 is read again with 130.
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
    m_context.beginFile(Paths::fromNative(m_plan.entries[size_t(index)].name));
    if (const int error = ItemAttributesCopy::applyToLink(targetFolder, targetName.constData(), status))
        fail(error, index);
}

void TransferWriter::closeFolder()
{
    // Moved out before the pop, so both descriptors stay open for the calls below and close on
    // return or throw.
    OpenFolder folder = std::move(m_open.back());
    m_open.pop_back();
    const struct stat &status = m_plan.entries[size_t(folder.entry)].status;
    // Done this late because a mode such as 0500 could refuse the children, and each child made
    // would change the folder's modification time.
    int error = ItemAttributesCopy::applyOwnerAndMode(folder.target.get(), status);
    if (!error)
        error = ItemAttributesCopy::applyTimes(folder.target.get(), status);
    if (error)
        fail(error, folder.entry);
}

void TransferWriter::fail(int error, int index) const
{
    throw TransferError::system(error, m_plan.innerPath(index));
}
