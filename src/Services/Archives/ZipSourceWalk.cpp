// The members that adding a local item to a ZIP writes. Links are stored as links and never
// followed, so a link to an ancestor or to "/" can neither loop nor pull in the whole disk.
#include "Services/Archives/ZipArchiveWriter.h"

#include "Models/FileSystemError.h"
#include "Models/Paths.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace ZipArchiveService {

namespace {

QDateTime modificationOf(const struct stat &st)
{
    // In UTC: a local time would look the zone up again for each of thousands of files; the
    // stamp is made local when it is written.
    return QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000, Qt::UTC);
}

QByteArray linkText(const LocalPath &link, qint64 size)
{
    QByteArray text(std::max<qint64>(size, 1) + 1, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::readlink(link.native().constData(), text.data(), size_t(text.size()));
        if (n < 0)
            throw FileSystemError::system(errno, QStringLiteral("Cannot read"), link.path());
        if (n < text.size()) {
            text.truncate(n);
            return text;
        }
        text.resize(text.size() * 2); // the link grew since it was looked at
    }
}

QList<QByteArray> childNames(const LocalPath &folder)
{
    const std::unique_ptr<DIR, int (*)(DIR *)> dir(::opendir(folder.native().constData()), ::closedir);
    if (!dir)
        throw FileSystemError::system(errno, QStringLiteral("Cannot read folder"), folder.path());
    QList<QByteArray> names;
    errno = 0;
    while (const dirent *entry = ::readdir(dir.get())) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
        errno = 0;
    }
    if (errno != 0)
        throw FileSystemError::system(errno, QStringLiteral("Cannot read folder"), folder.path());
    return names;
}

} // namespace

void collectNewMembers(const LocalPath &source, const QString &entryPath, QList<NewMember> &into)
{
    struct stat st;
    if (::lstat(source.native().constData(), &st) != 0)
        return; // gone since the folder was listed: nothing to store
    NewMember member;
    member.path = entryPath;
    member.modified = modificationOf(st);
    member.permissions = st.st_mode & 07777;
    if (S_ISLNK(st.st_mode)) {
        member.kind = NewMember::Kind::link;
        member.data = linkText(source, st.st_size);
        into.append(std::move(member));
    } else if (S_ISREG(st.st_mode)) {
        member.sourceFile = source;
        member.sourceSize = st.st_size;
        into.append(std::move(member));
    } else if (S_ISDIR(st.st_mode)) {
        if (!member.path.endsWith(QLatin1Char('/')))
            member.path += QLatin1Char('/');
        member.kind = NewMember::Kind::folder;
        const QString folderPath = member.path;
        into.append(std::move(member));
        for (const QByteArray &name : childNames(source)) {
            const QString child = Paths::fromNative(name);
            collectNewMembers(source.child(child), folderPath + child, into);
        }
    }
    // FIFOs, sockets and devices have no content a ZIP can hold (and reading a FIFO would wait
    // for a writer for ever): they are left out, as zip leaves them out.
}

} // namespace ZipArchiveService
