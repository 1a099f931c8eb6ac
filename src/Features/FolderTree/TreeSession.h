// The state of one pane's folder tree: its root, the expanded folders, the visible rows and the
// cursor row, and the file column (the cursor folder's files with their own cursor), with which
// of the two columns has the focus. Folders are read in the background: a folder that has not
// answered shows as loading, and the cursor waits for a folder it was sent to until that
// folder's row can show. Main thread only; the operations announce nothing themselves, except
// through onChanged when something read in the background arrives.
#pragma once

#include "Features/FolderTree/TreeListings.h"
#include "Features/FolderTree/TreeRow.h"
#include "Models/FileEntry.h"
#include "Models/FilerSortMode.h"
#include "Platform/JobRuntime.h"
#include "Services/Listing/FileSystemService.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <functional>
#include <optional>

class TreeSession : public QObject {
    Q_OBJECT
public:
    // The root is standardized by the caller; `expanded` holds the path strings of open folders.
    TreeSession(const QString &root, FilerSortMode sortMode, bool sortByLocalizedName, bool enterPackages,
                QSet<QString> expanded, TreeListings::Reader reader = {});
    ~TreeSession() override;

    const QString &root() const { return m_root; }
    // The order of the file column; subfolders are always in name order.
    FilerSortMode sortMode;
    bool sortByLocalizedName;
    bool enterPackages;
    QSet<QString> expanded;

    // Something read in the background changed the rows or the file column.
    std::function<void()> onChanged;
    // The file column as the pane shows it (narrowed by the quick filter); the file cursor counts
    // rows of this list. Without it the whole column is shown.
    std::function<QList<FileEntry>(const TreeSession &)> displayedFiles;

    const QList<TreeRow> &rows() const { return m_rows; }
    // The cursor row; outside the rows while the cursor folder's row has not shown yet.
    int selectedRowIndex() const { return m_selectedRowIndex; }
    // The folder under the tree cursor (the root until it is moved).
    const QString &cursorFolder() const { return m_cursorFolder; }
    // The cursor folder's own record, once its folder or its parent has been read.
    std::optional<TreeFolder> folderRecord(const QString &path) const;

    const QList<FileEntry> &files() const { return m_files; }
    int fileSelection() const { return m_fileSelection; }
    bool focusOnFiles() const { return m_focusOnFiles; }
    // The file column's folder is being read.
    bool isLoadingFiles() const { return m_loadingFiles; }
    // A folder of the tree or the file column is being read.
    bool isBusy() const { return m_loadingFiles || m_listings.isReading(); }
    QList<FileEntry> shownFiles() const;

    void rebuild(bool includeHidden);
    void reloadFiles(bool includeHidden);
    void moveTree(int delta, bool includeHidden);
    void expandSelected(bool includeHidden);
    void collapseOrFocusTree(bool includeHidden);
    void selectDirectory(const QString &url);
    // Puts the cursor on a row of `rows`; an index outside them changes nothing.
    void selectRow(int index);
    void setFileSelection(int index) { m_fileSelection = index; }
    void setFocusOnFiles(bool on) { m_focusOnFiles = on; }

    // Takes a listing of the file column's folder as a finished read does (other folders' are
    // ignored) and starts measuring its packages.
    void applyFileListing(const QList<FileEntry> &listed, const QString &folder);

private:
    void layoutRows();
    void placeCursor();
    // Whether the folder's row may still show once the folders above it have been read.
    bool mayStillShow(const QString &path) const;
    int rowIndexOf(const QString &path) const;
    // The row the cursor moves from: its own, or that of the nearest shown ancestor.
    int anchorRowIndex() const;
    void listingsArrived();
    void announce();
    void beginPackageSizeFill(const QString &directory);
    void applyPackageSizes(const FileSystemService::PackageSizeBatch &sizes, const QString &directory,
                           const CancelToken &fill);

    QString m_root;
    TreeListings m_listings;
    QList<TreeRow> m_rows;
    int m_selectedRowIndex = 0;
    QString m_cursorFolder;
    QList<FileEntry> m_files;
    int m_fileSelection = 0;
    std::optional<QString> m_fileSelectionDirectory;
    bool m_focusOnFiles = false;
    bool m_loadingFiles = false;
    CancelToken m_filesRead;
    CancelToken m_packageFill;
};
