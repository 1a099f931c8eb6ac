// A listing on its way into a pane: the place, the settings it is listed with, where the cursor
// lands, and the keys typed for the pane while it waits (they act once the rows are in).
#pragma once

#include "Models/FilerLocation.h"
#include "Models/FilerSortMode.h"
#include "Platform/JobRuntime.h"
#include "Platform/KeyInput.h"

#include <QList>
#include <QString>
#include <optional>

struct ListingSettings {
    bool includeHidden = false;
    FilerSortMode sortMode = FilerSortMode::name;
    bool byLocalizedName = true;
    bool packagesAsFolders = false;

    bool operator==(const ListingSettings &) const = default;
};

struct PaneReading {
    FilerLocation location;
    ListingSettings settings;
    std::optional<QString> selectName;
    // A navigation clears the tags and puts the cursor by name; a refresh keeps both.
    bool navigation = false;
    // A refresh puts the cursor back on the entry it was on when that entry is still listed:
    // a change made by another program must not slide the next command onto another file.
    bool followsCursorRow = true;
    // It replaced a listing of the place the pane shows: the rows shown may be older than the
    // folder, so dropping this one lists the place again.
    bool replacedRelisting = false;
    CancelToken token;
    // The other pane was already listing the same place with the same settings: this pane takes
    // that listing's rows (the same rows, shared) instead of reading the folder a second time.
    std::optional<CancelToken> sharedFrom;
    QList<KeyInput> heldKeys;
};
