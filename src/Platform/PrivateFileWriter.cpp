/*
 * Replaces a file by filling a temporary beside it, syncing that to disk and renaming it over the
 * target. Both forms of write end in the one that takes a fill function, which makes missing
 * folders first and removes the temporary on failure. Errors travel as errno until reason turns
 * them into text, and an empty optional means success. readAll stands apart and works on a
 * descriptor its caller opened.
 */
#include "Platform/PrivateFileWriter.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PrivateFileWriter {

namespace {

QString reason(const char *what, int error)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(error)));
}

// Creates the missing folders of the path, each private to the user; folders that exist are
// left as they are.
std::optional<QString> makeFolders(const QString &folder)
{
    const QByteArray encoded = QFile::encodeName(folder);
    struct stat st;
    if (::stat(encoded.constData(), &st) == 0)
        return S_ISDIR(st.st_mode) ? std::nullopt : std::optional<QString>(reason("Cannot create folder", ENOTDIR));
    // mkdir makes one level only, so parents come first; the root is its own parent, which ends
    // the recursion.
    const QString parent = QFileInfo(folder).absolutePath();
    if (parent != folder)
        if (auto failed = makeFolders(parent))
            return failed;
    // EEXIST passes because someone else may make the folder between the stat and this call.
    if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST)
        return reason("Cannot create folder", errno);
    return std::nullopt;
}

} // namespace

bool writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // write may take less than asked: if 4 of 10 bytes went out, the next pass starts at byte
        // 4 with 6 left.
        data += n;
        left -= n;
    }
    return true;
}

std::optional<QByteArray> readAll(int fd, qint64 maxBytes, std::optional<uid_t> owner)
{
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (owner && st.st_uid != *owner) || st.st_size > maxBytes)
        return std::nullopt;
    QByteArray text(qsizetype(st.st_size), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < text.size()) {
        const ssize_t n = ::pread(fd, text.data() + done, size_t(text.size() - done), done);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the file shrank after fstat; truncate then drops the part of the buffer that
        // was never filled.
        if (n <= 0)
            break;
        done += n;
    }
    text.truncate(done);
    return text;
}

QString temporaryPathFor(const QString &path)
{
    const QFileInfo info(path);
    // For /a/b.json in process 42 this gives /a/.b.json.42.tmp. It shares the target's folder
    // because rename can't cross file systems.
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".%1.tmp").arg(::getpid());
}

std::optional<QString> write(const QString &path, const QByteArray &bytes)
{
    return write(path, [&bytes](int fd) { return writeAll(fd, bytes); });
}

std::optional<QString> write(const QString &path, const std::function<bool(int fd)> &fill)
{
    if (auto failed = makeFolders(QFileInfo(path).absolutePath()))
        return failed;
    const QByteArray temporary = QFile::encodeName(temporaryPathFor(path));
    // A temporary left by a crash of an earlier process with the same id goes first.
    ::unlink(temporary.constData());
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return reason("Cannot write", errno);
    // The umask may only take rights away; this makes the mode exactly 0600 whatever it is.
    bool ok = ::fchmod(fd, 0600) == 0 && fill(fd) && ::fsync(fd) == 0;
    // errno is saved before close and unlink can overwrite it, so the first failure is the one
    // reported.
    int error = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temporary.constData());
        return reason("Cannot write", error);
    }
    return std::nullopt;
}

} // namespace PrivateFileWriter
