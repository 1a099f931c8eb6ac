// The DOS dialog derived from the pending states: precedence, titles, messages and buttons.
#include "Models/AppState.h"

#include "Models/Paths.h"
#include "Services/PathDisplay.h"
#include "Services/TextFileEncoding.h"

namespace {

using Action = DosDialogAction;

// The fixed button lists, shared by every read.
const QList<Action> &okOnly()
{
    // Built on the first call and then kept, so the reference stays valid. Copying it into a
    // DosDialog is cheap because QList shares its data until one copy is modified.
    static const QList<Action> list{{"ok", "OK", false}};
    return list;
}
const QList<Action> &okCancel()
{
    static const QList<Action> list{{"yes", "OK", false}, {"no", "Cancel", false}};
    return list;
}
const QList<Action> &destructiveOkCancel()
{
    // Has the same ids as okCancel and is therefore answered the same way; only the flag on OK
    // differs.
    static const QList<Action> list{{"yes", "OK", true}, {"no", "Cancel", false}};
    return list;
}
const QList<Action> &dragChoice()
{
    static const QList<Action> list{{"drag_copy", "Copy", false}, {"drag_move", "Move", false}, {"no", "Cancel", false}};
    return list;
}
const QList<Action> &conflictChoice()
{
    // The ids are what activateDosDialogFocusedAction compares, so changing one here means
    // changing it there. "abort" takes the same path as "no".
    static const QList<Action> list{{"overwrite", "Overwrite", true}, {"skip", "Skip", false}, {"abort", "Abort", false}};
    return list;
}
const QList<Action> &largeFileChoice()
{
    static const QList<Action> list{{"open_with", "Open With", false}, {"no", "Cancel", false}};
    return list;
}
const QList<Action> &switchLayoutChoice()
{
    static const QList<Action> list{{"yes", "Switch", true}, {"no", "Cancel", false}};
    return list;
}
const QList<Action> &saveChoice()
{
    // There is no Cancel button: backing out goes through the cancel key effect, which leaves the
    // file neither saved nor discarded.
    static const QList<Action> list{{"save", "Save", false}, {"discard", "Don't Save", true}};
    return list;
}

QList<Action> encodingChoice()
{
    QList<Action> list;
    for (TextFileEncoding encoding : TextFileEncodings::all) {
        const QString raw = TextFileEncodings::rawValue(encoding);
        // The prefix lets one branch of activateDosDialogFocusedAction handle every encoding; the
        // rest of the id is the raw name it parses back.
        list.append({QStringLiteral("enc:") + raw, raw, false});
    }
    return list;
}

QStringList lastComponents(const QStringList &paths)
{
    QStringList names;
    names.reserve(paths.size());
    for (const QString &path : paths)
        names << Paths::lastComponent(path);
    return names;
}

// The limit of the editor as the large-file offer names it.
const QString largeFileLimitText = QStringLiteral("256.0 KB");

} // namespace

// Lays out the shared From/To message. The To line is dropped when there is no destination, as for
// a delete.
QString AppState::fromToList(const QString &from, const std::optional<QString> &to, const QStringList &names)
{
    QStringList lines{QStringLiteral("From: ") + from};
    if (to)
        lines << QStringLiteral("To: ") + *to;
    lines << QString();
    // At most eight names are listed. The line after them gives the total, not the remainder: 11
    // names show eight and then "(11 items)", while exactly eight show no such line.
    lines << names.mid(0, 8);
    if (names.size() > 8)
        lines << QStringLiteral("\u2026 (%1 items)").arg(names.size());
    return lines.join(QLatin1Char('\n'));
}

QString AppState::copyMoveConfirmMessage(const PendingCopyMove &batch) const
{
    QStringList names;
    // Items from an archive carry their own names; otherwise the names come from the source paths.
    if (batch.archiveSources.isEmpty()) {
        names = lastComponents(batch.sources);
    } else {
        for (const ArchiveOperand &item : batch.archiveSources)
            names << item.name;
    }
    // Labels take priority over real paths, which are used only when a label is empty.
    const QString from = !batch.fromLabel.isEmpty() ? batch.fromLabel : directoryLabel(batch.sources);
    const QString to = !batch.toLabel.isEmpty() ? batch.toLabel : batch.destination;
    // Copying a single item puts its name first. Moving a single item still uses the list form.
    if (batch.kind == CopyMoveKind::copy && names.size() == 1)
        return names.first() + QStringLiteral("\n\nFrom: ") + from + QStringLiteral("\nTo: ") + to;
    return fromToList(from, to, names);
}

QString AppState::copyMoveConflictMessage(const PendingCopyMove &batch, const PendingCopyMove::Conflict &conflict)
{
    const QString verb = batch.kind == CopyMoveKind::copy ? QStringLiteral("Copy") : QStringLiteral("Move");
    QString source = conflict.source;
    // For archive items the shown path is put together from the label and the name of the first
    // archive source, with exactly one slash added when needed: "a" or "a/" with "b" gives "a/b",
    // and an empty label gives just "b".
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
        // Trailing slashes go before one is added back: "docs//" becomes "docs/name", and a label
        // of "/" shrinks to nothing and gives "/name".
        while (label.endsWith(QLatin1Char('/')))
            label.chop(1);
        destination = label + QLatin1Char('/') + Paths::lastComponent(conflict.destinationItem);
    }
    return verb + QStringLiteral(":\nFrom: ") + source + QStringLiteral("\nTo: ") + destination +
           QStringLiteral("\n\nalready exists");
}

// Derives the dialog from the pending states on each call; nothing is stored, so clearing a state
// is enough to close its dialog. The order of the tests is the precedence, with errors first and
// the encoding picker last. confirmDosDialog and dismissDosDialogCancel follow the same order, so
// a new state has to be placed consistently in all three.
std::optional<DosDialog> AppState::activeDosDialog() const
{
    // No dialog is shown during a transfer, whatever is pending; the states stay set and can show
    // up once it ends.
    if (isTransferring())
        return std::nullopt;
    const QString select = localized(QStringLiteral("hint.select"));

    if (errorMessage->has_value())
        return DosDialog{QStringLiteral("ERROR"), *errorMessage.get(), okOnly(), select};

    // A drop whose kind is still undecided. Its buttons have ids of their own, so confirmDosDialog
    // has no branch for it.
    if (const auto &drag = pendingDragChoice.get()) {
        return DosDialog{QStringLiteral("COPY / MOVE"),
                         fromToList(directoryLabel(drag->sources), drag->destination, lastComponents(drag->sources)),
                         dragChoice(), localized(QStringLiteral("hint.drag"))};
    }

    if (const auto &batch = pendingCopyMove.get()) {
        // The conflict is tested before the plain confirmation, since the same batch object passes
        // through these stages and each needs other buttons.
        if (const auto *conflict = batch->conflict())
            return DosDialog{QStringLiteral("EXISTS"), copyMoveConflictMessage(*batch, *conflict), conflictChoice(),
                             localized(QStringLiteral("hint.batch"))};
        if (batch->rename())
            return std::nullopt; // the copy-as-name prompt asks instead
        return DosDialog{batch->kind == CopyMoveKind::copy ? QStringLiteral("COPY") : QStringLiteral("MOVE"),
                         copyMoveConfirmMessage(*batch), okCancel(), select};
    }

    if (const auto &ftp = pendingFTPCopy.get()) {
        if (const auto *conflict = ftp->conflict()) {
            return DosDialog{QStringLiteral("EXISTS"),
                             QStringLiteral("Copy:\nFrom: ") + conflict->sourcePath + QStringLiteral("\nTo: ") +
                                 conflict->destination + QStringLiteral("\n\nalready exists"),
                             conflictChoice(), localized(QStringLiteral("hint.batch"))};
        }
        // Returning here, not falling through, keeps a lower state from appearing while the copy
        // is still being prepared.
        if (ftp->isPreparing())
            return std::nullopt;
        // Remote items and local sources go into one list, so the same message code serves
        // whichever of them the copy holds.
        QStringList names;
        for (const FTPRemoteItem &item : ftp->items)
            names << item.name;
        names << lastComponents(ftp->localSources);
        const QString message = names.size() == 1
                                    ? names.first() + QStringLiteral("\n\nFrom: ") + ftp->sourceLabel +
                                          QStringLiteral("\nTo: ") + ftp->destinationLabel
                                    : fromToList(ftp->sourceLabel, ftp->destinationLabel, names);
        return DosDialog{QStringLiteral("COPY"), message, okCancel(), select};
    }

    if (const auto &deletion = pendingDelete.get()) {
        return DosDialog{deletion->deletingFolders ? QStringLiteral("DELETE FOLDER(S)") : QStringLiteral("DELETE FILE(S)"),
                         fromToList(deletion->sourceLabel, std::nullopt, lastComponents(deletion->urls)),
                         destructiveOkCancel(), select};
    }

    if (pendingLargeEditURL->has_value()) {
        // A size below 1 counts as unknown and is shown as the limit with a plus sign, "256.0
        // KB+".
        const QString size = textFileByteSize >= 1 ? TextSizeLimits::formatBytes(textFileByteSize)
                                                   : largeFileLimitText + QLatin1Char('+');
        return DosDialog{QStringLiteral("LARGE FILE"),
                         localized(QStringLiteral("dialog.large_file")).arg(size, largeFileLimitText),
                         largeFileChoice(), select};
    }

    if (pendingLayoutMode->has_value()) {
        // Only the wording depends on unsaved changes; the buttons are the same, and confirming
        // switches the layout without saving.
        return DosDialog{QStringLiteral("LEAVE EDITOR"),
                         editorSessionIsDirty() ? QStringLiteral("EDITOR has unsaved changes.\nSwitch layout anyway?")
                                                : QStringLiteral("Leave EDITOR and switch layout?"),
                         switchLayoutChoice(), select};
    }

    if (pendingExitEditorToViewer)
        return DosDialog{QStringLiteral("SAVE"), localized(QStringLiteral("dialog.save_ask")), saveChoice(), select};

    if (const auto &action = pendingFolderAction.get()) {
        QString title, key;
        // The three kinds differ only in title and question; the path and the OK/Cancel buttons
        // are common to them.
        switch (action->kind) {
        case PendingFolderAction::Kind::jumpBookmark:
            title = QStringLiteral("JUMP");
            key = QStringLiteral("bookmark.ask");
            break;
        case PendingFolderAction::Kind::startupDirectory:
            title = QStringLiteral("STARTUP");
            key = QStringLiteral("startup.ask");
            break;
        case PendingFolderAction::Kind::panePair:
            title = QStringLiteral("PAIR");
            key = QStringLiteral("pair.ask");
            break;
        }
        return DosDialog{title, localized(key) + QLatin1Char('\n') + action->displayPath, okCancel(), select};
    }

    if (const auto &launch = pendingAppLaunch.get()) {
        if (launch->stage == PendingAppLaunch::Stage::confirm)
            return DosDialog{QStringLiteral("LAUNCH"), localized(QStringLiteral("launch.ask")) + QLatin1Char('\n') + launch->name,
                             okCancel(), select};
        // Once the launch has started, the dialog has no buttons: focus moves and presses return
        // early, yet handleDosDialogKey still consumes the keys.
        return DosDialog{QStringLiteral("LAUNCH"), localized(QStringLiteral("launch.starting")) + QLatin1Char('\n') + launch->name,
                         {}, localized(QStringLiteral("launch.wait"))};
    }

    if (pendingQuit) {
        // With unsaved changes, quitting asks the save question, answered with "save" or
        // "discard"; otherwise it is a plain yes or no.
        if (editorSessionIsDirty())
            return DosDialog{QStringLiteral("SAVE"), localized(QStringLiteral("dialog.save_ask")), saveChoice(), select};
        return DosDialog{QStringLiteral("QUIT"), localized(QStringLiteral("dialog.quit")), destructiveOkCancel(), select};
    }

    if (isEncodingPickerOpen) {
        // This list is rebuilt on each read, unlike the fixed ones. Choosing an entry sets the
        // encoding label and closes the picker.
        return DosDialog{QStringLiteral("SAVE ENCODING"), localized(QStringLiteral("dialog.encoding")), encodingChoice(),
                         localized(QStringLiteral("hint.decide"))};
    }

    return std::nullopt;
}

bool AppState::hasActiveDosDialog() const
{
    // Builds the full dialog just to see whether there is one, so the answer agrees with what is
    // shown, including the cases where a pending state has no dialog.
    return activeDosDialog().has_value();
}
