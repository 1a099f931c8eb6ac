#include "Platform/PrivateTempFolder.h"

#include "Platform/WriteJournal.h"

#include "Models/FileSystemError.h"
#include "Models/Paths.h"
#include "Platform/PrivateFileWriter.h"
#include "Platform/ProcessOwner.h"

#include <QDir>
#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryDir>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <utility>
#include <unistd.h>

namespace PrivateTempFolder {

namespace {

const QByteArray prefix = "Quorin-";
// The random part that QTemporaryDir puts in place of the X's.
constexpr int randomLength = 6;

// Guards `root` and `held`. The holders are static objects: the folder's destructor removes it
// at exit, and the lock goes with the process.
QMutex rootLock;
std::unique_ptr<QTemporaryDir> root;
int held = -1; // the lock file, open and locked while the folder is the process's

// The lock file made in the new folder and locked; -1 when a sweep of another run took the
// folder between its making and the lock (it is gone then, or about to be).
int lockedIn(const QString &path)
{
    const int folder = ::open(Paths::toNative(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return -1;
    const int fd = ::openat(folder, lockFileName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool ours = false;
    int locked = -1;
    while (fd >= 0 && (locked = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    // Where the file system has no locks, no sweep can take the lock either: the folder stays.
    if (fd >= 0 && (locked == 0 || errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS)) {
        struct stat mine, named, opened, there;
        ours = ::fstat(fd, &mine) == 0 && ::fstatat(folder, lockFileName, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
               mine.st_dev == named.st_dev && mine.st_ino == named.st_ino && ::fstat(folder, &opened) == 0 &&
               ::lstat(Paths::toNative(path).constData(), &there) == 0 && opened.st_dev == there.st_dev &&
               opened.st_ino == there.st_ino;
    }
    ::close(folder);
    if (!ours && fd >= 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

QString rootPath()
{
    const QMutexLocker lock(&rootLock);
    for (int attempt = 0; !root && attempt < 8; ++attempt) {
        const QString temporary = QDir::tempPath();
        auto made = std::make_unique<QTemporaryDir>(temporary + QLatin1Char('/') +
                                                    QString::fromLatin1(prefix + ProcessOwner::self()) +
                                                    QString(randomLength, QLatin1Char('X')));
        if (!made->isValid())
            throw FileSystemError::system(QStringLiteral("Cannot create folder"), temporary, made->errorString());
        held = lockedIn(made->path());
        if (held >= 0) {
            // Proof for a later run that removes the folder this run leaves when it is killed.
            WriteJournal::noteTemporaryAt(Paths::toNative(made->path()));
            root = std::move(made);
        }
    }
    if (!root)
        throw FileSystemError::system(EBUSY, QStringLiteral("Cannot create folder"), QDir::tempPath());
    return root->path();
}

// "Quorin-<pid>-<start>-" and the random part of QTemporaryDir: six letters and digits.
bool namedLikeAPrivateFolder(const QByteArray &name)
{
    if (!name.startsWith(prefix))
        return false;
    const QByteArrayView rest = QByteArrayView(name).sliced(prefix.size());
    const qsizetype owner = ProcessOwner::ownerLength(rest);
    return owner >= 0 && rest.size() - owner == randomLength &&
           std::all_of(rest.begin() + owner, rest.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

std::optional<QString> resolved(const QString &path)
{
    char buffer[PATH_MAX];
    if (!::realpath(Paths::toNative(path).constData(), buffer))
        return std::nullopt;
    return Paths::fromNative(QByteArray(buffer));
}

} // namespace

QString folder(const QString &name)
{
    const QString base = rootPath();
    const QString path = base + QLatin1Char('/') + name;
    const QByteArray native = Paths::toNative(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        throw FileSystemError::system(errno, QStringLiteral("Cannot create folder"), path);
    struct stat st;
    if (::lstat(native.constData(), &st) != 0)
        throw FileSystemError::system(errno, QStringLiteral("Cannot create folder"), path);
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
        throw FileSystemError::system(EPERM, QStringLiteral("Cannot create folder"), path);
    return path;
}

QString createFile(const QString &folderPath, const QString &fileName, const QByteArray &bytes)
{
    const QString path = folderPath + QLatin1Char('/') + fileName;
    if (fileName.isEmpty() || fileName == QLatin1String(".") || fileName == QLatin1String("..") ||
        fileName.contains(QLatin1Char('/')) || fileName.contains(QChar(0)))
        throw FileSystemError::invalidPath(path);
    const int fd = ::open(Paths::toNative(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw FileSystemError::system(errno, QStringLiteral("Cannot write"), path);
    const bool written = PrivateFileWriter::writeAll(fd, bytes);
    const int error = errno;
    ::close(fd);
    const auto where = resolved(path);
    const auto inside = resolved(folderPath);
    if (!written || !where || !inside || !where->startsWith(*inside + QLatin1Char('/'))) {
        ::unlink(Paths::toNative(path).constData());
        throw FileSystemError::system(written ? EPERM : error, QStringLiteral("Cannot write"), path);
    }
    return path;
}

QByteArray ownerOf(const QByteArray &name)
{
    return namedLikeAPrivateFolder(name) ? name.mid(prefix.size(), ProcessOwner::ownerLength(QByteArrayView(name).sliced(prefix.size())))
                                         : QByteArray();
}

bool isLeftOverByEndedRun(const QByteArray &name)
{
    // Without the process table no start time is known, and every owner would look ended.
    return namedLikeAPrivateFolder(name) && ProcessOwner::selfIsKnown() && !ProcessOwner::runs(name.mid(prefix.size()));
}

QString rootForTesting()
{
    const QMutexLocker lock(&rootLock);
    return root ? root->path() : QString();
}

void removeAll()
{
    const QMutexLocker lock(&rootLock);
    root.reset();
    if (held >= 0)
        ::close(std::exchange(held, -1));
}

} // namespace PrivateTempFolder
