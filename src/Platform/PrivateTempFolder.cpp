#include "Platform/PrivateTempFolder.h"

#include "Models/FileSystemError.h"
#include "Models/Paths.h"
#include "Platform/PrivateFileWriter.h"
#include "Platform/ProcessOwner.h"

#include <QDir>
#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryDir>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace PrivateTempFolder {

namespace {

const QByteArray prefix = "Quorin-";
// The random part that QTemporaryDir puts in place of the X's.
constexpr int randomLength = 6;

// Guards `root`. The holder is a static object: its destructor removes the folder at exit.
QMutex rootLock;
std::unique_ptr<QTemporaryDir> root;

QString rootPath()
{
    const QMutexLocker lock(&rootLock);
    if (!root) {
        const QString temporary = QDir::tempPath();
        auto made = std::make_unique<QTemporaryDir>(temporary + QLatin1Char('/') +
                                                    QString::fromLatin1(prefix + ProcessOwner::self()) +
                                                    QString(randomLength, QLatin1Char('X')));
        if (!made->isValid())
            throw FileSystemError::system(QStringLiteral("Cannot create folder"), temporary, made->errorString());
        root = std::move(made);
    }
    return root->path();
}

// "Quorin-<pid>-<start>-" and a random part of letters and digits.
bool namedLikeAPrivateFolder(const QByteArray &name)
{
    if (!name.startsWith(prefix) || name.size() <= prefix.size() + randomLength || name[name.size() - randomLength - 1] != '-')
        return false;
    for (qsizetype i = name.size() - randomLength; i < name.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i])))
            return false;
    return true;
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
}

} // namespace PrivateTempFolder
