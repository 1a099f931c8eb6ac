// The copy-as-name prompt: a copy into the item's own folder asks for the copy's name.
#include "Features/FileOperations/FileOperations.h"

#include "Models/Paths.h"
#include "Services/Listing/FileSystemPosix.h"
#include "State/AppState.h"

// Acts only while the batch waits at its rename stage. A bad or taken name sets a warning and
// returns with the batch unchanged, so the prompt stays open for another try.
void FileOperations::confirmCopyAsName()
{
    std::optional<PendingCopyMove> batch = pendingCopyMove.get();
    if (!batch || !batch->rename())
        return;
    AppState &s = state();
    const QString source = Paths::standardized(batch->rename()->source);
    const QString name = copyAsNameText->trimmed();
    // The name must be a single path component: a '/' or ".." would lead out of the destination
    // folder.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/')) ||
        name.contains(QLatin1Char(':')) || name.contains(QChar(0))) {
        copyAsNameWarning = s.localized(QStringLiteral("zip.invalid"));
        return;
    }
    const QString target = Paths::appending(batch->destination, name);
    if (target == source || FileSystemPosix::itemExists(target)) {
        copyAsNameWarning = s.localized(QStringLiteral("zip.exists"));
        return;
    }
    if (!batch->remaining.isEmpty())
        batch->remaining.removeFirst();
    // Counted after the removal: with three sources and two remaining, this is item 1.
    const int index = int(batch->sources.size() - batch->remaining.size());
    batch->stage = PendingCopyMove::Confirm{};
    copyAsNameWarning = QString();
    storeBatch(batch); // the prompt closes
    s.resignOverlayTextFocus();
    startLocalTransfer(CopyMoveKind::copy, source, target, false, index, int(batch->sources.size()), false);
}

void FileOperations::endCopyAsNamePrompt()
{
    const auto &batch = pendingCopyMove.get();
    // While its name is asked for, an item is still in `remaining`, so a shorter list means
    // earlier items were taken. This is worked out first because `batch` refers to the stored
    // value that storeBatch() replaces.
    const bool partlyDone = batch && batch->remaining.size() < batch->sources.size();
    storeBatch(std::nullopt);
    copyAsNameText = QString();
    copyAsNameWarning = QString();
    m_batchNotes.clear();
    m_batchNotKept = {};
    state().resignOverlayTextFocus();
    // The copies made before this item show in the panes.
    if (partlyDone)
        refreshAfterCopyMove();
}
