#include "Services/Transfer/AtomicFileWrite.h"
#include "Platform/FlaggedRename.h"
#include "Services/Transfer/ItemAttributesCopy.h"
#include "Services/Transfer/TransferSupport.h"
#include "Services/Transfer/UnfinishedItem.h"

#include <QCryptographicHash>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace AtomicFileWrite {

namespace {

const QByteArray keptSuffix = ".quorin-new";
// Well within any medium's longest name (255 bytes) with the suffix after it.
constexpr qsizetype longestKeptName = 200;

int writeAll(int fd, const QByteArray &content)
{
    qsizetype done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.constData() + done, size_t(content.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        done += n;
    }
    return 0;
}

// The file a write to the path lands in: the path itself, or where its links lead.
int resolveTarget(const QByteArray &path, QByteArray &target)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) {
        target = path;
        return 0;
    }
    char *resolved = ::realpath(path.constData(), nullptr);
    if (!resolved)
        return errno;
    target = QByteArray(resolved);
    std::free(resolved);
    return 0;
}

// The folder of a resolved path and its last name.
void split(const QByteArray &target, QByteArray &folder, QByteArray &name)
{
    const qsizetype slash = target.lastIndexOf('/');
    folder = slash <= 0 ? QByteArray("/") : target.left(slash);
    name = target.mid(slash + 1);
}

// Takes the room the content needs beyond the file's end before any of its own bytes change, so
// that a full disk fails the write while the old content is still whole: by fallocate where the
// file system has it, else by writing zeros there; on failure the file gets its old size back.
int reserve(int fd, off_t size, off_t needed)
{
    if (needed <= size || ::fallocate(fd, 0, size, needed - size) == 0)
        return 0;
    int error = errno;
    if (error == EOPNOTSUPP || error == ENOSYS) {
        static const QByteArray zeros(64 * 1024, '\0');
        error = 0;
        for (off_t at = size; !error && at < needed;) {
            const ssize_t n = ::pwrite(fd, zeros.constData(), size_t(qMin<off_t>(zeros.size(), needed - at)), at);
            if (n < 0 && errno != EINTR)
                error = errno;
            else if (n > 0)
                at += n;
        }
    }
    if (error && ::ftruncate(fd, size) != 0) {
        // What was reserved stays reserved; the old bytes are whole all the same.
    }
    return error;
}

// Writes the content over the file's own bytes, for a folder that lets nothing take its place.
int writeInPlace(int folder, const QByteArray &name, const QByteArray &content)
{
    const UniqueFd fd(::openat(folder, name.constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd)
        return errno;
    struct stat st;
    int error = ::fstat(fd.get(), &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EINVAL;
    if (!error)
        error = reserve(fd.get(), st.st_size, off_t(content.size()));
    if (!error)
        error = writeAll(fd.get(), content);
    if (!error && ::ftruncate(fd.get(), off_t(content.size())) != 0)
        error = errno;
    if (!error && ::fsync(fd.get()) != 0)
        error = errno;
    return error;
}

// A regular file in the folder, opened for reading without following a link.
UniqueFd openRegular(int folder, const QByteArray &name, struct stat &st)
{
    UniqueFd fd(::openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd && (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)))
        fd.reset();
    return fd;
}

// Whether the two regular files in the folder hold the same bytes.
bool sameContent(int folder, const QByteArray &one, const QByteArray &other)
{
    struct stat a, b;
    const UniqueFd first = openRegular(folder, one, a);
    const UniqueFd second = openRegular(folder, other, b);
    if (!first || !second || a.st_size != b.st_size)
        return false;
    QByteArray x(64 * 1024, Qt::Uninitialized), y(64 * 1024, Qt::Uninitialized);
    for (off_t at = 0; at < a.st_size;) {
        const ssize_t n = ::pread(first.get(), x.data(), size_t(x.size()), at);
        if (n <= 0 || ::pread(second.get(), y.data(), size_t(n), at) != n || std::memcmp(x.constData(), y.constData(), size_t(n)) != 0)
            return false;
        at += n;
    }
    return true;
}

// Removes what a save of the file `name` in the folder left beside it that says nothing: a kept
// content its marker says was never finished (unless the save that writes it runs), or one the
// file holds by now.
void tidyKept(int folder, const QByteArray &name)
{
    const QByteArray kept = keptName(name);
    // One a stopped save began and nobody could tell whole stays, and stays known for unfinished.
    const UnfinishedItem::Found found = UnfinishedItem::settle(folder, kept, false);
    if (found == UnfinishedItem::Found::writing || found == UnfinishedItem::Found::kept)
        return;
    if (sameContent(folder, kept, name))
        ::unlinkat(folder, kept.constData(), 0);
}

// Removes `name` from the folder where it is still the item `made` (the failed write's own).
void removeIfStill(int folder, const QByteArray &name, const struct stat &made)
{
    struct stat now;
    if (made.st_ino && ::fstatat(folder, name.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        now.st_dev == made.st_dev && now.st_ino == made.st_ino)
        ::unlinkat(folder, name.constData(), 0);
}

// Makes `name` anew, where nothing has it, under the begun `mark` and writes `content` to it,
// synced and closed; `made` is what was made (no inode where nothing was). 0 or the errno; on
// failure what it made is gone.
int writeMarkedAnew(int folder, const QByteArray &name, const QByteArray &content, mode_t mode,
                    UnfinishedItem::Mark &mark, struct stat &made)
{
    made = {};
    UniqueFd out(::openat(folder, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!out)
        return errno;
    int error = ::fstat(out.get(), &made) != 0 ? errno : mark.made(out.get());
    if (!error)
        error = writeAll(out.get(), content);
    mark.changed(out.get());
    if (!error && ::fsync(out.get()) != 0)
        error = errno;
    if (!error)
        error = out.close();
    if (error) {
        out.reset();
        removeIfStill(folder, name, made);
    }
    return error;
}

// For a folder that renames nothing: keeps the content whole beside the file under keptName()
// first, then writes the file in place, then lets the kept file go. A kill at any moment leaves
// the old content whole, or the new one whole in the kept file, whose marker is gone once it is.
int keepBesideAndWriteInPlace(int folder, const QByteArray &folderPath, const QByteArray &name, const QByteArray &content,
                              mode_t mode, Written &written)
{
    const QByteArray kept = keptName(name);
    // A text an earlier save kept there, whole or left unfinished, is the user's to look at first.
    struct stat earlier;
    if (::fstatat(folder, kept.constData(), &earlier, AT_SYMLINK_NOFOLLOW) == 0 &&
        UnfinishedItem::settle(folder, kept, false) != UnfinishedItem::Found::writing) {
        written.earlierKept = folderPath + '/' + kept;
        return EEXIST;
    }
    UnfinishedItem::Mark mark;
    if (const int error = mark.begin(folder, kept))
        return error == EEXIST ? EBUSY : error; // another save of the file writes its kept content
    struct stat made;
    int error = writeMarkedAnew(folder, kept, content, mode, mark, made);
    if (error) {
        if (error == EEXIST && !made.st_ino)
            written.earlierKept = folderPath + '/' + kept;
        return error;
    }
    ::fsync(folder); // the kept name on disk before the marker goes; not every medium does this
    mark.finish();
    // Without its marker, the kept file must be the one written: should it be gone, the old
    // file is not touched.
    struct stat now;
    if (::fstatat(folder, kept.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (now.st_dev != made.st_dev || now.st_ino != made.st_ino)
        return EBUSY;
    error = writeInPlace(folder, name, content);
    if (error) {
        written.keptBeside = folderPath + '/' + kept;
        return error;
    }
    ::unlinkat(folder, kept.constData(), 0);
    return 0;
}

// For a folder that renames nothing, a new file: written under its own name, marked while it is
// written, so that a kill leaves nothing a later run takes for the user's.
int writeNewUnderItsName(int folder, const QByteArray &name, const QByteArray &content, mode_t mode)
{
    UnfinishedItem::Mark mark;
    if (const int error = mark.begin(folder, name))
        return error == EEXIST ? EBUSY : error; // another save writes it, or what stands is kept
    struct stat made;
    int error = writeMarkedAnew(folder, name, content, mode, mark, made);
    if (!error && ::fsync(folder) != 0) {
        error = errno;
        removeIfStill(folder, name, made);
    }
    if (!error)
        mark.finish();
    return error;
}

} // namespace

QByteArray keptName(const QByteArray &name)
{
    if (name.size() <= longestKeptName)
        return name + keptSuffix;
    // Cut between whole characters, and told apart from other long names by a digest of the whole.
    qsizetype length = longestKeptName;
    while (length > 0 && (uchar(name[length]) & 0xC0) == 0x80)
        --length;
    const QByteArray digest = QCryptographicHash::hash(name, QCryptographicHash::Sha256).toHex().left(16);
    return name.left(length) + '~' + digest + keptSuffix;
}

QByteArray keptNewContent(const QByteArray &nativePath)
{
    QByteArray target, folderPath, name;
    if (resolveTarget(nativePath, target) != 0)
        return {};
    split(target, folderPath, name);
    const UniqueFd folder(::open(folderPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder)
        return {};
    tidyKept(folder.get(), name);
    struct stat st;
    const QByteArray kept = keptName(name);
    if (::fstatat(folder.get(), kept.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return {};
    return folderPath + '/' + kept;
}

Written replace(const QByteArray &nativePath, const QByteArray &content)
{
    Written written;
    int &error = written.error;
    QByteArray target, folderPath, name;
    if ((error = resolveTarget(nativePath, target)))
        return written;
    split(target, folderPath, name);
    const UniqueFd folder(::open(folderPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) {
        error = errno;
        return written;
    }
    // A new file a stopped save was writing under its own name is written anew where it is as
    // that save left it; anyone's since, it is the file saved over.
    if (UnfinishedItem::settle(folder.get(), name) == UnfinishedItem::Found::writing) {
        error = EBUSY;
        return written;
    }
    struct stat existing;
    const bool exists = ::fstatat(folder.get(), name.constData(), &existing, 0) == 0;
    const bool regular = exists && S_ISREG(existing.st_mode);
    // What saves and copies that no longer run left here goes first, as they left it.
    TransferNames::removeLeftovers(folder.get(), &written.keptLeftovers);
    tidyKept(folder.get(), name);

    // Made with the old file's mode from the start: a medium that refuses a change of mode keeps
    // that one all the same (the umask applies, and is never changed: other threads create files).
    const mode_t mode = regular ? existing.st_mode & 0777 : 0666;
    QByteArray temporary;
    UniqueFd fd;
    if ((error = TransferNames::createHeld(folder.get(), temporary, fd, [&](const char *candidate) {
             return ::openat(folder.get(), candidate, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
         })))
        return written;

    error = writeAll(fd.get(), content);
    if (!error && regular) {
        // The new file stands in for the old one: what the old one carried besides its bytes
        // comes along, as far as the file system keeps it, or a save would silently drop it. An
        // old file we cannot open for reading carries nothing we could see.
        struct stat st;
        if (const UniqueFd old = openRegular(folder.get(), name, st)) {
            error = ItemAttributesCopy::copyUserAttributes(old.get(), fd.get(), nullptr, &written.notKept);
            if (!error)
                error = ItemAttributesCopy::copyAccessControlLists(old.get(), fd.get(), false, &written.notKept);
        }
    }
    // Only the superuser may give a file away; anyone else stays its owner, which is no failure.
    if (!error && exists)
        error = ItemAttributesCopy::applyOwnerAndMode(fd.get(), existing, false, &written.notKept);
    if (!error && ::fsync(fd.get()) != 0)
        error = errno;
    // Closed before the rename: a network file system may report a failed write only here, and a
    // mount that renames nothing cannot remove a file that is still open.
    if (const int closed = fd.close(); closed && !error)
        error = closed;
    if (!error && ::renameat(folder.get(), temporary.constData(), folder.get(), name.constData()) == 0)
        return written;
    if (!error)
        error = errno;
    ::unlinkat(folder.get(), temporary.constData(), 0);
    if (regular && FlaggedRename::refused(error)) {
        // The old file itself keeps its mode, owner and attributes.
        written.notKept = 0;
        error = keepBesideAndWriteInPlace(folder.get(), folderPath, name, content, mode, written);
    } else if (!exists && FlaggedRename::refused(error)) {
        error = writeNewUnderItsName(folder.get(), name, content, mode);
    }
    return written;
}

} // namespace AtomicFileWrite
