// Everything the window keeps once per side: where the pane is, what it lists, its cursor,
// tags and mouse selection, what it shows in the two-pane layout and what that covers, the
// saved viewer and editor faces, its gallery, tree and FTP state, its folder watcher and its
// package-size fill. The state object holds two and reaches them by `pane(side)`.
#pragma once

#include "Models/FileEntry.h"
#include "Models/FilerLocation.h"
#include "Models/FilerSortMode.h"
#include "Models/GalleryItem.h"
#include "Models/PaneMode.h"
#include "Models/ViewerTypes.h"
#include "Platform/JobRuntime.h"
#include "State/PaneReading.h"
#include "State/Published.h"

#include <QList>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>

class DirectoryWatcher;
class TreeSession;

class Pane {
public:
    explicit Pane(ChangeNotifier *owner);
    ~Pane();
    Pane(const Pane &) = delete;
    Pane &operator=(const Pane &) = delete;

    // Listing
    Published<FilerLocation> location;
    Published<QList<FileEntry>> entries;
    Published<int> selection;
    Published<int> listEpoch;
    Published<FilerSortMode> sortMode;
    Published<QSet<QString>> tags;
    Published<QSet<QString>> mouseSelection;
    Published<bool> cursorHidden;
    int mouseAnchor = 0;

    // The listing on its way into the pane, while there is one.
    Published<std::optional<PaneReading>> reading;
    // The watcher saw the folder change while a listing was on its way: the pane lists once more
    // after it, when it is still at that folder then.
    std::optional<FilerLocation> relistAfterReading;
    // The rows the quick filter leaves of the entries, kept until the entries or the query change.
    struct FilteredRows {
        quint64 entriesRevision = 0;
        QString query;
        QList<FileEntry> rows;
        bool valid = false;
    };
    mutable FilteredRows filtered;

    // What the pane shows in the two-pane layout, and what a search, viewer or editor covers.
    Published<DualPaneContent> dualContent;
    DualPaneContent searchUnder = DualPaneContent::filer;
    DualPaneContent editorUnder = DualPaneContent::filer;
    DualPaneContent viewerUnder = DualPaneContent::filer;
    bool searchCoveredTree = false;

    // The viewer and editor faces the pane keeps while the other pane holds the live buffer.
    Published<std::optional<PaneViewerSnapshot>> viewerSnapshot;
    Published<std::optional<PaneEditorSnapshot>> editorSnapshot;

    // Gallery
    Published<QList<GalleryItem>> galleryItems;
    Published<std::optional<int>> gallerySelection;

    // Folder tree
    Published<bool> treeMode;
    std::unique_ptr<TreeSession> treeSession;

    // FTP
    Published<bool> ftpConnected;

    // Following the folder; a pane that stopped following it while it showed the viewer or the
    // editor is listed anew once it shows a list again.
    std::unique_ptr<DirectoryWatcher> watcher;
    bool unwatchedWhileCovered = false;
    // Cancelled when the pane lists again.
    CancelToken packageFill;

    // Exchanges everything a pane shows with the other pane (the watchers stay with their side).
    void swapContents(Pane &other);
};
