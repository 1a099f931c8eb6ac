// Writes the items of a transfer plan as a new item under a fresh hidden name in the target's
// folder: folders, files (data, then extended attributes, owner, mode and times), and links as
// links. The walk makes the folders on the calling thread and hands the files out to helper jobs
// beside it, a folder's files together, so that the files of several folders are written side
// by side and the workers do not queue for one folder's lock; progress and the cancel flag are
// handled on the calling thread. Folders get their final mode and times once their contents
// are in. Names of one file within the item (hard links) stay names of one file in the copy.
// Special files are reported and left out. Whatever it wrote is removed again when it fails or
// is cancelled; under the item's own name, only what it made, so that what another program put
// into a folder of the copy meanwhile stays. It holds the lock on the new item's temporary name as long as it lives, so that
// no sweep for leftovers takes the item before it is in place. It holds no more folders open
// than its share of the process's descriptors, however deep the tree is: folders above the one
// it writes into are closed and opened again through ".." on the way back up.
#pragma once

#include "Services/Transfer/DescriptorBudget.h"
#include "Services/Transfer/FileDataCopy.h"
#include "Services/Transfer/ItemAttributesCopy.h"
#include "Services/Transfer/MovedSource.h"
#include "Services/Transfer/TransferPlan.h"
#include "Services/Transfer/TransferSupport.h"
#include "Services/Transfer/TreeRemoval.h"

#include <QByteArray>
#include <QHash>
#include <array>
#include <atomic>
#include <sys/stat.h>
#include <memory>
#include <mutex>
#include <vector>

namespace ParallelRun {
class Stream;
}
namespace UnfinishedItem {
class Mark;
}

class TransferWriter {
public:
    TransferWriter(const TransferPlan &plan, TransferContext &context, const DescriptorBudget::Share &share);
    ~TransferWriter();

    // Writes the plan of the item at `source` into the open folder `destination`; returns the
    // temporary name the complete item now has there, or an empty name when the item turned
    // out to be a special file or the target cannot hold it (said through the hooks). Throws TransferError or TransferCancelled. With `exactName` the
    // item is made under that name instead, where a folder refuses to rename a finished item
    // into place; it is removed again all the same when the copy fails.
    QByteArray write(const QByteArray &source, int destination, const QByteArray &exactName = {});
    // What a stopped write left of an entry, as a look before this write found it.
    enum class Standing : char {
        open,       // looked at as it is written: made where missing, completed where it holds the first bytes of its source
        kept,       // stands as it is, with all it holds: unlike its source
        whole,      // a file whose size and time are its source's (UnfinishedItem::wholeBySizeAndTime): neither read nor written
        wholeApart, // the same, but its owner or mode are not its source's: it is given them
        equal,      // a file found to hold its source's bytes: given its attributes, and not read again while it and its source are as found
    };
    struct Resumed {
        std::vector<Standing> standing; // per entry of the plan
        QHash<int, MovedSource::Facts> equal; // the files found `equal`, as they were found
    };
    // The item under its exact name is what a stopped write of it left (UnfinishedItem), found to
    // agree with the source: what stands of it is completed, never written over. A folder and a
    // file it holds are opened as they are, a file holding the first bytes of its source gets the
    // rest, one holding all of them only its attributes; what is missing is made. The entries
    // `kept` stand as they are, with all they hold, and their sources are not counted copied.
    // Nothing that stood before is removed again on a failure or a cancel.
    void resume(Resumed found)
    {
        m_resume = true;
        m_resumed = std::move(found);
    }
    // Per entry of the plan, what its copy was made from, as the copy found it before reading
    // it; not `copied` for folders and for what was left out. Complete once write() returned.
    std::vector<MovedSource::Facts> takeCopied() { return std::move(m_copied); }
    // Lets go of the lock on the temporary name, before the item is removed again: a FUSE file
    // system hides a file that is still open rather than removing it, by a rename that a mount
    // refusing renames refuses, and the unlink with it.
    void releaseLock() { m_held.reset(); }
    // Removes what write() made under the exact name it was given from `destination`, after it
    // returned: only the items it made, and folders only when nothing else is left in them.
    void removeMade(int destination);
    // Whether something write() made stays after a removal of what it made failed (that removal
    // also runs when write() fails).
    bool madeStays() const { return m_madeStays; }
    // Per aspect of ItemAttributesCopy, the items whose target did not keep it.
    LocalTransfer::NotKept notKept() const;

private:
    // A folder of the copy, open on both sides while anything is still written into it (or
    // closed for a while: a folder of the walk's way down with none of its files left to write).
    struct Folder {
        int entry = 0;
        UniqueFd source;
        UniqueFd target;
        struct stat made {}; // of the target, to know it again
        bool mayHaveLists = true;
        unsigned notKept = 0; // what the target refused to keep of the folder itself
        std::shared_ptr<Folder> parent;
        // Held by the walk while it is inside, by each piece of its files not yet written and by
        // each of its subfolders not yet closed: the folder is closed when nothing holds it.
        std::atomic<int> holds{1};
        // Pieces of its files not yet written: while there are any, its descriptors stay.
        std::atomic<int> pieces{0};
    };
    using FolderRef = std::shared_ptr<Folder>;
    // Files [first, last) of one folder, written one after the other by one worker.
    struct Piece {
        FolderRef folder;
        int first;
        int last;
    };
    // The pieces not yet handed out.
    struct Batch {
        std::vector<Piece> pieces;
        int files = 0;
        qint64 bytes = 0;
    };

    // False when the folder was left out (noteFolded, noteNotHeld).
    bool writeFolder(int index, int sourceFolder, const char *sourceName, int targetFolder, QByteArray &targetName);
    // The non-folder entries [first, last) of the innermost open folder.
    void writeRun(int first, int last);
    // Adds the files [first, last) of the innermost open folder to the batch.
    void addFiles(int first, int last);
    void handOut();
    void writePieces(const std::vector<Piece> &pieces, int worker);
    // A file or link (a special file is noted and left alone); any thread.
    void writeItem(int index, int sourceFolder, const char *sourceName, int targetFolder, QByteArray &targetName,
                   int worker);
    void writeFile(int index, int sourceFolder, const char *sourceName, int targetFolder, QByteArray &targetName,
                   int worker);
    void writeLink(int index, int sourceFolder, const char *sourceName, int targetFolder, QByteArray &targetName);
    // A further name of a file copied before: linked to that copy where the source is still that
    // file and the copy can be reached, else copied as a file of its own. Calling thread.
    void writeHardLink(int index, int sourceFolder, int targetFolder);
    // A file, link or further name is being written by `worker`, and is complete.
    void noteStarted(int index, int worker);
    // The entry's item `name` in the open `folder` ("" for the open item itself) was made by
    // the copy (under an exact name, where that counts), or the copy changed it last now.
    void noteMade(int index, int folder, const char *name);
    void noteFinished(int worker);
    void noteSpecial(int index);
    // An item of the copy lost what `lost` names (bits of ItemAttributesCopy::Aspect); any thread.
    void noteNotKept(unsigned lost);
    // Makes the item itself with `create` (which returns it open, or -1 with errno set): under
    // its exact name when one is given, else under a fresh temporary name held locked. Returns 0
    // and sets `name` and `made`, or the errno.
    template <typename Create>
    int makeTop(int folder, QByteArray &name, UniqueFd &made, Create create);
    Standing standing(int index) const
    {
        return m_resumed.standing.empty() ? Standing::open : m_resumed.standing[size_t(index)];
    }
    bool isKept(int index) const { return standing(index) == Standing::kept; }
    // A file found whole by its size and time: counted copied, given its owner and mode where they
    // are not its source's, and otherwise left as it is. `targetName` is set for the item itself.
    void takeWhole(int index, int targetFolder, QByteArray &targetName);
    // Where resuming, opens the item `name` in `folder` that a stopped write left in place of one
    // the copy would make (the errno of the making was EEXIST), as `kind` (S_IFDIR, S_IFREG;
    // a file for reading and writing), and notes it as found rather than made. 0 or the errno.
    int openFound(int index, int folder, const char *name, mode_t kind, UniqueFd &opened);
    // Completes the found file `out` from `in` (of `size` bytes, `source` as opened): the rest
    // where it holds their first bytes, nothing where it holds them all. 0, the errno, or EEXIST
    // where it holds anything else by now.
    int completeFound(int index, int in, const struct stat &source, int out, int worker, const std::function<bool(qint64)> &chunk);
    // An item below the top that the program itself left (an interrupted copy's part, what an
    // interrupted move set aside, as the journal proves) is never carried on silently: true when
    // `index`, in the open `sourceFolder`, is one, noted.
    bool leaveOut(int index, int sourceFolder);
    // Creating the item `index` as `targetName` in the copy's own new folder `targetFolder`
    // failed with EEXIST: the target folds its name into one written before. True when noted.
    bool noteFolded(int index, int targetFolder, const QByteArray &targetName);
    // Creating the item `index` in `targetFolder` failed with `error`: true when the medium cannot
    // hold the item (its name, or a link at all; `linkDestination` for a link), noted. The item
    // itself only as a link: its temporary name is the program's own.
    bool noteNotHeld(int index, int targetFolder, int error, const QByteArray &linkDestination = {});
    void note(int index, QString line);
    void reportSpecials();
    // Calling thread: shows the progress and looks at the cancel flag; false to stop.
    bool poll();
    // The walk leaves the innermost open folder; it is closed once nothing else holds it. The
    // folder the walk is back in is opened again if it was closed meanwhile.
    void leaveFolder();
    // Until `more` further folders may be opened: closes folders of the walk's way down that need
    // not stay open, and waits for the workers to finish with others.
    void makeRoom(int more);
    int openFolders() const;
    // Gives the folders nothing holds any more their final owner, mode and times, and closes them.
    void closeLeftFolders();
    [[noreturn]] void fail(int error, int index) const;

    const TransferPlan &m_plan;
    TransferContext &m_context;
    const int m_folderLimit;                            // folders open at once
    UniqueFd m_held;                                    // the lock on the new item's temporary name
    std::vector<std::unique_ptr<FileDataCopy>> m_data; // one per worker
    ParallelRun::Stream *m_stream = nullptr;           // while the contents are written
    std::vector<FolderRef> m_open;                     // the folders the walk is in
    std::vector<FolderRef> m_left;                     // left by the walk, not yet closed
    Batch m_batch;
    // Empty when no file of the plan has a further name in it; else, per entry, the entry that
    // first names the same file (-1 for none), and the file each entry's copy was made from.
    std::vector<int> m_firstName;
    std::vector<TransferPlan::ItemId> m_copiedFrom;
    std::vector<MovedSource::Facts> m_copied; // each entry written by one worker only
    // Under an exact name, per entry, the item made for it as the copy last left it (none for
    // what was not made); each entry written by one worker only.
    std::vector<TreeRemoval::MadeItem> m_made;
    int m_destination = -1;
    QByteArray m_topName; // the item's temporary name in m_destination
    QByteArray m_exactName; // the name the item is made under, when not a temporary one
    bool m_topLeftOut = false; // the target cannot hold the item itself

    // Written by every worker.
    std::atomic<qint64> m_bytes{0};
    std::atomic<int> m_finished{0};            // files, links and left-out items complete
    std::vector<std::atomic<int>> m_writing;   // per worker: the entry it writes now, or -1
    std::atomic<bool> m_cancelled{false};
    std::array<std::atomic<int>, ItemAttributesCopy::aspectCount> m_notKept{};
    int m_shownName = -1;
    bool m_resume = false;
    bool m_madeStays = false;
    Resumed m_resumed; // where resuming: what stood of each entry
    // Where resuming, per entry: the item stood before this write (each entry written by one
    // worker only).
    std::vector<char> m_found;
    std::mutex m_lock; // guards m_specials and m_notes
    std::vector<int> m_specials;
    std::vector<std::pair<int, QString>> m_notes; // items left out, by entry
    std::vector<char> m_leftOut; // per entry: a folder left out, or an item inside one
};
