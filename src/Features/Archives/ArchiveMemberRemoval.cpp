/*
 * Takes members out of a ZIP, either for a plain delete or as the second half of a move. A move
 * first records each item's members with take, through a path-sorted MemberIndex, before anything
 * is copied. After the copy, removeMoved reads the index again, compares it with those records and
 * hands remove only what may go. Both ways end in one call of the ZIP writer, so the order take,
 * copy, removeMoved is what lets a change made meanwhile be noticed.
 */
#include "Features/Archives/ArchiveMemberRemoval.h"

#include "Models/LocalPath.h"
#include "Models/PathDisplay.h"
#include "Models/Paths.h"
#include "Services/Archives/ArchiveService.h"
#include "Services/Archives/ZipArchiveWriter.h"
#include "Services/Transfer/TransferError.h"

#include <QMultiHash>
#include <algorithm>

namespace ArchiveMemberRemoval {

namespace {

using ZipArchiveService::ZipMember;

// The sort in MemberIndex and the binary searches in under must share this order, or the searches
// miss members.
bool byPath(const ZipMember &a, const ZipMember &b)
{
    return a.path < b.path;
}

// The same bytes under the same name: a rewrite of other members copies a record through
// unchanged (only where it lies moves).
bool sameMember(const ZipMember &a, const ZipMember &b)
{
    // Only index fields are compared and no data is read; changed content shows through its size,
    // CRC or date.
    return a.path == b.path && a.size == b.size && a.compressedSize == b.compressedSize && a.crc32 == b.crc32 &&
           a.compressionMethod == b.compressionMethod && a.modificationDate == b.modificationDate &&
           a.isDirectory == b.isDirectory && a.isSymbolicLink == b.isSymbolicLink;
}

// "docs/sub/a.txt" for the member "x/docs/sub/a.txt" of the moved folder "x/docs/" named docs.
QString shownPath(const QString &entryPath, const QString &memberPath, const QString &name)
{
    QString folder = entryPath;
    // With the slash, "x/docs" does not match a member of "x/docs2/".
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    QString below = memberPath.startsWith(folder) ? memberPath.mid(folder.size()) : QString();
    while (below.endsWith(QLatin1Char('/')))
        below.chop(1);
    return below.isEmpty() ? name : name + QLatin1Char('/') + below;
}

} // namespace

MemberIndex::MemberIndex(const QString &archive)
{
    if (ArchiveService::format(archive) != ArchiveFormat::zip)
        return;
    m_members = ZipArchiveService::loadMembers(Paths::standardized(archive));
    // Stable, so that several members of one path keep their order from the archive.
    std::stable_sort(m_members.begin(), m_members.end(), byPath);
}

QList<ZipMember> MemberIndex::under(const QString &entryPath) const
{
    // What isRemovedBy takes: the member of the bare path and everything from "bare/" on, which
    // lie together in the order of paths.
    const QString bare = entryPath.endsWith(QLatin1Char('/')) ? entryPath.chopped(1) : entryPath;
    const QString below = bare + QLatin1Char('/');
    ZipMember probe;
    probe.path = bare;
    QList<ZipMember> found;
    for (auto it = std::lower_bound(m_members.cbegin(), m_members.cend(), probe, byPath);
         it != m_members.cend() && it->path == bare; ++it)
        found.append(*it);
    // A second search is needed because other names can sort between the two: "docs",
    // "docs-old/a", "docs/a", as '-' comes before '/'.
    probe.path = below;
    for (auto it = std::lower_bound(m_members.cbegin(), m_members.cend(), probe, byPath);
         it != m_members.cend() && it->path.startsWith(below); ++it)
        found.append(*it);
    return found;
}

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

Taken take(const MemberIndex &index, const QString &archive, const QString &entryPath, const QString &name)
{
    return {archive, entryPath, name, index.under(entryPath)};
}

QStringList membersOf(const QStringList &kept, const QString &name, const QString &below)
{
    QStringList members;
    for (const QString &path : kept) {
        if (path == name)
            members << (below.isEmpty() ? QString() : below.chopped(1));
        else if (!below.isEmpty() && path.startsWith(name + QLatin1Char('/')))
            members << below + path.mid(name.size() + 1);
    }
    members.removeAll(QString());
    return members;
}

void removeMoved(const QList<Taken> &taken, TransferMeter *meter, unsigned *notKept)
{
    if (taken.isEmpty())
        return;
    // Only the first item's archive is opened, so all items must come from that one.
    const QString &archive = taken.first().archive;
    if (ArchiveService::format(archive) != ArchiveFormat::zip)
        throw ArchiveError::unsupported(archive);
    const MemberIndex now(archive);
    QStringList removing;
    QStringList shown;
    for (const Taken &item : taken) {
        // A ZIP may hold several members of one path, so a member counts as unchanged when it
        // equals any of them. The pointers lead into item.members, which outlives this table.
        QMultiHash<QString, const ZipMember *> before;
        for (const ZipMember &m : item.members)
            before.insert(m.path, &m);
        QStringList changed;
        for (const ZipMember &member : now.under(item.entryPath)) {
            const auto same = before.equal_range(member.path);
            // A member that appeared since has no earlier record; none_of is true for an empty
            // range, so it counts as changed.
            if (std::none_of(same.first, same.second, [&](const ZipMember *b) { return sameMember(*b, member); }))
                changed << member.path;
        }
        if (changed.isEmpty() && item.staying.isEmpty()) {
            removing << item.entryPath;
            continue;
        }
        // Each member on its own, and a folder only when nothing that stays lies below it.
        const QStringList stays = changed + item.staying;
        // Say "x/docs/" was taken with a.txt and b.txt, and a.txt changed. Removing "x/docs/"
        // would take a.txt along, so both stay and only "x/docs/b.txt" goes.
        for (const ZipMember &member : item.members) {
            const bool holdsKept = std::any_of(stays.cbegin(), stays.cend(), [&](const QString &path) {
                return ZipArchiveService::isRemovedBy(path, member.path);
            });
            if (!holdsKept)
                removing << member.path;
        }
        changed.sort();
        for (const QString &path : std::as_const(changed))
            shown << shownPath(item.entryPath, path, item.name);
    }
    if (!removing.isEmpty()) {
        // When it fails, every item is in both places, and the message says so by their names.
        try {
            remove(archive, removing, meter, notKept);
        } catch (const UserError &error) {
            const auto *zip = dynamic_cast<const ZipArchiveError *>(&error);
            // A failed delete gives only its detail, since the new message has its own wording
            // around the reason.
            const QString reason = zip && zip->kind() == ZipArchiveError::Kind::deleteFailed ? zip->detail() : error.message();
            QStringList names;
            for (const Taken &item : taken)
                names << item.name;
            throw ZipArchiveError::movedMemberKept(names, VisibleText::line(Paths::lastComponent(archive)), reason);
        }
    }
    // Thrown only after the rewrite succeeded: a caller that catches this must count the other
    // members as gone. Members in staying are not named here.
    if (!shown.isEmpty())
        throw TransferError::changedWhileMoved(shown);
}

} // namespace ArchiveMemberRemoval
