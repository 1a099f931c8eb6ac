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
// Well within any medium's longest name (255 bytes) with the suffix and its number after it.
constexpr qsizetype longestKeptName = 200;
// How many names a save tries for a file's kept text, where the user has files of the first.
constexpr int keptNames = 9;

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

// Under which of its names (keptName, then keptName with a number) a save of the file `name` in
// the folder kept its new text, as the journal proves it: a name taken by anything else is the
// user's, and is passed over. The name, and what settle() found of it; an empty name where no
// save's kept text stands.
std::pair<QByteArray, UnfinishedItem::Found> earlierKeptName(int folder, const QByteArray &name,
                                                             std::optional<UnfinishedItem::Leftover> *leftover = nullptr)
{
    for (int number = 1; number <= keptNames; ++number) {
        const QByteArray kept = keptName(name, number);
        struct stat st;
        if (::fstatat(folder, kept.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (const UnfinishedItem::Found found = UnfinishedItem::settle(folder, kept, leftover); found != UnfinishedItem::Found::none)
            return {kept, found};
    }
    return {};
}

// Removes what a save of the file `name` in the folder left beside it that says nothing: a kept
// content, whole, that the file holds by now. One a stopped save left unfinished stays, and stays
// known for unfinished, until a save of the same text completes it.
void tidyKept(int folder, const QByteArray &name)
{
    std::optional<UnfinishedItem::Leftover> leftover;
    const QByteArray kept = earlierKeptName(folder, name, &leftover).first;
    if (!leftover || !leftover->whole() || !sameContent(folder, kept, name))
        return;
    if (unlinkClosedFile(folder, kept.constData()) == 0)
        leftover->keep(); // its marker goes, and the journal lets go of it
}

// Removes `name` from the folder where it is still the item `made` (the failed write's own).
void removeIfStill(int folder, const QByteArray &name, const struct stat &made)
{
    struct stat now;
    if (made.st_ino && ::fstatat(folder, name.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        now.st_dev == made.st_dev && now.st_ino == made.st_ino)
        unlinkClosedFile(folder, name.constData());
}

// Whether what a stopped save left as `name` (proven by `leftover`) holds the first bytes of the
// content, or all of them: it is then completed. Where it holds anything else it is let go of,
// for the user's: the journal forgets it.
bool agreesWith(int folder, const QByteArray &name, const QByteArray &content, std::optional<UnfinishedItem::Leftover> &leftover)
{
    if (!leftover)
        return false;
    const UniqueFd standing(::openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (standing && UnfinishedItem::compare(standing.get(), content) != UnfinishedItem::Agreement::differs)
        return true;
    leftover->keep();
    leftover.reset();
    return false;
}

// Writes `content` under `name` where nothing has it, under the begun `mark`, or with `resume`
// into what a stopped save left there that holds its first bytes; synced and closed. `made` is
// what was made (no inode where nothing was, or it stood before). 0 or the errno; on failure
// what it made is gone, and what stood before stays.
int writeMarked(int folder, const QByteArray &name, const QByteArray &content, mode_t mode, bool resume, struct stat &made)
{
    made = {};
    UniqueFd out(resume ? ::openat(folder, name.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC)
                        : ::openat(folder, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!out)
        return errno;
    struct stat st;
    int error = ::fstat(out.get(), &st) != 0 ? errno : 0;
    if (!resume)
        made = st;
    if (!error) {
        UnfinishedItem::Completion completion(out.get());
        if (!completion.take(content.constData(), content.size()) || completion.finish() == UnfinishedItem::Agreement::differs)
            error = completion.error() ? completion.error() : EEXIST;
    }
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

// For a folder that renames nothing: keeps the content whole beside the file under a kept name
// first, then writes the file in place, then lets the kept file go. A kill at any moment leaves
// the old content whole, or the new one whole in the kept file, whose marker and record prove it
// a save's new text until the file holds it.
int keepBesideAndWriteInPlace(int folder, const QByteArray &folderPath, const QByteArray &name, const QByteArray &content,
                              mode_t mode, Written &written)
{
    // A text an earlier save kept there is the user's to look at first; one a stopped save of
    // this same text left is completed. A file under a kept name that no record proves a save's
    // is the user's own (an archive's member, a copy): the next free name is taken instead.
    std::optional<UnfinishedItem::Leftover> leftover;
    auto [kept, found] = earlierKeptName(folder, name, &leftover);
    if (found == UnfinishedItem::Found::writing)
        return EBUSY; // another save of the file writes its kept content
    if (!kept.isEmpty()) {
        const UniqueFd standing(::openat(folder, kept.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!leftover || !standing || UnfinishedItem::compare(standing.get(), content) == UnfinishedItem::Agreement::differs) {
            written.earlierKept = folderPath + '/' + kept;
            return EEXIST;
        }
    }
    for (int number = 1; kept.isEmpty() && number <= keptNames; ++number) {
        struct stat st;
        if (::fstatat(folder, keptName(name, number).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
            kept = keptName(name, number);
    }
    if (kept.isEmpty())
        return EEXIST; // every kept name is the user's
    const bool resume = leftover.has_value();
    UnfinishedItem::Mark mark;
    if (const int error = mark.begin(folder, kept, resume ? &leftover : nullptr))
        return error == EEXIST ? EBUSY : error; // another save of the file writes its kept content
    struct stat made;
    int error = writeMarked(folder, kept, content, mode, resume, made);
    if (error) {
        if (error == EEXIST && !made.st_ino)
            written.earlierKept = folderPath + '/' + kept;
        return error;
    }
    // The kept name on disk, and said whole, before the file is written: a stop from here on
    // leaves the new text proven whole beside it.
    if ((error = UnfinishedItem::syncFolder(folder)))
        return error;
    mark.noteWhole();
    // The kept file must hold the text: should it be gone, the old file is not touched.
    {
        const UniqueFd check(::openat(folder, kept.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!check)
            return errno;
        if (UnfinishedItem::compare(check.get(), content) != UnfinishedItem::Agreement::equal)
            return EBUSY;
    }
    error = writeInPlace(folder, name, content);
    if (error) {
        // Named to the user, and proven a save's text by its record until it is dealt with.
        written.keptBeside = folderPath + '/' + kept;
        mark.dropMarker();
        return error;
    }
    unlinkClosedFile(folder, kept.constData());
    mark.finish();
    return 0;
}

// For a folder that renames nothing, a new file: written under its own name, marked while it is
// written, so that a kill leaves nothing a later run takes for the user's; what a stopped save
// of it left (`leftover`) is completed.
int writeNewUnderItsName(int folder, const QByteArray &name, const QByteArray &content, mode_t mode,
                         std::optional<UnfinishedItem::Leftover> &leftover)
{
    const bool resume = leftover.has_value();
    UnfinishedItem::Mark mark;
    if (const int error = mark.begin(folder, name, resume ? &leftover : nullptr))
        return error == EEXIST ? EBUSY : error; // another save writes it, or what stands is kept
    struct stat made;
    int error = writeMarked(folder, name, content, mode, resume, made);
    if (!error && (error = UnfinishedItem::syncFolder(folder)) != 0)
        removeIfStill(folder, name, made);
    if (!error)
        mark.finish();
    return error;
}

} // namespace

QByteArray keptName(const QByteArray &name, int number)
{
    const QByteArray suffix = number > 1 ? keptSuffix + '-' + QByteArray::number(number) : keptSuffix;
    if (name.size() <= longestKeptName)
        return name + suffix;
    // Cut between whole characters, and told apart from other long names by a digest of the whole.
    qsizetype length = longestKeptName;
    while (length > 0 && (uchar(name[length]) & 0xC0) == 0x80)
        --length;
    const QByteArray digest = QCryptographicHash::hash(name, QCryptographicHash::Sha256).toHex().left(16);
    return name.left(length) + '~' + digest + suffix;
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
    const QByteArray kept = earlierKeptName(folder.get(), name).first;
    if (kept.isEmpty() || ::fstatat(folder.get(), kept.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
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
    // A new file a stopped save was writing under its own name is completed where it holds the
    // first bytes of this text; holding anything else, it is the file saved over.
    std::optional<UnfinishedItem::Leftover> leftover;
    if (UnfinishedItem::settle(folder.get(), name, &leftover) == UnfinishedItem::Found::writing) {
        error = EBUSY;
        return written;
    }
    if (agreesWith(folder.get(), name, content, leftover)) {
        error = writeNewUnderItsName(folder.get(), name, content, 0666, leftover);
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
    if ((error = TransferNames::createHeld(
             folder.get(), temporary, fd,
             [&](const char *candidate) {
                 return ::openat(folder.get(), candidate, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
             },
             false, name)))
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
    unlinkClosedFile(folder.get(), temporary.constData());
    if (regular && FlaggedRename::refused(error)) {
        // The old file itself keeps its mode, owner and attributes.
        written.notKept = 0;
        error = keepBesideAndWriteInPlace(folder.get(), folderPath, name, content, mode, written);
    } else if (!exists && FlaggedRename::refused(error)) {
        error = writeNewUnderItsName(folder.get(), name, content, mode, leftover);
    }
    return written;
}

} // namespace AtomicFileWrite
