/*
 * Builds and inspects the files a test needs under one temporary folder, which each object makes
 * on construction and removes on destruction. Two parallel sets of helpers share its canonical
 * path: one takes QString paths through absolute(), the other takes exact bytes through native()
 * and goes straight to system calls. A helper that fails to create or change something records a
 * non-fatal test failure, so the test goes on and a creating helper still returns the path. The
 * reading helpers report no failure and return an empty or false result instead.
 */
#include "TestDir.h"

#include "Models/Paths.h"
#include "Services/Transfer/TreeRemoval.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

TestDir::TestDir()
    : m_dir(QDir::tempPath() + QStringLiteral("/quorin-test-XXXXXX"))
{
    if (!m_dir.isValid())
        ADD_FAILURE() << "cannot create a temporary folder: " << m_dir.errorString().toStdString();
    // Symlinks in the temporary path are resolved once here, so paths handed to tests match those
    // that code under test has canonicalized.
    m_path = QFileInfo(m_dir.path()).canonicalFilePath();
}

TestDir::TestDir(const QString &parent)
    : m_dir(parent + QStringLiteral("/quorin-test-XXXXXX"))
{
    // A failure is left to the caller: m_path then stays empty and absolute("a") would give "/a",
    // at the root of the filesystem, hence the need to check isValid() first.
    if (m_dir.isValid())
        m_path = QFileInfo(m_dir.path()).canonicalFilePath();
}

TestDir::~TestDir()
{
    // This runs before the destructor of m_dir, which would otherwise do the removal itself.
    if (m_dir.isValid())
        TreeRemoval::removeTree(AT_FDCWD, Paths::toNative(m_dir.path()).constData(), true);
}

QString TestDir::absolute(const QString &relative) const
{
    if (relative.isEmpty())
        return m_path;
    return m_path + QLatin1Char('/') + relative;
}

static void makeParents(const QString &path)
{
    // For "/t/a/b.txt" this makes "/t/a". The result is dropped because a missing parent makes the
    // creation that follows fail, and that is reported.
    QDir().mkpath(QFileInfo(path).absolutePath());
}

QString TestDir::file(const QString &relative, const QByteArray &content)
{
    const QString p = absolute(relative);
    makeParents(p);
    QFile f(p);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size())
        ADD_FAILURE() << "cannot write " << p.toStdString();
    return p;
}

QString TestDir::folder(const QString &relative)
{
    const QString p = absolute(relative);
    if (!QDir().mkpath(p))
        ADD_FAILURE() << "cannot create folder " << p.toStdString();
    return p;
}

QString TestDir::symlink(const QString &relative, const QString &target)
{
    const QString p = absolute(relative);
    makeParents(p);
    // The target is stored as given, so a relative one resolves from the link's own folder and it
    // need not exist. The leading :: is needed because the member of the same name hides the
    // system call.
    if (::symlink(QFile::encodeName(target).constData(), QFile::encodeName(p).constData()) != 0)
        ADD_FAILURE() << "cannot link " << p.toStdString() << ": " << std::strerror(errno);
    return p;
}

QString TestDir::fifo(const QString &relative)
{
    const QString p = absolute(relative);
    makeParents(p);
    if (::mkfifo(QFile::encodeName(p).constData(), 0644) != 0)
        ADD_FAILURE() << "cannot make fifo " << p.toStdString() << ": " << std::strerror(errno);
    return p;
}

void TestDir::setMode(const QString &relative, mode_t mode)
{
    if (::chmod(QFile::encodeName(absolute(relative)).constData(), mode) != 0)
        ADD_FAILURE() << "chmod failed: " << std::strerror(errno);
}

void TestDir::setModificationTime(const QString &relative, const QDateTime &time)
{
    const qint64 ms = time.toMSecsSinceEpoch();
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = ms / 1000;
    // The remainder in milliseconds becomes nanoseconds: 1500 ms gives 1 s and 500000000 ns.
    times[0].tv_nsec = times[1].tv_nsec = (ms % 1000) * 1000000;
    if (::utimensat(AT_FDCWD, QFile::encodeName(absolute(relative)).constData(), times, AT_SYMLINK_NOFOLLOW) != 0)
        ADD_FAILURE() << "utimensat failed: " << std::strerror(errno);
}

QByteArray TestDir::read(const QString &relative) const
{
    QFile f(absolute(relative));
    // A missing file and an empty one both read as empty; exists() tells them apart.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool TestDir::exists(const QString &relative) const
{
    struct stat st;
    return ::lstat(QFile::encodeName(absolute(relative)).constData(), &st) == 0;
}

QByteArray TestDir::native(const QByteArray &relative) const
{
    const QByteArray base = Paths::toNative(m_path);
    // The relative bytes are appended without any decoding, which would lose names that are not
    // UTF-8. An empty path means the folder itself, which is what rawNames() lists by default.
    return relative.isEmpty() ? base : base + '/' + relative;
}

QString TestDir::rawFile(const QByteArray &relative, const QByteArray &content)
{
    // Unlike file(), this makes no parents: the containing folder must already exist.
    const int fd = ::open(native(relative).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, content.constData(), size_t(content.size())) != content.size())
        ADD_FAILURE() << "cannot write " << relative.toHex().toStdString() << ": " << std::strerror(errno);
    if (fd >= 0)
        ::close(fd);
    return Paths::fromNative(native(relative));
}

QString TestDir::rawFolder(const QByteArray &relative)
{
    if (::mkdir(native(relative).constData(), 0755) != 0)
        ADD_FAILURE() << "cannot make folder " << relative.toHex().toStdString() << ": " << std::strerror(errno);
    return Paths::fromNative(native(relative));
}

QString TestDir::rawSymlink(const QByteArray &relative, const QByteArray &target)
{
    if (::symlink(target.constData(), native(relative).constData()) != 0)
        ADD_FAILURE() << "cannot link " << relative.toHex().toStdString() << ": " << std::strerror(errno);
    return Paths::fromNative(native(relative));
}

QByteArray TestDir::rawRead(const QByteArray &relative) const
{
    const int fd = ::open(native(relative).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray out;
    char buffer[4096];
    // Reads until end of file or an error, so 5000 bytes typically arrive as 4096 and then 904;
    // after an error the bytes read so far are returned.
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        out.append(buffer, n);
    ::close(fd);
    return out;
}

bool TestDir::rawExists(const QByteArray &relative) const
{
    struct stat st;
    return ::lstat(native(relative).constData(), &st) == 0;
}

QList<QByteArray> TestDir::rawNames(const QByteArray &relative) const
{
    QList<QByteArray> names;
    DIR *dir = ::opendir(native(relative).constData());
    if (!dir)
        return names;
    while (const dirent *entry = ::readdir(dir)) {
        // The name is copied because a later readdir may overwrite the entry.
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names << name;
    }
    ::closedir(dir);
    // readdir promises no order, so sorting by bytes lets tests compare against a fixed list; "B"
    // comes before "a".
    std::sort(names.begin(), names.end());
    return names;
}
