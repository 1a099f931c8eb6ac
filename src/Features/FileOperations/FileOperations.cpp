/*
 * Answers what the state object asks about prompts and waiting file operations: which prompt is
 * open, what a key does in it, and which question to show for a drop, a batch or a delete. Nothing
 * here touches a file; the code reads the pending records and prompt flags and passes keys on to
 * the prompts' own methods. Some prompts count as open while their record is set, not by a flag.
 * The question methods return no dialog when there is nothing to ask, and the two message builders
 * at the end supply the text for the copy or move batch.
 */
#include "Features/FileOperations/FileOperations.h"

#include "Models/DosDialogChoices.h"
#include "Models/Paths.h"
#include "State/AppState.h"
#include "State/KeyRoute.h"

FileOperations::FileOperations(AppState &state)
    : Feature(state)
{
}

// ---------------------------------------------------------------- prompts
// Delete, rename, create, wildcard tagging and attributes live in files of their own.

// ---------------------------------------------------------------- copy, move and delete


// ---------------------------------------------------------------- overlays and keys

bool FileOperations::isOverlayOpen(OverlaySlot slot) const
{
    // The create and destination prompts are open while their kind is set, the copy-as-name prompt
    // while the pending batch holds a rename request. has_value() has to be tested first there,
    // because the record is dereferenced right after it. A slot not named here answers false.
    switch (slot) {
    case OverlaySlot::createItemPrompt: return createItemKind->has_value();
    case OverlaySlot::wildcardPrompt: return isWildcardPromptOpen;
    case OverlaySlot::renamePrompt: return isRenamePromptOpen;
    case OverlaySlot::copyAsNamePrompt: return pendingCopyMove->has_value() && pendingCopyMove.get()->rename();
    case OverlaySlot::attributePrompt: return isAttributePromptOpen;
    case OverlaySlot::copyMovePathPrompt: return copyMovePathKind->has_value();
    default: return false;
    }
}

void FileOperations::dismissOverlay(OverlaySlot slot)
{
    // This has to name the same slots as isOverlayOpen, or a prompt could be reported open and yet
    // not close from here.
    switch (slot) {
    case OverlaySlot::createItemPrompt: endCreateItemPrompt(); break;
    case OverlaySlot::wildcardPrompt: endWildcardTagPrompt(); break;
    case OverlaySlot::renamePrompt: endRenamePrompt(); break;
    case OverlaySlot::copyAsNamePrompt: endCopyAsNamePrompt(); break;
    case OverlaySlot::attributePrompt: endAttributePrompt(); break;
    case OverlaySlot::copyMovePathPrompt: endCopyMovePathPrompt(); break;
    default: break;
    }
}

// True means the key is used up; false leaves it to the caller, so that typing and input method
// composition still work.
bool FileOperations::handlePromptKey(OverlaySlot slot, const KeyRoute &key)
{
    // The attribute prompt is steered wholly by keys, unlike the prompts with one text field, so
    // it gets its own branch before the Esc-only rule.
    if (slot == OverlaySlot::attributePrompt) {
        if (state().isIMEComposing())
            return false;
        if (key.code == KeyCode::escape)
            endAttributePrompt();
        else if (key.isVerticalArrow())
            moveAttributeFocus(key.arrowDelta());
        else if (key.isHorizontalArrow())
            moveAttributeFieldCursor(key.arrowDelta());
        else if (key.code == KeyCode::space)
            toggleAttributeFieldAtCursor();
        else if (key.isConfirm())
            confirmAttributePrompt();
        else if ((attributeFocusField == 1 || attributeFocusField == 2) && key.event.charactersIgnoringModifiers &&
                 !key.event.charactersIgnoringModifiers->isEmpty() &&
                 key.event.charactersIgnoringModifiers->front().isNumber())
            setAttributeDigit(key.event.charactersIgnoringModifiers->front());
        // Even a key that did nothing above counts as handled, so it cannot act on anything behind
        // the prompt.
        return true;
    }
    // A one-field prompt takes only Esc; everything else is typing.
    if (key.code != KeyCode::escape || state().isIMEComposing())
        return false;
    dismissOverlay(slot);
    return true;
}

// ---------------------------------------------------------------- questions

bool FileOperations::hasCopyMoveConflict() const
{
    return pendingCopyMove->has_value() && pendingCopyMove.get()->conflict();
}

// The dialog lists the dropped items by their last path components, under the folder they come
// from and the destination. It exists only while a drop waits for the choice between copy and
// move.
std::optional<DosDialog> FileOperations::dragChoiceQuestion() const
{
    const auto &drag = pendingDragChoice.get();
    if (!drag)
        return std::nullopt;
    return DosDialog{QStringLiteral("COPY / MOVE"),
                     AppState::fromToList(AppState::directoryLabel(drag->sources), drag->destination,
                                          AppState::lastComponents(drag->sources)),
                     DosDialogChoices::dragChoice(), state().localized(QStringLiteral("hint.drag"))};
}

// The order of the tests decides what the user sees: a conflict first, then the name prompt, then
// a running item, and the plain confirmation only when none of these holds.
std::optional<DosDialog> FileOperations::copyMoveQuestion() const
{
    const auto &batch = pendingCopyMove.get();
    if (!batch)
        return std::nullopt;
    // This must come before the m_itemInFlight test: a running item can itself be waiting for the
    // conflict answer, and its question would otherwise stay hidden.
    if (const auto *conflict = batch->conflict())
        return DosDialog{QStringLiteral("EXISTS"), copyMoveConflictMessage(*batch, *conflict),
                         DosDialogChoices::conflictChoice(), state().localized(QStringLiteral("hint.batch"))};
    if (batch->rename())
        return std::nullopt; // the copy-as-name prompt asks instead
    if (m_itemInFlight)
        return std::nullopt; // an item runs; its display follows
    return DosDialog{batch->kind == CopyMoveKind::copy ? QStringLiteral("COPY") : QStringLiteral("MOVE"),
                     copyMoveConfirmMessage(*batch), DosDialogChoices::okCancel(),
                     state().localized(QStringLiteral("hint.select"))};
}

std::optional<DosDialog> FileOperations::deleteQuestion() const
{
    const auto &deletion = pendingDelete.get();
    if (!deletion)
        return std::nullopt;
    // A delete has no destination, hence the empty second argument.
    return DosDialog{deletion->deletingFolders ? QStringLiteral("DELETE FOLDER(S)") : QStringLiteral("DELETE FILE(S)"),
                     AppState::fromToList(deletion->sourceLabel, std::nullopt, AppState::lastComponents(deletion->urls)),
                     DosDialogChoices::destructiveOkCancel(), state().localized(QStringLiteral("hint.select"))};
}

QString FileOperations::copyMoveConfirmMessage(const PendingCopyMove &batch) const
{
    QStringList names;
    // A batch takes its names from the archive operands if it has any, and from the local paths
    // otherwise.
    if (batch.archiveSources.isEmpty()) {
        names = AppState::lastComponents(batch.sources);
    } else {
        for (const ArchiveOperand &item : batch.archiveSources)
            names << item.name;
    }
    // A label set on the batch wins over the path, for the source and the destination alike.
    const QString from = !batch.fromLabel.isEmpty() ? batch.fromLabel : AppState::directoryLabel(batch.sources);
    const QString to = !batch.toLabel.isEmpty() ? batch.toLabel : batch.destination;
    // A copy of one item names it above the two places, as in "a.txt", a blank line, "From: /src",
    // "To: /dst". Moves and longer batches use the common list layout.
    if (batch.kind == CopyMoveKind::copy && names.size() == 1)
        return names.first() + QStringLiteral("\n\nFrom: ") + from + QStringLiteral("\nTo: ") + to;
    return AppState::fromToList(from, to, names);
}

QString FileOperations::copyMoveConflictMessage(const PendingCopyMove &batch, const PendingCopyMove::Conflict &conflict)
{
    const QString verb = batch.kind == CopyMoveKind::copy ? QStringLiteral("Copy") : QStringLiteral("Move");
    QString source = conflict.source;
    // For archive operands the source shown is built from the label and the first operand's name.
    // With the name "a.txt", the labels "x.zip" and "x.zip/" both give "x.zip/a.txt", and an empty
    // label gives just "a.txt".
    if (!batch.archiveSources.isEmpty()) {
        const QString &name = batch.archiveSources.first().name;
        if (batch.fromLabel.endsWith(QLatin1Char('/')))
            source = batch.fromLabel + name;
        else if (batch.fromLabel.isEmpty())
            source = name;
        else
            source = batch.fromLabel + QLatin1Char('/') + name;
    }
    QString destination = conflict.destinationItem;
    if (!batch.toLabel.isEmpty()) {
        QString label = batch.toLabel;
        // Trailing slashes go first so that exactly one separates label and name: "pub//" with an
        // item "/tmp/a.txt" gives "pub/a.txt", and the label "/" is cut to nothing and gives
        // "/a.txt".
        while (label.endsWith(QLatin1Char('/')))
            label.chop(1);
        destination = label + QLatin1Char('/') + Paths::lastComponent(conflict.destinationItem);
    }
    QString exists = QStringLiteral("\n\nalready exists");
    // Both of the user's items, when the one there came from this very batch.
    if (!conflict.earlierSource.isEmpty())
        exists += QStringLiteral(": this ") + verb.toLower() + QStringLiteral(" put it there from ") + conflict.earlierSource;
    return verb + QStringLiteral(":\nFrom: ") + source + QStringLiteral("\nTo: ") + destination + exists;
}
