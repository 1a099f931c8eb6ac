// The errors of the local copy engine. A system failure names the item inside the copied folder
// it happened to (empty for the item itself) and the system's reason, so that the queue can show
// "<item>: <inner path>: <reason>".
#pragma once

#include "Models/UserError.h"

#include <QStringList>
#include <optional>

class TransferError : public UserError {
public:
    // The system's reason for an errno, after the path inside the copied item when there is one.
    static TransferError system(int errorNumber, const QString &innerPath = {});
    // Overwriting would remove the source itself or a folder that holds it.
    static TransferError replacesSource(const QString &targetName);
    // The target lies inside the source: the copy would recurse into its own output.
    static TransferError intoItself(bool move);
    // A move to another volume copied everything, but the item at `innerPath` of the source
    // ("" for the source itself) could not be removed.
    static TransferError sourceKept(int errorNumber, const QString &innerPath);
    // The source is a link that leads to the very item it would replace.
    static TransferError sameItem();
    // A move copied everything, but the items at `shownPaths` (each from the item's own name, as
    // "logs/sub/app.log") had changed when their removal came: they stay, and so does any folder
    // holding one. `kept`, when given, is a further item that could not be removed. The message
    // names every item itself (namesItem).
    static TransferError changedWhileMoved(const QStringList &shownPaths, const QString &itemName = {},
                                           const std::optional<TransferError> &kept = std::nullopt);

    int errorNumber() const { return m_errorNumber; }

private:
    TransferError(QString message, int errorNumber, bool namesItem = false)
        : UserError(std::move(message)), m_errorNumber(errorNumber)
    {
        if (namesItem)
            setNamesItem();
    }
    int m_errorNumber;
};
