/*
 * Builds the ZIP errors as values, each with a kind and the full text for the user. The failures
 * of a rewrite mostly pass through compressFailed(), which also keeps the bare reason as the
 * detail. intoArchiveFailed() takes that detail from an earlier error and words it anew, so
 * prefixes don't pile up.
 */
#include "Services/Archives/ZipArchiveError.h"

#include "Models/AppLanguage.h"
#include "Models/PathDisplay.h"
#include "Models/Paths.h"

ZipArchiveError ZipArchiveError::notFound(const QString &path)
{
    return {Kind::notFound, QStringLiteral("ZIP not found: ") + Paths::lastComponent(path)};
}

ZipArchiveError ZipArchiveError::listFailed(const QString &message)
{
    return {Kind::listFailed, QStringLiteral("Cannot list ZIP: ") + message};
}

ZipArchiveError ZipArchiveError::extractFailed(const QString &member, const QString &message)
{
    return {Kind::extractFailed, QStringLiteral("Cannot read ") + member + QStringLiteral(" from ZIP: ") + message};
}

ZipArchiveError ZipArchiveError::compressFailed(const QString &message)
{
    // The message goes in twice: once behind the prefix for display, once bare, so that detail()
    // can be put into another sentence.
    return {Kind::compressFailed, QStringLiteral("Cannot compress: ") + message, message};
}

ZipArchiveError ZipArchiveError::nameNotKept(const QString &message)
{
    ZipArchiveError error = compressFailed(message);
    error.setNamesItem();
    return error;
}

ZipArchiveError ZipArchiveError::cutShort(const QString &memberPath)
{
    ZipArchiveError error = compressFailed(
        AppLanguages::localized(QStringLiteral("transfer.changed_while_copied")).arg(VisibleText::line(memberPath)));
    error.setNamesItem();
    return error;
}

ZipArchiveError ZipArchiveError::deleteFailed(const QString &archive, const QString &detail)
{
    // Both values go into one arg() call, so a "%2" inside an archive's name is not taken for a
    // placeholder.
    return {Kind::deleteFailed, AppLanguages::localized(QStringLiteral("zip.delete_failed")).arg(archive, detail), detail};
}

ZipArchiveError ZipArchiveError::inUse(const QString &archive)
{
    return compressFailed(AppLanguages::localized(QStringLiteral("zip.in_use")).arg(VisibleText::line(archive)));
}

ZipArchiveError ZipArchiveError::heldOpen(const QString &archive, const QString &holders)
{
    return compressFailed(AppLanguages::localized(QStringLiteral("zip.held_open")).arg(VisibleText::line(archive), holders));
}

ZipArchiveError ZipArchiveError::replacedMeanwhile(const QString &archive)
{
    return compressFailed(AppLanguages::localized(QStringLiteral("zip.replaced_meanwhile")).arg(VisibleText::line(archive)));
}

ZipArchiveError ZipArchiveError::intoArchiveFailed(bool move, const QString &archive, const ZipArchiveError &cause)
{
    const QString key = move ? QStringLiteral("zip.move_into_failed") : QStringLiteral("zip.copy_into_failed");
    ZipArchiveError error{Kind::compressFailed, AppLanguages::localized(key).arg(VisibleText::line(archive), cause.detail()),
                          cause.detail()};
    // The new error doesn't take over the cause's mark by itself; without this step a queue would
    // put the item's name before a message that already holds it.
    if (cause.namesItem())
        error.setNamesItem();
    return error;
}

ZipArchiveError ZipArchiveError::changedMeanwhile(const QString &archive)
{
    return compressFailed(AppLanguages::localized(QStringLiteral("zip.changed_meanwhile")).arg(VisibleText::line(archive)));
}

ZipArchiveError ZipArchiveError::movedMemberKept(const QStringList &items, const QString &archive, const QString &reason)
{
    // A single item is named within the sentence; otherwise the names follow on lines of their
    // own, and first() is reached only when there is an item.
    const QString message =
        items.size() == 1
            ? AppLanguages::localized(QStringLiteral("zip.moved_member_kept")).arg(VisibleText::line(items.first()), archive, reason)
            : AppLanguages::localized(QStringLiteral("zip.moved_members_kept")).arg(archive, reason) + QLatin1Char('\n') +
                  itemLines(items);
    ZipArchiveError error{Kind::deleteFailed, message, reason};
    error.setNamesItem();
    return error;
}

QString ZipArchiveError::itemLines(const QStringList &names)
{
    constexpr qsizetype shownLines = 10;
    QStringList lines;
    for (const QString &name : names) {
        // Checked before adding, so ten names show in full without "…", while twelve give ten
        // names and one "…" line.
        if (lines.size() == shownLines) {
            lines << QStringLiteral("…");
            break;
        }
        lines << VisibleText::line(name);
    }
    return lines.join(QLatin1Char('\n'));
}
