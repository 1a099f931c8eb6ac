// The file column of a session: the cursor folder's files, read in the background, with the
// sizes of its packages filled in afterwards.
#include "Features/FolderTree/TreeSession.h"

#include <algorithm>

QList<FileEntry> TreeSession::shownFiles() const
{
    return displayedFiles ? displayedFiles(*this) : m_files;
}

void TreeSession::reloadFiles(bool includeHidden)
{
    const QString folder = m_cursorFolder;
    const bool sameFolder = m_fileSelectionDirectory == folder;
    m_fileSelectionDirectory = folder;
    m_filesRead.cancel();
    m_packageFill.cancel();
    if (!sameFolder) {
        // The files of the folder the cursor left must never stand for the new one's.
        m_files.clear();
        m_fileSelection = 0;
    }
    m_loadingFiles = true;
    m_filesRead = CancelToken();
    const FilerSortMode mode = sortMode;
    const bool byLocalized = sortByLocalizedName;
    const bool packagesAsFolders = enterPackages;
    Jobs::run<QList<FileEntry>>(
        this, JobLane::mayHang,
        [folder, includeHidden, mode, byLocalized, packagesAsFolders](const CancelToken &) {
            return FileSystemService::listDirectory(folder, includeHidden, mode, byLocalized, packagesAsFolders);
        },
        [this, folder](const JobResult<QList<FileEntry>> &result) {
            m_loadingFiles = false;
            // A folder that cannot be read has no files here; nothing is reported.
            applyFileListing(result.ok() ? result.value() : QList<FileEntry>(), folder);
            announce();
        },
        m_filesRead);
}

void TreeSession::applyFileListing(const QList<FileEntry> &listed, const QString &folder)
{
    if (m_fileSelectionDirectory != folder)
        return;
    QList<FileEntry> kept;
    kept.reserve(listed.size());
    for (const FileEntry &e : listed)
        if (!e.isParent && (!e.isDirectory || (e.isPackage && !enterPackages)))
            kept.append(e);
    m_files = std::move(kept);
    // Another folder started at 0 already; the same folder keeps its cursor where it still can.
    m_fileSelection = m_files.isEmpty() ? 0 : std::clamp(m_fileSelection, 0, int(m_files.size()) - 1);
    beginPackageSizeFill(folder);
}

void TreeSession::beginPackageSizeFill(const QString &directory)
{
    m_packageFill.cancel();
    m_packageFill = CancelToken();
    QStringList packages;
    for (const FileEntry &e : std::as_const(m_files))
        if (e.isPackage && !e.size)
            packages << e.url;
    if (packages.isEmpty())
        return;
    const CancelToken fill = m_packageFill;
    FileSystemService::packageSizeBatches(
        this, packages,
        [this, directory, fill](const FileSystemService::PackageSizeBatch &batch) { applyPackageSizes(batch, directory, fill); },
        {}, fill);
}

void TreeSession::applyPackageSizes(const FileSystemService::PackageSizeBatch &sizes, const QString &directory,
                                    const CancelToken &fill)
{
    if (!(m_packageFill == fill) || fill.isCancelled() || m_fileSelectionDirectory != directory || m_files.isEmpty())
        return;
    // The file cursor counts rows of the shown column, so the entry it is on is found there, and
    // found there again after the sizes moved it.
    const QList<FileEntry> shownBefore = shownFiles();
    const std::optional<QString> cursorId = m_fileSelection >= 0 && m_fileSelection < shownBefore.size()
                                                ? std::optional<QString>(shownBefore[m_fileSelection].id)
                                                : std::nullopt;
    QList<FileEntry> updated = m_files;
    if (!FileSystemService::fillPackageSizes(updated, sizes))
        return;
    if (sortMode == FilerSortMode::size)
        FilerSortModes::sortInPlace(updated, FilerSortMode::size, sortByLocalizedName, enterPackages);
    m_files = std::move(updated);
    if (cursorId) {
        const QList<FileEntry> shown = shownFiles();
        const auto it = std::find_if(shown.begin(), shown.end(), [&](const FileEntry &e) { return e.id == *cursorId; });
        if (it != shown.end())
            m_fileSelection = int(it - shown.begin());
    }
    announce();
}
