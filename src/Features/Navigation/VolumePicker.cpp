// The volume picker: the browsable volumes and FTP profiles, going to one, and unmounting one
// with the panes, viewer and editor moved off it first.
#include "Features/Navigation/Navigation.h"

#include "Features/Editor/Editor.h"
#include "Features/FileSearch/FileSearch.h"
#include "Features/FolderTree/FolderTree.h"
#include "Features/Ftp/Ftp.h"
#include "Features/Viewer/Viewer.h"
#include "Models/PathDisplay.h"
#include "Models/Paths.h"
#include "Platform/JobRuntime.h"
#include "State/AppState.h"

namespace {
using namespace std::chrono_literals;
// Listing looks at the mount points, and a dead network mount can stall that for ever.
constexpr auto volumeListDeadline = 10s;
using Rows = QList<VolumePickerEntry>;
} // namespace

// Runs on a worker for both callers, so it takes its inputs as arguments and touches no member.
// The rows come in a fixed order: volumes, the cloud folder if there is one, then profiles.
QList<VolumePickerEntry> Navigation::makeVolumePickerItems(const VolumeEnvironment &volumes, const QList<FTPConnectionProfile> &profiles)
{
    Rows rows;
    for (const MountedVolume &volume : FileSystemService::listBrowsableVolumes(volumes))
        rows << VolumePickerEntry::ofVolume(volume);
    if (const auto cloud = FileSystemService::iCloudDriveURL())
        rows << VolumePickerEntry::ofICloud(*cloud);
    for (const FTPConnectionProfile &profile : profiles)
        rows << VolumePickerEntry::ofProfile(profile);
    return rows;
}

// Works in two steps: searches end and the inputs are copied here, then a worker builds the rows,
// and the picker opens only when they arrive. A request made while a listing is pending is
// dropped.
void Navigation::beginVolumePicker()
{
    if (m_volumeListPending || listDialogsBlocked())
        return;
    state().fileSearch().endFileSearch();
    if (state().isSearching)
        state().endSearch(true);
    const QList<FTPConnectionProfile> profiles = state().ftp().loadFtpProfiles();
    const VolumeEnvironment volumes = m_volumes;
    m_volumeListPending = true;
    // The optional tells a timeout from an empty list: the second function supplies nullopt when
    // the 10 seconds run out, which is reported as an error, while an empty list still opens the
    // picker.
    Jobs::race<std::optional<Rows>>(
        this, JobLane::mayHang, volumeListDeadline,
        [volumes, profiles](const CancelToken &) { return std::optional(makeVolumePickerItems(volumes, profiles)); },
        [] { return std::optional<Rows>(); },
        [this](const std::optional<Rows> &rows) {
            // Reset before the early returns below; left set, it would make beginVolumePicker
            // refuse from then on.
            m_volumeListPending = false;
            if (!rows) {
                state().reportError(state().localized(QStringLiteral("volume.no_answer")));
                return;
            }
            if (listDialogsBlocked())
                return; // something else opened meanwhile
            volumePickerItems = *rows;
            volumePickerSelection = 0;
            isVolumePickerOpen = true;
        });
}

void Navigation::endVolumePicker()
{
    isVolumePickerOpen = false;
    volumePickerItems = {};
    volumePickerSelection = 0;
}

void Navigation::moveVolumePickerSelection(int delta)
{
    const int count = int(volumePickerItems->size());
    if (!isVolumePickerOpen || count == 0)
        return;
    // Wraps at both ends. Adding count is needed because % keeps the sign of the dividend: with 3
    // rows, row 0 and delta -1, -1 % 3 is -1, and adding 3 gives 2, the last row. The check above
    // also keeps count from being a zero divisor.
    volumePickerSelection = ((volumePickerSelection + delta) % count + count) % count;
}

void Navigation::confirmVolumePicker(std::optional<int> index)
{
    if (!isVolumePickerOpen)
        return;
    const int i = index.value_or(volumePickerSelection);
    if (i < 0 || i >= volumePickerItems->size())
        return;
    // Copied because endVolumePicker empties the list that the row lives in.
    const VolumePickerEntry entry = volumePickerItems->at(i);
    endVolumePicker();
    switch (entry.kind) {
    case VolumePickerEntry::Kind::volume: state().goAbsoluteDirectory(entry.volume.url); break;
    case VolumePickerEntry::Kind::icloud: state().goAbsoluteDirectory(entry.icloudPath); break;
    case VolumePickerEntry::Kind::ftp: state().ftp().openFTPProfile(entry.profile); break;
    }
}

void Navigation::unmountVolumePickerSelection()
{
    unmountVolumePicker(volumePickerSelection);
}

// Looks at the live editor and at both panes' snapshots, because a pane can hold dirty text that
// is not in the live editor.
bool Navigation::editorHoldsUnsavedTextOn(const QString &volumePath) const
{
    const Editor &editor = state().editor();
    if (editor.isDirty && editor.editorURL->has_value() && pathIsOnVolume(*editor.editorURL.get(), volumePath))
        return true;
    for (PaneSide side : {PaneSide::left, PaneSide::right}) {
        const auto &snapshot = state().pane(side).editorSnapshot.get();
        if (snapshot && snapshot->face.isDirty && snapshot->face.url && pathIsOnVolume(*snapshot->face.url, volumePath))
            return true;
    }
    return false;
}

// Unmounts on a worker and rebuilds the rows in the same job. The panes leave the volume only
// after success, in finishUnmount; a failure is reported and leaves panes and list as they are.
void Navigation::unmountVolumePicker(int index)
{
    if (!isVolumePickerOpen || m_isUnmountingVolume || index < 0 || index >= volumePickerItems->size())
        return;
    const VolumePickerEntry entry = volumePickerItems->at(index);
    if (!entry.canUnmount())
        return;
    const MountedVolume volume = entry.volume;
    // The editor's unsaved text would have nowhere to go: it is saved or dropped by the user first.
    if (editorHoldsUnsavedTextOn(volume.url)) {
        state().reportError(state().localized(QStringLiteral("volume.unsaved")).arg(VisibleText::line(volume.url)));
        return;
    }
    volumePickerSelection = index;
    // Blocks a second unmount until the result arrives; no deadline is set for this job, unlike
    // the listing in beginVolumePicker.
    m_isUnmountingVolume = true;
    const QList<FTPConnectionProfile> profiles = state().ftp().loadFtpProfiles();
    const VolumeEnvironment volumes = m_volumes;
    Jobs::run<Rows>(
        this, JobLane::mayHang,
        [volume, volumes, profiles](const CancelToken &) {
            FileSystemService::unmountAndEject(volume.url, volumes);
            return makeVolumePickerItems(volumes, profiles);
        },
        [this, volume](const JobResult<Rows> &result) {
            m_isUnmountingVolume = false;
            if (!result.ok()) {
                state().reportError(result.errorMessage());
                return;
            }
            finishUnmount(volume, result.value());
        });
}

// The panes leave the volume even if the picker was closed during the unmount; only the list
// update needs it open.
void Navigation::finishUnmount(const MountedVolume &volume, const QList<VolumePickerEntry> &itemsAfter)
{
    leaveUnmountedVolume(volume.url);
    if (!isVolumePickerOpen)
        return;
    const int previous = volumePickerSelection;
    volumePickerItems = itemsAfter;
    // Keeps the row number but holds it within the new list: index 3 of 4 rows, with 3 rows left,
    // gives min(3, 2) = 2.
    volumePickerSelection = itemsAfter.isEmpty() ? 0 : std::min(previous, int(itemsAfter.size()) - 1);
}

void Navigation::leaveUnmountedVolume(const QString &volumePath)
{
    AppState &s = state();
    const QString root = Paths::standardized(volumePath);
    const QString home = Paths::standardized(Paths::homeFolder());
    // Home is no refuge when it lies on the volume being left, so the root takes its place.
    const QString fallback = pathIsOnVolume(home, root) ? QStringLiteral("/") : home;
    const auto &editorURL = s.editor().editorURL.get();
    // Unsaved text is never dropped here; it was refused before the unmount began.
    if (editorURL && pathIsOnVolume(*editorURL, root) && !s.editor().isDirty)
        s.viewer().clearViewerPreview();
    for (PaneSide side : {PaneSide::left, PaneSide::right}) {
        const FilerLocation &here = s.location(side);
        if (here.isFTP() || !pathIsOnVolume(here.url, root))
            continue;
        if (s.folderTree().isTreeMode(side))
            s.folderTree().setTreeMode(false, side);
        s.navigate(FilerLocation::directory(fallback), side);
    }
}

// Matches whole path components: the added slash keeps /Volumes/USB2/a from counting as on
// /Volumes/USB, while /Volumes/USB/a does. The root volume matches nothing, since every absolute
// path would begin with it.
bool Navigation::pathIsOnVolume(const QString &path, const QString &volume)
{
    if (volume == QLatin1String("/"))
        return false;
    if (path == volume)
        return true;
    return path.startsWith(volume.endsWith(QLatin1Char('/')) ? volume : volume + QLatin1Char('/'));
}

void Navigation::goVolumeRoot()
{
    state().goAbsoluteDirectory(QStringLiteral("/"));
}
