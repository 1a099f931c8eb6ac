// The errors of the local copy engine. A system failure names the item inside the copied folder
// it happened to (empty for the item itself) and the system's reason, so that the queue can show
// "<item>: <inner path>: <reason>".
#pragma once

#include "Models/UserError.h"

#include <QStringList>
#include <optional>
#include <vector>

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
    // What of a source stayed for a failure of its removal: an item, or a folder with the `items`
    // below it, none of which could be removed.
    struct Kept {
        QString innerPath; // "" for the source itself
        int items = 0;
        int errorNumber = 0;
    };
    // The same for one or more such items, each named; one alone reads as above.
    static TransferError sourceKept(const std::vector<Kept> &kept);
    // The source is a link that leads to the very item it would replace.
    static TransferError sameItem();
    // A move copied everything, but the items at `shownPaths` (each from the item's own name, as
    // "logs/sub/app.log") had changed when their removal came: they stay, and so does any folder
    // holding one. `kept`, when given, is a further item that could not be removed. The message
    // names every item itself (namesItem).
    static TransferError changedWhileMoved(const QStringList &shownPaths, const QString &itemName = {},
                                           const std::optional<TransferError> &kept = std::nullopt);
    // An item of a moved source that stayed where it was, and why.
    struct Left {
        enum class Why {
            changed, // it changed after the copy read it: copied as it was, and left in place
            added,   // it came into a moved folder after the folder was read: not moved
            keptAs,  // it changed in the instant of its removal, and a new item took its name:
                     // what it held is kept under `detail`, a name beside it
            notKept, // it changed in the instant of its removal, and what it held then could not
                     // be written back: `detail` is the reason
        };
        QString shownPath; // from the moved item's own name, as "logs/sub/app.log"
        Why why = Why::changed;
        QString detail;
    };
    // As changedWhileMoved, for items that stayed for any of these reasons.
    static TransferError leftWhileMoved(const std::vector<Left> &left, const QString &itemName = {},
                                        const std::optional<TransferError> &kept = std::nullopt);
    // A file of a copy got shorter while it was read (`shownPath` from the copied item's own
    // name): the copy would not be the file, so nothing is changed. Names the item itself.
    static TransferError changedWhileCopied(const QString &shownPath);

    // The complete copy (or the moved item) could not be renamed to the target's name
    // `targetName`; what it would have replaced stays. Names the item itself.
    static TransferError notPlaced(const QString &targetName, int errorNumber);
    // The target's folder refused the rename that replaces the item of that name with the
    // complete new one: the old item stays and the new one was removed. Names the item itself.
    static TransferError notReplaced(const QString &targetName, int errorNumber);

    // The new item could not take the place of the old one at `targetName` for `errorNumber`,
    // and the old one could not go back to it (another program took the name meanwhile): it is
    // kept as `keptAs`, which the message names. Names the item itself.
    static TransferError keptAside(const QString &targetName, int errorNumber, const QString &keptAs);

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
