#include "Services/Transfer/TransferWriter.h"

#include "Models/AppLanguage.h"
#include "Models/PathDisplay.h"
#include "Models/Paths.h"
#include "Services/Transfer/ItemAttributesCopy.h"
#include "Services/Transfer/ParallelRun.h"
#include "Services/Transfer/TransferError.h"
#include "Services/Transfer/TransferMeter.h"
#include "Services/Transfer/TreeRemoval.h"
#include "Services/Transfer/UnfinishedItem.h"

#include <QScopeGuard>
#include <algorithm>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>

namespace {
// What a medium answers for an item it cannot hold: FAT refuses links (fusefat: ENOSYS, the
// kernel: EPERM) and names with ':', '?', '*' and the like (the kernel: EINVAL, fusefat: EPERM).
bool refusedByMedium(int error)
{
    return error == EPERM || error == EINVAL || error == EILSEQ || error == ENOSYS || error == EOPNOTSUPP ||
           error == ENOTSUP;
}

constexpr int openFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int newFileFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
// A worker takes a folder's files together: files made in one folder by several workers at once
// wait for each other on the folder's lock. A big folder is still shared out in parts of this
// many files, and a big file goes alone.
constexpr int pieceFiles = 256;
constexpr qint64 pieceBytes = qint64(8) << 20;
// Small folders are handed out together until there are this many files, but no more folders
// than this are held open for the files handed out at once.
constexpr int batchFiles = 32;
constexpr size_t batchFolders = 8;
// Each folder still written into holds two descriptors: with this many open, the walk waits for
// the workers before it goes on, however many descriptors are left.
constexpr int heldFolders = 24;
} // namespace

TransferWriter::TransferWriter(const TransferPlan &plan, TransferContext &context, const DescriptorBudget::Share &share)
    : m_plan(plan), m_context(context), m_folderLimit(qMin(heldFolders, qMax(3, share.folders))),
      m_copied(plan.entries.size()), m_writing(size_t(1 + qMax(0, share.helpers))), m_leftOut(plan.entries.size(), 0)
{
    for (size_t i = 0; i < m_writing.size(); ++i) {
        m_data.push_back(std::make_unique<FileDataCopy>());
        m_writing[i] = -1;
    }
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

QByteArray TransferWriter::write(const QByteArray &source, int destination, const QByteArray &exactName)
{
    m_exactName = exactName;
    if (!m_exactName.isEmpty())
        m_made.assign(m_plan.entries.size(), TreeRemoval::MadeItem{});
    if (m_resume)
        m_found.assign(m_plan.entries.size(), 0);
    QByteArray name; // empty until the item exists under its temporary name
    const auto report = qScopeGuard([this] { reportSpecials(); });
    try {
        const int count = int(m_plan.entries.size());
        if (TransferPlan::isFolder(m_plan.entries[0].status)) {
            if (!writeFolder(0, AT_FDCWD, source.constData(), destination, name))
                return {}; // the target cannot hold the item itself
            m_destination = destination;
            m_topName = name;
        } else {
            writeItem(0, AT_FDCWD, source.constData(), destination, name, 0);
            if (!m_specials.empty() || m_topLeftOut)
                return {}; // the item itself became a special file since the walk, or the target cannot hold it
            if (!poll())
                throw TransferCancelled();
        }
        // Declared in here: whatever fails, the helpers have ended before the copy is removed.
        ParallelRun::Stream stream(int(m_data.size()) - 1, [this] { return poll(); });
        m_stream = &stream;
        for (int i = 1; i < count;) {
            const TransferPlan::Entry &entry = m_plan.entries[size_t(i)];
            if (m_leftOut[size_t(entry.parent)]) {
                m_leftOut[size_t(i++)] = 1;
                continue;
            }
            while (m_open.back()->entry != entry.parent) {
                leaveFolder();
                closeLeftFolders();
            }
            closeLeftFolders();
            m_context.checkCancelled();
            if (TransferPlan::isFolder(entry.status)) {
                makeRoom(1);
                QByteArray childName = entry.name;
                if (isKept(i) || leaveOut(i, m_open.back()->source.get()) ||
                    !writeFolder(i, m_open.back()->source.get(), entry.name.constData(), m_open.back()->target.get(), childName)) {
                    m_leftOut[size_t(i)] = 1;
                    m_copied[size_t(i)].leftOut = true;
                }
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
        handOut();
        if (!stream.drain())
            throw TransferCancelled();
        while (!m_open.empty()) {
            leaveFolder();
            closeLeftFolders();
        }
    } catch (...) {
        m_stream = nullptr;
        m_batch = {};
        m_open.clear();
        m_left.clear();
        releaseLock();
        if (!m_exactName.isEmpty())
            removeMade(destination);
        else if (!name.isEmpty())
            TreeRemoval::removeTree(destination, name.constData(), true);
        throw;
    }
    m_stream = nullptr;
    return name;
}

bool TransferWriter::writeFolder(int index, int sourceFolder, const char *sourceName, int targetFolder, QByteArray &targetName)
{
    auto folder = std::make_shared<Folder>();
    folder->entry = index;
    // Writable until its contents are in; its own mode comes last.
    if (index == 0) {
        if (const int error = makeTop(targetFolder, targetName, folder->target, [&](const char *name) {
                return TransferNames::makeFolder(targetFolder, name, 0700);
            })) {
            if (noteNotHeld(index, targetFolder, error))
                return false;
            fail(error, index);
        }
    } else if (::mkdirat(targetFolder, targetName.constData(), 0700) != 0) {
        int error = errno;
        if (error == EEXIST && m_resume)
            error = openFound(index, targetFolder, targetName.constData(), S_IFDIR, folder->target);
        if (error && (error == EEXIST ? noteFolded(index, targetFolder, targetName) : noteNotHeld(index, targetFolder, error)))
            return false;
        if (error)
            fail(error, index);
    } else {
        folder->target.reset(::openat(targetFolder, targetName.constData(), openFolderFlags));
    }
    if (!folder->target || ::fstat(folder->target.get(), &folder->made) != 0)
        fail(errno, index);
    noteMade(index, folder->target.get(), "");
    folder->source.reset(::openat(sourceFolder, sourceName, openFolderFlags));
    if (!folder->source)
        fail(errno, index);
    if (const int error = ItemAttributesCopy::copyUserAttributes(folder->source.get(), folder->target.get(),
                                                                 &folder->mayHaveLists, &folder->notKept))
        fail(error, index);
    if (!m_open.empty()) {
        folder->parent = m_open.back();
        ++folder->parent->holds;
    }
    m_open.push_back(std::move(folder));
    return true;
}

void TransferWriter::writeRun(int first, int last)
{
    const auto isFurtherName = [&](int index) { return !m_firstName.empty() && m_firstName[size_t(index)] >= 0; };
    int index = first;
    while (index < last && !isFurtherName(index))
        ++index;
    if (index == last) {
        addFiles(first, last);
        return;
    }
    // A further name waits until the file it names is in: every file handed out before, and the
    // other files of this run.
    handOut();
    if (!m_stream->drain())
        throw TransferCancelled();
    std::vector<int> furtherNames;
    for (int begin = first; begin < last;) {
        int end = begin;
        while (end < last && !isFurtherName(end))
            ++end;
        if (end > begin)
            addFiles(begin, end);
        if (end < last)
            furtherNames.push_back(end);
        begin = end + 1;
    }
    handOut();
    if (!m_stream->drain())
        throw TransferCancelled();
    const Folder &folder = *m_open.back();
    for (int further : furtherNames) {
        writeHardLink(further, folder.source.get(), folder.target.get());
        if (!poll())
            throw TransferCancelled();
    }
}

void TransferWriter::addFiles(int first, int last)
{
    const FolderRef &folder = m_open.back();
    if (m_batch.files > 0 && (m_batch.files + (last - first) > pieceFiles || m_batch.pieces.size() >= batchFolders))
        handOut();
    for (int index = first; index < last; ++index) {
        const struct stat &status = m_plan.entries[size_t(index)].status;
        const qint64 bytes = S_ISREG(status.st_mode) ? qint64(status.st_size) : 0;
        if (m_batch.files > 0 && (m_batch.files >= pieceFiles || m_batch.bytes + bytes > pieceBytes))
            handOut();
        if (m_batch.pieces.empty() || m_batch.pieces.back().folder != folder || m_batch.pieces.back().last != index) {
            m_batch.pieces.push_back({folder, index, index});
            ++folder->holds;
            ++folder->pieces;
        }
        m_batch.pieces.back().last = index + 1;
        ++m_batch.files;
        m_batch.bytes += bytes;
    }
    if (m_batch.files >= batchFiles || m_batch.bytes >= pieceBytes || m_batch.pieces.size() >= batchFolders)
        handOut();
}

void TransferWriter::handOut()
{
    if (m_batch.pieces.empty())
        return;
    auto pieces = std::make_shared<std::vector<Piece>>(std::move(m_batch.pieces));
    m_batch = {};
    if (!m_stream->add([this, pieces](int worker) { writePieces(*pieces, worker); }))
        throw TransferCancelled();
}

void TransferWriter::writePieces(const std::vector<Piece> &pieces, int worker)
{
    for (const Piece &piece : pieces) {
        const int sourceFolder = piece.folder->source.get();
        const int targetFolder = piece.folder->target.get();
        for (int index = piece.first; index < piece.last; ++index) {
            if (worker != 0 && (m_cancelled || m_stream->stopped()))
                throw TransferCancelled();
            QByteArray name = m_plan.entries[size_t(index)].name;
            writeItem(index, sourceFolder, name.constData(), targetFolder, name, worker);
            if (worker == 0 && !poll())
                throw TransferCancelled();
        }
        --piece.folder->pieces;
        --piece.folder->holds;
    }
}

void TransferWriter::writeItem(int index, int sourceFolder, const char *sourceName, int targetFolder,
                               QByteArray &targetName, int worker)
{
    const struct stat &status = m_plan.entries[size_t(index)].status;
    if (index != 0 && isKept(index)) {
        m_bytes += S_ISREG(status.st_mode) ? qint64(status.st_size) : 0;
        ++m_finished;
        return;
    }
    if (index != 0 && leaveOut(index, sourceFolder)) {
        ++m_finished;
        return;
    }
    if (const Standing found = standing(index); found == Standing::whole || found == Standing::wholeApart) {
        takeWhole(index, targetFolder, targetName);
        return;
    }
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
        if (const int error = makeTop(targetFolder, targetName, out, make)) {
            if (noteNotHeld(index, targetFolder, error))
                return;
            fail(error, index);
        }
    } else {
        out.reset(make(targetName.constData()));
        int error = out ? 0 : errno;
        if (error == EEXIST && m_resume)
            error = openFound(index, targetFolder, targetName.constData(), S_IFREG, out);
        if (error && (error == EEXIST ? noteFolded(index, targetFolder, targetName) : noteNotHeld(index, targetFolder, error))) {
            ++m_finished;
            return;
        }
        if (error)
            fail(error, index);
    }
    noteMade(index, out.get(), "");
    // Whatever ends the writing, the file is known again as the copy left it.
    const auto lastChange = qScopeGuard([&] {
        if (out)
            noteMade(index, out.get(), "");
    });

    noteStarted(index, worker);
    m_copied[size_t(index)] = MovedSource::Facts::of(now);
    if (!m_copiedFrom.empty())
        m_copiedFrom[size_t(index)] = {now.st_dev, now.st_ino}; // each worker its own entries
    qint64 reported = 0;
    const auto chunk = [&](qint64 done) {
        m_bytes += done - reported;
        reported = done;
        return worker == 0 ? poll() : !m_cancelled;
    };
    const int copied = !m_found.empty() && m_found[size_t(index)]
                           ? completeFound(index, in.get(), now, out.get(), worker, chunk)
                           : m_data[size_t(worker)]->copy(in.get(), out.get(), now.st_size, chunk);
    if (copied == ECANCELED)
        throw TransferCancelled();
    if (copied == FileDataCopy::shortened)
        throw TransferError::changedWhileCopied(MovedSource::shownPath(m_plan, index));
    if (copied)
        fail(copied, index);
    bool mayHaveLists = true;
    unsigned lost = 0;
    int error = ItemAttributesCopy::copyUserAttributes(in.get(), out.get(), &mayHaveLists, &lost);
    if (!error && mayHaveLists)
        error = ItemAttributesCopy::copyAccessControlLists(in.get(), out.get(), false, &lost);
    if (!error)
        error = ItemAttributesCopy::applyOwnerAndMode(out.get(), now, index != 0, &lost);
    if (!error)
        error = ItemAttributesCopy::applyTimes(out.get(), now, &lost);
    noteMade(index, out.get(), "");
    if (!error)
        error = out.close();
    if (error)
        fail(error, index);
    noteNotKept(lost);
    noteFinished(worker);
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
    int made = 0;
    // A stopped write's link of the same text is the one this write makes.
    const auto found = [&](const char *name) {
        QByteArray there(destination.size() + 1, Qt::Uninitialized);
        const ssize_t n = ::readlinkat(targetFolder, name, there.data(), size_t(there.size()));
        if (n != destination.size() || there.left(n) != destination)
            return EEXIST;
        m_found[size_t(index)] = 1;
        return 0;
    };
    if (index != 0) {
        made = make(targetName.constData()) == 0 ? 0 : errno;
        if (made == EEXIST && m_resume)
            made = found(targetName.constData());
    } else if (m_exactName.isEmpty()) {
        const auto announced = [&](const char *name) {
            WriteJournal::announceTemporary(targetFolder, name, {}, true);
            return make(name);
        };
        if ((made = TransferNames::createUnique(targetName, announced)) == 0)
            WriteJournal::noteTemporary(targetFolder, targetName);
    } else if (make(m_exactName.constData()) != 0 && (made = errno) == EEXIST && m_resume && (made = found(m_exactName.constData())) == 0)
        targetName = m_exactName;
    else if (!made)
        targetName = m_exactName; // only once made: nothing else of that name is the copy's
    if (made && (made == EEXIST ? index != 0 && noteFolded(index, targetFolder, targetName)
                                : noteNotHeld(index, targetFolder, made, destination))) {
        ++m_finished;
        return;
    }
    if (made)
        fail(made, index);
    noteMade(index, targetFolder, targetName.constData());
    unsigned lost = 0;
    const int error = ItemAttributesCopy::applyToLink(targetFolder, targetName.constData(), status, &lost);
    noteMade(index, targetFolder, targetName.constData());
    if (error)
        fail(error, index);
    noteNotKept(lost);
    // A link is never changed in place: what the walk saw is what was read.
    m_copied[size_t(index)] = MovedSource::Facts::of(status);
    ++m_finished;
}

void TransferWriter::writeHardLink(int index, int sourceFolder, int targetFolder)
{
    const TransferPlan::Entry &entry = m_plan.entries[size_t(index)];
    if (leaveOut(index, sourceFolder)) {
        ++m_finished;
        return;
    }
    const int first = m_firstName[size_t(index)];
    struct stat now;
    // The source may have changed since the walk: only the very file the first copy was made
    // from is linked.
    if (::fstatat(sourceFolder, entry.name.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(now.st_mode) &&
        m_copiedFrom[size_t(first)] == TransferPlan::ItemId{now.st_dev, now.st_ino}) {
        // Reached from the item's top: the first name's folder may be closed by now.
        const QByteArray firstCopy = m_plan.nativePath(m_topName, first);
        if (::linkat(m_destination, firstCopy.constData(), targetFolder, entry.name.constData(), 0) == 0) {
            // The link changed the file: both names know it again as it is now.
            noteMade(index, targetFolder, entry.name.constData());
            if (!m_made.empty())
                m_made[size_t(first)] = m_made[size_t(index)];
            m_copied[size_t(index)] = m_copied[size_t(first)];
            ++m_finished;
            m_bytes += qint64(entry.status.st_size);
            return;
        }
        // A stick keeps no further names of a file: this one becomes a file of its own there,
        // which the user is told, since a change to one of them no longer shows in the other.
        if (refusedByMedium(errno))
            note(index, AppLanguages::localized(QStringLiteral("copy.hard_link_split"))
                            .arg(VisibleText::line(MovedSource::shownPath(m_plan, index)),
                                 VisibleText::line(MovedSource::shownPath(m_plan, first))));
    }
    QByteArray name = entry.name;
    writeItem(index, sourceFolder, name.constData(), targetFolder, name, 0);
}

void TransferWriter::noteStarted(int index, int worker)
{
    m_writing[size_t(worker)] = index;
}

void TransferWriter::noteMade(int index, int folder, const char *name)
{
    // What stood before this write is never taken back by it.
    if (m_made.empty() || (!m_found.empty() && m_found[size_t(index)]))
        return;
    m_made[size_t(index)] = TreeRemoval::MadeItem::of(folder, name);
}

int TransferWriter::openFound(int index, int folder, const char *name, mode_t kind, UniqueFd &opened)
{
    struct stat st;
    if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if ((st.st_mode & S_IFMT) != kind)
        return EEXIST;
    // A folder the stopped write had given its final mode takes what is still to come, and gets
    // its mode again when it is left.
    if (kind == S_IFDIR && (st.st_mode & 0700) != 0700 && ::fchmodat(folder, name, (st.st_mode & 07777) | 0700, 0) != 0)
        return errno;
    opened.reset(::openat(folder, name, kind == S_IFDIR ? openFolderFlags : O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (!opened)
        return errno;
    m_found[size_t(index)] = 1;
    return 0;
}

int TransferWriter::completeFound(int index, int in, const struct stat &source, int out, int worker,
                                  const std::function<bool(qint64)> &chunk)
{
    const qint64 size = source.st_size;
    struct stat st;
    // Read once, by the look before the write, where neither side changed since.
    if (const auto compared = m_resumed.equal.constFind(index);
        compared != m_resumed.equal.cend() && ::fstat(out, &st) == 0 && compared->holds(st) &&
        MovedSource::Facts::of(m_plan.entries[size_t(index)].status).holds(source))
        return chunk(size) ? 0 : ECANCELED;
    int error = 0;
    const UnfinishedItem::Agreement agreement = UnfinishedItem::compare(out, in, size, &error);
    if (agreement == UnfinishedItem::Agreement::differs)
        return error ? error : EEXIST; // changed since it was found to agree: it stays as it is
    if (agreement == UnfinishedItem::Agreement::equal)
        return chunk(size) ? 0 : ECANCELED;
    if (::fstat(out, &st) != 0)
        return errno;
    return m_data[size_t(worker)]->copy(in, out, size, chunk, st.st_size);
}

void TransferWriter::takeWhole(int index, int targetFolder, QByteArray &targetName)
{
    const struct stat &status = m_plan.entries[size_t(index)].status;
    if (index == 0)
        targetName = m_exactName;
    m_found[size_t(index)] = 1;
    if (standing(index) == Standing::wholeApart) {
        // The owner and mode the copy gives its files, set before their times: the source's
        // changed since, or the medium keeps none of its own, which is said as a whole run says it.
        const UniqueFd file(::openat(targetFolder, targetName.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat st;
        if (!file || ::fstat(file.get(), &st) != 0)
            fail(errno, index);
        if (!S_ISREG(st.st_mode))
            fail(EEXIST, index); // replaced since it was found whole: it stays as it is
        unsigned lost = 0;
        if (const int error = ItemAttributesCopy::applyOwnerAndMode(file.get(), status, index != 0, &lost))
            fail(error, index);
        noteNotKept(lost);
    }
    // What the look found whole was made from the source as the walk found it.
    m_copied[size_t(index)] = MovedSource::Facts::of(status);
    if (!m_copiedFrom.empty())
        m_copiedFrom[size_t(index)] = {status.st_dev, status.st_ino};
    m_bytes += qint64(status.st_size);
    ++m_finished;
}

void TransferWriter::removeMade(int destination)
{
    m_madeStays = !TreeRemoval::removeMade(destination, m_exactName, m_plan, m_made);
}

void TransferWriter::noteFinished(int worker)
{
    m_writing[size_t(worker)] = -1;
    ++m_finished;
}

void TransferWriter::noteSpecial(int index)
{
    ++m_finished; // done with, as far as the count goes
    std::lock_guard guard(m_lock);
    m_specials.push_back(index);
}

void TransferWriter::noteNotKept(unsigned lost)
{
    for (int aspect = 0; aspect < ItemAttributesCopy::aspectCount; ++aspect)
        if (lost & (1u << aspect))
            ++m_notKept[size_t(aspect)];
}

LocalTransfer::NotKept TransferWriter::notKept() const
{
    LocalTransfer::NotKept counts{};
    for (int aspect = 0; aspect < ItemAttributesCopy::aspectCount; ++aspect)
        counts[size_t(aspect)] = m_notKept[size_t(aspect)];
    return counts;
}

template <typename Create>
int TransferWriter::makeTop(int folder, QByteArray &name, UniqueFd &made, Create create)
{
    if (m_exactName.isEmpty()) {
        if (const int error = TransferNames::createHeld(folder, name, m_held, create, true))
            return error;
        // Written through a descriptor of its own; `m_held` keeps the lock.
        made.reset(::fcntl(m_held.get(), F_DUPFD_CLOEXEC, 0));
        return made ? 0 : errno;
    }
    made.reset(create(m_exactName.constData()));
    if (!made && !(errno == EEXIST && m_resume))
        return errno;
    if (!made) {
        const mode_t kind = TransferPlan::isFolder(m_plan.entries[0].status) ? S_IFDIR : S_IFREG;
        if (const int error = openFound(0, folder, m_exactName.constData(), kind, made))
            return error;
    }
    // Set only once made: on failure nothing of that name is the copy's to remove.
    name = m_exactName;
    return 0;
}

bool TransferWriter::leaveOut(int index, int sourceFolder)
{
    const TransferPlan::Entry &entry = m_plan.entries[size_t(index)];
    const TransferNames::Leftover leftover = TransferNames::leftoverOf(entry.name);
    // Only what the journal proves the program made: anyone can give an item such a name.
    if (leftover.kind == TransferNames::Leftover::Kind::none || !TransferNames::isOwnTemporary(sourceFolder, entry.name))
        return false;
    // Built only for a leftover: every item of a copy passes here.
    const QString shown = VisibleText::line(MovedSource::shownPath(m_plan, index));
    if (leftover.kind == TransferNames::Leftover::Kind::unfinishedCopy) {
        note(index, AppLanguages::localized(QStringLiteral("copy.leftover_copy")).arg(shown));
        return true;
    }
    if (!leftover.original.isEmpty())
        note(index, AppLanguages::localized(QStringLiteral("copy.leftover_moved"))
                        .arg(shown, VisibleText::line(Paths::fromNative(leftover.original))));
    else if (TransferPlan::isFolder(entry.status))
        note(index, AppLanguages::localized(QStringLiteral("copy.leftover_moved_folder")).arg(shown));
    else
        note(index, AppLanguages::localized(QStringLiteral("copy.leftover_moved_file"))
                        .arg(shown, QString::number(qint64(entry.status.st_size))));
    return true;
}

bool TransferWriter::noteFolded(int index, int targetFolder, const QByteArray &targetName)
{
    // Nothing else writes into the copy's own folders: what has the name is an item written before.
    const QByteArray listed = TransferNames::listedName(targetFolder, targetName);
    if (listed.isEmpty() || listed == targetName)
        return false;
    note(index, AppLanguages::localized(QStringLiteral("copy.folded_name"))
                    .arg(VisibleText::line(MovedSource::shownPath(m_plan, index)),
                         VisibleText::line(Paths::fromNative(listed))));
    return true;
}

bool TransferWriter::noteNotHeld(int index, int targetFolder, int error, const QByteArray &linkDestination)
{
    const mode_t kind = m_plan.entries[size_t(index)].status.st_mode & S_IFMT;
    const bool ownName = index != 0 || !m_exactName.isEmpty(); // not a temporary name of the program's
    if (!refusedByMedium(error) || (!ownName && kind != S_IFLNK))
        return false;
    // The medium is asked with an item of the same kind under a plain name of the program's own:
    // where that is made, the name was refused; where a link cannot be made but a file can,
    // links are. Anything else (a folder that takes nothing) fails the copy as before.
    const auto makes = [&](mode_t made) {
        const QByteArray probe = TransferNames::temporary();
        int result = -1;
        if (made == S_IFDIR)
            result = ::mkdirat(targetFolder, probe.constData(), 0700);
        else if (made == S_IFLNK)
            result = ::symlinkat(linkDestination.constData(), targetFolder, probe.constData());
        else if (UniqueFd file(::openat(targetFolder, probe.constData(), newFileFlags, 0600)); file)
            result = 0;
        if (result == 0)
            ::unlinkat(targetFolder, probe.constData(), made == S_IFDIR ? AT_REMOVEDIR : 0);
        return result == 0;
    };
    const QString shown = VisibleText::line(MovedSource::shownPath(m_plan, index));
    if (ownName && makes(kind))
        note(index, AppLanguages::localized(QStringLiteral("copy.name_not_held")).arg(shown));
    else if (kind == S_IFLNK && makes(S_IFREG))
        note(index, AppLanguages::localized(QStringLiteral("copy.link_not_held")).arg(shown));
    else
        return false;
    if (index == 0)
        m_topLeftOut = true;
    return true;
}

void TransferWriter::note(int index, QString line)
{
    std::lock_guard guard(m_lock);
    m_notes.emplace_back(index, std::move(line));
}

void TransferWriter::reportSpecials()
{
    std::vector<int> specials;
    std::vector<std::pair<int, QString>> notes;
    {
        std::lock_guard guard(m_lock);
        specials.swap(m_specials);
        notes.swap(m_notes);
    }
    std::sort(specials.begin(), specials.end()); // in the order of the walk, whoever met them
    for (int index : specials)
        m_context.tellSpecial(m_plan.innerPath(index));
    std::sort(notes.begin(), notes.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &[index, line] : notes)
        m_context.tellLeftOut(line);
}

bool TransferWriter::poll()
{
    LocalTransfer::Progress &p = m_context.progress;
    p.completed = m_bytes;
    // The files finished and the one shown as being written, never more than there are: one
    // started is not done, and several are written at once.
    if (p.isFolder)
        p.file = std::min(m_finished + 1, p.files);
    // The name shown stays while its file is written; then it is one of those written now.
    int shown = -1;
    for (const std::atomic<int> &writing : m_writing) {
        const int index = writing;
        if (index >= 0 && index == m_shownName) {
            shown = index;
            break;
        }
        if (index >= 0 && (shown < 0 || index < shown))
            shown = index;
    }
    if (shown >= 0 && shown != m_shownName) {
        m_shownName = shown;
        p.name = Paths::fromNative(m_plan.entries[size_t(shown)].name);
    }
    m_context.report(false);
    if (m_context.cancelled())
        m_cancelled = true;
    return !m_cancelled;
}

void TransferWriter::leaveFolder()
{
    FolderRef left = std::move(m_open.back());
    m_open.pop_back();
    --left->holds;
    if (!m_open.empty() && !m_open.back()->target) {
        Folder &back = *m_open.back();
        back.source.reset(DescriptorBudget::openParent(left->source.get(), m_plan.entries[size_t(back.entry)].status));
        if (!back.source)
            fail(errno, back.entry);
        back.target.reset(DescriptorBudget::openParent(left->target.get(), back.made));
        if (!back.target)
            fail(errno, back.entry);
    }
    m_left.push_back(std::move(left));
}

int TransferWriter::openFolders() const
{
    int open = int(m_left.size());
    for (const FolderRef &folder : m_open)
        open += folder->target ? 1 : 0;
    return open;
}

void TransferWriter::makeRoom(int more)
{
    while (openFolders() + more > m_folderLimit) {
        // The walk's way down, but for its first folder and the one it is in: reached again
        // through ".." once the walk comes back up.
        bool closed = false;
        for (size_t i = 1; i + 1 < m_open.size() && !closed; ++i) {
            Folder &folder = *m_open[i];
            if (folder.target && folder.pieces == 0) {
                folder.source.reset();
                folder.target.reset();
                closed = true;
            }
        }
        if (closed)
            continue;
        const int before = openFolders();
        const bool idle = m_batch.pieces.empty() && m_stream->idle();
        handOut();
        if (!m_stream->step())
            throw TransferCancelled();
        closeLeftFolders();
        if (idle && openFolders() == before)
            return; // nothing more can be closed now
    }
}

void TransferWriter::closeLeftFolders()
{
    // A folder is left after its subfolders, and so closed after them.
    for (size_t i = 0; i < m_left.size();) {
        Folder &folder = *m_left[i];
        if (folder.holds > 0) {
            ++i;
            continue;
        }
        const struct stat &status = m_plan.entries[size_t(folder.entry)].status;
        unsigned &lost = folder.notKept;
        int error = folder.mayHaveLists
                        ? ItemAttributesCopy::copyAccessControlLists(folder.source.get(), folder.target.get(), true, &lost)
                        : 0;
        if (!error)
            error = ItemAttributesCopy::applyOwnerAndMode(folder.target.get(), status, folder.entry != 0, &lost);
        if (!error)
            error = ItemAttributesCopy::applyTimes(folder.target.get(), status, &lost);
        if (error)
            fail(error, folder.entry);
        noteNotKept(lost);
        if (folder.parent)
            --folder.parent->holds;
        // Closed now, whoever still holds the record (a subfolder's parent link).
        folder.source.reset();
        folder.target.reset();
        m_left.erase(m_left.begin() + std::ptrdiff_t(i));
    }
}

void TransferWriter::fail(int error, int index) const
{
    throw TransferError::system(error, m_plan.innerPath(index));
}
