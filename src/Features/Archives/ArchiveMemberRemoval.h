// Taking members out of an archive: only a ZIP can lose members, in one rewrite for all of them,
// which replaces the archive only once the new one is complete.
#pragma once

#include "Services/Archives/ZipArchiveService.h"

#include <QString>
#include <QStringList>

class TransferMeter;

namespace ArchiveMemberRemoval {

// Removes the members (a folder's path ending in "/" takes everything below it along). Throws
// ArchiveError (unsupported) for an archive of another format, the writer's errors (its refusals
// said as a failed delete), or TransferCancelled when the meter was cancelled; the archive is
// then as it was. Given `notKept`, what the medium refused to keep of the archive's own attributes
// (a stick keeps no mode) is recorded there (ItemAttributesCopy aspects) and the removal goes on.
void remove(const QString &archive, const QStringList &entryPaths, TransferMeter *meter = nullptr,
            unsigned *notKept = nullptr);

// The members of a ZIP in the order of their paths, read once, so that the members of each of many
// items are found without a pass over all of them per item. Empty for an archive of another
// format. Throws what reading the index throws.
class MemberIndex {
public:
    explicit MemberIndex(const QString &archive);
    // The member `entryPath` names, or a folder with everything below it.
    QList<ZipArchiveService::ZipMember> under(const QString &entryPath) const;

private:
    QList<ZipArchiveService::ZipMember> m_members;
};

// The members a move out of the archive takes of one item (the member, or a folder with
// everything below it), as the index shows them before the copy reads them; `name` is the item's.
struct Taken {
    QString archive;
    QString entryPath;
    QString name;
    QList<ZipArchiveService::ZipMember> members;
    // Member paths whose copies are not whole at the target (what a stopped copy left there unlike
    // them, kept as it is): they stay in the archive, with the folders that hold them.
    QStringList staying{};
};
Taken take(const MemberIndex &index, const QString &archive, const QString &entryPath, const QString &name);
// The member paths of the names a copy out kept (its item's `name` and the path below it, as
// ArchiveExtraction::Leftovers says them) of the item copied from the member folder `below`
// (normalized, ending in "/"; empty for a single member, which the item's name alone stands for).
QStringList membersOf(const QStringList &kept, const QString &name, const QString &below);
// Removes what a batch of moves took of one archive, once each item is copied, in one rewrite, as
// `remove` does, but only the members that are still as they were and not `staying`: a member that
// changed, and one that appeared below a taken folder, stays with the folders that hold it, and
// TransferError::changedWhileMoved names them (from the item's own name) after the others went.
// When the rewrite fails, every item is in both places, and the message says so by their names.
void removeMoved(const QList<Taken> &taken, TransferMeter *meter = nullptr, unsigned *notKept = nullptr);

} // namespace ArchiveMemberRemoval
