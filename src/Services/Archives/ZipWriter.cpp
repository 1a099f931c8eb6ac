// The ZIP rewrite: a new archive written beside the old one and renamed over it when complete.
#include "Services/Archives/ZipArchiveWriter.h"

#include "Models/AppLanguage.h"
#include "Models/FileSystemError.h"
#include "Models/Paths.h"
#include "Platform/FlaggedRename.h"
#include "Platform/LocalClock.h"
#include "Platform/ProcessFacts.h"
#include "Services/Archives/ArchiveFileStamp.h"
#include "Services/Archives/ArchiveHolders.h"
#include "Services/Archives/ZipByteSource.h"
#include "Services/Archives/ZipMemberEncoding.h"
#include "Services/Archives/ZipRecords.h"
#include "Services/Transfer/FileDataCopy.h"
#include "Services/Transfer/ItemAttributesCopy.h"
#include "Services/Transfer/ParallelRun.h"
#include "Services/Transfer/TransferMeter.h"
#include "Services/Transfer/TransferSupport.h"
#include "Services/Transfer/UnfinishedItem.h"

#include <QHash>
#include <QMultiHash>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <condition_variable>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <stdio.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace ZipArchiveService {

namespace R = ZipRecords;

namespace {

constexpr qint64 maxOffset = 0xFFFFFFFF;
// How far the encoding of members may run ahead of the writing, in bytes held and in members.
constexpr qint64 batchBytes = 128 * 1024 * 1024;
constexpr int batchMembers = 512;
// The piece of a big file one thread deflates at a time.
constexpr qint64 streamBlockSize = 1 << 20;
// The piece of the kept members copied between two looks at the cancel flag.
constexpr qint64 keptPiece = 64 << 20;

std::atomic<int> &replacedArchives()
{
    static std::atomic<int> count{0};
    return count;
}

std::function<void(const QString &archive)> &beforeReplaceHook()
{
    static std::function<void(const QString &archive)> hook;
    return hook;
}

// What a write lease says of an archive: whether a process besides this one's `fd` holds it open
// now. One that reads it to write a version of its own (zip keeps it open from the first member it
// copies to the last) would rename that over this rewrite's result afterwards, and this change
// would be lost. The kernel grants the lease only to the file's one opener, and it is given back at
// once. Unknown where no lease is granted to this user or on this file system.
enum class Lease { free, held, unknown };

Lease leaseOn(int fd)
{
    // Someone opening the file in that instant breaks the lease, which signals its holder: with a
    // signal nothing here waits for, ignored unless a handler was set.
    if (::fcntl(fd, F_SETSIG, SIGURG) != 0)
        return Lease::unknown;
    if (::fcntl(fd, F_SETLEASE, F_WRLCK) != 0)
        return errno == EAGAIN ? Lease::held : Lease::unknown;
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
    return Lease::free;
}

// Refuses to put a rewrite in place while another program holds the archive (`old`, at `target`),
// after waiting a moment for it to let go; the refusal names the holders this user may see. A
// reader cannot be told apart from a program about to replace the archive: zip reads the
// archive's directory read-only, with nothing else open for writing, closes it, and only then
// makes its copy, so a program seen merely reading may be at the start of a change of its own,
// which this rewrite's result would never reach. Only this process's own readers pass: it changes
// archives only under a rewrite claim. A holder that lets go is followed until it ends: zip
// renames its copy over the archive right after it closes it, and the check of the archive's
// stamp that follows must see that.
void refuseHolders(const ZipFileSource &old, const LocalPath &target, const QString &archive)
{
    ProcessFacts::FileHolders scan;
    bool held = false;
    QList<pid_t> seen;
    const auto blocked = [&] {
        held = leaseOn(old.descriptor()) == Lease::held;
        scan = held ? ProcessFacts::holdersOf(old.status().st_dev, old.status().st_ino, old.descriptor())
                    : ProcessFacts::FileHolders{};
        for (const ArchiveHolders::Holder &h : std::as_const(scan.others))
            if (!seen.contains(h.pid))
                seen.append(h.pid);
        return held && (!scan.heldHere || !scan.others.isEmpty());
    };
    // Not woken by a close: zip closes the archive after reading its directory and opens it again
    // to copy it, and a rewrite put in place in between would be copied as the old one was.
    if (ArchiveHolders::waitUntil(target, IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF, target.path(),
                  [&] { return !blocked() && std::none_of(seen.begin(), seen.end(), ProcessFacts::runs); }))
        return;
    // A holder that let go and runs on has had its moment: what it renamed in meanwhile, the stamp
    // tells.
    if (!blocked())
        return;
    if (scan.others.isEmpty())
        throw ZipArchiveError::inUse(archive);
    throw ZipArchiveError::heldOpen(archive, ArchiveHolders::named(scan.others));
}

// The archive was found gone: replaced at that instant when its name stands again, else not found.
// Either way nothing of the rewrite is in place.
[[noreturn]] void archiveGone(const LocalPath &archive, const LocalPath &file)
{
    if (ArchiveHolders::standsAgain(archive, file))
        throw ZipArchiveError::replacedMeanwhile(archive.lastComponent());
    throw ZipArchiveError::notFound(archive.path());
}

[[noreturn]] void tooLarge()
{
    throw ZipArchiveError::compressFailed(QStringLiteral("ZIP is too large"));
}

// The member (a folder without its "/") that would end beyond what the 32-bit offsets of a ZIP
// without ZIP64 records address.
[[noreturn]] void endsBeyondLimit(const QString &path)
{
    throw ZipArchiveError::compressFailed(AppLanguages::localized(QStringLiteral("zip.ends_beyond_limit"))
                                              .arg(path.endsWith(QLatin1Char('/')) ? path.chopped(1) : path));
}

// The byte range of a member that stays, and its central record as it stands.
struct RawRecord {
    QString path;
    qint64 localStart = 0;
    qint64 localEnd = 0;
    QByteArray central;
    // Where the local header's offset is patched in `central`: its own field, or the 8 bytes of
    // the ZIP64 extra field when the own field holds the ZIP64 marker.
    int offsetAt = R::Central::localHeaderOffset;
    bool wideOffset = false;
};

// The position of the 8-byte value `index` (0 uncompressed size, 1 compressed size, 2 offset) in
// the ZIP64 extra field of the extra block at `extra`, counting only the marked fields; -1 when
// there is none.
qsizetype zip64ValueAt(QByteArrayView extra, const bool (&marked)[3], int index)
{
    for (qsizetype at = 0; at + 4 <= extra.size();) {
        const qsizetype length = R::u16(extra.data() + at + 2);
        if (R::u16(extra.data() + at) == R::zip64ExtraId) {
            qsizetype value = at + 4;
            for (int i = 0; i < index; ++i)
                value += marked[i] ? 8 : 0;
            return marked[index] && value + 8 <= at + 4 + length && value + 8 <= extra.size() ? value : -1;
        }
        at += 4 + length;
    }
    return -1;
}

qint64 localRecordEnd(const ZipByteSource &source, qint64 offset, qint64 compressedSize, qint64 size, quint16 flags)
{
    const auto damaged = [](const char *text) { return ZipArchiveError::extractFailed(QString(), QString::fromLatin1(text)); };
    const QByteArray header = source.bytesAt(offset, R::localSize);
    if (header.size() < R::localSize || R::u32(header.constData()) != R::localSignature)
        throw damaged("Invalid local header");
    const int nameLength = R::u16(header.constData() + R::Local::nameLength);
    const int extraLength = R::u16(header.constData() + R::Local::extraLength);
    qint64 end = offset + R::localSize + nameLength + extraLength + compressedSize;
    if (end > source.size())
        throw damaged("Truncated compressed data");
    if (!(flags & R::descriptorFlag))
        return end;
    // A descriptor holds 8-byte sizes when the local header has a ZIP64 extra field (and a size
    // beyond 32 bits has no other form).
    bool wide = compressedSize > qint64(R::zip64Marker) || size > qint64(R::zip64Marker);
    const QByteArray extra = source.bytesAt(offset + R::localSize + nameLength, extraLength);
    for (qsizetype at = 0; !wide && at + 4 <= extra.size(); at += 4 + R::u16(extra.constData() + at + 2))
        wide = R::u16(extra.constData() + at) == R::zip64ExtraId;
    const QByteArray mark = source.bytesAt(end, 4);
    end += (mark.size() == 4 && R::u32(mark.constData()) == R::descriptorSignature ? 4 : 0) + 4 + (wide ? 16 : 8);
    if (end > source.size())
        throw damaged("Truncated data descriptor");
    return end;
}

// The local headers of small members lie close together: they are read a stretch at a time, not
// with one call each (an archive of 10,000 small files would cost 10,000 calls). A stretch reaches
// no further than the headers it holds, so the data of big members is never read for it.
class HeaderReader final : public ZipByteSource {
public:
    HeaderReader(const ZipByteSource &source, std::vector<qint64> headers) : m_source(source), m_headers(std::move(headers))
    {
        std::sort(m_headers.begin(), m_headers.end());
    }
    qint64 size() const override { return m_source.size(); }
    qint64 readAt(qint64 offset, char *into, qint64 length) const override
    {
        if (length > headerRoom)
            return m_source.readAt(offset, into, length);
        if (!holds(offset, length))
            fill(offset);
        if (!holds(offset, length))
            return m_source.readAt(offset, into, length);
        std::memcpy(into, m_window.constData() + (offset - m_start), size_t(length));
        return length;
    }

private:
    // A header with a long name and extra field, and a data descriptor, fit in this.
    static constexpr qint64 headerRoom = 4096;
    static constexpr qint64 stretch = 256 * 1024;

    bool holds(qint64 offset, qint64 length) const { return offset >= m_start && offset + length <= m_start + m_window.size(); }
    void fill(qint64 offset) const
    {
        qint64 end = offset + headerRoom;
        for (auto it = std::lower_bound(m_headers.cbegin(), m_headers.cend(), offset);
             it != m_headers.cend() && *it + headerRoom <= offset + stretch; ++it)
            end = std::max(end, *it + headerRoom);
        m_start = offset;
        m_window = m_source.bytesAt(offset, std::min(end, m_source.size()) - offset);
    }

    const ZipByteSource &m_source;
    std::vector<qint64> m_headers;
    mutable qint64 m_start = 0;
    mutable QByteArray m_window;
};

QList<RawRecord> rawRecords(const ZipByteSource &archive)
{
    // The parse refuses a directory it cannot read whole, so no member is ever dropped.
    const QList<ZipMember> members = parseCentralDirectory(archive);
    std::vector<qint64> headers;
    headers.reserve(size_t(members.size()));
    for (const ZipMember &m : members)
        headers.push_back(qint64(m.localHeaderOffset));
    const HeaderReader source(archive, std::move(headers));
    QList<RawRecord> records;
    records.reserve(members.size());
    // One read for all central records (its size was checked against the file by the parse).
    const qint64 directoryStart = members.isEmpty() ? 0 : members.first().centralStart;
    const QByteArray directory =
        members.isEmpty() ? QByteArray() : source.bytesAt(directoryStart, members.last().centralEnd - directoryStart);
    for (const ZipMember &m : members) {
        // The reader stops at the name; a copied record must be whole.
        if (m.centralEnd > source.size())
            throw ZipArchiveError::listFailed(QStringLiteral("Invalid central directory"));
        RawRecord r{m.path, qint64(m.localHeaderOffset),
                    localRecordEnd(source, qint64(m.localHeaderOffset), m.compressedSize, m.size, m.flags),
                    directory.mid(m.centralStart - directoryStart, m.centralEnd - m.centralStart)};
        const char *record = r.central.constData();
        if (R::u32(record + R::Central::localHeaderOffset) == R::zip64Marker) {
            const bool marked[3] = {R::u32(record + R::Central::size) == R::zip64Marker,
                                    R::u32(record + R::Central::compressedSize) == R::zip64Marker, true};
            const int extraStart = R::centralSize + R::u16(record + R::Central::nameLength);
            const QByteArrayView extra = QByteArrayView(r.central).sliced(extraStart).first(
                std::min<qsizetype>(R::u16(record + R::Central::extraLength), r.central.size() - extraStart));
            if (const qsizetype at = zip64ValueAt(extra, marked, 2); at >= 0) {
                r.offsetAt = int(extraStart + at);
                r.wideOffset = true;
            }
        }
        records.append(std::move(r));
    }
    return records;
}

// Where the bytes of a new archive go, and how many went.
class ArchiveOutput {
public:
    virtual ~ArchiveOutput() = default;
    qint64 position() const { return m_position; }
    virtual void write(const char *bytes, qint64 length) = 0;
    void write(const QByteArray &bytes) { write(bytes.constData(), bytes.size()); }
    // Fills in bytes written before; the position stays.
    virtual void writeAt(qint64 offset, const QByteArray &bytes) = 0;
    // The bytes of a kept member.
    virtual void copyFrom(const ZipFileSource &source, qint64 offset, qint64 length) = 0;

protected:
    qint64 m_position = 0;
};

// Nowhere: the bytes are only counted, from where the kept members end. A rehearsal writes into
// it to learn where the new members would end, before anything is written.
class CountedOutput final : public ArchiveOutput {
public:
    explicit CountedOutput(qint64 start) { m_position = start; }
    void write(const char *, qint64 length) override { m_position += length; }
    void writeAt(qint64, const QByteArray &) override {}
    void copyFrom(const ZipFileSource &, qint64, qint64 length) override { m_position += length; }
};

// The new archive being written, in the folder of the archive it becomes. Removed again unless
// committed. A failure names the archive, as the user knows it: never the temporary name.
class OutputFile final : public ArchiveOutput {
public:
    // Made under a fresh temporary name of the copy engine's kind, which names this process: a
    // name nobody else has, so nothing is ever removed to make room for it, and what a killed
    // rewrite left in the folder is swept first, by the copy engine's rule. The file is held
    // locked while it is written, which tells every sweep that it is no leftover.
    // `file` is the archive's own file, beside which the new one is written; `shownAs` the
    // archive as the user named it (a link to that file, say).
    OutputFile(const LocalPath &file, mode_t createMode, const std::optional<LocalPath> &shownAs = std::nullopt,
               QStringList *kept = nullptr)
        : m_path(file), m_archive(shownAs.value_or(file)), m_kept(kept)
    {
        const LocalPath folder = file.parent();
        const UniqueFd dir(::open(folder.native().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!dir)
            fail(errno);
        std::vector<QByteArray> left;
        TransferNames::removeLeftovers(dir.get(), kept ? &left : nullptr);
        for (const QByteArray &name : left)
            kept->append(Paths::fromNative(name));
        QByteArray name;
        UniqueFd held;
        if (const int error = TransferNames::createHeld(
                dir.get(), name, held,
                [&](const char *candidate) {
                    return ::openat(dir.get(), candidate, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, createMode);
                },
                true))
            fail(error);
        m_fd = held.release();
        m_path = folder.child(QString::fromLatin1(name));
    }
    ~OutputFile()
    {
        // Should the name have been taken over meanwhile, what now stands there is not ours.
        const bool ours = !m_committed && holdsName();
        if (m_fd >= 0)
            ::close(m_fd);
        if (ours)
            ::unlink(m_path.native().constData());
    }
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    int descriptor() const { return m_fd; }

    using ArchiveOutput::write;
    // Small pieces (the headers and data of small members, thousands of them in a batch) gather
    // into one call of the system.
    void write(const char *bytes, qint64 length) override
    {
        if (m_buffer.size() + length > bufferSize)
            flush();
        if (length >= bufferSize)
            writeThrough(bytes, length);
        else
            m_buffer.append(bytes, length);
        m_position += length;
    }
    void writeAt(qint64 offset, const QByteArray &bytes) override
    {
        flush();
        if (::pwrite(m_fd, bytes.constData(), size_t(bytes.size()), off_t(offset)) != bytes.size())
            fail(errno ? errno : EIO);
    }

    // The bytes of a kept member, copied by the kernel where it can (no pass through memory).
    void copyFrom(const ZipFileSource &source, qint64 offset, qint64 length) override
    {
        flush();
        loff_t in = offset;
        while (length > 0) {
            const ssize_t n = ::copy_file_range(source.descriptor(), &in, m_fd, nullptr, size_t(length), 0);
            if (n > 0) {
                length -= n;
                m_position += n;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0)
                throw ZipArchiveError::extractFailed(QString(), QStringLiteral("Truncated compressed data"));
            break; // not offered between these files: copy through a buffer
        }
        const qint64 chunk = 1 << 20;
        auto buffer = std::make_unique<char[]>(size_t(chunk));
        while (length > 0) {
            const qint64 n = source.readAt(in, buffer.get(), std::min(length, chunk));
            if (n <= 0)
                throw ZipArchiveError::extractFailed(QString(), QStringLiteral("Truncated compressed data"));
            write(buffer.get(), n);
            in += n;
            length -= n;
        }
    }

    // Durable under the final name: data on disk first, then the rename; `noReplace` for a new
    // archive, so that an item made meanwhile under that name is never replaced.
    // `leftover`: what a stopped write of the same new archive left at the target, to complete.
    void commit(const LocalPath &target, const ZipFileSource *old, bool noReplace, unsigned *notKept = nullptr,
                std::optional<UnfinishedItem::Leftover> *leftover = nullptr)
    {
        flush();
        if (old) {
            // What a copy keeps of an item, the archive keeps across its rewrite: extended
            // attributes, access lists, then owner (where permitted) and mode.
            const int from = old->descriptor();
            for (const int error : {ItemAttributesCopy::copyUserAttributes(from, m_fd, nullptr, notKept),
                                    ItemAttributesCopy::copyAccessControlLists(from, m_fd, false, notKept),
                                    ItemAttributesCopy::applyOwnerAndMode(m_fd, old->status(), false, notKept)})
                if (error != 0)
                    fail(error);
        }
        if (::fsync(m_fd) != 0)
            fail(errno);
        // Whatever took the temporary name over meanwhile must never land over the archive.
        if (!holdsName())
            throw ZipArchiveError::compressFailed(QStringLiteral("The archive is being changed by another task"));
        // A program that takes no lock (zip) may have changed the archive since it was read: by
        // renaming its own new file over it, or in place. Its change would be lost under this
        // one, so what stands at the path now must be the file as it was opened, to the
        // nanosecond of its change time, and nobody else may be reading it to do the same.
        if (old) {
            if (const auto &hook = beforeReplaceHook())
                hook(target.path());
            refuseHolders(*old, target, m_archive.lastComponent());
            struct stat now;
            if (::lstat(target.native().constData(), &now) != 0) {
                if (errno == ENOENT)
                    archiveGone(m_archive, target);
                throw ZipArchiveError::changedMeanwhile(m_archive.lastComponent());
            }
            if (stampOf(now) != stampOf(old->status()))
                throw ZipArchiveError::changedMeanwhile(m_archive.lastComponent());
        }
        int error = 0;
        if (leftover && *leftover)
            error = writeUnderName(target, leftover);
        else
            error = noReplace ? FlaggedRename::withoutReplacing(AT_FDCWD, m_path.native().constData(), AT_FDCWD,
                                                                target.native().constData())
                              : ::rename(m_path.native().constData(), target.native().constData()) == 0 ? 0 : errno;
        if (noReplace && FlaggedRename::refused(error))
            error = writeUnderName(target, nullptr);
        if (error == EEXIST)
            throw ZipArchiveError::compressFailed(QStringLiteral("Already exists: ") + target.lastComponent());
        // A changed archive takes the old one's place only by a rename (bindfs --rename-deny
        // refuses every one): said in words, not as the system's bare reason.
        if (old && FlaggedRename::refused(error))
            throw ZipArchiveError::compressFailed(AppLanguages::localized(QStringLiteral("zip.rename_refused")));
        if (error != 0)
            throw FileSystemError::system(error, QStringLiteral("Cannot replace"), target.path());
        m_committed = true;
        ::flock(m_fd, LOCK_UN); // the archive now: no temporary for a sweep to keep away from
        const int folder = ::open(target.parent().native().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            ::fsync(folder);
            ::close(folder);
        }
    }

private:
    static constexpr qsizetype bufferSize = 1 << 20;

    [[noreturn]] void fail(int error) { throw FileSystemError::system(error, QStringLiteral("Cannot write"), m_archive.path()); }

    void writeThrough(const char *bytes, qint64 length)
    {
        while (length > 0) {
            const ssize_t n = ::write(m_fd, bytes, size_t(std::min<qint64>(length, 1 << 30)));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                fail(errno);
            bytes += n;
            length -= n;
        }
    }
    void flush()
    {
        writeThrough(m_buffer.constData(), m_buffer.size());
        m_buffer.clear();
    }

    // A folder that renames nothing (bindfs --rename-deny): the complete new archive is written
    // under its name, only while nothing is there, and made durable before its temporary goes.
    // With `leftover`, what a stopped write of it left there is completed where it holds the
    // first bytes of the new archive (the same items make the same archive), and kept where it
    // does not. 0 or the errno; EEXIST when something took the name or what stands was kept; a
    // failure leaves nothing at the name that was not there.
    int writeUnderName(const LocalPath &target, std::optional<UnfinishedItem::Leftover> *leftover)
    {
        UniqueFd in(::open(m_path.native().constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        struct stat written;
        if (!in || ::fstat(in.get(), &written) != 0)
            return errno;
        if (!holdsName())
            return EIO;
        const UniqueFd folder(::open(target.parent().native().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!folder)
            return errno;
        const QByteArray name = target.native().mid(target.native().lastIndexOf('/') + 1);
        const bool resume = leftover && *leftover;
        if (resume) {
            const UniqueFd standing(::openat(folder.get(), name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            if (!standing || UnfinishedItem::compare(standing.get(), in.get(), written.st_size) == UnfinishedItem::Agreement::differs) {
                (*leftover)->keep();
                leftover->reset();
                if (m_kept)
                    m_kept->append(target.lastComponent());
                return EEXIST;
            }
        }
        // Marked unfinished while it grows: what a kill leaves there is completed by a later run.
        UnfinishedItem::Mark mark;
        if (const int error = mark.begin(folder.get(), name, resume ? leftover : nullptr))
            return error;
        UniqueFd out(resume ? ::openat(folder.get(), name.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC)
                            : ::openat(folder.get(), name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        struct stat made;
        if (!out || ::fstat(out.get(), &made) != 0)
            return errno;
        int error = FileDataCopy().copy(in.get(), out.get(), written.st_size, [](qint64) { return true; },
                                        resume ? qint64(made.st_size) : 0);
        if (error == FileDataCopy::shortened)
            error = EIO;
        if (!error && ::fsync(out.get()) != 0)
            error = errno;
        if (!error)
            error = out.close();
        // Its name on disk too before its marker and its temporary go.
        if (!error)
            error = UnfinishedItem::syncFolder(folder.get());
        if (error) {
            struct stat named;
            if (!resume && ::lstat(target.native().constData(), &named) == 0 && named.st_dev == made.st_dev &&
                named.st_ino == made.st_ino)
                ::unlink(target.native().constData());
            return error;
        }
        mark.finish();
        // Closed first: a FUSE mount keeps a file unlinked while open under a hidden name it
        // renames it to, which such a folder refuses.
        in.reset();
        ::close(std::exchange(m_fd, -1));
        ::unlink(m_path.native().constData());
        return 0;
    }

    // Whether the temporary name still names the file this object writes.
    bool holdsName() const
    {
        struct stat mine;
        struct stat named;
        return m_fd >= 0 && ::fstat(m_fd, &mine) == 0 && ::lstat(m_path.native().constData(), &named) == 0 &&
               mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
    }

    LocalPath m_path;
    const LocalPath m_archive;
    int m_fd = -1;
    bool m_committed = false;
    QByteArray m_buffer; // written, not yet handed to the system
    QStringList *m_kept = nullptr; // names of what stopped runs left, kept as it is now
};

// The bytes of a new member's content: its data, or its source file's size as it was looked at.
qint64 sourceSize(const NewMember &m)
{
    if (!m.sourceFile)
        return m.data.size();
    if (m.sourceSize >= 0)
        return m.sourceSize;
    struct stat st;
    return ::lstat(m.sourceFile->native().constData(), &st) == 0 ? qint64(st.st_size) : 0;
}

class Writer {
public:
    // A rehearsal reports no progress and calls no hook: nothing is written by it.
    Writer(ArchiveOutput &out, const WriteHooks &hooks, qint64 totalBytes, bool rehearsal = false)
        : m_out(out), m_hooks(hooks), m_total(totalBytes), m_rehearsal(rehearsal)
    {
        LocalClock::refresh(); // the members' stamps are in the zone as it is now
    }

    // Kept members that lie one after the other in the old file are copied as one range.
    void keep(const ZipFileSource &source, const RawRecord &r)
    {
        before(r.path);
        const qint64 offset = startMember();
        if (m_pendingSource != &source || m_pendingEnd != r.localStart) {
            flushKept();
            m_pendingSource = &source;
            m_pendingStart = r.localStart;
        }
        m_pendingEnd = r.localEnd;
        QByteArray central = r.central;
        if (r.wideOffset)
            R::putUInt64(central.data() + r.offsetAt, quint64(offset));
        else
            R::putUInt32(central.data() + r.offsetAt, quint32(offset));
        m_directory += central;
    }

    void flushKept()
    {
        // In pieces, so that a cancel is seen within the copy of a big archive.
        for (qint64 at = m_pendingStart; m_pendingSource && at < m_pendingEnd; at += keptPiece) {
            checkCancel();
            m_out.copyFrom(*m_pendingSource, at, std::min(keptPiece, m_pendingEnd - at));
        }
        m_pendingSource = nullptr;
        m_pendingStart = m_pendingEnd = 0;
    }

    void add(const QList<NewMember> &members)
    {
        flushKept();
        // Small members are encoded on several threads and written in order as they come;
        // a big file is deflated as it is written, without being held in memory.
        qsizetype i = 0;
        while (i < members.size()) {
            if (isStreamed(members[i])) {
                addStreamed(members[i]);
                ++i;
                continue;
            }
            qsizetype end = i;
            while (end < members.size() && !isStreamed(members[end]))
                ++end;
            addEncoded(members.mid(i, end - i));
            i = end;
        }
    }

    const QList<WrittenMember> &written() const { return m_written; }

    void finish()
    {
        flushKept();
        // The directory starts where the last member ends.
        if (m_out.position() > maxOffset)
            endsBeyondLimit(m_current);
        if (m_count > 0xFFFF || m_directory.size() > maxOffset)
            tooLarge();
        const qint64 directoryOffset = m_out.position();
        QByteArray end;
        R::appendUInt32(end, R::endSignature);
        R::appendUInt16(end, 0);
        R::appendUInt16(end, 0);
        R::appendUInt16(end, quint16(m_count));
        R::appendUInt16(end, quint16(m_count));
        R::appendUInt32(end, quint32(m_directory.size()));
        R::appendUInt32(end, quint32(directoryOffset));
        R::appendUInt16(end, 0);
        m_out.write(m_directory);
        m_out.write(end);
    }

private:
    static bool isStreamed(const NewMember &m) { return m.sourceFile && sourceSize(m) > streamedMemberSize; }

    void checkCancel() const
    {
        if (m_hooks.meter && m_hooks.meter->isCancelled())
            throw TransferCancelled();
    }

    // The member's source file was gone when it was to be read: left out, and said so.
    std::optional<EncodedMember> encodeUnlessGone(const NewMember &m) const
    {
        try {
            return encode(m, m_rehearsal ? std::function<void(const LocalPath &)>() : m_hooks.sourceOpened);
        } catch (const FileSystemError &error) {
            if (!m_hooks.gone || !m.sourceFile || error.errorNumber() != ENOENT)
                throw;
            return std::nullopt;
        }
    }

    void leaveOut(const QString &path)
    {
        if (!m_rehearsal)
            m_hooks.gone->append(path);
    }

    void before(const QString &path)
    {
        checkCancel();
        if (m_hooks.beforeMember && !m_rehearsal)
            m_hooks.beforeMember(path);
        m_current = path;
    }

    qint64 startMember()
    {
        const qint64 offset = m_out.position() + (m_pendingEnd - m_pendingStart);
        if (offset > maxOffset)
            endsBeyondLimit(m_current);
        if (++m_count > 0xFFFF)
            tooLarge();
        return offset;
    }

    void progress(qint64 bytes)
    {
        m_done += bytes;
        if (m_hooks.meter && !m_rehearsal)
            m_hooks.meter->write(TransferMeter::Notify::throttled, [&](TransferMeter::Values &v) {
                v.name = m_current;
                v.completed = m_done;
                v.total = m_total;
            });
    }

    void writeEncoded(const EncodedMember &e)
    {
        const qint64 offset = startMember();
        m_out.write(localHeader(e));
        m_out.write(e.payload);
        checkEnd();
        m_directory += centralRecord(e, quint32(offset));
        m_written.append({m_current, e.size, e.crc});
        progress(e.size);
    }

    // The member just written must end where the next record (or the directory) can still be
    // addressed; a big file is stopped as soon as it is past.
    void checkEnd() const
    {
        if (m_out.position() > maxOffset)
            endsBeyondLimit(m_current);
    }

    // Each member is encoded on whichever thread takes it, and the thread that completes the
    // next member to write writes it and every completed one after it, so the file grows in
    // member order with no pause between batches. A thread that runs too far ahead waits: at
    // most a window of encoded members is held in memory. The member next in line always goes
    // on, and every member before a waiting one has been taken by a running thread, so the
    // wait always ends.
    void addEncoded(const QList<NewMember> &members)
    {
        const int count = int(members.size());
        std::vector<std::optional<EncodedMember>> encoded{size_t(count)};
        std::vector<char> gone(size_t(count), false);
        std::mutex lock; // guards encoded, gone, next, held, failed, and the writing itself
        std::condition_variable advanced;
        int next = 0;
        qint64 held = 0;
        bool failed = false;
        const auto mayGoOn = [&](int index) {
            return failed || index == next || (index - next < batchMembers && held < batchBytes);
        };
        ParallelRun::run(
            count, m_hooks.helpers,
            [&](int index, int) {
                try {
                    {
                        std::unique_lock guard(lock);
                        while (!advanced.wait_for(guard, std::chrono::milliseconds(50), [&] { return mayGoOn(index); }))
                            checkCancel();
                        if (failed)
                            return;
                    }
                    std::optional<EncodedMember> e = encodeUnlessGone(members[index]);
                    const std::lock_guard guard(lock);
                    if (e) {
                        held += e->payloadSize;
                        encoded[size_t(index)] = std::move(e);
                    } else {
                        gone[size_t(index)] = true;
                    }
                    for (; next < count && (encoded[size_t(next)] || gone[size_t(next)]); ++next) {
                        if (gone[size_t(next)]) {
                            leaveOut(members[next].path);
                            continue;
                        }
                        before(members[next].path);
                        writeEncoded(*encoded[size_t(next)]);
                        held -= encoded[size_t(next)]->payloadSize;
                        encoded[size_t(next)].reset();
                    }
                    advanced.notify_all();
                } catch (...) {
                    const std::lock_guard guard(lock);
                    failed = true;
                    advanced.notify_all();
                    throw;
                }
            },
            [&] { return !(m_hooks.meter && m_hooks.meter->isCancelled()); });
        if (next < count) // the run stopped early without an error: a cancel
            throw TransferCancelled();
    }

    // A big file is cut into blocks deflated on several threads at once, a group at a time, and
    // written in order: each block is primed with the 32 KiB before it as its dictionary and ends
    // on a byte boundary (a sync flush), the last one ends the stream, so the blocks together are
    // one valid deflate stream; the CRC of the whole is combined from the blocks'. Only a group
    // of blocks is held in memory.
    void addStreamed(const NewMember &m)
    {
        const UniqueFd fd(::open(m.sourceFile->native().constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        const int openError = fd ? 0 : errno;
        if (openError == ENOENT && m_hooks.gone) {
            checkCancel();
            leaveOut(m.path);
            return;
        }
        before(m.path);
        if (openError)
            throw FileSystemError::system(openError, QStringLiteral("Cannot read"), m.sourceFile->path());
        EncodedMember e = describe(m);
        e.method = R::methodDeflate;
        const qint64 offset = startMember();
        m_out.write(localHeader(e)); // CRC and sizes are filled in below
        struct stat atOpen {};
        if (::fstat(fd.get(), &atOpen) != 0)
            throw FileSystemError::system(errno, QStringLiteral("Cannot read"), m.sourceFile->path());
        if (m_hooks.sourceOpened && !m_rehearsal)
            m_hooks.sourceOpened(*m.sourceFile);
        struct Block {
            QByteArray input;
            QByteArray output;
            uLong crc = 0;
        };
        std::vector<Block> blocks(size_t(m_hooks.helpers + 1));
        const auto readBlock = [&] {
            QByteArray data(streamBlockSize, Qt::Uninitialized);
            qint64 filled = 0;
            while (filled < streamBlockSize) {
                const ssize_t n = ::read(fd.get(), data.data() + filled, size_t(streamBlockSize - filled));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0)
                    throw FileSystemError::system(errno, QStringLiteral("Cannot read"), m.sourceFile->path());
                if (n == 0)
                    break;
                filled += n;
            }
            data.truncate(filled);
            return data;
        };
        QByteArray dictionary;
        QByteArray ahead = readBlock();
        uLong crc = crc32_z(0, nullptr, 0);
        qint64 size = 0, written = 0;
        for (bool finished = false; !finished;) {
            checkCancel();
            int filled = 0;
            for (; filled < int(blocks.size()) && !ahead.isEmpty(); ++filled) {
                blocks[size_t(filled)].input = std::move(ahead);
                ahead = readBlock();
            }
            finished = ahead.isEmpty();
            if (filled == 0) { // the file ended on a group's boundary (or shrank to nothing)
                const QByteArray end = deflateBlock({}, dictionary, true);
                m_out.write(end);
                written += end.size();
                break;
            }
            bool cancelled = false;
            ParallelRun::run(
                filled, m_hooks.helpers,
                [&](int i, int) {
                    Block &b = blocks[size_t(i)];
                    const QByteArray &previous = i == 0 ? dictionary : blocks[size_t(i - 1)].input;
                    b.output = deflateBlock(b.input, QByteArrayView(previous).last(std::min<qsizetype>(previous.size(), 32768)),
                                            finished && i == filled - 1);
                    b.crc = crc32_z(0, reinterpret_cast<const Bytef *>(b.input.constData()), size_t(b.input.size()));
                },
                [&] { return !(cancelled = m_hooks.meter && m_hooks.meter->isCancelled()); });
            if (cancelled)
                throw TransferCancelled();
            for (int i = 0; i < filled; ++i) {
                const Block &b = blocks[size_t(i)];
                crc = crc32_combine(crc, b.crc, z_off_t(b.input.size()));
                size += b.input.size();
                if (size > maxOffset)
                    throw ZipArchiveError::compressFailed(QStringLiteral("Name or file is too large"));
                m_out.write(b.output);
                written += b.output.size();
                checkEnd();
                progress(b.input.size());
            }
            dictionary = blocks[size_t(filled - 1)].input.right(32768);
        }
        if (written > maxOffset)
            tooLarge();
        checkEnd();
        // Cut short while it was read (opened again with O_TRUNC to be written anew): what was read
        // is a piece of neither version.
        if (size < qint64(atOpen.st_size))
            throw ZipArchiveError::cutShort(m.path);
        e.crc = quint32(crc);
        e.size = size;
        e.payloadSize = written;
        QByteArray fields;
        R::appendUInt32(fields, e.crc);
        R::appendUInt32(fields, quint32(written));
        R::appendUInt32(fields, quint32(size));
        m_out.writeAt(offset + localCrcOffset, fields);
        m_directory += centralRecord(e, quint32(offset));
        m_written.append({m.path, e.size, e.crc});
    }

    // One block of a big file's deflate stream: primed with the bytes before it, ended on a byte
    // boundary, or ending the stream when it is the last.
    static QByteArray deflateBlock(QByteArrayView input, QByteArrayView dictionary, bool last)
    {
        z_stream stream{};
        if (const int code = deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY); code != Z_OK)
            throw ZipArchiveError::compressFailed(QStringLiteral("deflateInit failed (%1)").arg(code));
        const std::unique_ptr<z_stream, int (*)(z_stream *)> owner(&stream, deflateEnd);
        if (!dictionary.isEmpty())
            deflateSetDictionary(&stream, reinterpret_cast<const Bytef *>(dictionary.data()), uInt(dictionary.size()));
        QByteArray out(qsizetype(deflateBound(&stream, uLong(input.size())) + 64), Qt::Uninitialized);
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.data()));
        stream.avail_in = uInt(input.size());
        const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
        for (;;) {
            stream.next_out = reinterpret_cast<Bytef *>(out.data() + stream.total_out);
            stream.avail_out = uInt(out.size() - qsizetype(stream.total_out));
            const int code = deflate(&stream, flush);
            if (code == Z_STREAM_ERROR)
                throw ZipArchiveError::compressFailed(QStringLiteral("deflate failed (%1)").arg(code));
            if (stream.avail_out > 0 && (last ? code == Z_STREAM_END : stream.avail_in == 0))
                break;
            out.resize(out.size() * 2);
        }
        out.truncate(qsizetype(stream.total_out));
        return out;
    }

    ArchiveOutput &m_out;
    const WriteHooks &m_hooks;
    const qint64 m_total;
    const bool m_rehearsal;
    qint64 m_done = 0;
    QByteArray m_directory;
    int m_count = 0;
    QString m_current;
    QList<WrittenMember> m_written;
    // The kept range not yet copied.
    const ZipFileSource *m_pendingSource = nullptr;
    qint64 m_pendingStart = 0;
    qint64 m_pendingEnd = 0;
};

// The bytes of the new members, once what a ZIP without ZIP64 records cannot hold has been
// refused, before anything is written or compressed: more than 65,535 members, or a file larger
// than 4 GiB (named, so the user knows which).
qint64 checkedTotalBytes(qsizetype keptCount, const QList<NewMember> &members)
{
    const qint64 count = qint64(keptCount) + members.size();
    if (count > 0xFFFF)
        throw ZipArchiveError::compressFailed(AppLanguages::localized(QStringLiteral("zip.too_many_members")).arg(count));
    qint64 total = 0;
    for (const NewMember &m : members) {
        const qint64 size = sourceSize(m);
        if (size > maxOffset)
            throw ZipArchiveError::compressFailed(AppLanguages::localized(QStringLiteral("zip.file_too_large"))
                                                      .arg(m.path.endsWith(QLatin1Char('/')) ? m.path.chopped(1) : m.path));
        total += size;
    }
    return total;
}

// Refuses, before anything is written, a change whose kept members alone would end beyond what
// the offsets of a ZIP without ZIP64 records address (and so would leave no place for the
// directory), naming the member where that happens. `front` is what stands before the members.
// Returns where the kept members end.
qint64 checkKeptFits(qint64 front, const QList<RawRecord> &kept)
{
    qint64 end = front;
    for (const RawRecord &r : kept) {
        end += r.localEnd - r.localStart;
        if (end > maxOffset)
            endsBeyondLimit(r.path);
    }
    return end;
}

// The most bytes a new member's records can take in the archive: deflate makes data that does
// not compress a little larger (a few hundred bytes a megabyte, at most), never more.
qint64 mostBytesOf(const NewMember &m)
{
    const qint64 size = sourceSize(m);
    return R::localSize + Paths::toNative(m.path).size() + 64 + size + size / 128 + 1024;
}

// Refuses, before anything is written, new members that would end beyond what the offsets of a
// ZIP without ZIP64 records address, naming the member where that happens, as for kept ones: not
// after writing gigabytes. Where their data could cross the limit, how much deflating leaves of it
// decides, and only deflating tells: they are deflated without being written (a rehearsal whose
// bytes are only counted), so a file that fits once deflated is still added. The rehearsal goes
// on only until the members left would fit even as they are.
void checkAddedFits(qint64 keptEnd, const QList<NewMember> &adding, const WriteHooks &hooks, qint64 totalBytes)
{
    std::vector<qint64> most;
    most.reserve(size_t(adding.size()));
    qint64 left = 0;
    for (const NewMember &m : adding)
        left += most.emplace_back(mostBytesOf(m));
    if (keptEnd + left <= maxOffset)
        return;
    // Meanwhile the panel shows that nothing of the new bytes is written yet (not a full bar).
    if (hooks.meter)
        hooks.meter->write(TransferMeter::Notify::forced, [&](TransferMeter::Values &v) {
            v.completed = 0;
            v.total = totalBytes;
        });
    CountedOutput counted(keptEnd);
    Writer rehearsal(counted, hooks, totalBytes, true);
    for (qsizetype next = 0; next < adding.size();) {
        if (counted.position() + left <= maxOffset)
            return;
        // Pieces of many members, for the encoding to keep its threads busy.
        qsizetype end = next;
        for (qint64 piece = 0; end < adding.size() && piece < batchBytes && end - next < batchMembers; ++end) {
            piece += most[size_t(end)];
            left -= most[size_t(end)];
        }
        rehearsal.add(adding.mid(next, end - next));
        next = end;
    }
    rehearsal.finish();
}

// The archive's own file when the path is a link to it: the link stays, the file is replaced.
LocalPath resolved(const LocalPath &archive)
{
    char *real = ::realpath(archive.native().constData(), nullptr);
    if (!real && errno == ENOENT)
        archiveGone(archive, archive);
    if (!real)
        throw ZipArchiveError::notFound(archive.path());
    const LocalPath result = LocalPath::fromNative(QByteArray(real));
    ::free(real);
    return result;
}

} // namespace

int deflateHelpers()
{
    return std::max(3, QThread::idealThreadCount() - 1);
}

bool isRemovedBy(const QString &memberPath, const QString &removal)
{
    // Exact text: a member's path is its identity, so another Unicode form of a name is another
    // member and stays, and so does a name whose backslash is a byte of a double-byte letter.
    if (removal.endsWith(QLatin1Char('/')))
        return memberPath == QStringView(removal).chopped(1) || memberPath.startsWith(removal);
    return memberPath == removal || (memberPath.startsWith(removal) && memberPath.size() > removal.size() &&
                                     memberPath.at(removal.size()) == QLatin1Char('/'));
}

namespace {

[[noreturn]] void changedByAnotherTask()
{
    throw ZipArchiveError::compressFailed(QStringLiteral("The archive is being changed by another task"));
}

// One rewrite of an archive at a time, in this process or another: two would each land over the
// other's result, and one change would be lost. The claim locks the open archive until the
// rewrite ends (after the new file is in place: a later rewrite then opens the new one). A lock
// that no rewrite of this process holds belongs to another program.
class RewriteClaim {
public:
    RewriteClaim(const ZipFileSource &old, const LocalPath &archive)
        : m_fd(old.descriptor()), m_id(old.status().st_dev, old.status().st_ino)
    {
        const std::lock_guard guard(lock());
        if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            // A file system without such locks leaves the rewrite unguarded, as it always was.
            if (errno != EWOULDBLOCK)
                return;
            if (claims().contains(m_id))
                changedByAnotherTask();
            // The lock's owner holds the archive open: named with whatever else does, for the user
            // to close.
            const ProcessFacts::FileHolders scan = ProcessFacts::holdersOf(m_id.first, m_id.second, m_fd);
            if (scan.others.isEmpty())
                throw ZipArchiveError::inUse(archive.lastComponent());
            throw ZipArchiveError::heldOpen(archive.lastComponent(), ArchiveHolders::named(scan.others));
        }
        m_locked = true;
        ++claims()[m_id];
    }
    ~RewriteClaim()
    {
        if (!m_locked)
            return;
        const std::lock_guard guard(lock());
        ::flock(m_fd, LOCK_UN);
        if (--claims()[m_id] == 0)
            claims().remove(m_id);
    }
    RewriteClaim(const RewriteClaim &) = delete;
    RewriteClaim &operator=(const RewriteClaim &) = delete;

private:
    using Id = std::pair<dev_t, ino_t>;
    static std::mutex &lock()
    {
        static std::mutex mutex;
        return mutex;
    }
    // The archives this process rewrites now, by device and inode. Guarded by lock(), which is
    // also held while a claim takes or gives back its file lock, so that what the file lock says
    // and what this list says agree.
    static QHash<Id, int> &claims()
    {
        static QHash<Id, int> held;
        return held;
    }

    int m_fd;
    Id m_id;
    bool m_locked = false;
};

// The rewrite itself: the members for which `removed` answers true go, the others are copied
// through, then `adding` is appended.
QList<WrittenMember> rewriteKeeping(const LocalPath &archive, const std::function<bool(const QString &path)> &removed,
                                   const QList<NewMember> &adding, const WriteHooks &hooks)
{
    refuseNamesNotKept(adding);
    const LocalPath target = resolved(archive);
    const auto goneNow = [&] {
        struct stat st;
        return ::lstat(target.native().constData(), &st) != 0 && errno == ENOENT;
    };
    if (::access(target.native().constData(), W_OK) != 0) {
        if (goneNow())
            archiveGone(archive, target);
        throw ZipArchiveError::compressFailed(QStringLiteral("Not writable: ") + archive.lastComponent());
    }
    std::optional<ZipFileSource> opened;
    std::optional<RewriteClaim> claim;
    // The name may go to another file between the open and the claim: a rewrite that finished just
    // then, or another program's version renamed in. Nothing is read yet, so the file that stands
    // there then is taken instead, a few times at most.
    for (int attempt = 1;; ++attempt) {
        claim.reset();
        opened.reset();
        try {
            opened.emplace(target.path());
        } catch (const FileSystemError &) {
            if (goneNow())
                archiveGone(archive, target);
            throw;
        }
        claim.emplace(*opened, archive);
        struct stat named;
        const bool standsNamed = ::stat(target.native().constData(), &named) == 0;
        if (!standsNamed && errno == ENOENT)
            archiveGone(archive, target);
        if (!standsNamed)
            changedByAnotherTask();
        if (named.st_dev == opened->status().st_dev && named.st_ino == opened->status().st_ino)
            break;
        if (attempt == 3)
            throw ZipArchiveError::replacedMeanwhile(archive.lastComponent());
    }
    const ZipFileSource &old = *opened;
    QList<RawRecord> kept = rawRecords(old);
    // What stands before the first member (a self-extractor's program) stays in front of the
    // members; their offsets then count from the start of the file.
    qint64 front = kept.isEmpty() ? 0 : old.size();
    for (const RawRecord &r : std::as_const(kept))
        front = std::min(front, r.localStart);
    kept.removeIf([&](const RawRecord &r) { return removed(r.path); });
    const qint64 total = checkedTotalBytes(kept.size(), adding);
    checkAddedFits(checkKeptFits(front, kept), adding, hooks, total);

    OutputFile out(target, 0600, archive, hooks.kept);
    if (front > 0)
        out.copyFrom(old, 0, front);
    Writer writer(out, hooks, total);
    for (const RawRecord &r : kept)
        writer.keep(old, r);
    writer.add(adding);
    writer.finish();
    out.commit(target, &old, false, hooks.notKept);
    ++replacedArchives();
    forgetIndex(target.path());
    forgetIndex(archive.path());
    return writer.written();
}

// Whether a member goes because an overwriting item names it: `replaced` holds whole paths (the
// members of a merged folder), `cleared` paths without their trailing "/" whose member and
// everything below it go (a file's own path).
bool isOverwritten(const QString &path, const QSet<QString> &replaced, const QSet<QString> &cleared)
{
    if (replaced.contains(path))
        return true;
    if (cleared.isEmpty())
        return false;
    const QStringView bare = path.endsWith(QLatin1Char('/')) ? QStringView(path).chopped(1) : QStringView(path);
    for (qsizetype slash = bare.indexOf(QLatin1Char('/')); slash >= 0; slash = bare.indexOf(QLatin1Char('/'), slash + 1))
        if (cleared.contains(bare.first(slash).toString()))
            return true;
    return cleared.contains(bare.toString());
}

} // namespace

QList<AddedResult> addItems(const LocalPath &archive, const QString &innerPath, const QList<AddedItem> &items,
                            const WriteHooks &hooks)
{
    QList<AddedResult> results(items.size());
    QList<NewMember> adding;
    std::vector<qsizetype> firstOf(size_t(items.size()) + 1, 0); // each item's members: [firstOf[i], firstOf[i + 1])
    QSet<QString> replaced;
    QSet<QString> cleared;
    const QString folder = ArchiveService::normalizeInnerPath(innerPath);
    for (qsizetype i = 0; i < items.size(); ++i) {
        firstOf[size_t(i)] = adding.size();
        if (hooks.meter && hooks.meter->isCancelled())
            throw TransferCancelled();
        const AddedItem &item = items[i];
        const QString entryPath = folder + item.source.lastComponent();
        collectNewMembers(item.source, entryPath, adding);
        if (adding.size() == firstOf[size_t(i)]) {
            // Nothing to store: gone since it was chosen, or a pipe or device, which zip leaves out too.
            struct stat st;
            if (::lstat(item.source.native().constData(), &st) == 0)
                continue;
            if (errno != ENOENT)
                throw FileSystemError::system(errno, QStringLiteral("Cannot read"), item.source.path());
            results[i].gone = true;
            continue;
        }
        if (!item.overwrite)
            continue;
        if (!adding[firstOf[size_t(i)]].isDirectory()) {
            cleared.insert(entryPath);
            continue;
        }
        // A folder over a folder merges, as a local overwrite does: each member of a path the new
        // tree also holds is replaced (a file by a folder of its name too), everything else stays.
        for (qsizetype m = firstOf[size_t(i)]; m < adding.size(); ++m) {
            replaced.insert(adding[m].path);
            if (adding[m].isDirectory())
                replaced.insert(adding[m].path.chopped(1));
        }
    }
    firstOf[size_t(items.size())] = adding.size();
    QStringList gone;
    WriteHooks batchHooks = hooks;
    batchHooks.gone = &gone;
    const QList<WrittenMember> written = rewriteKeeping(
        archive, [&](const QString &path) { return isOverwritten(path, replaced, cleared); }, adding, batchHooks);
    // The writer wrote the members in their order, leaving out those whose file was gone.
    qsizetype next = 0;
    for (qsizetype i = 0; i < items.size(); ++i)
        for (qsizetype m = firstOf[size_t(i)]; m < firstOf[size_t(i) + 1]; ++m) {
            if (next < written.size() && written[next].path == adding[m].path) {
                results[i].written.append(written[next++]);
                continue;
            }
            if (m == firstOf[size_t(i)])
                results[i].gone = true; // the item itself
        }
    return results;
}

namespace {

// Whether a member goes with any of the removals, as isRemovedBy says, by a look per folder of its
// path rather than a pass over all removals: a thousand members moved out of a ZIP of ten
// thousand would cost ten million comparisons.
class Removals {
public:
    explicit Removals(const QStringList &removing) : m_paths(removing.cbegin(), removing.cend()) {}
    bool take(const QString &path) const
    {
        if (m_paths.isEmpty())
            return false;
        // The removal itself, or a folder's removal ending in "/" of this very path.
        if (m_paths.contains(path) || m_paths.contains(path + QLatin1Char('/')))
            return true;
        // A removal of a folder that holds it, with or without its "/".
        for (qsizetype slash = path.indexOf(QLatin1Char('/')); slash >= 0; slash = path.indexOf(QLatin1Char('/'), slash + 1)) {
            const QString folder = path.left(slash + 1);
            if (m_paths.contains(folder) || m_paths.contains(folder.chopped(1)))
                return true;
        }
        return false;
    }

private:
    QSet<QString> m_paths;
};

} // namespace

QList<WrittenMember> rewrite(const LocalPath &archive, const QStringList &removing, const QList<NewMember> &adding,
                             const WriteHooks &hooks)
{
    const Removals removals(removing);
    return rewriteKeeping(archive, [&](const QString &path) { return removals.take(path); }, adding, hooks);
}

QList<WrittenMember> addItem(const LocalPath &archive, const QString &innerPath, const LocalPath &source, bool overwrite,
                             const WriteHooks &hooks)
{
    struct stat st;
    if (::lstat(source.native().constData(), &st) != 0)
        throw ZipArchiveError::notFound(source.path());
    const QList<AddedResult> results = addItems(archive, innerPath, {{source, overwrite}}, hooks);
    if (results.first().gone)
        throw ZipArchiveError::notFound(source.path());
    return results.first().written;
}

int rewritesForTesting()
{
    return replacedArchives();
}

void requireWritten(const LocalPath &archive, const QList<WrittenMember> &written)
{
    if (written.isEmpty())
        return;
    // A program that opened the archive after the rewrite put it in place (zip opens it again to
    // copy it, after it read its directory, and renames its copy over it) may be making a version
    // of its own from it: it is waited for, a moment at most, and the version that stands then
    // decides.
    QList<ArchiveHolders::Holder> seen;
    const auto running = [&] {
        QList<ArchiveHolders::Holder> still;
        for (const ArchiveHolders::Holder &h : std::as_const(seen))
            if (ProcessFacts::runs(h.pid))
                still.append(h);
        return still;
    };
    // The process table is read only where the lease says another program holds the archive, or
    // cannot say: reading it costs tens of microseconds for every process of the machine.
    const auto holders = [&]() -> QList<ArchiveHolders::Holder> {
        const UniqueFd fd(::open(archive.native().constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat st;
        if (!fd || ::fstat(fd.get(), &st) != 0)
            return {};
        const Lease lease = leaseOn(fd.get());
        if (lease == Lease::free)
            return {};
        return ProcessFacts::holdersOf(st.st_dev, st.st_ino, fd.get()).others;
    };
    const bool settled = ArchiveHolders::waitUntil(archive, IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF, archive.path(), [&] {
        for (const ArchiveHolders::Holder &h : holders())
            if (std::none_of(seen.begin(), seen.end(), [&](const ArchiveHolders::Holder &s) { return s.pid == h.pid; }))
                seen.append(h);
        return running().isEmpty();
    });
    // One that still runs may yet put a version of its own in place, made without these members:
    // the move keeps its sources.
    if (!settled)
        if (const QList<ArchiveHolders::Holder> still = running(); !still.isEmpty())
            throw ZipArchiveError::heldOpen(archive.path(), ArchiveHolders::named(still));
    QList<ZipMember> members;
    try {
        members = loadMembers(archive.path());
    } catch (const UserError &) {
        struct stat st;
        if (::stat(archive.native().constData(), &st) == 0 || errno != ENOENT)
            throw;
        // Gone for an instant while another program puts its own version in place: that version
        // decides (it may have been made from this rewrite's result).
        if (!ArchiveHolders::standsAgain(archive, archive))
            throw ZipArchiveError::notFound(archive.path());
        members = loadMembers(archive.path());
    }
    QMultiHash<QString, std::pair<qint64, quint32>> standing;
    for (const ZipMember &m : std::as_const(members))
        standing.insert(m.path, {m.size, m.crc32});
    for (const WrittenMember &w : written)
        if (!standing.contains(w.path, {w.size, w.crc32}))
            throw ZipArchiveError::changedMeanwhile(archive.lastComponent());
}

void setBeforeReplaceForTesting(std::function<void(const QString &archive)> hook)
{
    beforeReplaceHook() = std::move(hook);
}

void setWhileWaitingForTesting(std::function<void(const QString &archive)> hook)
{
    ArchiveHolders::setWhileWaitingForTesting(std::move(hook));
}

void compress(const QList<LocalPath> &items, const LocalPath &destination, const WriteHooks &hooks)
{
    if (items.isEmpty())
        throw ZipArchiveError::compressFailed(QStringLiteral("No item"));
    struct stat st;
    // What stopped runs left there goes first, as they left it: an unfinished archive under its
    // name is no user's; one changed since stands, and is said.
    if (const UniqueFd folder(::open(destination.parent().native().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); folder) {
        std::vector<QByteArray> left;
        TransferNames::removeLeftovers(folder.get(), hooks.kept ? &left : nullptr);
        for (const QByteArray &name : left)
            hooks.kept->append(Paths::fromNative(name));
    }
    // What a stopped Z of the same archive left there is completed from the archive made now.
    std::optional<UnfinishedItem::Leftover> leftover;
    const UniqueFd parent(::open(destination.parent().native().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const bool unproven = parent && UnfinishedItem::settle(parent.get(), destination.native().mid(destination.native().lastIndexOf('/') + 1),
                                                           &leftover) == UnfinishedItem::Found::unproven;
    // One beside which a marker no record proves stands is named: a stopped Z may have left it.
    if (!leftover && ::lstat(destination.native().constData(), &st) == 0)
        throw ZipArchiveError::compressFailed(QStringLiteral("Already exists: ") + destination.lastComponent() +
                                              (unproven ? '\n' + UnfinishedItem::unprovenLine(destination.lastComponent()) : QString()));
    try {
        QList<NewMember> adding;
        for (const LocalPath &item : items) {
            if (::lstat(item.native().constData(), &st) != 0)
                throw FileSystemError::system(errno, QStringLiteral("Cannot read"), item.path());
            collectNewMembers(item, item.lastComponent() + (S_ISDIR(st.st_mode) ? QStringLiteral("/") : QString()), adding);
        }
        refuseNamesNotKept(adding);
        // A new archive is the empty archive rewritten: the same writer, nothing kept.
        const qint64 total = checkedTotalBytes(0, adding);
        checkAddedFits(0, adding, hooks, total);
        OutputFile out(destination, 0666, std::nullopt, hooks.kept);
        Writer writer(out, hooks, total);
        writer.add(adding);
        writer.finish();
        out.commit(destination, nullptr, true, nullptr, &leftover);
    } catch (const ZipArchiveError &) {
        throw;
    } catch (const UserError &error) {
        throw ZipArchiveError::compressFailed(error.message());
    }
}

} // namespace ZipArchiveService
