// The keys of a pane in tree mode: moves in the tree and in its file column, expanding and
// collapsing, page moves and activation.
#include "Features/FolderTree/FolderTree.h"

#include "Features/FolderTree/TreeSession.h"
#include "Features/Gallery/Gallery.h"
#include "Features/Viewer/Viewer.h"
#include "Platform/KeyInput.h"
#include "State/AppState.h"

#include <algorithm>

bool FolderTree::handleTreeKeys(const std::optional<QString> &character, uint16_t keyCode)
{
    AppState &s = state();
    const auto side = s.focusedFilerSide();
    if (!side || !isTreeMode(*side))
        return false;
    TreeSession *session = treeSession(*side);
    if (!session)
        return false;
    const bool hidden = s.showHiddenFiles();
    const bool onFiles = session->focusOnFiles();
    const int shownFiles = int(displayedTreeFiles(*session).size());
    const int lastRow = int(session->rows().size()) - 1;

    // Puts the file cursor on a row of the shown column.
    const auto moveFileCursor = [&](int index) {
        if (shownFiles == 0)
            return;
        session->setFileSelection(std::clamp(index, 0, shownFiles - 1));
        session->setFocusOnFiles(true);
        afterFileMove();
    };
    const auto moveRowCursor = [&](int index) {
        if (lastRow >= 0) {
            session->selectRow(std::clamp(index, 0, lastRow));
            session->setFocusOnFiles(false);
            session->reloadFiles(hidden);
        }
        afterRowMove();
    };

    switch (keyCode) {
    case KeyCode::returnKey:
    case KeyCode::keypadEnter:
        treeActivate(*side);
        return true;
    case KeyCode::home:
        if (!onFiles)
            moveRowCursor(0);
        else
            moveFileCursor(0);
        return true;
    case KeyCode::end:
        if (!onFiles)
            moveRowCursor(lastRow);
        else
            moveFileCursor(shownFiles - 1);
        return true;
    case KeyCode::pageUp:
    case KeyCode::pageDown:
        moveTreeByPage(*session, *side, keyCode == KeyCode::pageUp ? -1 : 1);
        return true;
    case KeyCode::left:
        session->collapseOrFocusTree(hidden);
        announce();
        s.gallery().rebuildGalleries();
        return true;
    case KeyCode::right:
        if (isReadableFolder(*session, session->cursorFolder())) {
            session->expandSelected(hidden);
            if (session->focusOnFiles() && displayedTreeFiles(*session).isEmpty())
                session->setFocusOnFiles(false);
            announce();
            if (!onFiles && session->focusOnFiles())
                s.viewer().refreshAlwaysPreview();
            s.gallery().rebuildGalleries();
        }
        return true;
    case KeyCode::up:
    case KeyCode::down: {
        const int delta = keyCode == KeyCode::up ? -1 : 1;
        if (onFiles) {
            moveFileCursor(session->fileSelection() + delta);
        } else {
            session->moveTree(delta, hidden);
            afterRowMove();
        }
        return true;
    }
    default:
        break;
    }
    if (character == QLatin1String("t")) {
        toggleTreeMode();
        return true;
    }
    return false;
}

void FolderTree::moveTreeByPage(TreeSession &session, PaneSide, int direction)
{
    const int page = state().filerPageSize();
    if (session.focusOnFiles()) {
        const int shown = int(displayedTreeFiles(session).size());
        if (shown == 0)
            return;
        const int index = std::clamp(session.fileSelection() + direction * page, 0, shown - 1);
        if (index < session.files().size()) {
            session.setFileSelection(index);
            session.setFocusOnFiles(true);
        }
        afterFileMove();
        return;
    }
    session.moveTree(direction * page, state().showHiddenFiles());
    afterRowMove();
}
