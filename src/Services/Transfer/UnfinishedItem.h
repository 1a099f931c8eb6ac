// What a write under an item's own name leaves when it is stopped, told from a complete item.
// Where a folder refuses renames (bindfs --rename-deny), an extraction, a new archive, a copy and
// the editor's kept text are written under their final names, visible while they grow: a kill
// leaves a file cut short that looks like any other. Such a write records the item in the
// program's journal (WriteJournal) before it makes it, and there after each change it makes, the
// item as it now is (and, for a folder, each item it makes inside); it also puts a hidden marker
// beside the item (".<name>.quorin-writing"), and for a file a second name beside the marker,
// where the medium takes one, which keeps its inode number from going to another file. All of it
// goes once the item is complete and on disk.
//
// What a stopped write left is acted on only when that same item is written again (settle), and
// only on the journal's proof: an item is removed where it is exactly as the stopped writer last
// recorded it (a folder only with nothing in it but what the writer recorded, each unchanged);
// anything else stands is kept as it is now, for the caller to name once. A file of a marker's
// shape without its record (an archive's member, another program's file) is an ordinary file.
#pragma once

#include "Platform/WriteJournal.h"
#include "Services/Transfer/TransferSupport.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <mutex>
#include <vector>

namespace UnfinishedItem {

// The marker's name beside an item of the name `name`.
QByteArray markerName(const QByteArray &name);
// Whether `name` has a marker's shape (which proves nothing).
bool isMarkerName(const QByteArray &name);

// What a look at an item's name found of an earlier write of it.
enum class Found {
    none, // no record of a stopped write of it: whatever stands there is complete, or the user's
    removed, // exactly what a stopped run left, unchanged since: removed, with its marker
    markerOnly, // the stopped run's item is gone, or another item has its name: its marker went
    kept, // the item a stopped run began, changed since or holding what it did not make: kept
          // as it is now, its marker gone; the caller names it once
    writing, // a writer that still runs writes the item
};
// The line that names an item a stopped run left unfinished and that was kept as it is now.
QString keptLine(const QString &name);
// Puts what was written on the open folder's file system on disk (syncfs(2)); 0 or the errno.
int syncFolder(int folder);

// Settles the item `name` in the open folder, about to be written again: acts on what a record
// of an earlier write proves, as above.
// With `forgetKept` false, a kept item stays known for unfinished (unfinishedAt), to be named
// each time it is met until it is gone: the editor's kept new text, which would otherwise be
// taken for a whole one.
Found settle(int folder, const QByteArray &name, bool forgetKept = true);
// The same for the item at `path`.
Found settleAt(const QByteArray &path);
// Whether the item at `path` is one a stopped run began and left unfinished, as a record still
// says (a writer that runs writes it, or it was kept without being forgotten).
bool unfinishedAt(const QByteArray &path);

// The marker of one item written under its own name: begun before the item is made, told the
// item once it is made and after each change, finished once it is complete and synced.
// Destroyed without finish() (a failure or a cancel), it goes only where the item it recorded is
// gone; else it stays for a later run.
class Marks;

class Mark {
public:
    Mark();
    ~Mark();
    Mark(const Mark &) = delete;
    Mark &operator=(const Mark &) = delete;

    // Records the item `name` in the open folder (which must stay open while the mark lives) and
    // makes its marker, first settling what an ended run left of that name; 0, or EEXIST while
    // another writer writes the item, or the errno.
    int begin(int folder, const QByteArray &name);
    // Records the item just made under the name, open as `fd`; 0 or the errno (the caller then
    // removes the item).
    int made(int fd);
    // The item, open as `fd`, changed (a write, an attribute set): what it is now is recorded, so
    // that a stop leaves it provably as the writer left it. Any thread.
    void changed(int fd) { changed(fd, ""); }
    // The same for the item as `name` in the open `folder` ("" for the open item itself).
    void changed(int folder, const char *name);
    // An item made or changed inside the marked folder, `relative` below it: `name` in the open
    // `folder` ("" for the open item itself). Any thread.
    void madeInside(const QByteArray &relative, int folder, const char *name);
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
    bool m_begun = false;
    bool m_markerMade = false;
    WriteJournal::Look m_markerLook;
    bool m_held = false; // the item has its second name beside the marker
    WriteJournal::Look m_item;
    std::unique_ptr<WriteJournal::Record> m_record;
};

// The marks of the complete items of one batch: one sync puts them all on disk, then their
// markers go. Until then a kill leaves them marked, and a later run writes them anew.
class Marks {
public:
    Marks() = default;
    ~Marks() { finish(); }
    Marks(const Marks &) = delete;
    Marks &operator=(const Marks &) = delete;

    // Syncs the items finished so far, then removes their markers; 0, or the errno of a sync
    // that failed (their markers then stay: the items may not be on disk).
    int finish();

private:
    friend class Mark;
    struct Kept {
        QByteArray folder;
        QByteArray name;
        QByteArray marker;
        bool markerMade = false;
        WriteJournal::Look markerLook;
        bool held = false;
        WriteJournal::Look item;
        WriteJournal::Record::Kept record;
    };
    std::mutex m_lock; // guards m_kept
    std::vector<Kept> m_kept;
};

namespace Seams {
// Stands in for syncfs(2) where a batch of marks is synced (tests make it fail); nullptr restores it.
using Sync = int (*)(int fd);
void setSync(Sync sync);
} // namespace Seams

} // namespace UnfinishedItem
