// The folder listings one tree has read, and the background reads that fill them in. A read
// runs on a thread of its own (a folder on a dead mount may never answer), at most one per
// folder at a time, so a folder that hangs holds one thread however often the tree is
// refreshed. A stale listing stays on show until its new read answers.
#pragma once

#include "Features/FolderTree/TreeBrowser.h"
#include "Platform/JobRuntime.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <functional>

class TreeListings {
public:
    using Reader = std::function<TreeFolderListing(const QString &folder, const TreeListingOptions &options,
                                                   const std::function<bool()> &isCancelled,
                                                   const std::function<void(const TreeFolderListing &)> &progress)>;

    // `arrived` runs on the main thread after a read delivered something. Without a reader the
    // folders are read by TreeBrowser::readFolder.
    TreeListings(QObject *context, Reader reader, std::function<void()> arrived);
    ~TreeListings();
    TreeListings(const TreeListings &) = delete;
    TreeListings &operator=(const TreeListings &) = delete;

    const TreeListingOptions &options() const { return m_options; }
    // Other options make everything read so far stale.
    void setOptions(const TreeListingOptions &options);

    // What the folder's last read gave (maybe still in progress or stale); none before any answer.
    const TreeFolderListing *listing(const QString &folder) const;
    // Answered by a read that began after the last invalidation.
    bool isCurrent(const QString &folder) const;
    // A read runs or its answer is on its way.
    bool isReading() const;
    // Starts a read of the folder unless its listing is current or a read of it runs.
    void ensure(const QString &folder);
    // Everything read so far is stale: still shown, read again when next ensured.
    void invalidateAll();
    void invalidate(const QString &folder);

private:
    struct Slot {
        std::optional<TreeFolderListing> listing;
        quint64 answeredGeneration = 0; // of the read whose answer `listing` is
        bool reading = false;
        quint64 readingGeneration = 0;
        CancelToken token;
    };

    void deliver(const QString &folder, quint64 generation, const CancelToken &token, TreeFolderListing listing,
                 bool final);

    QObject *m_context;
    Reader m_reader;
    std::function<void()> m_arrived;
    TreeListingOptions m_options;
    quint64 m_generation = 1;
    QHash<QString, Slot> m_slots;
};
