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
    // A move to another volume copied everything, but the item at `innerPath` of the source
    // ("" for the source itself) could not be removed.
    static TransferError sourceKept(int errorNumber, const QString &innerPath);
    // The source is a link that leads to the very item it would replace.
    static TransferError sameItem();

    int errorNumber() const { return m_errorNumber; }

private:
    TransferError(QString message, int errorNumber) : UserError(std::move(message)), m_errorNumber(errorNumber) {}
    int m_errorNumber;
};
