// Writes the items of a transfer plan as a new item under a fresh hidden name in the target's
// folder: folders, files (data, then extended attributes, owner, mode and times), and links as
// links. Folders get their final mode and times once their contents are in. Special files are
// reported and left out. Whatever it wrote is removed again when it fails or is cancelled.
#pragma once

#include "Services/FileDataCopy.h"
#include "Services/TransferPlan.h"
#include "Services/TransferSupport.h"

#include <QByteArray>
#include <vector>

class TransferWriter {
public:
    TransferWriter(const TransferPlan &plan, TransferContext &context) : m_plan(plan), m_context(context) {}

    // Writes the plan of the item at `source` into the open folder `destination`; returns the
    // temporary name the complete item now has there. Throws TransferError or TransferCancelled.
    QByteArray write(const QByteArray &source, int destination);

private:
    struct OpenFolder {
        int entry;
        UniqueFd source;
        UniqueFd target;
    };

    void writeEntry(int index, int sourceFolder, const char *sourceName, int targetFolder, QByteArray &targetName);
    void writeFolder(int index, int sourceFolder, const char *sourceName, int targetFolder, QByteArray &targetName);
    void writeFile(int index, int sourceFolder, const char *sourceName, int targetFolder, QByteArray &targetName);
    void writeLink(int index, int sourceFolder, const char *sourceName, int targetFolder, QByteArray &targetName);
    // Gives the innermost open folder its final owner, mode and times, and closes it.
    void closeFolder();
    [[noreturn]] void fail(int error, int index) const;

    const TransferPlan &m_plan;
    TransferContext &m_context;
    FileDataCopy m_data;
    std::vector<OpenFolder> m_open;
    qint64 m_doneBefore = 0; // bytes of the files already written
};
