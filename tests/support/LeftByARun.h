// What a run that ended left in a folder, as its journal recorded it: tests that make such
// leftovers by hand record them too, since the program acts only on what a record proves.
#pragma once

#include "Platform/WriteJournal.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <fcntl.h>
#include <unistd.h>

// Records the item `name` in `folder`, as it is now, in the log of the run `owner`
// ("<pid>-<start>-").
inline void recordAsLeftBy(const QByteArray &owner, const QString &folder, const QByteArray &name)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    WriteJournal::Seams::noteTemporaryOf(owner, fd, name);
    ::close(fd);
}
