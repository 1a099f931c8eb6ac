/*
 * Builds a byte string that is equal for two looks at an unchanged folder. The items are read
 * through one open descriptor, quiet writes are reduced or skipped, and the sorted entries are
 * joined behind the folder's own mode and owners. The bytes are raw in-memory values, fit for
 * comparing for equality but not for parsing.
 */
#include "Services/Listing/FolderFingerprint.h"

#include "Models/Paths.h"
#include "Platform/QuietWrites.h"

#include <QFile>
#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace FolderFingerprint {

namespace {

struct DirCloser {
    void operator()(DIR *dir) const { ::closedir(dir); }
};

template <typename T>
void appendRaw(QByteArray &out, const T &value)
{
    out.append(reinterpret_cast<const char *>(&value), sizeof value);
}

// Without contentCounts only mode and owners go in: a quiet write that adds or renames a file in
// the folder changes the folder's own dates.
void appendStatus(QByteArray &out, const struct stat &st, bool contentCounts)
{
    appendRaw(out, st.st_mode);
    appendRaw(out, st.st_uid);
    appendRaw(out, st.st_gid);
    if (!contentCounts)
        return;
    appendRaw(out, st.st_ino);
    appendRaw(out, st.st_size);
    appendRaw(out, st.st_mtim.tv_sec);
    appendRaw(out, st.st_mtim.tv_nsec);
    appendRaw(out, st.st_ctim.tv_sec);
    appendRaw(out, st.st_ctim.tv_nsec);
}

} // namespace

std::optional<QByteArray> take(const QString &folder)
{
    const int fd = ::open(Paths::toNative(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
    // On success the stream owns fd and closedir closes it; only after a failure must it be closed
    // by hand.
    if (!dir) {
        ::close(fd);
        return std::nullopt;
    }
    const QHash<QByteArray, QuietWrites::Item> quiet = QuietWrites::itemsIn(folder);
    std::vector<QByteArray> items;
    while (const dirent *item = ::readdir(dir.get())) {
        const QByteArray name(item->d_name);
        if (name == "." || name == "..")
            continue;
        const auto kind = quiet.constFind(name);
        if (kind != quiet.constEnd() && *kind == QuietWrites::Item::temporary)
            continue;
        struct stat st;
        if (::fstatat(fd, item->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue; // gone already: its removal shows as a missing name
        QByteArray entry = name;
        entry.append('\0');
        // Of our own file only its kind counts: its every write changes size and dates.
        if (kind != quiet.constEnd())
            appendRaw(entry, st.st_mode & S_IFMT);
        else
            appendStatus(entry, st, true);
        items.push_back(std::move(entry));
    }
    // readdir promises no order, so unsorted entries could differ for the same content.
    std::sort(items.begin(), items.end());
    QByteArray fingerprint;
    struct stat self;
    if (::fstat(fd, &self) == 0)
        appendStatus(fingerprint, self, false);
    for (const QByteArray &entry : items) {
        // Entries vary in length and hold arbitrary bytes, so the length marks where each ends: a
        // quiet file "ab" takes 2 + 1 + 4 = 7 bytes with Linux's four-byte mode.
        appendRaw(fingerprint, entry.size());
        fingerprint.append(entry);
    }
    return fingerprint;
}

} // namespace FolderFingerprint
