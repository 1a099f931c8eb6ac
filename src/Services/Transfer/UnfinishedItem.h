// What a write under an item's own name leaves when it is killed, told from a complete item.
// Where a folder refuses renames (bindfs --rename-deny), an extraction, a new archive, a copy and
// the editor's kept text are written under their final names, visible while they grow: a kill
// leaves a file cut short that looks like any other. Such a write first makes a hidden marker
// beside the item (".<name>.quorin-writing"), holds it locked, records in it the process that
// writes and the item's identity once the item is made (a file also gets a second name beside
// the marker, where the medium takes one, which keeps its inode number from going to another
// file), and removes them only when the item is complete and on disk. A later look at the name (settle) that finds a marker whose writer is
// gone removes the item if it is still the one recorded, then the marker, so that the unfinished
// item is never taken for a complete one; the sweep of leftovers does the same for every marker
// of a folder.
#pragma once

#include "Services/Transfer/TransferSupport.h"

#include <QByteArray>
#include <mutex>
#include <sys/stat.h>
#include <vector>

namespace UnfinishedItem {

// The marker's name beside an item of the name `name`.
QByteArray markerName(const QByteArray &name);
// Whether `name` has a marker's shape.
bool isMarkerName(const QByteArray &name);

// What a look at an item's name found of an earlier write of it.
enum class Found {
    none, // no marker: the item, if any, is complete
    removed, // an unfinished item whose writer is gone was removed (with its marker)
    markerOnly, // a marker without its item, or whose item is no longer the one it recorded, was removed
    writing, // a writer that still runs writes the item
};
// Settles the item `name` in the open folder: where its marker stands and the process that
// wrote it is gone, removes the item if it is still the one recorded (a folder with what it
// holds), then the marker.
Found settle(int folder, const QByteArray &name);
// The same for the item at `path`.
Found settleAt(const QByteArray &path);
// Settles every marker in the open folder whose writer is gone, for the sweep of leftovers:
// `names` are the folder's names, as read. Returns the names of the unfinished items removed.
std::vector<QByteArray> settleAll(int folder, const std::vector<QByteArray> &names);

// The marker of one item written under its own name: begun before the item is made, told the
// item once it is made, finished once it is complete and synced. Destroyed without finish()
// (a failure or a cancel), it goes only where the item it recorded is gone; else it stays for a
// later run, which removes the unfinished item.
class Marks;

class Mark {
public:
    Mark() = default;
    ~Mark();
    Mark(const Mark &) = delete;
    Mark &operator=(const Mark &) = delete;

    // Makes the marker for `name` in the open folder (which must stay open while the mark
    // lives), first settling what an ended run left of that name; 0, or EEXIST while another
    // writer writes the item, or the errno.
    int begin(int folder, const QByteArray &name);
    // Records the item just made under the name, open as `fd`; 0 or the errno (the caller then
    // removes the item).
    int made(int fd);
    // The item is complete and synced: the marker goes.
    void finish();
    // The item is complete, not synced yet: its marker stays until `marks` has synced the items
    // of the whole batch at once (one sync instead of one per file). The folder, at
    // `folderPath`, may be closed meanwhile.
    void finishWith(Marks &marks, const QByteArray &folderPath);

private:
    friend class Marks;
    void release();

    int m_folder = -1;
    QByteArray m_name;
    QByteArray m_marker;
    UniqueFd m_fd;
    bool m_recorded = false;
    bool m_held = false; // the item has its second name beside the marker
    struct stat m_item {};
};

// The marks of the complete items of one batch: one sync puts them all on disk, then their
// markers go. Until then a kill leaves them marked, and a later run writes them anew.
class Marks {
public:
    Marks() = default;
    ~Marks() { finish(); }
    Marks(const Marks &) = delete;
    Marks &operator=(const Marks &) = delete;

    // Syncs the items finished so far, then removes their markers.
    void finish();

private:
    friend class Mark;
    struct Kept {
        QByteArray folder;
        QByteArray name;
        QByteArray marker;
        struct stat markerId {};
        bool held = false;
        struct stat item {};
    };
    std::mutex m_lock; // guards m_kept
    std::vector<Kept> m_kept;
};

} // namespace UnfinishedItem
