// The tree column of a session: rows from the listings read so far, the cursor row, expanding
// and collapsing. The file column is in TreeSessionFiles.cpp.
#include "Features/FolderTree/TreeSession.h"

#include "Models/Paths.h"

#include <algorithm>

TreeSession::TreeSession(const QString &root, FilerSortMode sortMode, bool sortByLocalizedName, bool enterPackages,
                         QSet<QString> expanded, TreeListings::Reader reader)
    : sortMode(sortMode), sortByLocalizedName(sortByLocalizedName), enterPackages(enterPackages),
      expanded(std::move(expanded)), m_root(root), m_listings(this, std::move(reader), [this] { listingsArrived(); }),
      m_cursorFolder(root)
{
}

TreeSession::~TreeSession()
{
    // The callbacks of both jobs hold a bare pointer to this session, so neither may go on for it
    // once it is gone.
    m_filesRead.cancel();
    m_packageFill.cancel();
}

void TreeSession::announce()
{
    if (onChanged)
        onChanged();
}

void TreeSession::rebuild(bool includeHidden)
{
    // Set before layoutRows(), which starts the reads that use these options.
    m_listings.setOptions({includeHidden, sortByLocalizedName, enterPackages});
    // Every folder is read again; what was read before stays on show until it answers.
    m_listings.invalidateAll();
    layoutRows();
}

// Shows what is known first and asks for the rest afterwards, so the rows do not wait for a disk.
// It runs again on each arrival, where ensure() passes over folders that are current or being
// read. An expanded folder inside the root is read even if a collapsed ancestor hides it.
void TreeSession::layoutRows()
{
    m_rows = TreeBrowser::buildRows(m_root, expanded, [this](const QString &path) { return m_listings.listing(path); });
    m_listings.ensure(m_root);
    for (const QString &path : std::as_const(expanded))
        if (TreeBrowser::isInside(path, m_root))
            m_listings.ensure(path);
    placeCursor();
}

// The cursor is kept as a path, since row numbers shift between layouts. A folder whose row may
// still come gets index -1 and keeps m_cursorFolder, so a later layout can find it.
void TreeSession::placeCursor()
{
    const int index = rowIndexOf(m_cursorFolder);
    if (index >= 0) {
        m_selectedRowIndex = index;
    } else if (mayStillShow(m_cursorFolder)) {
        m_selectedRowIndex = -1;
    } else {
        // The folder is gone, or no longer listed.
        m_cursorFolder = m_root;
        m_selectedRowIndex = 0;
    }
}

// With root /a and path /a/b/c, /a must be expanded. If its listing is missing or stale the answer
// is true, if it is current and lacks /a/b the answer is false, and otherwise /a/b is tested the
// same way for /a/b/c.
bool TreeSession::mayStillShow(const QString &path) const
{
    if (path == m_root || !TreeBrowser::isInside(path, m_root))
        return false;
    // Walk down from the root: each folder on the way must be open, and read before it can tell
    // that the next step is not there.
    QStringList steps;
    for (QString at = path; at != m_root; at = Paths::standardized(Paths::deletingLastComponent(at))) {
        steps.prepend(at);
        if (at == QLatin1String("/"))
            return false;
    }
    QString folder = m_root;
    for (const QString &step : std::as_const(steps)) {
        if (!expanded.contains(folder))
            return false;
        const TreeFolderListing *listing = m_listings.listing(folder);
        if (!listing || !m_listings.isCurrent(folder))
            return true;
        const bool listed = std::any_of(listing->children.begin(), listing->children.end(),
                                        [&](const TreeFolder &child) { return child.path == step; });
        if (!listed)
            return false;
        folder = step;
    }
    // Each step is listed and the folders above it are open and current, so no pending read could
    // bring the row.
    return false;
}

int TreeSession::rowIndexOf(const QString &path) const
{
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].path == path)
            return i;
    return -1;
}

// While the cursor waits without a row, movement counts from the closest ancestor on show: waiting
// for /a/b/c with /a/b in row 3, one step down aims at row 4.
int TreeSession::anchorRowIndex() const
{
    if (m_selectedRowIndex >= 0 && m_selectedRowIndex < m_rows.size())
        return m_selectedRowIndex;
    for (QString at = m_cursorFolder; TreeBrowser::isInside(at, m_root);) {
        if (const int index = rowIndexOf(at); index >= 0)
            return index;
        const QString parent = Paths::standardized(Paths::deletingLastComponent(at));
        if (parent == at)
            break;
        at = parent;
    }
    return 0;
}

void TreeSession::listingsArrived()
{
    // May send the cursor back to the root, so the comparison comes after it. The files are read
    // again only when their folder differs; other arrivals do not restart that read.
    layoutRows();
    // The cursor folder vanished (or its row could not show): the file column follows it.
    if (m_fileSelectionDirectory && *m_fileSelectionDirectory != m_cursorFolder)
        reloadFiles(m_listings.options().includeHidden);
    announce();
}

std::optional<TreeFolder> TreeSession::folderRecord(const QString &path) const
{
    if (const TreeFolderListing *own = m_listings.listing(path))
        return own->self;
    if (const TreeFolderListing *parent = m_listings.listing(Paths::standardized(Paths::deletingLastComponent(path))))
        for (const TreeFolder &child : parent->children)
            if (child.path == path)
                return child;
    return std::nullopt;
}

void TreeSession::selectRow(int index)
{
    if (index < 0 || index >= m_rows.size())
        return;
    m_selectedRowIndex = index;
    m_cursorFolder = m_rows[index].path;
}

// A folder with no row and no prospect of one, such as one below a collapsed folder, leaves the
// cursor where it is. Reloading the file column is left to the caller.
void TreeSession::selectDirectory(const QString &url)
{
    const QString path = Paths::standardized(url);
    if (const int index = rowIndexOf(path); index >= 0) {
        selectRow(index);
    } else if (mayStillShow(path)) {
        m_cursorFolder = path;
        m_selectedRowIndex = -1;
    }
}

void TreeSession::moveTree(int delta, bool includeHidden)
{
    if (m_rows.isEmpty())
        return;
    selectRow(std::clamp(anchorRowIndex() + delta, 0, int(m_rows.size()) - 1));
    m_focusOnFiles = false;
    reloadFiles(includeHidden);
}

void TreeSession::expandSelected(bool includeHidden)
{
    if (m_selectedRowIndex < 0 || m_selectedRowIndex >= m_rows.size())
        return;
    const TreeRow &row = m_rows[m_selectedRowIndex];
    // A folder that has not told yet whether it has subfolders may have some.
    if (!row.isExpanded && (row.hasChildren || row.isLoading)) {
        // Copied because layoutRows() replaces the rows that the reference points into.
        const QString path = row.path;
        expanded.insert(path);
        // Opening a folder reads it anew even if its listing is current; the old one shows
        // meanwhile.
        m_listings.invalidate(path);
        layoutRows();
        reloadFiles(includeHidden);
        return;
    }
    // Reached when the row is already open or known to have no subfolders: the key then moves on
    // to the files, unless there are none.
    if (m_files.isEmpty())
        return;
    m_focusOnFiles = true;
    m_fileSelection = std::min(m_fileSelection, int(m_files.size()) - 1);
}

void TreeSession::collapseOrFocusTree(bool includeHidden)
{
    if (m_focusOnFiles) {
        m_focusOnFiles = false;
        return;
    }
    if (m_selectedRowIndex < 0 || m_selectedRowIndex >= m_rows.size())
        return;
    const TreeRow &row = m_rows[m_selectedRowIndex];
    if (row.isExpanded) {
        const QString path = row.path;
        // Everything inside forgets that it was open.
        for (auto it = expanded.begin(); it != expanded.end();)
            it = TreeBrowser::isInside(*it, path) ? expanded.erase(it) : std::next(it);
        layoutRows();
        reloadFiles(includeHidden);
    } else if (row.depth >= 1) {
        // From a closed row the cursor climbs to the parent, /a/b/c to /a/b; the root at depth 0
        // stays put.
        selectDirectory(Paths::deletingLastComponent(row.path));
        reloadFiles(includeHidden);
    }
}
