#include "Services/Transfer/TransferError.h"

#include "Models/FileSystemError.h"
#include "Models/AppLanguage.h"
#include "Models/PathDisplay.h"

TransferError TransferError::system(int errorNumber, const QString &innerPath)
{
    const QString reason = FileSystemError::reasonText(errorNumber);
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
    return {QStringLiteral("The copy is complete, but \"%1\" could not be removed from the source: %2")
                .arg(VisibleText::line(innerPath), reason),
            errorNumber};
}

TransferError TransferError::changedWhileMoved(const QStringList &shownPaths, const QString &itemName,
                                               const std::optional<TransferError> &kept)
{
    // A folder of many changing files (logs being written) would fill the screen: the first ones
    // tell what happened.
    constexpr qsizetype shown = 10;
    QStringList lines;
    const QString format = AppLanguages::localized(QStringLiteral("transfer.changed_while_moved"));
    for (qsizetype i = 0; i < shownPaths.size() && i < shown; ++i)
        lines << format.arg(VisibleText::line(shownPaths[i]));
    if (shownPaths.size() > shown)
        lines << QStringLiteral("…");
    if (kept)
        lines << VisibleText::line(itemName) + QStringLiteral(": ") + kept->message();
    return {lines.join(QLatin1Char('\n')), kept ? kept->errorNumber() : 0, true};
}
