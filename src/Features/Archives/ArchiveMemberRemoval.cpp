#include "Features/Archives/ArchiveMemberRemoval.h"

#include "Models/LocalPath.h"
#include "Models/PathDisplay.h"
#include "Models/Paths.h"
#include "Services/Archives/ArchiveService.h"
#include "Services/Archives/ZipArchiveWriter.h"
#include "Services/Transfer/TransferError.h"

#include <algorithm>

namespace ArchiveMemberRemoval {

namespace {

using ZipArchiveService::ZipMember;

QList<ZipMember> membersUnder(const QString &archive, const QString &entryPath)
{
    QList<ZipMember> members = ZipArchiveService::loadMembers(Paths::standardized(archive));
    members.removeIf([&](const ZipMember &m) { return !ZipArchiveService::isRemovedBy(m.path, entryPath); });
    return members;
}

// The same bytes under the same name: a rewrite of other members copies a record through
// unchanged (only where it lies moves).
bool sameMember(const ZipMember &a, const ZipMember &b)
{
    return a.path == b.path && a.size == b.size && a.compressedSize == b.compressedSize && a.crc32 == b.crc32 &&
           a.compressionMethod == b.compressionMethod && a.modificationDate == b.modificationDate &&
           a.isDirectory == b.isDirectory && a.isSymbolicLink == b.isSymbolicLink;
}

// "docs/sub/a.txt" for the member "x/docs/sub/a.txt" of the moved folder "x/docs/" named docs.
QString shownPath(const QString &entryPath, const QString &memberPath, const QString &name)
{
    QString folder = entryPath;
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    QString below = memberPath.startsWith(folder) ? memberPath.mid(folder.size()) : QString();
    while (below.endsWith(QLatin1Char('/')))
        below.chop(1);
    return below.isEmpty() ? name : name + QLatin1Char('/') + below;
}

} // namespace

void remove(const QString &archive, const QStringList &entryPaths, TransferMeter *meter, unsigned *notKept)
{
    if (ArchiveService::format(archive) != ArchiveFormat::zip)
        throw ArchiveError::unsupported(archive);
    ZipArchiveService::WriteHooks hooks;
    hooks.meter = meter;
    hooks.notKept = notKept;
    const LocalPath zip = LocalPath::fromString(Paths::standardized(archive));
    try {
        ZipArchiveService::rewrite(zip, entryPaths, {}, hooks);
    } catch (const ZipArchiveError &error) {
        // The writer speaks of compressing whatever it was asked to do.
        if (error.kind() != ZipArchiveError::Kind::compressFailed)
            throw;
        throw ZipArchiveError::deleteFailed(zip.lastComponent(), error.detail());
    }
}

} // namespace ArchiveMemberRemoval

namespace ArchiveMemberRemoval {

namespace {

// The removal of members a move has copied out: when it fails, the item is in both places, and
// the message says so by its name.
void removeCopied(const Taken &taken, const QStringList &entryPaths, const QString &name, TransferMeter *meter,
                  unsigned *notKept)
{
    try {
        remove(taken.archive, entryPaths, meter, notKept);
    } catch (const UserError &error) {
        const auto *zip = dynamic_cast<const ZipArchiveError *>(&error);
        const QString reason = zip && zip->kind() == ZipArchiveError::Kind::deleteFailed ? zip->detail() : error.message();
        throw ZipArchiveError::movedMemberKept(VisibleText::line(name), VisibleText::line(Paths::lastComponent(taken.archive)),
                                               reason);
    }
}

} // namespace

Taken take(const QString &archive, const QString &entryPath)
{
    if (ArchiveService::format(archive) != ArchiveFormat::zip)
        return {archive, entryPath, {}};
    return {archive, entryPath, membersUnder(archive, entryPath)};
}

void removeMoved(const Taken &taken, const QString &name, TransferMeter *meter, unsigned *notKept)
{
    if (ArchiveService::format(taken.archive) != ArchiveFormat::zip)
        throw ArchiveError::unsupported(taken.archive);
    QStringList changed;
    for (const ZipMember &now : membersUnder(taken.archive, taken.entryPath)) {
        const bool same = std::any_of(taken.members.cbegin(), taken.members.cend(),
                                      [&](const ZipMember &before) { return sameMember(before, now); });
        if (!same)
            changed << now.path;
    }
    if (changed.isEmpty()) {
        removeCopied(taken, {taken.entryPath}, name, meter, notKept);
        return;
    }
    // Each member on its own, and a folder only when nothing that stays lies below it.
    QStringList removing;
    for (const ZipMember &member : taken.members) {
        const bool holdsKept = std::any_of(changed.cbegin(), changed.cend(), [&](const QString &path) {
            return ZipArchiveService::isRemovedBy(path, member.path);
        });
        if (!holdsKept)
            removing << member.path;
    }
    if (!removing.isEmpty())
        removeCopied(taken, removing, name, meter, notKept);
    changed.sort();
    QStringList shown;
    for (const QString &path : std::as_const(changed))
        shown << shownPath(taken.entryPath, path, name);
    throw TransferError::changedWhileMoved(shown);
}

} // namespace ArchiveMemberRemoval
