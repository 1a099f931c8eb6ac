// Writes the items of a transfer plan as a new item under a fresh hidden name in the target's
// folder: folders, files (data, then extended attributes, owner, mode and times), and links as
// links. The files of one folder are independent and may be written by helper jobs beside the
// calling thread; progress and the cancel flag are handled on the calling thread. Folders get
// their final mode and times once their contents are in. Names of one file within the item
// (hard links) stay names of one file in the copy. Special files are reported and left
// out. Whatever it wrote is removed again when it fails or is cancelled.
#pragma once

#include "Services/Transfer/FileDataCopy.h"
#include "Services/Transfer/TransferPlan.h"
#include "Services/Transfer/TransferSupport.h"

#include <QByteArray>
#include <QStringList>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class TransferWriter {
public:
    TransferWriter(const TransferPlan &plan, TransferContext &context);
    ~TransferWriter();

    // Writes the plan of the item at `source` into the open folder `destination`; returns the
    // temporary name the complete item now has there, or an empty name when the item turned
    // out to be a special file. Throws TransferError or TransferCancelled.
    QByteArray write(const QByteArray &source, int destination);

private:
    struct OpenFolder {
        int entry;
        UniqueFd source;
        UniqueFd target;
    };

    void writeFolder(int index, int sourceFolder, const char *sourceName, int targetFolder, QByteArray &targetName);
    // The non-folder entries [first, last) of the innermost open folder.
    void writeRun(int first, int last);
    // A file or link (a special file is noted and left alone); any thread.
    void writeItem(int index, int sourceFolder, const char *sourceName, int targetFolder, QByteArray &targetName,
                   int worker);
    void writeFile(int index, int sourceFolder, const char *sourceName, int targetFolder, QByteArray &targetName,
                   int worker);
    void writeLink(int index, int sourceFolder, const char *sourceName, int targetFolder, QByteArray &targetName);
    // A further name of a file copied before: linked to that copy where the source is still that
    // file and the copy can be reached, else copied as a file of its own. Calling thread.
    void writeHardLink(int index, int sourceFolder, int targetFolder);
    void noteStarted(int index);
    void noteSpecial(int index);
    // Calling thread: shows the progress and looks at the cancel flag; false to stop.
    bool poll();
    // Gives the innermost open folder its final owner, mode and times, and closes it.
    void closeFolder();
    [[noreturn]] void fail(int error, int index) const;

    const TransferPlan &m_plan;
    TransferContext &m_context;
    std::vector<std::unique_ptr<FileDataCopy>> m_data; // one per worker
    std::vector<OpenFolder> m_open;
    // Empty when no file of the plan has a further name in it; else, per entry, the entry that
    // first names the same file (-1 for none), and the file each entry's copy was made from.
    std::vector<int> m_firstName;
    std::vector<TransferPlan::ItemId> m_copiedFrom;
    int m_destination = -1;
    QByteArray m_topName; // the item's temporary name in m_destination

    qint64 m_bytesBefore = 0; // of the runs already written
    int m_filesBefore = 0;
    // Written by every worker of a run.
    std::atomic<qint64> m_runBytes{0};
    std::atomic<int> m_runFiles{0};
    std::atomic<bool> m_cancelled{false};
    std::mutex m_lock; // guards m_runName and m_specials
    QString m_runName;
    std::vector<int> m_specials;
};
