// What tells two versions of one archive path apart, for the kept indexes of the readers. A
// rewrite renames a new file over the old one (another inode); an edit in place changes the size
// or the nanosecond times, and the change time cannot be set back by anyone.
#pragma once

#include <QtGlobal>
#include <sys/stat.h>

struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    qint64 size = 0;
    qint64 modified = 0;
    qint64 changed = 0;
    bool operator==(const FileStamp &) const = default;
};

inline FileStamp stampOf(const struct stat &st)
{
    const auto ns = [](const timespec &t) { return qint64(t.tv_sec) * 1000000000 + t.tv_nsec; };
    return {st.st_dev, st.st_ino, qint64(st.st_size), ns(st.st_mtim), ns(st.st_ctim)};
}
