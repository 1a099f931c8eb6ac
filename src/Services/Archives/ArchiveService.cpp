#include "Services/Archives/ArchiveService.h"

#include "Models/Paths.h"

ArchiveError ArchiveError::notFound(const QString &archive)
{
    return {Kind::notFound, QStringLiteral("Archive not found: ") + Paths::lastComponent(archive)};
}

ArchiveError ArchiveError::unsupported(const QString &archive)
{
    return {Kind::unsupported, QStringLiteral("Unsupported archive: ") + Paths::lastComponent(archive)};
}

ArchiveError ArchiveError::listFailed(const QString &message)
{
    return {Kind::listFailed, QStringLiteral("Cannot list archive: ") + message};
}

ArchiveError ArchiveError::extractFailed(const QString &item, const QString &message)
{
    return {Kind::extractFailed, QStringLiteral("Cannot read ") + item + QStringLiteral(": ") + message};
}

ArchiveError ArchiveError::toolMissing(const QString &tool)
{
    return {Kind::toolMissing, QStringLiteral("Required tool not found: %1\n(install it with: apt install %1)").arg(tool)};
}

ArchiveError ArchiveError::alreadyExists(const QString &name)
{
    return {Kind::alreadyExists, QStringLiteral("Already exists: ") + name};
}

ArchiveError ArchiveError::unsafePath() { return {Kind::unsafePath, QStringLiteral("Unsafe path in archive")}; }
ArchiveError ArchiveError::emptyArchive() { return {Kind::emptyArchive, QStringLiteral("Archive is empty")}; }
ArchiveError ArchiveError::nothingNew() { return {Kind::nothingNew, QStringLiteral("Nothing new to extract")}; }

namespace ArchiveService {

namespace {
struct Suffix {
    QLatin1StringView text;
    ArchiveFormat format;
};
constexpr Suffix suffixes[] = {
    {QLatin1StringView(".tar.gz"), ArchiveFormat::tarGz}, {QLatin1StringView(".tgz"), ArchiveFormat::tarGz},
    {QLatin1StringView(".tar"), ArchiveFormat::tar},      {QLatin1StringView(".zip"), ArchiveFormat::zip},
    {QLatin1StringView(".lzh"), ArchiveFormat::lha},      {QLatin1StringView(".lha"), ArchiveFormat::lha},
};
} // namespace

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
    for (const Suffix &s : suffixes)
        if (name.endsWith(s.text, Qt::CaseInsensitive))
            return true;
    return false;
}

QString normalizeInnerPath(const QString &path)
{
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (p.startsWith(QLatin1Char('/')))
        p.remove(0, 1);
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
    const QString trimmed = normalized.left(normalized.size() - 1);
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QString();
    return trimmed.left(slash + 1);
}

} // namespace ArchiveService
