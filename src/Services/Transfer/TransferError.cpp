#include "Services/Transfer/TransferError.h"

#include "Models/FileSystemError.h"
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
