// What the viewer body needs to know of the file it shows, beyond the face: which preview view
// draws it, and the facts and name its icon views show. A first guess from the name is ready at
// once; the facts read from the disk follow from a worker.
#pragma once

#include "Services/Listing/FileFacts.h"
#include "Services/Preview/PreviewViewKind.h"

#include <QString>

struct PreviewFacts {
    using View = PreviewViewKind;

    QString path;
    View view = View::generic;
    FileFacts facts;
    QString caption; // the item's name as the file list shows it; "/" for the root
    bool fromDisk = false;
    bool operator==(const PreviewFacts &) const = default;

    // The guess from the name alone; reads nothing.
    static PreviewFacts guess(const QString &path);
    // Reads the disk; may block on a slow mount, so it runs on a worker.
    static PreviewFacts read(const QString &path, bool localized, bool showAllExtensions);
};
