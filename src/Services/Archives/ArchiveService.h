// Archive formats by name, member paths inside an archive, and the archive error texts.
#pragma once

#include "Models/UserError.h"

#include <QDateTime>
#include <QString>
#include <optional>

enum class ArchiveFormat { zip, tar, tarGz, lha };

// One entry of an archive's table of contents as a format reader delivers it.
struct ArchiveMember {
    QString path; // "/"-separated, no leading "/"; a folder ends with "/"
    bool isDirectory = false;
    qint64 size = 0;
    std::optional<QDateTime> modificationDate;
    bool operator==(const ArchiveMember &) const = default;
};

class ArchiveError : public UserError {
public:
    enum class Kind { notFound, unsupported, listFailed, extractFailed, toolMissing, alreadyExists, unsafePath, emptyArchive, nothingNew };

    static ArchiveError notFound(const QString &archive);
    static ArchiveError unsupported(const QString &archive);
    static ArchiveError listFailed(const QString &message);
    static ArchiveError extractFailed(const QString &item, const QString &message);
    static ArchiveError toolMissing(const QString &tool);
    static ArchiveError alreadyExists(const QString &name);
    static ArchiveError unsafePath();
    static ArchiveError emptyArchive();
    static ArchiveError nothingNew();

    Kind kind() const { return m_kind; }

private:
    ArchiveError(Kind kind, QString message)
        : UserError(std::move(message)), m_kind(kind)
    {
    }
    Kind m_kind;
};

namespace ArchiveService {
// Pure name test: ".tar.gz"/".tgz" → tar.gz, ".tar" → tar, ".zip", ".lzh"/".lha"; else nothing.
std::optional<ArchiveFormat> format(const QString &path);
// Whether format() knows the name; asked for every listed row, so it allocates nothing.
bool isArchiveName(QStringView name);
// Backslashes become "/", leading "/" go; empty stays empty; any other path ends with one "/".
QString normalizeInnerPath(const QString &path);
// Nothing at the archive's root; otherwise the parent folder's normalized path ("" at the top).
std::optional<QString> parentInnerPath(const QString &path);
} // namespace ArchiveService
