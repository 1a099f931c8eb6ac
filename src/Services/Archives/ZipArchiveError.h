// The errors of the ZIP reader and writer, with the texts the user sees.
#pragma once

#include "Models/UserError.h"

#include <QStringList>

class ZipArchiveError : public UserError {
public:
    enum class Kind { notFound, listFailed, extractFailed, compressFailed, deleteFailed };

    // "ZIP not found: " and the item's name.
    static ZipArchiveError notFound(const QString &path);
    static ZipArchiveError listFailed(const QString &message);
    static ZipArchiveError extractFailed(const QString &member, const QString &message);
    static ZipArchiveError compressFailed(const QString &message);
    // A compress refused because a member's name would not come back out as it went in; the
    // message names that member, so a queue puts no item name before it.
    static ZipArchiveError nameNotKept(const QString &message);
    // The source file of the new member `memberPath` got shorter while it was read (cut short to be
    // written anew): what was read is a piece of neither version, so nothing is written. The
    // message names the member, so a queue puts no item name before it.
    static ZipArchiveError cutShort(const QString &memberPath);
    // A rewrite that was asked to take members out, and failed: said as a delete, never as
    // "Cannot compress", with what stopped it. `archive` is the archive's name.
    static ZipArchiveError deleteFailed(const QString &archive, const QString &detail);
    // Another program holds the archive (`archive` is its name), so it is not rewritten.
    static ZipArchiveError inUse(const QString &archive);
    // The same, naming the programs that hold it (`holders`: their names and process ids), so the
    // user knows what to close.
    static ZipArchiveError heldOpen(const QString &archive, const QString &holders);
    // The archive (`archive` is its name) was gone for a moment while it was rewritten, as when
    // another program deletes it to rename its own version in its place: nothing was written.
    static ZipArchiveError replacedMeanwhile(const QString &archive);
    // A copy or move (`move`) into the archive `archive` (its name) that failed for `cause`, a
    // failed rewrite: said as what was asked, never as "Cannot compress".
    static ZipArchiveError intoArchiveFailed(bool move, const QString &archive, const ZipArchiveError &cause);
    // Another program changed the archive (`archive` is its name) while this one rewrote it: the
    // rewrite was dropped, or what it wrote no longer stands there.
    static ZipArchiveError changedMeanwhile(const QString &archive);
    // A move copied the items `items` out of the archive `archive` (its name), but the members
    // could not be removed for `reason`: the items are in both places. The message names them.
    static ZipArchiveError movedMemberKept(const QStringList &items, const QString &archive, const QString &reason);
    // Names of items for a message, one a line as they are shown, the first ten of them.
    static QString itemLines(const QStringList &names);

    Kind kind() const { return m_kind; }
    // The text after the prefix of the kind.
    const QString &detail() const { return m_detail; }

private:
    ZipArchiveError(Kind kind, QString message, QString detail = {})
        : UserError(std::move(message)), m_kind(kind), m_detail(std::move(detail))
    {
    }
    Kind m_kind;
    QString m_detail;
};
