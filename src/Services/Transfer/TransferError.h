// The errors of the local copy engine. A system failure names the item inside the copied folder
// it happened to (empty for the item itself) and the system's reason, so that the queue can show
// "<item>: <inner path>: <reason>".
#pragma once

#include "Models/UserError.h"

class TransferError : public UserError {
public:
    // The system's reason for an errno, after the path inside the copied item when there is one.
    static TransferError system(int errorNumber, const QString &innerPath = {});
    // Overwriting would remove the source itself or a folder that holds it.
    static TransferError replacesSource(const QString &targetName);
    // The target lies inside the source: the copy would recurse into its own output.
    static TransferError intoItself(bool move);
    // The new item is in place, but the one it replaced could not be removed and stays under
    // its hidden temporary name.
    static TransferError replacedItemKept(int errorNumber, const QString &hiddenName);

    int errorNumber() const { return m_errorNumber; }

private:
    TransferError(QString message, int errorNumber) : UserError(std::move(message)), m_errorNumber(errorNumber) {}
    int m_errorNumber;
};
