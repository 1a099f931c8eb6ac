/*
 * Builds the messages for a copy or move that failed or left items behind, each with an error
 * number, or 0 when no system failure is involved. Item names and paths pass through
 * VisibleText::line before they enter a message, while the reasons come from
 * FileSystemError::reasonText. A message that already names its item passes true as the third
 * value, which sets namesItem. The two list builders stop after ten items and end in "…".
 */
#include "Services/Transfer/TransferError.h"

#include "Models/FileSystemError.h"
#include "Models/AppLanguage.h"
#include "Models/PathDisplay.h"

namespace {
// Lines of items a message shows before it ends in "…".
constexpr qsizetype shownLines = 10;
} // namespace

TransferError TransferError::system(int errorNumber, const QString &innerPath)
{
    const QString reason = FileSystemError::reasonText(errorNumber);
    // An empty path stands for the item itself, so the bare reason is enough; "sub/a.txt" gives
    // "sub/a.txt: " and then the reason.
    if (innerPath.isEmpty())
        return {reason, errorNumber};
    return {VisibleText::line(innerPath) + QStringLiteral(": ") + reason, errorNumber};
}

TransferError TransferError::replacesSource(const QString &targetName)
{
    return {QStringLiteral("Cannot overwrite \"%1\": it holds the item itself").arg(VisibleText::line(targetName)), 0};
}

TransferError TransferError::intoItself(bool move)
{
    return {move ? QStringLiteral("Cannot move an item into itself") : QStringLiteral("Cannot copy a folder into itself"), 0};
}

TransferError TransferError::sameItem()
{
    return {QStringLiteral("Source and destination are the same item"), 0};
}

TransferError TransferError::sourceKept(int errorNumber, const QString &innerPath)
{
    const QString reason = FileSystemError::reasonText(errorNumber);
    if (innerPath.isEmpty())
        return {QStringLiteral("The copy is complete, but the source could not be removed: %1").arg(reason), errorNumber};
    // Both values go into one arg call, which fills the placeholders in a single pass: a "%2"
    // inside a file name stays as it is. Two chained calls would replace it with the reason.
    return {QStringLiteral("The copy is complete, but \"%1\" could not be removed from the source: %2")
                .arg(VisibleText::line(innerPath), reason),
            errorNumber};
}

TransferError TransferError::sourceKept(const std::vector<Kept> &kept)
{
    // One entry takes the single sentence only when no count would be lost, or when it is the
    // source itself. A lone folder "a/b" with 3 items below it goes on to the list, which can show
    // the 3.
    if (kept.size() == 1 && (kept[0].items == 0 || kept[0].innerPath.isEmpty()))
        return sourceKept(kept[0].errorNumber, kept[0].innerPath);
    QStringList lines{AppLanguages::localized(QStringLiteral("transfer.source_kept_items"))};
    for (const Kept &item : kept) {
        // The heading already counts as a line, hence > and not ==: after ten items the size is
        // 11, so an eleventh becomes "…", while exactly ten show in full.
        if (lines.size() > shownLines) {
            lines << QStringLiteral("…");
            break;
        }
        QString name = VisibleText::line(item.innerPath);
        // Zero items leaves the bare name. The text for one item takes no number, so only the name
        // is filled in.
        if (item.items > 0)
            name = item.items == 1 ? AppLanguages::localized(QStringLiteral("transfer.kept_folder_one")).arg(name)
                                   : AppLanguages::localized(QStringLiteral("transfer.kept_folder")).arg(name, QString::number(item.items));
        lines << name + QStringLiteral(": ") + FileSystemError::reasonText(item.errorNumber);
    }
    // One number has to stand for the whole list: the first entry's, even if later ones failed for
    // other reasons. An empty list gives the heading alone and 0.
    return {lines.join(QLatin1Char('\n')), kept.empty() ? 0 : kept[0].errorNumber};
}

TransferError TransferError::changedWhileMoved(const QStringList &shownPaths, const QString &itemName,
                                               const std::optional<TransferError> &kept)
{
    std::vector<Left> left;
    left.reserve(size_t(shownPaths.size()));
    // The detail stays empty because the text for a changed item has no use for it.
    for (const QString &path : shownPaths)
        left.push_back({path, Left::Why::changed, {}});
    return leftWhileMoved(left, itemName, kept);
}

TransferError TransferError::leftWhileMoved(const std::vector<Left> &left, const QString &itemName,
                                            const std::optional<TransferError> &kept)
{
    // A folder of many changing files (logs being written) would fill the screen: the first ones
    // tell what happened.
    QStringList lines;
    for (const Left &item : left) {
        // There is no heading here, so ten lines are ten items. The test runs before an item is
        // added, so "…" appears only if an eleventh exists.
        if (lines.size() == shownLines) {
            lines << QStringLiteral("…");
            break;
        }
        const QString path = VisibleText::line(item.shownPath);
        switch (item.why) {
        case Left::Why::changed:
            lines << AppLanguages::localized(QStringLiteral("transfer.changed_while_moved")).arg(path);
            break;
        case Left::Why::added:
            lines << AppLanguages::localized(QStringLiteral("transfer.added_while_moved")).arg(path);
            break;
        case Left::Why::keptAs:
            // Here the detail is a file name and is made visible like the path; for notKept it is
            // a reason and goes in unaltered.
            lines << AppLanguages::localized(QStringLiteral("transfer.changed_while_moved_kept_as"))
                         .arg(path, VisibleText::line(item.detail));
            break;
        case Left::Why::notKept:
            lines << AppLanguages::localized(QStringLiteral("transfer.changed_while_moved_not_kept")).arg(path, item.detail);
            break;
        }
    }
    // Added after the limit was applied, so this failure still shows when the list above was cut
    // short. It also supplies the error number, since a changed item has none.
    if (kept)
        lines << VisibleText::line(itemName) + QStringLiteral(": ") + kept->message();
    return {lines.join(QLatin1Char('\n')), kept ? kept->errorNumber() : 0, true};
}

TransferError TransferError::changedWhileCopied(const QString &shownPath)
{
    return {AppLanguages::localized(QStringLiteral("transfer.changed_while_copied")).arg(VisibleText::line(shownPath)),
            0, true};
}

TransferError TransferError::notPlaced(const QString &targetName, int errorNumber)
{
    return {AppLanguages::localized(QStringLiteral("transfer.not_placed"))
                .arg(VisibleText::line(targetName), FileSystemError::reasonText(errorNumber)),
            errorNumber, true};
}

TransferError TransferError::notReplaced(const QString &targetName, int errorNumber)
{
    return {AppLanguages::localized(QStringLiteral("transfer.not_replaced"))
                .arg(VisibleText::line(targetName), FileSystemError::reasonText(errorNumber)),
            errorNumber, true};
}

TransferError TransferError::keptAside(const QString &targetName, int errorNumber, const QString &keptAs)
{
    return {AppLanguages::localized(QStringLiteral("transfer.kept_aside"))
                .arg(VisibleText::line(targetName), FileSystemError::reasonText(errorNumber), VisibleText::line(keptAs)),
            errorNumber, true};
}
