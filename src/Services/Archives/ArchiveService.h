// Archive formats by name, member paths inside an archive, the archive error texts, and the
// format dispatch every archive feature reads through: members, one member's bytes, the rows of
// a folder inside an archive, a member written to a private temporary file.
#pragma once

#include "Models/FileEntry.h"
#include "Models/FilerSortMode.h"
#include "Models/UserError.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

enum class ArchiveFormat { zip, tar, tarGz, lha };

// What a member that is not a plain file or folder stands for.
enum class ArchiveLink { none, symbolic, hard };

// One entry of an archive's table of contents as a format reader delivers it.
struct ArchiveMember {
    QString path; // "/"-separated, no leading "/"; a folder ends with "/"
    bool isDirectory = false;
    qint64 size = 0;
    std::optional<QDateTime> modificationDate;
    ArchiveLink link = ArchiveLink::none;
    // A symbolic link's text as the header holds it (ZIP keeps it as the member's data instead,
    // and leaves this empty); for a hard link, the path of the member it repeats, as listed.
    QString linkTarget{};
    // The permission bits the header states (with setuid, setgid and sticky as stored); none
    // when the maker kept no Unix mode.
    std::optional<quint16> permissions{};
    // A pipe, socket or device node: listed, but never made on disk.
    bool isSpecial = false;
    bool operator==(const ArchiveMember &) const = default;
};

class ArchiveError : public UserError {
public:
    enum class Kind { notFound, unsupported, listFailed, extractFailed, toolMissing, alreadyExists, unsafePath, emptyArchive, nothingNew, notEnoughSpace };

    static ArchiveError notFound(const QString &archive);
    static ArchiveError unsupported(const QString &archive);
    static ArchiveError listFailed(const QString &message);
    static ArchiveError extractFailed(const QString &item, const QString &message);
    static ArchiveError toolMissing(const QString &tool);
    static ArchiveError alreadyExists(const QString &name);
    // A member whose path could name something outside the destination, or no local name.
    static ArchiveError unsafePath(const QString &member);
    static ArchiveError emptyArchive();
    static ArchiveError nothingNew();
    // The members' stated sizes together need more than the destination has free.
    static ArchiveError notEnoughSpace(qint64 needed, qint64 available);

    Kind kind() const { return m_kind; }
    // The bytes a notEnoughSpace error asked for and found free (0 for other kinds).
    qint64 needed() const { return m_needed; }
    qint64 available() const { return m_available; }
    // The member an unsafePath error refuses, as the archive lists it (empty for other kinds).
    const QString &item() const { return m_item; }

private:
    ArchiveError(Kind kind, QString message)
        : UserError(std::move(message)), m_kind(kind)
    {
    }
    Kind m_kind;
    qint64 m_needed = 0;
    qint64 m_available = 0;
    QString m_item;
};

namespace ArchiveService {
// Pure name test: ".tar.gz"/".tgz" → tar.gz, ".tar" → tar, ".zip", ".lzh"/".lha"; else nothing.
std::optional<ArchiveFormat> format(const QString &path);
// Whether format() knows the name; asked for every listed row, so it allocates nothing.
bool isArchiveName(QStringView name);
// Leading "/" go; empty stays empty; any other path ends with one "/". A backslash is part of a
// name (inner paths are made of member paths, whose separators the readers made "/").
QString normalizeInnerPath(const QString &path);
// Nothing at the archive's root; otherwise the parent folder's normalized path ("" at the top).
std::optional<QString> parentInnerPath(const QString &path);

// The most a member may take in memory when it is read whole (the viewer, previews): a member
// that holds more fails instead of exhausting the memory, whatever its header claims.
inline constexpr qint64 memberMemoryBudget = 256 * 1024 * 1024;

// The reading calls below block and may take long on a big or remote archive: callers run them
// on a worker (the job runtime's mayHang lane), never on the main thread.

// The members of the archive as its format's reader delivers them. Throws ArchiveError
// (unsupported for a name no format rule knows), the readers' errors, or FileSystemError.
QList<ArchiveMember> loadMembers(const QString &archive);
// One file member's bytes, at most maxBytes. Throws like loadMembers.
QByteArray readData(const QString &archive, const QString &entryPath, qint64 maxBytes = memberMemoryBudget);
// The rows of one folder of the archive: the ".." row first, then its children in the pane's
// order. Throws notFound, unsupported, or the readers' errors.
QList<FileEntry> folderEntries(const QString &archive, const QString &innerPath, bool includeHidden,
                               FilerSortMode sortMode, bool sortByLocalizedName);
// The rows of one folder made from a member list (implied folders, first occurrence wins, a
// folder wins over a file of the same name).
QList<FileEntry> buildEntries(const QString &archive, const QList<ArchiveMember> &members, const QString &innerPath,
                              bool includeHidden, FilerSortMode sortMode, bool sortByLocalizedName);

// A member path that may name a file on disk: not empty, not absolute, no NUL, and no empty,
// "." or ".." component (one trailing "/" of a folder aside).
bool isSafeMemberPath(const QString &entryPath);
// The member's bytes in a new file of the program's private temporary folder, named with a new
// UUID, "-" and the member's file name; returns its path. Throws unsafePath for a member path
// that could name anything outside that folder, and the errors of readData.
QString extractToTemporaryFile(const QString &archive, const QString &entryPath);
} // namespace ArchiveService
