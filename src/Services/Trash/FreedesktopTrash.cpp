#include "Services/Trash/FreedesktopTrash.h"

#include "Models/FileSystemError.h"
#include "Models/Paths.h"
#include "Platform/FlaggedRename.h"
#include "Platform/LocalClock.h"
#include "Services/Listing/FileSystemPosix.h"
#include "Services/Listing/FileSystemService.h"
#include "Services/Transfer/TransferSupport.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FreedesktopTrash {

namespace {

const QString trashAction = QStringLiteral("Cannot move to the Trash:");
constexpr char infoSuffix[] = ".trashinfo";

// Makes a folder (0700) unless a folder is there already; returns 0 or the errno.
int ensureFolder(const QByteArray &path)
{
    if (::mkdir(path.constData(), 0700) == 0)
        return 0;
    const int error = errno;
    struct stat st;
    if (error == EEXIST)
        return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    return error;
}

// The folder and every missing folder above it; returns 0 or the errno of the step that failed.
int ensureFolders(const QByteArray &path)
{
    struct stat st;
    if (::stat(path.constData(), &st) == 0)
        return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    const qsizetype slash = path.lastIndexOf('/');
    if (slash > 0)
        if (const int error = ensureFolders(path.left(slash)))
            return error;
    return ensureFolder(path);
}

// A per-user trash folder on a shared volume: a real folder of the user's, never a link someone
// else put there.
int ensureOwnFolder(const QByteArray &path, uid_t uid)
{
    if (::mkdir(path.constData(), 0700) == 0)
        return 0;
    if (errno != EEXIST)
        return errno;
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return errno;
    if (!S_ISDIR(st.st_mode))
        return ENOTDIR;
    return st.st_uid == uid ? 0 : EPERM;
}

int ensureFilesAndInfo(const QByteArray &folder)
{
    if (const int error = ensureFolder(folder + "/files"))
        return error;
    return ensureFolder(folder + "/info");
}

QByteArray twoDigits(int n)
{
    return QByteArray::number(n).rightJustified(2, '0');
}

// The name with a number before its extension: "a.txt" gives "a.2.txt", ".profile" ".profile.2".
QByteArray numbered(const QByteArray &name, int n)
{
    const qsizetype dot = name.lastIndexOf('.');
    const QByteArray counter = '.' + QByteArray::number(n);
    if (dot <= 0)
        return name + counter;
    return name.left(dot) + counter + name.mid(dot);
}

// The length of the first `limit` bytes of `text` cut where no UTF-8 character is split: a cut
// before a continuation byte moves back to where its character begins. Bytes that are not UTF-8
// are characters of their own.
qsizetype characterCut(const QByteArray &text, qsizetype limit)
{
    if (text.size() <= limit)
        return text.size();
    qsizetype cut = limit;
    const auto continuation = [&](qsizetype at) { return (uchar(text[at]) & 0xC0) == 0x80; };
    qsizetype begin = cut;
    while (begin > 0 && cut - begin < 3 && continuation(begin))
        --begin;
    if (begin < cut && (uchar(text[begin]) & 0xC0) == 0xC0) {
        // The length its first byte announces: split only when it reaches past the cut.
        const uchar lead = uchar(text[begin]);
        const qsizetype length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if (begin + length > cut)
            cut = begin;
    }
    return cut;
}

// A name whose .trashinfo (with room for a counter) still fits the file system's name limit,
// shortened before its extension so that the item keeps its type; the full name stays in the
// Path= line.
QByteArray fittingName(const QByteArray &name)
{
    constexpr qsizetype room = NAME_MAX - qsizetype(sizeof infoSuffix - 1) - 8;
    if (name.size() <= room)
        return name;
    const qsizetype dot = name.lastIndexOf('.');
    if (dot > 0) {
        const QByteArray extension = name.mid(dot);
        const qsizetype stem = characterCut(name.left(dot), room - extension.size());
        // An extension too long to leave room for the name's start is no extension worth keeping.
        if (extension.size() < room / 2 && stem > 0)
            return name.left(stem) + extension;
    }
    return name.left(characterCut(name, room));
}

// The device of the nearest folder on the way up that exists; links are followed, since a home
// trash may well be a link to another disk.
std::optional<dev_t> deviceOfNearest(QByteArray path)
{
    for (;;) {
        struct stat st;
        if (::stat(path.constData(), &st) == 0)
            return st.st_dev;
        const qsizetype slash = path.lastIndexOf('/');
        if (slash < 0 || path == "/")
            return std::nullopt;
        path = slash == 0 ? QByteArray("/") : path.left(slash);
    }
}

// The top folder of the file system the item lies on (a real path, links of its folders
// resolved). The walk starts at the item itself: an item on a device of its own (a mount point)
// is its own top, whatever holds it.
QByteArray mountTop(const QByteArray &realItem, dev_t device)
{
    QByteArray top = realItem;
    while (top != "/") {
        const qsizetype slash = top.lastIndexOf('/');
        const QByteArray up = slash <= 0 ? QByteArray("/") : top.left(slash);
        struct stat st;
        if (::stat(up.constData(), &st) != 0 || st.st_dev != device)
            break;
        top = up;
    }
    return top;
}

void throwIfFailed(int error, const LocalPath &item, const QByteArray &folder)
{
    if (error)
        throw FileSystemError::system(trashAction, item.path(),
                                      QStringLiteral("the Trash folder %1 cannot be made (%2)")
                                          .arg(Paths::fromNative(folder), FileSystemError::reasonText(error)));
}

// A folder of the Trash that refuses a new name: one this user may not write into (its mode,
// an immutable flag), whatever the item's own folder allows.
bool refusesNames(const QByteArray &folder)
{
    return ::faccessat(AT_FDCWD, folder.constData(), W_OK | X_OK, AT_EACCESS) != 0 &&
           (errno == EACCES || errno == EPERM);
}

// The failure of a step into the Trash folder `folder`, named by that folder when it is the one
// that refused: the item itself is fine.
[[noreturn]] void throwStepFailed(int error, const LocalPath &place, const QByteArray &folder)
{
    if ((error == EACCES || error == EPERM) && refusesNames(folder))
        throw FileSystemError::system(trashAction, place.path(),
                                      QStringLiteral("the Trash folder %1 cannot take it (%2)")
                                          .arg(Paths::fromNative(folder), FileSystemError::reasonText(error)));
    throw FileSystemError::system(error, trashAction, place.path());
}

} // namespace

QByteArray homeTrashFolder()
{
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    if (dataHome.startsWith('/'))
        return dataHome + "/Trash";
    return Paths::toNative(Paths::homeFolder()) + "/.local/share/Trash";
}

Can homeCan(const LocalPath &item)
{
    const QByteArray folder = homeTrashFolder();
    throwIfFailed(ensureFolders(folder), item, folder);
    throwIfFailed(ensureFilesAndInfo(folder), item, folder);
    return {folder, {}, nullptr};
}

std::optional<Can> topdirCan(const QByteArray &topdir, uid_t uid, int *error)
{
    const QByteArray base = topdir == "/" ? QByteArray() : topdir;
    const QByteArray id = QByteArray::number(uid);
    const QByteArray shared = base + "/.Trash";
    int failed = 0;
    const auto made = [&](const QByteArray &folder) {
        failed = ensureOwnFolder(folder, uid);
        if (failed == 0)
            failed = ensureFilesAndInfo(folder);
        return failed == 0;
    };
    struct stat st;
    if (::lstat(shared.constData(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        if (const QByteArray folder = shared + '/' + id; made(folder))
            return Can{folder, topdir, nullptr};
    }
    if (const QByteArray folder = base + "/.Trash-" + id; made(folder))
        return Can{folder, topdir, nullptr};
    if (error)
        *error = failed;
    return std::nullopt;
}

QByteArray infoText(const QByteArray &pathInInfo, const QDateTime &deletionDate)
{
    const std::tm local = LocalClock::fields(std::time_t(deletionDate.toSecsSinceEpoch()));
    const QByteArray date = QByteArray::number(local.tm_year + 1900).rightJustified(4, '0') + '-'
        + twoDigits(local.tm_mon + 1) + '-' + twoDigits(local.tm_mday) + 'T' + twoDigits(local.tm_hour) + ':'
        + twoDigits(local.tm_min) + ':' + twoDigits(std::min(local.tm_sec, 59));
    return "[Trash Info]\nPath=" + pathInInfo.toPercentEncoding("/") + "\nDeletionDate=" + date + '\n';
}

struct Can::Held {
    int files = -1;
    int info = -1;
    mutable std::atomic<bool> renameFlagLacking{false}; // learned by the batch's first rename
    ~Held()
    {
        for (const int fd : {files, info})
            if (fd >= 0)
                ::close(fd);
    }
};

void hold(Can &can)
{
    LocalClock::refresh(); // the batch's deletion dates are in the zone as it is now
    auto held = std::make_shared<Can::Held>();
    held->files = ::open((can.folder + "/files").constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    held->info = ::open((can.folder + "/info").constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (held->files >= 0 && held->info >= 0)
        can.held = std::move(held);
}

namespace {

// The can's folders, held open or by their paths.
struct Folders {
    explicit Folders(const Can &can)
        : files(can.held ? can.held->files : AT_FDCWD), info(can.held ? can.held->info : AT_FDCWD),
          filesPrefix(can.held ? QByteArray() : can.folder + "/files/"),
          infoPrefix(can.held ? QByteArray() : can.folder + "/info/")
    {
    }
    QByteArray infoPath(const QByteArray &name) const { return infoPrefix + name + infoSuffix; }
    int files;
    int info;
    QByteArray filesPrefix;
    QByteArray infoPrefix;
};

// What the can records of the item at `place`: the text of its .trashinfo, and the name it takes in
// files/ before any number.
struct Entry {
    QByteArray info;
    QByteArray name;
};

Entry entryFor(const Can &can, const LocalPath &place)
{
    QByteArray pathInInfo = place.native();
    if (!can.topdir.isEmpty()) {
        // Relative to the volume's top, from the real folder the item lies in.
        char *real = ::realpath(place.parent().native().constData(), nullptr);
        if (!real)
            throw FileSystemError::system(errno, trashAction, place.path());
        QByteArray folder(real);
        std::free(real);
        const QByteArray prefix = can.topdir == "/" ? QByteArray("/") : can.topdir + '/';
        const QByteArray full = (folder == "/" ? folder : folder + '/') + Paths::toNative(place.lastComponent());
        pathInInfo = full.startsWith(prefix) ? full.mid(prefix.size()) : full;
    }
    return {infoText(pathInInfo, QDateTime::currentDateTimeUtc()), fittingName(Paths::toNative(place.lastComponent()))};
}

// Makes the .trashinfo of the first name from the `n`-th on whose .trashinfo is not there yet
// (exclusively, so two trashings never share one), and returns that name, `n` left at its number.
// A name taken in files/ (by an item whose .trashinfo is gone) is found by the rename that
// follows, which never replaces anything: looking first would cost each item a call more.
QByteArray makeInfo(const Can &can, const Entry &entry, const LocalPath &place, int &n)
{
    const Folders folders(can);
    for (; n < 100000; ++n) {
        const QByteArray candidate = n == 1 ? entry.name : numbered(entry.name, n);
        const QByteArray infoPath = folders.infoPath(candidate);
        const int fd = ::openat(folders.info, infoPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            throwStepFailed(errno, place, can.folder + "/info");
        }
        const bool written = ::write(fd, entry.info.constData(), size_t(entry.info.size())) == entry.info.size();
        const int writeError = errno;
        if (::close(fd) != 0 || !written) {
            ::unlinkat(folders.info, infoPath.constData(), 0);
            throw FileSystemError::system(written ? EIO : writeError, trashAction, place.path());
        }
        return candidate;
    }
    throw FileSystemError::system(EEXIST, trashAction, place.path());
}

// Renames the item to `name` in files/, whose .trashinfo is made: 0, or the errno, its .trashinfo
// then removed again.
int placeItem(const Can &can, const LocalPath &item, const QByteArray &name)
{
    const Folders folders(can);
    const QByteArray target = folders.filesPrefix + name;
    const int error = can.held ? FlaggedRename::withoutReplacing(AT_FDCWD, item.native().constData(), folders.files,
                                                                 target.constData(), can.held->renameFlagLacking)
                               : FlaggedRename::withoutReplacing(AT_FDCWD, item.native().constData(), folders.files,
                                                                 target.constData());
    if (error != 0)
        ::unlinkat(folders.info, folders.infoPath(name).constData(), 0);
    return error;
}

} // namespace

QByteArray moveInto(const Can &can, const LocalPath &item, const std::optional<LocalPath> &origin)
{
    const LocalPath &place = origin ? *origin : item;
    const Entry entry = entryFor(can, place);
    for (int n = 1;; ++n) {
        const QByteArray name = makeInfo(can, entry, place, n);
        const int error = placeItem(can, item, name);
        if (error == 0)
            return name;
        if (error != EEXIST)
            throwStepFailed(error, place, can.folder + "/files");
    }
}

QByteArray reserve(const Can &can, const LocalPath &item)
{
    int n = 1;
    return makeInfo(can, entryFor(can, item), item, n);
}

QByteArray moveIntoReserved(const Can &can, const LocalPath &item, const QByteArray &reserved)
{
    const int error = placeItem(can, item, reserved);
    if (error == 0)
        return reserved;
    if (error != EEXIST)
        throwStepFailed(error, item, can.folder + "/files");
    return moveInto(can, item);
}

void release(const Can &can, const QByteArray &reserved)
{
    const Folders folders(can);
    ::unlinkat(folders.info, folders.infoPath(reserved).constData(), 0);
}

} // namespace FreedesktopTrash

FreedesktopTrash::Can FreedesktopTrash::canFor(const LocalPath &item)
{
    LocalClock::refresh();
    if (item.isRoot())
        throw FileSystemError::system(EBUSY, trashAction, item.path());
    struct stat st;
    if (::lstat(item.native().constData(), &st) != 0)
        throw FileSystemError::system(errno, trashAction, item.path());

    if (S_ISDIR(st.st_mode) && renameLosesContents(item.native()))
        throw FileSystemError::system(trashAction, item.path(), contentsLostReason());
    if (deviceOfNearest(homeTrashFolder()) == st.st_dev)
        return homeCan(item);
    char *real = ::realpath(item.parent().native().constData(), nullptr);
    if (!real)
        throw FileSystemError::system(errno, trashAction, item.path());
    const QByteArray folder(real);
    std::free(real);
    const QByteArray realItem = (folder == "/" ? folder : folder + '/') + Paths::toNative(item.lastComponent());
    const QByteArray top = mountTop(realItem, st.st_dev);
    // The top of a volume cannot go into a Trash that lies inside it; known before anything is made.
    std::optional<Can> can;
    int error = 0;
    if (top != realItem)
        can = topdirCan(top, ::getuid(), &error);
    // A volume that would take a Trash, but has no room for its folders now, says so.
    if (!can && (error == ENOSPC || error == EDQUOT))
        throwIfFailed(error, item, (top == "/" ? QByteArray() : top) + "/.Trash-" + QByteArray::number(::getuid()));
    if (!can)
        throw FileSystemError::system(trashAction, item.path(),
                                      QStringLiteral("its volume has no Trash that can take it"));
    return *can;
}

void FileSystemService::trashItem(const LocalPath &item)
{
    FreedesktopTrash::moveInto(FreedesktopTrash::canFor(item), item);
}

void FreedesktopTrash::trashAs(const LocalPath &item, const LocalPath &origin)
{
    // The can of the origin's file system, which is the item's own: chosen, and refused, by the
    // name the user knows.
    moveInto(canFor(origin), item, origin);
}
