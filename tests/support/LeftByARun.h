// What a run that ended left in a folder, as its journal recorded it: tests that make such
// leftovers by hand record them too, since the program acts only on what a record proves.
#pragma once

#include "Platform/WriteJournal.h"
#include "Services/Transfer/TransferSupport.h"
#include "Services/Transfer/UnfinishedItem.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

inline UniqueFd openFolderLeftIn(const QString &folder)
{
    return UniqueFd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// Records the item `name` in `folder`, as it is now, in the log of the run `owner`
// ("<pid>-<start>-").
inline void recordAsLeftBy(const QByteArray &owner, const QString &folder, const QByteArray &name)
{
    const UniqueFd fd = openFolderLeftIn(folder);
    if (fd)
        WriteJournal::Seams::noteTemporaryOf(owner, fd.get(), name);
}

// Leaves the item `name` in `folder` as a run killed while writing it does: marked (of `kind`,
// the files `writing` in it announced), made by `made` (given the item's path), and the mark never
// finished. Call it under ASSERT_NO_FATAL_FAILURE: a mark that cannot begin fails the test.
inline void leaveMarked(const QString &folder, const QByteArray &name, const std::function<void(const QString &item)> &made,
                        WriteJournal::Kind kind = WriteJournal::Kind::written, const QList<QByteArray> &writing = {})
{
    const UniqueFd fd = openFolderLeftIn(folder);
    ASSERT_TRUE(fd) << "cannot open " << folder.toStdString();
    // Ends before the folder closes, as a mark's folder must outlive it.
    UnfinishedItem::Mark mark;
    ASSERT_EQ(mark.begin(fd.get(), name, nullptr, true, kind), 0);
    for (const QByteArray &file : writing)
        mark.writing(file);
    made(folder + "/" + QString::fromUtf8(name));
}
