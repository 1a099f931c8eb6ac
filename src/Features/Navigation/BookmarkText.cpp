#include "Features/Navigation/BookmarkText.h"

#include "Models/Paths.h"
#include "Services/Listing/FileSystemPosix.h"

#include <QStringList>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace BookmarkText {

bool contains(const QString &text, const QString &query)
{
    return text.normalized(QString::NormalizationForm_D)
        .contains(query.normalized(QString::NormalizationForm_D), Qt::CaseInsensitive);
}

namespace {

QString decomposed(const QString &text)
{
    return text.normalized(QString::NormalizationForm_D);
}

// The name in the folder that is the given name in another Unicode form, if any.
std::optional<QString> nameInFolder(const QString &folder, const QString &name)
{
    const int fd = ::open(Paths::toNative(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return std::nullopt;
    }
    const QString wanted = decomposed(name);
    std::optional<QString> found;
    while (const dirent *item = ::readdir(dir)) {
        const QString candidate = Paths::fromNative(QByteArray(item->d_name));
        if (decomposed(candidate) == wanted) {
            found = candidate;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// Name by name from the top: each name as written, or as the folder above spells it.
std::optional<QString> spellingByNames(const QString &path)
{
    QString at = QStringLiteral("/");
    for (const QString &name : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        QString next = Paths::appending(at, name);
        if (!FileSystemPosix::itemExists(next)) {
            const auto spelled = nameInFolder(at, name);
            if (!spelled)
                return std::nullopt;
            next = Paths::appending(at, *spelled);
        }
        at = next;
    }
    return FileSystemPosix::isDirectory(at) ? std::optional(at) : std::nullopt;
}

} // namespace

std::optional<QString> existingSpelling(const QString &path)
{
    const QString exact = Paths::standardized(path);
    for (const QString &candidate : {exact, exact.normalized(QString::NormalizationForm_C), decomposed(exact)})
        if (FileSystemPosix::isDirectory(candidate))
            return candidate;
    // The names of one path may each be in another form, as when a folder written on another
    // system sits in one made here.
    return spellingByNames(exact);
}

} // namespace BookmarkText
