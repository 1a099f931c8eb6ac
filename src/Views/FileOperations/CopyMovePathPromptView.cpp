/*
 * Fills a prompt box from the pending copy or move request in FileOperations, for local sources
 * and FTP items alike. The binding rebuilds the texts from the state at each call, passes typed
 * text back unchanged and leaves resolving the path to the confirm call. A non-empty FTP list
 * takes precedence over the local sources throughout.
 */
#include "Views/FileOperations/CopyMovePathPromptView.h"

#include "Features/FileOperations/FileOperations.h"
#include "Models/Paths.h"
#include "State/AppState.h"

namespace {

// The one item's name for a copy of one item; otherwise none.
std::optional<QString> singleItemName(const FileOperations &ops)
{
    // Two or more FTP items fail both tests and give no name, even if a single local source is
    // also set.
    if (ops.copyMovePathFTPItems.size() == 1)
        return ops.copyMovePathFTPItems.first().name;
    if (ops.copyMovePathFTPItems.isEmpty() && ops.copyMovePathSources->size() == 1)
        return Paths::lastComponent(ops.copyMovePathSources->first());
    return std::nullopt;
}

} // namespace

CopyMovePathPromptView::CopyMovePathPromptView(AppState &state, QWidget *parent)
    : PromptBox(state,
                Binding{[&state] { return content(state); }, [&state] { return state.fileOperations().copyMovePathText.get(); },
                        [&state](const QString &text) { state.fileOperations().copyMovePathText = text; },
                        [&state] { state.fileOperations().confirmCopyMovePathPrompt(); }},
                destinationWidth, parent)
{
}

// Being static, it needs no view object, so the binding handed to the base constructor captures
// only the state.
PromptBoxContent CopyMovePathPromptView::content(const AppState &state)
{
    const FileOperations &ops = state.fileOperations();
    const bool move = ops.copyMovePathKind.get() == CopyMoveKind::move;
    PromptBoxContent c;
    c.title = move ? QStringLiteral("MOVE") : QStringLiteral("COPY");
    const auto single = singleItemName(ops);
    const qsizetype count = ops.copyMovePathFTPItems.isEmpty() ? ops.copyMovePathSources->size() : ops.copyMovePathFTPItems.size();
    // Only a copy of one item leads with its name. Moving one item shows "Items: 1", and copying
    // three shows "Items: 3".
    c.itemNameFirst = !move && single;
    c.informationLines << (c.itemNameFirst ? *single : QStringLiteral("Items: %1").arg(count));
    // The base URL wins over the label, and with neither there is no "From:" line. The label is
    // copied before replace, which edits in place, so "a\nb" reads "a, b" while the state keeps
    // its line break.
    if (const auto &base = ops.copyMovePathBaseURL.get())
        c.informationLines << QStringLiteral("From: ") + *base;
    else if (!ops.copyMovePathFromLabel.isEmpty())
        c.informationLines << QStringLiteral("From: ") + QString(ops.copyMovePathFromLabel).replace(QLatin1Char('\n'), QStringLiteral(", "));
    c.label = QStringLiteral("To:");
    c.placeholder = state.localized(QStringLiteral("prompt.copy_path"));
    c.hint = state.localized(ops.copyMovePathFTPItems.isEmpty() ? QStringLiteral("prompt.copy_hint_local")
                                                                : QStringLiteral("prompt.copy_hint_ftp"));
    return c;
}
