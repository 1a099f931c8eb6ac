// The program's journal in a folder on a read-only mount (bindfs -o ro) for the length of a test:
// no write can be recorded there, and the user is to be told so anew. The user's own journal
// again, and nothing said, once it goes.
#pragma once

#include "FuseMount.h"
#include "Platform/WriteJournal.h"
#include "Services/Transfer/UnfinishedItem.h"
#include "TestDir.h"

#include <QFile>
#include <sys/stat.h>

class ReadOnlyJournal {
public:
    explicit ReadOnlyJournal(TestDir &dir)
        : m_folder(dir("journal/writes")),
          m_mount("bindfs", {"-f", "-o", "ro", prepared(dir), dir.folder("journal")})
    {
        if (!m_mount.isMounted())
            return;
        WriteJournal::Seams::setFolder(QFile::encodeName(m_folder));
        UnfinishedItem::Seams::forgetUnrecorded();
    }
    ~ReadOnlyJournal()
    {
        WriteJournal::Seams::setFolder({});
        UnfinishedItem::Seams::forgetUnrecorded();
    }
    ReadOnlyJournal(const ReadOnlyJournal &) = delete;
    ReadOnlyJournal &operator=(const ReadOnlyJournal &) = delete;

    bool isMounted() const { return m_mount.isMounted(); }
    QString why() const { return m_mount.why(); }
    // The journal's folder, as the program names it.
    const QString &folder() const { return m_folder; }

private:
    // The folder the mount shows, holding the journal's folder as the user's own (0700).
    static QString prepared(TestDir &dir)
    {
        const QString backing = dir.folder("journal-backing");
        ::chmod(QFile::encodeName(dir.folder("journal-backing/writes")).constData(), 0700);
        return backing;
    }

    const QString m_folder;
    const FuseMount m_mount;
};
