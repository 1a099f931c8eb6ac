// Moving a pane to another location, opening the cursor row, and going up.
#include "State/AppState.h"

#include "State/AppState/AllFeatures.h"

#include "Models/PathDisplay.h"
#include "Models/Paths.h"
#include "Platform/DesktopApplications.h"
#include "Platform/DesktopLaunch.h"
#include "Platform/JobRuntime.h"
#include "Services/Archives/ArchiveService.h"
#include "Services/Listing/FileSystemPosix.h"
#include "Services/Listing/FileSystemService.h"
#include "Services/Preview/FilePreviewSupport.h"
#include "Services/Volumes/DiskImageMounter.h"
#include "State/PaneReadings.h"


// Turns opening a row, going up or going to a set folder into a FilerLocation plus, where there is
// one, the name the cursor should land on, and passes both to navigate. navigate hands FTP places
// to the FTP feature and starts a pane reading for the rest, so outside FTP the pane may still
// show its old location when navigate returns. activate tries its cases in a fixed order, and
// several later ones are right only because earlier ones have returned. The last functions give
// the paths that other commands, the terminal and the file manager work on.
void AppState::focusPane(PaneSide side, bool endingSearch)
{
    setFocusedSide(side);
    if (endingSearch)
        endSearch(false);
}

void AppState::navigate(const FilerLocation &location, PaneSide side, const std::optional<QString> &selectName)
{
    if (location.isFTP()) {
        // A listing still on its way for this pane would install its own location and rows over
        // the FTP place when it arrived. Dropping it cancels it, and a pane that was sharing it
        // starts a reading of its own.
        m_readings->drop(side);
        if (!tags(side).isEmpty())
            setTags({}, side);
        const auto row = selectionEntry(side);
        // Noted before setLocation, while the pane's location and cursor row still describe the
        // place being left. After it, the new site would be recorded as the place of departure.
        m_ftp->noteFTPDeparture(side, this->location(side), row ? std::optional<QString>(row->name) : std::nullopt);
        setLocation(location, side);
        m_ftp->refreshFTP(side, selectName, false, false, false);
        if (m_gallery->isGallery(side))
            m_gallery->rebuildGalleries();
        return;
    }
    // The tags, the location and the rows change together when the listing arrives (at once
    // for a quick folder); a listing that fails leaves the pane as it was.
    PaneReading request;
    request.location = location;
    request.settings = listingSettings(side);
    request.selectName = selectName;
    // Marks the reading as a move: on arrival it clears the tags, sets the location and puts the
    // cursor on selectName, or on row 0 if no row has that name. Without the flag, rows for a
    // location other than the pane's own are thrown away.
    request.navigation = true;
    m_readings->start(side, std::move(request));
}

void AppState::activateSelection()
{
    if (const auto side = focusedFilerSide())
        activate(*side);
}

void AppState::activate(PaneSide side)
{
    if (layoutMode != LayoutMode::dualFiler && side == PaneSide::right && rightMode != RightPaneMode::filer)
        return;
    const auto row = selectionEntry(side);
    if (!row)
        return;
    const FileEntry &e = *row;
    // A package counts as a folder only while m_showAllFileExtensions is on. The check below stops
    // at unreadable archives, parent rows and folders; an unreadable plain file goes on to the
    // later cases.
    const bool countsAsFolder = e.isDirectory && (!e.isPackage || m_showAllFileExtensions);
    if ((e.isZipArchive || e.isParent || countsAsFolder) && !e.isReadable)
        return;
    if (e.isParent) {
        focusPane(side);
        navigateToParent(side);
        return;
    }
    const FilerLocation here = location(side);
    // FTP rows are settled here because they carry their server path in zipEntryPath, the field
    // archive members use as well. None of the tests below, which look at the local disk or at
    // archives, may see them.
    if (here.isFTP()) {
        focusPane(side);
        if (!e.zipEntryPath()) {
            reportError(localized(QStringLiteral("ftp.file")));
            return;
        }
        if (e.isDirectory) {
            // The current site is copied and only its path replaced, so the rest of what
            // identifies the connection carries over to the new location.
            FTPDirectoryLocation site = here.ftpLocation;
            site.path = FTPDirectoryLocation::normalizePath(*e.zipEntryPath());
            navigate(FilerLocation::ftp(site), side);
        } else {
            m_ftp->openFTPTransferFile(here.ftpLocation, e.name, *e.zipEntryPath(), false);
        }
        return;
    }

    const bool inArchive = e.zipArchiveURL() && e.zipEntryPath();
    // Links come before the other local cases so that the target, not the link's own name, decides
    // what happens. A true result means the link has been dealt with, even if only by an error
    // message.
    if (!e.isInsideZip() && moveViaSymbolicLink(e.url, side))
        return;
    // Disk images are files on Linux (there are no bundle images): a folder named like one is
    // entered, not handed to the mounter, which could never attach it.
    if (!e.isInsideZip() && !e.isDirectory && FilePreviewSupport::isDiskImage(e.name, e.url)) {
        focusPane(side);
        mountDiskImageAndEnter(e.url, side);
        return;
    }
    if (e.isZipArchive) {
        focusPane(side);
        navigate(FilerLocation::zip(Paths::standardized(e.url), ArchiveService::normalizeInnerPath(QString())), side);
        return;
    }
    // Has to come before the plain folder case, which would take e.url for a folder on disk. Here
    // the archive's path stays and only the inner path changes.
    if (e.isDirectory && inArchive) {
        focusPane(side);
        navigate(FilerLocation::zip(Paths::standardized(*e.zipArchiveURL()), ArchiveService::normalizeInnerPath(*e.zipEntryPath())), side);
        return;
    }
    // With m_showAllFileExtensions on, a package skips this branch and is entered by the plain
    // folder case below.
    if (e.isDirectory && (e.isPackage || FileSystemService::isFilePackage(e.url)) && !m_showAllFileExtensions) {
        setFocusedSide(side);
        if (FileSystemService::isApplicationBundle(e.url)) {
            endSearch(false);
            m_navigation->beginAppLaunchConfirm(e.url, e.localizedName);
        }
        // Document packages open in the viewer once it is built; Linux has none.
        return;
    }
    if (e.isDirectory) {
        focusPane(side);
        navigate(FilerLocation::directory(Paths::standardized(e.url)), side);
        return;
    }
    // An application (a desktop entry, an executable) is launched, and only after a question.
    if (!e.isInsideZip() && DesktopApplications::isApplication(e.url)) {
        setFocusedSide(side);
        endSearch(false);
        m_navigation->beginAppLaunchConfirm(e.url, e.localizedName);
        return;
    }
    // Whatever no case above took ends here, including files inside archives, which the link, disk
    // image and application tests pass over.
    m_viewer->openViewer(e);
}

// Returns false, with nothing changed, if the path is not a link to follow. Packages and
// applications are tested ahead of the switch because they lead to a question and leave the pane
// where it is, while the switch moves it.
bool AppState::moveViaSymbolicLink(const QString &path, PaneSide side)
{
    const auto follow = FileSystemService::followSymbolicLink(path);
    if (!follow)
        return false;
    using Follow = FileSystemService::SymbolicLinkFollow;
    if (follow->kind == Follow::Kind::directory && FileSystemService::isFilePackage(follow->target) && !m_showAllFileExtensions) {
        setFocusedSide(side);
        if (FileSystemService::isApplicationBundle(follow->target)) {
            endSearch(false);
            m_navigation->beginAppLaunchConfirm(follow->target, LocalizedPathDisplay::name(follow->target));
        }
        return true;
    }
    if (follow->kind == Follow::Kind::file && DesktopApplications::isApplication(follow->target)) {
        setFocusedSide(side);
        endSearch(false);
        m_navigation->beginAppLaunchConfirm(follow->target, LocalizedPathDisplay::name(follow->target));
        return true;
    }
    focusPane(side);
    switch (follow->kind) {
    case Follow::Kind::directory:
        // navigate has no step that ends file search or tree mode, so both end here before the
        // move. A broken link moves nothing and leaves them on.
        if (m_fileSearch->isFileSearchMode)
            m_fileSearch->endFileSearch();
        if (m_folderTree->isTreeMode(side))
            m_folderTree->setTreeMode(false, side);
        navigate(FilerLocation::directory(Paths::standardized(follow->target)), side);
        break;
    case Follow::Kind::file:
        if (m_fileSearch->isFileSearchMode)
            m_fileSearch->endFileSearch();
        if (m_folderTree->isTreeMode(side))
            m_folderTree->setTreeMode(false, side);
        // A link to a file shows the file in its folder instead of opening it: a link to
        // /srv/docs/notes.txt lists /srv/docs with the cursor on notes.txt.
        navigate(FilerLocation::directory(Paths::standardized(Paths::deletingLastComponent(follow->target))), side,
                 Paths::lastComponent(follow->target));
        break;
    case Follow::Kind::broken:
        reportError(localized(QStringLiteral("link.missing")).arg(VisibleText::line(Paths::lastComponent(path))));
        break;
    }
    return true;
}

// Returns before the mount is finished; the pane moves only in the callback. The job takes its own
// copy of the path, since the caller's string may be gone by the time it runs.
void AppState::mountDiskImageAndEnter(const QString &path, PaneSide side)
{
    // udisks may never answer: the mount runs where a hang strands only its own thread.
    Jobs::run<DiskImageMounter::Outcome>(
        this, JobLane::mayHang, [path](const CancelToken &) { return DiskImageMounter::mountPoint(path); },
        [this, side](const JobResult<DiskImageMounter::Outcome> &result) {
            // Failure comes in three forms: the job itself failed, the mounter answered without
            // mounting and gives its own message, or it named a mount point that does not exist.
            // Only after all three are ruled out does the pane move.
            if (!result.ok()) {
                reportError(result.errorMessage());
                return;
            }
            const DiskImageMounter::Outcome &outcome = result.value();
            if (!outcome.isMounted())
                reportError(outcome.message);
            else if (FileSystemPosix::itemExists(outcome.mountPoint))
                navigate(FilerLocation::directory(Paths::standardized(outcome.mountPoint)), side);
            else
                reportError(localized(QStringLiteral("disk.mount_failed")));
        });
}

void AppState::goParent()
{
    if (const auto side = focusedFilerSide())
        navigateToParent(*side);
}

void AppState::navigateToParent(PaneSide side)
{
    const FilerLocation here = location(side);
    switch (here.kind) {
    case FilerLocation::Kind::directory: {
        const QString folder = Paths::standardized(here.url);
        const QString parent = Paths::standardized(Paths::deletingLastComponent(folder));
        // The root is its own parent, so going up from it starts no listing.
        if (parent == folder)
            return;
        // Tested before the ordinary parent, because the top of a mounted image leads back to the
        // image file and not to the folder above the mount point. For an image at /srv/disk.iso
        // the pane lists /srv with the cursor on disk.iso.
        if (const auto image = DiskImageMounter::imageFileAboveMountRoot(folder)) {
            navigate(FilerLocation::directory(Paths::standardized(Paths::deletingLastComponent(*image))), side,
                     Paths::lastComponent(*image));
            return;
        }
        // The folder just left becomes the cursor row: from /srv/music/live the pane goes to
        // /srv/music, onto live.
        navigate(FilerLocation::directory(parent), side, Paths::lastComponent(folder));
        return;
    }
    case FilerLocation::Kind::zip: {
        // No parent inside the archive means the pane is at its top, so going up leaves it for the
        // folder on disk that holds the archive file.
        const auto parentInner = ArchiveService::parentInnerPath(here.innerPath);
        if (!parentInner) {
            const QString archive = Paths::standardized(here.url);
            navigate(FilerLocation::directory(Paths::standardized(Paths::deletingLastComponent(archive))), side,
                     Paths::lastComponent(archive));
            return;
        }
        const QString current = ArchiveService::normalizeInnerPath(here.innerPath);
        // The last character, the closing slash of a normalized inner path, is cut before the name
        // is taken: docs/img/ becomes docs/img, which gives img.
        const QString name = Paths::lastComponent(current.left(current.size() - 1));
        navigate(FilerLocation::zip(here.url, ArchiveService::normalizeInnerPath(*parentInner)), side,
                 name.isEmpty() ? std::nullopt : std::optional<QString>(name));
        return;
    }
    case FilerLocation::Kind::ftp: {
        const auto parentPath = here.ftpLocation.parentPath();
        if (!parentPath)
            return;
        FTPDirectoryLocation site = here.ftpLocation;
        site.path = FTPDirectoryLocation::normalizePath(*parentPath);
        const QString name = Paths::lastComponent(here.ftpLocation.path);
        // An empty name or a bare slash matches no row, so no name is passed on. From /pub/files
        // the name is files.
        navigate(FilerLocation::ftp(site), side, name.isEmpty() || name == QLatin1String("/") ? std::nullopt : std::optional<QString>(name));
        return;
    }
    }
}

void AppState::goHomeDirectory()
{
    goAbsoluteDirectory(Paths::homeFolder());
}

void AppState::goAbsoluteDirectory(const QString &path)
{
    const auto side = focusedFilerSide();
    if (!side)
        return;
    const QString folder = Paths::standardized(path);
    // Checked before search and tree mode are ended, so a folder that cannot be opened leaves the
    // pane as it was, apart from the message.
    if (!FileSystemPosix::isDirectory(folder)) {
        reportError(QStringLiteral("Cannot open:\n") + VisibleText::line(folder));
        return;
    }
    if (isSearching)
        endSearch(false);
    if (m_folderTree->isTreeMode(*side))
        m_folderTree->setTreeMode(false, *side);
    navigate(FilerLocation::directory(folder), *side);
}

// Throws ArchiveError for an entry inside an archive instead of returning an empty path, so
// callers must be ready to catch it.
QString AppState::resolveURLForExternalOpen(const FileEntry &entry)
{
    if (entry.zipArchiveURL() && entry.zipEntryPath()) {
        if (entry.isDirectory)
            throw ArchiveError::extractFailed(entry.name, QStringLiteral("Cannot open archive folder externally"));
        // Extracting members is not built yet.
        throw ArchiveError::extractFailed(entry.name, QStringLiteral("archive members cannot be opened in this version"));
    }
    return Paths::standardized(entry.url);
}

// The result is not always a folder: inside an archive it is the archive file itself. In tree mode
// the tree's folder, when it has one, goes before the pane's location, and FTP gives nothing
// because it has no path on disk.
std::optional<QString> AppState::focusedCurrentFilesystemURL() const
{
    const auto side = focusedFilerSide();
    if (!side)
        return std::nullopt;
    const FilerLocation &loc = location(*side);
    if (loc.isFTP())
        return std::nullopt;
    if (loc.isZip())
        return loc.url;
    if (const auto tree = m_folderTree->treeFolderURL(*side))
        return tree;
    return loc.url;
}

// Gives a path only for a file on disk; parent rows, folders and archive members give nothing.
std::optional<QString> AppState::cursorOperableFileURL() const
{
    const auto row = focusedSelectionEntry();
    if (!row || row->isParent || row->isDirectory || row->isInsideZip())
        return std::nullopt;
    return Paths::standardized(row->url);
}

// Asks the disk on each call, so a folder deleted since it was listed gives nothing. Archive and
// FTP locations are turned away before the disk is asked.
std::optional<QString> AppState::paneLocalFolder(PaneSide side) const
{
    const FilerLocation &here = location(side);
    if (!here.isDirectory() || !FileSystemPosix::isDirectory(here.url))
        return std::nullopt;
    return here.url;
}

void AppState::openTerminalAt(PaneSide side)
{
    // The folder is looked at again when chosen: it may be gone since the menu opened.
    const auto folder = paneLocalFolder(side);
    if (!folder)
        return;
    if (!DesktopLaunch::openTerminal(*folder))
        reportError(QStringLiteral("Cannot start a terminal (x-terminal-emulator) in:\n") + VisibleText::line(*folder));
}

void AppState::showPaneFolderInFileManager(PaneSide side)
{
    const auto folder = paneLocalFolder(side);
    if (!folder)
        return;
    if (!DesktopLaunch::showInFileManager(*folder))
        reportError(QStringLiteral("No file manager could show:\n") + VisibleText::line(*folder));
}
