// Wildcard tagging: the prompt for a pattern, and the tagging of every file of the focused pane
// whose whole name matches it, ignoring letter case. Tags already set stay; folders are never
// tagged.
#include "Features/FileOperations/FileOperations.h"

#include "Features/FileSearch/FileSearch.h"
#include "Features/FolderTree/FolderTree.h"
#include "Features/Ftp/Ftp.h"
#include "Models/PathDisplay.h"
#include "State/AppState.h"

namespace {
const QString everyNameWithADot = QStringLiteral("*.*");
} // namespace

void FileOperations::beginWildcardTagPrompt()
{
    AppState &s = state();
    const auto side = s.focusedFilerSide();
    if (!side)
        return;
    if (s.ftp().blockIfFTP(*side))
        return;
    if (promptOrDialogIsOpen() || s.isSortPickerOpen)
        return;
    s.fileSearch().endFileSearch();
    if (s.isSearching)
        s.endSearch(true);
    wildcardPattern = lastWildcardPattern.isEmpty() ? everyNameWithADot : lastWildcardPattern;
    isWildcardPromptOpen = true;
}

void FileOperations::endWildcardTagPrompt()
{
    isWildcardPromptOpen = false;
    state().resignOverlayTextFocus();
}

QList<FileEntry> FileOperations::wildcardTagTargets(PaneSide side) const
{
    const AppState &s = state();
    const FolderTree &tree = s.folderTree();
    // The quick filter ended when the prompt opened, so the tree's shown files are all its files.
    const QList<FileEntry> source = tree.isTreeMode(side) && tree.treeSession(side)
                                        ? tree.displayedTreeFiles(*tree.treeSession(side))
                                        : s.entries(side);
    QList<FileEntry> files;
    for (const FileEntry &entry : source)
        if (!entry.isParent && !entry.isDirectory)
            files << entry;
    return files;
}

void FileOperations::confirmWildcardTag()
{
    if (!isWildcardPromptOpen)
        return;
    AppState &s = state();
    const auto side = s.focusedFilerSide();
    if (!side)
        return;
    const QString pattern = wildcardPattern->trimmed();
    if (pattern.isEmpty()) {
        endWildcardTagPrompt();
        s.reportError(s.localized(QStringLiteral("wild.need_pattern")));
        return;
    }
    QSet<QString> matched;
    for (const FileEntry &entry : wildcardTagTargets(*side))
        if (WildcardMatching::matches(entry.name, pattern))
            matched.insert(AppState::tagKey(entry));
    if (matched.isEmpty()) {
        endWildcardTagPrompt();
        s.reportError(s.localized(QStringLiteral("wild.no_match")).arg(pattern));
        return;
    }
    s.setTags(s.tags(*side) | matched, *side);
    lastWildcardPattern = pattern;
    endWildcardTagPrompt();
}
