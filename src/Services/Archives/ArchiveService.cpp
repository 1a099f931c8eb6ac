/*
 * Turns an archive's flat member list into what a file pane can show, and sends each read to the
 * ZIP, tar or LHA reader that the archive's name selects. folderEntries waits out a brief absence
 * of the archive, loads its members and hands them to buildEntries, which keeps those below one
 * folder and folds deeper paths into a single row per child. Single members take another path:
 * readData brings their bytes into memory under a limit, and extractToTemporaryFile checks the
 * member path before it reads and writes them out. Inner paths are compared as plain prefixes, so
 * they go through normalizeInnerPath first.
 */
#include "Services/Archives/ArchiveService.h"

#include "Models/Paths.h"
#include "Platform/PrivateTempFolder.h"
#include "Services/Archives/ArchiveHolders.h"
#include "Services/Archives/LhaArchiveService.h"
#include "Services/Archives/TarArchiveService.h"
#include "Services/Archives/ZipArchiveService.h"

#include <QHash>
#include <QTimeZone>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

namespace ArchiveService {

namespace {
struct Suffix {
    QLatin1StringView text;
    ArchiveFormat format;
};
// No suffix here is the ending of another (".tar.gz" does not end in ".tar"), so the order of the
// rows decides nothing. format() and isArchiveName() both search this table, which keeps their
// answers alike.
constexpr Suffix suffixes[] = {
    {QLatin1StringView(".tar.gz"), ArchiveFormat::tarGz}, {QLatin1StringView(".tgz"), ArchiveFormat::tarGz},
    {QLatin1StringView(".tar"), ArchiveFormat::tar},      {QLatin1StringView(".zip"), ArchiveFormat::zip},
    {QLatin1StringView(".lzh"), ArchiveFormat::lha},      {QLatin1StringView(".lha"), ArchiveFormat::lha},
};
} // namespace

// Only the last path component counts: "old.zip/notes" is no archive, while "A.TAR.GZ" is tarGz.
// The file itself is not opened.
std::optional<ArchiveFormat> format(const QString &path)
{
    const QString name = Paths::lastComponent(path);
    for (const Suffix &s : suffixes)
        if (name.endsWith(s.text, Qt::CaseInsensitive))
            return s.format;
    return std::nullopt;
}

bool isArchiveName(QStringView name)
{
    // Most names end in a letter no suffix ends in: a big folder's rows are told apart without
    // comparing their ends.
    if (name.isEmpty() || std::none_of(std::begin(suffixes), std::end(suffixes), [last = name.back().toLower()](const Suffix &s) {
            // Both sides are lowered, so "A.ZIP" gets past this filter. "notes.txt" stops here
            // because no suffix ends in "t"; "a.gz" passes on its "z" and is turned down by the
            // full comparison below.
            return QChar(s.text.back()).toLower() == last;
        }))
        return false;
    for (const Suffix &s : suffixes)
        if (name.endsWith(s.text, Qt::CaseInsensitive))
            return true;
    return false;
}

QString normalizeInnerPath(const QString &path)
{
    QString p = path;
    while (p.startsWith(QLatin1Char('/')))
        p.remove(0, 1);
    // The root must stay empty: as "/" it would be a prefix of no member path, since those have no
    // leading slash. Elsewhere "//a/b//" becomes "a/b/".
    if (p.isEmpty())
        return p;
    while (p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p + QLatin1Char('/');
}

std::optional<QString> parentInnerPath(const QString &path)
{
    const QString normalized = normalizeInnerPath(path);
    if (normalized.isEmpty())
        return std::nullopt;
    // The closing slash has to go before the search, or lastIndexOf would find that one. "a/b/" is
    // cut to "a/b" and gives "a/"; "a/" is cut to "a", has no slash left and gives the empty root
    // path, which differs from the nullopt that means there is no parent.
    const QString trimmed = normalized.left(normalized.size() - 1);
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QString();
    return trimmed.left(slash + 1);
}

namespace {

std::optional<QDateTime> archiveDate(const QString &archive)
{
    // stat follows a symbolic link, so the date is that of the archive it leads to. A failure only
    // leaves the row without a date.
    struct stat st;
    if (::stat(Paths::toNative(archive).constData(), &st) != 0)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000,
                                        QTimeZone::utc());
}

// One child of the folder being listed, before it becomes a row.
struct Child {
    QString path;
    bool isDirectory = false;
    qint64 size = 0;
    std::optional<QDateTime> date;
};

// The fields every row of an archive listing shares: read-only, no owner, the archive as URL.
FileEntry archiveRow(const QString &archive, QString id, const QString &name, bool isDirectory,
                     const std::optional<QString> &entryPath)
{
    FileEntry row;
    row.id = std::move(id);
    row.name = name;
    row.localizedName = name;
    row.url = archive;
    row.isDirectory = isDirectory;
    row.isReadable = true;
    row.isWritable = false;
    row.setPermissionMode(isDirectory ? QStringLiteral("drwx------") : QStringLiteral("-r--------"));
    row.setOwnerName(QStringLiteral("-"));
    row.setGroupName(QStringLiteral("-"));
    // The fields named after ZIP are filled for tar and LHA rows as well.
    row.setZipArchiveURL(archive);
    row.setZipEntryPath(entryPath);
    return row;
}

FileEntry memberRow(const QString &archive, const QString &name, const Child &child)
{
    FileEntry row = archiveRow(archive, QStringLiteral("arch:") + archive + QLatin1Char('!') + child.path, name,
                               child.isDirectory, child.path);
    row.isHidden = name.startsWith(QLatin1Char('.'));
    if (!child.isDirectory)
        row.size = child.size;
    row.modificationDate = child.date;
    return row;
}

FileEntry parentRow(const QString &archive, const QString &innerPath)
{
    // The row carries the path of the folder being listed, not of its parent, and none at the
    // root. Its own id prefix keeps it apart from the row that stands for the same folder one
    // level up.
    FileEntry row = archiveRow(archive, QStringLiteral("arch-parent:") + archive + QLatin1Char('!') + innerPath,
                               QStringLiteral(".."), true,
                               innerPath.isEmpty() ? std::nullopt : std::optional<QString>(innerPath));
    row.isParent = true;
    row.modificationDate = archiveDate(archive);
    return row;
}

// A ZIP member streamed into memory, stopped at the budget.
QByteArray zipData(const QString &archive, const QString &entryPath, qint64 maxBytes)
{
    QByteArray out;
    ZipArchiveService::readMember(archive, entryPath, [&](const char *bytes, qsizetype length) {
        // Tested before the append, so the buffer never grows past the limit, and on the bytes
        // delivered rather than the stated size. With a limit of 10, pieces of 6 and 4 pass and
        // one more byte throws, which also ends the read.
        if (out.size() + length > maxBytes)
            throw ZipArchiveError::extractFailed(entryPath, QStringLiteral("the member is larger than %1 bytes").arg(maxBytes));
        out.append(bytes, length);
    });
    return out;
}

} // namespace

QList<ArchiveMember> loadMembers(const QString &archive)
{
    const auto kind = format(archive);
    if (!kind)
        throw ArchiveError::unsupported(archive);
    switch (*kind) {
    case ArchiveFormat::zip: return ZipArchiveService::archiveMembers(archive);
    case ArchiveFormat::tar:
    case ArchiveFormat::tarGz: return TarArchiveService::loadMembers(archive, *kind);
    case ArchiveFormat::lha: return LhaArchiveService::loadMembers(archive);
    }
    throw ArchiveError::unsupported(archive);
}

QByteArray readData(const QString &archive, const QString &entryPath, qint64 maxBytes)
{
    const auto kind = format(archive);
    if (!kind)
        throw ArchiveError::unsupported(archive);
    switch (*kind) {
    case ArchiveFormat::zip: return zipData(archive, entryPath, maxBytes);
    case ArchiveFormat::tar:
    case ArchiveFormat::tarGz: return TarArchiveService::readData(archive, entryPath, *kind, maxBytes);
    case ArchiveFormat::lha: return LhaArchiveService::readData(archive, entryPath, maxBytes);
    }
    throw ArchiveError::unsupported(archive);
}

QList<FileEntry> folderEntries(const QString &archive, const QString &innerPath, bool includeHidden,
                               FilerSortMode sortMode, bool sortByLocalizedName)
{
    const QString path = Paths::standardized(archive);
    struct stat st;
    // Another program replacing the archive (zip deletes it, then renames its new version in)
    // leaves it gone for an instant: the listing shows the version that stands next.
    if (::lstat(Paths::toNative(path).constData(), &st) != 0 &&
        (errno != ENOENT || !ArchiveHolders::standsAgain(LocalPath::fromString(path), LocalPath::fromString(path))))
        throw ArchiveError::notFound(path);
    if (!format(path))
        throw ArchiveError::unsupported(path);
    // Any UserError leads to one more attempt, even when the archive never went away. The second
    // read stands outside the try, so its error reaches the caller; errors of other types are not
    // retried.
    try {
        return buildEntries(path, loadMembers(path), innerPath, includeHidden, sortMode, sortByLocalizedName);
    } catch (const UserError &) {
        // Replaced between the look and the read, as above: the version that stands next is read
        // (a damaged archive fails alike again).
        if (::lstat(Paths::toNative(path).constData(), &st) != 0 &&
            (errno != ENOENT || !ArchiveHolders::standsAgain(LocalPath::fromString(path), LocalPath::fromString(path))))
            throw ArchiveError::notFound(path);
    }
    return buildEntries(path, loadMembers(path), innerPath, includeHidden, sortMode, sortByLocalizedName);
}

QList<FileEntry> buildEntries(const QString &archive, const QList<ArchiveMember> &members, const QString &innerPath,
                              bool includeHidden, FilerSortMode sortMode, bool sortByLocalizedName)
{
    // The closing slash of the prefix keeps "ab/x" out of the listing of "a".
    const QString prefix = normalizeInnerPath(innerPath);
    // Maps a name to its index in `children`, not to an address, because appending may move the
    // elements. `names` runs parallel to `children`.
    QHash<QString, qsizetype> byName;
    QList<QString> names;
    QList<Child> children;
    for (const ArchiveMember &member : members) {
        if (!member.path.startsWith(prefix))
            continue;
        const QStringView rest = QStringView(member.path).mid(prefix.size());
        // The listed folder's own member, which is not a child of itself.
        if (rest.isEmpty())
            continue;
        const qsizetype slash = rest.indexOf(QLatin1Char('/'));
        Child child;
        QString name;
        if (slash < 0) {
            name = rest.toString();
            child = {member.path, member.isDirectory, member.size, member.modificationDate};
        } else {
            name = rest.left(slash).toString();
            if (name.isEmpty())
                continue;
            // Folder members come here too, as their paths end with "/". For prefix "a/", both
            // "a/c/" and "a/c/d.txt" give the child "a/c/". The date is that of whichever came
            // first, even if the folder's own member follows with another.
            child = {prefix + name + QLatin1Char('/'), true, 0, member.modificationDate};
        }
        if (!includeHidden && name.startsWith(QLatin1Char('.')))
            continue;
        const auto known = byName.constFind(name);
        if (known == byName.cend()) {
            byName.insert(name, children.size());
            names.append(name);
            children.append(child);
            continue;
        }
        // The first occurrence of a name wins, except that a folder takes a file's place; the
        // folder keeps the file's date.
        Child &kept = children[*known];
        if (child.isDirectory && !kept.isDirectory)
            kept = {child.path, true, 0, kept.date};
    }

    QList<FileEntry> rows;
    rows.reserve(children.size() + 1);
    rows.append(parentRow(archive, prefix));
    for (qsizetype i = 0; i < children.size(); ++i)
        rows.append(memberRow(archive, names[i], children[i]));
    // Rows the order finds equal keep the order in which the archive first named them.
    FilerSortModes::sortInPlace(rows, sortMode, sortByLocalizedName, true);
    return rows;
}

bool isSafeMemberPath(const QString &entryPath)
{
    if (entryPath.isEmpty() || entryPath.startsWith(QLatin1Char('/')) || entryPath.contains(QChar(0)))
        return false;
    QStringView path(entryPath);
    // Just one slash is taken off: "a/" passes, while "a//" still ends in an empty component and
    // fails. Components are compared whole, so "a..b" is accepted.
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    for (QStringView component : path.split(QLatin1Char('/')))
        if (component.isEmpty() || component == QLatin1String(".") || component == QLatin1String(".."))
            return false;
    return true;
}

QString extractToTemporaryFile(const QString &archive, const QString &entryPath)
{
    if (!isSafeMemberPath(entryPath))
        throw ArchiveError::unsafePath(entryPath);
    // Read with the default limit, since the whole member is held in memory before the file is
    // created.
    const QByteArray bytes = readData(Paths::standardized(archive), entryPath);
    const QString folder = PrivateTempFolder::folder(QStringLiteral("Quorin-archive"));
    QString name = entryPath;
    if (name.endsWith(QLatin1Char('/')))
        name.chop(1);
    // The UUID keeps equal names from different folders or repeated calls apart, and the member's
    // name comes last so that its extension survives.
    name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('-') + Paths::lastComponent(name);
    return PrivateTempFolder::createFile(folder, name, bytes);
}

} // namespace ArchiveService
