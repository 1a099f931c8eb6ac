// A pane's listing on the job runtime. The window waits for it at most ListingWait::current();
// a listing that takes longer is installed when it arrives, and the pane meanwhile shows
// "reading…" (a new place, or the first rows at all) or its old rows dimmed (the same place).
// A newer navigation of the pane supersedes an older one, whose rows are then dropped; Esc
// abandons one; keys typed for a pane that waits for a new place are held and act once the rows
// are in.
#pragma once

#include "Models/PaneMode.h"
#include "State/PaneReading.h"

#include <functional>
#include <optional>

class AppState;
struct FileEntry;
struct KeyRoute;

// What a listing runs on its worker: the file system and archives, or a test's stand-in. It
// must read nothing of the state.
using ListingSource = std::function<QList<FileEntry>(const FilerLocation &, const ListingSettings &, const CancelToken &)>;

class PaneReadings {
public:
    explicit PaneReadings(AppState &state);

    // The rows of a place as the file system or the archive gives them; reads nothing of the state.
    static QList<FileEntry> list(const FilerLocation &location, const ListingSettings &settings);

    // The pane waits for the rows of another place, or for its first rows, and shows none
    // meanwhile.
    bool awaitsNewPlace(PaneSide side) const;
    // Where the pane's header points: the place a listing is on its way from, else the location.
    const FilerLocation &shownLocation(PaneSide side) const;
    // Esc while a pane reads: the listing is dropped and the pane stays as it was.
    void abandon(PaneSide side);
    void setSourceForTesting(ListingSource source);

    void start(PaneSide side, PaneReading request);
    // Drops the pane's listing on its way; true when it had replaced a listing of the place shown.
    bool drop(PaneSide side);
    // A key for a pane that waits for a new place: held and sent again once the rows are in.
    bool holdKey(const KeyInput &key);
    std::optional<bool> routePaneKey(const KeyRoute &key);

private:
    void arrived(const CancelToken &token, JobResult<QList<FileEntry>> result);
    // Takes the pane's listing out and installs its rows; the keys held for it are returned.
    QList<KeyInput> install(PaneSide side, const JobResult<QList<FileEntry>> &result, bool reportFailure);
    std::optional<PaneSide> sideOf(const std::function<bool(const PaneReading &)> &matches) const;
    // A pane that waited for the rows of a listing being dropped starts its own.
    void releaseSharer(const PaneReading &dropped);
    static ListingSource systemListing();

    AppState &m_state;
    ListingSource m_source = systemListing();
};
